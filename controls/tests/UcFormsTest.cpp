// The wide form and application object, and the wide label's, button's and
// image's own behaviour: Unicode windows that keep text outside the ANSI
// code page, hot keys outside it, menu and control hints, the title.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcControls.h"
#include "controls/uc/UcExtCtrls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcMenus.h"
#include "controls/uc/UcStdActns.h"
#include "controls/uc/UcStdCtrls.h"
#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

using namespace controls;

namespace {

WideString WindowTextW(win::HWND hwnd) {
  char16_t buffer[256] = {};
  win::GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

class UcFormsTest : public formstest::FormsFixture {
protected:
  void TearDown() override {
    UcApplication()->SetHint(WideString());
    FormsFixture::TearDown();
  }
  // A shown, active wide form with the focus in it.
  TUcForm* NewForm() {
    auto* form = new TUcForm(nullptr);
    form->SetBounds(20, 20, 320, 200);
    return form;
  }
  static void ShowActive(forms::TCustomForm* form) {
    form->Show();
    win::SetActiveWindow(form->Handle());
    Pump();
  }
  // Alt held while the character is typed, as a keyboard of its layout does.
  static void AltType(char16_t c) {
    win::InjectKey(win::VK_MENU, true);
    win::InjectText(std::u16string(1, c));
    win::InjectKey(win::VK_MENU, false);
    Pump();
  }
};

TEST(UcHotkeys, TheHotkeyIsTheCharacterAfterTheLastSingleAmpersand) {
  struct Case {
    const char16_t* caption;
    int pos;
    const char16_t* hotkey;
  } cases[] = {
      {u"a&b&&c", 3, u"b"}, {u"a&&b", 0, u""},      {u"&\u0424\u0430\u0439\u043b", 2, u"\u0424"},
      {u"&a&b", 4, u"b"},   {u"trailing&", 0, u""}, {u"", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.caption));
    EXPECT_EQ(WideHotkeyPos(c.caption), c.pos);
    EXPECT_EQ(WideHotkey(c.caption), c.hotkey);
  }
}

TEST(UcHotkeys, ACharacterIsTheAccelOfItsCaptionWhateverItsCase) {
  struct Case {
    uint16_t code;
    const char16_t* caption;
    bool accel;
  } cases[] = {
      {0x0424, u"&\u0424\u0430\u0439\u043b", true},   // the capital typed
      {0x0444, u"&\u0424\u0430\u0439\u043b", true},   // the small letter typed
      {0x0430, u"&\u0424\u0430\u0439\u043b", false},  // another letter of the caption
      {0x0424, u"\u0424\u0430\u0439\u043b", false},   // no hot key at all
      {'n', u"&Name", true},
      {'N', u"&Name", true},
      {'a', u"N&&ame", false},
      {0x4E2D, u"\u6587&\u4e2d", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.caption) + " " + std::to_string(c.code));
    EXPECT_EQ(IsWideCharAccel(c.code, c.caption), c.accel);
  }
}

TEST_F(UcFormsTest, ACyrillicHotkeyClicksItsButtonAndOnlyThat) {
  TUcForm* form = NewForm();
  auto* file = new TUcButton(form);
  file->SetParent(form);
  file->SetBounds(10, 10, 100, 30);
  file->SetCaption(u"&\u0424\u0430\u0439\u043b");
  auto* edit = new TUcButton(form);
  edit->SetParent(form);
  edit->SetBounds(10, 50, 100, 30);
  edit->SetCaption(u"&\u041f\u0440\u0430\u0432\u043a\u0430");
  int fileClicks = 0, editClicks = 0;
  file->OnClick = [&](forms::TObject*) { ++fileClicks; };
  edit->OnClick = [&](forms::TObject*) { ++editClicks; };
  ShowActive(form);
  edit->SetFocus();
  Pump();
  AltType(u'\u0444');  // the key types the small letter
  EXPECT_EQ(fileClicks, 1);
  EXPECT_EQ(editClicks, 0);
  AltType(u'\u041f');
  EXPECT_EQ(fileClicks, 1);
  EXPECT_EQ(editClicks, 1);
  // A key that is no button's hot key clicks nothing.
  AltType(u'\u0416');
  EXPECT_EQ(fileClicks + editClicks, 2);
  delete form;
}

TEST_F(UcFormsTest, ALabelsWideHotkeyFocusesItsControlOnlyWhenItMay) {
  struct Case {
    const char* name;
    bool enabled;
    bool showAccel;
    bool withFocusControl;
    bool focuses;
  } cases[] = {
      {"plain", true, true, true, true},
      {"disabled label", false, true, true, false},
      {"accelerators off", true, false, true, false},
      {"no focus control", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUcForm* form = NewForm();
    auto* other = new forms::TEdit(form);
    other->SetParent(form);
    other->SetBounds(10, 10, 100, 24);
    auto* target = new forms::TEdit(form);
    target->SetParent(form);
    target->SetBounds(10, 80, 100, 24);
    auto* label = new TUcLabel(form);
    label->SetParent(form);
    label->SetBounds(10, 50, 100, 20);
    label->SetCaption(u"&\u0418\u043c\u044f");
    label->SetEnabled(c.enabled);
    label->SetShowAccelChar(c.showAccel);
    if (c.withFocusControl) label->SetFocusControl(target);
    ShowActive(form);
    other->SetFocus();
    Pump();
    AltType(u'\u0438');
    EXPECT_EQ(form->ActiveControl() == target, c.focuses);
    delete form;
  }
}

TEST_F(UcFormsTest, TheButtonsWindowKeepsItsCaptionOutsideTheAnsiCodePage) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewForm();
  form->SetCaption(u"\u0424\u043e\u0440\u043c\u0430 \u4e2d");
  auto* button = new TUcButton(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 100, 30);
  button->SetCaption(u"&\u0424\u0430\u0439\u043b");
  ShowActive(form);
  ASSERT_TRUE(win::IsWindowUnicode(form->Handle()));
  ASSERT_TRUE(win::IsWindowUnicode(button->Handle()));
  // The class library holds the 8-bit forms; the windows the wide text.
  EXPECT_EQ(WindowTextW(form->Handle()), u"\u0424\u043e\u0440\u043c\u0430 \u4e2d");
  EXPECT_EQ(button->Text(), "&????");
  // A wide text set on the window passes the control as 8-bit text and
  // still reaches the window whole.
  win::SetWindowTextW(form->Handle(), u"\u0416\u0443\u043a");
  EXPECT_EQ(WindowTextW(form->Handle()), u"\u0416\u0443\u043a");
  EXPECT_EQ(form->forms::TForm::Caption(), "???");
  // The class library's own 8-bit text still works both ways.
  button->SetText("Plain");
  EXPECT_EQ(WindowTextW(button->Handle()), u"Plain");
  EXPECT_EQ(win::GetWindowTextLengthW(button->Handle()), 5);
  // A re-made window comes back wide with the caption the old one had.
  form->SetBorderStyle(forms::bsDialog);
  form->RecreateWnd();
  Pump();
  ASSERT_TRUE(win::IsWindowUnicode(form->Handle()));
  EXPECT_EQ(WindowTextW(form->Handle()), u"\u0416\u0443\u043a");
  delete form;
}

TEST_F(UcFormsTest, LayeredSettingsMadeBeforeTheWindowReachTheUnicodeWindow) {
  struct Case {
    const char* name;
    bool alpha;
    bool key;
    win::DWORD flags;
  } cases[] = {
      {"alpha", true, false, win::LWA_ALPHA},
      {"colour key", false, true, win::LWA_COLORKEY},
      {"both", true, true, win::LWA_ALPHA | win::LWA_COLORKEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUcForm* form = NewForm();
    form->SetAlphaBlendValue(128);
    form->SetAlphaBlend(c.alpha);
    form->SetTransparentColorValue(forms::clFuchsia);
    form->SetTransparentColor(c.key);
    ShowActive(form);
    ASSERT_TRUE(win::IsWindowUnicode(form->Handle()));
    EXPECT_TRUE(win::GetWindowLongW(form->Handle(), win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    win::COLORREF key = 0;
    win::BYTE alpha = 0;
    win::DWORD flags = 0;
    ASSERT_TRUE(win::GetLayeredWindowAttributes(form->Handle(), &key, &alpha, &flags));
    EXPECT_EQ(flags, c.flags);
    if (c.alpha) {
      EXPECT_EQ(alpha, 128);
    }
    if (c.key) {
      EXPECT_EQ(key, win::RGB(255, 0, 255));
    }
    delete form;
  }
}

TEST_F(UcFormsTest, ARightToLeftMenusFirstItemIsWrittenAgainWhenTheFormMovesOrTurns) {
  uctest::AnsiCodePage arabic(1256);
  TUcForm* form = NewForm();
  auto* menu = new forms::TMainMenu(form);
  auto* file = new TUcMenuItem(form);
  file->SetCaption(u"\u0645\u0644\u0641");
  menu->Items()->Add(file);
  form->SetMenu(menu);
  auto* popup = new forms::TPopupMenu(form);
  auto* copy = new TUcMenuItem(form);
  copy->SetCaption(u"\u0646\u0633\u062E");
  popup->Items()->Add(copy);
  form->HandleNeeded();
  const WideString fileText = file->MenuText(), copyText = copy->MenuText();
  ASSERT_EQ(fileText, u"\u0645\u0644\u0641");
  // Lost, as a direction change leaves it; each refresh puts it back.
  file->SetMenuText(u"?");
  copy->SetMenuText(u"?");
  form->SetBounds(40, 30, 320, 200);
  EXPECT_EQ(file->MenuText(), fileText);
  EXPECT_EQ(copy->MenuText(), u"?") << "moving refreshes only the main menu";
  file->SetMenuText(u"?");
  form->Perform(forms::CM_BIDIMODECHANGED, 0, 0);
  EXPECT_EQ(file->MenuText(), fileText);
  EXPECT_EQ(copy->MenuText(), copyText);
  delete form;
}

TEST_F(UcFormsTest, SelectingAMenuItemShowsItsLongHintAndClosingClearsIt) {
  TUcForm* form = NewForm();
  auto* menu = new forms::TMainMenu(form);
  auto* file = new forms::TMenuItem(form);
  file->SetCaption("&File");
  file->SetHint("File|Opening and saving");
  menu->Items()->Add(file);
  auto* open = new forms::TMenuItem(form);
  open->SetCaption("&Open");
  open->SetHint("Open|Opens a clip");
  file->Add(open);
  auto* plain = new forms::TMenuItem(form);
  plain->SetCaption("&Plain");
  plain->SetHint("Short only");
  file->Add(plain);
  form->SetMenu(menu);
  struct Step {
    win::WORD item;
    win::WORD flags;
    const char16_t* hint;
  } steps[] = {
      {open->Command(), 0, u"Opens a clip"}, {file->Command(), 0x0010, u"Opening and saving"},
      {plain->Command(), 0, u"Short only"},  {0, 0xFFFF, u""},
      {open->Command(), 0, u"Opens a clip"}, {0x7FFF, 0, u""},  // no such item
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(rtl::WideToUtf8(s.hint));
    form->Perform(win::WM_MENUSELECT, win::MAKEWPARAM(s.item, s.flags), 0);
    EXPECT_EQ(UcApplication()->Hint(), s.hint);
  }
  delete form;
}

TEST_F(UcFormsTest, UpdatingTheActionsRefreshesTheHintFromTheControlUnderTheMouse) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewForm();
  auto* button = new TUcButton(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 100, 30);
  button->SetHint(u"Save|\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  auto* action = new forms::TAction(form);
  int updates = 0;
  action->OnUpdate = [&](forms::TObject*) { ++updates; };
  auto* label = new TUcLabel(form);
  label->SetParent(form);
  label->SetBounds(10, 60, 100, 20);
  label->SetAction(action);
  ShowActive(form);
  MoveTo(button, 5, 5);
  form->UpdateActions();
  EXPECT_EQ(UcApplication()->Hint(), u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  EXPECT_GE(updates, 1);
  // Away from any hint, the hint empties.
  MoveTo(form, 200, 150);
  form->UpdateActions();
  EXPECT_EQ(UcApplication()->Hint(), u"");
  delete form;
}

TEST_F(UcFormsTest, TheTitleIsTheApplicationWindowsWideTextAndWaitsForThatWindow) {
  uctest::AnsiCodePage cp1252(1252);
  // A title no other test sets, and an 8-bit one to start from, so what an
  // earlier test left behind cannot stand in for this setting.
  forms::Application->SetTitle("Start");
  const WideString title = u"Titel \u65e5\u672c";
  UcApplication()->SetTitle(title);
  win::HWND app = forms::Application->Handle();
  // Read wide from the window itself: an 8-bit window answers a plain
  // WM_GETTEXT through its 8-bit procedure.
  EXPECT_EQ(UcApplication()->Title(), title);
  EXPECT_EQ(forms::Application->Title(), "Titel ??");
  // Without the window the title is stored, and the new window takes it
  // whole when it is made.
  win::DestroyWindow(app);
  const WideString later = u"\u0416 later";
  UcApplication()->SetTitle(later);
  EXPECT_EQ(UcApplication()->Title(), later);
  app = forms::Application->Handle();
  EXPECT_EQ(UcApplication()->Title(), later);
  // A title set through the class library shows through.
  forms::Application->SetTitle("Plain");
  EXPECT_EQ(UcApplication()->Title(), u"Plain");
}

// A new wide hint whose 8-bit form is the one already there goes through
// the empty hint, so the class library's hint readers hear of it.
TEST_F(UcFormsTest, AWideHintOfTheSame8BitFormIsToldThroughTheEmptyHint) {
  uctest::AnsiCodePage cp1252(1252);
  std::vector<std::string> seen;
  forms::Application->OnHint = [&](forms::TObject*) { seen.push_back(forms::Application->Hint()); };
  UcApplication()->SetHint(u"\u0416");
  UcApplication()->SetHint(u"\u0424");
  UcApplication()->SetHint(u"\u0424");
  forms::Application->OnHint = nullptr;
  EXPECT_EQ(UcApplication()->Hint(), u"\u0424");
  EXPECT_EQ(seen, (std::vector<std::string>{"?", "", "?"}));
  UcApplication()->SetHint(u"");
}

TEST_F(UcFormsTest, AMainFormOfTheClassLibraryGetsTheIdleEventControlOnce) {
  auto* main = new forms::TForm(nullptr);
  main->SetBounds(0, 0, 200, 100);
  forms::Application->SetMainForm(main);
  auto* button = new TUcButton(main);
  button->SetParent(main);
  button->SetBounds(10, 10, 100, 30);
  button->SetHint(u"\u0416|\u0416\u0443\u043a");
  ShowActive(main);
  const int before = main->ControlCount();
  InstallUcMessageHook();
  win::PostMessageA(main->Handle(), win::WM_NULL, 0, 0);
  Pump();
  RemoveUcMessageHook();
  TUcAppIdleEventControl* idle = UcApplication()->IdleEventControl();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->Parent(), main);
  EXPECT_EQ(main->ControlCount(), before + 1);
  // Its action's update is the hint refresh.
  MoveTo(button, 5, 5);
  ASSERT_NE(idle->Action(), nullptr);
  idle->Action()->Update();
  EXPECT_EQ(UcApplication()->Hint(), u"\u0416\u0443\u043a");
  // Freed with its form, it leaves no reference behind.
  forms::Application->SetMainForm(nullptr);
  delete main;
  EXPECT_EQ(UcApplication()->IdleEventControl(), nullptr);
}

TEST_F(UcFormsTest, TheImagesPictureIsTheWideOneAndStillDrivesTheImage) {
  auto* form = NewForm();
  auto* image = new TUcImage(form);
  image->SetParent(form);
  image->SetAutoSize(true);
  ASSERT_NE(dynamic_cast<TUcPicture*>(image->Picture()), nullptr);
  // The picture's change event moved to the new picture: loading resizes.
  forms::TBitmap bitmap;
  bitmap.SetWidth(37);
  bitmap.SetHeight(21);
  image->Picture()->SetGraphic(&bitmap);
  EXPECT_EQ(image->Width(), 37);
  EXPECT_EQ(image->Height(), 21);
  // Its wide hint goes to the wide hint window.
  image->SetHint(u"\u4e2d|long");
  forms::THintInfo info{};
  info.HintControl = image;
  image->Perform(forms::CM_HINTSHOW, 0, reinterpret_cast<win::LPARAM>(&info));
  EXPECT_TRUE(IsWideHintData(info.HintData));
  EXPECT_EQ(GetWideHintText(info), u"\u4e2d");
  delete form;
}

// A status line of sorts: what each hint action it is given says, an 8-bit
// one marked so.
class TWideHintLine : public forms::TPanel {
public:
  using forms::TPanel::TPanel;
  bool ExecuteAction(forms::TBasicAction* action) override {
    if (auto* wide = dynamic_cast<TUcHintAction*>(action)) {
      shown.push_back(wide->Hint());
      return true;
    }
    if (auto* hint = dynamic_cast<forms::THintAction*>(action)) {
      shown.push_back(rtl::AnsiToWide(hint->Hint()) + u" (8-bit)");
      return true;
    }
    return false;
  }
  std::vector<WideString> shown;
};

TEST_F(UcFormsTest, TheWideHintReachesTheHintLineInAWideHintAction) {
  uctest::AnsiCodePage cp1252(1252);
  forms::Application->Handle();
  UcApplication();
  TUcForm* form = NewForm();
  auto* line = new TWideHintLine(form);
  line->SetParent(form);
  line->SetBounds(0, 0, 100, 20);
  ShowActive(form);
  UcApplication()->SetHint(u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  ASSERT_FALSE(line->shown.empty());
  EXPECT_EQ(line->shown.back(), u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  // A hint the class library sets is the wide hint too, and travels so.
  forms::Application->SetHint("Plain");
  EXPECT_EQ(line->shown.back(), u"Plain");
  // A hint action the program makes itself, with a hint that is not the
  // application's, goes as it is.
  forms::THintAction own(nullptr);
  own.SetHint("Own");
  own.Execute();
  EXPECT_EQ(line->shown.back(), u"Own (8-bit)");
  delete form;
}

// The message hook and a modeless dialog window the application names:
// a character above U+00FF for a control of the dialog is the dialog's to
// handle (here an accelerator), once, whether the dialog is 8-bit (the
// class library's loop hands it over) or Unicode (the hook does).
std::vector<win::WPARAM> g_ucDialogChars;
std::vector<win::WPARAM> g_ucDialogCommands;
win::LRESULT UcDialogTargetProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_CHAR) g_ucDialogChars.push_back(wParam);
  if (msg == win::WM_GETDLGCODE) return 0;
  return win::DefWindowProcW(hwnd, msg, wParam, lParam);
}
win::LRESULT UcDialogProcA(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_COMMAND && win::HIWORD(wParam) == win::BN_CLICKED) g_ucDialogCommands.push_back(wParam);
  return win::DefWindowProcA(hwnd, msg, wParam, lParam);
}
win::LRESULT UcDialogProcW(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_COMMAND && win::HIWORD(wParam) == win::BN_CLICKED) g_ucDialogCommands.push_back(wParam);
  return win::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(UcFormsTest, ACharacterForADialogsControlIsTheDialogsOnce) {
  forms::RegisterStdControlClasses();
  win::WNDCLASSW target{};
  target.lpfnWndProc = &UcDialogTargetProc;
  target.lpszClassName = u"UcDialogCharTarget";
  win::RegisterClassW(&target);
  win::WNDCLASSA dialogA{};
  dialogA.lpfnWndProc = &UcDialogProcA;
  dialogA.lpszClassName = "UcDialogA";
  win::RegisterClassA(&dialogA);
  win::WNDCLASSW dialogW{};
  dialogW.lpfnWndProc = &UcDialogProcW;
  dialogW.lpszClassName = u"UcDialogW";
  win::RegisterClassW(&dialogW);
  int chars = 0, nulls = 0;
  forms::Application->OnMessage = [&](win::MSG& msg, bool&) {
    if (msg.message == win::WM_CHAR) ++chars;
    if (msg.message == win::WM_NULL) ++nulls;
  };
  InstallUcMessageHook();
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "Unicode dialog" : "8-bit dialog");
    const win::HWND dialog = unicode ? win::CreateWindowExW(0, u"UcDialogW", u"", win::WS_POPUP | win::WS_VISIBLE, 40,
                                                            40, 200, 120, nullptr, nullptr, nullptr, nullptr)
                                     : win::CreateWindowExA(0, "UcDialogA", "", win::WS_POPUP | win::WS_VISIBLE, 40, 40,
                                                            200, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(win::IsWindowUnicode(dialog) != 0, unicode);
    const win::HWND field = win::CreateWindowExW(0, u"UcDialogCharTarget", u"", win::WS_CHILD | win::WS_VISIBLE, 10, 10,
                                                 80, 24, dialog, nullptr, nullptr, nullptr);
    win::CreateWindowExW(0, u"BUTTON", u"&\u0416\u0434\u0430\u0442\u044c",
                         win::WS_CHILD | win::WS_VISIBLE | win::BS_PUSHBUTTON, 10, 50, 80, 24, dialog,
                         reinterpret_cast<win::HMENU>(uintptr_t{5}), nullptr, nullptr);
    forms::Application->SetDialogHandle(dialog);
    struct Step {
      win::WPARAM typed;
      std::vector<win::WPARAM> commands, reached;
    } steps[] = {
        {0x0436, {win::MAKEWPARAM(5, win::BN_CLICKED)}, {}},  // the button's accelerator, small
        {0x4E2D, {}, {0x4E2D}},                               // no accelerator: the control's
    };
    for (const Step& step : steps) {
      g_ucDialogChars.clear();
      g_ucDialogCommands.clear();
      chars = nulls = 0;
      win::PostMessageW(field, win::WM_CHAR, step.typed, 0);
      Pump();
      EXPECT_EQ(g_ucDialogCommands, step.commands);
      EXPECT_EQ(g_ucDialogChars, step.reached);
      EXPECT_EQ(chars, 1) << "the message event sees it once";
      EXPECT_EQ(nulls, unicode ? 1 : 0) << "only the hook's own handling leaves a null message";
    }
    // Without the dialog handle the character is the control's.
    forms::Application->SetDialogHandle(nullptr);
    g_ucDialogChars.clear();
    g_ucDialogCommands.clear();
    win::PostMessageW(field, win::WM_CHAR, 0x0416, 0);
    Pump();
    EXPECT_TRUE(g_ucDialogCommands.empty());
    EXPECT_EQ(g_ucDialogChars, std::vector<win::WPARAM>{0x0416});
    win::DestroyWindow(dialog);
  }
  RemoveUcMessageHook();
  forms::Application->OnMessage = nullptr;
}

TEST_F(UcFormsTest, AWideDocumentIsAUnicodeDocumentWindowAndItsFrameKeepsWideCaptions) {
  uctest::AnsiCodePage cp1252(1252);
  auto* frame = new TUcForm(nullptr);
  frame->SetFormStyle(forms::fsMDIForm);
  frame->SetBounds(20, 20, 500, 380);
  frame->SetCaption(u"\u0420\u0430\u043c\u043a\u0430");
  forms::Application->SetMainForm(frame);
  ShowActive(frame);
  auto* doc = new TUcForm(nullptr);
  doc->SetFormStyle(forms::fsMDIChild);
  doc->SetBounds(10, 10, 200, 150);
  doc->SetCaption(u"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442");
  doc->Show();
  Pump();
  const win::HWND h = doc->Handle();
  ASSERT_TRUE(win::IsWindowUnicode(h));
  EXPECT_EQ(win::GetParent(h), frame->ClientHandle());
  EXPECT_TRUE(win::GetWindowLongW(h, win::GWL_EXSTYLE) & win::WS_EX_MDICHILD);
  EXPECT_TRUE(doc->FormState().Contains(forms::fsCreatedMDIChild));
  EXPECT_EQ(frame->ActiveMDIChild(), doc);
  EXPECT_EQ(WindowTextW(h), u"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442");
  // Maximised through its own system command, the document is named in
  // the frame's caption; captions set afterwards, on either, stay whole.
  win::SendMessageW(h, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  Pump();
  ASSERT_TRUE(win::IsZoomed(h));
  doc->SetCaption(u"\u041e\u0442\u0447\u0451\u0442");
  EXPECT_EQ(WindowTextW(h), u"\u041e\u0442\u0447\u0451\u0442");
  EXPECT_EQ(WindowTextW(frame->Handle()), u"\u0420\u0430\u043c\u043a\u0430 - [\u041e\u0442\u0447\u0451\u0442]");
  frame->SetCaption(u"\u0416\u0443\u0440\u043d\u0430\u043b");
  EXPECT_EQ(WindowTextW(frame->Handle()), u"\u0416\u0443\u0440\u043d\u0430\u043b - [\u041e\u0442\u0447\u0451\u0442]");
  delete doc;
  // No frame, no document.
  forms::Application->SetMainForm(nullptr);
  auto* orphan = new TUcForm(nullptr);
  orphan->SetFormStyle(forms::fsMDIChild);
  EXPECT_THROW(orphan->HandleNeeded(), forms::EInvalidOperation);
  delete orphan;
  delete frame;
}

}  // namespace
