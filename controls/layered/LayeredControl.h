#pragma once
// What the layered button and label share. Their own child window only takes
// input; their look is drawn with GDI+ into the layered form's memory surface
// (state fonts, an anti-aliased caption, a translucent focus rectangle), and
// after each paint the whole surface goes to the screen again.
#include <memory>

#include "controls/layered/LayeredUtils.h"
#include "controls/layered/LayeredWnd.h"
#include "platform/forms/Controls.h"

namespace controls {

class TLayeredControl : public forms::TCustomControl, public ILayeredChild {
public:
  ~TLayeredControl() override;

  const forms::String& Caption() const { return caption_; }
  void SetCaption(const forms::String& s);
  TAlignment TextAlign() const { return textAlign_; }
  void SetTextAlign(TAlignment v) { Change(textAlign_, v); }
  int TextX() const { return textX_; }
  void SetTextX(int v) { Change(textX_, v); }
  int TextY() const { return textY_; }
  void SetTextY(int v) { Change(textY_, v); }
  bool MultiLines() const { return multiLines_; }
  void SetMultiLines(bool v) { Change(multiLines_, v); }
  bool DrawFocused() const { return drawFocused_; }
  void SetDrawFocused(bool v) { Change(drawFocused_, v); }
  int FocusedRectMargin() const { return focusedRectMargin_; }
  virtual void SetFocusedRectMargin(int v) { Change(focusedRectMargin_, v); }
  forms::TFont* FontMouseHover() const { return fontMouseHover_.get(); }
  void SetFontMouseHover(forms::TFont* f);
  forms::TFont* FontMouseDown() const { return fontMouseDown_.get(); }
  void SetFontMouseDown(forms::TFont* f);
  forms::TFont* FontDisabled() const { return fontDisabled_.get(); }
  void SetFontDisabled(forms::TFont* f);
  // The form drawn into; the form sets it on each composition.
  TfrmLayered* LayeredParent() const { return layeredParent_; }
  void SetLayeredParent(TfrmLayered* form) override { layeredParent_ = form; }
  // The constant alpha of the last push (the form's BlendAlpha then).
  uint8_t BlendAlpha() const { return blend_.SourceConstantAlpha; }

  bool Hovered() const { return hover_; }
  bool Pressed() const { return pressed_; }

  void SetEnabled(bool enabled) override;
  // Takes the form's opacity, draws into its surface and pushes it.
  void Repaint();
  void PaintLayered() override { Repaint(); }

  forms::TNotifyEvent OnMouseExit;

protected:
  // shiftWhenPressed: the caption moves one pixel right and down while the
  // control is held.
  TLayeredControl(forms::TComponent* owner, TAlignment textAlign, bool drawFocused, bool shiftWhenPressed);

  virtual void FontChangedHook();
  virtual void CaptionChangedHook();
  virtual void RestoreOwnArea();
  virtual void PaintLayeredCaption(win::Gdiplus::Graphics* g, const forms::String& text);
  virtual void PaintLayeredFocus(win::Gdiplus::Graphics* g);
  // What comes under the focus rectangle and the caption (the button's
  // picture).
  virtual void PaintLayeredFace(win::Gdiplus::Graphics*) {}
  virtual bool FocusShown() const;

  void Paint() override;
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseMove(forms::TShiftState shift, int x, int y) override;
  void Dispatch(forms::TMessage& m) override;

  // Stores a changed value and paints again; an equal value does nothing.
  template <class T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = value;
    Repaint();
  }
  bool Outside(int x, int y) const { return x < 0 || y < 0 || x > Width() || y > Height(); }

  bool hover_ = false;
  bool pressed_ = false;
  int focusedRectMargin_ = 2;

private:
  forms::TFont* StateFont() const;
  void Push();

  forms::String caption_;
  TAlignment textAlign_;
  int textX_ = 0, textY_ = 0;
  bool multiLines_ = false;
  bool drawFocused_;
  bool shiftWhenPressed_;
  std::unique_ptr<forms::TFont> fontMouseHover_;
  std::unique_ptr<forms::TFont> fontMouseDown_;
  std::unique_ptr<forms::TFont> fontDisabled_;
  TfrmLayered* layeredParent_ = nullptr;
  win::BLENDFUNCTION blend_{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
};

}  // namespace controls
