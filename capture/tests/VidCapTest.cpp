/*
 * Exercises a capture control and its engine, checking engine state, log reports, trace lines and
 * events. The first group mostly sets engine state by hand through the Stage...ForTest calls, so a
 * refusal or a clean-up can be seen without building a graph. The second group installs a build
 * hook that hands the engine a scripted media control, so starts take the engine's own path while
 * the test picks what Run answers. In both, the fixture's OnLog handler fills `log`, which many
 * tests clear just before the call under test. Events are queued, so the tests that compare them
 * first advance the virtual clock and pump messages.
 */
#include "capture/VidCap.h"
#include "platform/forms/MsgDialogs.h"

#include <gtest/gtest.h>

#include "capture/tests/VidCapTestUtil.h"

using namespace capture;
using captest::LogEntry;

namespace {

// Adds nothing to the shared fixture except a suite name; modeRule stays at the fixture's
// UnderTest unless a test changes it.
class VidCapTest : public captest::VidCapFixture {};

TEST_F(VidCapTest, NewControlHasItsDefaults) {
  // MakeControl passes modeRule on when it sets the notification mode, so the rule has to be
  // chosen before the control is made.
  modeRule = captest::TModeRule::AsMade;
  TVidCap* vc = MakeControl();
  EXPECT_EQ(vc->Width(), 240);
  EXPECT_EQ(vc->Height(), 320);
  EXPECT_EQ(vc->Caption(), "");
  EXPECT_EQ(vc->BevelInner(), forms::bvNone);
  EXPECT_EQ(vc->BevelOuter(), forms::bvNone);
  EXPECT_EQ(vc->BorderWidth(), 0);
  EXPECT_EQ(vc->BorderStyle(), forms::bsSingle);
  EXPECT_FALSE(vc->FullRepaint());
  EXPECT_TRUE(vc->Constructed());
  const TVcEngine& e = *vc->Engine();
  EXPECT_TRUE(e.Initialized());
  EXPECT_FALSE(e.Destroying());
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_EQ(e.GraphState(), gs_Stopped);
  EXPECT_FALSE(e.GraphActive());
  EXPECT_FALSE(e.PreviewPending());
  EXPECT_EQ(e.BoundAudioDevice(), -1);
  EXPECT_EQ(e.AssociatedAudioDevice(), -1);
  EXPECT_GE(e.Settings().UniqueID, 0);
  // Two controls get distinct places in the device manager's list.
  EXPECT_NE(MakeControl()->Engine()->Settings().UniqueID, e.Settings().UniqueID);
  // A few published values whose defaults other code relies on.
  EXPECT_EQ(e.Settings().VideoDevice, 0);
  EXPECT_EQ(e.Settings().FrameGrabber, fg_PreviewStream);
  EXPECT_EQ(e.Settings().NotificationMethod, nm_Timer);
  EXPECT_EQ(e.Settings().NotificationSleepTime, -1);
  // A sleep time of -1 gives a period of 15, the same step by which Tick advances the clock in the
  // graph tests.
  EXPECT_EQ(e.NotificationPeriod(), 15);
  EXPECT_EQ(e.Settings().BurstCount, 3);
  EXPECT_EQ(e.Settings().AutoFilePrefix, "vg");
  // SetUp has already moved the current directory to this test's temporary folder, so the default
  // is compared with that folder and not with a fixed path.
  EXPECT_EQ(e.Settings().StoragePath, std::filesystem::current_path().string());
  EXPECT_EQ(e.Settings().Display.Left, 10);
  EXPECT_TRUE(e.Settings().Display.Active);
  EXPECT_EQ(e.Settings().DualDisplay.Left, 400);
  EXPECT_FALSE(e.Settings().DualDisplay.Active);
  EXPECT_FALSE(e.Settings().DualDisplay.Embedded);
}

// Pins sample enumerators to their numbers, so inserting or reordering one ahead of them fails
// here. Entries late in a list guard the most: with numbering by position, one new log type before
// e_reencoding would turn its 59 into 60.
TEST_F(VidCapTest, EnumeratedTypesKeepTheirOrdinals) {
  const std::pair<int, int> cases[] = {
      {adm_DeinterlaceVerticalHalfSizeDoubleRate, 5},
      {fn_DateTime, 1},
      {cm_CompressAfterRecording, 2},
      {ct_AudioVideo, 2},
      {dvDC, 3},
      {fs_NameDesc, 3},
      {fc_JpegFile, 2},
      {fg_Disabled, 3},
      {fgf_RGB565, 3},
      {fgf_RGB8, 5},
      {lg_Repeated, 2},
      {mr_MultiplexedSlave, 2},
      {ns_ASFStreamingToPublishingPoint, 2},
      {nm_Thread, 1},
      {rm_Stream, 2},
      {sc_AfterCompression, 4},
      {tf_Right, 2},
      {tpf_AudioRecording, 5},
      {di_FullSize, 2},
      {vr_StandardRenderer, 3},
      {vr_None, 4},
      {rt_270_deg_mirror, 7},
      {vs_VideoFromBitmaps, 4},
      {vs_ExternalSource, 5},
      {af_8000_8b_1ch, 1},
      {af_8000_16b_2ch, 4},
      {af_11025_8b_1ch, 5},
      {af_44100_16b_2ch, 24},
      {af_48000_16b_2ch, 28},
      {e_no_video_device_selected, 47},
      {e_reencoding, 59},
      {e_start_preview_first, 71},
      {e_trace_log, 80},
      {i_audio_device_associated_to_video_device, 87},
      {w_cannot_connect_thirdparty_filter, 99},
      {w_divx_codec_not_installed, 118},
      {kLogTypeCount, 119},
      {qe_Reinitializing, 21},
  };
  for (const auto& [value, ordinal] : cases) EXPECT_EQ(value, ordinal);
  // The ordinals would also fit a narrower type, so the storage size is checked separately.
  EXPECT_EQ(sizeof(TVideoRotation), 4u);
  EXPECT_EQ(sizeof(TLogType), 4u);
}

// Reports expected from refused calls, shared by several tests. LogEntry compares type, severity
// and text, so a change of wording fails as well.
const LogEntry kMustStopRecording{e_stop_recording_first, "ERROR", "first stop recording"};
const LogEntry kMustStopReencoding{e_reencoding, "ERROR", "first stop reencoding"};
const LogEntry kMustClosePlayer{e_stop_player_first, "ERROR", "first close player"};
const LogEntry kMustStartPreview{e_start_preview_first, "ERROR", "first start preview"};
const LogEntry kNotRecording{e_not_recording, "ERROR", "not recording"};

// The refusals of the start and stop methods in each engine state; a state
// without a refusal runs the method.
TEST_F(VidCapTest, StartAndStopMethodsRefuseAsTheStateTableSays) {
  enum Op { StartPreview, StartRecording, StopPreview, StopRecording };
  struct Case {
    Op op;
    const char* name;
    // Indexed by engine state from es_Idle to es_Reencoding, so a new state in that range needs
    // another entry in each row. An empty inner list means the method is allowed to run.
    // StopPreview, for example, is refused in the first state, runs in the second and is refused
    // in the other three.
    std::vector<std::vector<LogEntry>> perState;
  };
  const Case cases[] = {
      {StartPreview, "StartPreview", {{}, {}, {kMustStopRecording}, {}, {kMustStopReencoding}}},
      {StartRecording, "StartRecording", {{}, {}, {kMustStopRecording}, {}, {kMustStopReencoding}}},
      {StopPreview,
       "StopPreview",
       {{kMustStartPreview}, {}, {kMustStopRecording}, {kMustClosePlayer}, {kMustStopReencoding}}},
      {StopRecording, "StopRecording", {{kNotRecording}, {kNotRecording}, {}, {kNotRecording}, {kNotRecording}}},
  };
  PlugCameras(1);
  for (const Case& c : cases) {
    for (int32_t state = es_Idle; state <= es_Reencoding; ++state) {
      SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
      // A fresh control for each pair of method and state keeps what one call leaves behind out of
      // the next.
      TVidCap* vc = MakeControl();
      TVcEngine& e = *vc->Engine();
      auto control = std::make_shared<captest::ScriptedControl>();
      e.Graph().MediaControl = control;
      e.StageStateForTest(state);
      // The idle row claims no active graph and the others do, so an accepted stop has something
      // to bring down.
      e.StageGraphActiveForTest(state != es_Idle);
      // The refusals are compared with the whole log, so reports made while the control was
      // created or staged must be gone first.
      log.clear();
      bool result = false;
      switch (c.op) {
        case StartPreview: result = vc->StartPreview(); break;
        case StartRecording: result = vc->StartRecording(); break;
        case StopPreview: vc->StopPreview(); break;
        case StopRecording: vc->StopRecording(); break;
      }
      const std::vector<LogEntry>& refusals = c.perState[state];
      if (!refusals.empty()) {
        EXPECT_EQ(log, refusals);
        EXPECT_FALSE(result);
        EXPECT_EQ(e.State(), state) << "a refused call leaves what runs alone";
        EXPECT_EQ(control->stops, 0);
      } else {
        // An accepted start may still log for reasons of its own, so these refusals are ruled out
        // by type and the rest of the log is left open.
        for (const LogEntry& l : log) {
          EXPECT_NE(l.type, e_stop_recording_first);
          EXPECT_NE(l.type, e_reencoding);
          EXPECT_NE(l.type, e_not_recording);
        }
        if (c.op == StopPreview || c.op == StopRecording) {
          EXPECT_TRUE(log.empty());
          EXPECT_EQ(e.State(), es_Idle);
          EXPECT_GE(control->stops, 1);
        }
      }
      // Deleting a control in a running state has effects of its own, covered by a separate test,
      // so the staged state goes back to idle first.
      e.StageStateForTest(es_Idle);
      delete vc;
    }
  }
}

TEST_F(VidCapTest, StopEndsWhatRunsAndReportsWhetherAnythingRan) {
  SetTraceOn();
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  // Making the control may already have written trace lines, so the idle stop is judged by the
  // difference and not by an empty trace.
  const int before = TraceCount();
  EXPECT_FALSE(vc->Stop());
  EXPECT_EQ(TraceCount(), before) << "an idle stop traces nothing";
  EXPECT_TRUE(log.empty());

  for (int32_t state = es_Preview; state <= es_Reencoding; ++state) {
    SCOPED_TRACE(state);
    auto control = std::make_shared<captest::ScriptedControl>();
    e.Graph().MediaControl = control;
    e.StageStateForTest(state);
    // State, graph state and the pending preview all start from non-idle values, because the test
    // expects Stop to reset all three.
    e.StageGraphStateForTest(gs_Running);
    e.StageGraphActiveForTest(true);
    e.StagePreviewPendingForTest(true);
    EXPECT_TRUE(vc->Stop());
    EXPECT_EQ(e.State(), es_Idle);
    EXPECT_EQ(e.GraphState(), gs_Stopped);
    EXPECT_FALSE(e.PreviewPending());
    EXPECT_EQ(control->stops, 1);
    // A second stop finds the engine idle.
    EXPECT_FALSE(vc->Stop());
    // From idle this is refused with a not-recording report and must not reach the media control
    // again, so its count stays at 1.
    vc->StopRecording();
    EXPECT_EQ(control->stops, 1);
  }
  // The log is not cleared between passes, so it gathers the StopRecording refusals of the whole
  // loop. Any other type would mean that Stop itself had reported something.
  EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](const LogEntry& l) { return l.type == e_not_recording; }));
}

TEST_F(VidCapTest, StartPreviewChecksTheChosenDeviceFirst) {
  struct Case {
    int cameras;
    int32_t device;
    std::vector<LogEntry> reports;
  };
  // Three cameras have indices 0 to 2, so 5 is out of range. With no camera at all, index 0 is
  // reported as information about missing devices and not as a bad index, and -1 counts as no
  // selection even though cameras exist.
  const Case cases[] = {
      {3, 5, {{e_index_out_of_range, "ERROR", "index of video capture device out of range"}}},
      {0, 0, {{e_no_device_available, "INFO", "no video capture device available"}}},
      {3, -1, {{e_no_video_device_selected, "ERROR", "no video device selected"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + "/" + std::to_string(c.device));
    // Resetting drops the device lists, and PlugCameras rebuilds them only if they exist, so the
    // cameras are plugged in before the control is made.
    ResetComponent();
    PlugCameras(c.cameras);
    TVidCap* vc = MakeControl();
    vc->Engine()->Settings().VideoDevice = c.device;
    log.clear();
    EXPECT_FALSE(vc->StartPreview());
    EXPECT_EQ(log, c.reports);
    EXPECT_EQ(vc->Engine()->State(), es_Idle);
    delete vc;
    // PlugCameras adds to what the provider already holds, so leftover cameras would falsify the
    // next case's count.
    UnplugAll();
  }
}

TEST_F(VidCapTest, AFailedPreviewStartLeavesAPendingPreviewAndIdle) {
  PlugCameras(1);
  // No graph can be built for this device.
  SetGraphBuildHook([](TVcEngine&, int32_t) { return false; });
  TVidCap* vc = MakeControl();
  EXPECT_FALSE(vc->StartPreview());
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  // The request outlives the failure: the refresh test below shows that an idle engine with a
  // pending preview is refreshed. StopPreview withdraws the request.
  EXPECT_TRUE(vc->Engine()->PreviewPending());
  EXPECT_EQ(log.back(), (LogEntry{e_failed_to_start_preview, "ERROR", "failed to start preview"}));
  vc->StopPreview();
  EXPECT_FALSE(vc->Engine()->PreviewPending());

  log.clear();
  EXPECT_FALSE(vc->StartRecording());
  // No step said why: the failure names what could not be done.
  EXPECT_EQ(log.back(), (LogEntry{e_failed_to_start_recording, "ERROR",
                                  "failed to start Recording: the recording graph could not be built"}));
  // Unlike a failed preview, a failed recording leaves no pending request behind.
  EXPECT_FALSE(vc->Engine()->PreviewPending());
  EXPECT_FALSE(vc->Engine()->RecordingStarted());
}

TEST_F(VidCapTest, PreviewRefreshRestartsOnlyARunningOrPendingPreview) {
  PlugCameras(1);
  SetTraceOn();
  struct Case {
    const char* name;
    int32_t state;
    bool pending, autoRefresh;
    int32_t device;
    bool refreshes;
    std::vector<LogEntry> refusals;
  };
  // An idle engine refreshes when a preview is pending, automatic refresh is on and a device is
  // chosen; the rows that lack one of these do nothing and report nothing. A running preview
  // refreshes without the pending flag. Recording, an open player and re-encoding answer with the
  // report that names what must end first.
  const Case cases[] = {
      {"idle", es_Idle, false, true, 0, false, {}},
      {"idle, pending", es_Idle, true, true, 0, true, {}},
      {"pending, refresh off", es_Idle, true, false, 0, false, {}},
      {"pending, no device", es_Idle, true, true, -1, false, {}},
      {"previewing", es_Preview, false, true, 0, true, {}},
      {"recording", es_Recording, false, true, 0, false, {kMustStopRecording}},
      {"player", es_PlayerOpen, false, true, 0, false, {kMustClosePlayer}},
      {"re-encoding", es_Reencoding, false, true, 0, false, {kMustStopReencoding}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* vc = MakeControl();
    TVcEngine& e = *vc->Engine();
    e.StageStateForTest(c.state);
    e.StagePreviewPendingForTest(c.pending);
    e.Settings().AutoRefreshPreview = c.autoRefresh;
    e.Settings().VideoDevice = c.device;
    log.clear();
    const int from = TraceCount();
    // The text passed in comes back in the trace line, which is how a refresh is recognised here.
    // Tracing must therefore be on, and TraceTexts strips the colour prefix and the time so that
    // the whole line can be compared.
    e.RequestPreviewRefresh("dsfg");
    const auto lines = TraceTexts(from);
    const bool refreshed = std::find(lines.begin(), lines.end(), "REFRESHING PREVIEW FROM dsfg") != lines.end();
    EXPECT_EQ(refreshed, c.refreshes);
    if (!c.refreshes) {
      EXPECT_EQ(log, c.refusals);
      EXPECT_EQ(e.State(), c.state) << "nothing is rebuilt";
    }
    e.StageStateForTest(es_Idle);
    delete vc;
  }
}

TEST_F(VidCapTest, DestroyingARunningControlStopsItsGraphQuietly) {
  TVidCap* vc = MakeControl();
  TVcEngine& e = *vc->Engine();
  auto control = std::make_shared<captest::ScriptedControl>();
  e.Graph().MediaControl = control;
  e.StageStateForTest(es_Preview);
  e.StageGraphStateForTest(gs_Running);
  e.StageGraphActiveForTest(true);
  bool raised = false;
  // Both handlers write to a local flag, and the OnLog one replaces the fixture's recorder, so a
  // report during destruction is noticed too.
  vc->OnInactive = [&](TObject*) { raised = true; };
  vc->OnLog = [&](TObject*, TLogType, const String&, const String&) { raised = true; };
  // The test holds its own reference to the media control, so the stop count can still be read
  // once the engine is gone.
  delete vc;
  EXPECT_EQ(control->stops, 1);
  EXPECT_FALSE(raised);
}

TEST_F(VidCapTest, EventGuardsNeedAHandlerAWindowAndNoDestruction) {
  // Made without MakeControl, so it gets neither a parent nor a window handle.
  auto* windowless = new TVidCap(form);
  TVidCap* vc = MakeControl();
  const TEventNotification none;
  const TEventNotification some = [](TObject*) {};
  EXPECT_FALSE(vc->Engine()->CanRaiseEvent(none));
  EXPECT_TRUE(vc->Engine()->CanRaiseEvent(some));
  EXPECT_FALSE(windowless->Engine()->CanRaiseEvent(some));
  // The light check does without the window, but the staged destruction below shows that it still
  // refuses while the engine is being destroyed.
  EXPECT_TRUE(windowless->Engine()->CanRaiseEventLight(some));
  vc->Engine()->StageDestroyingForTest(true);
  EXPECT_FALSE(vc->Engine()->CanRaiseEvent(some));
  EXPECT_FALSE(vc->Engine()->CanRaiseEventLight(some));
  // The flag was staged on a live control, so it is cleared again before the real destruction.
  vc->Engine()->StageDestroyingForTest(false);
}

TEST_F(VidCapTest, PanelClicksComeBackAsTheControlsEvents) {
  TVidCap* vc = MakeControl();
  std::vector<std::string> seen;
  vc->OnClick = [&](TObject* s) { seen.push_back(s == vc ? "click" : "?"); };
  vc->OnMouseDown = [&](TObject*, int32_t w, forms::TMouseButton, forms::TShiftState, int32_t x, int32_t y) {
    seen.push_back("down " + std::to_string(w) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  // The control's own events hide the base class's events of the same name, so the qualified name
  // is needed to reach the ones that must be forwarded. Forwarding adds a leading number, -1 here,
  // and passes the position 5,6 through unchanged.
  vc->forms::TControl::OnMouseDown(vc, forms::mbLeft, {}, 5, 6);
  vc->forms::TControl::OnClick(vc);
  EXPECT_EQ(seen, (std::vector<std::string>{"down -1 5,6", "click"}));
}

}  // namespace

namespace {

// A graph builder that hands the engine a media control whose runs answer
// as scripted.
class VidCapGraphTest : public captest::VidCapFixture {
protected:
  // Hooks and camera are in place before the control is made, so nothing it does from construction
  // on can miss them.
  void SetUp() override {
    VidCapFixture::SetUp();
    // Tick runs the worker's cycles on the test's thread: timer mode.
    modeRule = captest::TModeRule::PinTimer;
    PlugCameras(1);
    // Binding finds the device's formats known.
    SetDiscoveryHooks({[](TVcEngine&) { return true; }, {}, {}, {}});
    // Notes the state a graph is wanted for, then supplies the shared media control. Returning
    // true reports the graph as built, which leaves the outcome of a start to what Run answers.
    SetGraphBuildHook([this](TVcEngine& e, int32_t target) {
      targets.push_back(target);
      e.Graph().MediaControl = control;
      return true;
    });
    vc = MakeControl();
    // Names are stored in order of arrival, so the tests check the sequence of events as well as
    // their presence.
    vc->OnPreviewStarted = [this](TObject*) { events.push_back("preview started"); };
    vc->OnRecordingStarted = [this](TObject*, const String&) { events.push_back("recording started"); };
    vc->OnRecordingCompleted = [this](TObject*, const String&, bool) { events.push_back("recording completed"); };
    vc->OnInactive = [this](TObject*) { events.push_back("inactive"); };
  }
  // Lets the worker's 15 ms timer run a few times.
  void Tick() {
    // Six steps of 15 ms make 90 ms of virtual time. Messages are pumped after each step because
    // advancing the clock alone does not run the message loop.
    for (int i = 0; i < 6; ++i) {
      clock.Advance(15);
      forms::Application->ProcessMessages();
    }
  }
  // Shared by the test and the engine's graph, so results can be queued before a start and counts
  // read after it.
  std::shared_ptr<captest::ScriptedControl> control = std::make_shared<captest::ScriptedControl>();
  std::vector<int32_t> targets;
  std::vector<std::string> events;
  TVidCap* vc = nullptr;
};

// The graph is running when StartPreview returns, but the event waits for the worker, so a caller
// cannot count on its handler having run by then.
TEST_F(VidCapGraphTest, PreviewRunsBeforeStartPreviewReturnsAndIsAnnouncedLater) {
  EXPECT_TRUE(vc->StartPreview());
  EXPECT_EQ(targets, std::vector<int32_t>{es_Preview});
  EXPECT_EQ(vc->Engine()->State(), es_Preview);
  EXPECT_EQ(vc->Engine()->GraphState(), gs_Running);
  EXPECT_TRUE(vc->Engine()->GraphActive());
  EXPECT_TRUE(events.empty()) << "the event is queued";
  Tick();
  EXPECT_EQ(events, std::vector<std::string>{"preview started"});

  events.clear();
  EXPECT_TRUE(vc->Stop());
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  Tick();
  EXPECT_EQ(events, std::vector<std::string>{"inactive"});
}

TEST_F(VidCapGraphTest, APreviewWhoseGraphWillNotRunIsAFailedStart) {
  // ScriptedControl answers S_OK once its queue is empty, so a single failure would let a second
  // Run within the same start succeed.
  control->runResults = {mg::E_FAIL, mg::E_FAIL};
  EXPECT_FALSE(vc->StartPreview());
  TVcEngine& e = *vc->Engine();
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_FALSE(e.GraphActive());
  EXPECT_EQ(e.GraphState(), gs_Stopped);
  EXPECT_TRUE(e.PreviewPending());
  EXPECT_EQ(log.back(), (LogEntry{e_failed_to_start_preview, "ERROR", "failed to start preview"}));
  Tick();
  EXPECT_TRUE(events.empty()) << "nothing was started, so nothing is announced";
  EXPECT_FALSE(vc->Stop()) << "and there is nothing to stop";
}

TEST_F(VidCapGraphTest, ARecordingWhoseGraphWillNotRunIsNeverAnnounced) {
  // The same control serves the second start below, so a failure not used up by the first one
  // would be answered there.
  control->runResults = {mg::E_FAIL, mg::E_FAIL};
  EXPECT_FALSE(vc->StartRecording());
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  EXPECT_FALSE(vc->Engine()->RecordingStarted());
  EXPECT_EQ(log.back(), (LogEntry{e_failed_to_start_recording, "ERROR",
                                  "failed to start Recording: the recording graph did not run"}));
  Tick();
  EXPECT_TRUE(events.empty());

  // The next start runs, and its recording is announced and completed.
  EXPECT_TRUE(vc->StartRecording());
  EXPECT_TRUE(vc->Engine()->RecordingStarted());
  vc->StopRecording();
  Tick();
  EXPECT_EQ(events, (std::vector<std::string>{"recording started", "recording completed", "inactive"}));
}

// A running preview survives every dialog kind: pages of the live graph
// leave it alone, the others (and unknown kinds) restart it, and a device
// dialog that needed a graph of its own brings it back.
TEST_F(VidCapGraphTest, DialogsLeaveARunningPreviewRunning) {
  // Counts the dialogs that really open and cancels them, so no dialog changes a setting.
  struct Cancel : forms::TDialogPresenter {
    int ShowDialog(forms::TCustomForm*) override {
      ++shown;
      return forms::mrCancel;
    }
    int shown = 0;
  } presenter;
  forms::SetDialogPresenter(&presenter);
  ASSERT_TRUE(vc->StartPreview());
  struct Case {
    int32_t kind;
    bool rebuilt;
  };
  // One preview lives through the whole loop, so each case also depends on the one before it
  // having left the preview running. Kinds 12, -1 and 0 add one entry to targets, while 7 and 10
  // add none.
  for (const Case c : {Case{12, true}, Case{-1, true}, Case{0, true}, Case{7, false}, Case{10, false}}) {
    SCOPED_TRACE(c.kind);
    const size_t before = targets.size();
    vc->ShowDialog(c.kind);
    EXPECT_EQ(vc->Engine()->State(), es_Preview);
    EXPECT_TRUE(vc->Engine()->GraphActive());
    EXPECT_EQ(targets.size(), before + (c.rebuilt ? 1u : 0u));
  }
  EXPECT_EQ(presenter.shown, 1) << "only the device pages had something to show";
  // The presenter is a local object, so it is uninstalled before it goes out of scope.
  forms::SetDialogPresenter(nullptr);
}

TEST_F(VidCapGraphTest, RefreshRebuildsARunningPreview) {
  ASSERT_TRUE(vc->StartPreview());
  // The setter itself asks for the refresh, so the hook sees a second preview build and the new
  // value becomes the latched one.
  vc->SetFrameGrabber(fg_BothStreams);
  EXPECT_EQ(targets, (std::vector<int32_t>{es_Preview, es_Preview}));
  EXPECT_EQ(vc->Engine()->Latched().FrameGrabber, fg_BothStreams);
  EXPECT_EQ(vc->Engine()->State(), es_Preview);
  // While recording, a refresh only reports.
  ASSERT_TRUE(vc->StartRecording());
  log.clear();
  vc->SetFrameGrabber(fg_CaptureStream);
  // Two preview builds and one recording build make three. The setter adds no fourth, and the
  // latched grabber stays at the value from the last preview rebuild.
  EXPECT_EQ(targets.size(), 3u);
  EXPECT_EQ(vc->Engine()->Latched().FrameGrabber, fg_BothStreams);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_stop_recording_first, "ERROR", "first stop recording"}}));
}

}  // namespace
