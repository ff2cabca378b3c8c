// The form skin provider as a component: taking the form's window procedure
// over, the skin commands, and what each window message does while the form
// is skinned. Geometry and painting are in kSkinProviderPaint.cpp, the
// caption buttons and the non-client mouse in kSkinProviderButtons.cpp.
#include "skins/kSkinProvider.h"

#include <functional>

#include "platform/forms/ControlMessages.h"
#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kMDIForm.h"
#include "skins/kScrollBar.h"
#include "skins/kPanel.h"
#include "skins/kSkinManager.h"

namespace skins {

using namespace forms;

TkTitleButton::TkTitleButton() : glyph_(std::make_unique<TBitmap>()), name_("TkTitleButton") {}

// The returned pointer stays owned by the list. It survives later growth of the vector, since just
// the owning pointers move, but it dangles once Assign clears the list.
TkTitleButton* TkTitleButtons::Add() {
  items_.push_back(std::make_unique<TkTitleButton>());
  return items_.back().get();
}

// Replaces the whole list with fresh copies. The self check comes first because clearing would
// otherwise empty the source too. Data, with its image index, is not copied; Loaded fills that in
// for the provider's own buttons.
void TkTitleButtons::Assign(const TkTitleButtons& source) {
  if (&source == this) return;
  items_.clear();
  for (const auto& b : source.items_) {
    TkTitleButton* copy = Add();
    copy->SetName(b->Name());
    copy->SetEnabled(b->Enabled());
    copy->SetUseSkinData(b->UseSkinData());
    copy->SetGlyph(b->Glyph());
    copy->OnMouseDown = b->OnMouseDown;
    copy->OnMouseUp = b->OnMouseUp;
  }
}

TkTitleIcon::TkTitleIcon() : glyph_(std::make_unique<TBitmap>()) {}

// Reads the form's scrolling and border icons before anything here can clear them, so they can be
// given back later. At design time, or without an owner form, it stops before the hook, leaving
// hooked_ unset and the form's window procedure untouched.
TkSkinProvider::TkSkinProvider(TComponent* owner) : TComponent(owner) {
  form_ = GetOwnerForm(owner);
  skinData_ = std::make_unique<TkCommonData>(this, true);
  skinData_->ControlKindCode = 224;
  skinData_->SetSkinSection("FORM");
  titleIcon_ = std::make_unique<TkTitleIcon>();
  titleButtons_ = std::make_unique<TkTitleButtons>(this);
  if (form_) {
    savedAutoScroll_ = form_->AutoScroll();
    savedBorderIcons_ = form_->BorderIcons();
  }
  if (Designing() || !form_) return;
  form_->SetDoubleBuffered(false);
  buttonsCache_ = NewBitmap24(0, 0);
  menuLineCache_ = NewBitmap24(0, 0);
  initPending_ = true;
  regionRects_.clear();
  menuRowCount_ = -1;
  // The old procedure has to be saved before the new one is put in; taken afterwards, PassOn would
  // call NewWndProc again without end.
  oldWndProc_ = form_->WindowProc;
  form_->WindowProc = [this](TMessage& m) { NewWndProc(m); };
  hooked_ = true;
  formActive_ = true;
  // Called last because applying the skin may send messages to the form, which by then must find
  // the hook and the caches in place.
  AfterConstruction();
}

TkSkinProvider::~TkSkinProvider() {
  // The bars stay with the form; they must not report to a provider gone.
  for (TkScrollBar* bar : {vertBar_, horzBar_})
    if (bar) {
      bar->OnChange = nullptr;
      bar->RemoveFreeNotification(this);
    }
  if (hooked_ && form_) {
    // A document with a menu of its own leaves the frame's menu line to be
    // laid out again.
    if (TkSkinProvider* parent = ParentProvider(); parent && form_->Menu()) {
      parent->MarkChanged();
      if (parent->form_->HandleAllocated()) win::SendMessage(parent->form_->Handle(), win::WM_NCPAINT, 0, 0);
    }
  }
  ForgetMDI();
  // Puts back the procedure saved at construction. The lambda installed there holds this
  // provider's address, so it must not outlive the provider.
  if (hooked_ && form_) form_->WindowProc = oldWndProc_;
  hooked_ = false;
}

void TkSkinProvider::AfterConstruction() {
  if (skinData_->SkinManager() && !Designing()) ApplySkinToForm();
}

// Runs the skin setup again once the properties have been read in; initPending_ keeps the one-time
// part from being repeated if construction already did it.
void TkSkinProvider::Loaded() {
  TComponent::Loaded();
  if (!skinData_->SkinManager() || Designing() || !Skinned()) return;
  ApplySkinToForm();
  // The global title button mask wins, and the form's own mask is tried when that lookup gives a
  // negative index. Buttons that don't use skin data get -1, meaning no mask.
  titleButtonMask_ = GlobalMask("TITLEBUTTON");
  if (titleButtonMask_ < 0) titleButtonMask_ = FormMask("TITLEBUTTON");
  for (int i = 0; i < titleButtons_->Count(); ++i) {
    TkTitleButton* b = titleButtons_->Items(i);
    b->Data.ImageIndex = b->UseSkinData() ? titleButtonMask_ : -1;
  }
  if (mdiForm_) {
    // Dispatches queued messages before connecting, so the handlers below may run in the middle of
    // Loaded.
    Application->ProcessMessages();
    mdiForm_->Connect();
  }
}

void TkSkinProvider::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) {
    // The bars belong to the form and may go before the provider.
    if (component == vertBar_) vertBar_ = nullptr;
    if (component == horzBar_) horzBar_ = nullptr;
    if (component == grip_) grip_ = nullptr;
    if (component == systemMenu_) systemMenu_ = nullptr;
  }
  auto* manager = dynamic_cast<TkSkinManager*>(component);
  // The base constructor and destructor run while skinData_ does not exist, so a notification
  // arriving then must stop here.
  if (!manager || !skinData_) return;
  // A newly inserted manager is adopted just when the provider has none of its own. On removal the
  // link is cleared only if the manager leaving is that own one, so another manager's going
  // changes nothing.
  if (operation == opInsert && !skinData_->OwnSkinManager()) skinData_->SetSkinManager(manager);
  if (operation == opRemove && skinData_->OwnSkinManager() == manager) skinData_->SetSkinManager(nullptr);
}

TkSkinManager* TkSkinProvider::Manager() const { return skinData_ ? skinData_->SkinManager() : nullptr; }

bool TkSkinProvider::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

// A missing form counts as still being created, so handlers that leave early on this test need no
// null check of their own. FormDestroying treats a missing form the same way.
bool TkSkinProvider::FormCreating() const {
  return !form_ || form_->ControlState().Contains(csCreating) || form_->FormState().Contains(fsCreating);
}

bool TkSkinProvider::FormDestroying() const { return !form_ || IsDestroying(form_); }

// With a window handle the window itself is asked; before that the WindowState property is all
// there is to go by. Maximized works the same way.
bool TkSkinProvider::Minimized() const {
  return form_ && form_->HandleAllocated() ? win::IsIconic(form_->Handle()) != 0
                                           : form_ && form_->WindowState() == wsMinimized;
}

bool TkSkinProvider::Maximized() const {
  return form_ && form_->HandleAllocated() ? win::IsZoomed(form_->Handle()) != 0
                                           : form_ && form_->WindowState() == wsMaximized;
}

// Marks the cached picture stale and sets the menu row count to -1, which stands for not counted
// yet. Nothing is painted here; the caller sends the paint if it wants one now.
void TkSkinProvider::MarkChanged() {
  skinData_->CacheStale = true;
  menuRowCount_ = -1;
}

void TkSkinProvider::SetCaptionAlignment(TAlignment value) {
  if (value == captionAlignment_) return;
  captionAlignment_ = value;
  BackgroundChanged();
}

void TkSkinProvider::SetShowAppIcon(bool value) {
  if (value == showAppIcon_) return;
  showAppIcon_ = value;
  BackgroundChanged();
}

void TkSkinProvider::SetTitleSkin(const String& value) {
  if (value == titleSkin_) return;
  titleSkin_ = value;
  BackgroundChanged();
}

// SendMessage returns after the frame is painted, so a visible form shows the change at once. A
// hidden form just keeps the stale mark until its next paint.
void TkSkinProvider::BackgroundChanged() {
  skinData_->CacheStale = true;
  if (form_ && form_->Visible() && form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
}

// Gives the window back its plain rectangular shape without a redraw. SetWindowRgn sends the
// window position messages before it returns, and rgnChanging_ makes their handlers ignore them,
// so the shape change is not taken for a move or resize.
void TkSkinProvider::DropRegion() {
  if (!Bordered() || !form_->HandleAllocated()) return;
  rgnChanging_ = true;
  win::SetWindowRgn(form_->Handle(), nullptr, win::FALSE);
  rgnChanging_ = false;
}

void TkSkinProvider::SetGripMode(TkGripMode value) {
  if (value == gripMode_) return;
  gripMode_ = value;
  skinData_->CacheStale = true;
}

void TkSkinProvider::SetUseGlobalColor(bool value) {
  if (value == useGlobalColor_) return;
  useGlobalColor_ = value;
  if (!form_) return;
  if (Skinned() && useGlobalColor_ && !skinData_->CustomColor())
    form_->SetColor(Manager()->GlobalSectionColor());
  else
    form_->SetColor(clBtnFace);
}

void TkSkinProvider::ApplyGlobalColor() {
  if (form_ && useGlobalColor_ && !skinData_->CustomColor() && Manager())
    form_->SetColor(Manager()->GlobalSectionColor());
}

// Hides the form's own window buttons and suspends its scrolling while the skin is on. It may be
// called repeatedly, since a change from one skin to another comes here again.
void TkSkinProvider::ClearFormBorderIcons() {
  if (!form_) return;
  try {
    if (!form_->BorderIcons().Empty()) form_->SetBorderIcons(TBorderIcons{});
  } catch (...) {
    // A form that refuses keeps its icons; the provider paints its own anyway.
  }
  // Scroll bars are not the provider's own yet: the form keeps scrolling as
  // it did, and gets it back when the skin goes.
  if (!autoScrollHeld_) {
    savedAutoScroll_ = form_->AutoScroll();
    form_->SetAutoScroll(false);
    autoScrollHeld_ = true;
  }
}

void TkSkinProvider::RestoreFormBorderIcons() {
  if (!form_) return;
  if (form_->BorderIcons() != savedBorderIcons_) form_->SetBorderIcons(savedBorderIcons_);
  if (autoScrollHeld_) {
    form_->SetAutoScroll(savedAutoScroll_);
    autoScrollHeld_ = false;
  }
}

// Brings the form in line with the current skin. The part under initPending_ runs once per
// skinning: the constructor and RemoveSkin set the flag, and this method or ApplyNewSkin clears
// it. The rest is repeated on each call that finds a manager.
void TkSkinProvider::ApplySkinToForm() {
  TkSkinManager* m = Manager();
  if (!m) return;
  skinData_->AfterLoad();
  if (initPending_ && m->SkinData().Active) {
    initPending_ = false;
    ClearFormBorderIcons();
    if (MDIParent() && !Designing()) SetMDIHelper(true);
  }
  skinData_->RefreshSectionIndexes();
  LoadButtonImages();
  // A skinned document affects its frame: the frame's cache and menu rows are marked for
  // rebuilding and its client scroll bars are brought up to date.
  if (TkSkinProvider* parent = ParentProvider(); parent && Skinned()) {
    parent->MarkChanged();
    if (parent->mdiForm_) parent->mdiForm_->UpdateScrollBars();
  }
  if (useGlobalColor_ && !skinData_->CustomColor() && form_) form_->SetColor(m->GlobalSectionColor());
  EnsureSystemMenu();
}

// Stronger than BackgroundChanged: the title and menu rows are rebuilt as well, and the paint is
// sent even to a hidden form, as long as it has a handle.
void TkSkinProvider::RefreshNonClient() {
  skinData_->CacheStale = true;
  titleChanged_ = true;
  menuRowCount_ = -1;
  if (form_ && form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
}

// Switches the main menu's owner drawing to match the skin. The first item's caption is copied,
// emptied during the switch and then put back, all between BeginUpdate and EndUpdate. An empty
// menu has no first item to do this with and is left alone.
void TkSkinProvider::UpdateMenuOwnerDraw() {
  TMainMenu* menu = form_ ? form_->Menu() : nullptr;
  if (!menu || !menu->Items() || menu->Items()->Count() == 0) return;
  TMenuItem* first = menu->Items()->Items(0);
  const String caption = first->Caption();
  skinData_->BeginUpdate();
  first->SetCaption(String());
  menu->SetOwnerDraw(skinData_->IsSkinActive(false));
  first->SetCaption(caption);
  skinData_->EndUpdate();
}

// Hooks or unhooks the menus of the form and of everything it owns, at any depth. Main menus are
// always handled, popups just when the manager skins them. For an MDI frame the documents' menus
// follow.
void TkSkinProvider::SkinFormMenus(bool active) {
  TkSkinManager* m = Manager();
  if (Designing() || !m || !m->SkinableMenus() || !form_) return;
  TkSkinableMenus* menus = m->SkinableMenus();
  menus->SetActive(active);
  // A std::function is used so that the lambda can call itself through the captured name.
  std::function<void(TComponent*)> walk = [&](TComponent* owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      TComponent* c = owner->Components(i);
      if (auto* main = dynamic_cast<TMainMenu*>(c)) {
        // Its drop-down levels are popups; its top line is the frame's.
        menus->HookMainMenu(main, active);
        for (int k = 0; k < main->Items()->Count(); ++k) menus->HookAllMenuItems(main->Items()->Items(k), active);
      } else if (m->SkinnedPopups()) {
        if (auto* popup = dynamic_cast<TPopupMenu*>(c))
          menus->HookPopupMenu(popup, active);
        else if (auto* item = dynamic_cast<TMenuItem*>(c); item && !dynamic_cast<TMainMenu*>(item->GetParentMenu()))
          menus->HookAllMenuItems(item, active);
      }
      walk(c);
    }
  };
  walk(form_);
  if (MDIParent() && form_->HandleAllocated())
    for (int i = 0; i < form_->MDIChildCount(); ++i) SkinDocumentMenu(form_->MDIChildren(i), active);
}

// Hands the message to the procedure that was in place before the hook. With none saved, as at
// design time or without a form, the message is dropped.
void TkSkinProvider::PassOn(TMessage& message) {
  if (oldWndProc_) oldWndProc_(message);
}

// An entry for sending messages to the provider directly. When the form isn't hooked, skin
// commands are performed on the form and other messages are ignored.
void TkSkinProvider::SkinWndProc(TMessage& message) {
  if (hooked_)
    NewWndProc(message);
  else if (message.Msg == SM_SKINCMD && form_)
    form_->Perform(message.Msg, message.WParam, message.LParam);
}

// Takes the title strip out of the window's shape. It is called just before WM_NCACTIVATE and
// WM_SETTEXT are passed on, because the standard handling draws a caption there; with the strip
// outside the shape that drawing doesn't show.
void TkSkinProvider::CutTopBand() {
  if (!Bordered() || !form_->HandleAllocated() || Designing()) return;
  win::HWND h = form_->Handle();
  win::HRGN current = win::CreateRectRgn(0, 0, 0, 0);
  if (win::GetWindowRgn(h, current) == win::ERROR) {
    // No shape yet: the whole window is the shape.
    win::SetRectRgn(current, 0, 0, FormWidth(), form_->Height());
  }
  // For a window of 400 by 300 with a top area of 30, the shape loses rows 0 to 29 and keeps rows
  // 30 to 299.
  win::HRGN band = win::CreateRectRgn(0, 0, FormWidth(), TopAreaHeight());
  win::CombineRgn(current, current, band, win::RGN_DIFF);
  win::DeleteObject(band);
  rgnChanging_ = true;
  // After a successful call the system owns the region, so current is not deleted here, while band
  // stays ours and is. The shape is now incomplete, hence formChanged_ below.
  win::SetWindowRgn(h, current, win::FALSE);
  rgnChanging_ = false;
  formChanged_ = true;
}

// Undoes the skinning, roughly in reverse: shape, child controls, colour, menus, scroll bars and
// grip, then the form's own icons. Manager() may already be null here, so the steps that need it
// are guarded and the others run regardless.
void TkSkinProvider::RemoveSkin(TMessage& message) {
  DropRegion();
  skinData_->CommonSkinCmd(message);
  menuRowCount_ = -1;
  BroadcastSkinCommand(form_, message);
  if (useGlobalColor_ && !skinData_->CustomColor()) form_->SetColor(clBtnFace);
  if (Manager()) SkinFormMenus(false);
  FreeScrollBar(true);
  FreeScrollBar(false);
  FreeGrip();
  // The icons come back even while the manager itself goes: the form must
  // not be left without its window buttons.
  if (Manager()) {
    FreePopupBackground();
    SkinFormMenus(false);
  }
  RestoreFormBorderIcons();
  if (MDIParent()) SetMDIHelper(false);
  // Arms the one-time setup again, so that a later ApplySkinToForm clears the icons and brings the
  // MDI helper back.
  initPending_ = true;
  regionRects_.clear();
  cachePainted_ = false;
  hotCode_ = 0;
  if (Bordered() && form_->HandleAllocated()) {
    win::SetWindowRgn(form_->Handle(), nullptr, win::TRUE);
    // The standard frame has to be drawn again where the skin's was, and the children lose their
    // skinned look too, so frame, background and children are all invalidated.
    win::RedrawWindow(form_->Handle(), nullptr, nullptr,
                      win::RDW_FRAME | win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN);
  }
}

// Takes an unskinned form into the skinned state, reached from UnskinnedMessage. A form that
// already has a skin goes through SMC_NEWSKIN in HandleSkinnedSkinCmd instead.
void TkSkinProvider::ApplyNewSkin(TMessage& message) {
  DropRegion();
  FreePopupBackground();
  skinData_->RefreshSectionIndexes();
  if (Manager()) {
    LoadButtonImages();
    initPending_ = false;
    ClearFormBorderIcons();
    SkinFormMenus(true);
    MarkChanged();
    titleChanged_ = true;
    formChanged_ = true;
    if (MDIParent()) {
      // Connect is called on mdiForm_ without a null check, so the helper has to be switched on
      // first.
      SetMDIHelper(true);
      mdiForm_->Connect();
    }
    ApplyGlobalColor();
  }
  // The children are told last, so that whatever they ask of the form is answered from the new
  // skin's sections and images.
  BroadcastSkinCommand(form_, message);
}

// Answers travel by different routes: the provider in Result, the yes or no questions in LParam,
// the cache and background colour through shared variables. Only the new skin and refresh commands
// check that the message comes from this provider's manager. The return value is always true.
bool TkSkinProvider::HandleSkinnedSkinCmd(TMessage& m) {
  const int command = SkinCmdOf(m.WParam);
  const int argument = SkinCmdArgOf(m.WParam);
  const bool mine = skinData_->ForThisManager(m);
  switch (command) {
    case SMC_NEWSKIN:
      if (!mine) break;
      DropRegion();
      FreePopupBackground();
      skinData_->RefreshSectionIndexes();
      if (Manager()) {
        LoadButtonImages();
        FreePopupBackground();
        ClearFormBorderIcons();
        if (TkSkinableMenus* menus = Manager()->SkinableMenus()) menus->UpdateActive();
        MarkChanged();
        titleChanged_ = true;
        if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
        if (MDIParent()) {
          SetMDIHelper(true);
          mdiForm_->Connect();
        }
      }
      break;
    case SMC_REFRESH:
      if (!mine) break;
      DropRegion();
      MarkChanged();
      // Lifts a lock left by SMC_SETSUSPEND before the paints below are sent.
      skinData_->UpdateLock = false;
      titleCache_.reset();
      SkinFormMenus(Skinned());
      titleChanged_ = true;
      if (Bordered()) formChanged_ = true;
      if (form_->HandleAllocated()) {
        win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
        bool maximized = false;
        TCustomForm* child = mdiForm_ ? mdiForm_->ActiveChild(&maximized) : nullptr;
        // A maximized document covers the client area, so repainting it is enough. Otherwise the
        // form is invalidated, and an MDI client window also gets a size and a frame paint
        // message.
        if (child && maximized) {
          win::InvalidateRect(child->Handle(), nullptr, win::FALSE);
        } else {
          win::InvalidateRect(form_->Handle(), nullptr, win::FALSE);
          if (win::HWND client = MDIParent() ? form_->ClientHandle() : nullptr) {
            win::SendMessage(client, win::WM_SIZE, 0, 0);
            win::SendMessage(client, win::WM_NCPAINT, 0, 0);
          }
        }
      }
      SkinFormMenus(Skinned());
      ApplyGlobalColor();
      if (Bordered() && form_->HandleAllocated() && form_->Visible()) {
        PrepareRegion();
        ApplyWindowRegion();
        rgnChanging_ = false;
      }
      break;
    case SMC_GETPROVIDER: m.Result = reinterpret_cast<win::LRESULT>(this); break;
    case SMC_GETCACHE:
      // While the provider is loading, the shared reference is left as it was, so a caller must
      // not take it for a fresh answer.
      if (!ComponentState().Contains(csLoading))
        SharedBgCacheRef() = TBgCacheRef{skinData_->CacheBitmap(), ClientOffsetX(), ClientOffsetY(), true};
      break;
    case SMC_SETSUSPEND:
      // Argument 1 suspends and any other value resumes.
      skinData_->UpdateLock = argument == 1;
      if (skinData_->PaintingSuspended()) skinData_->CacheStale = true;
      break;
    case SMC_SETFORMPAINT:
      skinData_->FormPainting = argument == 1;
      if (skinData_->FormPainting) PaintFormCache();
      skinData_->CommonSkinCmd(m);
      break;
    // A stale cache counts as suspended too: a control that would copy its background from it has
    // to wait until it is painted.
    case SMC_ISSUSPENDED: m.LParam = skinData_->CacheStale || skinData_->PaintingSuspended() ? 1 : 0; break;
    case SMC_SETEXTRA: skinData_->ExtraData = m.LParam; break;
    case SMC_ISBGVARIABLE:
      // The background varies if it has any gradient or image share: 30 and 0 give 1, 0 and 0 give
      // 0. Without a section LParam keeps the caller's value.
      if (const TkGeneralData* s = skinData_->Section()) m.LParam = s->GradientPercent + s->ImagePercent > 0 ? 1 : 0;
      break;
    case SMC_GETBGCOLOR:
      if (const TkGeneralData* s = skinData_->Section())
        ParentBackColor = s->HotColor;
      else
        ParentBackColor = static_cast<TColor>(ColorToRGB(form_->Color()));
      break;
    default:
      // Commands a skinned form has no use for are dropped.
      break;
  }
  return true;
}

// The replacement window procedure. Removal and the is-skinned question are answered first because
// they must work without an active skin. Next, an unskinned or dying form goes to
// UnskinnedMessage. The switch therefore runs just for a live, skinned form, and its handlers rely
// on form_ being set.
void TkSkinProvider::NewWndProc(TMessage& m) {
  if (Designing() || !form_) {
    PassOn(m);
    return;
  }
  if (m.Msg == SM_SKINCMD && AnswerSkinQuery(m)) return;
  if (FormDestroying() || !Skinned()) {
    UnskinnedMessage(m);
    return;
  }
  switch (m.Msg) {
    // The frame's place and size.
    case win::WM_MOVE: OnMove(m); return;
    case win::WM_SIZE: OnSize(m); return;
    case win::WM_SIZING: OnSizing(m); return;
    case win::WM_WINDOWPOSCHANGING: OnWindowPosChanging(m); return;
    case win::WM_WINDOWPOSCHANGED:
    case win::WM_EXITSIZEMOVE: OnWindowPosChanged(m); return;
    case win::WM_GETMINMAXINFO: OnGetMinMaxInfo(m); return;
    // Activation.
    case win::WM_ACTIVATE: OnActivate(m); return;
    case win::WM_CHILDACTIVATE: OnChildActivate(m); return;
    case win::WM_MDIACTIVATE:
    case win::WM_MDIDESTROY: OnDocumentActivate(m); return;
    case win::WM_NCACTIVATE: OnNcActivate(m); return;
    // Painting.
    case win::WM_SETTEXT: OnSetText(m); return;
    case win::WM_PAINT: OnPaintMessage(m); return;
    case win::WM_ERASEBKGND: OnEraseBackground(m); return;
    case win::WM_NCPAINT:
    case win::WM_PRINT: OnNcPaint(m); return;
    case win::WM_SYSCOLORCHANGE: OnSysColorChange(m); return;
    case CM_COLORCHANGED: OnColorChanged(m); return;
    // The mouse over the frame, and the system menu.
    case win::WM_NCHITTEST: OnNcHitTest(m); return;
    case win::WM_MOUSEMOVE: OnMouseMove(m); return;
    case win::WM_NCLBUTTONDOWN: NcLButtonDown(m); return;
    case win::WM_NCLBUTTONUP:
    case win::WM_LBUTTONUP:
    case win::WM_NCLBUTTONDBLCLK: OnButtonRelease(m); return;
    case win::WM_NCRBUTTONDOWN:
    case win::WM_NCRBUTTONUP: OnNcRightButton(m); return;
    case win::WM_MOUSELEAVE:
    case CM_MOUSELEAVE: OnMouseLeave(m); return;
    case win::WM_SYSCOMMAND: OnSysCommand(m); return;
    // Menus.
    case win::WM_MEASUREITEM: OnMeasureItem(m); return;
    case CM_MENUCHANGED: OnMenuChanged(m); return;
    default: break;
  }
  if (m.Msg == SM_SKINCMD) {
    // Skin commands end here and never reach the old procedure while the form is skinned.
    HandleSkinnedSkinCmd(m);
    return;
  }
  PassOn(m);
}

// ---------------------------------------------------------------------------
// messages before the switch

bool TkSkinProvider::AnswerSkinQuery(TMessage& m) {
  switch (SkinCmdOf(m.WParam)) {
    case SMC_REMOVESKIN:
      if (!skinData_->ForThisManager(m)) return false;
      RemoveSkin(m);
      return true;
    case SMC_ISSKINNED: m.LParam = 1; return true;
    default: return false;
  }
}

void TkSkinProvider::UnskinnedMessage(TMessage& m) {
  if (m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_NEWSKIN && skinData_->ForThisManager(m) && !FormDestroying()) {
    ApplyNewSkin(m);
    return;
  }
  // A document going lets the frame's client bars and frame catch up.
  const bool goingDocument = m.Msg == win::WM_NCDESTROY && MDIChild() && skinData_->IsSkinActive(true);
  // The frame is looked up before the message is passed on, while the document's links still
  // stand. After PassOn the code works through this local pointer alone.
  TkSkinProvider* parent = goingDocument ? ParentProvider() : nullptr;
  PassOn(m);
  if (parent && parent->mdiForm_) {
    parent->mdiForm_->UpdateScrollBars();
    parent->RefreshNonClient();
    // With no document left, the client window is sent a size message so that it lays itself out
    // again.
    if (!parent->mdiForm_->ActiveChild())
      if (win::HWND client = parent->form_->ClientHandle()) win::SendMessage(client, win::WM_SIZE, 0, 0);
  }
}

// ---------------------------------------------------------------------------
// the frame's place and size

void TkSkinProvider::OnMove(TMessage& m) {
  PassOn(m);
  if (MDIChild() && !Maximized() && !ComponentState().Contains(csLoading))
    if (TkSkinProvider* parent = ParentProvider(); parent && parent->mdiForm_) {
      parent->skinData_->UpdateLock = false;
      parent->mdiForm_->UpdateScrollBars();
    }
}

void TkSkinProvider::OnSize(TMessage& m) {
  try {
    PassOn(m);
  } catch (...) {
    // The form's own sizing trouble does not stop the skin's repaint.
  }
  if (form_->Visible()) {
    if (MDIParent()) {
      if (mdiForm_) mdiForm_->UpdateScrollBars();
    } else if (TkSkinProvider* parent = ParentProvider()) {
      if (Maximized()) {
        TBitmap* cache = skinData_->CacheBitmap();
        parent->skinData_->CacheStale =
            cache && (cache->Width() == form_->Width() || cache->Height() == form_->Height());
        if (parent->form_->HandleAllocated()) win::SendMessage(parent->form_->Handle(), win::WM_NCPAINT, 0, 0);
      }
      if (resizeMode_ == rmBorder && parent->mdiForm_) parent->mdiForm_->UpdateScrollBars();
    }
    UpdateFormScrollBars();
  }
  // Asked again because the form's own code ran in PassOn and may have changed the skin.
  if (Skinned()) {
    const TkGeneralData* s = skinData_->Section();
    // A gradient is stretched over the form's size, so after a resize the controls showing it
    // through hold the wrong part and are told to repaint.
    if (s && s->GradientPercent >= 1)
      for (int i = 0; i < form_->ControlCount(); ++i)
        if (!IsDestroying(form_->Controls(i)))
          form_->Controls(i)->Perform(SM_SKINCMD, SkinCmdWParam(SMC_INVALIDATETREE, 1), 0);
  }
}

void TkSkinProvider::OnSizing(TMessage& m) {
  PassOn(m);
  TBitmap* cache = skinData_->CacheBitmap();
  if (cache && (cache->Width() != FormWidth() || cache->Height() != form_->Height())) {
    MarkChanged();
    menuRowCount_ = -1;
  }
  if (mdiForm_) mdiForm_->UpdateScrollBars();
}

// Messages caused by the provider's own region changes are swallowed. Snapping comes before PassOn
// so that the form's handling sees the adjusted position.
void TkSkinProvider::OnWindowPosChanging(TMessage& m) {
  if (rgnChanging_) return;
  SnapToWorkArea(m);
  PassOn(m);
  MeasureContent();
}

// Shared with the end of a sizing loop. Default handling of WM_WINDOWPOSCHANGED sends WM_SIZE and
// WM_MOVE, so OnSize and OnMove may run inside PassOn, and don't when the message is swallowed
// here.
void TkSkinProvider::OnWindowPosChanged(TMessage& m) {
  if (rgnChanging_ || SkinChanging) return;
  formChanged_ = true;
  PassOn(m);
  TBitmap* cache = skinData_->CacheBitmap();
  // Tells a resize from a plain move. With a 640 by 480 cache, moving the form changes nothing,
  // while widening it to 700 marks the cache stale and repaints frame and client.
  if (cache && (cache->Width() != FormWidth() || cache->Height() != form_->Height())) {
    if (!FormCreating()) skinData_->CacheStale = true;
    menuRowCount_ = -1;
    if (form_->HandleAllocated()) {
      win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
      win::InvalidateRect(form_->Handle(), nullptr, win::FALSE);
    }
  }
}

// ---------------------------------------------------------------------------
// activation

void TkSkinProvider::OnActivate(TMessage& m) {
  PassOn(m);
  if (FormCreating()) return;
  UpdateFormScrollBars();
  // The low word is zero on deactivation. The high word carries the minimized state and must be
  // left out of the test.
  formActive_ = win::LOWORD(m.WParam) != 0;
  MarkChanged();
  if (TkSkinProvider* parent = ParentProvider()) {
    // The other visible documents repaint their frames, since one of them may have just lost its
    // active look.
    for (int i = 0; i < parent->form_->MDIChildCount(); ++i) {
      TCustomForm* other = parent->form_->MDIChildren(i);
      if (other != form_ && other->Visible() && other->HandleAllocated())
        win::SendMessage(other->Handle(), win::WM_NCPAINT, 0, 0);
    }
    parent->skinData_->CacheStale = true;
  }
  if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
  SkinFormMenus(true);
  if (mdiForm_) {
    bool maximized = false;
    if (TCustomForm* child = mdiForm_->ActiveChild(&maximized)) {
      if (maximized)
        win::InvalidateRect(child->Handle(), nullptr, win::FALSE);
      else
        mdiForm_->UpdateScrollBars();
    }
  }
  if (systemMenu_) systemMenu_->UpdateItems();
}

void TkSkinProvider::OnChildActivate(TMessage& m) {
  PassOn(m);
  UpdateMenuOwnerDraw();
  if (TkMDIForm* handler = ParentMDIForm()) handler->UpdateScrollBars();
}

void TkSkinProvider::OnDocumentActivate(TMessage& m) {
  PassOn(m);
  if (TkSkinProvider* parent = ParentProvider()) {
    // Makes this document's next WM_NCACTIVATE run UpdateMenuOwnerDraw again; otherwise the flag
    // lets it run once.
    menuOwnerDrawSet_ = false;
    parent->titleChanged_ = true;
    parent->MarkChanged();
    if (parent->form_->HandleAllocated()) win::SendMessage(parent->form_->Handle(), win::WM_NCPAINT, 0, 0);
  }
}

// The top band is cut before PassOn to hide the standard caption, and the skin's frame is painted
// after it. The order matters, or the standard caption would be left on top.
void TkSkinProvider::OnNcActivate(TMessage& m) {
  if (Bordered() && m.WParam != 0 && !ComponentState().Contains(csLoading)) CutTopBand();
  PassOn(m);
  if (TkSkinProvider* parent = ParentProvider();
      parent && form_->Visible() && !FormCreating() && parent->form_->HandleAllocated()) {
    parent->MarkChanged();
    if (parent->mdiForm_) parent->mdiForm_->UpdateMenu();
    win::SendMessage(parent->form_->Handle(), win::WM_NCPAINT, 0, 0);
    if (win::HWND client = parent->form_->ClientHandle()) {
      win::SendMessage(client, win::WM_NCPAINT, 0, 0);
      win::InvalidateRect(client, nullptr, win::TRUE);
    }
  }
  if (FormCreating()) return;
  const bool active = m.WParam != 0;
  if (Bordered() && active != formActive_) {
    formActive_ = active;
    MarkChanged();
  }
  if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
  SkinFormMenus(Skinned());
  if (!menuOwnerDrawSet_) {
    menuOwnerDrawSet_ = true;
    UpdateMenuOwnerDraw();
  }
  // A nonzero result lets the system go on with a deactivation; zero would refuse it.
  m.Result = 1;
}

// ---------------------------------------------------------------------------
// painting

void TkSkinProvider::OnSetText(TMessage& m) {
  CutTopBand();
  PassOn(m);
  skinData_->CacheStale = true;
  titleChanged_ = true;
  // Perform goes straight to the window procedure, so no handle is needed here.
  form_->Perform(win::WM_NCPAINT, 0, 0);
}

// A visible form is painted by the provider and the old procedure is bypassed, so the form's
// OnPaint event has to be raised by hand, after the skin so that its drawing stays on top.
void TkSkinProvider::OnPaintMessage(TMessage& m) {
  if (form_->Visible() && !FormCreating()) {
    OnPaint(m);
    if (form_->OnPaint) form_->OnPaint(form_);
  } else {
    PassOn(m);
  }
  m.Result = 1;
  if (skinData_->FormPainting) ResetFormPainting(form_);
}

// The nonzero result tells Windows the background is done. Not passing the message on avoids a
// flash of plain colour before the skin is painted.
void TkSkinProvider::OnEraseBackground(TMessage& m) {
  // Themes are never in use, so the background is the provider's alone.
  m.Result = 1;
}

void TkSkinProvider::OnSysColorChange(TMessage& m) {
  PassOn(m);
  UpdateMenuOwnerDraw();
}

void TkSkinProvider::OnColorChanged(TMessage& m) {
  // Without a custom colour the change is swallowed, so the provider's own SetColor calls for the
  // global colour cause no extra repaint.
  if (!skinData_->CustomColor()) return;
  if (!FormCreating()) skinData_->CacheStale = true;
  PassOn(m);
}

// ---------------------------------------------------------------------------
// the mouse over the frame

void TkSkinProvider::OnNcHitTest(TMessage& m) {
  if (!Bordered()) {
    PassOn(m);
    return;
  }
  m.Result = 0;
  const win::LRESULT own = HitTest(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam));
  if (own == win::HTNOWHERE || own == win::HTCAPTION) {
    PassOn(m);
    SetHotButton(0);
  } else {
    m.Result = own;
  }
  RememberSizeCode(m.Result);
}

// A release that ends a drag is used up by it and must not also count as a click on a caption
// button.
void TkSkinProvider::OnButtonRelease(TMessage& m) {
  if (EndDragOnRelease()) return;
  if (m.Msg == win::WM_NCLBUTTONDBLCLK)
    NcLButtonDblClk(m);
  else
    NcLButtonUp(m);
}

void TkSkinProvider::OnNcRightButton(TMessage& m) {
  const auto code = static_cast<win::LRESULT>(m.WParam);
  TkSkinManager* manager = Manager();
  if (!manager || !manager->SkinnedPopups()) {
    PassOn(m);
    return;
  }
  // With the skin's own menus the frame's right clicks are the skin's:
  // the press on the caption goes nowhere, its release drops the menu.
  const bool caption = code == win::HTCAPTION || code == win::HTSYSMENU;
  if (m.Msg == win::WM_NCRBUTTONDOWN) {
    // A press elsewhere on the frame still gets its standard handling, while a release away from
    // the caption is dropped.
    if (!caption) PassOn(m);
  } else if (caption) {
    SetHotButton(0);
    DropSystemMenu(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam));
  }
}

void TkSkinProvider::OnMouseLeave(TMessage& m) {
  SetHotButton(0);
  PassOn(m);
}

// ---------------------------------------------------------------------------
// menus

void TkSkinProvider::OnMeasureItem(TMessage& m) {
  // A main-menu item about to be measured takes the skinned handlers.
  const auto* mis = reinterpret_cast<const win::MEASUREITEMSTRUCT*>(m.LParam);
  TMainMenu* menu = form_->Menu();
  TkSkinManager* manager = Manager();
  // The item is hooked before PassOn, so this very measurement already uses the skinned handlers.
  // MDI documents are skipped.
  if (mis && mis->CtlType == win::ODT_MENU && menu && form_->FormStyle() != fsMDIChild && manager &&
      manager->SkinableMenus())
    if (TMenuItem* item = menu->FindItem(static_cast<win::WORD>(mis->itemID)))
      manager->SkinableMenus()->HookMenuItem(item, true);
  PassOn(m);
}

void TkSkinProvider::OnMenuChanged(TMessage& m) {
  if (form_->Visible() && !FormCreating()) {
    titleChanged_ = true;
    // The menu line shows the menu's items: it is painted again at the
    // frame's next paint, which the bar's change brings.
    skinData_->CacheStale = true;
    // Added or removed items may wrap the menu line differently, so the rows have to be counted
    // again.
    menuRowCount_ = -1;
    // A document's menu now merged into the line is painted by it too.
    if (MDIParent() && Skinned()) SkinDocumentMenu(form_->ActiveMDIChild(), true);
  }
  PassOn(m);
}

}  // namespace skins
