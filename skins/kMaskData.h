#pragma once
// A skin's pictures: entries cut from the master bitmap or held as
// bitmaps of their own, and JPEG patterns.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "skins/kConst.h"

namespace skins {

class TkSkinManager;

// One picture entry.
struct TkMaskData {
  // The entry's own picture; null for a piece of the master bitmap.
  std::unique_ptr<forms::TBitmap> OwnBitmap;
  String SectionName;
  // The key the entry came from ("BORDERSMASK", "GLYPHMASK", "PATTERN"...).
  String ItemName;
  // The piece in the master bitmap, or the whole own bitmap.
  forms::TRect SourceRect{0, 0, 0, 0};
  // State frames side by side in the piece.
  int16_t StateCount = 0;
  // 0: fuchsia is the key; 1 or more: a mask lies below the picture.
  int16_t MaskMode = 0;
  int16_t CornerLimit = 0;
  int16_t StretchMode = 0;
  TskImgType ImageKind = itisaBorder;
  TkSkinManager* OwnerManager = nullptr;
  // Border widths of a nine-part border.
  int16_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
};
using TkMaskArray = std::vector<TkMaskData>;

// One JPEG texture.
struct TkPatternData {
  std::unique_ptr<forms::TJPEGImage> Image;
  String SectionName;
  String ItemName;
};
using TkPatternArray = std::vector<TkPatternData>;

// Pictures of this many pixels or more stay JPEG patterns; smaller ones
// are drawn into bitmaps once and become texture entries.
inline constexpr int64_t kLargePatternPixels = 90000;

}  // namespace skins
