// The property-page dialog built from descriptors, answered by a scripted
// presenter, and the engine's dialog kinds on the simulated devices and
// the installed compressors.
#include <algorithm>
#include <functional>
#include <tuple>

#include "capture/VcDialogs.h"
#include "capture/VcRegistry.h"
#include "capture/tests/VcDevicesTestUtil.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/Guids.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimVfwCodec.h"

using namespace capture;

namespace {

// Answers every dialog by a script; records what was shown.
class ScriptPresenter : public forms::TDialogPresenter {
public:
  int ShowDialog(forms::TCustomForm* dialog) override {
    auto* frame = dynamic_cast<TPropertyFrameForm*>(dialog);
    EXPECT_NE(frame, nullptr);
    if (!frame) return forms::mrCancel;
    std::vector<std::string> titles;
    for (const mg::PropertyPage& p : frame->Pages()) titles.push_back(p.title);
    shown.push_back(titles);
    EXPECT_EQ(frame->PageControl->PageCount(), static_cast<int>(titles.size()));
    return script ? script(*frame) : forms::mrCancel;
  }
  std::function<int(TPropertyFrameForm&)> script;
  std::vector<std::vector<std::string>> shown;
};

class Boxes : public forms::TMessageBoxPresenter {
public:
  int MessageBox(win::HWND, const forms::String& text, const forms::String&, win::UINT) override {
    texts.push_back(text);
    return forms::IDOK;
  }
  std::vector<std::string> texts;
};

// An object with one setting of every kind.
class Paged : public mg::Object, public mg::ISpecifyPropertyPages {
public:
  int level = 5, mode = 1, writes = 0;
  bool on = false;
  std::string label = "abc";
  mg::HRESULT GetPages(std::vector<mg::PropertyPage>* pages) override {
    using K = mg::PropertyDescriptor::Kind;
    mg::PropertyPage p;
    p.title = "Settings";
    mg::PropertyDescriptor d;
    d.name = "Level";
    d.kind = K::Int;
    d.min = 0;
    d.max = 10;
    d.get = [this] { return level; };
    d.set = [this](int v) { level = v, ++writes; };
    p.properties.push_back(d);
    d = {};
    d.name = "On";
    d.kind = K::Bool;
    d.get = [this] { return on ? 1 : 0; };
    d.set = [this](int v) { on = v != 0, ++writes; };
    p.properties.push_back(d);
    d = {};
    d.name = "Mode";
    d.kind = K::Choice;
    d.choices = {"slow", "fast", "auto"};
    d.get = [this] { return mode; };
    d.set = [this](int v) { mode = v, ++writes; };
    p.properties.push_back(d);
    mg::PropertyPage q;
    q.title = "Label";
    d = {};
    d.name = "Text";
    d.kind = K::Text;
    d.getText = [this] { return label; };
    d.setText = [this](const std::string& t) { label = t, ++writes; };
    q.properties.push_back(d);
    pages->push_back(p);
    pages->push_back(q);
    return mg::S_OK;
  }
};

// A sound compressor whose input takes no sound. Every compressor the
// library lists takes the card's, so the unsuitable case lists its own.
class SoundRefusingCompressor : public mg::BaseFilter {
public:
  explicit SoundRefusingCompressor(const mg::CLSID& clsid) : mg::BaseFilter(clsid) {
    AddPin(std::make_shared<mg::Pin>(this, "In", mg::PINDIR_INPUT));
    AddPin(std::make_shared<mg::Pin>(this, "Out", mg::PINDIR_OUTPUT));
  }
  mg::HRESULT CheckMediaType(const mg::Pin&, const mg::AM_MEDIA_TYPE&) const override {
    return mg::VFW_E_TYPE_NOT_ACCEPTED;
  }
};

class SoundRefusingProvider : public mg::DeviceProvider {
public:
  std::vector<std::shared_ptr<mg::Moniker>> Enumerate(const mg::GUID& category) override {
    if (category != mg::CLSID_AudioCompressorCategory) return {};
    const mg::CLSID clsid = mg::MakeGuid(0x5E0F7A11, 0x1D2C, 0x4B3A, 0x90, 0x11, 0x52, 0x65, 0x66, 0x75, 0x73, 0x65);
    auto m = std::make_shared<mg::Moniker>("@device:cm:" + category.ToString() + "\\refusing",
                                           [clsid] { return std::make_shared<SoundRefusingCompressor>(clsid); });
    m->Properties().Write("FriendlyName", std::string("Refusing Sound Compressor"));
    m->Properties().Write("CLSID", clsid.ToString());
    return {m};
  }
};

class DialogFixture : public vcdevtest::DevicesFixture {
protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    forms::SetDialogPresenter(&presenter);
    forms::SetMessageBoxPresenter(&boxes);
  }
  void TearDown() override {
    forms::SetDialogPresenter(nullptr);
    forms::SetMessageBoxPresenter(nullptr);
    DevicesFixture::TearDown();
  }
  TVidCap* Control() {
    TVidCap* vc = MakeControl();
    vc->OnVideoDeviceSelected = [this](forms::TObject*) { ++videoSelected; };
    return vc;
  }
  int32_t IndexOf(const TDevices& list, const std::string& name) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.GetName(i) == name) return i;
    return -1;
  }
  ScriptPresenter presenter;
  Boxes boxes;
  int videoSelected = 0;
};

template <class C>
C* EditorAs(TPropertyFrameForm& f, const std::string& name) {
  return dynamic_cast<C*>(f.EditorOf(name));
}

}  // namespace

TEST_F(DialogFixture, PropertyFrameEditsEveryKindAndWritesOnlyChanges) {
  auto object = std::make_shared<Paged>();
  presenter.script = [](TPropertyFrameForm& f) {
    EXPECT_EQ(EditorAs<forms::TTrackBar>(f, "Level")->Position(), 5);
    EXPECT_FALSE(EditorAs<forms::TCheckBox>(f, "On")->Checked());
    EXPECT_EQ(EditorAs<forms::TComboBox>(f, "Mode")->ItemIndex(), 1);
    EXPECT_EQ(EditorAs<forms::TEdit>(f, "Text")->Text(), "abc");
    // A slider's number stands beside it and follows it.
    forms::TLabel* number = nullptr;
    for (const TPropertyFrameForm::TEditor& e : f.Editors)
      if (e.Descriptor->name == "Level") number = e.ValueLabel;
    EXPECT_NE(number, nullptr);
    EXPECT_EQ(number ? number->Caption() : "", "5");
    EditorAs<forms::TTrackBar>(f, "Level")->SetPosition(8);
    EXPECT_EQ(number ? number->Caption() : "", "8");
    EditorAs<forms::TEdit>(f, "Text")->SetText("xyz");
    return forms::mrOk;
  };
  ASSERT_TRUE(ShowPropertyFrame(nullptr, 30, 30, "", {object}));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0], (std::vector<std::string>{"Settings", "Label"}));
  EXPECT_EQ(object->level, 8);
  EXPECT_EQ(object->label, "xyz");
  EXPECT_EQ(object->mode, 1);
  EXPECT_EQ(object->writes, 2);  // the untouched settings are not written

  // Cancel keeps what Apply wrote and drops the rest.
  presenter.script = [](TPropertyFrameForm& f) {
    EditorAs<forms::TCheckBox>(f, "On")->SetChecked(true);
    f.ApplyButton->OnClick(f.ApplyButton);
    EditorAs<forms::TComboBox>(f, "Mode")->SetItemIndex(2);
    return forms::mrCancel;
  };
  ASSERT_TRUE(ShowPropertyFrame(nullptr, 0, 0, "Caption", {object}));
  EXPECT_TRUE(object->on);
  EXPECT_EQ(object->mode, 1);
  EXPECT_EQ(object->writes, 3);

  // Nothing to show: no dialog.
  EXPECT_FALSE(ShowPropertyFrame(nullptr, 0, 0, "", {std::make_shared<mg::Object>()}));
  EXPECT_EQ(presenter.shown.size(), 2u);
}

TEST_F(DialogFixture, MediaGraphPropertyFrameUsesTheDialog) {
  InstallPropertyFrameDialog();
  auto object = std::make_shared<Paged>();
  presenter.script = [](TPropertyFrameForm& f) {
    EXPECT_EQ(f.Caption(), "Own caption");
    EditorAs<forms::TComboBox>(f, "Mode")->SetItemIndex(0);
    return forms::mrOk;
  };
  EXPECT_EQ(mg::OleCreatePropertyFrame(nullptr, "Own caption", {object}), mg::S_OK);
  EXPECT_EQ(object->mode, 0);
  mg::SetPropertyFramePresenter(nullptr);
}

TEST_F(DialogFixture, DevicePagesOfTheCameraTunerAndSoundCard) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  sim->PlugIn(mg::sim::TvOptions{}, "TV Card");
  sim->PlugIn(mg::sim::AudioOptions{}, "Card");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();

  ASSERT_TRUE(e.ShowDialog(0));
  ASSERT_EQ(presenter.shown.size(), 1u);
  const std::vector<std::string>& tabs = presenter.shown[0];
  EXPECT_NE(std::find(tabs.begin(), tabs.end(), "Camera Control"), tabs.end());
  EXPECT_EQ(videoSelected, 1);  // the format was read back

  // Kinds 4 to 6 belong to the old driver model: a camera has none, but
  // the checks passed.
  for (int kind : {4, 5, 6}) EXPECT_TRUE(e.ShowDialog(kind)) << kind;
  EXPECT_EQ(presenter.shown.size(), 1u);

  e.Settings().VideoDevice = 1;
  ASSERT_TRUE(e.ShowDialog(9));  // the tuner, found upstream of the TV card
  EXPECT_EQ(presenter.shown.size(), 2u);
  ASSERT_TRUE(e.ShowDialog(11));  // the sound card
  EXPECT_EQ(presenter.shown.size(), 3u);

  // Without a live graph there is no crossbar or TV audio to show.
  for (int kind : {7, 8, 10}) EXPECT_FALSE(e.ShowDialog(kind)) << kind;
  for (int kind : {12, -1, 1000}) EXPECT_FALSE(e.ShowDialog(kind)) << kind;
  EXPECT_EQ(presenter.shown.size(), 3u);
  EXPECT_EQ(BusyCursorCount(), 0);
}

// Stream Setting shows the capture pin's format page, opened on the format
// the component records with; what the user picks there is what it records
// with afterwards, and a cancelled page changes nothing.
TEST_F(DialogFixture, StreamFormatPageChoosesColourSizeAndRate) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  e.Settings().VideoDevice = 0;
  e.BindVideoDevice();
  vc->SetVideoSize(3);     // 320x240
  vc->SetVideoSubtype(1);  // YUY2
  vc->SetFrameRate(25);
  auto choose = [](TPropertyFrameForm& f, const char* setting, const std::string& item) {
    auto* combo = EditorAs<forms::TComboBox>(f, setting);
    ASSERT_NE(combo, nullptr) << setting;
    const int index = combo->Items()->IndexOf(item);
    ASSERT_GE(index, 0) << item;
    combo->SetItemIndex(index);
  };
  presenter.script = [&](TPropertyFrameForm& f) {
    auto* colour = EditorAs<forms::TComboBox>(f, "Color Space / Compression");
    auto* size = EditorAs<forms::TComboBox>(f, "Output Size");
    auto* rate = EditorAs<forms::TEdit>(f, "Frame Rate");
    EXPECT_TRUE(colour && size && rate);
    if (!colour || !size || !rate) return forms::mrCancel;
    EXPECT_EQ(colour->Text(), "YUY2");
    EXPECT_EQ(size->Text(), "320 x 240");
    EXPECT_EQ(rate->Text(), "25.00");
    choose(f, "Color Space / Compression", "RGB24");
    choose(f, "Output Size", "640 x 480");
    rate->SetText("15");
    return forms::mrOk;
  };
  ASSERT_TRUE(e.ShowDialog(3));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0], std::vector<std::string>{"Stream Format"});
  EXPECT_EQ(vc->GetVideoSubtype(), 2);  // RGB24
  EXPECT_EQ(vc->GetVideoSize(), 5);     // 640x480
  EXPECT_DOUBLE_EQ(vc->GetFrameRate(), 15.0);

  presenter.script = [&](TPropertyFrameForm& f) {
    choose(f, "Output Size", "160 x 120");
    EditorAs<forms::TEdit>(f, "Frame Rate")->SetText("5");
    return forms::mrCancel;
  };
  ASSERT_TRUE(e.ShowDialog(3));
  EXPECT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(vc->GetVideoSubtype(), 2);
  EXPECT_EQ(vc->GetVideoSize(), 5);
  EXPECT_DOUBLE_EQ(vc->GetFrameRate(), 15.0);
  EXPECT_EQ(BusyCursorCount(), 0);
}

// A Video for Windows driver's dialogs: the format dialog reads the chosen
// format back into the selection and tells the host; the source dialog
// does neither; the display dialog it lacks is not shown; Stream Setting
// goes to the device's own pages, as its device settings do, and reads
// back too.
TEST_F(DialogFixture, VfwDriverDialogs) {
  InstallPropertyFrameDialog();
  sim->PlugIn(mg::sim::VfwCameraOptions{}, "Old Camera");
  mg::sim::VfwCameraOptions sourceOnly;
  sourceOnly.dialogs = mg::VfwCaptureDialog_Source;
  sim->PlugIn(sourceOnly, "Older Camera");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  e.Settings().VideoDevice = 0;
  e.BindVideoDevice();
  ASSERT_TRUE(e.DeviceSettings().Video[vds_IsVfw].BoolValue);
  ASSERT_EQ(vc->GetVideoSizes(), "Default\r\n160x120\r\n320x240\r\n352x288\r\n640x480\r\n");
  ASSERT_EQ(vc->GetVideoSubtypes(), "Default\r\nYUY2\r\nI420\r\nRGB555\r\nRGB24\r\n");
  presenter.script = [](TPropertyFrameForm& f) {
    auto* size = EditorAs<forms::TComboBox>(f, "Image Size");
    auto* format = EditorAs<forms::TComboBox>(f, "Image Format");
    if (!size || !format) return forms::mrCancel;
    size->SetItemIndex(size->Items()->IndexOf("640 x 480"));
    format->SetItemIndex(format->Items()->IndexOf("RGB24"));
    return forms::mrOk;
  };
  struct Case {
    int kind;
    std::vector<std::string> pages;  // empty: nothing shown
    bool readBack;
  };
  for (const Case& c : {Case{4, {"Video Format"}, true}, Case{5, {"Video Source"}, false}, Case{6, {}, false},
                        Case{3, {"Video Format", "Video Source"}, true}}) {
    SCOPED_TRACE(c.kind);
    vc->SetVideoSize(1);
    vc->SetVideoSubtype(1);
    presenter.shown.clear();
    const int selected = videoSelected;
    EXPECT_TRUE(e.ShowDialog(c.kind));
    EXPECT_EQ(presenter.shown, c.pages.empty() ? std::vector<std::vector<std::string>>{}
                                               : std::vector<std::vector<std::string>>{c.pages});
    EXPECT_EQ(videoSelected - selected, c.readBack ? 1 : 0);
    EXPECT_EQ(vc->GetVideoSize(), c.readBack ? 4 : 1);     // 640x480
    EXPECT_EQ(vc->GetVideoSubtype(), c.readBack ? 4 : 1);  // RGB24
  }
  // A driver without a format dialog shows none and reads nothing back.
  e.Settings().VideoDevice = 1;
  e.BindVideoDevice();
  presenter.shown.clear();
  const int selected = videoSelected;
  EXPECT_TRUE(e.ShowDialog(4));
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_EQ(videoSelected, selected);
  EXPECT_EQ(BusyCursorCount(), 0);
  mg::SetPropertyFramePresenter(nullptr);
}

TEST_F(DialogFixture, RefusalsWithoutDevicesAndForDV) {
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  EXPECT_FALSE(e.ShowDialog(0));
  EXPECT_TRUE(Logged("no video capture device"));
  EXPECT_FALSE(e.ShowDialog(2));
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"no Audio capture device"}));
  EXPECT_TRUE(Logged("no Audio capture device"));
  EXPECT_FALSE(e.ShowDialog(1));
  EXPECT_EQ(boxes.texts.back(), "no video capture device");

  FreeDeviceLists();
  sim->PlugIn(mg::sim::DvOptions{}, "Microsoft DV Camera and VCR");
  CreateDeviceLists();
  EXPECT_FALSE(e.ShowDialog(3));
  EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(DialogFixture, PreviewComesBackAfterTheKindsThatStopIt) {
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  sim->PlugIn(mg::sim::AudioOptions{}, "Card");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  SetTraceOn();
  struct Case {
    int kind;
    bool restarts;           // the dialog's own restart of the preview
    const char* ownRefresh;  // a refresh the kind asks for itself
  };
  for (const Case c : {Case{12, true, nullptr}, Case{3, true, nullptr}, Case{1, true, "dvcd"}, Case{11, true, "dadd"},
                       Case{7, false, nullptr}, Case{10, false, nullptr}}) {
    ResetTraceForTests();
    SetTraceOn();
    e.StageStateForTest(es_Preview);
    e.ShowDialog(c.kind);
    const String trace = TraceLog() ? TraceLog()->Lines().Text() : String();
    EXPECT_EQ(trace.find("REFRESHING PREVIEW FROM dd") != String::npos, c.restarts) << c.kind;
    if (c.ownRefresh) {
      EXPECT_NE(trace.find(String("REFRESHING PREVIEW FROM ") + c.ownRefresh), String::npos) << c.kind;
    }
    e.StageStateForTest(es_Idle);
  }
}

TEST_F(DialogFixture, CompressorDialogLoadsAndSavesItsState) {
  mg::ff::RegisterFfmpegFilters();
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  const TDevices& compressors = *VideoCompressors();
  e.Settings().Sel.VideoCompressor = IndexOf(compressors, "Motion JPEG Compressor");
  ASSERT_GE(e.Settings().Sel.VideoCompressor, 0);

  presenter.script = [](TPropertyFrameForm& f) {
    auto* quality = EditorAs<forms::TTrackBar>(f, "Quality");
    EXPECT_NE(quality, nullptr);
    if (quality) quality->SetPosition(40);
    return forms::mrOk;
  };
  ASSERT_TRUE(e.ShowDialog(1));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0], (std::vector<std::string>{"Motion JPEG Compressor"}));
  const String key = compressors.GetRegistryKey(e.Settings().Sel.VideoCompressor);
  rtl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, false));
  EXPECT_GT(reg.ReadInteger("WDMStateSize"), 0);

  // The next dialog starts from the saved state.
  int shownQuality = -1;
  presenter.script = [&](TPropertyFrameForm& f) {
    if (auto* bar = EditorAs<forms::TTrackBar>(f, "Quality")) shownQuality = bar->Position();
    return forms::mrCancel;
  };
  ASSERT_TRUE(e.ShowDialog(1));
  EXPECT_EQ(shownQuality, 40);
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST_F(DialogFixture, AudioCompressorDialog) {
  mg::ff::RegisterFfmpegFilters();
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  sim->PlugIn(mg::sim::AudioOptions{}, "Card");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  e.Settings().Sel.AudioCompressor = IndexOf(*AudioCompressors(), "MPEG Layer-2");
  ASSERT_GE(e.Settings().Sel.AudioCompressor, 0);
  presenter.script = [](TPropertyFrameForm&) { return forms::mrOk; };
  EXPECT_TRUE(e.ShowDialog(2));
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_TRUE(boxes.texts.empty());

  // A compressor that takes none of the card's formats.
  auto refusing = std::make_shared<SoundRefusingProvider>();
  mg::SystemDeviceEnum::AddProvider(refusing);
  AudioCompressors()->Rebuild();
  e.Settings().Sel.AudioCompressor = IndexOf(*AudioCompressors(), "Refusing Sound Compressor");
  const bool refused = e.Settings().Sel.AudioCompressor >= 0 && !e.ShowDialog(2);
  mg::SystemDeviceEnum::RemoveProvider(refusing);
  ASSERT_TRUE(refused);
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"audio compressor not suitable"}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().msg, "audio compressor not suitable");
  EXPECT_EQ(log.back().type, e_audio_compressor_not_suitable);
  EXPECT_EQ(BusyCursorCount(), 0);
}

TEST_F(DialogFixture, CrossbarAndTunerPagesOfTheLiveGraph) {
  sim->PlugIn(mg::sim::TvOptions{}, "TV Card");
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  // A live graph as a preview has it: the card and what sits upstream.
  auto graph = std::make_shared<mg::FilterGraph>();
  auto builder = std::make_shared<mg::CaptureGraphBuilder>();
  builder->SetFiltergraph(graph);
  TCapDeviceInfo* ref = nullptr;
  std::shared_ptr<mg::BaseFilter> capture;
  int32_t index = 0;
  ASSERT_TRUE(e.BindDevice(graph, VideoCaptureDevices(), "", false, ref, false, capture, "", index));
  std::shared_ptr<mg::IAMTVTuner> tuner;
  builder->FindInterface(&mg::LOOK_UPSTREAM_ONLY, nullptr, capture, &tuner);
  ASSERT_NE(tuner, nullptr);
  e.Graph().FilterGraph = graph;
  e.StageBoundVideoDeviceForTest(0);

  std::vector<std::string> settings;
  presenter.script = [&](TPropertyFrameForm& f) {
    settings.push_back(f.Pages().at(0).properties.empty() ? "" : f.Pages()[0].properties[0].name);
    return forms::mrCancel;
  };
  EXPECT_TRUE(e.ShowDialog(7));
  EXPECT_TRUE(e.ShowDialog(8));
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_NE(settings[0].find("Video"), std::string::npos) << settings[0];
  EXPECT_NE(settings[1].find("Audio"), std::string::npos) << settings[1];
  EXPECT_TRUE(e.ShowDialog(9));  // the live graph's tuner, no graph of its own
  EXPECT_EQ(presenter.shown.size(), 3u);
  EXPECT_EQ(presenter.shown.back(), (std::vector<std::string>{"TV Tuner"}));

  // Kind 0 on a running graph shows the live capture filter's pages and
  // leaves the graph alone.
  e.StageGraphActiveForTest(true);
  EXPECT_TRUE(e.ShowDialog(0));
  ASSERT_EQ(presenter.shown.size(), 4u);
  EXPECT_EQ(presenter.shown.back().front(), "Video Proc Amp");
  EXPECT_EQ(e.Graph().FilterGraph, graph);
  EXPECT_EQ(videoSelected, 0);  // nothing read back
  e.StageGraphActiveForTest(false);
}

// A Video for Windows codec's configuration dialog and its state, step by
// step, for codecs of two state sizes: the size is asked of the codec, its
// state is saved as "VfwState" after the dialog and handed back at the
// next; a stored state of another size or kind, or one the codec refuses,
// leaves the codec as it was, the dialog still shows, and the codec's own
// state replaces it afterwards.
TEST_F(DialogFixture, VfwCodecDialogAndItsState) {
  InstallPropertyFrameDialog();
  sim->PlugIn(mg::sim::CameraOptions{}, "Cam");
  mg::sim::VfwCodecOptions small, large;
  small.stateSize = 24;
  large.stateSize = 40;
  large.handler = "SIML";
  auto smallCodec = std::make_shared<mg::sim::SimVfwCodecProvider>("Sim VfW Codec", small);
  auto largeCodec = std::make_shared<mg::sim::SimVfwCodecProvider>("Sim VfW Codec Large", large);
  mg::SystemDeviceEnum::AddProvider(smallCodec);
  mg::SystemDeviceEnum::AddProvider(largeCodec);
  struct Remove {
    std::function<void()> run;
    ~Remove() { run(); }
  } remove{[&] {
    mg::SystemDeviceEnum::RemoveProvider(smallCodec);
    mg::SystemDeviceEnum::RemoveProvider(largeCodec);
    mg::SetPropertyFramePresenter(nullptr);
  }};
  TVidCap* vc = Control();
  TVcEngine& e = *vc->Engine();
  const TDevices& compressors = *VideoCompressors();

  int shownMode = -1;  // what the dialog opened with: 0 colour, 1 black and white
  auto answer = [&](int pick, int result) {
    presenter.script = [&shownMode, pick, result](TPropertyFrameForm& f) {
      auto* mode = EditorAs<forms::TComboBox>(f, "Compress to");
      shownMode = mode ? mode->ItemIndex() : -1;
      if (mode && pick >= 0) mode->SetItemIndex(pick);
      return result;
    };
  };
  auto stored = [&](const String& key) {
    rtl::TRegistry reg;
    std::vector<uint8_t> bytes;
    uint32_t kind = 0;
    if (!reg.OpenKey(key, false) || !reg.ReadRawValue("VfwState", kind, bytes) || kind != rtl::REG_BINARY)
      bytes.clear();
    return bytes;
  };
  // What a codec of that size makes of stored bytes: 0 colour, 1 black and
  // white, -1 refused.
  auto decoded = [](const mg::sim::VfwCodecOptions& o, const std::vector<uint8_t>& bytes) {
    auto codec = std::make_shared<mg::sim::SimVfwCodec>(o);
    codec->SetBlackAndWhite(false);
    if (codec->SetState(bytes.data(), static_cast<int>(bytes.size())) != mg::S_OK) return -1;
    return codec->BlackAndWhite() ? 1 : 0;
  };

  for (const auto& [name, options, provider] :
       {std::tuple{"Sim VfW Codec", small, smallCodec}, std::tuple{"Sim VfW Codec Large", large, largeCodec}}) {
    SCOPED_TRACE(name);
    e.Settings().Sel.VideoCompressor = IndexOf(compressors, name);
    ASSERT_GE(e.Settings().Sel.VideoCompressor, 0);
    const String key = compressors.GetRegistryKey(e.Settings().Sel.VideoCompressor);
    presenter.shown.clear();

    // Nothing stored: the codec opens as it starts, in colour; the user
    // picks black and white, and the codec's state of its own size is kept.
    answer(1, forms::mrOk);
    ASSERT_TRUE(e.ShowDialog(1));
    EXPECT_EQ(shownMode, 0);
    ASSERT_NE(provider->LastMade(), nullptr);
    EXPECT_EQ(provider->LastMade()->ConfigDialogsShown(), 1);
    const std::vector<uint8_t> chosen = stored(key);
    ASSERT_EQ(chosen.size(), static_cast<size_t>(options.stateSize));
    EXPECT_EQ(decoded(options, chosen), 1);
    {
      rtl::TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(key, false));
      EXPECT_FALSE(reg.ValueExists("WDMState"));
    }

    // The next dialog, on a codec opened anew, starts from that state.
    answer(-1, forms::mrCancel);
    ASSERT_TRUE(e.ShowDialog(1));
    EXPECT_EQ(shownMode, 1);
    EXPECT_EQ(stored(key), chosen);

    // What the codec cannot take: it keeps its own start, and its state
    // replaces the stored value after the dialog.
    struct Damage {
      const char* what;
      std::function<void(rtl::TRegistry&)> store;
    };
    auto bytes = [&](std::vector<uint8_t> b) {
      return [b](rtl::TRegistry& r) { r.WriteBinaryData("VfwState", b.data(), static_cast<int32_t>(b.size())); };
    };
    std::vector<uint8_t> shortState(chosen.begin(), chosen.end() - 1), longState = chosen, badCheck = chosen,
                                                                       badMark = chosen, badTail = chosen;
    longState.push_back(0);
    badCheck[12] ^= 0x01;
    badMark[0] ^= 0x20;
    badTail.back() = 1;
    const std::vector<uint8_t> twice = [&] {
      std::vector<uint8_t> b = chosen;
      b.insert(b.end(), chosen.begin(), chosen.end());
      return b;
    }();
    for (const Damage& d : {Damage{"one byte short", bytes(shortState)}, Damage{"one byte long", bytes(longState)},
                            Damage{"twice its size", bytes(twice)}, Damage{"empty", bytes({})},
                            Damage{"its check broken", bytes(badCheck)}, Damage{"its mark broken", bytes(badMark)},
                            Damage{"its tail not zero", bytes(badTail)},
                            Damage{"a number", [](rtl::TRegistry& r) { r.WriteInteger("VfwState", 1); }}}) {
      SCOPED_TRACE(d.what);
      {
        rtl::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, false));
        d.store(reg);
      }
      answer(-1, forms::mrOk);
      shownMode = -1;
      EXPECT_TRUE(e.ShowDialog(1));
      EXPECT_EQ(shownMode, 0);
      const std::vector<uint8_t> after = stored(key);
      EXPECT_EQ(after.size(), static_cast<size_t>(options.stateSize));
      EXPECT_EQ(decoded(options, after), 0);
    }
    EXPECT_EQ(presenter.shown.size(), 10u);
    for (const std::vector<std::string>& titles : presenter.shown)
      EXPECT_EQ(titles, std::vector<std::string>{"Sim VfW Codec Configuration"});
  }
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(BusyCursorCount(), 0);
}
