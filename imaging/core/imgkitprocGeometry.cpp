/*
 * Flips, quarter-turns, stretches, resamples and freely rotates bitmaps. Flips and many of the
 * turns follow one path: ReadRaster copies the rows into a TRaster, a pure function builds a new
 * raster from it, and WriteRaster puts that back, reallocating the bitmap when its shape changed.
 * Resampling chooses a kernel by the source's pixel format and handles the alpha plane as a
 * separate picture afterwards. Rotation by any angle uses three shears for 24-bit pictures and a
 * backward lookup per target pixel for 1-bit ones, while other formats turn only by whole
 * quarters. Positive angles turn counter-clockwise.
 */
#include "imaging/core/imgkitprocGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"

namespace imaging {

namespace {

// A whole raster as top-down rows of RowLength bytes, so that bitmaps in
// the file location (one row mapped at a time) work the same.
struct TRaster {
  // bpp counts whole bytes per pixel, and 0 stands for 1-bit pixels; CopyPixel and EmptyLike
  // depend on that. No palette is kept here, so whoever writes a raster back must get the colours
  // elsewhere.
  int32_t width = 0, height = 0, rowLength = 0, bpp = 0;
  TIKPixelFormat format = ikNoFormat;
  std::vector<uint8_t> bytes;
  uint8_t* Row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * rowLength; }
  const uint8_t* Row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * rowLength; }
};

// Copies the rows one at a time because a ScanLine pointer into a file-backed bitmap holds for one
// row only. The alpha plane is not part of the raster, so callers read it as a bitmap of its own.
TRaster ReadRaster(TIKBitmap* b) {
  TRaster r;
  r.width = b->Width();
  r.height = b->Height();
  r.rowLength = b->RowLength();
  r.format = b->PixelFormat();
  r.bpp = IKPixelBytes(r.format);
  r.bytes.resize(static_cast<size_t>(r.rowLength) * std::max(r.height, 0));
  for (int32_t y = 0; y < r.height; ++y) std::memcpy(r.Row(y), b->ScanLine(y), static_cast<size_t>(r.rowLength));
  return r;
}

// A zero-filled raster of the given size in the format of `s`. The row length is worked out afresh
// for the new width, since a quarter turn swaps width and height.
TRaster EmptyLike(const TRaster& s, int32_t width, int32_t height) {
  TRaster r;
  r.width = width;
  r.height = height;
  r.format = s.format;
  r.bpp = s.bpp;
  r.rowLength = static_cast<int32_t>(BitmapRowLength(width, s.format == ikMono1 ? 1 : s.bpp * 8, 32));
  r.bytes.assign(static_cast<size_t>(r.rowLength) * height, 0);
  return r;
}

// Writes the raster into `b`, which is reallocated when its size differs.
void WriteRaster(TIKBitmap* b, const TRaster& r) {
  // With size and format unchanged, the rows are overwritten in place and the palette stays as it
  // is. Otherwise a new memory bitmap is built first, and it must receive the old palette before
  // AssignImage, or the 8-bit indexes would lose their colours.
  if (b->Width() != r.width || b->Height() != r.height || b->PixelFormat() != r.format) {
    TIKBitmap sized;
    sized.SetLocation(ikMemory);
    sized.Allocate(r.width, r.height, r.format);
    if (r.format == ikPalette8)
      for (int32_t i = 0; i < b->PaletteLength(); ++i) sized.SetPaletteColor(i, b->GetPaletteColor(i));
    b->AssignImage(&sized);
  }
  // The raster and the bitmap may pad their rows differently, so only the length both have is
  // copied.
  const auto n = static_cast<size_t>(std::min(b->RowLength(), r.rowLength));
  for (int32_t y = 0; y < r.height; ++y) std::memcpy(b->ScanLine(y), r.Row(y), n);
}

inline void CopyPixel(uint8_t* dst, int32_t dx, const uint8_t* src, int32_t sx, int32_t bpp) {
  if (bpp == 0)
    SetBit(dst, static_cast<uint32_t>(dx), GetBit(src, static_cast<uint32_t>(sx)) != 0);
  else
    std::memcpy(dst + static_cast<size_t>(dx) * bpp, src + static_cast<size_t>(sx) * bpp, static_cast<size_t>(bpp));
}

// Direction 1 reverses the order of the rows; any other value mirrors each row left to right.
// FlipIKBitmap lets only 0 and 1 through.
TRaster FlipRaster(const TRaster& s, int32_t direction) {
  TRaster r = EmptyLike(s, s.width, s.height);
  for (int32_t y = 0; y < s.height; ++y) {
    if (direction == 1) {
      std::memcpy(r.Row(y), s.Row(s.height - 1 - y), static_cast<size_t>(s.rowLength));
    } else {
      for (int32_t x = 0; x < s.width; ++x) CopyPixel(r.Row(y), s.width - 1 - x, s.Row(y), x, s.bpp);
    }
  }
  return r;
}

// clockwise: (x, y) -> (H - 1 - y, x); otherwise (x, y) -> (y, W - 1 - x).
TRaster QuarterTurn(const TRaster& s, bool clockwise) {
  // The target is H wide and W high. In a 3 x 2 source turned clockwise, the top left pixel (0, 0)
  // goes to (1, 0) and the bottom right one (2, 1) goes to (0, 2).
  TRaster r = EmptyLike(s, s.height, s.width);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      if (clockwise)
        CopyPixel(r.Row(x), s.height - 1 - y, s.Row(y), x, s.bpp);
      else
        CopyPixel(r.Row(s.width - 1 - x), y, s.Row(y), x, s.bpp);
    }
  return r;
}

// Reversing the rows and then mirroring each one sends (x, y) to (W - 1 - x, H - 1 - y), which is
// a turn by 180 degrees.
TRaster HalfTurn(const TRaster& s) { return FlipRaster(FlipRaster(s, 1), 0); }

void Notify(const TIKProgressEvent& progress, forms::TObject* sender, int32_t percent) {
  if (progress) progress(sender, percent);
}

}  // namespace

// ---- dispatch ----

void FillTransparentWithColor(TIKBitmap* bitmap, uint32_t color) {
  // Paints the pixels whose alpha is exactly 0, and leaves partly transparent ones alone. The
  // colour is read as 0xRRGGBB. Does nothing unless the bitmap is 24-bit and has an alpha plane.
  if (bitmap->PixelFormat() != ikRGB24 || !bitmap->HasAlphaChannel()) return;
  TIKBitmap* alpha = bitmap->GetAlphaChannel();
  const TRGB fill =
      CreateRGB(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color));
  const int32_t width = bitmap->Width();
  std::vector<uint8_t> a(static_cast<size_t>(width));
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    std::memcpy(a.data(), alpha->ScanLine(y), a.size());
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < width; ++x)
      if (a[static_cast<size_t>(x)] == 0) std::memcpy(row + 3 * x, &fill, 3);
  }
}

namespace {
// Adapts the event object to the plain callback with a data pointer that Resample24 takes. `data`
// must point to a live, non-empty event, so callers pass this function only when `progress` is
// set. The const_cast at the calls is undone here, and the event is not changed.
void ForwardProgress(void* data, forms::TObject* sender, int32_t percent) {
  (*static_cast<const TIKProgressEvent*>(data))(sender, percent);
}

// The kernel filters work on 24-bit pixels: a source of another format
// (gray, palette, 16-bit, CMYK, Lab, float) is resampled as a 24-bit copy
// and the result converted back into the target's format, instead of
// leaving the target blank.
void ResampleThroughRGB24(TIKBitmap* source, TIKBitmap* target, TResampleFilter filter,
                          const TIKProgressEvent& progress, forms::TObject* sender) {
  if (source->IsEmpty() || target->IsEmpty()) return;
  std::unique_ptr<TIKBitmap> copy = ConvertedCopy(source, ikRGB24);
  if (!copy || copy->PixelFormat() != ikRGB24) return;
  copy->RemoveAlphaChannel();
  const TIKPixelFormat format = target->PixelFormat();
  const bool projection = filter == rfProjectBW || filter == rfProjectWB;
  // The projection filters can produce 1-bit output themselves, so a 1-bit target is filled
  // directly, as a 24-bit one is. Each other target format needs the intermediate bitmap below.
  if (format == ikRGB24 || (projection && format == ikMono1)) {
    Resample24(copy.get(), target, filter, sender, progress ? ForwardProgress : nullptr,
               const_cast<TIKProgressEvent*>(&progress));
    return;
  }
  TIKBitmap resized;
  resized.Allocate(target->Width(), target->Height(), ikRGB24);
  Resample24(copy.get(), &resized, filter, sender, progress ? ForwardProgress : nullptr,
             const_cast<TIKProgressEvent*>(&progress));
  TIKBitmap::ConvertPixelFormatCopy(target, &resized);
}
}  // namespace

// The size of `target` on entry sets the scale. The source itself is altered when it has alpha:
// its fully transparent pixels become mid gray, so that the colours hidden under them do not bleed
// into visible neighbours through the filter.
void ResampleImage(TIKBitmap* source, TIKBitmap* target, TResampleFilter filter, const TIKProgressEvent& progress,
                   forms::TObject* sender) {
  if (source->HasAlphaChannel()) FillTransparentWithColor(source, 0x808080);
  const int32_t W = target->Width(), H = target->Height();
  if (filter == rfNone) {
    StretchIKBitmap(source, target, sender, progress);
  } else if (source->PixelFormat() == ikMono1) {
    // Filtering 1-bit pixels yields shades, so the target becomes 24-bit unless a projection
    // filter keeps it at 1 bit. Allocate replaces the target's format, which is why W and H were
    // taken beforehand.
    const TIKPixelFormat format = filter == rfProjectBW || filter == rfProjectWB ? ikMono1 : ikRGB24;
    if (target->PixelFormat() != format) target->Allocate(W, H, format);
    Resample1Bit(source, target, filter);
  } else if (source->PixelFormat() == ikRGB24) {
    Resample24(source, target, filter, sender, progress ? ForwardProgress : nullptr,
               const_cast<TIKProgressEvent*>(&progress));
  } else {
    ResampleThroughRGB24(source, target, filter, progress, sender);
  }
  // Alpha is scaled by the same kind of method as the colours, nearest pixel for rfNone and the
  // filter otherwise, so that both planes keep matching edges.
  if (source->HasAlphaChannel()) {
    TIKBitmap* sourceAlpha = source->GetAlphaChannel();
    TIKBitmap* targetAlpha = target->GetAlphaChannel();
    if (filter == rfNone)
      StretchIKBitmap(sourceAlpha, targetAlpha, nullptr, nullptr);
    else
      ResampleGray8(sourceAlpha, targetAlpha, filter);
    targetAlpha->SetFull(sourceAlpha->Full());
  }
}

// Nearest-pixel scaling that reads whole pixels without mixing them, so it suits palette indexes
// and single bits too. Both bitmaps must have the same pixel format; if they differ, or either is
// empty, the target comes back untouched.
TIKBitmap* StretchIKBitmap(TIKBitmap* source, TIKBitmap* target, forms::TObject* sender,
                           const TIKProgressEvent& progress) {
  const int32_t sw = source->Width(), sh = source->Height(), tw = target->Width(), th = target->Height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || source->PixelFormat() != target->PixelFormat()) return target;
  TIKAccessScope scope(source, target);
  const int32_t bpp = IKPixelBytes(source->PixelFormat());
  std::vector<int32_t> columns(static_cast<size_t>(tw));
  const double ratio = static_cast<double>(sw) / tw;
  // The source column for each target column, truncated. Going from 10 to 4 columns the ratio is
  // 2.5 and the columns read are 0, 2, 5 and 7. The upper limit keeps a rounding error from
  // reading past the row.
  for (int32_t x = 0; x < tw; ++x) columns[static_cast<size_t>(x)] = std::min(static_cast<int32_t>(x * ratio), sw - 1);
  std::vector<uint8_t> in(static_cast<size_t>(source->RowLength())), out(static_cast<size_t>(target->RowLength()));
  int32_t loaded = -1;
  for (int32_t y = 0; y < th; ++y) {
    const int32_t sy = std::min(static_cast<int32_t>(y * static_cast<double>(sh) / th), sh - 1);
    // When enlarging, several target rows share one source row, which is then fetched only once.
    if (sy != loaded) {
      std::memcpy(in.data(), source->ScanLine(sy), in.size());
      loaded = sy;
    }
    std::fill(out.begin(), out.end(), 0);
    for (int32_t x = 0; x < tw; ++x) CopyPixel(out.data(), x, in.data(), columns[static_cast<size_t>(x)], bpp);
    std::memcpy(target->ScanLine(y), out.data(), out.size());
    Notify(progress, sender, static_cast<int32_t>(100 / (th + 0.5) * y));
  }
  return target;
}

// Direction 0 mirrors left to right, 1 turns the picture upside down, and other values do nothing.
// The alpha plane gets the same flip, or it would no longer lie over its pixels.
void FlipIKBitmap(TIKBitmap* bitmap, int32_t direction) {
  if (bitmap->IsEmpty() || (direction != 0 && direction != 1)) return;
  WriteRaster(bitmap, FlipRaster(ReadRaster(bitmap), direction));
  if (bitmap->HasAlphaChannel()) {
    TIKBitmap* alpha = bitmap->GetAlphaChannel();
    WriteRaster(alpha, FlipRaster(ReadRaster(alpha), direction));
  }
}

namespace {

// A quarter turn of whole-byte pixels written straight into the target's
// rows: a strip of source rows at a time is copied aside, and each target
// row then receives one contiguous run from it, so that neither side is
// walked down its columns through the whole picture.
template <int32_t Bytes>
void TurnByStrips(TIKBitmap* source, TIKBitmap* target, bool clockwise) {
  // Only 64 source rows are held at once, so the extra memory is W x Bytes x 64; a 24-bit picture
  // 1000 pixels wide needs 192,000 bytes. Each target row is visited once per strip, which
  // requires that its rows can be reopened and partly written.
  constexpr int32_t kStrip = 64;
  const int32_t W = source->Width(), H = source->Height();
  const size_t rowBytes = static_cast<size_t>(W) * Bytes;
  std::vector<uint8_t> strip(rowBytes * kStrip);
  for (int32_t y0 = 0; y0 < H; y0 += kStrip) {
    const int32_t n = std::min(kStrip, H - y0);
    for (int32_t i = 0; i < n; ++i) std::memcpy(&strip[i * rowBytes], source->ScanLine(y0 + i), rowBytes);
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* column = &strip[static_cast<size_t>(x) * Bytes];
      if (clockwise) {
        // Source row y lands in column H - 1 - y of target row x.
        uint8_t* out = static_cast<uint8_t*>(target->ScanLine(x)) + static_cast<size_t>(H - y0 - n) * Bytes;
        // The run is filled from the strip's last row upwards. With H = 100, the first strip (rows
        // 0 to 63) fills columns 36 to 99, column 36 from row 63; the second (rows 64 to 99) fills
        // columns 0 to 35, column 0 from row 99.
        for (int32_t k = 0; k < n; ++k) std::memcpy(out + k * Bytes, column + (n - 1 - k) * rowBytes, Bytes);
      } else {
        // Source row y lands in column y of target row W - 1 - x.
        uint8_t* out = static_cast<uint8_t*>(target->ScanLine(W - 1 - x)) + static_cast<size_t>(y0) * Bytes;
        for (int32_t k = 0; k < n; ++k) std::memcpy(out + k * Bytes, column + k * rowBytes, Bytes);
      }
    }
  }
}

// Turns the pixels and copies the palette, but does not carry an alpha plane over. `source` and
// `target` must be different bitmaps, because the target is reallocated before the source is read.
void QuarterTurnInto(TIKBitmap* source, TIKBitmap* target, bool clockwise) {
  target->Allocate(source->Height(), source->Width(), source->PixelFormat());
  if (source->PixelFormat() == ikPalette8)
    for (int32_t i = 0; i < source->PaletteLength(); ++i) target->SetPaletteColor(i, source->GetPaletteColor(i));
  // A file-backed target maps one row per call: it is written row by row
  // from a turned copy instead.
  if (target->Location() != ikFile) {
    // The pixel size becomes a template argument, so each memcpy has a fixed length. 1-bit
    // pictures, with 0 bytes per pixel, leave the switch and are turned bit by bit through rasters
    // below.
    switch (IKPixelBytes(source->PixelFormat())) {
      case 1: TurnByStrips<1>(source, target, clockwise); return;
      case 2: TurnByStrips<2>(source, target, clockwise); return;
      case 3: TurnByStrips<3>(source, target, clockwise); return;
      case 4: TurnByStrips<4>(source, target, clockwise); return;
      case 6: TurnByStrips<6>(source, target, clockwise); return;
      default: break;
    }
  }
  WriteRaster(target, QuarterTurn(ReadRaster(source), clockwise));
}

}  // namespace

void Rotate90CW(TIKBitmap* source, TIKBitmap* target) {
  if (source->IsEmpty()) return;
  QuarterTurnInto(source, target, true);
}

void Rotate90CCW(TIKBitmap* source, TIKBitmap* target) {
  if (source->IsEmpty()) return;
  QuarterTurnInto(source, target, false);
}

// ---- rotation by any angle ----

namespace {

// Quarter and half turns of any pixel format, alpha plane included.
bool RotateByQuarters(TIKBitmap* bitmap, double angle) {
  // Accepts exact multiples of 90 only and returns false for anything else, leaving the bitmap as
  // it was. For example, 450 becomes 90 and turns once counter-clockwise, while -90 counts as
  // three quarters and is done as one clockwise turn.
  const double a = std::fmod(angle, 360.0);
  int32_t quarters;
  if (a == 0)
    quarters = 0;
  else if (a == 90 || a == -270)
    quarters = 1;
  else if (a == 180 || a == -180)
    quarters = 2;
  else if (a == 270 || a == -90)
    quarters = 3;
  else
    return false;
  auto turn = [quarters](TIKBitmap* b) {
    const TRaster s = ReadRaster(b);
    if (quarters == 1)
      WriteRaster(b, QuarterTurn(s, false));
    else if (quarters == 2)
      WriteRaster(b, HalfTurn(s));
    else if (quarters == 3)
      WriteRaster(b, QuarterTurn(s, true));
  };
  if (quarters == 0) return true;
  turn(bitmap);
  if (bitmap->HasAlphaChannel()) turn(bitmap->GetAlphaChannel());
  return true;
}

using TRGBRows = std::vector<std::vector<TRGB>>;

// The weights are in 1/4096 and add up to 4096. As shifts are rounded to the nearest pixel, `b`
// runs from -2048 to 2048, and a negative weight can push the result out of range: previous 200
// and pixel 0 with b = -1024 gives about -50, which is clamped to 0.
inline uint8_t Blend(int32_t previous, int32_t pixel, int32_t b, int32_t c) {
  return ClampByte(static_cast<int32_t>(std::nearbyint((previous * b + pixel * c + 2048) / 4096.0)));
}
inline TRGB BlendRGB(const TRGB& previous, const TRGB& pixel, int32_t b, int32_t c) {
  return TRGB{Blend(previous.b, pixel.b, b, c), Blend(previous.g, pixel.g, b, c), Blend(previous.r, pixel.r, b, c)};
}
inline int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// Rotates in place, and the picture grows to hold the turned corners, filled with `background`
// (0xRRGGBB). At angles other than whole quarters, a 24-bit picture loses its alpha plane, and
// formats other than 24-bit and 1-bit stay unchanged.
void RotateIKBitmap(TIKBitmap* bitmap, bool antiAlias, forms::TObject* sender, double angle, uint32_t background,
                    const TIKProgressEvent& progress) {
  if (angle == 0 || bitmap->IsEmpty()) return;
  const TIKPixelFormat format = bitmap->PixelFormat();
  if (format != ikRGB24) {
    if (format == ikMono1) {
      TProgressRec rec;
      // A 1-bit picture has two background values: the bit is set only when red, green and blue
      // are all non-zero, so 0xFFFFFF sets it and 0x00FFFF does not.
      const bool set = (background & 0xFF) && (background & 0xFF00) && (background & 0xFF0000);
      Rotate1Bit(bitmap, set, rec, angle);
    } else {
      // Other formats turn by whole quarters without loss; they have no
      // shear path, and reading them as 1-bit rows would scramble them.
      RotateByQuarters(bitmap, angle);
    }
    return;
  }
  // The angle is cut to thousandths of a degree and brought within one full turn: 450.1234 becomes
  // 90.123. Anything smaller than a thousandth ends as 0 and changes nothing.
  double a = static_cast<double>(static_cast<int64_t>(angle * 1000) % 360000) / 1000;
  if (a == 0) return;
  // Whole quarter turns go straight to the lossless path, alpha included.
  if (std::fmod(a, 90.0) == 0) {
    RotateByQuarters(bitmap, a);
    return;
  }
  TIKBitmap t;
  t.SetLocation(ikMemory);
  if (a >= -45 && a <= 45) {
    t.Assign(bitmap);
  } else {
    // Quarter turns bring the angle to within 45 degrees, which keeps the shears small. At 200
    // degrees, two counter-clockwise turns leave 20. `bitmap` serves as the source of the next
    // turn, so it is refreshed only when another follows; the shears then read from `t`.
    while (a > 45) {
      Rotate90CCW(bitmap, &t);
      a -= 90;
      if (a > 45) bitmap->AssignImage(&t);
    }
    while (a < -45) {
      Rotate90CW(bitmap, &t);
      a += 90;
      if (a < -45) bitmap->AssignImage(&t);
    }
  }
  // The shears cannot carry an alpha plane of the old size along.
  bitmap->RemoveAlphaChannel();
  if (a == 0) {
    bitmap->AssignImage(&t);
    return;
  }
  const TRGB bg = CreateRGB(static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                            static_cast<uint8_t>(background));
  const int32_t W = t.Width(), H = t.Height();
  const double r = a * M_PI / 180;
  // A rotation equals a row shear by tan(a/2), a column shear by sin(a) and the same row shear
  // again. W1, H2 and W3 are the sizes after each pass; `d` rows and `e` columns are the empty
  // margins trimmed from both ends. A 200 x 100 picture at 30 degrees gives W1 = 228, d = 14, e =
  // 27, H2 = 187 and W3 = 225.
  const double tn = std::fabs(std::sin(r / 2) / std::cos(r / 2)), s = std::fabs(std::sin(r));
  const int32_t W1 = Round(H * tn + W + 1);
  const int32_t d = Round((W1 - W) * s);
  const int32_t H2p = Round(s * W1 + H + 1);
  const int32_t e = Round(tn * (H2p - H - d));
  const int32_t H2 = H2p - 2 * d;
  const int32_t W3 = Round(tn * H2 + W1 + 1 - 2 * e);
  if (W1 <= 0 || H2 <= 0 || W3 <= 0) return;
  // One progress step per row of pass 1, column of pass 2 and row of pass 3, so the percentage
  // climbs steadily across all three.
  const double total = H + W1 + H2;

  // Pass 1: rows into W1 x H.
  TRGBRows pass1(static_cast<size_t>(H), std::vector<TRGB>(static_cast<size_t>(W1), bg));
  std::vector<TRGB> line(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y) {
    std::memcpy(line.data(), t.ScanLine(y), static_cast<size_t>(W) * 3);
    // The whole part of the shift moves the row and the fraction mixes neighbours. At 30 degrees
    // row 50 moves by 13.397, so n = 13 and B = 1627, and each pixel takes about 40% of its left
    // neighbour. For negative angles the top row moves furthest instead.
    const double dist = (a > 0 ? y : H - y) * tn;
    const int32_t n = Round(dist);
    auto& out = pass1[static_cast<size_t>(y)];
    if (!antiAlias) {
      for (int32_t i = 0; i < W; ++i)
        if (n + i >= 0 && n + i < W1) out[static_cast<size_t>(n + i)] = line[static_cast<size_t>(i)];
    } else {
      const auto B = static_cast<int32_t>((dist - n) * 4096);
      const auto C = static_cast<int32_t>(4096 - B);
      TRGB prev = bg;
      for (int32_t i = 0; i < W; ++i) {
        const TRGB p = line[static_cast<size_t>(i)];
        if (n + i >= 0 && n + i < W1) out[static_cast<size_t>(n + i)] = BlendRGB(prev, p, B, C);
        prev = p;
      }
      // The fraction spills the last pixel into one more column, where it is mixed with the
      // background; without this the right edge would be jagged.
      if (B > 0 && n + W < W1) {
        out[static_cast<size_t>(n + W)] = TRGB{static_cast<uint8_t>((prev.b * B + bg.b * C + 2048) / 4096),
                                               static_cast<uint8_t>((prev.g * B + bg.g * C + 2048) / 4096),
                                               static_cast<uint8_t>((prev.r * B + bg.r * C + 2048) / 4096)};
      }
    }
    Notify(progress, sender, static_cast<int32_t>((y + 1) * 100 / total));
  }

  // Pass 2: columns into W1 x H2.
  TRGBRows pass2(static_cast<size_t>(H2), std::vector<TRGB>(static_cast<size_t>(W1), bg));
  for (int32_t x = 0; x < W1; ++x) {
    // For positive angles the left columns move down furthest, which raises the right side. At 30
    // degrees in the 200 x 100 example, column 0 moves by 114 less the trim of 14, so its rows 0
    // to 86 land in 100 to 186 and the rest is cut off.
    const double dist = (a > 0 ? W1 - x : x) * s;
    const int32_t n = Round(dist);
    const int32_t B = Round((dist - n) * 4096), C = 4096 - B;
    const int32_t shift = n - d;
    TRGB prev = bg;
    for (int32_t y = 0; y < H; ++y) {
      const int32_t to = y + shift;
      if (to < 0 || to >= H2) continue;
      const TRGB p = pass1[static_cast<size_t>(y)][static_cast<size_t>(x)];
      pass2[static_cast<size_t>(to)][static_cast<size_t>(x)] = antiAlias ? BlendRGB(prev, p, B, C) : p;
      prev = p;
    }
    if (antiAlias && B > 0 && shift + H >= 0 && shift + H < H2)
      pass2[static_cast<size_t>(shift + H)][static_cast<size_t>(x)] = BlendRGB(prev, bg, B, C);
    Notify(progress, sender, static_cast<int32_t>((H + x + 1) * 100 / total));
  }

  // Pass 3: rows of pass 2 into the image, W3 x H2.
  TRaster result;
  result.width = W3;
  result.height = H2;
  result.format = ikRGB24;
  result.bpp = 3;
  result.rowLength = static_cast<int32_t>(BitmapRowLength(W3, 24, 32));
  result.bytes.assign(static_cast<size_t>(result.rowLength) * H2, 0);
  std::vector<TRGB> out(static_cast<size_t>(W3));
  for (int32_t y = 0; y < H2; ++y) {
    std::fill(out.begin(), out.end(), bg);
    // The same shear as in pass 1, now over H2 rows and moved left by `e` to drop the empty
    // margin. The finished row goes straight into the raster, whose padding stays zero.
    const double dist = (a > 0 ? y : H2 - y) * tn;
    const int32_t n = Round(dist);
    const int32_t B = Round((dist - n) * 4096), C = 4096 - B;
    const int32_t shift = n - e;
    TRGB prev = bg;
    const auto& in = pass2[static_cast<size_t>(y)];
    for (int32_t x = 0; x < W1; ++x) {
      const int32_t to = x + shift;
      if (to < 0 || to >= W3) continue;
      const TRGB p = in[static_cast<size_t>(x)];
      out[static_cast<size_t>(to)] = antiAlias ? BlendRGB(prev, p, B, C) : p;
      prev = p;
    }
    if (antiAlias && B > 0 && shift + W1 >= 0 && shift + W1 < W3)
      out[static_cast<size_t>(shift + W1)] = BlendRGB(prev, bg, B, C);
    std::memcpy(result.Row(y), out.data(), static_cast<size_t>(W3) * 3);
    Notify(progress, sender, static_cast<int32_t>((H + W1 + y + 1) * 100 / total));
  }
  WriteRaster(bitmap, result);
}

// Rotates 1-bit pictures by asking, for each target pixel, which source pixel lies there, so the
// result has no holes. `background` is the bit given to target pixels that fall outside the
// source.
void Rotate1Bit(TIKBitmap* bitmap, bool background, TProgressRec& progress, double angle) {
  if (bitmap->IsEmpty() || bitmap->PixelFormat() != ikMono1) {
    // Only 1-bit rows are read here; other formats turn by quarters.
    if (!bitmap->IsEmpty()) RotateByQuarters(bitmap, angle);
    return;
  }
  const TRaster s = ReadRaster(bitmap);
  const int32_t W = s.width, H = s.height;
  // These exact angles move each bit to its own place with no rounding. Angles are not reduced to
  // one turn here, so 450 takes the general path below.
  if (angle == 90) {
    WriteRaster(bitmap, QuarterTurn(s, false));
    return;
  }
  if (angle == -90 || angle == 270) {
    WriteRaster(bitmap, QuarterTurn(s, true));
    return;
  }
  if (angle == 180 || angle == -180) {
    WriteRaster(bitmap, HalfTurn(s));
    return;
  }
  const double r = -angle * M_PI / 180;
  // Sine and cosine are cut to four decimals, and the target size follows from them: 200 x 100 at
  // 45 degrees uses 0.7071 and gives 212 x 212. The angle is negated because the lookup goes
  // backwards from target to source.
  const double c = std::trunc(std::cos(r) * 10000) / 10000, sn = std::trunc(std::sin(r) * 10000) / 10000;
  const auto W2 = static_cast<int32_t>(std::fabs(W * c) + std::fabs(H * sn));
  const auto H2 = static_cast<int32_t>(std::fabs(W * sn) + std::fabs(H * c));
  if (W2 <= 0 || H2 <= 0) return;
  TRaster result = EmptyLike(s, W2, H2);
  std::vector<int32_t> cx(static_cast<size_t>(W2)), sx(static_cast<size_t>(W2));
  for (int32_t x = 0; x < W2; ++x) {
    // Offsets are measured from the picture's centre, which for 212 columns lies at 105.5. The
    // share of each column is worked out once here, so the inner loop only adds integers to the
    // row's base point.
    const double v = x - (W2 / 2.0 - 0.5);
    cx[static_cast<size_t>(x)] = static_cast<int32_t>(c * v);
    sx[static_cast<size_t>(x)] = static_cast<int32_t>(-sn * v);
  }
  for (int32_t y = 0; y < H2; ++y) {
    const double u = y - (H2 / 2.0 - 0.5);
    const auto baseX = static_cast<int32_t>((W / 2.0 - 0.5) + sn * u);
    const auto baseY = static_cast<int32_t>((H / 2.0 - 0.5) + c * u);
    uint8_t* out = result.Row(y);
    for (int32_t x = 0; x < W2; ++x) {
      const int32_t px = baseX + cx[static_cast<size_t>(x)], py = baseY + sx[static_cast<size_t>(x)];
      const bool value =
          px >= 0 && px < W && py >= 0 && py < H ? GetBit(s.Row(py), static_cast<uint32_t>(px)) != 0 : background;
      // The raster starts out all zero, so only set bits need writing.
      if (value) SetBit(out, static_cast<uint32_t>(x), true);
    }
    if (progress.Callback)
      progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(y * 100.0 / H2));
  }
  WriteRaster(bitmap, result);
}

}  // namespace imaging
