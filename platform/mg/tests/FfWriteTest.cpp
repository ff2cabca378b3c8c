// Compressors, the AVI mux and the file writer, checked against ffprobe.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/mg/ffmpeg/FfAsfFinish.h"
#include "platform/mg/ffmpeg/FfAsfWriter.h"
#include "platform/mg/ffmpeg/FfAviFinish.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfFileWriter.h"
#include "platform/mg/ffmpeg/FfMux.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "tests/support/ToolCheck.h"

namespace mg {
namespace {

using fftest::Probe;
using fftest::TempDir;

class FfWrite : public ::testing::Test {
protected:
  void SetUp() override { ff::RegisterFfmpegFilters(); }

  std::shared_ptr<BaseFilter> Compressor(const std::string& encoder) {
    const ff::EncoderEntry* e = ff::FindEncoder(encoder);
    if (!e) return nullptr;
    std::shared_ptr<BaseFilter> f;
    EXPECT_EQ(ClassFactory::CreateInstance(e->clsid, &f), S_OK);
    return f;
  }

  // Records `frames` pictures (and a tone when `audio`) through the
  // compressor into an AVI file on the manual scheduler; a write that
  // fails is an error unless `mayFail`.
  void Record(const std::string& file, const std::shared_ptr<BaseFilter>& compressor, int frames, bool audio,
              int w = 320, int h = 240, bool mayFail = false) {
    fftest::RecordAvi(
        file, test::MakeSource(MEDIASUBTYPE_RGB24, w, h, fftest::PictureFill(w, h)), compressor,
        audio ? fftest::MakeToneSource() : nullptr, [frames](ManualScheduler& s) { s.Pump(frames); }, mayFail);
  }
};

TEST_F(FfWrite, CompressorCategoriesListTheAviEncodersWithNamesAndClassIds) {
  SystemDeviceEnum devEnum;
  for (const auto& [category, required] : std::vector<std::pair<GUID, std::vector<std::string>>>{
           {CLSID_VideoCompressorCategory,
            {"mjpeg", "mpeg4", "msmpeg4v2", "msmpeg4", "wmv1", "wmv2", "ffv1", "huffyuv", "dvvideo"}},
           {CLSID_AudioCompressorCategory, {"pcm_s16le", "adpcm_ms", "adpcm_ima_wav", "mp2", "wmav2"}}}) {
    IEnumMoniker e;
    ASSERT_EQ(devEnum.CreateClassEnumerator(category, &e, 0), S_OK);
    std::vector<std::string> names;
    for (auto& m : e.Items()) {
      std::string friendly, clsid;
      ASSERT_EQ(m->Properties().Read("FriendlyName", &friendly), S_OK);
      ASSERT_EQ(m->Properties().Read("CLSID", &clsid), S_OK);
      EXPECT_FALSE(friendly.empty());
      names.push_back(m->DisplayName().substr(m->DisplayName().rfind('\\') + 1));
      std::shared_ptr<BaseFilter> f;
      ASSERT_EQ(m->BindToObject(&f), S_OK);
      EXPECT_EQ(f->ClassId(), GUID::FromText(clsid));
      EXPECT_EQ(QueryInterface<IAMVideoCompression>(f) != nullptr, category == CLSID_VideoCompressorCategory);
    }
    for (auto& r : required) EXPECT_NE(std::find(names.begin(), names.end(), r), names.end()) << r;
  }
  EXPECT_EQ(ff::FindEncoder("dvvideo")->clsid, CLSID_DVVideoEnc);
  EXPECT_EQ(ff::FindEncoder("dvvideo")->friendlyName, "DV Video Encoder");
}

TEST_F(FfWrite, CompressionSettingsRoundTripThroughPersistStreamAndPages) {
  auto f = Compressor("mpeg4");
  auto vc = QueryInterface<IAMVideoCompression>(f);
  auto ps = QueryInterface<IPersistStream>(f);
  ASSERT_TRUE(vc && ps);
  LONG caps = 0, defKey = 0;
  double defQ = 0;
  ASSERT_EQ(vc->GetInfo(nullptr, nullptr, &defKey, nullptr, &defQ, &caps), S_OK);
  EXPECT_TRUE(caps & CompressionCaps_CanQuality);
  EXPECT_TRUE(caps & CompressionCaps_CanKeyFrame);
  EXPECT_EQ(ps->IsDirty(), S_FALSE);
  EXPECT_EQ(vc->put_KeyFrameRate(7), S_OK);
  EXPECT_EQ(vc->put_Quality(0.4), S_OK);
  EXPECT_EQ(vc->put_Quality(1.5), E_INVALIDARG);
  EXPECT_EQ(ps->IsDirty(), S_OK);
  std::vector<uint8_t> saved;
  ASSERT_EQ(ps->Save(saved, 1), S_OK);
  EXPECT_EQ(ps->IsDirty(), S_FALSE);

  auto g = Compressor("mpeg4");
  ASSERT_EQ(QueryInterface<IPersistStream>(g)->Load(saved), S_OK);
  LONG key = 0;
  double q = 0;
  QueryInterface<IAMVideoCompression>(g)->get_KeyFrameRate(&key);
  QueryInterface<IAMVideoCompression>(g)->get_Quality(&q);
  EXPECT_EQ(key, 7);
  EXPECT_DOUBLE_EQ(q, 0.4);
  // Settings of another codec, or garbage, are refused and change nothing.
  EXPECT_EQ(QueryInterface<IPersistStream>(Compressor("mjpeg"))->Load(saved), E_INVALIDARG);
  const std::string junk = "encoder=mpeg4\nquality=abc\n";
  EXPECT_EQ(QueryInterface<IPersistStream>(g)->Load(std::vector<uint8_t>(junk.begin(), junk.end())), E_INVALIDARG);
  QueryInterface<IAMVideoCompression>(g)->get_KeyFrameRate(&key);
  EXPECT_EQ(key, 7);

  // The page's quality field is the interface's value in percent.
  std::vector<PropertyPage> pages;
  ASSERT_EQ(QueryInterface<ISpecifyPropertyPages>(g)->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.size(), 1u);
  auto& props = pages[0].properties;
  auto quality = std::find_if(props.begin(), props.end(), [](auto& p) { return p.name == "Quality"; });
  ASSERT_NE(quality, props.end());
  EXPECT_EQ(quality->get(), 40);
  quality->set(90);
  QueryInterface<IAMVideoCompression>(g)->get_Quality(&q);
  EXPECT_DOUBLE_EQ(q, 0.9);

  // Intra-only codecs offer no key-frame control.
  QueryInterface<IAMVideoCompression>(Compressor("mjpeg"))->GetInfo(nullptr, nullptr, &defKey, nullptr, nullptr, &caps);
  EXPECT_FALSE(caps & CompressionCaps_CanKeyFrame);
  EXPECT_EQ(defKey, 1);
}

struct RecordCase {
  const char* encoder;
  const char* probedCodec;
  int width, height;  // as written
};

TEST_F(FfWrite, HundredFramesThroughEachCompressorWithPcmBesideThemReadBackByFfprobe) {
  for (const RecordCase& c : {RecordCase{"mjpeg", "mjpeg", 320, 240}, RecordCase{"mpeg4", "mpeg4", 320, 240},
                              RecordCase{"dvvideo", "dvvideo", 720, 576}}) {
    SCOPED_TRACE(c.encoder);
    TempDir dir;
    const std::string file = dir / "clip.avi";
    Record(file, Compressor(c.encoder), 100, true);
    auto v = Probe(file, "v:0");
    EXPECT_EQ(v["codec_name"], c.probedCodec);
    EXPECT_EQ(v["width"], std::to_string(c.width));
    EXPECT_EQ(v["height"], std::to_string(c.height));
    EXPECT_EQ(v["nb_read_frames"], "100");
    EXPECT_NEAR(std::stod(v["duration"].empty() ? "0" : v["duration"]), 4.0, 0.05);
    auto a = Probe(file, "a:0");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_NEAR(fftest::AudioSeconds(file), 4.0, 0.001);
  }
}

TEST_F(FfWrite, KeyFrameRateAndQualityReachTheEncoder) {
  TempDir dir;
  auto mp4 = Compressor("mpeg4");
  QueryInterface<IAMVideoCompression>(mp4)->put_KeyFrameRate(10);
  Record(dir / "k.avi", mp4, 50, false, 160, 120);
  const std::string keys =
      fftest::Run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 '" + (dir / "k.avi") +
                  "' | grep -c 1");
  EXPECT_EQ(std::stoi(keys), 5);

  auto low = Compressor("mjpeg"), high = Compressor("mjpeg");
  QueryInterface<IAMVideoCompression>(low)->put_Quality(0.1);
  QueryInterface<IAMVideoCompression>(high)->put_Quality(0.95);
  Record(dir / "low.avi", low, 10, false, 160, 120);
  Record(dir / "high.avi", high, 10, false, 160, 120);
  EXPECT_LT(std::filesystem::file_size(dir / "low.avi") * 5, std::filesystem::file_size(dir / "high.avi") * 4);
}

TEST_F(FfWrite, AudioCompressorsEncodeTheToneIntoAvi) {
  for (const char* enc : {"adpcm_ms", "mp2"}) {
    SCOPED_TRACE(enc);
    TempDir dir;
    const std::string file = dir / "a.avi";
    test::ManualGraph g;
    auto builder = CaptureGraphBuilder::Create();
    builder->SetFiltergraph(g.graph);
    std::shared_ptr<BaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file, &mux, nullptr), S_OK);
    auto mic = fftest::MakeToneSource();
    auto comp = Compressor(enc);
    g.graph->AddFilter(mic, "Microphone");
    g.graph->AddFilter(comp, "Compressor");
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic, comp, mux), S_OK);
    g.graph->Run();
    g.scheduler->Pump(50);
    g.graph->Stop();
    for (auto& e : test::DrainEvents(*g.graph)) EXPECT_NE(e.code, EC_ERRORABORT) << std::hex << e.p1;
    EXPECT_GT(std::dynamic_pointer_cast<ff::FfMux>(mux)->PacketsWritten(), 0);
    EXPECT_EQ(mic->Frames(), 50);
    auto a = Probe(file, "a:0");
    EXPECT_EQ(a["codec_name"], enc);
    EXPECT_NEAR(fftest::AudioSeconds(file), 2.0, 0.06);
  }
}

TEST_F(FfWrite, MuxInputStreamControlStopsRecordingAtTheTime) {
  TempDir dir;
  const std::string file = dir / "sc.avi";
  test::ManualGraph g;
  auto builder = CaptureGraphBuilder::Create();
  builder->SetFiltergraph(g.graph);
  std::shared_ptr<BaseFilter> mux;
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file, &mux, nullptr), S_OK);
  auto cam = test::MakeSource(MEDIASUBTYPE_RGB24, 64, 48, fftest::PictureFill(64, 48));
  g.graph->AddFilter(cam, "Camera");
  auto comp = Compressor("mjpeg");
  g.graph->AddFilter(comp, "Compressor");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, comp, mux), S_OK);
  auto control = QueryInterface<IAMStreamControl>(comp->Pins()[1]->ConnectedTo());
  ASSERT_TRUE(control);
  const REFERENCE_TIME stop = 20 * test::kPeriod;
  ASSERT_EQ(control->StopAt(&stop, 0, 7), S_OK);
  g.graph->Run();
  g.scheduler->Pump(40);
  g.graph->Stop();
  EXPECT_EQ(Probe(file, "v:0")["nb_read_frames"], "20");
}

TEST_F(FfWrite, WriterCutsAPreallocatedFileAndWritesNativeStreamsAsTheyCome) {
  TempDir dir;
  const std::string file = dir / "native.mpg";
  {
    std::ofstream pre(file, std::ios::binary);
    pre << std::string(1 << 20, 'x');
  }
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  mt.formattype = FORMAT_None;
  mt.lSampleSize = 4096;
  test::ManualGraph g;
  auto src = std::make_shared<CallbackSource>(mt, test::kPeriod, test::IndexFill(1000));
  std::shared_ptr<BaseFilter> writer;
  ASSERT_EQ(ClassFactory::CreateInstance(CLSID_FileWriter, &writer), S_OK);
  ASSERT_EQ(QueryInterface<IFileSinkFilter>(writer)->SetFileName(file, nullptr), S_OK);
  g.graph->AddFilter(src, "Encoder");
  g.graph->AddFilter(writer, "Writer");
  ASSERT_EQ(g.graph->ConnectDirect(src->Output(), writer->Pins()[0], nullptr), S_OK);
  g.graph->Run();
  g.scheduler->Pump(3);
  g.graph->Stop();
  const auto bytes = fftest::ReadFile(file);
  ASSERT_EQ(bytes.size(), 3000u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1500], 1);
  EXPECT_EQ(bytes[2999], 2);
}

// A link under a recording's name is never written through, nor mended
// through by the finisher of a cut file: the file it points to (or the
// name where none is yet) stays as it was.
TEST_F(FfWrite, NoLinkUnderARecordingsNameIsWrittenThrough) {
  TempDir dir;
  const std::string there = dir / "elsewhere.avi", none = dir / "not-yet.avi";
  {
    std::ofstream o(there, std::ios::binary);
    o << std::string(6000, 'o');
  }
  for (const std::string& target : {there, none}) {
    SCOPED_TRACE(target);
    const std::string name = dir / "recording.avi";
    std::filesystem::remove(name);
    std::filesystem::create_symlink(target, name);
    std::shared_ptr<BaseFilter> writer;
    ASSERT_EQ(ClassFactory::CreateInstance(CLSID_FileWriter, &writer), S_OK);
    ASSERT_EQ(QueryInterface<IFileSinkFilter>(writer)->SetFileName(name, nullptr), S_OK);
    EXPECT_NE(writer->Pause(), S_OK) << "opened through the link";
    writer->Stop();
    EXPECT_EQ(ff::FinishCutAvi(name).result, ff::AviFinish::NotAvi) << "read through the link";
    EXPECT_EQ(ff::FinishCutAsf(name).result, ff::AsfFinish::NotAsf) << "read through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(name));
  }
  EXPECT_FALSE(std::filesystem::exists(none)) << "made through the link";
  EXPECT_EQ(fftest::ReadFile(there), std::vector<uint8_t>(6000, 'o'));
}

}  // namespace
}  // namespace mg

namespace mg {
namespace {

using fftest::AsfGraph;

TEST(FfAsf, WriterEncodesToItsProfileAndFfprobeReadsTheFile) {
  ff::RegisterFfmpegFilters();
  fftest::TempDir dir;
  const std::string file = dir / "clip.asf";
  AsfGraph a(file);
  ASSERT_EQ(a.made, S_OK);
  auto& g = a.g;
  auto& builder = a.builder;
  auto& writer = a.writer;
  auto& config = a.config;
  ASSERT_TRUE(config);
  WMProfile profile;
  ASSERT_EQ(config->GetCurrentProfile(&profile), S_OK);
  ff::AsfProfile p;
  ASSERT_TRUE(wm::ProfileFromXml(profile.text, p));
  p.width = 160;
  p.height = 120;
  p.videoBitRate = 200'000;
  const std::string small = wm::ProfileToXml(p);
  ASSERT_EQ(config->ConfigureFilterUsingProfile({"Small", small}), S_OK);
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = small;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  for (const std::string& bad :
       {std::string("width=abc"), edited("biwidth=\"160\"", "biwidth=\"abc\""),
        edited("biwidth=\"160\"", "biwidth=\"161\""), edited("{32564D57", "{3247504D"), edited("</profile>", "")})
    EXPECT_EQ(config->ConfigureFilterUsingProfile({"Bad", bad}), E_INVALIDARG) << bad;
  ASSERT_EQ(config->GetCurrentProfile(&profile), S_OK);
  EXPECT_EQ(profile.name, "Small");

  // The advanced writer behind the service: sinks and input settings kept.
  std::shared_ptr<Object> service;
  ASSERT_EQ(QueryInterface<IServiceProvider>(writer)->QueryService(GUID{}, &service), S_OK);
  auto advanced = QueryInterface<IWMWriterAdvanced2>(service);
  ASSERT_TRUE(advanced);
  const uint32_t mode = 1;
  EXPECT_EQ(advanced->SetInputSetting(1, "DeinterlaceMode", WMT_TYPE_DWORD, reinterpret_cast<const uint8_t*>(&mode), 4),
            S_OK);
  uint32_t back = 0;
  uint16_t len = 4;
  WMT_ATTR_DATATYPE type{};
  EXPECT_EQ(advanced->GetInputSetting(1, "DeinterlaceMode", &type, reinterpret_cast<uint8_t*>(&back), &len), S_OK);
  EXPECT_EQ(back, 1u);

  auto cam = test::MakeSource(MEDIASUBTYPE_RGB24, 320, 240, fftest::PictureFill(320, 240));
  auto mic = fftest::MakeToneSource();
  g.graph->AddFilter(cam, "Camera");
  g.graph->AddFilter(mic, "Microphone");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, nullptr, writer), S_OK);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic, nullptr, writer), S_OK);
  ASSERT_EQ(g.graph->Run(), S_OK);
  g.scheduler->Pump(50);
  g.graph->Stop();
  auto v = fftest::Probe(file, "v:0");
  EXPECT_EQ(v["codec_name"], "wmv2");
  EXPECT_EQ(v["width"], "160");
  EXPECT_EQ(v["height"], "120");
  EXPECT_EQ(v["nb_read_frames"], "50");
  EXPECT_EQ(fftest::Probe(file, "a:0")["codec_name"], "wmav2");
  EXPECT_NEAR(fftest::AudioSeconds(file), 2.0, 0.1);
}

// The video of an ASF file runs at its profile's frame rate, whatever rate
// the source has: faster sources lose frames, slower ones keep theirs,
// unless the fixed frame rate asks for every period to have a frame.
TEST(FfAsf, VideoFollowsTheProfileFrameRate) {
  ff::RegisterFfmpegFilters();
  struct Case {
    int sourceFps, profileFps;
    bool fixed;
    int frames;  // in the two seconds recorded
  };
  for (const Case c : {Case{30, 15, false, 30}, Case{30, 15, true, 30}, Case{10, 25, false, 20}, Case{10, 25, true, 50},
                       Case{25, 25, false, 50}}) {
    SCOPED_TRACE(testing::Message() << c.sourceFps << " fps into " << c.profileFps << " fps"
                                    << (c.fixed ? " fixed" : ""));
    fftest::TempDir dir;
    const std::string file = dir / "rate.asf";
    AsfGraph a(file);
    ASSERT_EQ(a.made, S_OK);
    auto& g = a.g;
    auto& writer = a.writer;
    ff::AsfProfile p;
    p.hasAudio = false;
    p.width = 160;
    p.height = 120;
    p.fps = c.profileFps;
    ASSERT_EQ(a.config->ConfigureFilterUsingProfile({"Rate", wm::ProfileToXml(p)}), S_OK);
    std::shared_ptr<Object> service;
    ASSERT_EQ(QueryInterface<IServiceProvider>(writer)->QueryService(GUID{}, &service), S_OK);
    const uint32_t fixed = c.fixed ? 1 : 0;
    ASSERT_EQ(QueryInterface<IWMWriterAdvanced2>(service)->SetInputSetting(0, "FixedFrameRate", WMT_TYPE_BOOL,
                                                                           reinterpret_cast<const uint8_t*>(&fixed), 4),
              S_OK);

    const REFERENCE_TIME period = UNITS / c.sourceFps;
    auto cam = std::make_shared<CallbackSource>(MakeVideoType(MEDIASUBTYPE_RGB24, 160, 120, period), period,
                                                fftest::PictureFill(160, 120));
    g.graph->AddFilter(cam, "Camera");
    ASSERT_EQ(a.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, nullptr, writer), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.scheduler->AdvanceTo(2 * UNITS);
    g.graph->Stop();
    for (auto& e : test::DrainEvents(*g.graph)) EXPECT_NE(e.code, EC_ERRORABORT);
    EXPECT_NEAR(std::stoi(fftest::Probe(file, "v:0")["nb_read_frames"]), c.frames, 1);
    const std::string rate = fftest::Run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
        "-of csv=p=0 '" +
        file + "'");
    EXPECT_EQ(rate.substr(0, rate.find_first_of("\r\n")), std::to_string(c.profileFps) + "/1");
  }
}

}  // namespace
}  // namespace mg

namespace mg {
namespace {

// The class table holds FFmpeg's writers under the writers' ids, and
// only them: the AVI mux makes AVI, the ASF writer is the profile-driven
// writer, the file writer writes at the offsets the mux gives.
TEST(FfWriterClasses, EachWriterIdMakesTheFfmpegWriter) {
  ff::RegisterFfmpegFilters();
  struct Case {
    const char* what;
    const CLSID& clsid;
    bool (*isReal)(BaseFilter*);
  };
  const Case cases[] = {
      {"AVI mux", CLSID_AviDest,
       [](BaseFilter* f) {
         auto* mux = dynamic_cast<ff::FfAviMux*>(f);
         return mux && mux->OutputSubtype() == MEDIASUBTYPE_Avi && mux->Output()->Name() == "AVI Out";
       }},
      {"file writer", CLSID_FileWriter, [](BaseFilter* f) { return dynamic_cast<ff::FfFileWriter*>(f) != nullptr; }},
      {"ASF writer", CLSID_WMAsfWriter, [](BaseFilter* f) { return dynamic_cast<ff::FfAsfWriter*>(f) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<BaseFilter> f;
    ASSERT_EQ(ClassFactory::CreateInstance(c.clsid, &f), S_OK);
    EXPECT_EQ(f->ClassId(), c.clsid);
    EXPECT_TRUE(c.isReal(f.get()));
  }
}

// A source that ends before its first sample (a clip of no frames) still
// ends the graph: the end reaches the file writer, which completes.
TEST(FfWriteEnd, AStreamEndingBeforeItsFirstSampleStillCompletesTheGraph) {
  ff::RegisterFfmpegFilters();
  TempDir dir;
  test::ManualGraph g;
  auto builder = CaptureGraphBuilder::Create();
  builder->SetFiltergraph(g.graph);
  std::shared_ptr<BaseFilter> mux;
  ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, dir / "empty.avi", &mux, nullptr), S_OK);
  auto cam = test::MakeSource(MEDIASUBTYPE_RGB24, 64, 48, fftest::PictureFill(64, 48));
  g.graph->AddFilter(cam, "Camera");
  ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Video, cam, nullptr, mux), S_OK);
  g.graph->Run();
  std::shared_ptr<Pin> out;
  for (auto& p : cam->Pins())
    if (p->Direction() == PINDIR_OUTPUT && p->IsConnected()) out = p;
  ASSERT_TRUE(out);
  EXPECT_EQ(out->DeliverEndOfStream(), S_OK);
  bool complete = false;
  for (auto& e : test::DrainEvents(*g.graph)) complete |= e.code == EC_COMPLETE;
  EXPECT_TRUE(complete);
  g.graph->Stop();
}

// ---- finishing a file whose writing was cut off ----------------------------------------

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
size_t Find(const std::vector<uint8_t>& b, const char* fourcc, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); ++i)
    if (std::memcmp(b.data() + i, fourcc, 4) == 0) return i;
  return std::string::npos;
}
// Video chunks whose last byte lies before `end`, walking the movie list.
int WholeVideoChunksBefore(const std::vector<uint8_t>& b, size_t end) {
  int frames = 0;
  for (size_t at = Find(b, "movi") + 4; at + 8 <= end;) {
    const uint32_t size = Le32At(b, at + 4);
    if (at + 8 + size > end || b[at] < '0' || b[at] > '9') break;
    if (b[at + 2] == 'd') ++frames;
    at += 8 + size + (size & 1);
  }
  return frames;
}
// What ffmpeg says while it decodes the whole file: nothing when it is whole.
std::string DecodeErrors(const std::string& file) {
  return fftest::Run("ffmpeg -v error -i '" + file + "' -f null - 2>&1");
}

// How an AVI file's index disagrees with the chunks it names ("" when it
// names each stream chunk of the movie list once, in order, with its
// FOURCC and size), read from the bytes alone: an idx1 entry's offset
// counts from the movie list's 'movi' FOURCC to the chunk's own FOURCC.
std::string IndexDisagreements(const std::vector<uint8_t>& b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "AVI ", 4) != 0)
    return "not an AVI file";
  const size_t riffEnd = std::min<size_t>(b.size(), 8 + size_t{Le32At(b, 4)});
  size_t movi = std::string::npos, index = std::string::npos;
  std::string found;
  // The first RIFF's top-level chunks and lists; the header list's for an
  // OpenDML index.
  std::function<void(size_t, size_t, bool)> walk = [&](size_t from, size_t to, bool top) {
    for (size_t at = from; at + 8 <= to;) {
      const uint32_t size = Le32At(b, at + 4);
      const bool list = std::memcmp(b.data() + at, "LIST", 4) == 0 && at + 12 <= to;
      if (top && list && std::memcmp(b.data() + at + 8, "movi", 4) == 0) movi = at + 8;
      if (top && list && std::memcmp(b.data() + at + 8, "hdrl", 4) == 0) walk(at + 12, at + 8 + size, false);
      if (list && std::memcmp(b.data() + at + 8, "strl", 4) == 0) walk(at + 12, at + 8 + size, false);
      if (std::memcmp(b.data() + at, "indx", 4) == 0) found += "an OpenDML index, which this check does not read; ";
      if (top && std::memcmp(b.data() + at, "idx1", 4) == 0) index = at;
      at += 8 + size + (size & 1);
    }
  };
  walk(12, riffEnd, true);
  if (!found.empty()) return found;
  if (movi == std::string::npos || index == std::string::npos) return "no movie list or no index";
  // The stream chunks the movie list holds ("00dc", "01wb"), by offset.
  std::vector<size_t> chunks;
  const size_t movieEnd = std::min<size_t>(b.size(), movi + Le32At(b, movi - 4));
  for (size_t at = movi + 4; at + 8 <= movieEnd;) {
    const uint32_t size = Le32At(b, at + 4);
    if (std::isdigit(b[at]) && std::isdigit(b[at + 1])) chunks.push_back(at - movi);
    at += 8 + size + (size & 1);
  }
  std::ostringstream wrong;
  const size_t entries = Le32At(b, index + 4) / 16;
  if (entries != chunks.size()) wrong << entries << " entries for " << chunks.size() << " chunks; ";
  for (size_t i = 0; i < entries && index + 8 + 16 * i + 16 <= b.size(); ++i) {
    const size_t e = index + 8 + 16 * i;
    const size_t offset = Le32At(b, e + 8), chunk = movi + offset;
    const std::string id(reinterpret_cast<const char*>(&b[e]), 4);
    if (i < chunks.size() && offset != chunks[i])
      wrong << "entry " << i << " at " << offset << " where its chunk is at " << chunks[i] << "; ";
    if (chunk + 8 > b.size())
      wrong << "entry " << i << " past the file; ";
    else if (std::memcmp(&b[chunk], id.data(), 4) != 0 || Le32At(b, chunk + 4) != Le32At(b, e + 12))
      wrong << "entry " << i << " names " << id << " of " << Le32At(b, e + 12) << " bytes where "
            << std::string(reinterpret_cast<const char*>(&b[chunk]), 4) << " of " << Le32At(b, chunk + 4)
            << " stands; ";
    if (wrong.tellp() > 400) break;
  }
  return wrong.str();
}

// Finished after a cut, a recording's index names each kept chunk where it
// stands: a player reads a picture or a stretch of sound at the offset its
// entry gives, and one that trusts a wrong offset reads the wrong bytes.
TEST_F(FfWrite, EveryIndexEntryOfAFinishedRecordingNamesTheChunkAtItsOffset) {
  TempDir dir;
  const std::string whole = dir / "whole.avi";
  Record(whole, nullptr, 30, true, 160, 120);
  const std::vector<uint8_t> bytes = fftest::ReadFile(whole);
  // The muxer's own index, read the same way.
  ASSERT_EQ(IndexDisagreements(bytes), "");
  const size_t movie = Find(bytes, "movi") - 8, index = Find(bytes, "idx1", movie);
  ASSERT_NE(index, std::string::npos);
  struct Case {
    const char* what;
    size_t cut;
  };
  for (const Case c : {Case{"cut within a chunk", index * 3 / 5}, Case{"cut after the last chunk", index},
                       Case{"cut within an early chunk", index / 5}}) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "cut.avi";
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.cut));
    std::memset(cut.data() + 4, 0xFF, 4);
    std::memset(cut.data() + movie + 4, 0xFF, 4);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    }
    const ff::AviFinishOutcome out = ff::FinishCutAvi(file);
    ASSERT_EQ(out.result, ff::AviFinish::Finished);
    EXPECT_GT(out.chunks, 4);
    EXPECT_EQ(IndexDisagreements(fftest::ReadFile(file)), "");
  }
}

TEST_F(FfWrite, ACutRecordingIsFinishedWithEveryWholeChunkItHolds) {
  VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
  TempDir dir;
  const std::string whole = dir / "whole.avi";
  Record(whole, nullptr, 30, true, 160, 120);
  const std::vector<uint8_t> bytes = fftest::ReadFile(whole);
  const size_t index = Find(bytes, "idx1", Find(bytes, "movi"));
  ASSERT_NE(index, std::string::npos);
  const std::vector<uint8_t> before = bytes;
  EXPECT_EQ(ff::FinishCutAvi(whole).result, ff::AviFinish::Whole);
  EXPECT_EQ(fftest::ReadFile(whole), before) << "a whole file was changed";

  // What a recording ended by a crash leaves: sizes still open, no index,
  // the last chunk half written, and after a preallocated file its zeros.
  struct Case {
    const char* what;
    size_t cut;
    size_t zeros;
  };
  const size_t movie = Find(bytes, "movi") - 8;
  for (const Case c :
       {Case{"cut within a frame", index * 3 / 5, 0}, Case{"cut within a frame, zeros after", index / 2, 1 << 20},
        Case{"cut before the first chunk", movie + 12, 4096}}) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "cut.avi";
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.cut));
    cut.resize(cut.size() + c.zeros, 0);
    std::memset(cut.data() + 4, 0xFF, 4);
    std::memset(cut.data() + movie + 4, 0xFF, 4);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    }
    // A frame cut within a preallocated file reads whole, its missing
    // part the file's zeros: nothing tells it from a frame that was written.
    const int frames = WholeVideoChunksBefore(cut, cut.size());
    const ff::AviFinishOutcome out = ff::FinishCutAvi(file);
    EXPECT_EQ(out.result, ff::AviFinish::Finished);
    EXPECT_TRUE(out.indexed);
    const std::vector<uint8_t> done = fftest::ReadFile(file);
    ASSERT_GE(done.size(), 12u);
    EXPECT_EQ(Le32At(done, 4), done.size() - 8) << "the RIFF size";
    const size_t at = Find(done, "idx1", Find(done, "movi"));
    ASSERT_NE(at, std::string::npos) << "no index";
    EXPECT_EQ(at + 8 + Le32At(done, at + 4), done.size()) << "the index ends the file";
    EXPECT_EQ(Le32At(done, Find(done, "avih") + 8 + 16), static_cast<uint32_t>(frames)) << "the header's frame count";
    if (frames > 0) {
      EXPECT_EQ(Probe(file, "v:0")["nb_read_frames"], std::to_string(frames));
      EXPECT_EQ(DecodeErrors(file), "");
    } else {
      EXPECT_EQ(out.chunks, 0);
    }
  }
  const std::string text = dir / "notes.avi";
  { std::ofstream(text) << "RIFF but no AVI at all"; }
  EXPECT_EQ(ff::FinishCutAvi(text).result, ff::AviFinish::NotAvi);
}

// Finished after a cut, a compressed recording's index marks as keyframes
// only the pictures a decoder can start at, as the muxer's own index does:
// one that called every picture a keyframe sent players seeking (a full
// screen switch, a click on the position bar) to a predicted picture,
// shown as a flat grey until the next real keyframe.
TEST_F(FfWrite, ACutRecordingsIndexMarksOnlyItsRealKeyframes) {
  VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
  TempDir dir;
  struct Case {
    const char* what;
    const char* codec;
  };
  for (const Case c : {Case{"MPEG-4 part 2", "-c:v mpeg4 -vtag FMP4 -g 10"},
                       Case{"H.264", "-c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p"}, Case{"MJPEG", "-c:v mjpeg"}}) {
    SCOPED_TRACE(c.what);
    const std::string whole = dir / "whole.avi", file = dir / "cut.avi";
    if (!fftest::MakeClip(whole, std::string("-f lavfi -i testsrc=size=160x120:rate=25:duration=3 ") + c.codec)) {
      if (std::string(c.what) == "H.264") continue;  // an FFmpeg built without x264
      FAIL() << "ffmpeg made no " << c.what << " clip";
    }
    // The keyframe marks of the index's video entries, in order ("K" or
    // "-"); a player's seek goes by them.
    auto marks = [](const std::vector<uint8_t>& b) {
      std::string m;
      const size_t at = Find(b, "idx1", Find(b, "movi"));
      if (at == std::string::npos) return m;
      for (size_t e = at + 8; e + 16 <= at + 8 + Le32At(b, at + 4) && e + 16 <= b.size(); e += 16)
        if (b[e + 2] == 'd' && Le32At(b, e + 12) > 0) m += (Le32At(b, e + 4) & 0x10) ? 'K' : '-';
      return m;
    };
    std::vector<uint8_t> bytes = fftest::ReadFile(whole);
    const std::string expected = marks(bytes);
    // Predicted pictures in the compressed ones; every picture whole in MJPEG.
    ASSERT_EQ(expected.find('-') != std::string::npos, std::string(c.what) != "MJPEG") << expected;
    // What our muxer leaves when cut: its chunks, sizes open, no index (and
    // no OpenDML super index, which ours does not write).
    const size_t movie = Find(bytes, "movi") - 8, index = Find(bytes, "idx1", movie);
    ASSERT_NE(index, std::string::npos);
    bytes.resize(index);
    for (size_t at = Find(bytes, "indx"); at < movie; at = Find(bytes, "indx", at + 4))
      std::memcpy(&bytes[at], "JUNK", 4);
    std::memset(bytes.data() + 4, 0xFF, 4);
    std::memset(bytes.data() + movie + 4, 0xFF, 4);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(ff::FinishCutAvi(file).result, ff::AviFinish::Finished);
    EXPECT_EQ(marks(fftest::ReadFile(file)), expected);
  }
}

// A disk that fills during a recording: the writes fail (here at the
// process's file-size limit), the muxer cannot write its ending, and the
// writer ends the file with what reached it.
TEST_F(FfWrite, ARecordingCutByAFullDiskIsLeftAWholeFile) {
  VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
  TempDir dir;
  const std::string file = dir / "full.avi";
  constexpr rlim_t kLimit = 2 << 20;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = kLimit;
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Record(file, nullptr, 100, true, 160, 120, true);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  const std::vector<uint8_t> done = fftest::ReadFile(file);
  ASSERT_GE(done.size(), 1u << 20) << "the recording stopped before the disk was full";
  EXPECT_LE(done.size(), kLimit);
  EXPECT_EQ(Le32At(done, 4), done.size() - 8) << "the RIFF size";
  const size_t index = Find(done, "idx1", Find(done, "movi"));
  ASSERT_NE(index, std::string::npos) << "no index";
  EXPECT_EQ(index + 8 + Le32At(done, index + 4), done.size()) << "the index ends the file";
  const int frames = WholeVideoChunksBefore(done, index);
  EXPECT_GT(frames, 10);
  EXPECT_EQ(Le32At(done, Find(done, "avih") + 8 + 16), static_cast<uint32_t>(frames));
  EXPECT_EQ(IndexDisagreements(done), "");
  EXPECT_EQ(Probe(file, "v:0")["nb_read_frames"], std::to_string(frames));
  EXPECT_EQ(DecodeErrors(file), "");
}

// ---- finishing an ASF file whose writing was cut off ------------------------------------

uint64_t Le64At(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}
size_t FindBytes(const std::vector<uint8_t>& b, const std::vector<uint8_t>& what) {
  auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
  return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}
const std::vector<uint8_t> kAsfFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const std::vector<uint8_t> kAsfData = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
double FormatSeconds(const std::string& file) {
  const std::string out = fftest::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'");
  return out.empty() || out.find_first_of("0123456789") != 0 ? 0.0 : std::stod(out);
}

// What the writer leaves on disk when the program dies while recording
// ASF, as it was when the recording had run a while: the header as the
// muxer first wrote it (no size, count or duration) and the packets that
// reached the disk, the last one possibly half written. Finishing it keeps
// every whole packet and writes what a player needs to show its length and
// go to its end.
TEST(FfAsf, ACutRecordingIsFinishedWithEveryWholePacketAndItsDuration) {
  VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
  ff::RegisterFfmpegFilters();
  fftest::TempDir dir;
  const std::string whole = dir / "whole.asf";
  std::vector<uint8_t> crashed;
  {
    AsfGraph a(whole);
    ASSERT_EQ(a.made, S_OK);
    ff::AsfProfile p;
    p.videoBitRate = 2'000'000;
    ASSERT_EQ(a.config->ConfigureFilterUsingProfile({"Busy", wm::ProfileToXml(p)}), S_OK);
    auto cam = test::MakeSource(MEDIASUBTYPE_RGB24, 320, 240, fftest::PictureFill(320, 240));
    auto mic = fftest::MakeToneSource();
    a.g.graph->AddFilter(cam, "Camera");
    a.g.graph->AddFilter(mic, "Microphone");
    ASSERT_EQ(a.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, nullptr, a.writer), S_OK);
    ASSERT_EQ(a.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic, nullptr, a.writer), S_OK);
    ASSERT_EQ(a.g.graph->Run(), S_OK);
    // Eight seconds of this plain picture put twice the twenty packets
    // needed below on the disk, past what the muxer holds back.
    a.g.scheduler->Pump(200);
    crashed = fftest::ReadFile(whole);
    a.g.scheduler->Pump(25);
    a.g.graph->Stop();
  }
  const std::vector<uint8_t> before = fftest::ReadFile(whole);
  EXPECT_EQ(ff::FinishCutAsf(whole).result, ff::AsfFinish::Whole);
  EXPECT_EQ(fftest::ReadFile(whole), before) << "a whole file was changed";
  EXPECT_NEAR(FormatSeconds(whole), 9.0, 0.2);

  const size_t properties = FindBytes(crashed, kAsfFileProperties);
  const size_t data = FindBytes(crashed, kAsfData);
  ASSERT_NE(properties, std::string::npos);
  ASSERT_NE(data, std::string::npos);
  const size_t first = data + 50;
  const size_t packetSize = Le32At(crashed, properties + 92);
  ASSERT_GT(packetSize, 0u);
  ASSERT_GT(crashed.size(), first + 20 * packetSize) << "too little reached the disk to cut";
  EXPECT_EQ(Le64At(crashed, properties + 40), 0u) << "the muxer wrote the file size early: nothing to finish";
  const size_t packets = (crashed.size() - first) / packetSize;

  struct Case {
    const char* what;
    size_t cut;
  };
  for (const Case c :
       {Case{"as the crash left it", crashed.size()}, Case{"at a packet's end", first + packets / 2 * packetSize},
        Case{"within a packet", first + packets / 2 * packetSize + packetSize / 2},
        Case{"before the first packet", first + 10}}) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "cut.asf";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(crashed.data()), static_cast<std::streamsize>(c.cut));
    }
    const size_t kept = (c.cut - first) / packetSize;
    if (kept > 0) {
      EXPECT_LT(FormatSeconds(file), 0.5) << "the cut file already shows its length";
    }
    const ff::AsfFinishOutcome out = ff::FinishCutAsf(file);
    EXPECT_EQ(out.result, ff::AsfFinish::Finished);
    EXPECT_EQ(out.packets, static_cast<int64_t>(kept));
    const std::vector<uint8_t> done = fftest::ReadFile(file);
    ASSERT_EQ(done.size(), first + kept * packetSize) << "the half packet is not dropped";
    EXPECT_EQ(Le64At(done, properties + 40), done.size()) << "the file size";
    EXPECT_EQ(Le64At(done, properties + 56), kept) << "the packet count";
    EXPECT_EQ(Le64At(done, data + 16), 50 + kept * packetSize) << "the data object's size";
    EXPECT_EQ(Le64At(done, data + 40), kept) << "the data object's packet count";
    // Nothing kept: the caller removes it.
    if (kept == 0) continue;
    EXPECT_EQ(ff::FinishCutAsf(file).result, ff::AsfFinish::Whole) << "finished twice";
    const int frames = std::stoi("0" + Probe(file, "v:0")["nb_read_frames"]);
    EXPECT_GT(frames, 10);
    // The length a player shows is that of the pictures kept.
    EXPECT_NEAR(FormatSeconds(file), frames / 25.0, 0.25);
    EXPECT_NEAR(out.duration / 1e7, frames / 25.0, 0.25);
    EXPECT_EQ(DecodeErrors(file), "");
  }
  const std::string text = dir / "notes.asf";
  { std::ofstream(text) << "no ASF at all, only a note"; }
  EXPECT_EQ(ff::FinishCutAsf(text).result, ff::AsfFinish::NotAsf);
}

}  // namespace
}  // namespace mg
