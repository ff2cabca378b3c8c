/*
 * Works out a metafile's kind and pixel size from its header bytes alone, and packs and unpacks
 * the fixed little-endian headers that travel over the helper's pipes. Each encoder writes 32-bit
 * words at the offsets its decoder reads, so the two must change together. The decoders treat the
 * other side's bytes as unchecked: magic, ranges and, for an answer, agreement with the request
 * are tested before a header is accepted.
 */
#include "imaging/metafile/MetafileFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/ByteOrder.h"

namespace imaging::metafile {

namespace {

// Metafile records are little-endian.
constexpr auto U16 = rtl::LeU16;
constexpr auto U32 = rtl::LeU32;
constexpr auto Put32 = rtl::PutLe32;
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;

// A size in pixels, rounded, when it is one a picture may claim.
bool Side(double pixels, int32_t& out) {
  // Written as a negated test so that a NaN fails too; the bound also keeps the rounded value
  // within int32_t. Zero passes, so an empty frame has size 0.
  if (!(pixels >= 0 && pixels < kMaxMeasured)) return false;
  out = static_cast<int32_t>(std::lround(pixels));
  return true;
}

}  // namespace

// Kind is set last on every path: after a false return it is still None, though other fields may
// already be filled.
bool ReadHeader(const uint8_t* data, size_t size, THeaderInfo& info) {
  info = THeaderInfo{};
  if (!data) return false;
  // A standard metafile cannot match here: its 9 in the second 16-bit word makes the first 32-bit
  // word larger than 1.
  if (size >= 88 && U32(data) == 1 && U32(data + 40) == kEmfSignature) {
    for (int i = 0; i < 4; ++i) {
      info.Bounds[i] = I32(data + 8 + 4 * i);
      info.Frame[i] = I32(data + 24 + 4 * i);
    }
    for (int i = 0; i < 2; ++i) {
      info.DevicePixels[i] = I32(data + 72 + 4 * i);
      info.DeviceMillimetres[i] = I32(data + 80 + 4 * i);
    }
    // The picture frame is in hundredths of a millimetre.
    const double w = (static_cast<double>(info.Frame[2]) - info.Frame[0]) * 96.0 / 2540.0;
    // Widened before subtracting, as the difference of two int32_t may overflow. A frame 21000
    // wide gives 21000 * 96 / 2540 = 793.7, so 794 pixels; a reversed frame comes out negative and
    // is refused.
    const double h = (static_cast<double>(info.Frame[3]) - info.Frame[1]) * 96.0 / 2540.0;
    if (!Side(w, info.Width) || !Side(h, info.Height)) return false;
    info.Kind = TKind::Enhanced;
    return true;
  }
  const bool placeable = size >= 22 && U32(data) == kPlaceableKey;
  const uint8_t* header = placeable ? data + 22 : data;
  const size_t left = placeable ? size - 22 : size;
  if (left < 18 || U16(header) > 2 || U16(header + 2) != 9) return false;
  // The player sizes its record buffer from the header's largest record,
  // before reading any: a record longer than the file is refused here.
  const uint64_t largestRecord = uint64_t{U32(header + 12)} * 2;
  // The field counts 16-bit words; doubled in 32 bits, 0x80000001 would wrap to 2 and pass.
  if (largestRecord > left) return false;
  if (!placeable) {
    info.Kind = TKind::Standard;
    return true;
  }
  info.Left = static_cast<int16_t>(U16(data + 6));
  info.Top = static_cast<int16_t>(U16(data + 8));
  info.Right = static_cast<int16_t>(U16(data + 10));
  info.Bottom = static_cast<int16_t>(U16(data + 12));
  info.Inch = U16(data + 14);
  if (info.Inch == 0) return false;
  // Swapped edges are accepted here: 2880 units at 1440 per inch are 192 pixels either way round.
  const double w = std::abs(info.Right - info.Left) * 96.0 / info.Inch;
  const double h = std::abs(info.Bottom - info.Top) * 96.0 / info.Inch;
  if (!Side(w, info.Width) || !Side(h, info.Height)) return false;
  info.Kind = TKind::Placeable;
  return true;
}

void EncodeRequest(const TRequest& request, uint8_t* header) {
  Put32(header, kRequestMagic);
  Put32(header + 4, static_cast<uint32_t>(request.Op));
  Put32(header + 8, static_cast<uint32_t>(request.Width));
  Put32(header + 12, static_cast<uint32_t>(request.Height));
  Put32(header + 16, request.Background);
  Put32(header + 20, request.Size);
}

bool DecodeRequest(const uint8_t* header, TRequest& request) {
  if (U32(header) != kRequestMagic) return false;
  const uint32_t op = U32(header + 4);
  if (op < static_cast<uint32_t>(TOp::Measure) || op > static_cast<uint32_t>(TOp::DrawWithAlpha)) return false;
  request.Op = static_cast<TOp>(op);
  request.Width = I32(header + 8);
  request.Height = I32(header + 12);
  request.Background = U32(header + 16) & 0xFFFFFFu;
  request.Size = U32(header + 20);
  if (request.Size == 0 || request.Size > kMaxMetafileBytes) return false;
  // A measure request's width and height are not checked, since it draws nothing.
  if (Draws(request.Op) &&
      (request.Width < 1 || request.Width > kMaxSide || request.Height < 1 || request.Height > kMaxSide))
    return false;
  return true;
}

void EncodeResponse(const TResponse& response, uint8_t* header) {
  Put32(header, kResponseMagic);
  Put32(header + 4, response.Status);
  Put32(header + 8, static_cast<uint32_t>(response.Width));
  Put32(header + 12, static_cast<uint32_t>(response.Height));
}

bool DecodeResponse(const uint8_t* header, const TRequest& asked, TResponse& response) {
  if (U32(header) != kResponseMagic) return false;
  response.Status = U32(header + 4);
  response.Width = I32(header + 8);
  response.Height = I32(header + 12);
  // Here the width is a signal number, 1 to 64, not a size.
  if (response.Status == stFailed) return response.Width > 0 && response.Width < 65 && response.Height == 0;
  if (response.Status != stOk) {
    return response.Status <= stTooLarge && response.Width == 0 && response.Height == 0;
  }
  // The exact match bounds the pixel bytes the reader then expects by what it asked for.
  if (Draws(asked.Op)) return response.Width == asked.Width && response.Height == asked.Height;
  return response.Width >= 0 && response.Width < kMaxMeasured && response.Height >= 0 && response.Height < kMaxMeasured;
}

}  // namespace imaging::metafile
