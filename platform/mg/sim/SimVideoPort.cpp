/*
 * Adds a second output to a simulated camera, so that one push by the streaming thread can yield a
 * capture frame and then a port picture. The constructor fixes the port's media type from the
 * options, and that type is both the sole one offered and the sole one accepted. Calls about the
 * capture pin go on to the base class. The port draws its own picture at its own size and keeps
 * its own frame count, sharing the picture settings and the frame period with the capture side.
 */
#include "platform/mg/sim/SimVideoPort.h"

#include <algorithm>
#include <cstdlib>

namespace mg::sim {

namespace {

// A nonzero compression code decides alone and the bit count is then ignored. Plain RGB goes by
// bit count, where 16 means the 555 layout and an unlisted depth gives GUID_NULL.
GUID PortSubtype(const VideoPortOptions& o) {
  if (o.portCompression != BI_RGB) return FourCCGuid(o.portCompression);
  switch (o.portBitCount) {
    case 32: return MEDIASUBTYPE_RGB32;
    case 24: return MEDIASUBTYPE_RGB24;
    case 16: return MEDIASUBTYPE_RGB555;
    default: return GUID_NULL;
  }
}

AM_MEDIA_TYPE MakePortType(const VideoPortOptions& o) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = KSDATAFORMAT_SUBTYPE_VPVideo;
  BITMAPINFOHEADER h;
  h.biWidth = o.portWidth;
  h.biHeight = o.topDown ? -o.portHeight : o.portHeight;
  h.biBitCount = o.portBitCount;
  h.biCompression = o.portCompression;
  const GUID subtype = PortSubtype(o);
  // The size uses the unsigned height from the options, so the negative biHeight of a top-down
  // port does not enter it. In the fallback, 720 by 576 at 32 bits gives 1,658,880 bytes.
  h.biSizeImage = BitsPerPixel(subtype) > 0 ? FrameSize(subtype, o.portWidth, o.portHeight)
                                            : static_cast<uint32_t>(o.portWidth) * o.portHeight * o.portBitCount / 8u;
  mt.lSampleSize = h.biSizeImage;
  const win::RECT whole{0, 0, o.portWidth, o.portHeight};
  if (o.portFormat == FORMAT_VideoInfo2) {
    VIDEOINFOHEADER2 v;
    v.rcSource = v.rcTarget = whole;
    v.AvgTimePerFrame = o.camera.interval;
    v.dwPictAspectRatioX = 4;
    v.dwPictAspectRatioY = 3;
    v.bmiHeader = h;
    mt.SetFormat(FORMAT_VideoInfo2, v);
  } else {
    VIDEOINFOHEADER v;
    v.rcSource = v.rcTarget = whole;
    v.AvgTimePerFrame = o.camera.interval;
    v.bmiHeader = h;
    // A format kind other than the three known ones ends up as FORMAT_VideoInfo.
    mt.SetFormat(o.portFormat == FORMAT_MPEGVideo ? FORMAT_MPEGVideo : FORMAT_VideoInfo, v);
  }
  return mt;
}

}  // namespace

SimVideoPortCard::SimVideoPortCard(std::shared_ptr<DevicePresence> presence, const VideoPortOptions& o)
    : SimVideoSource(CLSID_SimVideoPortCard, std::move(presence), CameraCapabilities(o.camera),
                     mg::MakeCaptureVideoType(o.camera.subtype, o.camera.width, o.camera.height, o.camera.interval),
                     "Capture", PIN_CATEGORY_CAPTURE),
      portType_(MakePortType(o)),
      portSubtype_(PortSubtype(o)),
      topDown_(o.topDown) {
  // PortOutput() finds this pin by index 1, so it must be added right after the base class's
  // capture pin.
  auto port = std::make_shared<Pin>(this, "VP", PINDIR_OUTPUT);
  if (o.videoPortCategory) port->SetCategory(PIN_CATEGORY_VIDEOPORT);
  AddPin(std::move(port));
}

HRESULT SimVideoPortCard::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (IsPort(pin)) return mt.Equals(portType_) ? S_OK : S_FALSE;
  return SimVideoSource::CheckMediaType(pin, mt);
}

std::vector<AM_MEDIA_TYPE> SimVideoPortCard::GetMediaTypes(const Pin& pin) const {
  if (IsPort(pin)) return {portType_};
  return SimVideoSource::GetMediaTypes(pin);
}

HRESULT SimVideoPortCard::OnConnect(Pin& pin) {
  if (IsPort(pin)) return S_OK;
  return SimVideoSource::OnConnect(pin);
}

HRESULT SimVideoPortCard::Stop() {
  // PushOne marks the sample with index 0 as a discontinuity, hence the count returns to zero on a
  // stop.
  portFrames_.store(0);
  return SimVideoSource::Stop();
}

void SimVideoPortCard::DrawScene(int64_t, const PictureSettings& settings, RgbImage& image) {
  DrawColourBars(image, settings);
}

uint32_t SimVideoPortCard::FillPort(int64_t index, MediaSample& sample) {
  const BITMAPINFOHEADER* h = portType_.BitmapHeader();
  RgbImage picture(h->biWidth, std::abs(h->biHeight));
  const PictureSettings settings = Settings();
  DrawScene(index, settings, picture);
  const int scale = CaptionScale(picture.height);
  DrawText(picture, scale * 2, scale * 2, std::to_string(index), scale, Rgb(0, 0, 0), Rgb(255, 255, 255));
  // Applied after the number is drawn, so the settings change the text as well as the bars.
  ApplyPictureSettings(picture, settings);
  // The converted rows run bottom-up, as a DIB's: a top-down port stores
  // them the other way round.
  if (topDown_ && (portSubtype_ == MEDIASUBTYPE_RGB32 || portSubtype_ == MEDIASUBTYPE_RGB24))
    for (int y = 0; y < picture.height / 2; ++y)
      std::swap_ranges(picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width,
                       picture.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * picture.width,
                       picture.pixels.begin() + static_cast<ptrdiff_t>(picture.height - 1 - y) * picture.width);
  return ConvertPicture(picture, portSubtype_, sample.GetPointer(), static_cast<uint32_t>(sample.GetSize()));
}

HRESULT SimVideoPortCard::PushOne(REFERENCE_TIME streamTime) {
  const HRESULT hr = SimVideoSource::PushOne(streamTime);
  // Anything but S_OK from the capture side, S_FALSE included, leaves the port without a picture
  // for this push.
  if (hr != S_OK) return hr;
  const auto port = PortOutput();
  if (!port->IsConnected() || State() == State_Stopped) return S_OK;
  std::shared_ptr<MediaSample> sample;
  if (FAILED(port->Allocator().GetBuffer(sample))) return S_OK;
  // The number is taken before the picture is made, so one that converts to zero bytes still uses
  // it up.
  const int64_t index = portFrames_.fetch_add(1);
  const uint32_t used = FillPort(index, *sample);
  if (used == 0) return S_OK;
  sample->SetActualDataLength(static_cast<LONG>(used));
  const REFERENCE_TIME stop = streamTime + FramePeriod();
  sample->SetTime(&streamTime, &stop);
  sample->SetSyncPoint(true);
  sample->SetDiscontinuity(index == 0);
  const HRESULT delivered = port->Deliver(*sample);
  // Other delivery failures on the port are swallowed, so they do not show as a failure of the
  // capture stream.
  return delivered == VFW_E_WRONG_STATE ? delivered : S_OK;
}

}  // namespace mg::sim
