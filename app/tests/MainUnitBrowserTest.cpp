// The browser column of the main window, started as the program starts it
// against simulated devices, over real folders: the scan of a folder into
// slots, the album list, the filters, the file actions (the desktop's
// trash under a temporary HOME, the program's clipboard), the rename
// dialog, the albums, the slide show on the virtual clock and the new
// recordings and snapshots joining the column; a picture and a clip opened
// from the column in the real clip player.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "app/FormSetting.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/ShellOpen.h"
#include "app/WorkerStatus.h"
#include "app/frmErrorHint.h"
#include "app/frmRename.h"
#include "app/tests/SimProgramTest.h"
#include "imaging/core/ikutilsBitmap.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/win/Paint.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Sound.h"
#include "state/DataFolders.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace app;
using namespace state;
using apptest::ReadFile;
using apptest::WriteFile;
namespace fs = std::filesystem;

// Writes the player calls down with the virtual time they came at; the
// player itself is driven for real by the end-to-end check.
class PlayerRecorder : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  std::vector<std::string> calls;
  std::string pending;
  void SetStoragePath(const String& p) override { TMainCapture::SetStoragePath(p); }
  void StopPlayer() override { calls.push_back("Stop"); }
  void SetPlayerFileName(const String& f) override { pending = fs::path(f).filename(); }
  bool OpenPlayer() override {
    calls.push_back("Open " + pending + " @" + std::to_string(rtl::GetTickCount64()));
    return true;
  }
  void RunPlayer() override { calls.push_back("Run"); }
  void PausePlayer() override { calls.push_back("Pause"); }
  void SetPlayerPosition(int64_t p) override { calls.push_back("Position " + std::to_string(p)); }
  void SetBurstType(capture::TFrameCaptureDest) override {}
  void SetBurstMode(bool) override { calls.push_back("Burst"); }
  bool CaptureFrameTo(capture::TFrameCaptureDest, const String& f) override {
    calls.push_back("Frame " + fs::path(f).filename().string());
    return true;
  }
};

// Answers the message boxes with `answer` and keeps their texts.
class Boxes : public forms::TMessageBoxPresenter {
public:
  int answer = forms::IDYES;
  std::vector<std::string> texts;
  // Each box's title and, for a question, its icon.
  std::vector<std::string> titles;
  std::vector<win::UINT> flagsSeen;
  int MessageBox(win::HWND, const String& text, const String& title, win::UINT flags) override {
    texts.push_back(text);
    titles.push_back(title);
    flagsSeen.push_back(flags);
    return (flags & 0xF) == forms::MB_OK ? forms::IDOK : answer;
  }
};

// Answers input and rename dialogs from a queue (nullopt cancels) and
// keeps what each one proposed; other dialogs (messages) are kept by
// their text and answered OK.
class Dialogs : public forms::TDialogPresenter {
public:
  std::deque<std::optional<std::string>> answers;
  // What each proposed, and what of it was selected when it showed.
  std::vector<std::string> proposed, selected, messages;
  int ShowDialog(forms::TCustomForm* dialog) override {
    forms::TCustomEdit* edit = nullptr;
    auto* rename = dynamic_cast<TfrmRename*>(dialog);
    if (rename) edit = rename->txtRename;
    for (int i = 0; !edit && i < dialog->ComponentCount(); ++i)
      if (dialog->Components(i)->Name() == "Edit") edit = dynamic_cast<forms::TCustomEdit*>(dialog->Components(i));
    if (!edit) {
      for (int i = 0; i < dialog->ComponentCount(); ++i)
        if (dialog->Components(i)->Name() == "Message")
          messages.push_back(static_cast<forms::TControl*>(dialog->Components(i))->Caption());
      return forms::mrOk;
    }
    proposed.push_back(edit->Text());
    selected.push_back(edit->SelText());
    if (answers.empty() || !answers.front()) {
      if (!answers.empty()) answers.pop_front();
      return forms::mrCancel;
    }
    edit->SetText(*answers.front());
    if (rename) rename->txtRenameChange(edit);  // as typing into the edit does
    answers.pop_front();
    return forms::mrOk;
  }
};

class BrowserTest : public apptest::SimProgramTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    PlugSimDevices();
    main_ = StartProgram(exe_, false);
    auto rec = std::make_unique<PlayerRecorder>(main_->VidCap);
    rec_ = rec.get();
    main_->SetCapture(std::move(rec));
    view_ = main_->imvViewer;
  }
  void TearDown() override {
    EndProgramAndUnplug();
    AppTest::TearDown();
  }

  // The slots as "caption<picture's name>" (the picture when it differs).
  std::vector<std::string> Slots() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < view_->GetImageCount(); ++i) {
      const std::string caption = rtl::WideToUtf8(view_->GetImageBottomText(i)->Caption());
      const std::string picture = fs::path(view_->GetImageFileName(i)).filename();
      out.push_back(picture == caption ? caption : caption + "<" + picture + ">");
    }
    return out;
  }
  std::vector<std::string> Combo() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < main_->cmbPath->Items()->Count(); ++i) out.push_back(main_->cmbPath->Items()->Get(i));
    return out;
  }
  // Selects the slots in this order, as Ctrl+clicks do.
  void Select(std::initializer_list<int32_t> slots) {
    view_->DeselectAll();
    for (int32_t slot : slots) {
      bool done = false;
      for (int y = 0; y < view_->ClientHeight() + view_->ContentHeight() && !done; y += 3)
        for (int x = 0; x < view_->ClientWidth() && !done; x += 3)
          if (view_->ImageAtPos(x, y) == slot) {
            view_->SelectAtPos(x, y, forms::TShiftState{forms::ssCtrl});
            done = true;
          }
      ASSERT_TRUE(done) << "slot " << slot << " not found on the view";
    }
  }
  void Browse(const std::string& album) {
    TGlobalVars& g = GlobalVars();
    g.OD_Path = album;
    main_->ActionFileBrowse->Execute();
  }
  void Tick(uint64_t ms) {
    clock_.Advance(ms);
    forms::Application->ProcessMessages();
  }
  std::string Trash() const { return home_ + "/.local/share/Trash"; }

  rtl::ScopedVirtualClock clock_;
  Boxes boxes_;
  forms::ScopedMessageBoxPresenter boxPresenter_{&boxes_};
  Dialogs dialogs_;
  forms::ScopedDialogPresenter dialogPresenter_{&dialogs_};
  TfrmMain* main_ = nullptr;
  PlayerRecorder* rec_ = nullptr;
  imaging::TImgKitMView* view_ = nullptr;
};

TEST(MediaKinds, TheLastFourCharactersTellTheKind) {
  struct Case {
    const char* name;
    TMediaKind kind;
  };
  for (const Case& c :
       {Case{"a.jpg", mkPicture}, Case{"x.JPG", mkPicture}, Case{"b.Bmp", mkPicture}, Case{"x.jpeg", mkOther},
        Case{"c.avi", mkVideo}, Case{"C.WMV", mkVideo}, Case{"d.mpg", mkVideo}, Case{"e.asf", mkVideo},
        Case{"f.mp4", mkOther}, Case{".jpg", mkPicture}, Case{"jpg", mkOther}, Case{"", mkOther}})
    EXPECT_EQ(MediaKindOfFile(c.name), c.kind) << c.name;
}

TEST(ItemNames, EmptyDotsSeparatorsAndControlCharactersAreRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "tab\there", "new\nline"})
    EXPECT_FALSE(IsValidItemName(bad)) << bad;
  for (const char* good : {"Trip", "..x", "a.b", "Holiday 2024", "Fête"}) EXPECT_TRUE(IsValidItemName(good)) << good;
}

TEST(DropFiles, TheBlockHoldsTheHeaderThenTheWideNamesDoublyEnded) {
  const std::vector<uint8_t> block = BuildDropFiles({"/a/b.jpg", "/é"});
  const int32_t header[5] = {20, 0, 0, 0, -1};
  ASSERT_EQ(block.size(), 20u + 2 * (8 + 1 + 2 + 1 + 1) + 8);
  EXPECT_EQ(std::memcmp(block.data(), header, 20), 0);
  std::u16string names(reinterpret_cast<const char16_t*>(block.data() + 20), 13);
  EXPECT_EQ(names, std::u16string(u"/a/b.jpg\0/\u00e9\0\0", 13));
  EXPECT_TRUE(std::all_of(block.end() - 8, block.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(BrowserTest, AScanShowsPicturesAndVideosThroughTheirCompanions) {
  struct Case {
    std::vector<std::string> files;
    uint8_t filter;
    std::vector<std::string> slots;
  };
  const std::vector<Case> cases = {
      {{"a.avi", "a.jpg", "b.jpg"}, 3, {"a.avi<a.jpg>", "b.jpg"}},
      {{"a.avi", "a.jpg", "b.jpg"}, 1, {"b.jpg"}},
      {{"a.avi", "a.jpg", "b.jpg"}, 2, {"a.avi<a.jpg>"}},
      {{"a.jpg", "a.wmv"}, 3, {"a.wmv<a.jpg>"}},
      // A video without its picture is listed all the same, its slot naming
      // the picture it would have (the view shows its placeholder).
      {{"a.avi"}, 3, {"a.avi<a.jpg>"}},
      {{"a.asf", "b.jpg"}, 2, {"a.asf<a.jpg>"}},
      {{"a.asf", "b.jpg"}, 1, {"b.jpg"}},
      {{"x.JPG", "x.jpeg", "y.bmp", "notes.txt"}, 3, {"x.JPG", "y.bmp"}},
      // Case matters on Linux: an upper-case video still claims its picture.
      {{"A.AVI", "A.jpg"}, 3, {"A.AVI<A.jpg>"}},
      {{"c.mpg", "c.JPG"}, 3, {"c.mpg<c.JPG>"}},
      {{"d.Jpg", "d.wmV"}, 3, {"d.wmV<d.Jpg>"}},
  };
  for (const Case& c : cases) {
    const std::string dir = root_ + "/scan/";
    fs::remove_all(dir);
    for (const std::string& f : c.files) WriteFile(dir + f, f);
    view_->Clear();
    main_->ScanMediaFolder(c.filter, dir, false);
    EXPECT_EQ(Slots(), c.slots) << c.files[0] << " filter " << int(c.filter);
  }
  // The media file of a slot is the folder of its picture and its caption.
  view_->Clear();
  WriteFile(root_ + "/scan/a.avi", "v");
  WriteFile(root_ + "/scan/a.jpg", "p");
  main_->ScanMediaFolder(3, root_ + "/scan", false);
  EXPECT_EQ(main_->MediaFileOfSlot(0), root_ + "/scan/a.avi");
  EXPECT_EQ(main_->MediaFileOfSlot(99), "");
  // So is that of a video listed without its picture.
  view_->Clear();
  fs::remove(root_ + "/scan/a.jpg");
  main_->ScanMediaFolder(2, root_ + "/scan", false);
  ASSERT_EQ(Slots(), (std::vector<std::string>{"a.avi<a.jpg>", "d.wmV<d.Jpg>"}));
  EXPECT_EQ(main_->MediaFileOfSlot(0), root_ + "/scan/a.avi");
  WriteFile(root_ + "/scan/a.jpg", "p");
  // The same pairing asked of single names.
  String found;
  WriteFile(root_ + "/scan/B.WMV", "v");
  WriteFile(root_ + "/scan/B.jpg", "p");
  EXPECT_TRUE(FindCompanionThumbnail(root_ + "/scan/B.WMV", found));
  EXPECT_EQ(found, root_ + "/scan/B.jpg");
  EXPECT_TRUE(FindCompanionVideo(root_ + "/scan/b.JPG", found));
  EXPECT_EQ(found, root_ + "/scan/B.WMV");
  EXPECT_FALSE(FindCompanionVideo(root_ + "/scan/none.jpg", found));
  EXPECT_FALSE(FindCompanionThumbnail(root_ + "/scan/none.avi", found));
  view_->Clear();
  main_->ScanMediaFolder(3, root_ + "/missing/", true);
  EXPECT_EQ(view_->GetImageCount(), 0);
}

// Every kind of video the browser lists claims its picture, by each way
// the browser asks: the video is told a video, the picture finds it, and a
// folder's scan shows the pair once, through the video.
TEST_F(BrowserTest, EachVideoKindClaimsItsPicture) {
  const std::string dir = root_ + "/kinds/";
  for (const char* ext : {".avi", ".wmv", ".asf", ".mpg", ".MPG", ".Avi"}) {
    SCOPED_TRACE(ext);
    fs::remove_all(dir);
    const std::string video = dir + "clip" + ext;
    WriteFile(video, "v");
    WriteFile(dir + "clip.jpg", "p");
    EXPECT_EQ(MediaKindOfFile(video), mkVideo);
    String found;
    EXPECT_TRUE(FindCompanionVideo(dir + "clip.jpg", found));
    EXPECT_EQ(found, video);
    view_->Clear();
    main_->ScanMediaFolder(3, dir, false);
    EXPECT_EQ(Slots(), std::vector<std::string>{"clip" + std::string(ext) + "<clip.jpg>"});
  }
}

// What a thumbnail shows, by its share of pixels: the film strip's dark
// body and its sprocket holes, which alternate light and dark along the
// top and bottom rows; the "?" placeholder's white and blue.
struct ThumbnailLook {
  int pixels = 0, dark = 0, white = 0, blue = 0;
  int holesTop = 0, holesBottom = 0;  // light runs along a row near each edge
};

ThumbnailLook LookOf(imaging::TIKBitmap* b) {
  ThumbnailLook look;
  if (!b || b->PixelFormat() != imaging::ikRGB24) return look;
  const int w = b->Width(), h = b->Height();
  auto rgb = [b](int x, int y) {
    const auto* p = static_cast<const uint8_t*>(b->ScanLine(y)) + 3 * x;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  auto runs = [&](int y) {
    int count = 0;
    bool light = false;
    for (int x = 0; x < w; ++x) {
      const auto c = rgb(x, y);
      const bool now = c[0] > 200 && c[1] > 200 && c[2] > 200;
      count += now && !light;
      light = now;
    }
    return count;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto [r, g, bl] = rgb(x, y);
      ++look.pixels;
      look.dark += r < 60 && g < 60 && bl < 60;
      look.white += r > 240 && g > 240 && bl > 240;
      look.blue += bl > 180 && r < 80 && g < 80;
    }
  // The holes' row: the middle of the top and bottom sixths.
  look.holesTop = runs(h / 12);
  look.holesBottom = runs(h - 1 - h / 12);
  return look;
}

// A recording listed without its picture shows a film strip; a picture
// that cannot be read shows the "?", and so does a missing picture that
// belongs to no video.
TEST_F(BrowserTest, ARecordingWithoutItsPictureShowsAFilmStripNotTheQuestionMark) {
  const std::string dir = root_ + "/lone/";
  WriteFile(dir + "a-recording.avi", "RIFF not much of a video");
  WriteFile(dir + "b-broken.jpg", "not a picture at all");
  view_->Clear();
  main_->ScanMediaFolder(3, dir, false);
  ASSERT_EQ(Slots(), (std::vector<std::string>{"a-recording.avi<a-recording.jpg>", "b-broken.jpg"}));
  view_->AppendImage();
  view_->SetImageFileName(2, dir + "c-gone.jpg");
  std::vector<ThumbnailLook> looks;
  for (int32_t i = 0; i < 3; ++i) {
    imaging::TIKBitmap* b = view_->GetTIKBitmap(i);
    ASSERT_NE(b, nullptr) << i;
    looks.push_back(LookOf(b));
    view_->ReleaseTIKBitmap(b, false);
  }
  const ThumbnailLook& strip = looks[0];
  ASSERT_GT(strip.pixels, 0) << "no 24-bit thumbnail";
  EXPECT_GT(strip.dark * 4, strip.pixels) << "a quarter of a film strip is its dark body";
  EXPECT_GE(strip.holesTop, 5) << "sprocket holes along the top";
  EXPECT_GE(strip.holesBottom, 5) << "sprocket holes along the bottom";
  EXPECT_EQ(strip.blue, 0) << "no question mark";
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const ThumbnailLook& mark = looks[i];
    ASSERT_GT(mark.pixels, 0);
    EXPECT_GT(mark.white * 2, mark.pixels) << "the question mark stands on white";
    EXPECT_GT(mark.blue, 30) << "in blue";
    EXPECT_EQ(mark.dark, 0);
  }
}

TEST_F(BrowserTest, TheAlbumListFollowsTheFoldersAndTheAlbumFolder) {
  TGlobalVars& g = GlobalVars();
  const std::string root = g.ODRootPath;
  for (const char* album : {"Zoo", "Alpha", "default", "Default/Inner"}) fs::create_directories(root + album);
  WriteFile(root + "Default/d.jpg", "d");
  WriteFile(root + "Zoo/deep/z.jpg", "z");
  WriteFile(root + "top.jpg", "t");
  struct Case {
    int32_t index;
    std::string album;
    int32_t wantIndex;
    std::string wantAlbum;
  };
  // "Default" itself is no album; "default" is one.
  const std::vector<std::string> combo = {"All", "Default", "Alpha", "Zoo", "default"};
  for (const Case& c : {
           Case{0, g.ODDefaultPath, 0, g.ODDefaultPath},
           Case{1, g.ODDefaultPath, 1, g.ODDefaultPath},
           // The index follows the album folder when the list has changed.
           Case{2, root + "Zoo/", 3, root + "Zoo/"},
           // An index past the end selects "All".
           Case{9, g.ODDefaultPath, 0, g.ODDefaultPath},
           // A folder that is gone falls back to Default under "All".
           Case{3, root + "Gone/", 0, g.ODDefaultPath},
       }) {
    g.OD_PathIndex = c.index;
    g.OD_Path = c.album;
    main_->ActionHome->Execute();
    main_->ActionOtherDeviceCapture->Execute();
    EXPECT_EQ(Combo(), combo);
    EXPECT_EQ(main_->cmbPath->ItemIndex(), c.wantIndex) << c.index << " " << c.album;
    EXPECT_EQ(g.OD_PathIndex, c.wantIndex);
    EXPECT_EQ(g.OD_Path, c.wantAlbum);
  }
  // "All": the root and every album below it, at any depth.
  EXPECT_EQ(Slots(), (std::vector<std::string>{"d.jpg", "z.jpg", "top.jpg"}));
  EXPECT_FALSE(main_->btnRenamePath->Enabled());
  main_->cmbPath->SetItemIndex(3);
  main_->cmbPathChange(main_->cmbPath);
  EXPECT_EQ(g.OD_PathIndex, 3);
  EXPECT_EQ(g.OD_Path, root + "Zoo/");
  EXPECT_EQ(main_->VidCap->StoragePath(), root + "Zoo/");
  EXPECT_TRUE(main_->btnRenamePath->Enabled());
  EXPECT_TRUE(main_->btnDeletePath->Enabled());
  EXPECT_EQ(Slots(), std::vector<std::string>{}) << "an album shows its own folder only";
  main_->cmbPath->SetItemIndex(1);
  main_->cmbPathChange(main_->cmbPath);
  EXPECT_EQ(Slots(), std::vector<std::string>{"d.jpg"});
  EXPECT_EQ(g.OD_Path, g.ODDefaultPath);
}

TEST_F(BrowserTest, FiltersRebuildTheViewAndMarkTheirButton) {
  TGlobalVars& g = GlobalVars();
  WriteFile(g.ODDefaultPath + "a.avi", "v");
  WriteFile(g.ODDefaultPath + "a.jpg", "p");
  WriteFile(g.ODDefaultPath + "b.jpg", "p");
  main_->ActionOtherDeviceCapture->Execute();
  struct Case {
    controls::TPbButton* TfrmMain::*pressed;
    uint8_t filter;
    std::vector<std::string> slots;
  };
  for (const Case& c : {Case{&TfrmMain::btnShowImage, 1, {"b.jpg"}}, Case{&TfrmMain::btnShowVideo, 2, {"a.avi<a.jpg>"}},
                        Case{&TfrmMain::btnShowAll, 3, {"a.avi<a.jpg>", "b.jpg"}}}) {
    (main_->*c.pressed)->SetEnabled(true);
    (main_->*c.pressed)->Click();
    EXPECT_EQ(g.ODFilter, c.filter);
    EXPECT_EQ(Slots(), c.slots);
    for (auto b : {&TfrmMain::btnShowAll, &TfrmMain::btnShowImage, &TfrmMain::btnShowVideo})
      EXPECT_EQ((main_->*b)->Enabled(), b != c.pressed) << int(c.filter);
  }
}

// The alarm records into its own folder beside the album roots; "All" of
// the Other Devices shows those recordings with the other media, in the
// capture mode and in the browser, and no other view takes them in.
TEST_F(BrowserTest, AllOfTheOtherDevicesShowsTheAlarmRecordings) {
  TGlobalVars& g = GlobalVars();
  WriteFile(g.ODDefaultPath + "a.avi", "v");
  WriteFile(g.ODDefaultPath + "a.jpg", "p");
  const String day = g.AlarmVideoSavePath + "261211/";
  WriteFile(day + "AlarmVideoFile0001-261211_201500.avi", "v");
  WriteFile(day + "AlarmVideoFile0001-261211_201500.jpg", "p");
  WriteFile(g.TVDefaultPath + "tv.jpg", "p");
  const std::vector<std::string> withAlarm{
      "a.avi<a.jpg>", "AlarmVideoFile0001-261211_201500.avi<AlarmVideoFile0001-261211_201500.jpg>"};
  g.OD_PathIndex = 0;
  g.ODFilter = 3;
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(Slots(), withAlarm);
  main_->btnShowVideo->Click();
  EXPECT_EQ(Slots(), withAlarm) << "videos only";
  main_->btnShowImage->Click();
  EXPECT_EQ(Slots(), std::vector<std::string>{}) << "pictures only: the companions are no pictures of their own";
  main_->btnShowAll->Click();
  main_->ActionFileBrowse->Execute();
  EXPECT_EQ(Slots(), withAlarm) << "the browser on the Other Devices";
  main_->SelectBrowseSource(mmTV);
  EXPECT_EQ(Slots(), std::vector<std::string>{"tv.jpg"});
  main_->ActionOtherDeviceCapture->Execute();
  main_->cmbPath->SetItemIndex(1);
  main_->cmbPathChange(main_->cmbPath);
  EXPECT_EQ(Slots(), std::vector<std::string>{"a.avi<a.jpg>"}) << "Default holds no alarm recording";
}

TEST_F(BrowserTest, TheBrowserShowsTheChosenSourcesFolders) {
  TGlobalVars& g = GlobalVars();
  WriteFile(g.DVDefaultPath + "dv.jpg", "p");
  WriteFile(g.TVDefaultPath + "tv.jpg", "p");
  fs::create_directories(g.TVRootPath + "News");
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  EXPECT_EQ(g.BFRootPath, g.ODRootPath);
  main_->SelectBrowseSource(mmTV);
  EXPECT_EQ(Slots(), std::vector<std::string>{"tv.jpg"});
  EXPECT_EQ(Combo(), (std::vector<std::string>{"All", "Default", "News"}));
  EXPECT_FALSE(main_->mniSelect_TV->Enabled());
  EXPECT_TRUE(main_->mniSelect_DV->Enabled());
  main_->mniSelect_DV->Click();
  EXPECT_EQ(Slots(), std::vector<std::string>{"dv.jpg"});
  EXPECT_EQ(g.BFRootPath, g.DVRootPath);
  // Snapshots taken in the browser go to the album it now shows, not to
  // the one it was opened on.
  EXPECT_EQ(main_->VidCap->StoragePath(), g.DV_Path);
}

TEST_F(BrowserTest, ANewAlbumAsksUntilTheNameIsFreeAndValid) {
  TGlobalVars& g = GlobalVars();
  fs::create_directories(g.ODRootPath + "Trip");
  main_->ActionOtherDeviceCapture->Execute();
  dialogs_.answers = {"trip", "DEFAULT", "", "../Escape", "a/b", "Party"};
  main_->btnNewPath->Click();
  // A taken name brings the next proposal; a name refused for what it holds
  // comes back as typed, all of it selected to be mended.
  const std::vector<std::string> proposed = {"New1", "New2", "New3", "New4", "../Escape", "a/b"};
  EXPECT_EQ(dialogs_.proposed, proposed);
  EXPECT_EQ(dialogs_.selected, proposed);
  ASSERT_EQ(dialogs_.messages.size(), 5u);
  EXPECT_EQ(dialogs_.messages[0], "The folder name existed");
  EXPECT_EQ(dialogs_.messages[1], "The folder name existed");
  EXPECT_FALSE(fs::exists(g.ODRootPath + "../Escape"));
  EXPECT_FALSE(fs::exists(g.ODRootPath + "a"));
  EXPECT_TRUE(fs::is_directory(g.ODRootPath + "Party"));
  EXPECT_EQ(Combo().back(), "Party");
  EXPECT_EQ(main_->cmbPath->ItemIndex(), 3);
  EXPECT_EQ(g.OD_PathIndex, 3);
  EXPECT_EQ(g.OD_Path, g.ODRootPath + "Party/");
  EXPECT_EQ(main_->VidCap->StoragePath(), g.ODRootPath + "Party/");
  EXPECT_TRUE(main_->btnDeletePath->Enabled());
  // Cancel ends the questions and makes nothing.
  dialogs_.answers = {std::nullopt};
  main_->btnNewPath->Click();
  EXPECT_EQ(Combo().size(), 4u);
  // A folder that cannot be made (a file is in the way) is told.
  WriteFile(g.ODRootPath + "Blocked", "file");
  dialogs_.answers = {"Blocked"};
  boxes_.texts.clear();
  main_->btnNewPath->Click();
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{"Create new item failed!"});
  EXPECT_EQ(Combo().size(), 4u);
}

TEST_F(BrowserTest, RenamingAnAlbumMovesItsFolderAndNeverOverwrites) {
  TGlobalVars& g = GlobalVars();
  WriteFile(g.ODRootPath + "Trip/a.jpg", "a");
  fs::create_directories(g.ODRootPath + "Work");
  g.OD_Path = g.ODRootPath + "Trip/";
  g.OD_PathIndex = 2;
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_EQ(main_->cmbPath->ItemIndex(), 2);
  struct Case {
    std::optional<std::string> answer;
    std::string album, message;
  };
  for (const Case& c :
       {Case{std::nullopt, "Trip", ""}, Case{"TRIP", "Trip", ""}, Case{"a/b", "Trip", "\"a/b\" cannot be used"},
        Case{"Work", "Trip", "Rename Failed!"}, Case{"Holiday", "Holiday", ""}}) {
    dialogs_.answers = {c.answer};
    dialogs_.messages.clear();
    main_->btnRenamePath->Click();
    EXPECT_EQ(dialogs_.proposed.back(), Combo()[2] == c.album ? dialogs_.proposed.back() : "Trip");
    EXPECT_EQ(Combo()[2], c.album) << c.answer.value_or("cancel");
    EXPECT_EQ(ReadFile(g.ODRootPath + c.album + "/a.jpg"), "a");
    EXPECT_EQ(g.OD_Path, g.ODRootPath + c.album + "/");
    if (c.message.empty())
      EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
    else
      EXPECT_EQ(dialogs_.messages.at(0).rfind(c.message, 0), 0u) << dialogs_.messages.at(0);
  }
  EXPECT_TRUE(fs::is_empty(g.ODRootPath + "Work"));
  EXPECT_EQ(main_->VidCap->StoragePath(), g.ODRootPath + "Holiday/");
  EXPECT_EQ(main_->cmbPath->ItemIndex(), 2);
  // Renamed in the browser, the album stays the capture mode's album.
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(main_->cmbPath->ItemIndex(), 2);
  dialogs_.answers = {"Summer"};
  main_->btnRenamePath->Click();
  EXPECT_EQ(g.BF_Path, g.ODRootPath + "Summer/");
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(g.OD_Path, g.ODRootPath + "Summer/");
  EXPECT_EQ(Combo()[main_->cmbPath->ItemIndex()], "Summer");
}

// What the user changes in the main window itself is in the settings file
// as soon as it is changed, not only after Close: each case starts from no
// file at all, so the value read back can only be the change's own write.
TEST_F(BrowserTest, ChoicesMadeInTheMainWindowAreWrittenAtOnce) {
  TGlobalVars& g = GlobalVars();
  fs::create_directories(g.ODRootPath + "Trip");
  main_->ActionOtherDeviceCapture->Execute();
  auto albumIndex = [this](const std::string& name) {
    const std::vector<std::string> combo = Combo();
    return static_cast<int32_t>(std::find(combo.begin(), combo.end(), name) - combo.begin());
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* section;
    const char* key;
    std::function<std::string()> want;
  };
  const Case cases[] = {
      {"Motion Detection ticked", [this] { main_->cekBoxMotionDetection->SetChecked(true); }, "Capture",
       "isMotionDetector", [] { return std::string("1"); }},
      {"Motion Detection unticked", [this] { main_->cekBoxMotionDetection->SetChecked(false); }, "Capture",
       "isMotionDetector", [] { return std::string("0"); }},
      {"an album chosen",
       [&] {
         main_->cmbPath->SetItemIndex(albumIndex("Trip"));
         main_->cmbPathChange(main_->cmbPath);
       },
       "General", "OD_Path", [&] { return g.ODRootPath + "Trip/"; }},
      {"the album renamed",
       [this] {
         dialogs_.answers = {"Holiday"};
         main_->btnRenamePath->Click();
       },
       "General", "OD_Path", [&] { return g.ODRootPath + "Holiday/"; }},
      {"a new album",
       [this] {
         dialogs_.answers = {"Party"};
         main_->btnNewPath->Click();
       },
       "General", "OD_Path", [&] { return g.ODRootPath + "Party/"; }},
      {"the default album chosen",
       [this] {
         main_->cmbPath->SetItemIndex(1);
         main_->cmbPathChange(main_->cmbPath);
       },
       "General", "OD_PathIndex", [] { return std::string("1"); }},
  };
  const std::string ini = exe_ + "Capture.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ini);
    c.act();
    ASSERT_TRUE(fs::exists(ini)) << "nothing written";
    EXPECT_EQ(rtl::TIniFile(ini).ReadString(c.section, c.key, "<none>"), c.want());
  }
  // Entering the mode again sets the box to what it holds: no change, no
  // write.
  fs::remove(ini);
  main_->ActionHome->Execute();
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(BrowserTest, DeletingAnAlbumAsksThenMovesItToTheTrashInEveryMode) {
  TGlobalVars& g = GlobalVars();
  struct Case {
    forms::TAction* TfrmMain::*mode;
    String TGlobalVarsFields::*root;
    String TGlobalVarsFields::*album;
    int32_t TGlobalVarsFields::*index;
  };
  int n = 0;
  for (const Case& c : {Case{&TfrmMain::ActionDVCapture, &TGlobalVarsFields::DVRootPath, &TGlobalVarsFields::DV_Path,
                             &TGlobalVarsFields::DV_PathIndex},
                        Case{&TfrmMain::ActionTVTunerCapture, &TGlobalVarsFields::TVRootPath,
                             &TGlobalVarsFields::TV_Path, &TGlobalVarsFields::TV_PathIndex},
                        Case{&TfrmMain::ActionFileBrowse, &TGlobalVarsFields::ODRootPath, &TGlobalVarsFields::BF_Path,
                             &TGlobalVarsFields::BF_PathIndex}}) {
    const std::string root = g.*c.root, name = "Album" + std::to_string(++n);
    WriteFile(root + name + "/clip.avi", "v");
    WriteFile(root + name + "/clip.jpg", "p");
    fs::create_directories(root + "Zlast");
    main_->ActionHome->Execute();
    if (c.mode == &TfrmMain::ActionFileBrowse) {
      g.OD_Path = root + name + "/";
      g.OD_PathIndex = 2;
    } else {
      g.*c.album = root + name + "/";
      g.*c.index = 2;
    }
    (main_->*c.mode)->Execute();
    ASSERT_EQ(main_->cmbPath->ItemIndex(), 2) << name;
    // No: nothing happens.
    boxes_.answer = forms::IDNO;
    boxes_.texts.clear();
    boxes_.titles.clear();
    boxes_.flagsSeen.clear();
    main_->btnDeletePath->Click();
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_NE(boxes_.texts[0].find(name), std::string::npos);
    // A question, titled by the command that asks it.
    EXPECT_EQ(boxes_.titles[0], "Delete Album");
    EXPECT_EQ(boxes_.flagsSeen[0] & 0xF0u, win::MB_ICONQUESTION);
    EXPECT_TRUE(fs::exists(root + name + "/clip.avi"));
    // Yes: the album is in the trash with its info file.
    boxes_.answer = forms::IDYES;
    main_->btnDeletePath->Click();
    EXPECT_FALSE(fs::exists(root + name));
    EXPECT_EQ(ReadFile(Trash() + "/files/" + name + "/clip.avi"), "v");
    const std::string info = ReadFile(Trash() + "/info/" + name + ".trashinfo");
    EXPECT_NE(info.find("Path=" + root + name + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    EXPECT_EQ(Combo(), (std::vector<std::string>{"All", "Default", "Zlast"}));
    // The album that takes its place in the combo is the one recorded into.
    EXPECT_EQ(main_->cmbPath->ItemIndex(), 2);
    EXPECT_EQ(g.*c.album, root + "Zlast/");
    EXPECT_EQ(main_->VidCap->StoragePath(), root + "Zlast/");
    EXPECT_EQ(g.*c.index, 2);
  }
}

// Keys typed in the hint window are the hint window's: with files selected
// in the column, Ctrl+C there copies the hint's text, and Delete asks
// nothing and moves nothing. Typed in the main window, they are the
// column's commands again.
TEST_F(BrowserTest, CtrlCAndDeleteInTheHintWindowLeaveTheSelectedFilesAlone) {
  const std::string d = GlobalVars().ODDefaultPath;
  for (const char* f : {"a.jpg", "b.jpg"}) WriteFile(d + f, f);
  main_->Show();
  main_->ActionOtherDeviceCapture->Execute();
  Select({0, 1});
  ShowErrorHint(main_->Handle(), "Do not have enough space!\r");
  ASSERT_TRUE(app::frmHint && app::frmHint->Visible());
  win::SetActiveWindow(app::frmHint->Handle());
  app::frmHint->MemoErrorHint()->SetFocus();
  forms::Application->ProcessMessages();
  ASSERT_EQ(win::GetFocus(), app::frmHint->MemoErrorHint()->Handle());
  auto press = [](win::UINT vk, bool ctrl) {
    if (ctrl) win::InjectKey(win::VK_CONTROL, true);
    win::InjectKeyPress(vk);
    if (ctrl) win::InjectKey(win::VK_CONTROL, false);
    forms::Application->ProcessMessages();
  };
  press('C', true);
  press(win::VK_DELETE, false);
  EXPECT_EQ(formstest::ClipboardText(), "Do not have enough space!\r\n");
  EXPECT_TRUE(boxes_.titles.empty()) << "Delete in the hint window asked about the files";
  EXPECT_TRUE(fs::exists(d + "a.jpg") && fs::exists(d + "b.jpg"));

  win::SetActiveWindow(main_->Handle());
  main_->imvViewer->SetFocus();
  forms::Application->ProcessMessages();
  boxes_.answer = forms::IDNO;
  press(win::VK_DELETE, false);
  EXPECT_EQ(boxes_.titles, std::vector<std::string>{"Delete"}) << "the column's Delete";
}

TEST_F(BrowserTest, DeletingFilesAsksAndTakesTheCompanionAlongAndKeepsWhatCannotGo) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  for (const char* f : {"a.avi", "a.jpg", "b.jpg", "c.jpg", "d.jpg"}) WriteFile(d + f, f);
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_EQ(Slots(), (std::vector<std::string>{"a.avi<a.jpg>", "b.jpg", "c.jpg", "d.jpg"}));
  Select({2, 0, 1});
  fs::remove(d + "c.jpg");  // gone behind the program's back: it cannot be moved
  boxes_.answer = forms::IDNO;
  main_->ActionDelete->Execute();
  ASSERT_EQ(boxes_.titles.size(), 1u);
  EXPECT_EQ(boxes_.titles[0], "Delete") << "a question, titled by the command that asks it";
  EXPECT_EQ(boxes_.flagsSeen[0] & 0xF0u, win::MB_ICONQUESTION);
  EXPECT_TRUE(fs::exists(d + "a.avi"));
  EXPECT_EQ(view_->GetImageCount(), 4);
  boxes_.answer = forms::IDYES;
  boxes_.texts.clear();
  main_->ActionDelete->Execute();
  EXPECT_EQ(Slots(), (std::vector<std::string>{"c.jpg", "d.jpg"}));
  for (const char* f : {"a.avi", "a.jpg", "b.jpg"}) {
    EXPECT_FALSE(fs::exists(d + f)) << f;
    EXPECT_EQ(ReadFile(Trash() + "/files/" + f), f);
  }
  ASSERT_EQ(boxes_.texts.size(), 2u);
  EXPECT_NE(boxes_.texts[1].find(d + "c.jpg"), std::string::npos) << boxes_.texts[1];
  EXPECT_EQ(ReadFile(d + "d.jpg"), "d.jpg");
}

TEST_F(BrowserTest, RenamingAVideoRenamesItsCompanionAndNothingIsOverwritten) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  // The video waits for its compression (a full disk cut its recording):
  // it waits on under each new name.
  // A video listed without its picture has none to take along.
  for (const char* f : {"a.avi", "a.jpg", "a.uncompressed", "p.jpg", "taken.jpg", "v.asf", "z.jpg"})
    WriteFile(d + f, f);
  // Shown, so that a caption left unpainted would be seen.
  main_->Show();
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(Slots(), (std::vector<std::string>{"a.avi<a.jpg>", "p.jpg", "taken.jpg", "v.asf<v.jpg>", "z.jpg"}));
  struct Case {
    int32_t slot;
    std::string answer;
    std::string slotAfter;
    std::vector<std::string> boxes;
  };
  for (const Case& c : {
           Case{0, "b.avi", "b.avi<b.jpg>", {}},
           Case{0, "B.AVI", "b.avi<b.jpg>", {}},  // other letter case only: nothing
           Case{1, "taken.jpg", "p.jpg", {"Rename Failed!"}},
           // The companion's new name is taken: the video keeps its name too.
           Case{0, "z.avi", "b.avi<b.jpg>", {"Rename Failed!"}},
           Case{1, "q.jpg", "q.jpg", {}},
           // A name without the file's kind keeps the old extension.
           Case{0, "holiday", "holiday.avi<holiday.jpg>", {}},
           Case{0, "b.txt", "b.txt.avi<b.txt.jpg>", {}},
           Case{1, "../q.jpg", "q.jpg", {"\"../q.jpg\" cannot be used"}},
           Case{3, "w.asf", "w.asf<w.jpg>", {}},
       }) {
    view_->SetSelectedImage(c.slot);
    dialogs_.answers = {c.answer};
    boxes_.texts.clear();
    const std::string before = Slots()[c.slot];
    win::ValidateRect(view_->Handle(), nullptr);
    main_->RenameMediaFile();
    EXPECT_EQ(Slots()[c.slot], c.slotAfter) << c.answer;
    // A new caption shows at once, not when the cell is next painted.
    if (c.slotAfter != before) {
      win::RECT dirty{};
      EXPECT_TRUE(win::GetUpdateRect(view_->Handle(), &dirty, win::FALSE)) << c.answer;
    }
    ASSERT_EQ(boxes_.texts.size(), c.boxes.size()) << c.answer;
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(boxes_.texts[i].rfind(c.boxes[i], 0), 0u) << c.answer;
  }
  EXPECT_EQ(ReadFile(d + "b.txt.avi"), "a.avi");
  EXPECT_EQ(ReadFile(d + "b.txt.jpg"), "a.jpg");
  EXPECT_EQ(ReadFile(d + "b.txt.uncompressed"), "a.uncompressed");
  for (const char* gone : {"a.uncompressed", "b.uncompressed", "holiday.uncompressed"})
    EXPECT_FALSE(std::filesystem::exists(d + gone)) << gone;
  EXPECT_EQ(ReadFile(d + "taken.jpg"), "taken.jpg");
  EXPECT_EQ(ReadFile(d + "z.jpg"), "z.jpg");
  EXPECT_EQ(ReadFile(d + "q.jpg"), "p.jpg");
  EXPECT_EQ(ReadFile(d + "w.asf"), "v.asf");
  EXPECT_FALSE(std::filesystem::exists(d + "w.jpg"));
  EXPECT_EQ(dialogs_.proposed.front(), "a.avi");
  // The rename dialog's texts.
  TfrmRename dialog(nullptr);
  EXPECT_EQ(dialog.Caption(), "Rename");
  EXPECT_EQ(dialog.btnOK->Caption(), "OK");
  EXPECT_EQ(dialog.btnCancel->Caption(), "Cancel");
}

TEST_F(BrowserTest, CopyPutsTheFilesOnTheClipboardInSelectionOrder) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  // d.asf has no picture: the video alone goes.
  for (const char* f : {"a.avi", "a.jpg", "b.jpg", "c.jpg", "d.asf"}) WriteFile(d + f, f);
  main_->ActionOtherDeviceCapture->Execute();
  Select({2, 0, 3, 1});
  main_->ActionCopy->Execute();
  ASSERT_TRUE(win::OpenClipboard(nullptr));
  const win::HGLOBAL drop = win::GetClipboardData(win::CF_HDROP);
  const win::HGLOBAL effect = win::GetClipboardData(win::RegisterClipboardFormat("Preferred DropEffect"));
  ASSERT_TRUE(drop && effect);
  const std::vector<uint8_t> want = BuildDropFiles({d + "c.jpg", d + "a.avi", d + "a.jpg", d + "d.asf", d + "b.jpg"});
  ASSERT_EQ(win::GlobalSize(drop), want.size());
  EXPECT_EQ(std::memcmp(win::GlobalLock(drop), want.data(), want.size()), 0);
  EXPECT_EQ(*static_cast<uint32_t*>(win::GlobalLock(effect)), 1u);
  win::GlobalUnlock(drop);
  win::GlobalUnlock(effect);
  win::CloseClipboard();
  // Nothing selected: the clipboard stays as it was.
  view_->DeselectAll();
  EXPECT_FALSE(main_->CopyFilesToClipboard({}));
  ASSERT_TRUE(win::OpenClipboard(nullptr));
  EXPECT_TRUE(win::GetClipboardData(win::CF_HDROP));
  win::CloseClipboard();
}

TEST_F(BrowserTest, EnterAndDoubleClickOpenInTheCaptureModesAndPlayInTheBrowser) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  for (const char* f : {"a.avi", "a.jpg", "b.jpg"}) WriteFile(d + f, f);
  std::vector<std::string> opened;
  SetShellOpener([&opened](const String& target) { opened.push_back(target); });
  main_->ActionOtherDeviceCapture->Execute();
  Select({1, 0});
  uint16_t enter = win::VK_RETURN, other = 'A';
  main_->imvViewerKeyDown(view_, other, {});
  EXPECT_TRUE(opened.empty());
  main_->imvViewerKeyDown(view_, enter, {});
  EXPECT_EQ(opened, (std::vector<std::string>{d + "b.jpg", d + "a.avi"}));
  opened.clear();
  main_->imvViewerDblClick(view_);
  EXPECT_EQ(opened.size(), 2u);
  // In the browser the same gestures play the selection: the Enter key
  // pressed on the column, as the user presses it, and a double click.
  main_->Show();
  main_->ActionFileBrowse->Execute();
  opened.clear();
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key ? "Enter" : "double click");
    Select({1, 0});
    if (key) {
      view_->SetFocus();
      forms::Application->ProcessMessages();
      ASSERT_TRUE(view_->Focused());
      win::InjectKeyPress(win::VK_RETURN);
      forms::Application->ProcessMessages();
    } else {
      main_->imvViewerDblClick(view_);
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(main_->PlayIdle);
    EXPECT_EQ(main_->PlayCount, 2);
    EXPECT_TRUE(main_->tmrPlayMediaFiles->Enabled());
    main_->btnStop->Click();
  }
  // On the start page they do nothing.
  main_->ActionHome->Execute();
  main_->imvViewerDblClick(view_);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(main_->PlayIdle);
  SetShellOpener(nullptr);
}

// Arrow keys pressed over the column one after the other, as a user steps
// through photos, while each photo takes its time to decode: the photos
// passed on the way are not opened, each newer one gives up the decode of
// the one before, and the panel opens the photo stepped to, once.
TEST_F(BrowserTest, SteppingThroughPhotosOpensOnlyThePhotoSteppedTo) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  for (const char* name : {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}) {
    bool ok = false;
    mg::fftest::Run(std::string("convert -size 64x48 xc:gray '") + d + name + "'", &ok);
    ASSERT_TRUE(ok);
  }
  main_->Show();
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(Slots(), (std::vector<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}));
  // Each decode waits until the test lets the decodes go, or until it is
  // given up; meanwhile the keys are taken.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> asked;
  main_->PicturesAhead().SetDecoder(
      [&](const String& file, mg::StillPicture& picture, const std::atomic<bool>& cancel) {
        {
          std::unique_lock l(m);
          asked.push_back(fs::path(file).filename());
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!open && !cancel.load() && std::chrono::steady_clock::now() < deadline)
            cv.wait_for(l, std::chrono::milliseconds(5));
        }
        return !cancel.load() && app::ReadPictureForPlayer(file, picture, &cancel);
      });
  auto letGo = [&] {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  };
  Select({0});
  main_->imvViewerImageSelect(view_, 0);
  letGo();
  ASSERT_TRUE(main_->PicturesAhead().WaitIdle(60'000));
  Tick(20);
  ASSERT_EQ(rec_->calls.size(), 1u);
  EXPECT_EQ(rec_->calls[0].rfind("Open p0.jpg", 0), 0u) << rec_->calls[0];
  rec_->calls.clear();
  {
    std::lock_guard l(m);
    open = false;
    asked.clear();
  }
  const uint64_t ended = main_->PicturesAhead().DecodesEnded();

  view_->SetFocus();
  forms::Application->ProcessMessages();
  ASSERT_TRUE(view_->Focused());
  for (int i = 0; i < 4; ++i) win::InjectKeyPress(win::VK_RIGHT);
  forms::Application->ProcessMessages();
  ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
  EXPECT_EQ(view_->GetMultiSelectedImage(0), 4);
  EXPECT_TRUE(rec_->calls.empty()) << "a photo opened while the keys waited: " << rec_->calls[0];
  letGo();
  ASSERT_TRUE(main_->PicturesAhead().WaitIdle(60'000));
  Tick(20);
  ASSERT_EQ(rec_->calls.size(), 1u);
  EXPECT_EQ(rec_->calls[0].rfind("Open p4.jpg", 0), 0u) << rec_->calls[0];
  EXPECT_EQ(main_->PicturesAhead().DecodesEnded(), ended + 1) << "photos passed on the way were decoded";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), "p4.jpg");
}

// A photo whose decode ends after the browser moved on (several files
// selected meanwhile, or another page opened) is not shown: a click then
// would not have shown it either.
TEST_F(BrowserTest, APhotoDecodedAfterTheBrowserMovedOnIsNotShown) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  for (const char* name : {"p0.jpg", "p1.jpg"}) {
    bool ok = false;
    mg::fftest::Run(std::string("convert -size 64x48 xc:gray '") + d + name + "'", &ok);
    ASSERT_TRUE(ok);
  }
  // Each decode waits until the test lets it go.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  main_->PicturesAhead().SetDecoder(
      [&](const String& file, mg::StillPicture& picture, const std::atomic<bool>& cancel) {
        {
          std::unique_lock l(m);
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!open && !cancel.load() && std::chrono::steady_clock::now() < deadline)
            cv.wait_for(l, std::chrono::milliseconds(5));
          open = false;
        }
        return !cancel.load() && app::ReadPictureForPlayer(file, picture, &cancel);
      });
  auto letGo = [&] {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  };
  auto opened = [&] {
    std::vector<std::string> out;
    for (const std::string& c : rec_->calls)
      if (c.rfind("Open ", 0) == 0) out.push_back(c.substr(0, c.find(" @")));
    return out;
  };
  auto browse = [&] {
    main_->ActionOtherDeviceCapture->Execute();
    main_->ActionFileBrowse->Execute();
    ASSERT_EQ(Slots(), (std::vector<std::string>{"p0.jpg", "p1.jpg"}));
  };
  main_->Show();
  struct Case {
    const char* name;
    std::function<void()> moveOn;  // empty: the browser stays
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"the browser stays", {}, {"Open p0.jpg"}},
      {"several files selected",
       [&] {
         Select({0, 1});
         main_->imvViewerImageSelect(view_, 1);
       },
       {}},
      {"the capture page opened", [&] { main_->ActionOtherDeviceCapture->Execute(); }, {}},
      {"the start page opened", [&] { main_->ActionHome->Execute(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browse();
    rec_->calls.clear();
    const uint64_t ended = main_->PicturesAhead().DecodesEnded();
    Select({0});
    main_->imvViewerImageSelect(view_, 0);
    if (c.moveOn) c.moveOn();
    letGo();
    ASSERT_TRUE(main_->PicturesAhead().WaitIdle(60'000));
    ASSERT_EQ(main_->PicturesAhead().DecodesEnded(), ended + 1) << "the decode did not reach its end";
    Tick(20);
    EXPECT_EQ(opened(), c.opened);
  }
}

TEST_F(BrowserTest, TheSlideShowShowsPicturesATickAndVideosToTheirEnd) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  for (const char* f : {"a.jpg", "b.avi", "b.jpg", "c.jpg"}) WriteFile(d + f, f);
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(Slots(), (std::vector<std::string>{"a.jpg", "b.avi<b.jpg>", "c.jpg"}));
  Select({0, 1, 2});
  rec_->calls.clear();
  const uint64_t t0 = rtl::GetTickCount64();
  auto at = [t0](const char* file, uint64_t ms) {
    return std::string("Open ") + file + " @" + std::to_string(t0 + ms);
  };
  main_->ActionPlay->Execute();
  EXPECT_FALSE(main_->PlayIdle);
  EXPECT_EQ(main_->PlayCount, 3);
  Tick(1500);
  Tick(1500);
  EXPECT_FALSE(main_->btnPlay->Enabled());
  EXPECT_TRUE(main_->btnStop->Enabled());
  // The video plays on through the ticks until its end.
  Tick(1500);
  Tick(1000);
  main_->VidCapPlayerEndOfStream(nullptr);
  EXPECT_TRUE(main_->btnPlay->Enabled());
  Tick(500);
  EXPECT_FALSE(main_->PlayIdle);
  // The last picture stays one tick, then the show ends.
  Tick(1500);
  EXPECT_EQ(rec_->calls, (std::vector<std::string>{"Stop", at("a.jpg", 1500), at("b.avi", 3000), at("c.jpg", 6000)}));
  EXPECT_TRUE(main_->PlayIdle);
  EXPECT_FALSE(main_->tmrPlayMediaFiles->Enabled());

  // Stop in between ends the show.
  main_->ActionPlay->Execute();
  Tick(1500);
  main_->btnStop->Click();
  EXPECT_TRUE(main_->PlayIdle);
  EXPECT_FALSE(main_->tmrPlayMediaFiles->Enabled());
  rec_->calls.clear();
  Tick(1500);
  EXPECT_TRUE(rec_->calls.empty());

  // "Go to head": nothing on the first file of a show, the start with one.
  main_->ActionPlay->Execute();
  Tick(1500);
  rec_->calls.clear();
  main_->btnHead->Click();
  EXPECT_TRUE(rec_->calls.empty());
  main_->btnStop->Click();
  Select({1});
  main_->ActionPlay->Execute();
  Tick(1500);
  rec_->calls.clear();
  main_->btnHead->Click();
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"Position 0"});
  // Leaving the browser ends a running show.
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_TRUE(main_->PlayIdle);
  EXPECT_FALSE(main_->tmrPlayMediaFiles->Enabled());
}

TEST_F(BrowserTest, PlayerButtonsFollowThePlayerState) {
  using B = controls::TPbButton* TfrmMain::*;
  const B buttons[] = {&TfrmMain::btnPlay,         &TfrmMain::btnStop, &TfrmMain::btnPause,      &TfrmMain::btnRewinds,
                       &TfrmMain::btnFastForwards, &TfrmMain::btnBack, &TfrmMain::btnBFShotFrame};
  const std::vector<std::vector<bool>> table = {{1, 0, 0, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1},
                                                {1, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}};
  main_->ActionFileBrowse->Execute();
  main_->btnHead->SetEnabled(false);
  for (uint8_t state = 1; state <= 6; ++state) {
    main_->SetPlayerButtons(state);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ((main_->*buttons[i])->Enabled(), table[state - 1][i]) << int(state) << i;
    EXPECT_FALSE(main_->btnHead->Enabled()) << "the other buttons keep their state";
  }
  struct Click {
    B button;
    std::string call;
    uint8_t state;
  };
  for (const Click& c : {Click{&TfrmMain::btnPause, "Pause", 3}, Click{&TfrmMain::btnPlay, "Run", 2}}) {
    rec_->calls.clear();
    (main_->*c.button)->SetEnabled(true);
    (main_->*c.button)->Click();
    EXPECT_EQ(rec_->calls, std::vector<std::string>{c.call});
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ((main_->*buttons[i])->Enabled(), table[c.state - 1][i]) << c.call << i;
  }
}

TEST_F(BrowserTest, NewRecordingsAndSnapshotsJoinTheColumn) {
  TGlobalVars& g = GlobalVars();
  const std::string d = g.ODDefaultPath;
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_EQ(main_->VidCap->StoragePath(), d);
  clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0));
  WriteFile(d + "File0001.avi", "v");
  WriteFile(d + "File0001.jpg", "p");
  main_->VidCapRecordingCompleted(nullptr, d + "File0001.avi", true);
  WriteFile(d + "Shot0001.jpg", "s");
  main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, d + "Shot0001.jpg", true);
  EXPECT_EQ(Slots(),
            (std::vector<std::string>{"File0001-240308_140509.avi<File0001-240308_140509.jpg>", "Shot0001.jpg"}));
  // Pictures only: a new video does not join.
  main_->ShowPicturesOnly();
  WriteFile(d + "File0002.avi", "v");
  WriteFile(d + "File0002.jpg", "p");
  main_->VidCapRecordingCompleted(nullptr, d + "File0002.avi", true);
  EXPECT_EQ(Slots(), std::vector<std::string>{"Shot0001.jpg"});
  // The browser's own snapshot button: its pictures join too.
  main_->ActionFileBrowse->Execute();
  rec_->calls.clear();
  main_->btnBFShotFrame->SetEnabled(true);
  main_->btnBFShotFrame->Click();
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"Burst"});
  const size_t before = Slots().size();
  WriteFile(d + "Shot0002.jpg", "s");
  main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, d + "Shot0002.jpg", true);
  ASSERT_EQ(Slots().size(), before + 1);
  EXPECT_EQ(Slots().back(), "Shot0002.jpg");
}

// The frame grabber reports a recording's companion picture as it reports
// a snapshot; the column shows the picture only through its video.
TEST_F(BrowserTest, ARecordingsCompanionPictureIsNoThumbnailOfItsOwn) {
  const std::string d = GlobalVars().ODDefaultPath;
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_EQ(GlobalVars().ODFilter, 3);
  ASSERT_EQ(main_->VidCap->StoragePath(), d);
  // A finished recording whose companion arrives after it was written.
  WriteFile(d + "File0001.avi", "v");
  WriteFile(d + "File0001.jpg", "p");
  main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, d + "File0001.jpg", true);
  EXPECT_EQ(Slots(), std::vector<std::string>{});
  // The recording under way: its companion comes before its video is seen.
  rec_->calls.clear();
  main_->VidCapRecordingStarted(nullptr, d + "File0002.avi");
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"Frame File0002.jpg"});
  WriteFile(d + "File0002.jpg", "p");
  main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, d + "File0002.jpg", true);
  EXPECT_EQ(Slots(), std::vector<std::string>{});
  // A snapshot beside them is a picture of its own.
  WriteFile(d + "File0003.jpg", "s");
  main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, d + "File0003.jpg", true);
  EXPECT_EQ(Slots(), std::vector<std::string>{"File0003.jpg"});
  // Scanned again once the second video is on disk: each companion shows
  // once, through its video.
  WriteFile(d + "File0002.avi", "v");
  main_->RefreshBrowser();
  EXPECT_EQ(Slots(),
            (std::vector<std::string>{"File0001.avi<File0001.jpg>", "File0002.avi<File0002.jpg>", "File0003.jpg"}));
}

}  // namespace

namespace {

// The browser's gestures on the real clip player: a picture and a clip
// opened as the column opens them, over graphs whose frames the case
// pumps itself.
class BrowserPlaybackTest : public BrowserTest {
protected:
  void SetUp() override {
    capture::SetGraphSchedulerFactory([] { return std::make_shared<mg::ManualScheduler>(); });
    BrowserTest::SetUp();
    main_->SetCapture(std::make_unique<TMainCapture>(main_->VidCap));
    rec_ = nullptr;
  }
  void TearDown() override {
    BrowserTest::TearDown();
    capture::SetGraphSchedulerFactory(nullptr);
  }
  capture::TVcEngine& Engine() const { return *main_->VidCap->Engine(); }
  // Lets the component's timer work and the graph's frames go on for a
  // while, as the program's message loop and streaming threads would.
  void Settle(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
      // A photo the selection reached shows once its decode ends.
      ASSERT_TRUE(main_->PicturesAhead().WaitIdle(60'000)) << "the photo's decode never ended";
      Tick(20);
      capture::TVcEngine& e = Engine();
      if (!e.Graph().FilterGraph) continue;
      if (auto s = std::dynamic_pointer_cast<mg::ManualScheduler>(e.Graph().FilterGraph->GetScheduler());
          s && s->Running())
        s->Pump(1);
      e.ProcessGraphEvents();
    }
  }
  // The frame the player's window shows, as rows of 0xRRGGBB from the
  // top, and its start time.
  struct Shown {
    std::vector<std::vector<uint32_t>> rows;
    int64_t start = -1;
  };
  Shown ShownFrame() const {
    Shown out;
    auto r = std::dynamic_pointer_cast<mg::VideoRenderer>(Engine().Attachments()[capture::da_Main].Renderer);
    if (!r) return out;
    const mg::BITMAPINFOHEADER* bih = r->Input()->CurrentType().BitmapHeader();
    const std::vector<uint8_t> frame = r->LastFrame(&out.start);
    if (!bih || frame.empty()) return out;
    const int bpp = bih->biBitCount / 8, h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    const size_t stride = (static_cast<size_t>(bih->biWidth) * bpp + 3) & ~size_t{3};
    if (bpp < 3 || frame.size() < stride * h) return out;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = frame.data() + stride * (bih->biHeight > 0 ? h - 1 - y : y);
      std::vector<uint32_t> line;
      for (int x = 0; x < bih->biWidth; ++x)
        line.push_back((row[x * bpp + 2] << 16) | (row[x * bpp + 1] << 8) | row[x * bpp]);
      out.rows.push_back(std::move(line));
    }
    return out;
  }
  static int Brightest(const Shown& s) {
    int best = 0;
    for (const auto& row : s.rows)
      for (uint32_t p : row) best = std::max({best, int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)});
    return best;
  }
  int32_t SlotOf(const std::string& caption) const {
    const std::vector<std::string> slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].rfind(caption, 0) == 0) return static_cast<int32_t>(i);
    return -1;
  }
  // A clip of `seconds` in `folder` (ending in "/") with the companion
  // picture it is listed through.
  static bool ListedClip(const std::string& folder, const std::string& name, int seconds = 2) {
    fs::create_directories(folder);
    bool ok = false;
    mg::fftest::Run("convert -size 80x60 xc:gray '" + folder + name + ".jpg'", &ok);
    return ok && mg::fftest::MakeClip(folder + name + ".avi", "-f lavfi -i testsrc=d=" + std::to_string(seconds) +
                                                                  ":r=25:size=160x120 -c:v mpeg4");
  }
  // Whether the process has a file of this name open, wherever it went
  // (a file moved to the trash keeps its name there).
  static bool HeldOpen(const std::string& name) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(e.path(), ec);
      if (!ec && target.filename() == name) return true;
    }
    return false;
  }
  // The names of the files under `folder`, in order.
  static std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A single click on a slot: it becomes the selection and the view
  // reports it, as a click with the mouse does.
  void ClickSlot(int32_t slot) {
    Select({slot});
    main_->imvViewerImageSelect(view_, slot);
    // A photo is decoded on a thread of its own and shown when that ends.
    if (main_->PicturesAhead().Busy()) AwaitPictureAhead();
  }
  void AwaitPictureAhead() {
    ASSERT_TRUE(main_->PicturesAhead().WaitIdle(60'000)) << "the photo's decode never ended";
    forms::Application->ProcessMessages();
  }
  // The lines the hint window holds.
  static std::vector<std::string> HintLines() {
    std::vector<std::string> out;
    if (!app::frmHint) return out;
    for (int i = 0; i < app::frmHint->MemoErrorHint()->Lines()->Count(); ++i)
      out.push_back(app::frmHint->MemoErrorHint()->Lines()->Get(i));
    return out;
  }
  // The column of the other devices' album opened, and `file` of it
  // clicked: the panel shows it at its own 320 x 240 in `shown`, and no
  // line is told.
  void ShowFromTheColumn(const std::string& file, Shown& shown) {
    main_->ActionOtherDeviceCapture->Execute();
    main_->ActionFileBrowse->Execute();
    const int32_t slot = SlotOf(file);
    ASSERT_GE(slot, 0) << file << " not listed";
    ClickSlot(slot);
    Settle();
    ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
    shown = ShownFrame();
    ASSERT_EQ(shown.rows.size(), 240u) << "not the picture's own size";
    ASSERT_EQ(shown.rows[0].size(), 320u);
    EXPECT_EQ(HintLines().size(), 0u) << "a readable picture was told";
  }
  // `file` of folder `d`, clicked in the column: the panel does not open
  // it, and the hint window's one line tells it unreadable.
  void ExpectToldUnreadable(const std::string& d, const std::string& file) {
    const int32_t slot = SlotOf(file);
    ASSERT_GE(slot, 0) << file << " not listed";
    ClickSlot(slot);
    Settle();
    EXPECT_NE(Engine().State(), capture::es_PlayerOpen);
    EXPECT_EQ(HintLines(), std::vector<std::string>{"The picture " + d + file + " cannot be read."});
  }
};

TEST_F(BrowserPlaybackTest, APictureAndAClipOpenedFromTheColumnShowTheirFrames) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + "red.jpg'", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(mg::fftest::MakeClip(d + "clip.avi", "-f lavfi -i testsrc=d=2:r=25:size=160x120 -c:v mpeg4"));
  mg::fftest::Run("convert -size 80x60 xc:gray '" + d + "clip.jpg'", &ok);
  ASSERT_TRUE(ok);
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t picture = SlotOf("red.jpg"), clip = SlotOf("clip.avi");
  ASSERT_GE(picture, 0);
  ASSERT_GE(clip, 0);
  auto isRed = [](const Shown& s) {
    if (s.rows.empty()) return false;
    const uint32_t p = s.rows[s.rows.size() / 2][s.rows[0].size() / 2];
    return (p >> 16) > 180 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
  };

  // A single click on the picture shows it; the player's buttons rest,
  // also once the picture's graph has ended.
  ClickSlot(picture);
  Settle();
  EXPECT_EQ(Engine().State(), capture::es_PlayerOpen);
  EXPECT_TRUE(isRed(ShownFrame())) << "the picture is not shown";
  for (controls::TPbButton* b : {main_->btnPlay, main_->btnRewinds, main_->btnFastForwards, main_->btnBack})
    EXPECT_FALSE(b->Enabled()) << b->Name() << " is lit for a picture";

  // A single click on the clip shows its first frame and leaves it
  // stopped there; Play then runs it on from that frame.
  ClickSlot(clip);
  Settle();
  ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
  EXPECT_EQ(Engine().GraphState(), capture::gs_Paused);
  const Shown first = ShownFrame();
  ASSERT_FALSE(first.rows.empty()) << "the clip's first frame is not shown";
  EXPECT_EQ(first.start, 0);
  EXPECT_GT(Brightest(first), 100) << "the first frame is black";
  EXPECT_TRUE(main_->btnPlay->Enabled()) << "the stopped clip cannot be started";
  EXPECT_FALSE(main_->btnStop->Enabled());
  main_->btnPlay->Click();
  EXPECT_EQ(Engine().GraphState(), capture::gs_Running);
  Settle(10);
  const Shown later = ShownFrame();
  EXPECT_GT(later.start, 0) << "Play stayed on the first frame";
  EXPECT_NE(later.rows, first.rows);

  // A double click on the picture plays it in the show: it stays one tick.
  ClickSlot(picture);
  main_->imvViewerDblClick(view_);
  Tick(1500);
  Settle();
  EXPECT_TRUE(isRed(ShownFrame())) << "the show does not show the picture";
}

// A clip played to its end rests with the buttons as after Stop; a step
// back with the track bar then shows a paused clip's frame, with Play,
// Snapshot and the steps lit as at any paused position.
TEST_F(BrowserPlaybackTest, AStepBackFromAClipsEndLightsThePausedClipsButtons) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  ASSERT_TRUE(mg::fftest::MakeClip(d + "end.avi", "-f lavfi -i testsrc=d=1:r=25:size=160x120 -c:v mpeg4"));
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t clip = SlotOf("end.avi");
  ASSERT_GE(clip, 0);
  ClickSlot(clip);
  Settle();
  main_->btnPlay->Click();
  for (int i = 0; i < 400 && !(main_->btnPlay->Enabled() && !main_->btnPause->Enabled()); ++i) Settle(1);
  ASSERT_TRUE(main_->btnPlay->Enabled()) << "the clip's end did not come";
  EXPECT_FALSE(main_->btnBFShotFrame->Enabled()) << "an ended clip rests as after Stop";
  const int last = main_->trkPlayProccess->Max();
  ASSERT_GT(last, 2);
  for (int i = 0; i < 400 && main_->trkPlayProccess->Position() != last; ++i) Settle(1);
  Settle();
  main_->trkPlayProccess->SetPosition(last - 1);
  for (int i = 0; i < 400 && !main_->btnBFShotFrame->Enabled(); ++i) Settle(1);
  for (controls::TPbButton* b : {main_->btnPlay, main_->btnStop, main_->btnBFShotFrame, main_->btnBack,
                                 main_->btnRewinds, main_->btnFastForwards})
    EXPECT_TRUE(b->Enabled()) << b->Name() << " is grey after the step back";
  EXPECT_FALSE(main_->btnPause->Enabled());
  EXPECT_EQ(main_->trkPlayProccess->Position(), last - 1);
}

// Ctrl+P on two selected pictures, pressed as the user presses it: each
// shows in the panel for one tick of the show, one after the other, and
// the show then ends with the last one on show.
TEST_F(BrowserPlaybackTest, CtrlPShowsTheSelectedPicturesOneAfterTheOther) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + "a-red.jpg'", &ok);
  ASSERT_TRUE(ok);
  mg::fftest::Run("convert -size 64x48 xc:'#1010e0' '" + d + "b-blue.jpg'", &ok);
  ASSERT_TRUE(ok);
  main_->Show();
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t red = SlotOf("a-red.jpg"), blue = SlotOf("b-blue.jpg");
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  auto centre = [this] {
    const Shown s = ShownFrame();
    return s.rows.empty() ? 0u : s.rows[s.rows.size() / 2][s.rows[0].size() / 2];
  };
  auto isRed = [](uint32_t p) { return (p >> 16) > 180 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; };
  auto isBlue = [](uint32_t p) { return (p >> 16) < 60 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) > 180; };
  // The blue one clicked first shows as its preview.
  ClickSlot(blue);
  Settle();
  ASSERT_TRUE(isBlue(centre()));
  Select({red, blue});
  view_->SetFocus();
  forms::Application->ProcessMessages();
  win::InjectKey(win::VK_CONTROL, true);
  win::InjectKeyPress('P');
  win::InjectKey(win::VK_CONTROL, false);
  forms::Application->ProcessMessages();
  ASSERT_FALSE(main_->PlayIdle) << "Ctrl+P started no show";
  EXPECT_EQ(main_->PlayCount, 2);
  Tick(1500);
  Settle();
  EXPECT_TRUE(isRed(centre())) << "the first picture of the show is not shown";
  Tick(1500);
  Settle();
  EXPECT_TRUE(isBlue(centre())) << "the show did not go on to the second picture";
  Tick(1500);
  EXPECT_TRUE(main_->PlayIdle);
  EXPECT_FALSE(main_->tmrPlayMediaFiles->Enabled());
  EXPECT_TRUE(isBlue(centre())) << "the last picture does not stay on show";
}

// A JPEG cut short in its pictures' data: the column's reader, like
// libjpeg's tools and ImageMagick, gives the rows that came and grey below.
// Opened in the panel it shows the same, not what the media library's own
// decoder makes of it (green where data is missing); a file of junk bytes
// named as a picture is told as unreadable, with the panel left empty.
TEST_F(BrowserPlaybackTest, ACutPictureOpenedFromTheColumnShowsWhatTheColumnsReaderDecodes) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -seed 3 -size 320x240 plasma: '" + d + "whole.jpg'", &ok);
  ASSERT_TRUE(ok);
  const std::string whole = ReadFile(d + "whole.jpg");
  ASSERT_GT(whole.size(), 20000u);
  fs::remove(d + "whole.jpg");
  WriteFile(d + "cut.jpg", whole.substr(0, whole.size() * 2 / 5));
  WriteFile(d + "junk.jpg", std::string(3000, 'j'));
  // ImageMagick's decode of the cut file, top-down RGB.
  const std::string ref = mg::fftest::Run("convert '" + d + "cut.jpg' -depth 8 rgb:- 2>/dev/null");
  ASSERT_EQ(ref.size(), 320u * 240u * 3u);
  auto refAt = [&](int x, int y, int c) { return uint8_t(ref[(static_cast<size_t>(y) * 320 + x) * 3 + c]); };
  int firstGreyRow = 240;
  for (int y = 239; y >= 0; --y) {
    bool grey = true;
    for (int x = 0; x < 320 && grey; ++x)
      grey = refAt(x, y, 0) == 128 && refAt(x, y, 1) == 128 && refAt(x, y, 2) == 128;
    if (!grey) break;
    firstGreyRow = y;
  }
  ASSERT_GT(firstGreyRow, 40) << "too little of the picture decodes to compare";
  ASSERT_LT(firstGreyRow, 200) << "the cut leaves no missing rows";

  Shown shown;
  ASSERT_NO_FATAL_FAILURE(ShowFromTheColumn("cut.jpg", shown));
  double decodedDiff = 0, missingDiff = 0;
  int green = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = shown.rows[y][x];
      const int rgb[3] = {int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)};
      for (int c = 0; c < 3; ++c) (y < firstGreyRow ? decodedDiff : missingDiff) += std::abs(rgb[c] - refAt(x, y, c));
      green += y >= firstGreyRow && rgb[1] > 100 && rgb[0] < 40 && rgb[2] < 40;
    }
  EXPECT_LT(decodedDiff / (firstGreyRow * 320.0 * 3), 3.0) << "the decoded rows differ from ImageMagick's";
  EXPECT_LT(missingDiff / ((240 - firstGreyRow) * 320.0 * 3), 1.0) << "the missing rows are not grey";
  EXPECT_EQ(green, 0) << "the missing rows are green";

  ExpectToldUnreadable(d, "junk.jpg");
}

// A GIF opens in the media library's demuxer of animations, which gives
// nothing for one cut short and so left the panel black. Cut after 40 %
// of its bytes, it shows the rows that came, as the column's reader
// decodes them for the thumbnail (the whole file's rows, as ImageMagick
// decodes them); cut inside its colour table it is told as unreadable.
TEST_F(BrowserPlaybackTest, ACutGifOpenedFromTheColumnShowsTheRowsThatCame) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -seed 3 -size 320x240 plasma: '" + d + "whole.gif'", &ok);
  ASSERT_TRUE(ok);
  const std::string ref = mg::fftest::Run("convert '" + d + "whole.gif' -depth 8 rgb:- 2>/dev/null");
  ASSERT_EQ(ref.size(), 320u * 240u * 3u);
  const std::string whole = ReadFile(d + "whole.gif");
  fs::remove(d + "whole.gif");
  // Named as the column lists pictures; read by their content.
  WriteFile(d + "cut.jpg", whole.substr(0, whole.size() * 2 / 5));
  WriteFile(d + "broken.jpg", whole.substr(0, 298));

  Shown shown;
  ASSERT_NO_FATAL_FAILURE(ShowFromTheColumn("cut.jpg", shown));
  // The rows that came are the whole file's, exactly.
  int32_t sameRows = 0;
  for (bool same = true; same && sameRows < 240; sameRows += same) {
    for (int x = 0; x < 320 && same; ++x) {
      const char* c = &ref[(static_cast<size_t>(sameRows) * 320 + x) * 3];
      same = shown.rows[sameRows][x] == (uint32_t(uint8_t(c[0])) << 16 | uint32_t(uint8_t(c[1])) << 8 | uint8_t(c[2]));
    }
  }
  EXPECT_GT(sameRows, 60) << "too few of the rows that came are shown";
  EXPECT_LT(sameRows, 240) << "the cut GIF shows rows it lacks";

  ExpectToldUnreadable(d, "broken.jpg");
}

// A picture whose bytes cannot be read (a JPEG cut short after its
// header): the column shows its "?" placeholder, and opened in the panel it
// is told in the hint window too, naming the file, as the panel stays
// empty. A readable picture shown after it adds no line.
TEST_F(BrowserPlaybackTest, ADamagedPictureOpenedFromTheColumnIsToldAsUnreadable) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + "good.jpg'", &ok);
  ASSERT_TRUE(ok);
  {
    std::ifstream in(d + "good.jpg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 200u);
    std::ofstream(d + "broken.jpg", std::ios::binary) << bytes.substr(0, 40);
  }
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t broken = SlotOf("broken.jpg"), good = SlotOf("good.jpg");
  ASSERT_GE(broken, 0);
  ASSERT_GE(good, 0);

  ExpectToldUnreadable(d, "broken.jpg");
  EXPECT_TRUE(app::frmHint && app::frmHint->Visible());

  ClickSlot(good);
  Settle();
  EXPECT_EQ(Engine().State(), capture::es_PlayerOpen);
  EXPECT_EQ(HintLines().size(), 1u) << "a readable picture was told about";

  // Back to it after another: told again; clicked again at once (the
  // second click of a double click): not told a third time.
  ClickSlot(broken);
  Settle();
  EXPECT_EQ(HintLines().size(), 2u) << "not told when opened again after another file";
  ClickSlot(broken);
  Settle();
  EXPECT_EQ(HintLines().size(), 2u) << "told again while the panel still stood for it";
}

// The overlays are drawn into the frames a device delivers, so a recording
// carries those of its own time. A recording played in the browser shows
// its own frames: neither the text nor the picture of today's settings
// lies over it; the capture modes draw both again.
TEST_F(BrowserPlaybackTest, AClipPlaysWithoutTodaysOverlays) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 80x60 xc:gray '" + d + "grey.jpg'", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(mg::fftest::MakeClip(d + "grey.avi", "-f lavfi -i color=c=0x808080:d=2:r=25:size=160x120 -c:v mpeg4"));
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetPixelFormat(forms::pf24bit);
  picture->SetSize(20, 10);
  picture->Canvas()->Brush()->SetColor(forms::clRed);
  picture->Canvas()->FillRect(forms::Rect(0, 0, 20, 10));
  TGlobalVars& g = GlobalVars();
  {
    std::lock_guard lock(g.SharedLock);
    g.EnableOverlay = true;
    g.OverlayBitmap = picture;
    g.BitmapOverlayLeft = 30;
    g.BitmapOverlayTop = 20;
    g.BitmapOverlaySize = 100;
    g.BitmapOverlayTransparent = false;
  }
  struct Restore {
    ~Restore() {
      TGlobalVars& g = GlobalVars();
      std::lock_guard lock(g.SharedLock);
      g.OverlayBitmap.reset();
      g.EnableOverlay = false;
    }
  } restore;
  main_->VidCap->SetTextOverlay_String("HE1 HE1 HE1");
  main_->VidCap->SetTextOverlay_Enabled(true);
  // Pixels far from the clip's grey: the overlay's red picture or text.
  auto marked = [](const Shown& s) {
    int n = 0;
    for (const auto& row : s.rows)
      for (uint32_t p : row) {
        const int r = p >> 16, gr = (p >> 8) & 0xFF, b = p & 0xFF;
        n += std::max({std::abs(r - 128), std::abs(gr - 128), std::abs(b - 128)}) > 60;
      }
    return n;
  };
  auto redAt = [](const Shown& s, int x, int y) {
    if (s.rows.size() <= size_t(y) || s.rows[y].size() <= size_t(x)) return false;
    return s.rows[y][x] == 0xFF0000u;
  };
  struct Step {
    const char* what;
    std::function<void()> go;
    bool overlaid;
  } steps[] = {
      {"the capture mode's preview", [&] { main_->ActionOtherDeviceCapture->Execute(); }, true},
      {"the clip opened in the browser",
       [&] {
         main_->ActionFileBrowse->Execute();
         ClickSlot(SlotOf("grey.avi"));
       },
       false},
      {"the clip played", [&] { main_->btnPlay->Click(); }, false},
      {"the settings' overlay page confirmed in the browser",
       [&] {
         // The user edits the overlay's text and presses OK, once the
         // dialog waits for input.
         const int id = forms::Application->AddIdleHandler([this](forms::TObject*, bool& done) {
           for (int i = 0; i < main_->ComponentCount(); ++i)
             if (auto* settings = dynamic_cast<TfrmSetting*>(main_->Components(i));
                 settings && settings->ModalResult() == forms::mrNone) {
               settings->mmoText->SetText("HE2 HE2 HE2");
               EXPECT_TRUE(settings->PageDirty(2));
               settings->SetModalResult(forms::mrOk);
               done = false;  // the loop looks at the result before it waits again
             }
         });
         const std::string ini = exe_ + "Capture.ini";
         fs::remove(ini);
         main_->ActionSettings->Execute();
         forms::Application->RemoveIdleHandler(id);
         EXPECT_EQ(main_->VidCap->TextOverlay_String(), "HE2 HE2 HE2") << "the dialog's OK did not apply the page";
         // OK writes the settings file at once, as Apply does: a program
         // killed afterwards keeps what the user confirmed.
         ASSERT_TRUE(fs::exists(ini)) << "OK wrote no settings file";
         EXPECT_EQ(rtl::TIniFile(ini).ReadString("Overlay", "OverlayText", "<none>"), "HE2 HE2 HE2");
       },
       false},
      {"back in the capture mode", [&] { main_->ActionOtherDeviceCapture->Execute(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.go();
    Settle();
    const Shown frame = ShownFrame();
    ASSERT_FALSE(frame.rows.empty()) << "nothing shown";
    if (step.overlaid) {
      EXPECT_TRUE(redAt(frame, 30, 20) && redAt(frame, 49, 29)) << "the overlay picture is missing";
      EXPECT_TRUE(main_->VidCap->TextOverlay_Enabled()) << "the text overlay is off";
    } else {
      EXPECT_EQ(marked(frame), 0) << "the clip's frame carries today's overlay";
      EXPECT_FALSE(main_->VidCap->TextOverlay_Enabled());
    }
  }
}

// The marked thumbnail and the player's panel agree: the browser opens
// with its panel dark and nothing marked; a clicked clip stays marked
// when the column is filled again (a refresh, another filter) and no
// longer listed, nothing is; a snapshot taken of it joins unmarked.
TEST_F(BrowserPlaybackTest, TheMarkedThumbnailIsTheFileThePanelShows) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + "a-red.jpg'", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(mg::fftest::MakeClip(d + "b-clip.avi", "-f lavfi -i testsrc=d=2:r=25:size=160x120 -c:v mpeg4"));
  mg::fftest::Run("convert -size 80x60 xc:gray '" + d + "b-clip.jpg'", &ok);
  ASSERT_TRUE(ok);
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(view_->GetImageCount(), 2);
  EXPECT_EQ(view_->GetMultiSelectedCount(), 0) << "a thumbnail is marked while the panel shows nothing";
  EXPECT_EQ(view_->SelectedImage(), -1);
  EXPECT_NE(Engine().State(), capture::es_PlayerOpen);
  EXPECT_FALSE(main_->btnPlay->Enabled());

  ClickSlot(SlotOf("b-clip.avi"));
  Settle();
  ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
  main_->ActionRefresh->Execute();
  ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
  EXPECT_EQ(view_->GetMultiSelectedImage(0), SlotOf("b-clip.avi")) << "the refresh marked another file";
  EXPECT_EQ(Engine().State(), capture::es_PlayerOpen) << "the refresh closed the clip";

  // A snapshot of the clip joins the column; the clip stays the marked one.
  mg::fftest::Run("convert -size 64x48 xc:gray '" + d + "c-shot.jpg'", &ok);
  ASSERT_TRUE(ok);
  const int32_t before = view_->GetImageCount();
  main_->ShowNewMedia(d + "c-shot.jpg", d + "c-shot.jpg", false);
  ASSERT_EQ(view_->GetImageCount(), before + 1);
  ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
  EXPECT_EQ(view_->GetMultiSelectedImage(0), SlotOf("b-clip.avi"));

  main_->ShowPicturesOnly();
  EXPECT_EQ(view_->GetMultiSelectedCount(), 0) << "a picture is marked while the panel shows the clip";
  main_->ShowAllMedia();
  EXPECT_EQ(view_->SelectedImage(), SlotOf("b-clip.avi"));

  // Back from another mode the panel is dark again, and nothing is marked.
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  EXPECT_EQ(view_->GetMultiSelectedCount(), 0);
}

// The real component, with a press given while it opens a clip: the
// program handles messages then, as the component's opening does.
class PressWhileOpening : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  std::function<void()> whileOpening;
  bool OpenPlayer() override {
    const bool opened = TMainCapture::OpenPlayer();
    if (auto press = std::exchange(whileOpening, nullptr)) press();
    return opened;
  }
};

// The browser of the other devices' clips, its capture component hooked.
PressWhileOpening* BrowseWithOpeningHook(TfrmMain* main) {
  auto capture = std::make_unique<PressWhileOpening>(main->VidCap);
  PressWhileOpening* hook = capture.get();
  main->SetCapture(std::move(capture));
  main->ActionOtherDeviceCapture->Execute();
  main->ActionFileBrowse->Execute();
  return hook;
}

// A single click on a clip opens it, lets it start and stops it on its
// first frame; Play pressed before that opening is done (a slow machine
// shows the first frame late) plays the clip from that frame, instead of
// being undone by the opening's stop.
TEST_F(BrowserPlaybackTest, PlayPressedWhileAClipOpensPlaysItFromItsFirstFrame) {
  ASSERT_TRUE(ListedClip(GlobalVars().ODDefaultPath, "clip"));
  PressWhileOpening* hook = BrowseWithOpeningHook(main_);
  const int32_t clip = SlotOf("clip.avi");
  ASSERT_GE(clip, 0);
  hook->whileOpening = [this] { main_->btnPlay->Click(); };
  ClickSlot(clip);
  EXPECT_FALSE(hook->whileOpening) << "Play was not pressed";
  Settle();
  ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
  EXPECT_EQ(Engine().GraphState(), capture::gs_Running);
  EXPECT_TRUE(main_->btnPause->Enabled()) << "the buttons do not say playing";
  EXPECT_FALSE(main_->btnPlay->Enabled());
  Settle(10);
  EXPECT_GT(ShownFrame().start, 0) << "the clip does not play on";
}

// A single click on a clip while the program stays busy after the opening
// (a slow machine: the clip's frames would go on meanwhile): the clip
// still waits on its first frame, stopped, and Play runs it on from there.
TEST_F(BrowserPlaybackTest, AClickedClipWaitsOnItsFirstFrameHoweverLongTheOpeningTakes) {
  ASSERT_TRUE(ListedClip(GlobalVars().ODDefaultPath, "clip"));
  PressWhileOpening* hook = BrowseWithOpeningHook(main_);
  const int32_t clip = SlotOf("clip.avi");
  ASSERT_GE(clip, 0);
  int played = 0;
  hook->whileOpening = [this, &played] {
    // The program busy for as long as the clip lasts: whatever the graph
    // would play meanwhile plays, with the component's timer work and the
    // graph's events handled as the busy program's message handling does.
    for (int i = 0; i < 100; ++i) {
      auto s = std::dynamic_pointer_cast<mg::ManualScheduler>(Engine().Graph().FilterGraph->GetScheduler());
      if (s && s->Running()) ++played;
      Settle(1);
    }
  };
  ClickSlot(clip);
  EXPECT_EQ(played, 0) << "the clip played while it opened";
  Settle();
  ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
  EXPECT_EQ(Engine().GraphState(), capture::gs_Paused);
  const Shown first = ShownFrame();
  ASSERT_FALSE(first.rows.empty()) << "no frame of the clip is shown";
  EXPECT_EQ(first.start, 0) << "the clip does not wait on its first frame";
  EXPECT_TRUE(main_->btnPlay->Enabled());
  EXPECT_FALSE(main_->btnPause->Enabled());
  main_->btnPlay->Click();
  Settle(10);
  EXPECT_EQ(Engine().GraphState(), capture::gs_Running);
  EXPECT_GT(ShownFrame().start, 0) << "Play does not run the clip on";
}

// A single click leaves the clip resting on its first frame, and Snapshot
// is offered there: pressed, it saves the picture the panel shows (read
// back by ImageMagick), and the clip stays on that picture.
TEST_F(BrowserPlaybackTest, SnapshotOfAClickedClipSavesTheFirstFrameItRestsOn) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const std::string d = GlobalVars().ODDefaultPath;
  ASSERT_TRUE(ListedClip(d, "clip"));
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ClickSlot(SlotOf("clip.avi"));
  Settle();
  ASSERT_EQ(Engine().GraphState(), capture::gs_Paused);
  const Shown first = ShownFrame();
  ASSERT_EQ(first.start, 0);
  ASSERT_EQ(first.rows.size(), 120u);
  EXPECT_TRUE(main_->btnBFShotFrame->Enabled()) << "Snapshot is greyed on the picture shown";
  EXPECT_TRUE(main_->btnPlay->Enabled());
  EXPECT_FALSE(main_->btnPause->Enabled());
  const std::vector<std::string> before = FilesUnder(d);
  main_->btnBFShotFrame->Click();
  Settle();
  std::vector<std::string> added;
  for (const std::string& f : FilesUnder(d))
    if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
  ASSERT_EQ(added.size(), 1u) << "no snapshot of the picture shown";
  std::string shot;
  for (const auto& e : fs::recursive_directory_iterator(d))
    if (e.path().filename() == added[0]) shot = e.path().string();
  bool ok = false;
  const std::string rgb = mg::fftest::Run("convert '" + shot + "' -depth 8 rgb:-", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rgb.size(), 160u * 120u * 3u) << "not the clip's size";
  double difference = 0;
  for (size_t y = 0; y < 120; ++y)
    for (size_t x = 0; x < 160; ++x)
      for (int c = 0; c < 3; ++c) {
        const int saved = static_cast<uint8_t>(rgb[(y * 160 + x) * 3 + c]);
        difference += std::abs(saved - int((first.rows[y][x] >> (16 - 8 * c)) & 0xFF));
      }
  difference /= 160.0 * 120.0 * 3.0;
  EXPECT_LT(difference, 6.0) << "the snapshot is not the picture shown";
  EXPECT_EQ(Engine().GraphState(), capture::gs_Paused);
  EXPECT_EQ(ShownFrame().start, 0) << "the clip moved off its first frame";
}

// Play given while a stop waits to be carried out on a clip that does not
// run (the single click's stop, or the Stop button, then Play on a busy
// machine): the clip plays, instead of being stopped by the stop that came
// first.
TEST_F(BrowserPlaybackTest, PlayAfterAStopThatWaitsPlaysTheStoppedClip) {
  ASSERT_TRUE(ListedClip(GlobalVars().ODDefaultPath, "clip"));
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ClickSlot(SlotOf("clip.avi"));
  Settle();
  main_->btnPlay->Click();
  Settle(5);
  main_->btnPause->Click();
  Settle();
  ASSERT_EQ(Engine().GraphState(), capture::gs_Paused);
  // Stop and Play before the component's next pass.
  main_->btnStop->Click();
  main_->btnPlay->Click();
  Settle();
  EXPECT_EQ(Engine().GraphState(), capture::gs_Running) << "the earlier stop undid Play";
  EXPECT_TRUE(main_->btnPause->Enabled());
  Settle(10);
  EXPECT_GT(ShownFrame().start, 0) << "the clip does not play on";
}

// What the panel shows after the column changes its folders: a clip no
// longer among them (another source, another album, its album deleted,
// the file deleted) is shown no more, and the player's buttons rest as
// with nothing chosen; a clip still listed (the album "All" holding it,
// its album renamed) stays shown and marked.
TEST_F(BrowserPlaybackTest, TheShownClipGoesWithTheFoldersThatHoldIt) {
  const std::string root = GlobalVars().ODRootPath;
  auto makeClip = [](const std::string& folder, const std::string& name) {
    return fs::exists(folder + name + ".avi") || ListedClip(folder, name, 1);
  };
  auto album = [this](const std::string& name) {
    for (int32_t i = 0; i < main_->cmbPath->Items()->Count(); ++i)
      if (main_->cmbPath->Items()->Get(i) == name) return i;
    return -1;
  };
  auto chooseAlbum = [this](int32_t index) {
    main_->cmbPath->SetItemIndex(index);
    main_->cmbPathChange(main_->cmbPath);
  };
  struct Case {
    const char* name;
    const char* folder;  // below the other devices' root
    std::function<void()> act;
    bool stays;
  };
  const Case cases[] = {
      {"another source", "Default/", [this] { main_->SelectBrowseSource(mmDV); }, false},
      {"another album", "Default/", [&] { chooseAlbum(album("trip")); }, false},
      {"all albums", "Default/", [&] { chooseAlbum(0); }, true},
      {"file renamed", "Default/",
       [&] {
         dialogs_.answers.push_back("moved.avi");
         main_->ActionRename->Execute();
         main_->ActionRefresh->Execute();
       },
       true},
      {"album renamed", "trip/",
       [&] {
         dialogs_.answers.push_back("journey");
         main_->RenameAlbum();
       },
       true},
      {"album deleted", "trip/", [this] { main_->DeleteAlbum(); }, false},
      {"file deleted", "trip/", [this] { main_->ActionDelete->Execute(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeClip(root + "Default/", "home"));
    ASSERT_TRUE(makeClip(root + "trip/", "away"));
    fs::remove_all(root + "journey");
    main_->ActionOtherDeviceCapture->Execute();
    main_->ActionFileBrowse->Execute();
    const bool inDefault = std::string(c.folder) == "Default/";
    chooseAlbum(inDefault ? 1 : album("trip"));
    const std::string clip = inDefault ? "home.avi" : "away.avi";
    ASSERT_GE(SlotOf(clip), 0);
    ClickSlot(SlotOf(clip));
    Settle();
    // Played to its end, as the user may have left it.
    main_->btnPlay->Click();
    for (int i = 0; i < 200 && !main_->btnPlay->Enabled(); ++i) Settle(1);
    ASSERT_TRUE(main_->btnPlay->Enabled()) << "the clip did not end";
    ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);

    c.act();
    Settle();
    if (c.stays) {
      EXPECT_EQ(Engine().State(), capture::es_PlayerOpen) << "the clip is no longer shown";
      EXPECT_TRUE(main_->btnPlay->Enabled());
      ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
      EXPECT_EQ(view_->GetMultiSelectedImage(0), SlotOf(fs::path(main_->shownFile_).filename()))
          << "the shown clip is not marked";
      EXPECT_TRUE(fs::exists(main_->shownFile_)) << main_->shownFile_;
    } else {
      EXPECT_NE(Engine().State(), capture::es_PlayerOpen) << "the panel still shows the clip";
      EXPECT_FALSE(HeldOpen(clip)) << "the player still has the clip open";
      EXPECT_TRUE(main_->shownFile_.empty());
      EXPECT_EQ(view_->GetMultiSelectedCount(), 0);
      for (controls::TPbButton* b : {main_->btnHead, main_->btnPlay, main_->btnStop, main_->btnPause, main_->btnRewinds,
                                     main_->btnFastForwards, main_->btnBack, main_->btnBFShotFrame, main_->btnEnd})
        EXPECT_FALSE(b->Enabled()) << b->Name() << " is enabled with no clip chosen";
    }
  }
}

// A shown clip deleted beside other files: the column keeps the others
// and lists nothing of the clip (its companion picture went with it and
// never comes back as a picture of its own), and the panel lets the clip
// go, showing the file the column marks or nothing.
TEST_F(BrowserPlaybackTest, ADeletedClipLeavesNeitherItsPictureInTheColumnNorItsFrameInThePanel) {
  const std::string d = GlobalVars().ODDefaultPath;
  bool ok = false;
  for (const char* picture : {"b-red.jpg", "c-red.jpg"}) {
    mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + picture + "'", &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_TRUE(ListedClip(d, "a-clip", 1));
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(view_->GetImageCount(), 3);
  ClickSlot(SlotOf("a-clip.avi"));
  Settle();
  ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
  main_->ActionDelete->Execute();
  Settle();
  EXPECT_FALSE(fs::exists(d + "a-clip.avi"));
  EXPECT_FALSE(fs::exists(d + "a-clip.jpg"));
  std::vector<std::string> left = Slots();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"b-red.jpg", "c-red.jpg"}));
  EXPECT_FALSE(HeldOpen("a-clip.avi")) << "the player still has the clip open";
  if (!main_->shownFile_.empty()) {
    EXPECT_TRUE(fs::exists(main_->shownFile_)) << "the panel shows a deleted file: " << main_->shownFile_;
    ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
    EXPECT_EQ(main_->MediaFileOfSlot(view_->GetMultiSelectedImage(0)), main_->shownFile_)
        << "the panel shows another file";
  } else {
    EXPECT_NE(Engine().State(), capture::es_PlayerOpen) << "the panel shows a file no slot is marked for";
  }
}

// A photo whose EXIF block says how the camera was held shows upright in
// the browser's panel, in each of the eight orientations, as ImageMagick's
// -auto-orient shows it: its size, and the colour near each corner.
TEST_F(BrowserPlaybackTest, APhotoShowsUprightInThePanelWhateverItsExifOrientation) {
  VORIX_NEED_TOOL(testtools::OnPath("exiftool"), "exiftool (libimage-exiftool-perl)");
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  // Stored as the camera wrote it: four quarters of their own colours.
  const std::string stored = d + "stored.png";
  mg::fftest::Run(
      "convert -size 64x48 xc:white -fill '#e01010' -draw 'rectangle 0,0 31,23' -fill '#10c010' "
      "-draw 'rectangle 32,0 63,23' -fill '#1030e0' -draw 'rectangle 0,24 31,47' -fill '#f0e010' "
      "-draw 'rectangle 32,24 63,47' '" +
          stored + "'",
      &ok);
  ASSERT_TRUE(ok);
  for (int o = 1; o <= 8; ++o) {
    const std::string photo = d + "photo" + std::to_string(o) + ".jpg";
    mg::fftest::Run("convert '" + stored + "' -quality 95 '" + photo +
                        "' && exiftool -q -overwrite_original "
                        "-Orientation#=" +
                        std::to_string(o) + " '" + photo + "'",
                    &ok);
    ASSERT_TRUE(ok) << o;
  }
  fs::remove(stored);
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string photo = d + "photo" + std::to_string(o) + ".jpg";
    ASSERT_GE(SlotOf("photo" + std::to_string(o) + ".jpg"), 0);
    ClickSlot(SlotOf("photo" + std::to_string(o) + ".jpg"));
    Settle();
    const Shown shown = ShownFrame();
    ASSERT_FALSE(shown.rows.empty()) << "nothing shown";
    // ImageMagick's upright picture: its size, and a pixel inside each
    // quarter, away from the edges JPEG blurs.
    const std::string size = mg::fftest::Run("convert '" + photo + "' -auto-orient -format '%w %h' info:", &ok);
    ASSERT_TRUE(ok);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2);
    ASSERT_EQ(static_cast<int>(shown.rows[0].size()), w);
    ASSERT_EQ(static_cast<int>(shown.rows.size()), h);
    for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
      const int x = static_cast<int>(fx * w), y = static_cast<int>(fy * h);
      const std::string text = mg::fftest::Run("convert '" + photo + "' -auto-orient -format '%[hex:p{" +
                                                   std::to_string(x) + "," + std::to_string(y) + "}]' info:",
                                               &ok);
      ASSERT_TRUE(ok);
      const uint32_t want = static_cast<uint32_t>(std::stoul(text.substr(0, 6), nullptr, 16));
      const uint32_t got = shown.rows[y][x];
      for (int c : {16, 8, 0})
        EXPECT_NEAR(int((got >> c) & 0xFF), int((want >> c) & 0xFF), 40)
            << "at " << x << "," << y << ": shown " << std::hex << got << ", ImageMagick " << want;
    }
  }
}

// A slide show plays a clip that is then deleted, renamed or moved with its
// album through the program: the player lets go of the file it has open,
// which would otherwise play on from the trash or from under its old name.
// The show goes on: a deleted clip is skipped, a renamed one plays under
// its new name, and a show whose files all went ends.
TEST_F(BrowserPlaybackTest, AShowLetsGoOfAClipDeletedRenamedOrMovedThroughTheProgram) {
  const std::string root = GlobalVars().ODRootPath;
  auto held = HeldOpen;
  auto album = [this](const std::string& name) {
    for (int32_t i = 0; i < main_->cmbPath->Items()->Count(); ++i)
      if (main_->cmbPath->Items()->Get(i) == name) return i;
    return -1;
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* gone;     // a file no longer to be held open
    const char* playing;  // the file the show plays next, below the root; empty: the show ended
  };
  const Case cases[] = {
      {"clip deleted",
       [&] {
         Select({SlotOf("first.avi")});
         main_->ActionDelete->Execute();
       },
       "first.avi", "trip/second.avi"},
      {"clip renamed",
       [&] {
         Select({SlotOf("first.avi")});
         dialogs_.answers.push_back("renamed.avi");
         main_->ActionRename->Execute();
       },
       nullptr, "trip/renamed.avi"},
      {"album renamed",
       [&] {
         dialogs_.answers.push_back("journey");
         main_->RenameAlbum();
       },
       nullptr, "journey/first.avi"},
      {"album deleted", [&] { main_->DeleteAlbum(); }, "first.avi", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "trip");
    fs::remove_all(root + "journey");
    ASSERT_TRUE(ListedClip(root + "trip/", "first"));
    ASSERT_TRUE(ListedClip(root + "trip/", "second"));
    main_->ActionOtherDeviceCapture->Execute();
    main_->ActionFileBrowse->Execute();
    main_->cmbPath->SetItemIndex(album("trip"));
    main_->cmbPathChange(main_->cmbPath);
    ASSERT_GE(SlotOf("first.avi"), 0);
    ASSERT_GE(SlotOf("second.avi"), 0);
    Select({SlotOf("first.avi"), SlotOf("second.avi")});
    main_->ActionPlay->Execute();
    Tick(1500);
    Settle();
    ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
    ASSERT_EQ(main_->VidCap->PlayerFileName(), root + "trip/first.avi");
    ASSERT_TRUE(held("first.avi"));

    c.act();
    Settle();
    if (c.gone) {
      EXPECT_FALSE(held(c.gone)) << "the player still has the clip open";
      EXPECT_NE(Engine().State(), capture::es_PlayerOpen) << "the player still plays the clip";
    }
    Tick(1500);
    Settle();
    if (*c.playing) {
      EXPECT_FALSE(main_->PlayIdle) << "the show ended";
      EXPECT_EQ(Engine().State(), capture::es_PlayerOpen);
      EXPECT_EQ(main_->VidCap->PlayerFileName(), root + c.playing);
      EXPECT_EQ(main_->shownFile_, root + c.playing);
    } else {
      EXPECT_TRUE(main_->PlayIdle) << "the show goes on without its files";
      EXPECT_NE(Engine().State(), capture::es_PlayerOpen);
      EXPECT_FALSE(held("second.avi"));
    }
    main_->btnStop->Click();
  }
}

// Deleting the picture the browser shows: the preview follows the slot the
// view selects next, and goes once nothing is left.
TEST_F(BrowserPlaybackTest, DeletingTheShownPictureShowsTheNextOneOrNothing) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  struct Picture {
    const char* name;
    const char* colour;
    int channel;  // the bright one: 16 red, 8 green, 0 blue
  } pictures[] = {{"a-red.jpg", "#e01010", 16}, {"b-green.jpg", "#10e010", 8}, {"c-blue.jpg", "#1010e0", 0}};
  for (const Picture& p : pictures) {
    bool ok = false;
    mg::fftest::Run(std::string("convert -size 64x48 xc:'") + p.colour + "' '" + d + p.name + "'", &ok);
    ASSERT_TRUE(ok);
  }
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(view_->GetImageCount(), 3);
  auto shows = [this](int channel) {
    const Shown s = ShownFrame();
    if (s.rows.empty()) return false;
    const uint32_t p = s.rows[s.rows.size() / 2][s.rows[0].size() / 2];
    for (int c : {16, 8, 0})
      if ((c == channel) != (((p >> c) & 0xFF) > 180)) return false;
    return true;
  };

  ClickSlot(SlotOf("b-green.jpg"));
  Settle();
  ASSERT_TRUE(shows(8)) << "the clicked picture is not shown";
  // The middle slot goes: the view selects the one after it, and the
  // preview shows that one, not the deleted picture.
  main_->ActionDelete->Execute();
  Settle();
  ASSERT_EQ(view_->GetMultiSelectedCount(), 1);
  EXPECT_EQ(SlotOf("c-blue.jpg"), view_->GetMultiSelectedImage(0));
  EXPECT_TRUE(shows(0)) << "the preview still shows the deleted picture";
  // The last slot goes: the view selects the new last one.
  main_->ActionDelete->Execute();
  Settle();
  EXPECT_TRUE(shows(16)) << "the preview does not follow the selection";
  // Nothing left: the player closes and the player buttons rest.
  main_->ActionDelete->Execute();
  Settle();
  EXPECT_EQ(view_->GetImageCount(), 0);
  EXPECT_NE(Engine().State(), capture::es_PlayerOpen) << "the deleted picture stays in the preview";
  EXPECT_FALSE(main_->btnPlay->Enabled());
  EXPECT_FALSE(fs::exists(d + "a-red.jpg"));
}

// The snapshot button arms a burst that the next frames of the shown file
// serve. A clip that cannot open sends none: the press is dropped, not
// served by the next file opened, even a picture; and the clip's buttons
// show it stopped, so neither the button nor F3 asks for a snapshot of
// nothing.
TEST_F(BrowserPlaybackTest, ASnapshotOfAClipThatCannotOpenIsDroppedNotTakenOfTheNextFile) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + d + "red.jpg'", &ok);
  ASSERT_TRUE(ok);
  {
    std::string noise(2048, '\0');
    uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    std::ofstream(d + "broken.avi", std::ios::binary) << noise;
  }
  main_->VidCap->SetBurstCount(3);
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t broken = SlotOf("broken.avi"), picture = SlotOf("red.jpg");
  ASSERT_GE(broken, 0);
  ASSERT_GE(picture, 0);
  const std::vector<std::string> before = FilesUnder(d);
  // Pressed while the clip opens; the picture clicked once the refusal
  // was told, or at once, before it could be.
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "after the refusal" : "before the refusal");
    ClickSlot(broken);
    main_->btnBFShotFrame->Click();
    if (told) {
      Settle();
      ASSERT_NE(Engine().State(), capture::es_PlayerOpen);
      EXPECT_FALSE(main_->VidCap->BurstMode()) << "the press waits on for a frame";
      EXPECT_TRUE(main_->btnPlay->Enabled());
      for (controls::TPbButton* b : {main_->btnPause, main_->btnStop, main_->btnBFShotFrame})
        EXPECT_FALSE(b->Enabled()) << b->Name() << " is offered with nothing shown";
      win::SendMessage(main_->Handle(), win::WM_KEYDOWN, win::VK_F3, 0);
      EXPECT_FALSE(main_->VidCap->BurstMode()) << "F3 asked a snapshot of nothing";
    }
    ClickSlot(picture);
    Settle();
    ASSERT_EQ(Engine().State(), capture::es_PlayerOpen);
    Settle();
    EXPECT_EQ(FilesUnder(d), before) << "the press was served by the picture";
  }
}

// Sounds the column lists as clips (WMA in a .wmv, an MP3, one with its
// cover picture, or a WAVE named .avi): no frame comes to serve a snapshot, so Snapshot is greyed on them,
// stopped or playing, and neither the button nor F3 arms one. A snapshot
// armed all the same (as the button did) is dropped at Stop, at the clip's
// end and at a change of mode; left armed, the next mode's first frame
// would serve it.
TEST_F(BrowserPlaybackTest, ASoundNamedAsAClipOffersNoSnapshotAndLeavesNoneArmed) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  struct Sound {
    const char* name;
    const char* args;
  };
  const Sound sounds[] = {{"wma.wmv", "-f lavfi -i sine=d=1 -c:a wmav2 -f asf"},
                          {"mp3.avi", "-f lavfi -i sine=d=1 -c:a libmp3lame -f mp3"},
                          {"wav.avi", "-f lavfi -i sine=d=1 -c:a pcm_s16le -f wav"},
                          // A song's cover is no picture of the clip's.
                          {"cover.avi",
                           "-f lavfi -i sine=d=1 -f lavfi -i color=c=red:s=64x48:d=0.04 -map 0 -map 1 -frames:v 1 "
                           "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -f mp3"}};
  for (const Sound& sound : sounds) {
    ASSERT_TRUE(mg::fftest::MakeClip(d + sound.name, sound.args)) << sound.name;
    // The companion picture the column lists it through.
    bool ok = false;
    mg::fftest::Run("convert -size 80x60 xc:gray '" + d + fs::path(sound.name).stem().string() + ".jpg'", &ok);
    ASSERT_TRUE(ok);
  }
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const std::vector<std::string> before = FilesUnder(d);
  auto armed = [this] { return main_->VidCap->BurstMode(); };
  auto open = [&](const char* name) {
    const int32_t slot = SlotOf(name);
    ASSERT_GE(slot, 0) << name << " not listed";
    ClickSlot(slot);
    Settle();
    ASSERT_EQ(Engine().State(), capture::es_PlayerOpen) << name << " does not open";
  };
  for (const Sound& sound : sounds) {
    SCOPED_TRACE(sound.name);
    open(sound.name);
    EXPECT_TRUE(main_->btnPlay->Enabled());
    EXPECT_FALSE(main_->btnBFShotFrame->Enabled()) << "Snapshot is offered, stopped";
    main_->btnBFShotFrame->Click();
    EXPECT_FALSE(armed()) << "the button armed a snapshot, stopped";
    main_->btnPlay->Click();
    EXPECT_FALSE(main_->btnBFShotFrame->Enabled()) << "Snapshot is offered, playing";
    win::SendMessage(main_->Handle(), win::WM_KEYDOWN, win::VK_F3, 0);
    EXPECT_FALSE(armed()) << "F3 armed a snapshot, playing";
    main_->btnPause->Click();
    EXPECT_FALSE(main_->btnBFShotFrame->Enabled()) << "Snapshot is offered, paused";
    main_->VidCap->SetBurstMode(true);
    main_->btnStop->Click();
    EXPECT_FALSE(armed()) << "Stop left the snapshot armed";
  }
  // At the clip's end.
  open(sounds[2].name);
  main_->btnPlay->Click();
  main_->VidCap->SetBurstMode(true);
  for (int i = 0; i < 400 && !main_->btnPlay->Enabled(); ++i) Settle(1);
  ASSERT_TRUE(main_->btnPlay->Enabled()) << "the sound never ended";
  EXPECT_FALSE(armed()) << "the clip's end left the snapshot armed";
  // At a change of mode, into the camera's mode: nothing joins its album.
  open(sounds[0].name);
  main_->VidCap->SetBurstMode(true);
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_FALSE(armed()) << "the change of mode left the snapshot armed";
  Settle();
  EXPECT_EQ(FilesUnder(d), before) << "a picture nobody asked for was saved";
}

// A clip the player refuses in a show (a double click on it) is told, and
// its buttons show it stopped, as at a clip's end: the opening had set
// them to playing, with Pause, Stop and the snapshot offered for a clip
// that never came. The show goes on past it and ends, so that a click in
// the column shows a file again.
TEST_F(BrowserPlaybackTest, AClipRefusedInAShowLeavesThePlayerButtonsStopped) {
  const std::string d = GlobalVars().ODDefaultPath;
  fs::create_directories(d);
  WriteFile(d + "broken.avi", std::string(2048, 'b'));
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  const int32_t broken = SlotOf("broken.avi");
  ASSERT_GE(broken, 0);
  Select({broken});
  main_->imvViewerDblClick(view_);
  Tick(1500);
  Settle();
  ASSERT_NE(Engine().State(), capture::es_PlayerOpen);
  EXPECT_EQ(HintLines(), std::vector<std::string>{"The video " + d + "broken.avi cannot be read."});
  EXPECT_TRUE(main_->btnPlay->Enabled());
  for (controls::TPbButton* b : {main_->btnPause, main_->btnStop, main_->btnBFShotFrame})
    EXPECT_FALSE(b->Enabled()) << b->Name() << " is offered for a clip that never came";
  Tick(1500);
  EXPECT_TRUE(main_->PlayIdle) << "the show stays on the refused clip";
  EXPECT_FALSE(main_->tmrPlayMediaFiles->Enabled());
}

}  // namespace
