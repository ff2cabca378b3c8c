// The component's own filters. They are part of the program: a filter is
// made by the factory registered under its name, so no code is ever
// written to or loaded from a folder that another user could change.
#include <map>

#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcCustomClock.h"
#include "capture/VcLog.h"
#include "capture/VcTransformFilter.h"
#include "platform/mg/Devices.h"
#include "platform/mg/SystemFilters.h"

namespace capture {

namespace {

using TLocalFactory = std::function<std::shared_ptr<mg::BaseFilter>()>;

// The factories by name. The raw writer is the media graph's file writer,
// which writes a stream it does not know unchanged; the grabbers, the
// transform, the push source and the custom clock come with the code that
// drives them.
const std::map<String, TLocalFactory>& LocalFactories() {
  static const std::map<String, TLocalFactory> factories = {
      {"CreateLocalCFrwInstance",
       [] {
         std::shared_ptr<mg::BaseFilter> writer;
         mg::ClassFactory::CreateInstance(mg::CLSID_FileWriter, &writer);
         return writer;
       }},
      {"CreateLocalGrabberInstance", [] { return CreateGrabberFilter(); }},
      {"CreateLocalGrabberInstanceNoModify", [] { return CreateGrabberFilter(); }},
      {"CreateLocalTransformInstance", [] { return CreateTransformFilterInstance(); }},
  };
  return factories;
}

}  // namespace

bool TVcEngine::CreateLocalFilterOrReport(const String& Label, std::shared_ptr<mg::BaseFilter>& Obj,
                                          const String& ExportName) {
  Obj.reset();
  const auto& factories = LocalFactories();
  const auto it = factories.find(ExportName);
  if (it != factories.end()) Obj = it->second();
  return !ReportIf(!Obj, SEV_ERROR, "cannot load filter" + Label, e_load_filter);
}

void TVcEngine::SetUpGraphClock() {
  if (!graph_.FilterGraph) return;
  graph_.FilterGraph->SetDefaultSyncSource();
  std::shared_ptr<mg::ReferenceClock> clock;
  if (state_ != es_PlayerOpen) {
    if (graph_.FilterGraph->GetSyncSource(&clock) >= 0) graphClock_ = clock;
    return;
  }
  if (latched_.PlayerAudioRendering) return;
  // A clip without sound runs on the component's own clock, whose speed
  // the player's rate sets; the default clock stays underneath it.
  graph_.FilterGraph->GetSyncSource(&clock);
  graph_.FilterGraph->SetSyncSource(nullptr);
  if (latched_.VideoRenderer == vr_None) return;
  graphClock_ = CreateCustomClock(clock, CustomClockValue(PlayerSpeedRatio));
  graph_.FilterGraph->SetSyncSource(graphClock_);
}

}  // namespace capture
