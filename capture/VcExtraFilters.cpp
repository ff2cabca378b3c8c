// The user's extra filters, put in line at the six places the branches
// pass: each one that can be made and connected goes in, the others are
// reported and left out.
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcProperties.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
#include "platform/mg/Devices.h"

namespace capture {

namespace {

// The two tables run in step: a location takes its key and its English name from the same index,
// so 3 gives IDS_TPF_AUDIO_SOURCE with "audio source". An index outside them yields an empty
// string.
String LocationName(int32_t Location) {
  static const char* const kKeys[] = {"IDS_TPF_VIDEO_SOURCE", "IDS_TPF_VIDEO_PREVIEW", "IDS_TPF_VIDEO_CAPTURE",
                                      "IDS_TPF_AUDIO_SOURCE", "IDS_TPF_AUDIO_RENDER",  "IDS_TPF_AUDIO_CAPTURE"};
  static const char* const kNames[] = {"video source", "video preview", "video capture",
                                       "audio source", "audio render",  "audio capture"};
  if (Location < 0 || Location >= kThirdPartyFilterLocations) return {};
  return LookupText(kKeys[Location], kNames[Location]);
}

}  // namespace

// Pin is both input and result. It enters as the branch's open output and moves on to a filter's
// own output once that filter is connected, so the caller goes on building from whatever Pin holds
// afterwards. With entries 0 and 2 usable and 1 failing, 2 is connected straight to the output of
// 0.
void TVcGraphBuilder::InsertThirdPartyFilters(int32_t Location, std::shared_ptr<mg::Pin>& Pin) {
  if (Location < 0 || Location >= kThirdPartyFilterLocations || !e_.Graph().FilterGraph) return;
  for (int32_t i = 0; i < kThirdPartyFiltersPerLocation; ++i) {
    TThirdPartyFilter& entry = e_.Settings().Sel.ThirdPartyFilters[Location][i];
    if (!Pin || !entry.Enabled || entry.Clsid == mg::GUID{}) continue;
    // Cleared before the attempt, so an entry that fails at any later step holds no filter.
    entry.Filter.reset();
    std::shared_ptr<mg::BaseFilter> filter;
    if (mg::ClassFactory::CreateInstance(entry.Clsid, &filter) < 0 || !filter) {
      e_.ReportIf(true, SEV_ERROR, "create third party filter", e_failed);
      continue;
    }
    const String name = entry.Name.empty() ? entry.Clsid.ToString() : entry.Name;
    if (e_.Graph().FilterGraph->AddFilter(filter, name) < 0) {
      e_.ReportIf(true, SEV_ERROR, "cannot add " + name, e_add_filter);
      continue;
    }
    // Both pins are looked up before anything is connected, because a filter without an output
    // would end the branch.
    const auto input = FirstFreePin(filter, mg::PINDIR_INPUT);
    const auto output = FirstFreePin(filter, mg::PINDIR_OUTPUT);
    bool used = false;
    if (!input) {
      e_.ReportIf(true, SEV_ERROR, "cannot find input pin: " + name, e_pin_not_found);
    } else if (!output) {
      e_.ReportIf(true, SEV_ERROR, "cannot find output pin: " + name, e_pin_not_found);
    } else if (!ConnectPins(Pin, input)) {
      e_.ReportIf(true, SEV_WARNING, "cannot connect third-party filter " + name, w_cannot_connect_thirdparty_filter);
    } else {
      used = true;
    }
    // The three failures above share this cleanup: the filter is already in the graph and has to
    // come out again, while Pin still stands at the last good output.
    if (!used) {
      e_.Graph().FilterGraph->RemoveFilter(filter);
      continue;
    }
    e_.ReportIf(true, SEV_INFO, "filter inserted on " + LocationName(Location) + ":" + name,
                i_third_party_filter_inserted);
    Pin = output;
    entry.Filter = filter;
    // The handler runs with Pin and entry.Filter already updated, but before the registry read
    // below. That read is keyed by class id, so two entries of the same class share one key.
    TVidCap* c = e_.Owner();
    if (c && e_.CanRaiseEvent(c->OnThirdPartyFilterConnected))
      c->OnThirdPartyFilterConnected(c, static_cast<TThirdPartyFilterList>(Location), i, filter);
    ReadFilterStateFromRegistry(filter, GetRegistryRoot() + "ThirdPartyFilters\\" + entry.Clsid.ToString());
  }
}

}  // namespace capture
