#pragma once
// Drawing Windows metafiles into the component's image buffer. Standard
// metafiles (WMF, with or without the placeable header) are played by
// libwmf; enhanced metafiles (EMF) are measured from their header, but
// no library of this system draws them, so their drawing is refused.
#include <cstddef>
#include <cstdint>

#include "imaging/core/ikdefs.h"

namespace imaging {

class TIKBitmap;

struct TIKMetafileInfo {
  bool Enhanced = false;
  // The metafile's own size in pixels at 96 per inch.
  int32_t Width = 0;
  int32_t Height = 0;
};

// Reads the size from a metafile's header; false when the bytes are no
// metafile this system recognises.
bool ReadMetafileInfo(const uint8_t* data, size_t size, TIKMetafileInfo& info);

// Draws the metafile stretched over width x height pixels onto `bitmap`
// (made ikRGB24 of that size, filled with `background` first). False when
// nothing could be drawn: an enhanced metafile or one the player refuses.
// A standard metafile without the placeable frame is drawn over the box
// its records cover; records the player does not know are left out.
bool DrawMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height, TRGB background, TIKBitmap& bitmap);

}  // namespace imaging
