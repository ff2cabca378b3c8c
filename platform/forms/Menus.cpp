// Menu items, menus, and the popup menu windows with their modal loop.
#include "platform/forms/Menus.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/forms/Forms.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

namespace forms {

using namespace win;

namespace {

// Each item enters this table in its constructor and leaves it in its destructor, so a command
// posted for an item freed since then finds no entry.
std::map<WORD, TMenuItem*>& Commands() {
  static std::map<WORD, TMenuItem*> commands;
  return commands;
}

WORD NextCommand() {
  static WORD next = 0;
  for (;;) {
    // After 65535 the counter wraps to 0, which is skipped so that 0 never names an item; numbers
    // still held by live items are passed over as well.
    if (++next == 0) next = 1;
    if (!Commands().count(next)) return next;
  }
}

// The popup list of the class library's own, and the one in its place.
TPopupList*& CurrentPopupList() {
  // Null means that no replacement is set, and PopupList then falls back to its own list.
  static TPopupList* current = nullptr;
  return current;
}

std::map<HWND, TPopupList*>& ListWindows() {
  static std::map<HWND, TPopupList*> windows;
  return windows;
}

}  // namespace

// A single "&" is dropped, a pair gives one "&", and a lone one at the very end is kept: "Save
// &As" becomes "Save As", "A&&B" becomes "A&B".
String StripHotkey(const String& caption) {
  String out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&')
        out += '&';
      else if (i + 1 >= caption.size())
        out += '&';
      // Steps over the second "&" of a pair, which would otherwise be read as the marker of the
      // next letter.
      if (i + 1 < caption.size() && caption[i + 1] == '&') ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

// The first single "&" decides and pairs are skipped, so "A&&B &c" gives 'C'. The loop stops one
// short of the end, so a trailing "&" marks nothing.
char GetHotkey(const String& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

// ---- items ----

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(NextCommand()) { Commands()[command_] = this; }

// Deleting a sub-item makes it call Remove on this item, which shortens items_ and ends the loop.
// The item's own parent and the command table must also let go of it before its memory does.
TMenuItem::~TMenuItem() {
  BeginDestruction();
  actionLink_.reset();
  while (!items_.empty()) delete items_.back();
  if (parent_) parent_->Remove(this);
  Commands().erase(command_);
}

void TMenuItem::SetCaption(const String& v) {
  if (caption_ == v) return;
  caption_ = v;
  // The text is rebuilt before the menu is told, so a menu that reads MenuText in ItemChanged sees
  // the new caption.
  MenuChanged(true);
  NotifyMenu(false);
}

void TMenuItem::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  NotifyMenu(false);
}

void TMenuItem::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  NotifyMenu(false);
}

void TMenuItem::NotifyMenu(bool structure) {
  if (ComponentState().Contains(csDestroying)) return;
  if (TMenu* menu = GetParentMenu()) menu->ItemChanged(this, structure);
}

void TMenuItem::SetBreak(TMenuBreak v) {
  if (break_ == v) return;
  break_ = v;
  NotifyMenu(false);
}

TBitmap* TMenuItem::Bitmap() const {
  if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
  return bitmap_.get();
}

void TMenuItem::SetBitmap(TBitmap* v) {
  if (v)
    Bitmap()->Assign(v);
  else
    bitmap_.reset();
  NotifyMenu(false);
}

void TMenuItem::SetShortCut(TShortCut v) {
  if (shortCut_ == v) return;
  shortCut_ = v;
  MenuChanged(true);
}

// A separator keeps an empty text. The place in the tree matters: an item directly under a main
// menu's root shows no shortcut, while one a level deeper does, so this has to run again after a
// move.
void TMenuItem::MenuChanged(bool) {
  menuText_.clear();
  if (IsLine()) return;
  menuText_ = rtl::AnsiToWide(caption_);
  // The menu bar shows no shortcuts; popup levels show them after a tab.
  const bool onMenuBar = parent_ && !parent_->parent_ && dynamic_cast<TMainMenu*>(parent_->menu_);
  if (shortCut_ && items_.empty() && !onMenuBar) menuText_ += u"\t" + rtl::AnsiToWide(ShortCutToText(shortCut_));
}

std::shared_ptr<TActionLink> TMenuItem::CreateActionLink() { return std::make_shared<TMenuActionLink>(this); }

void TMenuItem::SetChecked(bool v) {
  if (checked_ == v) return;
  checked_ = v;
  if (v && radioItem_ && parent_) {
    // Writes the siblings' fields directly, as only the newly checked item needs the group search.
    // Unchecking a radio item leaves its group with none checked.
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_) sibling->checked_ = false;
  }
}

// The nearest item with a setting other than maParent decides, then the menu. An item in no menu
// counts as automatic.
bool TMenuItem::IsAutoHotkeys() const {
  for (const TMenuItem* i = this; i; i = i->parent_) {
    if (i->autoHotkeys_ != maParent) return i->autoHotkeys_ == maAutomatic;
    if (!i->parent_ && i->menu_) return i->menu_->AutoHotkeys() == maAutomatic;
  }
  return true;
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError("Menu index out of range");
  return items_[static_cast<size_t>(index)];
}

void TMenuItem::SetMenuIndex(int index) {
  if (!parent_) return;
  // Remove clears parent_, so the parent is kept here. Count is then one lower: with three items,
  // index 9 is clamped to 2, which is again the last place.
  TMenuItem* p = parent_;
  p->Remove(this);
  p->Insert(std::clamp(index, 0, p->Count()), this);
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An item that still has a parent is refused, so callers must Remove it first. The checks precede
// any change, and a throw leaves both items as they were. An index equal to Count appends.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) throw rtl::Exception("Menu inserted twice");
  if (index < 0 || index > Count()) throw rtl::EListError("Menu index out of range");
  items_.insert(items_.begin() + index, item);
  // Must be set before MenuChanged, which looks at the parent to decide whether the shortcut is
  // shown.
  item->parent_ = this;
  item->MenuChanged(true);
  // An item that gains its first sub-item loses its shortcut text.
  if (items_.size() == 1) MenuChanged(true);
  NotifyMenu(true);
}

// The item's destructor takes it out of items_; a bad index throws before anything is freed.
void TMenuItem::Delete(int index) { delete Items(index); }

void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) throw rtl::Exception("Sub-menu is not in menu");
  items_.erase(it);
  item->parent_ = nullptr;
  if (!item->ComponentState().Contains(csDestroying)) item->MenuChanged(true);
  // With its last sub-item gone, this item may show its shortcut text again.
  if (items_.empty() && !ComponentState().Contains(csDestroying)) MenuChanged(true);
  NotifyMenu(true);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Searches direct sub-items only, and the first match wins: "open" finds "&Open".
TMenuItem* TMenuItem::Find(const String& caption) const {
  const String want = StripHotkey(caption);
  for (TMenuItem* item : items_) {
    const String have = StripHotkey(item->caption_);
    if (have.size() == want.size() && std::equal(have.begin(), have.end(), want.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return item;
  }
  return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->parent_) i = i->parent_;
  return i->menu_;
}

TBasicAction* TMenuItem::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

// The link is made when the first action arrives. A null action later is passed to the existing
// link, which stays.
void TMenuItem::SetAction(TBasicAction* action) {
  if (!action && !actionLink_) return;
  if (!actionLink_) actionLink_ = CreateActionLink();
  actionLink_->SetAction(action);
}

void TMenuItem::Click() {
  if (!enabled_) return;
  // With an action linked, the check mark is not flipped here.
  if (autoCheck_ && !(actionLink_ && actionLink_->Action())) SetChecked(!checked_);
  if (OnClick)
    OnClick(this);
  else if (actionLink_)
    actionLink_->Execute(this);
}

// Depth first, each item before its own sub-items, so the first of several equal shortcuts wins. A
// value of 0 would match an item without a shortcut.
TMenuItem* TMenuItem::FindShortCut(TShortCut sc) {
  for (TMenuItem* item : items_) {
    if (item->shortCut_ == sc) return item;
    if (TMenuItem* found = item->FindShortCut(sc)) return found;
  }
  return nullptr;
}

void TMenuItem::RethinkHotkeys() {
  if (!IsAutoHotkeys()) return;
  std::vector<bool> used(256, false);
  // Letters already marked are collected first, hidden items included, so no new marker repeats
  // one. With "&Open" present, "Options" finds O taken and becomes "O&ptions"; a caption whose
  // letters are all taken stays unmarked.
  for (TMenuItem* item : items_)
    if (char c = GetHotkey(item->caption_)) used[static_cast<unsigned char>(c)] = true;
  for (TMenuItem* item : items_) {
    if (!item->visible_ || item->IsLine() || GetHotkey(item->caption_)) continue;
    String& c = item->caption_;
    for (size_t i = 0; i < c.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c[i])));
      if (c[i] == '&' || !std::isalnum(ch) || used[ch]) continue;
      used[ch] = true;
      c.insert(i, 1, '&');
      // The caption was edited in place, not through SetCaption, so its menu text must be rebuilt
      // here.
      item->MenuChanged(false);
      break;
    }
  }
}

// ---- menus ----

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) { items_->menu_ = this; }

TMenu::~TMenu() {
  BeginDestruction();
  delete items_;
}

HWND TMenu::WindowHandle() const { return PopupList()->Window(); }

// Only the first match is considered: if it or a level above it is disabled, the result is false.
// The root item's own state is not tested.
bool TMenu::IsShortCut(TShortCut sc) {
  if (sc == 0) return false;
  TMenuItem* item = items_->FindShortCut(sc);
  if (!item) return false;
  // Every level up to the item must be enabled for the key to reach it.
  for (TMenuItem* i = item; i && i != items_; i = i->Parent())
    if (!i->Enabled()) return false;
  item->Click();
  return true;
}

void TMenu::ItemChanged(TMenuItem*, bool) {}

TMenuItem* TMenu::FindItem(WORD command) const {
  auto it = Commands().find(command);
  // Command numbers are shared by all menus, so an item of another menu is turned away.
  if (it == Commands().end() || it->second->GetParentMenu() != this) return nullptr;
  return it->second;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    SetPopupMenuHandler([](TPopupMenu* menu, TControl* control, TPoint screenPos) {
      if (!menu->AutoPopup()) return false;
      // Set before Popup, so that an OnPopup handler can already ask which control was clicked.
      menu->SetPopupComponent(control);
      menu->Popup(screenPos.x, screenPos.y);
      return true;
    });
  }
  // Remembered because the current list may be replaced later, and the menu must leave the one it
  // joined.
  list_ = PopupList();
  list_->Add(this);
}

TPopupMenu::~TPopupMenu() {
  if (list_) list_->Remove(this);
}

// ---- popup lists ----

// The window is made at once, as the window tables it lives in must
// outlast the program's own list, which is destroyed at exit.
TPopupList::TPopupList() { Window(); }

TPopupList::~TPopupList() {
  // Menus may outlive the list; without this their destructors would call Remove on a freed
  // object.
  for (TPopupMenu* menu : menus_) menu->list_ = nullptr;
  if (CurrentPopupList() == this) CurrentPopupList() = nullptr;
  if (window_) {
    // Unregistered first, so messages sent while the window is destroyed go to DefWindowProcA and
    // not to this half-destroyed object.
    ListWindows().erase(window_);
    DestroyWindow(window_);
  }
}

LRESULT TPopupList::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = ListWindows().find(hwnd);
  // Also taken by messages that arrive during CreateWindowExA, before Window has stored the new
  // handle.
  if (it == ListWindows().end()) return DefWindowProcA(hwnd, msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  it->second->WndProc(m);
  return m.Result;
}

HWND TPopupList::Window() {
  if (window_ && IsWindow(window_)) return window_;
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc;
    wc.lpfnWndProc = &TPopupList::Proc;
    wc.hInstance = HInstance();
    wc.lpszClassName = "TPUtilWindow";
    RegisterClassA(&wc);
    registered = true;
  }
  // The old handle is no longer a window here, and its entry must not stay behind once a new one
  // is made.
  if (window_) ListWindows().erase(window_);
  window_ = CreateWindowExA(WS_EX_TOOLWINDOW, "TPUtilWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, HInstance(),
                            nullptr);
  ListWindows()[window_] = this;
  return window_;
}

void TPopupList::Add(TPopupMenu* menu) {
  if (std::find(menus_.begin(), menus_.end(), menu) == menus_.end()) menus_.push_back(menu);
}

void TPopupList::Remove(TPopupMenu* menu) {
  menus_.erase(std::remove(menus_.begin(), menus_.end(), menu), menus_.end());
}

void TPopupList::WndProc(TMessage& m) {
  if (m.Msg == WM_COMMAND) {
    auto it = Commands().find(LOWORD(m.WParam));
    if (it != Commands().end()) {
      // Exceptions from OnClick are caught here, before they can unwind through the system's
      // message dispatch.
      try {
        it->second->Click();
      } catch (...) {
        Application->HandleException(it->second);
      }
    }
    m.Result = 0;
    return;
  }
  m.Result = DefWindowProcA(window_, m.Msg, m.WParam, m.LParam);
}

TPopupList* PopupList() {
  static TPopupList own;
  TPopupList* current = CurrentPopupList();
  return current ? current : &own;
}

// Menus already made stay in the list they joined, but WindowHandle follows the new one at once.
void SetPopupList(TPopupList* list) { CurrentPopupList() = list; }

}  // namespace forms
