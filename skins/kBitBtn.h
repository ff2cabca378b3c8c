#pragma once
// The bitmap button with a skin link: a push button with a glyph (its own
// bitmap, or a picture of an image list), a latching Down state and a
// disabled-glyph treatment. With an active skin it paints its whole face
// (section, border with a window region, caption in the skin's colours,
// glyph, focus frame) and fades between states; without one it paints as
// the standard bitmap button (push frame, glyph cell for the state,
// caption beside it), and a picture of an image list is turned into a
// two-cell glyph (normal, disabled).
//
// The glyph routines of the bitmap buttons sit beside it.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/ImgList.h"
#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kControlSkin.h"
#include "skins/kFade.h"

namespace skins {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

using TBmpPaintEvent = std::function<void(forms::TObject* sender, forms::TBitmap* bitmap)>;

// The pictures an image list holds; 0 without a list.
int32_t ImageListCount(forms::TCustomImageList* list);
// Turns picture `index` of the list into a glyph of two cells, the second
// the disabled look; `numGlyphs` becomes 2. Nothing for an index the list
// does not hold.
void ImageListToGlyph(forms::TCustomImageList* list, int32_t index, forms::TBitmap* glyph, int32_t& numGlyphs,
                      TkDisabledGlyphKind disabledKind);

// The glyph's and the caption's places in a bitmap button, from its sizes.
struct TkBitBtnGeometry {
  int32_t Width = 0, Height = 0;  // the button (its client area)
  int32_t GlyphWidth = 0, GlyphHeight = 0;
  int32_t CaptionWidth = 0, CaptionHeight = 0;
  int32_t Margin = -1, Spacing = 4;
  bool ShowCaption = true;
  bool HasCaption = true;
  TButtonLayout Layout = blGlyphLeft;
  forms::TAlignment Alignment = forms::taCenter;
  bool Down = false;
};
forms::TPoint BitBtnGlyphPos(const TkBitBtnGeometry& g);
forms::TRect BitBtnCaptionRect(const TkBitBtnGeometry& g);

// Where the standard bitmap button puts its glyph and its caption within
// `client` (the face inside its frame): a caption and a glyph of the given
// sizes, laid out by Layout, Margin (-1 centres the block) and Spacing (-1
// spreads it); g.Width, g.Height and g.Alignment are not used.
struct TkStandardBitBtnPlaces {
  forms::TPoint Glyph;
  forms::TRect Caption;
};
TkStandardBitBtnPlaces StandardBitBtnPlaces(const forms::TRect& client, const TkBitBtnGeometry& g);

class TkBitBtn : public forms::TButton {
public:
  explicit TkBitBtn(forms::TComponent* owner);
  ~TkBitBtn() override;

  TkCommonData* SkinData() const { return skinData_.get(); }

  // The bitmap button's own properties.
  forms::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(forms::TBitmap* value);
  int32_t NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int32_t value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  // -1: the glyph and caption block is centred.
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t value);
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t value);

  forms::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(forms::TAlignment value);
  forms::TAlignment TextAlignment() const { return textAlignment_; }
  void SetTextAlignment(forms::TAlignment value);
  // Per cent (0..100) of the face that shows through an image-list glyph
  // in the normal state.
  int32_t Blend() const { return blend_; }
  void SetBlend(int32_t value);
  TkDisabledGlyphKind DisabledGlyphKind() const { return disabledGlyphKind_; }
  void SetDisabledGlyphKind(TkDisabledGlyphKind value);
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  int32_t FocusMargin() const { return focusMargin_; }
  void SetFocusMargin(int32_t value) { focusMargin_ = value; }
  bool Grayed() const { return grayed_; }
  void SetGrayed(bool value);
  int32_t ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int32_t value);
  forms::TCustomImageList* Images() const { return images_; }
  void SetImages(forms::TCustomImageList* value);
  bool ShowCaption() const { return showCaption_; }
  void SetShowCaption(bool value);
  bool ShowFocus() const { return showFocus_; }
  void SetShowFocus(bool value);
  bool DrawOverBorder() const { return drawOverBorder_; }
  void SetDrawOverBorder(bool value);
  int32_t TextOffset() const { return textOffset_; }
  void SetTextOffset(int32_t value);
  TskAnimatEvents AnimatEvents() const { return animatEvents_; }
  void SetAnimatEvents(TskAnimatEvents value) { animatEvents_ = value; }
  TBmpPaintEvent OnPaint;

  // 2 down, 1 hot or shown as default, 0.
  virtual int32_t CurrentState() const;
  bool ShowAsDefault() const { return look_.DefaultLook; }
  bool Skinned() const;
  // The layout inputs as the button stands.
  TkBitBtnGeometry Geometry();

  void WndProc(forms::TMessage& m) override;

protected:
  void Loaded() override;
  void Notification(forms::TComponent* component, forms::TOperation operation) override;
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;

private:
  forms::TSize GlyphSize() const;
  void RebuildGlyphFromImages();
  void PrepareCache();
  void PaintCaption();
  void PaintGlyph();
  void PaintWindowFromCache(win::HDC given);
  void PaintStandardFace(win::HDC dc);
  void StopFading() { StopFade(look_.Fade, skinData_.get()); }
  void RepaintNow();

  std::unique_ptr<TkCommonData> skinData_;
  std::unique_ptr<forms::TBitmap> glyph_;
  int32_t numGlyphs_ = 1;
  TButtonLayout layout_ = blGlyphLeft;
  int32_t margin_ = -1;
  int32_t spacing_ = 4;
  forms::TAlignment alignment_ = forms::taCenter;
  forms::TAlignment textAlignment_ = forms::taCenter;
  int32_t blend_ = 0;
  TkDisabledGlyphKind disabledGlyphKind_{dgBlended};
  TkDisabledKind disabledKind_{dkBlended};
  bool down_ = false;
  int32_t focusMargin_ = 1;
  bool grayed_ = false;
  int32_t imageIndex_ = -1;
  forms::TCustomImageList* images_ = nullptr;
  bool showCaption_ = true;
  bool showFocus_ = true;
  bool drawOverBorder_ = true;
  int32_t textOffset_ = 0;
  TskAnimatEvents animatEvents_{aeGlobalDef};
  TkButtonLook look_;
  int32_t paintedSpacing_ = 4;
};

// Whether the control is one of the skinned push buttons that take the
// default look from one another.
bool IsSkinPushButton(const forms::TControl* control);

}  // namespace skins
