// The clip player on clips made by ffmpeg: opening, positions and the
// track bar, the run/pause/stop cycle, stepped playback under the virtual
// clock, the end of the clip, and clips that are cut short or empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/forms/ComCtrls.h"
#include "platform/mg/StillPictures.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/WmSinks.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/mg/ffmpeg/FfDecoder.h"
#include "platform/win/Api.h"
#include "platform/win/Dc.h"
#include "platform/win/Display.h"

namespace {

using namespace capture;
using captest::LogEntry;

constexpr int64_t kSecond = 10'000'000;

// A control with the grabber on and the clip opened paused.
TVidCap* OpenWithGrabber(captest::VidCapFixture&, TVidCap* vc, const std::string& file) {
  vc->Engine()->EndWorker();
  vc->SetFrameGrabber(fg_BothStreams);
  vc->SetAutoStartPlayer(false);
  vc->SetPlayerFileName(file);
  vc->OpenPlayer();
  return vc;
}

class VcPlayer : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
  }
  // 10 s of 25 frames a second: 250 frames of 400,000 units.
  std::string TenSecondClip() {
    const std::string file = (dir_ / "ten.avi").string();
    if (!std::filesystem::exists(file)) {
      EXPECT_TRUE(mg::fftest::MakeClip(file, "-f lavfi -i testsrc=d=10:r=25:size=160x120 -c:v mpeg4 -g 25"));
    }
    return file;
  }
  // A control holding the clip, opened and left paused.
  TVidCap* Open(const std::string& file) {
    TVidCap* vc = MakeControl();
    // The test does the worker's passes itself, at the times it chooses.
    vc->Engine()->EndWorker();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetAutoStartPlayer(false);
    trackBar = new forms::TTrackBar(form);
    trackBar->SetParent(form);
    vc->SetPlayerTrackBar(trackBar);
    vc->OnPlayerEndOfStream = [this](forms::TObject*) { ++endOfStream; };
    vc->SetPlayerFileName(file);
    vc->OpenPlayer();
    return vc;
  }
  // The clip's pictures also go to a network stream at its own size, on
  // a port the system picks.
  static void StreamToLoopback(TVidCap* vc) {
    vc->SetASFProfile(0);
    vc->SetASFVideoWidth(-1);
    vc->SetASFVideoHeight(-1);
    vc->SetNetworkStreaming(ns_ASFDirectNetworkStreaming);
    vc->SetASFNetworkPort(0);
  }
  // The position the graph reports.
  static int64_t Position(TVcEngine& e) {
    int64_t p = -1;
    if (e.Player().PlayerSeeking()) e.Player().PlayerSeeking()->GetCurrentPosition(&p);
    return p;
  }
  // Lets the graph event handling and the queued follow-up run, as the
  // control's window and worker would.
  void DeliverGraphEvents(TVcEngine& e) {
    e.ProcessGraphEvents();
    while (e.RunNextTask()) {
    }
  }
  // `n` turns of the engine's work: its tasks, the graph's events, its
  // periodic work.
  void RunPasses(TVcEngine& e, int n) {
    for (int i = 0; i < n; ++i) {
      while (e.RunNextTask()) {
      }
      DeliverGraphEvents(e);
      e.PeriodicWork();
    }
  }
  std::string Folder(const std::string& name) const { return (dir_ / name).string(); }
  // ffmpeg's decoding of the clip's frame `n`, counted from 0, as a PNG.
  std::string FfmpegFrame(const std::string& clip, int n) {
    const std::string file = (dir_ / ("ffmpeg-" + std::to_string(refs_++) + ".png")).string();
    captest::Shell("ffmpeg -v error -y -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(n) + ")' -frames:v 1 '" +
                   file + "'");
    return file;
  }
  static double Rmse(const std::string& a, const std::string& b) {
    return std::stod(
        captest::Shell("compare -metric RMSE '" + a + "' '" + b + "' null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'"));
  }
  // Our decoding and ffmpeg's differ by rounding: the picture is ffmpeg's
  // frame `n` when it is close to it and nearer it than to frame `other`.
  void ExpectFfmpegsFrame(const std::string& picture, const std::string& clip, int n, int other) {
    const double same = Rmse(picture, FfmpegFrame(clip, n)), next = Rmse(picture, FfmpegFrame(clip, other));
    EXPECT_LT(same, 0.06) << "frame " << n;
    EXPECT_LT(same, next) << "frame " << n << " " << same << ", frame " << other << " " << next;
  }
  // A long-group clip opened with the grabber, the track bar and the paused
  // display's refresh, as the browser opens it.
  TVidCap* OpenRefreshed(const std::string& clip) {
    TVidCap* vc = MakeControl();
    trackBar = new forms::TTrackBar(form);
    trackBar->SetParent(form);
    vc->SetPlayerTrackBar(trackBar);
    vc->SetPlayerRefreshPausedDisplay(true);
    return OpenWithGrabber(*this, vc, clip);
  }
  static std::shared_ptr<mg::ff::FfVideoDecoder> DecoderOf(TVcEngine& e) {
    for (const auto& f : e.Graph().FilterGraph->Filters())
      if (auto d = std::dynamic_pointer_cast<mg::ff::FfVideoDecoder>(f)) return d;
    return nullptr;
  }
  void RefreshesHoldAndLeftStepsBack(TVidCap* vc, const std::string& clip);
  int refs_ = 0;
  std::shared_ptr<mg::ManualScheduler> scheduler;
  forms::TTrackBar* trackBar = nullptr;
  int endOfStream = 0;
};

TEST_F(VcPlayer, OpeningReadsTheClipsLengthAndPositionsAreClampedToWholeFrames) {
  TVidCap* vc = Open(TenSecondClip());
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  EXPECT_EQ(e.GraphState(), gs_Paused);
  EXPECT_EQ(e.Player().ClipDuration(), 10 * kSecond);
  EXPECT_EQ(e.Player().ClipFrameCount(), 250);
  EXPECT_EQ(e.Player().FrameDuration(), 400'000);
  EXPECT_TRUE(e.Player().CanStep());
  EXPECT_EQ(e.Player().AudioPresent(), 1);
  EXPECT_EQ(trackBar->Min(), 1);
  EXPECT_EQ(trackBar->Max(), 250);
  // The player's own renderer shows the clip.
  ASSERT_NE(e.Attachments()[da_Main].Renderer, nullptr);
  EXPECT_EQ(e.VideoWidth(), 160);
  EXPECT_NE(e.Player().VideoDecoderName(), "none");

  struct Case {
    int64_t asked, used, shown;  // shown: the start of the frame the graph shows
    int bar;
  };
  for (const Case c : {Case{-5, 0, 0, 1}, Case{20 * kSecond, 99'600'000, 99'600'000, 250},
                       Case{5 * kSecond, 5 * kSecond, 5 * kSecond, 126}, Case{99'600'000, 99'600'000, 99'600'000, 250},
                       Case{390'000, 390'000, 400'000, 2}}) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(e.Player().SeekPlayer(c.asked), c.used);
    EXPECT_EQ(Position(e), c.shown);
    EXPECT_EQ(trackBar->Position(), c.bar);
  }
  // The public positioning goes through the same clamp, and only when the
  // position changes.
  vc->SetPlayerPosition(12 * kSecond);
  EXPECT_EQ(Position(e), 99'600'000);
  vc->SetPlayerPosition(-1);
  EXPECT_EQ(Position(e), 99'600'000);

  // Moving the bar while paused shows that frame.
  trackBar->SetPosition(51);
  EXPECT_EQ(Position(e), 50 * 400'000);
  // A bar that goes first is forgotten; positioning goes on without it.
  delete trackBar;
  trackBar = nullptr;
  EXPECT_EQ(vc->PlayerTrackBar(), nullptr);
  EXPECT_EQ(e.Player().SeekPlayer(kSecond), kSecond);
  EXPECT_TRUE(vc->Stop());
  // Stopped, nothing of the clip is held.
  EXPECT_EQ(e.Player().PlayerSeeking(), nullptr);
  EXPECT_EQ(e.Graph().FilterGraph, nullptr);
  EXPECT_EQ(e.State(), es_Idle);
}

// As the browser plays a recording: the frame grabber on, sound with the
// picture, played straight from its opening. Its end is announced once,
// whichever stream ends last, and Run plays it again from its start.
TEST_F(VcPlayer, AClipWithSoundAndTheGrabberAnnouncesItsEndAndPlaysAgain) {
  const std::string file = (dir_ / "with-sound.avi").string();
  ASSERT_TRUE(mg::fftest::MakeClip(file,
                                   "-f lavfi -i testsrc=d=2:r=25:size=160x120 -f lavfi -i "
                                   "sine=frequency=440:duration=2 -c:v mjpeg -c:a pcm_s16le -shortest"));
  TVidCap* vc = MakeControl();
  vc->Engine()->EndWorker();
  vc->SetFrameGrabber(fg_BothStreams);
  vc->SetAutoStartPlayer(true);
  vc->OnPlayerEndOfStream = [this](forms::TObject*) { ++endOfStream; };
  vc->SetPlayerFileName(file);
  vc->OpenPlayer();
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) vc->RunPlayer();
    ASSERT_EQ(e.GraphState(), gs_Running);
    for (int i = 0; i < 400 && endOfStream < round; ++i) {
      scheduler->Pump(1);
      DeliverGraphEvents(e);
    }
    EXPECT_EQ(endOfStream, round);
    EXPECT_TRUE(e.Player().AtEnd());
    e.Player().PlayerPeriodicWork();  // pauses
    e.Player().PlayerPeriodicWork();  // on the last frame
    EXPECT_EQ(e.GraphState(), gs_Paused);
  }
  EXPECT_TRUE(vc->Stop());
}

TEST_F(VcPlayer, RunRewindsAtTheEndAndTheClipsEndIsAnnounced) {
  TVidCap* vc = Open(TenSecondClip());
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  // 9.9 s is before the last frame's start less a margin: running goes on
  // from there; 9.96 s rewinds first.
  e.Player().SeekPlayer(99'000'000);
  vc->RunPlayer();
  EXPECT_EQ(e.GraphState(), gs_Running);
  EXPECT_EQ(Position(e), 99'000'000);
  vc->PausePlayer();
  EXPECT_EQ(e.GraphState(), gs_Paused);
  EXPECT_TRUE(e.Player().PausedByRequest());
  EXPECT_EQ(e.Player().RepositionRequest(), 2);
  e.Player().SeekPlayer(20 * kSecond);
  vc->RunPlayer();
  EXPECT_EQ(Position(e), 0);
  ASSERT_EQ(e.GraphState(), gs_Running);

  // Played to its end: the end is announced once and the next run starts
  // again from the first frame.
  for (int i = 0; i < 400 && endOfStream == 0; ++i) {
    scheduler->Pump(1);
    DeliverGraphEvents(e);
  }
  EXPECT_EQ(endOfStream, 1);
  EXPECT_TRUE(e.Player().AtEnd());
  EXPECT_EQ(e.Player().RepositionRequest(), 3);
  e.Player().PlayerPeriodicWork();  // pauses first
  e.Player().PlayerPeriodicWork();  // then shows the last frame
  EXPECT_EQ(e.Player().RepositionRequest(), 0);
  EXPECT_EQ(Position(e), 99'600'000);
  EXPECT_EQ(trackBar->Position(), 250);
  vc->RunPlayer();
  EXPECT_EQ(Position(e), 0);
  EXPECT_FALSE(e.Player().AtEnd());

  // Stop asks for the first frame.
  e.PostTask(TASK_STOP_PLAYER);
  while (e.RunNextTask()) {
  }
  EXPECT_EQ(e.Player().RepositionRequest(), 1);
  EXPECT_FALSE(e.Player().PausedByRequest());
}

TEST_F(VcPlayer, SteppedPlaybackAdvancesAFramePerFortyMillisecondsTimesTheSpeed) {
  TVidCap* vc = Open(TenSecondClip());
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  vc->SetPlayerFastSeekSpeedRatio(4);

  // Forwards at speed 1, then 2, then fast (4).
  e.Player().SeekPlayer(0);
  ASSERT_TRUE(e.Player().StartStepping(false, false));
  EXPECT_TRUE(e.Player().SteppedPlayback());
  EXPECT_EQ(e.Player().StepTarget(), 0);
  struct Step {
    uint32_t ms;
    int64_t frame;  // expected position in frames after the step
  };
  for (const Step s : {Step{40, 1}, Step{40, 2}, Step{80, 4}, Step{20, 4}, Step{20, 5}}) {
    clock.Advance(s.ms);
    e.Player().PlayerStep(false);
    EXPECT_EQ(Position(e), s.frame * 400'000) << s.ms;
  }
  vc->SetPlayerSpeedRatio(2.0);
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_EQ(Position(e), 7 * 400'000);
  vc->FastForwardPlayer();
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_EQ(Position(e), 11 * 400'000);
  EXPECT_EQ(trackBar->Position(), 12);

  // Backwards from the first frame jumps to the last one and goes on down.
  vc->SetPlayerSpeedRatio(1.0);
  vc->PausePlayer();
  EXPECT_FALSE(e.Player().SteppedPlayback());
  e.Player().SeekPlayer(0);
  vc->RunPlayerBackwards();
  ASSERT_TRUE(e.Player().SteppedPlayback());
  EXPECT_EQ(Position(e), 99'600'000);
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_EQ(Position(e), 99'200'000);

  // Reaching the start stops stepping at frame 1.
  e.Player().SeekPlayer(2 * 400'000);
  vc->PausePlayer();
  vc->RunPlayerBackwards();
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_TRUE(e.Player().SteppedPlayback());
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_FALSE(e.Player().SteppedPlayback());
  EXPECT_EQ(Position(e), 0);
  EXPECT_EQ(trackBar->Position(), 1);

  // Forwards past the end stops and announces the end of the clip.
  e.Player().SeekPlayer(99'200'000);
  vc->FastForwardPlayer();
  clock.Advance(40);
  e.Player().PlayerStep(false);
  EXPECT_FALSE(e.Player().SteppedPlayback());
  DeliverGraphEvents(e);
  EXPECT_EQ(endOfStream, 1);

  // Slow stepping lets the graph through one frame per step.
  vc->PausePlayer();
  e.Player().SeekPlayer(10 * 400'000);
  e.Player().StartSlowStepping();
  ASSERT_TRUE(e.Player().SlowStepping());
  auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr);
  const int64_t drawn = renderer->FramesDrawn();
  clock.Advance(40);
  e.Player().PlayerStep(false);
  scheduler->Pump(3);
  EXPECT_EQ(renderer->FramesDrawn(), drawn + 1);
  e.Player().SeekPlayer(99'600'000);
  clock.Advance(40);
  e.Player().PlayerStep(false);
  scheduler->Pump(3);
  DeliverGraphEvents(e);
  clock.Advance(40);
  e.Player().PlayerStep(false);
  DeliverGraphEvents(e);
  EXPECT_FALSE(e.Player().SteppedPlayback());
  EXPECT_EQ(endOfStream, 2);

  // The periodic work takes a step every 7th pass.
  e.Player().SeekPlayer(0);
  vc->PausePlayer();
  e.Player().CancelReposition();
  vc->FastForwardPlayer();
  for (int i = 0; i < 6; ++i) {
    clock.Advance(15);
    e.Player().PlayerPeriodicWork();
  }
  EXPECT_EQ(Position(e), 0);
  clock.Advance(15);
  e.Player().PlayerPeriodicWork();
  EXPECT_GT(Position(e), 0);
}

// A clip without sound plays on the component's own clock: one second of
// the virtual clock shows half a second of the clip at rate 0.5 and two at
// rate 2, on real streaming threads.
TEST_F(VcPlayer, RateWithoutAudioSetsTheSpeedOfTheClipOnTheVirtualClock) {
  SetGraphSchedulerFactory([] { return std::make_shared<mg::ThreadedScheduler>(); });
  for (const double rate : {0.5, 2.0}) {
    SCOPED_TRACE(rate);
    TVidCap* vc = Open(TenSecondClip());
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    // The clip has no sound, so audio rendering is off for it.
    ASSERT_FALSE(e.Latched().PlayerAudioRendering);
    ASSERT_NE(e.GraphClock(), nullptr);
    vc->RunPlayer();
    e.Player().SetPlaybackRate(rate);
    const int64_t start = Position(e);
    for (int i = 0; i < 100; ++i) clock.Advance(10);
    // The streaming thread catches up with the clock on its own time.
    const int64_t want = start + static_cast<int64_t>(rate * kSecond);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Position(e) < want - 400'000 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Give a frame ahead of the clock its chance to show before the check.
    const int64_t reached = Position(e);
    EXPECT_GE(reached, want - 400'000);
    EXPECT_LE(reached, want + 400'000);
    vc->Stop();
    delete vc;
  }
}

// The backward and fast runs refuse while the clip is streamed, and the
// player's methods without a clip, each with its report.
// A clip is shown in the shape its file states: a TV recording of 720 x 480
// marked 4:3 and a DV clip of 720 x 576 fill a 4:3 window's height, where
// their pixel counts would have letterboxed them as 3:2 and 5:4; a clip of
// square pixels keeps its own shape.
TEST_F(VcPlayer, AClipIsShownInTheShapeItsFileStates) {
  struct Case {
    const char* name;
    const char* make;
    int x, y;
  };
  const Case cases[] = {
      {"tv.avi", "-f lavfi -i testsrc=d=1:r=25:size=720x480 -c:v mpeg4 -aspect 4:3", 4, 3},
      {"dv.avi", "-f lavfi -i testsrc=d=1:r=25:size=720x576 -c:v dvvideo -pix_fmt yuv420p", 4, 3},
      {"square.avi", "-f lavfi -i testsrc=d=1:r=25:size=720x480 -c:v mpeg4", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir_ / c.name).string();
    ASSERT_TRUE(mg::fftest::MakeClip(file, c.make));
    TVidCap* vc = Open(file);
    vc->SetBounds(0, 0, 400, 400);
    vc->SetDisplay_AutoSize(false);
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    e.Displays().LayoutDisplays();
    const TDisplayForm* form = e.Displays().Form(da_Main);
    ASSERT_NE(form, nullptr);
    const TVideoWindowRuntime& area = e.Displays().Runtime(0);
    ASSERT_GT(area.AreaWidth, 300);
    EXPECT_EQ(form->VideoRect, FitVideoRect(area.AreaWidth, area.AreaHeight, c.x, c.y, true))
        << e.VideoWidth() << "x" << e.VideoHeight();
    delete vc;
  }
}

TEST_F(VcPlayer, RefusalsAreReported) {
  TVidCap* vc = Open(TenSecondClip());
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  e.StageLatchedForTest().NetworkStreaming = ns_ASFDirectNetworkStreaming;
  for (auto run : {&TVidCap::RunPlayerBackwards, &TVidCap::FastBackwardPlayer, &TVidCap::FastForwardPlayer}) {
    log.clear();
    (vc->*run)();
    EXPECT_EQ(log, (std::vector<LogEntry>{
                       {e_not_allowed_during_network_streaming, "ERROR", "not allowed during network streaming"}}));
  }
  EXPECT_FALSE(e.Player().SteppedPlayback());
  e.StageLatchedForTest().NetworkStreaming = ns_Disabled;
  vc->Stop();
  log.clear();
  vc->FastForwardPlayer();
  EXPECT_EQ(log, (std::vector<LogEntry>{{w_not_playing, "WARNING", "no clip opened"}}));
  EXPECT_FALSE(e.Player().StartStepping(true, false));
}

// Closing the clip puts the linked bar back to its start, and the teardown
// runs under the busy cursor.
TEST_F(VcPlayer, ClosingTheClipPutsTheBarBackUnderTheBusyCursor) {
  TVidCap* vc = Open(TenSecondClip());
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  e.Player().SeekPlayer(5 * kSecond);
  ASSERT_EQ(trackBar->Position(), 126);
  capture::SetTraceOn();
  const int from = TraceCount();
  EXPECT_TRUE(vc->Stop());
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(trackBar->Position(), trackBar->Min());
  std::vector<std::string> steps;
  for (const std::string& line : TraceTexts(from))
    if (line.rfind("cursor ", 0) == 0) steps.push_back(line);
  EXPECT_EQ(steps, (std::vector<std::string>{"cursor + 1", "cursor - 0"}));
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST_F(VcPlayer, AForcedCodecGoesIntoTheGraphFirstAndOneNotFoundIsReported) {
  const std::string clip = TenSecondClip();
  struct Case {
    const char* codec;
    const char* report;  // empty: none
  };
  for (const Case c : {Case{"Video Decoder", ""}, Case{"{6A1F3C11-4D47-4646-803A-566F72697802}", ""},
                       Case{"No Such Decoder", "player codec not found"},
                       Case{"{00000000-1111-2222-3333-444444444444}", "cannot bind player codec"}}) {
    SCOPED_TRACE(c.codec);
    log.clear();
    TVidCap* vc = MakeControl();
    vc->Engine()->EndWorker();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetAutoStartPlayer(false);
    vc->SetPlayerForcedCodec(c.codec);
    vc->SetPlayerFileName(clip);
    // The clip plays either way.
    EXPECT_TRUE(vc->OpenPlayer());
    TVcEngine& e = *vc->Engine();
    const bool reported = std::any_of(log.begin(), log.end(), [&](const LogEntry& l) { return l.msg == c.report; });
    EXPECT_EQ(reported, *c.report != 0);
    if (!*c.report) {
      int decoders = 0;
      for (const auto& f : e.Graph().FilterGraph->Filters()) decoders += f->ClassId() == mg::ff::CLSID_FfVideoDecoder;
      EXPECT_EQ(decoders, 1) << "the forced decoder is the one the clip uses";
    }
    vc->Stop();
    delete vc;
  }
}

TEST_F(VcPlayer, ClipsCutShortOrEmptyAreReportedAndNeverDivideByZero) {
  const std::string good = TenSecondClip();
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = (dir_ / "cut.avi").string();
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 4 / 10);
  const std::string empty = (dir_ / "empty.avi").string();
  ASSERT_TRUE(mg::fftest::MakeClip(empty, "-f lavfi -i testsrc=d=1:r=25:size=160x120 -frames:v 0 -c:v mpeg4"));
  const std::string junk = (dir_ / "junk.avi").string();
  std::ofstream(junk, std::ios::binary) << std::string(3000, 'Z');

  for (const std::string& file : {cut, empty, junk}) {
    SCOPED_TRACE(file);
    log.clear();
    TVidCap* vc = Open(file);
    TVcEngine& e = *vc->Engine();
    if (e.State() == es_PlayerOpen) {
      // Whatever it holds, every position and step stays defined.
      EXPECT_GT(e.Player().FrameDuration(), 0);
      e.Player().SeekPlayer(5 * kSecond);
      e.Player().SeekPlayer(-5);
      e.Player().StartStepping(false, false);
      clock.Advance(40);
      e.Player().PlayerStep(false);
      e.Player().PlayerPeriodicWork();
      vc->RunPlayer();
      for (int i = 0; i < 300 && endOfStream == 0; ++i) {
        scheduler->Pump(1);
        DeliverGraphEvents(e);
      }
      // Cut short: the end comes where the data ends. Data that cannot be
      // read on stops the graph with an error: that too ends the clip, told.
      if (file == cut) {
        // Its frames are counted by what is there, at the clip's own rate.
        EXPECT_EQ(e.Player().FrameDuration(), 400'000);
        EXPECT_EQ(e.Player().ClipFrameCount() * 400'000, e.Player().ClipDuration());
        EXPECT_LT(e.Player().ClipFrameCount(), 250);
        EXPECT_EQ(endOfStream, 1);
        vc->RunPlayer();
        ASSERT_EQ(e.GraphState(), gs_Running);
        e.Graph().FilterGraph->Notify(mg::EC_ERRORABORT, mg::E_FAIL, 0);
        DeliverGraphEvents(e);
        EXPECT_EQ(endOfStream, 2);
        EXPECT_EQ(log.back(), (LogEntry{e_failed_to_render_file, "WARNING", "the clip cannot be read to its end"}));
      }
      if (e.Player().ClipFrameCount() <= 0) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [](const LogEntry& l) { return l.msg.rfind("the clip holds no frames", 0) == 0; }));
      }
      vc->Stop();
    } else {
      EXPECT_EQ(e.State(), es_Idle);
      EXPECT_TRUE(
          std::any_of(log.begin(), log.end(), [&](const LogEntry& l) { return l.msg == "cannot play " + file; }));
    }
    endOfStream = 0;
  }
}

}  // namespace

// What the browser does with a picture or a clip: open (playing at once),
// the stop of a single click, Play. The display must hold the picture and
// the clip must move on after Play.
TEST_F(VcPlayer, PicturesAndClipsOpenedAsTheBrowserDoesShowTheirFrames) {
  const std::string jpg = (dir_ / "red.jpg").string();
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + jpg + "'", &ok);
  ASSERT_TRUE(ok);
  struct Case {
    std::string file;
    bool stopAfterOpen;
  };
  for (const Case& c : {Case{jpg, false}, Case{jpg, true}, Case{TenSecondClip(), true}}) {
    SCOPED_TRACE(c.file + (c.stopAfterOpen ? " stopped" : ""));
    TVidCap* vc = MakeControl();
    vc->Engine()->EndWorker();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetPlayerFileName(c.file);
    vc->OpenPlayer();
    if (c.stopAfterOpen) vc->StopPlayer();
    TVcEngine& e = *vc->Engine();
    for (int i = 0; i < 10; ++i) {
      while (e.RunNextTask()) {
      }
      if (scheduler) scheduler->Pump(1);
      DeliverGraphEvents(e);
      e.Player().PlayerPeriodicWork();
    }
    for (const auto& l : log) ADD_FAILURE() << l.msg;
    ASSERT_EQ(e.State(), es_PlayerOpen);
    auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
    ASSERT_NE(r, nullptr);
    int64_t t0 = -1;
    const auto frame = r->LastFrame(&t0);
    ASSERT_FALSE(frame.empty());
    if (c.file == jpg) {
      // Bottom-up BGR(A): the red channel dominates.
      EXPECT_GT(int(frame[2]), 150);
      EXPECT_LT(int(frame[1]), 80);
    } else {
      vc->RunPlayer();
      EXPECT_EQ(e.GraphState(), gs_Running);
      for (int i = 0; i < 10; ++i) {
        scheduler->Pump(1);
        DeliverGraphEvents(e);
      }
      int64_t t1 = -1;
      r->LastFrame(&t1);
      EXPECT_GT(t1, t0);
    }
    vc->Stop();
    delete vc;
  }
}

// On a 24-bit screen a picture decoded to 32-bit RGB reaches the grabber
// as it comes: a converter in front held two more copies of a big photo.
// A format the user chose is still the one the grabber takes.
TEST_F(VcPlayer, APictureReachesTheGrabberInItsOwnRgbUnlessAFormatIsChosen) {
  const std::string jpg = (dir_ / "red.jpg").string();
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + jpg + "'", &ok);
  ASSERT_TRUE(ok);
  // The program decodes pictures itself into 32-bit frames; without its
  // reader the media library would decode the JPEG to YUV.
  struct Restore {
    ~Restore() { mg::SetStillPictureReader(nullptr); }
  } restore;
  mg::SetStillPictureReader([](const std::string&, mg::StillPicture& picture) {
    picture.Allocate(64, 48);
    std::fill_n(picture.Pixels.get(), picture.PixelCount, 0xE01010u);
    return true;
  });
  struct Case {
    TFrameGrabberRGBFormat asked;
    mg::GUID grabbed;
    int converters;
  };
  win::SetScreenBitsPerPixel(24);
  for (const Case& c : {Case{fgf_Default, mg::MEDIASUBTYPE_RGB32, 0}, Case{fgf_RGB24, mg::MEDIASUBTYPE_RGB24, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.asked));
    TVidCap* vc = MakeControl();
    vc->Engine()->Settings().FrameGrabberRGBFormat = c.asked;
    OpenWithGrabber(*this, vc, jpg);
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    for (const auto& l : log) ADD_FAILURE() << l.msg;
    const auto grabber = e.Grabbing().GrabberIn(grs_Main);
    ASSERT_NE(grabber, nullptr);
    mg::AM_MEDIA_TYPE type;
    for (const auto& p : grabber->Pins()) {
      if (p->Direction() == mg::PINDIR_INPUT) {
        ASSERT_EQ(p->ConnectionMediaType(&type), mg::S_OK);
      }
    }
    EXPECT_TRUE(type.subtype == c.grabbed);
    int converters = 0;
    for (const auto& f : e.Graph().FilterGraph->Filters()) converters += f->ClassId() == mg::CLSID_ColorSpaceConverter;
    EXPECT_EQ(converters, c.converters);
    vc->Stop();
    delete vc;
  }
  win::SetScreenBitsPerPixel(0);
}

// A photo opened as the browser opens it (played at once, the grabber on)
// goes through the graph once: its end asks for the frame it ended on,
// which is the one already shown. Sought again, the whole picture went
// through the graph a second time after it was on screen, and the grabber
// copied it into one more bitmap of its size.
TEST_F(VcPlayer, APhotoGoesThroughTheGraphOnce) {
  const std::string jpg = (dir_ / "red.jpg").string();
  bool ok = false;
  mg::fftest::Run("convert -size 64x48 xc:'#e01010' '" + jpg + "'", &ok);
  ASSERT_TRUE(ok);
  struct Restore {
    ~Restore() { mg::SetStillPictureReader(nullptr); }
  } restore;
  mg::SetStillPictureReader([](const std::string&, mg::StillPicture& picture) {
    picture.Allocate(64, 48);
    std::fill_n(picture.Pixels.get(), picture.PixelCount, 0xE01010u);
    return true;
  });
  TVidCap* vc = MakeControl();
  vc->Engine()->EndWorker();
  vc->SetFrameGrabber(fg_BothStreams);
  vc->SetAutoStartPlayer(true);
  vc->OnPlayerEndOfStream = [this](forms::TObject*) { ++endOfStream; };
  vc->SetPlayerFileName(jpg);
  ASSERT_TRUE(vc->OpenPlayer());
  TVcEngine& e = *vc->Engine();
  for (int i = 0; i < 20; ++i) {
    while (e.RunNextTask()) {
    }
    scheduler->Pump(1);
    DeliverGraphEvents(e);
    e.Player().PlayerPeriodicWork();
  }
  for (const auto& l : log) ADD_FAILURE() << l.msg;
  EXPECT_EQ(endOfStream, 1);
  EXPECT_EQ(e.Player().RepositionRequest(), 0) << "the end's request was never carried out";
  EXPECT_EQ(e.GraphState(), gs_Paused);
  auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FramesDrawn(), 1) << "the photo went through the graph more than once";
  const auto frame = r->LastFrame();
  ASSERT_FALSE(frame.empty());
  EXPECT_GT(int(frame[2]), 150);
  // Run again, the photo shows once more, from its one frame.
  vc->RunPlayer();
  for (int i = 0; i < 5; ++i) {
    scheduler->Pump(1);
    DeliverGraphEvents(e);
    e.Player().PlayerPeriodicWork();
  }
  EXPECT_EQ(r->FramesDrawn(), 2);
  vc->Stop();
  delete vc;
}

// The clip goes through the frame grabber as a camera's frames do: each
// frame is numbered by its place in the clip, snapshots hold the frame
// shown (compared with ffmpeg's own decoding of it), and the text overlay
// is drawn into the frames.
TEST_F(VcPlayer, TheGrabberServesFrameNumbersSnapshotsAndOverlaysOnAClip) {
  const std::string clip = TenSecondClip();
  TVidCap* vc = OpenWithGrabber(*this, MakeControl(), clip);
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  for (const auto& l : log) ADD_FAILURE() << l.msg;
  ASSERT_NE(e.Grabbing().GrabberIn(grs_Main), nullptr);
  EXPECT_EQ(e.Latched().FrameGrabber, fg_BothStreams);
  EXPECT_FALSE(e.Player().DVDataGrabber());
  std::vector<int32_t> numbers;
  vc->OnFrameProgress = [&](forms::TObject*, const TFrameInfo& i) { numbers.push_back(i.FrameNumber); };

  const std::string shot = (dir_ / "frame126.bmp").string();
  // Paused, the frame shown is the one taken.
  e.Player().SeekPlayer(5 * kSecond);
  e.Player().PlayerPeriodicWork();
  ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, shot));
  while (e.RunNextTask()) {
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 126);
  EXPECT_EQ(e.CurrentFrameInfo().FrameTime, 5 * kSecond);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(captest::Shell("identify -format '%wx%h' '" + shot + "'"), "160x120");
  // Frame 126 is much nearer than frames five or 125 away.
  ExpectFfmpegsFrame(shot, clip, 125, 130);
  const double same = Rmse(shot, FfmpegFrame(clip, 125)), far = Rmse(shot, FfmpegFrame(clip, 0));
  EXPECT_LT(same * 1.5, far) << same << " " << far;

  // Running on, the numbers follow the clip's frames one by one.
  numbers.clear();
  vc->RunPlayer();
  for (int i = 0; i < 5; ++i) {
    scheduler->Pump(1);
    DeliverGraphEvents(e);
    e.Player().PlayerPeriodicWork();
  }
  ASSERT_EQ(numbers.size(), 5u);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);

  // An overlay lands in the displayed frames: the same frame with the
  // text differs from the frame without, and only in the text's rectangle.
  vc->PausePlayer();
  auto lastShown = [](TVcEngine& engine) {
    auto* r = dynamic_cast<mg::VideoRenderer*>(engine.Attachments()[da_Main].Renderer.get());
    return r ? r->LastFrame(nullptr) : std::vector<uint8_t>();
  };
  e.Player().SeekPlayer(2 * kSecond);
  const auto plain = lastShown(e);
  vc->Stop();
  delete vc;
  TVidCap* marked = MakeControl();
  marked->SetTextOverlay_String("MARK MARK MARK");
  marked->SetTextOverlay_Left(0);
  marked->SetTextOverlay_Top(0);
  marked->SetTextOverlay_Right(150);
  marked->SetTextOverlay_Enabled(true);
  OpenWithGrabber(*this, marked, clip);
  ASSERT_EQ(marked->Engine()->State(), es_PlayerOpen);
  marked->Engine()->Player().SeekPlayer(2 * kSecond);
  const auto withText = lastShown(*marked->Engine());
  ASSERT_EQ(plain.size(), withText.size());
  ASSERT_FALSE(plain.empty());
  size_t differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != withText[i];
  EXPECT_GT(differing, 100u);
  marked->Stop();
  delete marked;
}

// A snapshot asked of a clip resting on a picture (a burst, as the
// program's Snapshot button asks) is taken of that picture: stopped on its
// first frame, as a single click in the browser leaves a clip, and paused
// with the display's refresh off. Such a clip sends no frames of its own,
// and the burst waited until the clip played on, then took a later frame.
// The clip stays on the picture it showed.
TEST_F(VcPlayer, ABurstOnAClipRestingOnAPictureTakesThatPicture) {
  const std::string clip = TenSecondClip();
  struct Case {
    const char* name;
    bool stop;  // else run a few frames and pause
    bool refresh;
  };
  for (const Case& c : {Case{"stopped", true, true}, Case{"paused", false, false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir_ / c.name;
    std::filesystem::create_directories(folder);
    TVidCap* vc = MakeControl();
    vc->SetPlayerRefreshPausedDisplay(c.refresh);
    vc->SetStoragePath(folder.string());
    vc->SetBurstCount(1);
    vc->SetBurstType(fc_BmpFile);
    std::vector<std::string> shots;
    vc->OnFrameCaptureCompleted = [&](forms::TObject*, const TFrameData&, TFrameCaptureDest, const String& name,
                                      bool ok) {
      EXPECT_TRUE(ok) << name;
      shots.push_back(name);
    };
    OpenWithGrabber(*this, vc, clip);
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    auto passes = [&](int n) { RunPasses(e, n); };
    if (c.stop) {
      vc->StopPlayer();
    } else {
      vc->RunPlayer();
      for (int i = 0; i < 12; ++i) {
        scheduler->Pump(1);
        passes(1);
      }
      vc->PausePlayer();
    }
    passes(10);
    ASSERT_EQ(e.GraphState(), gs_Paused);
    auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
    ASSERT_NE(r, nullptr);
    const std::vector<uint8_t> shown = r->LastFrame();
    ASSERT_FALSE(shown.empty());
    const int64_t at = Position(e);
    const int32_t frame = static_cast<int32_t>(at / 400'000) + 1;
    if (c.stop) {
      EXPECT_EQ(frame, 1);
    }
    EXPECT_TRUE(shots.empty()) << "a snapshot nobody asked for";

    vc->SetBurstMode(true);
    passes(10);
    for (const auto& l : log) ADD_FAILURE() << l.msg;
    log.clear();
    ASSERT_EQ(shots.size(), 1u) << "the burst was not served by the picture shown";
    EXPECT_FALSE(vc->BurstMode()) << "the burst does not end";
    EXPECT_EQ(r->LastFrame(), shown) << "the clip moved off the picture";
    EXPECT_EQ(Position(e), at);
    ExpectFfmpegsFrame(shots[0], clip, frame - 1, frame + 4);
    vc->Stop();
    delete vc;
  }
}

// Pause on a playing clip whose decoder holds pictures back (H.264 with
// B-pictures) holds the picture shown when it was pressed: the packets
// read run frames ahead of it, and the clip's position was the packet
// last read, so the repositioning after the pause and the paused
// display's refresh moved the panel on by those frames, and a snapshot
// took the later picture. With the grabber, as the browser plays, and
// without it, where the frame progress follows the position.
TEST_F(VcPlayer, PauseHoldsThePictureShownWhenAClipHoldsPicturesBack) {
  const std::string clip = (dir_ / "held.mp4").string();
  ASSERT_TRUE(mg::fftest::MakeClip(
      clip, "-f lavfi -i testsrc=d=4:r=25:size=160x120 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p"));
  for (const bool grabber : {true, false}) {
    SCOPED_TRACE(grabber);
    TVidCap* vc = MakeControl();
    const std::string shot = (dir_ / (grabber ? "paused-g.bmp" : "paused.bmp")).string();
    if (grabber) {
      OpenWithGrabber(*this, vc, clip);
    } else {
      vc->Engine()->EndWorker();
      vc->SetAutoStartPlayer(false);
      vc->SetPlayerFileName(clip);
      vc->OpenPlayer();
    }
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    auto passes = [&](int n) { RunPasses(e, n); };
    vc->RunPlayer();
    for (int i = 0; i < 20; ++i) {
      scheduler->Pump(1);
      passes(1);
    }
    auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
    ASSERT_NE(r, nullptr);
    const std::vector<uint8_t> shown = r->LastFrame();
    ASSERT_FALSE(shown.empty());
    const int64_t at = Position(e);
    vc->PausePlayer();
    passes(12);
    ASSERT_EQ(e.GraphState(), gs_Paused);
    EXPECT_EQ(r->LastFrame(), shown) << "the panel moved off the picture shown at the pause";
    EXPECT_EQ(Position(e), at);
    if (grabber) {
      ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, shot));
      passes(2);
      ASSERT_TRUE(std::filesystem::exists(shot));
      EXPECT_EQ(r->LastFrame(), shown);
      // The snapshot is ffmpeg's frame at the position, not one two on.
      const int n = static_cast<int>(at / 400'000);
      ExpectFfmpegsFrame(shot, clip, n, n + 2);
    }
    vc->Stop();
    delete vc;
  }
}

// Paused on a picture far from its key picture, with the display's
// refresh on: the refreshes hand the picture shown on again, decode nothing
// and leave the position where it was; a step back with the track bar
// shows ffmpeg's frame before it, not the key picture's group decoded over
// and over.
void VcPlayer::RefreshesHoldAndLeftStepsBack(TVidCap* vc, const std::string& clip) {
  TVcEngine& e = *vc->Engine();
  const auto decoder = DecoderOf(e);
  ASSERT_NE(decoder, nullptr);
  auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
  ASSERT_NE(r, nullptr);
  const int64_t at = Position(e);
  const int frame = static_cast<int>(at / 400'000);  // counted from 0; the bar counts from 1
  ASSERT_EQ(at, frame * 400'000);
  const int64_t decoded = decoder->FramesDecoded();
  const int64_t drawn = r->FramesDrawn();
  RunPasses(e, 24);
  EXPECT_GT(r->FramesDrawn(), drawn) << "the paused display was not refreshed";
  EXPECT_EQ(decoder->FramesDecoded(), decoded) << "a refresh decoded the position again";
  EXPECT_EQ(Position(e), at) << "the refresh moved the paused clip";

  trackBar->SetPosition(frame);  // the bar's Left
  RunPasses(e, 4);
  EXPECT_EQ(Position(e), at - 400'000);
  EXPECT_EQ(trackBar->Position(), frame);
  RunPasses(e, 12);
  EXPECT_EQ(Position(e), at - 400'000) << "the refresh moved the clip off the step";
  const std::string shot = Folder("back-" + std::to_string(frame) + ".bmp");
  ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, shot));
  RunPasses(e, 2);
  ASSERT_TRUE(std::filesystem::exists(shot));
  ExpectFfmpegsFrame(shot, clip, frame - 1, frame);
}

constexpr const char* kLongGroup =
    "-f lavfi -i testsrc=d=12:r=25:size=320x240 -c:v libx264 -preset ultrafast -bf 2 -g 300 -keyint_min 300 "
    "-sc_threshold 0 -pix_fmt yuv420p";

// Paused, then sought with the track bar.
TEST_F(VcPlayer, OnALongGroupTheRefreshDecodesNothingAndAStepBackShowsTheFrameBefore) {
  const std::string clip = Folder("gop300.mkv");
  ASSERT_TRUE(mg::fftest::MakeClip(clip, kLongGroup));
  TVidCap* vc = OpenRefreshed(clip);
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  RunPasses(e, 4);
  vc->PausePlayer();
  RunPasses(e, 6);
  ASSERT_EQ(e.GraphState(), gs_Paused);
  trackBar->SetPosition(280 + 1);
  RunPasses(e, 4);
  ASSERT_EQ(Position(e), 280 * 400'000);
  RefreshesHoldAndLeftStepsBack(vc, clip);
  vc->Stop();
  delete vc;
}

// Paused while it plays, in a container that stores presentation times
// and in one that stores none (an AVI, whose B-pictures' times the decoder
// works out).
TEST_F(VcPlayer, PausedWhilePlayingOnALongGroupTheRefreshDecodesNothingAndHoldsThePosition) {
  for (const char* ext : {"mkv", "avi"}) {
    SCOPED_TRACE(ext);
    const std::string clip = Folder(std::string("playing300.") + ext);
    ASSERT_TRUE(mg::fftest::MakeClip(clip, kLongGroup));
    TVidCap* vc = OpenRefreshed(clip);
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    vc->RunPlayer();
    for (int i = 0; i < 90; ++i) {
      scheduler->Pump(1);
      RunPasses(e, 1);
    }
    ASSERT_EQ(e.GraphState(), gs_Running);
    vc->PausePlayer();
    RunPasses(e, 6);
    ASSERT_EQ(e.GraphState(), gs_Paused);
    ASSERT_GT(Position(e), 40 * 400'000);
    RefreshesHoldAndLeftStepsBack(vc, clip);
    vc->Stop();
    delete vc;
  }
}

// A turn asked for in the settings turns the clip as it turns a camera's
// picture: the snapshot of a frame is ffmpeg's decoding of that frame
// turned by ImageMagick, and the display gets the turned size.
TEST_F(VcPlayer, TheClipIsTurnedAsTheCamerasPictureIs) {
  const std::string clip = TenSecondClip();
  const std::string ref = (dir_ / "ref126.png").string();
  captest::Shell("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\,125)' -frames:v 1 '" + ref + "'");
  struct Case {
    TVideoRotation rotation;
    const char* im;
    const char* size;
  };
  for (const Case& c : {Case{rt_90_deg, "-rotate 90", "120x160"}, Case{rt_180_deg, "-rotate 180", "160x120"},
                        Case{rt_270_deg_mirror, "-rotate 270 -flop", "120x160"}}) {
    SCOPED_TRACE(c.im);
    TVidCap* control = MakeControl();
    control->SetVideoProcessing_Rotation(c.rotation);
    TVidCap* vc = OpenWithGrabber(*this, control, clip);
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    const std::string shot = (dir_ / "turned.bmp").string(), expected = (dir_ / "expected.png").string();
    e.Player().SeekPlayer(5 * kSecond);
    e.Player().PlayerPeriodicWork();
    // A frame's picture is copied when a snapshot asks for it, and let go
    // after it: a photo's frame is tens of megabytes.
    EXPECT_FALSE(e.Grabbing().CurrentFrame().Bitmap) << "a picture copied unasked";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, shot));
    while (e.RunNextTask()) {
    }
    EXPECT_FALSE(e.Grabbing().CurrentFrame().Bitmap) << "the snapshot's copy is still held";
    EXPECT_EQ(captest::Shell("identify -format '%wx%h' '" + shot + "'"), c.size);
    captest::Shell("convert '" + ref + "' " + c.im + " '" + expected + "'");
    const std::string rmse =
        captest::Shell("compare -metric RMSE '" + shot + "' '" + expected + "' null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'");
    EXPECT_LT(std::atof(rmse.c_str()), 0.06) << rmse;
    vc->Stop();
    delete vc;
  }
}

// A DV clip: a grabber between the DV decoder and its feed reads the
// recording date the clip carries into the frame records.
TEST_F(VcPlayer, ADVClipsRecordingDateReachesTheFrames) {
  const std::string dv = (dir_ / "dated.dv").string();
  ASSERT_TRUE(mg::fftest::MakeClip(dv,
                                   "-f lavfi -i testsrc=d=1:r=25:size=720x576 -pix_fmt yuv420p -c:v dvvideo "
                                   "-metadata creation_time=2024-02-29T13:45:10Z -f dv"));
  TVidCap* vc = OpenWithGrabber(*this, MakeControl(), dv);
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  EXPECT_TRUE(e.Player().DVDataGrabber());
  std::shared_ptr<mg::BaseFilter> decoder;
  ASSERT_EQ(e.Graph().FilterGraph->FindFilterByName("DV Video Decoder", &decoder), mg::S_OK);
  // The grabber feeds the decoder.
  std::shared_ptr<mg::Pin> in;
  for (const auto& p : decoder->Pins())
    if (p->Direction() == mg::PINDIR_INPUT) in = p;
  ASSERT_TRUE(in && in->ConnectedTo());
  EXPECT_EQ(in->ConnectedTo()->Owner()->Name().rfind("GRB_DvData", 0), 0u) << in->ConnectedTo()->Owner()->Name();
  TFrameInfo seen;
  vc->OnFrameProgress = [&](forms::TObject*, const TFrameInfo& i) { seen = i; };
  e.Player().SeekPlayer(kSecond / 5);
  e.Player().PlayerPeriodicWork();
  EXPECT_EQ(seen.FrameNumber, 6);
  EXPECT_TRUE(seen.DVDateValid);
  EXPECT_EQ((std::vector<int32_t>{seen.DVYear, seen.DVMonth, seen.DVDay, seen.DVHour, seen.DVMinute, seen.DVSecond}),
            (std::vector<int32_t>{2024, 2, 29, 13, 45, 10}));
  vc->Stop();
  delete vc;
}

// A clip streamed over the network: the display is fed through a tee whose
// other output goes to the ASF writer, and a client on loopback reads the
// clip's frames as it plays.
TEST_F(VcPlayer, AClipPlaysToANetworkClientOnLoopback) {
  const std::string clip = TenSecondClip();
  TVidCap* vc = MakeControl();
  vc->Engine()->EndWorker();
  StreamToLoopback(vc);
  vc->SetAutoStartPlayer(false);
  vc->SetPlayerFileName(clip);
  vc->OpenPlayer();
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  for (const auto& l : log)
    if (l.severity != "INFO") ADD_FAILURE() << l.msg;
  ASSERT_NE(e.Recorder().AsfWriter(), nullptr);
  std::shared_ptr<mg::BaseFilter> tee;
  EXPECT_EQ(e.Graph().FilterGraph->FindFilterByName("Tee1", &tee), mg::S_OK);
  auto sink = std::dynamic_pointer_cast<mg::wm::NetworkSink>(e.Recorder().AsfNetworkSink());
  ASSERT_TRUE(sink);
  const int32_t port = vc->ASFNetworkPort();
  ASSERT_GT(port, 0);
  const std::string got = (dir_ / "got.asf").string();
  auto client = std::async(std::launch::async, [&] {
    return captest::Shell("curl -s -m 60 -o '" + got + "' http://127.0.0.1:" + std::to_string(port) + "/ ; echo $?");
  });
  ASSERT_TRUE(sink->WaitForClients(1, 30'000));
  // Opened paused, run, paused and run again: the client watches one
  // stream throughout, however the user starts and pauses the clip.
  vc->RunPlayer();
  ASSERT_EQ(e.GraphState(), gs_Running);
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < 20; ++i) {
      scheduler->Pump(1);
      DeliverGraphEvents(e);
    }
    if (run == 0) {
      vc->PausePlayer();
      ASSERT_EQ(e.GraphState(), gs_Paused);
      vc->RunPlayer();
      ASSERT_EQ(e.GraphState(), gs_Running);
    }
  }
  vc->Stop();
  EXPECT_EQ(client.get(), "0\n");
  const std::string frames = captest::Shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      got + "'");
  // 40 frames of a clip at 25 a second, on the profile's 15: about 24.
  EXPECT_GE(std::atoi(frames.c_str()), 20) << frames;
  delete vc;
}

// A periodic pass that comes later than a frame (a slow or busy machine)
// loses the frames that reach the grabber while one waits. The frame that
// waited is reported before the clip's end is announced: reported after
// it, it read as a frame shown since the end (the browser took the clip
// for stepped back and paused, and lit Stop). After the end only the last
// frame is reported: a clip is sought to it again, and a streamed clip,
// which cannot be sought to show it again, has its progress and track bar
// moved on to it.
TEST_F(VcPlayer, AFrameReportedLateComesBeforeTheEndAndOnlyTheLastFrameAfterIt) {
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "not streamed");
    TVidCap* vc = MakeControl();
    vc->Engine()->EndWorker();
    vc->SetFrameGrabber(fg_BothStreams);
    if (streamed) StreamToLoopback(vc);
    vc->SetAutoStartPlayer(false);
    trackBar = new forms::TTrackBar(form);
    trackBar->SetParent(form);
    vc->SetPlayerTrackBar(trackBar);
    std::vector<int32_t> numbers;
    size_t reportedAtEnd = 0;
    endOfStream = 0;
    vc->OnPlayerEndOfStream = [&](forms::TObject*) {
      ++endOfStream;
      reportedAtEnd = numbers.size();
    };
    vc->OnFrameProgress = [&](forms::TObject*, const TFrameInfo& i) { numbers.push_back(i.FrameNumber); };
    vc->SetPlayerFileName(TenSecondClip());
    vc->OpenPlayer();
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    vc->RunPlayer();
    ASSERT_EQ(e.GraphState(), gs_Running);
    // Frames 1 to 10 with a pass after each, then the rest with no pass in
    // between: the 11th waits, the others are shown but not reported.
    for (int i = 0; i < 10; ++i) {
      scheduler->Pump(1);
      DeliverGraphEvents(e);
      e.Player().PlayerPeriodicWork();
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 10);
    for (int i = 0; i < 400 && endOfStream == 0; ++i) {
      scheduler->Pump(1);
      DeliverGraphEvents(e);
    }
    ASSERT_EQ(endOfStream, 1);
    ASSERT_EQ(reportedAtEnd, numbers.size());
    EXPECT_EQ(numbers.back(), 11);
    for (int i = 0; i < 6; ++i) {
      while (e.RunNextTask()) {
      }
      e.Player().PlayerPeriodicWork();
    }
    EXPECT_EQ(e.GraphState(), gs_Paused);
    const std::vector<int32_t> after(numbers.begin() + static_cast<std::ptrdiff_t>(reportedAtEnd), numbers.end());
    ASSERT_FALSE(after.empty());
    for (const int32_t n : after) EXPECT_EQ(n, 250);
    EXPECT_EQ(e.CurrentFrameInfo().FrameNumber, 250);
    EXPECT_EQ(e.CurrentFrameInfo().FrameTime, 99'600'000);
    EXPECT_EQ(trackBar->Position(), 250);
    // Nothing more to report on the passes after.
    const size_t reported = numbers.size();
    e.Player().PlayerPeriodicWork();
    EXPECT_EQ(numbers.size(), reported);
    vc->Stop();
    delete vc;
  }
}

// A clip stopped while it runs, or while it is paused (the browser opens
// a clip paused and stops it on its first frame): the stop waits for the
// worker, and its repositioning for the periodic passes. Play given
// meanwhile (a slow machine shows the first frame before then) must play
// the clip from that frame, not be undone by the stop that was asked for
// before it; a Pause given after the Play still pauses.
TEST_F(VcPlayer, PlayGivenWhileAnEarlierStopIsUnderWayPlaysFromTheFirstFrame) {
  struct Case {
    const char* name;
    bool stopRunsFirst;  // the worker took the stop before Play came
    bool pauseAfter;
    bool running = true;  // the clip runs when it is stopped
  };
  for (const Case c :
       {Case{"play before the stop ran", false, false}, Case{"play before the passes", true, false},
        Case{"play, then pause", false, true}, Case{"paused, play before the stop ran", false, false, false},
        Case{"paused, play, then pause", false, true, false}}) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = MakeControl();
    vc->Engine()->EndWorker();
    vc->SetFrameGrabber(fg_BothStreams);
    vc->SetAutoStartPlayer(c.running);
    vc->SetPlayerFileName(TenSecondClip());
    vc->OpenPlayer();
    TVcEngine& e = *vc->Engine();
    ASSERT_EQ(e.State(), es_PlayerOpen);
    ASSERT_EQ(e.GraphState(), c.running ? gs_Running : gs_Paused);
    scheduler->Pump(10);
    DeliverGraphEvents(e);
    vc->StopPlayer();
    if (c.stopRunsFirst) {
      while (e.RunNextTask()) {
      }
    }
    vc->RunPlayer();
    if (c.pauseAfter) vc->PausePlayer();
    while (e.RunNextTask()) {
    }
    e.Player().PlayerPeriodicWork();  // pauses for the repositioning
    e.Player().PlayerPeriodicWork();  // on the first frame
    EXPECT_EQ(e.GraphState(), c.pauseAfter ? gs_Paused : gs_Running);
    EXPECT_EQ(Position(e), 0);
    EXPECT_EQ(e.Player().RepositionRequest(), 0);
    if (!c.pauseAfter) {
      // Frames go on from there.
      scheduler->Pump(5);
      DeliverGraphEvents(e);
      EXPECT_GT(Position(e), 0);
    }
    vc->Stop();
    delete vc;
  }
}

// The browser's opening lets a clip start and stops it on its first frame.
// On a slow machine that first run may reach the clip's end before the
// stop is carried out, its end still unhandled: Play then plays the clip
// from the first frame on, and that old end neither pauses it nor is
// announced.
TEST_F(VcPlayer, AnEndReportedBeforeARunDoesNotEndThatRun) {
  TVidCap* vc = MakeControl();
  vc->Engine()->EndWorker();
  vc->SetFrameGrabber(fg_BothStreams);
  vc->SetAutoStartPlayer(true);
  vc->OnPlayerEndOfStream = [this](forms::TObject*) { ++endOfStream; };
  vc->SetPlayerFileName(TenSecondClip());
  vc->OpenPlayer();
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.GraphState(), gs_Running);
  scheduler->Pump(400);  // to the end; its report waits in the graph
  vc->StopPlayer();
  vc->RunPlayer();
  while (e.RunNextTask()) {
  }
  e.Player().PlayerPeriodicWork();  // pauses for the stop's repositioning
  e.Player().PlayerPeriodicWork();  // on the first frame, and runs on
  ASSERT_EQ(e.GraphState(), gs_Running);
  scheduler->Pump(3);
  DeliverGraphEvents(e);
  e.Player().PlayerPeriodicWork();
  EXPECT_EQ(e.GraphState(), gs_Running);
  EXPECT_EQ(endOfStream, 0);
  EXPECT_FALSE(e.Player().AtEnd());
  EXPECT_GT(Position(e), 0);
  // The run's own end is still announced.
  for (int i = 0; i < 400 && endOfStream == 0; ++i) {
    scheduler->Pump(1);
    DeliverGraphEvents(e);
  }
  EXPECT_EQ(endOfStream, 1);
  vc->Stop();
  delete vc;
}

// A sound file played where a clip played before: the panel shows no video
// display, so it paints itself while the graph runs. Skipping that left the
// clip's last picture in the panel for as long as the sound played.
TEST_F(VcPlayer, APanelPlayingASoundPaintsOverThePictureLeftInIt) {
  const std::string file = (dir_ / "tone.wmv").string();
  ASSERT_TRUE(mg::fftest::MakeClip(file, "-f lavfi -i sine=frequency=440:duration=3 -c:a wmav2 -f asf"));
  form->Show();
  TVidCap* vc = Open(file);
  // A colour of its own, which neither the screen nor the form shows.
  const win::COLORREF own = win::RGB(20, 40, 160);
  vc->SetColor(static_cast<forms::TColor>(own));
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_PlayerOpen);
  for (const auto& l : log) ADD_FAILURE() << l.msg;
  const win::HWND panel = vc->Handle();
  win::UpdateWindow(panel);
  win::POINT middle{vc->Width() / 2, vc->Height() / 2};
  win::ClientToScreen(panel, &middle);
  ASSERT_EQ(win::GetScreenPixel(middle.x, middle.y), own);
  vc->RunPlayer();
  RunPasses(e, 3);
  ASSERT_EQ(e.GraphState(), gs_Running);
  // The picture of the clip before, still on the screen.
  const win::COLORREF green = win::RGB(30, 200, 90);
  win::HDC dc = win::GetDC(panel);
  win::HBRUSH brush = win::CreateSolidBrush(green);
  const win::RECT all{0, 0, vc->Width(), vc->Height()};
  win::FillRect(dc, &all, brush);
  win::DeleteObject(brush);
  win::ReleaseDC(panel, dc);
  ASSERT_EQ(win::GetScreenPixel(middle.x, middle.y), green);
  win::InvalidateRect(panel, nullptr, win::TRUE);
  win::UpdateWindow(panel);
  EXPECT_EQ(win::GetScreenPixel(middle.x, middle.y), own);
  vc->Stop();
  delete vc;
}
