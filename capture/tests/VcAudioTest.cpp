// The audio side of the capture control on the simulated sound card: the
// PCM table and its names, the chosen format arriving at the renderer,
// the card's inputs and their mixer, and the speaker line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcProperties.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/mg/sim/SimStandIns.h"

namespace {

using namespace capture;
using captest::LogEntry;

// Cuts the text at each CRLF. A closing CRLF adds no empty entry, since the loop ends once pos
// reaches the size: "a\r\nb\r\n" gives a and b. An empty line in the middle is kept, and empty
// text gives an empty list.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find("\r\n", pos);
    // On a last line without CRLF eol is npos, so the count is huge and substr clamps it to the
    // end of the text.
    out.push_back(text.substr(pos, eol - pos));
    if (eol == std::string::npos) break;
    pos = eol + 2;
  }
  return out;
}

// Runs the control with the renderer's output forced to null and each graph on a manual scheduler,
// so stream time moves only when a test advances it and rendered byte counts can be compared
// exactly.
class VcAudio : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    mg::ff::AudioRenderer::ForceNullOutput(true);
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
  }
  void TearDown() override {
    // The switch is static and would outlast this test, so it is put back here.
    mg::ff::AudioRenderer::ForceNullOutput(false);
    VidCapFixture::TearDown();
  }
  // A camera and a sound card, the control previewing with sound.
  TVidCap* SoundControl(const mg::sim::AudioOptions& audio = {}) {
    // The devices are plugged in before the control is made and bound, and the rendering flag is
    // set before a test can start a preview. The audio options shape the simulated card, such as
    // its number of inputs.
    PlugCameras(1);
    PlugIn(audio);
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetAudioDeviceRendering(true);
    vc->Engine()->BindVideoDevice();
    vc->Engine()->BindAudioDevice();
    return vc;
  }
  // Looks through the main graph only and returns the first renderer, or null when there is none.
  // The filter graph is dereferenced unchecked, so a graph must exist when this is called.
  static std::shared_ptr<mg::ff::AudioRenderer> AudioRenderer(const TVcEngine& e) {
    for (const auto& f : e.Graph().FilterGraph->Filters())
      if (auto r = std::dynamic_pointer_cast<mg::ff::AudioRenderer>(f)) return r;
    return nullptr;
  }
  // Null when no audio device filter is in the graph as well as when the filter is not the
  // simulated card, so callers check it first.
  static std::shared_ptr<mg::sim::SimAudioCard> Card(const TVcEngine& e) {
    return std::dynamic_pointer_cast<mg::sim::SimAudioCard>(e.Graph().AudioDeviceFilter);
  }
  // Holds only the scheduler made last: each call of the factory replaces it. A test with two
  // graphs at work needs its own list.
  std::shared_ptr<mg::ManualScheduler> scheduler;
};

TEST_F(VcAudio, FormatTableAndItsNames) {
  struct Case {
    TAudioFormat format;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits, align;
    uint32_t bytes;
  };
  // The last two columns follow from the others: align is channels times bits / 8, and bytes is
  // rate times align. For 44100 Hz, 16 bits and 2 channels that is 4 and 176400.
  for (const Case& c : {Case{af_44100_16b_2ch, 2, 44100, 16, 4, 176400}, Case{af_8000_8b_1ch, 1, 8000, 8, 1, 8000},
                        Case{af_default, 2, 22050, 16, 4, 88200}, Case{af_11025_8b_2ch, 2, 11025, 8, 2, 22050}}) {
    mg::WAVEFORMATEX wave;
    wave.wFormatTag = 0x55;
    wave.cbSize = 9;
    FillWaveFormat(c.format, wave);
    EXPECT_EQ(wave.nChannels, c.channels) << c.format;
    EXPECT_EQ(wave.nSamplesPerSec, c.rate) << c.format;
    EXPECT_EQ(wave.wBitsPerSample, c.bits) << c.format;
    EXPECT_EQ(wave.nBlockAlign, c.align) << c.format;
    EXPECT_EQ(wave.nAvgBytesPerSec, c.bytes) << c.format;
    // Tag and cbSize were given odd values before the call. Finding them unchanged shows that only
    // the PCM numbers are filled in and the caller keeps charge of these two fields.
    EXPECT_EQ(std::make_pair(wave.wFormatTag, wave.cbSize), std::make_pair(uint16_t{0x55}, uint16_t{9}));
  }
  // The names and the table agree line for line, so a line index is a value.
  SetTextLookup(
      [](const String& key, const String& english) { return key == "IDS_MAIN_COMBO_PATH_1" ? "Vorgabe" : english; });
  const auto names = SplitLines(AudioFormatNames());
  // Taken out before the first ASSERT, which leaves the test at once on failure and would
  // otherwise leave the replaced lookup installed.
  SetTextLookup(nullptr);
  ASSERT_EQ(names.size(), 29u);
  EXPECT_EQ(names[0], "Vorgabe");
  EXPECT_EQ(names[1], "8000 Hz, 8-bit Mono");
  EXPECT_EQ(names[28], "48000 Hz, 16-bit Stereo");
  for (int v = 1; v <= 28; ++v) {
    const TAudioFormatSpec s = AudioFormatSpec(static_cast<TAudioFormat>(v));
    EXPECT_EQ(names[static_cast<size_t>(v)], std::to_string(s.Rate) + " Hz, " + std::to_string(s.Bits) + "-bit " +
                                                 (s.Channels == 1 ? "Mono" : "Stereo"));
  }
}

TEST_F(VcAudio, TheChosenFormatIsWhatArrivesAtTheRenderer) {
  TVidCap* vc = SoundControl();
  TVcEngine& e = *vc->Engine();
  struct Case {
    TAudioFormat format;
    uint32_t rate;
    uint16_t channels;
  };
  // af_default leaves the card's own 44.1 kHz stereo.
  for (const Case& c : {Case{af_8000_16b_1ch, 8000, 1}, Case{af_48000_16b_2ch, 48000, 2}, Case{af_default, 44100, 2}}) {
    SCOPED_TRACE(c.rate);
    // Set while nothing runs: each pass stops its preview at the end, so the next format is met by
    // a new start.
    vc->SetAudioFormat(c.format);
    ASSERT_TRUE(vc->StartPreview());
    auto renderer = AudioRenderer(e);
    ASSERT_NE(renderer, nullptr);
    mg::AM_MEDIA_TYPE mt;
    ASSERT_EQ(renderer->Input()->ConnectionMediaType(&mt), mg::S_OK);
    const auto* wave = mt.FormatAs<mg::WAVEFORMATEX>();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->nSamplesPerSec, c.rate);
    EXPECT_EQ(wave->nChannels, c.channels);
    // One second of sound is one second's worth of samples.
    scheduler->AdvanceTo(mg::UNITS);
    // All three cases are 16-bit, hence the factor 2: 8000 Hz mono gives 16000 bytes, 48000 Hz
    // stereo 192000 and the card's own format 176400.
    EXPECT_EQ(renderer->BytesRendered(), int64_t(c.rate) * c.channels * 2);
    EXPECT_TRUE(vc->Stop());
  }
  // The log gathers over all three passes, so one check at the end covers every format.
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const LogEntry& l) { return l.type == w_set_audio_format; }));
}

// Calls ApplyAudioFormat directly on a card's output pin, without building a graph, and reads back
// the format the card then holds.
TEST_F(VcAudio, OnlyAPcmCardTakesTheChosenFormat) {
  mg::AM_MEDIA_TYPE mpeg;
  mpeg.majortype = mg::MEDIATYPE_Audio;
  mpeg.subtype = mg::MEDIASUBTYPE_MPEG1AudioPayload;
  mg::WAVEFORMATEX wave;
  wave.wFormatTag = mg::WAVE_FORMAT_MPEG;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  mpeg.SetFormat(mg::FORMAT_WaveFormatEx, wave);
  TVcEngine& e = *MakeControl()->Engine();
  struct Case {
    const char* name;
    bool pcm;
    TAudioFormat format;
    uint16_t tag;
    uint32_t rate;
    bool warned;
  };
  // The MPEG card keeps its 48000 Hz and the request for 8000 is reported. The default asks for
  // nothing, so 44100 stays without a warning. Only the last row changes the card, to 16000.
  for (const Case& c : {Case{"mpeg card", false, af_8000_16b_1ch, mg::WAVE_FORMAT_MPEG, 48000, true},
                        Case{"default format", true, af_default, mg::WAVE_FORMAT_PCM, 44100, false},
                        Case{"pcm card", true, af_16000_8b_2ch, mg::WAVE_FORMAT_PCM, 16000, false}}) {
    SCOPED_TRACE(c.name);
    mg::sim::AudioOptions options;
    if (!c.pcm) options.initial = mpeg;
    auto card = std::make_shared<mg::sim::SimAudioCard>(std::make_shared<mg::sim::DevicePresence>(), options);
    // The whole log is compared below, so entries of an earlier case must not remain.
    log.clear();
    e.Settings().AudioFormat = c.format;
    e.ApplyAudioFormat(card->Output());
    const mg::AM_MEDIA_TYPE current = card->CurrentFormat();
    const auto* now = current.FormatAs<mg::WAVEFORMATEX>();
    EXPECT_EQ(now->wFormatTag, c.tag);
    EXPECT_EQ(now->nSamplesPerSec, c.rate);
    const std::vector<LogEntry> warning = {{w_set_audio_format, "WARNING", "audio format applies only to PCM"}};
    EXPECT_EQ(log, c.warned ? warning : std::vector<LogEntry>{});
  }
}

TEST_F(VcAudio, DiscoveryListsTheInputsAndTellsASoundCard) {
  for (bool four : {false, true}) {
    SCOPED_TRACE(four);
    // Both passes need a fresh component and exactly one sound card. Without this the second pass
    // would still see the devices of the first.
    ResetComponent();
    UnplugAll();
    mg::sim::AudioOptions options;
    options.fourInputs = four;
    TVidCap* vc = SoundControl(options);
    TVcEngine& e = *vc->Engine();
    EXPECT_TRUE(e.DeviceSettings().Audio[ads_DeviceDiscovered].BoolValue);
    EXPECT_EQ(e.DeviceSettings().Audio[ads_AIsSoundCard].BoolValue, !four) << "five inputs make a sound card";
    const auto inputs = SplitLines(vc->GetAudioInputs());
    ASSERT_EQ(inputs.size(), four ? 4u : 5u);
    EXPECT_EQ(inputs[0], "Line");
    EXPECT_EQ(inputs[1], "Microphone");
    EXPECT_EQ(e.DeviceSettings().Audio[ads_AudioInputName].StrValue, "Line") << "the first input is chosen";
    EXPECT_EQ(e.Graph().AudioDeviceFilter, nullptr) << "discovery leaves no graph";
    delete vc;
  }
}

TEST_F(VcAudio, TheChosenInputAloneIsEnabledAndTakesTheLevels) {
  TVidCap* vc = SoundControl();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  auto card = Card(e);
  ASSERT_NE(card, nullptr);
  const auto pins = card->InputPins();
  int selected = 0;
  // Attached after the preview has started, so that only the change of input below is counted.
  vc->OnAudioDeviceSelected = [&](forms::TObject*) { ++selected; };
  vc->SetAudioInput(1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(e.DeviceSettings().Audio[ads_AudioInputName].StrValue, "Microphone");
  // Choosing input 1 does more than enable its pin: the pin left behind is disabled and its level
  // brought to 0.
  EXPECT_FALSE(pins[0]->Snapshot().enable);
  EXPECT_EQ(pins[0]->Snapshot().level, 0.0);
  EXPECT_TRUE(pins[1]->Snapshot().enable);
  EXPECT_EQ(e.Graph().InputMixer, std::dynamic_pointer_cast<mg::IAMAudioInputMixer>(pins[1]));

  const double cardLevel = card->Snapshot().level;
  struct Case {
    int32_t level, balance;
    double mix, pan;
  };
  // The level is divided by 65535, so 32768 gives slightly more than a half. The balance range is
  // lopsided, yet both ends must reach a full pan: -32768 gives -1.0 and 32767 gives 1.0.
  for (const Case& c :
       {Case{65535, -32768, 1.0, -1.0}, Case{0, 32767, 0.0, 1.0}, Case{32768, 0, 32768 / 65535.0, 0.0}}) {
    vc->SetAudioInputLevel(c.level);
    vc->SetAudioInputBalance(c.balance);
    EXPECT_DOUBLE_EQ(pins[1]->Snapshot().level, c.mix) << c.level;
    EXPECT_DOUBLE_EQ(pins[1]->Snapshot().pan, c.pan) << c.balance;
  }
  EXPECT_GT(PanOf(-16384), -1.0);
  EXPECT_LT(PanOf(-16384), 0.0);
  EXPECT_EQ(card->Snapshot().level, cardLevel) << "the pin took every call, the card none";

  // Without a pin's mixer the card's own takes the levels.
  e.Graph().InputMixer.reset();
  vc->SetAudioInputLevel(65535);
  EXPECT_EQ(card->Snapshot().level, 1.0);

  log.clear();
  vc->SetAudioInputLevel(70000);
  vc->SetAudioInputBalance(-40000);
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_value_out_of_range, "ERROR", "Audio level value out of range"},
                                        {e_value_out_of_range, "ERROR", "Audio Balance value out of range"}}));
  // A refused value is reported and changes nothing: the level is still the 65535 set just before,
  // and the balance the 0 of the last table row.
  EXPECT_EQ(vc->GetAudioInputLevel(), 65535);
  EXPECT_EQ(vc->GetAudioInputBalance(), 0);
}

TEST_F(VcAudio, SpeakerArithmeticStaysInsideTheLine) {
  struct Write {
    int32_t volume, balance;
    uint32_t left, right;
  };
  // At full volume and centre the right channel would come to 65537:
  // held at the top of the line instead.
  for (const Write& c : {Write{50000, 16384, 24999, 50000}, Write{50000, -16384, 50000, 25001},
                         Write{50000, 0, 50000, 50002}, Write{65535, 0, 65535, 65535}, Write{65535, -1, 65535, 65535},
                         Write{65535, 32767, 0, 65535}, Write{65535, -32768, 65535, 0}, Write{0, 0, 0, 0}}) {
    uint32_t left = 0, right = 0;
    SpeakerChannelsOf(c.volume, c.balance, left, right);
    EXPECT_EQ(std::make_pair(left, right), std::make_pair(c.left, c.right)) << c.volume << " " << c.balance;
  }
  struct Read {
    uint32_t left, right;
    int32_t volume, balance;
  };
  // The way back: the volume is the louder side, and the balance is the share the quieter one
  // lacks. 50000 and 25000 lack half, giving -16384; a silent side gives the end of the range,
  // -32768 or 32767.
  for (const Read& c : {Read{50000, 25000, 50000, -16384}, Read{25000, 50000, 50000, 16384}, Read{300, 300, 300, 0},
                        Read{65535, 0, 65535, -32768}, Read{0, 65535, 65535, 32767}}) {
    int32_t volume = 0, balance = 0;
    SpeakerLevelsOf(c.left, c.right, volume, balance);
    EXPECT_EQ(std::make_pair(volume, balance), std::make_pair(c.volume, c.balance)) << c.left << " " << c.right;
  }
  int32_t v = 0, b = 0;
  EXPECT_FALSE(GetSpeakerLevels(v, b)) << "no mixer";
  EXPECT_FALSE(SetSpeakerLevels(1, 0));
  mg::sim::ScopedSpeakerMixer scoped;
  EXPECT_TRUE(SetSpeakerLevels(65535, 0));
  EXPECT_EQ(scoped.mixer().History().back(), std::make_pair(65535u, 65535u));
  // A mixer that is installed but not present is refused just like none at all.
  scoped.mixer().SetPresent(false);
  EXPECT_FALSE(SetSpeakerLevels(1, 0));
}

TEST_F(VcAudio, SpeakerLevelsAreSavedAtTheStartAndGivenBackAtTheEnd) {
  for (bool control : {true, false}) {
    SCOPED_TRACE(control);
    ResetComponent();
    UnplugAll();
    mg::sim::ScopedSpeakerMixer scoped(std::make_shared<mg::sim::SimSpeakerMixer>(40000, 20000));
    TVidCap* vc = SoundControl();
    // Must come before the start, since that is when the levels are saved.
    vc->SetSpeakerControl(control);
    ASSERT_TRUE(vc->StartPreview());
    vc->SetMuteAudioRendering(true);
    EXPECT_TRUE(vc->Stop());
    using Levels = std::vector<std::pair<uint32_t, uint32_t>>;
    // The saved pair goes back through the same arithmetic, whose 32767
    // divisors move the quieter side by one.
    const Levels expected = control ? Levels{{0, 0}, {40000, 20001}} : Levels{};
    // Muting writes the zeros and stopping writes the saved pair. 40000 and 20000 read as volume
    // 40000, balance -16384, and 40000 * 16384 / 32767 rounds to 20001. Without speaker control
    // neither step touches the mixer.
    EXPECT_EQ(scoped.mixer().History(), expected);
    delete vc;
  }
}

// Ticking "render audio" for a recording is heard: the sound the file
// carries goes to the renderer beside the file; a recording without sound
// in its file plays a device that is no sound card through a second graph
// (a sound card plays its inputs through its own mixer).
TEST_F(VcAudio, ARecordingWithRenderingPlaysTheCapturedSound) {
  struct Case {
    const char* what;
    bool fourInputs, audioRecording;
    bool mainRenders, monitor;
  };
  const Case cases[] = {
      {"sound card, sound recorded", false, true, true, false},
      {"microphone, sound recorded", true, true, true, false},
      {"microphone, no sound recorded", true, false, false, true},
      {"sound card, no sound recorded", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetComponent();
    UnplugAll();
    // Every graph's scheduler, the monitor's among them.
    std::vector<std::shared_ptr<mg::ManualScheduler>> schedulers;
    // Replaces the fixture's factory, which remembers one scheduler only. Both graphs must be
    // advanced, or the one left out would render nothing.
    SetGraphSchedulerFactory([&] {
      schedulers.push_back(std::make_shared<mg::ManualScheduler>());
      return schedulers.back();
    });
    mg::sim::AudioOptions options;
    options.fourInputs = c.fourInputs;
    TVidCap* vc = SoundControl(options);
    TVcEngine& e = *vc->Engine();
    vc->SetCompressionMode(cm_CompressAfterRecording);
    vc->SetAudioRecording(c.audioRecording);
    vc->SetStoragePath(std::filesystem::current_path().string());
    ASSERT_TRUE(vc->StartRecording());
    EXPECT_EQ(e.Builder().RendersAudio(), c.mainRenders);
    // An ASSERT, because the monitor graph is dereferenced below when the case expects one.
    ASSERT_EQ(e.MonitorGraph() != nullptr, c.monitor);
    for (const auto& s : schedulers) s->AdvanceTo(mg::UNITS / 2);
    std::shared_ptr<mg::ff::AudioRenderer> renderer = AudioRenderer(e);
    if (c.monitor) {
      EXPECT_EQ(renderer, nullptr) << "the main graph renders nothing";
      for (const auto& f : e.MonitorGraph()->Filters())
        if (auto r = std::dynamic_pointer_cast<mg::ff::AudioRenderer>(f)) renderer = r;
    }
    if (c.mainRenders || c.monitor) {
      ASSERT_NE(renderer, nullptr);
      // Half a second of the card's 44.1 kHz 16-bit stereo, and not silence.
      EXPECT_EQ(renderer->BytesRendered(), 44100 * 2 * 2 / 2);
      const auto last = renderer->LastBuffer();
      EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](int16_t v) { return std::abs(v) > 1000; }));
    } else {
      EXPECT_EQ(renderer, nullptr);
    }
    // A weak reference, so that the test itself does not keep the second graph alive. In the cases
    // without a monitor it is empty and counts as expired from the start.
    const std::weak_ptr<mg::FilterGraph> monitor = e.MonitorGraph();
    EXPECT_TRUE(vc->Stop());
    EXPECT_EQ(e.MonitorGraph(), nullptr);
    EXPECT_TRUE(monitor.expired()) << "the teardown releases the second graph";
    delete vc;
  }
}

}  // namespace
