// The wide message dialog, the wide clipboard writer and the message hook
// that carries characters above U+00FF past the 8-bit message loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "controls/uc/UcClipBrd.h"
#include "controls/uc/UcDialogs.h"
#include "controls/uc/UcGraphics.h"
#include "controls/uc/UcStdCtrls.h"
#include "controls/uc/UcSysUtils.h"
#include "controls/uc/UcWindows.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/HelpTopics.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"
#include "tests/support/TempFolder.h"

using namespace controls;
using forms::TMsgDlgButtons;

namespace {

// Answers a dialog by running `answer` on the shown form.
class ScriptedPresenter : public forms::TDialogPresenter {
public:
  // Must be set before a dialog is shown, since calling an empty std::function throws. Its return
  // value becomes the result of ShowDialog, so an answer may either return a result at once or run
  // f->ShowModal() itself.
  std::function<int(forms::TCustomForm*)> answer;
  int ShowDialog(forms::TCustomForm* dialog) override { return answer(dialog); }
};

// Finds a component by name and casts it to the wanted type. It gives null both for an unknown
// name and for a component of another type, so callers check the pointer before using it.
template <class T>
T* Child(forms::TCustomForm* form, const char* name) {
  return dynamic_cast<T*>(form->FindComponent(name));
}

// Multiplies in 64 bits so the product cannot overflow, and adds half the divisor so the division
// rounds to nearest: MulDiv(10, 7, 4) is (70 + 2) / 4 = 18, where plain division gives 17. This
// holds for a non-negative v and a positive den.
int MulDiv(int v, int num, int den) { return static_cast<int>((static_cast<int64_t>(v) * num + den / 2) / den); }

class UcDialogsTest : public formstest::FormsFixture {};

// Rebuilds the expected layout from the font's own measurements instead of fixed pixels, so it
// holds for whatever font the dialog gets. The Cyrillic and Chinese letters in the message make
// the wide text matter to the measured width.
TEST_F(UcDialogsTest, LayoutFollowsTheAverageCharacterOfTheMessageFont) {
  const WideString message = u"Delete the album \u00bb\u0416\u4e2d\u00ab?";
  std::unique_ptr<TUcMessageForm> form(
      CreateWideMessageDialog(message, forms::mtConfirmation, TMsgDlgButtons{forms::mbYes, forms::mbNo}));
  // The dialog units, measured with the dialog's own font.
  forms::TCanvas* canvas = form->Canvas();
  const win::SIZE letters = WideCanvasTextExtent(canvas, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Integer division drops the fraction of the average: 52 letters spanning 370 pixels give 7. The
  // dialog must truncate in the same way for the sizes below to match.
  const int x = letters.cx / 52, y = letters.cy;
  ASSERT_GT(x, 0);
  // A horizontal unit is a quarter of the average width, a vertical one an eighth of the height.
  // With x = 7 and y = 16 the margins are 14 and 16, the spacings 18 and 20, a button is 88 by 28
  // and the gap between buttons is 7.
  const int hMargin = MulDiv(8, x, 4), vMargin = MulDiv(8, y, 8), hSpacing = MulDiv(10, x, 4),
            vSpacing = MulDiv(10, y, 8), buttonWidth = MulDiv(50, x, 4), buttonHeight = MulDiv(14, y, 8),
            buttonSpacing = MulDiv(4, x, 4);
  const win::SIZE text = WideCanvasTextExtent(canvas, message);
  // The icon is 32 pixels square, so one short line of text still takes a row 32 high. With the
  // sample units, a text 200 wide gives 200 + 32 + 18 = 250.
  const int iconTextWidth = text.cx + 32 + hSpacing, iconTextHeight = std::max<int>(text.cy, 32);
  const int groupWidth = 2 * buttonWidth + buttonSpacing;
  // The wider of the two rows decides. In the sample, 250 beats the button group's 2 * 88 + 7 =
  // 183, so the client width is 250 + 28 = 278.
  EXPECT_EQ(form->ClientWidth(), std::max(iconTextWidth, groupWidth) + 2 * hMargin);
  EXPECT_EQ(form->ClientHeight(), iconTextHeight + buttonHeight + vSpacing + 2 * vMargin);
  EXPECT_EQ(form->Caption(), u"Confirm");
  // Each half is truncated separately, which can differ by a pixel from halving the difference: a
  // screen 1280 wide and a form 285 wide give 640 - 142 = 498, while (1280 - 285) / 2 is 497.
  EXPECT_EQ(form->Left(), forms::Screen->Width() / 2 - form->Width() / 2);
  EXPECT_EQ(form->Top(), forms::Screen->Height() / 2 - form->Height() / 2);

  auto* image = Child<forms::TImage>(form.get(), "Image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->BoundsRect(), forms::Rect(hMargin, vMargin, hMargin + 32, vMargin + 32));
  TUcLabel* label = form->MessageLabel();
  EXPECT_EQ(label->Caption(), message);
  // The text width cancels out, leaving margin, icon and spacing: 14 + 32 + 18 = 64 in the sample.
  EXPECT_EQ(label->Left(), iconTextWidth - text.cx + hMargin);
  EXPECT_EQ(label->Top(), vMargin);
  EXPECT_EQ(label->Width(), text.cx);

  auto* yes = Child<TUcButton>(form.get(), "Yes");
  auto* no = Child<TUcButton>(form.get(), "No");
  ASSERT_TRUE(yes && no);
  EXPECT_EQ(yes->Caption(), u"&Yes");
  // With no Cancel button in the set, No takes the cancel role.
  // ShowWideMessageUsesTheApplicationTitleAndOneOkButton relies on these roles when it answers
  // with Enter and Escape.
  EXPECT_TRUE(yes->Default());
  EXPECT_FALSE(yes->Cancel());
  EXPECT_TRUE(no->Cancel());
  EXPECT_FALSE(no->Default());
  EXPECT_EQ(yes->ModalResult(), 6);
  EXPECT_EQ(no->ModalResult(), 7);
  // Margin, icon row and spacing stand above the buttons: 16 + 32 + 20 = 68 in the sample. Adding
  // the button height and the lower margin, 28 + 16, gives the client height of 112 checked above.
  const int buttonTop = iconTextHeight + vMargin + vSpacing;
  const int firstLeft = (form->ClientWidth() - groupWidth) / 2;
  EXPECT_EQ(yes->BoundsRect(), forms::Rect(firstLeft, buttonTop, firstLeft + buttonWidth, buttonTop + buttonHeight));
  EXPECT_EQ(no->Left(), firstLeft + buttonWidth + buttonSpacing);
}

TEST_F(UcDialogsTest, LongMessagesWrapAtHalfTheScreenAndWideCaptionsWidenEveryButton) {
  WideString message;
  // Sixty words of five letters and a space make 360 characters, with a space after each word
  // where a line may break.
  for (int i = 0; i < 60; ++i) message += u"\u0436\u0438\u0437\u043d\u044c ";
  std::unique_ptr<TUcMessageForm> form(CreateWideMessageDialog(message, forms::mtWarning, TMsgDlgButtons{forms::mbOK}));
  TUcLabel* label = form->MessageLabel();
  EXPECT_LE(label->Width(), forms::Screen->Width() / 2);
  // A label taller than two lines shows that the text wrapped and was not merely cut at the width
  // limit.
  EXPECT_GT(label->Height(), 2 * WideCanvasTextHeight(form->Canvas(), u"A"));

  // Every button takes the same width, at least the widest caption + 8.
  std::unique_ptr<TUcMessageForm> wide(
      CreateWideMessageDialog(u"?", forms::mtCustom, TMsgDlgButtons{forms::mbOK, forms::mbYesToAll, forms::mbNoToAll}));
  auto* ok = Child<TUcButton>(wide.get(), "OK");
  auto* yesToAll = Child<TUcButton>(wide.get(), "YesToAll");
  auto* noToAll = Child<TUcButton>(wide.get(), "NoToAll");
  ASSERT_TRUE(ok && yesToAll && noToAll);
  // OK has the shortest caption, so equal widths show that the widest caption sets the size of the
  // whole row.
  EXPECT_EQ(ok->Width(), yesToAll->Width());
  EXPECT_EQ(ok->Width(), noToAll->Width());
  // DT_CALCRECT only measures and writes the size into r, drawing nothing. Without DT_NOPREFIX the
  // ampersand counts as an accelerator mark and adds no width of its own.
  win::RECT r{0, 0, 0, 0};
  WDrawText(wide->Canvas()->Handle(), u"Yes to &All", -1, &r, win::DT_CALCRECT | win::DT_SINGLELINE);
  EXPECT_GE(ok->Width(), r.right + 8);
  // A custom dialog has no icon, so there is no image component to find.
  EXPECT_EQ(Child<forms::TImage>(wide.get(), "Image"), nullptr);
}

// A program reading right to left gets the dialog mirrored: icon and
// message change sides, the message stands at its right edge and reads
// right to left (its first word, Latin, at the right end), while the
// buttons keep their order.
TEST_F(UcDialogsTest, RightToLeftMirrorsIconAndMessageAndReadsTheMessageRightToLeft) {
  const WideString message = u"DV \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";
  const TMsgDlgButtons buttons{forms::mbYes, forms::mbNo, forms::mbCancel};
  std::unique_ptr<TUcMessageForm> ltr(CreateWideMessageDialog(message, forms::mtConfirmation, buttons));
  // The mode is changed between the two creations: the first dialog keeps left-to-right, as
  // checked below, and serves as the reference for the second.
  forms::Application->SetBiDiMode(forms::bdRightToLeft);
  std::unique_ptr<TUcMessageForm> rtl(CreateWideMessageDialog(message, forms::mtConfirmation, buttons));
  EXPECT_EQ(ltr->BiDiMode(), forms::bdLeftToRight);
  EXPECT_EQ(rtl->BiDiMode(), forms::bdRightToLeft);
  // The mirrored positions are worked out from one width, so they mean something only if both
  // dialogs have the same client size.
  ASSERT_EQ(rtl->ClientWidth(), ltr->ClientWidth());
  ASSERT_EQ(rtl->ClientHeight(), ltr->ClientHeight());
  const int w = rtl->ClientWidth();
  for (const char* name : {"Image", "Message"}) {
    auto* before = Child<forms::TControl>(ltr.get(), name);
    auto* after = Child<forms::TControl>(rtl.get(), name);
    ASSERT_TRUE(before && after) << name;
    EXPECT_EQ(after->BoundsRect(), formstest::Mirrored(before->BoundsRect(), w)) << name;
  }
  // Checks the sides directly, without the mirroring helper used in the loop above.
  EXPECT_GT(Child<forms::TControl>(rtl.get(), "Image")->Left(),
            rtl->MessageLabel()->Left() + rtl->MessageLabel()->Width())
      << "the icon stands right of the message";
  for (const char* name : {"Yes", "No", "Cancel"})
    EXPECT_EQ(Child<TUcButton>(rtl.get(), name)->BoundsRect(), Child<TUcButton>(ltr.get(), name)->BoundsRect()) << name;

  // Drawn as DrawText draws it right-aligned in right-to-left reading
  // order, which shows otherwise than left-to-right reading.
  ltr.reset();
  rtl->Show();
  Pump();
  TUcLabel* label = rtl->MessageLabel();
  formstest::ExpectDrawnRightToLeft(label, label->Font()->Handle(), message, forms::ColorToRGB(rtl->Color()));
}

// A right-to-left message is measured as it is drawn, in right-to-left
// reading order, for every paragraph: one that begins with a Latin word
// (an abbreviation, a path) breaks into other runs read right to left and
// can come out wider, and its label would cut it at its left edge.
TEST_F(UcDialogsTest, RightToLeftMessageFitsItsLabelAsDrawnRightToLeft) {
  forms::Application->SetBiDiMode(forms::bdRightToLeft);
  // The carriage return makes two paragraphs. The first begins in Hebrew and the second with a
  // Latin word, so the reading order has to be applied to both.
  const WideString message =
      u"\u05d4\u05e7\u05dc\u05d8\u05d4 \u05e0\u05e9\u05de\u05e8\u05d4:\r"
      u"DV \u05e9\u05dc\u05d5\u05dd TV. AVI, V. \u05e2\u05d5\u05dc\u05dd T.";
  std::unique_ptr<TUcMessageForm> form(CreateWideMessageDialog(message, forms::mtWarning, TMsgDlgButtons{forms::mbOK}));
  TUcLabel* label = form->MessageLabel();
  // The measurement below uses DT_RTLREADING, so it is comparable with the label only if the label
  // reads that way too.
  ASSERT_TRUE(label->UseRightToLeftReading());
  // The label's width is the wrapping limit and the height starts at zero. If the label is too
  // narrow for the text, DrawText breaks it into more lines and the excess shows in drawn.bottom,
  // which is why both sides are checked.
  win::RECT drawn{0, 0, label->Width(), 0};
  WDrawText(form->Canvas()->Handle(), message.c_str(), -1, &drawn,
            win::DT_CALCRECT | win::DT_WORDBREAK | win::DT_EXPANDTABS | win::DT_RTLREADING);
  EXPECT_LE(drawn.right, label->Width()) << "a line is wider than its label";
  EXPECT_LE(drawn.bottom, label->Height()) << "a line falls below its label";
  form->Show();
  Pump();
  formstest::ExpectDrawnRightToLeft(label, label->Font()->Handle(), message, forms::ColorToRGB(form->Color()));
}

TEST_F(UcDialogsTest, ShowWideMessageUsesTheApplicationTitleAndOneOkButton) {
  UcApplication()->SetTitle(u"Vorix \u65e5\u672c");
  ScriptedPresenter presenter;
  WideString caption, text;
  bool isDefault = false, isCancel = false;
  int buttons = 0;
  // Returns without running the form modally, so the dialog is examined as it was built. The form
  // is gone once ShowWideMessage returns, so its texts are copied out here.
  presenter.answer = [&](forms::TCustomForm* f) {
    auto* form = dynamic_cast<TUcMessageForm*>(f);
    caption = form->Caption();
    text = form->MessageLabel()->Caption();
    // The two flags keep the values of the last button visited. They describe the OK button only
    // because the count is checked to be one.
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TUcButton*>(form->Components(i))) {
        ++buttons;
        isDefault = b->Default();
        isCancel = b->Cancel();
      }
    return forms::mrOk;
  };
  // Declared after the presenter it points to, so it is destroyed first. The presenter stays in
  // place for the rest of the test while its answer is replaced.
  forms::ScopedDialogPresenter scoped(&presenter);
  ShowWideMessage(u"\u0424\u0430\u0439\u043b \u4e2d");
  EXPECT_EQ(caption, u"Vorix \u65e5\u672c");
  EXPECT_EQ(text, u"\u0424\u0430\u0439\u043b \u4e2d");
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(isDefault);
  EXPECT_TRUE(isCancel);

  // Escape answers the cancel button: No of Yes/No.
  presenter.answer = [](forms::TCustomForm* f) {
    // The key is injected on activation, when the dialog is there to receive it. ShowModal blocks,
    // so it could not be sent after that call.
    f->OnActivate = [](forms::TObject*) { win::InjectKeyPress(win::VK_ESCAPE); };
    return f->ShowModal();
  };
  EXPECT_EQ(WideMessageBoxAt(u"Sure?", forms::mtConfirmation, TMsgDlgButtons{forms::mbYes, forms::mbNo}, 0, -1, -1), 7);
  presenter.answer = [](forms::TCustomForm* f) {
    f->OnActivate = [](forms::TObject*) { win::InjectKeyPress(win::VK_RETURN); };
    return f->ShowModal();
  };
  EXPECT_EQ(WideMessageBoxAt(u"Sure?", forms::mtConfirmation, TMsgDlgButtons{forms::mbYes, forms::mbNo}, 0, 10, 20), 6);
}

TEST_F(UcDialogsTest, CtrlCCopiesTheFramedTextAndCtrlShiftCDoesNothing) {
  std::unique_ptr<TUcMessageForm> form(CreateWideMessageDialog(
      u"Disk \u4e2d full", forms::mtError, TMsgDlgButtons{forms::mbAbort, forms::mbRetry, forms::mbIgnore}));
  form->Show();
  Pump();
  auto clipboardText = []() -> WideString {
    // A failure to open gives a text of its own, so it cannot pass for the empty clipboard
    // expected after Ctrl+Shift+C.
    if (!win::OpenClipboard(nullptr)) return u"(not open)";
    WideString out;
    if (win::HGLOBAL h = win::GetClipboardData(win::CF_UNICODETEXT)) {
      out = static_cast<const char16_t*>(win::GlobalLock(h));
      // The handle still belongs to the clipboard, so it is unlocked but not freed.
      win::GlobalUnlock(h);
    }
    win::CloseClipboard();
    return out;
  };
  auto clear = [] {
    win::OpenClipboard(nullptr);
    win::EmptyClipboard();
    win::CloseClipboard();
  };
  auto press = [](std::vector<win::UINT> modifiers) {
    for (win::UINT m : modifiers) win::InjectKey(m, true);
    win::InjectKeyPress('C');
    for (win::UINT m : modifiers) win::InjectKey(m, false);
    Pump();
  };
  clear();
  // Earlier beeps are dropped so that the counts below start from zero.
  win::ClearBeeps();
  press({win::VK_CONTROL});
  const WideString line(27, u'-');
  // Dashed lines frame the title, the message and the buttons. Each button caption is followed by
  // three spaces, the last one included, and every line ends with CR LF.
  EXPECT_EQ(clipboardText(), line + u"\r\nError\r\n" + line + u"\r\nDisk \u4e2d full\r\n" + line +
                                 u"\r\nAbort   Retry   Ignore   \r\n" + line + u"\r\n");
  EXPECT_EQ(win::RecordedBeeps().size(), 1u);
  clear();
  press({win::VK_CONTROL, win::VK_SHIFT});
  EXPECT_EQ(clipboardText(), u"");
  // The count is still one, so the second key press neither copied nor beeped.
  EXPECT_EQ(win::RecordedBeeps().size(), 1u);
}

TEST_F(UcDialogsTest, ClipboardWriterSetsBothTextFormats) {
  forms::TForm owner(nullptr);
  UcClipboard()->SetAsWideText(u"caf\u00e9 \u4e2d");
  ASSERT_TRUE(win::OpenClipboard(nullptr));
  EXPECT_TRUE(win::IsClipboardFormatAvailable(win::CF_TEXT));
  EXPECT_TRUE(win::IsClipboardFormatAvailable(win::CF_UNICODETEXT));
  win::HGLOBAL wide = win::GetClipboardData(win::CF_UNICODETEXT);
  ASSERT_NE(wide, nullptr);
  // The text is six characters of two bytes each, plus a two-byte terminator: 14 bytes.
  EXPECT_EQ(win::GlobalSize(wide), 2u * 6 + 2);
  EXPECT_EQ(WideString(static_cast<const char16_t*>(win::GlobalLock(wide))), u"caf\u00e9 \u4e2d");
  win::GlobalUnlock(wide);
  win::HGLOBAL ansi = win::GetClipboardData(win::CF_TEXT);
  // Compared with the library's own conversion, so the check does not depend on which code page is
  // active.
  EXPECT_EQ(std::string(static_cast<const char*>(win::GlobalLock(ansi))), rtl::WideToAnsi(u"caf\u00e9 \u4e2d"));
  win::GlobalUnlock(ansi);
  win::CloseClipboard();
}

TEST_F(UcDialogsTest, TablesRejectValuesOutsideThem) {
  EXPECT_EQ(GetMessageCaption(forms::mtInformation), u"Information");
  // The custom type belongs to the table and has an empty caption; only values beyond the table
  // throw.
  EXPECT_EQ(GetMessageCaption(forms::mtCustom), u"");
  EXPECT_EQ(GetButtonCaption(forms::mbNoToAll), u"N&o to All");
  try {
    GetMessageCaption(static_cast<forms::TMsgDlgType>(7));
    // Reached only if the call above returns, so a missing exception fails the test instead of
    // slipping past the catch.
    FAIL() << "no exception";
  } catch (const EUcInternalError& e) {
    EXPECT_EQ(e.Message(), "Unexpected MsgType in GetMessageCaption.");
  }
  try {
    GetButtonCaption(static_cast<forms::TMsgDlgBtn>(11));
    FAIL() << "no exception";
  } catch (const EUcInternalError& e) {
    EXPECT_EQ(e.Message(), "Unexpected MsgDlgBtn in GetButtonCaption.");
  }
}

// The message hook: characters above U+00FF typed into a Unicode window
// are offered to the application's message event and dispatched wide; the
// 8-bit loop then sees a null message.
std::vector<win::WPARAM> g_chars;
// A window procedure is a plain function and cannot capture locals, hence the global list. The
// character is recorded before default handling.
win::LRESULT RecordChars(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_CHAR) g_chars.push_back(wParam);
  return win::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(UcDialogsTest, MessageHookDeliversCharactersAboveFF) {
  win::WNDCLASSW wc{};
  wc.lpfnWndProc = &RecordChars;
  // Registering and creating the window through the W functions makes it a Unicode one, which the
  // hook's handling depends on.
  wc.lpszClassName = u"UcHookTestWindow";
  win::RegisterClassW(&wc);
  win::HWND wide = win::CreateWindowExW(0, u"UcHookTestWindow", u"", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
  ASSERT_TRUE(win::IsWindowUnicode(wide));
  std::vector<win::WPARAM> seen;
  bool swallow = false;
  int nulls = 0;
  forms::Application->OnMessage = [&](win::MSG& msg, bool& handled) {
    if (msg.message == win::WM_NULL) ++nulls;
    if (msg.message == win::WM_CHAR) {
      // Recorded before the handled flag is decided, so a swallowed character still counts as
      // seen.
      seen.push_back(msg.wParam);
      handled = swallow && msg.wParam > 0xFF;
    }
  };
  InstallUcMessageHook();
  g_chars.clear();
  // The 'a' between two wide characters is below U+0100 and takes the ordinary loop, so the order
  // checks cover both routes together.
  for (win::WPARAM c : {win::WPARAM{0x4E2D}, win::WPARAM{'a'}, win::WPARAM{0x0416}})
    win::PostMessageW(wide, win::WM_CHAR, c, 0);
  Pump();
  // Each character once to the event and once to the window, in order.
  EXPECT_EQ(seen, (std::vector<win::WPARAM>{0x4E2D, 'a', 0x0416}));
  EXPECT_EQ(g_chars, (std::vector<win::WPARAM>{0x4E2D, 'a', 0x0416}));
  // The 8-bit loop got the two wide ones as null messages.
  EXPECT_EQ(nulls, 2);
  // A handler that takes the message keeps it from the window.
  swallow = true;
  seen.clear();
  g_chars.clear();
  win::PostMessageW(wide, win::WM_CHAR, 0x4E2D, 0);
  Pump();
  EXPECT_EQ(seen, std::vector<win::WPARAM>{0x4E2D});
  EXPECT_TRUE(g_chars.empty());
  RemoveUcMessageHook();
  win::DestroyWindow(wide);
}

// Help shows the topic of the dialog's context from the dialog's own help
// file while the dialog is the active form, and leaves it open.
TEST_F(UcDialogsTest, HelpShowsTheDialogsContextInItsHelpFile) {
  testsupport::TempFolder folder("vorix-ucdialog-help");
  const std::string page = folder / "dialog help.html";
  // The temporary stream is closed at the end of this statement, so the page is complete on disk
  // before the dialog asks for it. Its context 7 matches the one passed to WideMessageBoxAtHelp.
  std::ofstream(page) << "<h2 id=\"folders\" data-help-context=\"7\">Folders</h2>";
  std::vector<forms::String> opened;
  // Collects the addresses instead of opening a viewer.
  forms::SetHelpViewer([&](const forms::String& url) { opened.push_back(url); });
  ScriptedPresenter presenter;
  bool stayedOpen = false;
  presenter.answer = [&](forms::TCustomForm* f) {
    f->OnActivate = [&, f](forms::TObject*) {
      Child<TUcButton>(f, "Help")->Click();
      // Read before the result is set below: mrNone means the Help click did not end the dialog.
      // Setting mrOk then closes it, as otherwise ShowModal would go on waiting.
      stayedOpen = f->ModalResult() == forms::mrNone;
      f->SetModalResult(forms::mrOk);
    };
    return f->ShowModal();
  };
  forms::ScopedDialogPresenter scoped(&presenter);
  EXPECT_EQ(WideMessageBoxAtHelp(u"Pick a folder", forms::mtInformation, TMsgDlgButtons{forms::mbOK, forms::mbHelp}, 7,
                                 -1, -1, rtl::AnsiToWide(page)),
            forms::mrOk);
  // The viewer refers to the local list, so it is taken out before that list goes away.
  forms::SetHelpViewer(nullptr);
  EXPECT_TRUE(stayedOpen);
  // Exactly one page was opened, and context 7 was turned into the id of the heading that carries
  // it, "folders".
  EXPECT_EQ(opened, (std::vector<forms::String>{forms::HelpPageUrl(page, "folders")}));
}

}  // namespace
