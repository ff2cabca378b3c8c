#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/frmErrorHint.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Input.h"
#include "platform/win/Monitors.h"
#include "platform/win/Styles.h"
#include "platform/win/Window.h"
#include "state/Globals.h"
#include "state/ResStr.h"

namespace {

using namespace forms;
using app::TfrmHint;

class HintWindowTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    SetHintText("");
  }
  static void SetHintText(const String& text) {
    std::lock_guard lock(state::GlobalVars().SharedLock);
    state::GlobalVars().HintText = text;
  }
  static rtl::TStrings* Lines(TfrmHint* h) { return h->MemoErrorHint()->Lines(); }
};

TEST_F(HintWindowTest, CaptionSizeAndAnEmptyGreyMemoFillingIt) {
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  EXPECT_EQ(h->Caption(), "Hint");
  EXPECT_EQ(h->Width(), 575);
  EXPECT_EQ(h->Height(), 336);
  EXPECT_EQ(h->BorderIcons(), (TBorderIcons{biSystemMenu, biMinimize}));
  TMemo* memo = h->MemoErrorHint();
  EXPECT_EQ(memo->Name(), "MemoErrorHint");
  EXPECT_EQ(memo->Align(), alClient);
  EXPECT_EQ(memo->ScrollBars(), ssNone) << "nothing to scroll yet";
  EXPECT_EQ(memo->BoundsRect(), h->ClientRect());
  EXPECT_EQ(Lines(h.get())->Count(), 0);
  EXPECT_FALSE(h->Visible()) << "made hidden";
}

// In the work area's bottom-right corner, not in the middle of the screen
// where the main window's start page has its buttons.
TEST_F(HintWindowTest, ShowsInTheBottomRightCornerOfTheWorkArea) {
  win::SetMonitorLayout({{Rect(0, 0, 1024, 768), Rect(0, 0, 1000, 740)}});
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  h->ShowHintText("Failure to connect to the FTP server\r");
  win::SetMonitorLayout({});
  EXPECT_EQ(h->Left() + h->Width(), 1000);
  EXPECT_EQ(h->Top() + h->Height(), 740);
  // A later hint leaves the window where it is (the user may have moved it).
  h->SetBounds(10, 20, h->Width(), h->Height());
  h->ShowHintText("Send an e-mail failure!\r");
  EXPECT_EQ(h->Left(), 10);
  EXPECT_EQ(h->Top(), 20);
}

// A line added where the window stands (the first mail through after a
// failure) grows it downwards; placed just above the main window's
// buttons, it would then hide them. It moves clear of them, unless the user
// put it there.
TEST_F(HintWindowTest, ALineAddedLaterKeepsTheWindowOffTheButtons) {
  win::SetMonitorLayout({{Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 768)}});
  const TRect buttons = Rect(618, 536, 1012, 580);
  const std::vector<TRect> keepClear{buttons};
  auto overlaps = [](const TRect& a, const TRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (bool movedByUser : {false, true}) {
    SCOPED_TRACE(movedByUser ? "moved by the user" : "placed by the program");
    std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
    for (int i = 0; i < 12; ++i)
      h->ShowHintText("Connecting mail server, please check mail settings! (" + std::to_string(i) + ")\r", {},
                      keepClear);
    ASSERT_FALSE(overlaps(h->BoundsRect(), buttons)) << "placed on the buttons when shown";
    if (movedByUser) h->SetBounds(h->Left() - 40, buttons.top - h->Height(), h->Width(), h->Height());
    const TPoint before{h->Left(), h->Top()};
    h->AddLine("Send success", keepClear);
    EXPECT_EQ(Lines(h.get())->Get(Lines(h.get())->Count() - 1), "Send success");
    if (movedByUser) {
      EXPECT_EQ(h->Left(), before.x) << "the user's place";
      EXPECT_EQ(h->Top(), before.y) << "the user's place";
    } else {
      EXPECT_FALSE(overlaps(h->BoundsRect(), buttons)) << "grown over the buttons: " << h->Top() << "+" << h->Height();
    }
  }
  win::SetMonitorLayout({});
}

// Only minimised and restored: neither the greyed maximise box nor a
// double click on the caption maximises it.
TEST_F(HintWindowTest, TheWindowCannotBeMaximised) {
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  h->ShowHintText("Send an e-mail failure!\r");
  Pump();
  const win::HWND hwnd = h->Handle();
  EXPECT_EQ(win::GetWindowLongA(hwnd, win::GWL_STYLE) & win::WS_MAXIMIZEBOX, 0);
  win::RECT r;
  win::GetWindowRect(hwnd, &r);
  const int captionY = r.top + 12;
  int maxBoxX = -1;
  for (int x = r.right - 4; x > r.right - 120 && maxBoxX < 0; --x)
    if (win::SendMessageA(hwnd, win::WM_NCHITTEST, 0, win::MAKELPARAM(x, captionY)) == win::HTMAXBUTTON) maxBoxX = x;
  ASSERT_GE(maxBoxX, 0) << "no maximise box drawn";
  auto click = [](int x, int y) {
    win::InjectMouseMove(x, y);
    win::InjectMouseButton(0, true);
    win::InjectMouseButton(0, false);
    Pump();
  };
  click(maxBoxX, captionY);
  EXPECT_FALSE(win::IsZoomed(hwnd)) << "the maximise box";
  click(r.left + 60, captionY);
  click(r.left + 60, captionY);
  EXPECT_FALSE(win::IsZoomed(hwnd)) << "a double click on the caption";
}

TEST_F(HintWindowTest, EveryShowAddsOneLineAndKeepsTheOldOnes) {
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  h->ShowHintText("Do not have enough space!\r");
  h->ShowHintText("Failure to connect to the FTP server\r\n");
  h->ShowHintText("");
  ASSERT_EQ(Lines(h.get())->Count(), 3);
  EXPECT_EQ(Lines(h.get())->Get(0), "Do not have enough space!") << "the closing line break adds no empty line";
  EXPECT_EQ(Lines(h.get())->Get(1), "Failure to connect to the FTP server");
  EXPECT_EQ(Lines(h.get())->Get(2), "");
  EXPECT_TRUE(h->Visible());

  // Shown any other way, the window adds the record's current text.
  h->Close();
  SetHintText("Send an e-mail failure!\r");
  h->Show();
  ASSERT_EQ(Lines(h.get())->Count(), 4);
  EXPECT_EQ(Lines(h.get())->Get(3), "Send an e-mail failure!");
}

// A server that keeps failing reports with every retry while alarms last:
// the window keeps the newest lines, up to its cap.
// One or two lines make a small window that still shows each whole; many
// lines or a long one make it no bigger than its full size.
TEST_F(HintWindowTest, TheWindowFitsItsLines) {
  const String longLine = "C:" + String(200, 'x');
  const struct {
    const char* name;
    std::vector<String> lines;
    bool fullWidth, fullHeight;
  } cases[] = {
      {"one line", {"Do not have enough space!"}, false, false},
      {"two lines", {"Do not have enough space!", "Send an e-mail failure!"}, false, false},
      {"a long line", {longLine}, true, false},
      {"many lines", std::vector<String>(40, "Upload Fail !"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
    for (const auto& line : c.lines) h->ShowHintText(line + "\r");
    EXPECT_EQ(h->Width() == app::kHintMaxWidth, c.fullWidth) << h->Width();
    EXPECT_EQ(h->Height() == app::kHintMaxHeight, c.fullHeight) << h->Height();
    EXPECT_LE(h->Width(), app::kHintMaxWidth);
    EXPECT_LE(h->Height(), app::kHintMaxHeight);
    EXPECT_GE(h->Width(), app::kHintMinWidth);
    // What fits shows whole: the widest line and every line fit the memo.
    TBitmap measure;
    measure.Canvas()->Font()->Assign(h->MemoErrorHint()->Font());
    if (!c.fullWidth) {
      for (const auto& line : c.lines) EXPECT_LT(measure.Canvas()->TextWidth(line), h->MemoErrorHint()->ClientWidth());
    }
    if (!c.fullHeight) {
      EXPECT_LE(static_cast<int>(c.lines.size()) * measure.Canvas()->TextHeight("Ag"),
                h->MemoErrorHint()->ClientHeight());
    }
    // A scroll bar only when there is something to scroll, and every line
    // kept through the change.
    const auto style = static_cast<win::DWORD>(win::GetWindowLongPtr(h->MemoErrorHint()->Handle(), win::GWL_STYLE));
    EXPECT_EQ((style & win::WS_VSCROLL) != 0, c.fullHeight);
    EXPECT_EQ(Lines(h.get())->Count(), static_cast<int>(c.lines.size()));
  }
}

// A text that breaks its line shows each line as a line of the list, with
// no box for the break: a language file's "#13" (CR LF once loaded) and the
// built-in English texts' CR alike.
TEST_F(HintWindowTest, EachLineOfATextIsALineOfTheList) {
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  h->ShowHintText("Before.");
  h->ShowHintText(state::FixLineBreaks("Failure to connect to the FTP server,#13please check the FTP settings!") +
                  "\r");
  h->ShowHintText(String(state::FindLanguageText(state::IDS_MOTIONDETECTION_FTPCONNECTFAIL())->English) + "\r");
  h->ShowHintText("One\n\rTwo");
  const std::vector<String> want = {"Before.",
                                    "Failure to connect to the FTP server,",
                                    "please check the FTP settings!",
                                    "Failure to connect to the FTP server,",
                                    "please check the FTP settings!",
                                    "One",
                                    "",
                                    "Two"};
  ASSERT_EQ(Lines(h.get())->Count(), static_cast<int32_t>(want.size())) << Lines(h.get())->Text();
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Lines(h.get())->Get(static_cast<int32_t>(i)), want[i]) << i;
}

TEST_F(HintWindowTest, TheListKeepsTheNewestLinesUpToItsCap) {
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  const int total = app::kMaxHintLines + 250;
  for (int i = 0; i < total; ++i) h->ShowHintText("failure " + std::to_string(i) + "\r");
  ASSERT_EQ(Lines(h.get())->Count(), app::kMaxHintLines);
  EXPECT_EQ(Lines(h.get())->Get(0), "failure 250");
  EXPECT_EQ(Lines(h.get())->Get(app::kMaxHintLines - 1), "failure " + std::to_string(total - 1));
}

}  // namespace

namespace {

// As a message box: with the keyboard in it, Ctrl+C copies every line
// (only the selection when there is one), Return and Escape close it.
TEST_F(HintWindowTest, ReturnOrEscapeClosesItAndCtrlCCopiesItsText) {
  for (win::UINT closer : {win::VK_RETURN, win::VK_ESCAPE}) {
    SCOPED_TRACE(closer);
    std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
    h->ShowHintText("Do not have enough space!\r");
    h->ShowHintText("Send an e-mail failure!\r");
    ASSERT_TRUE(h->Visible());
    h->MemoErrorHint()->SetFocus();
    Pump();
    auto ctrlC = [] {
      win::InjectKey(win::VK_CONTROL, true);
      win::InjectKeyPress('C');
      win::InjectKey(win::VK_CONTROL, false);
      Pump();
    };
    ctrlC();
    EXPECT_EQ(formstest::ClipboardText(), "Do not have enough space!\r\nSend an e-mail failure!\r\n");
    h->MemoErrorHint()->SetSelStart(3);
    h->MemoErrorHint()->SetSelLength(3);
    ctrlC();
    EXPECT_EQ(formstest::ClipboardText(), "not");
    Key(closer);
    EXPECT_FALSE(h->Visible());
    // Shown again with the next hint, its lines kept.
    h->ShowHintText("Send success\r");
    EXPECT_TRUE(h->Visible());
    EXPECT_EQ(Lines(h.get())->Count(), 3);
  }
}

// Where no place clear of the main window's controls is left, the window
// stands over the main window, centred, not in a corner of the screen
// across the main window's title strip.
TEST_F(HintWindowTest, WithNoFreePlaceItStandsOverItsOwner) {
  win::SetMonitorLayout({{Rect(0, 0, 800, 600), Rect(0, 0, 800, 600)}});
  std::unique_ptr<TForm> owner(new TForm(nullptr));
  owner->SetBounds(80, 60, 640, 480);
  owner->Show();
  // The owner's controls fill it, and the screen around it is kept clear
  // too (other windows).
  const std::vector<TRect> keepClear{Rect(80, 90, 720, 540), Rect(0, 0, 800, 60), Rect(0, 540, 800, 600),
                                     Rect(0, 0, 80, 600), Rect(720, 0, 800, 600)};
  std::unique_ptr<TfrmHint> h(new TfrmHint(nullptr));
  h->ShowHintText("Do not have enough space! /media/small/ has 2 MB free; 500 MB are needed.\r", owner->Handle(),
                  keepClear);
  win::SetMonitorLayout({});
  const TRect r = h->BoundsRect();
  EXPECT_NEAR(r.left + r.right, 80 + 720, 1) << r.left << ".." << r.right;
  EXPECT_NEAR(r.top + r.bottom, 60 + 540, 1) << r.top << ".." << r.bottom;
}

// Read right to left, each path keeps its own order.
TEST_F(HintWindowTest, RightToLeftLinesKeepTheirPathsInOrder) {
  const String english = "The picture /tmp/my album/junk.jpg cannot be read.";
  std::unique_ptr<TfrmHint> ltr(new TfrmHint(nullptr));
  ltr->ShowHintText(english + "\r");
  EXPECT_EQ(Lines(ltr.get())->Get(0), english);
  const String line = "\xd7\x9c\xd7\x90 \xd7\xa0\xd7\x99\xd7\xaa\xd7\x9f: /tmp/my album/junk.jpg.";
  std::unique_ptr<TfrmHint> rtl(new TfrmHint(nullptr));
  rtl->ShowHintText(line + "\r");
  rtl->AddLine("second\r", {});
  ASSERT_EQ(Lines(rtl.get())->Count(), 2);
  EXPECT_EQ(Lines(rtl.get())->Get(0), IsolatePaths(line));
  EXPECT_NE(IsolatePaths(line), line);
}

}  // namespace
