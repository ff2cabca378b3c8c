// The capture control's published properties: values its setters ignore,
// values they store, the refreshes they ask for, and the text-overlay
// template parser.
#include <gtest/gtest.h>

#include <functional>

#include "capture/VcProperties.h"
#include "capture/VidCap.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/win/Metrics.h"

using namespace capture;
using captest::LogEntry;

namespace {

// Fixture for the tests below, each of which starts with one plugged camera and a control that has
// just been made. Tests that stage an engine state put it back to idle, or clear the graph, before
// they end, so teardown does not meet a control that seems to be recording or previewing.
class VidCapPropertiesTest : public captest::VidCapFixture {
protected:
  // The camera is plugged before the control is made, so the control comes up with a device
  // already there. Tests that plug more must count this one too.
  void SetUp() override {
    VidCapFixture::SetUp();
    PlugCameras(1);
    vc = MakeControl();
  }
  TVidCap* vc = nullptr;
};

// One row of the setter table. The getter's result is widened to double so that integers, enums
// and ratios fit one table and one comparison. For a value the setter refuses, expected is the
// default of an untouched control; otherwise it is the value that was set.
struct SetterCase {
  const char* name;
  std::function<void(TVidCap&)> set;
  std::function<double(TVidCap&)> get;
  double expected;
};

// Builds a row from a property name by pasting Set##Prop for the setter and Prop for the getter,
// so both must exist under matching names. SETS(BurstCount, 0, 0) is traced as "BurstCount := 0".
// The lambdas capture nothing, so value can't refer to a local variable of the test.
#define SETS(Prop, value, expect)                                                                                  \
  SetterCase {                                                                                                     \
#Prop " := " #value,                                                                                           \
        [](TVidCap & v) { v.Set##Prop(value); }, [](TVidCap & v) { return static_cast<double>(v.Prop()); }, expect \
  }

// Rows probe the edges of each range. NotificationSleepTime takes 10000 but refuses 10001 and 0,
// which leaves its default of -1. Enum rows cast a number that the setter must refuse, and the
// default has to survive. Where -1 is itself legal it is stored: ASFVideoWidth goes from 320 to
// -1, while 0 leaves 320.
TEST_F(VidCapPropertiesTest, SettersIgnoreValuesOutOfTheirRangeAndStoreTheRest) {
  const SetterCase cases[] = {
      SETS(JPEGQuality, 0, 100),
      SETS(JPEGQuality, 101, 100),
      SETS(JPEGQuality, 1, 1),
      SETS(JPEGQuality, 100, 100),
      SETS(ASFAudioChannels, 3, -1),
      SETS(ASFAudioChannels, 2, 2),
      SETS(ASFAudioChannels, -1, -1),
      SETS(ASFAudioChannels, 0, -1),
      SETS(NotificationSleepTime, 0, -1),
      SETS(NotificationSleepTime, -2, -1),
      SETS(NotificationSleepTime, 10001, -1),
      SETS(NotificationSleepTime, 10000, 10000),
      SETS(NotificationSleepTime, -1, -1),
      SETS(BurstCount, -1, 3),
      SETS(BurstCount, 0, 0),
      SETS(BurstInterval, -1, 0),
      SETS(BurstInterval, 4, 4),
      SETS(PreviewZoomSize, 0, 100),
      SETS(PreviewZoomSize, 50, 50),
      SETS(VideoSource, static_cast<TVideoSource>(6), vs_VideoCaptureDevice),
      SETS(VideoSource, vs_ExternalSource, vs_ExternalSource),
      SETS(VideoRenderer, static_cast<TVideoRenderer>(5), vr_AutoSelect),
      SETS(AudioFormat, static_cast<TAudioFormat>(29), af_default),
      SETS(ASFVideoBitRate, 0, -1),
      SETS(ASFVideoBitRate, -2, -1),
      SETS(ASFVideoBitRate, 300000, 300000),
      SETS(ASFVideoWidth, 0, 320),
      SETS(ASFVideoWidth, -1, -1),
      SETS(ASFVideoHeight, -5, 240),
      SETS(ASFVideoQuality, -2, -1),
      SETS(ASFVideoQuality, 80, 80),
      SETS(ASFVideoMaxKeyFrameSpacing, -2, -1),
      SETS(ASFNetworkPort, -1, 0),
      SETS(ASFNetworkMaxUsers, -1, 5),
      SETS(PlayerFastSeekSpeedRatio, 0, 4),
      SETS(PlayerSpeedRatio, 0.0, 1.0),
      SETS(PlayerSpeedRatio, -1.0, 1.0),
      SETS(PlayerSpeedRatio, 0.5, 0.5),
      SETS(MotionDetector_ReduceCPULoad, 0, 1),
      SETS(MotionDetector_MaxDetectionsPerSecond, -0.5, 0),
      SETS(PreallocCapFileSizeInMB, 0, 100),
      SETS(RecordingOnMotion_NoMotionPauseDelayMs, -1, 2000),
      SETS(TextOverlay_Align, static_cast<TTextOverlayAlign>(3), tf_Left),
      SETS(PlayerDVSize, static_cast<TDVSize>(4), dvFull),
      SETS(SampleCapture_Video, static_cast<TSampleCapture>(5), sc_Disabled),
      SETS(SampleCapture_Audio, sc_AfterCompression, sc_AfterCompression),
      SETS(BurstType, static_cast<TFrameCaptureDest>(3), fc_TBitmap),
      SETS(JPEGPerformance, static_cast<forms::TJPEGPerformance>(2), forms::jpBestQuality),
      SETS(CompressionMode, static_cast<TCompressionMode>(3), cm_NoCompression),
      SETS(CompressionType, static_cast<TCompressionType>(-1), ct_Video),
      SETS(AutoFileName, static_cast<TAutoFileName>(2), fn_Sequential),
      SETS(FrameGrabber, static_cast<TFrameGrabber>(4), fg_PreviewStream),
      SETS(FrameGrabberRGBFormat, static_cast<TFrameGrabberRGBFormat>(6), fgf_Default),
      // Plain stores take anything.
      SETS(VideoCompression_KeyFrameRate, -7, -7),
      SETS(FrameCaptureZoomSize, 0, 0),
      SETS(ASFProfile, 12, 12),
      SETS(TextOverlay_Right, -3, -3),
  };
  // Each row gets its own control. On a shared one, a refused value would be compared with what an
  // earlier row stored instead of with the default.
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap fresh(form);
    c.set(fresh);
    EXPECT_EQ(c.get(fresh), c.expected);
  }
  EXPECT_TRUE(log.empty()) << "ignored values are ignored without a word";
}

// Each row runs one setter on a control staged as previewing and names the code expected in the
// refresh trace line. A null code means that no refresh may be asked for.
TEST_F(VidCapPropertiesTest, SettersOfLatchedSettingsAskForTheirRefresh) {
  struct Case {
    const char* code;
    std::function<void(TVidCap&)> set;
  };
  const Case cases[] = {
      {"dvrfr", [](TVidCap& v) { v.SetDVReduceFrameRate(true); }},
      {"prvpr", [](TVidCap& v) { v.SetVideoRenderer(vr_VMR9); }},
      {"scke", [](TVidCap& v) { v.SetColorKeyEnabled(true); }},
      {"dsfg", [](TVidCap& v) { v.SetFrameGrabber(fg_BothStreams); }},
      {"dsfgf", [](TVidCap& v) { v.SetFrameGrabberRGBFormat(fgf_RGB24); }},
      {"sfwo", [](TVidCap& v) { v.SetFrameCaptureWithoutOverlay(true); }},
      {"spr", [](TVidCap& v) { v.SetVideoProcessing_Rotation(rt_180_deg); }},
      {"spdi", [](TVidCap& v) { v.SetVideoProcessing_Deinterlacing(di_HalfSize); }},
      {"snstr", [](TVidCap& v) { v.SetNetworkStreaming(ns_ASFDirectNetworkStreaming); }},
      {"saf",
       [](TVidCap& v) {
         // The audio rows need a bound audio device. Without one the same SetAudioFormat call asks
         // for nothing, as a row further down checks.
         v.Engine()->StageBoundAudioDeviceForTest(0);
         v.SetAudioFormat(af_44100_16b_2ch);
       }},
      {"dsar",
       [](TVidCap& v) {
         v.Engine()->StageBoundAudioDeviceForTest(0);
         v.SetAudioDeviceRendering(true);
       }},
      {"dsfr", [](TVidCap& v) { v.SetFrameRate(25); }},
      {"vwn", [](TVidCap& v) { v.SetDualDisplay_Active(true); }},
      {"scf",
       [](TVidCap& v) {
         // Whether the motion detector needs a refresh depends on the pixel format in use, so the
         // row stages latched settings and a format first. RGB565 leads to a refresh; RGB32, in
         // the last row, does not.
         v.Engine()->StageSettingsLatchedForTest();
         v.Engine()->StagePixelFormatForTest(fgf_RGB565);
         v.SetMotionDetector_Enabled(true);
       }},
      // No refresh: the same value, a grabber that is off, no audio
      // device, full-size deinterlacing, a motion detector on RGB32.
      {nullptr, [](TVidCap& v) { v.SetFrameGrabber(fg_PreviewStream); }},
      {nullptr,
       [](TVidCap& v) {
         // Written straight into the settings, because going through SetFrameGrabber could trace a
         // refresh of its own and spoil the row.
         v.Engine()->Settings().FrameGrabber = fg_Disabled;
         v.SetFrameGrabberRGBFormat(fgf_RGB24);
       }},
      {nullptr, [](TVidCap& v) { v.SetAudioFormat(af_44100_16b_2ch); }},
      {nullptr, [](TVidCap& v) { v.SetVideoProcessing_Deinterlacing(di_FullSize); }},
      {nullptr, [](TVidCap& v) { v.SetFrameRate(29.97); }},
      {nullptr,
       [](TVidCap& v) {
         v.Engine()->StageSettingsLatchedForTest();
         v.Engine()->StagePixelFormatForTest(fgf_RGB32);
         v.SetMotionDetector_Enabled(true);
       }},
  };
  // The refreshes are observed only through trace lines, so tracing must be on before the first
  // row runs.
  SetTraceOn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "no refresh");
    TVidCap* v = MakeControl();
    // Only the state is staged; no preview graph is built here.
    v->Engine()->StageStateForTest(es_Preview);
    // Marks the end of the trace so far, so lines written while the control was made and staged
    // are not counted for this row.
    const int from = TraceCount();
    c.set(*v);
    std::vector<std::string> refreshes;
    // rfind with position 0 matches only at the start of the line. The prefix is 24 characters
    // long, so substr(24) leaves just the code, such as "dvrfr".
    for (const std::string& l : TraceTexts(from))
      if (l.rfind("REFRESHING PREVIEW FROM ", 0) == 0) refreshes.push_back(l.substr(24));
    // Comparing whole lists also catches a setter that asks twice or adds a second code.
    EXPECT_EQ(refreshes, c.code ? std::vector<std::string>{c.code} : std::vector<std::string>{});
    // Back to idle before the delete, so that the destructor does not run with a staged preview.
    v->Engine()->StageStateForTest(es_Idle);
    delete v;
  }
}

// The setter reports an error and leaves the recording state alone, yet still stores the value.
// The property reads the new grabber at once, while the latched copy keeps the old one.
TEST_F(VidCapPropertiesTest, RefreshWhileRecordingOnlyReportsAndTheValueWaits) {
  vc->Engine()->StageStateForTest(es_Recording);
  vc->SetFrameGrabber(fg_BothStreams);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_stop_recording_first, "ERROR", "first stop recording"}}));
  EXPECT_EQ(vc->Engine()->State(), es_Recording);
  EXPECT_EQ(vc->FrameGrabber(), fg_BothStreams);
  EXPECT_EQ(vc->Engine()->Latched().FrameGrabber, fg_PreviewStream);
  vc->Engine()->StageStateForTest(es_Idle);
}

TEST_F(VidCapPropertiesTest, SettersWithRulesOfTheirOwn) {
  TVcEngine& e = *vc->Engine();
  // The rate is kept as a whole number of hundredths, rounded to the nearest: 4.004 becomes 400
  // and reads back as 4.0, and 12.346 becomes 1235, where truncation would give 1234. A negative
  // rate leaves the stored 1235 alone.
  vc->SetMultiplexedSlaveFrameRate(4.004);
  EXPECT_EQ(e.Settings().MultiplexedSlaveFrameRate100, 400);
  EXPECT_EQ(vc->MultiplexedSlaveFrameRate(), 4.0);
  vc->SetMultiplexedSlaveFrameRate(12.346);
  EXPECT_EQ(e.Settings().MultiplexedSlaveFrameRate100, 1235);
  vc->SetMultiplexedSlaveFrameRate(-1);
  EXPECT_EQ(e.Settings().MultiplexedSlaveFrameRate100, 1235);

  // Index 3 is accepted and 4 is not. Writing past the end is ignored, and reading outside the
  // range gives -1, for negative indexes as well.
  vc->SetMultiplexedSlaveID(3, 17);
  vc->SetMultiplexedSlaveID(4, 18);
  EXPECT_EQ(vc->MultiplexedSlaveID(3), 17);
  EXPECT_EQ(vc->MultiplexedSlaveID(4), -1);
  EXPECT_EQ(vc->MultiplexedSlaveID(-1), -1);

  // The version can be assigned like other properties, but the assignment has no effect.
  vc->SetVersion("v9");
  EXPECT_EQ(vc->Version(), "v7.2 (build 7.2.4 rev n, March 14, 2005)");

  vc->SetPlayerForcedCodec("  xvid \t");
  EXPECT_EQ(vc->PlayerForcedCodec(), "xvid");

  // True is stored as -1, not 1, so code that reads the raw setting must test for non-zero. The
  // getter turns it back into a bool.
  vc->SetASFFixedFrameRate(true);
  EXPECT_EQ(e.Settings().ASFFixedFrameRate, -1);
  EXPECT_TRUE(vc->ASFFixedFrameRate());

  // Half-size deinterlacing counts as geometry processing and full size does not. The invalid
  // value 7 is tried while half size is set, to show that a refused value keeps the current one
  // and does not fall back to the default.
  vc->SetVideoProcessing_Deinterlacing(di_HalfSize);
  EXPECT_EQ(vc->VideoProcessing_Deinterlacing(), di_HalfSize);
  EXPECT_TRUE(e.GeometryProcessing());
  vc->SetVideoProcessing_Deinterlacing(static_cast<TVideoDeinterlacing>(7));
  EXPECT_EQ(vc->VideoProcessing_Deinterlacing(), di_HalfSize);
  vc->SetVideoProcessing_Deinterlacing(di_FullSize);
  EXPECT_EQ(vc->VideoProcessing_Deinterlacing(), di_FullSize);
  EXPECT_FALSE(e.GeometryProcessing());

  vc->SetVideoProcessing_Hue(5);
  EXPECT_TRUE(e.ColorProcessing());
  // Hue goes back to 0 first, so that the flip alone decides the next check.
  vc->SetVideoProcessing_Hue(0);
  vc->SetVideoProcessing_FlipVertical(true);
  EXPECT_FALSE(e.ColorProcessing()) << "flips are no colour processing";

  // A burst under way (one frame taken, the next one counted down)...
  vc->SetBurstCount(3);
  vc->SetBurstInterval(9);
  vc->SetBurstMode(true);
  // The first call takes a frame and leaves 2 of 3. The second takes none, and the countdown then
  // stands at 8 of the interval of 9. These are ASSERTs because the restart below shows nothing
  // unless a burst is really in progress.
  ASSERT_TRUE(e.Grabbing().ApplyBurstRule());
  ASSERT_FALSE(e.Grabbing().ApplyBurstRule());
  ASSERT_EQ(e.Grabbing().BurstCounters().Remaining, 2);
  ASSERT_EQ(e.Grabbing().BurstCounters().Countdown, 8);
  // ...starts again from the new settings when switched on.
  vc->SetBurstCount(5);
  vc->SetBurstInterval(2);
  // Burst mode is already on here, so setting it to true again must not be skipped as an unchanged
  // value: it is what reloads the counters.
  vc->SetBurstMode(true);
  EXPECT_EQ(e.Grabbing().BurstCounters().Remaining, 5);
  EXPECT_EQ(e.Grabbing().BurstCounters().Interval, 2);
  EXPECT_EQ(e.Grabbing().BurstCounters().Countdown, 0);

  vc->SetRecordingFileName("take1.avi");
  EXPECT_EQ(vc->RecordingFileName(), "take1.avi");
  // "RENEW" acts as a command, not as a file name: the stored name ends up empty.
  vc->SetRecordingFileName("RENEW");
  EXPECT_EQ(vc->RecordingFileName(), "");

  vc->SetBorderStyle(forms::bsNone);
  EXPECT_EQ(vc->BorderStyle(), forms::bsNone);
  EXPECT_EQ(e.Settings().Sel.BorderSize, 0);
  // Only bsNone and bsSingle take effect here. bsSizeable is ignored, so the border stays at
  // bsNone.
  vc->SetBorderStyle(forms::bsSizeable);
  EXPECT_EQ(vc->BorderStyle(), forms::bsNone);
  vc->SetBorderStyle(forms::bsSingle);
  // The border is twice the system's edge width, so an edge of 2 pixels gives 4. The expected
  // value is computed from the metric because it can differ between systems.
  EXPECT_EQ(e.Settings().Sel.BorderSize, 2 * win::GetSystemMetrics(win::SM_CXEDGE));
  // The qualified call reads the base panel's own property, to check that the style was handed on
  // to it as well as stored.
  EXPECT_EQ(vc->forms::TCustomPanel::BorderStyle(), forms::bsSingle);
  EXPECT_TRUE(log.empty());
}

// Embedding and full screen belong to one window at a time: turning either on for the dual display
// turns it off for the main one. Stay-on-top and width are kept per window.
TEST_F(VidCapPropertiesTest, VideoWindowsShareEmbeddingFullScreenAndVideoPort) {
  vc->SetDualDisplay_Embedded(true);
  EXPECT_TRUE(vc->DualDisplay_Embedded());
  EXPECT_FALSE(vc->Display_Embedded());
  vc->SetDisplay_FullScreen(true);
  vc->SetDualDisplay_FullScreen(true);
  EXPECT_FALSE(vc->Display_FullScreen());
  EXPECT_TRUE(vc->Display_VideoPortEnabled());
  vc->SetDualDisplay_VideoPortEnabled(false);
  EXPECT_TRUE(vc->Display_VideoPortEnabled()) << "switching off leaves the other window alone";
  vc->SetDisplay_StayOnTop(true);
  vc->SetDualDisplay_StayOnTop(true);
  EXPECT_TRUE(vc->Display_StayOnTop());
  vc->SetDualDisplay_Width(640);
  EXPECT_EQ(vc->DualDisplay_Width(), 640);
  EXPECT_EQ(vc->Display_Width(), 320);
}

// The text "vidcaplog" turns tracing on from two properties that treat it differently. As a file
// prefix it is swallowed and the old prefix stays; as a publishing point it is also stored.
TEST_F(VidCapPropertiesTest, TraceSwitches) {
  vc->SetAutoFilePrefix("take");
  EXPECT_EQ(vc->AutoFilePrefix(), "take");
  EXPECT_FALSE(TraceOn());
  vc->SetAutoFilePrefix("vidcaplog");
  EXPECT_TRUE(TraceOn());
  EXPECT_EQ(vc->AutoFilePrefix(), "take") << "the switch is no prefix";

  // Tracing is still on from the first half. Without the reset the next check would pass whatever
  // the setter did.
  ResetTraceForTests();
  vc->SetASFMediaServerPublishingPoint("vidcaplog");
  EXPECT_TRUE(TraceOn());
  EXPECT_EQ(vc->ASFMediaServerPublishingPoint(), "vidcaplog");
}

// Differs from a plain TComponent only in the class name it reports. That is enough for the
// control to take it as a saver, while the plain component is turned away.
class TPropertyPageSaverStub : public forms::TComponent {
public:
  using forms::TComponent::TComponent;
  String ClassName() const override { return "TPropertyPageSaverStub"; }
};

TEST_F(VidCapPropertiesTest, PropertyPageSaverTakesOnlyTheSaverAndForgetsItWhenFreed) {
  auto* other = new forms::TComponent(form);
  vc->SetPropertyPageSaver(other);
  EXPECT_EQ(vc->PropertyPageSaver(), nullptr);
  // Created without an owner because the test deletes it itself. The control must then drop its
  // pointer, or the property would hand out a freed object.
  auto* saver = new TPropertyPageSaverStub(nullptr);
  vc->SetPropertyPageSaver(saver);
  EXPECT_EQ(vc->PropertyPageSaver(), saver);
  delete saver;
  EXPECT_EQ(vc->PropertyPageSaver(), nullptr);
}

TEST_F(VidCapPropertiesTest, OverlaysAreDrawnWhenAnyOverlayIsOn) {
  TVcEngine& e = *vc->Engine();
  EXPECT_FALSE(e.Settings().Sel.OverlayActive);
  vc->SetTextOverlay_Enabled(true);
  EXPECT_TRUE(e.Settings().Sel.OverlayActive);
  vc->SetTextOverlay_Enabled(false);
  EXPECT_FALSE(e.Settings().Sel.OverlayActive);
  // Assigning a drawing handler is enough to make overlays active, with no separate switch.
  vc->SetOnFrameOverlayUsingDC([](TObject*, const TFrameInfo&, win::HDC) {});
  EXPECT_TRUE(e.Settings().Sel.OverlayActive);
  // The handler is removed first, so that the next check rests on the shape overlay alone.
  vc->SetOnFrameOverlayUsingDC(nullptr);
  vc->SetShapeOverlayEnabled(true);
  EXPECT_TRUE(e.Settings().Sel.OverlayActive);

  auto* shape = new forms::TPanel(form);
  shape->SetParent(form);
  // Handing a panel over as the overlay shape hides the panel itself on the form.
  vc->SetShapeOverlay(shape);
  EXPECT_FALSE(shape->Visible());
  EXPECT_EQ(vc->ShapeOverlay(), shape);

  forms::TFont font;
  font.SetName("DejaVu Serif");
  font.SetSize(31);
  // The setter copies the font's attributes into a font of the control's own, so the caller's
  // local font may go out of scope afterwards.
  vc->SetTextOverlay_Font(&font);
  EXPECT_NE(vc->TextOverlay_Font(), &font);
  EXPECT_EQ(vc->TextOverlay_Font()->Size(), 31);
  EXPECT_EQ(vc->TextOverlay_Font()->Name(), "DejaVu Serif");
}

TEST_F(VidCapPropertiesTest, OverlayFontStartsAsTheControlsFontInItsOwnColour) {
  EXPECT_EQ(vc->TextOverlay_Font()->Color(), 0xFFFF00);
  EXPECT_EQ(vc->TextOverlay_Font()->Name(), vc->Font()->Name());
  EXPECT_EQ(vc->TextOverlay_Font()->Size(), vc->Font()->Size());
}

TEST_F(VidCapPropertiesTest, RecordingMethodChangedWhileRecordingShowsABox) {
  captest::RecordingPresenter boxes;
  // Declared after boxes, so it is destroyed first and the presenter outlives its registration.
  forms::ScopedMessageBoxPresenter scope(&boxes);
  vc->SetRecordingMethod(rm_ASF);
  EXPECT_TRUE(boxes.boxes.empty());
  vc->Engine()->StageStateForTest(es_Recording);
  vc->SetRecordingMethod(rm_ASF);
  EXPECT_TRUE(boxes.boxes.empty()) << "an unchanged value does nothing";
  // The new method is stored even though a recording is in progress. The user is told through both
  // a message box and a logged warning, and the recording is not restarted by the setter.
  vc->SetRecordingMethod(rm_AVI);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Recording needs to be restarted");
  EXPECT_EQ(boxes.boxes[0].caption, forms::Application->Title());
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_graph_must_be_restarted, "WARNING", "Recording needs to be restarted"}}));
  EXPECT_EQ(vc->RecordingMethod(), rm_AVI);
  vc->Engine()->StageStateForTest(es_Idle);
}

// The warning appears only when audio rendering is switched on while the speed ratio is below 1;
// switching it off at 0.5 stays silent. During re-encoding, even switching it off draws a warning.
TEST_F(VidCapPropertiesTest, PlayerAudioRenderingWarnsAboutSlowClips) {
  vc->SetPlayerSpeedRatio(0.5);
  vc->SetPlayerAudioRendering(false);
  EXPECT_TRUE(log.empty());
  vc->SetPlayerAudioRendering(true);
  EXPECT_EQ(log, (std::vector<LogEntry>{{w_player_audio_should_be_disabled, "WARNING",
                                         "disable PlayerAudioRendering if the clip freezes when speed ratio < 1"}}));
  log.clear();
  vc->Engine()->StageStateForTest(es_Reencoding);
  vc->SetPlayerAudioRendering(false);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_reencoding, "WARNING", "first stop reencoding"}}));
  vc->Engine()->StageStateForTest(es_Idle);
}

TEST_F(VidCapPropertiesTest, PlayerSpeedRatioRestartsARunningGraph) {
  // A scripted control stands in for the media control and counts calls, so the restart can be
  // checked without a real graph.
  auto control = std::make_shared<captest::ScriptedControl>();
  vc->Engine()->Graph().MediaControl = control;
  vc->SetPlayerSpeedRatio(2.0);
  EXPECT_EQ(control->pauses, 0);
  vc->Engine()->StageGraphStateForTest(gs_Running);
  // With the graph marked as running, a new ratio causes exactly one pause and one run, and the
  // state ends as running again. The earlier change, made before that, touched the control not at
  // all.
  vc->SetPlayerSpeedRatio(0.5);
  EXPECT_EQ(control->pauses, 1);
  EXPECT_EQ(control->runs, 1);
  EXPECT_EQ(vc->Engine()->GraphState(), gs_Running);
  // Clears the staged graph, so that teardown does not find it still marked as running.
  vc->Engine()->ClearGraph(true);
}

TEST_F(VidCapPropertiesTest, SpeakerControlChangeReportsWhatRuns) {
  vc->Engine()->StageStateForTest(es_Preview);
  vc->SetSpeakerControl(true);
  // Repeats the value on purpose: the log must hold a single warning, so an unchanged value
  // reports nothing.
  vc->SetSpeakerControl(true);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_stop_preview_first, "WARNING", "first stop preview"}}));
  EXPECT_TRUE(vc->SpeakerControl());
  vc->Engine()->StageStateForTest(es_Idle);
}

// With three cameras the valid indexes are 0 to 2. Index 5 is stored but reported, so the property
// and the bound device can disagree. The same happens with -1, which raises no error and leaves
// device 2 bound.
TEST_F(VidCapPropertiesTest, DeviceSelectionChecksTheListAndBindsWhenIdle) {
  PlugCameras(2);  // three in all
  TVcEngine& e = *vc->Engine();
  vc->SetVideoDevice(5);
  EXPECT_EQ(vc->VideoDevice(), 5) << "the value is stored before it is checked";
  EXPECT_EQ(log,
            (std::vector<LogEntry>{{e_index_out_of_range, "ERROR", "index of video capture device out of range"}}));
  log.clear();
  vc->SetVideoDevice(2);
  EXPECT_EQ(e.BoundVideoDevice(), 2);
  vc->SetVideoDevice(-1);
  EXPECT_EQ(e.BoundVideoDevice(), 2) << "-1 only stores";
  // Binding may log information, so the log need not be empty, but nothing more severe than INFO
  // is allowed.
  for (const LogEntry& l : log) EXPECT_EQ(l.severity, "INFO") << l;
}

// A template and the kind and text of each segment it parses into. Kind 0 is literal text. Kinds 1
// to 7 are the built-in tokens, and 8 to 17 stand for custom0 to custom9. Only the two tokens with
// a bracketed format carry text.
struct OverlayCase {
  const char* text;
  std::vector<std::pair<int32_t, std::string>> segments;
};

// Each percent sign ends one item and switches between literal text and token. Text before a token
// is kept even when empty, so "%time_code%" gives an empty text and then the token, but no empty
// item follows at the end. In "50%" the last sign opens a token that never closes, leaving only
// "50". An unknown token such as %word% becomes literal text with its percent signs.
TEST_F(VidCapPropertiesTest, TextOverlayTemplateParser) {
  const OverlayCase cases[] = {
      {"a%time_code%b", {{0, "a"}, {1, ""}, {0, "b"}}},
      {"%time_code%", {{0, ""}, {1, ""}}},
      {"50%", {{0, "50"}}},
      {"%word%", {{0, ""}, {0, "%word%"}}},
      {"%frame_count%%time_100ns%%time_sec%%time_full%",
       {{0, ""}, {2, ""}, {0, ""}, {3, ""}, {0, ""}, {4, ""}, {0, ""}, {5, ""}}},
      {"t: %sys_time[dd/mm/yy hh:nn:ss]%", {{0, "t: "}, {6, "dd/mm/yy hh:nn:ss"}}},
      {"%dv_time[hh:nn]%", {{0, ""}, {7, "hh:nn"}}},
      {"%custom0%%custom9%%custom10%%custom%",
       {{0, ""}, {8, ""}, {0, ""}, {17, ""}, {0, ""}, {0, "%custom10%"}, {0, ""}, {0, "%custom%"}}},
      // An open token at the end is dropped.
      {"x%time_code", {{0, "x"}}},
      {"", {}},
  };
  for (const OverlayCase& c : cases) {
    SCOPED_TRACE(c.text);
    vc->SetTextOverlay_String(c.text);
    // The property returns the template exactly as given, even where the parser dropped or
    // reinterpreted parts of it.
    EXPECT_EQ(vc->TextOverlay_String(), c.text);
    std::vector<std::pair<int32_t, std::string>> got;
    for (const TOverlaySegment& s : CurrentOverlaySegments(*vc->Engine())) got.emplace_back(s.Kind, s.Text);
    EXPECT_EQ(got, c.segments);
  }
}

TEST_F(VidCapPropertiesTest, TextOverlayTemplateStopsAtFortyItemsPlusTrailingText) {
  std::string text;
  // Thirty repeats would make 60 items, a text and a token each, so the parser has to stop at 40.
  for (int i = 0; i < 30; ++i) text += "x%time_sec%";
  vc->SetTextOverlay_String(text);
  EXPECT_EQ(CurrentOverlaySegments(*vc->Engine()).size(), 40u);
  // 38 percent signs close 38 empty items, texts and tokens in turn. The count is even, so "tail"
  // is literal text and becomes item 39.
  vc->SetTextOverlay_String(std::string(38, '%') + "tail");
  const auto segments = CurrentOverlaySegments(*vc->Engine());
  ASSERT_EQ(segments.size(), 39u);
  EXPECT_EQ(segments.back().Text, "tail");
  // An odd count leaves a token open, and it is dropped.
  vc->SetTextOverlay_String(std::string(39, '%') + "open");
  // The 39 signs close 20 texts and 19 tokens. "open" would have been the 40th item.
  EXPECT_EQ(CurrentOverlaySegments(*vc->Engine()).size(), 39u);
  // 40 percent signs fill the template; what follows is not read.
  vc->SetTextOverlay_String(std::string(40, '%') + "lost");
  EXPECT_EQ(CurrentOverlaySegments(*vc->Engine()).size(), 40u);
  // The limit counts items, not characters: the 40 letters form one text item, closed by the first
  // percent sign. The 40 signs still make 40 items, and "end" is left out.
  vc->SetTextOverlay_String(std::string(40, 'a') + std::string(40, '%') + "end");
  EXPECT_EQ(CurrentOverlaySegments(*vc->Engine()).size(), 40u);
}

// There are two overlay slots, and CurrentOverlay says which one is shown. The setter needs the
// other slot for the new template. While that slot is marked as being read, the call leaves both
// the string and the index as they were, and the new text is not picked up later: the caller has
// to set it again.
TEST_F(VidCapPropertiesTest, TextOverlaySetterWaitsForAReader) {
  TVcEngine& e = *vc->Engine();
  EXPECT_EQ(CurrentOverlaySegments(e).size(), 0u) << "the sample template is stored, not parsed";
  vc->SetTextOverlay_String("a%time_code%");
  const int32_t current = e.Settings().Sel.CurrentOverlay;
  // Marks the slot that is not current, since that is the one the setter would overwrite.
  e.Settings().Sel.Overlay[1 - current].Reading = true;
  vc->SetTextOverlay_String("other");
  EXPECT_EQ(vc->TextOverlay_String(), "a%time_code%");
  EXPECT_EQ(e.Settings().Sel.CurrentOverlay, current);
  e.Settings().Sel.Overlay[1 - current].Reading = false;
  // With the mark gone, the setter works again. Setting the sample template explicitly is also
  // what gets it parsed, into 14 segments.
  vc->SetTextOverlay_String(kSampleTextOverlay);
  const auto segments = CurrentOverlaySegments(e);
  ASSERT_EQ(segments.size(), 14u);
  EXPECT_EQ(segments[1].Kind, 6);
  EXPECT_EQ(segments[1].Text, "dd/mm/yy hh:nn:ss");
  EXPECT_EQ(segments.back().Kind, 3);
}

}  // namespace
