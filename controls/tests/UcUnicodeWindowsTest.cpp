// The trap between a Unicode window and the class library's 8-bit message
// handling: characters above U+00FF, text both ways, window re-creation,
// the notify format, and a control freed while its message runs.
#include <gtest/gtest.h>

#include <string>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcControls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcStdCtrls.h"
#include "controls/uc/UcSysUtils.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

using namespace controls;

namespace {

// An edit whose window is the Unicode twin of the system's edit.
class TTrapTestEdit : public forms::TEdit {
public:
  using forms::TEdit::TEdit;

protected:
  void CreateWindowHandle(const forms::TCreateParams& params) override { CreateUnicodeHandle(this, params, u"EDIT"); }
};

std::u16string TrapWindowText(win::HWND hwnd) {
  char16_t buffer[256] = {};
  win::GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

class UcUnicodeWindowsTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form_ = new TUcForm(nullptr);
    form_->SetBounds(40, 40, 300, 160);
    edit_ = new TTrapTestEdit(form_);
    edit_->SetParent(form_);
    edit_->SetBounds(10, 10, 200, 24);
    form_->Show();
    win::SetActiveWindow(form_->Handle());
    edit_->SetFocus();
    Pump();
  }
  void TearDown() override {
    delete form_;
    FormsFixture::TearDown();
  }
  TUcForm* form_ = nullptr;
  TTrapTestEdit* edit_ = nullptr;
};

TEST_F(UcUnicodeWindowsTest, TheKeyHandlerSeesThePlaceholderAndTheWindowTheCharacter) {
  // The system's edit keeps its text in the ANSI code page, UTF-8 here.
  ASSERT_TRUE(win::IsWindowUnicode(edit_->Handle()));
  struct Case {
    const char* name;
    win::WPARAM typed;
    char replaceWith;  // 0: the handler leaves the key alone
    unsigned seen;
    std::u16string shown;
  } cases[] = {
      {"Cyrillic", 0x0444, 0, 0xFF, u"\u0444"},
      {"CJK", 0x4E2D, 0, 0xFF, u"\u4e2d"},
      {"Latin-1 takes the plain path", 0x00E9, 0, 0xE9, u"\u00e9"},
      {"ASCII", 'a', 0, 'a', u"a"},
      {"replaced by the handler", 0x0444, 'x', 0xFF, u"x"},
      // Anything above the character's unit came from no keyboard: the
      // unit itself arrives, nothing is raised.
      {"noise above the unit", (win::WPARAM{0x1234} << 32) | 0x0444, 0, 0xFF, u"\u0444"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_->SetText("");
    unsigned seen = 0;
    edit_->OnKeyPress = [&](forms::TObject*, char& key) {
      seen = static_cast<unsigned char>(key);
      if (c.replaceWith) key = c.replaceWith;
    };
    win::PostMessageW(edit_->Handle(), win::WM_CHAR, c.typed, 1);
    Pump();
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(TrapWindowText(edit_->Handle()), c.shown);
  }
}

TEST_F(UcUnicodeWindowsTest, TextTravelsBothWaysThroughTheTrap) {
  uctest::AnsiCodePage cp1252(1252);
  // Wide text set on the window reaches the class library as 8-bit text
  // and the window whole.
  win::SetWindowTextW(form_->Handle(), u"\u0416\u0443\u043a x");
  EXPECT_EQ(form_->forms::TForm::Caption(), "??? x");
  EXPECT_EQ(TrapWindowText(form_->Handle()), u"\u0416\u0443\u043a x");
  EXPECT_EQ(form_->Caption(), u"\u0416\u0443\u043a x");
  // The class library's 8-bit text reaches the window converted.
  form_->forms::TForm::SetCaption("caf\xe9");
  EXPECT_EQ(TrapWindowText(form_->Handle()), u"caf\u00e9");
  EXPECT_EQ(form_->forms::TForm::Caption(), "caf\xe9");
  EXPECT_EQ(win::GetWindowTextLengthW(form_->Handle()), 4);
  EXPECT_EQ(win::GetWindowTextLengthA(form_->Handle()), 4);
}

TEST_F(UcUnicodeWindowsTest, ARecreatedWindowKeepsTheWideCaptionAndTheTrap) {
  uctest::AnsiCodePage cp1252(1252);
  form_->SetCaption(u"\u0424\u043e\u0440\u043c\u0430 \u4e2d");
  const win::HWND oldForm = form_->Handle();
  form_->SetBorderStyle(forms::bsDialog);
  form_->RecreateWnd();
  Pump();
  ASSERT_NE(form_->Handle(), oldForm);
  EXPECT_EQ(TWinControlTrap::OfWindow(oldForm), nullptr);
  ASSERT_NE(TWinControlTrap::OfWindow(form_->Handle()), nullptr);
  EXPECT_EQ(TWinControlTrap::OfWindow(form_->Handle())->Control(), form_);
  EXPECT_EQ(TWinControlTrap::PendingCount(), 0);
  EXPECT_TRUE(win::IsWindowUnicode(form_->Handle()));
  EXPECT_EQ(TrapWindowText(form_->Handle()), u"\u0424\u043e\u0440\u043c\u0430 \u4e2d");
  EXPECT_EQ(form_->Caption(), u"\u0424\u043e\u0440\u043c\u0430 \u4e2d");
  // The edit's new window still has its trap: characters above U+00FF
  // show the key handler the placeholder.
  unsigned seen = 0;
  edit_->OnKeyPress = [&](forms::TObject*, char& key) { seen = static_cast<unsigned char>(key); };
  win::PostMessageW(edit_->Handle(), win::WM_CHAR, 0x0436, 1);
  Pump();
  EXPECT_EQ(seen, 0xFFu);
}

TEST_F(UcUnicodeWindowsTest, TheNotifyFormatFollowsTheNamedWindow) {
  auto* plain = new forms::TEdit(form_);
  plain->SetParent(form_);
  plain->SetBounds(10, 50, 100, 24);
  struct Case {
    const char* name;
    win::HWND named;
    win::LRESULT answer;
  } cases[] = {
      {"a Unicode window", edit_->Handle(), 2},
      {"an 8-bit window", plain->Handle(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win::SendMessageW(form_->Handle(), 0x0055, reinterpret_cast<win::WPARAM>(c.named), 3), c.answer);
  }
}

TEST_F(UcUnicodeWindowsTest, AControlFreedByItsOwnMessageLosesItsTrapAfterTheCall) {
  constexpr win::UINT kFreeYourself = win::WM_USER + 77;
  auto* button = new TUcButton(form_);
  button->SetParent(form_);
  button->SetBounds(10, 50, 100, 24);
  // Code that wraps the control's message method before the window comes:
  // the trap goes in front of it, and this message frees the control.
  int nestingSeen = -1;
  win::HWND hwnd = nullptr;
  forms::TWndMethod inner = button->WindowProc;
  button->WindowProc = [inner, button, &nestingSeen, &hwnd](forms::TMessage& m) {
    if (m.Msg == kFreeYourself) {
      nestingSeen = TWinControlTrap::OfWindow(hwnd)->NestingLevel();
      delete button;
      return;
    }
    inner(m);
  };
  hwnd = button->Handle();
  ASSERT_NE(TWinControlTrap::OfWindow(hwnd), nullptr);
  win::SendMessageW(hwnd, kFreeYourself, 0, 0);
  Pump();
  EXPECT_EQ(nestingSeen, 1);
  EXPECT_FALSE(win::IsWindow(hwnd));
  EXPECT_EQ(TWinControlTrap::OfWindow(hwnd), nullptr);
  EXPECT_EQ(TWinControlTrap::PendingCount(), 0);
}

TEST_F(UcUnicodeWindowsTest, AnImeCharacterBeforeXpArrivesAsATypedOne) {
  constexpr win::UINT kWmImeChar = 0x0286;
  win::OSVERSIONINFOW windows2000;
  windows2000.dwPlatformId = 2;
  windows2000.dwMajorVersion = 5;
  windows2000.dwMinorVersion = 0;
  InitUcPlatformFlags(windows2000);
  edit_->SetText("");
  win::SendMessageW(edit_->Handle(), kWmImeChar, 0x4E2D, 1);
  Pump();
  win::OSVERSIONINFOW real;
  win::GetVersionExW(&real);
  InitUcPlatformFlags(real);
  EXPECT_EQ(TrapWindowText(edit_->Handle()), u"\u4e2d");
}

TEST_F(UcUnicodeWindowsTest, OnlyUnicodeWindowsCanBeTrapped) {
  auto* plain = new forms::TEdit(form_);
  plain->SetParent(form_);
  plain->HandleNeeded();
  EXPECT_THROW(SubClassUnicodeControl(plain, "x"), EUcInternalError);
}

}  // namespace
