/*
 * Gives skinned buttons and containers their shared message handling and painting; the link, fade
 * timer and button look come from the caller. Messages and mouse calls change that state, mark the
 * cache or the window region as out of date and ask for a repaint. The paint then refreshes the
 * link's cache bitmap through the caller's paintCache, copies it to the window and, for buttons,
 * hands over a new region. A suspended link stops a paint before anything is copied.
 */
#include "skins/kControlSkin.h"

#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "skins/kBitBtn.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kWndUtils.h"

namespace skins {

// The kind code is set before AfterLoad, so the link is loaded with its kind known. A cacheFont
// needs createCache to be true, because the font goes to a cache bitmap that must already exist.
std::unique_ptr<TkCommonData> NewSkinLink(forms::TControl* owner, int32_t kindCode, bool createCache,
                                          forms::TFont* cacheFont) {
  auto link = std::make_unique<TkCommonData>(owner, createCache);
  link->ControlKindCode = kindCode;
  if (cacheFont) link->CacheBitmap()->Canvas()->Font()->Assign(cacheFont);
  link->AfterLoad();
  return link;
}

void PaintOnWindowDC(win::HWND window, win::HDC given, const std::function<void(win::HDC)>& paint) {
  win::PAINTSTRUCT ps{};
  const win::HDC dc = given ? given : win::BeginPaint(window, &ps);
  const int saved = win::SaveDC(dc);
  // The DC state is restored before EndPaint, which releases the DC. A DC that was passed in stays
  // the caller's, and an exception from paint takes the same way out.
  auto finish = [&] {
    win::RestoreDC(dc, saved);
    if (!given) win::EndPaint(window, &ps);
  };
  try {
    paint(dc);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

int AnswerFadedSkinCmd(forms::TMessage& m, TkCommonData* link, TkFadeTimer*& fade,
                       const std::function<void()>& paintCache) {
  if (m.Msg != SM_SKINCMD) return kSkinCmdNotTaken;
  const int command = SkinCmdOf(m.WParam);
  switch (command) {
    case SMC_NEWSKIN:
    case SMC_REMOVESKIN:
    case SMC_REFRESH:
      if (!link->ForThisManager(m)) return kSkinCmdNotTaken;
      StopFade(fade, link);
      link->CommonSkinCmd(m);
      return command;
    case SMC_ISSKINNED: m.LParam = 1; return command;
    case SMC_STOPFADE: StopFade(fade, link); return command;
    case SMC_FADESTEP: paintCache(); return command;
    default: return kSkinCmdNotTaken;
  }
}

// ---- push buttons ----

bool AnswerParentPaintCmd(forms::TControl* button, TkCommonData* link, forms::TMessage& m,
                          const std::function<void()>& paintCache) {
  if (m.Msg != SM_SKINCMD) return false;
  switch (SkinCmdOf(m.WParam)) {
    case SMC_PARENTPAINTED:
      // Only a suspended button has a paint to catch up on. The suspension must go before Repaint,
      // or the copy would be skipped again.
      if (!link->PaintingSuspended()) return false;
      link->SetUpdating(false);
      button->Repaint();
      return true;
    case SMC_SETFORMPAINT:
      if (link->FormPainting) paintCache();
      link->HandleCommonMessage(m);
      return true;
    default: return false;
  }
}

win::HRGN TkButtonRegion::Fresh(int32_t width, int32_t height) {
  // Null means the window's shape is up to date and no region need be built. A region never handed
  // over is deleted before the next is made.
  if (!Changed) return nullptr;
  Drop();
  pending_ = win::CreateRectRgn(0, 0, width, height);
  return pending_;
}

void TkButtonRegion::Drop() {
  if (pending_) win::DeleteObject(pending_);
  pending_ = nullptr;
}

void TkButtonRegion::HandTo(win::HWND window) {
  if (!Changed || !pending_) return;
  // Windows owns the region once SetWindowRgn has taken it, so pending_ is cleared first and Drop
  // can't delete it later.
  const win::HRGN r = pending_;
  pending_ = nullptr;
  win::SetWindowRgn(window, r, win::FALSE);
  Changed = false;
}

namespace {

void RepaintNow(forms::TControl* control, TkCommonData* link) {
  link->CacheStale = true;
  control->Repaint();
}

}  // namespace

// True means the message ends here, false that the button still passes it on. The focus cases run
// inherited themselves and so return true; on a disabled button they drop the message without it.
bool AnswerPushButtonMessage(forms::TButton* button, TkCommonData* link, TkButtonLook& look, bool down,
                             forms::TMessage& m, const std::function<void()>& inherited) {
  const bool designing = button->ComponentState().Contains(forms::csDesigning);
  switch (m.Msg) {
    case win::WM_SIZE: look.Region.Changed = true; return false;
    case win::WM_SETFOCUS:
    case forms::CM_ENTER:
      if (designing) return false;
      if (button->Enabled()) {
        inherited();
        if (look.Fade)
          look.Fade->ShowNextFrame();
        else
          link->Invalidate();
      }
      return true;
    case win::WM_KILLFOCUS:
    case forms::CM_EXIT:
      if (designing) return false;
      look.Pressed = false;
      if (button->Enabled()) {
        StopFade(look.Fade, link);
        inherited();
        link->FocusMark = false;
        link->MouseOverMark = false;
        look.Region.Changed = true;
        link->Invalidate();
      }
      return true;
    // Windows' own button draws itself directly on state and enable changes, so these are
    // swallowed to keep the standard look off the skinned one.
    case win::WM_ENABLE:
    case win::BM_SETSTATE:
    case forms::CN_DRAWITEM:
    case forms::CN_CTLCOLORBTN: return true;
    case win::WM_ERASEBKGND: m.Result = 1; return true;
    case forms::CM_ENABLEDCHANGED:
      if (button->Visible()) {
        link->SetUpdating(false);
        link->Invalidate();
      }
      return false;
    case forms::CM_UIACTIVATE: link->SetUpdating(false); return false;
    case forms::CM_DIALOGCHAR:
      if (button->Enabled() && button->Focused() && m.WParam == ' ') {
        StopFade(look.Fade, link);
        look.Pressed = true;
        look.Region.Changed = true;
        RepaintNow(button, link);
      }
      return false;
    case win::WM_KEYUP:
      if (m.WParam == win::VK_SPACE && down) {
        look.Pressed = false;
        look.Region.Changed = true;
        RepaintNow(button, link);
        button->Click();
      }
      return false;
    case forms::CM_FOCUSCHANGED:
      if (button->Default()) {
        auto* focused = reinterpret_cast<forms::TWinControl*>(m.LParam);
        // A default button keeps its look while focus is on something other than a skinned push
        // button, such as an edit, and loses it when another such button takes focus.
        const bool next = IsSkinPushButton(focused) ? focused == button : button->Default();
        if (next != look.DefaultLook) {
          look.DefaultLook = next;
          link->Invalidate();
        }
      }
      return false;
    default: return false;
  }
}

void AfterPushButtonMessage(forms::TButton* button, TkCommonData* link, const forms::TMessage& m) {
  if (m.Msg == forms::CM_VISIBLECHANGED) {
    RepaintNow(button, link);
  } else if (m.Msg == forms::CM_ACTIONUPDATE) {
    if (auto* a = dynamic_cast<forms::TCustomAction*>(button->Action())) button->SetEnabled(a->Enabled());
  }
}

void PressPushButton(TkCommonData* link, TkButtonLook& look, forms::TMouseButton which, bool down,
                     TskAnimatEvents events) {
  // Hints stay off from a left press until its release. SavedShowHint is shared by the process, so
  // the press needs its ReleasePushButton to put the value back.
  if (which == forms::mbLeft && forms::Application) {
    SavedShowHint = forms::Application->ShowHint();
    forms::Application->SetShowHint(false);
  }
  look.MouseHeld = true;
  if (which != forms::mbLeft || down) return;
  look.Pressed = true;
  look.Region.Changed = true;
  link->SetUpdating(link->PaintingSuspended());
  RepaintFaded(look.Fade, link, true, 1, AnimEventAllowed(aeMouseDown, events));
}

// False tells the caller not to go on with the button: no press was held, it is being destroyed,
// or no live window is left after the click. MouseHeld is cleared before Click, so a release
// arriving from inside the handler stops early.
bool ReleasePushButton(forms::TButton* button, TkCommonData* link, TkButtonLook& look, forms::TMouseButton which, int x,
                       int y, TskAnimatEvents events, const std::function<void()>& endFade) {
  if (which == forms::mbLeft && forms::Application) forms::Application->SetShowHint(SavedShowHint);
  if (!look.MouseHeld || IsDestroying(button)) return false;
  look.MouseHeld = false;
  if (which != forms::mbLeft) return true;
  endFade();
  look.Pressed = false;
  // The click may free the button; its window's life tells.
  const win::HWND hwnd = button->HandleAllocated() ? button->Handle() : nullptr;
  // A release outside cancels the click. On a button 75 wide, x = 74 still clicks and x = 75
  // doesn't.
  if (x >= 0 && y >= 0 && x < button->ClientWidth() && y < button->ClientHeight()) button->Click();
  if (!hwnd || !win::IsWindow(hwnd)) return false;
  look.Region.Changed = true;
  try {
    RepaintFaded(look.Fade, link, true, 1, AnimEventAllowed(aeMouseUp, events));
  } catch (...) {
  }
  return true;
}

void PaintButtonSection(forms::TControl* button, TkCommonData* link, int32_t state) {
  const TBgCacheRef ref = link->QueryParentImage();
  link->EnsureCacheBitmap();
  // The key colour stays when the parent's image shows through or there is no parent. Without a
  // valid image the parent's plain colour is used; with an image that the section hides, the
  // parent is asked for its background colour.
  ParentBackColor = kSkinKeyColor;
  forms::TWinControl* parent = button->Parent();
  if (!ref.Valid && parent) {
    BorderBackColor = ParentBackColor = static_cast<TColor>(forms::ColorToRGB(parent->Color()));
  } else if (ref.Valid && parent && !link->ShowsParent()) {
    AskBgColor(parent);
  }
  FillSkinSectionOf(link, ref, state != 0, link->CacheBitmap(), forms::Point(button->Left(), button->Top()),
                    forms::Rect(0, 0, button->Width(), button->Height()));
}

void PaintButtonBorder(TkCommonData* link, int32_t state, win::HRGN region) {
  TkSkinManager* m = link->SkinManager();
  if (m && m->IsImageIndexValid(link->BorderImageIndex))
    DrawNinePartCutRegion(link->CacheBitmap(), region, true, state, m->Masks()[link->BorderImageIndex]);
}

void PaintButtonDisabled(forms::TControl* button, TkCommonData* link, TkDisabledKind kind) {
  ParentBackColor = kSkinKeyColor;
  const TBgCacheRef again = link->QueryParentImage();
  PaintDisabledLook(link->CacheBitmap(), kind, button->Parent(), forms::Point(button->Left(), button->Top()), again);
}

bool CopyButtonCache(forms::TWinControl* button, TkCommonData* link, TkFadeTimer*& fade, TkButtonRegion& region,
                     win::HDC given, const TkButtonCopy& copy, const std::function<void()>& paintCache) {
  bool copied = false;
  const win::HWND window = button->Handle();
  PaintOnWindowDC(window, given, [&](win::HDC dc) {
    link->SetUpdating(link->PaintingSuspended());
    if (link->UpdateLock || (fade && fade->Enabled())) return;
    if (copy.FreeSpentFade && fade) StopFade(fade, link);
    // OutsideParent still holds the last paint's answer here, so a button that stuck out then is
    // marked stale even if it now lies fully inside. Keep this ahead of the update below.
    link->CacheStale =
        link->CacheStale || link->OutsideParent || QuerySkinCmd(button->Parent(), SMC_ISOUTSIDEPARENT) || copy.Stale;
    const forms::TRect pc = button->Parent()->ClientRect();
    const int32_t left = button->Left(), top = button->Top();
    link->OutsideParent =
        left < pc.left || top < pc.top || left + button->Width() > pc.right || top + button->Height() > pc.bottom;
    if ((link->CacheStale || copy.PaintAlways) && (!link->FormPainting || copy.State != 0)) paintCache();
    FillAllSkinCorners(link, copy.State);
    forms::TBitmap* cache = link->CacheBitmap();
    win::BitBlt(dc, 0, 0, button->Width(), button->Height(), cache->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    if (!button->ComponentState().Contains(forms::csDesigning)) region.HandTo(window);
    copied = true;
  });
  return copied;
}

// ---- glyphs ----

std::unique_ptr<forms::TBitmap> ImageListPicture24(forms::TCustomImageList* list, int32_t index) {
  auto picture = NewBitmap24(0, 0);
  ImageListPictureToBitmap(picture.get(), list, index);
  picture->SetPixelFormat(forms::pf24bit);
  return picture;
}

void DrawDisabledGlyph(forms::TBitmap* bitmap, int32_t x, int32_t y, forms::TBitmap* picture, TColor key,
                       TkDisabledGlyphKind kind) {
  // Graying changes the picture itself, so pass one that may be altered. With both kinds set, the
  // grayed picture is then blended at half strength.
  if (kind.Contains(dgGrayed)) MakeGrayExcept(picture, key);
  if (kind.Contains(dgBlended))
    BlendPictureAt(bitmap, x, y, key, 0.5, forms::Rect(0, 0, picture->Width(), picture->Height()), picture);
  else
    CopyKeyedBitmap(bitmap, picture, x, key, y);
}

// ---- controls that hold others ----

void PaintContainerFromCache(forms::TWinControl* owner, TkCommonData* link, win::HDC dc, bool fillCorners,
                             const std::function<void()>& paintCache) {
  link->SetUpdating(link->PaintingSuspended());
  if (link->UpdateLock) return;
  const bool changed = link->CacheStale || link->OutsideParent;
  if (link->ShowsParent() && owner->Parent()) {
    const forms::TRect pc = owner->Parent()->ClientRect();
    auto outside = [&](int x, int y) { return x < pc.left || y < pc.top || x >= pc.right || y >= pc.bottom; };
    const int32_t left = owner->Left(), top = owner->Top();
    // The corners are tested one pixel in. With a parent client starting at 0, a left of -1 gives
    // 0 and is inside, while -2 gives -1 and is outside.
    link->OutsideParent = outside(left + 1, top + 1) || outside(left + owner->Width() - 1, top + owner->Height() - 1);
  } else {
    link->OutsideParent = false;
  }
  if (changed && !link->FormPainting) paintCache();
  if (fillCorners) FillAllSkinCorners(link, 0);
  CopyCacheToDC(owner, link, 0, 0, 0, 0, fillCorners, dc, forms::Rect(0, 0, owner->Width(), owner->Height()));
  // The copy left out the graphic children, which have no window of their own, so they are drawn
  // here on the same DC. Children are notified last, when this surface is finished.
  PaintGraphicChildren(dc, owner);
  NotifyChildrenPainted(owner);
}

bool AnswerContainerSkinCmd(forms::TWinControl* owner, TkCommonData* link, forms::TMessage& m) {
  if (m.Msg != SM_SKINCMD) return false;
  switch (SkinCmdOf(m.WParam)) {
    case SMC_NEWSKIN:
      if (!link->ForThisManager(m)) return false;
      // Here the children get the new skin before the owner's link does; SMC_REFRESH goes the
      // other way round and repaints the owner at the end.
      BroadcastSkinCommand(owner, m);
      link->HandleCommonMessage(m);
      return true;
    case SMC_REFRESH:
      if (!link->ForThisManager(m)) return false;
      link->HandleCommonMessage(m);
      BroadcastSkinCommand(owner, m);
      owner->Repaint();
      return true;
    case SMC_ISSKINNED: m.LParam = 1; return true;
    default: return false;
  }
}

}  // namespace skins
