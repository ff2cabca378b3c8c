// The skinned document client: the client window's procedure, its painting
// from the frame's cache, its skinned scroll bars and grip, and the
// maximised document's command item in the frame's menu.
#include "skins/kMDIForm.h"

#include <algorithm>

#include "platform/forms/Actions.h"
#include "platform/win/Api.h"
#include "platform/win/Mdi.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kPanel.h"
#include "skins/kScrollBar.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinMenus.h"
#include "skins/kSkinProvider.h"
#include "skins/kWndUtils.h"

namespace skins {

using namespace forms;

// The lowest position of the client's own scroll range, which may be negative. ScrollRange stores
// it and subtracts it so that the skinned bar starts at 0, and BarChanged adds it back before it
// talks to the client.
int32_t MDIScrollOriginX = 0;
int32_t MDIScrollOriginY = 0;
// With either switch off, the client's painting goes to its previous procedure; the second one
// also stops UpdateScrollBars.
bool MDISkinnedClientPainting = true;
bool MDISkinnedClientScrollBars = true;

namespace {

// The window property that leads the static ClientProc from a window handle back to its handler.
constexpr char kHandlerProp[] = "kMDIFormHandler";
// The client's edge, two pixels wide on every side.
constexpr int32_t kClientEdge = 2;
// A bar's page when the client reports none.
constexpr int32_t kDefaultPage = 80;
constexpr int32_t kBarSmallChange = 8;

// Keeps scroll-bar updates and the scroll messages they cause from
// starting each other again.
bool g_scrollUpdating = false;

}  // namespace

// Hears of the bars and the grip being freed by the form that owns them.
class TkMDIForm::Watcher : public TComponent {
public:
  explicit Watcher(TkMDIForm* owner) : TComponent(nullptr), owner_(owner) {}

protected:
  // Clearing the pointer keeps the handler from deleting the component a second time, and lets
  // UpdateScrollBars make a new bar or grip when one is needed again.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == owner_->vertBar_) owner_->vertBar_ = nullptr;
    if (component == owner_->horzBar_) owner_->horzBar_ = nullptr;
    if (component == owner_->grip_) owner_->grip_ = nullptr;
    // A menu freed before the handler takes its items along.
    if (component == owner_->childItem_) owner_->childItem_ = nullptr;
  }

private:
  TkMDIForm* owner_;
};

// Without a provider or a form, form_ and childItem_ stay null; the methods test for that, so such
// a handler does nothing.
TkMDIForm::TkMDIForm(TkSkinProvider* provider) : provider_(provider), watcher_(std::make_unique<Watcher>(this)) {
  MDIScrollOriginX = 0;
  MDIScrollOriginY = 0;
  if (!provider_ || !provider_->Form()) return;
  form_ = provider_->Form();
  // Connect needs a real client window, so the form's window is created first.
  form_->HandleNeeded();
  // The provider owns the item and may free it before the handler goes; the watcher then clears
  // childItem_, and the destructor leaves it alone.
  childItem_ = new TMenuItem(provider_);
  childItem_->FreeNotification(watcher_.get());
  childItem_->SetName("kMDICII");
  childItem_->SetGroupIndex(0);
  auto add = [this](const char* name, const char* caption, win::WPARAM command) {
    auto* item = new TMenuItem(provider_);
    item->SetName(name);
    item->SetCaption(caption);
    // The command is captured by value, because the click comes long after this call has returned.
    // The target document is looked up at the click, so the item acts on whichever document is
    // active then.
    item->OnClick = [this, command](TObject*) { ChildCommand(command); };
    childItem_->Add(item);
    return item;
  };
  add("ItemMDIRestore", "Restore", win::SC_RESTORE);
  add("ItemMDIMinimize", "Minimize", win::SC_MINIMIZE);
  auto* line = new TMenuItem(provider_);
  line->SetCaption("-");
  childItem_->Add(line);
  add("ItemMDIClose", "Close", win::SC_CLOSE)->SetShortCut(scCtrl | win::VK_F4);
  // The commands drop as a popup like any other: painted by the skin from
  // the start, whenever the form's menus were last hooked.
  if (TkSkinManager* m = provider_->SkinData()->SkinManager(); m && m->SkinableMenus())
    for (int i = 0; i < childItem_->Count(); ++i) m->SkinableMenus()->HookMenuItem(childItem_->Items(i), true);
  Connect();
}

TkMDIForm::~TkMDIForm() {
  if (childItem_) {
    // Out of the frame's menu first: the menu must not keep an item gone.
    if (TMenuItem* parent = childItem_->Parent()) parent->Remove(childItem_);
    childItem_->RemoveFreeNotification(watcher_.get());
    delete childItem_;
    childItem_ = nullptr;
  }
  FreeControls();
  // A client window already destroyed has nothing to restore. The old procedure goes back before
  // the property is removed, since ClientProc without the property would fall through to the
  // system's default handling.
  if (form_ && oldProc_ && client_ && win::IsWindow(client_)) {
    win::SetWindowLongA(client_, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(oldProc_));
    win::RemovePropA(client_, kHandlerProp);
  }
  oldProc_ = nullptr;
}

void TkMDIForm::FreeControls() {
  // The bars and the grip belong to the form; without the handler they
  // would stand over a client that no longer paints itself skinned.
  for (TComponent* c :
       {static_cast<TComponent*>(grip_), static_cast<TComponent*>(vertBar_), static_cast<TComponent*>(horzBar_)})
    if (c) {
      // The notification is taken back before the delete, so the watcher is not called for a
      // component freed here.
      c->RemoveFreeNotification(watcher_.get());
      delete c;
    }
  grip_ = nullptr;
  vertBar_ = nullptr;
  horzBar_ = nullptr;
}

win::HWND TkMDIForm::ClientHandle() const { return form_ ? form_->ClientHandle() : nullptr; }

// May be called repeatedly. Removing the skin clears connected_ but leaves the window procedure in
// place, so a later call has to recognise its own hook instead of installing a second one.
void TkMDIForm::Connect() {
  if (!form_ || form_->ComponentState().Contains(csDesigning) || connected_) return;
  const win::HWND client = ClientHandle();
  if (!client || !win::IsWindow(client)) return;
  // A handler already in place answers for itself.
  win::SendMessage(client, SM_SKINCMD, SkinCmdWParam(SMC_ISSKINNED), 0);
  // If this handler is already hooked, the message just sent came to its own HandleClient, which
  // set connected_. Hooking again would store ClientProc as its own predecessor, and Previous
  // would call itself without end.
  if (connected_) return;
  if (oldProc_ && client_ == client) {
    connected_ = true;
    return;
  }
  const auto previous = reinterpret_cast<win::WNDPROC>(win::GetWindowLongA(client, win::GWL_WNDPROC));
  if (!previous) return;
  // The handle, the old procedure and the property are in place before the swap, because the first
  // message to reach ClientProc needs them.
  client_ = client;
  oldProc_ = previous;
  win::SetPropA(client, kHandlerProp, reinterpret_cast<win::HANDLE>(this));
  win::SetWindowLongA(client, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&TkMDIForm::ClientProc));
  connected_ = true;
}

// Adds up the visible controls on one side of the form: two top bars of 28 and 24 give 52. Hidden
// controls take no room and are skipped. An alignment other than the four sides gives 0.
int32_t TkMDIForm::AlignedSize(TAlign align) const {
  if (!form_) return 0;
  int32_t sum = 0;
  for (int i = 0; i < form_->ControlCount(); ++i) {
    TControl* c = form_->Controls(i);
    if (!c->Visible() || c->Align() != align) continue;
    if (align == alTop || align == alBottom) sum += c->Height();
    if (align == alLeft || align == alRight) sum += c->Width();
  }
  return sum;
}

int32_t TkMDIForm::ClientWidth() const {
  return form_ ? form_->ClientWidth() - AlignedSize(alLeft) - AlignedSize(alRight) : 0;
}

int32_t TkMDIForm::ClientHeight() const {
  return form_ ? form_->ClientHeight() - AlignedSize(alTop) - AlignedSize(alBottom) : 0;
}

// The window image has the frame's client area at the provider's client
// offsets, so the client window starts where the aligned controls end.
int32_t TkMDIForm::OffsetX() const { return AlignedSize(alLeft) + (provider_ ? provider_->ClientOffsetX() : 0); }
int32_t TkMDIForm::OffsetY() const { return AlignedSize(alTop) + (provider_ ? provider_->ClientOffsetY() : 0); }

bool TkMDIForm::Skinned() const { return provider_ && provider_->Skinned(); }

// The client returns the active document's window and writes its maximised state through the
// pointer in lParam. A window that belongs to no form of the class library gives null, and the
// maximised answer is then false as well.
TCustomForm* TkMDIForm::ActiveChild(bool* maximized) const {
  win::BOOL max = win::FALSE;
  const win::HWND client = ClientHandle();
  TCustomForm* child = nullptr;
  if (client && win::IsWindow(client)) {
    const auto h = reinterpret_cast<win::HWND>(
        win::SendMessage(client, win::WM_MDIGETACTIVE, 0, reinterpret_cast<win::LPARAM>(&max)));
    if (h) child = dynamic_cast<TCustomForm*>(FindControl(h));
  }
  if (maximized) *maximized = child && max;
  return child;
}

bool TkMDIForm::ActiveMaximized() const {
  bool max = false;
  return ActiveChild(&max) && max;
}

win::LRESULT TkMDIForm::Previous(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return oldProc_ ? win::CallWindowProcA(oldProc_, hwnd, msg, wParam, lParam)
                  : win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

win::LRESULT TkMDIForm::ClientProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  auto* self = reinterpret_cast<TkMDIForm*>(win::GetPropA(hwnd, kHandlerProp));
  if (!self) return win::DefWindowProcA(hwnd, msg, wParam, lParam);
  // Nothing thrown may unwind through the window system.
  try {
    return self->HandleClient(hwnd, msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

win::LRESULT TkMDIForm::HandleClient(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (!provider_) return Previous(hwnd, msg, wParam, lParam);
  if (msg == SM_SKINCMD) {
    switch (SkinCmdOf(wParam)) {
      case SMC_REMOVESKIN:
        // Just the provider's own manager counts. Clearing connected_ lets a later Connect run
        // again, and the redraw includes the frame, so the skinned edge does not stay on screen.
        if (lParam >= 0 && reinterpret_cast<TkSkinManager*>(lParam) == provider_->SkinData()->SkinManager()) {
          connected_ = false;
          win::RedrawWindow(hwnd, nullptr, nullptr,
                            win::RDW_FRAME | win::RDW_ERASE | win::RDW_INTERNALPAINT | win::RDW_INVALIDATE);
        }
        return 0;
      // The answer to the question Connect asks; setting the flag here tells Connect that the hook
      // is already in place.
      case SMC_ISSKINNED: connected_ = true; return 1;
      default: return 0;
    }
  }
  switch (msg) {
    case win::WM_SIZE:
    case win::WM_HSCROLL:
    case win::WM_VSCROLL: {
      // The client scrolls or resizes first. Scrolling moves the pixels already on screen, but the
      // background PaintClient draws stays fixed to the frame, so the whole client has to be
      // painted again.
      const win::LRESULT r = Previous(hwnd, msg, wParam, lParam);
      if (Skinned()) win::InvalidateRect(hwnd, nullptr, win::TRUE);
      return r;
    }
    case win::WM_PAINT: {
      if (!Skinned() || !MDISkinnedClientPainting || !MDISkinnedClientScrollBars || ActiveMaximized())
        return Previous(hwnd, msg, wParam, lParam);
      win::PAINTSTRUCT ps{};
      // BeginPaint runs even when the caller supplies a device context, because it marks the
      // update region as painted; otherwise the system would keep sending WM_PAINT.
      win::HDC painted = win::BeginPaint(hwnd, &ps);
      const auto given = reinterpret_cast<win::HDC>(wParam);
      win::HDC dc = given ? given : painted;
      const int saved = win::SaveDC(dc);
      PaintClient(dc);
      win::RestoreDC(dc, saved);
      win::EndPaint(hwnd, &ps);
      return 0;
    }
    case win::WM_NCPAINT: {
      if (!Skinned() || !MDISkinnedClientPainting || !MDISkinnedClientScrollBars)
        return Previous(hwnd, msg, wParam, lParam);
      // A maximised document covers the whole client: no frame shows.
      if (ActiveMaximized()) return 0;
      // The edge is outside the client area, so it needs the context of the whole window.
      win::HDC dc = win::GetWindowDC(hwnd);
      if (dc) {
        PaintClientFrame(dc);
        win::ReleaseDC(hwnd, dc);
      }
      return 0;
    }
    default: return Previous(hwnd, msg, wParam, lParam);
  }
}

void TkMDIForm::PaintClient(win::HDC dc) {
  if (!form_ || !provider_->SkinData()->CacheBitmap()) return;
  // Brings the form's image up to date before pixels are copied out of it.
  provider_->PaintFormCache();
  const int32_t left = AlignedSize(alLeft) + kClientEdge, top = AlignedSize(alTop) + kClientEdge;
  win::RECT area{};
  win::GetClientRect(ClientHandle(), &area);
  CopyCacheToDC(form_, provider_->SkinData(), OffsetX() + kClientEdge, OffsetY() + kClientEdge, -left, -top, true, dc,
                Rect(0, 0, area.right, area.bottom));
  // The form's own graphic controls paint over it in the form's places.
  win::SetWindowOrgEx(dc, left, top, nullptr);
  PaintGraphicChildren(dc, form_);
  // The origin goes back before the children are told, as the shift was meant for the form's
  // graphic controls alone.
  win::SetWindowOrgEx(dc, 0, 0, nullptr);
  NotifyChildrenPainted(form_);
}

// Copies four strips, two pixels thick, from the same places in the form's image. In a client 400
// high the bottom strip is row 398 onward, taken from row 398 below the client's top in the cache.
// An empty cache draws nothing.
void TkMDIForm::PaintClientFrame(win::HDC dc) {
  TBitmap* cache = provider_->SkinData()->CacheBitmap();
  if (!cache || cache->Width() == 0) return;
  win::HDC src = cache->Canvas()->Handle();
  const int32_t x = OffsetX(), y = OffsetY(), w = ClientWidth(), h = ClientHeight(), e = kClientEdge;
  win::BitBlt(dc, 0, 0, w, e, src, x, y, win::SRCCOPY);
  win::BitBlt(dc, 0, 0, e, h, src, x, y, win::SRCCOPY);
  win::BitBlt(dc, 0, h - e, w, e, src, x, y + h - e, win::SRCCOPY);
  win::BitBlt(dc, w - e, 0, e, h, src, x + w - e, y, win::SRCCOPY);
}

// Reads one of the client's scroll ranges and rebases it to start at 0. The values in info are
// meant for a bar just when the result is true; without an active document it returns false and
// leaves the origin alone.
bool TkMDIForm::ScrollRange(int bar, win::SCROLLINFO& info) {
  if (!ActiveChild()) return false;
  int32_t& origin = bar == win::SB_HORZ ? MDIScrollOriginX : MDIScrollOriginY;
  origin = 0;
  info.cbSize = sizeof info;
  info.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS | win::SIF_TRACKPOS;
  bool needed = false;
  const bool read = ClientHandle() && win::GetScrollInfo(ClientHandle(), bar, &info);
  if (read && info.nMax - info.nMin >= static_cast<int>(info.nPage)) {
    origin = info.nMin;
    // The highest position that can be reached, counted from the origin. A range of -50 to 449
    // with a page of 300 ends at position 150, which is 200 from the origin; a position of 0
    // becomes 50.
    info.nMax = info.nMax - static_cast<int>(info.nPage) - info.nMin + 1;
    if (bar == win::SB_HORZ && info.nMax == origin) {
      info.nMax += 1;
    } else {
      info.nPos -= origin;
      info.nMin = 0;
      needed = true;
    }
  }
  if ((needed || !read) && info.nPage == 0) info.nPage = kDefaultPage;
  return needed;
}

TkScrollBar* TkMDIForm::NewBar(bool vertical) {
  auto* bar = new TkScrollBar(form_);
  bar->FreeNotification(watcher_.get());
  bar->SkinData()->SetSkinManager(provider_->SkinData()->OwnSkinManager());
  bar->SetVisible(false);
  bar->SetLinkedControl(form_);
  // The handler looks the bar up in vertBar_ or horzBar_, which is assigned after this function
  // returns, so changes made while the bar is being set up find no bar and send nothing to the
  // client.
  bar->OnChange = [this, vertical](TObject*) { BarChanged(vertical); };
  bar->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { BarMouseUp(); };
  bar->SetSmallChange(kBarSmallChange);
  bar->SetTabStop(false);
  bar->SetKind(vertical ? sbVertical : sbHorizontal);
  bar->SetParent(form_);
  return bar;
}

void TkMDIForm::UpdateScrollBars() {
  if (!form_ || !MDISkinnedClientScrollBars) return;
  const int32_t bottomAligned = AlignedSize(alBottom), rightAligned = AlignedSize(alRight);
  win::SCROLLINFO v{}, h{};
  bool vNeeded = false, hNeeded = false;
  bool maximized = false;
  // With no skin, no document or a maximised one, both flags stay false and the code below hides
  // whatever bars and grip exist.
  if (Skinned() && ActiveChild(&maximized) && !maximized) {
    vNeeded = ScrollRange(win::SB_VERT, v);
    hNeeded = ScrollRange(win::SB_HORZ, h);
  }
  const int32_t cxv = win::GetSystemMetrics(win::SM_CXVSCROLL), cyh = win::GetSystemMetrics(win::SM_CYHSCROLL);
  auto setUp = [&](TkScrollBar* bar, const win::SCROLLINFO& info) {
    // Setting the values would fire the bar's change event and scroll the client again; either
    // flag makes BarChanged return early. A failure clears both before it is passed on, or the
    // bars would stay dead.
    bar->Updating = true;
    g_scrollUpdating = true;
    try {
      bar->SetPageSize(static_cast<int32_t>(info.nPage));
      bar->SetParams(info.nPos, info.nMin, info.nMax);
    } catch (...) {
      bar->Updating = false;
      g_scrollUpdating = false;
      throw;
    }
    bar->Updating = false;
    g_scrollUpdating = false;
    bar->SkinData()->UpdateLock = false;
    bar->SkinData()->CacheStale = true;
  };
  if (vNeeded) {
    if (!vertBar_) vertBar_ = NewBar(true);
    setUp(vertBar_, v);
    // In a form 800 wide with a system bar width of 17, the bar starts at 781 and is 18 wide, one
    // pixel short of the edge. A right-aligned panel of 100 moves it to 681. When both bars show,
    // the height leaves room for the horizontal one.
    vertBar_->SetBounds(form_->ClientWidth() - cxv - rightAligned - 2, AlignedSize(alTop), cxv + 1,
                        ClientHeight() - (hNeeded ? cyh : 0) - 1);
    vertBar_->SetVisible(true);
    vertBar_->BringToFront();
  } else if (vertBar_) {
    vertBar_->SetVisible(false);
  }
  if (hNeeded) {
    if (!horzBar_) horzBar_ = NewBar(false);
    setUp(horzBar_, h);
    // The vertical bar has been placed and shown or hidden by now, so its width can be taken off
    // the horizontal one.
    const int32_t beside = vertBar_ && vertBar_->Visible() ? vertBar_->Width() : 0;
    horzBar_->SetBounds(AlignedSize(alLeft), form_->ClientHeight() - cyh - bottomAligned - 2, ClientWidth() - beside,
                        cyh + 1);
    horzBar_->SetVisible(true);
    horzBar_->BringToFront();
  } else if (horzBar_) {
    horzBar_->SetVisible(false);
  }
  // The grip fills the corner between the two bars and takes its size from their final bounds, so
  // it comes last.
  if (vertBar_ && horzBar_ && vertBar_->Visible() && horzBar_->Visible()) {
    if (!grip_) {
      grip_ = new TkGrip(form_);
      grip_->FreeNotification(watcher_.get());
      grip_->SkinData()->SetSkinManager(provider_->SkinData()->OwnSkinManager());
      grip_->LinkedControl = form_;
      grip_->SetParent(form_);
    }
    grip_->SetBounds(vertBar_->Left() + 1, horzBar_->Top() + 1, vertBar_->Width() - 1, horzBar_->Height() - 1);
    grip_->SetVisible(true);
    grip_->BringToFront();
  } else if (grip_) {
    grip_->SetVisible(false);
  }
}

void TkMDIForm::BarChanged(bool vertical) {
  TkScrollBar* bar = vertical ? vertBar_ : horzBar_;
  if (!bar || g_scrollUpdating || bar->Updating || IsDestroying(bar) || bar->ControlState().Contains(csCreating))
    return;
  const win::HWND client = ClientHandle();
  if (!client) return;
  g_scrollUpdating = true;
  bar->Updating = true;
  const int32_t origin = vertical ? MDIScrollOriginY : MDIScrollOriginX;
  // The message carries the position in 16 bits. Position 20 with an origin of -50 is -30, which
  // travels as 65506 and reads as -30 again when taken as signed.
  const auto position = static_cast<win::WORD>(static_cast<int16_t>(bar->Position() + origin));
  // Sent, not posted: the flags stay set until the client has finished scrolling, so an UpdateMenu
  // call in between does not start on the bars.
  win::SendMessage(client, vertical ? win::WM_VSCROLL : win::WM_HSCROLL,
                   win::MAKEWPARAM(win::SB_THUMBPOSITION, position), 0);
  bar->Updating = false;
  g_scrollUpdating = false;
}

// After a drag the client handles a size message, which also makes HandleClient invalidate it.
// Pending messages are worked off before the ranges are read again, so the bars show the settled
// state.
void TkMDIForm::BarMouseUp() {
  if (const win::HWND client = ClientHandle()) win::SendMessage(client, win::WM_SIZE, 0, 0);
  Application->ProcessMessages();
  UpdateScrollBars();
}

void TkMDIForm::ChildCommand(win::WPARAM command) {
  // Testing for an allocated handle first keeps Handle() from creating a window just to receive
  // the command.
  if (TCustomForm* child = ActiveChild(); child && child->HandleAllocated())
    win::SendMessage(child->Handle(), win::WM_SYSCOMMAND, command, 0);
}

// Keeps the document's command item first in the frame's menu while the active document is
// maximised, and takes it out otherwise. The menu is touched just when the item's place is wrong,
// so repeated calls do not rebuild it.
void TkMDIForm::UpdateMenu() {
  if (!form_ || !childItem_) return;
  TMainMenu* menu = form_->Menu();
  const bool maximized = ActiveMaximized();
  if (menu && menu->Items()) {
    TMenuItem* items = menu->Items();
    const bool first = items->Count() > 0 && items->Items(0) == childItem_;
    if (maximized && !first) {
      provider_->SkinData()->BeginUpdate();
      Application->ProcessMessages();
      // The item is taken from whatever parent it has at this moment, after the pending messages
      // have run, since an item can sit in one menu at a time.
      if (TMenuItem* parent = childItem_->Parent()) parent->Remove(childItem_);
      items->Insert(0, childItem_);
      provider_->SkinData()->EndUpdate();
      provider_->SkinData()->CacheStale = false;
      provider_->RefreshMenuLine();
    } else if (!maximized && first) {
      items->Remove(childItem_);
      provider_->RefreshMenuLine();
    }
  }
  // Skipped while a scroll is under way, as the bar being moved would get new values in the middle
  // of its own change.
  if (!g_scrollUpdating) UpdateScrollBars();
}

}  // namespace skins
