// The popup menu windows ("#32768") and the modal loop that runs them:
// one window per open level, keys and mouse taken from the thread's queue
// while the loop runs, the choice posted to the menus' window as WM_COMMAND.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsMenuBar.h"
#include "platform/forms/Menus.h"
#include "platform/forms/ToolBar.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// Three places must agree on this width: the window size worked out in Open, the client area cut
// out in WM_NCCALCSIZE, and the offset that lines a submenu up with its item.
constexpr int kFrame = 3;      // raised edge plus one pixel of menu colour, outside the client area
constexpr int kColumnGap = 4;  // between the columns of a popup with breaks
constexpr int kSeparator = 9;  // height of a "-" line
// Open reserves this on the left and kArrowColumn on the right of each ordinary item, glyph or
// not, so captions start at one x. DrawItem insets its text box by the same two values.
constexpr int kCheckColumn = 18;
constexpr int kArrowColumn = 18;
// Added when measuring only. The shortcut is drawn right-aligned in the same box as the caption,
// and this is what keeps the two from touching in the widest row.
constexpr int kShortCutGap = 16;
constexpr UINT MSGF_MENU = 2;

// One open popup. items and rects run in parallel and selected indexes both, -1 meaning no
// selection. Hidden items are left out, so an index here is not the item's index in its parent.
struct Level {
  TMenuItem* parent = nullptr;
  HWND hwnd = nullptr;
  std::vector<TMenuItem*> items;
  std::vector<TRect> rects;  // client coordinates
  int selected = -1;
  int width = 0, height = 0;  // of the window, frame included
};

class Tracker;
// Non-null just while RunMenuLoop runs. It leads the window procedure to the running loop, and the
// entry points test it to refuse a second menu.
Tracker* g_tracker = nullptr;

// The right and bottom edges are excluded, so a point on the border of two stacked items hits only
// the lower one.
bool InsideWindow(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Disabled items pass, so they can be highlighted. It is Activate that refuses to choose them.
bool Selectable(const TMenuItem* item) { return item->Visible() && !item->IsLine(); }

// The menu text's two parts: the caption and, after a tab, the shortcut.
std::pair<std::u16string, std::u16string> SplitMenuText(const TMenuItem* item) {
  // Only the first tab splits: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Without a tab the
  // shortcut comes back empty.
  const std::u16string& text = item->MenuText();
  const size_t tab = text.find(u'\t');
  if (tab == std::u16string::npos) return {text, {}};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

// format decides how "&" counts: with 0 it marks the underlined letter and takes no width, with
// DT_NOPREFIX it is measured as a character.
int WideTextWidth(HDC dc, const std::u16string& text, UINT format) {
  if (text.empty()) return 0;
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT | DT_SINGLELINE);
  return r.right - r.left;
}

// The check mark, radio dot or image of an item, centred on (cx, cy), in
// the pen and brush colours set.
void DrawGlyph(TCanvas* canvas, const TMenuItem* item, int cx, int cy) {
  TMenu* menu = item->GetParentMenu();
  TCustomImageList* images = menu ? menu->Images() : nullptr;
  // The first source that applies wins: image, bitmap, radio dot, check mark. An image index
  // outside the list falls through to the others, and a checked item with an image shows only the
  // image.
  if (images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count()) {
    images->Draw(canvas, cx - images->Width() / 2, cy - images->Height() / 2, item->ImageIndex(), item->Enabled());
  } else if (TBitmap* bitmap = item->Bitmap(); !bitmap->Empty()) {
    canvas->Draw(cx - bitmap->Width() / 2, cy - bitmap->Height() / 2, bitmap);
  } else if (item->Checked() && item->RadioItem()) {
    canvas->Ellipse(cx - 3, cy - 3, cx + 3, cy + 3);
  } else if (item->Checked()) {
    // The same stroke drawn three times, each one pixel lower, gives a check mark three pixels
    // thick.
    for (int i = 0; i < 3; ++i) {
      canvas->MoveTo(cx - 3, cy - 1 + i);
      canvas->LineTo(cx - 1, cy + 1 + i);
      canvas->LineTo(cx + 4, cy - 4 + i);
    }
  }
}

void DrawSeparator(TCanvas* canvas, const TRect& r) {
  canvas->Brush()->SetColor(clMenu);
  canvas->FillRect(r);
  // Placed from kSeparator, not from the height of r: 9 / 2 is 4, so the line covers top + 3 to
  // top + 5.
  RECT line{r.left + 1, r.top + kSeparator / 2 - 1, r.right - 1, r.top + kSeparator / 2 + 1};
  DrawEdge(canvas->Handle(), &line, EDGE_ETCHED, BF_TOP);
}

// The triangle is filled with whatever brush is set, so callers set pen and brush to the text
// colour first. Its base lies 11 pixels from the right edge and its tip 7.
void DrawSubmenuArrow(TCanvas* canvas, const TRect& r) {
  const int ax = r.right - kArrowColumn / 2 - 2, cy = (r.top + r.bottom) / 2;
  canvas->Polygon({Point(ax, cy - 4), Point(ax + 4, cy), Point(ax, cy + 4)});
}

// The glyph column of an owner-drawn item, before it grows by 1 on the
// left and 2 on the right.
TRect GlyphRect(const TMenuItem* item, const TRect& rect, bool topLevel) {
  TMenu* menu = item->GetParentMenu();
  TCustomImageList* images = menu ? menu->Images() : nullptr;
  const bool hasImage = images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count();
  // Starts with no width and stays so for a menu bar item with neither image nor check, which
  // AdvancedDrawItem takes as nothing to draw. For a checked item without images the result runs
  // from left + 2 to left + 19.
  TRect g = Rect(rect.left + 1, rect.top, rect.left + 1, rect.bottom);
  const int columnWidth = images ? images->Width() : 16;
  if (hasImage || item->Checked()) {
    g.right = g.left + columnWidth;
    if (item->Checked()) {
      g.left += 1;
      g.right += 2;
    }
  } else if (!topLevel) {
    // A popup item without a glyph still gets the column, so its caption lines up with those that
    // have one.
    g.right = g.left + columnWidth;
  }
  return g;
}

// The raised edge and a ring of menu colour, on the window's frame.
void PaintPopupFrame(HWND hwnd) {
  RECT window;
  GetWindowRect(hwnd, &window);
  RECT frame{0, 0, window.right - window.left, window.bottom - window.top};
  // The DC of the whole window, whose origin is the window's corner. A client DC would clip away
  // the frame.
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  HBRUSH brush = GetSysColorBrush(COLOR_MENU);
  // The bands go first because the raised edge covers only the outer two pixels of three. The
  // innermost one keeps the menu colour.
  for (RECT band : {RECT{0, 0, frame.right, kFrame}, RECT{0, frame.bottom - kFrame, frame.right, frame.bottom},
                    RECT{0, 0, kFrame, frame.bottom}, RECT{frame.right - kFrame, 0, frame.right, frame.bottom}})
    FillRect(dc, &band, brush);
  DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
  ReleaseDC(hwnd, dc);
}

// Runs one menu from opening to choice. levels_ is a stack with the root popup at the front: keys
// go to the last level, while the mouse can reach any of them. The handlers only record the
// outcome in done_ and chosen_, and Run acts on it between messages. done_ is not reset, so each
// object serves a single Run.
class Tracker {
public:
  explicit Tracker(HWND owner) : owner_(owner) {}

  TMenuItem* Run(TMenuItem* root, int x, int y, TPopupAlignment alignment);
  void Paint(HWND hwnd);
  // The pointer goes into levels_ and is good only until the next level opens or closes.
  const Level* Deepest() const { return levels_.empty() ? nullptr : &levels_.back(); }
  // Finds the popup that lists the item as one of its rows, not the popup the item itself opens.
  HWND WindowOf(const TMenuItem* item) const {
    for (const Level& level : levels_)
      if (std::find(level.items.begin(), level.items.end(), item) != level.items.end()) return level.hwnd;
    return nullptr;
  }

private:
  void Open(TMenuItem* parent, int x, int y, TPopupAlignment alignment);
  void CloseTo(size_t count);
  void Select(Level& level, int index);
  void Move(int delta);
  void Activate(size_t levelIndex, int index, bool fromKeyboard);
  void OnKey(UINT vk);
  void OnChar(char ch);
  bool OnMouse(const MSG& msg);
  void DrawItem(TCanvas* canvas, TMenuItem* item, const TRect& r, bool selected);

  HWND owner_;
  // Open may reallocate this vector, so a Level reference taken before it must not be used after
  // it. CloseTo removes from the end only and leaves references to the remaining levels valid.
  std::vector<Level> levels_;
  bool done_ = false;
  // Stays null when the menu is dismissed, which is how the callers tell a choice from a cancel.
  TMenuItem* chosen_ = nullptr;
  // The button of a press outside the menu that ended it, -1 for none.
  int pressOutside_ = -1;
};

TFont* MenuFont() { return Screen->MenuFont(); }

// Measures the visible items, arranges them in columns, fits the popup to the work area, then
// creates and shows its window. Coordinates are screen ones and alignment says which part of the
// popup x names.
void Tracker::Open(TMenuItem* parent, int x, int y, TPopupAlignment alignment) {
  parent->RethinkHotkeys();
  Level level;
  level.parent = parent;
  // The window's size depends on the text, so measuring needs a DC that exists before the window
  // does.
  HDC dc = CreateCompatibleDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.SetFont(MenuFont());
  const int textHeight = canvas.TextHeight("Wg");
  std::vector<int> widths, heights;
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    int w = 0, h = kSeparator;
    // A row is the text plus 4 pixels, but at least 17: 13 pixels of text give 17, 16 give 20.
    if (!item->IsLine()) h = std::max(textHeight + 4, 17);
    if (!item->IsLine() && !item->IsOwnerDraw()) {
      const auto [caption, shortcut] = SplitMenuText(item);
      // A default item is drawn bold and must be measured bold. The style is cleared below so that
      // the next item is not measured with it.
      if (item->Default()) canvas.Font()->SetStyle(TFontStyles{fsBold});
      HDC mdc = canvas.Handle();
      // A caption of 60 and a shortcut of 40 pixels give 18 + 60 + 18 + 16 + 40 = 152. Separators
      // keep a width of 0 and take that of their column.
      w = kCheckColumn + WideTextWidth(mdc, caption, 0) + kArrowColumn;
      if (!shortcut.empty()) w += kShortCutGap + WideTextWidth(mdc, shortcut, DT_NOPREFIX);
      canvas.Font()->SetStyle({});
    }
    // With an image list each row other than a line is tall enough for an image, whether it has
    // one or not: 32-pixel images give rows of at least 36.
    if (TCustomImageList* images = parent->GetParentMenu() ? parent->GetParentMenu()->Images() : nullptr;
        images && !item->IsLine())
      h = std::max(h, images->Height() + 4);
    // Width and height go in as defaults and come back as the item wants them. Owner-drawn lines
    // pass through here as well, so a handler can size them.
    if (item->IsOwnerDraw()) {
      canvas.SetFont(MenuFont());
      item->MeasureItem(&canvas, w, h);
    }
    level.items.push_back(item);
    widths.push_back(w);
    heights.push_back(h);
  }
  // Detached first, so the canvas does not go on holding a DC that has been deleted.
  canvas.SetHandle(nullptr);
  DeleteDC(dc);
  // Columns: an item with a break starts the next one at the top, after a
  // gap; every item of a column is as wide as the column's widest.
  int left = 0, top = 0, tallest = 0, columnWidth = 0;
  size_t columnStart = 0;
  // Rectangles are added with no width, since the widest item is known only at the end of a
  // column. This sets their right edges then.
  auto closeColumn = [&] {
    for (size_t k = columnStart; k < level.rects.size(); ++k) level.rects[k].right = left + columnWidth;
  };
  for (size_t i = 0; i < level.items.size(); ++i) {
    // A break on the first item is ignored, as it would leave an empty column. With columns 100
    // and 80 wide the second starts at 104, and the window is 184 + 6 = 190 wide.
    if (i > 0 && level.items[i]->Break() != mbNone) {
      closeColumn();
      left += columnWidth + kColumnGap;
      top = 0;
      columnWidth = 0;
      columnStart = i;
    }
    level.rects.push_back(Rect(left, top, left, top + heights[i]));
    top += heights[i];
    tallest = std::max(tallest, top);
    columnWidth = std::max(columnWidth, widths[i]);
  }
  // The last column has no break after it to close it. An empty menu has nothing to close and gets
  // a window of frame only, 6 by 6.
  closeColumn();
  level.width = left + columnWidth + 2 * kFrame;
  level.height = tallest + 2 * kFrame;

  // Kept on the work area: flipped to the other side of the point when it
  // would run off the right or bottom edge. A menu opened near the bottom
  // (a button's menu) opens upwards from its point, off the button; one
  // that fits neither way, and a submenu, is moved up just enough.
  RECT work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  if (alignment == paRight)
    x -= level.width;
  else if (alignment == paCenter)
    x -= level.width / 2;
  if (x + level.width > work.right) x = std::max<int>(work.left, x - level.width);
  if (y + level.height > work.bottom) {
    // An empty levels_ means the root popup. For y 700, height 400 and a work area ending at 768,
    // the root opens at 300, while a submenu moves up to 368.
    if (levels_.empty() && y - level.height >= work.top)
      y -= level.height;
    else
      y = std::max<int>(work.top, work.bottom - level.height);
  }
  // Done last, so the left edge wins: a right-aligned popup near the left border, or one wider
  // than the work area, still shows its captions from the start.
  x = std::max<int>(x, work.left);

  // The class is registered by the first popup and kept for the later ones.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc;
    // Asks the system to keep the pixels the popup covers, so that closing it need not repaint the
    // windows beneath.
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_PAINT) {
        // Without a tracker nothing can be drawn, but the area must still be validated or WM_PAINT
        // would keep coming.
        if (g_tracker)
          g_tracker->Paint(hwnd);
        else
          ValidateRect(hwnd, nullptr);
        return 0;
      }
      // Paint fills the whole client area, so erasing is reported as done to avoid flicker. A
      // click on the popup must not take activation from the program's window.
      if (msg == WM_ERASEBKGND || msg == WM_MOUSEACTIVATE) return msg == WM_MOUSEACTIVATE ? MA_NOACTIVATE : 1;
      if (msg == WM_NCCALCSIZE) {
        // The frame lies outside the client area, which holds the items.
        if (!lParam) return 0;
        // lParam points to a different structure depending on wParam, but either way the rectangle
        // comes in as the window and goes out as the client area.
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        *r = RECT{r->left + kFrame, r->top + kFrame, r->right - kFrame, r->bottom - kFrame};
        return 0;
      }
      if (msg == WM_NCPAINT) {
        PaintPopupFrame(hwnd);
        return 0;
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    };
    wc.hInstance = HInstance();
    wc.lpszClassName = "#32768";
    RegisterClassA(&wc);
    registered = true;
  }
  level.hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "#32768", "", WS_POPUP, x, y, level.width,
                               level.height, owner_, nullptr, HInstance(), nullptr);
  // The level must be on the stack before its window is shown, because Paint looks it up there by
  // handle and would otherwise draw no items.
  levels_.push_back(std::move(level));
  // Shown without activation, so the program's window keeps the focus and its active caption.
  ShowWindow(levels_.back().hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(levels_.back().hwnd);
}

// count is how many levels stay open. The deepest go first, so an owner of the selection never
// disappears before the popup hanging from it.
void Tracker::CloseTo(size_t count) {
  while (levels_.size() > count) {
    DestroyWindow(levels_.back().hwnd);
    levels_.pop_back();
  }
  // The root popup holds the capture for the whole menu, so it is taken again after closing
  // levels, as long as one is left.
  if (!levels_.empty()) SetCapture(levels_.front().hwnd);
}

void Tracker::Select(Level& level, int index) {
  // Mouse moves and repeated keys often name the current item. Leaving here saves the repaint and
  // keeps the owner from hearing of the same selection twice.
  if (level.selected == index) return;
  level.selected = index;
  if (index >= 0) {
    // The program's status line follows the item under the selection.
    TMenuItem* item = level.items[static_cast<size_t>(index)];
    Application->SetHint(GetLongHint(item->Hint()));
    const WORD flags = item->Count() > 0 ? 0x0010 /* MF_POPUP */ : 0;
    SendMessageA(owner_, WM_MENUSELECT, MAKEWPARAM(item->Command(), flags), 0);
  }
  InvalidateRect(level.hwnd, nullptr, TRUE);
  // Paints at once instead of when the queue runs dry, so the highlight keeps up with fast pointer
  // moves.
  UpdateWindow(level.hwnd);
}

void Tracker::Move(int delta) {
  Level& level = levels_.back();
  const int n = static_cast<int>(level.items.size());
  if (n == 0) return;
  int i = level.selected;
  for (int step = 0; step < n; ++step) {
    // Adding n keeps the remainder from going negative: with 5 items, up from 0 gives (0 - 1 + 5)
    // % 5 = 4, and down from 4 gives 0. With no selection the walk starts at the first or last
    // item. The loop looks at n places at most, so a menu of lines only leaves the selection
    // alone.
    i = i < 0 ? (delta > 0 ? 0 : n - 1) : (i + delta + n) % n;
    if (Selectable(level.items[static_cast<size_t>(i)])) {
      Select(level, i);
      return;
    }
  }
}

// Opens the item's submenu or makes it the menu's choice. index must be a valid row of that level.
// Deeper levels close first, so a submenu left open beside another item does not stay behind.
void Tracker::Activate(size_t levelIndex, int index, bool fromKeyboard) {
  CloseTo(levelIndex + 1);
  Level& level = levels_[levelIndex];
  Select(level, index);
  TMenuItem* item = level.items[static_cast<size_t>(index)];
  // A line, like a disabled item further down, leaves the menu open and nothing chosen.
  if (!Selectable(item)) return;
  if (item->Count() > 0) {
    if (!item->Enabled()) return;
    const TRect& r = level.rects[static_cast<size_t>(index)];
    // Raised by the frame so that the rows line up: for an item at client y 40 the window starts
    // at 37 and its first row is level with the item.
    POINT p{r.right, r.top - kFrame};
    ClientToScreen(level.hwnd, &p);
    Open(item, p.x, p.y, paLeft);
    // From the keyboard the new level starts with its first selectable item selected. With the
    // mouse it waits for the pointer.
    if (fromKeyboard) Move(1);
    return;
  }
  if (!item->Enabled()) return;
  // Only recorded here. The command goes out after the loop has ended and its windows are gone.
  chosen_ = item;
  done_ = true;
}

void Tracker::OnKey(UINT vk) {
  Level& level = levels_.back();
  switch (vk) {
    case VK_DOWN: Move(1); break;
    case VK_UP: Move(-1); break;
    case VK_HOME:
      // Forgetting the selection makes Move start from the matching end: Home from the first item,
      // End from the last.
      level.selected = -1;
      Move(1);
      break;
    case VK_END:
      level.selected = -1;
      Move(-1);
      break;
    case VK_RIGHT:
      // Right only opens submenus. On a plain item it does nothing, whereas Return would choose
      // it.
      if (level.selected >= 0 && level.items[static_cast<size_t>(level.selected)]->Count() > 0)
        Activate(levels_.size() - 1, level.selected, true);
      break;
    case VK_LEFT:
      // Left does not close the root popup, but Escape there ends the menu without a choice.
      if (levels_.size() > 1) CloseTo(levels_.size() - 1);
      break;
    case VK_ESCAPE:
      if (levels_.size() > 1)
        CloseTo(levels_.size() - 1);
      else
        done_ = true;
      break;
    case VK_RETURN:
      if (level.selected >= 0) Activate(levels_.size() - 1, level.selected, true);
      break;
    default: break;
  }
}

void Tracker::OnChar(char ch) {
  // The cast matters for characters above 127: toupper is undefined for a negative char.
  const char want = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Level& level = levels_.back();
  std::vector<int> matches;
  for (size_t i = 0; i < level.items.size(); ++i)
    if (Selectable(level.items[i]) && GetHotkey(level.items[i]->Caption()) == want)
      matches.push_back(static_cast<int>(i));
  if (matches.empty()) return;
  // A letter that names one item acts like Return on it, so a submenu opens with its first item
  // selected.
  if (matches.size() == 1) {
    Activate(levels_.size() - 1, matches[0], true);
    return;
  }
  // Several items share the letter: each press selects the next of them.
  auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
  // matches is in ascending order: for 1, 4, 6 and selection 4 the next is 6, and from 6 it wraps
  // to 1. Without a selection, -1 leads to 1.
  Select(level, next == matches.end() ? matches[0] : *next);
}

// With the capture set, messages arrive for the root popup wherever the pointer is. The point is
// therefore taken to screen coordinates and tried against each level.
bool Tracker::OnMouse(const MSG& msg) {
  POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  ClientToScreen(msg.hwnd, &p);
  // Deepest level first, because a submenu may overlap its parent and lies on top of it.
  for (size_t li = levels_.size(); li-- > 0;) {
    Level& level = levels_[li];
    RECT wr;
    GetWindowRect(level.hwnd, &wr);
    if (!InsideWindow(wr, p)) continue;
    POINT c = p;
    ScreenToClient(level.hwnd, &c);
    // Stays -1 over the frame or the gap between columns, where the message is swallowed without
    // effect.
    int hit = -1;
    for (size_t i = 0; i < level.rects.size(); ++i)
      if (InsideWindow(level.rects[i], c)) hit = static_cast<int>(i);
    if (msg.message == WM_MOUSEMOVE) {
      // Coming back to the item whose submenu is open changes nothing, so that submenu stays.
      if (hit >= 0 && hit != level.selected) {
        CloseTo(li + 1);
        Select(level, hit);
        // Only for items with a submenu: on a plain item Activate would choose it by mere
        // hovering.
        if (level.items[static_cast<size_t>(hit)]->Count() > 0) Activate(li, hit, false);
      }
    } else if ((msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) && hit >= 0) {
      // Items are chosen on release, with either button. Releases outside the popups are ignored,
      // so letting go of the click that opened the menu does not close it.
      Activate(li, hit, false);
    }
    return true;
  }
  // A press outside every level closes the menu; the second click of a
  // double click whose first click popped the menu (a caption's icon,
  // whose double click closes the window) goes on to the window under the
  // pointer.
  static const UINT presses[][2] = {
      {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}, {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}, {WM_MBUTTONDOWN, WM_MBUTTONDBLCLK}};
  // The index kept in pressOutside_ stands for the button, 0 left, 1 right, 2 middle, and Run
  // passes it on to ReroutePress.
  for (int b = 0; b < 3; ++b)
    if (msg.message == presses[b][0] || msg.message == presses[b][1]) {
      done_ = true;
      pressOutside_ = b;
    }
  return true;
}

void Tracker::DrawItem(TCanvas* canvas, TMenuItem* item, const TRect& r, bool selected) {
  TOwnerDrawState state;
  if (selected) state.Include(odSelected);
  if (!item->Enabled()) state.Include(odDisabled).Include(odGrayed);
  if (item->Checked()) state.Include(odChecked);
  if (item->Default()) state.Include(odDefault);
  if (item->IsOwnerDraw()) {
    item->AdvancedDrawItem(canvas, r, state, false);
    // The arrow of an item that opens a level is the window system's, drawn
    // over whatever the program drew.
    if (item->Count() > 0) {
      const TColor ink = selected ? clHighlightText : clMenuText;
      canvas->Pen()->SetColor(ink);
      canvas->Brush()->SetColor(ink);
      canvas->Brush()->SetStyle(bsSolid);
      DrawSubmenuArrow(canvas, r);
    }
    return;
  }
  HDC dc = canvas->Handle();
  if (item->IsLine()) {
    DrawSeparator(canvas, r);
    return;
  }
  const bool highlighted = selected;
  canvas->Brush()->SetColor(highlighted ? clHighlight : clMenu);
  canvas->FillRect(r);
  // Disabled comes before highlighted, so a disabled item keeps its grey glyph even under the
  // selection.
  const TColor glyphColor = !item->Enabled() ? clBtnShadow : highlighted ? clHighlightText : clMenuText;
  // Glyphs are drawn in the text colour, so they follow the highlight.
  canvas->Pen()->SetColor(glyphColor);
  canvas->Brush()->SetColor(glyphColor);
  const int cx = r.left + kCheckColumn / 2, cy = (r.top + r.bottom) / 2;
  DrawGlyph(canvas, item, cx, cy);
  if (item->Count() > 0) DrawSubmenuArrow(canvas, r);
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->Assign(MenuFont());
  if (item->Default()) canvas->Font()->SetStyle(TFontStyles{fsBold});
  const int textHeight = canvas->TextHeight("Wg");
  // Centres the text in the row: a row of 17 with text of 13 leaves 2 pixels above it.
  const int ty = r.top + (r.bottom - r.top - textHeight) / 2;
  // dx moves the text both right and down, which is what the engraved copy needs.
  auto drawText = [&](int dx, TColor color, const TRect& box, const std::u16string& text, UINT align) {
    SetTextColor(dc, ColorToRGB(color));
    SetBkMode(dc, TRANSPARENT);
    RECT t{box.left + dx, ty + dx, box.right + dx, ty + textHeight + dx};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | align);
  };
  TRect textBox = Rect(r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom);
  // Plain references, not a structured binding: clang 14, which builds the
  // fuzz drivers, cannot capture a binding in the lambda below.
  const auto texts = SplitMenuText(item);
  const std::u16string& caption = texts.first;
  const std::u16string& shortcut = texts.second;
  auto drawAll = [&](int dx, TColor color) {
    // The caption's "&" marks the underlined letter, while the shortcut is drawn literally. Both
    // share a box that ends before the arrow column.
    drawText(dx, color, textBox, caption, DT_LEFT);
    if (!shortcut.empty()) drawText(dx, color, textBox, shortcut, DT_RIGHT | DT_NOPREFIX);
  };
  if (!item->Enabled()) {
    // The classic engraved look, unless the highlight sits behind it.
    if (!highlighted) drawAll(1, clBtnHighlight);
    drawAll(0, clBtnShadow);
  } else {
    drawAll(0, highlighted ? clHighlightText : clMenuText);
  }
  // Paint uses one canvas for all rows, so the clear brush and the bold style must not reach the
  // next one.
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Font()->SetStyle({});
}

void Tracker::Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  auto it = std::find_if(levels_.begin(), levels_.end(), [hwnd](const Level& l) { return l.hwnd == hwnd; });
  if (it != levels_.end()) {
    TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.Font()->Assign(MenuFont());
    canvas.Brush()->SetColor(clMenu);
    // The fill also covers the gaps between columns, which belong to no item.
    canvas.FillRect(Rect(0, 0, it->width - 2 * kFrame, it->height - 2 * kFrame));
    for (size_t i = 0; i < it->items.size(); ++i)
      DrawItem(&canvas, it->items[i], it->rects[i], static_cast<int>(i) == it->selected);
    // The DC belongs to BeginPaint and EndPaint, so the canvas lets go of it before it is
    // released.
    canvas.SetHandle(nullptr);
  }
  EndPaint(hwnd, &ps);
}

// Returns the chosen item, or null when the menu was dismissed. While it runs the thread's
// messages pass through here: keys and mouse go to the handlers above, the rest is dispatched as
// usual.
TMenuItem* Tracker::Run(TMenuItem* root, int x, int y, TPopupAlignment alignment) {
  // The menus' window hears of the loop as a tracked popup's owner does.
  SendMessageA(owner_, WM_ENTERMENULOOP, TRUE, 0);
  Open(root, x, y, alignment);
  // Comes after Open because the capture needs the root window. It brings presses on the thread's
  // other windows here, which is how a click outside is noticed.
  SetCapture(levels_.front().hwnd);
  while (!done_) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // levels_ is not empty inside the loop, since the handlers keep at least the root and only
      // the end of Run closes it.
      SendMessageA(owner_, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(levels_.back().hwnd));
      // The idle handler may have ended the menu or queued something. WaitMessage wakes for new
      // input only, so the queue is looked at once more before sleeping.
      if (!done_ && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // Posted again so that the program's own message loop also sees the quit.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      if (msg.wParam == VK_MENU || msg.wParam == VK_F10)
        done_ = true;
      else {
        // Turns the key into a WM_CHAR, which a later round hands to OnChar. Keys are not
        // dispatched, so the focused control does not react to them.
        TranslateMessage(&msg);
        OnKey(static_cast<UINT>(msg.wParam));
      }
      continue;
    }
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      OnChar(static_cast<char>(msg.wParam));
      continue;
    }
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) continue;
    if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
        (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK)) {
      if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK) {
        // Non-client messages carry screen coordinates and their own numbers. Both are converted:
        // WM_NCLBUTTONDOWN, 0xA1, becomes 0xA1 - 0xA0 + 0x200 = 0x201, WM_LBUTTONDOWN.
        MSG m = msg;
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        ScreenToClient(msg.hwnd, &p);
        m.message = msg.message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
        m.lParam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
        OnMouse(m);
      } else {
        OnMouse(msg);
      }
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  ReleaseCapture();
  // The popups go before the owner hears of the end and before the press is rerouted, so the press
  // finds the window beneath, not the menu.
  CloseTo(0);
  SendMessageA(owner_, WM_EXITMENULOOP, TRUE, 0);
  if (pressOutside_ >= 0) ReroutePress(pressOutside_);
  return chosen_;
}

}  // namespace

// ---- owner drawing ----

bool TMenuItem::IsOwnerDraw() const {
  // One handler is enough to make an item owner-drawn, even in a menu that is not. An item without
  // a menu is judged by its handlers alone.
  TMenu* menu = GetParentMenu();
  return (menu && menu->OwnerDraw()) || OnMeasureItem || OnDrawItem || OnAdvancedDrawItem;
}

// Measures or draws, depending on DT_CALCRECT. Measuring changes only rect. The bold style of a
// default item is left on the canvas, and the callers here clear it when done.
void MenuItemDrawText(TCanvas* canvas, const TMenuItem* item, const rtl::WideString& text, TRect& rect, bool selected,
                      UINT format) {
  const bool measuring = (format & DT_CALCRECT) != 0;
  // Measured empty, an item would have no height.
  const rtl::WideString shown = measuring && (text.empty() || text == u"&") ? text + u" " : text;
  canvas->Brush()->SetStyle(bsClear);
  if (item->Default()) canvas->Font()->SetStyle(TFontStyles{fsBold});
  canvas->RequiredState({csHandleValid, csFontValid, csBrushValid});
  HDC dc = canvas->Handle();
  SetBkMode(dc, TRANSPARENT);
  auto draw = [&](RECT& box) { DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &box, format); };
  if (measuring || item->Enabled()) {
    if (!measuring) SetTextColor(dc, ColorToRGB(canvas->Font()->Color()));
    draw(rect);
  } else {
    // The classic engraved look, unless the highlight sits behind it.
    if (!selected) {
      RECT lit{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
      SetTextColor(dc, ColorToRGB(clBtnHighlight));
      draw(lit);
    }
    // Where the scheme uses one colour for highlight and shadow, shadow text would vanish on the
    // highlight, so the lighter colour is used.
    const bool clash = ColorToRGB(clHighlight) == ColorToRGB(clBtnShadow);
    SetTextColor(dc, ColorToRGB(selected && clash ? clBtnHighlight : clBtnShadow));
    draw(rect);
  }
  canvas->Brush()->SetStyle(bsSolid);
}

TMenuItemTextLayout MenuItemTextLayout(const TMenuItem* item, const TRect& rect, TOwnerDrawState state, bool topLevel) {
  TRect glyph = GlyphRect(item, rect, topLevel);
  glyph.left -= 1;
  glyph.right += 2;
  TMenuItemTextLayout layout;
  // For an unchecked popup item without images the glyph runs from 1 to 17, grows to 0 to 19, and
  // the text starts at 22. A check moves it to 24.
  layout.text = Rect(glyph.right + 1 + 2, rect.top, rect.right - 1, rect.bottom);
  layout.format = DT_EXPANDTABS | DT_SINGLELINE;
  // The cast gives null for other kinds of menu and for an item without one, and the text then
  // stays left-aligned.
  if (auto* popup = dynamic_cast<const TPopupMenu*>(item->GetParentMenu())) {
    if (popup->Alignment() == paRight) layout.format |= DT_RIGHT;
    if (popup->Alignment() == paCenter) layout.format |= DT_CENTER;
  }
  if (state.Contains(odNoAccel)) layout.format |= DT_HIDEPREFIX;
  return layout;
}

void MenuItemDrawTexts(TCanvas* canvas, const TMenuItem* item, const rtl::WideString& caption,
                       const rtl::WideString& shortcut, const TRect& rect, TOwnerDrawState state, bool topLevel) {
  const TMenuItemTextLayout layout = MenuItemTextLayout(item, rect, state, topLevel);
  const bool selected = state.Contains(odSelected);
  // Measured at the layout's place, then centred in its height.
  TRect text = layout.text;
  MenuItemDrawText(canvas, item, caption, text, selected, layout.format | DT_CALCRECT | DT_NOCLIP);
  // A box 20 high with text of 14 moves the text down by 3.
  const int dy = ((layout.text.bottom - layout.text.top) - (text.bottom - text.top)) / 2;
  text.top += dy;
  text.bottom += dy;
  // Alignment needs the whole width again; the height stays the caption's.
  TRect drawAt = Rect(layout.text.left, text.top, layout.text.right, text.bottom);
  MenuItemDrawText(canvas, item, caption, drawAt, selected, layout.format);
  if (!topLevel && !shortcut.empty()) {
    // The shortcut gets the room from the measured end of the caption to the margin, so text was
    // kept apart from drawAt.
    TRect at = Rect(text.right, text.top, rect.right - kMenuShortCutMargin, text.bottom);
    MenuItemDrawText(canvas, item, shortcut, at, selected, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  }
}

// Works out default sizes, then lets the handler change them. The height is only passed through
// here, and a line keeps the values it came with.
void TMenuItem::MeasureItem(TCanvas* canvas, int& width, int& height) {
  if (!IsLine()) {
    const TRect glyph = GlyphRect(this, Rect(0, 0, 0, height), false);
    TRect caption = Rect(0, 0, 0, 0);
    MenuItemDrawText(canvas, this, rtl::AnsiToWide(caption_), caption, false, DT_SINGLELINE | DT_CALCRECT);
    // A caption of 60 without image or check gives 17 + 6 + 60 + 18 = 101.
    width = glyph.right + 6 + (caption.right - caption.left) + kArrowColumn;
    if (shortCut_ && items_.empty()) {
      TRect keys = Rect(0, 0, 0, 0);
      MenuItemDrawText(canvas, this, rtl::AnsiToWide(ShortCutToText(shortCut_)), keys, false,
                       DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
      width += kShortCutGap + (keys.right - keys.left);
    }
    canvas->Font()->SetStyle({});
  }
  // Called last, so the handler sees the defaults and may keep, enlarge or replace them.
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

void TMenuItem::AdvancedDrawItem(TCanvas* canvas, const TRect& r, TOwnerDrawState state, bool topLevel) {
  // Only one painter runs: the advanced handler, else the plain one, else the drawing below. A
  // handler therefore has to paint the whole item, background included.
  if (OnAdvancedDrawItem) {
    OnAdvancedDrawItem(this, canvas, r, state);
    return;
  }
  if (OnDrawItem) {
    OnDrawItem(this, canvas, r, state.Contains(odSelected));
    return;
  }
  if (IsLine()) {
    DrawSeparator(canvas, r);
    return;
  }
  const bool selected = state.Contains(odSelected);
  // A selected item of the menu bar keeps the bar's colour.
  const bool highlighted = selected && !topLevel;
  canvas->Brush()->SetColor(highlighted ? clHighlight : clMenu);
  canvas->FillRect(r);
  const TColor ink = !enabled_ ? clBtnShadow : highlighted ? clHighlightText : clMenuText;
  canvas->Pen()->SetColor(ink);
  canvas->Brush()->SetColor(ink);
  const TRect glyph = GlyphRect(this, r, topLevel);
  // An empty column means a menu bar item without a glyph, whose text then starts near its left
  // edge.
  if (glyph.right > glyph.left) DrawGlyph(canvas, this, (glyph.left + glyph.right) / 2, (r.top + r.bottom) / 2);
  if (!items_.empty() && !topLevel) DrawSubmenuArrow(canvas, r);
  canvas->Font()->Assign(MenuFont());
  canvas->Font()->SetColor(ink);
  const rtl::WideString keys =
      shortCut_ && items_.empty() ? rtl::AnsiToWide(ShortCutToText(shortCut_)) : rtl::WideString();
  MenuItemDrawTexts(canvas, this, rtl::AnsiToWide(caption_), keys, r, state, topLevel);
  canvas->Font()->SetStyle({});
}

namespace {

// One menu loop at a time: the tracker is the process's open menu while it
// runs (the owner-drawn painters and the item queries reach it), also when
// a handler throws out of the loop.
TMenuItem* RunMenuLoop(HWND owner, TMenuItem* root, int x, int y, TPopupAlignment alignment) {
  // The callers test g_tracker first. A second loop started here would replace the pointer and
  // clear it while the outer menu was still open.
  Tracker tracker(owner);
  g_tracker = &tracker;
  // Declared after the tracker and so destroyed before it: the pointer is cleared while the object
  // still exists.
  struct Closed {
    ~Closed() { g_tracker = nullptr; }
  } closed;
  return tracker.Run(root, x, y, alignment);
}

}  // namespace

void TPopupMenu::Popup(int x, int y) {
  // The handler runs before the items are read, so it can still change them. The test comes after
  // it, which also covers a handler running while a menu is open.
  if (OnPopup) OnPopup(this);
  if (g_tracker) return;  // one menu at a time
  // Posted rather than sent, so the command runs from the message loop with no menu open, and may
  // open one itself.
  if (TMenuItem* chosen = RunMenuLoop(WindowHandle(), Items(), x, y, Alignment()))
    PostMessageA(WindowHandle(), WM_COMMAND, chosen->Command(), 0);
}

// Shows the item's children as the root popup. An item without a menu has no window to receive the
// command, so nothing opens.
void PopupMenuItems(TMenuItem* item, int x, int y) {
  TMenu* menu = item ? item->GetParentMenu() : nullptr;
  if (!menu || g_tracker) return;
  if (TMenuItem* chosen = RunMenuLoop(menu->WindowHandle(), item, x, y, paLeft))
    PostMessageA(menu->WindowHandle(), WM_COMMAND, chosen->Command(), 0);
}

// The choice is returned rather than posted, and the caller decides what to do with it. Null means
// dismissed, no item, or another menu already open.
TMenuItem* TrackMenuBarPopup(HWND owner, TMenuItem* item, int x, int y) {
  if (!item || g_tracker) return nullptr;
  return RunMenuLoop(owner, item, x, y, paLeft);
}

HWND OpenMenuWindowOf(const TMenuItem* item) { return g_tracker && item ? g_tracker->WindowOf(item) : nullptr; }

HWND OpenMenuWindow() {
  const Level* l = g_tracker ? g_tracker->Deepest() : nullptr;
  return l ? l->hwnd : nullptr;
}

// Client coordinates of the deepest popup, returned as a copy that stays usable after the menu
// closes. The entries match those of OpenMenuItems by index.
std::vector<TRect> OpenMenuItemRects() {
  const Level* l = g_tracker ? g_tracker->Deepest() : nullptr;
  return l ? l->rects : std::vector<TRect>{};
}

std::vector<TMenuItem*> OpenMenuItems() {
  const Level* l = g_tracker ? g_tracker->Deepest() : nullptr;
  return l ? l->items : std::vector<TMenuItem*>{};
}

// -1 stands both for no open menu and for an open one without a selection.
int OpenMenuSelection() {
  const Level* l = g_tracker ? g_tracker->Deepest() : nullptr;
  return l ? l->selected : -1;
}

}  // namespace forms
