#pragma once
// What several skinned controls do alike with their skin link: setting the
// link up, the skin commands every faded control answers the same way; for
// the push buttons their face (section, border with its window region,
// disabled look), the copy of their cache into the window, and their
// press, release and focus handling; a disabled glyph; and the paint of a
// control that holds others from its cache.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/Controls.h"
#include "platform/forms/ImgList.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Region.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kFade.h"

namespace skins {

// The skin link of a control of kind `kindCode`, ready as the control is
// made. With `createCache` the cache bitmap exists at once; `cacheFont`,
// when given, is the font its canvas takes before the link looks for its
// section.
std::unique_ptr<TkCommonData> NewSkinLink(forms::TControl* owner, int32_t kindCode, bool createCache,
                                          forms::TFont* cacheFont = nullptr);

// Runs `paint` on `given`, or, when that is null, on the window's own
// paint DC between BeginPaint and EndPaint; the DC's state is saved before
// and restored after, also when `paint` throws.
void PaintOnWindowDC(win::HWND window, win::HDC given, const std::function<void(win::HDC)>& paint);

// ---- faded controls ----

// AnswerFadedSkinCmd's answer for a message it left alone.
inline constexpr int kSkinCmdNotTaken = 0;
// The skin commands a faded control answers alike. A new, removed or
// refreshed skin from the manager the control follows stops the fade and
// goes to the link; SMC_ISSKINNED says yes; SMC_STOPFADE stops the fade;
// SMC_FADESTEP paints the fade's next frame into the cache by `paintCache`.
// Returns the command it took, after which the control does its own part
// and the message ends, or kSkinCmdNotTaken when the message goes on down
// the control's window procedure.
int AnswerFadedSkinCmd(forms::TMessage& m, TkCommonData* link, TkFadeTimer*& fade,
                       const std::function<void()>& paintCache);

// ---- push buttons ----

// The parent's paint commands a skinned push button answers while skinned.
// A button that painted while its skinned parent was stale stays suspended
// until the parent says it has painted, then repaints; the end of a form's
// paint brings the cache up to date that the form's paint passed over.
// True when the message is done with, false when it goes on.
bool AnswerParentPaintCmd(forms::TControl* button, TkCommonData* link, forms::TMessage& m,
                          const std::function<void()>& paintCache);

// The window region a skinned push button cuts from its border's shape.
// Marked Changed by a press, a resize or a new skin; the next cache paint
// starts it afresh for the border to cut, and the window takes it at the
// copy after that.
class TkButtonRegion {
public:
  TkButtonRegion() = default;
  TkButtonRegion(const TkButtonRegion&) = delete;
  TkButtonRegion& operator=(const TkButtonRegion&) = delete;
  ~TkButtonRegion() { Drop(); }

  bool Changed = false;
  // A whole region of the given size while Changed (the one the border is
  // to cut), null otherwise.
  win::HRGN Fresh(int32_t width, int32_t height);
  // Frees a region the window has not taken yet.
  void Drop();
  // Gives a freshly cut region to `window`, which owns it from then on.
  void HandTo(win::HWND window);

private:
  win::HRGN pending_ = nullptr;
};

// What a skinned push button keeps between messages for its look.
struct TkButtonLook {
  TkFadeTimer* Fade = nullptr;
  // Cut by the cache paint, handed to the window by the copy after it.
  TkButtonRegion Region;
  // Held down by the mouse or the space bar.
  bool Pressed = false;
  // The mouse went down on the button and has not come up yet.
  bool MouseHeld = false;
  // The default button shows the hot look while focus is on no other
  // skinned push button.
  bool DefaultLook = false;
};

// The messages both skinned push buttons answer alike while skinned: focus
// gained or lost, a resize (the region is cut again), the standard
// button's own painting of states (not wanted), the space bar pressing the
// button and, released while it shows `down`, clicking it, and the default
// look following the focus. `inherited` is the standard button's handling.
// True when the message is done with, false when it goes on.
bool AnswerPushButtonMessage(forms::TButton* button, TkCommonData* link, TkButtonLook& look, bool down,
                             forms::TMessage& m, const std::function<void()>& inherited);
// After the standard handling: a button shown again paints afresh, and
// one with an action takes the action's enabled state.
void AfterPushButtonMessage(forms::TButton* button, TkCommonData* link, const forms::TMessage& m);
// A mouse button goes down on a skinned push button: the hint stays hidden
// while the left one is held, and a button not `down` yet shows pressed.
void PressPushButton(TkCommonData* link, TkButtonLook& look, forms::TMouseButton which, bool down,
                     TskAnimatEvents events);
// A mouse button comes up on a skinned push button: the hint comes back
// and, for the left one, `endFade` ends a running fade, the button comes up
// and is clicked when the mouse is still over it. False when the standard
// handling must not follow: the press was not the button's, or the click
// freed it.
bool ReleasePushButton(forms::TButton* button, TkCommonData* link, TkButtonLook& look, forms::TMouseButton which, int x,
                       int y, TskAnimatEvents events, const std::function<void()>& endFade);

// Readies the button's cache and fills it with the section in `state`
// (0 normal, 1 hot, 2 pressed) over the parent's background: its image, or
// its plain colour where it has none.
void PaintButtonSection(forms::TControl* button, TkCommonData* link, int32_t state);
// The section's border over the cache, when the skin has one; a non-null
// `region` is cut to the border's shape.
void PaintButtonBorder(TkCommonData* link, int32_t state, win::HRGN region);
// The disabled look over the finished cache.
void PaintButtonDisabled(forms::TControl* button, TkCommonData* link, TkDisabledKind kind);

struct TkButtonCopy {
  // The look: 0 normal, 1 hot, 2 pressed.
  int32_t State = 0;
  // A change of the button's own, unknown to the link, made the cache
  // stale.
  bool Stale = false;
  // The cache is painted again even when it is not stale (the designer).
  bool PaintAlways = false;
  // A fade timer that no longer runs is freed first.
  bool FreeSpentFade = false;
};
// Copies a skinned push button's cache into `given`, or into its window
// while it paints, unless painting is suspended or a fade is showing its
// frames (false then). The cache is painted again by `paintCache` first
// when it is stale or the button reaches beyond its parent, but not in the
// normal look while the form paints; a region freshly cut goes to the
// window after the copy.
bool CopyButtonCache(forms::TWinControl* button, TkCommonData* link, TkFadeTimer*& fade, TkButtonRegion& region,
                     win::HDC given, const TkButtonCopy& copy, const std::function<void()>& paintCache);

// ---- glyphs ----

// Picture `index` of the list as a 24-bit bitmap of the list's size, on
// the list's background colour (the key colour when it has none).
std::unique_ptr<forms::TBitmap> ImageListPicture24(forms::TCustomImageList* list, int32_t index);
// A glyph's picture drawn disabled at (x, y) of `bitmap`: grayed first when
// `kind` asks for it, then blended half into what lies there, or copied
// except where it shows `key`.
void DrawDisabledGlyph(forms::TBitmap* bitmap, int32_t x, int32_t y, forms::TBitmap* picture, TColor key,
                       TkDisabledGlyphKind kind);

// ---- controls that hold others ----

// Paints a skinned container into `dc` from its cache, unless painting is
// suspended: `paintCache` paints the cache again first when it is stale or
// the container reached beyond its parent (not while the form paints);
// `fillCorners` fills the border's corners from the parent; the graphic
// children are painted over it and the windowed ones told.
void PaintContainerFromCache(forms::TWinControl* owner, TkCommonData* link, win::HDC dc, bool fillCorners,
                             const std::function<void()>& paintCache);
// The skin commands a container answers alike: a new skin goes to the
// children before the link, a refreshed one to the link, the children and
// a repaint; SMC_ISSKINNED says yes. Only commands from the manager the
// container follows are taken. True when the message is answered.
bool AnswerContainerSkinCmd(forms::TWinControl* owner, TkCommonData* link, forms::TMessage& m);

}  // namespace skins
