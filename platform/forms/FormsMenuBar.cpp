// The menu bar in a form's non-client area, and the main menu's link to
// the form that shows it.
#include "platform/forms/FormsMenuBar.h"

#include <algorithm>
#include <cctype>

#include "platform/forms/ControlMessages.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

constexpr int kItemPadding = 6;  // each side of an item's text
constexpr WORD kMenuSelectPopup = 0x0010;

int BarRowHeight() { return GetSystemMetrics(SM_CYMENU) - 1; }

bool InsideItem(const TRect& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

std::vector<TMenuItem*> MenuBarItems(const TCustomForm* form) {
  std::vector<TMenuItem*> out;
  TMainMenu* menu = form ? form->Menu() : nullptr;
  if (!menu) return out;
  TMenuItem* root = menu->Items();
  std::vector<TMenuItem*> doc;
  if (form->FormStyle() == fsMDIForm)
    if (TCustomForm* active = form->ActiveMDIChild();
        active && active->Menu() && !active->ComponentState().Contains(csDestroying))
      for (int i = 0; i < active->Menu()->Items()->Count(); ++i) doc.push_back(active->Menu()->Items()->Items(i));
  std::vector<bool> placed(doc.size(), false);
  auto placeUpTo = [&](int above, int upTo) {
    for (size_t k = 0; k < doc.size(); ++k)
      if (!placed[k] && doc[k]->GroupIndex() > above && doc[k]->GroupIndex() <= upTo) {
        out.push_back(doc[k]);
        placed[k] = true;
      }
  };
  int last = -1;
  for (int i = 0; i < root->Count(); ++i) {
    TMenuItem* item = root->Items(i);
    const int group = item->GroupIndex();
    if (group != last) {
      placeUpTo(last, group);
      last = group;
    }
    const bool replaced =
        std::any_of(doc.begin(), doc.end(), [group](const TMenuItem* d) { return d->GroupIndex() == group; });
    if (!replaced) out.push_back(item);
  }
  for (size_t k = 0; k < doc.size(); ++k)
    if (!placed[k]) out.push_back(doc[k]);
  return out;
}

bool TFormMenuBar::Shown() const {
  if (!form_->Menu() || !form_->HandleAllocated() || IsIconic(form_->Handle())) return false;
  if (form_->FormStyle() == fsMDIChild) return false;
  if (form_->BorderStyle() == bsDialog) return false;
  const std::vector<TMenuItem*> items = MenuBarItems(form_);
  return std::any_of(items.begin(), items.end(), [](const TMenuItem* i) { return i->Visible(); });
}

RECT TFormMenuBar::Area() const {
  RECT w{};
  GetWindowRect(form_->Handle(), &w);
  RECT r{0, 0, w.right - w.left, w.bottom - w.top};
  // The frame and caption the window system gives the style, without the
  // bar: the default answer to the size question.
  DefWindowProcA(form_->Handle(), WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

std::vector<TMenuBarEntry> TFormMenuBar::Layout() const {
  if (!Shown()) return {};
  return Layout(Area());
}

std::vector<TMenuBarEntry> TFormMenuBar::Layout(const RECT& area) const {
  std::vector<TMenuBarEntry> entries;
  TMainMenu* menu = form_->Menu();
  if (!menu) return entries;
  HDC dc = CreateCompatibleDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  const int rowHeight = BarRowHeight();
  int x = area.left, y = area.top;
  for (TMenuItem* item : MenuBarItems(form_)) {
    if (!item->Visible()) continue;
    canvas.Font()->Assign(Screen->MenuFont());
    const rtl::WideString& text = item->MenuText();
    RECT t{0, 0, 0, 0};
    if (!text.empty())
      DrawTextW(canvas.Handle(), text.c_str(), static_cast<int>(text.size()), &t, DT_SINGLELINE | DT_CALCRECT);
    int w = (t.right - t.left) + 2 * kItemPadding, h = rowHeight;
    if (item->IsOwnerDraw()) {
      // The form hears of the measuring first, as of any owner-drawn
      // menu item; the item's own measuring has the last word.
      MEASUREITEMSTRUCT mis;
      mis.CtlType = ODT_MENU;
      mis.itemID = item->Command();
      mis.itemWidth = static_cast<UINT>(w);
      mis.itemHeight = static_cast<UINT>(h);
      SendMessageA(form_->Handle(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      canvas.Font()->Assign(Screen->MenuFont());
      if (item->OnMeasureItem) item->OnMeasureItem(item, &canvas, w, h);
    }
    if (x + w > area.right && x > area.left) {
      x = area.left;
      y += rowHeight;
    }
    entries.push_back({item, Rect(x, y, x + w, y + rowHeight)});
    x += w;
  }
  canvas.SetHandle(nullptr);
  DeleteDC(dc);
  return entries;
}

int TFormMenuBar::Height(const RECT& area) const {
  const std::vector<TMenuBarEntry> entries = Layout(area);
  if (entries.empty()) return 0;
  return entries.back().rect.bottom - area.top + 1;
}

int TFormMenuBar::ItemAt(POINT screen) const {
  RECT w{};
  GetWindowRect(form_->Handle(), &w);
  const POINT p{screen.x - w.left, screen.y - w.top};
  const std::vector<TMenuBarEntry> entries = Layout();
  for (size_t i = 0; i < entries.size(); ++i)
    if (InsideItem(entries[i].rect, p)) return static_cast<int>(i);
  return -1;
}

void TFormMenuBar::PaintItem(HDC dc, const TMenuBarEntry& e, int index) {
  TOwnerDrawState state;
  if (index == pressed_)
    state.Include(odSelected);
  else if (index == hot_)
    state.Include(odHotLight);
  if (!e.item->Enabled()) state.Include(odDisabled).Include(odGrayed);
  if (e.item->Default()) state.Include(odDefault);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font()->Assign(Screen->MenuFont());
  e.item->AdvancedDrawItem(&canvas, e.rect, state, true);
  if (!e.item->IsOwnerDraw() && e.item->Enabled() && (index == pressed_ || index == hot_)) {
    // The classic bar: a raised edge under the mouse, a sunken one while
    // the item's popup is down.
    RECT r = e.rect;
    DrawEdge(dc, &r, index == pressed_ ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  }
  canvas.SetHandle(nullptr);
}

void TFormMenuBar::Paint(HDC dc) {
  const RECT area = Area();
  const std::vector<TMenuBarEntry> entries = Layout(area);
  if (entries.empty()) return;
  HBRUSH brush = CreateSolidBrush(ColorToRGB(clMenu));
  RECT band{area.left, area.top, area.right, entries.back().rect.bottom + 1};
  FillRect(dc, &band, brush);
  DeleteObject(brush);
  for (size_t i = 0; i < entries.size(); ++i) PaintItem(dc, entries[i], static_cast<int>(i));
}

void TFormMenuBar::RepaintItem(int index) {
  if (index < 0 || !Shown()) return;
  const std::vector<TMenuBarEntry> entries = Layout();
  if (static_cast<size_t>(index) >= entries.size()) return;
  HDC dc = GetWindowDC(form_->Handle());
  if (!dc) return;
  PaintItem(dc, entries[static_cast<size_t>(index)], index);
  ReleaseDC(form_->Handle(), dc);
}

void TFormMenuBar::SetHot(int index) {
  if (index == hot_) return;
  const int old = hot_;
  hot_ = index;
  RepaintItem(old);
  RepaintItem(hot_);
}

void TFormMenuBar::Track(int index) {
  const std::vector<TMenuBarEntry> entries = Layout();
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
  const TMenuBarEntry e = entries[static_cast<size_t>(index)];
  TMenu* menu = e.item->GetParentMenu();
  if (!e.item->Enabled() || !menu) return;
  const HWND h = form_->Handle();
  hot_ = -1;
  pressed_ = index;
  RepaintItem(index);
  SendMessageA(h, WM_MENUSELECT, MAKEWPARAM(e.item->Command(), e.item->Count() > 0 ? kMenuSelectPopup : 0), 0);
  TMenuItem* chosen = nullptr;
  bool hasPopup = false;
  for (int i = 0; i < e.item->Count(); ++i) hasPopup = hasPopup || e.item->Items(i)->Visible();
  if (hasPopup) {
    SendMessageA(h, WM_INITMENUPOPUP, e.item->Command(), MAKELPARAM(static_cast<WORD>(index), 0));
    RECT w{};
    GetWindowRect(h, &w);
    chosen = TrackMenuBarPopup(h, e.item, w.left + e.rect.left, w.top + e.rect.bottom);
  } else {
    // An item without a popup is a command of its own.
    chosen = e.item;
  }
  if (!IsWindow(h)) return;
  pressed_ = -1;
  RepaintItem(index);
  if (chosen) PostMessageA(menu->WindowHandle(), WM_COMMAND, chosen->Command(), 0);
}

void TFormMenuBar::Changed() {
  if (!form_->HandleAllocated()) return;
  hot_ = pressed_ = -1;
  SetWindowPos(form_->Handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool TFormMenuBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_NCCALCSIZE: {
      if (!m.LParam || !Shown()) return false;
      RECT* r = m.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam)->rgrc[0] : reinterpret_cast<RECT*>(m.LParam);
      // The window's new rectangle: the bar is laid out for its width.
      const RECT window = *r;
      form_->DefaultHandler(m);
      const RECT area{r->left - window.left, r->top - window.top, r->right - window.left, r->bottom - window.top};
      r->top = std::min(r->bottom, r->top + Height(area));
      return true;
    }
    case WM_NCHITTEST: {
      if (!Shown()) return false;
      const RECT area = Area();
      const int height = Height(area);
      RECT w{};
      GetWindowRect(form_->Handle(), &w);
      const POINT p{GET_X_LPARAM(m.LParam) - w.left, GET_Y_LPARAM(m.LParam) - w.top};
      if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.top + height) return false;
      m.Result = HTMENU;
      return true;
    }
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      if (!Shown()) return false;
      form_->DefaultHandler(m);
      HDC dc = GetWindowDC(form_->Handle());
      if (dc) {
        Paint(dc);
        ReleaseDC(form_->Handle(), dc);
      }
      return true;
    }
    case WM_NCMOUSEMOVE:
      if (m.WParam == static_cast<WPARAM>(HTMENU) && Shown()) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE | TME_NONCLIENT;
        tme.hwndTrack = form_->Handle();
        TrackMouseEvent(&tme);
        SetHot(ItemAt(POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}));
      } else {
        SetHot(-1);
      }
      return false;
    case WM_NCMOUSELEAVE:
    case WM_MOUSEMOVE: SetHot(-1); return false;
    case WM_NCLBUTTONDOWN:
      if (m.WParam != static_cast<WPARAM>(HTMENU) || !Shown()) return false;
      Track(ItemAt(POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}));
      m.Result = 0;
      return true;
    case WM_SYSCOMMAND: {
      // Alt with a letter: the bar item that letter marks drops its popup.
      if ((m.WParam & 0xFFF0) != SC_KEYMENU || m.LParam == 0 || !Shown()) return false;
      const char want = static_cast<char>(std::toupper(static_cast<int>(m.LParam & 0xFF)));
      const std::vector<TMenuBarEntry> entries = Layout();
      for (size_t i = 0; i < entries.size(); ++i)
        if (GetHotkey(entries[i].item->Caption()) == want) {
          Track(static_cast<int>(i));
          m.Result = 0;
          return true;
        }
      return false;
    }
    default: return false;
  }
}

bool GetMenuItemRect(HWND window, const TMainMenu* menu, int position, TRect& rect) {
  auto* form = dynamic_cast<TCustomForm*>(FindControl(window));
  if (!form || !menu || form->Menu() != menu || position < 0) return false;
  TFormMenuBar bar(form);
  const std::vector<TMenuBarEntry> entries = bar.Layout();
  if (static_cast<size_t>(position) >= entries.size()) return false;
  RECT w{};
  GetWindowRect(window, &w);
  const TRect r = entries[static_cast<size_t>(position)].rect;
  rect = Rect(r.left + w.left, r.top + w.top, r.right + w.left, r.bottom + w.top);
  return true;
}

// ---- the main menu's side of the link ----

TMainMenu::~TMainMenu() {
  if (form_ && form_->Menu() == this) form_->SetMenu(nullptr);
}

void TMainMenu::ItemChanged(TMenuItem* item, bool structure) {
  TMenu::ItemChanged(item, structure);
  if (form_ && !ComponentState().Contains(csDestroying)) form_->MenuChanged();
}

}  // namespace forms
