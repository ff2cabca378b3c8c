// The ASF writer's profile XML and configuration: the tokenizer and
// generator, the removal of a stream and the rewriting of values, and
// recordings whose files and network stream follow the chosen profile.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "capture/VcAsfXml.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/Graph.h"
#include "platform/mg/Interfaces.h"
#include "platform/mg/WmProfiles.h"
#include "platform/mg/WmSinks.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/forms/Forms.h"
#include "platform/win/Messages.h"

namespace {

using namespace capture;
using captest::Shell;

std::string Joined(const rtl::TStringList& list) {
  std::string s;
  for (int32_t i = 0; i < list.Count(); ++i) s += (i ? "|" : "") + list[i];
  return s;
}

// ---- the XML routines -----------------------------------------------------------------

TEST(VcAsfXml, ParseTurnsTagsAndAttributesIntoTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {R"(<a x="1"></a>)", "<a|x=1|>a"},
      {R"(<a x="1"/>)", "<a|x=1|>a"},
      {R"(<a><b y="two words"/></a>)", "<a|<b|y=two words|>b|>a"},
      {R"(<Profile Name="v" bitrate = "5" />)", "<Profile|Name=v|bitrate=5|>Profile"},
      {"<a/>", "<a|>a"},
      {"<a>\n   <b>\n   </b>\n</a>", "<a|<b|>b|>a"},
      // An end with nothing open ends nothing.
      {"</a>", ""},
      // Blind spots: declarations read as an element, unquoted values are
      // never finished.
      {R"(<?xml version="1.0"?><a/>)", "<xml|version=1.0|<a|>a"},
      {"<a x=1>", "<a|x"},
  };
  for (const Case& c : cases) {
    TXML xml;
    xml.Parse(c.text);
    EXPECT_EQ(Joined(xml.Tokens), c.tokens) << c.text;
  }
}

TEST(VcAsfXml, GenerateWritesOneAttributePerLineAndEveryEndTag) {
  struct Case {
    std::vector<const char*> tokens;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {{"<a", "x=1", ">a"}, {"<a ", "     x=\"1\">", "</a>"}},
      {{"<p", "n=v", "<s", "k=1", ">s", ">p"},
       {"<p ", "     n=\"v\">", "     <s ", "          k=\"1\">", "     </s>", "</p>"}},
      {{"<e", ">e"}, {"<e >", "</e>"}},
  };
  for (const Case& c : cases) {
    TXML xml;
    for (const char* t : c.tokens) xml.Tokens.Add(t);
    ASSERT_TRUE(xml.Generate());
    std::vector<std::string> lines;
    for (int32_t i = 0; i < xml.Lines.Count(); ++i) lines.push_back(xml.Lines[i]);
    EXPECT_EQ(lines, c.lines) << c.tokens.front();
  }
  TXML empty;
  EXPECT_FALSE(empty.Generate());
  // What it writes reads back to the same tokens.
  TXML again;
  TXML first;
  first.Parse(R"(<p n="v"><s k="1"/></p>)");
  first.Generate();
  again.Parse(first.GetText());
  EXPECT_EQ(Joined(again.Tokens), Joined(first.Tokens));
}

// The catalogue's first profile run through the edits, read back.
mg::wm::ProfileSettings Edited(const std::function<void(TASFXML&)>& edit, bool* selected = nullptr) {
  TASFXML xml;
  xml.Parse(mg::wm::ProfileToXml(mg::wm::SystemProfiles()[2]));
  edit(xml);
  mg::wm::ProfileSettings p;
  p.name.clear();
  const bool generated = xml.Generate();
  if (selected) *selected = generated;
  EXPECT_TRUE(mg::wm::ProfileFromXml(xml.GetText(), p)) << xml.GetText();
  return p;
}

TEST(VcAsfXml, SelectStreamsDropsTheStreamNotRecorded) {
  auto p = Edited([](TASFXML& x) { EXPECT_TRUE(x.SelectStreams(true, false)); });
  EXPECT_TRUE(p.hasVideo);
  EXPECT_FALSE(p.hasAudio);
  p = Edited([](TASFXML& x) { EXPECT_TRUE(x.SelectStreams(false, true)); });
  EXPECT_FALSE(p.hasVideo);
  EXPECT_TRUE(p.hasAudio);
  p = Edited([](TASFXML& x) { EXPECT_TRUE(x.SelectStreams(true, true)); });
  EXPECT_EQ(p, mg::wm::SystemProfiles()[2]);

  // Written by hand in other letter case, it is found and removed alike.
  TASFXML mixed;
  mixed.Parse(R"(<profile><StreamConfig streamname="Audio"><x a="1"/></StreamConfig></profile>)");
  EXPECT_TRUE(mixed.SelectStreams(true, false));
  EXPECT_EQ(Joined(mixed.Tokens), "<profile|>profile");
  TASFXML none;
  none.Parse(R"(<profile name="x"/>)");
  EXPECT_FALSE(none.SelectStreams(true, true));
  TASFXML nothing;
  EXPECT_FALSE(nothing.SelectStreams(true, true));
}

TEST(VcAsfXml, SetValueRewritesTheNamedAttributesOfOneStreamKind) {
  const auto p = Edited([](TASFXML& x) {
    x.SelectStreams(true, true);
    x.SetValue("BitRate", "96000", 2);
    x.SetValue("nChannels", "1", 2);
    x.SetValue("biwidth", "640", 1);
    x.SetValue("biheight", "480", 1);
    x.SetValue("Quality", "90", 1);
  });
  const auto& base = mg::wm::SystemProfiles()[2];
  EXPECT_EQ(p.audioBitRate, 96000);
  EXPECT_EQ(p.channels, 1);
  EXPECT_EQ(p.videoBitRate, base.videoBitRate) << "the video stream's bit rate is another kind's";
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.quality, 90);
  // Names that begin with the given one are rewritten as well, in lower case.
  TASFXML x;
  x.Parse(R"(<profile><streamconfig streamname="video" BitRateMax="1" bitrate="2"/></profile>)");
  x.SelectStreams(true, true);
  x.SetValue("BitRate", "7", 1);
  EXPECT_EQ(Joined(x.Tokens), "<profile|<streamconfig|streamname=video|bitrate=7|bitrate=7|>streamconfig|>profile");
}

TEST(VcAsfXml, ProfileFilesAreReadAsTextWhateverTheirEncoding) {
  const auto dir = std::filesystem::temp_directory_path() / ("vcasfxml-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = "<profile name=\"\xC3\xA9t\xC3\xA9\"></profile>";
  {
    std::ofstream(dir / "utf8.prx", std::ios::binary) << "\xEF\xBB\xBF" << text;
    std::ofstream utf16(dir / "utf16.prx", std::ios::binary);
    utf16 << "\xFF\xFE";
    for (char16_t c : u"<profile name=\"\u00E9t\u00E9\"></profile>") {
      if (!c) break;
      utf16.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }
    // A text end mark inside the file ends the profile.
    std::ofstream(dir / "marked.prx", std::ios::binary) << text << std::string(1, '\0') << "junk";
  }
  for (const char* name : {"utf8.prx", "utf16.prx", "marked.prx"}) {
    String s;
    EXPECT_TRUE(LoadFileIntoStream((dir / name).string(), s)) << name;
    EXPECT_EQ(s, text) << name;
  }
  String s;
  EXPECT_FALSE(LoadFileIntoStream((dir / "missing.prx").string(), s));
  std::filesystem::remove_all(dir);
}

// ---- recordings through the writer ------------------------------------------------------

class VcAsfWriter : public captest::ManualGraphFixture {
protected:
  void TearDown() override {
    SetWMFormatRuntimePresent(true);
    ManualGraphFixture::TearDown();
  }
  TVidCap* Control(bool audio) {
    TVidCap* vc = MakeControl();
    vc->SetName("VidCap1");
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetCompressionMode(cm_NoCompression);
    vc->SetRecordingMethod(rm_ASF);
    vc->SetAudioRecording(audio);
    vc->SetAudioDeviceRendering(false);
    vc->SetStoragePath(storage);
    vc->SetAutoFileName(fn_Sequential);
    vc->SetAutoFilePrefix("as");
    vc->SetVideoDevice(VideoCaptureDevices()->Count() - 1);
    return vc;
  }
  // The profile the writer of the running recording was given.
  static mg::wm::ProfileSettings WriterProfile(const TVcEngine& e) {
    mg::wm::ProfileSettings p;
    mg::WMProfile wm;
    auto config = mg::QueryInterface<mg::IConfigAsfWriter>(e.Recorder().AsfWriter());
    EXPECT_TRUE(config && config->GetCurrentProfile(&wm) == mg::S_OK && mg::wm::ProfileFromXml(wm.text, p));
    return p;
  }
  std::string storage;
};

TEST_F(VcAsfWriter, TheChosenProfileWithTheUsersValuesConfiguresTheWriter) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    const char* what;
    int32_t profile, width, height, videoRate, channels;
    bool audio;
    int expectWidth, expectHeight;
    mg::LONG expectRate;
    int expectChannels;
    bool expectAudio;
  };
  const Case cases[] = {
      {"as listed", 0, -1, -1, -1, -1, true, 160, 120, 100'000, 1, true},
      {"edited", 0, 320, 240, 400'000, 2, true, 320, 240, 400'000, 2, true},
      {"half a size is no size", 0, 320, -1, -1, -1, true, 160, 120, 100'000, 1, true},
      {"three channels are ignored", 2, -1, -1, -1, 3, true, 320, 240, 500'000, 2, true},
      {"one channel", 2, -1, -1, -1, 1, true, 320, 240, 500'000, 1, true},
      {"no sound recorded, no sound stream", 2, -1, -1, -1, -1, false, 320, 240, 500'000, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVidCap* vc = Control(c.audio);
    vc->SetASFProfile(c.profile);
    vc->SetASFVideoWidth(c.width);
    vc->SetASFVideoHeight(c.height);
    vc->SetASFVideoBitRate(c.videoRate);
    vc->SetASFAudioChannels(c.channels);
    ASSERT_TRUE(vc->StartRecording());
    const auto p = WriterProfile(*vc->Engine());
    EXPECT_EQ(p.width, c.expectWidth);
    EXPECT_EQ(p.height, c.expectHeight);
    EXPECT_EQ(p.videoBitRate, c.expectRate);
    EXPECT_EQ(p.hasAudio, c.expectAudio);
    if (c.expectAudio) {
      EXPECT_EQ(p.channels, c.expectChannels);
    }
    EXPECT_TRUE(Logged("using ASF profile: \"" + mg::wm::SystemProfiles()[c.profile].name + "\""));
    vc->StopRecording();
    delete vc;
  }
}

// Every value the user edits goes into the one profile the writer gets:
// size, video bit rate, quality, key-frame spacing, audio bit rate and
// channels at once. One value the profile reader refuses would lose the
// whole edited profile, so each edit is read back from the writer's
// profile and nothing may be reported as failed.
TEST_F(VcAsfWriter, EveryEditOfTheProfileReachesTheWriterTogether) {
  PlugCameras(1);
  PlugIn(mg::sim::AudioOptions{});
  struct Case {
    const char* what;
    int32_t profile;
    int32_t channels;  // asked for
    int expectChannels;
  };
  // The profiles are listed with the other channel count; three channels
  // are no choice and leave the listed count, not the other edits.
  const Case cases[] = {{"to one channel", 2, 1, 1}, {"to two channels", 0, 2, 2}, {"three channels", 2, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVidCap* vc = Control(true);
    vc->SetASFProfile(c.profile);
    vc->SetASFVideoWidth(640);
    vc->SetASFVideoHeight(480);
    vc->SetASFVideoBitRate(450'000);
    vc->SetASFVideoQuality(60);
    vc->SetASFVideoMaxKeyFrameSpacing(30'000'000);
    vc->SetASFAudioBitRate(48'000);
    vc->SetASFAudioChannels(c.channels);
    log.clear();
    ASSERT_TRUE(vc->StartRecording());
    const auto p = WriterProfile(*vc->Engine());
    EXPECT_EQ(std::make_pair(p.width, p.height), std::make_pair(640, 480));
    EXPECT_EQ(p.videoBitRate, 450'000);
    EXPECT_EQ(p.quality, 60);
    EXPECT_EQ(p.maxKeyFrameSpacing, 30'000'000);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_EQ(p.audioBitRate, 48'000);
    EXPECT_EQ(p.channels, c.expectChannels);
    for (const captest::LogEntry& l : log) {
      EXPECT_NE(l.type, e_failed_to_load_ASF_profile) << l.msg;
      EXPECT_NE(l.severity, "ERROR") << l.msg;
    }
    vc->StopRecording();
    delete vc;
  }
}

TEST_F(VcAsfWriter, TheFileHasTheProfilesSizeAndBitRateAndAnEditedProfileTakesEffect) {
  PlugCameras(1);
  // A busy picture, so the encoder has to spend what the profile allows.
  const std::string clip = (dir_ / "busy.avi").string();
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=15 -f lavfi -i sine=sample_rate=44100 -t 6 "
      "-c:v mjpeg -q:v 3 -c:a pcm_s16le '" +
      clip + "'");
  struct Case {
    const char* what;
    int32_t width, height, videoRate, audioRate, channels;
    const char* size;
    double expectVideoRate;
    const char* expectAudioRate;
  };
  const Case cases[] = {
      {"as listed", -1, -1, -1, -1, -1, "wmv2,320,240", 250'000, "1,32000"},
      {"edited", 640, 480, 600'000, 48'000, 2, "wmv2,640,480", 600'000, "2,48000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVidCap* vc = Control(true);
    vc->SetASFProfile(1);
    vc->SetASFVideoWidth(c.width);
    vc->SetASFVideoHeight(c.height);
    vc->SetASFVideoBitRate(c.videoRate);
    vc->SetASFAudioBitRate(c.audioRate);
    vc->SetASFAudioChannels(c.channels);
    TReencodingSettings job;
    job.SourceVideoClip = clip;
    job.NewVideoClip = (dir_ / (std::string(c.what) + ".asf")).string();
    job.Method = rm_ASF;
    job.UseFrameGrabber = false;
    ASSERT_TRUE(vc->Engine()->Reencode(job, false));
    for (int guard = 0; vc->Engine()->State() == es_Reencoding && guard < 1000; ++guard) {
      Scheduler(*vc->Engine())->Pump(1);
      Settle();
    }
    const std::string& file = job.NewVideoClip;
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                    file + "'"),
              std::string(c.size) + "\n");
    EXPECT_EQ(
        Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,bit_rate,channels -of csv=p=0 '" +
              file + "'"),
        std::string("wmav2,") + c.expectAudioRate + "\n");
    // The video's rate is the encoder's aim; it keeps near it over the clip.
    const std::string bytes = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
                                    file + "' | awk '{s+=$1} END {print s}'");
    const double rate = std::atof(bytes.c_str()) * 8 / 6;
    EXPECT_NEAR(rate, c.expectVideoRate, c.expectVideoRate * 0.4);
    delete vc;
  }
}

// The profile's picture size seldom has the camera's shape: the file
// states the shape of the source, so players show a 4:3 camera at 4:3 in
// a 720 x 576 file, not too tall; a source the profile's size fits keeps
// square pixels.
TEST_F(VcAsfWriter, TheFileShowsThePictureAtItsSourcesShape) {
  struct Case {
    int32_t size;  // in the camera's size list
    const char* source;
    int profileWidth, profileHeight;
    const char* expect;
  };
  const Case cases[] = {
      {3, "320x240", 720, 576, "wmv2,720,576,16:15,4:3"},
      {5, "640x480", 720, 576, "wmv2,720,576,16:15,4:3"},
      {4, "352x288", 720, 576, "wmv2,720,576,44:45,11:9"},
      {3, "320x240", 320, 240, "wmv2,320,240,1:1,4:3"},
  };
  // The camera's own discovery, so its size list holds the sizes chosen.
  SetDiscoveryHooks({});
  PlugCameras(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + std::to_string(c.profileWidth) + "x" +
                 std::to_string(c.profileHeight));
    TVidCap* vc = Control(false);
    vc->Engine()->BindVideoDevice();
    vc->SetVideoSize(c.size);
    vc->SetASFProfile(1);
    vc->SetASFVideoWidth(c.profileWidth);
    vc->SetASFVideoHeight(c.profileHeight);
    ASSERT_TRUE(vc->StartRecording());
    TVcEngine& e = *vc->Engine();
    const std::string file = e.Settings().Sel.FinalRecordingPath;
    Scheduler(e)->Pump(10);
    vc->StopRecording();
    Settle();
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,sample_aspect_ratio,display_aspect_ratio -of csv=p=0 '" +
                    file + "'"),
              std::string(c.expect) + "\n")
        << file;
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "") << file;
    delete vc;
  }
}

TEST_F(VcAsfWriter, ProblemsWithTheProfileLeaveTheWriterWithItsOwn) {
  PlugCameras(1);
  const std::string custom = (dir_ / "custom.prx").string();
  mg::wm::ProfileSettings mine = mg::wm::SystemProfiles()[0];
  mine.name = "Mine";
  mine.width = 176;
  mine.height = 144;
  std::ofstream(custom) << mg::wm::ProfileToXml(mine);
  std::ofstream(dir_ / "broken.prx") << "<profile name=\"x\"><streamconfig";
  struct Case {
    int32_t profile;
    std::string file;
    bool runtime;
    std::string message;
    int width;
  };
  const std::vector<Case> cases{
      {7, "", true, "ASF profile index out of range", 320},
      {-2, "", true, "ASF profile index out of range", 320},
      {0, (dir_ / "missing.prx").string(), true, "failed to load ASF profile", 320},
      {0, (dir_ / "broken.prx").string(), true, "failed to load ASF profile", 320},
      {0, custom, true, "", 176},
      {-1, "", true, "", 320},
      {0, "", false, "wmvcore.dll not found. Install the Media Player 9.", 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " " + c.file);
    log.clear();
    SetWMFormatRuntimePresent(c.runtime);
    TVidCap* vc = Control(false);
    vc->SetASFProfile(c.profile);
    vc->SetASFProfileFromCustomFile(c.file);
    vc->SetASFVideoWidth(-1);
    vc->SetASFVideoHeight(-1);
    ASSERT_TRUE(vc->StartRecording());
    EXPECT_EQ(WriterProfile(*vc->Engine()).width, c.width);
    if (!c.message.empty()) {
      EXPECT_TRUE(Logged(c.message));
    }
    vc->StopRecording();
    delete vc;
  }
  SetWMFormatRuntimePresent(true);
}

TEST_F(VcAsfWriter, ProfileListNamesTheCatalogueOrReportsAMissingRuntime) {
  TVidCap* vc = Control(false);
  String expected;
  for (const auto& p : mg::wm::SystemProfiles()) expected += p.name + "\n";
  EXPECT_EQ(vc->GetASFProfiles(), expected);
  SetWMFormatRuntimePresent(false);
  EXPECT_EQ(vc->GetASFProfiles(), "");
  EXPECT_TRUE(Logged("wmvcore.dll not found. Install the Media Player 9."));
  delete vc;
}

TEST_F(VcAsfWriter, ANetworkClientOnLoopbackReadsTheStreamBeingRecorded) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  TVcEngine& e = *vc->Engine();
  vc->SetASFProfile(0);
  vc->SetASFVideoWidth(-1);
  vc->SetASFVideoHeight(-1);
  vc->SetNetworkStreaming(ns_ASFDirectNetworkStreaming);
  vc->SetASFNetworkPort(0);
  std::string url, host;
  int32_t port = -1;
  vc->OnDirectNetworkStreamingHostUrl = [&](TObject*, const String& u, const String& h, int32_t p) {
    url = u;
    host = h;
    port = p;
  };
  ASSERT_TRUE(vc->StartRecording());
  Settle();
  ASSERT_GT(vc->ASFNetworkPort(), 0) << "the port the sink got is written back";
  EXPECT_EQ(port, vc->ASFNetworkPort());
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(url, "mms://127.0.0.1:" + std::to_string(port));
  auto sink = std::dynamic_pointer_cast<mg::wm::NetworkSink>(e.Recorder().AsfNetworkSink());
  ASSERT_TRUE(sink);
  const std::string got = (dir_ / "got.asf").string();
  auto client = std::async(std::launch::async, [&] {
    return Shell("curl -s -m 60 -o '" + got + "' http://127.0.0.1:" + std::to_string(port) + "/ ; echo $?");
  });
  ASSERT_TRUE(sink->WaitForClients(1, 30'000));
  Scheduler(e)->Pump(40);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  vc->StopRecording();
  EXPECT_EQ(client.get(), "0\n");
  EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                  got + "'"),
            "wmv2,160,120\n");
  const std::string frames = Shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      got + "'");
  // 40 frames of a camera at 30 a second, on the profile's 15: about 21.
  EXPECT_GE(std::atoi(frames.c_str()), 18) << frames;
  // The file is written beside the stream.
  EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" + file + "'"),
            "wmv2\n");
  delete vc;
}

// What a client on loopback got of the stream the engine runs while the
// test makes `frames` frames: the number of video frames and of sound
// packets ffprobe reads in it.
struct TStreamSeen {
  int video = 0, audio = 0;
};

class VcAsfStream : public VcAsfWriter {
protected:
  void SetUp() override {
    VcAsfWriter::SetUp();
    mg::ff::AudioRenderer::ForceNullOutput(true);
  }
  void TearDown() override {
    mg::ff::AudioRenderer::ForceNullOutput(false);
    VcAsfWriter::TearDown();
  }
  TVidCap* StreamingControl(TRecordingMethod method, bool sound) {
    PlugCameras(1);
    PlugIn(mg::sim::AudioOptions{});
    TVidCap* vc = Control(sound);
    vc->SetRecordingMethod(method);
    vc->SetAudioDeviceRendering(sound);
    vc->SetASFProfile(0);
    vc->SetASFVideoWidth(-1);
    vc->SetASFVideoHeight(-1);
    vc->SetNetworkStreaming(ns_ASFDirectNetworkStreaming);
    vc->SetASFNetworkPort(0);
    return vc;
  }
  TStreamSeen Watch(TVidCap* vc, int frames, const std::function<void()>& stop) {
    TVcEngine& e = *vc->Engine();
    auto sink = std::dynamic_pointer_cast<mg::wm::NetworkSink>(e.Recorder().AsfNetworkSink());
    EXPECT_TRUE(sink);
    if (!sink) return {};
    const std::string got = (dir_ / "got.asf").string();
    const int32_t port = vc->ASFNetworkPort();
    auto client = std::async(std::launch::async, [&] {
      return Shell("curl -s -m 60 -o '" + got + "' http://127.0.0.1:" + std::to_string(port) + "/ ; echo $?");
    });
    EXPECT_TRUE(sink->WaitForClients(1, 30'000));
    Scheduler(e)->Pump(frames);
    stop();
    EXPECT_EQ(client.get(), "0\n");
    TStreamSeen seen;
    seen.video = std::atoi(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 '" +
                                 got + "'")
                               .c_str());
    seen.audio = std::atoi(Shell("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                 "stream=nb_read_packets -of csv=p=0 '" +
                                 got + "'")
                               .c_str());
    return seen;
  }
};

// The preview is streamed: its picture through the Smart Tee the preview
// keeps for the writer, its sound from the audio path.
TEST_F(VcAsfStream, APreviewIsStreamedWithItsSoundToAClientOnLoopback) {
  TVidCap* vc = StreamingControl(rm_ASF, true);
  ASSERT_TRUE(vc->StartPreview());
  Settle();
  const TStreamSeen seen = Watch(vc, 40, [&] { vc->Stop(); });
  EXPECT_GE(seen.video, 18);  // 40 frames at 30 a second, on the profile's 15
  EXPECT_GT(seen.audio, 0);
  delete vc;
}

// Recorded to AVI and streamed at once: tees give the writer the same
// pictures and sound the file gets.
TEST_F(VcAsfStream, AnAviRecordingIsStreamedBesideItsFile) {
  TVidCap* vc = StreamingControl(rm_AVI, true);
  ASSERT_TRUE(vc->StartRecording());
  Settle();
  TVcEngine& e = *vc->Engine();
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  const TStreamSeen seen = Watch(vc, 40, [&] { vc->StopRecording(); });
  EXPECT_GE(seen.video, 18);  // 40 frames at 30 a second, on the profile's 15
  EXPECT_GT(seen.audio, 0);
  const std::string recorded = Shell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      file + "'");
  EXPECT_GE(std::atoi(recorded.c_str()), 35) << recorded;
  EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 '" + file + "'"),
            "audio\n");
  delete vc;
}

// Streaming without a file: the recording's pictures and sound reach a
// client on loopback, and the recording writes no file of its own.
TEST_F(VcAsfStream, ARecordingStreamedWithoutAFileReachesTheClient) {
  TVidCap* vc = StreamingControl(rm_Stream, true);
  ASSERT_TRUE(vc->StartRecording());
  Settle();
  TVcEngine& e = *vc->Engine();
  ASSERT_EQ(e.State(), es_Recording);
  const std::string file = e.Settings().Sel.FinalRecordingPath;
  const TStreamSeen seen = Watch(vc, 40, [&] { vc->StopRecording(); });
  EXPECT_GE(seen.video, 18);  // 40 frames at 30 a second, on the profile's 15
  EXPECT_GT(seen.audio, 0);
  EXPECT_TRUE(file.empty() || !std::filesystem::exists(file)) << file;
  delete vc;
}

TEST_F(VcAsfWriter, APublishingPointThatCannotBeReachedFailsTheStart) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  vc->SetNetworkStreaming(ns_ASFStreamingToPublishingPoint);
  // A port nothing listens on: the one a closed listener had.
  int port = 0;
  {
    auto probe = std::make_shared<mg::wm::NetworkSink>();
    mg::DWORD p = 0;
    ASSERT_EQ(probe->Open(&p), mg::S_OK);
    port = static_cast<int>(p);
    probe->Close();
  }
  const std::string point = "http://127.0.0.1:" + std::to_string(port) + "/live";
  vc->SetASFMediaServerPublishingPoint(point);
  EXPECT_FALSE(vc->StartRecording());
  EXPECT_TRUE(Logged("failed to connect to publishing point \"" + point +
                     "\": cannot reach 127.0.0.1:" + std::to_string(port) + ": Connection refused"));
  EXPECT_TRUE(Logged("failed to start Recording"));
  delete vc;
}

// A publishing point gone silent: a listener on loopback whose connections
// the kernel takes from its queue, never answered.
struct SilentPoint {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  SilentPoint() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~SilentPoint() { ::close(fd); }
  // Waits (real time, at most a minute) until a client has connected.
  bool Called() const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 60000) == 1;
  }
};

TEST_F(VcAsfWriter, AStartWaitingForASilentPublishingPointServesMessagesAndEndsOnStop) {
  PlugCameras(1);
  TVidCap* vc = Control(false);
  vc->SetNetworkStreaming(ns_ASFStreamingToPublishingPoint);
  SilentPoint silent;
  ASSERT_GT(silent.port, 0);
  const std::string point = "http://127.0.0.1:" + std::to_string(silent.port) + "/live";
  vc->SetASFMediaServerPublishingPoint(point);
  // Posted before the start, handled while it waits for the server: the
  // handler finds the start waiting on a connection the server took, lets
  // the worker's timer come due (its cycle must not run into the half-made
  // graph: a task queued meanwhile stays queued), asks for a task that
  // runs at once (left out: it would build a player graph in its place)
  // and stops the recording, as a Stop button would.
  constexpr win::UINT kStop = win::WM_APP + 7;
  bool waiting = false, called = false;
  int32_t queued = 0;
  size_t told = 0;
  const int handler = forms::Application->AddMessageHandler([&](win::MSG& msg, bool& handled) {
    if (msg.message != kStop) return;
    handled = true;
    called = silent.Called();
    waiting = vc->Engine()->AwaitingServer();
    vc->Engine()->PostTask(TASK_GRAPH_NOTIFICATIONS);
    clock.Advance(1000);
    queued = vc->Engine()->QueuedTaskCount();
    const size_t before = log.size();
    vc->Engine()->PostTask(TASK_OPEN_PLAYER);
    told = log.size() - before;
    vc->StopRecording();
  });
  win::PostThreadMessage(win::GetCurrentThreadId(), kStop, 0, 0);
  EXPECT_FALSE(vc->StartRecording());
  forms::Application->RemoveMessageHandler(handler);
  EXPECT_TRUE(called);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(told, 0u);
  EXPECT_FALSE(vc->Engine()->AwaitingServer());
  EXPECT_TRUE(Logged("failed to connect to publishing point \"" + point + "\": stopped before the server answered"));
  EXPECT_TRUE(Logged("failed to start Recording"));
  // The start is given up whole: no recording, no push, no file.
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  EXPECT_FALSE(vc->Engine()->AsfPushSink());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(vc->StoragePath(), ec))
    ADD_FAILURE() << "left behind: " << entry.path();
  delete vc;
}

}  // namespace
