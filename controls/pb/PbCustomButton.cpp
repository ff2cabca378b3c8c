/*
 * Composes the whole face of a picture button in an off-screen bitmap, from flags that the message
 * handlers keep up to date. Dispatch, MouseDown and MouseMove change hover_, pressed_ and active_
 * and ask for a repaint; Paint then reads the flags, asks GetStatePicture for a picture and copies
 * the finished face to the screen in one step. A mouse press also starts the repeat timer, which
 * Click and the mouse leaving take down again. The picture placement and the answers to dialog
 * messages are free functions without state of their own, so another kind of button can share
 * them.
 */
#include "controls/pb/PbCustomButton.h"

#include <algorithm>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Api.h"

using namespace forms;
using namespace win;

namespace controls {

void PaintParentBackground(TCanvas* canvas, TControl* control) {
  if (canvas) DrawParentBackground(control, canvas->Handle());
}

// An alignment that sets one coordinate leaves the other at 0. For a 100 x 40 button and a 33 x 20
// picture, paMiddleCenter gives x = 67 / 2 = 33 and y = 10. A picture larger than the button gets
// a negative origin: 120 pixels of width in 100 start at -10, so both sides are cut equally.
TPoint PbPictureOrigin(TPbPicAlign align, int W, int H, int pw, int ph, int customX, int customY) {
  int x = 0, y = 0;
  switch (align) {
    case paTopLeft: break;
    case paTopCenter: x = (W - pw) / 2; break;
    case paTopRight: x = W - pw; break;
    case paMiddleLeft:
    case paLeft: y = (H - ph) / 2; break;
    case paMiddleCenter:
    case paCenter:
      x = (W - pw) / 2;
      y = (H - ph) / 2;
      break;
    case paMiddleRight:
    case paRight:
      x = W - pw;
      y = (H - ph) / 2;
      break;
    case paBottomLeft: y = H - ph; break;
    case paBottomCenter:
      x = (W - pw) / 2;
      y = H - ph;
      break;
    case paBottomRight:
      x = W - pw;
      y = H - ph;
      break;
    case paCustom:
      x = customX;
      y = customY;
      break;
  }
  return Point(x, y);
}

bool PbDialogMessage(TWinControl* button, TMessage& m, bool cancel, bool isDefault, bool& active, const String& caption,
                     const std::function<void()>& inherited) {
  switch (m.Msg) {
    case CM_DIALOGKEY:
      // Nothing has been run at this point, so the caller can still give the refused key to its
      // inherited handling.
      if (!IsButtonDialogKey(m, active, cancel) || !button->CanFocus()) return false;
      button->Click();
      m.Result = 1;
      return true;
    case CM_DIALOGCHAR:
      inherited();
      // Written after the inherited handling, so this value is the one the form sees: 1 when the
      // accelerator was taken here, 0 when it may still belong to another control.
      m.Result = IsAccel(m.WParam, caption) && button->Enabled() ? 1 : 0;
      if (m.Result) button->Click();
      return true;
    case CM_FOCUSCHANGED:
      inherited();
      // LParam carries the control that now has the focus. A TButton takes over the default role
      // while it is focused; with another control, or with none, the role falls back to the button
      // marked as default.
      active = dynamic_cast<TButton*>(reinterpret_cast<TWinControl*>(m.LParam)) ? false : isDefault;
      return true;
    default: return false;
  }
}

namespace {

std::unique_ptr<TFont> FontCopyOf(TFont* font) {
  auto copy = std::make_unique<TFont>();
  copy->Assign(font);
  return copy;
}

}  // namespace

TPbCustomButton::TPbCustomButton(TComponent* owner) : TCustomControl(owner) {
  TControlStyle style = ControlStyle();
  style.Exclude(csAcceptsControls);
  // Without this style a quick second press arrives as an ordinary press, so rapid clicking keeps
  // pressing the button.
  style.Exclude(csDoubleClicks);
  SetControlStyle(style);
  SetText("");
  // The three state fonts begin as separate copies of the control's font. A later change of Font
  // does not reach them; they change through their own setters.
  fontMouseHover_ = FontCopyOf(Font());
  fontMouseDown_ = FontCopyOf(Font());
  fontDisabled_ = FontCopyOf(Font());
}

// The timer's callback holds a bare pointer to this button, so the timer goes first, while the
// other members still stand.
TPbCustomButton::~TPbCustomButton() { repeatTimer_.reset(); }

template <class T>
void TPbCustomButton::Change(T& field, T value) {
  if (field == value) return;
  field = value;
  Repaint();
}

void TPbCustomButton::SetCaption(const String& s) {
  caption_ = s;
  // Dispatch answers CM_TEXTCHANGED by calling SetCaption with the window's text, so a text set on
  // the window also reaches caption_.
  SetText(s);
  Repaint();
}

void TPbCustomButton::SetDefault(bool v) {
  // Before the window exists the value is only stored, and CreateWnd copies it to active_.
  // Afterwards the form is told of a focus change that did not happen, which makes PbDialogMessage
  // work out active_ again from the control that has the focus.
  default_ = v;
  if (!HandleAllocated()) return;
  if (TCustomForm* form = GetParentForm())
    form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(form->ActiveControl()));
}

void TPbCustomButton::SetTransparent(bool v) { Change(transparent_, v); }
void TPbCustomButton::SetEnableTransparentColor(bool v) { Change(enableTransparentColor_, v); }
void TPbCustomButton::SetTransparentColor(TColor v) { Change(transparentColor_, v); }
void TPbCustomButton::SetFocusedRectMargin(int v) { Change(focusedRectMargin_, v); }
void TPbCustomButton::SetTextAlign(TPbTextAlign v) { Change(textAlign_, v); }
void TPbCustomButton::SetPictureAlign(TPbPicAlign v) { Change(pictureAlign_, v); }
void TPbCustomButton::SetTextX(int v) { Change(textX_, v); }
void TPbCustomButton::SetTextY(int v) { Change(textY_, v); }
void TPbCustomButton::SetPictureX(int v) { Change(pictureX_, v); }
void TPbCustomButton::SetPictureY(int v) { Change(pictureY_, v); }
void TPbCustomButton::SetMultiLines(bool v) { Change(multiLines_, v); }
void TPbCustomButton::SetStretch(bool v) { Change(stretch_, v); }
void TPbCustomButton::SetDrawFocused(bool v) { Change(drawFocused_, v); }
void TPbCustomButton::SetDrawBorder(bool v) { Change(drawBorder_, v); }

void TPbCustomButton::SetFontMouseHover(TFont* f) {
  fontMouseHover_->Assign(f);
  Repaint();
}
void TPbCustomButton::SetFontMouseDown(TFont* f) {
  fontMouseDown_->Assign(f);
  Repaint();
}
void TPbCustomButton::SetFontDisabled(TFont* f) {
  fontDisabled_->Assign(f);
  Repaint();
}

void TPbCustomButton::SetEnabled(bool enabled) {
  TCustomControl::SetEnabled(enabled);
  // The caption's font and the border's colour both depend on Enabled, so the face has to be drawn
  // anew.
  Repaint();
}

void TPbCustomButton::CreateWnd() {
  TCustomControl::CreateWnd();
  active_ = default_;
}

// ---- painting ----

void TPbCustomButton::Paint() {
  const int w = Width(), h = Height();
  TBitmap face;
  face.SetSize(w, h);
  TCanvas* fc = face.Canvas();
  const TRect client = ClientRect();
  if (transparent_) {
    // A button on a tab sheet asks for what lies behind the sheet, at the
    // sheet's place in its own parent.
    TControl* behind = this;
    if (dynamic_cast<TTabSheet*>(Parent())) behind = Parent();
    PaintParentBackground(fc, behind);
  } else {
    fc->Brush()->SetColor(Color());
    fc->FillRect(client);
  }

  auto picture = std::make_unique<TPicture>();
  if (GetStatePicture(picture.get())) {
    try {
      TBitmap work;
      work.SetSize(w, h);
      // The picture is drawn on a copy of the background, not on the face itself. It may cover
      // only part of the button or have see-through parts, and if drawing it throws halfway the
      // face is still untouched.
      BitBlt(work.Canvas()->Handle(), 0, 0, w, h, fc->Handle(), 0, 0, SRCCOPY);
      PaintPicture(work.Canvas(), picture.get());
      // With a transparent colour, pixels of that colour are skipped and the face keeps the
      // background it already has there.
      if (enableTransparentColor_)
        TransparentBlt(fc->Handle(), 0, 0, w, h, work.Canvas()->Handle(), 0, 0, w, h, ColorToRGB(transparentColor_));
      else
        BitBlt(fc->Handle(), 0, 0, w, h, work.Canvas()->Handle(), 0, 0, SRCCOPY);
    } catch (const std::exception&) {
      // A picture that cannot be drawn leaves the background alone.
    }
  }
  picture.reset();

  // The order decides what lies on top: border, focus rectangle and caption go over the picture,
  // with the caption last. A caption made only of blanks is not drawn.
  if (drawBorder_) PaintBorder(fc);
  if (drawFocused_ && Focused() && TabStop()) PaintFocusRect(fc);
  if (!rtl::Trim(caption_).empty()) PaintCaption(fc, caption_);
  Canvas()->CopyRect(client, fc, client);
}

void TPbCustomButton::PaintPicture(TCanvas* canvas, TPicture* picture) {
  if (!picture || !picture->Graphic()) return;
  const int pw = picture->Width(), ph = picture->Height();
  if (pw == 0 || ph == 0) return;
  const int W = Width(), H = Height();
  const TPoint at = PbPictureOrigin(pictureAlign_, W, H, pw, ph, pictureX_, pictureY_);
  const int x = at.x, y = at.y;
  // The stretched picture runs from its aligned origin to the button's lower right corner. At
  // origin (10, 5) in a 100 x 40 button it becomes 90 x 35; with paTopLeft it fills the face.
  if (stretch_)
    canvas->StretchDraw(Rect(x, y, W, H), picture->Graphic());
  else
    canvas->Draw(x, y, picture->Graphic());
}

void TPbCustomButton::PaintCaption(TCanvas* canvas, const String&) {
  canvas->Brush()->SetStyle(bsClear);
  // DrawText obeys DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so the vertical
  // alignments below work on single-line captions.
  UINT flags =
      multiLines_ ? (DT_WORDBREAK | DT_EXPANDTABS | DT_EDITCONTROL) : (DT_WORDBREAK | DT_EXPANDTABS | DT_SINGLELINE);
  switch (textAlign_) {
    case taTopLeft: break;
    case taTopCenter: flags |= DT_CENTER; break;
    case taTopRight: flags |= DT_RIGHT; break;
    case taMiddleLeft:
    case taLeft: flags |= DT_VCENTER; break;
    case taMiddleCenter:
    case taCenter: flags |= DT_VCENTER | DT_CENTER; break;
    case taMiddleRight:
    case taRight: flags |= DT_VCENTER | DT_RIGHT; break;
    case taBottomLeft: flags |= DT_BOTTOM; break;
    case taBottomCenter: flags |= DT_BOTTOM | DT_CENTER; break;
    case taBottomRight: flags |= DT_BOTTOM | DT_RIGHT; break;
    case taCustom: break;
  }
  // A custom position sets the upper left corner and adds no alignment flags; the text is still
  // cut off at the client area's right and bottom edges.
  TRect r = textAlign_ == taCustom ? Rect(textX_, textY_, ClientWidth(), ClientHeight()) : ClientRect();
  // The order of these tests is the priority: a disabled button ignores press and hover, and a
  // pressed one ignores hover.
  if (!Enabled()) {
    canvas->SetFont(fontDisabled_.get());
  } else if (pressed_) {
    canvas->SetFont(fontMouseDown_.get());
    // Moving both corners keeps the size, so aligned text shifts by exactly one pixel right and
    // down while the button is held.
    if (textAlign_ != taCustom) r = Rect(r.left + 1, r.top + 1, r.right + 1, r.bottom + 1);
  } else if (hover_) {
    canvas->SetFont(fontMouseHover_.get());
  } else {
    canvas->SetFont(Font());
  }
  // DrawTextA works on the bare DC, past the canvas, so the canvas must first select its font and
  // brush into it.
  canvas->RequiredState({csHandleValid, csFontValid, csBrushValid});
  DrawTextA(canvas->Handle(), caption_.c_str(), -1, &r, flags);
}

void TPbCustomButton::PaintFocusRect(TCanvas* canvas) {
  const TRect c = ClientRect();
  const int m = focusedRectMargin_;
  canvas->DrawFocusRect(Rect(c.left + m, c.top + m, c.right - m, c.bottom - m));
}

void TPbCustomButton::PaintBorder(TCanvas* canvas) {
  // A clear brush makes Rectangle draw the outline alone; a solid one would fill over the picture.
  canvas->Brush()->SetStyle(bsClear);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(Enabled() ? TColor(0x000000) : TColor(0x808080));
  const TRect r = ClientRect();
  canvas->Rectangle(r);
}

// False makes Paint skip the picture, so the plain class shows background, border, focus rectangle
// and caption.
bool TPbCustomButton::GetStatePicture(TPicture*) { return false; }

// ---- mouse, keys and messages ----

void TPbCustomButton::StopRepeat() { repeatTimer_.reset(); }

void TPbCustomButton::RepeatTick(TObject*) {
  if (OnMouseContinuouslyDown) OnMouseContinuouslyDown(this);
}

void TPbCustomButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    pressed_ = true;
    if (!repeatTimer_) {
      // The timer has no owner component, so repeatTimer_ alone frees it. It stays disabled until
      // callback and interval are set, so that it does not start with other settings.
      repeatTimer_ = std::make_unique<TTimer>(nullptr);
      repeatTimer_->SetEnabled(false);
      repeatTimer_->OnTimer = [this](TObject* s) { RepeatTick(s); };
      // A negative interval is raised to 0 before the cast; -1 would otherwise become 4294967295
      // milliseconds.
      repeatTimer_->SetInterval(static_cast<uint32_t>(std::max(repeatInterval_, 0)));
      repeatTimer_->SetEnabled(true);
    }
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

void TPbCustomButton::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  // While the button is held the mouse is captured, so positions outside arrive here too. Leaving
  // the face takes back the pressed look; a position exactly at Width() or Height() still counts
  // as inside.
  if (x < 0 || y < 0 || x > Width() || y > Height()) {
    hover_ = false;
    pressed_ = false;
    Repaint();
  }
}

void TPbCustomButton::Click() {
  // Clicks from the dialog keys and from a released key arrive with pressed_ already false or
  // never set, and then there is no press to end.
  if (pressed_) {
    StopRepeat();
    pressed_ = false;
    Repaint();
  }
  // The modal result is set before the inherited Click runs the click handler, so the handler can
  // still replace it.
  if (TCustomForm* form = GetParentForm()) form->SetModalResult(modalResult_);
  TCustomControl::Click();
}

void TPbCustomButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) return;
      hover_ = true;
      Repaint();
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      hover_ = false;
      pressed_ = false;
      StopRepeat();
      Repaint();
      if (OnMouseExit) OnMouseExit(this);
      return;
    case WM_KEYDOWN:
      TCustomControl::Dispatch(m);
      // Space and Enter show the press on key down and click on key up, as the mouse does. The
      // repeat timer is not started here, so a held key does not fire OnMouseContinuouslyDown.
      if ((m.WParam == VK_SPACE || m.WParam == VK_RETURN) && Focused() && Enabled()) {
        pressed_ = true;
        Repaint();
      }
      return;
    case WM_KEYUP:
      TCustomControl::Dispatch(m);
      // Requiring pressed_ ignores a key released here but pressed while another control had the
      // focus.
      if ((m.WParam == VK_SPACE || m.WParam == VK_RETURN) && Focused() && pressed_ && Enabled()) {
        pressed_ = false;
        Repaint();
        Click();
      }
      return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      // A message that PbDialogMessage leaves alone goes on to the inherited handling after the
      // switch; for the others the lambda has already run it where it was needed.
      if (!PbDialogMessage(this, m, cancel_, default_, active_, caption_, [&] { TCustomControl::Dispatch(m); })) break;
      if (m.Msg == CM_FOCUSCHANGED) Repaint();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::Dispatch(m);
      Repaint();
      return;
    case WM_ERASEBKGND:
      // Paint covers every pixel; erasing first would only flicker.
      m.Result = 1;
      return;
    case CM_FONTCHANGED:
      Canvas()->SetFont(Font());
      Repaint();
      return;
    case CM_TEXTCHANGED: SetCaption(GetText()); return;
    default: break;
  }
  TCustomControl::Dispatch(m);
}

}  // namespace controls
