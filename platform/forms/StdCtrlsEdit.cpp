// TEdit and TMemo over the "EDIT" window class.
#include <algorithm>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

// Keeps an edit's settings in fields while it has no window and passes them on once it has one.
// CreateParams turns some fields into window styles, CreateWnd sends the rest as messages, and
// DestroyWnd reads the modified flag and selection back so that the next window can start from
// them. Notifications and colour requests come in through Dispatch, which raises OnChange and
// answers with a cached brush. The memo adds the multiline styles and a string list that stores no
// lines: reading splits the memo's text, and changing a line joins them and sets the whole text
// again.
TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  // The "EDIT" class has to exist before CreateParams names it.
  RegisterStdControlClasses();
  SetControlStyle(TControlStyle{csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight});
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomEdit::~TCustomEdit() {
  BeginDestruction();
  DestroyHandle();
  // The brush was handed to the window for painting, so it goes after the window does.
  if (brush_) DeleteObject(brush_);
}

void TCustomEdit::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  CreateSubClass(p, "EDIT");
  p.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  if (readOnly_) p.Style |= ES_READONLY;
  if (!hideSelection_) p.Style |= ES_NOHIDESEL;
  if (charCase_ == ecUpperCase) p.Style |= ES_UPPERCASE;
  if (charCase_ == ecLowerCase) p.Style |= ES_LOWERCASE;
  if (oemConvert_) p.Style |= ES_OEMCONVERT;
  if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
  // Without these two bits a change of size does not repaint the whole edit.
  p.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TCustomEdit::SendFont() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), TRUE);
}

void TCustomEdit::CreateWnd() {
  // While this is set, Dispatch drops EN_CHANGE, so making the window raises no OnChange. It is
  // cleared on the exception path too, or the edit would stay silent afterwards.
  creating_ = true;
  try {
    TWinControl::CreateWnd();
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;
  HWND h = Handle();
  SendFont();
  SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
  // The cast keeps a character above 127 from being sign-extended: 0xB7 goes out as 183.
  if (passwordChar_) SendMessageA(h, EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar_), 0);
  SendMessageA(h, EM_SETMODIFY, modified_ ? TRUE : FALSE, 0);
  // EM_SETSEL takes a start and an end, not a length: start 3 and length 4 are sent as 3 and 7.
  SendMessageA(h, EM_SETSEL, static_cast<WPARAM>(selStart_), selStart_ + selLength_);
}

void TCustomEdit::DestroyWnd() {
  if (HandleAllocated()) {
    // Read before the base call, while the handle still exists; after it these getters would just
    // return the old fields.
    modified_ = Modified();
    selStart_ = SelStart();
    selLength_ = SelLength();
  }
  TWinControl::DestroyWnd();
}

void TCustomEdit::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  readOnly_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, v ? TRUE : FALSE, 0);
}

void TCustomEdit::SetMaxLength(int v) {
  if (maxLength_ == v) return;
  maxLength_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(v), 0);
}

void TCustomEdit::SetPasswordChar(char c) {
  if (passwordChar_ == c) return;
  passwordChar_ = c;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
  Invalidate();
}

void TCustomEdit::SetBorderStyle(TBorderStyle s) {
  if (borderStyle_ == s) return;
  borderStyle_ = s;
  // The border is a style set in CreateParams, so a new value needs a new window. The same goes
  // for the case, OEM and hide-selection setters below.
  RecreateWnd();
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
  if (charCase_ == c) return;
  charCase_ = c;
  RecreateWnd();
}

void TCustomEdit::SetOEMConvert(bool v) {
  if (oemConvert_ == v) return;
  oemConvert_ = v;
  RecreateWnd();
}

void TCustomEdit::SetHideSelection(bool v) {
  if (hideSelection_ == v) return;
  hideSelection_ = v;
  RecreateWnd();
}

bool TCustomEdit::Modified() const {
  auto* self = const_cast<TCustomEdit*>(this);
  // With a window its own flag counts, since typing changes that flag and leaves modified_ as it
  // was.
  if (HandleAllocated()) return SendMessageA(self->Handle(), EM_GETMODIFY, 0, 0) != 0;
  return modified_;
}

void TCustomEdit::SetModified(bool v) {
  modified_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, v ? TRUE : FALSE, 0);
}

int TCustomEdit::SelStart() {
  if (!HandleAllocated()) return selStart_;
  DWORD a = 0, b = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return static_cast<int>(a);
}

int TCustomEdit::SelLength() {
  if (!HandleAllocated()) return selLength_;
  DWORD a = 0, b = 0;
  SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return static_cast<int>(b - a);
}

void TCustomEdit::SetSelStart(int v) {
  selStart_ = v;
  // Moving the start collapses the selection, so a caller who wants a range sets the start first
  // and the length second.
  selLength_ = 0;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(v), v);
}

void TCustomEdit::SetSelLength(int v) {
  // The start is asked of the window when there is one, because the user may have moved it since
  // selStart_ was stored.
  const int start = SelStart();
  selLength_ = v;
  if (HandleAllocated()) SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(start), start + v);
}

String TCustomEdit::SelText() {
  const String t = Text();
  // Stored values may lie outside the text. With five characters, start 3 and length 10, this
  // gives a = 3 and n = 2.
  const int a = std::clamp(SelStart(), 0, static_cast<int>(t.size()));
  const int n = std::clamp(SelLength(), 0, static_cast<int>(t.size()) - a);
  return t.substr(static_cast<size_t>(a), static_cast<size_t>(n));
}

void TCustomEdit::SetSelText(const String& s) {
  // The replacement needs a window. One made here gets the stored selection in CreateWnd first, so
  // that is what the text replaces.
  HandleNeeded();
  SendMessageA(Handle(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

void TCustomEdit::SelectAll() {
  if (HandleAllocated())
    SendMessageA(Handle(), EM_SETSEL, 0, -1);
  else
    selStart_ = 0, selLength_ = static_cast<int>(Text().size());
}

void TCustomEdit::ClearSelection() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_CLEAR, 0, 0);
}
void TCustomEdit::CutToClipboard() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_CUT, 0, 0);
}
void TCustomEdit::CopyToClipboard() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_COPY, 0, 0);
}
void TCustomEdit::PasteFromClipboard() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_PASTE, 0, 0);
}
void TCustomEdit::Undo() {
  if (HandleAllocated()) SendMessageA(Handle(), WM_UNDO, 0, 0);
}
bool TCustomEdit::CanUndo() { return HandleAllocated() && SendMessageA(Handle(), EM_CANUNDO, 0, 0) != 0; }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND:
      // The notification code is in the high word of WParam.
      if (HIWORD(m.WParam) == EN_CHANGE && !creating_) Change();
      return;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      // The brush is kept between messages, because the window paints with it after this returns,
      // and is remade when the colour differs.
      if (!brush_ || brushColor_ != Color()) {
        if (brush_) DeleteObject(brush_);
        brushColor_ = Color();
        brush_ = CreateSolidBrush(ColorToRGB(brushColor_));
      }
      SetTextColor(dc, Enabled() ? ColorToRGB(Font()->Color()) : GetSysColor(COLOR_GRAYTEXT));
      SetBkColor(dc, ColorToRGB(Color()));
      m.Result = reinterpret_cast<LRESULT>(brush_);
      return;
    }
    case CM_TEXTCHANGED:
      // The branch below covers a memo, whose multiline window sends no EN_CHANGE when its text is
      // set by message, and an edit with no window to send one.
      TWinControl::Dispatch(m);
      // With a window a single line tells of the change itself.
      if (!HandleAllocated() || (GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE)) Change();
      return;
    case CM_FONTCHANGED: SendFont(); break;
    case CM_COLORCHANGED: Invalidate(); break;
    case CM_ENTER:
      // With the left button down the click is placing the caret, and selecting everything would
      // undo that.
      if (autoSelect_ && !controlState_.Contains(csLButtonDown) &&
          !(GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE))
        SelectAll();
      break;
    default: break;
  }
  TWinControl::Dispatch(m);
}

// ---- TMemo ----

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner), lines_(std::make_unique<TMemoStrings>(this)) {
  SetBounds(0, 0, 185, 89);
  SetAutoSelect(false);
  // A memo's height is free, unlike the single line's.
  controlStyle_.Exclude(csFixedHeight);
}

TMemo::~TMemo() {
  // The window goes while the memo's own overrides and lines_ still exist; the base destructor
  // then makes the same two calls again.
  BeginDestruction();
  DestroyHandle();
}

void TMemo::CreateParams(TCreateParams& p) {
  TCustomEdit::CreateParams(p);
  // The base class set ES_AUTOHSCROLL, which stops a multiline edit from wrapping, so it is
  // cleared and put back just when word wrap is off.
  p.Style &= ~(ES_AUTOHSCROLL | ES_AUTOVSCROLL);
  p.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
  if (!wordWrap_) p.Style |= ES_AUTOHSCROLL;
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) p.Style |= WS_VSCROLL;
  // Wrapped lines have nothing to scroll sideways: ssBoth with word wrap gives the vertical bar
  // alone.
  if ((scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && !wordWrap_) p.Style |= WS_HSCROLL;
  if (alignment_ == taRightJustify) p.Style |= ES_RIGHT;
  if (alignment_ == taCenter) p.Style |= ES_CENTER;
}

void TMemo::SetScrollBars(TScrollStyle s) {
  if (scrollBars_ == s) return;
  scrollBars_ = s;
  RecreateWnd();
}
void TMemo::SetWordWrap(bool v) {
  if (wordWrap_ == v) return;
  wordWrap_ = v;
  RecreateWnd();
}
void TMemo::SetAlignment(TAlignment a) {
  if (alignment_ == a) return;
  alignment_ = a;
  RecreateWnd();
}

TPoint TMemo::CaretPos() {
  HWND h = Handle();
  DWORD a = 0, b = 0;
  SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  // The caret is at the end of the selection the user made.
  const int caret = static_cast<int>(b);
  const int line = static_cast<int>(SendMessageA(h, EM_LINEFROMCHAR, static_cast<WPARAM>(caret), 0));
  const int start = static_cast<int>(SendMessageA(h, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
  return Point(caret - start, line);
}

void TMemo::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // The base answers first, and its bits are then adjusted to the two want flags.
      TCustomEdit::Dispatch(m);
      if (wantTabs_)
        m.Result |= DLGC_WANTTAB;
      else
        m.Result &= ~DLGC_WANTTAB;
      if (!wantReturns_) m.Result &= ~DLGC_WANTALLKEYS;
      return;
    case WM_CHAR:
      // Swallowed here, so that a Tab or Enter that still arrives is not typed into the text.
      if ((m.WParam == '\t' && !wantTabs_) || (m.WParam == '\r' && !wantReturns_)) return;
      break;
    default: break;
  }
  TCustomEdit::Dispatch(m);
}

// ---- TMemoStrings ----

std::vector<String> TMemoStrings::Split() const {
  std::vector<String> lines;
  const String t = memo_->Text();
  size_t pos = 0;
  // A line break ends a line and does not start another: "a\r\nb\r\n" gives "a" and "b", and empty
  // text gives no lines. A bare "\n" also counts as a break.
  while (pos < t.size()) {
    size_t end = t.find('\n', pos);
    if (end == String::npos) end = t.size();
    size_t lineEnd = end;
    // The test against pos keeps an empty line from looking at a character before its own start.
    if (lineEnd > pos && t[lineEnd - 1] == '\r') --lineEnd;
    lines.push_back(t.substr(pos, lineEnd - pos));
    pos = end + 1;
  }
  return lines;
}

void TMemoStrings::Join(const std::vector<String>& lines) {
  String t;
  // The last line gets a break too, so a single empty string becomes "\r\n" and still splits back
  // into one line. A string holding a break of its own comes back as several lines.
  for (const String& l : lines) t += l + "\r\n";
  memo_->SetText(t);
}

// The whole text is split on each call, as in Get, so a loop over the lines repeats that work
// every time.
int32_t TMemoStrings::Count() const { return static_cast<int32_t>(Split().size()); }

String TMemoStrings::Get(int32_t index) const {
  const auto lines = Split();
  if (index < 0 || index >= static_cast<int32_t>(lines.size()))
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return lines[static_cast<size_t>(index)];
}

void TMemoStrings::Put(int32_t index, const String& s) {
  auto lines = Split();
  if (index < 0 || index >= static_cast<int32_t>(lines.size()))
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  lines[static_cast<size_t>(index)] = s;
  Join(lines);
}

void TMemoStrings::Insert(int32_t index, const String& s) {
  auto lines = Split();
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > static_cast<int32_t>(lines.size()))
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  lines.insert(lines.begin() + index, s);
  Join(lines);
}

void TMemoStrings::Delete(int32_t index) {
  auto lines = Split();
  if (index < 0 || index >= static_cast<int32_t>(lines.size()))
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  lines.erase(lines.begin() + index);
  Join(lines);
}

void TMemoStrings::Clear() { memo_->SetText(""); }

// The text goes in as given, without the closing break that Join would add.
void TMemoStrings::SetText(const String& text) { memo_->SetText(text); }

}  // namespace forms
