// Putting filters into the engine's graph: adding under a label,
// connecting (directly, through converters, or by rebuilding the link
// upstream), inserting in line, the renderers with their save and restore
// of the device side of the graph, the null renderer, the overlay mixer and
// the video-port path, and the trace of the graph's tree.
#include <algorithm>

#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"

namespace capture {

// A missing graph and a null filter both become E_FAIL, so they are reported under the label just
// like a refusal by the graph itself. Callers test only the returned bool.
bool TVcGraphBuilder::AddFilterToGraph(const std::shared_ptr<mg::BaseFilter>& Filter, const String& Label) {
  const mg::HRESULT hr =
      e_.Graph().FilterGraph && Filter ? e_.Graph().FilterGraph->AddFilter(Filter, Label) : mg::E_FAIL;
  return e_.Report(hr, SEV_ERROR, "rejected: " + Label, e_add_filter);
}

// Tries three ways in turn: a direct link, an intelligent connect that may place converters
// between the pins, and the same again after the link feeding OutPin's filter has been remade. The
// last way means a call can change the graph upstream of OutPin, not only the pair passed in. Null
// pins are traced and refused, so callers may pass the result of FirstFreePin unchecked.
bool TVcGraphBuilder::ConnectPins(const std::shared_ptr<mg::Pin>& OutPin, const std::shared_ptr<mg::Pin>& InPin) {
  if (!OutPin) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "connect: OutPin not assigned", e_not_assigned);
    return false;
  }
  if (!InPin) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "connect: In not assigned", e_not_assigned);
    return false;
  }
  if (!e_.Graph().FilterGraph) return false;
  if (e_.Graph().FilterGraph->ConnectDirect(OutPin, InPin, nullptr) >= 0) return true;
  // Each Disconnect names a single pin, so both ends are cleared before the next attempt; a
  // half-made link on either side would make that attempt fail.
  e_.Graph().FilterGraph->Disconnect(OutPin);
  e_.Graph().FilterGraph->Disconnect(InPin);
  if (e_.Graph().FilterGraph->Connect(OutPin, InPin) >= 0) return true;
  e_.Graph().FilterGraph->Disconnect(OutPin);
  e_.Graph().FilterGraph->Disconnect(InPin);
  // The upstream link may have settled on a type the new filter cannot
  // take; connecting it again intelligently may give converters room.
  const auto owner = OutPin->Owner();
  // Only the first connected input is ever reconnected, as every path past the test below returns.
  // A pin without an owner gives an empty list, and a source filter has no connected input; both
  // fall through to the final false.
  for (const auto& in : owner ? owner->Pins() : std::vector<std::shared_ptr<mg::Pin>>{}) {
    if (in->Direction() != mg::PINDIR_INPUT || !in->IsConnected()) continue;
    // The feeding pin has to be fetched while the link still stands; once disconnected, the input
    // no longer knows its peer.
    const auto feeder = in->ConnectedTo();
    e_.Graph().FilterGraph->Disconnect(feeder);
    e_.Graph().FilterGraph->Disconnect(in);
    if (e_.Graph().FilterGraph->Connect(feeder, in) >= 0) return e_.Graph().FilterGraph->Connect(OutPin, InPin) >= 0;
    return false;
  }
  return false;
}

// Ends a chain at the first free input of Filter. With ByMediaType set, the input must also offer
// MajorType; otherwise MajorType is ignored. Pin is emptied only on success, so after a failure
// the caller still holds the open end and can try something else.
bool TVcGraphBuilder::ConnectToInput(bool ByMediaType, std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType,
                                     const std::shared_ptr<mg::BaseFilter>& Filter) {
  std::shared_ptr<mg::Pin> input;
  if (ByMediaType) {
    for (const auto& p : Filter ? Filter->Pins() : std::vector<std::shared_ptr<mg::Pin>>{})
      if (p->Direction() == mg::PINDIR_INPUT && !p->IsConnected() && mg::PinHasMajorType(*p, MajorType)) {
        input = p;
        break;
      }
  } else {
    input = FirstFreePin(Filter, mg::PINDIR_INPUT);
  }
  if (!input || !ConnectPins(Pin, input)) return false;
  Pin.reset();
  return true;
}

// Feeds a multiplexer and hands back in ControlPin the pin through which the stream can be
// controlled: the mux input if it has IAMStreamControl, else the output of a Smart Tee put in just
// before it. If no input is free or the tee cannot be inserted, Pin is unchanged and ControlPin is
// null.
bool TVcGraphBuilder::ConnectToMux(bool ByMediaType, std::shared_ptr<mg::Pin>& Pin, const mg::AM_MEDIA_TYPE* MediaType,
                                   std::shared_ptr<mg::Pin>& ControlPin, const mg::GUID& MajorType,
                                   const std::shared_ptr<mg::BaseFilter>& Mux) {
  ControlPin.reset();
  std::shared_ptr<mg::Pin> input;
  if (ByMediaType) {
    for (const auto& p : Mux ? Mux->Pins() : std::vector<std::shared_ptr<mg::Pin>>{})
      if (p->Direction() == mg::PINDIR_INPUT && !p->IsConnected() && mg::PinHasMajorType(*p, MajorType)) {
        input = p;
        break;
      }
  } else {
    input = FirstFreePin(Mux, mg::PINDIR_INPUT);
  }
  if (!input) return false;
  bool teeInserted = false;
  if (!mg::QueryInterface<mg::IAMStreamControl>(input)) {
    std::shared_ptr<mg::Pin> preview;
    // Pin is passed both as the chain to cut and as the first output, so on success it already
    // stands on the tee's first output. The second output lands in a local and is not used here.
    // The unique label keeps several such tees apart in one graph.
    if (!InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("control"), preview, Pin, Pin)) return false;
    teeInserted = true;
  }
  bool connected = false;
  // A type given by the caller is tried first and exactly, as a direct link. Only when that is
  // refused does ConnectPins look for a type or converters of its own.
  if (MediaType && e_.Graph().FilterGraph)
    connected = e_.Graph().FilterGraph->ConnectDirect(Pin, input, MediaType) >= 0;
  if (!connected) connected = ConnectPins(Pin, input);
  // The subtype is noted only for video and interleaved streams, so connecting an audio pin to the
  // same mux does not overwrite what the video pin recorded.
  mg::AM_MEDIA_TYPE type;
  if (connected && input->ConnectionMediaType(&type) >= 0 &&
      (type.majortype == mg::MEDIATYPE_Video || type.majortype == mg::MEDIATYPE_Interleaved))
    recordingSubtype_ = type.subtype;
  // From here on ControlPin is set and Pin emptied whether or not the connection was made, unlike
  // in ConnectToInput; the return value alone tells the two apart.
  ControlPin = teeInserted ? Pin : input;
  Pin.reset();
  return connected;
}

// Puts a new filter at the open end of a chain and moves Pin on to its output. Pin and Filter are
// written only once every step has worked, so on failure Pin still names the old end, the new
// filter is out of the graph and Filter is null.
bool TVcGraphBuilder::InsertFilterInline(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Pin,
                                         const mg::GUID* OutputType, std::shared_ptr<mg::BaseFilter>& Filter) {
  Filter.reset();
  if (!Pin) return false;
  std::shared_ptr<mg::BaseFilter> filter;
  std::shared_ptr<mg::Pin> input;
  if (!AddFilterGetInput(e_, Class, Label, filter, input)) {
    // The filter went in but is of no use without its input.
    if (filter) e_.Graph().FilterGraph->RemoveFilter(filter);
    return false;
  }
  if (!ConnectPins(Pin, input)) {
    e_.Graph().FilterGraph->RemoveFilter(filter);
    TraceLine(CF_RED, "ERROR: InsertFilterInline cannot connect " + Label);
    return false;
  }
  // The output is looked for after the input is connected, because a filter may list its output
  // types only once it knows what comes in. A null OutputType accepts the first free output.
  std::shared_ptr<mg::Pin> output;
  for (const auto& p : filter->Pins())
    if (p->Direction() == mg::PINDIR_OUTPUT && !p->IsConnected() &&
        (!OutputType || mg::PinHasMajorType(*p, *OutputType))) {
      output = p;
      break;
    }
  if (!output) {
    // Pin's link is undone at both ends before the filter goes, which leaves Pin free for the
    // caller's next attempt.
    e_.Graph().FilterGraph->Disconnect(Pin);
    e_.Graph().FilterGraph->Disconnect(input);
    e_.Graph().FilterGraph->RemoveFilter(filter);
    TraceLine(CF_RED, "ERROR: InsertFilterInline: out pin not found in " + Label);
    return false;
  }
  Pin = output;
  Filter = filter;
  return true;
}

bool TVcGraphBuilder::InsertFilterInline(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Pin,
                                         const mg::GUID* OutputType) {
  std::shared_ptr<mg::BaseFilter> unused;
  return InsertFilterInline(Class, Label, Pin, OutputType, unused);
}

// Inserts a filter with one input and two outputs. Note the parameter order: Output2 comes before
// Output1. On success a Pin that is not also passed as an output is left empty; on failure it is
// given back, and outputs that do not share its variable keep their old values.
bool TVcGraphBuilder::InsertFilter2(const mg::CLSID& Class, const String& Label, std::shared_ptr<mg::Pin>& Output2,
                                    std::shared_ptr<mg::Pin>& Output1, std::shared_ptr<mg::Pin>& Pin) {
  // Callers pass one of the outputs as Pin to go on along it, so the old
  // pin is taken out before the outputs are written.
  const std::shared_ptr<mg::Pin> upstream = std::move(Pin);
  Pin.reset();
  std::shared_ptr<mg::BaseFilter> filter;
  std::shared_ptr<mg::Pin> input, out1, out2;
  const bool added = AddFilterGetInput2Outputs(e_, Class, Label, filter, input, out1, out2);
  if (!added || !ConnectPins(upstream, input)) {
    if (filter) e_.Graph().FilterGraph->RemoveFilter(filter);
    TraceLine(CF_RED, "ERROR: InsertFilter2 cannot connect " + Label);
    // The chain stays where it was.
    Pin = upstream;
    return false;
  }
  Output1 = out1;
  Output2 = out2;
  return true;
}

// Chooses, creates and adds a renderer, falling back step by step. With vr_VMR9 chosen, a failed
// creation leads to VMR7, then VMR9 once more, then the standard renderer; any other setting that
// gets into this branch starts with VMR7. Colour keying, a standard choice or AllowMixingRenderer
// false go straight to the standard renderer. Attachment is filled only after the graph has
// accepted the filter.
bool TVcGraphBuilder::AddDisplayRenderer(const String& Label, TDisplayAttachment& Attachment,
                                         bool AllowMixingRenderer) {
  TraceLine(CF_DEFAULT, "ADR begin");
  // A renderer left from an earlier build must give up its window and form first; dropping the
  // pointer alone would leave the window visible and owned.
  if (Attachment.Shown) ReleaseAttachment(Attachment);
  Attachment.Renderer.reset();
  std::shared_ptr<mg::BaseFilter> renderer;
  if (AllowMixingRenderer && !e_.Settings().ColorKeyEnabled && e_.Latched().VideoRenderer != vr_StandardRenderer) {
    TraceLine(CF_DEFAULT, "cr VMR");
    if (e_.Latched().VideoRenderer == vr_VMR9) CreateInstanceTraced(mg::CLSID_VideoMixingRenderer9, renderer, Label);
    if (e_.Latched().VideoRenderer == vr_VMR7) CreateInstanceTraced(mg::CLSID_VideoMixingRenderer, renderer, Label);
    if (!renderer) CreateInstanceTraced(mg::CLSID_VideoMixingRenderer, renderer, Label);
    if (!renderer) CreateInstanceTraced(mg::CLSID_VideoMixingRenderer9, renderer, Label);
  }
  if (!renderer) {
    TraceLine(CF_DEFAULT, "ADR cr normal");
    // The OFF in this switch stands for off-screen: the standard renderer is limited to RGB
    // off-screen surfaces, which rules out overlays.
    if (CreateInstanceTraced(mg::CLSID_VideoRenderer, renderer, Label))
      if (auto ddraw = mg::QueryInterface<mg::IDirectDrawVideo>(renderer)) ddraw->SetSwitches(mg::AMDDS_RGBOFF);
  }
  bool ok = false;
  if (!renderer) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput cocreate instance failed on filter " + Label);
  } else {
    TraceLine(CF_DEFAULT, "ADR add filt");
    if (AddFilterToGraph(renderer, Label)) {
      TraceLine(CF_DEFAULT, "ADR find input ok: " + Label);
      Attachment.Renderer = renderer;
      Attachment.Shown = true;
      ok = true;
    } else {
      TraceLine(CF_RED, "ERROR: AddFilterGetInput cannot add filter " + Label);
    }
  }
  TraceLine(CF_DEFAULT, "ADR end");
  return ok;
}

// When the renderer has no free input, the result is false but the renderer stays in the graph and
// in Attachment. Undoing that is up to the caller: BuildVideoPortPath removes it itself, and
// InsertRendererWithRestore does so through its restore.
bool TVcGraphBuilder::AddDisplayRendererGetInput(const String& Label, TDisplayAttachment& Attachment,
                                                 bool AllowMixingRenderer, std::shared_ptr<mg::Pin>& InputPin) {
  InputPin.reset();
  if (!AddDisplayRenderer(Label, Attachment, AllowMixingRenderer)) return false;
  InputPin = FirstFreePin(Attachment.Renderer, mg::PINDIR_INPUT);
  if (!InputPin) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput cannot find input pin in filter " + Label);
    return false;
  }
  return true;
}

// Sets the engine's video size from one of two sources. An MPEG source outside the player takes
// the size selected in the device settings and never looks at the pin; everything else uses the
// type the pin is connected with. An unconnected pin, another format or a width of 0 leaves the
// size as it was.
void TVcGraphBuilder::ReadVideoSizeFromPin(const std::shared_ptr<mg::Pin>& Pin) {
  if (UsesMPEGSource() && e_.State() != es_PlayerOpen) {
    int32_t w = 0, h = 0;
    if (e_.GetSelectedVideoSize(e_.DeviceSettings().Video[vds_VideoSize].IntValue, w, h)) {
      e_.SetVideoSize(w, h);
    }
    return;
  }
  mg::AM_MEDIA_TYPE mt;
  if (!Pin || Pin->ConnectionMediaType(&mt) != mg::S_OK) return;
  // Bit 0 of the flags marks interlaced video. Only the VideoInfo2 header carries these flags, so
  // with the plain header interlaced_ keeps its earlier value.
  if (deviceDialogMode_ && mt.formattype == mg::FORMAT_VideoInfo2)
    if (const auto* vih2 = mt.FormatAs<mg::VIDEOINFOHEADER2>()) interlaced_ = (vih2->dwInterlaceFlags & 1) != 0;
  const mg::BITMAPINFOHEADER* bih = nullptr;
  if (mt.formattype == mg::FORMAT_VideoInfo) {
    if (const auto* vih = mt.FormatAs<mg::VIDEOINFOHEADER>()) bih = &vih->bmiHeader;
  } else if (mt.formattype == mg::FORMAT_VideoInfo2) {
    if (const auto* vih2 = mt.FormatAs<mg::VIDEOINFOHEADER2>()) bih = &vih2->bmiHeader;
  }
  if (bih && bih->biWidth > 0) {
    // A negative height only means that the top row is stored first: 640 by -480 is set as 640 by
    // 480.
    e_.SetVideoSize(bih->biWidth, bih->biHeight < 0 ? -bih->biHeight : bih->biHeight);
  }
}

// Gives the stream an end that shows nothing. Pin is kept rather than emptied, since the size is
// read from its connection afterwards. The result is true whatever the steps gave, so
// InsertRendererWithRestore does not start a restore on this path.
bool TVcGraphBuilder::TerminateWithNullRenderer(std::shared_ptr<mg::Pin>& Pin, bool ReadSize) {
  std::shared_ptr<mg::BaseFilter> renderer;
  if (CreateInstanceTraced(mg::CLSID_NullRenderer, renderer, "Null Renderer") &&
      AddFilterToGraph(renderer, "Null Renderer"))
    ConnectPins(Pin, FirstFreePin(renderer, mg::PINDIR_INPUT));
  if (ReadSize) ReadVideoSizeFromPin(Pin);
  return true;
}

// Places at most one overlay mixer in a graph: once OverlayInterface is set, later calls return at
// once. On success Pin moves to the mixer's output. On failure it stays put, the error is reported
// and building can go on without the overlay.
void TVcGraphBuilder::InsertOverlayMixer(std::shared_ptr<mg::Pin>& Pin) {
  if (!Pin || e_.Graph().OverlayInterface) return;
  std::shared_ptr<mg::BaseFilter> mixer;
  bool ok = CreateInstanceTraced(mg::CLSID_OverlayMixer, mixer, "ov mix") && AddFilterToGraph(mixer, "ov mix");
  std::shared_ptr<mg::Pin> input, output;
  if (ok) {
    input = FirstFreePin(mixer, mg::PINDIR_INPUT);
    output = FirstFreePin(mixer, mg::PINDIR_OUTPUT);
    ok = input && output && ConnectPins(Pin, input);
  }
  if (ok) {
    // The overlay interface is asked of the input pin first, and of the filter only if the pin has
    // none. Without it the mixer serves no purpose here, so that counts as a failure too.
    e_.Graph().OverlayInterface = mg::QueryInterface<mg::IOverlay>(input);
    if (!e_.Graph().OverlayInterface) e_.Graph().OverlayInterface = mg::QueryInterface<mg::IOverlay>(mixer);
    ok = e_.Graph().OverlayInterface != nullptr;
  }
  if (ok) {
    Pin = output;
    return;
  }
  e_.ReportIf(true, SEV_ERROR,
              "window transparency failed, try FrameGrabber = fg_Disabled or FrameGrabber = fg_CaptureStream",
              e_window_transparency_failed);
  // The mixer may have been created yet refused by the graph, hence the check before removing it.
  if (mixer && e_.Graph().FilterGraph && e_.Graph().FilterGraph->Contains(mixer.get()))
    e_.Graph().FilterGraph->RemoveFilter(mixer);
}

// Builds the device's video-port pin, an overlay mixer and a renderer into a path of their own,
// held in the da_VideoPort attachment. False means the device has no such pin or a step failed.
bool TVcGraphBuilder::BuildVideoPortPath() {
  // Each build reads the port's size anew; a device that does not tell it
  // gets the usual port size, never the last device's.
  videoPortWidth_ = kDefaultVideoPortWidth;
  videoPortHeight_ = kDefaultVideoPortHeight;
  const mg::GUID vp = mg::KSDATAFORMAT_SUBTYPE_VPVideo;
  std::shared_ptr<mg::Pin> pin;
  if (!FindPinByMediaType(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT, mg::MEDIATYPE_Video, pin, &vp)) return false;
  // The first search only tells whether the device offers the video-port type at all. The pin
  // really used comes from the lookup by category below, which asks for the first unconnected one.
  pin.reset();
  if (!e_.Graph().CaptureGraphBuilder ||
      e_.Graph().CaptureGraphBuilder->FindPin(e_.Graph().VideoDeviceFilter, mg::PINDIR_OUTPUT,
                                              &mg::PIN_CATEGORY_VIDEOPORT, nullptr, 1, 0, &pin) != mg::S_OK)
    return false;
  std::shared_ptr<mg::BaseFilter> mixer;
  if (!InsertFilterInline(mg::CLSID_OverlayMixer, "ovy mix", pin, nullptr, mixer)) return false;
  TDisplayAttachment& port = e_.Attachments()[da_VideoPort];
  std::shared_ptr<mg::Pin> input;
  if (!AddDisplayRendererGetInput("renderer", port, false, input) || !ConnectPins(pin, input)) {
    // What this path put in goes out again: the port stays free and the
    // graph is the device's alone, as before.
    if (port.Renderer && e_.Graph().FilterGraph->Contains(port.Renderer.get()))
      e_.Graph().FilterGraph->RemoveFilter(port.Renderer);
    // Releasing comes after the removal from the graph, because it empties port.Renderer and the
    // filter could then no longer be named.
    ReleaseAttachment(port);
    if (e_.Graph().FilterGraph->Contains(mixer.get())) e_.Graph().FilterGraph->RemoveFilter(mixer);
    return false;
  }
  // Set only when the whole path stands; ReleaseAttachment clears it again.
  port.UsesVideoPort = true;
  mg::AM_MEDIA_TYPE mt;
  if (input->ConnectionMediaType(&mt) == mg::S_OK) {
    const mg::BITMAPINFOHEADER* header = nullptr;
    if (mt.formattype == mg::FORMAT_VideoInfo) {
      if (const auto* vih = mt.FormatAs<mg::VIDEOINFOHEADER>()) header = &vih->bmiHeader;
    } else if (mt.formattype == mg::FORMAT_VideoInfo2) {
      if (const auto* vih2 = mt.FormatAs<mg::VIDEOINFOHEADER2>()) header = &vih2->bmiHeader;
    }
    // A picture stored top row first says so by a negative height; its
    // shape is the same.
    if (header && header->biWidth > 0 && header->biHeight != 0) {
      videoPortWidth_ = header->biWidth;
      videoPortHeight_ = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    }
  }
  return true;
}

// Gives the display two chances: first with the mixing renderers allowed, then, on the graph put
// back as it was, with the standard renderer only. The state has to be saved before the first try,
// as that try may add a tee and renderers and move Pin.
bool TVcGraphBuilder::InsertRendererWithRestore(std::shared_ptr<mg::Pin>& Pin) {
  const std::unique_ptr<TSaveFilterState> state = SaveFilterState(Pin);
  bool ok = InstallDisplay(Pin, true);
  if (!ok) {
    // All attachments are released, not just the main one, since the failed try may have filled
    // more than one.
    for (TDisplayAttachment& a : e_.Attachments()) ReleaseAttachment(a);
    if (RestoreFilterState(*state, Pin)) {
      TraceLine(CF_DEFAULT, "GRAPH RESTORED...");
      ok = InstallDisplay(Pin, false);
    }
  }
  if (!ok) e_.ReportIf(true, SEV_TRACE_ONLY, "insert video renderer", e_failed);
  return ok;
}

// Records the names of the filters reachable downstream from the two device filters, and where Pin
// sits. The restore removes whatever is not listed, so a filter must hang on a device to survive,
// and names need to be unique within the graph. Without a graph the state is empty.
std::unique_ptr<TSaveFilterState> TVcGraphBuilder::SaveFilterState(const std::shared_ptr<mg::Pin>& Pin) {
  auto state = std::make_unique<TSaveFilterState>();
  if (!e_.Graph().FilterGraph) return state;
  if (Pin) {
    mg::PIN_INFO info;
    if (Pin->QueryPinInfo(&info) == mg::S_OK) {
      state->PinName = info.achName.substr(0, 128);
      state->PinFilterName = FilterNameOf(info.pFilter);
    }
  }
  // Only the names matter here; the walk's trace is not wanted.
  const std::function<void(const std::shared_ptr<mg::BaseFilter>&)> walk =
      [&](const std::shared_ptr<mg::BaseFilter>& f) {
        // This also covers a graph with no video or no audio device. The walk marks nothing as
        // visited: it relies on the graph having no loops, and may add a filter reached by two
        // paths twice, which is harmless for a test of presence.
        if (!f) return;
        state->Add(f->Name());
        for (const auto& p : f->Pins())
          if (p->Direction() == mg::PINDIR_OUTPUT)
            if (auto peer = p->ConnectedTo()) walk(peer->Owner());
      };
  walk(e_.Graph().VideoDeviceFilter);
  walk(e_.Graph().AudioDeviceFilter);
  return state;
}

// Brings the graph back to the saved state by removal alone: filters that have gone are not added
// again. Pin is emptied first because it may belong to a filter about to be removed, then found
// again by name. The result tells whether there is a pin to go on from.
bool TVcGraphBuilder::RestoreFilterState(const TSaveFilterState& State, std::shared_ptr<mg::Pin>& Pin) {
  Pin.reset();
  if (!e_.Graph().FilterGraph) return false;
  // Removing a filter changes the list being walked, so each removal starts a new pass, and a pass
  // without one ends the loop. Three extra filters take four passes.
  for (bool removed = true; removed;) {
    removed = false;
    for (const auto& f : e_.Graph().FilterGraph->Filters())
      if (State.IndexOf(f->Name()) < 0) {
        DisconnectAllPins(f);
        e_.Graph().FilterGraph->RemoveFilter(f);
        removed = true;
        break;
      }
  }
  for (const auto& f : e_.Graph().FilterGraph->Filters()) {
    if (f->Name() != State.PinFilterName) continue;
    std::shared_ptr<mg::Pin> p;
    if (FindPinByName(f, mg::PINDIR_OUTPUT, State.PinName, p, false, false) != mg::S_OK)
      p = FirstFreePin(f, mg::PINDIR_OUTPUT);
    // The saved pin is accepted even if it is still connected; the first free output stands in
    // only when no output has that name.
    Pin = p;
    break;
  }
  return Pin != nullptr;
}

// Both trees collect their names in one list, so the last section shows just the filters reachable
// from neither device, such as leftovers of a failed insertion.
void TVcGraphBuilder::TraceGraphTree() {
  if (!TraceOn() || !e_.Graph().FilterGraph) return;
  const String bar(40, '=');
  rtl::TStringList names;
  TraceLine(bar, CF_DEFAULT, "video tree");
  DumpGraphTree(e_.Graph().VideoDeviceFilter, 0, names);
  TraceLine(CF_DEFAULT, "video tree end");
  TraceLine(bar, CF_DEFAULT, "audio tree");
  DumpGraphTree(e_.Graph().AudioDeviceFilter, 0, names);
  TraceLine(CF_DEFAULT, "audio tree end");
  TraceLine(bar, CF_DEFAULT, "UNC");
  for (const auto& f : e_.Graph().FilterGraph->Filters())
    if (names.IndexOf(f->Name()) < 0) TraceLine(CF_DEFAULT, f->Name());
  TraceLine(CF_DEFAULT, "UNC end");
}

// ---- the display stage ---------------------------------------------------------
// The windows the renderers show in (placing, the second display, full
// screen) are bound by the display-window code; here the renderer is
// chosen, added and fed.

void TVcGraphBuilder::ReleaseAttachment(TDisplayAttachment& Attachment) {
  // The index comes from the position in the engine's array, so Attachment must be an element of
  // it, not a copy; the second element gives 1. The renderer is not taken out of the graph here,
  // which is the caller's task.
  const int32_t index = static_cast<int32_t>(&Attachment - e_.Attachments().data());
  TDisplayForm* form = index >= 0 && index < 3 ? e_.Displays().Form(index) : nullptr;
  // A full-screen window keeps covering the screen until it is left.
  if (form && !e_.Destroying() &&
      !(Attachment.Window >= 0 && e_.Displays().WindowOptions(Attachment.Window).FullScreen))
    form->Hide();
  // The window is hidden before it loses its owner, as it would otherwise stay on screen as a
  // window of its own. This and the calls below need Renderer and Window, so both are cleared only
  // afterwards.
  if (auto window = mg::QueryInterface<mg::IVideoWindow>(Attachment.Renderer)) {
    window->put_Visible(mg::OAFALSE);
    window->put_MessageDrain(nullptr);
    window->put_Owner(nullptr);
  }
  if (Attachment.Window >= 0) e_.Displays().Runtime(Attachment.Window).Bound = false;
  e_.Displays().ForgetQualityPropertiesOf(Attachment.Renderer);
  Attachment.Renderer.reset();
  Attachment.RendererWindow.reset();
  Attachment.RendererHandle = nullptr;
  Attachment.Window = -1;
  Attachment.Shown = false;
  Attachment.UsesVideoPort = false;
}

// Settles which renderer to use, then connects Pin to it, through a tee when a second display is
// allowed. After a rendered display Pin is empty; with vr_None it stays set and the stream ends in
// a null renderer.
bool TVcGraphBuilder::InstallDisplay(std::shared_ptr<mg::Pin>& Pin, bool AllowMixingRenderer) {
  TraceLine(CF_DEFAULT, "installing display");
  // This case is tested before the general choice below, so that vr_AutoSelect becomes vr_VMR7
  // here. In other cases automatic selection gives vr_VMR7 for an open player and
  // vr_StandardRenderer otherwise.
  const bool fullDV = UsesDVSource() && e_.DeviceSettings().Video[vds_VideoSize].IntValue == 4;
  if ((e_.Latched().FrameGrabber == fg_CaptureStream || e_.Latched().FrameGrabber == fg_Disabled) && fullDV &&
      (e_.Latched().VideoRenderer == vr_AutoSelect || e_.Latched().VideoRenderer == vr_VMR9))
    e_.SettleVideoRenderer(vr_VMR7);
  if (e_.Latched().VideoRenderer == vr_AutoSelect)
    e_.SettleVideoRenderer(e_.State() == es_PlayerOpen ? vr_VMR7 : vr_StandardRenderer);
  if (e_.Latched().VideoRenderer == vr_None) return TerminateWithNullRenderer(Pin, true);

  // The second display shows the same stream through a tee of its own.
  std::shared_ptr<mg::BaseFilter> tee;
  const bool dual = e_.Displays().DualDisplayAllowed();
  if (dual && !InsertFilterInline(mg::CLSID_InfTee, "Inf Tee 2nd rnd", Pin, &mg::MEDIATYPE_Video, tee)) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "installing display done", e_failed);
    return false;
  }
  TDisplayAttachment& main = e_.Attachments()[da_Main];
  std::shared_ptr<mg::Pin> input;
  bool ok = AddDisplayRendererGetInput("rndr", main, AllowMixingRenderer, input);
  if (ok) {
    const std::shared_ptr<mg::Object> source = Pin;
    // RenderStream may place converters between the source and the renderer, which is why the size
    // is read from the renderer's own input afterwards and not from Pin.
    ok = e_.Graph().CaptureGraphBuilder &&
         e_.Graph().CaptureGraphBuilder->RenderStream(nullptr, nullptr, source, nullptr, main.Renderer) >= 0;
    if (ok) {
      Pin.reset();
      ReadVideoSizeFromPin(input);
      // The second display is optional: its failure does not change the result. An infinite tee
      // offers a fresh output whenever one gets connected, so a free one is there after the main
      // branch has been joined.
      std::shared_ptr<mg::Pin> second;
      if (dual && AddDisplayRendererGetInput("rndr", e_.Attachments()[da_Second], AllowMixingRenderer, second))
        ConnectPins(FirstFreePin(tee, mg::PINDIR_OUTPUT), second);
    } else {
      // Removal comes first because ReleaseAttachment empties main.Renderer. A tee that was
      // inserted stays in the graph; after the first try the restore in InsertRendererWithRestore
      // takes it out.
      e_.Graph().FilterGraph->RemoveFilter(main.Renderer);
      ReleaseAttachment(main);
    }
  }
  if (!ok) e_.ReportIf(true, SEV_TRACE_ONLY, "installing display done", e_failed);
  return ok;
}

// Colour keying needs an overlay, so a mixer goes in when the device itself offers none. That
// happens before InsertRendererWithRestore saves the graph, so the mixer belongs to the saved
// state and survives a second try.
bool TVcGraphBuilder::InsertVideoDisplay(std::shared_ptr<mg::Pin>& Pin) {
  if (e_.Settings().ColorKeyEnabled) {
    TraceLine(CF_DEFAULT, "ck enabled");
    if (!mg::QueryInterface<mg::IOverlay>(e_.Graph().VideoDeviceFilter)) {
      TraceLine(CF_DEFAULT, "ck: insert ov");
      InsertOverlayMixer(Pin);
    }
  }
  if (InsertRendererWithRestore(Pin)) return true;
  TraceLine(CF_RED, "insert video display");
  return false;
}

}  // namespace capture
