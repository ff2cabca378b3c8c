// The thumbnail column of the shown main window under the pointer and in
// the capture events: the window moves from a press on the column with any
// button, on a thumbnail too, while clicks keep selecting and opening the
// file menu; the column scrolls to its end after every finished recording
// and snapshot; snapshots join it by the filter alone; the rename window's
// shape; the clipboard's file-list block, byte by byte.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/frmRename.h"
#include "app/tests/SimProgramTest.h"
#include "capture/VcDeviceManager.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Text.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace app;
using namespace state;
using apptest::WriteFile;
namespace fs = std::filesystem;

// No graph runs: the column's behaviour does not depend on a picture, and
// the recording events are called by hand.
class QuietCapture : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  bool StartPreview() override { return true; }
  bool Stop() override { return true; }
  void StopPreview() override {}
  void StopRecording() override {}
  void StopPlayer() override {}
  bool StartRecording() override { return true; }
  void SetBurstType(capture::TFrameCaptureDest) override {}
  void SetBurstMode(bool) override {}
  bool CaptureFrameTo(capture::TFrameCaptureDest, const String&) override { return true; }
};

class ColumnBoxes : public forms::TMessageBoxPresenter {
public:
  std::vector<std::string> texts;
  int MessageBox(win::HWND, const String& text, const String&, win::UINT) override {
    texts.push_back(text);
    return forms::IDOK;
  }
};

// The program's own message dialogs (what it tells of a recording it
// could not finish) are answered OK.
class ColumnDialogs : public forms::TDialogPresenter {
public:
  int ShowDialog(forms::TCustomForm*) override { return forms::mrOk; }
};

class ColumnTest : public apptest::SimProgramTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    PlugSimDevices();
    main_ = StartProgram(exe_, false);
    main_->SetCapture(std::make_unique<QuietCapture>(main_->VidCap));
    view_ = main_->imvViewer;
    main_->Show();
    forms::Application->ProcessMessages();
  }
  void TearDown() override {
    EndProgramAndUnplug();
    AppTest::TearDown();
  }

  // The other-devices mode over `count` pictures in its Default album.
  void EnterWithPictures(int count) {
    const std::string d = GlobalVars().ODDefaultPath;
    for (int i = 0; i < count; ++i) WriteFile(d + "p" + std::to_string(100 + i) + ".jpg", "p");
    main_->ActionOtherDeviceCapture->Execute();
    forms::Application->ProcessMessages();
    ASSERT_EQ(view_->GetImageCount(), count);
  }
  // A screen point well inside slot `slot`, or for -1 low in the column,
  // below every thumbnail.
  win::POINT PointOn(int32_t slot) const {
    if (slot < 0) {
      const forms::TPoint low{view_->ClientWidth() / 2, view_->ClientHeight() - 40};
      EXPECT_EQ(view_->ImageAtPos(low.x, low.y), -1);
      return view_->ClientToScreen(low);
    }
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < view_->ClientHeight(); ++y)
      for (int x = 0; x < view_->ClientWidth(); ++x)
        if (view_->ImageAtPos(x, y) == slot) sx += x, sy += y, ++n;
    if (n == 0) ADD_FAILURE() << "slot " << slot << " is not on the column";
    return view_->ClientToScreen(
        forms::TPoint{static_cast<int>(sx / std::max(n, 1L)), static_cast<int>(sy / std::max(n, 1L))});
  }
  win::RECT WindowRect() const {
    win::RECT r{};
    win::GetWindowRect(main_->Handle(), &r);
    return r;
  }
  std::vector<int32_t> Selected() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < view_->GetMultiSelectedCount(); ++i) out.push_back(view_->GetMultiSelectedImage(i));
    return out;
  }

  rtl::ScopedVirtualClock clock_;
  ColumnBoxes boxes_;
  forms::ScopedMessageBoxPresenter boxPresenter_{&boxes_};
  ColumnDialogs dialogs_;
  forms::ScopedDialogPresenter dialogPresenter_{&dialogs_};
  TfrmMain* main_ = nullptr;
  imaging::TImgKitMView* view_ = nullptr;
};

// Pressing on the column and moving the pointer moves the window, with
// every button and on a thumbnail as beside them; the window follows the
// pointer from the press point. A press that does not move stays a click.
TEST_F(ColumnTest, APressOnTheColumnMovesTheWindowWithAnyButtonAlsoOnAThumbnail) {
  EnterWithPictures(2);
  int menus = 0;
  main_->mnuFile->OnPopup = [&menus](forms::TObject*) {
    ++menus;
    win::InjectKeyPress(win::VK_ESCAPE);  // closes the menu's loop
  };
  struct Case {
    int button;  // 0 left, 1 right, 2 middle
    int32_t slot;
  };
  int way = 1;  // back and forth, so the window stays on the screen
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{0, -1}, Case{1, -1}, Case{2, -1}}) {
    SCOPED_TRACE("button " + std::to_string(c.button) + " on slot " + std::to_string(c.slot));
    way = -way;
    const win::RECT before = WindowRect();
    const win::POINT p = PointOn(c.slot);
    win::InjectMouseMove(p.x, p.y);
    win::InjectMouseButton(c.button, true);
    win::InjectMouseMove(p.x + 10 * way, p.y + 5 * way);
    win::InjectMouseMove(p.x + 30 * way, p.y + 20 * way);
    win::InjectMouseButton(c.button, false);
    forms::Application->ProcessMessages();
    const win::RECT after = WindowRect();
    EXPECT_EQ(after.left - before.left, 30 * way);
    EXPECT_EQ(after.top - before.top, 20 * way);
    EXPECT_EQ(win::GetCapture(), nullptr);
    EXPECT_EQ(menus, 0) << "a move is no click";
  }

  // Clicks without moving: the left button selects, the right one opens
  // the file menu; the window stays.
  view_->DeselectAll();
  const win::RECT before = WindowRect();
  win::POINT p = PointOn(1);
  win::InjectClick(p.x, p.y, 0);
  forms::Application->ProcessMessages();
  EXPECT_EQ(Selected(), std::vector<int32_t>{1});
  p = PointOn(0);
  win::InjectClick(p.x, p.y, 1);
  forms::Application->ProcessMessages();
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(Selected(), std::vector<int32_t>{0});
  // A jitter below the system's drag distance is still a click.
  win::InjectMouseMove(p.x, p.y);
  win::InjectMouseButton(1, true);
  win::InjectMouseMove(p.x + 1, p.y + 1);
  win::InjectMouseButton(1, false);
  forms::Application->ProcessMessages();
  EXPECT_EQ(menus, 2);
  const win::RECT after = WindowRect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

// Every finished recording scrolls the column to its end, whether its
// files could be renamed and shown or not.
TEST_F(ColumnTest, EveryFinishedRecordingScrollsTheColumnToItsEnd) {
  EnterWithPictures(40);
  const std::string d = GlobalVars().ODDefaultPath;
  view_->SetViewXY(0, view_->ContentHeight());
  const int32_t bottom = view_->ViewY();
  ASSERT_GT(bottom, 0) << "the column must be taller than its window";
  struct Case {
    const char* what;
    bool video, companion, success;
    uint8_t filter;
  };
  int n = 0;
  for (const Case& c : {Case{"renamed and shown", true, true, true, 3}, Case{"video missing", false, true, true, 3},
                        Case{"companion missing", true, false, true, 3}, Case{"not completed", true, true, false, 3},
                        Case{"videos filtered out", true, true, true, 1}}) {
    SCOPED_TRACE(c.what);
    GlobalVars().ODFilter = c.filter;
    const std::string base = d + "File" + std::to_string(9000 + ++n);
    if (c.video) WriteFile(base + ".avi", "v");
    if (c.companion) WriteFile(base + ".jpg", "p");
    view_->SetViewXY(0, 0);
    ASSERT_EQ(view_->ViewY(), 0);
    main_->VidCapRecordingCompleted(nullptr, base + ".avi", c.success);
    EXPECT_GE(view_->ViewY(), bottom);
  }
}

// A snapshot joins the column when the mode's filter shows pictures,
// whatever folder it was written to; the column scrolls to its end in
// every case. Recordings still join only from the folder shown.
TEST_F(ColumnTest, ASnapshotJoinsByThePictureFilterWhereverItWasWritten) {
  EnterWithPictures(40);
  const std::string d = GlobalVars().ODDefaultPath;
  const std::string elsewhere = root_ + "/elsewhere/";
  struct Case {
    std::string file;
    uint8_t filter;
    bool joins;
  };
  for (const Case& c :
       {Case{d + "Shot1.jpg", 3, true}, Case{elsewhere + "Shot2.jpg", 3, true}, Case{elsewhere + "Shot3.bmp", 1, true},
        Case{elsewhere + "Shot4.jpg", 2, false}, Case{d + "Shot5.jpg", 0, false}}) {
    SCOPED_TRACE(c.file + " filter " + std::to_string(c.filter));
    GlobalVars().ODFilter = c.filter;
    WriteFile(c.file, "s");
    const int32_t count = view_->GetImageCount();
    view_->SetViewXY(0, 0);
    main_->VidCapFrameCaptureCompleted(nullptr, {}, capture::fc_JpegFile, c.file, true);
    forms::Application->ProcessMessages();
    ASSERT_EQ(view_->GetImageCount(), count + (c.joins ? 1 : 0));
    if (c.joins) {
      EXPECT_EQ(view_->GetImageFileName(count), c.file);
      EXPECT_EQ(rtl::WideToUtf8(view_->GetImageBottomText(count)->Caption()), fs::path(c.file).filename().string());
    }
    EXPECT_GT(view_->ViewY(), 0);
  }
  // A recording that went to another folder (the day's alarm folder) does
  // not join the album's column.
  GlobalVars().ODFilter = 3;
  WriteFile(elsewhere + "Alarm1.avi", "v");
  WriteFile(elsewhere + "Alarm1.jpg", "p");
  const int32_t count = view_->GetImageCount();
  main_->VidCapRecordingCompleted(nullptr, elsewhere + "Alarm1.avi", true);
  EXPECT_EQ(view_->GetImageCount(), count);
}

// A finished alarm recording (in the day's alarm folder) joins the column
// exactly where a refresh (F5) would list it: with "All", which shows the
// alarm folders beside the other devices' albums, and not with "Default"
// or an album. After the recording the column holds what F5 then shows.
TEST_F(ColumnTest, AnAlarmRecordingJoinsTheColumnWhereARefreshWouldListIt) {
  EnterWithPictures(3);
  TGlobalVars& g = GlobalVars();
  const std::string trip = g.ODRootPath + "Trip/";
  fs::create_directories(trip);
  auto slots = [this] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < view_->GetImageCount(); ++i)
      out.push_back(view_->GetImageFileName(i) + " | " + rtl::WideToUtf8(view_->GetImageBottomText(i)->Caption()));
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* what;
    int32_t index;
    std::string album;
    bool joins;
  };
  int n = 0;
  for (const Case& c : {Case{"All", 0, g.ODDefaultPath, true}, Case{"Default", 1, g.ODDefaultPath, false},
                        Case{"an album", 2, trip, false}}) {
    SCOPED_TRACE(c.what);
    g.ODFilter = 3;
    g.OD_PathIndex = c.index;
    g.OD_Path = c.album;
    main_->VidCap->SetStoragePath(c.album);
    main_->RefreshBrowser();
    const size_t before = slots().size();
    const std::string base = g.TodayAlarmVideoPath + "AlarmVideoFile" + std::to_string(++n);
    WriteFile(base + ".avi", "v");
    WriteFile(base + ".jpg", "p");
    main_->VidCapRecordingCompleted(nullptr, base + ".avi", true);
    const std::vector<std::string> shown = slots();
    EXPECT_EQ(shown.size(), before + (c.joins ? 1 : 0));
    main_->RefreshBrowser();
    EXPECT_EQ(shown, slots()) << "the column differs from what F5 shows";
  }
  // Listed by a refresh while its stop's compression still ran, under its
  // first name, in the capture mode or in the browser the user went to:
  // the recording keeps its one slot, which follows it to its final name.
  for (const bool browsing : {false, true}) {
    SCOPED_TRACE(browsing ? "Browse Files, All" : "capture mode, All");
    g.OD_PathIndex = 0;
    g.OD_Path = g.ODDefaultPath;
    main_->VidCap->SetStoragePath(g.ODDefaultPath);
    if (browsing) {
      main_->ActionFileBrowse->Execute();
      main_->SelectBrowseSource(mmOD);
    }
    const std::string base = g.TodayAlarmVideoPath + "AlarmVideoFile" + std::to_string(++n);
    WriteFile(base + ".avi", "v");
    WriteFile(base + ".jpg", "p");
    main_->RefreshBrowser();
    const std::vector<std::string> listed = slots();
    ASSERT_NE(std::find(listed.begin(), listed.end(), base + ".jpg | " + fs::path(base).filename().string() + ".avi"),
              listed.end());
    main_->VidCapRecordingCompleted(nullptr, base + ".avi", true);
    const std::vector<std::string> shown = slots();
    EXPECT_EQ(shown.size(), listed.size());
    main_->RefreshBrowser();
    EXPECT_EQ(shown, slots()) << "the column differs from what F5 shows";
  }
}

// The rename window is a small tool window of a fixed client size with the
// skinned (flat-framed) edit.
TEST_F(ColumnTest, TheRenameWindowIsASmallToolWindowWithTheSkinnedEdit) {
  TfrmRename dialog(main_);
  dialog.HandleNeeded();
  win::RECT client{};
  win::GetClientRect(dialog.Handle(), &client);
  EXPECT_EQ(client.right - client.left, 334);
  EXPECT_EQ(client.bottom - client.top, 78);
  EXPECT_EQ(dialog.BorderStyle(), forms::bsToolWindow);
  EXPECT_TRUE(win::GetWindowLongA(dialog.Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOOLWINDOW);
  // The skinned edit draws its own two-pixel frame, not the sunken one.
  ASSERT_NE(dynamic_cast<controls::TstyEdit*>(static_cast<forms::TComponent*>(dialog.txtRename)), nullptr);
  EXPECT_FALSE(win::GetWindowLongA(dialog.txtRename->Handle(), win::GWL_EXSTYLE) & win::WS_EX_CLIENTEDGE);
  EXPECT_EQ(dialog.txtRename->BorderWidth(), 2);
  // Every control lies inside the client area.
  for (forms::TControl* c : std::initializer_list<forms::TControl*>{dialog.txtRename, dialog.btnOK, dialog.btnCancel}) {
    EXPECT_GE(c->Left(), 0) << c->Name();
    EXPECT_GE(c->Top(), 0) << c->Name();
    EXPECT_LE(c->Left() + c->Width(), 334) << c->Name();
    EXPECT_LE(c->Top() + c->Height(), 78) << c->Name();
  }
  // The name goes in selected and comes back as typed.
  dialog.SetOldName("clip.avi");
  EXPECT_EQ(dialog.txtRename->SelLength(), 8);
  dialog.txtRename->SetText("other.avi");
  EXPECT_EQ(dialog.GetNewName(), "other.avi");
}

// The file-list block on the clipboard, byte by byte: one name is ended
// by the block's zero tail alone; several are each ended by a zero, the
// list by one more.
TEST_F(ColumnTest, TheClipboardFileListBlockHasItsLayoutByteByByte) {
  auto header = [] {
    return std::vector<uint8_t>{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  };
  auto utf16 = [](std::vector<uint8_t>& out, std::u16string s) {
    for (char16_t c : s) {
      out.push_back(static_cast<uint8_t>(c & 0xFF));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  };
  struct Case {
    std::vector<String> files;
    std::vector<uint8_t> block;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> one = header();
    utf16(one, u"/v/\u00e9t\u00e9.jpg");  // 10 characters, no zero of their own
    one.insert(one.end(), 8, 0);
    ASSERT_EQ(one.size(), 20u + 20u + 8u);
    cases.push_back({{"/v/\xc3\xa9t\xc3\xa9.jpg"}, one});
  }
  {
    std::vector<uint8_t> two = header();
    utf16(two, u"/v/a.avi");
    two.insert(two.end(), 2, 0);
    utf16(two, u"/v/a.jpg");
    two.insert(two.end(), 4, 0);  // the second name's zero and the list's
    two.insert(two.end(), 8, 0);
    ASSERT_EQ(two.size(), 20u + 2u * 19u + 8u);
    cases.push_back({{"/v/a.avi", "/v/a.jpg"}, two});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    EXPECT_EQ(BuildDropFiles(c.files), c.block);
    ASSERT_TRUE(main_->CopyFilesToClipboard(c.files));
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    const win::HGLOBAL drop = win::GetClipboardData(win::CF_HDROP);
    ASSERT_TRUE(drop);
    ASSERT_EQ(win::GlobalSize(drop), c.block.size());
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(drop));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.block.size()), c.block);
    win::GlobalUnlock(drop);
    win::CloseClipboard();
  }
}

}  // namespace
