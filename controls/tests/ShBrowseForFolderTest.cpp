// The folder picker over the shell's folder browser, driven the way a user
// would: once the browser is up, keys and clicks go into the input queue
// and its modal loop handles them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>

#include "controls/tests/PickerDriver.h"
#include "controls/tests/UcTestUtil.h"
#include "controls/uc/JAMDialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/TreeView.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/win/Api.h"

using namespace controls;
using rtl::WideString;

namespace {

// Runs the picker's modal dialog inside each test. A script is installed first, Execute then
// blocks in the dialog's loop, and the script reads the live window into local variables and
// queues the key or click that ends the dialog. Expectations on those locals run after Execute
// returns, so a script that queues nothing to close the dialog would leave the test hanging. Paths
// are kept as UTF-8 under a scratch directory and converted where they meet the picker.
WideString W(const std::string& utf8) { return rtl::Utf8ToWide(utf8); }
std::string U(const WideString& w) { return rtl::WideToUtf8(w); }

class ShBrowseForFolderTest : public formstest::FormsFixture, public uctest::PickerDriver {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    // The last path belongs to the process, not to a picker, so it is reset to keep one test from
    // seeding the next.
    SetLastBrowsedPath(u"");
    root_ = dir_.Slashed() + "media";
    // Parents come first because mkdir makes one level at a time; the empty entry makes root_
    // itself.
    for (const char* d : {"", "/clips", "/clips/today"}) ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
  }

  // A wParam of 1 marks lParam as a path string rather than an item ID list. SendMessageW returns
  // only after the message is handled, so the local string lives long enough and callers can read
  // the new selection at once.
  static void Select(win::HWND dialog, const std::string& path) {
    const WideString w = W(path);
    win::SendMessageW(dialog, win::BFFM_SETSELECTIONW, 1, reinterpret_cast<win::LPARAM>(w.c_str()));
  }

  uctest::ScratchDir dir_;
  // Has no trailing delimiter, so it can be compared directly with the picker's Path.
  std::string root_;
};

TEST_F(ShBrowseForFolderTest, DefaultsPreselectMyComputerAndCancelLeavesPathAlone) {
  TShBrowseForFolder picker(nullptr);
  EXPECT_EQ(picker.Options(), TShBrowseFlags{bfNewDialogStyle});
  // bfNewDialogStyle is left out here, yet it reads back as set.
  picker.SetOptions(TShBrowseFlags{bfEditBox});
  EXPECT_EQ(picker.Options(), (TShBrowseFlags{bfNewDialogStyle, bfEditBox}));
  picker.SetOptions(TShBrowseFlags{bfNewDialogStyle});
  EXPECT_EQ(picker.RootedAt(), SF_DESKTOP);
  EXPECT_EQ(picker.Path(), u"");
  picker.SetTitle(u"Choose the storage folder \u0416");
  std::string selected, top, title;
  bool centred = false;
  int shows = 0, closes = 0;
  picker.OnShow = [&](forms::TObject*) { ++shows; };
  picker.OnClose = [&](forms::TObject*) { ++closes; };
  OnFirstChange(picker, [&] {
    win::HWND dialog = picker.DialogWindow();
    forms::TTreeView* tree = Tree(dialog);
    selected = tree->Selected()->Text();
    top = tree->Items()->GetFirstNode()->Text();
    win::RECT r{};
    win::GetWindowRect(dialog, &r);
    // Each half is rounded down separately, and the check has to round the same way: a width of
    // 301 on a 1024 screen gives 512 - 150 = 362, while (1024 - 301) / 2 would give 361.
    centred = r.left == forms::Screen->Width() / 2 - (r.right - r.left) / 2 &&
              r.top == forms::Screen->Height() / 2 - (r.bottom - r.top) / 2;
    // A selection made while browsing is forgotten on cancel.
    Select(dialog, root_ + "/clips");
    // Path follows the selection while the dialog is still open, before anything is confirmed.
    EXPECT_EQ(U(picker.Path()), root_ + "/clips");
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(top, "Desktop");
  EXPECT_EQ(selected, "My Computer");
  EXPECT_TRUE(centred);
  // One change is the initial selection and the other comes from Select; the driver counts both
  // but acts on the first alone.
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(picker.Path(), u"");
  EXPECT_EQ(LastBrowsedPath(), u"");
  EXPECT_EQ(picker.DialogWindow(), nullptr);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closes, 1);
}

TEST_F(ShBrowseForFolderTest, OkReturnsTheChosenFolderWithoutADelimiter) {
  TShBrowseForFolder picker(nullptr);
  picker.SetPath(W(root_ + "/clips"));
  picker.SetWindowTitle(u"Storage \u00e9");
  picker.SetDialogButtonCaption(u"Use \u0416");
  std::string preselected, caption, okCaption;
  OnFirstChange(picker, [&] {
    win::HWND dialog = picker.DialogWindow();
    preselected = U(picker.Path());
    forms::TTreeView* tree = Tree(dialog);
    caption = forms::FindControl(dialog)->Caption();
    okCaption = forms::FindControl(win::GetDlgItem(dialog, shell::kBrowseOkId))->Caption();
    // The user opens "clips" and picks "today".
    tree->Selected()->Expand(false);
    // "today" is the only folder made under "clips", so the first child is the right node.
    forms::TTreeNode* today = tree->Selected()->GetFirstChild();
    const forms::TRect r = today->DisplayRect(true);
    const win::POINT p = tree->ClientToScreen(forms::Point(r.left + 3, r.top + 3));
    // Clicks take screen coordinates and wait in the queue, so this one changes the selection
    // before the click on OK is handled.
    win::InjectClick(p.x, p.y);
    ClickOk(dialog);
  });
  EXPECT_TRUE(picker.Execute());
  EXPECT_EQ(preselected, root_ + "/clips");
  // Captions come back as UTF-8: U+00E9 is the bytes C3 A9, and U+0416 is D0 96.
  EXPECT_EQ(caption, "Storage \xc3\xa9");
  EXPECT_EQ(okCaption, "Use \xd0\x96");
  EXPECT_EQ(U(picker.Path()), root_ + "/clips/today");
  // The root keeps its one delimiter.
  picker.SetPath(u"/");
  // The first run used up the script and the change count, so both are set again before the second
  // Execute.
  OnFirstChange(picker, [&] { ClickOk(picker.DialogWindow()); });
  EXPECT_TRUE(picker.Execute());
  EXPECT_EQ(picker.Path(), u"/");
  // A new picker starts from the process-wide last path, which only the
  // virtual-object fallback sets.
  EXPECT_EQ(TShBrowseForFolder(nullptr).Path(), LastBrowsedPath());
}

TEST_F(ShBrowseForFolderTest, FileSystemOnlyDisablesOkOnMyComputer) {
  TShBrowseForFolder picker(nullptr);
  picker.SetOptions(TShBrowseFlags{bfNewDialogStyle, bfFileSystemOnly});
  // Each flag starts opposite to its expected value, so a script that never ran fails the test.
  bool okAtStart = true, okOnFolder = false, okBackOnMyComputer = true;
  OnFirstChange(picker, [&] {
    win::HWND dialog = picker.DialogWindow();
    okAtStart = OkEnabled(dialog);
    Select(dialog, root_);
    okOnFolder = OkEnabled(dialog);
    // My Computer has no path to select by, so the script selects "/" and then moves to its parent
    // node.
    win::SendMessageW(dialog, win::BFFM_SETSELECTIONW, 1, reinterpret_cast<win::LPARAM>(u"/"));
    forms::TTreeView* tree = Tree(dialog);
    tree->SetSelected(tree->Selected()->Parent());
    okBackOnMyComputer = OkEnabled(dialog);
    // OK is disabled: Enter and a click on it choose nothing.
    ClickOk(dialog);
    // The click on the disabled button leaves the dialog open, so Escape is what ends it.
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_FALSE(okAtStart);
  EXPECT_TRUE(okOnFolder);
  EXPECT_FALSE(okBackOnMyComputer);
  EXPECT_EQ(picker.Path(), u"");
}

TEST_F(ShBrowseForFolderTest, ChoosingMyComputerNamesNoFolder) {
  TShBrowseForFolder picker(nullptr);
  picker.SetPath(W(root_));
  OnFirstChange(picker, [&] {
    win::HWND dialog = picker.DialogWindow();
    win::SendMessageW(dialog, win::BFFM_SETSELECTIONW, 1, reinterpret_cast<win::LPARAM>(u"/"));
    forms::TTreeView* tree = Tree(dialog);
    tree->SetSelected(tree->Selected()->Parent());
    ClickOk(dialog);
  });
  // OK was clicked, but an item without a path counts as no choice, so the earlier path stays.
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(U(picker.Path()), root_);
}

TEST_F(ShBrowseForFolderTest, FolderNamesCannotBeEditedInTheTree) {
  TShBrowseForFolder picker(nullptr);
  bool editing = true;
  OnFirstChange(picker, [&] {
    forms::TTreeView* tree = Tree(picker.DialogWindow());
    // Sent straight to the tree rather than queued, so the key has been handled when IsEditing is
    // read.
    win::SendMessageW(tree->Handle(), win::WM_KEYDOWN, win::VK_F2, 0);
    editing = tree->IsEditing();
    // Closed here, so the Escape below ends the picker either way.
    if (editing) tree->Selected()->EndEdit(true);
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_FALSE(editing);
}

TEST_F(ShBrowseForFolderTest, PlacementFollowsDialogLeftAndTop) {
  TShBrowseForFolder picker(nullptr);
  picker.SetDialogLeft(100);
  EXPECT_EQ(picker.DialogLeft(), 100);
  int leftWhileOpen = -1, centredLeft = -1, movedLeft = -1, movedTop = -1;
  OnFirstChange(picker, [&] {
    win::HWND dialog = picker.DialogWindow();
    win::RECT r{};
    win::GetWindowRect(dialog, &r);
    // Top is still -1: centred.
    centredLeft = forms::Screen->Width() / 2 - (r.right - r.left) / 2;
    // With only one coordinate set, the open dialog reports its centred position instead of the
    // stored 100.
    leftWhileOpen = picker.DialogLeft();
    // Completes the pair, so the stored left of 100 takes effect while the dialog is open.
    picker.SetDialogTop(40);
    movedLeft = picker.DialogLeft();
    movedTop = picker.DialogTop();
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  picker.Execute();
  EXPECT_EQ(leftWhileOpen, centredLeft);
  EXPECT_EQ(movedLeft, 100);
  EXPECT_EQ(movedTop, 40);
  EXPECT_EQ(picker.DialogLeft(), 100);
  EXPECT_EQ(picker.DialogTop(), 40);
}

TEST_F(ShBrowseForFolderTest, RootedAtAFileSystemFolder) {
  TShBrowseForFolder picker(nullptr);
  picker.SetRootedAtFileSystemFolder(W(root_ + "/clips"));
  EXPECT_EQ(picker.RootedAt(), SF_FILESYSTEMFOLDER);
  std::string top;
  OnFirstChange(picker, [&] {
    top = Tree(picker.DialogWindow())->Items()->GetFirstNode()->Text();
    // Nothing is picked in the tree, so OK returns the folder preselected through SetPath.
    ClickOk(picker.DialogWindow());
  });
  picker.SetPath(W(root_ + "/clips/today"));
  EXPECT_TRUE(picker.Execute());
  EXPECT_EQ(top, "clips");
  EXPECT_EQ(U(picker.Path()), root_ + "/clips/today");
}

TEST_F(ShBrowseForFolderTest, AMissingRootFallsBackToRootedAt) {
  TShBrowseForFolder picker(nullptr);
  picker.SetRootedAtFileSystemFolder(W(root_ + "/gone"));
  // Set after the folder, because naming a root folder changes RootedAt as well, as the test above
  // shows.
  picker.SetRootedAt(SF_DRIVES);
  std::string top;
  OnFirstChange(picker, [&] {
    top = Tree(picker.DialogWindow())->Items()->GetFirstNode()->Text();
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(top, "My Computer");
}

}  // namespace
