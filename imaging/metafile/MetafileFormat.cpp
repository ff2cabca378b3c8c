#include "imaging/metafile/MetafileFormat.h"

#include "imaging/metafile/MetafileBitmaps.h"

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
  if (!(pixels >= 0 && pixels < kMaxMeasured)) return false;
  out = static_cast<int32_t>(std::lround(pixels));
  return true;
}

// Replaces the markup characters of `count` characters of `width` bytes
// each at `at` (when they lie in the record) by spaces.
void Unmark(uint8_t* record, uint32_t recordSize, uint64_t at, uint64_t count, int width) {
  if (at > recordSize || count > (recordSize - at) / width) return;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* c = record + at + i * width;
    const uint32_t ch = width == 2 ? U16(c) : c[0];
    if (ch == '<' || ch == '>' || ch == '&' || ch == '"' || ch == '\'') {
      c[0] = ' ';
      if (width == 2) c[1] = 0;
    }
  }
}

}  // namespace

bool ReadHeader(const uint8_t* data, size_t size, THeaderInfo& info) {
  info = THeaderInfo{};
  if (!data) return false;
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
  const double w = std::abs(info.Right - info.Left) * 96.0 / info.Inch;
  const double h = std::abs(info.Bottom - info.Top) * 96.0 / info.Inch;
  if (!Side(w, info.Width) || !Side(h, info.Height)) return false;
  info.Kind = TKind::Placeable;
  return true;
}

std::vector<uint8_t> CheckedEnhancedRecords(const uint8_t* data, size_t size) {
  THeaderInfo info;
  if (!ReadHeader(data, size, info) || info.Kind != TKind::Enhanced) return {};
  const uint32_t headerSize = U32(data + 4);
  if (headerSize < 88 || headerSize % 4 || headerSize > size) return {};
  std::vector<uint8_t> out(data, data + headerSize);
  size_t at = headerSize;
  uint32_t records = 1;
  size_t bitmapBudget = kMaxPlainBitmapBytes;
  for (;;) {
    if (size - at < 8) return {};
    const uint32_t type = U32(data + at), length = U32(data + at + 4);
    // A record shorter than its own type and length would be read again and
    // again by the converter.
    if (length < 8 || length % 4 || length > size - at) return {};
    const size_t start = out.size();
    if (CarriesBitmap(type)) {
      // The converter's own bitmap reader reads outside crafted bitmaps:
      // a bitmap this system does not read is left out.
      records += AppendPlainBitmapRecord(type, data + at, length, bitmapBudget, out);
      at += length;
      continue;
    }
    ++records;
    out.insert(out.end(), data + at, data + at + length);
    uint8_t* record = out.data() + start;
    switch (type) {
      case 83:    // text, one byte a character
      case 84: {  // text, two bytes a character
        if (length >= 52) Unmark(record, length, U32(record + 48), U32(record + 44), type == 84 ? 2 : 1);
        break;
      }
      case 82:  // a font: the face name of 32 characters after the other fields
        if (length >= 12 + 28 + 64) Unmark(record, length, 12 + 28, 32, 2);
        break;
      default: break;
    }
    at += length;
    if (type == 14) break;  // end of file
  }
  // The header counts what the copy holds.
  Put32(out.data() + 48, static_cast<uint32_t>(out.size()));
  Put32(out.data() + 52, records);
  return out;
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
  if (op != static_cast<uint32_t>(TOp::Measure) && op != static_cast<uint32_t>(TOp::Draw)) return false;
  request.Op = static_cast<TOp>(op);
  request.Width = I32(header + 8);
  request.Height = I32(header + 12);
  request.Background = U32(header + 16) & 0xFFFFFFu;
  request.Size = U32(header + 20);
  if (request.Size == 0 || request.Size > kMaxMetafileBytes) return false;
  if (request.Op == TOp::Draw &&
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
  if (response.Status != stOk) {
    return response.Status <= stTooLarge && response.Width == 0 && response.Height == 0;
  }
  if (asked.Op == TOp::Draw) return response.Width == asked.Width && response.Height == asked.Height;
  return response.Width >= 0 && response.Width < kMaxMeasured && response.Height >= 0 && response.Height < kMaxMeasured;
}

}  // namespace imaging::metafile
