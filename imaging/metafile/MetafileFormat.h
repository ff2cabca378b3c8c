#pragma once
// What the program and its metafile drawing helper share: the headers of
// standard and enhanced metafiles as far as their size goes and the
// messages the two exchange over the helper's pipes. No library is
// involved: the program reads these bytes itself and decides the size
// before the helper draws anything. The helper's walk over enhanced records
// (MetafileRecords.h) and its confinement (MetafileConfine.h) are its own.
#include <cstddef>
#include <cstdint>

namespace imaging::metafile {

// The largest side of a drawn metafile.
inline constexpr int32_t kMaxSide = 16000;
// The most pixels a metafile loaded at its own size is drawn with: 4
// megapixels (2048 x 2048, an A4 page at some 200 per inch), its shape
// kept. A file of 150 bytes may claim 16000 x 16000 pixels, which would
// cost the helper 40 s of CPU time and the program a gigabyte; a size the
// caller asks for is drawn as asked, up to kMaxSide a side.
inline constexpr int64_t kMostOwnSizePixels = int64_t{1} << 22;
// The largest size a metafile may claim, in pixels on a side; larger
// claims are no picture.
inline constexpr int32_t kMaxMeasured = 1000000;
// A metafile larger than this is no picture anyone hands over.
inline constexpr uint32_t kMaxMetafileBytes = uint32_t{256} << 20;

enum class TKind : uint8_t { None, Standard, Placeable, Enhanced };

struct THeaderInfo {
  TKind Kind = TKind::None;
  // The size in pixels at 96 per inch; unknown (0) for a standard metafile
  // without the placeable header, whose size is that of what its records
  // draw, which only playing them measures.
  int32_t Width = 0;
  int32_t Height = 0;
  // Placeable: the frame in the records' logical units and their units per
  // inch.
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint16_t Inch = 0;
  // Enhanced: the picture frame in hundredths of a millimetre, the bounds
  // in reference-device pixels, and the reference device's size in pixels
  // and millimetres.
  int32_t Frame[4] = {};
  int32_t Bounds[4] = {};
  int32_t DevicePixels[2] = {};
  int32_t DeviceMillimetres[2] = {};
};

// Reads a metafile's header; false when the bytes are no metafile this
// system draws or claim a size no picture has.
bool ReadHeader(const uint8_t* data, size_t size, THeaderInfo& info);

// ---------------------------------------------------------------------------
// The helper's messages. Requests and answers are a fixed little-endian
// header followed by bytes: the metafile for a request, the picture's
// pixels (0xAARRGGBB words, rows top down) for an answer to a drawing.
// The colours are drawn over the background either way; a drawing with
// its opacity says in AA where it drew (255) and where it left the
// background (0), from the one drawing: the picture is not drawn again on
// a key colour. A plain drawing's AA is 0.

enum class TOp : uint32_t { Measure = 1, Draw = 2, DrawWithAlpha = 3 };

inline constexpr bool Draws(TOp op) { return op == TOp::Draw || op == TOp::DrawWithAlpha; }

enum TStatus : uint32_t {
  stOk = 0,
  stMalformedRequest = 1,
  stNotMetafile = 2,
  stRefused = 3,  // the libraries drew nothing
  stTooLarge = 4,
  // The libraries faulted while drawing; the answer's width holds the
  // signal, and the helper ends after it.
  stFailed = 5,
};

inline constexpr uint32_t kRequestMagic = 0x464D5856u;   // "VXMF"
inline constexpr uint32_t kResponseMagic = 0x524D5856u;  // "VXMR"
inline constexpr size_t kRequestHeaderSize = 24;
inline constexpr size_t kResponseHeaderSize = 16;

struct TRequest {
  TOp Op = TOp::Draw;
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t Background = 0;  // 0x00RRGGBB
  uint32_t Size = 0;        // the metafile's bytes that follow
};

struct TResponse {
  uint32_t Status = stOk;
  int32_t Width = 0;
  int32_t Height = 0;
};

void EncodeRequest(const TRequest& request, uint8_t* header);
// False for a header no request has: another magic, an unknown operation,
// a drawing size outside 1..kMaxSide, a metafile larger than the largest.
bool DecodeRequest(const uint8_t* header, TRequest& request);

void EncodeResponse(const TResponse& response, uint8_t* header);
// False unless the header answers `asked`: a drawing answers with exactly
// the size asked for, a measure with a size below kMaxMeasured; another
// status carries no size.
bool DecodeResponse(const uint8_t* header, const TRequest& asked, TResponse& response);

// The bytes of the pixels that follow an answer to `asked`.
inline size_t PixelBytes(const TResponse& response, const TRequest& asked) {
  if (response.Status != stOk || !Draws(asked.Op)) return 0;
  return static_cast<size_t>(response.Width) * static_cast<size_t>(response.Height) * 4;
}

}  // namespace imaging::metafile
