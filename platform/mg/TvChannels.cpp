#include "platform/mg/TvChannels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "platform/rtl/Registry.h"

namespace mg {

namespace {

// A run of channels with evenly spaced vision carriers (kHz, so that the
// half-megahertz carriers stay exact).
struct TBand {
  LONG first, last;
  int64_t baseKHz, stepKHz;
};
struct TPlanDef {
  TvPlan plan;
  const TBand* bands;
  size_t count;
};

constexpr TBand kUsBroadcast[] = {
    {2, 4, 55'250, 6'000}, {5, 6, 77'250, 6'000}, {7, 13, 175'250, 6'000}, {14, 69, 471'250, 6'000}};
constexpr TBand kUsCable[] = {{1, 1, 73'250, 0},        {2, 4, 55'250, 6'000},    {5, 6, 77'250, 6'000},
                              {7, 13, 175'250, 6'000},  {14, 22, 121'250, 6'000}, {23, 36, 217'250, 6'000},
                              {37, 94, 301'250, 6'000}, {95, 99, 91'250, 6'000},  {100, 125, 649'250, 6'000}};
constexpr TBand kJapanBroadcast[] = {
    {1, 3, 91'250, 6'000}, {4, 7, 171'250, 6'000}, {8, 12, 193'250, 6'000}, {13, 62, 471'250, 6'000}};
// C22 sits 2 MHz above the 6 MHz raster of C13-C21.
constexpr TBand kJapanCable[] = {{1, 3, 91'250, 6'000},    {4, 7, 171'250, 6'000}, {8, 12, 193'250, 6'000},
                                 {13, 21, 109'250, 6'000}, {22, 22, 165'250, 0},   {23, 63, 223'250, 6'000}};
constexpr TBand kEuropeBroadcast[] = {{2, 4, 48'250, 7'000}, {5, 12, 175'250, 7'000}, {21, 69, 471'250, 8'000}};
// The special channels of cable keep the numbers 13-20 for S1-S8 and
// follow the UHF channels with S9-S41, so broadcast channel numbers mean
// the same on cable.
constexpr TBand kEuropeCable[] = {{2, 4, 48'250, 7'000},    {5, 12, 175'250, 7'000},  {13, 20, 105'250, 7'000},
                                  {21, 69, 471'250, 8'000}, {70, 71, 161'250, 7'000}, {72, 81, 231'250, 7'000},
                                  {82, 102, 303'250, 8'000}};
constexpr TBand kFrance[] = {{1, 1, 47'750, 0}, {2, 2, 55'750, 0},       {3, 3, 60'500, 0},
                             {4, 4, 63'750, 0}, {5, 10, 176'000, 8'000}, {21, 69, 471'250, 8'000}};
constexpr TBand kUkIreland[] = {{21, 69, 471'250, 8'000}};
constexpr TBand kEasternEurope[] = {
    {1, 1, 49'750, 0}, {2, 2, 59'250, 0}, {3, 5, 77'250, 8'000}, {6, 12, 175'250, 8'000}, {21, 69, 471'250, 8'000}};
constexpr TBand kChina[] = {{1, 3, 49'750, 8'000},
                            {4, 5, 77'250, 8'000},
                            {6, 12, 168'250, 8'000},
                            {13, 24, 471'250, 8'000},
                            {25, 68, 607'250, 8'000}};
// 5A and 9A have no number of their own; they take 13 and 14, which the
// plan leaves free, so 10-12 keep their meaning. 10 and 11 stand where the
// re-plan that made room for 9A put them, 1 MHz above their first places,
// with 12 after them.
constexpr TBand kAustralia[] = {{0, 0, 46'250, 0},        {1, 2, 57'250, 7'000}, {3, 3, 86'250, 0},
                                {4, 4, 95'250, 0},        {5, 5, 102'250, 0},    {6, 9, 175'250, 7'000},
                                {10, 12, 210'250, 7'000}, {13, 13, 138'250, 0},  {14, 14, 203'250, 0},
                                {28, 69, 527'250, 7'000}};
constexpr TBand kNewZealand[] = {
    {1, 1, 45'250, 0}, {2, 3, 55'250, 7'000}, {4, 11, 175'250, 7'000}, {21, 69, 471'250, 8'000}};
// Italy's lettered VHF channels A, B, C, D, E, F, G, H, H1, H2 as 1-10; the
// carriers are not evenly spaced.
constexpr TBand kItaly[] = {{1, 1, 53'750, 0},      {2, 2, 62'250, 0},       {3, 3, 82'250, 0},
                            {4, 4, 175'250, 0},     {5, 5, 183'750, 0},      {6, 6, 192'250, 0},
                            {7, 8, 201'250, 9'000}, {9, 10, 217'250, 7'000}, {21, 69, 471'250, 8'000}};
constexpr TBand kSouthAfrica[] = {{4, 11, 175'250, 8'000}, {21, 69, 471'250, 8'000}};

#define VX_PLAN(p, table) \
  TPlanDef { TvPlan::p, table, std::size(table) }
constexpr TPlanDef kPlans[] = {
    VX_PLAN(UsBroadcast, kUsBroadcast),
    VX_PLAN(UsCable, kUsCable),
    VX_PLAN(JapanBroadcast, kJapanBroadcast),
    VX_PLAN(JapanCable, kJapanCable),
    VX_PLAN(EuropeBroadcast, kEuropeBroadcast),
    VX_PLAN(EuropeCable, kEuropeCable),
    VX_PLAN(France, kFrance),
    VX_PLAN(UkIreland, kUkIreland),
    VX_PLAN(EasternEurope, kEasternEurope),
    VX_PLAN(China, kChina),
    VX_PLAN(Australia, kAustralia),
    VX_PLAN(NewZealand, kNewZealand),
    VX_PLAN(Italy, kItaly),
    VX_PLAN(SouthAfrica, kSouthAfrica),
};
#undef VX_PLAN

const TPlanDef& Def(TvPlan plan) {
  for (const TPlanDef& d : kPlans)
    if (d.plan == plan) return d;
  return kPlans[4];
}

// Countries by telephone code: the 6 MHz plans of the Americas, Korea,
// Taiwan and the Philippines; the OIRT plan of the former eastern bloc.
constexpr LONG kUsCountries[] = {1,   52,  54,  55,  56,  57,  58,  51,  53, 591, 593, 595,
                                 598, 502, 503, 504, 505, 506, 507, 509, 82, 886, 63,  1787};
constexpr LONG kEasternCountries[] = {7,   48,  420, 421, 36,  359, 40,  380, 375, 373, 370, 371,
                                      372, 994, 995, 374, 992, 993, 996, 998, 976, 84,  856, 855};

template <size_t N>
bool In(const LONG (&list)[N], LONG country) {
  return std::find(std::begin(list), std::end(list), country) != std::end(list);
}

}  // namespace

TvPlan TvChannelPlan(LONG country, TunerInputType input) {
  const bool cable = input == TunerInputCable;
  if (In(kUsCountries, country)) return cable ? TvPlan::UsCable : TvPlan::UsBroadcast;
  if (country == 81) return cable ? TvPlan::JapanCable : TvPlan::JapanBroadcast;
  if (country == 33) return TvPlan::France;
  if (country == 44 || country == 353) return TvPlan::UkIreland;
  if (In(kEasternCountries, country)) return TvPlan::EasternEurope;
  if (country == 86) return TvPlan::China;
  if (country == 61) return TvPlan::Australia;
  if (country == 64) return TvPlan::NewZealand;
  // Italian cable networks carry the Western European cable channels.
  if (country == 39 && !cable) return TvPlan::Italy;
  if (country == 27) return TvPlan::SouthAfrica;
  return cable ? TvPlan::EuropeCable : TvPlan::EuropeBroadcast;
}

void TvPlanRange(TvPlan plan, LONG* lowest, LONG* highest) {
  const TPlanDef& d = Def(plan);
  LONG lo = d.bands[0].first, hi = d.bands[0].last;
  for (size_t i = 0; i < d.count; ++i) {
    lo = std::min(lo, d.bands[i].first);
    hi = std::max(hi, d.bands[i].last);
  }
  if (lowest) *lowest = lo;
  if (highest) *highest = hi;
}

LONG TvPlanFrequency(TvPlan plan, LONG channel) {
  const TPlanDef& d = Def(plan);
  for (size_t i = 0; i < d.count; ++i) {
    const TBand& b = d.bands[i];
    if (channel < b.first || channel > b.last) continue;
    return static_cast<LONG>((b.baseKHz + b.stepKHz * (channel - b.first)) * 1000);
  }
  return 0;
}

LONG TvChannelFrequency(LONG country, TunerInputType input, LONG channel) {
  return TvPlanFrequency(TvChannelPlan(country, input), channel);
}

std::string AutoTuneKey(LONG tuningSpace, TunerInputType input) {
  return "\\Software\\Microsoft\\TV System Services\\TVAutoTune\\TS" + std::to_string(tuningSpace) + "-" +
         std::to_string(1 - static_cast<int>(input));
}

LONG TunedChannelFrequency(LONG channel, LONG country, LONG tuningSpace, TunerInputType input) {
  rtl::TRegistry reg(rtl::KEY_READ);
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  if (tuningSpace >= 99990000 && reg.OpenKeyReadOnly(AutoTuneKey(tuningSpace, input))) {
    const std::string name = std::to_string(channel);
    if (reg.ValueExists(name)) {
      try {
        return reg.ReadInteger(name);
      } catch (const std::exception&) {
      }
    }
    reg.CloseKey();
  }
  if (reg.OpenKeyReadOnly(AutoTuneKey(country, input)) && reg.ValueExists("AutoTune")) {
    std::vector<int32_t> pairs(static_cast<size_t>(std::max(0, reg.GetDataSize("AutoTune"))) / sizeof(int32_t));
    if (!pairs.empty()) {
      reg.ReadBinaryData("AutoTune", pairs.data(), static_cast<int32_t>(pairs.size() * sizeof(int32_t)));
      for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i] == channel) return pairs[i + 1];
    }
  }
  return TvChannelFrequency(country, input, channel);
}

}  // namespace mg
