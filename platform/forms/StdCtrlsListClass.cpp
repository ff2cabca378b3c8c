// The "LISTBOX" window class, and "ComboLBox", the same procedure as the
// list a combo box keeps its items in (StdCtrlsComboClass.cpp).
#include <algorithm>
#include <cstring>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/TypeAhead.h"
#include "platform/forms/WindowState.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

// Implements a list box control whose windows keep their rows, caret and scroll offsets in a
// ListState. ListProc passes a message to ListMessage, which finds its handler in kListHandlers.
// Handlers change the state, mostly through Insert, Select, SetTop and SetListLeft, which ask for
// a repaint, and PaintList later draws the rows from that state. Row positions come from RowTop,
// RowAt and VisibleCount, which serve both one shared height and heights per item. Messages sent
// to the parent run its code before they return and may destroy the list, so several paths fetch
// the state again with ListOf. RegisterListClasses has to run before a window of either class can
// be created.
HGDIOBJ FontOrDefault(HFONT f) { return f ? static_cast<HGDIOBJ>(f) : GetStockObject(DEFAULT_GUI_FONT); }

// Measures by selecting the font into the window's DC, and puts the old font back before the DC is
// released. The result is at least 1, even if the metrics stay zero, because callers divide by it.
int WindowFontHeight(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOrDefault(font));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return std::max<int>(1, tm.tmHeight);
}

// Packs the control's id into the low word and the code into the high word, so id 5 with code 1
// arrives as 0x00010005. The message is sent, not posted: the target has already reacted when this
// returns.
void NotifyFrom(HWND target, HWND from, int code) {
  if (!target) return;
  SendMessageA(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(from)), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(from));
}

namespace {

// One row. `selected` counts in multiple-selection lists; a single-selection list goes by
// ListState::cur instead.
struct Item {
  String text;
  LPARAM data = 0;
  bool selected = false;
  int height = 0;  // measured by the owner of a variable-height list
};

// What one list window remembers between messages. Indexes into `items` have to be corrected
// whenever rows are added or removed, which Insert, ListDeleteString, ListResetContent and
// ListSetCount do.
struct ListState {
  std::vector<Item> items;
  int cur = -1;  // the selection of a single-selection list; the caret of a multiple one
  // Index of the first row shown. SetTop keeps it between 0 and the last position that still fills
  // the window.
  int top = 0;
  // Height shared by the rows, and the fallback for unmeasured ones. 0 means not measured yet;
  // ItemHeight fills it in on first use.
  int itemHeight = 0;
  HFONT font = nullptr;
  HWND notify = nullptr;  // where notifications go: the parent, or the combo box
  bool combo = false;
  // True from a press in a plain list until the button is released. Mouse moves are ignored in
  // such a list while it is false.
  bool tracking = false;
  // Made with a vertical bar: it comes and goes with the rows, as the
  // style bit of a hidden bar is cleared.
  bool vscroll = false;
  // Made with a horizontal bar: it shows while the rows are wider than
  // the client area, as `extent` (LB_SETHORIZONTALEXTENT) says they are;
  // `left` is how far they are scrolled.
  bool hscroll = false;
  // Width of the rows in pixels as told by the application; the list does not measure its texts to
  // find it.
  int extent = 0;
  int left = 0;
  TTypeAhead typeAhead;
};

constexpr detail::WindowState<ListState> kListState{"VorixListState"};

// Callers test the result for null after sending messages out, since the window and its state may
// be gone by then.
ListState* ListOf(HWND h) { return kListState.Of(h); }
bool Multi(HWND h) { return (StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Measures lazily and keeps the result, so a font change has to reset itemHeight to 0, as
// ListSetFont does. The result is always positive and can be used as a divisor.
int ItemHeight(HWND h, ListState* st) {
  if (st->itemHeight <= 0) st->itemHeight = WindowFontHeight(h, st->font);
  return st->itemHeight;
}

bool OwnerDrawn(HWND h) { return (StyleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool Variable(HWND h) { return (StyleOf(h) & LBS_OWNERDRAWVARIABLE) != 0; }

// An item's own height counts only in a variable-height list and only once it is above 0. An index
// outside the list gets the shared height, so callers need not check it first.
int ListRowHeight(HWND h, ListState* st, int i) {
  if (Variable(h) && i >= 0 && i < static_cast<int>(st->items.size()) && st->items[static_cast<size_t>(i)].height > 0)
    return st->items[static_cast<size_t>(i)].height;
  return ItemHeight(h, st);
}

// The row's top edge in client coordinates (rows above the top are above 0).
int RowTop(HWND h, ListState* st, int i) {
  // With top 3 and a height of 16, row 5 starts at 32 and row 1 at -32.
  if (!Variable(h)) return (i - st->top) * ItemHeight(h, st);
  int y = 0;
  // Heights differ, so they are summed between the top row and row i. At most one of the two loops
  // runs: this one for rows below the top, the next for rows above it.
  for (int k = st->top; k < i; ++k) y += ListRowHeight(h, st, k);
  for (int k = i; k < st->top; ++k) y -= ListRowHeight(h, st, k);
  return y;
}

// Scrolled sideways, a row starts left of the client area and reaches as
// far as the horizontal extent.
RECT RowRect(HWND h, ListState* st, int i) {
  RECT c;
  GetClientRect(h, &c);
  const int y = RowTop(h, st, i);
  // With left 40, extent 300 and a client width of 200, the row runs from -40 to 260. When the
  // extent is narrower than the client area, the client width is used instead.
  return RECT{-st->left, y, std::max(static_cast<int>(c.right), st->extent) - st->left, y + ListRowHeight(h, st, i)};
}

// The row under a client y, which may lie past the last row.
int RowAt(HWND h, ListState* st, int y) {
  // A negative y is handled apart because integer division rounds toward zero: -5 / 16 would give
  // 0 and name the top row instead of the one above it.
  if (!Variable(h)) return st->top + (y < 0 ? -1 : y / ItemHeight(h, st));
  if (y < 0) return st->top - 1;
  // Walks down while the next row ends at or above y. With heights 20 and 30, y 19 is in the first
  // row and y 20 already in the second. Past the last row the result is the item count.
  int i = st->top, top = 0;
  while (i < static_cast<int>(st->items.size()) && top + ListRowHeight(h, st, i) <= y) top += ListRowHeight(h, st, i++);
  return i;
}

// Counts the rows that fit completely, so a bottom row that is cut off does not count: 100 pixels
// with 16 per row give 6. The result is at least 1, so paging and scrolling still work in a window
// lower than one row.
int VisibleCount(HWND h, ListState* st) {
  RECT r;
  GetClientRect(h, &r);
  if (!Variable(h)) return std::max(1, static_cast<int>(r.bottom) / ItemHeight(h, st));
  int n = 0, y = 0;
  // Counts from the current top row, so in a variable-height list the result changes as the list
  // scrolls.
  for (int i = st->top; i < static_cast<int>(st->items.size()); ++i) {
    y += ListRowHeight(h, st, i);
    if (y > r.bottom) break;
    ++n;
  }
  return std::max(1, n);
}

// Owner drawing speaks for the list box itself, or for the combo box that
// owns the list, to that control's parent.
struct Owner {
  HWND control{};
  HWND parent{};
  UINT type = 0;
};

// For a combo's list the control is the combo box in `notify`, and the parent is the combo's
// parent. Without a control the parent stays null, and both callers then send nothing.
Owner OwnerOf(HWND h, ListState* st) {
  Owner o;
  o.control = st->combo ? st->notify : h;
  o.parent = o.control ? GetParent(o.control) : nullptr;
  o.type = st->combo ? ODT_COMBOBOX : ODT_LISTBOX;
  return o;
}

// Asks the owner for the height of row i and stores it in the item. Insert calls this after the
// item is in the list, because its data is read from there.
void MeasureItem(HWND h, ListState* st, int i) {
  const Owner o = OwnerOf(h, st);
  if (!o.parent) return;
  MEASUREITEMSTRUCT mis;
  mis.CtlType = o.type;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(o.control));
  mis.itemID = static_cast<UINT>(i);
  // The shared height is filled in beforehand, so an owner that leaves the field alone gets a row
  // of normal height.
  mis.itemHeight = static_cast<UINT>(ItemHeight(h, st));
  mis.itemData = static_cast<ULONG_PTR>(st->items[static_cast<size_t>(i)].data);
  SendMessageA(o.parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  // The owner's handler may have destroyed the list or removed rows, so both the state and the
  // index are checked again before the height is stored.
  if (ListState* again = ListOf(h); again && i < static_cast<int>(again->items.size()))
    again->items[static_cast<size_t>(i)].height = std::max(1, static_cast<int>(mis.itemHeight));
}

void DrawListItem(HWND h, ListState* st, HDC dc, int i, const RECT& r, UINT state, UINT action) {
  const Owner o = OwnerOf(h, st);
  if (!o.parent) return;
  DRAWITEMSTRUCT dis;
  dis.CtlType = o.type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(o.control));
  dis.itemID = static_cast<UINT>(i);
  dis.itemAction = action;
  dis.itemState = state;
  dis.hwndItem = o.control;
  dis.hDC = dc;
  dis.rcItem = r;
  // An index outside the list is passed on with data 0 instead of reading past the items.
  dis.itemData = i >= 0 && i < static_cast<int>(st->items.size())
                     ? static_cast<ULONG_PTR>(st->items[static_cast<size_t>(i)].data)
                     : 0;
  SendMessageA(o.parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void ListNotify(HWND h, ListState* st, int code) {
  // A plain list box tells only with LBS_NOTIFY; a combo's list tells its
  // combo only of the release that chooses (the combo drives the keys).
  if (!st->combo && (StyleOf(h) & LBS_NOTIFY)) NotifyFrom(st->notify, h, code);
}

// The range is counted in rows. With 100 rows and 6 visible, the range is 0 to 99 and the page 6,
// so the thumb stops at 94, the same limit SetTop computes.
void UpdateListScroll(HWND h, ListState* st) {
  if (!st->vscroll) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((StyleOf(h) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  si.nMax = static_cast<int>(st->items.size()) - 1;
  si.nPage = static_cast<UINT>(VisibleCount(h, st));
  si.nPos = st->top;
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void UpdateListHScroll(HWND h, ListState* st) {
  if (!st->hscroll) return;
  RECT c;
  GetClientRect(h, &c);
  // Limits the offset to the part that does not fit: an extent of 300 in a client width of 200
  // allows at most 100. It runs before the bar is set so that both agree.
  st->left = std::clamp(st->left, 0, std::max(0, st->extent - static_cast<int>(c.right)));
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((StyleOf(h) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  si.nMax = std::max(0, st->extent - 1);
  si.nPage = static_cast<UINT>(std::max(0, static_cast<int>(c.right)));
  si.nPos = st->left;
  SetScrollInfo(h, SB_HORZ, &si, TRUE);
}

// Takes any offset, since UpdateListHScroll brings it into range. The repaint depends on the value
// after that, so scrolling further at either end does not redraw.
void SetListLeft(HWND h, ListState* st, int left) {
  const int before = st->left;
  // Without a bar of its own the list never scrolls sideways.
  st->left = st->hscroll ? left : 0;
  UpdateListHScroll(h, st);
  if (st->left != before) InvalidateRect(h, nullptr, TRUE);
}

// Single place where the top row is set. Handlers also call it with the unchanged top after rows
// or sizes change, to bring it back into range: with 5 visible rows and top 7, dropping from 12 to
// 10 items moves top to 5.
void SetTop(HWND h, ListState* st, int top) {
  const int maxTop = std::max(0, static_cast<int>(st->items.size()) - VisibleCount(h, st));
  st->top = std::clamp(top, 0, maxTop);
  UpdateListScroll(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

// Scrolls as little as needed. With top 0 and 5 visible rows, index 7 makes the top 3, so that row
// becomes the last visible one; a row already in view moves nothing. A negative index, meaning no
// selection, is ignored.
void EnsureVisible(HWND h, ListState* st, int index) {
  if (index < 0) return;
  const int visible = VisibleCount(h, st);
  if (index < st->top)
    SetTop(h, st, index);
  else if (index >= st->top + visible)
    SetTop(h, st, index - visible + 1);
}

// Compares byte by byte without regard to case, with the result's sign as in strcmp. When one text
// begins with the other, the shorter sorts first: "ab" against "ABC" gives -1.
int CompareText(const String& a, const String& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Searches circularly from the row after `after`, which is itself tried last. With 5 items and
// after 2, the order is 3, 4, 0, 1, 2; with after -1 it starts at row 0. Returns -1 when nothing
// matches.
int Find(const ListState* st, int after, const char* s, bool exact) {
  const int n = static_cast<int>(st->items.size());
  if (n == 0 || !s) return -1;
  const String want(s);
  for (int k = 1; k <= n; ++k) {
    const int i = (after + k + n) % n;
    const String& t = st->items[static_cast<size_t>(i)].text;
    // The inexact search cuts the item's text to the length of the wanted one, so it matches
    // beginnings.
    const bool hit = exact ? CompareText(t, want) == 0 : CompareText(t.substr(0, want.size()), want) == 0;
    if (hit) return i;
  }
  return -1;
}

// Moves `cur`, scrolls it into view and repaints; -1 clears it. In a multiple-selection list this
// moves the caret and leaves the items' `selected` flags alone. It sends no notification, so
// handlers of user input call ListNotify themselves.
void Select(HWND h, ListState* st, int index) {
  if (Multi(h)) {
    st->cur = index;
  } else {
    st->cur = index;
  }
  EnsureVisible(h, st, index);
  InvalidateRect(h, nullptr, TRUE);
}

void PaintList(HWND h, HDC dc) {
  ListState* st = ListOf(h);
  RECT client;
  GetClientRect(h, &client);
  const bool enabled = IsWindowEnabled(h);
  HBRUSH bg = nullptr;
  // A plain list lets its parent choose the background brush, and the parent may set up the DC as
  // well. A combo's list does not ask here and takes the system window colour.
  if (!st->combo && GetParent(h))
    bg = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(h), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
  if (!bg) bg = GetSysColorBrush(COLOR_WINDOW);
  FillRect(dc, &client, bg);
  HGDIOBJ old = SelectObject(dc, FontOrDefault(st->font));
  SetBkMode(dc, TRANSPARENT);
  const bool focused = GetFocus() == h || st->combo;
  const bool owner = OwnerDrawn(h);
  for (int i = st->top; i < static_cast<int>(st->items.size()); ++i) {
    const RECT r = RowRect(h, st, i);
    const int y = r.top, ih = r.bottom - r.top;
    // Rows run downward, so the first one starting below the client area ends the painting.
    if (y >= client.bottom) break;
    const bool sel = Multi(h) ? st->items[static_cast<size_t>(i)].selected : i == st->cur;
    if (owner) {
      // The states are bits that combine: a selected row in a disabled list carries both
      // ODS_SELECTED and ODS_DISABLED.
      UINT state = (sel ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED);
      if (i == st->cur && GetFocus() == h) state |= ODS_FOCUS;
      DrawListItem(h, st, dc, i, r, state, ODA_DRAWENTIRE);
      // The owner's drawing code has just run and may have destroyed the list. The loop reads the
      // items through `st` again, so it is fetched anew after each row.
      st = ListOf(h);
      if (!st) return;
      continue;
    }
    if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // Leaves 2 pixels free at either side of the text, while the highlight fills the whole row.
    RECT tr{r.left + 2, y, r.right - 2, y + ih};
    const String& text = st->items[static_cast<size_t>(i)].text;
    DrawTextA(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (focused && i == st->cur && GetFocus() == h) DrawFocusRect(dc, &r);
  }
  SelectObject(dc, old);
}

// Shared by LB_ADDSTRING and LB_INSERTSTRING. `sortable` is true for adding, where LBS_SORT
// decides the place; an explicit insertion keeps the index it was given. Returns the row's final
// index, or LB_ERR.
int Insert(HWND h, ListState* st, int index, const char* text, bool sortable) {
  Item item;
  item.text = text ? text : "";
  // A negative index appends. An index equal to the count is also valid and means the same;
  // anything beyond it is refused.
  int at = index < 0 ? static_cast<int>(st->items.size()) : index;
  if (at > static_cast<int>(st->items.size())) return LB_ERR;
  if (sortable && (StyleOf(h) & LBS_SORT)) {
    // Passes every row that is less than or equal, so a new text equal to existing ones goes after
    // them. This relies on the rows before it being in order already.
    at = 0;
    while (at < static_cast<int>(st->items.size()) &&
           CompareText(st->items[static_cast<size_t>(at)].text, item.text) <= 0)
      ++at;
  }
  st->items.insert(st->items.begin() + at, item);
  // Keeps the selection on the same item: with cur 2, inserting at 2 makes it 3. A cur of -1 is
  // below any position and stays.
  if (st->cur >= at) ++st->cur;
  if (Variable(h)) {
    MeasureItem(h, st, at);
    // Measuring sends a message to the owner, which may have destroyed the list, so the old
    // pointer must not be used from here on.
    st = ListOf(h);
    if (!st) return LB_ERR;
  }
  UpdateListScroll(h, st);
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

// ---- the list's procedure: one handler per message or family of messages ----

int ItemCount(const ListState* st) { return static_cast<int>(st->items.size()); }
// The cast to int turns a parameter of -1 back into a negative number, so "no item" is refused
// along with indexes past the end.
bool ValidIndex(const ListState* st, WPARAM i) {
  return static_cast<int>(i) >= 0 && static_cast<int>(i) < ItemCount(st);
}

// A combo box makes its list with 1 as the creation parameter.
LRESULT ListNcCreate(HWND h, ListState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  st->combo = cs && cs->lpCreateParams == reinterpret_cast<void*>(1);
  st->notify = cs ? cs->hwndParent : nullptr;
  // Read from the creation styles because the live style bits change as the bars come and go. A
  // multi-column list gets no horizontal row scrolling here.
  st->vscroll = cs && (cs->style & WS_VSCROLL);
  st->hscroll = cs && (cs->style & WS_HSCROLL) && !(cs->style & LBS_MULTICOLUMN);
  if (st->combo && !st->notify && cs) st->notify = GetWindow(h, GW_OWNER);
  return DefWindowProcA(h, msg, wParam, lParam);
}

// Asks a dialog to leave arrow keys and characters to the list; otherwise the dialog would use the
// arrows to move between controls.
LRESULT ListDlgCode(HWND, ListState*, UINT, WPARAM, LPARAM) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT ListSetFont(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  st->font = reinterpret_cast<HFONT>(wParam);
  // Forgets the shared height, even one set by LB_SETITEMHEIGHT, so that ItemHeight measures the
  // new font on next use. Heights stored in items stay.
  st->itemHeight = 0;
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

LRESULT ListGetFont(HWND, ListState* st, UINT, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(st->font); }

LRESULT ListSize(HWND h, ListState* st, UINT, WPARAM, LPARAM) {
  SetTop(h, st, st->top);
  // A bar that comes or goes changes the client area once more; the
  // second WM_SIZE settles it.
  SetListLeft(h, st, st->left);
  return 0;
}

LRESULT ListSetHorizontalExtent(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  st->extent = std::max(0, static_cast<int>(wParam));
  // A smaller extent can leave the current offset too large, so the same offset is set again to
  // have it limited.
  SetListLeft(h, st, st->left);
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

LRESULT ListGetHorizontalExtent(HWND, ListState* st, UINT, WPARAM, LPARAM) { return st->extent; }

// The horizontal bar moves the rows sideways: a line is a few pixels, a
// page the client area's width.
LRESULT ListHScroll(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  RECT c;
  GetClientRect(h, &c);
  const int page = std::max(1, static_cast<int>(c.right));
  int left = st->left;
  // The cases may step outside the range, even SB_RIGHT with the full extent, because SetListLeft
  // limits the result.
  switch (LOWORD(wParam)) {
    case SB_LINELEFT: left -= 8; break;
    case SB_LINERIGHT: left += 8; break;
    case SB_PAGELEFT: left -= page; break;
    case SB_PAGERIGHT: left += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: left = static_cast<int16_t>(HIWORD(wParam)); break;
    case SB_LEFT: left = 0; break;
    case SB_RIGHT: left = st->extent; break;
    default: break;
  }
  SetListLeft(h, st, left);
  return 0;
}

LRESULT ListAddString(HWND h, ListState* st, UINT, WPARAM, LPARAM lParam) {
  return Insert(h, st, -1, reinterpret_cast<const char*>(lParam), true);
}

LRESULT ListInsertString(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  return Insert(h, st, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<const char*>(lParam), false);
}

// Removes the row, clears the selection if it was that row and shifts it up if it was below.
// Deleting row 1 with cur 3 gives cur 2. Returns the number of rows left.
LRESULT ListDeleteString(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (!ValidIndex(st, wParam)) return LB_ERR;
  const int i = static_cast<int>(wParam);
  st->items.erase(st->items.begin() + i);
  if (st->cur == i)
    st->cur = -1;
  else if (st->cur > i)
    --st->cur;
  // Fewer rows may make the old top too large; setting it again corrects it, updates the bar and
  // repaints.
  SetTop(h, st, st->top);
  return static_cast<LRESULT>(st->items.size());
}

// Empties the rows, the selection and the vertical position. The font, the shared height and the
// horizontal extent remain.
LRESULT ListResetContent(HWND h, ListState* st, UINT, WPARAM, LPARAM) {
  st->items.clear();
  st->cur = -1;
  SetTop(h, st, 0);
  return 0;
}

LRESULT ListGetCount(HWND, ListState* st, UINT, WPARAM, LPARAM) { return ItemCount(st); }

// Only a list without data of its own: its owner draws row i from i.
LRESULT ListSetCount(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (!(StyleOf(h) & LBS_NODATA) || static_cast<intptr_t>(wParam) < 0) return LB_ERR;
  // Replaces all rows with blank ones, so earlier data, selection flags and measured heights are
  // dropped. Only `cur` survives, if it still lies inside the new count.
  st->items.assign(wParam, Item{});
  if (st->cur >= static_cast<int>(wParam)) st->cur = -1;
  SetTop(h, st, st->top);
  return 0;
}

LRESULT ListGetText(HWND, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!ValidIndex(st, wParam) || !lParam) return LB_ERR;
  std::strcpy(reinterpret_cast<char*>(lParam), st->items[wParam].text.c_str());
  return static_cast<LRESULT>(st->items[wParam].text.size());
}

// The length leaves out the terminating zero, so a buffer for LB_GETTEXT needs one byte more.
LRESULT ListGetTextLen(HWND, ListState* st, UINT, WPARAM wParam, LPARAM) {
  return ValidIndex(st, wParam) ? static_cast<LRESULT>(st->items[wParam].text.size()) : LB_ERR;
}

// LB_ERR is -1, so an item whose stored data is -1 gives the same answer as an invalid index.
LRESULT ListGetItemData(HWND, ListState* st, UINT, WPARAM wParam, LPARAM) {
  return ValidIndex(st, wParam) ? st->items[wParam].data : LB_ERR;
}

LRESULT ListSetItemData(HWND, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!ValidIndex(st, wParam)) return LB_ERR;
  st->items[wParam].data = lParam;
  return 0;
}

LRESULT ListGetCurSel(HWND, ListState* st, UINT, WPARAM, LPARAM) { return st->cur; }

// An index out of range clears the selection just as -1 does, and both return -1, the value of
// LB_ERR. Selecting from code sends no LBN_SELCHANGE.
LRESULT ListSetCurSel(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (Multi(h)) return LB_ERR;
  const int i = ValidIndex(st, wParam) ? static_cast<int>(wParam) : -1;
  Select(h, st, i);
  return i < 0 && static_cast<int>(static_cast<intptr_t>(wParam)) != -1 ? LB_ERR : i;
}

LRESULT ListGetSel(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (!ValidIndex(st, wParam)) return LB_ERR;
  return Multi(h) ? st->items[wParam].selected : static_cast<int>(wParam) == st->cur;
}

// Item -1 is every item.
LRESULT ListSetSel(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!Multi(h)) return LB_ERR;
  const int i = static_cast<int>(static_cast<intptr_t>(lParam));
  if (i == -1) {
    // Selecting or clearing all items leaves the caret where it is, while changing a single item
    // moves the caret to it.
    for (Item& it : st->items) it.selected = wParam != 0;
  } else if (ValidIndex(st, static_cast<WPARAM>(i))) {
    st->items[static_cast<size_t>(i)].selected = wParam != 0;
    st->cur = i;
  } else {
    return LB_ERR;
  }
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

// The ends come in the low and high word, in either order, and both are included. Ends 7 and 3 in
// a list of 6 items change rows 3, 4 and 5; what lies past the last row is skipped.
LRESULT ListSelItemRange(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!Multi(h)) return LB_ERR;
  const int a = LOWORD(static_cast<uintptr_t>(lParam)), b = HIWORD(static_cast<uintptr_t>(lParam));
  for (int i = std::min(a, b); i <= std::max(a, b) && i < ItemCount(st); ++i)
    st->items[static_cast<size_t>(i)].selected = wParam != 0;
  InvalidateRect(h, nullptr, TRUE);
  return 0;
}

LRESULT ListGetSelCount(HWND h, ListState* st, UINT, WPARAM, LPARAM) {
  if (!Multi(h)) return LB_ERR;
  return std::count_if(st->items.begin(), st->items.end(), [](const Item& it) { return it.selected; });
}

// Writes the indexes in rising order and stops after wParam entries, the room the caller says it
// has. Returns how many were written.
LRESULT ListGetSelItems(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!Multi(h)) return LB_ERR;
  int* out = reinterpret_cast<int*>(lParam);
  int n = 0;
  for (int i = 0; i < ItemCount(st) && n < static_cast<int>(wParam); ++i)
    if (st->items[static_cast<size_t>(i)].selected) out[n++] = i;
  return n;
}

LRESULT ListGetTopIndex(HWND, ListState* st, UINT, WPARAM, LPARAM) { return st->top; }

LRESULT ListSetTopIndex(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  // Index 0 is accepted even in an empty list, where it is no valid item, so resetting the
  // position works there too.
  if (!ValidIndex(st, wParam) && wParam != 0) return LB_ERR;
  SetTop(h, st, static_cast<int>(wParam));
  return 0;
}

LRESULT ListGetCaretIndex(HWND, ListState* st, UINT, WPARAM, LPARAM) { return st->cur; }

LRESULT ListSetCaretIndex(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (!ValidIndex(st, wParam)) return LB_ERR;
  st->cur = static_cast<int>(wParam);
  EnsureVisible(h, st, st->cur);
  return 0;
}

// A variable-height list with items answers per item, else for all rows.
LRESULT ListGetItemHeight(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  if (Variable(h) && ItemCount(st) > 0)
    return ValidIndex(st, wParam) ? ListRowHeight(h, st, static_cast<int>(wParam)) : LB_ERR;
  return ItemHeight(h, st);
}

LRESULT ListSetItemHeight(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  // A height of 0 is refused: it is the mark for "not measured" and would not hold as a setting.
  if (LOWORD(static_cast<uintptr_t>(lParam)) == 0) return LB_ERR;
  if (Variable(h) && ItemCount(st) > 0) {
    if (!ValidIndex(st, wParam)) return LB_ERR;
    // With items in a variable-height list the height belongs to one row; otherwise it becomes the
    // shared height below. Either way the number of visible rows changes, so the top is set again.
    st->items[wParam].height = LOWORD(static_cast<uintptr_t>(lParam));
    SetTop(h, st, st->top);
    return 0;
  }
  st->itemHeight = std::max(1, static_cast<int>(LOWORD(static_cast<uintptr_t>(lParam))));
  SetTop(h, st, st->top);
  return 0;
}

// The rectangle may lie partly or wholly outside the client area for a row scrolled out of view.
LRESULT ListGetItemRect(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  if (!ValidIndex(st, wParam) || !lParam) return LB_ERR;
  *reinterpret_cast<RECT*>(lParam) = RowRect(h, st, static_cast<int>(wParam));
  return 0;
}

// The nearest item, with 1 in the high word when the point is outside.
LRESULT ListItemFromPoint(HWND h, ListState* st, UINT, WPARAM, LPARAM lParam) {
  const int count = ItemCount(st);
  const int y = GET_Y_LPARAM(lParam);
  const int i = RowAt(h, st, y);
  RECT c;
  GetClientRect(h, &c);
  // With top 0 and 3 rows of 16 pixels, y 50 falls on row 3, which is past the end, so the answer
  // is item 2 with 1 in the high word. An empty list answers item 0, also marked outside.
  const bool outside = y < 0 || y >= c.bottom || i >= count;
  return MAKELONG(static_cast<WORD>(std::clamp(i, 0, std::max(0, count - 1))), outside ? 1 : 0);
}

// Serves both find messages, which differ in matching the whole text or its beginning. The search
// starts after the given row, so -1 begins at the first.
LRESULT ListFindString(HWND, ListState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Find(st, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<const char*>(lParam),
              msg == LB_FINDSTRINGEXACT);
}

// In a multiple-selection list the matching index is returned but nothing is selected.
LRESULT ListSelectString(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM lParam) {
  const int i = Find(st, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<const char*>(lParam), false);
  if (i >= 0 && !Multi(h)) Select(h, st, i);
  return i;
}

// Tab stops and columns are taken and not used.
LRESULT ListAccept(HWND, ListState*, UINT, WPARAM, LPARAM) { return TRUE; }

// A press selects the row under the pointer (toggles it in a multiple
// list) and starts dragging; dragging follows the pointer, as a combo's
// dropped list does without a press; a double click is told.
LRESULT ListMouse(HWND h, ListState* st, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_MOUSEMOVE && !st->tracking && !st->combo) return 0;
  if (msg != WM_MOUSEMOVE && !st->combo && GetFocus() != h) SetFocus(h);
  // SetFocus sends messages that can run the application's code, so the list may no longer exist
  // afterwards.
  st = ListOf(h);
  if (!st) return 0;
  const int y = GET_Y_LPARAM(lParam);
  const int i = RowAt(h, st, y);
  // Beyond the rows nothing is selected. The separate test of y matters in a scrolled list: above
  // the client area RowAt answers top - 1, which can be a real row.
  if (i < 0 || i >= static_cast<int>(st->items.size()) || y < 0) return 0;
  if (msg == WM_LBUTTONDBLCLK) {
    ListNotify(h, st, LBN_DBLCLK);
    return 0;
  }
  // Each press flips just the row hit and leaves the others selected. It returns before capture is
  // taken, so a multiple-selection list does not drag.
  if (Multi(h) && msg == WM_LBUTTONDOWN) {
    st->items[static_cast<size_t>(i)].selected = !st->items[static_cast<size_t>(i)].selected;
    st->cur = i;
    InvalidateRect(h, nullptr, TRUE);
    ListNotify(h, st, LBN_SELCHANGE);
    return 0;
  }
  // Moves within the same row do nothing, so one drag tells of each newly reached row, not of
  // every mouse move.
  if (i != st->cur) {
    Select(h, st, i);
    // A dropped list follows the pointer; it tells its combo on release.
    if (!st->combo) ListNotify(h, st, LBN_SELCHANGE);
  }
  if (msg == WM_LBUTTONDOWN && !st->combo) {
    st->tracking = true;
    // Capture keeps moves and the release coming to this window when the pointer leaves it, so the
    // drag can be ended.
    SetCapture(h);
  }
  return 0;
}

LRESULT ListButtonUp(HWND h, ListState* st, UINT, WPARAM, LPARAM) {
  if (st->combo) {
    // The combo hears the choice (LBN_SELCHANGE ends the drop).
    NotifyFrom(st->notify, h, LBN_SELCHANGE);
    return 0;
  }
  if (st->tracking) {
    st->tracking = false;
    if (GetCapture() == h) ReleaseCapture();
  }
  return 0;
}

// Works out the new row from the current one, keeps it inside the list, then selects it and tells
// the parent. In a multiple-selection list the arrows move the caret, and the space bar flips the
// item there.
LRESULT ListKeyDown(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  const int count = ItemCount(st);
  if (count == 0) return 0;
  int i = st->cur;
  const int page = VisibleCount(h, st);
  switch (wParam) {
    case VK_UP: i = std::max(0, i - 1); break;
    case VK_DOWN: i = std::min(count - 1, i + 1); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = count - 1; break;
    // Pages by one row less than fits, so one row stays in common: from row 10 with 6 visible,
    // Page Up goes to 5 and Page Down to 15, if there are that many.
    case VK_PRIOR: i = std::max(0, i - page + 1); break;
    // Without a selection cur is -1 and is counted as 0, so with 6 visible rows the first Page
    // Down goes to row 5.
    case VK_NEXT: i = std::min(count - 1, std::max(0, i) + page - 1); break;
    case VK_SPACE:
      if (Multi(h) && ValidIndex(st, static_cast<WPARAM>(st->cur))) {
        st->items[static_cast<size_t>(st->cur)].selected = !st->items[static_cast<size_t>(st->cur)].selected;
        InvalidateRect(h, nullptr, TRUE);
        ListNotify(h, st, LBN_SELCHANGE);
      }
      return 0;
    default: return 0;
  }
  // At the ends of the list the row stays the same, and no change is reported.
  if (i == st->cur) return 0;
  Select(h, st, i);
  ListNotify(h, st, LBN_SELCHANGE);
  return 0;
}

// What is typed moves to the item starting with it.
LRESULT ListChar(HWND h, ListState* st, UINT, WPARAM wParam, LPARAM) {
  // Control characters such as Backspace and Enter take no part in the typed search.
  if (wParam < 0x20 || wParam > 0xFFFF || ItemCount(st) == 0) return 0;
  // Items hold ANSI text, so a character from 0x80 up is converted from its UTF-16 unit first and
  // may become more than one byte.
  const String typed = wParam < 0x80 ? String(1, static_cast<char>(wParam))
                                     : rtl::WideToAnsi(std::u16string(1, static_cast<char16_t>(wParam)));
  // The type-ahead object gets the current row, the count and a way to read texts; a negative
  // answer leaves the selection alone.
  const int i =
      st->typeAhead.Type(typed, st->cur, ItemCount(st), [st](int k) { return st->items[static_cast<size_t>(k)].text; });
  if (i >= 0 && i != st->cur) {
    Select(h, st, i);
    ListNotify(h, st, LBN_SELCHANGE);
  }
  return 0;
}

// The scroll bar and the wheel move the top row.
LRESULT ListScroll(HWND h, ListState* st, UINT msg, WPARAM wParam, LPARAM) {
  // Works on a copy that may leave the range, as SB_BOTTOM does by using the full count; SetTop
  // limits it. One wheel notch of 120 forward takes 3 rows off the top. The selection does not
  // move.
  int top = st->top;
  const int page = VisibleCount(h, st);
  if (msg == WM_MOUSEWHEEL)
    top -= 3 * static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
  else
    switch (LOWORD(wParam)) {
      case SB_LINEUP: --top; break;
      case SB_LINEDOWN: ++top; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: top = static_cast<int16_t>(HIWORD(wParam)); break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = ItemCount(st); break;
      default: break;
    }
  SetTop(h, st, top);
  return 0;
}

LRESULT ListFocus(HWND h, ListState* st, UINT msg, WPARAM, LPARAM) {
  // The focus rectangle is drawn according to GetFocus, so it appears or goes with this repaint.
  InvalidateRect(h, nullptr, TRUE);
  ListNotify(h, st, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
  return 0;
}

// Painting fills the whole client area itself.
LRESULT ListEraseBackground(HWND, ListState*, UINT, WPARAM, LPARAM) { return 1; }

LRESULT ListPaint(HWND h, ListState*, UINT, WPARAM wParam, LPARAM) { return PaintControlWindow(h, wParam, PaintList); }

// Maps messages to handlers. Related messages share one, such as the mouse messages or the two
// find messages, and it tells them apart by `msg`. A new message needs its row here to reach its
// handler.
constexpr detail::MessageHandler<ListState> kListHandlers[] = {
    {WM_NCCREATE, ListNcCreate},
    {WM_GETDLGCODE, ListDlgCode},
    {WM_SETFONT, ListSetFont},
    {WM_GETFONT, ListGetFont},
    {WM_SIZE, ListSize},
    {LB_ADDSTRING, ListAddString},
    {LB_INSERTSTRING, ListInsertString},
    {LB_DELETESTRING, ListDeleteString},
    {LB_RESETCONTENT, ListResetContent},
    {LB_GETCOUNT, ListGetCount},
    {LB_SETCOUNT, ListSetCount},
    {LB_GETTEXT, ListGetText},
    {LB_GETTEXTLEN, ListGetTextLen},
    {LB_GETITEMDATA, ListGetItemData},
    {LB_SETITEMDATA, ListSetItemData},
    {LB_GETCURSEL, ListGetCurSel},
    {LB_SETCURSEL, ListSetCurSel},
    {LB_GETSEL, ListGetSel},
    {LB_SETSEL, ListSetSel},
    {LB_SELITEMRANGE, ListSelItemRange},
    {LB_GETSELCOUNT, ListGetSelCount},
    {LB_GETSELITEMS, ListGetSelItems},
    {LB_GETTOPINDEX, ListGetTopIndex},
    {LB_SETTOPINDEX, ListSetTopIndex},
    {LB_GETCARETINDEX, ListGetCaretIndex},
    {LB_SETCARETINDEX, ListSetCaretIndex},
    {LB_GETITEMHEIGHT, ListGetItemHeight},
    {LB_SETITEMHEIGHT, ListSetItemHeight},
    {LB_GETITEMRECT, ListGetItemRect},
    {LB_ITEMFROMPOINT, ListItemFromPoint},
    {LB_FINDSTRING, ListFindString},
    {LB_FINDSTRINGEXACT, ListFindString},
    {LB_SELECTSTRING, ListSelectString},
    {LB_SETTABSTOPS, ListAccept},
    {LB_SETCOLUMNWIDTH, ListAccept},
    {LB_SETHORIZONTALEXTENT, ListSetHorizontalExtent},
    {LB_GETHORIZONTALEXTENT, ListGetHorizontalExtent},
    {WM_LBUTTONDOWN, ListMouse},
    {WM_LBUTTONDBLCLK, ListMouse},
    {WM_MOUSEMOVE, ListMouse},
    {WM_LBUTTONUP, ListButtonUp},
    {WM_KEYDOWN, ListKeyDown},
    {WM_CHAR, ListChar},
    {WM_VSCROLL, ListScroll},
    {WM_HSCROLL, ListHScroll},
    {WM_MOUSEWHEEL, ListScroll},
    {WM_SETFOCUS, ListFocus},
    {WM_KILLFOCUS, ListFocus},
    {WM_ERASEBKGND, ListEraseBackground},
    {WM_PAINT, ListPaint},
};
static_assert(detail::DistinctMessages(kListHandlers));

LRESULT ListMessage(HWND h, ListState* st, UINT msg, WPARAM wParam, LPARAM lParam) {
  return detail::HandleByTable(kListHandlers, h, st, msg, wParam, lParam);
}

LRESULT ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return kListState.Run(h, msg, wParam, lParam, ListMessage);
}

}  // namespace

// Sets where the list sends its notifications. For a combo's list this window is also the control
// named in owner drawing, as OwnerOf reads the same field. A window without list state is left
// alone.
void SetListNotifyWindow(HWND list, HWND to) {
  if (ListState* st = ListOf(list)) st->notify = to;
}

void RegisterListClasses() {
  // Those already there fail to register again, which is harmless.
  WNDCLASSA lc;
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; without it ListMouse would see a
  // second plain press and LBN_DBLCLK would never be sent.
  lc.style = CS_DBLCLKS | CS_PARENTDC;
  lc.lpfnWndProc = &ListProc;
  lc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
  lc.lpszClassName = "LISTBOX";
  RegisterClassA(&lc);
  // The same structure is reused, so both classes share ListProc and the cursor. The procedure
  // knows a combo's list by its creation parameter, not by its class name.
  lc.lpszClassName = "ComboLBox";
  // CS_SAVEBITS asks the system to keep the screen under the dropped list, so what it covered can
  // be restored quickly when it closes.
  lc.style = CS_DBLCLKS | CS_SAVEBITS;
  RegisterClassA(&lc);
}

}  // namespace forms
