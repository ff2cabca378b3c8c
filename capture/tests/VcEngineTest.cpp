/*
 * Drives the capture engine through its own interface, without a real device: staging calls force
 * the engine, graph and latched states, and a scripted media control stands in for the graph and
 * counts its runs and stops. The tests then check what the engine reports in the log, what it
 * traces and which state it ends in. They follow its working cycle: checks before an operation,
 * latching the settings, running the graph, and tearing it down. Links between master and slave
 * engines and the return of unused recording numbers are covered too.
 */
#include "platform/win/Dc.h"
#include "capture/VcEngine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "capture/VcDeviceManager.h"
#include "capture/tests/VidCapTestUtil.h"

using namespace capture;
using captest::LogEntry;

namespace {

class VcEngineTest : public captest::VidCapFixture {};

// Expected log entries hold the code, the severity and the text, so a test comparing them pins all
// three.
const LogEntry kNoDevice{e_no_video_device_selected, "ERROR", "no video device selected"};
const LogEntry kStopRecording{e_stop_recording_first, "ERROR", "first stop recording"};
const LogEntry kStopReencoding{e_reencoding, "ERROR", "first stop reencoding"};
const LogEntry kClosePlayer{e_stop_player_first, "ERROR", "first close player"};
const LogEntry kStopPreview{e_stop_preview_first, "ERROR", "first stop preview"};
const LogEntry kStartPreview{e_start_preview_first, "ERROR", "first start preview"};

// One call of the check, tried in all five engine states. `perState` is indexed by the state's
// number, so its lists must stay in the order of the enumeration; an empty list means the check
// passes in that state.
struct PreconditionCase {
  const char* name;
  TEngineStates allowed;
  bool deviceCheck;
  int32_t videoDevice;
  TVideoSource source;
  // Reports expected in each engine state (idle .. re-encoding).
  std::vector<std::vector<LogEntry>> perState;
};

TEST_F(VcEngineTest, PreconditionsReportEveryFailedCheckInEachState) {
  // In the last case neither the flag nor the source asks for a device, yet each state reports it
  // missing: having es_Recording among the allowed states is enough to require one. In preview the
  // same case gives two reports, the device first and then the preview to stop.
  const std::vector<PreconditionCase> cases = {
      {"start",
       {es_Idle, es_Preview, es_PlayerOpen},
       true,
       0,
       vs_VideoCaptureDevice,
       {{}, {}, {kStopRecording}, {}, {kStopReencoding}}},
      {"stop preview",
       {es_Preview},
       true,
       0,
       vs_VideoCaptureDevice,
       {{kStartPreview}, {}, {kStopRecording}, {kClosePlayer}, {kStopReencoding}}},
      {"refresh",
       {es_Idle, es_Preview},
       true,
       0,
       vs_VideoCaptureDevice,
       {{}, {}, {kStopRecording}, {kClosePlayer}, {kStopReencoding}}},
      {"idle only",
       {es_Idle},
       false,
       0,
       vs_VideoCaptureDevice,
       {{}, {kStopPreview}, {kStopRecording}, {kClosePlayer}, {kStopReencoding}}},
      // Without a device every check still runs, the device one first.
      {"stop preview, no device",
       {es_Preview},
       true,
       -1,
       vs_VideoCaptureDevice,
       {{kNoDevice, kStartPreview},
        {kNoDevice},
        {kNoDevice, kStopRecording},
        {kNoDevice, kClosePlayer},
        {kNoDevice, kStopReencoding}}},
      // The device check only matters for a capture source or a recording.
      {"preview of a file",
       {es_Idle, es_Preview},
       true,
       -1,
       vs_VideoFileOrURL,
       {{}, {}, {kStopRecording}, {kClosePlayer}, {kStopReencoding}}},
      {"preview without device check",
       {es_Idle, es_Preview},
       false,
       -1,
       vs_VideoCaptureDevice,
       {{}, {}, {kStopRecording}, {kClosePlayer}, {kStopReencoding}}},
      {"recording of a file",
       {es_Idle, es_Recording},
       false,
       -1,
       vs_VideoFileOrURL,
       {{kNoDevice}, {kNoDevice, kStopPreview}, {kNoDevice}, {kNoDevice, kClosePlayer}, {kNoDevice, kStopReencoding}}},
  };
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  for (const PreconditionCase& c : cases) {
    for (int32_t state = es_Idle; state <= es_Reencoding; ++state) {
      SCOPED_TRACE(std::string(c.name) + ", state " + std::to_string(state));
      // State, device and source are set anew for each combination, and the log is emptied, so no
      // report carries over from the state before.
      e.StageStateForTest(state);
      e.Settings().VideoDevice = c.videoDevice;
      e.Settings().VideoSource = c.source;
      log.clear();
      const bool passed = e.CheckPreconditions(c.allowed, SEV_ERROR, c.deviceCheck);
      EXPECT_EQ(log, c.perState[state]);
      // The result must agree with the log: the check returns true exactly when it reported
      // nothing.
      EXPECT_EQ(passed, c.perState[state].empty());
    }
  }
  e.StageStateForTest(es_Idle);
}

TEST_F(VcEngineTest, PreconditionSeverityReachesTheReport) {
  TVidCap* vc = MakeControl();
  vc->Engine()->StageStateForTest(es_Recording);
  EXPECT_FALSE(vc->Engine()->CheckPreconditions({es_Idle}, SEV_WARNING, false));
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_stop_recording_first, "WARNING", "first stop recording"}}));
  vc->Engine()->StageStateForTest(es_Idle);
}

// The result reads the other way round from CheckPreconditions: true means the index was refused.
TEST_F(VcEngineTest, CheckIndexRefusesEmptyListsAndIndexesPastTheEnd) {
  struct Case {
    int32_t index, count;
    bool refused;
    std::vector<LogEntry> reports;
  };
  // An empty list is tested first, so -1 of 0 reports no device rather than a bad index. With
  // three entries, 3 is the first index refused, while -1 passes without a report.
  const Case cases[] = {
      {0, 0, true, {{e_no_device_available, "INFO", "no video capture device available"}}},
      {-1, 0, true, {{e_no_device_available, "INFO", "no video capture device available"}}},
      {5, 3, true, {{e_index_out_of_range, "ERROR", "index of video capture device out of range"}}},
      {3, 3, true, {{e_index_out_of_range, "ERROR", "index of video capture device out of range"}}},
      {2, 3, false, {}},
      {-1, 3, false, {}},
  };
  TVidCap* vc = MakeControl();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
    log.clear();
    EXPECT_EQ(vc->Engine()->CheckIndex(c.index, c.count, "video capture device"), c.refused);
    EXPECT_EQ(log, c.reports);
  }
}

TEST_F(VcEngineTest, TeardownTracesItsStepsInOrder) {
  SetTraceOn();
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  // Even with no graph built, a teardown runs through all its steps. This list is also the base
  // for the second half of the test, where a graph adds one line.
  const std::vector<std::string> withoutGraph = {"begin clear",   "stopped",     "cleared",  "saved",
                                                 "interfaces cl", "all cleared", "end clear"};
  // The trace keeps growing, so the count taken before the call marks where its own lines begin.
  int from = TraceCount();
  e.ClearGraph(true);
  EXPECT_EQ(TraceTexts(from), withoutGraph);

  auto control = std::make_shared<captest::ScriptedControl>();
  // State, graph state and active flag are staged by hand to look like a running preview, so the
  // teardown has something to stop and to reset.
  e.Graph().MediaControl = control;
  e.StageStateForTest(es_Preview);
  e.StageGraphStateForTest(gs_Running);
  e.StageGraphActiveForTest(true);
  from = TraceCount();
  e.ClearGraph(true);
  std::vector<std::string> lines = TraceTexts(from);
  // Seven lines as before plus the stop of the graph, which must come right after the beginning
  // and before anything is released.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "begin clear");
  EXPECT_EQ(lines[1], "ch graph state stopped clear");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            std::vector<std::string>(withoutGraph.begin() + 1, withoutGraph.end()));
  EXPECT_EQ(control->stops, 1);
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(e.GraphState(), gs_Stopped);
  EXPECT_FALSE(e.GraphActive());
  EXPECT_EQ(e.Graph().MediaControl, nullptr);
}

// The argument decides whether the engine goes back to idle and drops its latched settings. The
// recording-started flag is cleared either way, so after ClearGraph(false) the engine can be in
// the recording state with no recording under way.
TEST_F(VcEngineTest, TeardownWithoutResetKeepsTheEngineState) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.StageStateForTest(es_Recording);
  e.StageSettingsLatchedForTest();
  e.SetRecordingStarted(true);
  e.ClearGraph(false);
  EXPECT_EQ(e.State(), es_Recording);
  EXPECT_TRUE(e.SettingsLatched());
  EXPECT_FALSE(e.RecordingStarted());
  e.ClearGraph(true);
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_FALSE(e.SettingsLatched());
}

TEST_F(VcEngineTest, MasterTeardownStopsItsSlaveGraphs) {
  SetTraceOn();
  TVidCap* master = MakeControl();
  TVidCap* slave = MakeControl();
  auto slaveControl = std::make_shared<captest::ScriptedControl>();
  // Role and link are separate: the role is a setting, while LinkSlave fills the numbered slot
  // through which the master reaches the other engine.
  master->Engine()->Settings().MultiplexedRole = mr_MultiplexedMaster;
  master->Engine()->LinkSlave(0, slave->Engine());
  slave->Engine()->Graph().MediaControl = slaveControl;
  const int from = TraceCount();
  master->Engine()->ClearGraph(true);
  EXPECT_EQ(slaveControl->stops, 1);
  const auto lines = TraceTexts(from);
  // Only the end of the line is compared, and its position is left open, because the teardown
  // traces the master's own steps as well.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& s) { return s.ends_with("ch graph state stopped clearslaver"); }),
            lines.end());
  // Freeing the slave unlinks it from its master.
  delete slave;
  EXPECT_EQ(master->Engine()->Slave(0), nullptr);
}

// Freeing either side of a multiplexed link leaves no engine pointing at
// the one that went; the links of the others stay.
TEST_F(VcEngineTest, FreeingAMultiplexedControlLeavesNoLinkToIt) {
  for (const bool freeMaster : {true, false}) {
    SCOPED_TRACE(freeMaster ? "master freed" : "slave freed");
    TVidCap* master = MakeControl();
    TVidCap* slave0 = MakeControl();
    TVidCap* slave3 = MakeControl();
    // Slots 0 and 3 leave a gap between them, so clearing the links must not stop at the first
    // empty slot.
    master->Engine()->LinkSlave(0, slave0->Engine());
    master->Engine()->LinkSlave(3, slave3->Engine());
    if (freeMaster) {
      delete master;
      EXPECT_EQ(slave0->Engine()->Master(), nullptr);
      EXPECT_EQ(slave3->Engine()->Master(), nullptr);
      delete slave3;
    } else {
      // Freeing one slave empties only its own slot; slot 0 and the way back from that slave to
      // the master must survive until the master itself goes.
      delete slave3;
      EXPECT_EQ(master->Engine()->Slave(3), nullptr);
      EXPECT_EQ(master->Engine()->Slave(0), slave0->Engine());
      EXPECT_EQ(slave0->Engine()->Master(), master->Engine());
      delete master;
      EXPECT_EQ(slave0->Engine()->Master(), nullptr);
    }
    delete slave0;
  }
}

TEST_F(VcEngineTest, GraphRunIsRetriedOnceAndAFailedRunIsNotCountedAsRunning) {
  struct Case {
    // Results handed out to successive runs. Their number is also the number of runs expected: one
    // success needs one run, and after a failure there is exactly one more, whatever it returns.
    std::deque<mg::HRESULT> runs;
    bool ok;
    const char* trace;
  };
  const Case cases[] = {
      {{mg::S_OK}, true, nullptr},
      {{mg::E_FAIL, mg::S_OK}, true, "successfully restarted bprev"},
      {{mg::E_FAIL, mg::E_FAIL}, false, "ERROR: failed to run bprev"},
  };
  SetTraceOn();
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  for (const Case& c : cases) {
    auto control = std::make_shared<captest::ScriptedControl>();
    control->runResults = c.runs;
    e.Graph().MediaControl = control;
    // The case before may have left the graph running. Starting from stopped lets the last case
    // show that two failed runs leave it stopped and inactive.
    e.StageGraphStateForTest(gs_Stopped);
    const int from = TraceCount();
    EXPECT_EQ(e.SetGraphState(gs_Running, "bprev"), c.ok);
    EXPECT_EQ(e.GraphState(), c.ok ? gs_Running : gs_Stopped);
    EXPECT_EQ(e.GraphActive(), c.ok);
    EXPECT_EQ(control->runs, static_cast<int>(c.runs.size()));
    const auto lines = TraceTexts(from);
    // Only the last trace line is checked, since a retry may trace more before it. The plain
    // success has no expected text and makes no claim about the trace.
    if (c.trace) {
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(lines.back().ends_with(c.trace)) << lines.back();
    }
  }
  e.Graph().MediaControl.reset();
}

TEST_F(VcEngineTest, PauseMarksTheGraphActiveAndRemembersTheRenderer) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  EXPECT_FALSE(e.SetGraphState(gs_Paused, "ppg"));  // no graph: nothing happens
  EXPECT_FALSE(e.GraphActive());
  e.Graph().MediaControl = std::make_shared<captest::ScriptedControl>();
  // The renderer is written straight into the latched settings because no latch runs here;
  // PausedWithVMR7 has to follow that copy when the graph is paused.
  e.StageLatchedForTest().VideoRenderer = vr_VMR7;
  EXPECT_TRUE(e.SetGraphState(gs_Paused, "ppg"));
  EXPECT_EQ(e.GraphState(), gs_Paused);
  EXPECT_TRUE(e.GraphActive());
  EXPECT_TRUE(e.PausedWithVMR7());
  // Stopping clears the active flag that pausing had set, so a paused graph counts as active but a
  // stopped one does not.
  EXPECT_TRUE(e.SetGraphState(gs_Stopped, "x"));
  EXPECT_FALSE(e.GraphActive());
  e.Graph().MediaControl.reset();
}

TEST_F(VcEngineTest, ARecordingWhoseGraphDoesNotRunNeverStarts) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  auto control = std::make_shared<captest::ScriptedControl>();
  // Two failures are needed, as a failed run is tried once more; with a single one the second
  // attempt would succeed and the recording would start.
  control->runResults = {mg::E_FAIL, mg::E_FAIL};
  // The program runs a graph and tears it down inside the worker's cycle
  // (a task, the synchronized start), never beside a cycle running on the
  // worker thread; the test does the same.
  ASSERT_NE(e.Worker(), nullptr);
  e.Worker()->EnterCycle();
  // Leaves the cycle when the test's scope ends, which is after the closing ClearGraph, so the
  // teardown still runs inside the cycle.
  struct LeaveCycle {
    TTaskThread& Worker;
    ~LeaveCycle() { Worker.LeaveCycle(); }
  } leave{*e.Worker()};
  e.Graph().MediaControl = control;
  e.StageStateForTest(es_Recording);
  // The engine is already in the recording state, but that alone does not start the recording: the
  // flag and the sync start value 5 appear only once the graph has really run.
  EXPECT_FALSE(e.ActivateGraph());
  EXPECT_FALSE(e.RecordingStarted());
  EXPECT_NE(e.SyncStartState(), 5);
  // With no scripted results left the control's runs succeed, so the same engine can be activated
  // again after the failure.
  control->runResults = {};
  EXPECT_TRUE(e.ActivateGraph());
  EXPECT_TRUE(e.RecordingStarted());
  EXPECT_EQ(e.SyncStartState(), 5);
  e.ClearGraph(true);
}

TEST_F(VcEngineTest, LatchRefusesRecordingOnMotionWithoutAvi) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.Settings().RecordingOnMotion_Enabled = true;
  e.Settings().RecordingMethod = rm_ASF;
  // Asks for a held recording on purpose, so that the end of the test can show the latch
  // overriding it in its own copy.
  e.Settings().HoldRecording = true;
  EXPECT_FALSE(e.LatchSettings(false));
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_recording_on_motion_failed, "ERROR",
                                         "recording on motion not compatible with ASF, change to RecordingMethod = "
                                         "rm_AVI"}}));
  // A refusal here leaves nothing latched, unlike the slave whose master is not running, where the
  // latch completes although it returns false.
  EXPECT_FALSE(e.SettingsLatched());

  e.Settings().RecordingMethod = rm_AVI;
  EXPECT_TRUE(e.LatchSettings(false));
  EXPECT_TRUE(e.SettingsLatched());
  // Recording on motion pauses the recording itself and never holds it.
  EXPECT_TRUE(e.Latched().RecordingCanPause);
  EXPECT_FALSE(e.Latched().HoldRecording);
}

// Settings is the live set that callers change, Latched the copy a run works from. BurstCount goes
// from 7 to 9 after the latch, and the copy must still say 7.
TEST_F(VcEngineTest, LatchCopiesSettingsAndSetterChangesWaitForTheNextLatch) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.Settings().FrameGrabber = fg_BothStreams;
  e.Settings().BurstCount = 7;
  e.Settings().AudioRecording = true;
  ASSERT_TRUE(e.LatchSettings(false));
  e.Settings().BurstCount = 9;
  EXPECT_EQ(e.Latched().FrameGrabber, fg_BothStreams);
  EXPECT_EQ(e.Latched().BurstCount, 7);
  EXPECT_TRUE(e.Latched().AudioRecording);
  EXPECT_EQ(e.ChosenVideoSubtype(), -1);
  EXPECT_TRUE(e.IncludeVideo());
}

TEST_F(VcEngineTest, LatchChoosesTheGrabberPixelFormat) {
  struct Case {
    const char* name;
    TFrameGrabber grabber;
    TFrameGrabberRGBFormat format;
    bool motion;
    int32_t brightness;
    TVideoRotation rotation;
    TFrameGrabberRGBFormat expected;
  };
  // Motion detection, brightness and a quarter turn each force RGB32, even over an asked RGB565. A
  // half turn keeps width and height and so leaves RGB24 alone. A disabled grabber outranks all of
  // this: with RGB24 asked and motion on, the result is still the default.
  const Case cases[] = {
      {"default", fg_PreviewStream, fgf_Default, false, 0, rt_0_deg, fgf_Default},
      {"asked format", fg_PreviewStream, fgf_RGB565, false, 0, rt_0_deg, fgf_RGB565},
      {"motion needs RGB", fg_PreviewStream, fgf_RGB565, true, 0, rt_0_deg, fgf_RGB32},
      {"colour processing", fg_PreviewStream, fgf_Default, false, 10, rt_0_deg, fgf_RGB32},
      {"quarter turn", fg_PreviewStream, fgf_Default, false, 0, rt_90_deg_mirror, fgf_RGB32},
      {"half turn is no geometry", fg_PreviewStream, fgf_RGB24, false, 0, rt_180_deg, fgf_RGB24},
      {"grabber off", fg_Disabled, fgf_RGB24, true, 0, rt_0_deg, fgf_Default},
  };
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.Settings().FrameGrabber = c.grabber;
    e.Settings().FrameGrabberRGBFormat = c.format;
    e.Settings().MotionDetector_Enabled = c.motion;
    e.Settings().VideoProcessing_Brightness = c.brightness;
    e.Settings().VideoProcessing_Rotation = c.rotation;
    EXPECT_TRUE(e.LatchSettings(false));
    EXPECT_EQ(e.EffectivePixelFormat(), c.expected);
  }
}

// The subtype asked of the device for processing follows the display's
// depth; an asked format picks by its own preference; otherwise the selected
// subtype names the format.
TEST_F(VcEngineTest, LatchChoosesTheSubtypeByTheDisplaysDepth) {
  // `selected` and `chosen` are indexes into `subtypes`. A chosen index of -1 means the latch
  // picked no subtype of its own.
  struct Case {
    const char* name;
    int depth;
    std::vector<const char*> subtypes;
    bool motion;
    TFrameGrabberRGBFormat asked;
    int32_t selected;
    int32_t chosen;
    TFrameGrabberRGBFormat format;
  };
  // Subtype and pixel format are decided separately and may differ. On a 24-bit display offering
  // only YUY2 and RGB32, motion picks RGB32 at index 1 while the format stays RGB24. Asking for
  // RGB565 likewise picks RGB32 at index 2 but keeps RGB565 as the format. Without motion or an
  // asked format nothing is chosen: a selected RGB24 names the format even on a 32-bit display,
  // and YUY2 falls back to the display's depth.
  const Case cases[] = {
      {"24-bit display", 24, {"YUY2", "RGB24", "RGB32"}, true, fgf_Default, 0, 1, fgf_RGB24},
      {"32-bit display", 32, {"YUY2", "RGB24", "RGB32"}, true, fgf_Default, 0, 2, fgf_RGB32},
      {"16-bit display", 16, {"YUY2", "RGB555", "RGB565"}, true, fgf_Default, 0, 2, fgf_RGB32},
      {"24-bit display without RGB24", 24, {"YUY2", "RGB32"}, true, fgf_Default, 0, 1, fgf_RGB24},
      {"asked 32 bits beats the display", 24, {"YUY2", "RGB24", "RGB32"}, true, fgf_RGB32, 0, 2, fgf_RGB32},
      {"no RGB subtype", 32, {"YUY2", "MJPG"}, true, fgf_Default, 0, -1, fgf_RGB32},
      {"asked format's preference", 24, {"YUY2", "RGB24", "RGB32"}, false, fgf_RGB565, 0, 2, fgf_RGB565},
      {"selected RGB24", 32, {"YUY2", "RGB24"}, false, fgf_Default, 1, -1, fgf_RGB24},
      {"selected YUY2 on 24 bits", 24, {"YUY2", "RGB24"}, false, fgf_Default, 0, -1, fgf_RGB24},
      {"selected YUY2 on 32 bits", 32, {"YUY2", "RGB24"}, false, fgf_Default, 0, -1, fgf_RGB32},
  };
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  e.Settings().FrameGrabber = fg_PreviewStream;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::SetScreenBitsPerPixel(c.depth);
    // The list must be emptied first, or the entries of the case before would shift the indexes.
    e.Settings().Sel.VideoSubtypes.Clear();
    for (const char* s : c.subtypes) e.Settings().Sel.VideoSubtypes.Add(s);
    // The selected subtype is kept with the device's settings, apart from the general ones, so
    // both have to be set before the latch.
    e.DeviceSettings().Video[vds_VideoSubtype].IntValue = c.selected;
    e.Settings().MotionDetector_Enabled = c.motion;
    e.Settings().FrameGrabberRGBFormat = c.asked;
    EXPECT_TRUE(e.LatchSettings(false));
    EXPECT_EQ(e.ChosenVideoSubtype(), c.chosen);
    EXPECT_EQ(e.EffectivePixelFormat(), c.format);
  }
  // The depth is set outside the control and would outlast it, so it is put back for the tests
  // that follow.
  win::SetScreenBitsPerPixel(0);
}

TEST_F(VcEngineTest, SlaveLatchNeedsARunningMaster) {
  TVidCap* master = MakeControl();
  TVidCap* slave = MakeControl();
  TVcEngine& s = *slave->Engine();
  s.Settings().MultiplexedRole = mr_MultiplexedSlave;
  master->Engine()->LinkSlave(0, &s);
  // The master is idle at this point, so it has no running format the slave could share.
  EXPECT_FALSE(s.LatchSettings(false));
  EXPECT_EQ(log.back(),
            (LogEntry{e_must_restart_master, "ERROR", "settings changed, the master component must be restarted"}));
  // The latch goes on all the same.
  EXPECT_TRUE(s.SettingsLatched());
  master->Engine()->StageStateForTest(es_Preview);
  // A running master hands its pixel format on: the slave asked for none itself and still ends
  // with RGB24.
  master->Engine()->StagePixelFormatForTest(fgf_RGB24);
  EXPECT_TRUE(s.LatchSettings(false));
  EXPECT_EQ(s.EffectivePixelFormat(), fgf_RGB24);
  master->Engine()->StageStateForTest(es_Idle);
  s.UnlinkMultiplexing();
}

TEST_F(VcEngineTest, RunCountersTakeThePeriod) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  struct Case {
    int32_t period, interval;
  };
  // 100 / period, to the nearest with halves to even.
  for (const Case& c : {Case{15, 7}, Case{8, 12}, Case{40, 2}, Case{200, 0}, Case{1, 100}}) {
    e.SetNotificationSleepTime(c.period);
    e.ResetRunCounters();
    EXPECT_EQ(e.Player().StepInterval(), c.interval) << c.period;
    EXPECT_EQ(e.Player().PausedRefreshCount(), 3);
  }
}

}  // namespace

namespace {

TEST_F(VcEngineTest, TeardownOfARecordingThatNeverStartedGivesItsNumberBack) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  TSyncManager* manager = SyncManager();
  ASSERT_NE(manager, nullptr);
  // Numbers are counted per key, and the manager hands out the key for this name; the engine finds
  // the counter again through SequenceKeyIndex.
  const int32_t key = manager->SequenceIndex("/videos/vg");
  const String file = (dir_ / "vg000007.avi").string();
  struct Case {
    const char* name;
    int32_t counter;
    bool started;
    String capture;
    int32_t counterAfter;
    bool fileKept;
  };
  // The recording holds number 7. It goes back, making the counter 6, only if it never started and
  // 7 is still the latest; at 8 a later recording depends on the count. The file is deleted only
  // when the capture wrote directly to the final path: with a separate ".rec" path the number
  // returns, but the file at the final path stays.
  const Case cases[] = {
      {"never started", 7, false, file, 6, false},
      {"a later recording took a number", 8, false, file, 8, true},
      {"started", 7, true, file, 7, true},
      {"written elsewhere first", 7, false, file + ".rec", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because the first teardown deletes it.
    std::ofstream(file) << "x";
    manager->SetSequenceCount(key, c.counter);
    e.StageStateForTest(es_Recording);
    e.Recorder().StageSequenceNumberForTest(7);
    e.SetRecordingStarted(c.started);
    e.Settings().Sel.SequenceKeyIndex = key;
    e.Settings().Sel.CaptureFilePath = c.capture;
    e.Settings().Sel.FinalRecordingPath = file;
    e.ClearGraph(true);
    EXPECT_EQ(manager->GetSequenceCount(key), c.counterAfter);
    EXPECT_EQ(std::filesystem::exists(file), c.fileKept);
    // The engine forgets the number in every case, whether it was given back or kept, so a later
    // teardown has none left to return.
    EXPECT_EQ(e.Recorder().SequenceNumber(), -1);
  }
}

}  // namespace
