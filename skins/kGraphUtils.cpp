#include "skins/kGraphUtils.h"

#include <algorithm>

namespace skins {

using forms::TBitmap;

TColor ParentBackColor = kSkinKeyColor;
TColor BorderBackColor = kSkinKeyColor;

TskFast24& skFast24() {
  static TskFast24 instance;
  return instance;
}

TskFastSum24& skFastSum24() {
  static TskFastSum24 instance;
  return instance;
}

namespace {

bool Bindable(TBitmap* bitmap) {
  return bitmap && bitmap->Width() >= 2 && bitmap->Height() >= 2 && bitmap->PixelFormat() == forms::pf24bit;
}

intptr_t RowDistanceOf(TBitmap* bitmap) {
  return static_cast<uint8_t*>(bitmap->ScanLine(1)) - static_cast<uint8_t*>(bitmap->ScanLine(0));
}

}  // namespace

bool TskFast24::BindBitmap(TBitmap* bitmap) {
  if (!Bindable(bitmap)) {
    width_ = 0;
    return false;
  }
  bitmap_ = bitmap;
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  line0_ = static_cast<uint8_t*>(bitmap->ScanLine(0));
  rowDistance_ = RowDistanceOf(bitmap);
  if (followChanges_) Hook(bitmap);
  return true;
}

void TskFast24::SetFollowChanges(bool on) {
  followChanges_ = on;
  if (on && bitmap_ && width_ > 0) Hook(bitmap_);
}

void TskFast24::Hook(TBitmap* bitmap) {
  if (hooked_ == bitmap) return;
  hooked_ = bitmap;
  std::weak_ptr<TskFast24*> weak = self_;
  auto previous = bitmap->OnChange;
  bitmap->OnChange = [weak, previous, bitmap](forms::TObject* sender) {
    if (previous) previous(sender);
    if (auto self = weak.lock()) {
      TskFast24* fast = *self;
      if (fast->followChanges_ && fast->bitmap_ == bitmap) fast->BindBitmap(bitmap);
    }
  };
}

bool TskFastSum24::BindPair(TBitmap* source, TBitmap* destination) {
  if (!Bindable(source) || !Bindable(destination)) return false;
  Source = source;
  Destination = destination;
  srcWidth_ = source->Width();
  srcHeight_ = source->Height();
  dstWidth_ = destination->Width();
  dstHeight_ = destination->Height();
  Width = std::min(srcWidth_, dstWidth_);
  Height = std::min(srcHeight_, dstHeight_);
  SrcLine0 = static_cast<uint8_t*>(source->ScanLine(0));
  DstLine0 = static_cast<uint8_t*>(destination->ScanLine(0));
  SrcRowDistance = RowDistanceOf(source);
  DstRowDistance = RowDistanceOf(destination);
  return true;
}

void TskFastSum24::BlendArea() {
  if (!SrcLine0 || !DstLine0) return;
  const uint32_t a = static_cast<uint32_t>(Alpha) & 0xFF;
  const int32_t dx = SrcLeft - DstLeft;
  const int32_t dy = SrcBottom - DstBottom;
  // The area is cut to the columns and rows that lie inside both bitmaps;
  // an area larger than either would otherwise read or write past a row.
  const int32_t left = std::max({DstLeft, 0, -dx});
  const int32_t right = std::min({DstRight, dstWidth_, srcWidth_ - dx});
  const int32_t top = std::max({DstTop, 0, -dy});
  const int32_t bottom = std::min({DstBottom, dstHeight_, srcHeight_ - dy});
  if (left >= right || top >= bottom) return;
  for (int32_t y = bottom - 1; y >= top; --y) {
    uint8_t* d = DstLine0 + static_cast<intptr_t>(y) * DstRowDistance;
    const uint8_t* s = SrcLine0 + static_cast<intptr_t>(y + dy) * SrcRowDistance;
    for (int32_t i = right * 3 - 1; i >= left * 3; --i) {
      const uint32_t v = (d[i] * a + s[i + dx * 3] * (255 - a) + 127) >> 8;
      d[i] = static_cast<uint8_t>(v);
    }
  }
}

}  // namespace skins
