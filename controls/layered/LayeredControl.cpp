/*
 * Keeps a control's caption, state fonts and mouse state, and draws them into a surface that
 * belongs to the form and is shared with its other layered children. Setters, mouse handlers and
 * messages change the state and then call Repaint, which takes the form's opacity and runs Paint.
 * Paint puts the background back, draws face, focus rectangle and caption in that order, and
 * pushes the surface. Until the form has set itself as layered parent and has a surface, state is
 * stored but nothing is drawn.
 */
#include "controls/layered/LayeredControl.h"

#include "platform/forms/ControlMessages.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"

namespace controls {

using namespace forms;
namespace gdip = win::Gdiplus;

namespace {

// Gives each state font an object of its own, filled from the control's font as it is now; a later
// change to Font() does not carry over to it.
std::unique_ptr<TFont> CopyOfFont(TFont* font) {
  auto copy = std::make_unique<TFont>();
  copy->Assign(font);
  return copy;
}

}  // namespace

TLayeredControl::TLayeredControl(TComponent* owner, TAlignment textAlign, bool drawFocused, bool shiftWhenPressed)
    : TCustomControl(owner), textAlign_(textAlign), drawFocused_(drawFocused), shiftWhenPressed_(shiftWhenPressed) {
  TControlStyle style = ControlStyle();
  style.Exclude(csAcceptsControls);
  // Without this style a quick second press arrives as an ordinary press, so fast clicking still
  // shows the pressed look each time.
  style.Exclude(csDoubleClicks);
  SetControlStyle(style);
  SetText("");
  fontMouseHover_ = CopyOfFont(Font());
  fontMouseDown_ = CopyOfFont(Font());
  fontDisabled_ = CopyOfFont(Font());
}

TLayeredControl::~TLayeredControl() = default;

void TLayeredControl::SetCaption(const String& s) {
  // Stored before SetText, so that a CM_TEXTCHANGED raised by it finds text and caption equal and
  // does not enter here again.
  caption_ = s;
  SetText(s);
  CaptionChangedHook();
  Repaint();
}

void TLayeredControl::SetFontMouseHover(TFont* f) {
  fontMouseHover_->Assign(f);
  Repaint();
}

void TLayeredControl::SetFontMouseDown(TFont* f) {
  fontMouseDown_->Assign(f);
  Repaint();
}

void TLayeredControl::SetFontDisabled(TFont* f) {
  fontDisabled_->Assign(f);
  Repaint();
}

void TLayeredControl::SetEnabled(bool enabled) {
  TCustomControl::SetEnabled(enabled);
  Repaint();
}

void TLayeredControl::FontChangedHook() {
  Canvas()->SetFont(Font());
  Repaint();
}

void TLayeredControl::CaptionChangedHook() { Repaint(); }

void TLayeredControl::Repaint() {
  // Push hands the window this control's blend_, not the form's. With a stale alpha here,
  // repainting one control would change the opacity of the whole window.
  if (layeredParent_) blend_.SourceConstantAlpha = layeredParent_->BlendAlpha();
  Paint();
}

// ---- painting ----

void TLayeredControl::RestoreOwnArea() {
  if (!layeredParent_->BackgroundDC()) return;
  // Both surfaces have the form's size, so the same coordinates serve for source and target. The
  // plain copy replaces old pixels, alpha included; without it, translucent and anti-aliased edges
  // would build up with each paint.
  win::BitBlt(layeredParent_->MemDC(), Left(), Top(), Width(), Height(), layeredParent_->BackgroundDC(), Left(), Top(),
              win::SRCCOPY);
}

void TLayeredControl::Paint() {
  if (!layeredParent_ || !layeredParent_->MemGraphics()) return;
  gdip::Graphics* g = layeredParent_->MemGraphics();
  RestoreOwnArea();
  // Only the control's own area is put back before each paint, so nothing
  // may land outside it: a picture aligned past the control's edge or a
  // wide caption would otherwise stay on the form through every later state.
  const win::HDC dc = layeredParent_->MemDC();
  // The DC is shared with the form's other children. Unless the clip is undone afterwards, the
  // next control would be cut to the overlap of both areas.
  const int saved = win::SaveDC(dc);
  win::IntersectClipRect(dc, Left(), Top(), Left() + Width(), Top() + Height());
  PaintLayeredFace(g);
  PaintLayeredFocus(g);
  if (!rtl::Trim(caption_).empty()) PaintLayeredCaption(g, caption_);
  win::RestoreDC(dc, saved);
  Push();
}

void TLayeredControl::Push() {
  const win::SIZE size{layeredParent_->SurfaceWidth(), layeredParent_->SurfaceHeight()};
  const win::POINT from{0, 0};
  // The null position leaves the window where it is. The size is that of the whole surface, so the
  // other controls' pixels go out again as they stand.
  win::UpdateLayeredWindow(layeredParent_->Handle(), nullptr, nullptr, &size, layeredParent_->MemDC(), &from,
                           layeredParent_->KeyColor(), &blend_, win::ULW_ALPHA);
}

// The order sets the priority: disabled wins over pressed, and pressed over hovered. A control
// disabled while held down therefore shows the disabled font at once.
TFont* TLayeredControl::StateFont() const {
  if (!Enabled()) return fontDisabled_.get();
  if (pressed_) return fontMouseDown_.get();
  if (hover_) return fontMouseHover_.get();
  return Font();
}

void TLayeredControl::PaintLayeredCaption(gdip::Graphics* g, const String& text) {
  using A = gdip::StringAlignment;
  gdip::RectF layout{static_cast<float>(Left()), static_cast<float>(Top()), static_cast<float>(Width()),
                     static_cast<float>(Height())};
  // Both directions start centred, and each case below changes only the direction that differs.
  A across = gdip::StringAlignmentCenter, down = gdip::StringAlignmentCenter;
  switch (textAlign_) {
    case Alignment_TopLeft: across = gdip::StringAlignmentNear, down = gdip::StringAlignmentNear; break;
    case Alignment_TopCenter: down = gdip::StringAlignmentNear; break;
    case Alignment_TopRight: across = gdip::StringAlignmentFar, down = gdip::StringAlignmentNear; break;
    case Alignment_MiddleLeft:
    case Alignment_Left: across = gdip::StringAlignmentNear; break;
    case Alignment_MiddleCenter:
    case Alignment_Center: break;
    case Alignment_MiddleRight:
    case Alignment_Right: across = gdip::StringAlignmentFar; break;
    case Alignment_BottomLeft: across = gdip::StringAlignmentNear, down = gdip::StringAlignmentFar; break;
    case Alignment_BottomCenter: down = gdip::StringAlignmentFar; break;
    case Alignment_BottomRight: across = gdip::StringAlignmentFar, down = gdip::StringAlignmentFar; break;
    case Alignment_Custom:
      // The offsets count only for this alignment, and they shrink the box as well as move it:
      // with textX_ 10 and Width() 100 the text starts 10 pixels in and has 90 left, so it still
      // ends at the control's edge.
      across = gdip::StringAlignmentNear, down = gdip::StringAlignmentNear;
      // The custom origin is the control's own point, like its pictures':
      // taken on the form it would put the caption away from the control.
      layout = gdip::RectF{static_cast<float>(Left() + textX_), static_cast<float>(Top() + textY_),
                           static_cast<float>(Width() - textX_), static_cast<float>(Height() - textY_)};
      break;
  }
  gdip::StringFormat format;
  format.SetAlignment(across);
  format.SetLineAlignment(down);
  TFont* font = StateFont();
  Canvas()->SetFont(font);
  // The GDI+ font below is built from the canvas and font handles, so the canvas must have a valid
  // handle with the state font selected first.
  Canvas()->RequiredState({csHandleValid, csFontValid});
  const gdip::Font gdiFont(Canvas()->Handle(), font->Handle());
  const gdip::SolidBrush brush(gdip::Color(ColorWithAlpha(font->Color(), 255)));
  // Done after the alignment is settled, so it moves a custom origin too. The box keeps its size
  // and ends one pixel past the control, where the clip set in Paint cuts it.
  if (pressed_ && shiftWhenPressed_) {
    layout.X += 1;
    layout.Y += 1;
  }
  format.SetFormatFlags(multiLines_ ? 0 : gdip::StringFormatFlagsNoWrap);
  format.SetTrimming(gdip::StringTrimmingEllipsisWord);
  const rtl::WideString wide = rtl::AnsiToWide(text);
  g->DrawString(wide.c_str(), static_cast<win::INT>(wide.size()), &gdiFont, layout, &format, &brush);
}

bool TLayeredControl::FocusShown() const { return drawFocused_ && Focused(); }

void TLayeredControl::PaintLayeredFocus(gdip::Graphics* g) {
  if (!FocusShown()) return;
  const int m = focusedRectMargin_;
  const gdip::Pen pen(gdip::Color(ColorWithAlpha(Font()->Color(), 128)), static_cast<float>(m));
  // The margin is both inset and pen width, and the pen is centred on the line. With a margin of 2
  // and a width of 100 the sides run at 2 and 98 and cover 1 to 3 and 97 to 99, inside the
  // control.
  g->DrawRectangle(&pen, Left() + m, Top() + m, Width() - 2 * m, Height() - 2 * m);
}

// ---- mouse and messages ----

void TLayeredControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    // Set before SetFocus, because the focus message repaints and should already find the pressed
    // state.
    pressed_ = true;
    hover_ = false;
    if (TabStop() && CanFocus() && Enabled() && Visible()) {
      try {
        SetFocus();
      } catch (const std::exception&) {
        // Focus is a courtesy here; the press goes on without it.
      }
    }
    Repaint();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TLayeredControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (Outside(x, y)) {
    hover_ = false;
  } else {
    if (ComponentState().Contains(csDesigning)) return;
    hover_ = true;
  }
  // Releasing any button ends the press, though only the left one starts it.
  pressed_ = false;
  Repaint();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TLayeredControl::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  // While the button is held, leaving the control changes nothing; MouseUp then settles the state
  // from where the release happened.
  if (Outside(x, y) && !pressed_) {
    hover_ = false;
    Repaint();
  }
}

void TLayeredControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) return;
      hover_ = true;
      pressed_ = false;
      Repaint();
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      // Held down, the control stays pressed until the button comes up.
      if (pressed_) return;
      hover_ = false;
      Repaint();
      if (OnMouseExit) OnMouseExit(this);
      return;
    case win::WM_KILLFOCUS:
      // The base class handles the focus change first, so that the repaint asks Focused()
      // afterwards.
      TCustomControl::Dispatch(m);
      pressed_ = false;
      Repaint();
      return;
    case win::WM_SETFOCUS:
      TCustomControl::Dispatch(m);
      Repaint();
      return;
    // A nonzero result says the background is already erased, which keeps the window's own brush
    // from painting over the look.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case CM_FONTCHANGED: FontChangedHook(); return;
    case CM_TEXTCHANGED:
      if (GetText() != caption_) SetCaption(GetText());
      return;
    default: break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace controls
