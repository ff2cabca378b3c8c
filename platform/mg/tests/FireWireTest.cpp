// DV camcorders on FireWire without a camcorder: the AV/C frames of the
// tape recorder subunit byte for byte, the responses read back, the
// libraries loaded at run time (and their absence reported), and the DV
// frames of a stream recorded by ffmpeg handed to the graph as a
// camcorder's receiver hands them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/mg/DvFrames.h"
#include "platform/mg/firewire/Avc.h"
#include "platform/mg/firewire/FwDv.h"
#include "platform/mg/sim/SimDv.h"
#include "platform/mg/tests/SimTestSupport.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace mg;
using namespace mg::firewire;

using Bytes = std::vector<uint8_t>;

// PLAY and THAW share one frame, so a mode cannot be recovered from its command bytes alone. A
// response carrying C3 75 reads back as PLAY, never as THAW.
TEST(FireWireAvc, TransportCommandsAreTheTapeRecordersControlFrames) {
  // ctype CONTROL, subunit tape recorder 0 (type 4 << 3), opcode, operand.
  struct Case {
    LONG mode;
    // An empty frame means the mode has no command, as for ED_MODE_SHUTTLE. put_Mode turns such a
    // mode into E_NOTIMPL and sends nothing.
    Bytes frame;
  };
  const Case cases[] = {
      {ED_MODE_PLAY, {0x00, 0x20, 0xC3, 0x75}},
      {ED_MODE_THAW, {0x00, 0x20, 0xC3, 0x75}},
      {ED_MODE_FREEZE, {0x00, 0x20, 0xC3, 0x7D}},
      {ED_MODE_STOP, {0x00, 0x20, 0xC4, 0x60}},
      {ED_MODE_FF, {0x00, 0x20, 0xC4, 0x75}},
      {ED_MODE_REW, {0x00, 0x20, 0xC4, 0x65}},
      {ED_MODE_REW_FASTEST, {0x00, 0x20, 0xC4, 0x45}},
      {ED_MODE_RECORD, {0x00, 0x20, 0xC2, 0x75}},
      {ED_MODE_RECORD_FREEZE, {0x00, 0x20, 0xC2, 0x7D}},
      {ED_MODE_STEP_FWD, {0x00, 0x20, 0xC3, 0x30}},
      {ED_MODE_STEP_REV, {0x00, 0x20, 0xC3, 0x40}},
      {ED_MODE_PLAY_FASTEST_FWD, {0x00, 0x20, 0xC3, 0x3F}},
      {ED_MODE_PLAY_SLOWEST_FWD, {0x00, 0x20, 0xC3, 0x31}},
      {ED_MODE_PLAY_FASTEST_REV, {0x00, 0x20, 0xC3, 0x4F}},
      {ED_MODE_PLAY_SLOWEST_REV, {0x00, 0x20, 0xC3, 0x41}},
      {ED_MODE_SHUTTLE, {}},
      {ED_MODE_RECORD_STROBE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(TransportCommand(c.mode), c.frame);
  }
  // Inquiries start with 0x01 (STATUS) where the commands above start with 0x00 (CONTROL), so
  // asking never moves the tape. The trailing 0xFF operands of the time code inquiry are
  // placeholders, and the response carries the time in those positions.
  EXPECT_EQ(TransportStateInquiry(), (Bytes{0x01, 0x20, 0xD0, 0x7F}));
  EXPECT_EQ(TimeCodeInquiry(), (Bytes{0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(SignalModeInquiry(), (Bytes{0x01, 0x20, 0x78, 0xFF}));
}

TEST(FireWireAvc, ResponsesAreRead) {
  struct StateCase {
    Bytes response;
    // Zero stands for "no mode could be read", which lets the caller fall back to another source
    // for the mode.
    LONG mode;
  };
  // Reading accepts more than the command table sends: C3 6D is a freeze as well as C3 7D, and a
  // state under opcode C1 is a stop. The last three rows give 0 because of the response code, the
  // subunit address and the length in turn.
  for (const StateCase& c :
       {StateCase{{0x0C, 0x20, 0xC3, 0x75}, ED_MODE_PLAY}, StateCase{{0x0C, 0x20, 0xC3, 0x7D}, ED_MODE_FREEZE},
        StateCase{{0x0C, 0x20, 0xC3, 0x6D}, ED_MODE_FREEZE},
        StateCase{{0x0C, 0x20, 0xC3, 0x3F}, ED_MODE_PLAY_FASTEST_FWD},
        StateCase{{0x0C, 0x20, 0xC3, 0x4F}, ED_MODE_PLAY_FASTEST_REV},
        StateCase{{0x0C, 0x20, 0xC4, 0x60}, ED_MODE_STOP}, StateCase{{0x0C, 0x20, 0xC4, 0x65}, ED_MODE_REW},
        StateCase{{0x0C, 0x20, 0xC4, 0x75}, ED_MODE_FF}, StateCase{{0x0C, 0x20, 0xC2, 0x75}, ED_MODE_RECORD},
        StateCase{{0x0C, 0x20, 0xC2, 0x7D}, ED_MODE_RECORD_FREEZE}, StateCase{{0x0C, 0x20, 0xC1, 0x60}, ED_MODE_STOP},
        StateCase{{0x08, 0x20, 0xD0, 0x7F}, 0},  // not implemented
        StateCase{{0x0C, 0x28, 0xC3, 0x75}, 0},  // another subunit
        StateCase{{0x0C, 0x20}, 0}}) {
    SCOPED_TRACE(testing::PrintToString(c.response));
    EXPECT_EQ(TransportModeOfState(c.response), c.mode);
  }
  struct TimeCase {
    Bytes response;
    bool ok;
    uint32_t bcd;
  };
  // The four time bytes arrive as frames, seconds, minutes, hours and are packed with the hours on
  // top: 09 45 23 01 becomes 0x01234509. In the second row the upper bits are masked off first, so
  // C9 gives 09 and C5 gives 45.
  for (const TimeCase& c :
       {TimeCase{{0x0C, 0x20, 0x51, 0x71, 0x09, 0x45, 0x23, 0x01}, true, 0x01234509},
        TimeCase{{0x0C, 0x20, 0x51, 0x71, 0xC9, 0xC5, 0x23, 0x01}, true, 0x01234509},  // flag bits set
        TimeCase{{0x0C, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},          // no time code
        TimeCase{{0x0A, 0x20, 0x51, 0x71, 0x09, 0x45, 0x23, 0x01}, false, 0},          // rejected
        TimeCase{{0x0C, 0x20, 0x51, 0x71, 0x09, 0x45, 0x23}, false, 0},                // cut short
        TimeCase{{0x0C, 0x20, 0x51, 0x71, 0x09, 0x60, 0x23, 0x01}, false, 0}}) {       // 60 seconds
    SCOPED_TRACE(testing::PrintToString(c.response));
    uint32_t bcd = 0;
    EXPECT_EQ(TimeCodeOfResponse(c.response, &bcd), c.ok);
    // The output is compared only on success; what a failed call leaves in it is not part of the
    // contract tested here.
    if (c.ok) {
      EXPECT_EQ(bcd, c.bcd);
    }
  }
  // The fourth byte alone tells these signals apart: 00 is 525 lines, 80 is 625 lines, and 84 is
  // 625 lines in the SDL variant. A value with no DV counterpart gives 0.
  EXPECT_EQ(SignalOfResponse({0x0C, 0x20, 0x78, 0x00}), ED_TRANSBASIC_SIGNAL_525_60_SD);
  EXPECT_EQ(SignalOfResponse({0x0C, 0x20, 0x78, 0x80}), ED_TRANSBASIC_SIGNAL_625_50_SD);
  EXPECT_EQ(SignalOfResponse({0x0C, 0x20, 0x78, 0x84}), ED_TRANSBASIC_SIGNAL_625_50_SDL);
  EXPECT_EQ(SignalOfResponse({0x0C, 0x20, 0x78, 0x08}), 0) << "HD is no DV signal";
  // Acceptance hangs on the first byte: 09 is accepted, 0A is rejected, and 0F only promises a
  // later answer, so it must not count as success.
  EXPECT_TRUE(ResponseAccepted({0x09, 0x20, 0xC3, 0x75}));
  EXPECT_FALSE(ResponseAccepted({0x0A, 0x20, 0xC3, 0x75}));
  EXPECT_FALSE(ResponseAccepted({0x0F, 0x20, 0xC3, 0x75})) << "interim is no answer yet";
}

TEST(FireWireLibraries, LoadedAtRunTimeAndTheirAbsenceIsSaid) {
  std::string why;
  FireWireLibraryNames missing;
  // Only one name is replaced, so the message has to name exactly the library that failed to load.
  missing.avc1394 = "libavc1394-not-installed.so.0";
  EXPECT_EQ(LoadFireWireLibraries(missing, &why), nullptr);
  EXPECT_EQ(why, "the FireWire library libavc1394-not-installed.so.0 is not installed");
  // Cleared so that the check for an empty string below shows that a successful load writes no
  // reason.
  why.clear();
  auto api = LoadFireWireLibraries({}, &why);
  VORIX_NEED_INSTALLED(api != nullptr, why);
  EXPECT_TRUE(why.empty());
  EXPECT_NE(api->iec61883_dv_fb_init, nullptr);
  EXPECT_NE(api->avc1394_transaction_block, nullptr);
  // No FireWire bus here: the provider lists no camcorder and no other
  // category.
  FwDeviceProvider provider(api);
  EXPECT_TRUE(provider.Enumerate(CLSID_VideoInputDeviceCategory).empty());
  EXPECT_TRUE(provider.Enumerate(CLSID_AudioInputDeviceCategory).empty());
}

// A unit that answers from a script and keeps what it was sent.
class ScriptedUnit : public AvcUnit {
public:
  bool Transact(const Bytes& command, Bytes* response) override {
    // The command is recorded before the answers are looked at, so one that gets no reply still
    // shows up in sent.
    sent.push_back(command);
    // An exhausted script acts as a unit that no longer responds: the call fails and response is
    // left as it was.
    if (answers.empty()) return false;
    *response = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<Bytes> sent;
  // Consumed from the front, one per command, so the order must match the order in which the
  // camcorder transacts.
  std::vector<Bytes> answers;
};

// Keeps the camcorder handed to Start so that a test can play the receiver's part and call
// ReceiveFrame itself. The pointer is not owned, and it is non-null only between Start and Stop,
// which is how the tests see whether the receiver is running.
class RecordedReceiver : public DvReceiver {
public:
  bool Start(FwDvCamcorder* s) override {
    sink = s;
    ++starts;
    return true;
  }
  void Stop() override { sink = nullptr; }
  FwDvCamcorder* sink = nullptr;
  int starts = 0;
};

TEST(FireWireCamcorder, TheTapeIsDrivenByCommandsAndReadBack) {
  auto unit = std::make_shared<ScriptedUnit>();
  auto cam = std::make_shared<FwDvCamcorder>(unit, std::make_shared<RecordedReceiver>());
  // One answer for each command expected to reach the unit: play accepted, record rejected,
  // transport state, time code, signal. Shuttle has no entry because it must be refused without a
  // transaction; if it were sent, it would use up the state answer and shift all that follow.
  unit->answers = {{0x09, 0x20, 0xC3, 0x75},
                   {0x0A, 0x20, 0xC2, 0x75},
                   {0x0C, 0x20, 0xC3, 0x7D},
                   {0x0C, 0x20, 0x51, 0x71, 0x24, 0x59, 0x01, 0x00},
                   {0x0C, 0x20, 0x78, 0x00}};
  EXPECT_EQ(cam->put_Mode(ED_MODE_PLAY), S_OK);
  EXPECT_EQ(cam->put_Mode(ED_MODE_RECORD), E_FAIL) << "a tape that refuses says so";
  EXPECT_EQ(cam->put_Mode(ED_MODE_SHUTTLE), E_NOTIMPL);
  LONG mode = 0;
  ASSERT_EQ(cam->get_Mode(&mode), S_OK);
  // The unit's own report wins over the last mode set: PLAY was commanded, but the tape says it is
  // paused.
  EXPECT_EQ(mode, ED_MODE_FREEZE);
  TIMECODE_SAMPLE tc;
  ASSERT_EQ(cam->GetTimecode(&tc), S_OK);
  // The answer 24 59 01 00 is 0 hours, 1 minute, 59 seconds, frame 24, in BCD with the hours on
  // top.
  EXPECT_EQ(tc.timecode.dwFrames, 0x00015924u);
  LONG signal = 0;
  ASSERT_EQ(cam->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &signal, nullptr), S_OK);
  EXPECT_EQ(signal, ED_TRANSBASIC_SIGNAL_525_60_SD);
  EXPECT_EQ(unit->sent, (std::vector<Bytes>{{0x00, 0x20, 0xC3, 0x75},
                                            {0x00, 0x20, 0xC2, 0x75},
                                            {0x01, 0x20, 0xD0, 0x7F},
                                            {0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF},
                                            {0x01, 0x20, 0x78, 0xFF}}));
  // A unit gone silent: the time code fails, the mode is the last one set.
  EXPECT_EQ(cam->GetTimecode(&tc), E_FAIL);
  ASSERT_EQ(cam->get_Mode(&mode), S_OK);
  // PLAY is the last mode the unit accepted. Neither the rejected RECORD nor the FREEZE read back
  // earlier may replace it.
  EXPECT_EQ(mode, ED_MODE_PLAY);
}

TEST(FireWireCamcorder, DvFramesOfARecordedStreamReachTheGraphWhole) {
  const std::string file = testing::TempDir() + "/fw-recorded.dv";
  simtest::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=d=0.2:r=25:size=720x576 -f lavfi -i "
      "sine=f=440:r=48000:d=0.2 -ac 2 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -f dv '" +
      file + "'");
  std::ifstream in(file, std::ios::binary);
  const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A 625-line DV frame here has a fixed size of 144000 bytes, and 0.2 seconds at 25 frames a
  // second makes 5 of them. The slicing below relies on this exact total.
  ASSERT_EQ(stream.size(), 5u * 144000);
  std::vector<Bytes> frames;
  for (size_t i = 0; i < 5; ++i) frames.emplace_back(stream.begin() + i * 144000, stream.begin() + (i + 1) * 144000);

  auto receiver = std::make_shared<RecordedReceiver>();
  auto cam = std::make_shared<FwDvCamcorder>(std::make_shared<ScriptedUnit>(), receiver);
  simtest::DeviceRun run(cam, cam->InterleavedPin());
  ASSERT_EQ(run.connected, S_OK);
  ASSERT_EQ(run.graph->Run(), S_OK);
  ASSERT_NE(receiver->sink, nullptr) << "running starts the receiver";
  // The last argument says whether the frame arrived complete. Five frames go in and two must be
  // discarded for different reasons: frame 1 for this flag, and frame 2 for its size although it
  // is flagged complete.
  receiver->sink->ReceiveFrame(frames[0].data(), frames[0].size(), true);
  receiver->sink->ReceiveFrame(frames[1].data(), frames[1].size(), false);  // a packet was lost
  receiver->sink->ReceiveFrame(frames[2].data(), 100'000, true);            // no DV frame size
  receiver->sink->ReceiveFrame(frames[3].data(), frames[3].size(), true);
  receiver->sink->ReceiveFrame(frames[4].data(), frames[4].size(), true);
  run.scheduler->Pump(3);
  const auto got = run.sink->Samples();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes, frames[0]);
  EXPECT_EQ(got[1].bytes, frames[3]);
  EXPECT_EQ(got[2].bytes, frames[4]);
  // In units of 100 ns, 10,000,000 / 25 = 400,000. The gap is a single frame period even though
  // two discarded frames came between these two samples.
  EXPECT_EQ(got[1].start - got[0].start, 400'000) << "625 lines: 25 frames a second";
  LONG dropped = 0, delivered = 0;
  cam->GetNumDropped(&dropped);
  cam->GetNumNotDropped(&delivered);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(delivered, 3);
  // The connection's format block describes the stream the first frame began.
  AM_MEDIA_TYPE mt = cam->GetMediaTypes(*cam->InterleavedPin()).at(0);
  const DVINFO expected = DvInfoOf(frames[0]);
  ASSERT_NE(mt.FormatAs<DVINFO>(), nullptr);
  // The whole structure is compared bytewise, so a difference in any field fails; the null check
  // before it guards the dereference.
  EXPECT_EQ(std::memcmp(mt.FormatAs<DVINFO>(), &expected, sizeof expected), 0);
  run.graph->Stop();
  EXPECT_EQ(receiver->sink, nullptr) << "stopping stops the receiver";
}

}  // namespace
