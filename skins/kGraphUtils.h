#pragma once
// What all skin painting shares: 24-bit bottom-up pixels reached through
// scan-line addresses, the two pixel-access helpers every per-pixel loop of
// the engine runs through, the reference to a parent's painted image, and
// the two colours that stand in for a missing parent image.
//
// A colour is $00BBGGRR; a pixel is three bytes blue, green, red. Fuchsia
// ($00FF00FF) is the transparency key, and as a colour value it means "no
// colour: take the parent's pixels".
#include <cstdint>
#include <memory>

#include "platform/forms/Graphics.h"

namespace skins {

using forms::TColor;

inline constexpr TColor kSkinKeyColor = forms::clFuchsia;

// Where a control finds its parent's already painted image: the parent's
// cache bitmap and the control's top-left corner inside it. All zero means
// no parent image.
struct TBgCacheRef {
  forms::TBitmap* Bitmap = nullptr;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  bool Valid = false;
};

// Direct pixel access to one 24-bit bitmap.
class TskFast24 {
public:
  TskFast24() = default;
  ~TskFast24() = default;
  TskFast24(const TskFast24&) = delete;
  TskFast24& operator=(const TskFast24&) = delete;

  // False (and width 0) for a bitmap smaller than 2 x 2 pixels, and for one
  // that is not 24 bits per pixel, whose rows the three-byte stepping would
  // misread or overrun.
  bool BindBitmap(forms::TBitmap* bitmap);
  // The colour at (x, y) of the bound bitmap. No bounds check: callers
  // keep 0 <= x < Width() and 0 <= y < Height().
  TColor PixelAt(int x, int y) const {
    const uint8_t* p = line0_ + static_cast<intptr_t>(y) * rowDistance_ + x * 3;
    return static_cast<TColor>(p[0] << 16 | p[1] << 8 | p[2]);
  }

  forms::TBitmap* Bitmap() const { return bitmap_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Scan line 1 minus scan line 0: negative for bottom-up rows.
  intptr_t RowDistance() const { return rowDistance_; }
  uint8_t* Line0() const { return line0_; }
  // With it set, every change of the bound bitmap binds it again, so the
  // addresses follow a resized or reallocated picture.
  bool FollowChanges() const { return followChanges_; }
  void SetFollowChanges(bool on);

private:
  void Hook(forms::TBitmap* bitmap);
  forms::TBitmap* bitmap_ = nullptr;
  forms::TBitmap* hooked_ = nullptr;
  // The change handlers left in bitmaps hold this weakly, so a bitmap that
  // outlives the helper, or one it no longer binds, calls nothing.
  std::shared_ptr<TskFast24*> self_ = std::make_shared<TskFast24*>(this);
  int32_t width_ = 0;
  int32_t height_ = 0;
  intptr_t rowDistance_ = 0;
  bool followChanges_ = false;
  uint8_t* line0_ = nullptr;
};

// Blends a source bitmap into a destination bitmap byte by byte:
// d' = (d * a + s * (255 - a) + 127) >> 8 for weight a. By that formula a
// weight of 255 turns a byte of 255 into 254, and weight 0 gives the source
// less up to one step; the painting built on it follows the formula, not
// exact ends.
class TskFastSum24 {
public:
  // False when either bitmap is smaller than 2 x 2 (or not 24 bits).
  bool BindPair(forms::TBitmap* source, forms::TBitmap* destination);
  // Blends the source area into the destination area, the source moved by
  // (SrcLeft - DstLeft) columns and (SrcBottom - DstBottom) rows. Pixels
  // whose source or destination would fall outside its bitmap are left
  // alone.
  void BlendArea();

  forms::TBitmap* Source = nullptr;
  forms::TBitmap* Destination = nullptr;
  int32_t Width = 0;   // the smaller of the two widths
  int32_t Height = 0;  // the smaller of the two heights
  uint8_t* SrcLine0 = nullptr;
  uint8_t* DstLine0 = nullptr;
  intptr_t SrcRowDistance = 0;
  intptr_t DstRowDistance = 0;
  // Only the low byte counts.
  TColor Alpha = 0;
  // Right and bottom exclusive.
  int32_t DstLeft = 0, DstTop = 0, DstRight = 0, DstBottom = 0;
  int32_t SrcLeft = 0, SrcTop = 0, SrcRight = 0, SrcBottom = 0;

private:
  int32_t srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
};

// Moves each channel toward the colour's grey value by `percent` (0 keeps
// the colour); the high byte stays.
TColor DesaturateColor(TColor color, int32_t percent);
// Turns the colour's hue (HSV) by `degrees`; greys stay as they are. A
// turn to below zero degrees goes round the circle, as the painters of
// every other angle do.
TColor RotateHue(TColor color, int32_t degrees);

// The shared instances: process-wide and not re-entrant, GUI thread only.
TskFast24& skFast24();
TskFastSum24& skFastSum24();

// The colour transparent areas of a control take when the parent has no
// cache image, and the colour of key pixels of border images and of strips
// a masked texture leaves uncovered. Both are fuchsia except while a
// routine that set them runs; it sets them back before it returns.
extern TColor ParentBackColor;
extern TColor BorderBackColor;

}  // namespace skins
