/*
 * Draws a standard combo box from a skin's images and holds back user input while it is read-only.
 * Messages enter at WndProc, which tries the skin commands, the focus reset and the read-only
 * filters before it splits into a skinned and a plain path. Painting goes through a cache bitmap:
 * a handler marks it stale, PaintFrame has PrepareCache rebuild it and copies the border and
 * arrow, and PaintFace draws the text area. The edit and list windows get their own procedure,
 * InnerProc, because their keys do not pass through the box's WndProc. The skin link must outlive
 * the window handle and the bound label.
 */
#include "skins/kComboBox.h"

#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "platform/win/MessageTable.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kDrawnListBox.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

// Kind 3 lies in the 2 to 8 range of the default section table, so a box without a section name of
// its own gets "EDIT". It is also a kind with a hot state, so hovering can light it up.
constexpr int32_t kComboBoxKind = 3;
constexpr const char* kInnerNextProp = "VorixSkinComboInnerNext";
constexpr const char* kInnerOwnerProp = "VorixSkinComboInnerOwner";

// The arrows choose; F4 drops the list, where a choice could be made
// without the box telling anyone, so a read-only box takes none of them.
bool ChoosingKey(win::WPARAM key) { return key == win::VK_UP || key == win::VK_DOWN || key == win::VK_F4; }

// The skin's command that asks whether the list is down.
constexpr win::UINT kSkinCmdIsDropped = 14;

}  // namespace

// Passing false puts off the cache bitmap until PrepareCache first needs it. The kind code has to
// be set before AfterLoad, which picks the default section from it.
TkCustomComboBox::TkCustomComboBox(forms::TComponent* owner) : forms::TCustomComboBox(owner) {
  skinData_ = std::make_unique<TkCommonData>(this, false);
  skinData_->ControlKindCode = kComboBoxKind;
  boundLabel_ = std::make_unique<TkBoundLabel>(skinData_.get());
  SetDropDownCount(16);
  skinData_->AfterLoad();
}

// The order matters. The label goes first because it holds a plain pointer to the link. The handle
// goes next, while the link still exists for the messages that destruction sends. WndProc and
// Skinned both test for a missing link, for whatever arrives after that.
TkCustomComboBox::~TkCustomComboBox() {
  BeginDestruction();
  boundLabel_.reset();
  DestroyHandle();
  skinData_.reset();
}

void TkCustomComboBox::Loaded() {
  forms::TCustomComboBox::Loaded();
  skinData_->AfterLoad();
  // AfterLoad hands out colours only to TCustomEdit controls and kind 97, so the box takes its
  // section's colours itself.
  if (Skinned()) skinData_->TakeSectionColours();
}

bool TkCustomComboBox::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

void TkCustomComboBox::SetAlignment(forms::TAlignment value) {
  if (alignment_ == value) return;
  alignment_ = value;
  skinData_->Invalidate();
}

void TkCustomComboBox::SetDisabledKind(TkDisabledKind value) {
  if (disabledKind_ == value) return;
  disabledKind_ = value;
  skinData_->Invalidate();
}

bool TkCustomComboBox::Focused() const {
  if (!HandleAllocated()) return false;
  auto* self = const_cast<TkCustomComboBox*>(this);
  const win::HWND focus = win::GetFocus();
  // A drop-down list has no edit window: the box itself holds the focus.
  return (focus && (focus == self->EditHandle() || focus == self->Handle())) || skinData_->FocusMark;
}

void TkCustomComboBox::Invalidate() {
  // This turns a momentary focus into a lasting one: once the mark is set, Focused answers true
  // even when GetFocus names another window. It holds until a focus-loss message, or the link's
  // handling of a font or enabled change, clears it.
  if (Focused()) skinData_->FocusMark = true;
  forms::TCustomComboBox::Invalidate();
}

// ---- the read-only filter of the inner windows ----

void TkCustomComboBox::Subclass(win::HWND inner) {
  // The owner property doubles as the sign that the window is already hooked. Hooking twice would
  // store InnerProc as its own successor and make it call itself without end. A null handle is
  // normal here, as a drop-down list has no edit window.
  if (!inner || win::GetPropA(inner, kInnerOwnerProp)) return;
  // Both properties must be in place before the procedure is swapped, since InnerProc reads them
  // on every message.
  win::SetPropA(inner, kInnerNextProp, reinterpret_cast<win::HANDLE>(win::GetWindowLongA(inner, win::GWL_WNDPROC)));
  win::SetPropA(inner, kInnerOwnerProp, this);
  win::SetWindowLongA(inner, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&InnerProc));
}

void TkCustomComboBox::Unsubclass(win::HWND inner) {
  if (!inner || !win::IsWindow(inner) || win::GetPropA(inner, kInnerOwnerProp) != this) return;
  // The old procedure goes back before the properties are removed; the other way round, InnerProc
  // could run with no successor and fall back to DefWindowProcA.
  win::SetWindowLongA(inner, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(win::GetPropA(inner, kInnerNextProp)));
  win::RemovePropA(inner, kInnerNextProp);
  win::RemovePropA(inner, kInnerOwnerProp);
}

win::LRESULT TkCustomComboBox::InnerProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
  auto next = reinterpret_cast<win::WNDPROC>(win::GetPropA(h, kInnerNextProp));
  auto* self = static_cast<TkCustomComboBox*>(win::GetPropA(h, kInnerOwnerProp));
  if (self && self->InnerFilter(msg)) return 0;
  // WM_NCDESTROY is a window's last message, so the properties are dropped here. The successor was
  // read at the top, so this message is still passed on to it.
  if (msg == win::WM_NCDESTROY) {
    win::RemovePropA(h, kInnerNextProp);
    win::RemovePropA(h, kInnerOwnerProp);
  }
  return next ? win::CallWindowProcA(next, h, msg, w, l) : win::DefWindowProcA(h, msg, w, l);
}

bool TkCustomComboBox::InnerFilter(win::UINT msg) {
  // A discarded message never reaches the inner window's own procedure. WM_COPY is not in the
  // list, so a copy asked for by that message still works on a read-only box.
  if (!readOnly_) return false;
  switch (msg) {
    case win::WM_KEYDOWN:
    case win::WM_KEYUP:
    case win::WM_CHAR:
    case win::WM_SYSKEYUP:
    case win::WM_CUT:
    case win::WM_PASTE:
    case win::WM_CLEAR:
    case win::WM_UNDO:
    case forms::CN_KEYDOWN:
    case forms::CN_CHAR:
    case forms::CN_SYSKEYDOWN:
    case forms::CN_SYSCHAR: return true;
    default: return false;
  }
}

void TkCustomComboBox::CreateWnd() {
  forms::TCustomComboBox::CreateWnd();
  // The inner windows exist only after the base has created the box. RecreateWnd builds new ones,
  // so the hooks are set here and not in the constructor.
  Subclass(EditHandle());
  Subclass(ListHandle());
}

void TkCustomComboBox::DestroyWnd() {
  // The hooks come off while the inner windows still exist, before the base destroys them.
  if (HandleAllocated()) {
    Unsubclass(EditHandle());
    Unsubclass(ListHandle());
  }
  forms::TCustomComboBox::DestroyWnd();
}

bool TkCustomComboBox::ReadOnlyDiscards(const TMessage& m) const {
  // This filter covers the box's own messages, InnerFilter those of its inner windows. Only the
  // choosing keys are stopped: VK_DOWN is discarded, while VK_TAB goes on and can still move the
  // focus.
  if (!readOnly_) return false;
  switch (m.Msg) {
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
    case win::WM_SYSCHAR:
    case forms::CN_KEYDOWN:
    case forms::CN_SYSKEYDOWN:
    case forms::CN_SYSCHAR: return ChoosingKey(m.WParam);
    // The notification code is not looked at, so drop-down and close-up notices of a read-only box
    // end here too and leave dropped_ as it was.
    case win::WM_COMMAND:
    case forms::CN_COMMAND: return true;
    default: return false;
  }
}

// ---- drawing ----

void TkCustomComboBox::DrawItem(int index, TRect rect, forms::TOwnerDrawState state) {
  (void)index;  // the face and every row show the box's current text
  forms::TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  if (state.Contains(forms::odSelected)) {
    c->Font()->SetColor(forms::clHighlightText);
    c->Brush()->SetColor(forms::clHighlight);
  } else {
    c->Font()->SetColor(Enabled() ? Font()->Color() : forms::clGrayText);
    c->Brush()->SetColor(Color());
  }
  // Font and brush are already set for the item's state, so a handler can draw with them as they
  // are. It replaces both the fill and the text.
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  c->FillRect(rect);
  const String text = Text();
  if (text.empty()) return;
  // In every style but csDropDown the text moves one pixel right and down, so a face starting at
  // (3, 3) has its text at (4, 4).
  const int32_t shift = Style() != forms::csDropDown ? 1 : 0;
  c->TextRect(rect, rect.left + shift, rect.top + shift, text);
}

TRect TkCustomComboBox::ButtonRect() const {
  const int32_t w = Style() == forms::csSimple ? 0 : win::GetSystemMetrics(win::SM_CXVSCROLL);
  int32_t h = 16;
  if (Skinned()) {
    h = 0;
    TkSkinManager* m = skinData_->SkinManager();
    const int32_t glyph = m->FindMaskIndex(skinData_->SectionIndex, skinData_->SkinSection(), "GLYPHMASK");
    if (m->IsImageIndexValid(glyph)) {
      const TkMaskData& e = m->Masks()[glyph];
      h = e.OwnBitmap ? e.OwnBitmap->Height() / 2 : RectHeight(e.SourceRect) / (std::max<int32_t>(e.StateCount, 1) + 1);
    }
  }
  // With a width of 100, a scroll bar width of 17 and the margin of 2, left is 100 - 17 - 2 - 1 =
  // 80 and right is 97, which leaves 3 pixels for the border. For csSimple the width is 0 and the
  // rectangle is empty.
  const int32_t left = Width() - w - buttonMargin_ - 1;
  const int32_t top = (Height() - h) / 2;
  return forms::Rect(left, top, left + w, top + h);
}

void TkCustomComboBox::PrepareCache() {
  // Layers are painted from back to front: the section's background and border over the parent's
  // image, then the arrow, then the disabled look over both. The caller must have an active skin,
  // as the manager is used without a test.
  TkCommonData* link = skinData_.get();
  link->EnsureCacheBitmap();
  forms::TBitmap* cache = link->CacheBitmap();
  const bool hot = link->IsControlHot();
  PaintControlSkin(link, link->QueryParentImage(), true, cache, forms::Point(Left(), Top()),
                   forms::Rect(0, 0, Width(), Height()), hot ? 1 : 0);
  if (Style() != forms::csSimple) {
    TkSkinManager* m = link->SkinManager();
    const int32_t glyph = m->FindMaskIndex(link->SectionIndex, link->SkinSection(), "GLYPHMASK");
    if (m->IsImageIndexValid(glyph)) {
      const TkMaskData& e = m->Masks()[glyph];
      const TRect b = ButtonRect();
      // A glyph with its own bitmap holds three frames side by side, so a bitmap 48 pixels wide
      // gives frames of 16.
      const int32_t frameWidth =
          e.OwnBitmap ? e.OwnBitmap->Width() / 3 : RectWidth(e.SourceRect) / std::max<int32_t>(e.StateCount, 1);
      // The frame is centred across the button: a 9 pixel frame in a 17 pixel button starts 4
      // pixels in. An open list (frame 2) wins over hot (frame 1).
      DrawStateImage(cache, forms::Point(b.left + (RectWidth(b) - frameWidth) / 2, b.top),
                     dropped_ ? 2
                     : hot    ? 1
                              : 0,
                     e, 1);
    }
  }
  if (!Enabled()) PaintDisabledLook(cache, disabledKind_, this, forms::Point(Left(), Top()), link->QueryParentImage());
  // Cleared last, so an exception in any step above leaves the cache marked for another try.
  link->CacheStale = false;
}

void TkCustomComboBox::PaintText() {
  forms::TBitmap* cache = skinData_->CacheBitmap();
  // The text goes into the cache, not onto the window, so it shows only when the cache is next
  // copied. Without a cache or a selected item nothing is drawn.
  if (!cache || ItemIndex() < 0) return;
  forms::TCanvas* c = cache->Canvas();
  c->Font()->Assign(Font());
  TRect r = forms::Rect(4, 3, ButtonRect().left, Height() - 3);
  DrawControlText(c, Text(), Enabled(), skinData_->IsControlHot(), skinData_.get(),
                  TextAlignFlags(this, alignment_) | win::DT_SINGLELINE | win::DT_WORDBREAK | win::DT_NOPREFIX, r);
}

void TkCustomComboBox::PaintFrame(win::HDC given) {
  TkCommonData* link = skinData_.get();
  if (link->PaintingSuspended()) {
    // The lock records that a paint is owed. SkinParentPainted finds painting suspended, clears
    // the lock and repaints.
    link->UpdateLock = true;
    return;
  }
  forms::TWinControl* parent = Parent();
  // The stored OutsideParent tested here is from the previous pass; it is worked out anew just
  // below, for this link and for whoever asks it.
  if (link->OutsideParent || (parent && QuerySkinCmd(parent, SMC_ISOUTSIDEPARENT))) link->CacheStale = true;
  if (parent) {
    const TRect pr = parent->ClientRect();
    link->OutsideParent =
        Left() < pr.left || Top() < pr.top || Left() + Width() > pr.right || Top() + Height() > pr.bottom;
  }
  if (link->CacheStale || !link->CacheBitmap()) PrepareCache();
  FillAllSkinCorners(link, 0);
  const win::HWND h = Handle();
  const win::HDC dc = given ? given : win::GetWindowDC(h);
  forms::TBitmap* cache = link->CacheBitmap();
  const win::HDC src = cache->Canvas()->Handle();
  const int w = cache->Width(), ht = cache->Height();
  if (Enabled()) {
    const TRect b = ButtonRect();
    // Four strips leave the face untouched, so that the edit window or PaintFace can fill it
    // without flicker. For a box of 100 by 22 with the button at 80 to 97, they are the top 3
    // rows, the left 3 columns, the bottom 3 rows and columns 80 to 99.
    win::BitBlt(dc, 0, 0, w, 3, src, 0, 0, win::SRCCOPY);
    win::BitBlt(dc, 0, 3, 3, ht - 3, src, 0, 3, win::SRCCOPY);
    win::BitBlt(dc, 3, ht - 3, w - 3, 3, src, 3, ht - 3, win::SRCCOPY);
    win::BitBlt(dc, b.left, 0, RectWidth(b) + 3, ht, src, b.left, 0, win::SRCCOPY);
  } else {
    win::BitBlt(dc, 0, 0, w, ht, src, 0, 0, win::SRCCOPY);
  }
  if (!given) win::ReleaseDC(h, dc);
}

void TkCustomComboBox::PaintFace(win::HDC dc) {
  const bool focused = Focused();
  // A focused box that has an edit window lets that window show the text. Only a drop-down list
  // goes on to draw a focused face.
  if (focused && Style() != forms::csDropDownList) return;
  // While the list is down, only an owner-drawn style with a selected item draws its face. The
  // comparison relies on the owner-drawn styles coming last in the style values.
  if (DroppedDown() && !(Style() >= forms::csOwnerDrawFixed && ItemIndex() >= 0)) return;
  forms::TCanvas* c = Canvas();
  auto* canvas = static_cast<forms::TControlCanvas*>(c);
  canvas->Lock();
  canvas->SetPaintDC(dc);
  const TRect b = ButtonRect();
  win::ExcludeClipRect(dc, b.left, 0, b.right + 3, Height());
  const TRect face = forms::Rect(3, 3, b.left, Height() - 3);
  forms::TOwnerDrawState state;
  state.Include(forms::odComboBoxEdit);
  if (focused && Style() >= forms::csDropDownList) state.Include(forms::odFocused), state.Include(forms::odSelected);
  // Nothing may escape from here: the canvas is locked and borrows the caller's DC, and both have
  // to be undone below.
  try {
    DrawItem(ItemIndex(), face, state);
  } catch (...) {
    // A face that cannot be drawn now is drawn with the next paint.
  }
  if (focused) {
    const win::RECT f = face;
    win::DrawFocusRect(dc, &f);
  }
  canvas->SetPaintDC(nullptr);
  canvas->Unlock();
}

// ---- messages ----

void TkCustomComboBox::Dispatch(TMessage& m) {
  if (m.Msg == forms::CN_DRAWITEM && Skinned()) {
    const auto* dis = reinterpret_cast<const win::DRAWITEMSTRUCT*>(m.LParam);
    // Only the face of a disabled or unfocused box is copied from the cache. List rows and a
    // focused face go on to the base class. Source and target share coordinates because the cache
    // has the size of the whole control.
    if (dis && (dis->itemState & win::ODS_COMBOBOXEDIT) && (!Enabled() || (!Focused() && !skinData_->FocusMark))) {
      if (skinData_->CacheStale || !skinData_->CacheBitmap()) PrepareCache();
      const win::RECT& r = dis->rcItem;
      win::BitBlt(dis->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  skinData_->CacheBitmap()->Canvas()->Handle(), r.left, r.top, win::SRCCOPY);
      m.Result = win::TRUE;
      return;
    }
  }
  // Set before the base handles the notice, so a drop-down handler already sees Dropped() as true.
  if (m.Msg == forms::CN_COMMAND && win::HIWORD(m.WParam) == win::CBN_DROPDOWN) dropped_ = true;
  forms::TCustomComboBox::Dispatch(m);
}

// ---- the window procedure ----

bool TkCustomComboBox::SkinNew(TMessage& m) {
  // The link looks up its section in the new skin and locks painting; SMC_REFRESH or the parent's
  // paint message lifts the lock.
  skinData_->CommonSkinCmd(m);
  return true;
}

bool TkCustomComboBox::SkinRemoved(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // The link forgets its section first, so Skinned() is already false when the window is rebuilt
  // below.
  link->CommonSkinCmd(m);
  if (!link->CustomColor()) SetColor(forms::clWindow);
  if (!link->CustomFont()) Font()->SetColor(forms::clWindowText);
  RecreateWnd();
  return true;
}

bool TkCustomComboBox::SkinRefreshed(TMessage& m) {
  TkCommonData* link = skinData_.get();
  link->CommonSkinCmd(m);
  if (Skinned()) link->TakeSectionColours();
  Repaint();
  return true;
}

// The parent painted: a box whose painting waited for it paints now.
bool TkCustomComboBox::SkinParentPainted(TMessage&) {
  TkCommonData* link = skinData_.get();
  if (!link->PaintingSuspended()) return false;
  // If something else still holds painting back, the repaint sets the lock again and the parent's
  // next paint retries.
  link->UpdateLock = false;
  Repaint();
  return true;
}

bool TkCustomComboBox::SkinAskedIfSkinned(TMessage& m) {
  m.LParam = 1;
  return true;
}

bool TkCustomComboBox::SkinAskedIfDropped(TMessage& m) {
  forms::TCustomComboBox::WndProc(m);
  m.LParam = DroppedDown() ? 1 : 0;
  return true;
}

// The focus mark speaks for a focus the box had; gone, it must not outlive
// it, skinned or not.
bool TkCustomComboBox::FocusMarkGone(TMessage&) {
  skinData_->FocusMark = false;
  return false;
}

// A press on a read-only box only focuses it: the list stays up.
bool TkCustomComboBox::ReadOnlyPress(TMessage& m) {
  if (!readOnly_) return false;
  if (CanFocus() && !Focused()) SetFocus();
  // The message ends here and the base never sees it, so the double-click event has to be raised
  // by hand.
  if (m.Msg == win::WM_LBUTTONDBLCLK) DblClick();
  return true;
}

bool TkCustomComboBox::SkinnedFocusGained(TMessage& m) {
  if (CanFocus()) {
    TkCommonData* link = skinData_.get();
    // The marks change before the base runs, so any paint during its handling already uses the
    // focused look.
    link->FocusMark = true;
    link->MouseOverMark = false;
    link->CacheStale = true;
  }
  forms::TCustomComboBox::WndProc(m);
  return true;
}

bool TkCustomComboBox::SkinnedFocusLost(TMessage& m) {
  if (DroppedDown()) SetDroppedDown(false);
  TkCommonData* link = skinData_.get();
  link->FocusMark = false;
  link->MouseOverMark = false;
  link->CacheStale = true;
  forms::TCustomComboBox::WndProc(m);
  return true;
}

bool TkCustomComboBox::SkinnedPaint(TMessage& m) {
  // With the list down PaintFace usually returns early, so the window paints its own face first.
  if (Focused() && DroppedDown()) forms::TCustomComboBox::WndProc(m);
  win::PAINTSTRUCT ps{};
  const win::HDC given = reinterpret_cast<win::HDC>(m.WParam);
  const win::HDC dc = given ? given : win::BeginPaint(Handle(), &ps);
  // PaintFrame's changes to the DC are undone before the face is drawn. PaintFace cuts the button
  // out of the clip region and leaves it so, which is why it comes last.
  const int saved = win::SaveDC(dc);
  PaintFrame(dc);
  win::RestoreDC(dc, saved);
  PaintFace(dc);
  if (!given) win::EndPaint(Handle(), &ps);
  return true;
}

bool TkCustomComboBox::SkinnedNcPaint(TMessage&) {
  PaintFrame(nullptr);
  return true;
}

bool TkCustomComboBox::SkinnedCommand(TMessage&) {
  dropped_ = false;
  PaintFrame(nullptr);
  return false;
}

// Hover shows only while the list is up.
bool TkCustomComboBox::SkinnedHover(TMessage& m) {
  if (DroppedDown()) return false;
  TkCommonData* link = skinData_.get();
  link->MouseOverMark = m.Msg == forms::CM_MOUSEENTER;
  link->CacheStale = true;
  Repaint();
  return false;
}

bool TkCustomComboBox::SkinnedNotification(TMessage& m) {
  if (win::HIWORD(m.WParam) == win::CBN_CLOSEUP) {
    // The arrow's frame is part of the cache, so the cache must be rebuilt for the open arrow to
    // change back.
    skinData_->CacheStale = true;
    dropped_ = false;
    PaintFrame(nullptr);
  }
  return false;
}

// ---- what follows the window's own handling, skinned ----

void TkCustomComboBox::FrameChanged() {
  skinData_->CacheStale = true;
  if (HandleAllocated()) PaintFrame(nullptr);
}

void TkCustomComboBox::SelectionChanged() {
  skinData_->CacheStale = true;
  Repaint();
}

// Each table maps a message to one handler, and the tables are consulted in a fixed order by
// WndProc and SkinnedMessage. A handler that answers false lets the message travel on.
struct TkCustomComboBox::MessageTables {
  using Entry = win::MessageEntry<MessageHandler>;
  using FollowUpEntry = win::MessageEntry<FollowUp>;
  // The skin's commands to this manager's controls, by command.
  static constexpr Entry kSkinCommands[] = {
      {SMC_NEWSKIN, &TkCustomComboBox::SkinNew},
      {SMC_REMOVESKIN, &TkCustomComboBox::SkinRemoved},
      {SMC_REFRESH, &TkCustomComboBox::SkinRefreshed},
      {SMC_PARENTPAINTED, &TkCustomComboBox::SkinParentPainted},
      {SMC_ISSKINNED, &TkCustomComboBox::SkinAskedIfSkinned},
      {kSkinCmdIsDropped, &TkCustomComboBox::SkinAskedIfDropped},
  };
  // Skinned or not, before the read-only box's filter and the presses it
  // takes.
  static constexpr Entry kFirst[] = {
      {win::WM_KILLFOCUS, &TkCustomComboBox::FocusMarkGone},
      {forms::CM_EXIT, &TkCustomComboBox::FocusMarkGone},
  };
  static constexpr Entry kPresses[] = {
      {win::WM_LBUTTONDOWN, &TkCustomComboBox::ReadOnlyPress},
      {win::WM_LBUTTONDBLCLK, &TkCustomComboBox::ReadOnlyPress},
  };
  // Skinned, before the link's common messages.
  static constexpr Entry kSkinned[] = {
      {win::WM_SETFOCUS, &TkCustomComboBox::SkinnedFocusGained},
      {forms::CM_ENTER, &TkCustomComboBox::SkinnedFocusGained},
      {win::WM_KILLFOCUS, &TkCustomComboBox::SkinnedFocusLost},
      {forms::CM_EXIT, &TkCustomComboBox::SkinnedFocusLost},
      {win::WM_PAINT, &TkCustomComboBox::SkinnedPaint},
      {win::WM_NCPAINT, &TkCustomComboBox::SkinnedNcPaint},
      {win::WM_COMMAND, &TkCustomComboBox::SkinnedCommand},
      {forms::CM_MOUSEENTER, &TkCustomComboBox::SkinnedHover},
      {forms::CM_MOUSELEAVE, &TkCustomComboBox::SkinnedHover},
      {forms::CN_COMMAND, &TkCustomComboBox::SkinnedNotification},
  };
  // Skinned, after the window's own handling.
  static constexpr FollowUpEntry kSkinnedAfter[] = {
      {win::WM_SETFONT, &TkCustomComboBox::FrameChanged},
      {forms::CM_VISIBLECHANGED, &TkCustomComboBox::FrameChanged},
      {forms::CM_ENABLEDCHANGED, &TkCustomComboBox::FrameChanged},
      {win::CB_SETCURSEL, &TkCustomComboBox::SelectionChanged},
  };
  // A lookup yields a single entry, so a second one for the same message in one table would never
  // run.
  static_assert(win::DistinctMessages(kSkinCommands));
  static_assert(win::DistinctMessages(kFirst));
  static_assert(win::DistinctMessages(kPresses));
  static_assert(win::DistinctMessages(kSkinned));
  static_assert(win::DistinctMessages(kSkinnedAfter));

  // Runs the entry of `key` in `table`; answers whether it finished the
  // message.
  template <std::size_t N>
  static bool Run(TkCustomComboBox* box, const Entry (&table)[N], win::UINT key, TMessage& m) {
    const Entry* entry = win::FindMessageEntry(table, key);
    return entry && (box->*entry->handle)(m);
  }
  template <std::size_t N>
  static void Follow(TkCustomComboBox* box, const FollowUpEntry (&table)[N], win::UINT msg) {
    if (const FollowUpEntry* entry = win::FindMessageEntry(table, msg)) (box->*entry->handle)();
  }
};

// The skinned box's messages; answers whether it finished the message.
bool TkCustomComboBox::SkinnedMessage(TMessage& m) {
  if (MessageTables::Run(this, MessageTables::kSkinned, m.Msg, m)) return true;
  if (skinData_->HandleCommonMessage(m)) return true;
  // The base has handled the message by now. False only tells WndProc to go on to the bound label,
  // whereas messages finished above skip that step.
  forms::TCustomComboBox::WndProc(m);
  MessageTables::Follow(this, MessageTables::kSkinnedAfter, m.Msg);
  return false;
}

void TkCustomComboBox::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // The window's last messages come after the link has gone.
  if (!link) {
    forms::TCustomComboBox::WndProc(m);
    return;
  }
  // The skin's command message is registered at run time, so no table can
  // hold it.
  if (m.Msg == SM_SKINCMD && link->ForThisManager(m) &&
      MessageTables::Run(this, MessageTables::kSkinCommands, static_cast<win::UINT>(SkinCmdOf(m.WParam)), m))
    return;
  // The answer is ignored because the handlers in this table answer false; the message still has
  // to reach the focus handlers of the skinned table.
  MessageTables::Run(this, MessageTables::kFirst, m.Msg, m);
  if (ReadOnlyDiscards(m)) return;
  if (MessageTables::Run(this, MessageTables::kPresses, m.Msg, m)) return;
  if (CanRepaintControl(this) && Skinned()) {
    if (SkinnedMessage(m)) return;
  } else {
    // Without a skin only the closing is noted here; the opening is noted in Dispatch on both
    // paths.
    if (m.Msg == forms::CN_COMMAND && win::HIWORD(m.WParam) == win::CBN_CLOSEUP) dropped_ = false;
    forms::TCustomComboBox::WndProc(m);
  }
  FollowBoundLabel(boundLabel_.get(), this, m);
}

}  // namespace skins
