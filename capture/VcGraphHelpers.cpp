/*
 * Looks up pins by name, index or media type, finds filters registered with the system, and puts
 * filters into the engine's graph or takes them out. The pin lookups rest on PinsOf, which treats
 * a missing filter as one without pins, and they clear their result first, so a failed lookup
 * leaves no older pin behind. Building goes from CreateAndAdd through AddFilterGetInput to the
 * builder's ConnectPins. A branch is carried along in a Pin reference, which changes only once a
 * connection has succeeded. A few helpers for subtype names, text lines and number pairs complete
 * it.
 */
#include "capture/VcGraphHelpers.h"

#include <random>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "platform/mg/Devices.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Dc.h"

namespace capture {

// ---- media types and identifiers --------------------------------------------

void FreeMediaTypeContents(mg::AM_MEDIA_TYPE* MediaType) {
  if (!MediaType) return;
  mg::FreeMediaType(*MediaType);
}

// Frees what the type holds and resets its fields, but does not free the structure itself, so it
// may be used on a local variable.
void DeleteMediaType(mg::AM_MEDIA_TYPE* MediaType) {
  if (!MediaType) return;
  FreeMediaTypeContents(MediaType);
  *MediaType = mg::AM_MEDIA_TYPE{};
}

// Guid ends up null for any text that is not a GUID. 38 characters are 32 hex digits, four hyphens
// and two braces, so the form without braces is refused as well.
void GuidFromText(const String& Text, mg::GUID& Guid) {
  const String t = rtl::Trim(Text);
  Guid = mg::GUID{};
  if (t.size() != 38) return;
  // Parsed into a local, so a failed parse cannot leave a half-filled Guid.
  mg::GUID parsed;
  if (mg::GUID::TryParse(t, parsed)) Guid = parsed;
}

bool SameGuid(const mg::GUID& A, const mg::GUID& B) { return A == B; }
void CopyGuid(mg::GUID& Dest, const mg::GUID& Source) { Dest = Source; }
void ClearGuid(mg::GUID& Dest) { Dest = mg::GUID{}; }

// A code whose top bit is set comes out negative; FourCCText turns it back to unsigned before it
// shifts.
int32_t FourCCOf(const mg::GUID& Guid) { return static_cast<int32_t>(Guid.Data1); }

// The lowest byte is the first character: 0x32595559 gives 59, 55, 59, 32 in hex, which reads
// "YUY2". Four characters come out even when some are not printable.
String FourCCText(int32_t Code) {
  String s;
  const uint32_t c = static_cast<uint32_t>(Code);
  for (int i = 0; i < 4; ++i) s += static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

// Works on the text form "{8 digits-4 digits-...": the first group is at 1 to 8, its hyphen at 9,
// the second group at 10 to 13. The length test keeps these accesses inside the text.
String SubtypeName(const String& GuidText) {
  if (GuidText.size() <= 14 || GuidText[0] != '{' || GuidText[9] != '-') return String();
  // These RGB subtypes share the second group 524F and differ in the first, so {E436EB7D-524F-...}
  // gives "RGB24". A first group not in the table gives plain "RGB".
  if (rtl::UpperCase(GuidText.substr(10, 4)) == "524F") {
    static const std::pair<const char*, const char*> kRgb[] = {
        {"E436EB78", "RGB1"},   {"E436EB79", "RGB4"},  {"E436EB7A", "RGB8"},  {"E436EB7B", "RGB565"},
        {"E436EB7C", "RGB555"}, {"E436EB7D", "RGB24"}, {"E436EB7E", "RGB32"},
    };
    const String head = rtl::UpperCase(GuidText.substr(1, 8));
    for (const auto& [digits, name] : kRgb)
      if (head == digits) return name;
    return "RGB";
  }
  mg::GUID g;
  GuidFromText(GuidText, g);
  // Tested before the FourCC reading, because the first group of these two GUIDs does not spell
  // readable letters.
  if (g == mg::MEDIASUBTYPE_MPEG2_VIDEO) return "MPEG2";
  if (g == mg::MEDIASUBTYPE_ARGB32) return "ARGB32";
  return FourCCText(FourCCOf(g));
}

// An entry that is no GUID, or whose GUID yields no name, comes back as its own trimmed text, so a
// list can mix names and GUIDs.
String SubtypeEntryName(const String& Entry) {
  const String text = rtl::Trim(Entry);
  const String name = text.size() == 38 ? SubtypeName(text) : String();
  return name.empty() ? text : name;
}

int32_t ScreenColorDepth() {
  win::HDC dc = win::GetDC(nullptr);
  // Colour depth is the bits of one plane times the number of planes, for example 32 * 1 = 32.
  const int32_t depth = win::GetDeviceCaps(dc, win::BITSPIXEL) * win::GetDeviceCaps(dc, win::PLANES);
  win::ReleaseDC(nullptr, dc);
  return depth;
}

// ---- pins -------------------------------------------------------------------------

namespace {

// Keeps the filter's own pin order, so indexes and skip counts in the callers refer to pins of one
// direction only. The list shares ownership of the pins, which lets callers disconnect while they
// loop.
std::vector<std::shared_ptr<mg::Pin>> PinsOf(const std::shared_ptr<mg::BaseFilter>& Filter,
                                             mg::PIN_DIRECTION Direction) {
  std::vector<std::shared_ptr<mg::Pin>> out;
  if (!Filter) return out;
  for (const auto& p : Filter->Pins())
    if (p && p->Direction() == Direction) out.push_back(p);
  return out;
}

// A null SubType accepts any subtype of the major type.
bool OffersType(const mg::Pin& Pin, const mg::GUID& MajorType, const mg::GUID* SubType) {
  for (mg::AM_MEDIA_TYPE mt : Pin.MediaTypes()) {
    // Must be worked out before DeleteMediaType, which resets the GUIDs compared here.
    const bool match = mt.majortype == MajorType && (!SubType || mt.subtype == *SubType);
    capture::DeleteMediaType(&mt);
    if (match) return true;
  }
  return false;
}

}  // namespace

String FilterNameOf(const std::shared_ptr<mg::BaseFilter>& Filter) { return Filter ? Filter->Name() : String(); }

std::shared_ptr<mg::Pin> FirstFreePin(const std::shared_ptr<mg::BaseFilter>& Filter, mg::PIN_DIRECTION Direction,
                                      int32_t Skip) {
  // Skip is counted down on free pins only, since the test stops early at a connected one. Skip 0
  // gives the first free pin, 1 the second.
  for (const auto& p : PinsOf(Filter, Direction))
    if (!p->IsConnected() && Skip-- == 0) return p;
  return nullptr;
}

// Ignores case, unlike FindPinByExactName. With Contains set, an empty Name matches the first pin
// that passes the connection test.
mg::HRESULT FindPinByName(const std::shared_ptr<mg::BaseFilter>& Filter, mg::PIN_DIRECTION Direction,
                          const String& Name, std::shared_ptr<mg::Pin>& Pin, bool UnconnectedOnly, bool Contains) {
  Pin.reset();
  const String wanted = rtl::UpperCase(Name);
  for (const auto& p : PinsOf(Filter, Direction)) {
    if (UnconnectedOnly && p->IsConnected()) continue;
    const String name = rtl::UpperCase(p->Name());
    if (Contains ? name.find(wanted) != String::npos : name == wanted) {
      Pin = p;
      return mg::S_OK;
    }
  }
  return mg::E_FAIL;
}

// Case counts here, and connected pins are candidates too.
bool FindPinByExactName(mg::PIN_DIRECTION Direction, const std::shared_ptr<mg::BaseFilter>& Filter, const String& Name,
                        std::shared_ptr<mg::Pin>& Pin, bool Contains) {
  Pin.reset();
  for (const auto& p : PinsOf(Filter, Direction))
    if (Contains ? p->Name().find(Name) != String::npos : p->Name() == Name) {
      Pin = p;
      return true;
    }
  return false;
}

// Every name is followed by a line break, the last one included.
String GetPinNames(mg::PIN_DIRECTION Direction, const std::shared_ptr<mg::BaseFilter>& Filter) {
  String out;
  for (const auto& p : PinsOf(Filter, Direction)) out += p->Name() + "\r\n";
  return out;
}

bool FindPinByIndex(const std::shared_ptr<mg::BaseFilter>& Filter, mg::PIN_DIRECTION Direction, int32_t Index,
                    std::shared_ptr<mg::Pin>& Pin) {
  Pin.reset();
  const auto pins = PinsOf(Filter, Direction);
  // Index is zero-based and counts connected and free pins alike.
  if (Index < 0 || Index >= static_cast<int32_t>(pins.size())) return false;
  Pin = pins[Index];
  return true;
}

// Goes by the types a pin offers, not by the one it is connected with; FindPinByConnectionType
// looks at the latter.
bool FindPinByMediaType(const std::shared_ptr<mg::BaseFilter>& Filter, mg::PIN_DIRECTION Direction,
                        const mg::GUID& MajorType, std::shared_ptr<mg::Pin>& Pin, const mg::GUID* SubType) {
  Pin.reset();
  for (const auto& p : PinsOf(Filter, Direction))
    if (OffersType(*p, MajorType, SubType)) {
      Pin = p;
      return true;
    }
  return false;
}

bool FindPinByConnectionType(const std::shared_ptr<mg::BaseFilter>& Filter, mg::PIN_DIRECTION Direction,
                             const mg::GUID& MajorType, std::shared_ptr<mg::Pin>& Pin, const mg::GUID* SubType) {
  Pin.reset();
  for (const auto& p : PinsOf(Filter, Direction)) {
    mg::AM_MEDIA_TYPE mt;
    // A pin that reports no connection type is passed over, so unconnected pins do not end the
    // search.
    if (p->ConnectionMediaType(&mt) != mg::S_OK) continue;
    const bool match = mt.majortype == MajorType && (!SubType || mt.subtype == *SubType);
    FreeMediaTypeContents(&mt);
    if (match) {
      Pin = p;
      return true;
    }
  }
  return false;
}

// An empty SubTypes list gives false; it does not stand for any subtype, as a null SubType does
// elsewhere.
bool PinHasMediaType(const std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType,
                     const std::vector<mg::GUID>& SubTypes) {
  if (!Pin) return false;
  for (const mg::GUID& sub : SubTypes)
    if (OffersType(*Pin, MajorType, &sub)) return true;
  return false;
}

// Unconnected chooses one kind: true finds free pins only, false connected pins only. An empty
// FilterName searches all filters of the graph.
bool FindPinInGraph(const std::shared_ptr<mg::FilterGraph>& Graph, mg::PIN_DIRECTION Direction, bool Unconnected,
                    const String& FilterName, std::shared_ptr<mg::Pin>& Pin, const mg::GUID& MajorType) {
  Pin.reset();
  if (!Graph) return false;
  for (const auto& f : Graph->Filters()) {
    if (!FilterName.empty() && f->Name() != FilterName) continue;
    for (const auto& p : PinsOf(f, Direction))
      if (p->IsConnected() != Unconnected && OffersType(*p, MajorType, nullptr)) {
        Pin = p;
        return true;
      }
  }
  return false;
}

// ---- filters and graphs --------------------------------------------------------

String UniqueFilterName(const String& Prefix) {
  static std::mt19937 generator{std::random_device{}()};
  static rtl::TCriticalSection lock;
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  // The generator is shared by all callers and is not thread-safe, so the draw happens under the
  // lock. The random number makes a name clash unlikely, not impossible.
  lock.Enter();
  const int32_t n = draw(generator);
  lock.Leave();
  return Prefix + rtl::IntToStr(n);
}

void DisconnectAllPins(const std::shared_ptr<mg::BaseFilter>& Filter) {
  if (!Filter) return;
  for (const auto& p : Filter->Pins()) {
    // The peer is asked for first, because once this pin is disconnected it no longer leads to the
    // other end.
    if (auto peer = p->ConnectedTo()) peer->Disconnect();
    p->Disconnect();
  }
}

void RemoveAllFilters(TVcEngine& Engine) {
  const auto graph = Engine.Graph().FilterGraph;
  if (!graph) return;
  for (const auto& f : graph->Filters()) DisconnectAllPins(f);
  for (;;) {
    // The list is read again each round because the removal changes it. A filter that cannot be
    // removed would stay in front for ever, so a failure ends the loop.
    const auto filters = graph->Filters();
    if (filters.empty()) break;
    if (graph->RemoveFilter(filters.front()) < 0) break;
  }
}

// With FromPeer the removal starts at the filter connected to Pin, and Pin's own filter stays;
// without it, Pin's own filter goes too. For a pin feeding a tee with two renderers, FromPeer
// removes both renderers, then the tee. Filters upstream of the starting one are only
// disconnected.
void RemoveDownstream(const std::shared_ptr<mg::FilterGraph>& Graph, const std::shared_ptr<mg::Pin>& Pin,
                      bool FromPeer) {
  if (!Graph || !Pin) return;
  std::shared_ptr<mg::BaseFilter> start;
  if (FromPeer) {
    const auto peer = Pin->ConnectedTo();
    if (!peer) {
      Pin->Disconnect();
      return;
    }
    start = peer->Owner();
  } else {
    start = Pin->Owner();
  }
  if (start) {
    for (const auto& p : start->Pins()) {
      if (p->Direction() == mg::PINDIR_OUTPUT) {
        // The branch behind an output goes first: once the output is disconnected, its peer could
        // no longer be found.
        if (p->IsConnected()) RemoveDownstream(Graph, p, true);
        Graph->Disconnect(p);
      } else {
        Graph->Disconnect(p);
      }
    }
    Graph->RemoveFilter(start);
  }
  // With FromPeer, this pin belongs to a filter that stays, so the loop above has not disconnected
  // this end.
  Pin->Disconnect();
}

bool SupportsMediaSeeking(const std::shared_ptr<mg::BaseFilter>& Filter) {
  return mg::QueryInterface<mg::IMediaSeeking>(Filter) != nullptr;
}

// Names and trace lines come parent first, indented two spaces per level. A filter reached over
// two branches, such as a multiplexer, is visited once for each.
void DumpGraphTree(const std::shared_ptr<mg::BaseFilter>& Filter, int32_t Depth, rtl::TStringList& Names) {
  if (!Filter) return;
  Names.Add(Filter->Name());
  TraceLine(CF_DEFAULT, String(2 * Depth, ' ') + "." + Filter->Name());
  for (const auto& p : PinsOf(Filter, mg::PINDIR_OUTPUT))
    if (auto peer = p->ConnectedTo()) DumpGraphTree(peer->Owner(), Depth + 1, Names);
}

namespace {

// Walks the category and binds the first moniker Match accepts.
template <class M>
bool FindSystemFilter(const mg::GUID& Category, M Match, String& FriendlyName,
                      std::shared_ptr<mg::BaseFilter>& Filter) {
  Filter.reset();
  mg::SystemDeviceEnum devEnum;
  TraceYesNo(true, CF_GREY, "instance: create sys dev enum");
  mg::IEnumMoniker e;
  if (devEnum.CreateClassEnumerator(Category, &e, 0) != mg::S_OK) return false;
  std::shared_ptr<mg::Moniker> m;
  while (e.Next(m)) {
    if (!Match(*m)) continue;
    // FriendlyName is written only for the accepted entry, but before the binding, so it can be
    // set even when the function gives false.
    m->Properties().Read("FriendlyName", &FriendlyName);
    std::shared_ptr<mg::BaseFilter> f;
    // The first match decides: if it cannot be bound, later matches are not tried.
    if (m->BindToObject(&f) != mg::S_OK || !f) return false;
    Filter = f;
    return true;
  }
  return false;
}

}  // namespace

bool FindFilterByClass(const mg::GUID& Category, const mg::CLSID& ClassId, String& FriendlyName,
                       std::shared_ptr<mg::BaseFilter>& Filter) {
  // The class is compared as text, in the form ToString gives.
  const String wanted = ClassId.ToString();
  return FindSystemFilter(
      Category,
      [&](mg::Moniker& m) {
        String clsid;
        return m.Properties().Read("CLSID", &clsid) == mg::S_OK && clsid == wanted;
      },
      FriendlyName, Filter);
}

// Name may be any part of the friendly name, with case significant; the first entry containing it
// wins.
bool FindFilterByName(const mg::GUID& Category, const String& Name, String& FriendlyName,
                      std::shared_ptr<mg::BaseFilter>& Filter) {
  return FindSystemFilter(
      Category,
      [&](mg::Moniker& m) {
        String friendly;
        return m.Properties().Read("FriendlyName", &friendly) == mg::S_OK && friendly.find(Name) != String::npos;
      },
      FriendlyName, Filter);
}

namespace {

// Creates the filter and adds it to the engine's graph: 0 done, 1 not
// created (traced with the caller's name), 2 not added.
int CreateAndAdd(TVcEngine& Engine, const mg::CLSID& ClassId, const String& Name, const String& Caller,
                 std::shared_ptr<mg::BaseFilter>& Filter) {
  Filter.reset();
  // Filter is set only after the graph has taken the filter. Callers rely on this: a non-null
  // Filter after a failure means there is something to remove from the graph.
  std::shared_ptr<mg::BaseFilter> f;
  if (!CreateInstanceTraced(ClassId, f, Name)) {
    TraceLine(CF_RED, "ERROR: " + Caller + " cocreate instance failed on filter " + Name);
    return 1;
  }
  if (!Engine.Builder().AddFilterToGraph(f, Name)) return 2;
  Filter = f;
  return 0;
}

}  // namespace

// When no input is found, it gives false with Filter set and still in the graph; InsertFilter and
// RenderAudioPin remove it in that case.
bool AddFilterGetInput(TVcEngine& Engine, const mg::CLSID& ClassId, const String& Name,
                       std::shared_ptr<mg::BaseFilter>& Filter, std::shared_ptr<mg::Pin>& Input) {
  Input.reset();
  switch (CreateAndAdd(Engine, ClassId, Name, "AddFilterGetInput", Filter)) {
    case 0: break;
    case 2: TraceLine(CF_RED, "ERROR: AddFilterGetInput cannot add filter " + Name); return false;
    // CreateAndAdd has already traced a failed creation.
    default: return false;
  }
  std::shared_ptr<mg::Pin> in;
  if (!Engine.Graph().CaptureGraphBuilder ||
      Engine.Graph().CaptureGraphBuilder->FindPin(Filter, mg::PINDIR_INPUT, nullptr, nullptr, 1, 0, &in) != mg::S_OK) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput cannot find input pin in filter " + Name);
    return false;
  }
  Input = in;
  TraceLine(CF_DEFAULT, "AddFilterGetInput ok: " + Name);
  return true;
}

// A failure after the filter was added leaves it in the graph, with Filter and the pins found so
// far set, so the clean-up is the caller's.
bool AddFilterGetInput2Outputs(TVcEngine& Engine, const mg::CLSID& ClassId, const String& Name,
                               std::shared_ptr<mg::BaseFilter>& Filter, std::shared_ptr<mg::Pin>& Input,
                               std::shared_ptr<mg::Pin>& Output1, std::shared_ptr<mg::Pin>& Output2) {
  Input.reset();
  Output1.reset();
  Output2.reset();
  if (CreateAndAdd(Engine, ClassId, Name, "AddFilterGetInput2Outputs", Filter) != 0) return false;
  Input = FirstFreePin(Filter, mg::PINDIR_INPUT);
  if (!Input) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput2Outputs cannot find input pin in filter " + Name);
    return false;
  }
  Output1 = FirstFreePin(Filter, mg::PINDIR_OUTPUT);
  if (!Output1) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput2Outputs cannot find output pin #1 in filter " + Name);
    return false;
  }
  // Nothing has been connected since, so Output1 still counts as free and has to be skipped.
  Output2 = FirstFreePin(Filter, mg::PINDIR_OUTPUT, 1);
  if (!Output2) {
    TraceLine(CF_RED, "ERROR: AddFilterGetInput2Outputs cannot find output pin #2 in filter " + Name);
    return false;
  }
  return true;
}

// On success Pin becomes null and the caller goes on from an output of Filter. On failure Pin is
// unchanged and Filter is null.
bool InsertFilter(TVcEngine& Engine, const mg::CLSID& ClassId, std::shared_ptr<mg::Pin>& Pin,
                  std::shared_ptr<mg::BaseFilter>& Filter, const String& Name) {
  if (!Pin) return false;
  std::shared_ptr<mg::Pin> input;
  if (!AddFilterGetInput(Engine, ClassId, Name, Filter, input)) {
    // A filter added without an input is of no use in the chain.
    if (Filter && Engine.Graph().FilterGraph) Engine.Graph().FilterGraph->RemoveFilter(Filter);
    Filter.reset();
    return false;
  }
  if (Engine.Builder().ConnectPins(Pin, input)) {
    Pin.reset();
    return true;
  }
  Engine.Graph().FilterGraph->RemoveFilter(Filter);
  Filter.reset();
  TraceLine(CF_RED, "ERROR: InsertFilter cannot connect " + Name);
  return false;
}

// Unlike InsertFilter, this moves Pin on to the filter's output, ready for the next stage. It
// neither adds the filter to the graph nor removes it on failure.
bool InsertExistingFilter(TVcEngine& Engine, const std::shared_ptr<mg::BaseFilter>& Filter,
                          std::shared_ptr<mg::Pin>& Pin) {
  if (!Pin || !Filter) return false;
  const String name = Filter->Name();
  const auto input = FirstFreePin(Filter, mg::PINDIR_INPUT);
  if (!input) {
    TraceLine(CF_RED, "ERROR: InsertExistingFilter cannot find input pin  on " + name);
    return false;
  }
  // Looked up before connecting, so a filter without a free output is refused while the chain is
  // still untouched.
  const auto output = FirstFreePin(Filter, mg::PINDIR_OUTPUT);
  if (!output) {
    TraceLine(CF_RED, "ERROR: InsertExistingFilter cannot find output pin on " + name);
    return false;
  }
  if (!Engine.Builder().ConnectPins(Pin, input)) return false;
  TraceLine(CF_DEFAULT, "InsertExistingFilter inserted  " + name);
  Pin = output;
  return Pin != nullptr;
}

bool RenderAudioPin(TVcEngine& Engine, std::shared_ptr<mg::Pin>& Pin, const String& Name) {
  if (!Pin) return false;
  std::shared_ptr<mg::BaseFilter> renderer;
  std::shared_ptr<mg::Pin> input;
  if (AddFilterGetInput(Engine, mg::CLSID_AudioRender, Name, renderer, input) &&
      Engine.Builder().ConnectPins(Pin, input)) {
    Pin.reset();
    return true;
  }
  // Covers both a renderer without an input and a refused connection; Pin then stays usable for
  // the caller.
  if (renderer && Engine.Graph().FilterGraph) Engine.Graph().FilterGraph->RemoveFilter(renderer);
  return false;
}

// ---- text lists -----------------------------------------------------------------

int32_t IndexOfLine(const String& Text, const String& Name) {
  const int32_t n = LineCount(Text);
  for (int32_t i = 0; i < n; ++i)
    if (rtl::SameText(GetLine(Text, i), Name)) return i;
  return -1;
}

String GetLineAt(const String& Text, int32_t Index) { return GetLine(Text, Index); }

void MoveToTop(rtl::TStringList& List, const String& Item) {
  const int32_t i = List.IndexOf(Item);
  // Covers both an absent item (-1) and one already on top (0).
  if (i <= 0) return;
  List.Insert(0, Item);
  // The insertion moved the old entry down by one: an item at 2 is now at 0 and 3, and 3 is
  // deleted.
  List.Delete(i + 1);
}

// Pairs holds key and value in turn, and Count is the number of pairs, not of integers. With {5,
// 50, 7, 70} and Count 2, key 7 gives 70. A missing key or null Pairs gives -1, which a stored
// value of -1 cannot be told from.
int32_t LookUpPair(const int32_t* Pairs, int32_t Count, int32_t Key) {
  for (int32_t i = 0; Pairs && i < Count; ++i)
    if (Pairs[2 * i] == Key) return Pairs[2 * i + 1];
  return -1;
}

}  // namespace capture
