// The first stage of every build: a fresh graph with the video source in
// it and the output pins the branches start from. For a capture device
// the device's kind is told from its pins: an MPEG encoder card, a DV
// camcorder or an ordinary video device.
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

bool ManagerReady() { return DeviceManagerExists() && VideoCaptureDevices() != nullptr; }

const mg::GUID kDVSubtypes[] = {mg::MEDIASUBTYPE_DVCS, mg::MEDIASUBTYPE_DVSD, mg::MEDIASUBTYPE_dvsd,
                                mg::MEDIASUBTYPE_dvhd, mg::MEDIASUBTYPE_dvsl, mg::MEDIASUBTYPE_dv25,
                                mg::MEDIASUBTYPE_dv50, mg::MEDIASUBTYPE_dvh1};

}  // namespace

bool TVcGraphBuilder::IsHauppaugePVR() const {
  const TDevices* list = VideoCaptureDevices();
  const String name = rtl::LowerCase(list ? list->GetName(e_.Settings().VideoDevice) : String());
  return name.find("hauppauge") != String::npos && name.find("pvr") != String::npos;
}

bool TVcGraphBuilder::CreateBaseGraphForDialog() {
  deviceDialogMode_ = true;
  const bool built = CreateBaseGraph();
  deviceDialogMode_ = false;
  return built;
}

bool TVcGraphBuilder::CreateBaseGraph() {
  TraceLine(CF_DEFAULT, "creating base graph");
  if (!ManagerReady()) return false;
  e_.SyncStartBuilding();
  if (!e_.SettingsLatched()) {
    e_.ReportIf(true, SEV_ERROR, "current params not set", e_set_filter_graph);
    return false;
  }
  switch (e_.Latched().VideoSource) {
    case vs_VideoCaptureDevice:
      if (e_.Settings().MultiplexedRole == mr_MultiplexedSlave) break;
      if (!CreateDeviceGraph() || !RetrieveSourcePins()) return false;
      AddAudioSource();
      if (!deviceDialogMode_ && e_.Settings().StoreDeviceSettingsInRegistry) {
        e_.ApplyVideoQuality();
        e_.ApplyCameraControl();
      }
      TraceLine(CF_DEFAULT, "Subtypes:");
      for (int32_t i = 0; i < e_.Settings().Sel.VideoSubtypes.Count(); ++i)
        TraceLine(CF_DEFAULT, e_.Settings().Sel.VideoSubtypes[i]);
      TraceLine(CF_DEFAULT, "analog standards:");
      TraceLine(CF_DEFAULT, "sizes");
      for (int32_t i = 0; i < e_.Settings().Sel.VideoSizes.Count(); ++i)
        TraceLine(CF_DEFAULT, e_.Settings().Sel.VideoSizes[i]);
      break;
    case vs_IPCamera:
      // No network-camera source exists: the base graph holds nothing, and
      // the branches find no video pin.
      break;
    default: break;
  }
  if (e_.Latched().VideoSource == vs_VideoFromBitmaps || e_.Latched().VideoSource == vs_ExternalSource ||
      e_.Latched().VideoSource == vs_VideoFromImages) {
    if (!e_.CreatePushedSourceGraph()) return false;
  } else if (e_.Latched().VideoSource == vs_VideoFileOrURL) {
    // The clip is rendered as the player renders it, its renderers taken
    // out: its video and sound outputs are where the branches start.
    if (!CreateFilterGraph() ||
        !e_.Player().RenderClip(e_.Settings().VideoSource_FileOrURL, false, audioPin_, mainVideoPin_))
      return false;
    AddAudioSource();
  } else if (e_.Latched().VideoSource == vs_VideoCaptureDevice &&
             e_.Settings().MultiplexedRole == mr_MultiplexedSlave) {
    // A slave shows the frames of its channel that its master's grabber
    // hands over; the master's running graph gave their media type.
    if (!CreateFilterGraph()) return false;
    if (!e_.Master() || !e_.Master()->Grabbing().GrabberMediaType()) {
      e_.ReportIf(true, SEV_ERROR, "multiplexed master not running", e_not_multiplexed_master);
      return false;
    }
    TPushSourceContext c;
    c.MediaType = [this](mg::AM_MEDIA_TYPE& t, bool& f) { return e_.SlaveMediaType(t, f); };
    c.Fill = [this](uint8_t* b, int32_t l, bool&) { return e_.NextSlaveFrame(b, l); };
    e_.Grabbing().WaitForMasterFrame();
    if (!e_.AddPushSource(mainVideoPin_, std::move(c))) return false;
  }
  TraceLine(CF_DEFAULT, "base graph created");
  return true;
}

bool TVcGraphBuilder::CreateDeviceGraph() {
  TraceLine(CF_DEFAULT, "creating device graph");
  if (!CreateFilterGraph() || !ManagerReady()) return false;
  int32_t index = e_.Settings().VideoDevice;
  TCapDeviceInfo* held = nullptr;
  const bool bound = e_.BindDevice(e_.Graph().FilterGraph2, VideoCaptureDevices(), String(), !deviceDialogMode_, held,
                                   true, e_.Graph().VideoDeviceFilter, String(), index);
  e_.HoldInUse(held);
  if (!bound) return false;
  const TCapDeviceInfo* info = VideoCaptureDevices()->Info(index);
  wdmFlag_ = info && info->IsWDM;
  videoPortFlag_ = BuildVideoPortPath();
  TraceYesNo(videoPortFlag_, CF_DEFAULT, "WDM video port");
  TraceLine(CF_DEFAULT, "device graph created");
  return true;
}

bool TVcGraphBuilder::ConnectToNamedInput(std::shared_ptr<mg::Pin>& OutPin,
                                          const std::shared_ptr<mg::BaseFilter>& Filter, const String& Name) {
  std::shared_ptr<mg::Pin> input;
  if (FindPinByName(Filter, mg::PINDIR_INPUT, Name, input, false, false) != mg::S_OK) return false;
  return ConnectPins(OutPin, input);
}

bool TVcGraphBuilder::RetrieveSourcePins() {
  TraceLine(CF_DEFAULT, "retrieving source pins");
  pinCategory_ = mg::PIN_CATEGORY_CAPTURE;
  auto find = [&](const mg::GUID* category, const mg::GUID* type) {
    std::shared_ptr<mg::Pin> pin;
    if (e_.Graph().CaptureGraphBuilder)
      e_.Graph().CaptureGraphBuilder->FindPin(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT, category, type, 1, 0,
                                              &pin);
    return pin;
  };

  // The encoder card family: its own capture and 656 outputs.
  if (TraceYesNo(IsHauppaugePVR(), CF_DEFAULT, "is hauppauge pvr")) {
    FindPinByName(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT, "656", secondVideoPin_, false, false);
    FindPinByName(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT, "Capturer", mainVideoPin_, false, false);
    if (mainVideoPin_ && secondVideoPin_) {
      mpegFlag_ = true;
      e_.DiscoverControlInterfaces(mainVideoPin_);
      if (RecordsNativeStream()) {
        std::shared_ptr<mg::BaseFilter> encoder;
        const mg::GUID encoderCategory = mg::GUID::FromText("{19689BF6-C384-48FD-AD51-90E58C79F70B}");
        if (!e_.BindByName(encoderCategory, "PVR PCI II Encoder", encoder, 1)) return false;
        std::shared_ptr<mg::Pin> input = FirstFreePin(encoder, mg::PINDIR_INPUT);
        if (!ConnectPins(secondVideoPin_, input)) return false;
        if (!FindPinByMediaType(encoder, mg::PINDIR_OUTPUT, mg::MEDIATYPE_Stream, secondVideoPin_)) return false;
      } else {
        secondVideoPin_.reset();
      }
      audioPin_ = find(nullptr, &mg::MEDIATYPE_Audio);
    }
  }
  if (!mainVideoPin_) {
    mainVideoPin_ = find(nullptr, &mg::MEDIATYPE_Stream);
    if (mainVideoPin_) mpegFlag_ = true;
    TraceYesNo(mainVideoPin_ != nullptr, CF_DEFAULT, "is mpeg stream");
  }

  // The card's stream has its own path; it ends as every source does.
  if (UsesMPEGSource()) return RetrieveMPEGSourcePins();

  // DV: a DV video output when no sound is wanted, else the interleaved
  // stream through the splitter.
  std::shared_ptr<mg::Pin> dvVideo, interleaved;
  if (!e_.Latched().AudioRecording && !e_.Latched().AudioDeviceRendering) {
    auto pin = find(&mg::PIN_CATEGORY_CAPTURE, &mg::MEDIATYPE_Video);
    if (pin && PinHasMediaType(pin, mg::MEDIATYPE_Video, {std::begin(kDVSubtypes), std::end(kDVSubtypes)})) {
      dvVideo = pin;
      dvFlag_ = true;
      TraceYesNo(true, CF_DEFAULT, "is DV 1");
      e_.DiscoverControlInterfaces(dvVideo);
    }
  }
  if (!dvVideo) {
    interleaved = find(nullptr, &mg::MEDIATYPE_Interleaved);
    if (interleaved) {
      dvFlag_ = true;
      TraceYesNo(true, CF_DEFAULT, "is DV 2");
      e_.DiscoverControlInterfaces(interleaved);
    }
  }
  if (!dvFlag_) {
    TraceLine(CF_DEFAULT, "normal video");
    if ((mainVideoPin_ = find(&mg::PIN_CATEGORY_CAPTURE, &mg::MEDIATYPE_Video)))
      TraceLine(CF_DEFAULT, "normal video cat capture");
    else if ((mainVideoPin_ = find(&mg::PIN_CATEGORY_PREVIEW, &mg::MEDIATYPE_Video)))
      TraceLine(CF_DEFAULT, "normal video cat preview");
    else if ((mainVideoPin_ = find(nullptr, &mg::MEDIATYPE_Video)))
      TraceLine(CF_DEFAULT, "normal video cat not specified");
    if (mainVideoPin_) e_.DiscoverControlInterfaces(mainVideoPin_);
  } else {
    TraceLine(CF_DEFAULT, "DV settings");
    // The DV data grabber (date and time code of each frame) is part of the
    // frame path; the frame is marked as DV for it.
    if (dvVideo) {
      // Goes on after the grabber, or stays where it was when that could
      // not go in: the date is a nicety, the picture is not.
      std::shared_ptr<mg::BaseFilter> dvData;
      e_.Grabbing().InsertFrameGrabber(dvVideo, gm_DvData, nullptr, dvData, fgf_Default);
    }
    dvFramePath_ = true;
    mainVideoPin_ = dvVideo ? dvVideo : interleaved;
    if (!mainVideoPin_) return false;
    if (e_.Settings().SampleCapture_Video == sc_Unsplitted && !e_.Grabbing().InsertSampleGrabber(mainVideoPin_, true))
      return false;
    if (RecordsNativeStream()) {
      if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Capture Smart Tee"), mainVideoPin_, secondVideoPin_,
                         mainVideoPin_))
        return false;
      if (e_.Latched().RecordingMethod == rm_AVI) e_.Grabbing().InsertPassThroughGrabber(secondVideoPin_);
    }
    if (!dvVideo) {
      std::shared_ptr<mg::BaseFilter> splitter;
      if (!InsertFilterInline(mg::CLSID_DVSplitter, UniqueFilterName("DV Splitter"), mainVideoPin_,
                              &mg::MEDIATYPE_Video, splitter))
        return false;
      if (auto dv = mg::QueryInterface<mg::IDVSplitter>(splitter))
        dv->DiscardAlternateVideoFrames(e_.Settings().DVReduceFrameRate ? 1 : 0);
      if (e_.Latched().AudioRecording || e_.Latched().AudioDeviceRendering) {
        audioPin_ = FirstFreePin(splitter, mg::PINDIR_OUTPUT);
        if (!audioPin_ || !mg::PinHasMajorType(*audioPin_, mg::MEDIATYPE_Audio)) {
          audioPin_.reset();
          FindPinByMediaType(splitter, mg::PINDIR_OUTPUT, mg::MEDIATYPE_Audio, audioPin_);
        }
        if (!audioPin_) return false;
      }
    }
  }
  e_.Settings().Sel.IsDV = dvFlag_;
  // The per-device values held are those of the bound device; what the
  // pins of another device show is not written among them.
  if (dvFlag_ && e_.BoundVideoDevice() == e_.Settings().VideoDevice)
    e_.DeviceSettings().Video[vds_IsDigitalVideoIn].BoolValue = true;
  if (e_.Settings().SampleCapture_Video == sc_Native &&
      !e_.Grabbing().InsertSampleGrabber(secondVideoPin_ ? secondVideoPin_ : mainVideoPin_, true))
    return false;
  TraceLine(CF_DEFAULT, "source pins retrieved");
  return true;
}

void TVcGraphBuilder::AddAudioSource() {
  if (audioPin_ || UsesMPEGSource() || UsesDVSource() || (e_.State() != es_Preview && e_.State() != es_Recording))
    return;
  const bool wanted = (e_.State() == es_Preview && e_.Latched().AudioDeviceRendering) ||
                      (e_.State() == es_Recording && e_.Latched().AudioRecording);
  if (!wanted) return;
  if (e_.AudioDeviceCount() == 0) {
    e_.ReportIf(true, SEV_WARNING, "no audio device found", w_find_audio_device);
    return;
  }
  std::shared_ptr<mg::Pin> own;
  if (e_.Graph().CaptureGraphBuilder)
    e_.Graph().CaptureGraphBuilder->FindPin(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT, nullptr,
                                            &mg::MEDIATYPE_Audio, 1, 0, &own);
  if (own) {
    audioPin_ = own;
    e_.Graph().SourceInputMixer = mg::QueryInterface<mg::IAMAudioInputMixer>(e_.Graph().VideoDeviceFilter);
    if (!deviceDialogMode_) e_.ApplyAudioFormat(audioPin_);
    return;
  }
  int32_t index = e_.Settings().AudioDevice;
  TCapDeviceInfo* unused = nullptr;
  if (!e_.BindDevice(e_.Graph().FilterGraph2, AudioCaptureDevices(), String(), !deviceDialogMode_, unused, false,
                     e_.Graph().AudioDeviceFilter, String(), index))
    return;
  e_.Graph().SourceInputMixer = mg::QueryInterface<mg::IAMAudioInputMixer>(e_.Graph().AudioDeviceFilter);
  if (e_.Graph().CaptureGraphBuilder)
    e_.Graph().CaptureGraphBuilder->FindPin(e_.Graph().AudioDeviceFilter, mg::PINDIR_OUTPUT, nullptr,
                                            &mg::MEDIATYPE_Audio, 1, 0, &audioPin_);
  if (!deviceDialogMode_) e_.ApplyAudioFormat(audioPin_);
}

}  // namespace capture
