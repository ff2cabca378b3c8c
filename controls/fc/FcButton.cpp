/*
 * Turns mouse, focus and enabling messages into button states and redraws, and draws the caption
 * with its text effects. A left press takes the focus and starts a drag, moves flip the pressed
 * look as the pointer crosses the edge, and a release inside calls Activate. Dispatch tracks
 * hovering and lets the base class handle focus, enabling and text messages before it refreshes
 * the button. The look of a change is left to ShowPressedChange, ShowFocusChange and HotTrackRect.
 */
#include "controls/fc/FcButton.h"

#include <array>

#include "platform/forms/Forms.h"
#include "platform/win/Api.h"

namespace controls {

using forms::TMessage;

TFcCustomButton::TFcCustomButton(forms::TComponent* owner) : TCustomControl(owner) {
  // csCaptureMouse keeps mouse messages coming while the button is held outside the control.
  // Without it a release out there could be missed and dragging_ would stay set.
  SetControlStyle(forms::TControlStyle{forms::csCaptureMouse, forms::csSetCaption, forms::csDoubleClicks,
                                       forms::csReplicatable, forms::csReflector});
  SetBounds(Left(), Top(), 115, 17);
  SetTabStop(true);
}

TFcCustomButton::~TFcCustomButton() = default;

// Generates setters that return early on an unchanged value, so assigning the same value again
// costs no repaint. A property with further side effects needs a setter of its own.
#define FC_BUTTON_SETTER(Name, Type, field) \
  void TFcCustomButton::Set##Name(Type v) { \
    if (field == v) return;                 \
    field = v;                              \
    Invalidate();                           \
  }
FC_BUTTON_SETTER(AlignmentVertical, TAlignmentVertical, alignmentVertical_)
FC_BUTTON_SETTER(HotTrack, bool, hotTrack_)
FC_BUTTON_SETTER(HighlightColor, TColor, highlightColor_)
FC_BUTTON_SETTER(HotTrackColor, TColor, hotTrackColor_)
FC_BUTTON_SETTER(HotTrackColorType, TFcHotTrackColorType, hotTrackColorType_)
FC_BUTTON_SETTER(LightTextStyle, bool, lightTextStyle_)
FC_BUTTON_SETTER(TextStyle, TTextStyle, textStyle_)
FC_BUTTON_SETTER(TextHighlightColor, TColor, textHighlightColor_)
FC_BUTTON_SETTER(TextShadowColor, TColor, textShadowColor_)
FC_BUTTON_SETTER(TextShadowDepth, int, textShadowDepth_)
FC_BUTTON_SETTER(ThemeAware, bool, themeAware_)
FC_BUTTON_SETTER(Transparent, bool, transparent_)
#undef FC_BUTTON_SETTER

void TFcCustomButton::MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != forms::mbLeft || !Enabled()) return;
  // Taking the focus can run other handlers that move it elsewhere, so the press is dropped unless
  // the control really holds it afterwards.
  SetFocus();
  if (!Focused()) return;
  // pressed_ is the current look, while dragging_ remembers that the press began here and stays
  // set when the pointer leaves, so coming back presses the button again.
  pressed_ = true;
  ShowPressedChange();
  dragging_ = true;
}

void TFcCustomButton::MouseMove(forms::TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!dragging_) return;
  // The bottom edge counts as inside, as it always has for these buttons.
  const bool inside = x >= 0 && x < ClientWidth() && y >= 0 && y <= ClientHeight();
  if (inside == pressed_) return;
  pressed_ = inside;
  ShowPressedChange();
}

void TFcCustomButton::MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (!dragging_) return;
  // Both flags are cleared before Activate, so code run by it already finds the button released.
  dragging_ = false;
  pressed_ = false;
  if (x >= 0 && x < ClientWidth() && y >= 0 && y < ClientHeight()) Activate();
  ShowPressedChange();
}

void TFcCustomButton::InvalidateHotTrack() {
  // Hovering changes the look only with hot tracking or active themes. The handle is checked
  // because the rectangle is invalidated on the window itself.
  if (!(hotTrack_ || (themeAware_ && FcThemesEnabled())) || !HandleAllocated()) return;
  const TRect r = HotTrackRect();
  win::InvalidateRect(Handle(), &r, win::FALSE);
}

void TFcCustomButton::Dispatch(TMessage& m) {
  const bool designing = ComponentState().Contains(forms::csDesigning);
  switch (m.Msg) {
    case forms::CM_MOUSEENTER:
      // At design time hovering is not recorded; the message still reaches the base class through
      // the call at the end.
      if (designing) break;
      mouseOver_ = true;
      TCustomControl::Dispatch(m);
      InvalidateHotTrack();
      return;
    case forms::CM_MOUSELEAVE:
      if (designing) break;
      mouseOver_ = false;
      TCustomControl::Dispatch(m);
      InvalidateHotTrack();
      return;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      TCustomControl::Dispatch(m);
      ShowFocusChange();
      return;
    case forms::CM_ENABLEDCHANGED:
      if (!Enabled() && Parent() && HandleAllocated() && Focused()) {
        // Focus goes back to the form rather than staying on a dead control.
        if (forms::TCustomForm* form = GetParentForm(); form && form->HandleAllocated()) win::SetFocus(form->Handle());
      }
      // Comes after the focus has been moved away, since a disabled window receives no keyboard
      // input. At design time the window's enabled state is left alone.
      if (HandleAllocated() && !designing) win::EnableWindow(Handle(), Enabled());
      TCustomControl::Dispatch(m);
      Invalidate();
      return;
    case forms::CM_TEXTCHANGED:
      TCustomControl::Dispatch(m);
      Repaint();
      return;
    case win::WM_ERASEBKGND:
      if (transparent_) {
        PaintParentImage(reinterpret_cast<win::HDC>(m.WParam));
        // A result of 1 tells Windows that the background is done, so it does not erase over the
        // parent's image.
        m.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TCustomControl::Dispatch(m);
}

void TFcCustomButton::DrawCaption(forms::TCanvas* canvas, TRect r, win::UINT format) {
  const forms::String text = Caption();
  canvas->Brush()->SetStyle(forms::bsClear);
  canvas->Font()->Assign(Font());
  auto draw = [&](TRect at, TColor color) {
    canvas->Font()->SetColor(color);
    // Changing the font colour marks the canvas's font as stale, so it is selected again before
    // the direct API calls. The transparent mode below keeps one text pass from filling over
    // another.
    canvas->RequiredState({forms::csHandleValid, forms::csFontValid, forms::csBrushValid});
    win::HDC dc = canvas->Handle();
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, forms::ColorToRGB(color));
    win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &at, format);
  };
  // DT_CALCRECT writes the needed size into its rectangle, so a copy is measured and r keeps the
  // area to align in.
  TRect measure = r;
  canvas->RequiredState({forms::csHandleValid, forms::csFontValid});
  win::DrawTextA(canvas->Handle(), text.c_str(), static_cast<int>(text.size()), &measure,
                 format | win::DT_CALCRECT | win::DT_EXPANDTABS | win::DT_WORDBREAK | win::DT_VCENTER | win::DT_CENTER);
  const int h = measure.bottom - measure.top;
  // With r from 0 to 17 and a text height of 13, top alignment gives 0 to 13, centring 2 to 15,
  // and bottom 3 to 17 with one spare pixel. A centred text of height 21 gives -2 to 19 and so
  // overhangs on both sides.
  switch (alignmentVertical_) {
    case avTop: r.bottom = r.top + h; break;
    case avCenter:
      r.top = (r.top + r.bottom - h) / 2;
      r.bottom = r.top + h;
      break;
    case avBottom: r.top = r.bottom - h - 1; break;
  }
  if (UseRightToLeftReading()) format |= win::DT_RTLREADING;
  if (!Enabled()) {
    draw(r, forms::clGrayText);
  } else {
    const TColor font = Font()->Color();
    auto moved = [](TRect at, int dx, int dy) {
      return TRect{at.left + dx, at.top + dy, at.right + dx, at.bottom + dy};
    };
    if (textStyle_ == tsRaised || textStyle_ == tsRecessed) {
      // Raised text has its highlight at the upper left and its shadow at the lower right;
      // recessed text swaps them. The light style leaves out the shadow pass in both cases, so the
      // highlight remains.
      const TColor a = textStyle_ == tsRaised ? textHighlightColor_ : textShadowColor_;
      const TColor b = textStyle_ == tsRaised ? textShadowColor_ : textHighlightColor_;
      if (textStyle_ == tsRecessed || !lightTextStyle_) draw(moved(r, 1, 1), b);
      if (textStyle_ == tsRaised || !lightTextStyle_) draw(moved(r, -1, -1), a);
    } else if (textStyle_ == tsShadow) {
      // A right-aligned shadow stays at r horizontally and the caption moves left instead. With a
      // depth of 2 the caption shifts by -2 and the shadow by 0, so the offset is still 2 without
      // passing the right edge.
      const bool right = (format & win::DT_RIGHT) != 0;
      draw(moved(r, right ? 0 : textShadowDepth_, textShadowDepth_), textShadowColor_);
    }
    // Right-aligned captions always give up the shadow's depth on the left.
    if (format & win::DT_RIGHT) r = moved(r, -textShadowDepth_, 0);
    // Drawn last so that the caption lies over the effect passes.
    draw(r, font);
    canvas->Font()->SetColor(font);
  }
  canvas->Brush()->SetStyle(forms::bsSolid);
}

// The number indexes the table, so its order must not change: 2 gives "Cancel", while -1 or 11
// falls back to kNone. Both are static, which keeps the returned reference valid after the call.
const forms::String& FcButtonCaption(int kind) {
  static const std::array<forms::String, 11> kCaptions = {"",       "OK",    "Cancel", "&Help",   "&Yes", "&No",
                                                          "&Close", "Abort", "&Retry", "&Ignore", "&All"};
  static const forms::String kNone;
  return kind >= 0 && kind < static_cast<int>(kCaptions.size()) ? kCaptions[static_cast<size_t>(kind)] : kNone;
}

}  // namespace controls
