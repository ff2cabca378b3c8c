// The start's recovery of cut recordings, driven without the main window:
// which noted files are the program's to finish (a phone's video named by
// an earlier version's note, or claimed by a line without a time, is not),
// and a compression at start that meets a full disk keeps the recording
// marked with the room it waits for, told once, and compressed by the first
// start that has that room.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/StartupRecovery.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Threads.h"
#include "state/RecordingNotes.h"
#include "state/tests/AppTestUtil.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace app;
using state::RecordingNote;

// An AVI's bytes as a muxer killed while writing leaves them: cut half way
// through its movie list, the sizes still open.
std::string CutAviHalfWay(const std::string& whole) {
  const size_t movie = whole.find("movi");
  std::string b = whole.substr(0, movie + (whole.size() - movie) / 2);
  b.replace(4, 4, "\xFF\xFF\xFF\xFF");
  b.replace(movie - 4, 4, "\xFF\xFF\xFF\xFF");
  return b;
}

// The picture taken as it recorded: a JPEG's first and last markers.
const std::string kPicture = "\xFF\xD8picture\xFF\xD9";

// Gives a reader blocked opening one of `pipes` its writer, so a test that
// found it blocked can end.
void ReleasePipes(const std::vector<std::string>& pipes) {
  for (const std::string& pipe : pipes)
    if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
}

// Runs `work` on a thread of its own; false when it was still running at
// the deadline (it is then released from `pipes` and waited for).
bool EndsInTime(std::function<void()> work, const std::vector<std::string>& pipes, std::chrono::seconds deadline) {
  std::future<void> done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(deadline) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) ReleasePipes(pipes);
  return false;
}

// A mark's text naming `file` as it is now.
std::string MarkNaming(const std::string& file) {
  state::UncompressedMark mark;
  EXPECT_TRUE(state::IdentityOf(file, mark.video)) << file;
  return state::UncompressedMarkText(mark);
}

class StartupRecoveryTest : public apptest::AppTest {
protected:
  void SetUp() override {
    apptest::AppTest::SetUp();
    album_ = root_ + "/data/OtherDevices/Default/";
    std::filesystem::create_directories(album_);
    std::filesystem::create_directories(std::filesystem::path(state::RecordingNotesFileName()).parent_path());
  }
  void TearDown() override {
    rtl::SetDiskSpaceQuery(nullptr);
    apptest::AppTest::TearDown();
  }
  // A 4 s recording as its capture file holds it, cut or whole.
  std::string Raw() {
    if (raw_.empty()) {
      bool ok = false;
      mg::fftest::Run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -t 4 -c:v rawvideo -pix_fmt bgr24 '" +
                          root_ + "/raw.avi'",
                      &ok);
      EXPECT_TRUE(ok);
      raw_ = apptest::ReadFile(root_ + "/raw.avi");
    }
    return raw_;
  }
  // A note line of `file` as the program writes it, with what is asked.
  RecordingNote NoteOf(const std::string& file, int64_t notedAt, bool identity = true) {
    RecordingNote note;
    note.file = file;
    if (identity) state::IdentityOf(file, note.identity);
    state::IdentityOf(std::filesystem::path(file).parent_path().string(), note.folder);
    note.notedAt = notedAt;
    return note;
  }
  void WriteNotes(const std::vector<RecordingNote>& notes, const std::string& namesOnly = "") {
    std::string text;
    for (const RecordingNote& n : notes) text += state::RecordingNoteLine(n);
    apptest::WriteFile(state::RecordingNotesFileName(), text + namesOnly);
  }
  std::vector<std::string> Folders() const { return {root_ + "/data/OtherDevices/", root_ + "/data/AlarmVideos/"}; }

  std::string album_, raw_;
};

// Noted by an earlier version (the path alone), a file is the program's
// only under a name the program gives: one of its prefixes, then the
// component's stamp, nothing before or after it.
TEST_F(StartupRecoveryTest, AnEarlierVersionsNoteTakesOnlyTheNamesTheProgramGives) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  const std::vector<String> prefixes = {"File", "AlarmVideoFile", "vg"};
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"VID_20240101_123456.avi", false},  // a phone's name
      {"IMG_123456.avi", false},
      {"File000013.avi", true},
      {"vg000013.avi", true},
      {"File1234567.avi", true},
      {"File0000013.avi", false},  // a number is padded to six digits, no more
      {"File12345.avi", false},
      {"File000000.avi", false},
      {"MyFile000013.avi", false},
      {"File000013x.avi", false},
      {"File240308_140509_123.avi", true},
      {"AlarmVideoFile240308_140509_123.asf", true},
      {"File241308_140509_123.avi", false},  // no thirteenth month
      {"File240308_250509_123.avi", false},
      {"Holiday_240308_140509_123.avi", false},
      {"File000013.rec", true},
      {"File000013.rec.rec", true},  // the capture file of a recording named .rec
      {"File000013.avi.rec", false},
      {"File000013.mp4", false},
  };
  const std::string cut = CutAviHalfWay(Raw());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = album_ + c.name;
    apptest::WriteFile(file, cut);
    EXPECT_EQ(ShapedAsTheProgramsRecording(file, prefixes), c.ours);
    std::filesystem::remove(file);
  }
  // The bytes say what it holds, never the name alone.
  std::mt19937 noise(17);
  std::string random(1 << 16, '\0');
  for (char& c : random) c = static_cast<char>(noise());
  for (const char* name : {"File000013.avi", "File000013.asf", "File000013.rec"}) {
    SCOPED_TRACE(name);
    apptest::WriteFile(album_ + name, random);
    EXPECT_FALSE(ShapedAsTheProgramsRecording(album_ + name, prefixes));
  }
}

// Which noted files a start finishes, by how each was noted: a phone's
// video named by an earlier version's line, or by a line of the new form
// with no identity and no time, is left alone; a file noted before it was
// made is taken only when it was made while its recording lived.
TEST_F(StartupRecoveryTest, ANoteClaimsOnlyWhatTheProgramMadeWhileItRecorded) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  const std::string cut = CutAviHalfWay(Raw());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  struct Case {
    const char* name;
    bool ours;
  };
  std::vector<RecordingNote> notes;
  std::string namesOnly;
  // An earlier version's lines.
  apptest::WriteFile(album_ + "VID_20240101_123456.avi", cut);
  apptest::WriteFile(album_ + "File000007.rec", cut);
  namesOnly += album_ + "VID_20240101_123456.avi\n" + album_ + "File000007.rec\n";
  // New lines noted before their files were made: without a time; an hour
  // before a file copied in now; as a recording started just now.
  // (The last in an album of its own: a capture file made as it was
  // would be taken for what it was compressed from.)
  const std::string birds = root_ + "/data/OtherDevices/Birds/";
  for (const char* name : {"VID_20240102_000000.avi", "VID_20240103_000000.avi"})
    apptest::WriteFile(album_ + name, cut);
  apptest::WriteFile(birds + "File000008.avi", cut);
  notes.push_back(NoteOf(album_ + "VID_20240102_000000.avi", 0, false));
  notes.push_back(NoteOf(album_ + "VID_20240103_000000.avi", now - 3600, false));
  notes.push_back(NoteOf(birds + "File000008.avi", now - 5, false));
  // A recording started an hour ago and stopped just now, in another
  // album: its capture file noted as it is, its compressed file noted at
  // the start and made as the capture ended.
  const std::string garden = root_ + "/data/OtherDevices/Garden/";
  apptest::WriteFile(garden + "File000009.rec", Raw());
  notes.push_back(NoteOf(garden + "File000009.rec", now - 3600));
  apptest::WriteFile(garden + "File000009.avi", cut);
  notes.push_back(NoteOf(garden + "File000009.avi", now - 3600, false));
  // The same notes in another album, but the file under the recording's
  // name made 10 s before its capture file was last written: not made by
  // the Stop that ended the capture.
  const std::string pond = root_ + "/data/OtherDevices/Pond/";
  apptest::WriteFile(pond + "File000011.rec", Raw());
  notes.push_back(NoteOf(pond + "File000011.rec", now - 3600));
  apptest::WriteFile(pond + "File000011.avi", cut);
  notes.push_back(NoteOf(pond + "File000011.avi", now - 3600, false));
  const struct timespec later[2] = {{now + 10, 0}, {now + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (pond + "File000011.rec").c_str(), later, 0), 0);
  WriteNotes(notes, namesOnly);
  const Case expected[] = {{"Default/VID_20240101_123456.avi", false},
                           {"Default/File000007.rec", true},
                           {"Default/VID_20240102_000000.avi", false},
                           {"Default/VID_20240103_000000.avi", false},
                           {"Birds/File000008.avi", true},
                           {"Garden/File000009.rec", true},
                           {"Garden/File000009.avi", true},
                           {"Pond/File000011.rec", true},
                           {"Pond/File000011.avi", false}};
  std::vector<String> leftAlone;
  const std::vector<String> ours =
      NotedRecordingsToFinish(state::ReadRecordingNotes(), Folders(), {"File", "AlarmVideoFile"}, &leftAlone);
  for (const Case& c : expected) {
    SCOPED_TRACE(c.name);
    const std::string file = root_ + "/data/OtherDevices/" + c.name;
    EXPECT_EQ(std::find(ours.begin(), ours.end(), file) != ours.end(), c.ours);
    EXPECT_EQ(std::find(leftAlone.begin(), leftAlone.end(), file) != leftAlone.end(), !c.ours);
  }

  // Run as a start runs it: the user's videos stay byte for byte, without
  // a picture, and are named once; only the program's are announced.
  std::vector<String> problems, told;
  bool allFinished = false;
  TRecoveryNotices notices;
  notices.StartupProblem = [&](const String& t) { problems.push_back(t); };
  notices.Problem = [&](const String& t) { told.push_back(t); };
  notices.AllFinished = [&] { allFinished = true; };
  TStartupRecovery recovery(notices);
  TRecoverySettings settings;
  settings.dataFolders = Folders();
  settings.prefixes = {"File", "AlarmVideoFile"};
  recovery.Run(settings);
  ASSERT_TRUE(recovery.WaitCompressed(60000));
  for (const char* name : {"VID_20240101_123456.avi", "VID_20240102_000000.avi", "VID_20240103_000000.avi"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(apptest::ReadFile(album_ + name) == cut) << "changed";
    EXPECT_FALSE(std::filesystem::exists(album_ + std::string(name).substr(0, std::string(name).size() - 4) + ".jpg"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(album_ + name), String::npos) << problems[0];
  }
  const std::vector<String> finished = recovery.TakeFinished();
  EXPECT_EQ(finished.size(), 4u) << testing::PrintToString(finished) << testing::PrintToString(ours);
  EXPECT_TRUE(apptest::ReadFile(pond + "File000011.avi") == cut) << "changed";
  for (const String& video : finished) EXPECT_EQ(std::filesystem::path(video).filename().string().rfind("File", 0), 0u);
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(allFinished) << "nothing was compressed: the start tells what it finished itself";
}

// Killed while a Stop's compression ran, then started on a full disk: the
// compression at start cannot be written. The capture is kept under the
// recording's stamped name, marked with the room it waits for, and the user
// is told that once, with the figure; a start with less room says nothing,
// the first with the room compresses it in its place. A compression that
// fails with room enough is told as it was, and marks nothing.
TEST_F(StartupRecoveryTest, AFullDiskAtStartKeepsTheRecordingForAStartWithRoom) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  static int64_t freeMB;
  rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
    free = freeMB << 20;
    total = int64_t{1} << 41;
    return true;
  });
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "a full disk" : "room, but a compression that fails");
    std::filesystem::remove_all(album_);
    std::filesystem::create_directories(album_);
    const std::string rec = album_ + "File000010.rec";
    apptest::WriteFile(rec, Raw());
    apptest::WriteFile(album_ + "File000010.jpg", kPicture);
    WriteNotes({NoteOf(rec, static_cast<int64_t>(std::time(nullptr)) - 60)});
    // What stands in the compression's way: a folder where its file goes.
    std::filesystem::create_directories(album_ + "File000010.compressing/in the way");
    freeMB = full ? 0 : 100000;
    std::vector<String> told;
    TRecoverySettings settings;
    settings.dataFolders = Folders();
    settings.prefixes = {"File"};
    settings.minFreeMB = 100;
    settings.compress = true;
    settings.with = {mjpeg->friendlyName, "", nullptr};
    auto start = [&] {
      TRecoveryNotices notices;
      notices.Problem = [&](const String& t) { told.push_back(t); };
      TStartupRecovery recovery(notices);
      recovery.Run(settings);
      EXPECT_TRUE(recovery.WaitCompressed(120000));
    };
    start();
    std::vector<std::string> videos;
    for (const auto& e : std::filesystem::directory_iterator(album_))
      if (e.path().extension() == ".avi") videos.push_back(e.path().string());
    ASSERT_EQ(videos.size(), 1u);
    const std::string video = videos[0];
    EXPECT_FALSE(std::filesystem::exists(rec));
    EXPECT_TRUE(apptest::ReadFile(video) == Raw()) << "not the capture, whole";
    EXPECT_TRUE(apptest::ReadFile(CompanionPictureOf(video)) == kPicture) << "not the picture taken";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(std::filesystem::exists(UncompressedMarkOf(video)), full);
    if (!full) {
      EXPECT_NE(told[0].find("could not be finished"), String::npos) << told[0];
      EXPECT_EQ(told[0].find("next start"), String::npos) << told[0];
      continue;
    }
    EXPECT_NE(told[0].find("became full"), String::npos) << told[0];
    EXPECT_NE(told[0].find("kept uncompressed, as it was captured"), String::npos) << told[0];
    EXPECT_NE(told[0].find("once its disk has 100 MB free."), String::npos) << told[0];
    // A start with less room than that leaves it and says nothing.
    std::filesystem::remove_all(album_ + "File000010.compressing");
    freeMB = 99;
    start();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(apptest::ReadFile(video) == Raw());
    // The first with the room compresses it in its place.
    freeMB = 100;
    start();
    EXPECT_EQ(told.size(), 1u) << told.back();
    EXPECT_FALSE(std::filesystem::exists(UncompressedMarkOf(video)));
    EXPECT_EQ(mg::fftest::Run("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" +
                              video + "'"),
              "mjpeg\n");
    EXPECT_TRUE(apptest::ReadFile(CompanionPictureOf(video)) == kPicture) << "not the picture taken";
  }
}

// A file noted that the start does not take (a user's video noted as it
// is, a line without a time, a file outside the data folders) is named
// once, and its note goes: the next start says nothing of it.
TEST_F(StartupRecoveryTest, ANoteTheStartDoesNotTakeIsToldOnceAndDropped) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Whole, under the name it was noted with: nothing a crash left.
  const std::string whole = album_ + "File000012.avi", untimed = album_ + "VID_20240104_000000.avi",
                    outside = root_ + "/elsewhere/File000013.avi";
  apptest::WriteFile(whole, Raw());
  apptest::WriteFile(untimed, CutAviHalfWay(Raw()));
  apptest::WriteFile(outside, CutAviHalfWay(Raw()));
  WriteNotes({NoteOf(whole, now - 60), NoteOf(untimed, 0, false), NoteOf(outside, now - 60)});
  TRecoverySettings settings;
  settings.dataFolders = Folders();
  settings.prefixes = {"File"};
  auto start = [&settings] {
    std::vector<String> problems;
    TRecoveryNotices notices;
    notices.StartupProblem = [&](const String& t) { problems.push_back(t); };
    TStartupRecovery recovery(notices);
    recovery.Run(settings);
    EXPECT_TRUE(recovery.WaitCompressed(60000));
    return problems;
  };
  const std::vector<String> first = start();
  ASSERT_EQ(first.size(), 1u) << testing::PrintToString(first);
  for (const std::string& file : {whole, untimed, outside}) {
    SCOPED_TRACE(file);
    EXPECT_NE(first[0].find(file), String::npos) << first[0];
  }
  EXPECT_FALSE(std::filesystem::exists(state::RecordingNotesFileName())) << "kept for the next start";
  EXPECT_TRUE(start().empty()) << "told again";
  EXPECT_TRUE(apptest::ReadFile(whole) == Raw()) << "changed";
}

// Files under names the program's marks take, beside files it never made:
// a user's video, a link to a video outside the data folders, pipes, a
// video with a second name. A start leaves each as it is, and ends at
// once. Only the recording a mark names is compressed; one the compressor
// refuses is told once, with no room to wait for, and its mark goes.
TEST_F(StartupRecoveryTest, AMarkActsOnlyOnTheRecordingItNames) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  const std::string elsewhere = root_ + "/elsewhere/";
  std::filesystem::create_directories(elsewhere);
  auto mark = [](const std::string& video, const std::string& text) {
    apptest::WriteFile(video.substr(0, video.size() - 4) + ".uncompressed", text);
  };
  // Marks of no recording (empty) beside a user's video and a pipe.
  apptest::WriteFile(album_ + "Holiday.avi", Raw());
  mark(album_ + "Holiday.avi", "");
  const std::string pipe = album_ + "Pipe.avi";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  mark(pipe, "");
  // Marks naming what lies under the name, which is no recording of one
  // name of its own: a pipe, a link (named by its target), a second name.
  const std::string namedPipe = album_ + "Named.avi";
  ASSERT_EQ(::mkfifo(namedPipe.c_str(), 0600), 0);
  mark(namedPipe, MarkNaming(namedPipe));
  apptest::WriteFile(elsewhere + "Clip.avi", Raw());
  std::filesystem::create_symlink(elsewhere + "Clip.avi", album_ + "Clip.avi");
  mark(album_ + "Clip.avi", MarkNaming(elsewhere + "Clip.avi"));
  apptest::WriteFile(album_ + "Twice.avi", Raw());
  std::filesystem::create_hard_link(album_ + "Twice.avi", elsewhere + "Twice.avi");
  mark(album_ + "Twice.avi", MarkNaming(album_ + "Twice.avi"));
  // The program's: one it compresses, one the compressor cannot read.
  const std::string ours = album_ + "File000001-240308_140509.avi", refused = album_ + "File000002-240308_140510.avi";
  apptest::WriteFile(ours, Raw());
  mark(ours, MarkNaming(ours));
  const std::string unreadable = Raw().substr(0, 12) + std::string(4096, 'x');
  apptest::WriteFile(refused, unreadable);
  mark(refused, MarkNaming(refused));

  TRecoverySettings settings;
  settings.dataFolders = Folders();
  settings.prefixes = {"File"};
  settings.compress = true;
  settings.with = {mjpeg->friendlyName, "", nullptr};
  const std::vector<std::string> pipes = {pipe, namedPipe};
  auto start = [&] {
    std::vector<String> told;
    TRecoveryNotices notices;
    notices.Problem = [&](const String& t) { told.push_back(t); };
    auto recovery = std::make_unique<TStartupRecovery>(notices);
    recovery->Run(settings);
    if (!recovery->WaitCompressed(120000)) {
      ADD_FAILURE() << "the compression at start never ended";
      ReleasePipes(pipes);
    }
    EXPECT_TRUE(EndsInTime([&] { recovery.reset(); }, pipes, std::chrono::seconds(30))) << "Close never ended";
    return told;
  };
  const std::vector<String> told = start();
  EXPECT_TRUE(apptest::ReadFile(album_ + "Holiday.avi") == Raw()) << "the user's video changed";
  EXPECT_TRUE(apptest::ReadFile(elsewhere + "Clip.avi") == Raw()) << "the linked video changed";
  EXPECT_TRUE(std::filesystem::is_symlink(album_ + "Clip.avi"));
  EXPECT_TRUE(apptest::ReadFile(album_ + "Twice.avi") == Raw()) << "the video of two names changed";
  for (const std::string& p : pipes) EXPECT_TRUE(std::filesystem::is_fifo(p)) << p;
  // The marks naming no recording stay the user's files; those naming
  // another file than lies there have served.
  EXPECT_TRUE(std::filesystem::exists(album_ + "Holiday.uncompressed"));
  EXPECT_TRUE(std::filesystem::exists(album_ + "Pipe.uncompressed"));
  for (const char* gone : {"Named", "Clip", "Twice", "File000001-240308_140509", "File000002-240308_140510"})
    EXPECT_FALSE(std::filesystem::exists(album_ + gone + ".uncompressed")) << gone;
  EXPECT_EQ(
      mg::fftest::Run("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" + ours + "'"),
      "mjpeg\n");
  EXPECT_TRUE(apptest::ReadFile(refused) == unreadable);
  ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
  EXPECT_NE(told[0].find(refused), String::npos) << told[0];
  EXPECT_EQ(told[0].find("MB free"), String::npos) << "a room to wait for: " << told[0];
  EXPECT_TRUE(start().empty()) << "told again";
}

// What the start compresses is read only as the regular file it was
// judged to be: a pipe, or a link, put under a recording's name is never
// opened, so nothing it holds back can keep the program from ending.
TEST_F(StartupRecoveryTest, TheCompressionAtStartOpensNothingButARegularFile) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  const std::string pipeRec = album_ + "File000003.rec", pipeAvi = album_ + "File000004-240308_140509.avi";
  for (const std::string& p : {pipeRec, pipeAvi}) ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  const std::string target = root_ + "/elsewhere/raw.avi";
  apptest::WriteFile(target, Raw());
  std::filesystem::create_symlink(target, album_ + "File000005.rec");
  const RecoveredCapture jobs[] = {{pipeRec, album_ + "File000003-240308_140509.avi"},
                                   {pipeAvi, pipeAvi},
                                   {album_ + "File000005.rec", album_ + "File000005-240308_140509.avi"}};
  for (const RecoveredCapture& job : jobs) {
    SCOPED_TRACE(job.raw);
    bool done = true;
    EXPECT_TRUE(EndsInTime(
        [&] {
          done = CompressRecoveredRecording(job, {mjpeg->friendlyName, "", nullptr}, nullptr, nullptr);
        },
        {pipeRec, pipeAvi}, std::chrono::seconds(30)))
        << "opened";
    EXPECT_FALSE(done);
    EXPECT_TRUE(job.raw == job.video || !std::filesystem::exists(job.video));
  }
  EXPECT_TRUE(apptest::ReadFile(target) == Raw());
  EXPECT_TRUE(std::filesystem::is_symlink(album_ + "File000005.rec"));
}

// The file a compression writes beside a recording is made new as the
// program's own and written through its descriptor alone; only that file,
// while its name still holds it, takes the recording's place. What stands
// under its name before the start (a link to a file outside the album, a
// pipe) is removed as a name and the recording compressed; what is put
// there while it compresses is left as it is, the recording and its mark
// kept and the failure told. A file outside the album never changes.
TEST_F(StartupRecoveryTest, TheCompressionPutsOnlyTheFileItMadeInTheRecordingsPlace) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  mg::ff::RegisterFfmpegFilters();
  const mg::ff::EncoderEntry* mjpeg = mg::ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  const std::string elsewhere = root_ + "/elsewhere/";
  std::filesystem::create_directories(elsewhere);
  const std::string outsideBytes(6000, 'o');
  struct Case {
    const char* what;
    bool whileCompressing;  // else before the start
    void (*plant)(const std::string& name, const std::string& outside);
    bool (*planted)(const std::string& name);
  } cases[] = {
      {"a link to a file outside, before the start", false,
       [](const std::string& name, const std::string& outside) { std::filesystem::create_symlink(outside, name); },
       nullptr},
      {"a pipe, before the start", false,
       [](const std::string& name, const std::string&) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, nullptr},
      {"a link to a file outside, put while it compresses", true,
       [](const std::string& name, const std::string& outside) {
         std::filesystem::create_symlink(outside, name + ".link");
         std::filesystem::rename(name + ".link", name);
       },
       [](const std::string& name) { return std::filesystem::is_symlink(name); }},
      {"a pipe, put while it compresses", true,
       [](const std::string& name, const std::string&) {
         ASSERT_EQ(::mkfifo((name + ".pipe").c_str(), 0600), 0);
         std::filesystem::rename(name + ".pipe", name);
       },
       [](const std::string& name) { return std::filesystem::is_fifo(name); }},
      {"another file, put while it compresses", true,
       [](const std::string& name, const std::string&) {
         apptest::WriteFile(name + ".other", "someone else's");
         std::filesystem::rename(name + ".other", name);
       },
       [](const std::string& name) { return apptest::ReadFile(name) == "someone else's"; }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string video = album_ + "File00002" + std::to_string(i) + "-240308_140509.avi";
    const std::string temp = video.substr(0, video.size() - 4) + ".compressing";
    const std::string outside = elsewhere + "outside" + std::to_string(i);
    apptest::WriteFile(outside, outsideBytes);
    apptest::WriteFile(video, Raw());
    apptest::WriteFile(UncompressedMarkOf(video), MarkNaming(video));
    if (!c.whileCompressing) c.plant(temp, outside);
    TRecoverySettings settings;
    settings.dataFolders = Folders();
    settings.prefixes = {"File"};
    settings.compress = true;
    // Called once the compressor takes the stream: the file it writes is
    // made by then.
    settings.with = {mjpeg->friendlyName, "", [&](const std::shared_ptr<mg::BaseFilter>&) {
                       if (c.whileCompressing) c.plant(temp, outside);
                     }};
    std::vector<String> told;
    TRecoveryNotices notices;
    notices.Problem = [&](const String& t) { told.push_back(t); };
    {
      TStartupRecovery recovery(notices);
      recovery.Run(settings);
      EXPECT_TRUE(recovery.WaitCompressed(120000)) << "never ended";
    }
    EXPECT_TRUE(apptest::ReadFile(outside) == outsideBytes) << "the file outside the album changed";
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(video))) << "no file of its own";
    if (!c.whileCompressing) {
      EXPECT_TRUE(told.empty()) << testing::PrintToString(told);
      EXPECT_EQ(mg::fftest::Run("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" +
                                video + "'"),
                "mjpeg\n");
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp))) << "left beside it";
      EXPECT_FALSE(std::filesystem::exists(UncompressedMarkOf(video)));
      continue;
    }
    EXPECT_TRUE(apptest::ReadFile(video) == Raw()) << "the recording changed";
    EXPECT_TRUE(std::filesystem::exists(UncompressedMarkOf(video))) << "its mark went";
    EXPECT_TRUE(c.planted(temp)) << "what was put beside it was not left as it was";
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    EXPECT_NE(told[0].find("was replaced before it could take the recording's place"), String::npos) << told[0];
    EXPECT_NE(told[0].find(video), String::npos) << told[0];
    std::filesystem::remove(temp);
  }
}

// A mark is written as a file of its own put in place whole: a link, a
// second name of a file elsewhere, or a pipe under the mark's name (or the
// name it is made under) takes none of its text, and the file elsewhere
// keeps its bytes.
TEST_F(StartupRecoveryTest, AMarkIsWrittenAsAFileOfItsOwn) {
  const std::string elsewhere = root_ + "/elsewhere/";
  std::filesystem::create_directories(elsewhere);
  const std::string outsideBytes(6000, 'o');
  struct Case {
    const char* what;
    const char* under;  // added to the mark's name
    int kind;           // 0 a link, 1 a second name, 2 a pipe
  } cases[] = {
      {"a link", "", 0},
      {"a second name", "", 1},
      {"a pipe", "", 2},
      {"a link where it is made", ".new", 0},
      {"a second name where it is made", ".new", 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string video = album_ + "File00003" + std::to_string(i) + "-240308_140509.avi";
    const std::string outside = elsewhere + "marked" + std::to_string(i);
    apptest::WriteFile(video, Raw());
    apptest::WriteFile(outside, outsideBytes);
    const std::string name = UncompressedMarkOf(video) + c.under;
    if (c.kind == 0) std::filesystem::create_symlink(outside, name);
    if (c.kind == 1) std::filesystem::create_hard_link(outside, name);
    if (c.kind == 2) {
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    }
    EXPECT_GE(MarkUncompressed(video, 500), 500);
    EXPECT_TRUE(apptest::ReadFile(outside) == outsideBytes) << "the file elsewhere changed";
    struct stat st {};
    ASSERT_EQ(::lstat(UncompressedMarkOf(video).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << "no file of its own";
    state::UncompressedMark read = state::ParseUncompressedMark(apptest::ReadFile(UncompressedMarkOf(video)));
    state::FileIdentity id;
    ASSERT_TRUE(state::IdentityOf(video, id));
    EXPECT_TRUE(read.video.Known() && read.video.device == id.device && read.video.inode == id.inode);
  }
}

// The program ended while a start's compression ran: what the compression
// queued for the window afterwards finds the recovery gone and tells
// nothing (under the address sanitizer, a call into it would be caught).
TEST_F(StartupRecoveryTest, WhatACompressionQueuedIsDroppedOnceTheProgramHasEnded) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  const std::string rec = album_ + "File000006.rec";
  apptest::WriteFile(rec, Raw());
  WriteNotes({NoteOf(rec, static_cast<int64_t>(std::time(nullptr)) - 60)});
  // What makes the compression end at once: a folder where its file goes.
  std::filesystem::create_directories(album_ + "File000006.compressing/in the way");
  int told = 0;
  TRecoveryNotices notices;
  notices.StartupProblem = notices.Problem = [&told](const String&) { ++told; };
  notices.FilesChanged = notices.AllFinished = [&told] { ++told; };
  TRecoverySettings settings;
  settings.dataFolders = Folders();
  settings.prefixes = {"File"};
  settings.compress = true;
  settings.with = {"no such compressor", "", nullptr};
  auto recovery = std::make_unique<TStartupRecovery>(notices);
  recovery->Run(settings);
  ASSERT_EQ(recovery->Compressing(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rtl::SynchronizePending() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(rtl::SynchronizePending()) << "the compression told nothing";
  recovery.reset();
  while (rtl::SynchronizePending() && std::chrono::steady_clock::now() < deadline) rtl::CheckSynchronize(10);
  EXPECT_EQ(told, 0);
}

}  // namespace
