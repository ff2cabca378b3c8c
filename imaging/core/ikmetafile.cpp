/*
 * Reads a metafile's size and draws it into a bitmap, leaving the playing of its records to the
 * helper process. Both paths check the header and byte count here before a request goes out
 * through ExchangeWithMetafileHelper. Sizing asks the helper only for a standard metafile without
 * a frame. Drawing always does, then unpacks the returned 32-bit words into 24-bit rows and, on
 * request, an opacity plane.
 */
#include "imaging/core/ikmetafile.h"

#include <string.h>

#include <exception>
#include <vector>

#include "imaging/core/ikmetafileHelper.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/metafile/MetafileFormat.h"

namespace imaging {

using namespace metafile;

namespace {

// For stFailed the Width field carries a signal number, not a size: 11 gives "signal 11,
// Segmentation fault".
std::string StatusText(const TResponse& response) {
  switch (response.Status) {
    case stFailed:
      return "the metafile libraries failed while drawing it (signal " + std::to_string(response.Width) + ", " +
             strsignal(response.Width) + ")";
    case stMalformedRequest: return "the metafile helper did not understand the request";
    case stNotMetafile: return "the file's records are malformed";
    case stRefused: return "the metafile libraries drew nothing";
    case stTooLarge: return "the picture is larger than the metafile helper may draw";
    default: return "the metafile helper answered " + std::to_string(response.Status);
  }
}

}  // namespace

// Info is reset first, so a failure leaves no size from an earlier file, though Enhanced may
// already be set.
bool ReadMetafileInfo(const uint8_t* data, size_t size, TIKMetafileInfo& info) {
  info = TIKMetafileInfo{};
  THeaderInfo header;
  if (!ReadHeader(data, size, header) || size > kMaxMetafileBytes) return false;
  info.Enhanced = header.Kind == TKind::Enhanced;
  if (header.Kind != TKind::Standard) {
    info.Width = header.Width;
    info.Height = header.Height;
    return true;
  }
  // Without a frame the size is that of what the records draw, which only
  // playing them measures.
  TRequest request;
  request.Op = TOp::Measure;
  request.Size = static_cast<uint32_t>(size);
  TResponse response;
  std::vector<uint32_t> none;
  std::string reason;
  if (!ExchangeWithMetafileHelper(request, data, response, none, reason)) {
    IKDebugOutput.load()(("Metafile not measured: " + reason).c_str());
    return false;
  }
  // A successful exchange only means a well-formed answer arrived; the status tells whether the
  // file could be measured.
  if (response.Status != stOk) return false;
  info.Width = response.Width;
  info.Height = response.Height;
  return true;
}

bool DrawMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height, TRGB background, TIKBitmap& bitmap,
                  std::string* reason, std::vector<uint8_t>* drawnOn) {
  std::string why;
  // Returns false so that each failing check can report and leave in one statement; a caller may
  // pass no reason.
  auto fail = [&](std::string text) {
    if (reason) *reason = std::move(text);
    return false;
  };
  THeaderInfo header;
  if (!data || !ReadHeader(data, size, header) || size > kMaxMetafileBytes) return fail("no metafile");
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is not drawn");
  TRequest request;
  request.Op = drawnOn ? TOp::DrawWithAlpha : TOp::Draw;
  request.Width = width;
  request.Height = height;
  // Packed as 0x00RRGGBB: red 255, green 128, blue 64 become 0xFF8040.
  request.Background = uint32_t{background.r} << 16 | uint32_t{background.g} << 8 | background.b;
  request.Size = static_cast<uint32_t>(size);
  TResponse response;
  std::vector<uint32_t> pixels;
  try {
    if (!ExchangeWithMetafileHelper(request, data, response, pixels, why)) return fail(why);
    if (response.Status != stOk) return fail(StatusText(response));
    // Allocated only after the helper has drawn, so a refused file leaves the caller's bitmap as
    // it was.
    bitmap.Allocate(width, height, ikRGB24);
    if (drawnOn) drawnOn->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::exception& e) {
    // No memory, or a raster larger than this load allows.
    return fail(std::string("the picture was not kept: ") + e.what());
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
    const uint32_t* in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      // The low byte is blue and goes first: 0x00FF8040 is stored as 40, 80, FF.
      row[3 * x] = static_cast<uint8_t>(in[x]);
      row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
    }
    // With DrawWithAlpha the top byte of each word holds the opacity, which the 24-bit row has no
    // room for.
    if (drawnOn) {
      uint8_t* opacity = drawnOn->data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int32_t x = 0; x < width; ++x) opacity[x] = static_cast<uint8_t>(in[x] >> 24);
    }
  }
  return true;
}

// Only copies what params holds; no metafile is read here.
void MetafileOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height) {
  width = params.MetafileOriginalWidth;
  height = params.MetafileOriginalHeight;
}

}  // namespace imaging
