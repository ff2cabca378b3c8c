// The message dialog, the input query and the message box as forms, and
// the presenter that shows them.
#include "platform/forms/MsgDialogs.h"

#include <algorithm>
#include <vector>

#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Input.h"
#include "platform/rtl/Text.h"

namespace forms {

using namespace win;

namespace {

// Layout in dialog units: margins, spacings and the button size.
constexpr int kHorzMargin = 8, kVertMargin = 8, kHorzSpacing = 10, kVertSpacing = 10, kButtonWidth = 50,
              kButtonHeight = 14, kButtonSpacing = 4;
// In pixels, unlike the values above: it is used without conversion, as the icon does not grow
// with the font.
constexpr int kIconSize = 32;

// One row per button, looked up by its TMsgDlgBtn value, so the rows must stay in the order of
// that enumeration. The name becomes the control's name and the result ends the modal dialog.
struct ButtonInfo {
  const char* name;
  const char* caption;
  TModalResult result;
};
// clang-format off
constexpr ButtonInfo kButtons[] = {
    {"Yes", "&Yes", mrYes}, {"No", "&No", mrNo}, {"OK", "OK", mrOk}, {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort}, {"Retry", "&Retry", mrRetry}, {"Ignore", "&Ignore", mrIgnore},
    {"All", "&All", mrAll}, {"NoToAll", "N&o to All", mrNoToAll}, {"YesToAll", "Yes to &All", mrYesToAll},
    {"Help", "&Help", mrNone}};
// This table and the next are indexed by TMsgDlgType. The custom type has an empty title, which
// CreateMessageDialog replaces by the application's, and icon 0, which means none.
constexpr const char* kTitles[] = {"Warning", "Error", "Information", "Confirm", ""};
constexpr uintptr_t kIcons[] = {IDI_EXCLAMATION, IDI_HAND, IDI_ASTERISK, IDI_QUESTION, 0};
// clang-format on

int MulDivInt(int v, int num, int den) { return static_cast<int>((static_cast<int64_t>(v) * num + den / 2) / den); }

class ModalPresenter : public TDialogPresenter {
public:
  int ShowDialog(TCustomForm* dialog) override { return dialog->ShowModal(); }
};
ModalPresenter g_modal;
// Null selects g_modal, and DialogPresenter makes that substitution.
TDialogPresenter* g_dialogPresenter = nullptr;

// Measures on a memory DC with `font`, so nothing needs a window yet.
class MeasureCanvas {
public:
  explicit MeasureCanvas(TFont* font) : dc_(CreateCompatibleDC(nullptr)) {
    canvas_.SetHandle(dc_);
    canvas_.SetFont(font);
  }
  ~MeasureCanvas() {
    // The canvas gives up the DC before it is deleted.
    canvas_.SetHandle(nullptr);
    DeleteDC(dc_);
  }
  TCanvas* operator->() { return &canvas_; }
  TCanvas* get() { return &canvas_; }

private:
  HDC dc_;
  TCanvas canvas_;
};

// Where a path may begin: a slash at the start of a line, or after a
// space, a quote, an opening bracket or a colon.
bool PathStartsAt(const String& text, size_t i) {
  // A slash alone or before a space or line end starts no path. The length is tested before the
  // next character is read.
  if (text[i] != '/' || i + 1 >= text.size() || text[i + 1] == ' ' || text[i + 1] == '\r' || text[i + 1] == '\n')
    return false;
  if (i == 0) return true;
  // The slash in "and/or" follows a letter and is passed over, while those in "see /tmp" and
  // "(/tmp" count.
  const char before = text[i - 1];
  return before == ' ' || before == '\r' || before == '\n' || before == '"' || before == '\'' || before == '(' ||
         before == '[' || before == ':';
}

// Builds the form shared by the message dialogs. An iconId of 0 leaves out the icon and an index
// of -1 means no such button. The caller deletes the form, and if building fails it is deleted
// here.
TMessageForm* BuildDialog(const String& msg, const String& caption, uintptr_t iconId,
                          const std::vector<TMsgDlgBtn>& buttons, int defaultIndex, int cancelIndex) {
  auto* form = new TMessageForm(Application);
  try {
    // The application's reading order: right to left, the icon and the
    // message change sides (the buttons keep their order).
    form->SetBiDiMode(Application->BiDiMode());
    form->SetCaption(caption);
    const TPoint du = form->DialogUnits();
    // Horizontal units are quarters of the average character width, vertical ones eighths of its
    // height: with units of 6 by 13 the margins become 12 and 13 pixels.
    const int horzMargin = MulDivInt(kHorzMargin, du.x, 4), vertMargin = MulDivInt(kVertMargin, du.y, 8);
    const int horzSpacing = MulDivInt(kHorzSpacing, du.x, 4), vertSpacing = MulDivInt(kVertSpacing, du.y, 8);
    int buttonWidth = MulDivInt(kButtonWidth, du.x, 4);
    const int buttonHeight = MulDivInt(kButtonHeight, du.y, 8);
    const int buttonSpacing = MulDivInt(kButtonSpacing, du.x, 4);

    MeasureCanvas canvas(form->Font());
    for (TMsgDlgBtn b : buttons) {
      const int w = canvas->TextWidth(StripHotkey(kButtons[b].caption)) + 8;
      // All buttons get one width, the standard one or that of the longest caption plus 8 pixels.
      buttonWidth = std::max(buttonWidth, w);
    }
    // Read right to left, a path unisolated would take the sentence's
    // direction at its slashes: "/tmp/a.avi" shown as "tmp/a.avi/".
    const String shown = form->UseRightToLeftReading() ? IsolatePaths(msg) : msg;
    // The text wraps at half the screen's width.
    TRect textRect = Rect(0, 0, Screen->Width() / 2, 0);
    String text = shown;
    TTextFormat measure{tfCalcRect, tfWordBreak, tfExpandTabs, tfNoPrefix};
    if (form->UseRightToLeftAlignment()) measure.Include(tfRtlReading);
    canvas->TextRect(textRect, text, measure);

    int iconTextWidth = textRect.right, iconTextHeight = textRect.bottom;
    if (iconId) {
      iconTextWidth += kIconSize + horzSpacing;
      iconTextHeight = std::max(iconTextHeight, kIconSize);
    }
    const int count = static_cast<int>(buttons.size());
    // Three buttons of 75 with gaps of 6 take 237 pixels. The max keeps an empty list from giving
    // a negative gap.
    const int groupWidth = count * buttonWidth + std::max(count - 1, 0) * buttonSpacing;
    form->SetClientWidth(std::max(iconTextWidth, groupWidth) + 2 * horzMargin);
    form->SetClientHeight(iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin);
    // Centred only after the client size is set, because the form's outer size follows from it.
    form->SetLeft((Screen->Width() - form->Width()) / 2);
    form->SetTop((Screen->Height() - form->Height()) / 2);

    auto* image = new TImage(form);
    image->SetName("Image");
    image->SetParent(form);
    // The system's icons are shared, so the picture is given a copy that it can own.
    if (iconId) image->Picture()->Icon()->SetHandle(CopyIcon(LoadIconA(nullptr, MAKEINTRESOURCEA(iconId))));
    image->SetBounds(form->UseRightToLeftAlignment() ? form->ClientWidth() - horzMargin - kIconSize : horzMargin,
                     vertMargin, kIconSize, kIconSize);
    image->SetVisible(iconId != 0);

    auto* message = new TLabel(form);
    // FramedText finds the message by this name when the dialog is copied.
    message->SetName("Message");
    message->SetParent(form);
    // An "&" in a message is text, as in "Save & exit". It was measured without prefixes and has
    // to be shown the same way.
    message->SetShowAccelChar(false);
    message->SetWordWrap(true);
    message->SetCaption(shown);
    int messageLeft = horzMargin + (iconId ? kIconSize + horzSpacing : 0);
    // Mirrors the label: in a client area 400 wide, a label 200 wide that would start at 54 starts
    // at 146.
    if (message->UseRightToLeftAlignment()) messageLeft = form->ClientWidth() - messageLeft - textRect.right;
    message->SetBounds(messageLeft, vertMargin, textRect.right, textRect.bottom);

    int x = (form->ClientWidth() - groupWidth) / 2;
    const int y = iconTextHeight + vertMargin + vertSpacing;
    for (int i = 0; i < count; ++i) {
      const ButtonInfo& info = kButtons[buttons[static_cast<size_t>(i)]];
      auto* button = new TButton(form);
      button->SetName(info.name);
      button->SetParent(form);
      button->SetCaption(info.caption);
      button->SetModalResult(info.result);
      button->SetDefault(i == defaultIndex);
      button->SetCancel(i == cancelIndex);
      button->SetBounds(x, y, buttonWidth, buttonHeight);
      if (i == defaultIndex) form->SetActiveControl(button);
      // Help has the result mrNone, so it opens the topic and leaves the dialog waiting for an
      // answer.
      if (buttons[static_cast<size_t>(i)] == mbHelp)
        button->OnClick = [form](TObject*) { Application->HelpContext(form->HelpContext()); };
      x += buttonWidth + buttonSpacing;
    }
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

class DialogMessageBoxPresenter : public TMessageBoxPresenter {
public:
  int MessageBox(HWND, const String& text, const String& caption, UINT flags) override {
    MessageBeep(flags & MB_ICONMASK);
    TMessageForm* form = CreateMessageBoxDialog(text, caption, flags);
    int result = mrNone;
    try {
      result = DialogPresenter()->ShowDialog(form);
    } catch (...) {
      delete form;
      throw;
    }
    delete form;
    // A dialog closed without a button's answer counts as cancelled, so the caller gets a usable
    // message box result.
    return result != mrNone ? result : IDCANCEL;
  }
};
DialogMessageBoxPresenter g_boxPresenter;

}  // namespace

// ---- the form ----

namespace {

// The dialog as text, framed as message boxes copy themselves: caption,
// message and the buttons' captions between dashed lines. A box that asks
// (the network login) has its question in a label named "Prompt".
String FramedText(TCustomForm& form) {
  // The buttons are listed in the order of the form's controls, each caption without its "&" and
  // followed by three spaces.
  const String rule = "---------------------------\r\n";
  String message, buttons;
  for (int i = 0; i < form.ControlCount(); ++i) {
    TControl* c = form.Controls(i);
    if (auto* label = dynamic_cast<TLabel*>(c); label && (label->Name() == "Message" || label->Name() == "Prompt"))
      message = label->Caption();
    // The marks that keep a right-to-left message's paths in order are
    // for the eye: a path pasted elsewhere must be the path.
    for (const char* mark : {"\xE2\x81\xA6", "\xE2\x81\xA9"})
      for (size_t at = message.find(mark); at != String::npos; at = message.find(mark, at)) message.erase(at, 3);
    if (auto* button = dynamic_cast<TButton*>(c)) buttons += StripHotkey(button->Caption()) + "   ";
  }
  return rule + form.Caption() + "\r\n" + rule + message + "\r\n" + rule + buttons + "\r\n" + rule;
}

void CopyToClipboard(const String& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    std::copy(text.begin(), text.end(), static_cast<char*>(GlobalLock(mem)));
    GlobalUnlock(mem);
    // Once accepted, the memory belongs to the clipboard and must not be freed. It is ours only if
    // the call fails.
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
}

}  // namespace

TMessageForm::TMessageForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetColor(clBtnFace);
  // Keeps the position BuildDialog works out. Callers who want the form centred by the system set
  // another one later.
  SetPosition(poDesigned);
  // Ctrl+C (or Ctrl+Insert) copies the dialog's text, whichever button
  // has the focus.
  SetKeyPreview(true);
  OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) {
    // The shift state must be exactly Ctrl, so Ctrl+Shift+C is not taken as copy.
    if (shift == TShiftState{ssCtrl} && (key == 'C' || key == VK_INSERT)) CopyToClipboard(FramedText(*this));
  };
}

TPoint TMessageForm::DialogUnits() {
  static const String letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  MeasureCanvas canvas(Font());
  const TSize size = canvas->TextExtent(letters);
  // The average over 52 letters, rounded: a width of 318 gives 318 / 26 = 12, then (12 + 1) / 2 =
  // 6.
  return Point((size.cx / 26 + 1) / 2, size.cy);
}

// Puts each path between a left-to-right isolate and its closing mark: in "Open /tmp/a.avi." the
// marks enclose "/tmp/a.avi" and the full stop stays outside.
String IsolatePaths(const String& text) {
  // The marks are written as UTF-8 bytes, which would be stray characters in another code page.
  if (rtl::GetAnsiCodePage() != 65001) return text;
  static const String lri = "\xE2\x81\xA6", pdi = "\xE2\x81\xA9";
  String out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!PathStartsAt(text, i)) {
      out += text[i++];
      continue;
    }
    // A path is taken to run to the end of its line, since it may contain spaces. Trailing stops,
    // commas and spaces are then given back, but the slash stays, so the loop moves on.
    size_t end = text.find_first_of("\r\n", i);
    if (end == String::npos) end = text.size();
    while (end > i + 1 && (text[end - 1] == '.' || text[end - 1] == ',' || text[end - 1] == ' ')) --end;
    out += lri + text.substr(i, end - i) + pdi;
    i = end;
  }
  return out;
}

TMessageForm* CreateMessageDialog(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
  std::vector<TMsgDlgBtn> list;
  // Walks the enumeration, so buttons appear in its order however the set was put together.
  for (int b = mbYes; b <= mbHelp; ++b)
    if (buttons.Contains(static_cast<TMsgDlgBtn>(b))) list.push_back(static_cast<TMsgDlgBtn>(b));
  auto indexOf = [&list](TMsgDlgBtn b) {
    auto it = std::find(list.begin(), list.end(), b);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
  };
  // Enter goes to OK, else Yes, else the first button. Escape goes to Cancel, else No, else OK,
  // else nowhere. With Yes and No, Enter answers Yes and Escape No.
  int defaultIndex = indexOf(mbOK);
  if (defaultIndex < 0) defaultIndex = indexOf(mbYes);
  if (defaultIndex < 0 && !list.empty()) defaultIndex = 0;
  int cancelIndex = indexOf(mbCancel);
  if (cancelIndex < 0) cancelIndex = indexOf(mbNo);
  if (cancelIndex < 0) cancelIndex = indexOf(mbOK);
  const String caption = type == mtCustom ? Application->Title() : String(kTitles[type]);
  return BuildDialog(msg, caption, kIcons[type], list, defaultIndex, cancelIndex);
}

TMessageForm* CreateMessageBoxDialog(const String& text, const String& caption, UINT flags) {
  // Indexed by the MB_ type bits, from MB_OK, 0, to MB_RETRYCANCEL, 5. A higher type gets the
  // plain OK box.
  static const std::vector<TMsgDlgBtn> sets[] = {
      {mbOK},        {mbOK, mbCancel},   {mbAbort, mbRetry, mbIgnore}, {mbYes, mbNo, mbCancel},
      {mbYes, mbNo}, {mbRetry, mbCancel}};
  const UINT type = flags & MB_TYPEMASK;
  const auto& list = type < 6 ? sets[type] : sets[0];
  uintptr_t icon = 0;
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: icon = IDI_HAND; break;
    case MB_ICONQUESTION: icon = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: icon = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: icon = IDI_ASTERISK; break;
    default: break;
  }
  // The default button is stored in the third hex digit: MB_DEFBUTTON2 is 0x100 and gives index 1.
  // An index beyond the buttons falls back to the first.
  const int index = static_cast<int>((flags & MB_DEFMASK) >> 8);
  const int defaultIndex = index < static_cast<int>(list.size()) ? index : 0;
  // Esc answers Cancel, or OK in a box with nothing else; Yes/No and
  // Abort/Retry/Ignore boxes must be answered.
  int cancelIndex = -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == mbCancel) cancelIndex = static_cast<int>(i);
  if (type == 0) cancelIndex = 0;
  return BuildDialog(text, caption, icon, list, defaultIndex, cancelIndex);
}

// ---- showing ----

void SetDialogPresenter(TDialogPresenter* presenter) {
  // Passing the built-in presenter is the same as passing null. Another presenter is only pointed
  // to, so it has to outlive its use here.
  g_dialogPresenter = presenter == &g_modal ? nullptr : presenter;
}
TDialogPresenter* DialogPresenter() { return g_dialogPresenter ? g_dialogPresenter : &g_modal; }

int MessageDlgPos(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx, int x, int y) {
  TMessageForm* form = CreateMessageDialog(msg, type, buttons);
  int result = mrNone;
  try {
    form->SetHelpContext(helpCtx);
    if (x >= 0) form->SetLeft(x);
    if (y >= 0) form->SetTop(y);
    // A negative coordinate means not given. If only one is given, the other keeps the centred
    // value from BuildDialog.
    if (x < 0 && y < 0) form->SetPosition(poScreenCenter);
    result = DialogPresenter()->ShowDialog(form);
  } catch (...) {
    delete form;
    throw;
  }
  delete form;
  return result;
}

int MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) {
  return MessageDlgPos(msg, type, buttons, helpCtx, -1, -1);
}

void ShowMessage(const String& msg) {
  // The only button is both default and cancel, so Enter and Escape both close the message.
  TMessageForm* form = BuildDialog(msg, Application->Title(), 0, {mbOK}, 0, 0);
  try {
    form->SetPosition(poScreenCenter);
    DialogPresenter()->ShowDialog(form);
  } catch (...) {
    delete form;
    throw;
  }
  delete form;
}

// Returns true and changes value only when OK is pressed. After a cancel or an exception value is
// as it was.
bool InputQuery(const String& caption, const String& prompt, String& value) {
  auto* form = new TMessageForm(Application);
  bool ok = false;
  try {
    form->SetCaption(caption);
    form->SetPosition(poScreenCenter);
    const TPoint du = form->DialogUnits();
    form->SetClientWidth(MulDivInt(180, du.x, 4));
    auto* label = new TLabel(form);
    label->SetName("Prompt");
    label->SetParent(form);
    label->SetWordWrap(true);
    label->SetCaption(prompt);
    MeasureCanvas canvas(form->Font());
    // The form is 180 units wide, so text and edit of 164 leave a margin of 8 on each side.
    TRect textRect = Rect(0, 0, MulDivInt(164, du.x, 4), 0);
    String text = prompt;
    canvas->TextRect(textRect, text, TTextFormat{tfCalcRect, tfWordBreak, tfNoPrefix});
    label->SetBounds(MulDivInt(8, du.x, 4), MulDivInt(8, du.y, 8), textRect.right, textRect.bottom);
    auto* edit = new TEdit(form);
    edit->SetName("Edit");
    edit->SetParent(form);
    edit->SetMaxLength(255);
    // Placed from the label's measured height, so a prompt that wraps pushes the edit and the
    // buttons down.
    edit->SetBounds(label->Left(), label->Top() + label->Height() + 5, MulDivInt(164, du.x, 4), edit->Height());
    edit->SetText(value);
    edit->SelectAll();
    form->SetActiveControl(edit);
    const int buttonTop = edit->Top() + edit->Height() + 15;
    const int buttonWidth = MulDivInt(50, du.x, 4), buttonHeight = MulDivInt(14, du.y, 8);
    const ButtonInfo infos[] = {kButtons[mbOK], kButtons[mbCancel]};
    // Puts the pair in the middle: 38 + 50 ends at 88, the second runs from 92 to 142, and 38
    // units remain on the right.
    const int lefts[] = {MulDivInt(38, du.x, 4), MulDivInt(92, du.x, 4)};
    for (int i = 0; i < 2; ++i) {
      auto* button = new TButton(form);
      button->SetName(infos[i].name);
      button->SetParent(form);
      button->SetCaption(infos[i].caption);
      button->SetModalResult(infos[i].result);
      button->SetDefault(i == 0);
      button->SetCancel(i == 1);
      button->SetBounds(lefts[i], buttonTop, buttonWidth, buttonHeight);
    }
    // Set last, as the height follows from the controls stacked above.
    form->SetClientHeight(buttonTop + buttonHeight + 13);
    if (DialogPresenter()->ShowDialog(form) == mrOk) {
      // The text is read before the form is deleted, because the edit goes with it.
      value = edit->Text();
      ok = true;
    }
  } catch (...) {
    delete form;
    throw;
  }
  delete form;
  return ok;
}

String InputBox(const String& caption, const String& prompt, const String& defaultValue) {
  String value = defaultValue;
  // The result is not needed: after a cancel value still holds the default, so the caller cannot
  // tell that from an accepted default.
  InputQuery(caption, prompt, value);
  return value;
}

void InstallMessageBoxDialogs() { SetMessageBoxPresenter(&g_boxPresenter); }

int TApplication::MessageBox(const String& text, const String& caption, UINT flags) {
  // The box belongs to the active form, else the main form, else no window. Handles are asked for
  // only where one is already allocated.
  HWND owner = nullptr;
  if (Screen->ActiveForm() && Screen->ActiveForm()->HandleAllocated())
    owner = Screen->ActiveForm()->Handle();
  else if (mainForm_ && mainForm_->HandleAllocated())
    owner = mainForm_->Handle();
  return forms::MessageBox(owner, text, caption, flags);
}

}  // namespace forms
