// The engine's side of the transform filter: one instance for half-size
// deinterlacing and one for the turn, each put in line on a video stream
// where the branch builders ask for them.
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcTransformFilter.h"

namespace capture {

// Puts the transform filter in line on a video stream being built. Each insertion makes a filter,
// gives it its settings, adds it to the graph, connects the caller's pin to its input and moves
// that pin on to its output, so whatever is built next attaches behind it. A false return leaves
// the pin at the last point reached.
bool TVcGraphBuilder::CreateTransformFilter(std::shared_ptr<mg::BaseFilter>& Filter, bool ForRotation) {
  Filter.reset();
  const bool quarter = e_.Settings().VideoProcessing_Rotation == rt_90_deg ||
                       e_.Settings().VideoProcessing_Rotation == rt_270_deg ||
                       e_.Settings().VideoProcessing_Rotation == rt_90_deg_mirror ||
                       e_.Settings().VideoProcessing_Rotation == rt_270_deg_mirror;
  TTransformSettings settings;
  settings.Engine = &e_;
  settings.TransformNeeded = e_.GeometryProcessing();
  if (ForRotation) {
    settings.Rotation = e_.Settings().VideoProcessing_Rotation;
    settings.SwapWidthHeight = quarter;
  } else {
    settings.HalfSizeDeinterlace = e_.Settings().DeinterlaceHalfSize;
  }
  std::shared_ptr<mg::BaseFilter> filter;
  if (!e_.CreateLocalFilterOrReport("", filter, "CreateLocalTransformInstance")) return false;
  auto control = mg::QueryInterface<IVcTransformControl>(filter);
  if (!control) return !e_.ReportIf(true, SEV_ERROR, "cannot load filter", e_load_filter);
  // The settings go in before a pin is connected, because the filter works out the size it offers
  // on its output from them.
  control->SetSettings(settings);
  if (!AddFilterToGraph(filter, "TrnfFltr")) return false;
  Filter = filter;
  return true;
}

bool TVcGraphBuilder::InsertTransformFilter(std::shared_ptr<mg::Pin>& Pin, bool ForRotation) {
  if (!Pin) return false;
  std::shared_ptr<mg::BaseFilter> filter;
  if (!CreateTransformFilter(filter, ForRotation)) return false;
  std::shared_ptr<mg::Pin> input = FirstFreePin(filter, mg::PINDIR_INPUT);
  std::shared_ptr<mg::Pin> output = FirstFreePin(filter, mg::PINDIR_OUTPUT);
  if (!input || !output || !ConnectPins(Pin, input)) {
    e_.Graph().FilterGraph->RemoveFilter(filter);
    e_.ReportIf(true, SEV_ERROR, "cannot connect the transform filter", e_failed);
    return false;
  }
  Pin = output;
  return true;
}

bool TVcGraphBuilder::InsertTransforms(std::shared_ptr<mg::Pin>& Pin) {
  // Halving comes first: it keeps every second row as one field, and after a quarter turn those
  // rows would stand as columns. With both on at 90 degrees, 720 x 576 becomes 360 x 288, then 288
  // x 360.
  if (e_.Settings().DeinterlaceHalfSize && !InsertTransformFilter(Pin, false)) return false;
  if (e_.Settings().VideoProcessing_Rotation != rt_0_deg && !InsertTransformFilter(Pin, true)) return false;
  return true;
}

}  // namespace capture
