/*
 * Checks the simulated camcorder, whose tape is addressed by frame number and whose head moves as
 * the scheduler pumps frame periods. A transport test runs the graph, sets a mode with put_Mode,
 * pumps, and compares the delivered bytes with TapeFrame. That works because a frame's content is
 * repeatable, so whole frames can be compared without stored samples. Other tests cover the pins
 * and formats, the time code and recording date inside a frame, the delay before a new mode is
 * reported, and what recording leaves on the tape.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mg/tests/SimTestSupport.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

// Each call builds a separate camcorder with its own presence. The default options give a PAL
// deck, which the later MakeDvFrame(true, ...) comparisons count on.
std::shared_ptr<SimDvCamcorder> MakeDv(DvOptions o = {}) {
  return std::make_shared<SimDvCamcorder>(std::make_shared<DevicePresence>(), o);
}

// The first pack with this id in the frame's video AUX blocks (payload bytes), or empty.
std::vector<uint8_t> VauxPack(const std::vector<uint8_t>& frame, uint8_t id) {
  // A DV frame is a run of 80-byte blocks, and the top three bits of a block's first byte give its
  // section, 2 being video AUX. After a 3-byte block id come 15 packs of 5 bytes, an id and four
  // payload bytes. The last pack starts at 3 + 5 * 14 = 73 and ends at byte 77, still inside the
  // block.
  for (size_t b = 0; b + 80 <= frame.size(); b += 80)
    if ((frame[b] >> 5) == 2)
      for (int k = 0; k < 15; ++k) {
        const uint8_t* p = &frame[b + 3 + 5 * k];
        if (p[0] == id) return {p + 1, p + 5};
      }
  return {};
}

}  // namespace

TEST(SimDv, VariantsOfferTheirPinsAndTheSignalKind) {
  struct Case {
    bool pal, interleavedOnly;
    size_t outputs;
    LONG signal;
    uint32_t bytes;
  };
  // The frame sizes follow from the DV layout of 150 blocks of 80 bytes per sequence: 12 sequences
  // give 144,000 bytes for 625/50, and 10 give 120,000 for 525/60.
  for (const Case& c : {Case{true, false, 2, ED_TRANSBASIC_SIGNAL_625_50_SD, 144000},
                        Case{false, true, 1, ED_TRANSBASIC_SIGNAL_525_60_SD, 120000}}) {
    DvOptions o;
    o.pal = c.pal;
    o.interleavedOnly = c.interleavedOnly;
    o.tapeFrames = 10;
    auto dv = MakeDv(o);
    size_t outputs = 0;
    // Only outputs are counted, the comparison adding 1 or 0 for each pin.
    for (auto& p : dv->Pins()) outputs += p->Direction() == PINDIR_OUTPUT;
    EXPECT_EQ(outputs, c.outputs);
    EXPECT_EQ(dv->VideoPin() == nullptr, c.interleavedOnly);
    const auto av = dv->InterleavedPin()->MediaTypes();
    ASSERT_EQ(av.size(), 1u);
    EXPECT_EQ(av[0].majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(av[0].subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(av[0].formattype, FORMAT_DvInfo);
    // The format block holds the frame's own AUX packs.
    EXPECT_EQ(std::memcmp(av[0].pbFormat(), &static_cast<const DVINFO&>(DvInfoOf(dv->TapeFrame(0))), sizeof(DVINFO)),
              0);
    if (!c.interleavedOnly) {
      const auto v = dv->VideoPin()->MediaTypes();
      ASSERT_EQ(v.size(), 1u);
      EXPECT_EQ(v[0].majortype, MEDIATYPE_Video);
      EXPECT_EQ(v[0].BitmapHeader()->biHeight, c.pal ? 576 : 480);
    }
    LONG signal = 0;
    ASSERT_EQ(dv->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &signal, nullptr), S_OK);
    EXPECT_EQ(signal, c.signal);
    EXPECT_EQ(dv->TapeFrame(3).size(), c.bytes);
  }
}

TEST(SimDv, TapeFramesCarryTheirTimeCodeAndTheRecordingDate) {
  struct Case {
    bool pal;
    int64_t position;
    const char* timecode;
    uint32_t bcd;
  };
  // PAL counts 25 frames a second, so 263 is 10 * 25 + 13, or 10:13; at 30 a second it is 8 * 30 +
  // 23, or 08:23. Position 90,061 is one hour (90,000) plus 61 frames, 2 seconds and 11. The BCD
  // form holds two decimal digits per byte, hours in the top one.
  for (const Case& c : {Case{true, 263, "00:00:10:13", 0x00001013}, Case{false, 263, "00:00:08:23", 0x00000823},
                        Case{true, 90'061, "01:00:02:11", 0x01000211}}) {
    EXPECT_EQ(DvTimecodeText(c.position, c.pal), c.timecode);
    EXPECT_EQ(DvTimecodeBcd(c.position, c.pal), c.bcd);
  }
  const std::vector<uint8_t> frame = MakeDvFrame(true, 263, "");
  ASSERT_EQ(frame.size(), 144000u);
  // FFmpeg's own reader finds the time code in the subcode.
  const std::string path = ::testing::TempDir() + "/sim_dv_263_" + std::to_string(::getpid()) + ".dv";
  WriteFile(path, frame);
  const std::string probe =
      RunCommand("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + path + "'");
  EXPECT_EQ(probe, "00:00:10:13\n");
  // Recording date and time packs: 15 July 2004, 14:30:00.
  const auto date = VauxPack(frame, 0x62), time = VauxPack(frame, 0x63);
  // VauxPack returns an empty vector when the pack is absent, so the sizes are checked before any
  // byte is indexed.
  ASSERT_EQ(date.size(), 4u);
  ASSERT_EQ(time.size(), 4u);
  // The digits are BCD, and the masks drop the flag bits above them. The date payload runs day,
  // month, year from index 1, and the time payload seconds, minutes, hours.
  EXPECT_EQ(date[1] & 0x3F, 0x15);
  EXPECT_EQ(date[2] & 0x1F, 0x07);
  EXPECT_EQ(date[3], 0x04);
  EXPECT_EQ(time[3] & 0x3F, 0x14);
  EXPECT_EQ(time[2] & 0x7F, 0x30);
  // Frames are made once: the same position gives the same bytes.
  DvOptions o;
  // The tape has to be longer than 263 frames for that position to exist.
  o.tapeFrames = 300;
  EXPECT_EQ(MakeDv(o)->TapeFrame(263), frame);
}

TEST(SimDv, TransportMovesTheHeadAndDeliversTheFramesUnderIt) {
  DvOptions o;
  o.tapeFrames = 60;
  auto dv = MakeDv(o);
  DeviceRun run(dv, dv->InterleavedPin());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  struct Step {
    LONG mode;
    int periods;
    std::vector<int64_t> delivered;
    int64_t after;
  };
  // Each row starts where the one above left the head. PLAY delivers a frame and then moves by
  // one, FF by ten, PLAY_FASTEST_FWD by two. A step moves first: STEP_FWD from 13 delivers 14 and
  // stays there. PLAY_SLOWEST_FWD moves on every second period, hence 17, 17, 18.
  const Step steps[] = {
      {ED_MODE_STOP, 2, {}, 0},
      {ED_MODE_PLAY, 3, {0, 1, 2}, 3},
      {ED_MODE_FF, 2, {3, 13}, 23},
      {ED_MODE_REW, 1, {23}, 13},
      {ED_MODE_FREEZE, 2, {13, 13}, 13},
      {ED_MODE_STEP_FWD, 1, {14}, 14},
      {ED_MODE_STEP_REV, 1, {13}, 13},
      {ED_MODE_PLAY_FASTEST_FWD, 2, {13, 15}, 17},
      {ED_MODE_PLAY_SLOWEST_FWD, 3, {17, 17, 18}, 18},
      {ED_MODE_PLAY_FASTEST_REV, 1, {18}, 16},
      {ED_MODE_REW_FASTEST, 2, {16}, 0},  // the tape's start stops the deck
  };
  // The sink keeps samples from all steps, so this marks how many earlier steps account for.
  size_t seen = 0;
  for (const Step& s : steps) {
    ASSERT_EQ(dv->put_Mode(s.mode), S_OK);
    run.scheduler->Pump(s.periods);
    const auto samples = run.sink->Samples();
    ASSERT_EQ(samples.size() - seen, s.delivered.size()) << "mode " << s.mode;
    for (size_t k = 0; k < s.delivered.size(); ++k)
      EXPECT_TRUE(samples[seen + k].bytes == dv->TapeFrame(s.delivered[k])) << "mode " << s.mode << " frame " << k;
    seen = samples.size();
    EXPECT_EQ(dv->Position(), s.after) << "mode " << s.mode;
    TIMECODE_SAMPLE tc;
    ASSERT_EQ(dv->GetTimecode(&tc), S_OK);
    EXPECT_EQ(tc.timecode.dwFrames, DvTimecodeBcd(s.after, true));
  }
  LONG mode = 0;
  ASSERT_EQ(dv->get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, ED_MODE_STOP);
  // Playing into the end of the tape stops there too.
  dv->SetPosition(57);
  // The last position on a 60-frame tape is 59. Of the four periods, two deliver frames 57 and 58;
  // the head then reaches 59 and the deck stops without delivering it.
  ASSERT_EQ(dv->put_Mode(ED_MODE_PLAY), S_OK);
  run.scheduler->Pump(4);
  EXPECT_EQ(run.sink->Samples().size() - seen, 2u);
  EXPECT_EQ(dv->Position(), 59);
  ASSERT_EQ(dv->get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, ED_MODE_STOP);
}

TEST(SimDv, ModeIsReportedAfterTheSettlingPolls) {
  auto dv = MakeDv();
  for (LONG m : DvTransportModes()) EXPECT_EQ(dv->put_Mode(m), S_OK) << m;
  EXPECT_EQ(DvTransportModes().size(), 16u);
  EXPECT_EQ(dv->put_Mode(ED_BASE + 280), E_INVALIDARG);  // link on: not a tape mode
  // STOP is set before the settling count, so it is the old mode that the first polls below still
  // report.
  ASSERT_EQ(dv->put_Mode(ED_MODE_STOP), S_OK);
  dv->SetSettlingPolls(3);
  ASSERT_EQ(dv->put_Mode(ED_MODE_PLAY), S_OK);
  std::vector<LONG> answers;
  // Settling is counted in reads, not in time: three calls return STOP and the fourth returns
  // PLAY.
  for (int i = 0; i < 5; ++i) {
    LONG m = 0;
    ASSERT_EQ(dv->get_Mode(&m), S_OK);
    answers.push_back(m);
  }
  EXPECT_EQ(answers, (std::vector<LONG>{ED_MODE_STOP, ED_MODE_STOP, ED_MODE_STOP, ED_MODE_PLAY, ED_MODE_PLAY}));
}

TEST(SimDv, RecordingOverwritesTheTapeUnderTheHead) {
  DvOptions o;
  o.tapeFrames = 20;
  auto dv = MakeDv(o);
  // A copy taken before recording, to show that the frame just past the last recorded one is
  // untouched.
  const auto before7 = dv->TapeFrame(7);
  DeviceRun run(dv, dv->VideoPin());
  ASSERT_EQ(run.graph->Run(), S_OK);
  dv->SetPosition(5);
  ASSERT_EQ(dv->put_Mode(ED_MODE_RECORD), S_OK);
  run.scheduler->Pump(2);
  EXPECT_EQ(dv->Position(), 7);
  EXPECT_EQ(dv->TapeFrame(5), MakeDvFrame(true, 5, "REC"));
  EXPECT_EQ(dv->TapeFrame(6), MakeDvFrame(true, 6, "REC"));
  EXPECT_EQ(dv->TapeFrame(7), before7);
  // A strobe records one frame and freezes.
  ASSERT_EQ(dv->put_Mode(ED_MODE_RECORD_STROBE), S_OK);
  // The second period matters: a strobe that failed to freeze would write frame 8 as well.
  run.scheduler->Pump(2);
  EXPECT_EQ(dv->TapeFrame(7), MakeDvFrame(true, 7, "REC"));
  EXPECT_EQ(dv->TapeFrame(8), MakeDvFrame(true, 8, ""));
}

// A long tape played through keeps only a bounded number of pattern
// frames in memory, while what was recorded onto it stays on the tape.
TEST(SimDv, PlayingALongTapeKeepsWhatWasRecordedAndLittleElse) {
  DvOptions o;
  o.tapeFrames = 1000;
  auto dv = MakeDv(o);
  DeviceRun run(dv, dv->VideoPin());
  ASSERT_EQ(run.graph->Run(), S_OK);
  dv->SetPosition(3);
  ASSERT_EQ(dv->put_Mode(ED_MODE_RECORD), S_OK);
  run.scheduler->Pump(2);
  ASSERT_EQ(dv->put_Mode(ED_MODE_PLAY), S_OK);
  run.scheduler->Pump(300);
  // Recording two frames from 3 left the head at 5, and 300 periods of play add 300.
  EXPECT_EQ(dv->Position(), 305);
  LONG mode = 0;
  ASSERT_EQ(dv->get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, ED_MODE_PLAY);
  const auto deck = dv->Deck();
  {
    // The deck's containers are read under its mutex, which is released before TapeFrame uses the
    // same deck. The tape map holds just the two recorded frames, while made holds pattern frames
    // and stays within 64 although 300 were played.
    std::lock_guard lock(deck->mutex);
    EXPECT_EQ(deck->tape.size(), 2u);
    EXPECT_LE(deck->made.size(), 64u);
  }
  EXPECT_EQ(dv->TapeFrame(3), MakeDvFrame(true, 3, "REC"));
  EXPECT_EQ(dv->TapeFrame(4), MakeDvFrame(true, 4, "REC"));
  // A pattern frame made again is the frame it was.
  EXPECT_EQ(dv->TapeFrame(10), MakeDvFrame(true, 10, ""));
}
