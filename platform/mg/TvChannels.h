#pragma once
// The analog TV channel plans a tuner turns channel numbers into vision
// carrier frequencies with. Linux keeps no such tables for us, so the
// media graph ships its own: the published band plans of the country
// groups, each with its broadcast and, where one is standardised, its
// cable plan, and the countries (by their telephone codes) that use them.
#include <string>

#include "platform/mg/Interfaces.h"

namespace mg {

enum class TvPlan {
  UsBroadcast,      // 6 MHz: VHF 2-13, UHF 14-69
  UsCable,          // the standard cable plan: 1-125 (95-99 sit below 14)
  JapanBroadcast,   // 1-12 (7 and 8 overlap), UHF 13-62
  JapanCable,       // 1-12, then C13-C63 as 13-63 (C22 off the raster)
  EuropeBroadcast,  // E2-E12 (7 MHz), E21-E69 (8 MHz)
  EuropeCable,      // the broadcast channels, S1-S8 as 13-20, S9-S41 as 70-102
  France,           // L1-L10 (L3 at 60.5 MHz), UHF 21-69
  UkIreland,        // UHF 21-69 only
  EasternEurope,    // R1-R12, UHF 21-69
  China,            // 1-12 VHF, 13-68 UHF (the gap above 24)
  Australia,        // 0-12 VHF (7 MHz), 5A as 13, 9A as 14, UHF 28-69 (7 MHz)
  NewZealand,       // 1-11 VHF, UHF 21-69
  Italy,            // VHF A-H2 as 1-10, UHF 21-69
  SouthAfrica,      // VHF 4-11 (8 MHz), UHF 21-69
};

// Channel numbers are whole numbers that a scan walks from the lowest to the
// highest, and user frequency overrides are kept by number, so a lettered
// channel gets a number no numbered channel of its plan has: Italy's A-H2
// become 1-10 in order of frequency (below UHF 21), Australia's 5A and 9A
// become 13 and 14, past its last VHF number. Numbers between a plan's bands
// are holes with no carrier.

// The plan a country (its international telephone code) uses for antenna
// (TunerInputAntenna) or cable reception. Countries of no group listed use
// the Western European plans.
TvPlan TvChannelPlan(LONG country, TunerInputType input);
// The lowest and highest channel of a plan.
void TvPlanRange(TvPlan plan, LONG* lowest, LONG* highest);
// The vision carrier in Hz of a channel of a plan; 0 for a channel the
// plan does not have.
LONG TvPlanFrequency(TvPlan plan, LONG channel);
// The same by country and input.
LONG TvChannelFrequency(LONG country, TunerInputType input, LONG channel);

// The registry key (under HKEY_LOCAL_MACHINE) where a tuner keeps the fine
// tuning of a tuning space and input type.
std::string AutoTuneKey(LONG tuningSpace, TunerInputType input);

// The frequency a tuner tunes a channel to: the tuning space's override
// (a tuning space past the country codes names a key of them, one value
// per channel), else the country's stored auto-tune table, else the
// country's plan.
LONG TunedChannelFrequency(LONG channel, LONG country, LONG tuningSpace, TunerInputType input);

}  // namespace mg
