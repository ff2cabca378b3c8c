// The analog band plans: a sample of each plan's channels against the
// published vision carriers, the ranges, and which countries use which.
#include <gtest/gtest.h>

#include "platform/mg/TvChannels.h"

namespace {

using namespace mg;

TEST(TvChannelPlans, SampledChannelsHaveThePublishedVisionCarriers) {
  struct Case {
    TvPlan plan;
    LONG channel;
    double mhz;  // 0: the plan has no such channel
  };
  const Case cases[] = {
      // 6 MHz broadcast: low VHF, the 4 MHz gap before 5, high VHF, UHF.
      {TvPlan::UsBroadcast, 2, 55.25},
      {TvPlan::UsBroadcast, 4, 67.25},
      {TvPlan::UsBroadcast, 5, 77.25},
      {TvPlan::UsBroadcast, 7, 175.25},
      {TvPlan::UsBroadcast, 13, 211.25},
      {TvPlan::UsBroadcast, 14, 471.25},
      {TvPlan::UsBroadcast, 69, 801.25},
      {TvPlan::UsBroadcast, 1, 0},
      {TvPlan::UsBroadcast, 70, 0},
      // Cable: 1, the mid band, the super band, 95-99 below 14, the ultra band.
      {TvPlan::UsCable, 1, 73.25},
      {TvPlan::UsCable, 14, 121.25},
      {TvPlan::UsCable, 22, 169.25},
      {TvPlan::UsCable, 23, 217.25},
      {TvPlan::UsCable, 36, 295.25},
      {TvPlan::UsCable, 37, 301.25},
      {TvPlan::UsCable, 94, 643.25},
      {TvPlan::UsCable, 95, 91.25},
      {TvPlan::UsCable, 99, 115.25},
      {TvPlan::UsCable, 100, 649.25},
      {TvPlan::UsCable, 125, 799.25},
      {TvPlan::UsCable, 126, 0},
      // Japan: its own VHF (7 and 8 overlap), UHF from 13; cable C13-C63.
      {TvPlan::JapanBroadcast, 1, 91.25},
      {TvPlan::JapanBroadcast, 3, 103.25},
      {TvPlan::JapanBroadcast, 4, 171.25},
      {TvPlan::JapanBroadcast, 7, 189.25},
      {TvPlan::JapanBroadcast, 8, 193.25},
      {TvPlan::JapanBroadcast, 12, 217.25},
      {TvPlan::JapanBroadcast, 13, 471.25},
      {TvPlan::JapanBroadcast, 62, 765.25},
      {TvPlan::JapanBroadcast, 63, 0},
      {TvPlan::JapanCable, 13, 109.25},
      {TvPlan::JapanCable, 21, 157.25},
      {TvPlan::JapanCable, 22, 165.25},
      {TvPlan::JapanCable, 23, 223.25},
      {TvPlan::JapanCable, 63, 463.25},
      {TvPlan::JapanCable, 8, 193.25},
      // Western Europe: E2-E4 at 7 MHz, E5-E12, no 13-20 on air, E21-E69.
      {TvPlan::EuropeBroadcast, 2, 48.25},
      {TvPlan::EuropeBroadcast, 4, 62.25},
      {TvPlan::EuropeBroadcast, 5, 175.25},
      {TvPlan::EuropeBroadcast, 12, 224.25},
      {TvPlan::EuropeBroadcast, 13, 0},
      {TvPlan::EuropeBroadcast, 21, 471.25},
      {TvPlan::EuropeBroadcast, 69, 855.25},
      // Cable: S1 and S8 as 13 and 20, S10 as 71, S11, S20, S21 and S41.
      {TvPlan::EuropeCable, 13, 105.25},
      {TvPlan::EuropeCable, 20, 154.25},
      {TvPlan::EuropeCable, 71, 168.25},
      {TvPlan::EuropeCable, 72, 231.25},
      {TvPlan::EuropeCable, 81, 294.25},
      {TvPlan::EuropeCable, 82, 303.25},
      {TvPlan::EuropeCable, 102, 463.25},
      {TvPlan::EuropeCable, 21, 471.25},
      {TvPlan::EuropeCable, 3, 55.25},
      // France: L1-L4 unevenly, L5-L10 at 8 MHz on whole megahertz.
      {TvPlan::France, 1, 47.75},
      {TvPlan::France, 2, 55.75},
      {TvPlan::France, 3, 60.5},
      {TvPlan::France, 4, 63.75},
      {TvPlan::France, 5, 176.0},
      {TvPlan::France, 10, 216.0},
      {TvPlan::France, 11, 0},
      {TvPlan::France, 21, 471.25},
      {TvPlan::UkIreland, 21, 471.25},
      {TvPlan::UkIreland, 69, 855.25},
      {TvPlan::UkIreland, 5, 0},
      // OIRT: R1, R2, R3-R5, R6-R12.
      {TvPlan::EasternEurope, 1, 49.75},
      {TvPlan::EasternEurope, 2, 59.25},
      {TvPlan::EasternEurope, 3, 77.25},
      {TvPlan::EasternEurope, 5, 93.25},
      {TvPlan::EasternEurope, 6, 175.25},
      {TvPlan::EasternEurope, 12, 223.25},
      {TvPlan::EasternEurope, 21, 471.25},
      {TvPlan::China, 1, 49.75},
      {TvPlan::China, 3, 65.75},
      {TvPlan::China, 4, 77.25},
      {TvPlan::China, 6, 168.25},
      {TvPlan::China, 12, 216.25},
      {TvPlan::China, 13, 471.25},
      {TvPlan::China, 24, 559.25},
      {TvPlan::China, 25, 607.25},
      {TvPlan::China, 68, 951.25},
      // Australia after the re-plan that made room for 9A: 10-12 at 210.25,
      // 217.25 and 224.25.
      {TvPlan::Australia, 0, 46.25},
      {TvPlan::Australia, 1, 57.25},
      {TvPlan::Australia, 2, 64.25},
      {TvPlan::Australia, 3, 86.25},
      {TvPlan::Australia, 4, 95.25},
      {TvPlan::Australia, 5, 102.25},
      {TvPlan::Australia, 9, 196.25},
      {TvPlan::Australia, 10, 210.25},
      {TvPlan::Australia, 11, 217.25},
      {TvPlan::Australia, 12, 224.25},
      {TvPlan::Australia, 21, 0},
      {TvPlan::Australia, 28, 527.25},
      {TvPlan::Australia, 69, 814.25},
      // 5A and 9A past the last VHF number; nothing after them until UHF.
      {TvPlan::Australia, 13, 138.25},
      {TvPlan::Australia, 14, 203.25},
      {TvPlan::Australia, 15, 0},
      // Italy: every lettered channel A-H2 as 1-10, none between them and UHF.
      {TvPlan::Italy, 1, 53.75},
      {TvPlan::Italy, 2, 62.25},
      {TvPlan::Italy, 3, 82.25},
      {TvPlan::Italy, 4, 175.25},
      {TvPlan::Italy, 5, 183.75},
      {TvPlan::Italy, 6, 192.25},
      {TvPlan::Italy, 7, 201.25},
      {TvPlan::Italy, 8, 210.25},
      {TvPlan::Italy, 9, 217.25},
      {TvPlan::Italy, 10, 224.25},
      {TvPlan::Italy, 11, 0},
      {TvPlan::Italy, 0, 0},
      {TvPlan::Italy, 21, 471.25},
      {TvPlan::Italy, 69, 855.25},
      // South Africa: VHF 4-11 at 8 MHz, UHF 21-69.
      {TvPlan::SouthAfrica, 4, 175.25},
      {TvPlan::SouthAfrica, 7, 199.25},
      {TvPlan::SouthAfrica, 11, 231.25},
      {TvPlan::SouthAfrica, 3, 0},
      {TvPlan::SouthAfrica, 21, 471.25},
      {TvPlan::SouthAfrica, 69, 855.25},
      {TvPlan::NewZealand, 1, 45.25},
      {TvPlan::NewZealand, 3, 62.25},
      {TvPlan::NewZealand, 4, 175.25},
      {TvPlan::NewZealand, 11, 224.25},
      {TvPlan::NewZealand, 21, 471.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.plan) << " channel " << c.channel);
    EXPECT_EQ(TvPlanFrequency(c.plan, c.channel), static_cast<LONG>(c.mhz * 1'000'000 + 0.5));
  }
}

TEST(TvChannelPlans, CountriesPickTheirGroupsPlanAndRange) {
  struct Case {
    LONG country;
    TunerInputType input;
    TvPlan plan;
    LONG lowest, highest;
  };
  const Case cases[] = {
      {1, TunerInputAntenna, TvPlan::UsBroadcast, 2, 69},      {1, TunerInputCable, TvPlan::UsCable, 1, 125},
      {52, TunerInputCable, TvPlan::UsCable, 1, 125},          {82, TunerInputAntenna, TvPlan::UsBroadcast, 2, 69},
      {81, TunerInputAntenna, TvPlan::JapanBroadcast, 1, 62},  {81, TunerInputCable, TvPlan::JapanCable, 1, 63},
      {49, TunerInputAntenna, TvPlan::EuropeBroadcast, 2, 69}, {31, TunerInputCable, TvPlan::EuropeCable, 2, 102},
      {33, TunerInputAntenna, TvPlan::France, 1, 69},          {44, TunerInputAntenna, TvPlan::UkIreland, 21, 69},
      {7, TunerInputAntenna, TvPlan::EasternEurope, 1, 69},    {48, TunerInputCable, TvPlan::EasternEurope, 1, 69},
      {86, TunerInputAntenna, TvPlan::China, 1, 68},           {61, TunerInputAntenna, TvPlan::Australia, 0, 69},
      {64, TunerInputAntenna, TvPlan::NewZealand, 1, 69},      {999, TunerInputAntenna, TvPlan::EuropeBroadcast, 2, 69},
      {39, TunerInputAntenna, TvPlan::Italy, 1, 69},           {39, TunerInputCable, TvPlan::EuropeCable, 2, 102},
      {61, TunerInputCable, TvPlan::Australia, 0, 69},         {27, TunerInputAntenna, TvPlan::SouthAfrica, 4, 69},
      {27, TunerInputCable, TvPlan::SouthAfrica, 4, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    EXPECT_EQ(TvChannelPlan(c.country, c.input), c.plan);
    LONG lo = -1, hi = -1;
    TvPlanRange(c.plan, &lo, &hi);
    EXPECT_EQ(lo, c.lowest);
    EXPECT_EQ(hi, c.highest);
  }
  // Japan is not the US plan: channel 13 is UHF there, high VHF here.
  EXPECT_EQ(TvChannelFrequency(81, TunerInputAntenna, 13), 471'250'000);
  EXPECT_EQ(TvChannelFrequency(1, TunerInputAntenna, 13), 211'250'000);
  // An Italian aerial's channel 4 is D, not the Western European E4.
  EXPECT_EQ(TvChannelFrequency(39, TunerInputAntenna, 4), 175'250'000);
  EXPECT_EQ(TvChannelFrequency(39, TunerInputCable, 4), 62'250'000);
}

// Every country the plans name, by its international dialling code, with
// the television system it broadcast in. The 6 MHz system M (with NTSC, or
// PAL-M in Brazil and PAL-N on the River Plate) of the Americas, South
// Korea, Taiwan and the Philippines tunes the US channels; the OIRT
// countries' D/K channels are the eastern plan; the rest have their own or
// the Western European one.
TEST(TvChannelPlans, EachCountryTunesThePlanOfItsBroadcastSystem) {
  struct Country {
    LONG code;
    const char* name;
    TvPlan aerial, cable;
  };
  constexpr TvPlan kUsA = TvPlan::UsBroadcast, kUsC = TvPlan::UsCable, kEast = TvPlan::EasternEurope,
                   kEuA = TvPlan::EuropeBroadcast, kEuC = TvPlan::EuropeCable;
  const Country countries[] = {
      // System M and N, 6 MHz.
      {1, "United States and Canada", kUsA, kUsC},
      {1787, "Puerto Rico", kUsA, kUsC},
      {52, "Mexico", kUsA, kUsC},
      {502, "Guatemala", kUsA, kUsC},
      {503, "El Salvador", kUsA, kUsC},
      {504, "Honduras", kUsA, kUsC},
      {505, "Nicaragua", kUsA, kUsC},
      {506, "Costa Rica", kUsA, kUsC},
      {507, "Panama", kUsA, kUsC},
      {509, "Haiti", kUsA, kUsC},
      {53, "Cuba", kUsA, kUsC},
      {51, "Peru", kUsA, kUsC},
      {54, "Argentina", kUsA, kUsC},
      {55, "Brazil", kUsA, kUsC},
      {56, "Chile", kUsA, kUsC},
      {57, "Colombia", kUsA, kUsC},
      {58, "Venezuela", kUsA, kUsC},
      {591, "Bolivia", kUsA, kUsC},
      {593, "Ecuador", kUsA, kUsC},
      {595, "Paraguay", kUsA, kUsC},
      {598, "Uruguay", kUsA, kUsC},
      {82, "South Korea", kUsA, kUsC},
      {886, "Taiwan", kUsA, kUsC},
      {63, "Philippines", kUsA, kUsC},
      // Japan's system M has channels of its own.
      {81, "Japan", TvPlan::JapanBroadcast, TvPlan::JapanCable},
      // OIRT, D/K.
      {7, "Russia and Kazakhstan", kEast, kEast},
      {48, "Poland", kEast, kEast},
      {420, "Czech Republic", kEast, kEast},
      {421, "Slovakia", kEast, kEast},
      {36, "Hungary", kEast, kEast},
      {359, "Bulgaria", kEast, kEast},
      {40, "Romania", kEast, kEast},
      {380, "Ukraine", kEast, kEast},
      {375, "Belarus", kEast, kEast},
      {373, "Moldova", kEast, kEast},
      {370, "Lithuania", kEast, kEast},
      {371, "Latvia", kEast, kEast},
      {372, "Estonia", kEast, kEast},
      {374, "Armenia", kEast, kEast},
      {994, "Azerbaijan", kEast, kEast},
      {995, "Georgia", kEast, kEast},
      {992, "Tajikistan", kEast, kEast},
      {993, "Turkmenistan", kEast, kEast},
      {996, "Kyrgyzstan", kEast, kEast},
      {998, "Uzbekistan", kEast, kEast},
      {976, "Mongolia", kEast, kEast},
      {84, "Vietnam", kEast, kEast},
      {855, "Cambodia", kEast, kEast},
      {856, "Laos", kEast, kEast},
      // Plans of their own.
      {33, "France", TvPlan::France, TvPlan::France},
      {44, "United Kingdom", TvPlan::UkIreland, TvPlan::UkIreland},
      {353, "Ireland", TvPlan::UkIreland, TvPlan::UkIreland},
      {86, "China", TvPlan::China, TvPlan::China},
      {61, "Australia", TvPlan::Australia, TvPlan::Australia},
      {64, "New Zealand", TvPlan::NewZealand, TvPlan::NewZealand},
      {39, "Italy", TvPlan::Italy, kEuC},
      {27, "South Africa", TvPlan::SouthAfrica, TvPlan::SouthAfrica},
      // System B/G, the Western European channels.
      {49, "Germany", kEuA, kEuC},
      {31, "Netherlands", kEuA, kEuC},
      {32, "Belgium", kEuA, kEuC},
      {34, "Spain", kEuA, kEuC},
      {351, "Portugal", kEuA, kEuC},
      {41, "Switzerland", kEuA, kEuC},
      {43, "Austria", kEuA, kEuC},
      {45, "Denmark", kEuA, kEuC},
      {46, "Sweden", kEuA, kEuC},
      {47, "Norway", kEuA, kEuC},
      {358, "Finland", kEuA, kEuC},
      {30, "Greece", kEuA, kEuC},
      {90, "Turkey", kEuA, kEuC},
      {972, "Israel", kEuA, kEuC},
      {91, "India", kEuA, kEuC},
      {65, "Singapore", kEuA, kEuC},
  };
  for (const Country& c : countries) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << c.code << ")");
    EXPECT_EQ(TvChannelPlan(c.code, TunerInputAntenna), c.aerial);
    EXPECT_EQ(TvChannelPlan(c.code, TunerInputCable), c.cable);
  }
}

}  // namespace
