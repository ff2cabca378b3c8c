#pragma once
// Drawing Windows metafiles into the component's image buffer. Standard
// metafiles (WMF, with or without the placeable header) and enhanced ones
// (EMF) are drawn by the metafile helper, a separate process under limits
// (ikmetafileHelper.h): the libraries that play them end, hang or exhaust
// the process on crafted files. The program reads the headers itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ikdefs.h"

namespace imaging {

class TIKBitmap;
class TIOParamsVals;

struct TIKMetafileInfo {
  bool Enhanced = false;
  // The metafile's own size in pixels at 96 per inch.
  int32_t Width = 0;
  int32_t Height = 0;
};

// Reads the size from a metafile's header (a standard metafile without the
// placeable frame is measured by the helper); false when the bytes are no
// metafile this system recognises or claim a size no picture has.
bool ReadMetafileInfo(const uint8_t* data, size_t size, TIKMetafileInfo& info);

// Draws the metafile stretched over width x height pixels (at most 16000 a
// side) onto `bitmap` (made ikRGB24 of that size, filled with `background`
// first). With `drawnOn`, the same drawing also tells where the picture
// drew: one byte a pixel, rows top down, 255 where it drew and 0 where the
// background shows. False with the reason in `reason` when nothing could
// be drawn: the helper refused the file, failed or is missing. A standard
// metafile without the placeable frame is drawn over the box its records
// cover; records the libraries do not know are left out.
bool DrawMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height, TRGB background, TIKBitmap& bitmap,
                  std::string* reason = nullptr, std::vector<uint8_t>* drawnOn = nullptr);

// The size the metafile last imported claims; a thumbnail draws it smaller.
void MetafileOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height);

}  // namespace imaging
