/*
 * Holds the process-wide skin variables and computes the colour a child gets when its parent shows
 * through.
 */
#include "skins/kConst.h"

#include <algorithm>

#include "skins/kGraphUtils.h"

namespace skins {

win::UINT SM_SKINCMD = kSkinCmdMessage;
bool SavedShowHint = false;
forms::TControl* MenuOpenControl = nullptr;

TBgCacheRef& SharedBgCacheRef() {
  static TBgCacheRef ref;
  return ref;
}

TColor MixSkinBgColor(int32_t transparency, TColor parent, TColor own) {
  const int32_t t = std::clamp<int32_t>(transparency, 0, 256);
  TColor result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t p = (parent >> shift) & 0xFF;
    const int32_t c = (own >> shift) & 0xFF;
    // With transparency 64, parent channel 200 and own 100: (64 * 100 + 25600) >> 8 = 125.
    const int32_t mixed = std::clamp((t * (p - c) + c * 256) >> 8, 0, 255);
    result |= mixed << shift;
  }
  return result;
}

}  // namespace skins
