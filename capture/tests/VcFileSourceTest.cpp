// A video file or an http URL as the video source: the clip is shown in
// the preview and recorded frame for frame, read back by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "capture/VcEngine.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "tests/support/Servers.h"

namespace {

using namespace capture;
using captest::Shell;

// Serves a folder over http on loopback, printing its port first.
constexpr const char* kHttpScript = R"PY(
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

class VcFileSource : public captest::ManualGraphFixture {
protected:
  // 2 s of a moving pattern, stored losslessly so the recorded frames can
  // be compared with the clip's own bit for bit.
  std::string Clip() {
    const std::string file = (dir_ / "clip.mkv").string();
    if (!std::filesystem::exists(file)) {
      EXPECT_TRUE(mg::fftest::MakeClip(file, "-f lavfi -i testsrc=d=2:r=25:size=160x120 -c:v ffv1 -pix_fmt bgr0"));
    }
    return file;
  }
  TVidCap* FileControl(const std::string& source) {
    PlugCameras(1);
    TVidCap* vc = MakePlainRecorder(fg_Disabled, "fs");
    vc->SetVideoSource(vs_VideoFileOrURL);
    vc->SetVideoSource_FileOrURL(source);
    return vc;
  }
  std::shared_ptr<mg::VideoRenderer> Renderer(const TVcEngine& e) {
    return std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  }
  // The frames' md5 sums as ffmpeg decodes them to 24-bit RGB, from frame `from` on.
  static std::vector<std::string> FrameSums(const std::string& file, int from = 0) {
    std::istringstream md5(Shell("ffmpeg -v error -i '" + file + "' -map 0:v -pix_fmt rgb24 -f framemd5 - 2>&1"));
    std::vector<std::string> sums;
    int n = 0;
    for (std::string line; std::getline(md5, line);)
      if (!line.empty() && line[0] != '#' && n++ >= from) sums.push_back(line.substr(line.rfind(',') + 2));
    return sums;
  }
  // Records `frames` pictures of the source into <storage>/fs000001.avi.
  std::string Record(TVidCap* vc, int frames) {
    TVcEngine& e = *vc->Engine();
    EXPECT_TRUE(vc->StartRecording());
    if (auto s = Scheduler(e)) s->Pump(frames);
    vc->StopRecording();
    Settle();
    return storage + "/fs000001.avi";
  }
};

TEST_F(VcFileSource, AClipIsPreviewedAndRecordedFrameForFrame) {
  const std::string clip = Clip();
  TVidCap* vc = FileControl(clip);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_EQ(e.State(), es_Preview);
  ASSERT_NE(Renderer(e), nullptr);
  Scheduler(e)->Pump(5);
  EXPECT_EQ(Renderer(e)->FramesDrawn(), 5);
  EXPECT_EQ(e.VideoWidth(), 160);
  vc->StopPreview();

  const std::string file = Record(vc, 20);
  const std::vector<std::string> recorded = FrameSums(file);
  const std::vector<std::string> source = FrameSums(clip);
  ASSERT_EQ(recorded.size(), 20u) << Shell("ffprobe -v error -show_streams '" + file + "' 2>&1");
  EXPECT_EQ(recorded, std::vector<std::string>(source.begin(), source.begin() + 20));
  delete vc;
}

TEST_F(VcFileSource, TheStartTimeSkipsTheClipsBeginning) {
  const std::string clip = Clip();
  TVidCap* vc = FileControl(clip);
  vc->SetVideoSource_FileOrURL_StartTime(10'000'000);  // 1 s: frame 25
  const std::vector<std::string> recorded = FrameSums(Record(vc, 10));
  const std::vector<std::string> source = FrameSums(clip, 25);
  ASSERT_EQ(recorded.size(), 10u);
  EXPECT_EQ(recorded, std::vector<std::string>(source.begin(), source.begin() + 10));
  delete vc;
}

TEST_F(VcFileSource, AnHttpUrlIsRecordedLikeAFile) {
  const std::string clip = Clip();
  nettest::PythonServer server(dir_.string(), "clipserver", kHttpScript, {dir_.string()});
  ASSERT_GT(server.Port(), 0);
  TVidCap* vc = FileControl("http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mkv");
  const std::vector<std::string> recorded = FrameSums(Record(vc, 15));
  const std::vector<std::string> source = FrameSums(clip);
  ASSERT_EQ(recorded.size(), 15u);
  EXPECT_EQ(recorded, std::vector<std::string>(source.begin(), source.begin() + 15));
  delete vc;
}

TEST_F(VcFileSource, AMissingFileFailsTheStartWithAReport) {
  TVidCap* vc = FileControl((dir_ / "none.avi").string());
  EXPECT_FALSE(vc->StartPreview());
  EXPECT_EQ(vc->Engine()->State(), es_Idle);
  EXPECT_TRUE(Logged("failed to start preview"));
  delete vc;
}

}  // namespace
