// The capture control's public methods: their argument checks, results and
// plain message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "capture/VcProperties.h"
#include "capture/VcRegistry.h"
#include "capture/VidCap.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/rtl/Registry.h"

using namespace capture;
using captest::LogEntry;

namespace {

// Calls the capture control's public methods and checks what each returns, what it stores, which
// message boxes it shows and what it reports to the log. The fixture gives each test a control
// made with one simulated camera and a presenter that records boxes. The tests put the engine into
// a situation through its staging calls or by writing device settings directly, then call the
// control and read back both the control and the engine's stores. Staged states that nothing real
// stands behind, such as a recording, are mostly put back before the control goes away.
class VidCapMethodsTest : public captest::VidCapFixture {
protected:
  // The base fixture has to be up before a camera is plugged and a control made. The presenter
  // goes in last, so boxes shown while the control is being created are not recorded.
  void SetUp() override {
    VidCapFixture::SetUp();
    PlugCameras(1);
    vc = MakeControl();
    scope = std::make_unique<forms::ScopedMessageBoxPresenter>(&presenter);
  }
  // The presenter is uninstalled first, so the base teardown runs without it.
  void TearDown() override {
    scope.reset();
    VidCapFixture::TearDown();
  }
  // Reduces the recorded boxes to their texts, in the order shown, so that they compare directly
  // with a case's list; the result is empty when no box came up.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : presenter.boxes) out.push_back(b.text);
    return out;
  }
  TVidCap* vc = nullptr;
  captest::RecordingPresenter presenter;
  // Holds the address of the presenter, so it is declared after it: members are destroyed in
  // reverse order, and the scope goes first even without the reset in TearDown.
  std::unique_ptr<forms::ScopedMessageBoxPresenter> scope;
};

TEST_F(VidCapMethodsTest, RefusalsShowTheirBoxAndReport) {
  // One refused or accepted call with everything it may show and report. An empty list is an
  // expectation too: that channel must stay silent.
  struct Case {
    const char* name;
    std::function<void(TVidCap&)> call;
    std::vector<std::string> boxes;
    std::vector<LogEntry> reports;
  };
  const LogEntry inputRange{e_index_out_of_range, "ERROR", "Video input index out of range"};
  // Both sides of a limit appear where there is one: level 65535 passes while 65536 and -1 are
  // refused, balance -32768 passes while -32769 and 32768 are refused. Video input 0 is already
  // past the end, because the fresh control lists no inputs.
  const Case cases[] = {
      {"video input -1", [](TVidCap& v) { v.SetVideoInput(-1); }, {"Video input index out of range"}, {inputRange}},
      {"video input past the list",
       [](TVidCap& v) { v.SetVideoInput(0); },
       {"Video input index out of range"},
       {inputRange}},
      {"level 65536",
       [](TVidCap& v) { v.SetAudioInputLevel(65536); },
       {"Audio level value out of range"},
       {{e_value_out_of_range, "ERROR", "Audio level value out of range"}}},
      {"level -1",
       [](TVidCap& v) { v.SetAudioInputLevel(-1); },
       {"Audio level value out of range"},
       {{e_value_out_of_range, "ERROR", "Audio level value out of range"}}},
      {"level 65535", [](TVidCap& v) { v.SetAudioInputLevel(65535); }, {}, {}},
      {"balance -32769",
       [](TVidCap& v) { v.SetAudioInputBalance(-32769); },
       {"Audio Balance value out of range"},
       {{e_value_out_of_range, "ERROR", "Audio Balance value out of range"}}},
      {"balance 32768",
       [](TVidCap& v) { v.SetAudioInputBalance(32768); },
       {"Audio Balance value out of range"},
       {{e_value_out_of_range, "ERROR", "Audio Balance value out of range"}}},
      {"balance -32768", [](TVidCap& v) { v.SetAudioInputBalance(-32768); }, {}, {}},
      {"frame rate on DV",
       [](TVidCap& v) {
         // The refusal hangs on this flag of the device, not on the rate: 25 is an ordinary value.
         // It is logged as a warning, unlike the errors around it.
         v.Engine()->DeviceSettings().Video[vds_IsDigitalVideoIn].BoolValue = true;
         v.SetFrameRate(25);
       },
       {"does not apply to DV"},
       {{w_does_not_apply_to_dv, "WARNING", "does not apply to DV"}}},
      {"scan without tuner",
       [](TVidCap& v) { EXPECT_FALSE(v.StartTVChannelScan()); },
       {"no TV tuner!"},
       {{e_no_tv_tuner, "ERROR", "no TV tuner!"}}},
      {"scan without tuner input",
       [](TVidCap& v) {
         // With the tuner flag set the scan gets past "no TV tuner!" and stops at the next check,
         // the selected input.
         v.Engine()->DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue = true;
         EXPECT_FALSE(v.StartTVChannelScan());
       },
       {"TV tuner input not selected!"},
       {{e_tuner_input_not_selected, "ERROR", "TV tuner input not selected!"}}},
      {"scan while recording",
       [](TVidCap& v) {
         // No tuner flag is set here, yet the answer is about the recording: the state is checked
         // before the tuner, and this refusal reports without a box.
         v.Engine()->StageStateForTest(es_Recording);
         EXPECT_FALSE(v.StartTVChannelScan());
       },
       {},
       {{e_stop_recording_first, "ERROR", "first stop recording"}}},
      {"scan running",
       [](TVidCap& v) {
         // A scan that already runs makes a second start return false in silence, again before the
         // missing tuner is noticed.
         v.Engine()->Tuner().SetScanRunning(true);
         EXPECT_FALSE(v.StartTVChannelScan());
       },
       {},
       {}},
      {"stop scan without tuner",
       [](TVidCap& v) { EXPECT_FALSE(v.StopTVChannelScan()); },
       {"no TV tuner!"},
       {{e_no_tv_tuner, "ERROR", "no TV tuner!"}}},
      {"stop scan that does not run",
       [](TVidCap& v) {
         // The flag gets the call past the tuner check, so the silent false comes from there being
         // no scan to stop.
         v.Engine()->DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue = true;
         EXPECT_FALSE(v.StopTVChannelScan());
       },
       {},
       {}},
      // The player's "nothing open" reports go to the trace only.
      {"run player", [](TVidCap& v) { v.RunPlayer(); }, {"no clip opened"}, {}},
      {"pause player", [](TVidCap& v) { v.PausePlayer(); }, {"not playing"}, {}},
      {"stop player", [](TVidCap& v) { v.StopPlayer(); }, {}, {}},
      {"open player without a file",
       [](TVidCap& v) { EXPECT_FALSE(v.OpenPlayer()); },
       {},
       {{e_file_name_not_specified, "ERROR", "file name not specified"}}},
      {"open player while re-encoding",
       [](TVidCap& v) {
         // A file name is given as well, so that the refusal can only come from the state and not
         // from a missing name.
         v.Engine()->StageStateForTest(es_Reencoding);
         v.SetPlayerFileName("a.avi");
         EXPECT_FALSE(v.OpenPlayer());
       },
       {},
       {{e_reencoding, "ERROR", "first stop reencoding"}}},
      {"analog standard without decoder",
       [](TVidCap& v) { v.SetAnalogVideoStandard(0); },
       {},
       {{e_index_out_of_range, "ERROR", "analog video standard index out of range"}}},
      {"resume when idle",
       [](TVidCap& v) { EXPECT_FALSE(v.ResumeRecording()); },
       {},
       {{e_not_recording, "ERROR", "not recording"}}},
      {"resume a recording never started",
       [](TVidCap& v) {
         // The text is the same as in the idle case but the code differs: idle gives
         // e_not_recording, a recording state without the started flag gives
         // e_recording_cannot_pause.
         v.Engine()->StageStateForTest(es_Recording);
         EXPECT_FALSE(v.ResumeRecording());
       },
       {},
       {{e_recording_cannot_pause, "ERROR", "not recording"}}},
      {"resume a recording not paused",
       [](TVidCap& v) {
         // State and started flag together pass the first two checks of ResumeRecording, which
         // leaves only "not paused" as the reason to refuse.
         v.Engine()->StageStateForTest(es_Recording);
         v.Engine()->SetRecordingStarted(true);
         EXPECT_FALSE(v.ResumeRecording());
       },
       {},
       {{e_recording_cannot_pause, "ERROR", "Recording not paused"}}},
      {"compressor past the list",
       [](TVidCap& v) { v.SetVideoCompressor(1000000); },
       {},
       {{e_index_out_of_range, "ERROR", "index of video compressor out of range"}}},
      {"audio compressor past the list",
       [](TVidCap& v) { v.SetAudioCompressor(1000000); },
       {},
       {{e_index_out_of_range, "ERROR", "index of audio compressor out of range"}}},
  };
  // Each case gets a control of its own, because the calls leave flags and states behind in the
  // engine that would decide the next case's outcome.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVidCap* v = MakeControl();
    // Cleared after the control is made, so only the call itself counts.
    presenter.boxes.clear();
    log.clear();
    c.call(*v);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(log, c.reports);
    for (const auto& b : presenter.boxes) {
      EXPECT_EQ(b.caption, forms::Application->Title());
      EXPECT_EQ(b.flags, forms::MB_OK);
    }
    // The staged recording or re-encoding has no graph behind it, so the engine is set back to
    // idle before the control is destroyed.
    v->Engine()->StageStateForTest(es_Idle);
    delete v;
  }
}

// Audio selections live in two places: the audio device's settings, or the video device's once the
// two are associated. The test fills the first, switches over, fills the second and checks that
// the first kept its values.
TEST_F(VidCapMethodsTest, AudioInputsFollowTheAssociatedVideoDevice) {
  TVcEngine& e = *vc->Engine();
  int selected = 0;
  vc->OnAudioDeviceSelected = [&](TObject*) { ++selected; };
  vc->SetAudioInput(-1);
  vc->SetAudioInput(2);
  vc->SetAudioInput(2);
  // Three calls, one event: neither -1 nor the repeated 2 counts as a new selection.
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(vc->GetAudioInput(), 2);
  vc->SetAudioInputLevel(100);
  vc->SetAudioInputBalance(-5);

  vc->SetAssociateAudioAndVideoDevices(true);
  e.StageBoundVideoDeviceForTest(0);
  // Nothing has been set under the association yet, so the getters show the video device's own
  // starting values, 0 and 50000, and not the 2 and 100 stored above.
  EXPECT_EQ(vc->GetAudioInput(), 0);
  EXPECT_EQ(vc->GetAudioInputLevel(), 50000);
  vc->SetAudioInput(1);
  vc->SetAudioInputLevel(7);
  vc->SetAudioInputBalance(9);
  EXPECT_EQ(e.DeviceSettings().Video[vds_AudioInputAssociated].IntValue, 1);
  EXPECT_EQ(vc->GetAudioInputBalance(), 9);
  // The calls made under the association have left the audio device's values alone.
  EXPECT_EQ(e.DeviceSettings().Audio[ads_AudioInput].IntValue, 2);
  EXPECT_EQ(e.DeviceSettings().Audio[ads_AudioInputLevel].IntValue, 100);
  EXPECT_EQ(e.DeviceSettings().Audio[ads_AudioInputBalance].IntValue, -5);
}

TEST_F(VidCapMethodsTest, CameraAndQualityControlsStayInsideTheirTables) {
  TVcEngine& e = *vc->Engine();
  // Records of six integers: available, value, min, max, step, default;
  // only the low byte of the flag counts.
  const int32_t pan[6] = {0x101, 5, -10, 10, 1, 0};
  // The low byte of 0x100 is 0, so this record counts as unavailable although the integer is not
  // zero; 0x101 above has low byte 1 and is available.
  const int32_t notAvailable[6] = {0x100, 5, -10, 10, 1, 0};
  const int32_t gain[6] = {1, 50, 0, 100, 5, 40};
  // The tables are addressed in bytes: six 4-byte integers make a record of 24, so record 6 starts
  // at byte 144. The copies go in behind the control's back, as if the device had supplied them.
  std::memcpy(e.DeviceSettings().CameraControlTable.data() + 6 * 24, pan, 24);
  std::memcpy(e.DeviceSettings().CameraControlTable.data() + 5 * 24, notAvailable, 24);
  std::memcpy(e.DeviceSettings().VideoQualityTable.data() + 9 * 24, gain, 24);
  struct Case {
    int32_t index;
    bool available;
    int32_t value, min, max, step, def;
  };
  // Index 0 has no available record; 7, -1 and 1000000 must give the same answer, false and zeros,
  // instead of reading outside the table.
  for (const Case& c : {Case{6, true, 5, -10, 10, 1, 0}, Case{0, false, 0, 0, 0, 0, 0}, Case{7, false, 0, 0, 0, 0, 0},
                        Case{-1, false, 0, 0, 0, 0, 0}, Case{1000000, false, 0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(vc->IsCameraControlPropertyAvailable(c.index), c.available);
    EXPECT_EQ(vc->GetCameraControlValue(c.index), c.value);
    EXPECT_EQ(vc->GetCameraControlMin(c.index), c.min);
    EXPECT_EQ(vc->GetCameraControlMax(c.index), c.max);
    EXPECT_EQ(vc->GetCameraControlStep(c.index), c.step);
    EXPECT_EQ(vc->GetCameraControlDefault(c.index), c.def);
  }
  // 9 is the record filled with gain, whose last integer is the default 40. Index 10 reads as 0.
  EXPECT_EQ(vc->GetVideoQualityDefault(9), 40);
  EXPECT_EQ(vc->GetVideoQualityMax(10), 0);
  EXPECT_FALSE(vc->IsVideoQualityPropertyAvailable(10));

  struct SetCase {
    int32_t index, value;
    bool ok;
  };
  // The limits are inclusive: 10 and -10 are taken, 11 and -11 refused. Index 5 refuses 0 although
  // its record spans -10 to 10, because availability is checked too. The order matters: -10 is the
  // last value accepted, and the checks below expect it.
  for (const SetCase& c : {SetCase{6, 10, true}, SetCase{6, -10, true}, SetCase{6, 11, false}, SetCase{6, -11, false},
                           SetCase{5, 0, false}, SetCase{0, 0, false}, SetCase{7, 0, false}}) {
    EXPECT_EQ(vc->SetCameraControlValue(c.index, c.value), c.ok) << c.index << " " << c.value;
  }
  EXPECT_EQ(vc->GetCameraControlValue(6), -10);
  int32_t stored[6];
  std::memcpy(stored, e.DeviceSettings().CameraControlTable.data() + 6 * 24, 24);
  EXPECT_EQ(stored[1], -10) << "the value lands in the device's stored table";
  EXPECT_FALSE(vc->IsCameraControlPropertyAvailable(5));
  EXPECT_TRUE(vc->GetCameraControlAuto()) << "automatic until switched off";
  vc->SetCameraControlAuto(false);
  EXPECT_FALSE(e.DeviceSettings().Video[vds_CameraControlAuto].BoolValue);
  EXPECT_TRUE(vc->SetVideoQualityValue(9, 100));
  EXPECT_FALSE(vc->SetVideoQualityValue(10, 1));
  EXPECT_FALSE(vc->SetVideoQualityValue(9, 101));
  // The refused 101 has not replaced the 100 set before it.
  EXPECT_EQ(vc->GetVideoQualityValue(9), 100);
}

TEST_F(VidCapMethodsTest, ListsAndNames) {
  PlugCameras(1);  // two cameras
  EXPECT_EQ(vc->GetVideoDeviceCount(), 2);
  EXPECT_EQ(vc->GetVideoDeviceName(), "Sim Camera (WDM)");
  // Written straight into the settings, so the getter itself has to cope with an index outside the
  // list. With two cameras the valid ones are 0 and 1, so -1 and 2 both give an empty name.
  vc->Engine()->Settings().VideoDevice = -1;
  EXPECT_EQ(vc->GetVideoDeviceName(), "");
  vc->Engine()->Settings().VideoDevice = 2;
  EXPECT_EQ(vc->GetVideoDeviceName(), "");
  EXPECT_EQ(vc->FindVideoDevice("Sim Camera (WDM)"), 0);
  EXPECT_EQ(vc->FindVideoDevice("Nothing"), -1);
  EXPECT_EQ(vc->GetVideoCompressorName(), "") << "none selected";
  const int32_t compressors = vc->GetVideoCompressorCount();
  // The compressor list may be empty where the test runs; the selection checks then have nothing
  // to work on.
  if (compressors > 0) {
    vc->SetVideoCompressor(compressors - 1);
    EXPECT_EQ(vc->GetVideoCompressor(), compressors - 1);
    EXPECT_FALSE(vc->GetVideoCompressorName().empty());
    EXPECT_NE(vc->GetVideoCompressors().find(vc->GetVideoCompressorName() + "\r\n"), std::string::npos);
    // An index equal to the count is the first one past the end.
    vc->SetVideoCompressor(compressors);
    EXPECT_EQ(vc->GetVideoCompressor(), compressors - 1) << "a refused index keeps the selection";
  }

  const std::string formats = vc->GetAudioFormats();
  std::vector<std::string> lines;
  // Splits the list at each line end and steps over its two characters: "Default" ends at 7, so
  // the next line starts at 9. It relies on the last entry being closed by a line end as well,
  // since a failed find gives npos and no usable next position.
  for (size_t pos = 0; pos < formats.size();) {
    const size_t eol = formats.find("\r\n", pos);
    lines.push_back(formats.substr(pos, eol - pos));
    pos = eol + 2;
  }
  // "Default" plus 28 formats. The af_ constants serve as line numbers below, so the list must
  // keep the order of the enumeration.
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "Default");
  EXPECT_EQ(lines[af_8000_8b_1ch], "8000 Hz, 8-bit Mono");
  EXPECT_EQ(lines[af_8000_16b_2ch], "8000 Hz, 16-bit Stereo");
  EXPECT_EQ(lines[af_44100_16b_2ch], "44100 Hz, 16-bit Stereo");
  EXPECT_EQ(lines[af_48000_8b_2ch], "48000 Hz, 8-bit Stereo");
}

TEST_F(VidCapMethodsTest, FormatListsShowTheDefaultEntryUnderTheApplicationsText) {
  TVcEngine& e = *vc->Engine();
  EXPECT_EQ(vc->GetVideoSizes(), "");
  // The first entry is a placeholder: its text is not shown but replaced by the default entry's.
  // The blanks around RGB24 are there to show that entries are trimmed.
  e.Settings().Sel.VideoSubtypes.Add("device");
  e.Settings().Sel.VideoSubtypes.Add(" RGB24 ");
  e.Settings().Sel.VideoSubtypes.Add("YUY2");
  EXPECT_EQ(vc->GetVideoSubtypes(), "Default\r\nRGB24\r\nYUY2\r\n");
  // The lookup gets a key and the English text and returns what to display; handing the English
  // back leaves the other texts as they are.
  SetTextLookup([](const String& key, const String& english) {
    return key == "IDS_MAIN_COMBO_PATH_1" ? String("Standard") : english;
  });
  EXPECT_EQ(vc->GetVideoSubtypes(), "Standard\r\nRGB24\r\nYUY2\r\n");
  // The lookup is not tied to this control, so it is taken out again before it can affect other
  // tests.
  SetTextLookup(nullptr);
  e.StageInitializedForTest(false);
  EXPECT_EQ(vc->GetVideoSubtypes(), "") << "no list before the control is initialized";
  e.StageInitializedForTest(true);
}

TEST_F(VidCapMethodsTest, SizeAndSubtypeSelectionsRefreshEvenWhenUnchanged) {
  // The refreshes are counted from trace lines, so tracing must be on before the first selection.
  SetTraceOn();
  TVcEngine& e = *vc->Engine();
  for (const char* s : {"0", "320x240", "640x480"}) e.Settings().Sel.VideoSizes.Add(s);
  for (const char* s : {"0", "RGB24"}) e.Settings().Sel.VideoSubtypes.Add(s);
  // The device is bound already: a rebuild does not load its settings anew.
  e.StageDevicesReadyForTest();
  e.StageBoundVideoDeviceForTest(e.Settings().VideoDevice);
  e.StageBoundAudioDeviceForTest(e.Settings().AudioDevice);
  int selected = 0;
  vc->OnVideoDeviceSelected = [&](TObject*) { ++selected; };
  e.StageStateForTest(es_Preview);
  // Three sizes make 0 to 2 valid, so 3 is refused, and so is subtype -1; neither raises the
  // event.
  vc->SetVideoSize(3);
  vc->SetVideoSubtype(-1);
  EXPECT_EQ(selected, 0);
  // Preview is staged anew before each selection, so that each starts from the same state whatever
  // the previous call left behind.
  e.StageStateForTest(es_Preview);
  vc->SetVideoSize(1);
  e.StageStateForTest(es_Preview);
  vc->SetVideoSize(1);
  e.StageStateForTest(es_Preview);
  vc->SetVideoSubtype(1);
  // Three accepted calls but two events: choosing size 1 again refreshes the preview without
  // counting as a new selection.
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(vc->GetVideoSize(), 1);
  EXPECT_EQ(vc->GetVideoSubtype(), 1);
  std::vector<std::string> refreshes;
  // The prefix is 24 characters long, so substr(24) leaves just the tag naming the setter that
  // asked for the refresh.
  for (const std::string& l : TraceTexts())
    if (l.rfind("REFRESHING PREVIEW FROM ", 0) == 0) refreshes.push_back(l.substr(24));
  EXPECT_EQ(refreshes, (std::vector<std::string>{"dsvsz", "dsvsz", "dsvsty"}));
}

TEST_F(VidCapMethodsTest, FrameRateIsKeptInHundredths) {
  EXPECT_DOUBLE_EQ(vc->GetFrameRate(), 29.97);
  // 14.996 times 100 is 1499.6, which is rounded to 1500 and reads back as 15.0; cutting it off
  // would give 1499.
  vc->SetFrameRate(14.996);
  EXPECT_EQ(vc->Engine()->Settings().FrameRate100, 1500);
  // A negative rate is ignored and the previous one stays.
  vc->SetFrameRate(-1);
  EXPECT_DOUBLE_EQ(vc->GetFrameRate(), 15.0);
}

TEST_F(VidCapMethodsTest, SnapshotNeedsAnActiveGrabberAndOnlyOneAtATime) {
  TVcEngine& e = *vc->Engine();
  EXPECT_FALSE(vc->CaptureFrameTo(fc_BmpFile, "a.bmp")) << "no active graph";
  e.StageGraphActiveForTest(true);
  // The graph is active now, so this refusal comes from the disabled grabber alone.
  e.StageLatchedForTest().FrameGrabber = fg_Disabled;
  EXPECT_FALSE(vc->CaptureFrameTo(fc_BmpFile, "a.bmp"));
  e.StageLatchedForTest().FrameGrabber = fg_BothStreams;
  // Accepting a snapshot only stores its destination and file name here; no frame arrives to
  // complete it, which is why the next request finds one pending.
  EXPECT_TRUE(vc->CaptureFrameTo(fc_JpegFile, "a.jpg"));
  EXPECT_EQ(e.Settings().Sel.SnapshotDest, fc_JpegFile);
  EXPECT_EQ(e.Settings().Sel.SnapshotFileName, "a.jpg");
  EXPECT_FALSE(vc->CaptureFrameTo(fc_BmpFile, "b.bmp")) << "one is still pending";
  e.StageGraphActiveForTest(false);
}

TEST_F(VidCapMethodsTest, MotionGridAndSensitivity) {
  EXPECT_FALSE(vc->MotionDetector_SetGridSize(0, 3));
  EXPECT_FALSE(vc->MotionDetector_SetGridSize(3, -1));
  EXPECT_TRUE(vc->MotionDetector_SetGridSize(3, 2));
  vc->MotionDetector_SetGlobalSensitivity(7);
  // Three columns and two rows: one digit per cell with its sensitivity, rows parted by a blank.
  EXPECT_EQ(vc->MotionDetector_Grid(), "777 777");
  // Values that do not fit the one digit of a cell, 10 and -1, leave the grid unchanged.
  vc->MotionDetector_SetGlobalSensitivity(10);
  vc->MotionDetector_SetGlobalSensitivity(-1);
  EXPECT_EQ(vc->MotionDetector_Grid(), "777 777");
}

TEST_F(VidCapMethodsTest, ExtraFilterListsClearOnlyKnownLocations) {
  TVcEngine& e = *vc->Engine();
  // Slot 9 is used so that clearing has to reach beyond the first slot; the entry in another
  // location shows that only the named list is emptied.
  e.Settings().Sel.ThirdPartyFilters[tpf_AudioRender][9] = {mg::CLSID_SmartTee, true, "", nullptr};
  e.Settings().Sel.ThirdPartyFilters[tpf_VideoSource][0] = {mg::CLSID_SmartTee, true, "", nullptr};
  // 6 is no known location: the call returns false and touches nothing.
  EXPECT_FALSE(vc->ThirdPartyFilter_ClearList(static_cast<TThirdPartyFilterList>(6)));
  EXPECT_TRUE(vc->ThirdPartyFilter_ClearList(tpf_AudioRender));
  EXPECT_FALSE(e.Settings().Sel.ThirdPartyFilters[tpf_AudioRender][9].Enabled);
  EXPECT_EQ(e.Settings().Sel.ThirdPartyFilters[tpf_AudioRender][9].Clsid, mg::GUID{});
  EXPECT_TRUE(e.Settings().Sel.ThirdPartyFilters[tpf_VideoSource][0].Enabled);
}

TEST_F(VidCapMethodsTest, DialogsTvAndTransportRefuseWithoutTheirDevice) {
  EXPECT_FALSE(vc->ShowDialog(12));
  EXPECT_FALSE(vc->ShowDialog(-1));
  // Input type 2 is ignored and 0 stays, while 1 is taken below. Without a tuner the type, channel
  // and country are still stored, with neither box nor report, as the two empty checks at the end
  // confirm.
  vc->SetTVInputType(2);
  EXPECT_EQ(vc->GetTVInputType(), 0);
  vc->SetTVInputType(1);
  vc->SetTVChannel(31);
  vc->SetTVCountryCode(49);
  EXPECT_EQ(vc->GetTVInputType(), 1);
  EXPECT_EQ(vc->GetTVChannel(), 31);
  EXPECT_EQ(vc->GetTVCountryCode(), 49);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(log.empty());

  vc->Engine()->DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue = true;
  vc->Engine()->Tuner().SetScanRunning(true);
  // While a scan runs the channel may not be changed; this is the first call in the test that
  // leaves a report.
  vc->SetTVChannel(32);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_tv_command_not_allowed_during_tv_tuning, "ERROR",
                                         "TV commands not allowed during tv auto tuning"}}));
  // A stop request needs the tuner itself, not only the device's flag.
  EXPECT_FALSE(vc->StopTVChannelScan());
  vc->SetTVInputType(-1);
  EXPECT_EQ(vc->GetTVInputType(), 1);
}

TEST_F(VidCapMethodsTest, ClearingFrequencyOverridesDeletesTheTuningSpaceKey) {
  // Points the machine root at a folder of the test, so the key is created and deleted there.
  rtl::SetRegistryFolder(rtl::HKEY_LOCAL_MACHINE, dir_.string());
  vc->SetTVCountryCode(31);
  vc->SetTVInputType(0);
  // The key's name is built from the country and the input type: 99990031 for country 31, then 1
  // minus the input type, here 1 - 0 = 1.
  const String key = "\\Software\\Microsoft\\TV System Services\\TVAutoTune\\TS99990031-1\\";
  {
    // Kept in a scope of its own, so this registry object is gone before the control deletes the
    // key.
    rtl::TRegistry reg;
    reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger("5", 77250000);
  }
  // The result tells whether there was a key to delete: true the first time, false once it is
  // gone.
  EXPECT_TRUE(vc->ClearTVFrequencyOverrides());
  EXPECT_FALSE(vc->ClearTVFrequencyOverrides());
  rtl::TRegistry reg;
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(key));
  rtl::SetRegistryFolder(rtl::HKEY_LOCAL_MACHINE, "");
}

TEST_F(VidCapMethodsTest, HeldRecordingIsReleasedByResume) {
  TVcEngine& e = *vc->Engine();
  auto control = std::make_shared<captest::ScriptedControl>();
  e.Graph().MediaControl = control;
  e.StageStateForTest(es_Recording);
  e.StageGraphStateForTest(gs_Running);
  // The graph runs but the recording is held and has not started. Resume must then mark it
  // started, drop the hold, and pause the graph once before it ends up running again.
  e.StageLatchedForTest().HoldRecording = true;
  EXPECT_TRUE(vc->ResumeRecording());
  EXPECT_TRUE(e.RecordingStarted());
  EXPECT_FALSE(e.Latched().HoldRecording);
  EXPECT_EQ(control->pauses, 1);
  EXPECT_EQ(e.GraphState(), gs_Running);
  // A recording paused for want of motion resumes.
  e.Settings().Sel.PausedByNoMotion = true;
  // The recording counts as started now, so without the no-motion flag this call would be refused
  // as "not paused".
  EXPECT_TRUE(vc->ResumeRecording());
  EXPECT_FALSE(e.Settings().Sel.PausedByNoMotion);
  // Lets go of the graph holding the scripted control before the fixture tears down.
  e.ClearGraph(true);
}

// The standards come from the device's supported mask, in table order; the
// current one is stored as its bit.
TEST_F(VidCapMethodsTest, AnalogStandardsFollowTheDevicesMask) {
  auto& video = vc->Engine()->DeviceSettings().Video;
  // Five bits but four names: 0x40 has no entry in the table and is passed over. The indexes are
  // therefore 0 for 0x1, 1 for 0x10, 2 for 0x1000 and 3 for 0x100000.
  video[vds_ANTVFormats].IntValue = 0x1 | 0x10 | 0x40 | 0x1000 | 0x100000;
  video[vds_ANTVFormat].IntValue = 0x1000;
  EXPECT_EQ(vc->GetAnalogVideoStandards(), "NTSC M\r\nPAL B\r\nSECAM B\r\nPAL N COMBO");
  // The current standard 0x1000 is the third one listed, hence 2.
  EXPECT_EQ(vc->GetAnalogVideoStandard(), 2);
  vc->SetAnalogVideoStandard(1);
  EXPECT_EQ(video[vds_ANTVFormat].IntValue, 0x10);
  EXPECT_EQ(vc->GetAnalogVideoStandard(), 1);
  // Only four standards are listed, so 4 is out of range although five bits are set, and the
  // stored bit stays 0x10.
  vc->SetAnalogVideoStandard(4);
  EXPECT_EQ(video[vds_ANTVFormat].IntValue, 0x10);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().msg, "analog video standard index out of range");
  // A device that supports none loses its current standard.
  video[vds_ANTVFormats].IntValue = 0;
  vc->SetAnalogVideoStandard(0);
  EXPECT_EQ(video[vds_ANTVFormat].IntValue, 0);
  EXPECT_EQ(vc->GetAnalogVideoStandards(), "");
  // A name the table lacks falls back to 0x1, the bit of NTSC M.
  EXPECT_EQ(AnalogStandardFromName("PAL G"), 0x1);
}

TEST_F(VidCapMethodsTest, FrequencyOverridesAreWrittenOnlyForATuner) {
  const String key = "\\Software\\Microsoft\\TV System Services\\TVAutoTune\\TS" +
                     std::to_string(TVCountryTuningSpace(vc->GetTVCountryCode())) + "-" +
                     std::to_string(1 - vc->GetTVInputType()) + "\\";
  rtl::TRegistry reg;
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  // A key left from an earlier run would spoil the check that nothing is written without a tuner.
  if (reg.KeyExists(key)) reg.DeleteKey(key);
  vc->SetTVFrequencyOverride(5, 55250000);
  EXPECT_FALSE(reg.KeyExists(key));
  vc->Engine()->DeviceSettings().Video[vds_IsTVTunerAvail].BoolValue = true;
  vc->SetTVFrequencyOverride(5, 55250000);
  vc->SetTVFrequencyOverride(6, 61250000);
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  EXPECT_EQ(reg.ReadInteger("5"), 55250000);
  EXPECT_EQ(reg.ReadInteger("6"), 61250000);
  reg.CloseKey();
  // A frequency of -1 removes the override. Channel 7 has none, and asking for its removal must do
  // no harm to the others.
  vc->SetTVFrequencyOverride(5, -1);
  vc->SetTVFrequencyOverride(7, -1);
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  EXPECT_FALSE(reg.ValueExists("5"));
  EXPECT_TRUE(reg.ValueExists("6"));
  reg.CloseKey();
  // Only a tuning that used an override makes the clearing rebuild a preview.
  TVcEngine& e = *vc->Engine();
  SetTraceOn();
  e.StageStateForTest(es_Preview);
  e.Settings().TVUseFrequencyOverrides = true;
  EXPECT_TRUE(vc->ClearTVFrequencyOverrides());
  EXPECT_FALSE(reg.KeyExists(key));
  // The trace keeps its lines, so the check for no refresh has to come before the clearing that
  // causes one.
  const auto refreshed = [] {
    return TraceLog() && TraceLog()->Lines().Text().find("REFRESHING PREVIEW FROM scf") != String::npos;
  };
  // The setting alone is not enough: the key was deleted, but no tuning had used an override, so
  // the preview was left alone.
  EXPECT_FALSE(refreshed());
  e.Tuner().SetOverridesInUse(true);
  // False because the key is already gone, yet the preview is still rebuilt: the refresh depends
  // on the overrides in use and not on the deletion.
  EXPECT_FALSE(vc->ClearTVFrequencyOverrides());
  EXPECT_TRUE(refreshed());
  e.StageStateForTest(es_Idle);
}

}  // namespace
