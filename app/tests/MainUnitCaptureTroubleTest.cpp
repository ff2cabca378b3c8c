// Trouble while capturing, told to the user: folders nothing can be
// written to, a lost device, a full disk, recordings cut short, unreadable
// settings and language files.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>

#include "app/tests/MainWindowFixture.h"
#include "state/RecordingNotes.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/Threads.h"

namespace {

using namespace app;
using namespace state;
using namespace app::maintest;
using apptest::WriteFile;

// A folder no file can be made in, whoever runs the test: a read-only bind
// mount for root (whom permissions do not stop), else a folder without
// write permission.
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    if (::geteuid() == 0) {
      const std::string q = "'" + path + "'";
      mounted_ =
          std::system(("mount --bind " + q + " " + q + " 2>/dev/null && mount -o remount,ro,bind " + q + " 2>/dev/null")
                          .c_str()) == 0;
    } else {
      ::chmod(path.c_str(), 0555);
    }
  }
  ~ReadOnlyFolder() {
    if (!mounted_ || std::system(("umount '" + path_ + "'").c_str()) == 0) ::chmod(path_.c_str(), 0755);
  }
  // Empty when files can still be made there (no way to forbid it here).
  std::string Reason() const {
    String why;
    return FolderWritable(path_, &why) ? std::string() : why;
  }

private:
  std::string path_;
  bool mounted_ = false;
};

// Every disk has `mb` megabytes free while it lives.
class FixedFreeSpace {
public:
  explicit FixedFreeSpace(int64_t mb) {
    freeMB_ = mb;
    rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
      free = freeMB_ << 20;
      total = int64_t{1} << 41;
      return true;
    });
  }
  ~FixedFreeSpace() { rtl::SetDiskSpaceQuery(nullptr); }
  void Set(int64_t mb) { freeMB_ = mb; }
  FixedFreeSpace(const FixedFreeSpace&) = delete;
  FixedFreeSpace& operator=(const FixedFreeSpace&) = delete;

private:
  static inline int64_t freeMB_ = 0;
};

// An AVI file's bytes as a muxer killed while writing leaves them: cut at
// byte `at`, the file's and the movie list's sizes still open.
std::string CutAviAt(const std::string& whole, size_t at) {
  const size_t movie = whole.find("movi");
  std::string b = whole.substr(0, at);
  b.replace(4, 4, "\xFF\xFF\xFF\xFF");
  b.replace(movie - 4, 4, "\xFF\xFF\xFF\xFF");
  return b;
}

// Cut `num`/`den` of the way through its movie list.
std::string CutAvi(const std::string& whole, size_t num, size_t den) {
  const size_t movie = whole.find("movi");
  return CutAviAt(whole, movie + (whole.size() - movie) * num / den);
}

// Every file below the folders: each case stands for files the program
// wrote there and noted as its recording's.
std::vector<std::string> NotedBelow(const std::vector<std::string>& roots) {
  std::vector<std::string> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) files.push_back(it->path().string());
  }
  return files;
}

// A recording of 4 s as its capture file holds it and as a stop compresses
// it, and the picture taken as it recorded, unlike any of its frames.
struct RecordingFiles {
  std::string raw, compressed, taken;
};

void MakeRecordingFiles(const std::string& root, RecordingFiles& out) {
  bool ok = false;
  const std::string source = "-f lavfi -i testsrc=size=160x120:rate=10 -t 4 ";
  mg::fftest::Run("ffmpeg -v error " + source + "-c:v rawvideo -pix_fmt bgr24 '" + root + "/raw.avi'", &ok);
  ASSERT_TRUE(ok);
  mg::fftest::Run("ffmpeg -v error " + source + "-c:v mjpeg -q:v 3 '" + root + "/compressed.avi'", &ok);
  ASSERT_TRUE(ok);
  mg::fftest::Run("convert -size 32x24 xc:'#e01010' -quality 90 '" + root + "/taken.jpg'", &ok);
  ASSERT_TRUE(ok);
  out = {apptest::ReadFile(root + "/raw.avi"), apptest::ReadFile(root + "/compressed.avi"),
         apptest::ReadFile(root + "/taken.jpg")};
  ASSERT_NE(out.compressed.find("movi"), std::string::npos);
}

// The program's folders, copied as an installation lays them out below
// `share`, with the program in `bin` (which may be the same folder).
void InstallProgramFolders(const std::string& share) {
  std::filesystem::create_directories(share);
  for (const char* folder : {"skin", "Lang"})
    std::filesystem::copy(std::string(VORIX_SOURCE_DIR) + "/assets/" + folder, share + folder,
                          std::filesystem::copy_options::recursive);
}

// Where the program cannot keep the user's files beside itself (installed
// under a prefix, or in a folder the user cannot write), the first start
// tells where they went, the settings come back from there at the next
// start, and that start says nothing.
TEST_F(MainWindowTest, FilesAwayFromTheProgramAreToldOnceAndKeptAcrossARestart) {
  setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
  struct Case {
    const char* what;
    std::string bin, share;
    bool readOnly;
  };
  const std::vector<Case> cases = {
      {"installed", root_ + "/usr/bin/", root_ + "/usr/share/vorix/", false},
      {"read-only copy", root_ + "/ro/", root_ + "/ro/", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(home_ + "/.config/vorix");
    std::filesystem::remove_all(home_ + "/state");
    std::filesystem::create_directories(c.bin);
    InstallProgramFolders(c.share);
    std::optional<ReadOnlyFolder> locked;
    if (c.readOnly) {
      locked.emplace(c.bin);
      if (locked->Reason().empty()) continue;  // nothing here can forbid writing
    }
    dialogs_.shown.clear();
    main_ = StartProgram(c.bin, false);
    main_->Show();
    clock_.Advance(500);
    forms::Application->ProcessMessages();
    ASSERT_EQ(dialogs_.shown.size(), 1u) << c.what;
    // News of where the files go, not a warning of something wrong.
    EXPECT_EQ(dialogs_.shown[0].caption, "Information") << c.what;
    const std::string& text = dialogs_.shown[0].message;
    EXPECT_NE(text.find(home_ + "/.config/vorix/"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(home_ + "/state/vorix/"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(GlobalVars().StoragePath), std::string::npos)
        << c.what << ": where the recordings go: " << text;
    EXPECT_TRUE(IsDir(home_ + "/state/vorix/Log/")) << c.what;
    GlobalVars().Sensitivity = 4;
    main_->ActionClose->Execute();
    EndProgram();
    win::MSG quit;
    while (win::PeekMessageA(&quit, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    EXPECT_FALSE(std::filesystem::exists(c.bin + "Capture.ini")) << c.what;
    ASSERT_TRUE(std::filesystem::exists(home_ + "/.config/vorix/Capture.ini")) << c.what;

    dialogs_.shown.clear();
    main_ = StartProgram(c.bin, false);
    main_->Show();
    clock_.Advance(500);
    forms::Application->ProcessMessages();
    EXPECT_TRUE(dialogs_.shown.empty()) << c.what << ": " << (dialogs_.shown.empty() ? "" : dialogs_.shown[0].message);
    EXPECT_EQ(GlobalVars().Sensitivity, 4) << c.what;
    EndProgram();
  }
}

class CaptureTroubleTest : public CaptureControlTest {
protected:
  void SetUp() override {
    CaptureControlTest::SetUp();
    GlobalVars().MinFreeSpace = 0;
    main_->ActionOtherDeviceCapture->Execute();
    dialogs_.shown.clear();
    rec_->calls.clear();
  }
  std::string Told(size_t i = 0) const { return i < dialogs_.shown.size() ? dialogs_.shown[i].message : "<nothing>"; }
};

TEST_F(CaptureTroubleTest, ASnapshotThatWasNotWrittenIsToldWithItsFolderAndGetsNoSlot) {
  ReadOnlyFolder folder(root_ + "/ro");
  const std::string why = folder.Reason();
  if (why.empty()) GTEST_SKIP() << "no folder can be made read-only here";
  const int32_t slots = main_->imvViewer->GetImageCount();
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "Cannot create file");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root_ + "/ro/File1.jpg",
                                     false);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].caption, "Warning");
  EXPECT_EQ(Told(), "The snapshot could not be saved in the folder " + root_ + "/ro/: " + why + ".");
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots) << "a slot for a file that is not there";
  EXPECT_TRUE(Called("BurstOff")) << "the burst goes on failing";

  // Where the folder takes files the component's own reason is told (a
  // full disk, a name too long).
  dialogs_.shown.clear();
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "Cannot create file \"x\". No space left");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root_ + "/File2.jpg", false);
  EXPECT_EQ(Told(), "The snapshot could not be saved in the folder " + root_ +
                        "/: Cannot create file \"x\". No "
                        "space left.");
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots);
}

TEST_F(CaptureTroubleTest, ARecordingIsRefusedWithTheFolderAndTheReasonWhenNothingCanBeWrittenThere) {
  TGlobalVars& g = GlobalVars();
  ReadOnlyFolder folder(root_ + "/album");
  const std::string why = folder.Reason();
  WriteFile(root_ + "/plainfile", "x");
  struct Case {
    const char* what;
    std::string album, fallback, told;
  } cases[] = {
      {"a read-only album", root_ + "/album/", g.ODDefaultPath, root_ + "/album/"},
      // The Default album cannot be made: no promise of "the default path".
      {"a missing album and no Default", root_ + "/gone/", root_ + "/plainfile/Default/",
       root_ + "/plainfile/Default/"},
  };
  for (const Case& c : cases) {
    if (c.told == root_ + "/album/" && why.empty()) {
      continue;
    }
    g.OD_Path = c.album;
    g.ODDefaultPath = c.fallback;
    dialogs_.shown.clear();
    boxes_.shown.clear();
    rec_->calls.clear();
    main_->btnODStart->Click();
    EXPECT_FALSE(Called("StartRecording")) << c.what;
    EXPECT_EQ(main_->CaptureState, 0) << c.what;
    EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled()) << c.what;
    EXPECT_TRUE(boxes_.shown.empty()) << c.what << ": " << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
    ASSERT_EQ(dialogs_.shown.size(), 1u) << c.what;
    EXPECT_EQ(Told().rfind("Cannot record into the folder " + c.told + ": ", 0), 0u) << Told();
    const bool readOnly = c.told == root_ + "/album/";
    if (readOnly) {
      EXPECT_NE(Told().find(why), std::string::npos) << Told();
    }
    EXPECT_EQ(Told().find("Not a directory") != std::string::npos, !readOnly) << Told();
  }
}

TEST_F(CaptureTroubleTest, ARecordingTheComponentRefusesIsToldWithItsReason) {
  rec_->recordAnswer = false;
  rec_->onCall = [this](const std::string& call) {
    if (call == "StartRecording") {
      // The cause comes first, the step that gave up last; the same error
      // twice is told once.
      main_->VidCapLog(nullptr, capture::e_video_compressor_not_suitable, "ERROR",
                       "video compressor DV Video Encoder not suitable");
      main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
      main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
    }
    // The preview that comes back after the refusal is not the reason.
    if (call == "StartPreview")
      main_->VidCapLog(nullptr, capture::e_failed_to_start_preview, "ERROR", "failed to start preview");
  };
  main_->btnODStart->Click();
  rec_->onCall = nullptr;
  EXPECT_EQ(main_->CaptureState, 0);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(),
            "The recording could not start: video compressor DV Video Encoder not suitable; failed to start "
            "Recording.");
  main_->TakeComponentReport();
  // A refusal that names the component's own property is told with what
  // the user changes, and in a box no wider than the main window.
  main_->btnODStart->Click();
  ASSERT_EQ(dialogs_.shown.size(), 2u);
  rec_->onCall = [this](const std::string& call) {
    if (call == "StartRecording")
      main_->VidCapLog(nullptr, capture::e_recording_on_motion_failed, "ERROR",
                       "recording on motion not compatible with ASF, change to RecordingMethod = rm_AVI");
  };
  // On a wide screen, where the class library wraps at half its width.
  const int screenWidth = forms::Screen->Width(), screenHeight = forms::Screen->Height();
  win::SetScreenSize(1600, 1200);
  main_->btnODStart->Click();
  win::SetScreenSize(screenWidth, screenHeight);
  rec_->onCall = nullptr;
  ASSERT_EQ(dialogs_.shown.size(), 3u);
  EXPECT_LE(dialogs_.shown[2].width, main_->Width());
  EXPECT_EQ(Told(2),
            "The recording could not start: recording on motion records AVI files only; choose Setting → Codec → "
            "Codec Type → AVI/MPEG.");
  main_->TakeComponentReport();
  // Warnings and reports of other threads' noise stand for no reason.
  main_->VidCapLog(nullptr, capture::w_information, "WARNING", "just so");
  EXPECT_EQ(main_->TakeComponentReport(), "");
}

// The component keeps a floor of free space of its own, which the
// program's rule keeps too, however small the minimum: a start below it is
// refused before the component is asked, with the folder and the figures.
// The disk may still fill between that look and the component's (another
// program writing): its refusal is told as the program's own check tells
// it, not as a bare "disk full!".
TEST_F(CaptureTroubleTest, AStartRefusedForSpaceNamesTheFolderAndTheFigures) {
  TGlobalVars& g = GlobalVars();
  main_->VidCap->SetCompressionMode(capture::cm_CompressOnTheFly);
  ASSERT_EQ(main_->VidCap->CaptureFileReserveMB(), 0);
  g.MinFreeSpace = 10;
  static int64_t freeMB;
  freeMB = 20;
  rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
    free = freeMB << 20;
    total = 1ll << 40;
    return true;
  });
  main_->btnODStart->Click();
  EXPECT_FALSE(Called("StartRecording")) << "below the component's floor";
  EXPECT_EQ(g.HintText, "Do not have enough space! " + g.OD_Path + " has 20 MB free; 24 MB are needed.");
  freeMB = 24;
  rec_->recordAnswer = false;
  rec_->onCall = [this](const std::string& call) {
    if (call != "StartRecording") return;
    freeMB = 20;
    main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
    main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
  };
  main_->btnODStart->Click();
  rec_->onCall = nullptr;
  rtl::SetDiskSpaceQuery(nullptr);
  ASSERT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  ASSERT_EQ(rec_->startedAs.size(), 1u);
  const std::string folder = rec_->startedAs[0].substr(0, rec_->startedAs[0].rfind(' '));
  EXPECT_EQ(g.HintText, "Do not have enough space! " + folder + " has 20 MB free; 24 MB are needed.");
  EXPECT_TRUE(dialogs_.shown.empty()) << Told();
  // Another refusal afterwards is told with its own reason, not as the
  // space the last one lacked.
  rec_->onCall = [this](const std::string& call) {
    if (call == "StartRecording")
      main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
  };
  main_->btnODStart->Click();
  rec_->onCall = nullptr;
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(), "The recording could not start: failed to start Recording.");
}

TEST_F(CaptureTroubleTest, ALostDeviceIsToldAndNothingWaitsForItsPicture) {
  TGlobalVars& g = GlobalVars();
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  main_->VidCapDeviceLost(nullptr);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(), "The capture device " + g.ODVideoDeviceName +
                        " was disconnected.\rConnect it again, then "
                        "press Connect.");
  EXPECT_FALSE(g.ODVideoDeviceName.empty());
  EXPECT_EQ(main_->CaptureState, 2);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_FALSE(g.AlarmRecording);
  // The recording the component ended finishes without a preview against
  // the missing device.
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

TEST_F(CaptureTroubleTest, AFullDiskStopsTheRecordingAndNamesItsFolder) {
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  main_->VidCapDiskFull(nullptr);
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  // Told from the message loop, not inside the component's event.
  EXPECT_TRUE(dialogs_.shown.empty());
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told().rfind("The disk that holds " + main_->VidCap->StoragePath() + " is full", 0), 0u) << Told();
  // A start the component refused for space was told where it was refused.
  dialogs_.shown.clear();
  main_->VidCapDiskFull(nullptr);
  forms::Application->ProcessMessages();
  EXPECT_TRUE(dialogs_.shown.empty());
}

// The disk fills while the recording runs: the component stops it, then
// ends it with its capture file. The recording is kept, stamped, its
// picture beside it and in the column before the user has read a word,
// and the user is told once: the full disk and where the recording is.
TEST_F(CaptureTroubleTest, ARecordingCutByAFullDiskIsKeptListedAndToldOnce) {
  const FixedFreeSpace room(300);
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
  const std::string rec = album + "VidCap.rec";
  WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + "frames");
  WriteFile(album + "VidCap.jpg", "picture");
  main_->VidCapRecordingStarted(nullptr, rec);
  const int32_t slots = main_->imvViewer->GetImageCount();
  main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
  main_->VidCapDiskFull(nullptr);
  main_->VidCapRecordingCompleted(nullptr, rec, false);
  EXPECT_TRUE(dialogs_.shown.empty()) << "told inside the component's event: " << Told();
  EXPECT_FALSE(std::filesystem::exists(rec));
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(album))
    if (e.path().extension() == ".avi") kept = e.path().string();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(kept)), "picture") << "the picture did not follow the recording";
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots + 1) << "the column does not list the recording";
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u) << Told(1);
  EXPECT_EQ(Told(), "The disk that holds " + main_->VidCap->StoragePath() +
                        " is full: the recording was stopped.\r"
                        "What was recorded up to then is kept in " +
                        kept +
                        ". It is kept uncompressed, as it was captured (0 MB). It is compressed at the next start "
                        "once its disk has 301 MB free.");
  EXPECT_EQ(HintLines().find("full"), std::string::npos) << "told again in the hint window: " << HintLines();
}

// Captured to be compressed after it, the recording a full disk cut is
// kept as it was captured: the message says it is uncompressed, and how
// large it is.
TEST_F(CaptureTroubleTest, ARecordingKeptUncompressedAfterAFullDiskIsToldSo) {
  // What is free once the recording has stopped was too little: the
  // compression waits for more, and at least the minimum kept free.
  FixedFreeSpace room(100000);
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  GlobalVars().MinFreeSpace = 100;
  room.Set(40);
  const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
  const std::string rec = album + "VidCap.rec";
  WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(3 << 20, 'f'));
  main_->VidCapRecordingStarted(nullptr, rec);
  main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
  main_->VidCapDiskFull(nullptr);
  main_->VidCapRecordingCompleted(nullptr, rec, false);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u) << Told(1);
  EXPECT_NE(Told().find(" is full: the recording was stopped."), std::string::npos) << Told();
  EXPECT_TRUE(
      Told().ends_with(". It is kept uncompressed, as it was captured (3 MB). It is compressed at the next "
                       "start once its disk has 100 MB free."))
      << Told();
  // Listed and played as it is meanwhile, under its stamped name, and
  // marked for the start that compresses it.
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(album))
    if (e.path().extension() == ".avi") kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::path(kept[0]).filename().string().rfind("VidCap-", 0), 0u) << kept[0];
  EXPECT_TRUE(std::filesystem::exists(UncompressedMarkOf(kept[0])));
  GlobalVars().MinFreeSpace = 0;
}

// A full disk cut the recording before it could be compressed; a start
// with room compresses it in its place: the same name, its picture kept,
// the mark gone, as long as it was. Without room, by the rule a recording's
// start keeps, it waits as it is.
TEST_F(CaptureControlTest, ARecordingAFullDiskLeftUncompressedIsCompressedInItsPlaceOnceThereIsRoom) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  const std::string album = root_ + "/OtherDevices/Default/";
  std::filesystem::create_directories(album);
  const std::string video = album + "File0001-240308_140509.avi";
  bool ok = false;
  mg::fftest::Run(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 4 "
      "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le '" +
          video + "'",
      &ok);
  ASSERT_TRUE(ok);
  WriteFile(CompanionPictureOf(video), "picture");
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(video));
  const int64_t sizeMB = (size + (1 << 20) - 1) >> 20;
  static std::string disk;
  static int64_t freeMB;
  disk = root_ + "/OtherDevices";
  rtl::SetDiskSpaceQuery([](const rtl::String& path, int64_t& free, int64_t& total) {
    free = path.rfind(disk, 0) == 0 ? freeMB << 20 : 1ll << 40;
    total = 1ll << 41;
    return true;
  });
  // Marked by a stop the disk had left nothing to.
  freeMB = 0;
  ASSERT_EQ(MarkUncompressed(video, 500), 500);
  // The mark of a recording the user deleted since.
  const std::string deleted = album + "File0000-240308_130000.avi";
  WriteFile(deleted, "recording");
  ASSERT_EQ(MarkUncompressed(deleted, 500), 500);
  std::filesystem::remove(deleted);
  // The compressed file is mostly a small part of the capture: tried with
  // the minimum free, not the capture's size on top of it.
  freeMB = 499;
  EXPECT_TRUE(UncompressedRecordingsWithRoom({root_ + "/OtherDevices/"}, 500).empty()) << "a megabyte short";
  EXPECT_TRUE(std::filesystem::exists(UncompressedMarkOf(video)));
  EXPECT_FALSE(std::filesystem::exists(album + "File0000-240308_130000.uncompressed"));
  freeMB = 500;
  EXPECT_EQ(UncompressedRecordingsWithRoom({root_ + "/OtherDevices/"}, 500).size(), 1u)
      << "waits for the capture's " << sizeMB << " MB on top of the minimum";
  // A try that failed with 700 MB free waits for more than that, told
  // once: a start with no more room than it had says nothing again.
  freeMB = 700;
  EXPECT_EQ(MarkUncompressed(video, 500), 701);
  EXPECT_TRUE(UncompressedRecordingsWithRoom({root_ + "/OtherDevices/"}, 500).empty()) << "tried again, as before";
  // A video put in the marked one's place is not the recording marked.
  const std::string copy = album + "copy.avi";
  std::filesystem::copy_file(video, copy);
  std::filesystem::rename(copy, album + "other.avi");
  freeMB = 701;
  const std::string marked = apptest::ReadFile(UncompressedMarkOf(video));
  std::filesystem::rename(video, album + "marked.avi");
  std::filesystem::rename(album + "other.avi", video);
  const std::string other = apptest::ReadFile(video);
  EXPECT_TRUE(UncompressedRecordingsWithRoom({root_ + "/OtherDevices/"}, 500).empty()) << "another video replaced";
  EXPECT_EQ(apptest::ReadFile(video), other);
  EXPECT_FALSE(std::filesystem::exists(UncompressedMarkOf(video))) << "the mark stays for another video";
  std::filesystem::rename(album + "marked.avi", video);
  WriteFile(UncompressedMarkOf(video), marked);
  const std::vector<RecoveredCapture> jobs = UncompressedRecordingsWithRoom({root_ + "/OtherDevices/"}, 500);
  rtl::SetDiskSpaceQuery(nullptr);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].raw, video);
  EXPECT_EQ(jobs[0].video, video);
  auto probe = [](const std::string& file, const char* entry) {
    return mg::fftest::Run(std::string("ffprobe -v error -select_streams v -show_entries ") + entry + " -of csv=p=0 '" +
                           file + "'");
  };
  const double seconds = std::atof(probe(video, "format=duration").c_str());
  ASSERT_GT(seconds, 3.5);
  String why;
  ASSERT_TRUE(CompressRecoveredRecording(jobs[0], {mjpeg->friendlyName, "", nullptr}, nullptr, &why)) << why;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"File0001-240308_140509.avi", "File0001-240308_140509.jpg"}));
  EXPECT_EQ(probe(video, "stream=codec_name"), "mjpeg\n");
  EXPECT_NEAR(std::atof(probe(video, "format=duration").c_str()), seconds, 0.3);
  EXPECT_LT(static_cast<int64_t>(std::filesystem::file_size(video)), size);
  EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(video)), "picture");
  EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + video + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
}

// Stopped, the recording is compressed, and the compression gives up: a
// full disk, or a compressor that fails. The whole capture file is the
// one recording kept, stamped, with the picture taken as it recorded;
// what the compression wrote goes. A full disk marks it for a later start
// with room, which finds it; the user is told once, in one clean sentence.
TEST_F(CaptureTroubleTest, ACompressionAfterStopThatGivesUpKeepsTheCaptureFileAsTheOneRecording) {
  FixedFreeSpace room(300);
  struct Case {
    const char* what;
    const char* capture;  // the capture file's name beside the recording's File0001.avi
    bool diskFull;
  };
  for (const Case& c :
       {Case{"full disk", "File0001.rec", true}, Case{"full disk, capture file named apart", "VidCap.rec", true},
        Case{"compressor failed", "File0001.rec", false}}) {
    SCOPED_TRACE(c.what);
    main_->VidCap->SetRecordingMethod(capture::rm_AVI);
    main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
    dialogs_.shown.clear();
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
    const std::string rec = album + c.capture, video = album + "File0001.avi";
    WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(2 << 20, 'f'));
    main_->VidCapRecordingStarted(nullptr, video);
    WriteFile(album + "File0001.jpg", "picture");
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 0);
    // The simulated recording was never under way: what the component
    // says of that is no part of this.
    main_->TakeComponentReport();
    ASSERT_EQ(main_->VidCap->CompressionMode(), capture::cm_CompressAfterRecording);
    main_->VidCapReencodingStarted(nullptr, rec, video);
    // Cut where the compression gave up.
    WriteFile(video, std::string("RIFF\x10\0\0\0AVI LIST", 16) + "half");
    if (c.diskFull) {
      main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
      main_->VidCapDiskFull(nullptr);
    } else {
      main_->VidCapLog(nullptr, capture::e_reencoding, "ERROR", "cannot reencode audio stream!");
    }
    main_->VidCapReencodingCompleted(nullptr, rec, video, false);
    main_->VidCapRecordingCompleted(nullptr, rec, false);
    forms::Application->ProcessMessages();

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), c.diskFull ? 3u : 2u) << files[0] << " " << files[1];
    const std::string stem = std::filesystem::path(c.capture).stem().string();
    EXPECT_TRUE(std::regex_match(files[0], std::regex(stem + "-\\d{6}_\\d{6}\\.avi"))) << files[0];
    const std::string kept = album + files[0];
    EXPECT_EQ(apptest::ReadFile(kept).size(), (2u << 20) + 16) << "not the whole capture file";
    EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(kept)), "picture") << "the picture did not follow the recording";
    EXPECT_EQ(std::filesystem::exists(UncompressedMarkOf(kept)), c.diskFull);
    ASSERT_EQ(dialogs_.shown.size(), 1u) << Told(1);
    if (c.diskFull) {
      // The user stopped it, not the disk, and none of it was lost.
      EXPECT_EQ(Told(), "The disk that holds " + rtl::ExcludeTrailingPathDelimiter(album) +
                            " became full while the stopped recording was compressed.\rThe whole recording is kept "
                            "in " +
                            kept +
                            ". It is kept uncompressed, as it was captured (2 MB). It is compressed at the next start "
                            "once its disk has 301 MB free.");
      // A start with no more room than the stop had waits; the start
      // that finds the room said tries.
      EXPECT_TRUE(UncompressedRecordingsWithRoom({GlobalVars().ODRootPath}, 0).empty());
      room.Set(301);
      const std::vector<RecoveredCapture> jobs = UncompressedRecordingsWithRoom({GlobalVars().ODRootPath}, 0);
      room.Set(300);
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_EQ(jobs[0].raw, kept);
      EXPECT_EQ(jobs[0].video, kept);
    } else {
      EXPECT_EQ(Told(),
                "The recording could not be finished: cannot reencode audio stream.\rWhat was recorded is kept "
                "in " +
                    kept + ". It is kept uncompressed, as it was captured (2 MB).");
    }
    EXPECT_EQ(HintLines().find("kept"), std::string::npos) << "told again in the hint window: " << HintLines();
    EXPECT_EQ(HintLines().find("space"), std::string::npos) << "told again in the hint window: " << HintLines();
    for (const auto& e : std::filesystem::directory_iterator(album)) std::filesystem::remove_all(e.path());
  }
}

TEST_F(CaptureTroubleTest, ARecordingThatCouldNotBeFinishedIsKeptUnderANameOfItsOwn) {
  const std::string rec = root_ + "/VidCap.rec";
  WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + "frames");
  main_->VidCapLog(nullptr, capture::e_failed_to_render_file, "ERROR", "cannot write the final file");
  main_->VidCapRecordingCompleted(nullptr, rec, false);
  forms::Application->ProcessMessages();
  EXPECT_FALSE(std::filesystem::exists(rec)) << "the next recording would write over it";
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    if (e.path().extension() == ".avi") kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::path(kept[0]).filename().string().rfind("VidCap-", 0), 0u) << kept[0];
  EXPECT_EQ(apptest::ReadFile(kept[0]).size(), 22u);
  EXPECT_FALSE(std::filesystem::exists(UncompressedMarkOf(kept[0])))
      << "a recording no full disk cut is not waiting for room";
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(),
            "The recording could not be finished: cannot write the final file.\rWhat was recorded is "
            "kept in " +
                kept[0] + ". It is kept uncompressed, as it was captured (0 MB).")
      << "the settings compress after recording: what is kept is the capture file as it came";
}

// A recording written under its own name (ASF, or AVI compressed while it
// is recorded) that a full disk cut: it is kept ended and stamped at once,
// the user told once with the name it has, and the next start finds
// nothing of a crash in it and renames nothing.
TEST_F(CaptureTroubleTest, ARecordingUnderItsOwnNameCutByAFullDiskIsStampedWhenKept) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  const std::string source = "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 3 ";
  struct Case {
    capture::TRecordingMethod method;
    capture::TCompressionMode mode;
    const char* name;
    const char* codecs;
    bool cut;  // the writer could not end it: its header as first written, its last packet half
  };
  for (const Case& c : {Case{capture::rm_ASF, capture::cm_NoCompression, "File_217.asf", "-c:v wmv2 -c:a wmav2", false},
                        Case{capture::rm_ASF, capture::cm_NoCompression, "File_218.asf", "-c:v wmv2 -c:a wmav2", true},
                        Case{capture::rm_AVI, capture::cm_CompressOnTheFly, "File_219.avi",
                             "-c:v mjpeg -q:v 3 -c:a pcm_s16le", false}}) {
    SCOPED_TRACE(c.name);
    main_->VidCap->SetRecordingMethod(c.method);
    main_->VidCap->SetCompressionMode(c.mode);
    dialogs_.shown.clear();
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
    const std::string file = album + c.name;
    bool ok = false;
    mg::fftest::Run("ffmpeg -v error " + source + c.codecs + " '" + file + "'", &ok);
    ASSERT_TRUE(ok);
    std::string whole = apptest::ReadFile(file);
    if (c.cut) {
      // As the muxer writes the header first: no file size, no packets,
      // the data object without packets.
      const size_t properties = whole.find(std::string("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11", 8));
      const size_t data = whole.find(std::string("\x36\x26\xB2\x75\x8E\x66\xCF\x11", 8));
      ASSERT_NE(properties, std::string::npos);
      ASSERT_NE(data, std::string::npos);
      std::string b = whole.substr(0, data + 50 + (whole.size() - data - 50) * 2 / 3 + 7);
      for (size_t at : {properties + 40, properties + 56, properties + 72, data + 40})
        for (size_t i = 0; i < 8; ++i) b[at + i] = 0;
      WriteFile(file, b);
    }
    main_->VidCapRecordingStarted(nullptr, file);
    WriteFile(CompanionPictureOf(file), "picture");
    const int32_t slots = main_->imvViewer->GetImageCount();
    main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
    main_->VidCapDiskFull(nullptr);
    main_->VidCapRecordingCompleted(nullptr, file, false);
    EXPECT_FALSE(std::filesystem::exists(file)) << "kept without its stamp";
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(album))
      if (e.path().extension() == std::filesystem::path(c.name).extension()) kept.push_back(e.path().string());
    ASSERT_EQ(kept.size(), 1u);
    const std::string stem = std::string(c.name).substr(0, std::strlen(c.name) - 4);
    EXPECT_TRUE(std::regex_match(std::filesystem::path(kept[0]).filename().string(),
                                 std::regex(stem + "-\\d{6}_\\d{6}\\" + (c.name + std::strlen(c.name) - 4))))
        << kept[0];
    if (c.cut) {
      // Ended with what it holds: a player reads its length and plays it
      // to its end.
      const std::string duration =
          mg::fftest::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + kept[0] + "'");
      EXPECT_NEAR(std::atof(duration.c_str()), 2.0, 0.6) << duration;
      EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + kept[0] + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
      whole = apptest::ReadFile(kept[0]);
    }
    EXPECT_EQ(apptest::ReadFile(kept[0]), whole) << "a whole file was changed";
    EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(kept[0])), "picture");
    EXPECT_EQ(main_->imvViewer->GetImageCount(), slots + 1) << "the column does not list the recording";
    forms::Application->ProcessMessages();
    ASSERT_EQ(dialogs_.shown.size(), 1u) << Told(1);
    EXPECT_EQ(Told(), "The disk that holds " + main_->VidCap->StoragePath() +
                          " is full: the recording was stopped.\rWhat was recorded up to then is kept in " + kept[0] +
                          ".");
    // The next start: no recording cut by a crash, nothing renamed.
    EXPECT_TRUE(NotedRecordings().empty()) << "still noted: " << NotedRecordings().front();
    EXPECT_TRUE(FinishCutRecordings(NotedBelow({GlobalVars().ODRootPath}), 90).empty());
    EXPECT_TRUE(std::filesystem::exists(kept[0]));
    EXPECT_EQ(apptest::ReadFile(kept[0]), whole);
    for (const auto& e : std::filesystem::directory_iterator(album)) std::filesystem::remove_all(e.path());
  }
}

// A recording whose picture could not be grabbed (a machine too busy to
// copy a frame before the recording ended) gets one made of its first
// frame and is listed by it, with nothing missing to tell; one whose first
// frame does not decode either is listed with the placeholder, its picture
// told missing.
TEST_F(CaptureTroubleTest, ARecordingWhosePictureWasNotGrabbedIsListedAllTheSame) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("compare"), "ffmpeg and ImageMagick");
  main_->VidCap->SetRecordingMethod(capture::rm_ASF);
  for (bool decodes : {true, false}) {
    SCOPED_TRACE(decodes ? "decodes" : "does not decode");
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
    const std::string file = album + "File_300.asf", picture = CompanionPictureOf(file);
    main_->VidCapRecordingStarted(nullptr, file);
    main_->VidCapLog(nullptr, capture::e_failed, "ERROR", "no frame was grabbed for the snapshot: " + picture);
    main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, picture, false);
    if (decodes) {
      bool ok = false;
      mg::fftest::Run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v wmv2 '" + file + "'", &ok);
      ASSERT_TRUE(ok);
    } else {
      WriteFile(file, "no video in here");
    }
    const std::string hintsBefore = HintLines();
    const int32_t slots = main_->imvViewer->GetImageCount();
    main_->btnODStart->Click();
    main_->VidCapRecordingCompleted(nullptr, file, true);
    forms::Application->ProcessMessages();
    std::string video;
    for (const auto& e : std::filesystem::directory_iterator(album))
      if (e.path().extension() == ".asf") video = e.path().string();
    ASSERT_FALSE(video.empty());
    ASSERT_EQ(main_->imvViewer->GetImageCount(), slots + 1) << "the column does not list the recording";
    EXPECT_EQ(main_->MediaFileOfSlot(slots), video);
    EXPECT_EQ(main_->imvViewer->GetImageFileName(slots), CompanionPictureOf(video));
    const std::string hints = HintLines().substr(hintsBefore.size());
    EXPECT_TRUE(dialogs_.shown.empty()) << Told();
    if (decodes) {
      EXPECT_EQ(hints.find("No picture"), std::string::npos) << "told missing though it was made: " << hints;
      EXPECT_EQ(mg::fftest::Run("identify -format '%m %wx%h' '" + CompanionPictureOf(video) + "'"), "JPEG 160x120");
      const std::string png = root_ + "/first.png";
      mg::fftest::Run("ffmpeg -v error -y -i '" + video + "' -frames:v 1 '" + png + "'");
      const std::string rmse =
          mg::fftest::Run("(compare -metric RMSE '" + CompanionPictureOf(video) + "' '" + png + "' null: 2>&1)");
      const size_t open = rmse.find('(');
      ASSERT_NE(open, std::string::npos) << rmse;
      EXPECT_LT(std::stod(rmse.substr(open + 1)), 0.1) << "not the video's first frame";
    } else {
      EXPECT_FALSE(std::filesystem::exists(CompanionPictureOf(video)));
      EXPECT_NE(hints.find("No picture could be saved beside the recording as " + picture), std::string::npos) << hints;
    }
    // A refresh lists it as it was listed.
    main_->RefreshBrowser();
    bool listed = false;
    for (int32_t i = 0; i < main_->imvViewer->GetImageCount(); ++i)
      listed = listed || main_->MediaFileOfSlot(i) == video;
    EXPECT_TRUE(listed) << "gone from the column after a refresh";
    for (const auto& e : std::filesystem::directory_iterator(album)) std::filesystem::remove_all(e.path());
    main_->RefreshBrowser();
  }
}

// What a recording killed with its program left: its capture file with
// the sizes still open, no index, the last frame half written. The next
// start finishes each and keeps it under its stamped name with its
// picture, the picture made from its first frame when the program died
// before taking it or while writing it; a capture file that holds no frame
// goes.
TEST_F(MainWindowTest, CutRecordingsAreFinishedAndKeptWithTheirPictures) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe") && testtools::OnPath("compare"),
                  "ffmpeg and ImageMagick");
  const std::string whole = root_ + "/whole.avi";
  bool ok = false;
  mg::fftest::Run(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 3 "
      "-c:v mjpeg -q:v 3 -c:a pcm_s16le '" +
          whole + "'",
      &ok);
  ASSERT_TRUE(ok);
  const std::string bytes = apptest::ReadFile(whole);
  const size_t movie = bytes.find("movi");
  ASSERT_NE(movie, std::string::npos);
  // The picture taken while the recording ran.
  mg::fftest::Run("convert -size 32x24 xc:'#e01010' -quality 90 '" + root_ + "/taken.jpg'", &ok);
  ASSERT_TRUE(ok);
  const std::string taken = apptest::ReadFile(root_ + "/taken.jpg");
  struct Case {
    const char* what;
    std::string capture;
    std::string picture;  // what the program wrote of it before it died
    bool kept;
  } cases[] = {
      {"with its picture", CutAvi(bytes, 3, 5), taken, true},
      {"killed before its picture was taken", CutAvi(bytes, 1, 2), "", true},
      {"killed while its picture was written", CutAvi(bytes, 1, 2), taken.substr(0, 200), true},
      {"killed before its first frame", CutAviAt(bytes, movie + 4), "", false},
      {"an empty capture file", std::string(), taken, false},
  };
  std::vector<std::string> roots;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string album = root_ + "/case" + std::to_string(i) + "/Default/";
    roots.push_back(root_ + "/case" + std::to_string(i) + "/");
    WriteFile(album + "VidCap.rec", cases[i].capture);
    if (!cases[i].picture.empty()) WriteFile(album + "VidCap.jpg", cases[i].picture);
  }
  const std::vector<std::string> kept = FinishCutRecordings(NotedBelow(roots), 90);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string album = roots[i] + "Default/";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!c.kept) {
      EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
      continue;
    }
    ASSERT_EQ(files.size(), 2u);
    const std::string video = album + files[0];
    EXPECT_EQ(files[0].rfind("VidCap-", 0), 0u) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".avi");
    EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
    EXPECT_NE(std::find(kept.begin(), kept.end(), video), kept.end()) << "not among the names told";
    EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + video + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
    const std::string picture = CompanionPictureOf(video);
    if (c.picture == taken) {
      EXPECT_EQ(apptest::ReadFile(picture), taken);
      continue;
    }
    // The video's own first frame as ffmpeg decodes it, near as a JPEG
    // with its colours halved can be; a later frame is far from it.
    EXPECT_EQ(mg::fftest::Run("identify -format '%m %wx%h' '" + picture + "'"), "JPEG 160x120");
    auto distance = [&](int frame) {
      const std::string png = roots[i] + "frame" + std::to_string(frame) + ".png";
      mg::fftest::Run("ffmpeg -v error -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(frame) +
                      ")' -frames:v 1 '" + png + "'");
      const std::string rmse = mg::fftest::Run("(compare -metric RMSE '" + picture + "' '" + png + "' null: 2>&1)");
      const size_t open = rmse.find('(');
      return open == std::string::npos ? 1.0 : std::stod(rmse.substr(open + 1));
    };
    const double first = distance(0), later = distance(10);
    EXPECT_LT(first, 0.1) << "not the video's first frame";
    EXPECT_LT(first * 2, later) << "nearer a later frame than the first";
  }
  EXPECT_EQ(kept.size(), 3u);
}

// A cut capture file of a recording a stop would have compressed is
// compressed at the next start with the compressors the settings name,
// on a graph of its own: into a temporary file, under the stamped name
// once that is whole, and only then is the capture file deleted. A job that
// cannot compress it or is stopped leaves the capture file and its picture
// as they were, and no half file, for the next start to try again.
TEST_F(MainWindowTest, RecoveredCaptureFilesAreCompressedAsAStopWouldHave) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  mg::ff::RegisterFfmpegFilters();
  bool ok = false;
  // What the capture file holds: the device's pictures and sound as they came.
  mg::fftest::Run(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 4 "
      "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le '" +
          root_ + "/raw.avi'",
      &ok);
  ASSERT_TRUE(ok);
  const std::string bytes = apptest::ReadFile(root_ + "/raw.avi");
  ASSERT_NE(bytes.find("movi"), std::string::npos);
  const std::string cut = CutAvi(bytes, 3, 4);
  auto named = [](const char* encoder) {
    const mg::ff::EncoderEntry* e = mg::ff::FindEncoder(encoder);
    return e ? e->friendlyName : std::string("(no ") + encoder + ")";
  };
  struct Case {
    const char* what;
    mg::ff::FileCompression with;
    bool cancelled;
    const char* video;  // the codecs of the compressed recording; null: the job fails
    const char* audio;
  } cases[] = {
      {"the video compressed, the sound as it came", {named("mjpeg"), "", nullptr}, false, "mjpeg", "pcm_s16le"},
      {"both compressed", {named("mpeg4"), named("adpcm_ms"), nullptr}, false, "mpeg4", "adpcm_ms"},
      {"a compressor no longer installed", {"No Such Compressor", "", nullptr}, false, nullptr, nullptr},
      {"stopped as the program ends", {named("mjpeg"), "", nullptr}, true, nullptr, nullptr},
  };
  std::vector<std::string> roots;
  for (size_t i = 0; i < std::size(cases); ++i) {
    roots.push_back(root_ + "/case" + std::to_string(i) + "/");
    WriteFile(roots[i] + "Default/VidCap.rec", cut);
    // Half a compressed file a killed job of an earlier start left.
    WriteFile(roots[i] + "Default/VidCap.compressing", bytes.substr(0, 4000));
  }
  std::vector<RecoveredCapture> jobs;
  const std::vector<std::string> kept = FinishCutRecordings(NotedBelow(roots), 90, &jobs);
  ASSERT_EQ(jobs.size(), std::size(cases));
  EXPECT_TRUE(kept.empty()) << "told finished before it was compressed";
  auto probe = [](const std::string& file, const char* stream, const char* entry) {
    return mg::fftest::Run(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries " + entry +
                           " -of csv=p=0 '" + file + "'");
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const RecoveredCapture& job = jobs[i];
    const std::string album = roots[i] + "Default/";
    EXPECT_EQ(job.raw, album + "VidCap.rec");
    EXPECT_EQ(job.video.rfind(album + "VidCap-", 0), 0u) << job.video;
    // Until the job ends the recording is only in its capture file.
    EXPECT_FALSE(std::filesystem::exists(job.video));
    EXPECT_FALSE(std::filesystem::exists(album + "VidCap.compressing")) << "an earlier job's half file stays";
    ASSERT_TRUE(std::filesystem::exists(job.raw));
    ASSERT_TRUE(std::filesystem::exists(album + "VidCap.jpg")) << "no picture made from its first frame";
    const std::string raw = apptest::ReadFile(job.raw), picture = apptest::ReadFile(album + "VidCap.jpg");
    const double seconds = std::atof(probe(job.raw, "v", "format=duration").c_str());
    ASSERT_GT(seconds, 2.0);
    std::atomic<bool> cancel{c.cancelled};
    String why;
    const bool done = CompressRecoveredRecording(job, c.with, &cancel, &why);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!c.video) {
      EXPECT_FALSE(done);
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(files, (std::vector<std::string>{"VidCap.jpg", "VidCap.rec"})) << "the capture file must stay alone";
      EXPECT_EQ(apptest::ReadFile(job.raw), raw) << "the capture file changed";
      EXPECT_EQ(apptest::ReadFile(album + "VidCap.jpg"), picture);
      if (c.cancelled) continue;
      // A real failure keeps it as a recording the column lists, so the
      // next start finds nothing to compress again.
      EXPECT_EQ(KeepRecoveredCapture(job), job.video);
      EXPECT_EQ(apptest::ReadFile(job.video), raw);
      EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(job.video)), picture);
      EXPECT_FALSE(std::filesystem::exists(job.raw));
      EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + job.video + "' -f null - 2>&1"), "")
          << "ffmpeg while decoding";
      std::vector<RecoveredCapture> again;
      EXPECT_TRUE(FinishCutRecordings(NotedBelow({roots[i]}), 90, &again).empty());
      EXPECT_TRUE(again.empty()) << "compressed again at the next start";
      continue;
    }
    ASSERT_TRUE(done) << why;
    const std::string stem = job.video.substr(album.size(), job.video.size() - album.size() - 4);
    EXPECT_EQ(files, (std::vector<std::string>{stem + ".avi", stem + ".jpg"})) << "the capture file must go";
    EXPECT_EQ(apptest::ReadFile(album + stem + ".jpg"), picture) << "its picture moves with it";
    EXPECT_EQ(probe(job.video, "v", "stream=codec_name"), std::string(c.video) + "\n");
    EXPECT_EQ(probe(job.video, "a", "stream=codec_name"), std::string(c.audio) + "\n");
    EXPECT_NEAR(std::atof(probe(job.video, "v", "format=duration").c_str()), seconds, 0.3);
    EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + job.video + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
  }
}

// What the user set in the video compressor's settings dialog (stored under
// the compressor's entry) holds for a recovered recording as it holds for
// a stop's compression: the key frames and the quality show in the file.
TEST_F(CaptureControlTest, ARecoveredRecordingIsCompressedWithTheCompressorsSavedSettings) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  const mg::ff::EncoderEntry* mpeg4 = mg::ff::FindEncoder("mpeg4");
  ASSERT_NE(mpeg4, nullptr);
  capture::TDevices* list = capture::VideoCompressors();
  ASSERT_NE(list, nullptr);
  int32_t index = -1;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->GetName(i) == mpeg4->friendlyName) index = i;
  ASSERT_GE(index, 0);
  capture::TVidCap& vc = *main_->VidCap;
  vc.SetVideoCompressor(index);
  vc.SetCompressionType(capture::ct_Video);
  bool ok = false;
  const std::string raw = root_ + "/raw.avi";
  mg::fftest::Run(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 4 -c:v rawvideo -pix_fmt bgr24 '" + raw + "'", &ok);
  ASSERT_TRUE(ok);
  // Key frames and bytes of a compressed recording's pictures.
  struct Packets {
    int count = 0, keys = 0;
    long bytes = 0;
  };
  auto packets = [](const std::string& file) {
    Packets p;
    std::istringstream lines(mg::fftest::Run(
        "ffprobe -v error -select_streams v -show_entries packet=size,flags -of csv=p=0 '" + file + "'"));
    for (std::string line; std::getline(lines, line);) {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      ++p.count;
      p.bytes += std::atol(line.substr(0, comma).c_str());
      p.keys += line.compare(comma + 1, 1, "K") == 0;
    }
    return p;
  };
  struct Case {
    const char* what;
    mg::LONG keyFrameRate;  // -1: nothing saved
    double quality;
  } cases[] = {
      {"nothing saved: the compressor's defaults", -1, -1},
      {"key frames only, at the lowest quality", 0, 0.0},
      {"key frames only, at the highest quality", 0, 1.0},
      {"a key frame every fifth picture", 5, 1.0},
  };
  std::vector<Packets> found;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      rtl::TRegistry reg;
      reg.DeleteKey(list->GetRegistryKey(index));
    }
    if (c.keyFrameRate >= 0) {
      auto saved = mg::ff::CreateCompressor(mpeg4->clsid);
      auto settings = mg::QueryInterface<mg::IAMVideoCompression>(saved);
      ASSERT_EQ(settings->put_KeyFrameRate(c.keyFrameRate), mg::S_OK);
      ASSERT_EQ(settings->put_Quality(c.quality), mg::S_OK);
      ASSERT_TRUE(capture::WriteFilterStateToRegistry(saved, list->GetRegistryKey(index)));
    }
    const std::string album = root_ + "/case" + std::to_string(found.size()) + "/";
    std::filesystem::create_directories(album);
    std::filesystem::copy_file(raw, album + "VidCap.rec");
    const RecoveredCapture job{album + "VidCap.rec", album + "VidCap-stamped.avi"};
    String why;
    ASSERT_TRUE(CompressRecoveredRecording(job, CompressionOfAStop(vc), nullptr, &why)) << why;
    found.push_back(packets(job.video));
    EXPECT_EQ(found.back().count, 40);
  }
  EXPECT_LT(found[0].keys, 10) << "the defaults made every picture a key frame";
  EXPECT_EQ(found[1].keys, found[1].count);
  EXPECT_EQ(found[2].keys, found[2].count);
  EXPECT_EQ(found[3].keys, 8);
  EXPECT_LT(found[1].bytes * 3, found[2].bytes) << "the lowest quality took as many bytes as the highest";
}

// What the program's death leaves of a recording written under its own
// name (compressed while it is recorded, or ASF): its muxer's ending never
// written, so players show no length, and no stamp, so it looks like no
// recording of the program's. The next start finishes it, stamps it and
// keeps its picture; one that holds nothing goes; a finished file without a
// stamp is someone's own and stays as it is.
TEST_F(MainWindowTest, RecordingsCutUnderTheirOwnNameAreFinishedAndStamped) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  bool ok = false;
  const std::string source = "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 4 ";
  mg::fftest::Run("ffmpeg -v error " + source + "-c:v mjpeg -q:v 3 -c:a pcm_s16le '" + root_ + "/whole.avi'", &ok);
  ASSERT_TRUE(ok);
  mg::fftest::Run("ffmpeg -v error " + source + "-c:v wmv2 -c:a wmav2 '" + root_ + "/whole.asf'", &ok);
  ASSERT_TRUE(ok);
  const std::string avi = apptest::ReadFile(root_ + "/whole.avi"), asf = apptest::ReadFile(root_ + "/whole.asf");
  ASSERT_NE(avi.find("movi"), std::string::npos);
  // The ASF header as the muxer writes it first: no file size, no packets,
  // the play duration only the preroll, the data object without packets.
  const size_t properties = asf.find(std::string("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11", 8));
  const size_t data = asf.find(std::string("\x36\x26\xB2\x75\x8E\x66\xCF\x11", 8));
  ASSERT_NE(properties, std::string::npos);
  ASSERT_NE(data, std::string::npos);
  auto cutAsf = [&](size_t at) {
    std::string b = asf.substr(0, at);
    auto put64 = [&](size_t where, uint64_t v) {
      for (int i = 0; i < 8; ++i) b[where + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put64(properties + 40, 0);
    put64(properties + 56, 0);
    put64(properties + 64, 31'000'000);
    put64(properties + 72, 0);
    put64(data + 16, 50);
    put64(data + 40, 0);
    return b;
  };
  const size_t packets = data + 50;
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    double seconds;  // what it plays for when kept; -1: gone, 0: left as it was
  } cases[] = {
      {"AVI compressed while recording, cut within a frame", "File000001.avi", CutAvi(avi, 1, 2), 2.0},
      {"ASF cut within a packet", "File000002.asf", cutAsf(packets + (asf.size() - packets) / 2), 2.0},
      {"ASF cut before its first packet", "File000003.asf", cutAsf(packets + 100), -1},
      {"a whole AVI without a stamp", "Mine.avi", avi, 0},
      {"a whole ASF without a stamp", "Mine.wmv", asf, 0},
  };
  std::vector<std::string> roots;
  for (size_t i = 0; i < std::size(cases); ++i) {
    roots.push_back(root_ + "/case" + std::to_string(i) + "/");
    WriteFile(roots[i] + "Default/" + cases[i].name, cases[i].bytes);
  }
  const std::vector<std::string> kept = FinishCutRecordings(NotedBelow(roots), 90);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string album = roots[i] + "Default/";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (c.seconds < 0) {
      EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
      continue;
    }
    if (c.seconds == 0) {
      ASSERT_EQ(files, std::vector<std::string>{c.name});
      EXPECT_EQ(apptest::ReadFile(album + c.name), c.bytes) << "changed";
      continue;
    }
    ASSERT_EQ(files.size(), 2u);
    const std::string stem = c.name.substr(0, c.name.size() - 4), ext = c.name.substr(c.name.size() - 4);
    EXPECT_EQ(files[0].rfind(stem + "-", 0), 0u) << files[0];
    EXPECT_EQ(files[0].size(), c.name.size() + 14) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ext);
    EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
    const std::string video = album + files[0];
    EXPECT_NE(std::find(kept.begin(), kept.end(), video), kept.end()) << "not among the names told";
    const std::string duration =
        mg::fftest::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + video + "'");
    EXPECT_NEAR(std::atof(duration.c_str()), c.seconds, 0.5) << duration;
    EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + video + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
  }
  EXPECT_EQ(kept.size(), 2u);
}

// A recording cut off is stamped with the time of its last frame (its
// last write), not with the time of its repair at the next start. Killed
// while a stop compressed the capture file, the program left the whole
// capture file and the compressed recording cut short (or whole, when it
// died before the recording took its name): one recording is kept, the
// whole one. A recording of its own made long after an older capture file
// is no part of it.
TEST_F(MainWindowTest, RecoveredRecordingsKeepTheTimeOfTheirLastFrameAndOneWholeCopy) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe") && testtools::OnPath("convert"),
                  "ffmpeg and ImageMagick");
  RecordingFiles made;
  ASSERT_NO_FATAL_FAILURE(MakeRecordingFiles(root_, made));
  const std::string &raw = made.raw, &compressed = made.compressed, &taken = made.taken;
  auto cut = [](const std::string& bytes) { return CutAvi(bytes, 1, 2); };
  // The local time given as a file's last write.
  auto writtenAt = [](const std::string& file, int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  };
  auto secondsAgo = [](const std::string& file, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  };
  auto listed = [](const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::string cutCapture = root_ + "/a/Default/", cutOwn = root_ + "/b/Default/",
                    cutShort = root_ + "/c/Default/", wholeBoth = root_ + "/d/Default/",
                    unrelated = root_ + "/e/Default/";
  // Cut while it recorded, at 14:46:40.
  WriteFile(cutCapture + "VidCap.rec", cut(raw));
  writtenAt(cutCapture + "VidCap.rec", 2024, 3, 8, 14, 46, 40);
  WriteFile(cutOwn + "File000001.avi", cut(compressed));
  writtenAt(cutOwn + "File000001.avi", 2024, 3, 8, 9, 5, 1);
  // Stopped five seconds ago; killed while its compression ran.
  WriteFile(cutShort + "VidCap.rec", raw);
  secondsAgo(cutShort + "VidCap.rec", 5);
  WriteFile(cutShort + "File000002.avi", cut(compressed));
  WriteFile(cutShort + "File000002.jpg", taken);
  // Killed as the compressed recording was about to take its name.
  WriteFile(wholeBoth + "VidCap.rec", raw);
  secondsAgo(wholeBoth + "VidCap.rec", 5);
  WriteFile(wholeBoth + "VidCap.jpg", taken);
  WriteFile(wholeBoth + "File000003.avi", compressed);
  // An older capture file whose compression failed at an earlier start,
  // and a recording made an hour after it.
  WriteFile(unrelated + "VidCap.rec", raw);
  secondsAgo(unrelated + "VidCap.rec", 3600);
  WriteFile(unrelated + "File000004.avi", cut(compressed));

  std::vector<RecoveredCapture> jobs;
  const std::vector<std::string> kept = FinishCutRecordings(
      NotedBelow({root_ + "/a/", root_ + "/b/", root_ + "/c/", root_ + "/d/", root_ + "/e/"}), 90, &jobs);
  auto among = [&](const std::string& video) { return std::find(kept.begin(), kept.end(), video) != kept.end(); };

  // Cut capture file: compressed by a job, under the time of its last frame.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].raw, cutCapture + "VidCap.rec");
  EXPECT_EQ(jobs[0].video, cutCapture + "VidCap-240308_144640.avi");
  EXPECT_FALSE(among(jobs[0].video)) << "told finished before its compression";
  EXPECT_EQ(listed(cutOwn), (std::vector<std::string>{"File000001-240308_090501.avi", "File000001-240308_090501.jpg"}));
  EXPECT_TRUE(among(cutOwn + "File000001-240308_090501.avi"));

  // Compression cut short: the capture file is compressed again, alone,
  // and keeps the picture taken as it recorded.
  EXPECT_EQ(jobs[1].raw, cutShort + "VidCap.rec");
  EXPECT_EQ(listed(cutShort), (std::vector<std::string>{"VidCap.jpg", "VidCap.rec"}));
  EXPECT_EQ(apptest::ReadFile(cutShort + "VidCap.jpg"), taken);
  EXPECT_FALSE(among(jobs[1].video)) << "told finished before its compression";

  // Compressed to its end: kept stamped with the stop's time, with its
  // picture; the capture file goes.
  std::vector<std::string> files = listed(wholeBoth);
  ASSERT_EQ(files.size(), 2u) << files[0];
  EXPECT_EQ(files[0].rfind("File000003-", 0), 0u) << files[0];
  EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
  EXPECT_EQ(apptest::ReadFile(wholeBoth + files[1]), taken);
  EXPECT_EQ(apptest::ReadFile(wholeBoth + files[0]), compressed);
  EXPECT_TRUE(among(wholeBoth + files[0]));

  // Unrelated: each is kept for itself.
  EXPECT_EQ(jobs[2].raw, unrelated + "VidCap.rec");
  files = listed(unrelated);
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](const std::string& v) { return v.rfind(unrelated, 0) == 0; }),
            1);
  EXPECT_EQ(kept.size(), 3u);
}

// The capture file is named after its recording, and so shares its
// picture. Killed while a stop compressed it, the program leaves the
// capture file, the compressed file (empty or part of its header as it was
// made, cut, or whole before it could take its stamped name) and that one
// picture: the recording is kept once, whole, and keeps the picture taken
// as it recorded. Only a whole compressed file stands for the capture file.
TEST_F(MainWindowTest, ARecordingKilledWhileItWasCompressedKeepsItsOwnPicture) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe") && testtools::OnPath("convert"),
                  "ffmpeg and ImageMagick");
  RecordingFiles made;
  ASSERT_NO_FATAL_FAILURE(MakeRecordingFiles(root_, made));
  const std::string &raw = made.raw, &compressed = made.compressed, &taken = made.taken;
  const std::string cut = CutAvi(compressed, 1, 2);
  auto secondsAgo = [](const std::string& file, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
  };
  struct Case {
    const char* what;
    std::string written;  // what the compression had written of its file
    bool whole;           // compressed to its end before it could take its name
  };
  const Case cases[] = {
      {"killed as the compressed file was made", std::string(), false},
      {"killed within its header", compressed.substr(0, 100), false},
      {"cut compression", cut, false},
      {"whole compression", compressed, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string root = root_ + "/case" + std::to_string(i) + "/", album = root + "Default/";
    WriteFile(album + "File0001.rec", raw);
    secondsAgo(album + "File0001.rec", 5);
    WriteFile(album + "File0001.avi", c.written);
    WriteFile(album + "File0001.jpg", taken);
    std::vector<RecoveredCapture> jobs;
    const std::vector<std::string> kept = FinishCutRecordings(NotedBelow({root}), 90, &jobs);
    std::string video;
    if (c.whole) {
      // Kept as it is, stamped; the capture file goes.
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(jobs.empty());
      video = kept[0];
      EXPECT_TRUE(apptest::ReadFile(video) == compressed) << "not the compressed recording as it was";
    } else {
      // Compressed again from the whole capture file, which keeps the
      // picture until the compressed recording takes it.
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_TRUE(kept.empty());
      EXPECT_TRUE(apptest::ReadFile(CompanionPictureOf(jobs[0].raw)) == taken) << "the capture file lost the picture";
      String why;
      const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
      ASSERT_NE(mjpeg, nullptr);
      ASSERT_TRUE(CompressRecoveredRecording(jobs[0], {mjpeg->friendlyName, "", nullptr}, nullptr, &why)) << why;
      video = jobs[0].video;
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album))
      files.push_back(album + e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{video, CompanionPictureOf(video)}));
    EXPECT_TRUE(apptest::ReadFile(CompanionPictureOf(video)) == taken) << "not the picture taken as it recorded";
  }
}

// A recording compressed after it ended takes its stamped name a while
// after its compression ends (the preview starts in between). Its capture
// file stays until then: the program killed in that while leaves the whole
// recording and its capture file, and the next start keeps the recording
// stamped and listed, once. Not killed, the stamp takes the capture file
// away.
TEST_F(CaptureControlTest, TheCaptureFileStaysUntilTheCompressedRecordingIsStamped) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  const std::string dir = root_ + "/album/Default/";
  const std::string source = "-f lavfi -i testsrc=size=160x120:rate=10 -t 2 ";
  auto listed = [&] {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed before the stamp" : "ended");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string rec = dir + "VidCap.rec", video = dir + "File0001.avi";
    bool ok = false;
    mg::fftest::Run("ffmpeg -v error " + source + "-c:v rawvideo -pix_fmt bgr24 -f avi '" + rec + "'", &ok);
    ASSERT_TRUE(ok);
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    main_->VidCapRecordingStarted(nullptr, video);
    main_->btnODStart->Click();
    main_->VidCapReencodingStarted(nullptr, rec, video);
    mg::fftest::Run("ffmpeg -v error " + source + "-c:v mjpeg -q:v 3 '" + video + "'", &ok);
    ASSERT_TRUE(ok);
    main_->VidCapReencodingCompleted(nullptr, rec, video, true);
    EXPECT_TRUE(std::filesystem::exists(rec)) << "gone before the recording took its name";
    if (killed) {
      // The next start.
      const std::vector<std::string> kept = FinishCutRecordings(NotedRecordings(), 90);
      const std::vector<std::string> files = listed();
      ASSERT_EQ(files.size(), 2u) << files[0];
      EXPECT_EQ(files[0].rfind("File0001-", 0), 0u) << files[0];
      EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
      EXPECT_EQ(kept, std::vector<std::string>{dir + files[0]});
      break;
    }
    EXPECT_EQ(NotedRecordings(), (std::vector<std::string>{video, dir + "File0001.rec", rec}));
    main_->VidCapRecordingCompleted(nullptr, video, true);
    EXPECT_TRUE(NotedRecordings().empty()) << "still noted once ended: " << NotedRecordings().front();
    // No picture was taken: one is made of its first frame.
    const std::vector<std::string> files = listed();
    ASSERT_EQ(files.size(), 2u) << files[0];
    EXPECT_EQ(files[0].rfind("File0001-", 0), 0u) << files[0];
    EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
    forms::Application->ProcessMessages();
    EXPECT_EQ(main_->CaptureState, 0);
  }
}

// A start after the program died finishes only what it noted as its
// recording under way. A video of the user's own (made by another program
// and half copied) and a copy of one of the program's recordings cut short,
// both unstamped in an album, stay byte for byte as they were, without a
// picture made for them, and no one is told of them.
TEST_F(MainWindowTest, OnlyTheRecordingsTheProgramNotedAreFinished) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("convert"), "ffmpeg and ImageMagick");
  RecordingFiles made;
  ASSERT_NO_FATAL_FAILURE(MakeRecordingFiles(root_, made));
  bool ok = false;
  mg::fftest::Run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 4 -c:v mjpeg '" + root_ + "/own.avi'",
                  &ok);
  ASSERT_TRUE(ok);
  const std::string own = apptest::ReadFile(root_ + "/own.avi");
  const std::string album = root_ + "/albums/Default/", other = root_ + "/albums/Garden/";
  struct Case {
    std::string file, bytes;
    bool noted;
  } cases[] = {
      {album + "Holiday.avi", own.substr(0, own.size() * 6 / 10), false},
      {other + "File000007.avi", CutAvi(made.compressed, 1, 2), false},
      {other + "VidCap.rec", CutAvi(made.raw, 1, 2), false},
      {album + "File000008.avi", CutAvi(made.compressed, 1, 2), true},
  };
  std::vector<std::string> noted;
  for (const Case& c : cases) {
    WriteFile(c.file, c.bytes);
    if (c.noted) noted.push_back(c.file);
  }
  ASSERT_TRUE(NoteRecordingFiles(noted));
  const std::vector<std::string> kept = FinishCutRecordings(NotedRecordings(), 90);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind(album + "File000008-", 0), 0u) << kept[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.noted) {
      EXPECT_FALSE(std::filesystem::exists(c.file)) << "not finished";
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(c.file));
    EXPECT_TRUE(apptest::ReadFile(c.file) == c.bytes) << "changed";
    EXPECT_FALSE(std::filesystem::exists(CompanionPictureOf(c.file))) << "given a picture";
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_ + "/albums"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  EXPECT_EQ(files.size(), std::size(cases) + 1) << "files made or gone besides the noted recording's picture";
  // Its note has served; the others never had one.
  EXPECT_TRUE(KeepNotedRecordings(&StillToRecover));
  EXPECT_TRUE(NotedRecordings().empty());
  EXPECT_FALSE(std::filesystem::exists(RecordingNotesFileName()));
}

TEST_F(CaptureTroubleTest, ProblemsFoundWhileOneIsToldGoToTheHintWindow) {
  rec_->onCall = nullptr;
  // The first box is up while the second problem comes.
  struct Nested : forms::TDialogPresenter {
    TfrmMain* main;
    std::string root;
    std::vector<std::string> shown;
    int ShowDialog(forms::TCustomForm* d) override {
      shown.push_back(d->Caption());
      if (shown.size() == 1) {
        main->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "no device to take it from");
        main->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root + "/F.jpg", false);
      }
      return forms::mrOk;
    }
  } nested;
  nested.main = main_;
  nested.root = root_;
  forms::ScopedDialogPresenter scoped(&nested);
  main_->VidCapDeviceLost(nullptr);
  EXPECT_EQ(nested.shown.size(), 1u);
  EXPECT_NE(HintLines().find("The snapshot could not be saved in the folder " + root_ + "/"), std::string::npos)
      << HintLines();
}

TEST_F(CaptureTroubleTest, ABrokenLanguageFileGivesNoPrefixThatCannotStartAFileName) {
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {{"Datei", "Datei"}, {"Fi/le", "File"}, {"..", "File"}, {"a\x01z", "File"}};
  for (const Case& c : cases) {
    WriteFile(exe_ + "Lang/broken.ini", std::string("[LANGRES]\nIDS_SETTING_SHOTFRAME_FILEPREFIX=") + c.text + "\n");
    LoadLanguage(exe_ + "Lang/broken.ini");
    EXPECT_EQ(FilePrefix(), c.prefix) << c.text;
  }
  RestoreEnglishTexts();
}

// A note that outlived its files, or came with a copy of the settings,
// costs the user nothing. Finished are only files in the data folders
// still as the program noted them, or, noted by an earlier version (a name
// alone), shaped as the program's recordings; every other file named is
// left byte for byte as it is, without a picture, and named to be told.
TEST_F(MainWindowTest, ANoteFinishesOnlyTheProgramsOwnFilesInItsDataFolders) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("convert"), "ffmpeg and ImageMagick");
  RecordingFiles made;
  ASSERT_NO_FATAL_FAILURE(MakeRecordingFiles(root_, made));
  bool ok = false;
  mg::fftest::Run(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v wmv2 -f asf '" + root_ + "/whole.wmv'", &ok);
  ASSERT_TRUE(ok);
  const std::string wmv = apptest::ReadFile(root_ + "/whole.wmv");
  const std::string data = root_ + "/data/", album = data + "OtherDevices/Default/", outside = root_ + "/mine/";
  std::filesystem::create_directories(data + "DV");
  std::filesystem::create_directories(data + "AlarmVideos");
  const std::vector<std::string> folders = {data + "DV/", data + "TV/", data + "OtherDevices/", data + "AlarmVideos/"};
  enum How { Noted, Replaced, Linked, NameOnly };
  struct Case {
    const char* what;
    std::string file, bytes;
    How how;
    bool finished;
  } cases[] = {
      {"a cut AVI outside every album", outside + "mine.avi", CutAvi(made.compressed, 1, 2), Noted, false},
      {"its capture file beside it", outside + "mine.rec", CutAvi(made.raw, 1, 2), Noted, false},
      {"a whole WMV outside every album", outside + "holiday.wmv", wmv, Noted, false},
      {"an earlier version's note of a whole AVI named .rec outside", outside + "File000009.rec", made.raw, NameOnly,
       false},
      {"a file put in the noted one's place", album + "File000003.avi", CutAvi(made.compressed, 1, 2), Replaced, false},
      {"a link in the noted one's place", album + "File000004.avi", CutAvi(made.compressed, 1, 2), Linked, false},
      {"an earlier version's note of a name the program does not give", album + "Holiday.avi",
       CutAvi(made.compressed, 1, 2), NameOnly, false},
      {"an earlier version's note of a whole AVI named .rec by hand", album + "Holiday.rec", made.raw, NameOnly, false},
      {"an earlier version's note of what is no recording", album + "File000005.rec", std::string(4096, 'x'), NameOnly,
       false},
      {"an earlier version's note of the program's capture file", album + "File000006.rec", CutAvi(made.raw, 1, 2),
       NameOnly, true},
      {"noted and still as noted", data + "AlarmVideos/2024-3-8/AlarmVideoFile240308_140509_123.avi",
       CutAvi(made.compressed, 1, 2), Noted, true},
  };
  std::string nameOnly;
  for (const Case& c : cases) {
    WriteFile(c.file, c.bytes);
    if (c.how == NameOnly) {
      nameOnly += c.file + "\n";
      continue;
    }
    ASSERT_TRUE(NoteRecordingFiles({c.file}));
    if (c.how == Replaced) {
      WriteFile(c.file + ".new", c.bytes);
      std::filesystem::rename(c.file + ".new", c.file);
    } else if (c.how == Linked) {
      std::filesystem::rename(c.file, root_ + "/linked.avi");
      std::filesystem::create_symlink(root_ + "/linked.avi", c.file);
    }
  }
  WriteFile(RecordingNotesFileName(), apptest::ReadFile(RecordingNotesFileName()) + nameOnly);
  std::vector<String> leftAlone;
  const std::vector<String> ours =
      NotedRecordingsToFinish(ReadRecordingNotes(), folders, {"File", "AlarmVideoFile"}, &leftAlone);
  const std::vector<std::string> kept = FinishCutRecordings(ours, 90);
  EXPECT_EQ(kept.size(), 2u);
  std::vector<String> expectedAlone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.finished) {
      EXPECT_FALSE(std::filesystem::exists(c.file)) << "not finished";
      EXPECT_NE(std::find(ours.begin(), ours.end(), c.file), ours.end());
      continue;
    }
    expectedAlone.push_back(c.file);
    const std::string real = c.how == Linked ? root_ + "/linked.avi" : c.file;
    EXPECT_TRUE(apptest::ReadFile(real) == c.bytes) << "changed";
    EXPECT_FALSE(std::filesystem::exists(CompanionPictureOf(c.file))) << "given a picture";
    EXPECT_EQ(std::filesystem::is_symlink(c.file), c.how == Linked);
  }
  std::sort(leftAlone.begin(), leftAlone.end());
  std::sort(expectedAlone.begin(), expectedAlone.end());
  EXPECT_EQ(leftAlone, expectedAlone);
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_ + "/mine")) files += e.is_regular_file();
  EXPECT_EQ(files, 4u) << "files made or gone outside the albums";
}

// A recording whose note cannot be written (the settings folder read-only,
// or the note's new file blocked) is told once, in the hint window, with
// the reason; the next recording of the run does not tell it again.
TEST_F(CaptureTroubleTest, ARecordingThatCannotBeNotedIsToldOnce) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "the settings folder read-only" : "the note's new file blocked");
    EndProgram();
    Start();
    const std::string album = root_ + "/album/";
    std::optional<ReadOnlyFolder> locked;
    if (readOnly) {
      locked.emplace(exe_);
      if (locked->Reason().empty()) continue;  // nothing here can forbid writing
    } else {
      std::filesystem::create_directories(RecordingNotesFileName() + ".new");
    }
    const std::string before = HintLines();
    main_->VidCapRecordingStarted(nullptr, album + "File000001.avi");
    forms::Application->ProcessMessages();
    const std::string told = HintLines().substr(before.size());
    const std::string expected = "The recording under way could not be noted in " + RecordingNotesFileName() + ": ";
    EXPECT_NE(told.find(expected), std::string::npos) << told;
    main_->VidCapRecordingCompleted(nullptr, album + "File000001.avi", true);
    main_->VidCapRecordingStarted(nullptr, album + "File000002.avi");
    forms::Application->ProcessMessages();
    const std::string all = HintLines().substr(before.size());
    EXPECT_EQ(all.find(expected), all.rfind(expected)) << "told twice: " << all;
    main_->VidCapRecordingCompleted(nullptr, album + "File000002.avi", true);
    locked.reset();
    std::filesystem::remove_all(RecordingNotesFileName() + ".new");
  }
}

// Two recordings a start finishes, each compressed again from its
// capture file: one message names both, its sentence said once, once the
// last is done.
TEST_F(MainWindowTest, RecordingsRecoveredAtOneStartAreToldInOneMessage) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("convert"), "ffmpeg and ImageMagick");
  PlugStandardSet();
  Start();
  const std::string album = GlobalVars().ODDefaultPath;
  const bool compresses = main_->VidCap->CompressionMode() == capture::cm_CompressAfterRecording;
  EndProgram();
  win::MSG quit;
  while (win::PeekMessageA(&quit, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
  }
  ASSERT_TRUE(compresses) << "the settings no longer compress after a stop";
  RecordingFiles made;
  ASSERT_NO_FATAL_FAILURE(MakeRecordingFiles(root_, made));
  const std::vector<std::string> files = {album + "File000001.rec", album + "File000002.rec"};
  WriteFile(files[0], CutAvi(made.raw, 1, 2));
  WriteFile(files[1], CutAvi(made.raw, 2, 3));
  ASSERT_TRUE(NoteRecordingFiles(files));
  dialogs_.shown.clear();
  // As the program's start claims them: only then does it finish what the
  // note names.
  ASSERT_TRUE(ClaimProgramFolders(nullptr));
  struct Release {
    ~Release() { ReleaseProgramFolders(); }
  } release;
  main_ = StartProgram(exe_, false);
  main_->Show();
  auto notices = [&] {
    std::vector<std::string> texts;
    for (const auto& d : dialogs_.shown)
      if (d.caption == "Information") texts.push_back(d.message);
    return texts;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (notices().empty() && std::chrono::steady_clock::now() < deadline) {
    clock_.Advance(100);
    rtl::CheckSynchronize(20);
    forms::Application->ProcessMessages();
  }
  // Anything still queued would come now.
  for (int i = 0; i < 5; ++i) {
    rtl::CheckSynchronize(20);
    forms::Application->ProcessMessages();
  }
  const std::vector<std::string> told = notices();
  ASSERT_EQ(told.size(), 1u) << (told.size() > 1 ? told[1] : "nothing told");
  const std::string sentence = "The program ended during a recording last time";
  EXPECT_EQ(told[0].find(sentence), told[0].rfind(sentence)) << told[0];
  std::vector<std::string> stamped;
  for (const auto& e : std::filesystem::directory_iterator(album))
    if (e.path().extension() == ".avi") stamped.push_back(e.path().string());
  ASSERT_EQ(stamped.size(), 2u);
  for (const std::string& video : stamped)
    EXPECT_NE(told[0].find(video), std::string::npos) << video << ": " << told[0];
}

}  // namespace
