// The "EDIT" window class, single- and multi-line. The text is kept as
// ANSI bytes with "\r\n" line breaks; a multi-line edit without horizontal
// scrolling wraps its lines at the formatting rectangle, and the line
// numbers the EM_ messages use are those of the wrapped lines. The
// parent chooses the colours through WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC
// when read-only or disabled).
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/WindowState.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// Counted in bytes, since ReplaceSel compares it with text.size(). EM_SETLIMITTEXT changes it per
// window. It holds back what goes in through ReplaceSel, while text given at creation or by
// WM_SETTEXT is not cut to it.
constexpr int kDefaultLimit = 32767;

// A shown line as a byte range of the text. The length leaves out the line break but keeps the
// blank a wrapped line was broken after, so a wrapped line ends exactly where the next one starts,
// while after "\r\n" the next one starts two bytes further on.
struct Line {
  int start = 0;
  int len = 0;
};

// The state the handlers share for one window. The wrapped lines are not kept here: whoever needs
// them calls EditLayout again, so a change of text, font or rectangle leaves no stale layout
// behind, only firstLine and xOffset to be brought back in range by ScrollCaret.
struct EditState {
  String text;
  // Byte offsets from 0 to text.size(). The anchor is the end of the selection that stays put, the
  // caret the end that moves, so either may be the smaller; equal values mean nothing is selected.
  // SelMin and SelMax put them in order.
  int anchor = 0, caret = 0;
  int limit = kDefaultLimit;
  bool modified = false;
  // Zero means the text shows as it is.
  char password = 0;
  HFONT font = nullptr;
  // Where the text goes, in client coordinates. DefaultRect derives it from the margins unless
  // customRect says the program gave its own.
  RECT fmt{};
  bool customRect = false;
  int leftMargin = 1, rightMargin = 1;
  // An index into the lines EditLayout returns, so it counts wrapped lines and shifts in meaning
  // when the width or the font changes.
  int firstLine = 0;
  // Pixels the text is moved to the left, never negative.
  int xOffset = 0;
  // The whole text from before the last change that could be undone, which gives one level of
  // undo.
  String undoText;
  int undoCaret = 0;
  bool canUndo = false;
  // True between the press that starts a drag and the release or loss of the mouse capture.
  bool tracking = false;
  bool focused = false;
  // The first half of a character beyond 16 bits, until its second half.
  char16_t highSurrogate = 0;
};

constexpr detail::WindowState<EditState> kEditState{"VorixEditState"};

EditState* EditOf(HWND hwnd) { return kEditState.Of(hwnd); }
bool IsMulti(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
// Line breaking and sideways scrolling exclude each other, and both ask here: EditLayout breaks
// lines only when this holds, and ScrollCaret and EditLineScroll move xOffset only when it does
// not.
bool Wraps(HWND hwnd) {
  const DWORD s = StyleOf(hwnd);
  return (s & ES_MULTILINE) && !(s & ES_AUTOHSCROLL) && !(s & WS_HSCROLL);
}

// The parent's handler runs to its end before this returns, and it may destroy the edit. Callers
// that send a second code afterwards therefore test IsWindow first.
void NotifyEdit(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// A DC on the window holding its font, for measuring.
class Measure {
public:
  // The window must already have its state. The font is chosen just as PaintEdit chooses it; with
  // another one the caret, the hit test and the wrapping would not match what is drawn.
  explicit Measure(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
    EditState* st = EditOf(hwnd);
    old_ = SelectObject(dc_, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(DEFAULT_GUI_FONT));
  }
  // The old font goes back in before the DC is released, so that the edit's font is not left
  // selected in a DC it no longer holds.
  ~Measure() {
    SelectObject(dc_, old_);
    ReleaseDC(hwnd_, dc_);
  }
  // A copy would release the same DC twice.
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  HDC dc() const { return dc_; }
  // Start and length are in bytes. An empty range answers 0 without asking GDI, which is what an
  // empty line needs.
  int Width(const String& s, int start, int len) const {
    if (len <= 0) return 0;
    SIZE sz{};
    GetTextExtentPoint32A(dc_, s.c_str() + start, len, &sz);
    return sz.cx;
  }
  // A line as drawn, for placing the caret and the selection: its UTF-16
  // text and where each byte position falls in it, and back.
  struct Visual {
    std::u16string wide;
    // Both tables have one entry more than there are positions, so the place after the last
    // character can be looked up too. For "aé" in UTF-8, three bytes, unitOfByte is 0, 1, 1, 2 and
    // byteOfUnit is 0, 1, 3.
    std::vector<int> unitOfByte;  // 0..len
    std::vector<int> byteOfUnit;  // 0..wide.size()
    UINT options = 0;
  };
  // Converts the line one character at a time rather than in one go, because only then is it known
  // which bytes gave which UTF-16 units. Offsets in the result are relative to the start of the
  // line, not of the text.
  Visual Lay(const String& s, int start, int len) const {
    Visual v;
    const bool utf8 = rtl::GetAnsiCodePage() == rtl::CP_UTF8;
    v.options = (GetWindowLongA(hwnd_, GWL_EXSTYLE) & WS_EX_RTLREADING) ? ETO_RTLREADING : 0;
    for (int i = 0; i < len;) {
      const unsigned char lead = static_cast<unsigned char>(s[static_cast<size_t>(start + i)]);
      int n = 1;
      // The lead byte tells the length of a UTF-8 character: 0xC3 starts two bytes, 0xE2 three,
      // 0xF0 four. In other code pages each byte is converted by itself.
      if (utf8) n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // A character cut short by the end of the line must not draw in bytes from beyond it.
      n = std::min(n, len - i);
      const std::u16string w = rtl::AnsiToWide(String(s, static_cast<size_t>(start + i), static_cast<size_t>(n)));
      for (int k = 0; k < n; ++k) v.unitOfByte.push_back(static_cast<int>(v.wide.size()));
      // A character beyond 16 bits gives two units, and both point at its first byte, so a hit on
      // either half never lands inside the character.
      for (size_t k = 0; k < w.size(); ++k) v.byteOfUnit.push_back(i);
      v.wide += w;
      i += n;
    }
    v.unitOfByte.push_back(static_cast<int>(v.wide.size()));
    v.byteOfUnit.push_back(len);
    return v;
  }
  // The caret's x for a byte position in the line.
  int CaretX(const Visual& v, int byte) const {
    // The positions are measured over the whole line, since in mixed-direction text a caret
    // position depends on more than the characters before it. The byte must lie between 0 and the
    // length given to Lay.
    const std::vector<int> carets = TextCaretsW(dc_, v.wide, v.options);
    return carets[static_cast<size_t>(v.unitOfByte[static_cast<size_t>(byte)])];
  }
  int LineHeight() const {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    // At least 1, because the callers divide by it to count lines.
    return std::max<int>(1, tm.tmHeight);
  }

private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_;
};

// What is shown: the text, or as many password characters.
String Shown(HWND hwnd, const EditState* st) {
  // One password character per byte, so the line ranges and the caret, which are offsets into the
  // real text, fit the masked string unchanged.
  if (st->password && !IsMulti(hwnd)) return String(st->text.size(), st->password);
  return st->text;
}

// Must run before anything lays out text for a new size or new margins, since wrapping, alignment
// and scrolling all read fmt.
void DefaultRect(HWND hwnd, EditState* st) {
  // A rectangle set by the program outlives resizing and changes of margin.
  if (st->customRect) return;
  RECT r;
  GetClientRect(hwnd, &r);
  // A single-line edit with a client area of 100 by 20 and margins of 1 gets left 1, top 1, right
  // 99 and bottom 20; a multi-line one starts at top 0.
  st->fmt = RECT{r.left + st->leftMargin, r.top + (IsMulti(hwnd) ? 0 : 1), r.right - st->rightMargin, r.bottom};
  // A window narrower than its margins gets a width of zero instead of a negative one, and
  // EditLayout then does not wrap.
  if (st->fmt.right < st->fmt.left) st->fmt.right = st->fmt.left;
}

// Splits the text at its line breaks, then splits each piece further while it is too wide. There
// is always at least one line, even for empty text, so callers may index the result of LineOf
// unchecked. Text ending in a break gets an empty last line: "ab\r\n" gives {0, 2} and {4, 0}, and
// the caret can stand on the second.
std::vector<Line> EditLayout(HWND hwnd, const EditState* st, const Measure& m) {
  std::vector<Line> lines;
  const String& t = st->text;
  if (!IsMulti(hwnd)) {
    lines.push_back({0, static_cast<int>(t.size())});
    return lines;
  }
  const bool wrap = Wraps(hwnd);
  const int width = st->fmt.right - st->fmt.left;
  int pos = 0;
  const int n = static_cast<int>(t.size());
  while (true) {
    int end = pos;
    while (end < n && t[static_cast<size_t>(end)] != '\n') ++end;
    int lineEnd = end;
    // The search stops at '\n'; a '\r' before it belongs to the break and is neither measured nor
    // counted.
    if (lineEnd > pos && t[static_cast<size_t>(lineEnd - 1)] == '\r') --lineEnd;
    int s = pos;
    if (wrap && width > 0) {
      // Each round cuts one shown line off the front, and the rest that fits is added after the
      // loop.
      while (m.Width(t, s, lineEnd - s) > width) {
        // The longest piece that fits, broken after a blank where one is.
        int fit = s + 1;
        while (fit < lineEnd && m.Width(t, s, fit + 1 - s) <= width) ++fit;
        // Without a blank the piece is cut where it stops fitting. It holds at least one byte, so
        // the loop moves on even when a single character is wider than the rectangle. With room
        // for eight characters, "hello world" first fits "hello wo"; the search backwards finds
        // the blank at 5, brk becomes 6, and the lines are {0, 6} and {6, 5}.
        int brk = fit;
        for (int i = fit; i > s; --i)
          if (t[static_cast<size_t>(i - 1)] == ' ') {
            brk = i;
            break;
          }
        lines.push_back({s, brk - s});
        s = brk;
      }
    }
    lines.push_back({s, lineEnd - s});
    // Tested only after the line is added, so the last line gets in even when it is empty.
    if (end >= n) break;
    pos = end + 1;
  }
  return lines;
}

int LineOf(const std::vector<Line>& lines, int index) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].start <= index) return static_cast<int>(i);
  return 0;
}

// How far a line moves right for its alignment. With a rectangle 100 wide and a line of 60,
// ES_RIGHT gives 40 and ES_CENTER 20. A line that does not fit gets 0, so it starts at the left
// edge and can be scrolled from there.
int AlignShift(HWND hwnd, const EditState* st, int lineWidth) {
  const DWORD s = StyleOf(hwnd);
  const int room = st->fmt.right - st->fmt.left - lineWidth;
  if (room <= 0) return 0;
  if (s & ES_RIGHT) return room;
  if (s & ES_CENTER) return room / 2;
  return 0;
}

// Gives client coordinates, and on purpose does not keep them within the rectangle: ScrollCaret
// learns from a point outside how far to scroll. The lines must come from EditLayout for the
// present text.
POINT PosFromChar(HWND hwnd, const EditState* st, const Measure& m, const std::vector<Line>& lines, int index) {
  const String shown = Shown(hwnd, st);
  const int li = LineOf(lines, index);
  const Line& l = lines[static_cast<size_t>(li)];
  // An index within the line break counts as the end of the line.
  const int inLine = std::clamp(index - l.start, 0, l.len);
  // The caret stands where its logical position shows, which in
  // right-to-left text is not the width of what precedes it.
  const int x = st->fmt.left - st->xOffset + AlignShift(hwnd, st, m.Width(shown, l.start, l.len)) +
                m.CaretX(m.Lay(shown, l.start, l.len), inLine);
  const int y = st->fmt.top + (li - st->firstLine) * m.LineHeight();
  return POINT{x, y};
}

// The reverse of PosFromChar, using the same x origin and alignment. Points outside the text
// answer the nearest line and position, so the result is always a valid offset.
int CharFromPos(HWND hwnd, const EditState* st, const Measure& m, const std::vector<Line>& lines, POINT p) {
  const String shown = Shown(hwnd, st);
  int li = st->firstLine + (p.y - st->fmt.top) / m.LineHeight();
  // The division rounds towards zero, so 5 pixels above the top would still give the first shown
  // line. Answering the line before it lets a drag above the edit scroll upwards.
  if (p.y < st->fmt.top) li = st->firstLine - 1;
  li = std::clamp(li, 0, static_cast<int>(lines.size()) - 1);
  const Line& l = lines[static_cast<size_t>(li)];
  const int x0 = st->fmt.left - st->xOffset + AlignShift(hwnd, st, m.Width(shown, l.start, l.len));
  const Measure::Visual v = m.Lay(shown, l.start, l.len);
  const int unit = TextPositionAtW(m.dc(), v.wide, v.options, p.x - x0);
  return l.start + v.byteOfUnit[static_cast<size_t>(unit)];
}

void UpdateScrollBars(HWND hwnd, const EditState* st, const std::vector<Line>& lines, const Measure& m) {
  if (!(StyleOf(hwnd) & WS_VSCROLL)) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  // The range ends at the index of the last line, not at the number of lines.
  si.nMax = static_cast<int>(lines.size()) - 1;
  si.nPage = static_cast<UINT>(std::max(1, static_cast<int>(st->fmt.bottom - st->fmt.top) / m.LineHeight()));
  si.nPos = st->firstLine;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Brings the caret into view after it moved or the layout changed, changing firstLine and xOffset
// only if it is outside. It does not repaint; callers invalidate the window themselves where they
// want that.
void ScrollCaret(HWND hwnd, EditState* st) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int lh = m.LineHeight();
  if (IsMulti(hwnd)) {
    const int visible = std::max(1, static_cast<int>(st->fmt.bottom - st->fmt.top) / lh);
    const int li = LineOf(lines, st->caret);
    if (li < st->firstLine) st->firstLine = li;
    if (li >= st->firstLine + visible) st->firstLine = li - visible + 1;
    st->firstLine = std::clamp(st->firstLine, 0, std::max(0, static_cast<int>(lines.size()) - 1));
  }
  if (!Wraps(hwnd)) {
    const POINT p = PosFromChar(hwnd, st, m, lines, st->caret);
    const int width = st->fmt.right - st->fmt.left;
    // Scrolling goes a quarter of the width further than needed, so typing at the edge does not
    // scroll at every key. With left 0 and right 100, a caret at x 100 adds 26 to xOffset and then
    // stands at 74.
    if (p.x < st->fmt.left) st->xOffset -= st->fmt.left - p.x + width / 4;
    if (p.x >= st->fmt.right) st->xOffset += p.x - st->fmt.right + 1 + width / 4;
    st->xOffset = std::max(0, st->xOffset);
  }
  UpdateScrollBars(hwnd, st, lines, m);
}

// The last step of every change to the text. The window's copy, the scrolling and the repaint come
// before the notifications, so the parent finds everything up to date and nothing here touches the
// state once its code has run. The copy goes straight to DefWindowProcA, because a WM_SETTEXT sent
// to the window would reach EditSetText, which calls this again without end.
void Changed(HWND hwnd, EditState* st, bool notify) {
  // The window keeps the text too, for those who read it without asking.
  DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st->text.c_str()));
  ScrollCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    NotifyEdit(hwnd, EN_UPDATE);
    if (IsWindow(hwnd)) NotifyEdit(hwnd, EN_CHANGE);
  }
}

int SelMin(const EditState* st) { return std::min(st->anchor, st->caret); }
int SelMax(const EditState* st) { return std::max(st->anchor, st->caret); }

// What typing, pasting and setting text have in common before the text is stored. In a single-line
// edit with ES_UPPERCASE, "ab\r\ncd" becomes "AB".
String Filtered(HWND hwnd, const String& s) {
  const DWORD style = StyleOf(hwnd);
  String out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!IsMulti(hwnd) && (c == '\r' || c == '\n')) {
      // A single line takes only the first line of what it is given.
      break;
    }
    if (style & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (style & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += c;
  }
  // Such an edit holds only what the OEM code page can: typed, pasted and
  // set text alike, as it would be written to a text-mode program's file.
  if (style & ES_OEMCONVERT) out = rtl::AnsiThroughOem(out);
  return out;
}

// Replaces the selection; answers false when nothing could go in.
bool ReplaceSel(HWND hwnd, EditState* st, const String& what, bool canUndo, bool notify) {
  String s = Filtered(hwnd, what);
  const int a = SelMin(st), b = SelMax(st);
  // The selected bytes are about to go, so they count as free. With a limit of 10, a text of 8 and
  // 3 selected, there is room for 5, and a string of 7 is cut to 5. The result is negative when
  // the text was set longer than the limit, hence the floor of 0 below.
  const int room = st->limit - (static_cast<int>(st->text.size()) - (b - a));
  bool truncated = false;
  if (static_cast<int>(s.size()) > std::max(0, room)) {
    s.resize(static_cast<size_t>(std::max(0, room)));
    truncated = true;
  }
  // With nothing to insert and nothing to remove, the text, the undo buffer and the modified flag
  // stay as they are. An empty string over a selection goes on and deletes it, which Clear and
  // Backspace depend on.
  if (s.empty() && a == b) {
    if (truncated) NotifyEdit(hwnd, EN_MAXTEXT);
    return false;
  }
  if (canUndo) {
    // Has to be taken before the text is replaced below.
    st->undoText = st->text;
    st->undoCaret = st->caret;
    st->canUndo = true;
  }
  st->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
  // The selection collapses behind the inserted text, before Changed scrolls to the caret.
  st->caret = st->anchor = a + static_cast<int>(s.size());
  st->modified = true;
  Changed(hwnd, st, notify);
  if (truncated && IsWindow(hwnd)) NotifyEdit(hwnd, EN_MAXTEXT);
  return true;
}

bool ReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }

void Copy(HWND hwnd, EditState* st) {
  // With nothing selected the clipboard keeps what it has, and masked text is not handed out.
  if (SelMin(st) == SelMax(st) || (st->password && !IsMulti(hwnd))) return;
  const String s = st->text.substr(static_cast<size_t>(SelMin(st)), static_cast<size_t>(SelMax(st) - SelMin(st)));
  if (!OpenClipboard(hwnd)) return;
  EmptyClipboard();
  // One byte more for the zero that ends CF_TEXT data.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
  if (mem) {
    std::memcpy(GlobalLock(mem), s.c_str(), s.size() + 1);
    GlobalUnlock(mem);
    // Once this succeeds the block belongs to the system, so it is not freed here.
    SetClipboardData(CF_TEXT, mem);
  }
  CloseClipboard();
}

void Paste(HWND hwnd, EditState* st) {
  if (ReadOnly(hwnd) || !OpenClipboard(hwnd)) return;
  String s;
  if (HANDLE mem = GetClipboardData(CF_TEXT)) {
    const char* p = static_cast<const char*>(GlobalLock(mem));
    // The size of the block bounds the search for the ending zero, in case the data has none.
    if (p) s.assign(p, strnlen(p, GlobalSize(mem)));
    GlobalUnlock(mem);
  }
  // Closed before the text goes in, since that notifies the parent, whose code may want the
  // clipboard itself.
  CloseClipboard();
  ReplaceSel(hwnd, st, s, true, true);
}

void Clear(HWND hwnd, EditState* st) {
  if (!ReadOnly(hwnd) && SelMin(st) != SelMax(st)) ReplaceSel(hwnd, st, "", true, true);
}

// Typing "c" after "ab" keeps "ab" with caret 2. The first undo brings that back, and the second
// gives "abc" with caret 3 again. canUndo stays set for that reason.
void UndoEdit(HWND hwnd, EditState* st) {
  if (!st->canUndo || ReadOnly(hwnd)) return;
  // Undoing swaps, so a second undo redoes.
  std::swap(st->text, st->undoText);
  std::swap(st->caret, st->undoCaret);
  // The exchanged caret is held within the text it now belongs to.
  st->caret = std::min(st->caret, static_cast<int>(st->text.size()));
  st->anchor = st->caret;
  st->modified = true;
  Changed(hwnd, st, true);
}

// Punctuation counts as part of a word, and so does every byte of a UTF-8 character beyond ASCII,
// so the word moves stop only beside blanks and breaks and never inside a character.
bool IsWordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

// Skips blanks first and then the word, ending on its first letter: in "one two" it goes from 7 to
// 4 and from 4 to 0.
int PrevWord(const String& t, int i) {
  while (i > 0 && !IsWordChar(t[static_cast<size_t>(i - 1)])) --i;
  while (i > 0 && IsWordChar(t[static_cast<size_t>(i - 1)])) --i;
  return i;
}
// Skips the rest of the word and then the blanks, so from 0 in "one two" it ends at 4, the start
// of the next word.
int NextWord(const String& t, int i) {
  const int n = static_cast<int>(t.size());
  while (i < n && IsWordChar(t[static_cast<size_t>(i)])) ++i;
  while (i < n && !IsWordChar(t[static_cast<size_t>(i)])) ++i;
  return i;
}
// One step left or right, a line break being one step.
// In UTF-8 text a step covers a whole character, so the caret never
// stands, and Backspace or Delete never cuts, inside one.
bool Continuation(const String& t, int i) {
  return rtl::GetAnsiCodePage() == rtl::CP_UTF8 && i > 0 && i < static_cast<int>(t.size()) &&
         (static_cast<unsigned char>(t[static_cast<size_t>(i)]) & 0xC0) == 0x80;
}
// In "a\r\nb" it goes from 3 to 1, over the whole break. From the end of a two-byte UTF-8
// character it first lands on the second byte, and the loop carries it to the first. At 0 it
// stays.
int StepLeft(const String& t, int i) {
  if (i >= 2 && t.compare(static_cast<size_t>(i - 2), 2, "\r\n") == 0) return i - 2;
  i = std::max(0, i - 1);
  while (Continuation(t, i)) --i;
  return i;
}
// The mirror of StepLeft: from 1 to 3 in "a\r\nb", and no further than the end of the text.
int StepRight(const String& t, int i) {
  const int n = static_cast<int>(t.size());
  if (i + 2 <= n && t.compare(static_cast<size_t>(i), 2, "\r\n") == 0) return i + 2;
  i = std::min(n, i + 1);
  while (Continuation(t, i)) ++i;
  return i;
}

// Movement keys only work out a new caret, which is stored, scrolled to and repainted once at the
// end. Keys that edit or use the clipboard clear the move flag, because the methods they call
// finish that work themselves and the caret worked out here would be out of date.
void KeyDown(HWND hwnd, EditState* st, WPARAM vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const String& t = st->text;
  const int n = static_cast<int>(t.size());
  int caret = st->caret;
  bool move = true;
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int li = LineOf(lines, caret);
  auto lineMove = [&](int delta) {
    const int target = std::clamp(li + delta, 0, static_cast<int>(lines.size()) - 1);
    POINT p = PosFromChar(hwnd, st, m, lines, caret);
    p.y = st->fmt.top + (target - st->firstLine) * m.LineHeight();
    // Past the visible lines the hit test clamps; keep the line asked for.
    const Line& l = lines[static_cast<size_t>(target)];
    // CharFromPos counts from firstLine, so a copy of the state whose first line is the target,
    // tested at the top of the rectangle, hits that line even when it is out of view. The real
    // scroll position stays untouched.
    EditState probe = *st;
    probe.firstLine = target;
    p.y = st->fmt.top;
    return std::clamp(CharFromPos(hwnd, &probe, m, lines, p), l.start, l.start + l.len);
  };
  const int page = std::max(1, static_cast<int>(st->fmt.bottom - st->fmt.top) / m.LineHeight());
  switch (vk) {
    case VK_LEFT:
      // Without Shift an arrow key first drops the selection and goes to its edge: with 2 to 5
      // selected, Left goes to 2 and Right to 5, whichever end the caret was at.
      if (!shift && SelMin(st) != SelMax(st))
        caret = SelMin(st);
      else
        caret = ctrl ? PrevWord(t, caret) : StepLeft(t, caret);
      break;
    case VK_RIGHT:
      if (!shift && SelMin(st) != SelMax(st))
        caret = SelMax(st);
      else
        caret = ctrl ? NextWord(t, caret) : StepRight(t, caret);
      break;
    // Home and End work on the shown line, so in wrapped text they stop at the wrap; with Ctrl
    // they go to the ends of the text.
    case VK_HOME: caret = ctrl ? 0 : lines[static_cast<size_t>(li)].start; break;
    case VK_END: caret = ctrl ? n : lines[static_cast<size_t>(li)].start + lines[static_cast<size_t>(li)].len; break;
    case VK_UP:
      if (!IsMulti(hwnd))
        caret = StepLeft(t, caret);
      else
        caret = lineMove(-1);
      break;
    case VK_DOWN:
      if (!IsMulti(hwnd))
        caret = StepRight(t, caret);
      else
        caret = lineMove(1);
      break;
    case VK_PRIOR:
      if (IsMulti(hwnd)) caret = lineMove(-page);
      break;
    case VK_NEXT:
      if (IsMulti(hwnd)) caret = lineMove(page);
      break;
    case VK_DELETE:
      move = false;
      if (shift) {
        Copy(hwnd, st);
        Clear(hwnd, st);
      } else if (!ReadOnly(hwnd)) {
        // With nothing selected, the next character or line break is selected first and Clear
        // removes it. At the end of the text the step goes nowhere, and Clear finds nothing to do.
        if (SelMin(st) == SelMax(st)) st->caret = StepRight(t, st->caret);
        Clear(hwnd, st);
      }
      break;
    case VK_INSERT:
      move = false;
      if (ctrl)
        Copy(hwnd, st);
      else if (shift)
        Paste(hwnd, st);
      break;
    default: move = false; break;
  }
  if (!move) return;
  st->caret = caret;
  // With Shift the anchor stays behind, which makes or extends the selection.
  if (!shift) st->anchor = caret;
  ScrollCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void Char(HWND hwnd, EditState* st, WPARAM ch) {
  switch (ch) {
    case 0x01:  // Ctrl+A
      st->anchor = 0;
      st->caret = static_cast<int>(st->text.size());
      ScrollCaret(hwnd, st);
      InvalidateRect(hwnd, nullptr, TRUE);
      return;
    case 0x03: Copy(hwnd, st); return;
    case 0x16: Paste(hwnd, st); return;
    case 0x18:
      if (ReadOnly(hwnd)) return;
      Copy(hwnd, st);
      Clear(hwnd, st);
      return;
    case 0x1A: UndoEdit(hwnd, st); return;
    case 0x08:
      if (ReadOnly(hwnd)) return;
      if (SelMin(st) == SelMax(st)) {
        if (st->caret == 0) return;
        // Backspace selects what lies to the left and lets ReplaceSel delete it, so a "\r\n" goes
        // as a whole.
        st->anchor = StepLeft(st->text, st->caret);
      }
      ReplaceSel(hwnd, st, "", true, true);
      return;
    default: break;
  }
  if (ReadOnly(hwnd)) return;
  if (ch == '\r' || ch == '\n') {
    // Either code is stored as the full pair, which keeps the text to one kind of line break. A
    // single-line edit ignores it.
    if (IsMulti(hwnd)) ReplaceSel(hwnd, st, "\r\n", true, true);
    return;
  }
  if (ch == '\t') {
    if (IsMulti(hwnd)) ReplaceSel(hwnd, st, "\t", true, true);
    return;
  }
  // Characters arrive as UTF-16 units; the edit keeps its text in the
  // ANSI code page like every 8-bit window text. A character beyond 16 bits
  // (an emoji) comes as two units, one message each: the first waits for
  // the second, and a half without its other half is no character at all.
  const char16_t high = std::exchange(st->highSurrogate, 0);
  // Control codes not handled above put nothing in the text.
  if (ch < 0x20 || ch > 0xFFFF) return;
  if (ch >= 0xD800 && ch < 0xDC00) {
    st->highSurrogate = static_cast<char16_t>(ch);
    return;
  }
  const bool low = ch >= 0xDC00 && ch < 0xE000;
  if (low && !high) return;
  // Only typed characters are held to digits; pasted text does not pass through here.
  if ((StyleOf(hwnd) & ES_NUMBER) && (ch < '0' || ch > '9')) {
    MessageBeep(0);
    return;
  }
  std::u16string units(1, static_cast<char16_t>(ch));
  // For U+1F600 the kept half is 0xD83D and this unit is 0xDE00. They must be converted together,
  // as neither half means anything alone; in UTF-8 the pair becomes four bytes.
  if (low) units.insert(units.begin(), high);
  const String text = ch < 0x80 ? String(1, static_cast<char>(ch)) : rtl::WideToAnsi(units);
  ReplaceSel(hwnd, st, text, true, true);
}

void PaintEdit(HWND hwnd, HDC dc) {
  EditState* st = EditOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  const bool enabled = IsWindowEnabled(hwnd);
  const bool staticLook = ReadOnly(hwnd) || !enabled;
  HGDIOBJ oldFont = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(DEFAULT_GUI_FONT));
  // These colours are only defaults. They are set before the parent is asked, so that whatever it
  // sets in the DC replaces them.
  SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  SetBkColor(dc, GetSysColor(staticLook ? COLOR_BTNFACE : COLOR_WINDOW));
  HBRUSH brush = nullptr;
  if (HWND parent = GetParent(hwnd))
    brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                  reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  // A parent that answers no brush leaves the background to the system colour.
  if (!brush) brush = GetSysColorBrush(staticLook ? COLOR_BTNFACE : COLOR_WINDOW);
  // Set again after the parent had its say, so a disabled edit is grey whatever colour the parent
  // chose.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  FillRect(dc, &client, brush);
  // The brush has already painted the background, and opaque text would cover it with the
  // background colour.
  SetBkMode(dc, TRANSPARENT);

  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int lh = m.LineHeight();
  const String shown = Shown(hwnd, st);
  const bool showSel = st->focused || (StyleOf(hwnd) & ES_NOHIDESEL);
  const int a = SelMin(st), b = SelMax(st);
  // Read back only now, so that after each highlighted piece the colour returned to is the one the
  // parent chose.
  const COLORREF textColour = GetTextColor(dc);
  for (int li = st->firstLine; li < static_cast<int>(lines.size()); ++li) {
    const int y = st->fmt.top + (li - st->firstLine) * lh;
    // A last line that fits only in part is still drawn, cut off by its clip rectangle.
    if (y >= st->fmt.bottom) break;
    const Line& l = lines[static_cast<size_t>(li)];
    const int x0 = st->fmt.left - st->xOffset + AlignShift(hwnd, st, m.Width(shown, l.start, l.len));
    RECT clip{st->fmt.left, std::max<int>(y, st->fmt.top), st->fmt.right, std::min<int>(y + lh, st->fmt.bottom)};
    ExtTextOutA(dc, x0, y, ETO_CLIPPED, &clip, shown.c_str() + l.start, static_cast<UINT>(l.len), nullptr);
    // The part of the selection on this line. A selection from 3 to 9 on a line from 5 to 12 gives
    // 5 to 9; where the two do not meet, s0 is not below s1 and nothing is highlighted.
    const int s0 = std::max(a, l.start), s1 = std::min(b, l.start + l.len);
    if (showSel && s0 < s1) {
      // The selection is a logical range; in mixed-direction text it shows
      // as several pieces, each the line redrawn in the highlight colours.
      const Measure::Visual v = m.Lay(shown, l.start, l.len);
      const auto pieces = TextRangePiecesW(dc, v.wide, v.options, v.unitOfByte[static_cast<size_t>(s0 - l.start)],
                                           v.unitOfByte[static_cast<size_t>(s1 - l.start)]);
      for (const auto& [left, right] : pieces) {
        RECT hl{x0 + left, y, x0 + right, y + lh};
        // The piece is cut to the formatting rectangle, so a selection that runs on out of view
        // does not paint over the margins. A piece scrolled out entirely ends up empty and is
        // skipped.
        hl.left = std::max(hl.left, clip.left), hl.right = std::min(hl.right, clip.right);
        hl.top = clip.top, hl.bottom = clip.bottom;
        if (hl.left >= hl.right) continue;
        FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        // The whole line is drawn from the same origin and only clipped to the piece, so the
        // letters stay exactly where the first pass put them.
        ExtTextOutA(dc, x0, y, ETO_CLIPPED, &hl, shown.c_str() + l.start, static_cast<UINT>(l.len), nullptr);
        SetTextColor(dc, textColour);
      }
    }
  }
  // Every change of text, selection or scroll repaints, so the caret
  // follows from here; the window system blinks it.
  if (st->focused) {
    const POINT p = PosFromChar(hwnd, st, m, lines, st->caret);
    SetCaretPos(p.x, p.y);
  }
  SelectObject(dc, oldFont);
}

// A start of -1 drops the selection and leaves the caret where it is. Otherwise a negative or too
// large end means the end of the text, so 0 and -1 select everything. A start beyond the end is
// kept, with the caret in front of the anchor. The view does not scroll; EM_SCROLLCARET does that.
void SetSel(HWND hwnd, EditState* st, int start, int end) {
  const int n = static_cast<int>(st->text.size());
  if (start == -1) {
    st->anchor = st->caret;
  } else {
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    st->anchor = start;
    st->caret = end;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// ---- the procedure: one handler per message or family of messages ----

LRESULT EditNcCreate(HWND hwnd, EditState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // Stored directly and not through Changed, since there is no formatting rectangle to scroll in
  // yet and nothing to notify about.
  if (cs && cs->lpszName) st->text = Filtered(hwnd, cs->lpszName);
  if (cs && (cs->style & ES_PASSWORD)) st->password = '*';
  // The default procedure has to see this message too, and its answer decides whether the creation
  // goes on.
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT EditCreate(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  DefaultRect(hwnd, st);
  return 0;
}

LRESULT EditSize(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  // The rectangle first, because in a wrapping edit its new width decides which line the caret is
  // on.
  DefaultRect(hwnd, st);
  ScrollCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditDlgCode(HWND hwnd, EditState*, UINT, WPARAM, LPARAM) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // In a dialog this makes Enter, Tab and Escape come to a multi-line edit instead of to the
  // dialog.
  if (IsMulti(hwnd)) code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT EditSetFont(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  // Only the handle is kept and the edit never deletes it, so its owner must keep the font alive
  // while it is in use.
  st->font = reinterpret_cast<HFONT>(wParam);
  ScrollCaret(hwnd, st);
  if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditGetFont(HWND, EditState* st, UINT, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(st->font); }

LRESULT EditSetText(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM lParam) {
  st->text = Filtered(hwnd, lParam ? reinterpret_cast<const char*>(lParam) : "");
  // Reset before Changed, which scrolls to the caret: the old offsets could lie beyond the end of
  // the new text.
  st->anchor = st->caret = 0;
  st->firstLine = 0;
  st->xOffset = 0;
  st->modified = false;
  st->canUndo = false;
  // A single-line edit tells of text set from outside; a multi-line one
  // does not.
  Changed(hwnd, st, !IsMulti(hwnd));
  return TRUE;
}

LRESULT EditGetText(HWND, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (wParam == 0 || !lParam) return 0;
  // The size given includes the ending zero. For "abcdef" and a buffer of 5, four bytes and the
  // zero are written and the answer is 4.
  const size_t n = std::min(st->text.size(), static_cast<size_t>(wParam) - 1);
  std::memcpy(reinterpret_cast<char*>(lParam), st->text.data(), n);
  reinterpret_cast<char*>(lParam)[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT EditTextLength(HWND, EditState* st, UINT, WPARAM, LPARAM) { return static_cast<LRESULT>(st->text.size()); }

// Enabling and restyling change only the look.
LRESULT EditRedraw(HWND hwnd, EditState*, UINT, WPARAM, LPARAM) {
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditSetFocus(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  st->focused = true;
  Measure m(hwnd);
  // The caret is as high as a line and has to exist before it can be placed or shown. From then on
  // PaintEdit moves it.
  CreateCaret(hwnd, nullptr, 1, m.LineHeight());
  const POINT p = PosFromChar(hwnd, st, m, EditLayout(hwnd, st, m), st->caret);
  SetCaretPos(p.x, p.y);
  ShowCaret(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyEdit(hwnd, EN_SETFOCUS);
  return 0;
}

LRESULT EditKillFocus(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  // Cleared first, so that the repaint no longer places a caret and hides the selection unless
  // ES_NOHIDESEL is set.
  st->focused = false;
  DestroyCaret();
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyEdit(hwnd, EN_KILLFOCUS);
  return 0;
}

// A press places the caret (with Shift, extends the selection) and starts
// dragging; a double click selects the word.
LRESULT EditButtonDown(HWND hwnd, EditState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (GetFocus() != hwnd) SetFocus(hwnd);
  // Taking the focus notifies the parent, whose code may destroy the window, so the state is
  // looked up again before use.
  st = EditOf(hwnd);
  if (!st) return 0;
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int at = CharFromPos(hwnd, st, m, lines, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  if (msg == WM_LBUTTONDBLCLK) {
    // One step right first, because PrevWord from the first letter of a word would go to the word
    // before. In "one two" a double click at 4 steps to 5 and comes back to 4.
    st->anchor = PrevWord(st->text, StepRight(st->text, at));
    if (st->anchor > at) st->anchor = at;
    int e = at;
    while (e < static_cast<int>(st->text.size()) && IsWordChar(st->text[static_cast<size_t>(e)])) ++e;
    st->caret = e;
  } else {
    st->caret = at;
    if (!(wParam & MK_SHIFT)) st->anchor = at;
    st->tracking = true;
    // With the capture, the moves and the release still arrive when the mouse leaves the window.
    SetCapture(hwnd);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditMouseMove(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM lParam) {
  if (st->tracking && GetCapture() == hwnd) {
    Measure m(hwnd);
    const auto lines = EditLayout(hwnd, st, m);
    const int at = CharFromPos(hwnd, st, m, lines, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // Only a changed position scrolls and repaints. As the hit test also answers for points
    // outside, dragging past an edge scrolls the text along.
    if (at != st->caret) {
      st->caret = at;
      ScrollCaret(hwnd, st);
      InvalidateRect(hwnd, nullptr, TRUE);
    }
  }
  return 0;
}

LRESULT EditButtonUp(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  if (st->tracking) {
    // Cleared before the capture is released, since that brings WM_CAPTURECHANGED back to this
    // window.
    st->tracking = false;
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  return 0;
}

// Ends the drag when something else takes the capture and no release will come.
LRESULT EditCaptureChanged(HWND, EditState* st, UINT, WPARAM, LPARAM) {
  st->tracking = false;
  return 0;
}

LRESULT EditKeyDown(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  KeyDown(hwnd, st, wParam);
  return 0;
}

LRESULT EditChar(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  Char(hwnd, st, wParam);
  return 0;
}

LRESULT EditCut(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  if (!ReadOnly(hwnd)) {
    Copy(hwnd, st);
    Clear(hwnd, st);
  }
  return 0;
}

LRESULT EditCopy(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  Copy(hwnd, st);
  return 0;
}

LRESULT EditPaste(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  Paste(hwnd, st);
  return 0;
}

LRESULT EditClear(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  Clear(hwnd, st);
  return 0;
}

LRESULT EditUndo(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  if (!st->canUndo) return FALSE;
  UndoEdit(hwnd, st);
  return TRUE;
}

LRESULT EditCanUndo(HWND, EditState* st, UINT, WPARAM, LPARAM) { return st->canUndo ? TRUE : FALSE; }

LRESULT EditEmptyUndo(HWND, EditState* st, UINT, WPARAM, LPARAM) {
  st->canUndo = false;
  return 0;
}

LRESULT EditGetSel(HWND, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  const DWORD a = static_cast<DWORD>(SelMin(st)), b = static_cast<DWORD>(SelMax(st));
  if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
  if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
  // The answer has 16 bits for each end, so larger offsets are given as 65535; the exact values go
  // through the two pointers.
  return static_cast<LRESULT>(
      MAKELONG(static_cast<WORD>(std::min<DWORD>(a, 0xFFFF)), static_cast<WORD>(std::min<DWORD>(b, 0xFFFF))));
}

LRESULT EditSetSel(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  SetSel(hwnd, st, static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
  return 0;
}

LRESULT EditReplaceSel(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  // The read-only style is not tested, so a program can still change text the user cannot. The
  // change can be undone only when the caller asks for it.
  ReplaceSel(hwnd, st, lParam ? reinterpret_cast<const char*>(lParam) : "", wParam != 0, true);
  return 0;
}

LRESULT EditScrollCaret(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  ScrollCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT EditGetModify(HWND, EditState* st, UINT, WPARAM, LPARAM) { return st->modified ? TRUE : FALSE; }

LRESULT EditSetModify(HWND, EditState* st, UINT, WPARAM wParam, LPARAM) {
  st->modified = wParam != 0;
  return 0;
}

LRESULT EditSetLimit(HWND, EditState* st, UINT, WPARAM wParam, LPARAM) {
  // Zero lifts the limit as far as an int allows. Text already longer stays and only takes nothing
  // more.
  st->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
  return 0;
}

LRESULT EditGetLimit(HWND, EditState* st, UINT, WPARAM, LPARAM) { return st->limit; }

LRESULT EditSetReadOnly(HWND hwnd, EditState*, UINT, WPARAM wParam, LPARAM) {
  const DWORD style = StyleOf(hwnd);
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT EditSetPasswordChar(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  if (IsMulti(hwnd)) return 0;
  st->password = static_cast<char>(wParam);
  const DWORD style = StyleOf(hwnd);
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
  // The masked text has other widths than the real one, so the caret may have moved out of view.
  ScrollCaret(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditGetPasswordChar(HWND, EditState* st, UINT, WPARAM, LPARAM) {
  // Through unsigned char, so that 0x95 answers 149 and not a negative number.
  return static_cast<unsigned char>(st->password);
}

// The line messages count in wrapped lines, so each lays the text out.

LRESULT EditLineCount(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  Measure m(hwnd);
  return static_cast<LRESULT>(EditLayout(hwnd, st, m).size());
}

LRESULT EditFirstVisibleLine(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM) {
  return IsMulti(hwnd) ? st->firstLine : 0;
}

LRESULT EditLineIndex(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  int li = static_cast<int>(static_cast<intptr_t>(wParam));
  // A negative number asks for the caret's line; one past the last line answers -1.
  if (li < 0) li = LineOf(lines, st->caret);
  return li < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(li)].start : -1;
}

// The parameter is an offset into the text, not a line number, and the answer is the length of the
// line it falls on.
LRESULT EditLineLength(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  if (index < 0) {
    // The characters of the selected lines that are not selected.
    const Line& first = lines[static_cast<size_t>(LineOf(lines, SelMin(st)))];
    const Line& last = lines[static_cast<size_t>(LineOf(lines, SelMax(st)))];
    // With 1 to 3 selected in the single line "hello", one byte lies before and two after, so the
    // answer is 3.
    return (SelMin(st) - first.start) + (last.start + last.len - SelMax(st));
  }
  if (index > static_cast<int>(st->text.size())) return 0;
  return lines[static_cast<size_t>(LineOf(lines, index))].len;
}

LRESULT EditLineFromChar(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  int index = static_cast<int>(static_cast<intptr_t>(wParam));
  if (index < 0) index = SelMin(st);
  return LineOf(lines, std::min(index, static_cast<int>(st->text.size())));
}

LRESULT EditGetLine(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int li = static_cast<int>(wParam);
  if (li < 0 || li >= static_cast<int>(lines.size()) || !lParam) return 0;
  // The buffer's first word holds its size.
  char* buf = reinterpret_cast<char*>(lParam);
  WORD size;
  // Read before the copy, as the line is written over the same bytes. The copy by memcpy asks
  // nothing of the buffer's alignment.
  std::memcpy(&size, buf, sizeof size);
  const Line& l = lines[static_cast<size_t>(li)];
  const int copied = std::min<int>(l.len, size);
  // No ending zero is written; the caller goes by the number returned.
  std::memcpy(buf, st->text.data() + l.start, static_cast<size_t>(copied));
  return copied;
}

LRESULT EditPosFromChar(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int index = static_cast<int>(wParam);
  // The offset just past the last character is valid, as the caret can stand there.
  if (index < 0 || index > static_cast<int>(st->text.size())) return -1;
  const POINT p = PosFromChar(hwnd, st, m, lines, index);
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

LRESULT EditCharFromPos(HWND hwnd, EditState* st, UINT, WPARAM, LPARAM lParam) {
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const int at = CharFromPos(hwnd, st, m, lines, p);
  // The low word is the offset and the high word the line, each cut to 16 bits.
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(at), static_cast<WORD>(LineOf(lines, at))));
}

LRESULT EditLineScroll(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!IsMulti(hwnd)) return FALSE;
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  // The last line may become the top one here, while EditScroll stops where the last page is full.
  st->firstLine = std::clamp(st->firstLine + static_cast<int>(lParam), 0, static_cast<int>(lines.size()) - 1);
  if (!Wraps(hwnd))
    st->xOffset = std::max(0, st->xOffset + static_cast<int>(static_cast<intptr_t>(wParam)) * m.Width("0", 0, 1));
  UpdateScrollBars(hwnd, st, lines, m);
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// The scroll bar and the wheel move the first line shown.
LRESULT EditScroll(HWND hwnd, EditState* st, UINT msg, WPARAM wParam, LPARAM) {
  if (!IsMulti(hwnd)) return 0;
  Measure m(hwnd);
  const auto lines = EditLayout(hwnd, st, m);
  const int page = std::max(1, static_cast<int>(st->fmt.bottom - st->fmt.top) / m.LineHeight());
  int first = st->firstLine;
  if (msg == WM_MOUSEWHEEL) {
    // Multiplied before dividing, so part of a notch still counts: one notch up of 120 moves three
    // lines back, and -60 moves one line forward.
    first -= 3 * static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
  } else {
    switch (LOWORD(wParam)) {
      case SB_LINEUP: --first; break;
      case SB_LINEDOWN: ++first; break;
      case SB_PAGEUP: first -= page; break;
      case SB_PAGEDOWN: first += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: first = static_cast<int16_t>(HIWORD(wParam)); break;
      case SB_TOP: first = 0; break;
      // Past the end on purpose; the clamp below turns it into the last full page.
      case SB_BOTTOM: first = static_cast<int>(lines.size()); break;
      default: break;
    }
  }
  // With 20 lines and a page of 5 the first line goes no further than 15. When everything fits it
  // stays at 0.
  st->firstLine = std::clamp(first, 0, std::max(0, static_cast<int>(lines.size()) - page));
  UpdateScrollBars(hwnd, st, lines, m);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditGetRect(HWND, EditState* st, UINT, WPARAM, LPARAM lParam) {
  if (lParam) *reinterpret_cast<RECT*>(lParam) = st->fmt;
  return 0;
}

// EM_SETRECTNP is EM_SETRECT without the repaint; no rectangle goes back
// to the one the margins give.
LRESULT EditSetRect(HWND hwnd, EditState* st, UINT msg, WPARAM, LPARAM lParam) {
  if (lParam) {
    st->fmt = *reinterpret_cast<const RECT*>(lParam);
    st->customRect = true;
  } else {
    // Cleared first, since DefaultRect does nothing while the flag is set.
    st->customRect = false;
    DefaultRect(hwnd, st);
  }
  ScrollCaret(hwnd, st);
  if (msg == EM_SETRECT) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditSetMargins(HWND hwnd, EditState* st, UINT, WPARAM wParam, LPARAM lParam) {
  // The left margin is in the low word and the right one in the high word, and each changes only
  // if its flag is given. With a rectangle set by the program they are stored but have no effect
  // until it is dropped.
  if (wParam & EC_LEFTMARGIN) st->leftMargin = LOWORD(static_cast<uintptr_t>(lParam));
  if (wParam & EC_RIGHTMARGIN) st->rightMargin = HIWORD(static_cast<uintptr_t>(lParam));
  DefaultRect(hwnd, st);
  InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

LRESULT EditGetMargins(HWND, EditState* st, UINT, WPARAM, LPARAM) {
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(st->leftMargin), static_cast<WORD>(st->rightMargin)));
}

// Painting fills the whole client area itself.
LRESULT EditEraseBackground(HWND, EditState*, UINT, WPARAM, LPARAM) { return 1; }

LRESULT EditPaint(HWND hwnd, EditState*, UINT, WPARAM wParam, LPARAM) {
  return PaintControlWindow(hwnd, wParam, PaintEdit);
}

// Connects each message to its handler. Messages that differ only in detail share one, which then
// looks at the message number, as EditButtonDown, EditScroll and EditSetRect do. The check below
// stops the build if a message is listed twice.
constexpr detail::MessageHandler<EditState> kEditHandlers[] = {
    {WM_NCCREATE, EditNcCreate},
    {WM_CREATE, EditCreate},
    {WM_SIZE, EditSize},
    {WM_GETDLGCODE, EditDlgCode},
    {WM_SETFONT, EditSetFont},
    {WM_GETFONT, EditGetFont},
    {WM_SETTEXT, EditSetText},
    {WM_GETTEXT, EditGetText},
    {WM_GETTEXTLENGTH, EditTextLength},
    {WM_ENABLE, EditRedraw},
    {WM_STYLECHANGED, EditRedraw},
    {WM_SETFOCUS, EditSetFocus},
    {WM_KILLFOCUS, EditKillFocus},
    {WM_LBUTTONDOWN, EditButtonDown},
    {WM_LBUTTONDBLCLK, EditButtonDown},
    {WM_MOUSEMOVE, EditMouseMove},
    {WM_LBUTTONUP, EditButtonUp},
    {WM_CAPTURECHANGED, EditCaptureChanged},
    {WM_KEYDOWN, EditKeyDown},
    {WM_CHAR, EditChar},
    {WM_CUT, EditCut},
    {WM_COPY, EditCopy},
    {WM_PASTE, EditPaste},
    {WM_CLEAR, EditClear},
    {WM_UNDO, EditUndo},
    {EM_UNDO, EditUndo},
    {EM_CANUNDO, EditCanUndo},
    {EM_EMPTYUNDOBUFFER, EditEmptyUndo},
    {EM_GETSEL, EditGetSel},
    {EM_SETSEL, EditSetSel},
    {EM_REPLACESEL, EditReplaceSel},
    {EM_SCROLLCARET, EditScrollCaret},
    {EM_GETMODIFY, EditGetModify},
    {EM_SETMODIFY, EditSetModify},
    {EM_SETLIMITTEXT, EditSetLimit},
    {EM_GETLIMITTEXT, EditGetLimit},
    {EM_SETREADONLY, EditSetReadOnly},
    {EM_SETPASSWORDCHAR, EditSetPasswordChar},
    {EM_GETPASSWORDCHAR, EditGetPasswordChar},
    {EM_GETLINECOUNT, EditLineCount},
    {EM_GETFIRSTVISIBLELINE, EditFirstVisibleLine},
    {EM_LINEINDEX, EditLineIndex},
    {EM_LINELENGTH, EditLineLength},
    {EM_LINEFROMCHAR, EditLineFromChar},
    {EM_GETLINE, EditGetLine},
    {EM_POSFROMCHAR, EditPosFromChar},
    {EM_CHARFROMPOS, EditCharFromPos},
    {EM_LINESCROLL, EditLineScroll},
    {WM_VSCROLL, EditScroll},
    {WM_MOUSEWHEEL, EditScroll},
    {EM_GETRECT, EditGetRect},
    {EM_SETRECT, EditSetRect},
    {EM_SETRECTNP, EditSetRect},
    {EM_SETMARGINS, EditSetMargins},
    {EM_GETMARGINS, EditGetMargins},
    {WM_ERASEBKGND, EditEraseBackground},
    {WM_PAINT, EditPaint},
};
static_assert(detail::DistinctMessages(kEditHandlers));

LRESULT EditMessage(HWND hwnd, EditState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kEditHandlers, hwnd, st, msg, wParam, lParam);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kEditState.Run(hwnd, msg, wParam, lParam, EditMessage);
}

}  // namespace

// Has to run before the first window of this class is created.
void RegisterEditClass() {
  WNDCLASSA ec;
  // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive, and a double click could not select a
  // word.
  ec.style = CS_DBLCLKS | CS_PARENTDC;
  ec.lpfnWndProc = &EditProc;
  ec.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_IBEAM));
  ec.lpszClassName = "EDIT";
  RegisterClassA(&ec);
}

}  // namespace forms
