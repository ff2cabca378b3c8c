/*
 * Builds capture branches on one filter graph and searches along its connections. The graph is
 * handed in once or made on first need, and every later step works on it. Rendering picks a free
 * output pin, connects it through the optional intermediate filter to the sink, or lets the graph
 * render it when there is no sink. A device's companion filters are added before an upstream
 * search or a choice of source pin, because both depend on what is connected by then.
 */
#include "platform/mg/CaptureGraphBuilder.h"

#include <deque>
#include <set>

#include "platform/mg/Devices.h"
#include "platform/mg/SystemFilters.h"

namespace mg {

namespace {
// These two GUIDs name a side to search, not a pin category, so CategoryMatches lets every pin
// pass for them.
bool IsSearchDirection(const GUID* c) { return c && (*c == LOOK_UPSTREAM_ONLY || *c == LOOK_DOWNSTREAM_ONLY); }

bool CategoryMatches(const Pin& pin, const GUID* category) {
  return !category || category->IsNull() || IsSearchDirection(category) || pin.Category() == *category;
}

std::shared_ptr<Pin> FirstFree(const BaseFilter& f, PIN_DIRECTION dir) {
  for (auto& p : f.Pins())
    if (p->Direction() == dir && !p->IsConnected()) return p;
  return nullptr;
}
}  // namespace

bool PinHasMajorType(const Pin& pin, const GUID& major) {
  // Once connected, only the agreed type counts: a pin that offers audio and video but is
  // connected with video does not match audio.
  if (pin.IsConnected()) return pin.CurrentType().majortype == major;
  for (auto& t : pin.MediaTypes())
    if (t.majortype == major) return true;
  return false;
}

HRESULT CaptureGraphBuilder::SetFiltergraph(std::shared_ptr<FilterGraph> graph) {
  if (!graph) return E_POINTER;
  // The graph can be set only once, and one made by Graph() counts too, so this must come before
  // any call that needs a graph.
  if (graph_) return E_UNEXPECTED;
  graph_ = std::move(graph);
  return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(std::shared_ptr<FilterGraph>* graph) {
  if (!graph) return E_POINTER;
  *graph = Graph();
  return S_OK;
}

std::shared_ptr<FilterGraph> CaptureGraphBuilder::Graph() {
  if (!graph_) graph_ = FilterGraph::Create();
  return graph_;
}

HRESULT CaptureGraphBuilder::FindPin(const std::shared_ptr<Object>& source, PIN_DIRECTION dir, const GUID* category,
                                     const GUID* type, BOOL unconnected, int num, std::shared_ptr<Pin>* out) {
  if (!source || !out) return E_POINTER;
  out->reset();
  auto matches = [&](const Pin& p) {
    return p.Direction() == dir && CategoryMatches(p, category) &&
           (!type || type->IsNull() || PinHasMajorType(p, *type)) && (!unconnected || !p.IsConnected());
  };
  if (auto pin = std::dynamic_pointer_cast<Pin>(source)) {
    // A pin given as the source is the only candidate, so any number but 0 fails.
    if (num == 0 && matches(*pin)) {
      *out = pin;
      return S_OK;
    }
    return E_FAIL;
  }
  auto filter = std::dynamic_pointer_cast<BaseFilter>(source);
  if (!filter) return E_NOINTERFACE;
  int index = 0;
  // The index grows only for pins that match. With outputs preview, capture, capture and the
  // capture category, number 1 is the third pin.
  for (auto& p : filter->Pins())
    if (matches(*p) && index++ == num) {
      *out = p;
      return S_OK;
    }
  return E_FAIL;
}

HRESULT CaptureGraphBuilder::FindObject(const GUID* category, const GUID* type, const std::shared_ptr<BaseFilter>& pf,
                                        const std::function<bool(const std::shared_ptr<Object>&)>& has,
                                        std::shared_ptr<Object>* found) {
  if (!found) return E_POINTER;
  found->reset();
  if (!pf) return E_POINTER;
  auto check = [&](const std::shared_ptr<Object>& o) {
    if (o && has(o)) {
      *found = o;
      return true;
    }
    return false;
  };
  // Breadth-first from `starts` through connections in one direction,
  // checking each filter reached and its pins.
  auto walk = [&](std::vector<std::shared_ptr<Pin>> starts, PIN_DIRECTION along) {
    // Starting with `pf` in the set keeps the walk from coming back to it, and a filter is
    // expanded only once, so the walk ends even if connections form a loop.
    std::set<const BaseFilter*> seen{pf.get()};
    std::deque<std::shared_ptr<Pin>> queue(starts.begin(), starts.end());
    while (!queue.empty()) {
      auto pin = queue.front();
      queue.pop_front();
      auto other = pin->ConnectedTo();
      if (!other) continue;
      // The pin reached is tested before the visited check, so a second connection into a known
      // filter still has its own pin tested.
      if (check(other)) return true;
      auto f = other->Owner();
      if (!f || !seen.insert(f.get()).second) continue;
      if (check(f)) return true;
      for (auto& p : f->Pins())
        if (p != other && check(p)) return true;
      // Only pins facing the search direction carry on. Going downstream, a tee leads to all its
      // branches, but a mux does not lead back up through its other inputs.
      for (auto& p : f->Pins())
        if (p->Direction() == along) queue.push_back(p);
    }
    return false;
  };
  auto pinsOf = [&](PIN_DIRECTION d) {
    std::vector<std::shared_ptr<Pin>> list;
    for (auto& p : pf->Pins())
      if (p->Direction() == d) list.push_back(p);
    return list;
  };

  if (category && !category->IsNull() && !IsSearchDirection(category)) {
    // Separates the two failures: E_FAIL when no output pin fits the category and type,
    // E_NOINTERFACE when one did but nothing on it or downstream answered.
    bool any = false;
    for (auto& p : pf->Pins()) {
      if (p->Direction() != PINDIR_OUTPUT || p->Category() != *category) continue;
      if (type && !type->IsNull() && !PinHasMajorType(*p, *type)) continue;
      any = true;
      if (check(p) || walk({p}, PINDIR_OUTPUT)) return S_OK;
    }
    return any ? E_NOINTERFACE : E_FAIL;
  }
  const bool up = !category || category->IsNull() || *category == LOOK_UPSTREAM_ONLY;
  const bool down = !category || category->IsNull() || *category == LOOK_DOWNSTREAM_ONLY;
  // True only without a category; a one-sided search skips the filter itself. The type narrows
  // just this filter's own pins, not the walks that follow.
  if (up && down) {
    if (check(pf)) return S_OK;
    for (auto& p : pf->Pins())
      if ((!type || type->IsNull() || PinHasMajorType(*p, *type)) && check(p)) return S_OK;
  }
  // Must run before the upstream walk, which sees only filters that are already connected.
  if (up) AddCompanions(pf);
  if (up && walk(pinsOf(PINDIR_INPUT), PINDIR_INPUT)) return S_OK;
  if (down && walk(pinsOf(PINDIR_OUTPUT), PINDIR_OUTPUT)) return S_OK;
  return E_NOINTERFACE;
}

void CaptureGraphBuilder::AddCompanions(const std::shared_ptr<BaseFilter>& filter) {
  auto companions = mg::QueryInterface<IUpstreamCompanions>(filter);
  if (!companions || !filter->Graph()) return;
  // One free input is enough to ask, and the device is asked once per call; with every input
  // connected nothing is added.
  for (auto& p : filter->Pins())
    if (p->Direction() == PINDIR_INPUT && !p->IsConnected()) {
      companions->AddUpstreamFilters(*Graph());
      return;
    }
}

HRESULT CaptureGraphBuilder::ConnectToFree(const std::shared_ptr<Pin>& out, BaseFilter& to) {
  // This is the answer when the filter has no free input; otherwise the result of the last attempt
  // is returned.
  HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
  for (auto& in : to.Pins())
    if (in->Direction() == PINDIR_INPUT && !in->IsConnected() && (hr = Graph()->Connect(out, in)) == S_OK) return S_OK;
  return hr;
}

// Returns the output to render from, or null with the reason in `hr`. `viaTee` tells RenderStream
// that the preview comes from a Smart Tee rather than a pin of the device.
std::shared_ptr<Pin> CaptureGraphBuilder::SourcePin(const GUID* category, const GUID* type,
                                                    const std::shared_ptr<Object>& source, bool* viaTee, HRESULT* hr) {
  *viaTee = false;
  *hr = S_OK;
  // A pin given directly is taken as it is; category and type are not checked against it.
  if (auto pin = std::dynamic_pointer_cast<Pin>(source)) {
    if (pin->Direction() != PINDIR_OUTPUT) {
      *hr = VFW_E_INVALID_DIRECTION;
      return nullptr;
    }
    return pin;
  }
  auto filter = std::dynamic_pointer_cast<BaseFilter>(source);
  if (!filter) {
    *hr = E_NOINTERFACE;
    return nullptr;
  }
  AddCompanions(filter);
  std::shared_ptr<Pin> pin;
  const bool preview = category && *category == PIN_CATEGORY_PREVIEW;
  const bool capture = category && *category == PIN_CATEGORY_CAPTURE;
  // A free preview pin of the device comes first; the capture pin is split only when there is
  // none.
  if (preview && SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, category, type, 1, 0, &pin))) return pin;
  if (preview || capture) {
    // A capture pin that already feeds a Smart Tee continues through the tee.
    std::shared_ptr<Pin> cap;
    // Connected pins are included on purpose, since a capture pin that already feeds a tee can
    // still serve through it.
    for (int i = 0; SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, 0, i, &cap)); ++i) {
      auto to = cap->ConnectedTo();
      auto tee = to ? std::dynamic_pointer_cast<SmartTee>(to->Owner()) : nullptr;
      if (tee) {
        auto out = preview ? tee->PreviewOutput() : tee->CaptureOutput();
        // Once this tee output is in use, the search goes on with the next capture pin. Capture
        // through a tee is not flagged, as only a preview reports the missing pin.
        if (!out->IsConnected()) {
          *viaTee = preview;
          return out;
        }
        continue;
      }
      // A pin connected to anything but a tee has no output left to give.
      if (cap->IsConnected()) continue;
      if (capture) return cap;
      // Preview without a preview pin: split the capture pin.
      auto teeFilter = std::make_shared<SmartTee>();
      auto graph = Graph();
      if (FAILED(*hr = graph->AddFilter(teeFilter, "Smart Tee"))) return nullptr;
      if (FAILED(*hr = graph->ConnectDirect(cap, teeFilter->Input(), nullptr))) {
        // Takes the new tee out again, so a failed connection leaves no stray filter in the graph.
        graph->RemoveFilter(teeFilter);
        return nullptr;
      }
      *viaTee = true;
      // The tee's capture output stays free: a later capture request finds the tee behind this pin
      // and continues there, so preview and capture can be rendered in either order.
      return teeFilter->PreviewOutput();
    }
    *hr = E_FAIL;
    return nullptr;
  }
  // Any other category, or none, takes the first free output that fits.
  if (FAILED(*hr = FindPin(filter, PINDIR_OUTPUT, category, type, 1, 0, &pin))) return nullptr;
  return pin;
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, const std::shared_ptr<Object>& source,
                                          const std::shared_ptr<BaseFilter>& intermediate,
                                          const std::shared_ptr<BaseFilter>& sink) {
  if (!source) return E_POINTER;
  auto graph = Graph();
  // Checked before SourcePin, which may add companions or a tee, so a filter from outside the
  // graph is refused while the graph is still unchanged.
  for (auto* f : {intermediate.get(), sink.get()})
    if (f && !graph->Contains(f)) return VFW_E_NOT_IN_GRAPH;
  bool viaTee = false;
  HRESULT hr = S_OK;
  std::shared_ptr<Pin> pin = SourcePin(category, type, source, &viaTee, &hr);
  if (!pin) return FAILED(hr) ? hr : E_FAIL;
  if (intermediate) {
    if (FAILED(hr = ConnectToFree(pin, *intermediate))) return hr;
    // The stream leaves the intermediate by its first free output, whatever its category or type.
    pin = FirstFree(*intermediate, PINDIR_OUTPUT);
    if (!pin) return sink ? E_FAIL : S_OK;  // the intermediate ends the stream (a writer)
  }
  if (sink) {
    hr = ConnectToFree(pin, *sink);
  } else {
    hr = graph->Render(pin);
  }
  if (FAILED(hr)) return hr;
  // VFW_S_NOPREVIEWPIN is a success code: the preview runs, and the caller learns that it comes
  // from the tee.
  return viaTee ? VFW_S_NOPREVIEWPIN : S_OK;
}

HRESULT CaptureGraphBuilder::ControlStream(const GUID* category, const GUID* type,
                                           const std::shared_ptr<BaseFilter>& filter, const REFERENCE_TIME* start,
                                           const REFERENCE_TIME* stop, uint16_t startCookie, uint16_t stopCookie) {
  std::vector<std::shared_ptr<BaseFilter>> filters;
  if (filter)
    filters.push_back(filter);
  else
    filters = Graph()->Filters();
  bool anyPin = false, anyControl = false;
  for (auto& f : filters)
    for (auto& p : f->Pins()) {
      if (p->Direction() != PINDIR_OUTPUT || !CategoryMatches(*p, category)) continue;
      // With both pointers null no pin is considered and the call ends in E_FAIL. A pointer to a
      // null GUID does get past this and matches every output.
      if (!category && !filter) continue;  // the whole graph only by category
      if (type && !type->IsNull() && !PinHasMajorType(*p, *type)) continue;
      // Kept apart from `anyControl` so that E_FAIL means no pin fitted, while E_NOINTERFACE means
      // pins fitted but none offered stream control.
      anyPin = true;
      auto control = mg::QueryInterface<IAMStreamControl>(p);
      if (!control) continue;
      anyControl = true;
      control->StartAt(start, startCookie);
      control->StopAt(stop, 0, stopCookie);
    }
  if (!anyPin) return E_FAIL;
  return anyControl ? S_OK : E_NOINTERFACE;
}

HRESULT CaptureGraphBuilder::SetOutputFileName(const GUID* type, const std::string& fileName,
                                               std::shared_ptr<BaseFilter>* ppf,
                                               std::shared_ptr<IFileSinkFilter>* ppSink) {
  if (!type || !ppf) return E_POINTER;
  if (fileName.empty()) return E_INVALIDARG;
  auto graph = Graph();
  std::shared_ptr<BaseFilter> mux;
  // Only the two container subtypes are translated; any other value is passed on as the class id
  // itself.
  const CLSID muxClass = *type == MEDIASUBTYPE_Avi   ? CLSID_AviDest
                         : *type == MEDIASUBTYPE_Asf ? CLSID_WMAsfWriter
                                                     : *type;
  HRESULT hr = ClassFactory::CreateInstance(muxClass, &mux);
  if (FAILED(hr)) return hr;
  FilterRegistration reg;
  ClassFactory::Find(muxClass, &reg);
  // The filter gets its registered name, or "Mux" when the lookup left none.
  if (FAILED(hr = graph->AddFilter(mux, reg.name.empty() ? "Mux" : reg.name))) return hr;
  std::shared_ptr<IFileSinkFilter> sink = mg::QueryInterface<IFileSinkFilter>(mux);
  // A mux that takes the file name itself needs no writer; otherwise a File Writer is added behind
  // it and takes the name.
  if (!sink) {
    std::shared_ptr<BaseFilter> writer;
    if (FAILED(hr = ClassFactory::CreateInstance(CLSID_FileWriter, &writer)) ||
        FAILED(hr = graph->AddFilter(writer, "File Writer"))) {
      // The writer is not in the graph at this point, so only the mux has to be removed.
      graph->RemoveFilter(mux);
      return hr;
    }
    auto out = FirstFree(*mux, PINDIR_OUTPUT);
    auto in = FirstFree(*writer, PINDIR_INPUT);
    hr = out && in ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
    sink = mg::QueryInterface<IFileSinkFilter>(writer);
    // The writer must be both connected and able to take a file name; if either fails, both
    // filters leave the graph again.
    if (FAILED(hr) || !sink) {
      graph->RemoveFilter(writer);
      graph->RemoveFilter(mux);
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
  }
  // The name is set last, once the chain that will write the file is in place. `ppf` and `ppSink`
  // are filled only after this succeeds.
  if (FAILED(hr = sink->SetFileName(fileName, nullptr))) return hr;
  *ppf = mux;
  if (ppSink) *ppSink = sink;
  return S_OK;
}

}  // namespace mg
