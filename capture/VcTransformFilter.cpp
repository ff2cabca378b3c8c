// The transform filter. Each output row is one walk through the input with
// a fixed step (a pixel sideways, or a row up or down), so a turn costs a
// copy of the frame. Only 24- and 32-bit RGB come in: the engine asks the
// device for RGB when a transform is wanted, and the graph puts a colour
// converter in front of it otherwise.
#include "capture/VcTransformFilter.h"

#include <cstdlib>
#include <cstring>

#include "platform/mg/Guids.h"
#include "platform/mg/MediaType.h"

namespace capture {

// Turns, mirrors or halves RGB frames as they pass from an input pin to an output pin. The input
// has to connect first, since the output's type is derived from the input's type and the settings.
// Each frame received is then written into a buffer from the output's allocator and delivered at
// once, so no picture is held between calls. Rows are addressed as shown, through a top pointer
// and a signed step, which lets the same loops serve bottom-up and top-down bitmaps.
const mg::CLSID CLSID_VcTransformFilter =
    mg::MakeGuid(0x3E0B7C52, 0x91A4, 0x4D18, 0x8C, 0x6F, 0x27, 0x5D, 0xB0, 0x13, 0xE9, 0x4A);

namespace {

bool QuarterTurn(TVideoRotation r) {
  return r == rt_90_deg || r == rt_270_deg || r == rt_90_deg_mirror || r == rt_270_deg_mirror;
}

// Bytes in a row, rounded up to a multiple of four as bitmaps need: 5 pixels of 24 bits are 120
// bits, which gives 16 bytes and not 15.
int32_t Stride(int32_t width, int32_t bits) { return ((width * bits + 31) / 32) * 4; }

}  // namespace

void RotatedSource(TVideoRotation r, int32_t w, int32_t h, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  const bool quarter = QuarterTurn(r);
  // A mirrored turn flips x along the output row, so it needs the output's width, which is the
  // source's height after a quarter turn.
  const int32_t outW = quarter ? h : w;
  // The mirrored turns are the turns of the picture mirrored left to right.
  if (r >= rt_0_deg_mirror) x = outW - 1 - x;
  // For a 4 x 3 source at 90 degrees, output (0, 0) reads source (0, 2), the bottom left corner,
  // so the turn is clockwise. The default case serves no turn and the plain mirror, whose x is
  // already flipped.
  switch (r) {
    case rt_90_deg:
    case rt_90_deg_mirror: sx = y, sy = h - 1 - x; break;
    case rt_180_deg:
    case rt_180_deg_mirror: sx = w - 1 - x, sy = h - 1 - y; break;
    case rt_270_deg:
    case rt_270_deg_mirror: sx = w - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
  }
}

namespace {

class TVcTransformFilter : public mg::BaseFilter, public IVcTransformControl {
public:
  TVcTransformFilter() : BaseFilter(CLSID_VcTransformFilter) {
    // The order of these two calls matters: the other methods take pin 0 as the input and pin 1 as
    // the output.
    AddPin(std::make_shared<mg::Pin>(this, "Input", mg::PINDIR_INPUT));
    AddPin(std::make_shared<mg::Pin>(this, "Output", mg::PINDIR_OUTPUT));
  }

  void SetSettings(const TTransformSettings& s) override { settings_ = s; }

  // The input takes RGB of either row order. The output takes only the subtype and size
  // GetMediaTypes offers, with the height's sign ignored because OnReceive handles both orders.
  mg::HRESULT CheckMediaType(const mg::Pin& pin, const mg::AM_MEDIA_TYPE& mt) const override {
    const mg::BITMAPINFOHEADER* bih = mt.BitmapHeader();
    if (mt.majortype != mg::MEDIATYPE_Video || !bih || bih->biWidth <= 0 || bih->biHeight == 0) return mg::S_FALSE;
    if (mt.subtype != mg::MEDIASUBTYPE_RGB24 && mt.subtype != mg::MEDIASUBTYPE_RGB32) return mg::S_FALSE;
    if (pin.Direction() == mg::PINDIR_INPUT) return mg::S_OK;
    const auto types = GetMediaTypes(pin);
    return !types.empty() && types[0].subtype == mt.subtype && types[0].BitmapHeader()->biWidth == bih->biWidth &&
                   std::abs(types[0].BitmapHeader()->biHeight) == std::abs(bih->biHeight)
               ? mg::S_OK
               : mg::S_FALSE;
  }

  std::vector<mg::AM_MEDIA_TYPE> GetMediaTypes(const mg::Pin& pin) const override {
    auto in = PinAt(0);
    if (pin.Direction() != mg::PINDIR_OUTPUT || !in->IsConnected()) return {};
    const mg::AM_MEDIA_TYPE& type = in->CurrentType();
    const mg::BITMAPINFOHEADER* bih = type.BitmapHeader();
    if (!bih) return {};
    int32_t w = bih->biWidth, h = std::abs(bih->biHeight);
    if (settings_.HalfSizeDeinterlace) {
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    } else if (QuarterTurn(settings_.Rotation)) {
      std::swap(w, h);
    }
    // One frame goes out for each that comes in, so the frame duration carries over; it stays 0
    // for other format types.
    mg::REFERENCE_TIME avg = 0;
    if (type.formattype == mg::FORMAT_VideoInfo) avg = type.FormatAs<mg::VIDEOINFOHEADER>()->AvgTimePerFrame;
    if (type.formattype == mg::FORMAT_VideoInfo2) avg = type.FormatAs<mg::VIDEOINFOHEADER2>()->AvgTimePerFrame;
    return {mg::MakeVideoType(type.subtype, w, h, avg)};
  }

  mg::HRESULT OnReceive(mg::Pin&, mg::MediaSample& sample) override {
    auto out = PinAt(1);
    if (!out->IsConnected()) return mg::S_OK;
    const mg::BITMAPINFOHEADER* ih = PinAt(0)->CurrentType().BitmapHeader();
    const mg::BITMAPINFOHEADER* oh = out->CurrentType().BitmapHeader();
    // Pixels are moved whole, without conversion, so both sides must have the same depth.
    if (!ih || !oh || ih->biBitCount != oh->biBitCount || (ih->biBitCount != 24 && ih->biBitCount != 32))
      return mg::VFW_E_TYPE_NOT_ACCEPTED;
    const int32_t bpp = ih->biBitCount / 8;
    const int32_t iw = ih->biWidth, ihh = std::abs(ih->biHeight);
    const int32_t ow = oh->biWidth, ohh = std::abs(oh->biHeight);
    const int32_t iStride = Stride(iw, ih->biBitCount), oStride = Stride(ow, oh->biBitCount);
    // A short sample (a device that sent less than a frame) is passed over
    // rather than read past its end.
    if (sample.GetActualDataLength() < iStride * ihh || !sample.GetPointer()) return mg::S_OK;
    std::shared_ptr<mg::MediaSample> target;
    const mg::HRESULT hr = out->Allocator().GetBuffer(target);
    if (mg::FAILED(hr)) return hr;
    if (target->GetSize() < oStride * ohh) return mg::VFW_E_BUFFER_OVERFLOW;
    // Rows as shown: a bottom-up bitmap starts at its last row in memory.
    const uint8_t* src = sample.GetPointer();
    const uint8_t* iTop = ih->biHeight > 0 ? src + static_cast<ptrdiff_t>(ihh - 1) * iStride : src;
    // With 3 rows of 16 bytes stored bottom-up, the top row is at offset 32 and the step is -16,
    // so row y is always top plus y steps.
    const ptrdiff_t iStep = ih->biHeight > 0 ? -iStride : iStride;
    uint8_t* dst = target->GetPointer();
    uint8_t* oTop = oh->biHeight > 0 ? dst + static_cast<ptrdiff_t>(ohh - 1) * oStride : dst;
    const ptrdiff_t oStep = oh->biHeight > 0 ? -oStride : oStride;
    if (settings_.HalfSizeDeinterlace)
      HalveFirstField(iTop, iStep, oTop, oStep, ow, ohh, bpp);
    else
      Turn(iTop, iStep, iw, ihh, oTop, oStep, ow, ohh, bpp);
    // The copy comes before the type and length are set, so whatever it brought along for those
    // two is replaced by the output's own.
    target->CopyPropertiesFrom(sample);
    target->SetMediaType(nullptr);
    target->SetActualDataLength(oStride * ohh);
    return out->Deliver(*target);
  }

  mg::HRESULT OnEndOfStream(mg::Pin&) override {
    auto out = PinAt(1);
    return out->IsConnected() ? out->DeliverEndOfStream() : mg::S_OK;
  }

private:
  // The source position moves evenly along an output row, so the first two pixels give the step
  // for all of it. For a top-down 4 x 3 frame of 24 bits at 90 degrees, row 0 starts at offset 24
  // and steps by -12, one source row up.
  void Turn(const uint8_t* iTop, ptrdiff_t iStep, int32_t iw, int32_t ih, uint8_t* oTop, ptrdiff_t oStep, int32_t ow,
            int32_t oh, int32_t bpp) const {
    auto at = [&](int32_t x, int32_t y) {
      int32_t sx = 0, sy = 0;
      RotatedSource(settings_.Rotation, iw, ih, x, y, sx, sy);
      return iTop + sy * iStep + static_cast<ptrdiff_t>(sx) * bpp;
    };
    for (int32_t y = 0; y < oh; ++y) {
      const uint8_t* s = at(0, y);
      // A row one pixel wide has no second pixel to measure from, and its step is never needed.
      const ptrdiff_t step = ow > 1 ? at(1, y) - s : 0;
      uint8_t* d = oTop + y * oStep;
      // The source pixels lie side by side in order, as with no turn or a mirrored half turn, so
      // the row is copied in one go.
      if (step == bpp) {
        std::memcpy(d, s, static_cast<size_t>(ow) * bpp);
        continue;
      }
      if (bpp == 4)
        for (int32_t x = 0; x < ow; ++x, s += step, d += 4) std::memcpy(d, s, 4);
      else
        for (int32_t x = 0; x < ow; ++x, s += step, d += 3) std::memcpy(d, s, 3);
    }
  }

  // The first field's lines, two pixels of each made one.
  static void HalveFirstField(const uint8_t* iTop, ptrdiff_t iStep, uint8_t* oTop, ptrdiff_t oStep, int32_t ow,
                              int32_t oh, int32_t bpp) {
    for (int32_t y = 0; y < oh; ++y) {
      // Output row 1 comes from source row 2, row 2 from row 4; the odd rows are the other field
      // and are left out.
      const uint8_t* s = iTop + 2 * y * iStep;
      uint8_t* d = oTop + y * oStep;
      // Each byte is averaged on its own, rounding up: 10 and 13 give 12. An odd last column is
      // dropped.
      for (int32_t x = 0; x < ow; ++x, s += 2 * bpp, d += bpp)
        for (int32_t c = 0; c < bpp; ++c) d[c] = static_cast<uint8_t>((s[c] + s[c + bpp] + 1) >> 1);
    }
  }

  // Read both when the output type is offered and on each frame, so a change between the two would
  // make the picture disagree with the connected size.
  TTransformSettings settings_;
};

}  // namespace

std::shared_ptr<mg::BaseFilter> CreateTransformFilterInstance() { return std::make_shared<TVcTransformFilter>(); }

}  // namespace capture
