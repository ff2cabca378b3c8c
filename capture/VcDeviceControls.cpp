// The control interfaces of a video capture device, found each time its
// source pins are retrieved: tuner, decoder, stream configuration, picture
// and camera controls, video control, transport, time code, TV audio and
// crossbars. Outside a discovery the device's stored settings go back on
// it in the same pass. The picture and camera tables live here too.
#include <cstring>

#include "capture/VcCrossbar.h"
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// Proc amp and camera control share their method names; one routine reads
// and one applies either table.
template <class I, size_t N>
void ReadRanges(I* control, std::array<uint8_t, N>& table, int32_t count) {
  // Without the interface the table is left as it was, its Available flags included.
  if (!control) return;
  for (int32_t i = 0; i < count; ++i) {
    // The record is read, changed and put back, so what the device does not answer keeps its
    // stored value: the old range when GetRange fails, the old Value when only Get fails. The
    // index i is both the table row and the property number given to the device.
    TDeviceControl c = ControlRecord(table, i);
    mg::LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    const bool available = control->GetRange(i, &min, &max, &step, &def, &flags) == mg::S_OK;
    c.Available = available ? 1 : 0;
    if (available) {
      c.Min = min;
      c.Max = max;
      c.Step = step;
      c.Default = def;
      mg::LONG value = 0;
      if (control->Get(i, &value, &flags) == mg::S_OK) c.Value = value;
    }
    PutControlRecord(table, i, c);
  }
}

// Writes a table to the device, the reverse of ReadRanges. In automatic mode the stored Value is
// not sent; the default goes along with the automatic flag.
template <class I, size_t N>
void ApplyTable(I* control, const std::array<uint8_t, N>& table, int32_t count, bool automatic) {
  if (!control) return;
  // The proc amp flags serve the camera controls as well, because both interfaces define automatic
  // as 1 and manual as 2.
  for (int32_t i = 0; i < count; ++i) {
    const TDeviceControl c = ControlRecord(table, i);
    // Unavailable controls get the call as well; the device refuses it.
    if (automatic)
      control->Set(i, c.Default, mg::VideoProcAmp_Flags_Auto);
    else
      control->Set(i, c.Value, mg::VideoProcAmp_Flags_Manual);
  }
}

// Searches the engine's current graph, from the given filter. A null category puts no limit on the
// direction, LOOK_UPSTREAM_ONLY keeps to the filters in front. Gives null when the builder or the
// filter is missing.
template <class I>
std::shared_ptr<I> Find(TVcEngine& e, const mg::GUID* category, const std::shared_ptr<mg::BaseFilter>& filter) {
  std::shared_ptr<I> found;
  if (e.Graph().CaptureGraphBuilder && filter)
    e.Graph().CaptureGraphBuilder->FindInterface(category, nullptr, filter, &found);
  return found;
}

// The same search through a builder given by the caller, for ReadBackDeviceSettingsFrom, whose
// graph need not be the engine's own.
template <class I>
std::shared_ptr<I> FindWith(mg::CaptureGraphBuilder& builder, const mg::GUID* category,
                            const std::shared_ptr<mg::BaseFilter>& filter) {
  std::shared_ptr<I> found;
  if (filter) builder.FindInterface(category, nullptr, filter, &found);
  return found;
}

}  // namespace

// Works in two directions. In discovery mode the device's present state is read into the settings;
// otherwise the stored settings are written to the device. An interface the device lacks only
// clears its availability flag; false is returned only when there is no capture device to search.
bool TVcEngine::DiscoverControlInterfaces(const std::shared_ptr<mg::Pin>& Pin) {
  if (!UsesCaptureDevice() || latched_.VideoSource != vs_VideoCaptureDevice || !graph_.VideoDeviceFilter) {
    TraceLine(CF_RED, "failed to retrieve common interfaces");
    return false;
  }
  const std::shared_ptr<mg::BaseFilter>& device = graph_.VideoDeviceFilter;

  if (Formats().DiscoveryMode()) {
    // Read before anything is connected to the pin: a connection may set
    // the device to whichever format suits the filter behind it.
    int32_t width = 0, height = 0;
    mg::AM_MEDIA_TYPE current;
    uint32_t bitRate = 0;
    int64_t duration = 0;
    const auto config = mg::QueryInterface<mg::IAMStreamConfig>(Pin);
    // A failure at any step resets both numbers, so the format is reported as 0x0 and never as
    // half a size.
    if (!config || config->GetFormat(&current) != mg::S_OK ||
        !GetVideoFrameInfo(current, bitRate, duration, width, height))
      width = height = 0;
    Formats().SetDeviceFormat(width, height);
    TraceLine(CF_DEFAULT, "device format: " + std::to_string(width) + "x" + std::to_string(height));
  }

  // Rendering the pin makes a capture card's driver bring its crossbars
  // and tuner in front of the device; what it put behind the pin goes.
  if (!Vds(vds_IsMpegStream).BoolValue && Pin && graph_.CaptureGraphBuilder &&
      graph_.CaptureGraphBuilder->RenderStream(nullptr, nullptr, Pin, nullptr, nullptr) == mg::S_OK) {
    // Only the filters behind the pin are removed; those in front of the device must stay, as the
    // upstream searches below depend on them. The pin is then freed if it is still connected.
    RemoveDownstream(graph_.FilterGraph, Pin, true);
    if (graph_.FilterGraph && Pin->IsConnected()) graph_.FilterGraph->Disconnect(Pin);
  }

  // A tuner is a filter of its own in front of the device, so this search has to follow the
  // rendering above.
  auto tvTuner = Find<mg::IAMTVTuner>(*this, &mg::LOOK_UPSTREAM_ONLY, device);
  Vds(vds_IsTVTunerAvail).BoolValue = TraceYesNo(tvTuner != nullptr, CF_DEFAULT, "tv tuner available");

  // The decoder may be found from the device itself or only in front of it, so the upstream search
  // is the second try.
  auto analogDecoder = Find<mg::IAMAnalogVideoDecoder>(*this, nullptr, device);
  if (!analogDecoder) analogDecoder = Find<mg::IAMAnalogVideoDecoder>(*this, &mg::LOOK_UPSTREAM_ONLY, device);
  Tuner().SetInterfaces(tvTuner, analogDecoder);
  Vds(vds_IsAnalogVideoDecoderAvail).BoolValue =
      TraceYesNo(analogDecoder != nullptr, CF_DEFAULT, "AnalogVideoDecoderAvail available");
  if (analogDecoder) {
    mg::LONG locking = 0;
    // The value read is not used; whether the call succeeds tells if the device has the setting.
    Vds(vds_IsVCRHorizontalLockingAvail).BoolValue = analogDecoder->get_VCRHorizontalLocking(&locking) == mg::S_OK;
    // In discovery nothing is written here, so the device keeps the standard it has.
    if (!Formats().DiscoveryMode()) {
      analogDecoder->put_TVFormat(Vds(vds_ANTVFormat).IntValue);
      analogDecoder->put_VCRHorizontalLocking(Vds(vds_ANVVCRHorzLocking).IntValue);
      analogDecoder->put_OutputEnable(Vds(vds_ANVOutputEnable).IntValue);
    }
  } else {
    Vds(vds_IsVCRHorizontalLockingAvail).BoolValue = false;
  }

  // The stream configuration belongs to the pin, not to the device filter. It is handed over
  // before the selected format is applied.
  Formats().SetStreamConfig(mg::QueryInterface<mg::IAMStreamConfig>(Pin));
  if (!Formats().StreamConfig()) TraceLine(CF_RED, "find stream config");
  sourcePin_ = Pin;
  Formats().ApplySelectedVideoFormat();

  videoProcAmp_ = Find<mg::IAMVideoProcAmp>(*this, nullptr, device);
  Vds(vds_IsVideoQualityAvail).BoolValue = TraceYesNo(videoProcAmp_ != nullptr, CF_DEFAULT, "find video quality");
  cameraControl_ = Find<mg::IAMCameraControl>(*this, nullptr, device);
  Vds(vds_IsCameraControlAvail).BoolValue = TraceYesNo(cameraControl_ != nullptr, CF_DEFAULT, "find camera control");
  videoControl_ = Find<mg::IAMVideoControl>(*this, nullptr, device);
  Vds(vds_IsVideoControlAvail).BoolValue = TraceYesNo(videoControl_ != nullptr, CF_DEFAULT, "find video control");
  extTransport_ = Find<mg::IAMExtTransport>(*this, nullptr, device);
  Vds(vds_ExtTransportAvail).BoolValue = TraceYesNo(extTransport_ != nullptr, CF_DEFAULT, "find ext transport");
  // The worker cycle reads the tape mode through this second pointer, so both have to be set and
  // released together.
  periodic_.ExtTransport = extTransport_;
  // A new graph's first poll reads the tape at once: the user learns a
  // stopped tape as the picture panel opens, not ten cycles later.
  periodic_.DVPollCount = kDVPollEvery - 1;
  timecodeReader_ = Find<mg::IAMTimecodeReader>(*this, nullptr, device);
  Vds(vds_TimeCodeReaderAvail).BoolValue = TraceYesNo(timecodeReader_ != nullptr, CF_DEFAULT, "time code available");
  tvAudio_ = Find<mg::IAMTVAudio>(*this, nullptr, device);
  Vds(vds_IsTVAudioAvail).BoolValue = TraceYesNo(tvAudio_ != nullptr, CF_DEFAULT, "tv audio available");

  // The same two tries as for the decoder: first from the device, then in front of it.
  videoCrossbar_ = Find<mg::IAMCrossbar>(*this, nullptr, device);
  if (!videoCrossbar_) videoCrossbar_ = Find<mg::IAMCrossbar>(*this, &mg::LOOK_UPSTREAM_ONLY, device);
  Vds(vds_IsVideoCrossbarAvail).BoolValue =
      TraceYesNo(videoCrossbar_ != nullptr, CF_DEFAULT, "video crossbar available");
  if (videoCrossbar_) {
    // The audio crossbar is looked for in front of the video crossbar, not of the device, so that
    // the search does not find the same crossbar again. If the cast fails, the filter is null and
    // Find returns null.
    auto crossbarFilter = std::dynamic_pointer_cast<mg::BaseFilter>(videoCrossbar_);
    audioCrossbar_ = Find<mg::IAMCrossbar>(*this, &mg::LOOK_UPSTREAM_ONLY, crossbarFilter);
    Vds(vds_IsAudioCrossbarAvail).BoolValue =
        TraceYesNo(audioCrossbar_ != nullptr, CF_DEFAULT, "audio crossbar on video available");
    const String inputs = ListVideoInputs();
    Vds(vds_VideoInputs).StrValue = inputs;
    // In discovery the input routed now becomes the stored choice. Otherwise the stored choice
    // stays and is routed by SelectVideoInput further down.
    if (Formats().DiscoveryMode()) Vds(vds_VideoInput).IntValue = GetRoutedVideoInput();
    TraceLine(CF_DEFAULT, "video crossbar inputs");
    TraceLine(CF_DEFAULT, inputs);
    if (audioCrossbar_ && AutoConnectRelatedPins) {
      TraceLine(CF_DEFAULT, "routing crossbar");
      // The builder needs no test here, because the crossbars could only be found through it. The
      // analog input pin of the device is where the tree starts to collect its routes upstream.
      std::shared_ptr<mg::Pin> analogIn;
      graph_.CaptureGraphBuilder->FindPin(device, mg::PINDIR_INPUT, nullptr, &mg::MEDIATYPE_AnalogVideo, 0, 0,
                                          &analogIn);
      TraceLine(CF_DEFAULT, "auto routing audio crossbar");
      crossbarTree_ = std::make_shared<TCrossbarTree>(analogIn);
    }
  }

  // Comes after the crossbars and the tree have been stored.
  ProcessCrossbars();
  // The capabilities must be read before the mode is applied, since ApplyVideoControlMode does
  // nothing while the stored value is 0.
  ReadVideoControlCaps(Pin);
  ApplyVideoControlMode();
  if (!Formats().DiscoveryMode()) SelectVideoInput(Vds(vds_VideoInput).IntValue);
  if (const auto& tuner = Tuner().TVTuner()) {
    // Discovery takes the tuner's state and, if it can be read, its TV standard into the settings;
    // otherwise the stored state goes to the tuner.
    if (Formats().DiscoveryMode()) {
      Tuner().ReadTunerState();
      mg::LONG standard = 0;
      if (tuner->get_TVFormat(&standard) == mg::S_OK) Vds(vds_ANTVFormat).IntValue = standard;
    } else {
      Tuner().ApplyTunerState();
    }
  }
  return true;
}

// These members are shared pointers into the graph, and one left set would keep its filter alive
// after the graph is gone. The availability flags and tables in the settings stay, so they can
// still be consulted without a graph.
void TVcEngine::ReleaseControlInterfaces() {
  Tuner().ReleaseInterfaces();
  Formats().SetStreamConfig(nullptr);
  videoProcAmp_.reset();
  cameraControl_.reset();
  videoControl_.reset();
  extTransport_.reset();
  periodic_.ExtTransport.reset();
  timecodeReader_.reset();
  tvAudio_.reset();
  videoCrossbar_.reset();
  audioCrossbar_.reset();
  crossbarTree_.reset();
  sourcePin_.reset();
}

// Needs videoProcAmp_ from a search made before; when it is null the stored table is unchanged.
void TVcEngine::ReadVideoQualityRanges() {
  ReadRanges(videoProcAmp_.get(), deviceSettings_.VideoQualityTable, kVideoQualityCount);
}

void TVcEngine::ReadCameraControlRanges() {
  ReadRanges(cameraControl_.get(), deviceSettings_.CameraControlTable, kCameraControlCount);
}

// Sends nothing unless VideoQualitySettings is on, so the device then keeps its own picture
// values.
void TVcEngine::ApplyVideoQuality() {
  if (!VideoQualitySettings) return;
  ApplyTable(videoProcAmp_.get(), deviceSettings_.VideoQualityTable, kVideoQualityCount,
             Vds(vds_VideoQualityAuto).BoolValue);
}

void TVcEngine::ApplyCameraControl() {
  if (!CameraControlSettings) return;
  ApplyTable(cameraControl_.get(), deviceSettings_.CameraControlTable, kCameraControlCount,
             Vds(vds_CameraControlAuto).BoolValue);
}

// Capabilities are asked for per pin. When they cannot be read, the stored value stays.
void TVcEngine::ReadVideoControlCaps(const std::shared_ptr<mg::Pin>& Pin) {
  mg::LONG caps = 0;
  if (videoControl_ && Pin && videoControl_->GetCaps(Pin.get(), &caps) == mg::S_OK)
    Vds(vds_VideoControlCaps).IntValue = caps;
}

// Capabilities of 0 mean there is no mode to set, so SetMode is not called. The pin is the one
// DiscoverControlInterfaces stored in sourcePin_.
void TVcEngine::ApplyVideoControlMode() {
  if (Vds(vds_IsVideoControlAvail).BoolValue && Vds(vds_VideoControlCaps).IntValue != 0 && sourcePin_ && videoControl_)
    videoControl_->SetMode(sourcePin_.get(), Vds(vds_VideoControlMode).IntValue);
}

// Reads the settings of a device that sits in a graph given by the caller. The interfaces are put
// in the engine's own members because ReadBackDeviceSettings works on those. Whatever the members
// held before is replaced, and they are empty on return.
void TVcEngine::ReadBackDeviceSettingsFrom(mg::CaptureGraphBuilder& Builder,
                                           const std::shared_ptr<mg::BaseFilter>& Device) {
  if (!Device) return;
  // Found as a graph of the engine finds them, so the same values are read.
  auto analogDecoder = FindWith<mg::IAMAnalogVideoDecoder>(Builder, nullptr, Device);
  if (!analogDecoder) analogDecoder = FindWith<mg::IAMAnalogVideoDecoder>(Builder, &mg::LOOK_UPSTREAM_ONLY, Device);
  Tuner().SetInterfaces(FindWith<mg::IAMTVTuner>(Builder, &mg::LOOK_UPSTREAM_ONLY, Device), analogDecoder);
  videoProcAmp_ = FindWith<mg::IAMVideoProcAmp>(Builder, nullptr, Device);
  cameraControl_ = FindWith<mg::IAMCameraControl>(Builder, nullptr, Device);
  videoCrossbar_ = FindWith<mg::IAMCrossbar>(Builder, nullptr, Device);
  if (!videoCrossbar_) videoCrossbar_ = FindWith<mg::IAMCrossbar>(Builder, &mg::LOOK_UPSTREAM_ONLY, Device);
  if (videoCrossbar_)
    audioCrossbar_ = FindWith<mg::IAMCrossbar>(Builder, &mg::LOOK_UPSTREAM_ONLY,
                                               std::dynamic_pointer_cast<mg::BaseFilter>(videoCrossbar_));
  // Has to run between the searches and the release, as it reads through the members just filled.
  ReadBackDeviceSettings();
  // Nothing of that graph may stay reachable once it is torn down.
  ReleaseControlInterfaces();
}

// Copies the device's present state into the settings, the opposite of what discovery's
// non-discovery branch writes. The interfaces must already be in the members.
void TVcEngine::ReadBackDeviceSettings() {
  if (const auto& decoder = Tuner().AnalogDecoder()) {
    mg::LONG v = 0;
    // Each value is stored only when its own call succeeds, so a failing one keeps the old setting
    // and v never carries over from the call before.
    if (decoder->get_TVFormat(&v) == mg::S_OK) Vds(vds_ANTVFormat).IntValue = v;
    if (decoder->get_VCRHorizontalLocking(&v) == mg::S_OK) Vds(vds_ANVVCRHorzLocking).IntValue = v;
    if (decoder->get_OutputEnable(&v) == mg::S_OK) Vds(vds_ANVOutputEnable).IntValue = v;
  }
  ReadBackCrossbarRouting();
  Tuner().ReadTunerState();
  ReadVideoQualityRanges();
  ReadCameraControlRanges();
}

}  // namespace capture
