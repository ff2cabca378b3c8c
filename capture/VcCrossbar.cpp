// Crossbar routing: connector names, the video input list, routing the
// chosen input with its related audio, the routing texts kept per device,
// and the routes through chained crossbars.
#include "capture/VcCrossbar.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"

namespace capture {

namespace {

// These names are fixed English texts that no language file changes.
constexpr std::pair<int32_t, const char*> kConnectorNames[] = {
    {1, "Tuner"},
    {2, "Composite"},
    {3, "SVideo"},
    {4, "RGB"},
    {5, "YRYBY"},
    {6, "Serial Digital"},
    {7, "Parallel Digital"},
    {8, "SCSI"},
    {9, "AUX"},
    {10, "1394"},
    {11, "USB"},
    {12, "Video Decoder"},
    {13, "Video Encoder"},
    {14, "SCART"},
    {15, "black"},
    {4096, "Audio Tuner"},
    {4097, "Audio Line"},
    {4098, "Audio Mic"},
    {4099, "Audio AES Digital"},
    {4100, "Audio SPDIF Digital"},
    {4101, "Audio SCSI"},
    {4102, "Audio AUX"},
    {4103, "Audio 1394"},
    {4104, "Audio USB"},
    {4105, "Audio Decoder"},
};

// Outside the numbers NextToken can return, because it refuses INT32_MAX itself. -1 could not
// serve as the marker: it is a real entry in a routing text, an output with no input.
constexpr int32_t kInvalidToken = INT32_MAX;
// The first argument of get_CrossbarPinInfo picks the side. Inputs and outputs are numbered apart,
// each from 0, so the same index means another pin under the other flag.
constexpr mg::BOOL kInputPin = 1;
constexpr mg::BOOL kOutputPin = 0;

// The text before the next "!", as a decimal number; the rest of the text
// moves past the "!". An empty text, a missing "!", a "!" in first place
// or an unreadable number are invalid.
int32_t NextToken(String& Text) {
  const size_t bang = Text.find('!');
  if (Text.empty() || bang == String::npos || bang == 0) {
    // With the text cleared, every later call on it is invalid too. An unreadable number further
    // down only uses up its own token.
    Text.clear();
    return kInvalidToken;
  }
  const String token = Text.substr(0, bang);
  Text.erase(0, bang + 1);
  // Eleven characters are enough for "-2147483648", the longest 32-bit number. The limit also
  // keeps the 64-bit sum below from overflowing, so the range check sees the true value.
  if (token.size() > 11) return kInvalidToken;
  size_t i = token[0] == '-' ? 1 : 0;
  if (i == token.size()) return kInvalidToken;
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return kInvalidToken;
    value = value * 10 + (token[i] - '0');
  }
  if (token[0] == '-') value = -value;
  if (value < INT32_MIN || value >= INT32_MAX) return kInvalidToken;
  return static_cast<int32_t>(value);
}

}  // namespace

// A type that is not in the table gives an empty text, not an error.
String GetConnectorName(int32_t Type) {
  for (const auto& [type, name] : kConnectorNames)
    if (type == Type) return name;
  return String();
}

// The text is the number of outputs and then the input each output is routed to, every number
// closed by "!". Two outputs, the first on input 2 and the second unrouted, give "2!2!-1!".
// SetCrossbarRouting reads the same form, so the two must change together.
String GetCrossbarRouting(mg::IAMCrossbar* Crossbar) {
  if (!Crossbar) return String();
  mg::LONG outputs = 0, inputs = 0;
  if (Crossbar->get_PinCounts(&outputs, &inputs) != mg::S_OK) return String();
  String text = std::to_string(outputs) + "!";
  for (mg::LONG i = 0; i < outputs; ++i) {
    mg::LONG in = -1;
    Crossbar->get_IsRoutedTo(i, &in);
    text += std::to_string(in) + "!";
  }
  return text;
}

// False means one thing only: the text names an input out of range. No crossbar, unreadable pin
// counts, or a text that is cut short or made for another number of outputs return true and leave
// the routing as it was, so true is no proof that anything was routed.
bool SetCrossbarRouting(mg::IAMCrossbar* Crossbar, const String& Text) {
  if (!Crossbar) return true;
  mg::LONG outputs = 0, inputs = 0;
  if (Crossbar->get_PinCounts(&outputs, &inputs) != mg::S_OK) return true;
  String rest = Text;
  if (NextToken(rest) != outputs) return true;
  // All routes are read and checked before the first one is set, so a bad text never leaves the
  // crossbar half switched. With four inputs, "2!1!5!" is refused for its 5, and output 0 is not
  // moved to input 1 either.
  std::vector<int32_t> routes;
  for (mg::LONG i = 0; i < outputs; ++i) {
    const int32_t token = NextToken(rest);
    if (token == kInvalidToken) return true;
    routes.push_back(token);
  }
  // The text is stored with the device's name, not its pins: after a
  // driver change it may name inputs the crossbar no longer has, and a
  // driver is not to be trusted with those. -1 leaves an output unrouted.
  for (const int32_t in : routes)
    if (in < -1 || in >= inputs) return false;
  for (mg::LONG i = 0; i < outputs; ++i) Crossbar->Route(i, routes[static_cast<size_t>(i)]);
  return true;
}

// Names and PinIndexes run in step: the n-th name belongs to the crossbar pin at PinIndexes[n].
// Inputs Tuner, Audio Tuner, Composite, Composite give the names Tuner, Composite, Composite 1 and
// the pins 0, 2, 3.
TVideoInputList ListCrossbarVideoInputs(mg::IAMCrossbar* Crossbar) {
  TVideoInputList list;
  mg::LONG outputs = 0, inputs = 0;
  if (!Crossbar || Crossbar->get_PinCounts(&outputs, &inputs) != mg::S_OK) return list;
  // A crossbar without a video output lists nothing, whatever its inputs are.
  bool videoOutput = false;
  for (mg::LONG i = 0; i < outputs && !videoOutput; ++i) {
    mg::LONG related = 0, type = 0;
    videoOutput = Crossbar->get_CrossbarPinInfo(kOutputPin, i, &related, &type) == mg::S_OK && IsVideoConnector(type);
  }
  if (!videoOutput) return list;
  std::vector<int32_t> types;
  for (mg::LONG i = 0; i < inputs; ++i) {
    mg::LONG related = 0, type = 0;
    if (Crossbar->get_CrossbarPinInfo(kInputPin, i, &related, &type) != mg::S_OK || !IsVideoConnector(type)) continue;
    // Counts only the inputs listed before this one, so the first of a type gets no number and the
    // second gets " 1".
    const auto same = std::count(types.begin(), types.end(), type);
    String name = GetConnectorName(type);
    if (same > 0) name += " " + std::to_string(same);
    if (!list.Names.empty()) list.Names += "\r\n";
    list.Names += name;
    types.push_back(type);
    list.PinIndexes.push_back(i);
  }
  return list;
}

// ---- the route tree --------------------------------------------------------------------------------

TCrossbarTree::TCrossbarTree(std::shared_ptr<mg::Pin> StartPin) : start_(std::move(StartPin)) {
  if (!start_) return;
  std::vector<TRouting> chain;
  Collect(start_, 0, chain);
}

// Walks against the stream: from an input pin to the crossbar output that feeds it, then through
// each video input that output can take, and on to the next crossbar. ConnectorEnd tells the
// caller that its own input is the last of the chain, which is when the caller stores a route.
TCrossbarTree::TCollect TCrossbarTree::Collect(const std::shared_ptr<mg::Pin>& InputPin, int32_t Depth,
                                               std::vector<TRouting>& Chain) {
  const std::shared_ptr<mg::Pin> connected = InputPin ? InputPin->ConnectedTo() : nullptr;
  const std::shared_ptr<mg::BaseFilter> filter = connected ? connected->Owner() : nullptr;
  const auto crossbar = mg::QueryInterface<mg::IAMCrossbar>(filter);
  // An input with no crossbar behind it is where the signal enters. At depth 0 the same finding
  // means there is no crossbar to route at all.
  if (!crossbar) return Depth == 0 ? TCollect::Failed : TCollect::ConnectorEnd;

  mg::LONG outputs = 0, inputs = 0;
  if (crossbar->get_PinCounts(&outputs, &inputs) != mg::S_OK) return TCollect::Failed;
  // A crossbar lists its input pins first, then its outputs.
  const auto pins = filter->Pins();
  const auto at = std::find(pins.begin(), pins.end(), connected);
  // With five inputs, the pin at position 6 is output 1.
  const auto output = static_cast<mg::LONG>(at - pins.begin()) - inputs;
  if (at == pins.end() || output < 0 || output >= outputs) return TCollect::Failed;
  mg::LONG outRelated = -1, outType = 0;
  if (crossbar->get_CrossbarPinInfo(kOutputPin, output, &outRelated, &outType) != mg::S_OK) return TCollect::Failed;

  for (mg::LONG in = 0; in < inputs; ++in) {
    mg::LONG inRelated = -1, inType = 0;
    if (crossbar->get_CrossbarPinInfo(kInputPin, in, &inRelated, &inType) != mg::S_OK || !IsVideoConnector(inType))
      continue;
    if (crossbar->CanRoute(output, in) != mg::S_OK) continue;
    if (static_cast<size_t>(in) >= pins.size()) continue;
    TRouting step;
    step.Crossbar = crossbar;
    step.VideoInputIndex = in;
    step.VideoOutputIndex = output;
    // The related pins are the audio that goes with the video pins; ApplyRoute leaves out the
    // audio of a step where either is -1.
    step.AudioInputIndex = inRelated;
    step.AudioOutputIndex = outRelated;
    step.InputPhysicalType = inType;
    step.OutputPhysicalType = outType;
    step.Depth = Depth;
    // All levels share one chain. Steps left by the previous input and the levels below it are cut
    // off here, so that this step lands at index Depth.
    Chain.resize(static_cast<size_t>(Depth));
    Chain.push_back(step);
    if (Collect(pins[static_cast<size_t>(in)], Depth + 1, Chain) == TCollect::ConnectorEnd) {
      // Stored back to front: the crossbar farthest from the start pin comes first, the one at
      // depth 0 last, and ApplyRoute switches them in that order.
      std::vector<TRouting> route(Chain.rbegin(), Chain.rend());
      routes_.push_back(std::move(route));
    }
  }
  // Returned even if no route was found further up, so the caller does not store a chain that
  // stops short of a connector.
  return TCollect::Crossbar;
}

// Looks up the type of the input now on output 0 and applies the first route whose depth 0 step
// has that type. The match is by connector type, not by pin.
mg::HRESULT TCrossbarTree::RouteCurrentInputType(mg::IAMCrossbar* Crossbar) {
  if (!Crossbar) return mg::E_FAIL;
  mg::LONG in = -1, related = 0, type = 0;
  if (Crossbar->get_IsRoutedTo(0, &in) != mg::S_OK) return mg::E_FAIL;
  if (Crossbar->get_CrossbarPinInfo(kInputPin, in, &related, &type) != mg::S_OK) return mg::E_FAIL;
  for (int32_t i = 0; i < RouteCount(); ++i)
    for (const TRouting& step : routes_[static_cast<size_t>(i)])
      if (step.Depth == 0 && step.InputPhysicalType == type) return ApplyRoute(i);
  return mg::E_FAIL;
}

// S_OK needs at least one step with both its video and its audio routed. A route without related
// audio returns E_FAIL although its video was switched.
mg::HRESULT TCrossbarTree::ApplyRoute(int32_t Index) {
  if (Index < 0 || Index >= RouteCount()) return mg::E_FAIL;
  current_ = Index;
  bool routedBoth = false;
  for (const TRouting& step : routes_[static_cast<size_t>(Index)]) {
    // A step whose video fails is passed over together with its audio; the remaining steps are
    // still tried.
    if (step.Crossbar->Route(step.VideoOutputIndex, step.VideoInputIndex) != mg::S_OK) continue;
    if (step.AudioInputIndex == -1 || step.AudioOutputIndex == -1) continue;
    if (step.Crossbar->Route(step.AudioOutputIndex, step.AudioInputIndex) == mg::S_OK) routedBoth = true;
  }
  return routedBoth ? mg::S_OK : mg::E_FAIL;
}

// ---- the engine's side ------------------------------------------------------------------------------

String TVcEngine::ListVideoInputs() { return ListCrossbarVideoInputs(videoCrossbar_.get()).Names; }

// The result is a place in the list of ListVideoInputs: with listed pins 0, 2, 3 and pin 3 routed
// it is 2. It is also 0 when there is no crossbar, the query fails or the routed pin is not
// listed.
int32_t TVcEngine::GetRoutedVideoInput() {
  mg::LONG in = -1;
  if (!videoCrossbar_ || videoCrossbar_->get_IsRoutedTo(0, &in) != mg::S_OK) return 0;
  // The list leaves out the crossbar's audio inputs, so the routed pin is
  // found by its place among the listed ones.
  const auto pins = ListCrossbarVideoInputs(videoCrossbar_.get()).PinIndexes;
  const auto at = std::find(pins.begin(), pins.end(), in);
  return at == pins.end() ? 0 : static_cast<int32_t>(at - pins.begin());
}

void TVcEngine::SelectVideoInput(int32_t Index) {
  if (!videoCrossbar_) return;
  // A list index is not a pin index: audio inputs (or inputs whose pin
  // information fails) before a video input would make it route the wrong
  // pin, and an index from another device's list must not reach the
  // crossbar at all.
  const auto pins = ListCrossbarVideoInputs(videoCrossbar_.get()).PinIndexes;
  if (ReportIf(Index < 0 || Index >= static_cast<int32_t>(pins.size()), SEV_ERROR, "Video input index out of range",
               e_index_out_of_range))
    return;
  const mg::LONG pin = pins[static_cast<size_t>(Index)];
  // The video goes first, since both ways of routing the rest read back from the crossbar which
  // input is now chosen.
  if (!Report(videoCrossbar_->Route(0, pin), SEV_ERROR, "Cannot route video crossbar input",
              e_failed_to_connect_crossbar_pin))
    return;
  if (crossbarTree_)
    crossbarTree_->RouteCurrentInputType(videoCrossbar_.get());
  else
    RouteAudioForVideo();
  mg::LONG related = 0, type = 0;
  if (videoCrossbar_->get_CrossbarPinInfo(kInputPin, pin, &related, &type) == mg::S_OK)
    Sel.TunerInputSelected = type == mg::PhysConn_Video_Tuner;
  if (Sel.TunerInputSelected)
    Tuner().TuneChannel(deviceSettings_.Video[vds_TVChannel].IntValue, mg::AMTUNER_SUBCHAN_DEFAULT);
}

// Takes the first video output and the first output that is not video, and gives the latter the
// audio related to the current video input. If video output 0 is on input 2, whose related pin is
// 5, the audio output is routed to 5.
void TVcEngine::RouteAudioForVideo() {
  mg::LONG outputs = 0, inputs = 0;
  if (!videoCrossbar_ || videoCrossbar_->get_PinCounts(&outputs, &inputs) != mg::S_OK || outputs < 1) return;
  mg::LONG audioOut = -1, videoOut = -1;
  for (mg::LONG i = 0; i < outputs && (audioOut < 0 || videoOut < 0); ++i) {
    mg::LONG related = 0, type = 0;
    if (videoCrossbar_->get_CrossbarPinInfo(kOutputPin, i, &related, &type) != mg::S_OK) continue;
    if (IsVideoConnector(type)) {
      if (videoOut < 0) videoOut = i;
    } else if (audioOut < 0) {
      audioOut = i;
    }
  }
  if (audioOut < 0 || videoOut < 0) return;
  mg::LONG in = -1, related = -1, type = 0;
  if (videoCrossbar_->get_IsRoutedTo(videoOut, &in) != mg::S_OK) return;
  if (videoCrossbar_->get_CrossbarPinInfo(kInputPin, in, &related, &type) != mg::S_OK) return;
  Report(videoCrossbar_->Route(audioOut, related), SEV_WARNING, "cannot route audio crossbar",
         w_cannot_route_audio_crossbar);
}

void TVcEngine::ProcessCrossbars() {
  TraceLine(CF_DEFAULT, "begin process crossbars");
  if (videoCrossbar_) {
    // The stored text comes before the automatic connection, which works from the routing it finds
    // and may replace the audio routes the text has just set.
    ReportIf(!SetCrossbarRouting(videoCrossbar_.get(), deviceSettings_.Video[vds_AMVideoCrossbar].StrValue), SEV_ERROR,
             "crossbar routing index out of range", e_index_out_of_range);
    TraceLine(CF_DEFAULT, "process crossbars process auto connect");
    if (AutoConnectRelatedPins) {
      if (crossbarTree_)
        crossbarTree_->RouteCurrentInputType(videoCrossbar_.get());
      else
        RouteAudioForVideo();
    }
  }
  TraceLine(CF_DEFAULT, "end process crossbars");
}

// A crossbar that is absent leaves its stored text and its flag untouched; the flags are only ever
// set here, not cleared.
void TVcEngine::ReadBackCrossbarRouting() {
  TSettingsRecord& v = deviceSettings_.Video;
  if (videoCrossbar_) {
    v[vds_AMVideoCrossbar].StrValue = GetCrossbarRouting(videoCrossbar_.get());
    v[vds_VIDEOCROSSBARAVAIL].BoolValue = true;
  }
  if (audioCrossbar_) {
    v[vds_AMAudioCrossbar].StrValue = GetCrossbarRouting(audioCrossbar_.get());
    v[vds_AUDIOCROSSBARAVAIL].BoolValue = true;
  }
}

}  // namespace capture
