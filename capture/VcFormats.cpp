// The bound video device's formats: the one-time discovery of its sizes
// and subtypes and their cache in the device's key, the size of a list
// entry, the subtype a graph asks for, and the steps that put the chosen
// format and frame rate on the capture pin.
#include "capture/VcFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcRegistry.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// The engine's bound index wins once it is 0 or more; before that the device picked in the
// settings is named. With no device list the name is empty.
String BoundVideoName(const TVcEngine& e) {
  const TDevices* list = VideoCaptureDevices();
  return list ? list->GetName(e.BoundVideoDevice() >= 0 ? e.BoundVideoDevice() : e.Settings().VideoDevice) : String();
}

// Case is ignored and the two words may stand anywhere in the name, in either order.
// ApplySelectedVideoFormat leaves the pin of such a device untouched.
bool IsPinnacleMovieBox(const String& name) {
  const String n = rtl::LowerCase(name);
  return n.find("pinnacle") != String::npos && n.find("moviebox") != String::npos;
}

// The resolutions of a DV decoder: Default (half), DC, quarter, half, full.
constexpr int32_t kDVSizes[2][5][2] = {
    {{360, 240}, {88, 60}, {180, 120}, {360, 240}, {720, 480}},
    {{360, 288}, {88, 72}, {180, 144}, {360, 288}, {720, 576}},
};

// Every media type the stream configuration describes, in its order.
template <class F>
void ForEachCapability(mg::IAMStreamConfig& config, int count, int size, F&& f) {
  // At least 128 bytes even when the device reports a smaller size, because discovery copies a
  // whole VIDEO_STREAM_CONFIG_CAPS out of this buffer.
  std::vector<uint8_t> scc(static_cast<size_t>(std::max(size, 128)));
  for (int i = 0; i < count; ++i) {
    mg::AM_MEDIA_TYPE mt;
    // An index the device fails on is passed over rather than ending the loop, so one bad entry
    // does not hide those after it.
    if (config.GetStreamCaps(i, &mt, scc.data()) != mg::S_OK) continue;
    // The callback answers true to stop: discovery returns false throughout to see the whole list,
    // while the format step stops at the first format the device accepts.
    if (f(mt, scc.data())) break;
  }
}

// The capability count, traced as discovery and the format step want it.
int CapabilityCount(mg::IAMStreamConfig* config, int& size) {
  TraceLine(CF_DEFAULT, "searching number of capabilities");
  int count = 0;
  size = 0;
  // A missing interface or a failed call gives -1 and an empty list gives 0. Callers test only for
  // a count above zero, so both lead them to their fallback.
  if (!config || config->GetNumberOfCapabilities(&count, &size) != mg::S_OK) {
    TraceLine(CF_DEFAULT, "searching number of capabilities: no AMVideoStreamConfig");
    return -1;
  }
  if (count <= 0) {
    TraceLine(CF_DEFAULT, "number of capabilities = 0");
    return 0;
  }
  TraceLine(CF_DEFAULT, "number of capabilities ok");
  TraceLine(CF_DEFAULT, "CapAvail: looping capabilities " + std::to_string(count));
  return count;
}

// Whether the capture pin would take the type at another size: the device
// answers as it would to that format being set, and nothing is set. Only
// the video-info kinds carry a size to change.
bool PinTakesSize(const mg::Pin& Pin, const mg::AM_MEDIA_TYPE& Type, uint32_t W, uint32_t H) {
  // The bitmap header holds signed 32-bit sizes, so anything above INT32_MAX is refused before the
  // casts below could turn it negative.
  if (W == 0 || H == 0 || W > INT32_MAX || H > INT32_MAX) return false;
  mg::AM_MEDIA_TYPE probe = Type;
  const int32_t kind = GetVideoFormatKind(probe);
  if (kind != 0 && kind != 1) return false;
  mg::BITMAPINFOHEADER* header = KindBitmapHeader(probe, kind);
  if (!header) return false;
  // The rectangles and the rate belong to the type's own size; zero ones
  // ask for the whole picture at any rate.
  if (kind == 0) {
    auto* h0 = probe.FormatAs<mg::VIDEOINFOHEADER>();
    h0->rcSource = h0->rcTarget = win::RECT{};
    h0->AvgTimePerFrame = 0;
  } else {
    auto* h1 = probe.FormatAs<mg::VIDEOINFOHEADER2>();
    h1->rcSource = h1->rcTarget = win::RECT{};
    h1->AvgTimePerFrame = 0;
  }
  header->biWidth = static_cast<int32_t>(W);
  // The sign of the height gives the row order and is kept: a type with height -480 asked about
  // 240 lines is probed with -240, not 240.
  header->biHeight = header->biHeight < 0 ? -static_cast<int32_t>(H) : static_cast<int32_t>(H);
  // The image size depends on the width and height just written, so it is worked out after them,
  // and the sample size follows it. Stale values from the old size could make the device refuse a
  // size it supports.
  header->biSizeImage = static_cast<uint32_t>(DibImageSize(header));
  probe.lSampleSize = header->biSizeImage;
  return Pin.QueryAccept(probe) == mg::S_OK;
}

// The usual sizes of an analog video decoder's broadcast standards.
constexpr int32_t kAnalogDecoderSizes[][2] = {{176, 144}, {320, 240}, {352, 240}, {352, 288}, {480, 288}, {480, 480},
                                              {640, 480}, {704, 480}, {704, 574}, {720, 480}, {720, 576}};

}  // namespace

// ---- discovery ------------------------------------------------------------------

bool TVcFormats::RunVideoDiscovery() {
  const String name = BoundVideoName(e_);
  e_.ReportIf(true, SEV_INFO, "one-time video device discovery:\r\n" + name + "\r\nplease wait...",
              i_begin_discovering_device);
  // While this is set ApplySelectedVideoFormat returns at once, so nothing is chosen from lists
  // that are still being rebuilt. It is cleared at the end whether or not the graph could be
  // built.
  discoveryMode_ = true;
  // Discovery tells anew whether the device is a DV device; a flag loaded
  // from its key is not taken on trust.
  e_.Vds(vds_IsDigitalVideoIn).BoolValue = false;
  // Zero means that no device size is known. DiscoverWdmFormats takes its Default entry from these
  // two only when a size has been stored since this reset.
  deviceFormatWidth_ = deviceFormatHeight_ = 0;
  e_.Vds(vds_VideoInput).IntValue = 0;
  e_.Vds(vds_VideoInputs).StrValue.clear();
  e_.Settings().Sel.VideoSizes.Clear();
  e_.Settings().Sel.VideoSubtypes.Clear();
  e_.Vds(vds_ANTVFormats).IntValue = 0;
  e_.LatchSettings(false);

  bool result = false;
  // If the base graph cannot be built, the lists stay as cleared and the cache is not written. The
  // release and the end report below still run, and the result is false.
  if (e_.Builder().CreateBaseGraph()) {
    e_.ReadBackDeviceSettings();
    ReadDVSignalStandard();
    // The dialogs belong to the capture filter itself, which a search by
    // pin category passes over (it looks at the pin and downstream).
    std::shared_ptr<mg::IAMVfwCaptureDialogs> dialogs =
        mg::QueryInterface<mg::IAMVfwCaptureDialogs>(e_.Graph().VideoDeviceFilter);
    if (!dialogs && e_.Graph().CaptureGraphBuilder)
      e_.Graph().CaptureGraphBuilder->FindInterface(&e_.Builder().SourcePinCategory(), nullptr,
                                                    e_.Graph().VideoDeviceFilter, &dialogs);
    e_.Vds(vds_VfwCaptureDialogFormat).BoolValue =
        dialogs && dialogs->HasDialog(mg::VfwCaptureDialog_Format) == mg::S_OK;
    e_.Vds(vds_VfwCaptureDialogSource).BoolValue =
        dialogs && dialogs->HasDialog(mg::VfwCaptureDialog_Source) == mg::S_OK;
    e_.Vds(vds_VfwCaptureDialogDisplay).BoolValue =
        dialogs && dialogs->HasDialog(mg::VfwCaptureDialog_Display) == mg::S_OK;

    // The value was zeroed above, so one that is no longer zero was filled in while the graph was
    // built, and the query is skipped. standardRead then stays false and no standard is stored or
    // put back below. The analog decoder is asked first, and the tuner only when there is no
    // decoder.
    bool standardRead = false;
    mg::LONG current = 0;
    if (e_.Vds(vds_ANTVFormats).IntValue == 0) {
      mg::LONG available = 0;
      if (e_.Tuner().AnalogDecoder()) {
        e_.Tuner().AnalogDecoder()->get_AvailableTVFormats(&available);
        standardRead = e_.Tuner().AnalogDecoder()->get_TVFormat(&current) == mg::S_OK;
      } else if (e_.Tuner().TVTuner()) {
        e_.Tuner().TVTuner()->get_AvailableTVFormats(&available);
        standardRead = e_.Tuner().TVTuner()->get_TVFormat(&current) == mg::S_OK;
      }
      e_.Vds(vds_ANTVFormats).IntValue = available;
    }

    // Cleared a second time so that entries added during the graph build do not mix with the
    // discovered ones.
    e_.Settings().Sel.VideoSizes.Clear();
    e_.Settings().Sel.VideoSubtypes.Clear();
    // An MPEG source gets fixed lists instead of a search. As in the searched lists, the first
    // entry is the Default: it repeats a real entry with extra leading blanks, which keep the two
    // texts distinct.
    if (e_.Vds(vds_IsMpegStream).BoolValue) {
      const String mpeg2 = mg::MEDIASUBTYPE_MPEG2_VIDEO.ToString();
      e_.Settings().Sel.VideoSubtypes.Add(" " + mpeg2);
      e_.Settings().Sel.VideoSubtypes.Add(mpeg2);
      for (const char* s : {"    360x240", " 320x240", " 352x240", " 352x288", " 360x240", " 640x480", " 704x480",
                            " 720x480", " 720x576"})
        e_.Settings().Sel.VideoSizes.Add(s);
    } else if (e_.Vds(vds_IsVfw).BoolValue) {
      DiscoverVfwFormats();
    } else {
      DiscoverWdmFormats(e_.SourcePin());
      // A DV source delivers compressed video, so a decoder is put behind the pin and the subtypes
      // offered there are added as well. They arrive after FinishFormatLists has run, so its
      // preferred order is not applied to them.
      if (e_.Builder().UsesDVSource() && e_.SourcePin()) {
        std::shared_ptr<mg::Pin> pin = e_.SourcePin();
        std::shared_ptr<mg::BaseFilter> decoder;
        if (e_.Builder().InsertFilterInline(mg::CLSID_DVVideoCodec, UniqueFilterName("DV Codec"), pin,
                                            &mg::MEDIATYPE_Video, decoder))
          AddPinSubtypes(pin);
      }
    }
    // Written only now, when the subtypes found behind a DV decoder are in the list too.
    WriteFormatCacheEntries();
    if (standardRead) {
      e_.Vds(vds_ANTVFormat).IntValue = current;
      // Puts the standard read before the format search back on the decoder. A standard that came
      // from the tuner is stored but not written back.
      if (e_.Tuner().AnalogDecoder()) e_.Tuner().AnalogDecoder()->put_TVFormat(current);
    }
    if (e_.Builder().UsesDVSource()) TraceLine(CF_DEFAULT, "Digital video in");
    TraceLine(CF_DEFAULT, "END Discovering " + name);
    result = true;
  }
  // Runs on failure too, so a partly built graph is not left behind.
  e_.ReleaseControlInterfaces();
  e_.ClearGraph(false);
  e_.ReportIf(true, SEV_INFO, "end of device discovery", i_end_discovering_device);
  discoveryMode_ = false;
  return result;
}

// Both lists are stored in their present order with the Default entries included, because a
// selection is an index into them. Without a device key nothing is written.
void TVcFormats::WriteFormatCacheEntries() {
  const String key = e_.BoundVideoDeviceKey();
  if (key.empty()) return;
  std::vector<String> sizes, subtypes;
  for (int32_t i = 0; i < e_.Settings().Sel.VideoSizes.Count(); ++i) sizes.push_back(e_.Settings().Sel.VideoSizes[i]);
  for (int32_t i = 0; i < e_.Settings().Sel.VideoSubtypes.Count(); ++i)
    subtypes.push_back(e_.Settings().Sel.VideoSubtypes[i]);
  WriteFormatCache(key, sizes, subtypes);
}

void TVcFormats::DiscoverWdmFormats(const std::shared_ptr<mg::Pin>& Pin) {
  // Leaves before FinishFormatLists, so without a pin both lists stay empty and have no Default
  // entry.
  if (!Pin) {
    TraceLine(CF_RED, "ERROR: NO OUPTUT PIN FOUND IN FORMAT DISCOVERING");
    return;
  }
  // The format the device was set to when discovery found it (a driver's
  // current format) is the one it delivers unasked: it becomes the Default
  // entry, not whichever size the capability list happens to start with.
  const int32_t currentW = deviceFormatWidth_, currentH = deviceFormatHeight_;
  int size = 0;
  const int count = CapabilityCount(streamConfig_.get(), size);
  if (count > 0) {
    ForEachCapability(*streamConfig_, count, size, [&](const mg::AM_MEDIA_TYPE& mt, const uint8_t* scc) {
      // The subtype is listed even when the format block gives no size. The media type path
      // further down does it the other way round and skips such a type completely.
      AddVideoSubtype(mt);
      uint32_t bitRate = 0;
      int64_t duration = 0;
      int32_t w = 0, h = 0;
      if (GetVideoFrameInfo(mt, bitRate, duration, w, h)) {
        // The callback gets raw bytes, so the structure is copied out rather than read in place,
        // which avoids relying on the buffer's alignment.
        mg::VIDEO_STREAM_CONFIG_CAPS caps;
        std::memcpy(&caps, scc, sizeof caps);
        // No acceptance test is passed here, since the capability's own minimum and maximum bound
        // the walk.
        WalkSizesFromCaps(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                          static_cast<uint32_t>(caps.MinOutputSize.cx), static_cast<uint32_t>(caps.MinOutputSize.cy),
                          static_cast<uint32_t>(caps.MaxOutputSize.cx), static_cast<uint32_t>(caps.MaxOutputSize.cy));
      }
      return false;
    });
  } else {
    // Without capabilities the sizes are walked around each type the pin
    // offers; the walk's sizes are guesses, so only those the device takes
    // are offered.
    TraceLine(CF_DEFAULT, "No CapAvail: enumerating media types");
    for (const mg::AM_MEDIA_TYPE& mt : Pin->MediaTypes()) {
      uint32_t bitRate = 0;
      int64_t duration = 0;
      int32_t w = 0, h = 0;
      if (!GetVideoFrameInfo(mt, bitRate, duration, w, h)) continue;
      AddVideoSubtype(mt);
      // With no capability to give bounds, 80x60 to 2048x1536 is searched, and each candidate is
      // put to the pin with this very media type.
      WalkSizesFromCaps(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 80, 60, 2048, 1536,
                        [&](uint32_t W, uint32_t H) { return PinTakesSize(*Pin, mt, W, H); });
    }
  }
  if (e_.Vds(vds_IsAnalogVideoDecoderAvail).BoolValue) {
    // A decoder's broadcast sizes are offered where the card's scaler gives
    // them in one of its subtypes: a 576-line picture is no size of a card
    // set to NTSC.
    std::vector<mg::AM_MEDIA_TYPE> types;
    // One media type is kept for each subtype, the first the pin offers. PinTakesSize replaces the
    // size anyway, so further types of the same subtype would mostly repeat the same question.
    for (const mg::AM_MEDIA_TYPE& mt : Pin->MediaTypes())
      if (std::none_of(types.begin(), types.end(), [&](const mg::AM_MEDIA_TYPE& t) { return t.subtype == mt.subtype; }))
        types.push_back(mt);
    for (const auto& s : kAnalogDecoderSizes) {
      const auto w = static_cast<uint32_t>(s[0]), h = static_cast<uint32_t>(s[1]);
      if (std::any_of(types.begin(), types.end(),
                      [&](const mg::AM_MEDIA_TYPE& t) { return PinTakesSize(*Pin, t, w, h); }))
        AddVideoSize(s[0], s[1]);
    }
  }
  // A list with entries has its Default at index 0, put there by AddVideoSize. That is what makes
  // the Delete(0) below remove the old Default and not a real size.
  const bool defaultFromDevice = currentW > 0 && currentH > 0 && e_.Settings().Sel.VideoSizes.Count() > 0;
  if (defaultFromDevice) {
    // Makes sure the device's size also has an entry of its own before it becomes the Default. For
    // 640x480 the list ends up with " 640x480" and, as Default, the same text behind three more
    // blanks.
    AddVideoSize(currentW, currentH);
    e_.Settings().Sel.VideoSizes.Delete(0);
    e_.Settings().Sel.VideoSizes.Add("   " + PaddedSizeText(currentW, currentH));
  }
  FinishFormatLists(defaultFromDevice);
  TraceLine(CF_DEFAULT, "END Discovering formats for " + BoundVideoName(e_));
}

void TVcFormats::WalkSizesFromCaps(uint32_t W, uint32_t H, uint32_t MinW, uint32_t MinH, uint32_t MaxW, uint32_t MaxH,
                                   const TSizeTaken& Taken) {
  // The walk starts from the type's own size, from the minimum and from the maximum, since the
  // three can have different shapes and so give different series. Sizes met more than once are
  // dropped by AddVideoSize.
  WalkSizes(W, H, MinW, MinH, MaxW, MaxH, Taken);
  WalkSizes(MinW, MinH, MinW, MinH, MaxW, MaxH, Taken);
  WalkSizes(MaxW, MaxH, MinW, MinH, MaxW, MaxH, Taken);
}

void TVcFormats::WalkSizes(uint32_t W, uint32_t H, uint32_t MinW, uint32_t MinH, uint32_t MaxW, uint32_t MaxH,
                           const TSizeTaken& Taken) {
  // A picture taller than wide is taken as one with both fields stacked, so 352x576 is walked as
  // 352x288.
  if (H > W) H >>= 1;
  // A walk by one side can take the other out of the capability's range:
  // such a size is not one the device gives.
  auto inRange = [&](uint32_t w, uint32_t h) { return w >= MinW && w <= MaxW && h >= MinH && h <= MaxH; };
  // A walk ends when its value stops changing too: a zero size or bound
  // would otherwise halve or double for ever.
  auto walk = [&](bool doubling, bool byWidth) {
    // Each walk starts again from the full size and changes both sides together, but only one side
    // decides when to stop. From 640x240 with a minimum of 160x120, the walk by width visits
    // 640x240, 320x120 and 160x60; the last still passes the width test and is dropped by inRange.
    uint32_t w = W, h = H;
    for (;;) {
      const uint32_t v = byWidth ? w : h;
      const bool inside = doubling ? v <= (byWidth ? MaxW : MaxH) : v >= (byWidth ? MinW : MinH);
      if (!inside) break;
      // Taken is asked before duplicates are sorted out, so it can be asked about the same size in
      // several walks. An empty Taken accepts every size in range.
      if (inRange(w, h) && (!Taken || Taken(w, h))) AddVideoSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
      const uint32_t nw = doubling ? w << 1 : w >> 1;
      const uint32_t nh = doubling ? h << 1 : h >> 1;
      // The first test stops at zero, which neither halving nor doubling changes. The second stops
      // a doubling that wraps past 32 bits and comes out smaller, which a very large maximum would
      // otherwise let run on.
      if ((byWidth ? nw : nh) == v || (doubling && (byWidth ? nw : nh) < v)) break;
      w = nw;
      h = nh;
    }
  };
  walk(false, true);
  walk(false, false);
  walk(true, true);
  walk(true, false);
}

void TVcFormats::AddVideoSize(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return;
  const String text = PaddedSizeText(Width, Height);
  // The Default entry has more blanks than the plain text, so it does not count as the size being
  // present already.
  if (e_.Settings().Sel.VideoSizes.IndexOf(text) >= 0) return;
  // The first size found goes in twice, once as the Default at index 0 and once under its own
  // text. Other code relies on index 0 being the Default, so a size should enter the list through
  // here or bring its own Default.
  if (e_.Settings().Sel.VideoSizes.Count() == 0) e_.Settings().Sel.VideoSizes.Add("   " + text);
  e_.Settings().Sel.VideoSizes.Add(text);
  e_.ReportIf(true, SEV_INFO, "video size: " + text, i_discovering_device);
}

void TVcFormats::AddVideoSubtype(const mg::AM_MEDIA_TYPE& MediaType) {
  const String text = MediaType.subtype.ToString();
  const String name = rtl::LowerCase(SubtypeName(text));
  TraceLine(CF_DEFAULT, "seen: " + name + " -> " + text);
  if (name.empty()) return;
  // Set before the duplicate check, so a DV subtype marks the device even when it is listed
  // already. RunVideoDiscovery clears the flag first.
  if (IsDVSubtypeName(name)) e_.Vds(vds_IsDigitalVideoIn).BoolValue = true;
  if (e_.Settings().Sel.VideoSubtypes.IndexOf(text) >= 0) return;
  // The list holds the subtype's text and not its name; GetEffectiveSubtype later turns that text
  // back into a GUID. A subtype without a name has been left out above.
  e_.Settings().Sel.VideoSubtypes.Add(text);
  e_.ReportIf(true, SEV_INFO, "video format: " + name, i_discovering_device);
}

void TVcFormats::AddPinSubtypes(const std::shared_ptr<mg::Pin>& Pin) {
  if (!Pin) return;
  for (const mg::AM_MEDIA_TYPE& mt : Pin->MediaTypes()) AddVideoSubtype(mt);
}

void TVcFormats::FinishFormatLists(bool KeepDefaultSize) {
  rtl::TStringList& subtypes = e_.Settings().Sel.VideoSubtypes;
  // Each subtype found is moved to the front in turn, so the last of this array has the highest
  // priority and RGB555 ends up first when present. With YUY2 and RGB24 listed, RGB24 moves ahead
  // and then YUY2 passes it, giving YUY2, RGB24. Driver lists hold names rather than subtype
  // texts, so their order stays.
  for (const mg::GUID* g :
       {&mg::MEDIASUBTYPE_Y422, &mg::MEDIASUBTYPE_RGB565, &mg::MEDIASUBTYPE_I420, &mg::MEDIASUBTYPE_RGB32,
        &mg::MEDIASUBTYPE_RGB24, &mg::MEDIASUBTYPE_YUY2, &mg::MEDIASUBTYPE_UYVY, &mg::MEDIASUBTYPE_RGB555}) {
    const int32_t i = subtypes.IndexOf(g->ToString());
    if (i > 0) subtypes.Move(i, 0);
  }
  // The best subtype is doubled to become the Default at index 0, so real choices start at index
  // 1. The example above becomes YUY2, YUY2, RGB24.
  if (subtypes.Count() > 0) subtypes.Insert(0, subtypes[0]);

  rtl::TStringList& sizes = e_.Settings().Sel.VideoSizes;
  auto defaultIndex = [&sizes] {
    // The single leading blank makes this find the size's own entry and not a Default with more
    // blanks. 352x288 is preferred to 320x240, and -1 means neither is listed.
    int32_t i = sizes.IndexOf(" 352x288");
    if (i < 0) i = sizes.IndexOf(" 320x240");
    return i;
  };
  if (e_.Builder().UsesDVSource()) {
    sizes.Clear();
    // These five stand in the row order of kDVSizes, because GetVideoSizeAt uses the index alone
    // for a DV source. The falling number of blanks keeps that order in a text sort too and tells
    // the Default "half" from the real one.
    for (const char* s : {"    half", "   dc", "  quarter", " half", "full"}) sizes.Add(s);
  } else if (e_.Vds(vds_IsVfw).BoolValue) {
    // DiscoverVfwFormats adds plain sizes only, so the Default is made here. The padding is
    // trimmed first and three blanks put in front, which gives "   352x288".
    const int32_t i = defaultIndex();
    if (sizes.Count() > 1 && i > 1) sizes.Add("   " + rtl::Trim(sizes[i]));
  } else if (!KeepDefaultSize) {
    int32_t w = 0, h = 0;
    // A Default over 400 in either direction is exchanged for a moderate one: 720x576 gives way to
    // 352x288 if that is listed. A Default taken from the device itself is kept by
    // KeepDefaultSize.
    if (GetVideoSizeAt(0, w, h) && (w > 400 || h > 400)) {
      const int32_t i = defaultIndex();
      if (i > 1) {
        // The text is taken before the delete, which shifts the entries behind it and would leave
        // the index pointing at another size.
        const String entry = rtl::Trim(sizes[i]);
        sizes.Delete(0);
        sizes.Add("   " + entry);
      }
    }
  }
}

void TVcFormats::DiscoverVfwFormats() {
  const String name = BoundVideoName(e_);
  TraceLine(CF_DEFAULT, "BEGIN Discovering vfw formats for " + name);
  e_.Settings().Sel.VideoSizes.Clear();
  e_.Settings().Sel.VideoSubtypes.Clear();
  mg::AM_MEDIA_TYPE mt;
  if (!streamConfig_ || streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    TraceLine(CF_RED, "ERROR: NO OUPTUT PIN FOUND IN FORMAT DISCOVERING");
    return;
  }
  // The driver has no capability list to read here, so sizes and colour formats are found by
  // setting them one after another and keeping what it accepts. Unlike PinTakesSize, this really
  // changes the driver's format.
  mg::BITMAPINFOHEADER* header = KindBitmapHeader(mt, GetVideoFormatKind(mt));
  if (header) {
    // The driver's own size is kept for the colour format round below, so a colour format is not
    // refused merely because of the last size tried. The height comes back positive.
    const int32_t w = header->biWidth, h = std::abs(header->biHeight);
    static const int32_t kProbeSizes[][2] = {{96, 72},   {120, 90},  {128, 96},  {160, 120}, {192, 144},
                                             {240, 180}, {256, 192}, {320, 240}, {352, 288}, {384, 288},
                                             {640, 480}, {720, 576}, {768, 576}};
    for (const auto& s : kProbeSizes) {
      header->biWidth = s[0];
      header->biHeight = s[1];
      header->biSizeImage = static_cast<uint32_t>(DibImageSize(header));
      const String text = PaddedSizeText(s[0], s[1]);
      // SetFormat stands first in the condition, so the driver is asked even about a size already
      // listed.
      if (streamConfig_->SetFormat(&mt) == mg::S_OK && e_.Settings().Sel.VideoSizes.IndexOf(text) < 0) {
        e_.Settings().Sel.VideoSizes.Add(text);
        e_.ReportIf(true, SEV_INFO, "video size: " + text, i_discovering_device);
      }
    }
    header->biWidth = w;
    header->biHeight = h;
    for (const char* probe : {"RLE4", "RLE8", "RGB4", "RGB8", "BITF16", "BITF24", "BITF32", "UYVY", "YUY2", "YUV9",
                              "I420", "IYUV", "YV12", "RGB555", "RGB565", "RGB24", "RGB32"}) {
      const String n = probe;
      ParseFourCCName(n, header->biCompression, header->biBitCount);
      // Worked out again for each name, since the image size depends on the bit count that the
      // name may have changed.
      header->biSizeImage = static_cast<uint32_t>(DibImageSize(header));
      if (streamConfig_->SetFormat(&mt) == mg::S_OK && e_.Settings().Sel.VideoSubtypes.IndexOf(n) < 0) {
        e_.Settings().Sel.VideoSubtypes.Add(n);
        e_.ReportIf(true, SEV_INFO, "video format: " + n, i_discovering_device);
      }
    }
  }
  FinishFormatLists();
  TraceLine(CF_DEFAULT, "END Discovering formats for " + name);
}

// ---- sizes and subtypes of the lists -----------------------------------------------

bool TVcFormats::GetVideoSizeAt(int32_t Index, int32_t& Width, int32_t& Height) {
  // Both outputs are -1 when an index or a text is no good. An empty list is different: it also
  // returns false but gives 320x240, so a caller that ignores the result still has a size.
  Width = Height = -1;
  const int32_t count = e_.Settings().Sel.VideoSizes.Count();
  if (count == 0) {
    Width = 320;
    Height = 240;
    return false;
  }
  if (Index == -1) {
    // A reference to the setting itself, so a selection beyond the end of the list is corrected to
    // the Default for later readers too.
    int32_t& selected = e_.Vds(vds_VideoSize).IntValue;
    if (selected >= count) selected = 0;
    Index = selected;
  }
  // A DV list holds words such as "quarter", which cannot be parsed as a size, so the index picks
  // a row of the table. Index 2 is 180x120, or 180x144 when the PAL flag is set.
  if (e_.Builder().UsesDVSource()) {
    if (Index < 0 || Index > 4) return false;
    const int32_t pal = e_.Vds(vds_IsDVPal).BoolValue ? 1 : 0;
    Width = kDVSizes[pal][Index][0];
    Height = kDVSizes[pal][Index][1];
    return true;
  }
  if (Index < 0 || Index >= count) return false;
  return ParseSizeText(e_.Settings().Sel.VideoSizes[Index], Width, Height);
}

bool TVcFormats::ComputeSelectedVideoSize(int32_t Index, int32_t& Width, int32_t& Height) {
  // With the Default selected on a card with an analog decoder, the size follows the TV standard
  // instead of entry 0. A standard value of 16 gives 352x288 and a value of 1 gives 352x240, if
  // that size has its own entry; otherwise the normal lookup decides.
  if (Index == -1 && e_.Settings().Sel.VideoSizes.Count() > 0 && e_.Vds(vds_VideoSize).IntValue == 0 &&
      e_.Vds(vds_IsAnalogVideoDecoderAvail).BoolValue) {
    const bool pal = e_.Vds(vds_ANTVFormat).IntValue >= 16;
    if (e_.Settings().Sel.VideoSizes.IndexOf(pal ? " 352x288" : " 352x240") >= 1) {
      Width = 352;
      Height = pal ? 288 : 240;
      return true;
    }
  }
  return GetVideoSizeAt(Index, Width, Height);
}

bool TVcFormats::GetEffectiveSubtype(mg::GUID& Subtype) {
  Subtype = mg::GUID{};
  const int32_t index = EffectiveSubtypeIndex();
  if (index < 0) return false;
  const String text = rtl::Trim(e_.Settings().Sel.VideoSubtypes[index]);
  // 38 characters is the length of a GUID in braces: 32 hex digits, 4 hyphens and 2 braces. A
  // driver's format name is shorter, so Subtype stays null while the result is still true; callers
  // must test for null before using it.
  if (text.size() == 38) GuidFromText(text, Subtype);
  return true;
}

int32_t TVcFormats::EffectiveSubtypeIndex() {
  const rtl::TStringList& list = e_.Settings().Sel.VideoSubtypes;
  if (list.Count() == 0) return -1;
  // An index outside the list is replaced by the Default in the member itself, not just for this
  // call.
  if (activeSubtypeIndex_ < 0 || activeSubtypeIndex_ >= list.Count()) activeSubtypeIndex_ = 0;
  int32_t index = activeSubtypeIndex_;
  // Only the Default gives way to the grabber; a subtype picked by the user is kept even if it is
  // not RGB. In a list of YUY2, YUY2, RGB24 the Default becomes index 2. A bare "RGB" does not
  // count, and without a match the Default stands.
  if (index == 0 && e_.Latched().FrameGrabber != fg_Disabled) {
    // The grabber works on RGB frames: the first RGB subtype the device
    // lists, when it has one.
    for (int32_t i = 1; i < list.Count(); ++i) {
      const String text = rtl::UpperCase(rtl::Trim(SubtypeEntryName(list[i])));
      if (text.find("RGB") != String::npos && text != "RGB") {
        index = i;
        break;
      }
    }
  }
  return index;
}

// ---- applying the selection ----------------------------------------------------------

void TVcFormats::ApplySelectedVideoFormat() {
  if (discoveryMode_ || IsPinnacleMovieBox(BoundVideoName(e_))) return;
  // Three steps, each tried only if the one before failed: an exact capability, then the current
  // format with size and subtype replaced, then the frame rate alone. SelectSizeInUse runs
  // afterwards in all cases, as success of a step does not prove which size is in use.
  if (!ApplyVideoFormatByCaps(e_.SourcePin()) && !ApplyVideoFormat()) ApplyFrameRate();
  SelectSizeInUse();
}

void TVcFormats::SelectSizeInUse() {
  if (!streamConfig_ || e_.Settings().Sel.VideoSizes.Count() == 0) return;
  int32_t wanted = 0, wantedHeight = 0;
  // ComputeSelectedVideoSize is asked rather than the list entry, so the size compared is the one
  // the format steps requested, including the choice by TV standard.
  if (!ComputeSelectedVideoSize(-1, wanted, wantedHeight)) return;
  mg::AM_MEDIA_TYPE mt;
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) return;
  uint32_t bitRate = 0;
  int64_t duration = 0;
  int32_t w = 0, h = 0;
  if (!GetVideoFrameInfo(mt, bitRate, duration, w, h) || w <= 0 || h <= 0) return;
  if (w == wanted && h == wantedHeight) return;
  // The device refused the size and delivers another: the selection says
  // which, so whoever asks (the settings dialog) shows the size in use. A
  // size of its own entry is named by that entry rather than by Default;
  // one the list lacks leaves the device's Default.
  const int32_t count = e_.Settings().Sel.VideoSizes.Count();
  int32_t inUse = 0;
  // Counting down with no break leaves the lowest matching index. Index 0 is not tried, so it
  // remains only when no other entry has the size.
  for (int32_t i = count - 1; i >= 1; --i) {
    int32_t ew = 0, eh = 0;
    if (GetVideoSizeAt(i, ew, eh) && ew == w && eh == h) inUse = i;
  }
  e_.Vds(vds_VideoSize).IntValue = inUse;
  e_.ReportIf(true, SEV_WARNING,
              "video size " + std::to_string(wanted) + "x" + std::to_string(wantedHeight) +
                  " not taken by the device; " + std::to_string(w) + "x" + std::to_string(h) + " in use",
              e_set_format);
}

namespace {

// The size-list checks the first two steps share; false to stop the step.
bool SelectedSizeUsable(TVcEngine& e) {
  if (e.Settings().Sel.VideoSizes.Count() == 0 || !e.Formats().StreamConfig()) return false;
  int32_t& selected = e.DeviceSettings().Video[vds_VideoSize].IntValue;
  if (selected >= e.Settings().Sel.VideoSizes.Count()) {
    // The selection is put right but this step still fails. For a stream device the capability
    // step fails here and ApplyVideoFormat then finds index 0 and carries on with the Default
    // size.
    selected = 0;
    e.ReportIf(true, SEV_ERROR, "VideoSize index out of range, default size used", e_index_out_of_range);
    return false;
  }
  return true;
}

}  // namespace

bool TVcFormats::ApplyVideoFormatByCaps(const std::shared_ptr<mg::Pin>&) {
  // Driver lists hold format names, which give no subtype to compare with a capability, so such
  // devices go straight on to ApplyVideoFormat.
  if (e_.Vds(vds_IsVfw).BoolValue) return false;
  TraceLine(CF_DEFAULT, "video stream config 1");
  if (!SelectedSizeUsable(e_)) return false;
  int32_t w = 0, h = 0;
  ComputeSelectedVideoSize(-1, w, h);
  mg::GUID subtype;
  GetEffectiveSubtype(subtype);
  return ApplyStreamCaps(w, h, subtype);
}

bool TVcFormats::ApplyStreamCaps(int32_t Width, int32_t Height, const mg::GUID& Subtype) {
  int size = 0;
  const int count = CapabilityCount(streamConfig_.get(), size);
  bool applied = false;
  if (count <= 0) return false;
  ForEachCapability(*streamConfig_, count, size, [&](mg::AM_MEDIA_TYPE mt, const uint8_t*) {
    uint32_t bitRate = 0;
    int64_t duration = 0;
    int32_t w = 0, h = 0;
    // Subtype, width and height must all match exactly; there is no nearest size. A null subtype
    // from an empty list therefore does not pick an arbitrary format.
    if (!GetVideoFrameInfo(mt, bitRate, duration, w, h) || mt.subtype != Subtype || w != Width || h != Height)
      return false;
    // A type that cannot hold the rate is still offered to the device: the right size without the
    // wanted rate is preferred to no match.
    if (!SetFrameDuration(GetVideoFormatKind(mt), mt)) TraceLine(CF_RED, "failed to set frame rate");
    if (streamConfig_->SetFormat(&mt) != mg::S_OK) {
      TraceLine(CF_RED, "failed to set video format");
      // A refusal moves on to the next capability, since several can share a size and subtype and
      // differ in their format block.
      return false;
    }
    if (mt.formattype != mg::FORMAT_VideoInfo && mt.formattype != mg::FORMAT_DvInfo)
      e_.Vds(vds_IsMpegStream).BoolValue = true;
    applied = true;
    return true;
  });
  return applied;
}

bool TVcFormats::ApplyVideoFormat() {
  TraceLine(CF_DEFAULT, "video stream config 2");
  if (!SelectedSizeUsable(e_)) return false;
  int32_t w = 0, h = 0;
  ComputeSelectedVideoSize(-1, w, h);
  mg::AM_MEDIA_TYPE mt;
  // The device's current format is the starting point, so fields not replaced below keep values
  // the device itself gave.
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    return false;
  }
  const int32_t kind = GetVideoFormatKind(mt);
  bool result = false;
  if (kind != 8) {
    const bool vfw = e_.Vds(vds_IsVfw).BoolValue;
    String formatName;
    mg::GUID subtype;
    if (GetEffectiveSubtype(subtype)) {
      if (!vfw) {
        // A null subtype means the list entry was not a GUID text, and the type then keeps the
        // subtype it has.
        if (!subtype.IsNull()) mt.subtype = subtype;
        formatName = FourCCText(static_cast<int32_t>(subtype.Data1));
      } else {
        // The entry the rule chose, which with the Default selected and a
        // frame grabber is the first RGB one rather than entry 0.
        formatName = rtl::Trim(e_.Settings().Sel.VideoSubtypes[EffectiveSubtypeIndex()]);
      }
    }
    // The rate goes into the same type, so one SetFormat carries both size and rate. The result is
    // ignored because kind 2 has no duration to set here and must still go on.
    SetFrameDuration(kind, mt);
    if (kind == 0 || kind == 1 || kind == 3 || kind == 4) {
      // The MPEG-1 format block begins with a VIDEOINFOHEADER and the MPEG-2 one with a
      // VIDEOINFOHEADER2, so kinds 3 and 4 can share the code of 0 and 1.
      if (kind == 0 || kind == 3) {
        auto* h0 = mt.FormatAs<mg::VIDEOINFOHEADER>();
        // The old rectangles belong to the old size and could reach outside the new one; empty
        // ones stand for the whole picture.
        h0->rcSource = h0->rcTarget = win::RECT{};
      } else {
        auto* h1 = mt.FormatAs<mg::VIDEOINFOHEADER2>();
        h1->rcSource = h1->rcTarget = win::RECT{};
      }
      mg::BITMAPINFOHEADER* header = KindBitmapHeader(mt, kind);
      header->biWidth = w;
      header->biHeight = h;
      if (vfw) {
        // A driver takes its colour format from the bitmap header, so that is filled in by name;
        // 40 is the size of a BITMAPINFOHEADER. The image size comes last because it needs the new
        // width, height and bit count.
        header->biSize = 40;
        header->biXPelsPerMeter = header->biYPelsPerMeter = 0;
        ParseFourCCName(formatName, header->biCompression, header->biBitCount);
        header->biPlanes = 1;
        header->biSizeImage = static_cast<uint32_t>(DibImageSize(header));
      }
      result = streamConfig_->SetFormat(&mt) == mg::S_OK;
    } else if (kind == 2) {
      // A DV format block has no bitmap header to change, so only the subtype is applied and the
      // selected size is not used.
      if (!subtype.IsNull()) mt.subtype = subtype;
      result = streamConfig_->SetFormat(&mt) == mg::S_OK;
    } else {
      // Kinds 5, 6 and 7 have nothing to set here. They count as done, which also keeps
      // ApplySelectedVideoFormat from trying ApplyFrameRate.
      result = true;
    }
  }
  if (!result) TraceLine(CF_RED, "set video format 2");
  return result;
}

bool TVcFormats::ApplyFrameRate() {
  if (e_.Builder().UsesDVSource() || !streamConfig_) return false;
  // Rates are in hundredths of a frame per second, so a negative one becomes 15 frames per second.
  // Zero makes this step leave the device's rate alone, and has to be caught here because
  // SetFrameDuration would replace it.
  if (activeFrameRate_ < 0) activeFrameRate_ = 1500;
  if (activeFrameRate_ == 0) return false;
  mg::AM_MEDIA_TYPE mt;
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    return false;
  }
  const int32_t kind = GetVideoFormatKind(mt);
  if (kind == 8 || !SetFrameDuration(kind, mt)) return false;
  return streamConfig_->SetFormat(&mt) == mg::S_OK;
}

bool TVcFormats::SetFrameDuration(int32_t Kind, mg::AM_MEDIA_TYPE& MediaType) {
  if (activeFrameRate_ < 1) activeFrameRate_ = 1500;
  // The duration is in units of 100 ns, and with the rate in hundredths the dividend is 1e9. A
  // rate of 2500 gives 400000 and 2997 gives 333667. The check above keeps the divisor at 1 or
  // more.
  const auto duration = static_cast<mg::REFERENCE_TIME>(std::nearbyint(1e9 / activeFrameRate_));
  if (Kind == 0 || Kind == 3) {
    if (auto* h = MediaType.FormatAs<mg::VIDEOINFOHEADER>()) {
      h->AvgTimePerFrame = duration;
      return true;
    }
  } else if (Kind == 1 || Kind == 4) {
    if (auto* h = MediaType.FormatAs<mg::VIDEOINFOHEADER2>()) {
      h->AvgTimePerFrame = duration;
      return true;
    }
  }
  return false;
}

bool TVcFormats::ApplyDVSubtype() {
  if (!e_.Builder().UsesDVSource() || !streamConfig_ || e_.Settings().Sel.VideoSizes.Count() == 0) return false;
  int32_t& selected = e_.Vds(vds_VideoSize).IntValue;
  if (selected >= e_.Settings().Sel.VideoSizes.Count()) {
    // Unlike SelectedSizeUsable, this corrects the index and goes on with the Default in the same
    // call.
    selected = 0;
    e_.ReportIf(true, SEV_ERROR, "VideoSize index out of range, default size used", e_index_out_of_range);
  }
  int32_t w = 0, h = 0;
  // Only checks that the selection names a DV size; the width and height are not put into the
  // format.
  if (!GetVideoSizeAt(selected, w, h)) return false;
  mg::GUID subtype;
  // The subtype comes from the stored setting and not from EffectiveSubtypeIndex, so the
  // preference for RGB with a frame grabber plays no part here.
  const int32_t index = e_.Vds(vds_VideoSubtype).IntValue;
  if (index >= 0 && index < e_.Settings().Sel.VideoSubtypes.Count())
    GuidFromText(rtl::Trim(e_.Settings().Sel.VideoSubtypes[index]), subtype);
  mg::AM_MEDIA_TYPE mt;
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    return false;
  }
  // Only a DV format block is changed. Any other kind returns false with no error report, unlike a
  // refused SetFormat below.
  if (GetVideoFormatKind(mt) != 2) return false;
  if (!subtype.IsNull()) mt.subtype = subtype;
  const bool ok = streamConfig_->SetFormat(&mt) == mg::S_OK;
  if (!ok) e_.ReportIf(true, SEV_ERROR, "set video format", e_set_format);
  return ok;
}

// ---- reading the device's format back ------------------------------------------------

void TVcFormats::ReadCurrentVideoFormat() {
  if (!streamConfig_) return;
  mg::AM_MEDIA_TYPE mt;
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    return;
  }
  uint32_t bitRate = 0;
  int64_t duration = 0;
  int32_t w = 0, h = 0;
  const String text = mt.subtype.ToString();
  // All is checked before the first setting is written, so an unusable format leaves the selection
  // as it was.
  if (!GetVideoFrameInfo(mt, bitRate, duration, w, h) || text.empty() || w == 0 || h == 0) return;
  int32_t subtype = e_.Settings().Sel.VideoSubtypes.IndexOf(text);
  // A driver's list holds format names, not subtype texts: its format is
  // found by its name, or the colour format chosen in its dialog would be
  // undone by the next graph.
  if (subtype < 0 && e_.Vds(vds_IsVfw).BoolValue) subtype = e_.Settings().Sel.VideoSubtypes.IndexOf(SubtypeName(text));
  if (subtype >= 0) e_.Vds(vds_VideoSubtype).IntValue = subtype;
  for (int32_t i = 0; i < e_.Settings().Sel.VideoSizes.Count(); ++i) {
    int32_t ew = 0, eh = 0;
    // The first match wins, so a size equal to the Default selects index 0. SelectSizeInUse does
    // the reverse and prefers the size's own entry. With no match the stored selection stays.
    if (GetVideoSizeAt(i, ew, eh) && ew == w && eh == h) {
      e_.Vds(vds_VideoSize).IntValue = i;
      break;
    }
  }
}

bool TVcFormats::ReadFormatFrameRate(int32_t& Rate) {
  if (!streamConfig_) return false;
  mg::AM_MEDIA_TYPE mt;
  if (streamConfig_->GetFormat(&mt) != mg::S_OK) {
    e_.ReportIf(true, SEV_ERROR, "get Video format", e_get_video_format);
    return false;
  }
  uint32_t bitRate = 0;
  int64_t duration = 0;
  int32_t w = 0, h = 0;
  if (!GetVideoFrameInfo(mt, bitRate, duration, w, h) || duration <= 0) return false;
  // The reverse of SetFrameDuration: 333667 gives 2997 and 400000 gives 2500. The shortest
  // duration let through is 1, which gives 1e9 and still fits 32 bits. On failure Rate is left as
  // it was.
  Rate = static_cast<int32_t>(std::nearbyint(1e9 / static_cast<double>(duration)));
  return true;
}

void TVcFormats::ReadDeviceFrameRate() {
  if (!streamConfig_) return;
  // Zero stands for an unknown rate, so a failed read does not leave an old rate behind. Without a
  // stream configuration the last value is kept.
  deviceFrameRate_ = 0;
  int32_t rate = 0;
  if (ReadFormatFrameRate(rate)) deviceFrameRate_ = rate;
}

bool TVcFormats::ReadDVSignalStandard() {
  // The engine's call also delivers a frame duration, which is dropped here because only its
  // result is wanted.
  int64_t duration = 0;
  return e_.ReadDVSignalStandard(duration);
}

bool TVcFormats::FindPinMediaType(const std::shared_ptr<mg::Pin>& Pin, const mg::GUID* FormatType,
                                  mg::AM_MEDIA_TYPE& Found) {
  mg::GUID subtype;
  if (!Pin || !GetEffectiveSubtype(subtype)) return false;
  for (const mg::AM_MEDIA_TYPE& mt : Pin->MediaTypes()) {
    // A null FormatType accepts any format block. The first type that fits is taken, in the pin's
    // own order, and Found is left unchanged when none does.
    if (mt.subtype != subtype || (FormatType && mt.formattype != *FormatType)) continue;
    Found = mt;
    return true;
  }
  return false;
}

}  // namespace capture
