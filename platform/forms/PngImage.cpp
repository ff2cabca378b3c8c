// TPNGObject. Reading goes through the drawing layer's PNG reader (every
// colour type, depth and interlace); writing through libpng, set up by the
// drawing layer's codec.
#include "platform/forms/PngImage.h"

#include <algorithm>
#include <cstring>

#include "platform/forms/GraphicsInternal.h"
#include "platform/win/Blit.h"
#include "platform/win/Dc.h"
#include "platform/win/ImageFiles.h"
#include "platform/win/PngCodec.h"

namespace forms {

namespace {

// `rows` are top-down RGB or RGBA bytes. False when libpng fails.
bool EncodePng(const uint8_t* rows, int width, int height, bool alpha, int level, std::vector<uint8_t>* out) {
  win::PngCodec codec(win::PngCodec::Direction::Write);
  codec.WriteToMemory(out);
  // Rows are packed without padding, as SaveToStream builds them: a 5-pixel row takes 20 bytes
  // with alpha and 15 without.
  const size_t stride = static_cast<size_t>(width) * (alpha ? 4 : 3);
  // The callback hands out pointers into `rows`, so that buffer has to stay alive and unmoved
  // until the call returns.
  return win::WriteRgbPng(codec, width, height, alpha, level,
                          [&](int32_t y) { return rows + stride * static_cast<size_t>(y); });
}

}  // namespace

TPNGObject::TPNGObject() = default;
TPNGObject::~TPNGObject() = default;

// Negative sizes count as 0, and an unchanged size returns before anything is reallocated or
// announced. A zero side is kept with the other one, so a new picture can be sized in two steps:
// width 5 gives 5 x 0, still empty, and height 4 then allocates 5 * 4 * 3 = 60 colour bytes.
void TPNGObject::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  std::vector<uint8_t> alpha;
  if (!alpha_.empty()) alpha.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
  // The part common to the old and the new size is what survives; the rest keeps the fill values
  // given above.
  const int w = std::min(width, width_), h = std::min(height, height_);
  for (int y = 0; y < h; ++y) {
    // Copied row by row because the row length changes with the width: going from 4 to 6 pixels
    // wide, row 1 moves from byte 12 to byte 18.
    std::memcpy(&rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3],
                &rgb_[static_cast<size_t>(y) * static_cast<size_t>(width_) * 3], static_cast<size_t>(w) * 3);
    if (!alpha.empty())
      std::memcpy(&alpha[static_cast<size_t>(y) * static_cast<size_t>(width)],
                  &alpha_[static_cast<size_t>(y) * static_cast<size_t>(width_)], static_cast<size_t>(w));
  }
  rgb_ = std::move(rgb);
  alpha_ = std::move(alpha);
  width_ = width;
  height_ = height;
  Changed();
}

// The pointer goes straight into rgb_, so it is good until the plane is replaced by a resize, a
// load or an assignment. Writing through it does not call Changed.
uint8_t* TPNGObject::Scanline(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return &rgb_[static_cast<size_t>(row) * static_cast<size_t>(width_) * 3];
}

// The test for a missing plane comes before the range check, so a picture without alpha answers
// null even for a row that does not exist.
uint8_t* TPNGObject::AlphaScanline(int row) {
  if (alpha_.empty()) return nullptr;
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return &alpha_[static_cast<size_t>(row) * static_cast<size_t>(width_)];
}

// A plane of 255s leaves the look as it was, and TransparencyMode still answers ptmNone until some
// byte is lowered. An empty picture gets no plane, since an alpha_ of no bytes already means "no
// alpha".
void TPNGObject::CreateAlpha() {
  if (!alpha_.empty() || Empty()) return;
  alpha_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 255);
  Changed();
}

void TPNGObject::RemoveTransparency() {
  if (alpha_.empty()) return;
  alpha_.clear();
  Changed();
}

// Scans the plane on every call, and Transparent() goes through here too. One value strictly
// between 0 and 255 settles it at once, while a 0 just raises the answer to ptmBit, as a partial
// value may still follow: {255, 0, 255} gives ptmBit, {255, 0, 128} gives ptmPartial.
TPNGTransparencyMode TPNGObject::TransparencyMode() const {
  TPNGTransparencyMode mode = ptmNone;
  for (uint8_t a : alpha_) {
    if (a == 255) continue;
    if (a != 0) return ptmPartial;
    mode = ptmBit;
  }
  return mode;
}

TColor TPNGObject::Pixels(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  const uint8_t* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3];
  // The bytes are stored blue first and RGB takes red first, hence the reversed indexes.
  return static_cast<TColor>(win::RGB(p[2], p[1], p[0]));
}

// Points outside the picture are ignored. The alpha byte is left alone, so a colour set where
// alpha is 0 does not show until that byte is raised.
void TPNGObject::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const win::COLORREF c = ColorToRGB(color);
  uint8_t* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3];
  p[0] = win::GetBValue(c);
  p[1] = win::GetGValue(c);
  p[2] = win::GetRValue(c);
  Changed();
}

// Everything is decoded into local buffers and moved into the members at the end, so an exception
// on the way leaves the old picture whole. The stream is not wound back in that case.
void TPNGObject::LoadFromStream(rtl::TStream* stream) {
  const int64_t start = stream->Position();
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(stream->Size() - start, 0)));
  // A read may deliver less than was asked for; the buffer shrinks to what really came.
  if (!data.empty()) data.resize(static_cast<size_t>(stream->Read(data.data(), static_cast<int64_t>(data.size()))));
  if (!win::IsPngData(data.data(), data.size())) throw EPNGError("This is not a valid PNG image");
  // A picture inside a larger stream ends with its IEND chunk; the stream
  // is left just after it.
  if (const size_t length = win::WalkPngChunks(data.data(), data.size()).end; length && length < data.size()) {
    // Cut so that the decoder sees just this picture. With a start at 100, 4900 bytes read and a
    // length of 900, the stream is set to 1000. A length of 0 skips this step and passes on all
    // the data.
    data.resize(length);
    stream->SetPosition(start + static_cast<int64_t>(length));
  }
  std::unique_ptr<win::Surface> s = win::LoadPngFromMemory(data.data(), data.size());
  if (!s) throw EPNGError("This PNG image is corrupt");
  const int w = s->Width(), h = s->Height();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
  bool seeThrough = false;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = s->Row(y);
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      const uint32_t p = row[x];
      // The lowest byte of a surface pixel is blue and the highest alpha: 0x80FF4020 splits into B
      // 0x20, G 0x40, R 0xFF and alpha 0x80.
      rgb[i * 3] = static_cast<uint8_t>(p);
      rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
      rgb[i * 3 + 2] = static_cast<uint8_t>(p >> 16);
      alpha[i] = static_cast<uint8_t>(p >> 24);
      if (alpha[i] != 255) seeThrough = true;
    }
  }
  // The reader makes opaque pictures fully opaque, so a plane of 255s
  // carries nothing: keep none, as a picture without alpha has none.
  if (!seeThrough) alpha.clear();
  width_ = w;
  height_ = h;
  rgb_ = std::move(rgb);
  alpha_ = std::move(alpha);
  Changed();
}

void TPNGObject::SaveToStream(rtl::TStream* stream) {
  if (Empty()) throw EPNGError("Cannot save an empty PNG image");
  const bool alpha = !alpha_.empty();
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  std::vector<uint8_t> rows(n * (alpha ? 4 : 3));
  for (size_t i = 0; i < n; ++i) {
    uint8_t* o = &rows[i * (alpha ? 4 : 3)];
    // PNG stores red first, so red and blue trade places here.
    o[0] = rgb_[i * 3 + 2];
    o[1] = rgb_[i * 3 + 1];
    o[2] = rgb_[i * 3];
    if (alpha) o[3] = alpha_[i];
  }
  // Encoding goes to memory first, so a failure throws before a single byte has reached the
  // stream.
  std::vector<uint8_t> out;
  if (!EncodePng(rows.data(), width_, height_, alpha, compressionLevel_, &out))
    throw EPNGError("The PNG image could not be written");
  stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TPNGObject::Assign(TPersistent* source) {
  if (!source) {
    // A null source empties the picture but keeps the compression level.
    width_ = height_ = 0;
    rgb_.clear();
    alpha_.clear();
    Changed();
    return;
  }
  if (auto* p = dynamic_cast<TPNGObject*>(source)) {
    if (p == this) return;
    width_ = p->width_;
    height_ = p->height_;
    rgb_ = p->rgb_;
    alpha_ = p->alpha_;
    compressionLevel_ = p->compressionLevel_;
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    // Through a 32-bit copy: every depth reads the same way, and a 32-bit
    // source brings its fourth byte as alpha.
    TBitmap copy;
    copy.Assign(b);
    // The format is asked of the source, because the copy is turned into 32 bits on the next line
    // and would then always seem to have alpha.
    const bool withAlpha = b->PixelFormat() == pf32bit;
    copy.SetPixelFormat(pf32bit);
    const int w = copy.Width(), h = copy.Height();
    width_ = w;
    height_ = h;
    rgb_.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    alpha_.clear();
    if (withAlpha) alpha_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    for (int y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint32_t*>(copy.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        rgb_[i * 3] = static_cast<uint8_t>(row[x]);
        rgb_[i * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
        rgb_[i * 3 + 2] = static_cast<uint8_t>(row[x] >> 16);
        if (withAlpha) alpha_[i] = static_cast<uint8_t>(row[x] >> 24);
      }
    }
    // A 32-bit bitmap whose fourth byte is all zero was never given alpha.
    if (withAlpha && std::all_of(alpha_.begin(), alpha_.end(), [](uint8_t a) { return a == 0; })) alpha_.clear();
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TPNGObject::AssignTo(TPersistent* dest) {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    // Opaque pictures become 24-bit bitmaps; ones with alpha 32-bit with
    // the alpha (straight) in the fourth byte.
    b->Assign(nullptr);
    if (Empty()) return;
    const bool alpha = !alpha_.empty();
    // The format must agree with the step of 4 or 3 bytes per pixel used in the loop below.
    b->SetPixelFormat(alpha ? pf32bit : pf24bit);
    b->SetSize(width_, height_);
    for (int y = 0; y < height_; ++y) {
      auto* row = static_cast<uint8_t*>(b->ScanLine(y));
      for (int x = 0; x < width_; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
        uint8_t* o = row + static_cast<size_t>(x) * (alpha ? 4 : 3);
        o[0] = rgb_[i * 3];
        o[1] = rgb_[i * 3 + 1];
        o[2] = rgb_[i * 3 + 2];
        if (alpha) o[3] = alpha_[i];
      }
    }
    return;
  }
  TGraphic::AssignTo(dest);
}

void TPNGObject::Draw(TCanvas* canvas, const TRect& rect) {
  if (Empty()) return;
  if (alpha_.empty()) {
    // Opaque: a plain stretch, so the canvas's copy mode applies.
    TBitmap b;
    AssignTo(&b);
    canvas->StretchDraw(rect, &b);
    return;
  }
  // Each pixel is packed into one word with alpha on top, the reverse of the split in
  // LoadFromStream. The colours go in as stored, not multiplied by alpha.
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  std::vector<uint32_t> pixels(n);
  for (size_t i = 0; i < n; ++i)
    pixels[i] = static_cast<uint32_t>(alpha_[i]) << 24 | static_cast<uint32_t>(rgb_[i * 3 + 2]) << 16 |
                static_cast<uint32_t>(rgb_[i * 3 + 1]) << 8 | rgb_[i * 3];
  DrawStraightAlpha(canvas, rect, pixels.data(), width_, height_);
}

}  // namespace forms
