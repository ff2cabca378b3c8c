// The frame grabber on the simulated camera: frame numbers and times,
// snapshots to BMP and JPEG read back by djpeg and ImageMagick, bursts,
// the text overlay in recorded frames decoded by ffmpeg, and the grabber's
// own guards (oversized samples, a template replaced while it is drawn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcProperties.h"
#include "capture/tests/VcManualGraphFixture.h"
#include "platform/mg/SystemFilters.h"
#include "platform/forms/Shape.h"
#include "platform/rtl/DateUtils.h"
#include "platform/win/Dc.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace capture;

using captest::Shell;

TEST(VcFrameTime, SplitsIntoItsParts) {
  struct Case {
    int64_t time;
    int64_t hundredthsTotal, secondsTotal;
    int32_t hundredths, minutesTotal, seconds, hours, minutes;
  };
  const Case cases[] = {
      {37'654'321'000, 376'543, 3'765, 43, 62, 45, 1, 2},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {99'999, 0, 0, 0, 0, 0, 0, 0},
      {100'000, 1, 0, 1, 0, 0, 0, 0},
      {36'000'000'000, 360'000, 3'600, 0, 60, 0, 1, 0},
      // Before the base: the parts truncate toward zero.
      {-12'345'678, -123, -1, -23, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    TFrameInfo i;
    i.FrameTime = c.time;
    SplitFrameTimeParts(i);
    EXPECT_EQ(i.TotalHundredths, c.hundredthsTotal);
    EXPECT_EQ(i.TotalSeconds, c.secondsTotal);
    EXPECT_EQ(i.Hundredths, c.hundredths);
    EXPECT_EQ(i.TotalMinutes, c.minutesTotal);
    EXPECT_EQ(i.Seconds, c.seconds);
    EXPECT_EQ(i.Hours, c.hours);
    EXPECT_EQ(i.Minutes, c.minutes);
  }
}

class VcFrameGrab : public captest::ManualGraphFixture {
protected:
  void SetUp() override {
    ManualGraphFixture::SetUp();
    storage = (dir_ / "shots").string();
  }
  TVidCap* Control(TFrameGrabber where) {
    TVidCap* vc = MakePlainRecorder(where, "shot");
    vc->OnFrameProgress = [this](TObject*, const TFrameInfo& i) { progress.push_back(i); };
    vc->OnFrameCaptureCompleted = [this](TObject*, const TFrameData& d, TFrameCaptureDest dest, const String& name,
                                         bool ok) {
      shots.push_back(
          {d.FrameNumber, dest, name, ok, d.Bitmap ? d.Bitmap->Width() : 0, d.Bitmap ? d.Bitmap->Height() : 0});
    };
    return vc;
  }
  // One frame from the camera, then the periodic work takes it.
  static void Step(TVcEngine& e, int n = 1) {
    for (int i = 0; i < n; ++i) {
      if (auto s = Scheduler(e)) s->Pump(1);
      e.PeriodicWork();
    }
  }
  struct Shot {
    int32_t frame;
    TFrameCaptureDest dest;
    std::string name;
    bool ok;
    int width, height;
  };
  std::vector<TFrameInfo> progress;
  std::vector<Shot> shots;
};

TEST_F(VcFrameGrab, FramesCountFromOneAtEachGraphAndEachRecording) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_NE(e.Grabbing().GrabberIn(grs_Main), nullptr);
  EXPECT_EQ(e.Grabbing().GrabberIn(grs_Main)->Name().rfind("GRB_RGB", 0), 0u)
      << e.Grabbing().GrabberIn(grs_Main)->Name();
  Step(e, 3);
  ASSERT_EQ(progress.size(), 3u);
  const int64_t period = progress[1].FrameTime;
  EXPECT_GT(period, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(progress[i].FrameNumber, i + 1);
    EXPECT_EQ(progress[i].FrameTime, i * period);
  }
  // A frame that arrives while the last one waits is not delivered.
  Scheduler(e)->Pump(2);
  e.PeriodicWork();
  EXPECT_EQ(progress.back().FrameNumber, 4);
  vc->Stop();

  progress.clear();
  ASSERT_TRUE(vc->StartRecording());
  Step(e, 2);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].FrameNumber, 1);
  EXPECT_EQ(progress[0].FrameTime, 0);
  EXPECT_EQ(progress[1].FrameNumber, 2);
  vc->StopRecording();
  delete vc;
}

// A camera stamps its frames by its own crystal, which runs off the graph's
// clock: the preview shows the camera's times, a recording the times of
// the graph's clock, from 0 at its first frame.
TEST_F(VcFrameGrab, ARecordingIsTimedOnTheGraphClockNotTheCamerasStamps) {
  mg::sim::CameraOptions fast;
  fast.stampRate = 1.5;
  PlugIn(fast);
  TVidCap* vc = Control(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  Step(e, 3);
  ASSERT_EQ(progress.size(), 3u);
  const int64_t stamped = progress[2].FrameTime - progress[1].FrameTime;
  vc->Stop();

  progress.clear();
  ASSERT_TRUE(vc->StartRecording());
  Step(e, 4);
  ASSERT_EQ(progress.size(), 4u);
  // The clock moves one frame period between frames.
  const int64_t period = progress[1].FrameTime;
  EXPECT_NEAR(static_cast<double>(stamped), 1.5 * static_cast<double>(period), 2.0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(progress[i].FrameNumber, i + 1);
    EXPECT_EQ(progress[i].FrameTime, i * period) << i;
  }
  // A new file starts its times at 0 on the same clock.
  vc->SetRecordingFileName("RENEW");
  Step(e, 2);
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress[4].FrameTime, 0);
  EXPECT_EQ(progress[5].FrameTime, period);
  vc->StopRecording();
  delete vc;
}

// A new file asked for with "RENEW" counts its frames from 1 again; a
// frame handed over just before the graph stopped is not reported.
TEST_F(VcFrameGrab, RenewedFileCountsFromOneAndAStoppedGraphReportsNothing) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartRecording());
  Step(e, 3);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back().FrameNumber, 3);
  vc->SetRecordingFileName("RENEW");
  Step(e, 2);
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[3].FrameNumber, 1);
  EXPECT_EQ(progress[3].FrameTime, 0);
  EXPECT_EQ(progress[4].FrameNumber, 2);
  Scheduler(e)->Pump(1);
  e.SetGraphState(gs_Stopped, "test");
  e.PeriodicWork();
  EXPECT_EQ(progress.size(), 5u);
  vc->StopRecording();
  delete vc;
}

TEST_F(VcFrameGrab, SnapshotsToBmpAndJpegAtTheZoomedSizes) {
  mg::sim::CameraOptions camera;
  camera.width = 640;
  camera.height = 480;
  // The device's own size list, to pick 640 x 480 from.
  SetDiscoveryHooks({});
  PlugIn(camera);
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  const String sizes = vc->GetVideoSizes();
  ASSERT_EQ(IndexOfLine(sizes, "640x480"), 5) << sizes;
  vc->SetVideoSize(5);
  ASSERT_TRUE(vc->StartPreview());
  Step(e);
  struct Case {
    int zoom;
    TFrameCaptureDest dest;
    const char* name;
    int width, height;
  };
  const Case cases[] = {
      {100, fc_BmpFile, "full.bmp", 640, 480}, {50, fc_BmpFile, "half.bmp", 320, 240},
      {33, fc_BmpFile, "third.bmp", 211, 158}, {100, fc_JpegFile, "full.jpg", 640, 480},
      {50, fc_JpegFile, "half.jpg", 320, 240}, {33, fc_JpegFile, "third.jpg", 211, 158},
      {50, fc_TBitmap, "", 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shots.clear();
    vc->SetFrameCaptureZoomSize(c.zoom);
    const std::string path = c.name[0] ? storage + "/" + c.name : "";
    ASSERT_TRUE(vc->CaptureFrameTo(c.dest, path));
    Step(e);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].ok);
    EXPECT_EQ(shots[0].name, path);
    EXPECT_EQ(shots[0].width, c.width);
    EXPECT_EQ(shots[0].height, c.height);
    if (c.dest == fc_TBitmap) continue;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + path + "'"),
              std::string(c.dest == fc_JpegFile ? "JPEG " : "BMP3 ") + size);
    if (c.dest == fc_JpegFile) {
      // djpeg reads it back to a picture of the same size.
      EXPECT_EQ(Shell("djpeg -pnm '" + path + "' | head -c 20 | sed -n 2p"),
                std::to_string(c.width) + " " + std::to_string(c.height) + "\n");
      EXPECT_NE(Shell("identify -verbose '" + path + "'").find("Interlace: None"), std::string::npos);
    }
  }
  // The camera's test picture, not an empty bitmap: the two files of the
  // same frame differ only by the JPEG's losses.
  EXPECT_GT(std::stod(Shell("identify -format '%[fx:standard_deviation]' '" + storage + "/full.bmp'")), 0.05);
  EXPECT_LT(std::stod(Shell("compare -metric RMSE '" + storage + "/full.bmp' '" + storage +
                            "/full.jpg' null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'")),
            0.05);

  // Progressive files say so.
  vc->SetJPEGProgressiveDisplay(true);
  vc->SetFrameCaptureZoomSize(100);
  ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, storage + "/progressive"));
  Step(e);
  EXPECT_NE(Shell("identify -verbose '" + storage + "/progressive.jpg'").find("Interlace: JPEG"), std::string::npos);
  EXPECT_EQ(Shell("djpeg '" + storage + "/progressive.jpg' | head -c 2"), "P6");
  delete vc;
}

// A DV camcorder decodes at half size by default for its preview; left at
// Default, what the grabber takes pictures of is the tape's whole
// 720 x 576, wherever the grabber sits, written in the 4:3 shape the tape
// is shown in (768 x 576: its full height). A size the user chose in the
// list is the size the decoder gives the grabber (a quarter: 180 x 144).
TEST_F(VcFrameGrab, DvSnapshotsAtHundredPercentComeAtTheChosenDvSize) {
  struct Case {
    const char* name;
    TFrameGrabber where;
    int sizeIndex;  // 0 Default (half), 1 dc, 2 quarter, 3 half, 4 full
    bool recording;
    const char* size;
  };
  const Case cases[] = {
      {"preview, default size", fg_PreviewStream, 0, false, "768x576"},
      {"preview, quarter size", fg_BothStreams, 2, false, "192x144"},
      {"preview grabber, quarter size", fg_PreviewStream, 2, false, "192x144"},
      {"preview, dc size", fg_PreviewStream, 1, false, "96x72"},
      {"preview, half size", fg_BothStreams, 3, false, "384x288"},
      {"preview, full size", fg_PreviewStream, 4, false, "768x576"},
      {"native recording, grabber on the preview", fg_BothStreams, 0, true, "768x576"},
  };
  SetDiscoveryHooks({});  // the camcorder's own resolution list
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnplugAll();
    PlugIn(mg::sim::DvOptions{});
    TVidCap* vc = Control(c.where);
    TVcEngine& e = *vc->Engine();
    vc->SetRecordingInNativeFormat(c.where == fg_BothStreams);
    vc->SetVideoSize(c.sizeIndex);
    vc->SetFrameCaptureZoomSize(100);
    ASSERT_TRUE(c.recording ? vc->StartRecording() : vc->StartPreview());
    if (auto t = mg::QueryInterface<mg::IAMExtTransport>(e.Graph().VideoDeviceFilter)) t->put_Mode(mg::ED_MODE_PLAY);
    Step(e, 3);
    shots.clear();
    const std::string path = storage + "/dv" + std::to_string(&c - cases) + ".jpg";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, path));
    Step(e, 2);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].ok);
    EXPECT_EQ(Shell("identify -format '%wx%h' '" + path + "'"), c.size);
    vc->Stop();
    delete vc;
  }
}

// An analog TV picture is 4:3 whatever its pixel count; a picture file
// keeps no note that viewers honour of pixels that are not square, so the
// snapshot is written in the shape the window shows (its height kept),
// not 720 x 480 shown 3:2. A size already 4:3 is written as it comes, at
// every zoom, and the picture is the card's, not a blank.
TEST_F(VcFrameGrab, ATVCardsSnapshotsAreFourToThree) {
  struct Case {
    const char* standard;
    const char* size;
    int zoom;
    const char* written;  // identify's width x height
  };
  const Case cases[] = {
      {"NTSC M", " 720x480", 100, "640x480"}, {"PAL B", " 720x576", 100, "768x576"},
      {"NTSC M", " 720x480", 50, "320x240"},  {"NTSC M", " 640x480", 100, "640x480"},
      {"NTSC M", " 640x480", 50, "320x240"},
  };
  SetDiscoveryHooks({});  // the card's own sizes and standards
  PlugIn(mg::sim::TvOptions{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.standard) + c.size + " at " + std::to_string(c.zoom) + " %");
    TVidCap* vc = Control(fg_PreviewStream);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(e.BindVideoDevice());
    std::vector<std::string> standards;
    std::istringstream names(vc->GetAnalogVideoStandards());
    for (std::string line; std::getline(names, line);) standards.push_back(line.substr(0, line.find('\r')));
    const auto standard = std::find(standards.begin(), standards.end(), c.standard);
    ASSERT_NE(standard, standards.end()) << vc->GetAnalogVideoStandards();
    vc->SetAnalogVideoStandard(static_cast<int32_t>(standard - standards.begin()));
    const int32_t size = e.Settings().Sel.VideoSizes.IndexOf(c.size);
    ASSERT_GE(size, 1);
    vc->SetVideoSize(size);
    vc->SetFrameCaptureZoomSize(c.zoom);
    ASSERT_TRUE(vc->StartPreview());
    Step(e, 2);
    shots.clear();
    const std::string path = storage + "/tv" + std::to_string(&c - cases) + ".jpg";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, path));
    Step(e, 2);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].ok);
    EXPECT_EQ(std::to_string(shots[0].width) + "x" + std::to_string(shots[0].height), c.written);
    EXPECT_EQ(Shell("identify -format '%wx%h' '" + path + "'"), c.written);
    EXPECT_GT(std::stod(Shell("identify -format '%[fx:standard_deviation]' '" + path + "'")), 0.05);
    vc->Stop();
    delete vc;
  }
}

TEST_F(VcFrameGrab, SnapshotNamesAndRefusals) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  Step(e);
  struct Case {
    TFrameCaptureDest dest;
    std::string given, written;
  };
  const Case cases[] = {
      {fc_JpegFile, "a/pic.png", "a/pic.jpg"},     {fc_JpegFile, "a/pic.JPG", "a/pic.JPG"},
      {fc_JpegFile, "b.dir/pic", "b.dir/pic.jpg"}, {fc_BmpFile, "c/deep/er/pic", "c/deep/er/pic.bmp"},
      {fc_BmpFile, "", "shot000001.bmp"},          {fc_JpegFile, "", "shot000001.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    shots.clear();
    const std::string given = c.given.empty() ? "" : storage + "/" + c.given;
    ASSERT_TRUE(vc->CaptureFrameTo(c.dest, given));
    EXPECT_FALSE(vc->CaptureFrameTo(c.dest, given)) << "one request at a time";
    Step(e);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].ok);
    EXPECT_EQ(shots[0].name, storage + "/" + c.written);
    EXPECT_TRUE(std::filesystem::exists(storage + "/" + c.written));
  }
  // A folder that cannot be made: reported, and the event says so.
  shots.clear();
  std::ofstream(storage + "/file") << "x";
  ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, storage + "/file/sub/pic.bmp"));
  Step(e);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FALSE(shots[0].ok);
  EXPECT_EQ(shots[0].name, "");
  EXPECT_TRUE(Logged("cannot create directory: " + storage + "/file/sub"));
  // A file that cannot be made in a folder that is there: the file stream's
  // reason is reported, and the event says nothing was written.
  shots.clear();
  std::filesystem::create_directories(storage + "/taken.bmp");
  ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, storage + "/taken.bmp"));
  Step(e);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FALSE(shots[0].ok);
  EXPECT_EQ(shots[0].name, storage + "/taken.bmp");
  EXPECT_TRUE(Logged("Cannot create file \"" + storage + "/taken.bmp\". Is a directory"));
  vc->Stop();
  EXPECT_FALSE(vc->CaptureFrameTo(fc_BmpFile, "x.bmp")) << "no graph";
  delete vc;
}

// A snapshot that cannot be written whole leaves no file to be listed as
// one (an empty picture) and says why: a frame wider than JPEG can hold is
// refused before any file is made, and a file of that name keeps its
// bytes; a full disk is named as such. The same frame goes into a BMP.
TEST_F(VcFrameGrab, ASnapshotThatCannotBeWrittenLeavesNoFileAndSaysWhy) {
  VORIX_NEED_TOOL(testtools::OnPath("bmptopnm"), "netpbm");
  mg::sim::CameraOptions camera;
  camera.subtype = mg::MEDIASUBTYPE_RGB24;
  camera.width = 65520;
  camera.height = 2;
  camera.sizes = {{65520, 2}};
  SetDiscoveryHooks({});
  PlugIn(camera);
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  Step(e);
  std::filesystem::create_directories(storage);
  std::ofstream(storage + "/kept.jpg") << "the user's own";
  std::filesystem::create_symlink("/dev/full", storage + "/full.bmp");
  struct Case {
    TFrameCaptureDest dest;
    const char* name;
    bool written;
    const char* said;  // the report's start; empty when written
    const char* left;  // what the file holds after; null: no file
  };
  const Case cases[] = {
      {fc_JpegFile, "wide.jpg", false, "JPEG cannot hold a side above 65500 pixels: ", nullptr},
      {fc_JpegFile, "kept.jpg", false, "JPEG cannot hold a side above 65500 pixels: ", "the user's own"},
      {fc_BmpFile, "full.bmp", false, "the disk is full: ", ""},
      {fc_BmpFile, "wide.bmp", true, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shots.clear();
    log.clear();
    const std::string path = storage + "/" + c.name;
    ASSERT_TRUE(vc->CaptureFrameTo(c.dest, path));
    Step(e);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].ok, c.written);
    EXPECT_EQ(shots[0].name, path);
    if (c.written) {
      // netpbm, as ImageMagick's policy refuses a side this long.
      EXPECT_EQ(Shell("bmptopnm '" + path + "' 2>/dev/null | head -c 11"), "P6\n65520 2\n");
      continue;
    }
    const auto told = std::find_if(log.begin(), log.end(),
                                   [&](const captest::LogEntry& l) { return l.type == e_failed_to_create_file; });
    ASSERT_NE(told, log.end());
    EXPECT_EQ(told->msg.rfind(c.said, 0), 0u) << told->msg;
    EXPECT_NE(told->msg.find(path), std::string::npos) << told->msg;
    if (!c.left) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "a file the snapshot could not fill stays";
    } else if (std::filesystem::is_regular_file(path)) {
      EXPECT_EQ(Shell("cat '" + path + "'"), c.left);
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(storage + "/full.bmp")) << "a file that was there before went";
  vc->Stop();
  delete vc;
}

// What the user can mend is said as such: a full disk, and a quota used up
// on a disk with room (a home folder on a shared server), both read as a
// full disk; other refusals in the system's words.
TEST(SnapshotWriteFailure, AUsedUpQuotaIsAFullDiskToo) {
  const std::string f = "/home/u/Snapshots/1.jpg";
  struct Case {
    int error;
    std::string said;
  };
  for (const Case& c : {Case{ENOSPC, "the disk is full: " + f + " could not be written"},
                        Case{EDQUOT, "the disk is full: " + f + " could not be written"},
                        Case{EACCES, "cannot write " + f + ": Permission denied"},
                        Case{EIO, "cannot write " + f + ": Input/output error"},
                        Case{EROFS, "cannot write " + f + ": Read-only file system"}}) {
    EXPECT_EQ(SnapshotWriteFailure(c.error, f), c.said) << c.error;
  }
}

TEST_F(VcFrameGrab, BurstTakesEveryThirdFrameThreeTimesThenStops) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  Step(e, 5);
  const int32_t before = progress.back().FrameNumber;
  vc->SetBurstCount(3);
  vc->SetBurstInterval(2);
  vc->SetBurstType(fc_TBitmap);
  vc->SetBurstMode(true);
  Step(e, 9);
  EXPECT_TRUE(vc->BurstMode());
  Step(e);
  EXPECT_FALSE(vc->BurstMode()) << "the tenth frame ends it";
  std::vector<int32_t> taken;
  for (const Shot& s : shots) taken.push_back(s.frame - before);
  EXPECT_EQ(taken, (std::vector<int32_t>{1, 4, 7}));
  Step(e, 6);
  EXPECT_EQ(shots.size(), 3u);

  // Without a count the burst runs until it is switched off, to files.
  shots.clear();
  vc->SetBurstCount(0);
  vc->SetBurstInterval(0);
  vc->SetBurstType(fc_BmpFile);
  vc->SetBurstMode(true);
  Step(e, 5);
  vc->SetBurstMode(false);
  Step(e, 3);
  ASSERT_EQ(shots.size(), 5u);
  for (const Shot& s : shots) EXPECT_TRUE(s.ok && std::filesystem::exists(s.name)) << s.name;
  delete vc;
}

// A burst asked for while its frame cannot be taken at once still writes
// its picture: beside an explicit picture asked at the same moment (the
// recording's companion, asked as it starts), which the periodic work
// serves first, and when the graph stops with the counted frame not yet
// taken (a recording starting or stopping rebuilds the graph).
TEST_F(VcFrameGrab, ABurstFrameCountedIsWrittenThoughItWaited) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  vc->SetBurstCount(1);
  vc->SetBurstInterval(0);
  vc->SetBurstType(fc_JpegFile);
  struct Case {
    const char* name;
    bool beside;       // an explicit picture asked together with the burst
    bool stopAtFrame;  // the graph stops once the burst's frame is counted
  } cases[] = {{"beside a request", true, false}, {"graph stopped", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shots.clear();
    ASSERT_TRUE(vc->StartRecording());
    Step(e, 2);
    const std::string asked = storage + "/asked " + c.name + ".jpg";
    vc->SetBurstMode(true);
    if (c.beside) {
      ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, asked));
    }
    if (c.stopAtFrame)
      Scheduler(e)->Pump(1);
    else
      Step(e, 4);
    vc->StopRecording();
    std::vector<std::string> burst;
    for (const Shot& s : shots) {
      EXPECT_TRUE(s.ok) << s.name;
      if (s.name != asked) burst.push_back(s.name);
    }
    EXPECT_EQ(std::count_if(shots.begin(), shots.end(), [&](const Shot& s) { return s.name == asked; }),
              c.beside ? 1 : 0);
    ASSERT_EQ(burst.size(), 1u) << "the burst's one picture";
    EXPECT_EQ(Shell("djpeg -pnm '" + burst[0] + "' | head -c 2"), "P6");
    EXPECT_FALSE(vc->BurstMode()) << "the burst is over";
  }
  delete vc;
}

// The text is drawn into the frames the file gets: the recording with the
// overlay differs from the one without only inside the text's rectangle.
TEST_F(VcFrameGrab, TextOverlayLandsInsideItsRectangleInRecordedFrames) {
  PlugIn(mg::sim::CameraOptions{});
  auto record = [&](bool overlay) {
    TVidCap* vc = Control(fg_BothStreams);
    vc->SetAutoFilePrefix(overlay ? "marked" : "plain");
    vc->SetTextOverlay_String("Cam %frame_count%\r\nsecond line");
    vc->SetTextOverlay_Left(40);
    vc->SetTextOverlay_Top(30);
    vc->SetTextOverlay_Right(200);
    vc->SetTextOverlay_Enabled(overlay);
    TVcEngine& e = *vc->Engine();
    EXPECT_TRUE(vc->StartRecording());
    EXPECT_NE(e.Grabbing().GrabberIn(grs_Main), nullptr);
    Step(e, 10);
    vc->StopRecording();
    delete vc;
    return storage + "/" + (overlay ? "marked" : "plain") + "000001.avi";
  };
  const std::string plain = record(false), marked = record(true);
  const std::string size =
      Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + marked + "'");
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%d,%d", &w, &h), 2) << size;
  auto frames = [&](const std::string& file) {
    std::string raw = Shell("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
    return raw;
  };
  const std::string a = frames(plain), b = frames(marked);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), static_cast<size_t>(w * h * 3 * 10));
  size_t inside = 0, outside = 0;
  for (size_t p = 0; p < a.size(); p += 3) {
    if (a.compare(p, 3, b, p, 3) == 0) continue;
    const int x = static_cast<int>((p / 3) % w), y = static_cast<int>((p / 3 / w) % h);
    if (x >= 40 && x < 200 && y >= 30 && y < 30 + 60)
      ++inside;
    else
      ++outside;
  }
  EXPECT_GT(inside, 1000u);
  EXPECT_EQ(outside, 0u);
}

// The overlay's font is the control's 8 points at the component's own
// 240 lines; a larger frame, which the display shrinks, gets it in
// proportion, so the text keeps its share of the picture (it was a few
// pixels high on screen).
TEST_F(VcFrameGrab, OverlayTextGrowsWithTheFrame) {
  SetDiscoveryHooks({});
  std::map<int, int> capitals;  // frame height: rows the capitals take
  for (const int height : {240, 480}) {
    SCOPED_TRACE(height);
    UnplugAll();
    mg::sim::CameraOptions camera;
    camera.width = height * 4 / 3;
    camera.height = height;
    PlugIn(camera);
    TVidCap* vc = Control(fg_PreviewStream);
    TVcEngine& e = *vc->Engine();
    const String sizes = vc->GetVideoSizes();
    const int index = IndexOfLine(sizes, std::to_string(camera.width) + "x" + std::to_string(height));
    ASSERT_GE(index, 0) << sizes;
    vc->SetVideoSize(index);
    vc->SetTextOverlay_String("HEH");
    vc->SetTextOverlay_Left(4);
    vc->SetTextOverlay_Top(120);
    vc->SetTextOverlay_Right(300);
    vc->SetTextOverlay_Enabled(true);
    ASSERT_TRUE(vc->StartPreview());
    Step(e, 2);
    const std::string path = storage + "/overlay" + std::to_string(height) + ".bmp";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, path));
    Step(e, 2);
    forms::TBitmap shot;
    shot.LoadFromFile(path);
    ASSERT_EQ(shot.Height(), height);
    shot.SetPixelFormat(forms::pf24bit);
    int top = -1, bottom = -1;
    for (int y = 100; y < std::min(height, 200); ++y) {
      const auto* row = static_cast<const uint8_t*>(shot.ScanLine(y));
      for (int x = 0; x < 60; ++x)
        if (row[3 * x] > 200 && row[3 * x + 1] > 200 && row[3 * x + 2] < 80) {  // the font's $FFFF00
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    }
    ASSERT_GE(top, 0) << "no overlay text";
    capitals[height] = bottom - top + 1;
    vc->Stop();
    delete vc;
  }
  EXPECT_GE(capitals[240], 7) << "8 points at 96 dpi";
  EXPECT_LE(capitals[240], 9);
  EXPECT_GE(capitals[480], 2 * capitals[240] - 2) << capitals[480];
}

TEST_F(VcFrameGrab, OverlayTextFromTheTemplate) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  clock.clock().SetNow(rtl::EncodeDate(2026, 3, 1) + (14 * 60 + 5) / 1440.0);
  e.Settings().Sel.CustomText[3] = "lobby";
  TFrameInfo info;
  info.FrameNumber = 125;
  info.FrameTime = 37'654'321'000;
  SplitFrameTimeParts(info);
  info.DVTimecodeValid = true;
  info.DVTimecodeHours = 1;
  info.DVTimecodeMinutes = 2;
  info.DVTimecodeSeconds = 3;
  info.DVTimecodeFrames = 24;
  info.DVDateValid = true;
  info.DVYear = 2004;
  info.DVMonth = 2;
  info.DVDay = 29;
  info.DVHour = 23;
  info.DVMinute = 59;
  info.DVSecond = 58;
  const std::pair<std::string, std::string> cases[] = {
      {"Cam %frame_count% at %sys_time[hh:nn]%", "Cam 125 at 14:05"},
      {"%time_full%", "01:02:45 43"},
      {"%time_sec%", "3765.43"},
      {"%time_100ns%", "37654321000"},
      {"100% sure", "100"},
      {"%custom3%|%custom10%", "lobby|%custom10%"},
      {"%time_code%", "01:02:03:24"},
      {"%dv_time[yyyy-mm-dd hh:nn:ss]%", "2004-02-29 23:59:58"},
  };
  for (const auto& [tmpl, want] : cases) {
    SCOPED_TRACE(tmpl);
    vc->SetTextOverlay_String(tmpl);
    String text;
    ASSERT_TRUE(e.Grabbing().BuildOverlayText(info, text));
    EXPECT_EQ(text, want);
  }
  // Without a time code or a valid DV date those tokens draw nothing.
  info.DVTimecodeValid = false;
  info.DVHour = 24;
  vc->SetTextOverlay_String("[%time_code%%dv_time[hh]%]");
  String text;
  ASSERT_TRUE(e.Grabbing().BuildOverlayText(info, text));
  EXPECT_EQ(text, "[]");
  delete vc;
}

TEST_F(VcFrameGrab, DVDatesOutsideTheCalendarAreCleared) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_Disabled);
  TVcEngine& e = *vc->Engine();
  vc->SetFrameGrabber(fg_Disabled);
  e.StageLatchedForTest().FrameGrabber = fg_Disabled;
  struct Case {
    int y, m, d;
    bool valid;
  };
  for (const Case& c :
       {Case{2004, 2, 29, true}, Case{2005, 2, 29, false}, Case{1900, 2, 29, false}, Case{2000, 2, 29, true},
        Case{2005, 4, 31, false}, Case{0, 1, 1, false}, Case{2005, 13, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    TDVDateRecord r{true, c.y, c.m, c.d, 10, 20, 30};
    e.Grabbing().DVDateCallback(r);
    EXPECT_EQ(r.Valid, c.valid);
    EXPECT_EQ(e.Grabbing().CurrentFrame().Info.DVDateValid, c.valid);
    EXPECT_EQ(e.Grabbing().CurrentFrame().Info.DVYear, c.valid ? c.y : 0);
  }
  delete vc;
}

// A sample longer than the picture the connection describes must not run
// past the grabber's DIB: the callback sees only the picture's bytes.
TEST_F(VcFrameGrab, OversizedSampleIsCutToThePicture) {
  auto type = mg::MakeVideoType(mg::MEDIASUBTYPE_RGB32, 64, 48, 400'000);
  const long frame = 64 * 48 * 4;
  auto source = std::make_shared<mg::CallbackSource>(type, 400'000, [](uint8_t* b, long size, int64_t) {
    std::fill(b, b + size, 0x5A);
    return size;
  });
  auto graph = mg::FilterGraph::Create();
  // Nothing is pumped: the only samples are the two handed in below.
  graph->SetScheduler(std::make_shared<mg::ManualScheduler>());
  auto grabber = CreateGrabberFilter();
  graph->AddFilter(source, "src");
  graph->AddFilter(grabber, "grb");
  TGrabberBlock* block = mg::QueryInterface<IVcGrabberControl>(grabber)->Init(gm_RGB);
  ASSERT_NE(block, nullptr);
  for (auto& s : block->Streams) s = true;
  block->Deliver = true;
  std::vector<int32_t> lengths;
  block->FrameCallback = [&](TGrabberBlock&, TGrabbedFrame& f) { lengths.push_back(f.Length); };
  ASSERT_GE(graph->ConnectDirect(source->Output(), grabber->Pins()[0], nullptr), 0);
  graph->Run();
  mg::MediaSample big(static_cast<size_t>(frame) * 3);
  big.SetActualDataLength(frame * 3);
  grabber->Pins()[0]->Receive(big);
  mg::MediaSample small(100);
  small.SetActualDataLength(100);
  grabber->Pins()[0]->Receive(small);
  graph->Stop();
  EXPECT_EQ(lengths, (std::vector<int32_t>{frame, 100}));
  // Modes whose code is not in this build are refused, not faked.
  for (int32_t mode : {3, 7})
    EXPECT_EQ(mg::QueryInterface<IVcGrabberControl>(CreateGrabberFilter())->Init(mode), nullptr) << mode;
}

// The grabber's picture goes on to the display as it is, not copied; a
// later frame goes into another picture while the display shows one or a
// snapshot borrows one, and video flips between two rather than making a
// picture per frame.
TEST_F(VcFrameGrab, TheGrabbersPictureIsSharedWithTheDisplayNotCopied) {
  auto type = mg::MakeVideoType(mg::MEDIASUBTYPE_RGB32, 64, 48, 400'000);
  const long frame = 64 * 48 * 4;
  auto source = std::make_shared<mg::CallbackSource>(type, 400'000, [](uint8_t*, long size, int64_t) { return size; });
  auto graph = mg::FilterGraph::Create();
  graph->SetScheduler(std::make_shared<mg::ManualScheduler>());
  auto grabber = CreateGrabberFilter();
  auto display = std::make_shared<mg::VideoRenderer>();
  graph->AddFilter(source, "src");
  graph->AddFilter(grabber, "grb");
  graph->AddFilter(display, "display");
  auto control = mg::QueryInterface<IVcGrabberControl>(grabber);
  TGrabberBlock* block = control->Init(gm_RGB);
  ASSERT_NE(block, nullptr);
  for (auto& s : block->Streams) s = true;
  block->Deliver = true;
  std::vector<const uint8_t*> pictures;
  block->FrameCallback = [&](TGrabberBlock&, TGrabbedFrame& f) { pictures.push_back(f.Bits); };
  ASSERT_GE(graph->ConnectDirect(source->Output(), grabber->Pins()[0], nullptr), 0);
  ASSERT_GE(graph->ConnectDirect(grabber->Pins()[1], display->Input(), nullptr), 0);
  graph->Run();
  auto send = [&](uint8_t value) {
    mg::MediaSample sample(static_cast<size_t>(frame));
    std::memset(sample.GetPointer(), value, static_cast<size_t>(frame));
    sample.SetActualDataLength(frame);
    grabber->Pins()[0]->Receive(sample);
  };
  auto shown = [&] {
    mg::BITMAPINFOHEADER header{};
    uint32_t masks[3] = {};
    const uint8_t* p = display->LendFrame(&header, masks);
    display->ReturnFrame();
    return p;
  };
  send(0x11);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(shown(), pictures[0]) << "the display got a copy";
  send(0x22);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_NE(pictures[1], pictures[0]) << "a frame went into the picture shown";
  EXPECT_EQ(shown(), pictures[1]);
  send(0x33);
  EXPECT_EQ(pictures.back(), pictures[0]) << "a picture made for every frame";
  // Lent for a snapshot, the last picture keeps its frame while the next
  // one comes.
  bool lent = control->WithLastFrame([&](const TGrabbedFrame& f) {
    EXPECT_EQ(f.Bits, pictures.back());
    send(0x44);
    EXPECT_NE(pictures.back(), f.Bits);
    EXPECT_EQ(f.Bits[0], 0x33) << "the lent picture was written over";
    EXPECT_EQ(shown()[0], 0x44);
  });
  EXPECT_TRUE(lent);
  graph->Stop();
}

// The setter on the GUI thread and the drawing on a streaming thread: the
// drawing always sees one whole template, never a mix of two.
TEST_F(VcFrameGrab, TemplateReplacedWhileDrawnIsNeverSeenHalfWritten) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  const std::string one = "aaaa%frame_count%aaaa%frame_count%aaaa", two = "bb%time_sec%bb%time_sec%bb%time_sec%bb";
  vc->SetTextOverlay_String(one);
  TFrameInfo info;
  info.FrameNumber = 7;
  info.FrameTime = 12'300'000;
  SplitFrameTimeParts(info);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, drawn{0};
  std::thread drawer([&] {
    while (!done) {
      String text;
      if (!e.Grabbing().BuildOverlayText(info, text)) continue;
      ++drawn;
      if (text != "aaaa7aaaa7aaaa" && text != "bb1.23bb1.23bb1.23bb") ++bad;
    }
  });
  // On a loaded machine the drawer may not run at all before the
  // replacements are over: they start once it draws and go on until it has
  // drawn a hundred more times among them.
  while (drawn == 0) std::this_thread::yield();
  const int before = drawn;
  for (int i = 0; i < 20'000 || drawn < before + 100; ++i) {
    ParseTextOverlay(e, i % 2 ? one : two);
    if (i >= 20'000) std::this_thread::yield();
  }
  done = true;
  drawer.join();
  EXPECT_EQ(bad, 0);
  delete vc;
}

}  // namespace

namespace {

// A 32-bit DIB section of the given size, all black; its pixels' bounds
// (left, top, right, bottom, exclusive) of those that are not black.
struct Canvas32 {
  Canvas32(int w, int h) : width(w), height(h) {
    win::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    dib = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
  }
  ~Canvas32() { win::DeleteObject(dib); }
  std::array<int, 4> Bounds() const {
    std::array<int, 4> b{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (bits[y * width + x] & 0xFFFFFF) {
          b[0] = std::min(b[0], x);
          b[1] = std::min(b[1], y);
          b[2] = std::max(b[2], x + 1);
          b[3] = std::max(b[3], y + 1);
        }
    return b;
  }
  int width, height;
  win::HBITMAP dib = nullptr;
  uint32_t* bits = nullptr;
};

}  // namespace

TEST_F(VcFrameGrab, ShapeAndAlignedTextLandWhereTheirRectanglesSay) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  auto* shape = new forms::TShape(form);
  shape->SetShape(forms::stCircle);
  shape->SetBounds(10, 5, 100, 60);
  shape->Pen()->SetColor(forms::clRed);
  shape->Brush()->SetColor(forms::clRed);
  vc->SetShapeOverlay(shape);
  vc->SetShapeOverlayEnabled(true);
  TFrameInfo info;
  {
    Canvas32 c(400, 200);
    e.Grabbing().DrawOverlays(info, c.dib);
    // A circle as wide as the shape is high, centred across it.
    EXPECT_EQ(c.Bounds(), (std::array<int, 4>{30, 5, 90, 65}));
  }
  shape->SetEnabled(false);
  {
    Canvas32 c(400, 200);
    e.Grabbing().DrawOverlays(info, c.dib);
    EXPECT_EQ(c.Bounds()[2], -1) << "a disabled shape is not drawn";
  }
  vc->SetShapeOverlayEnabled(false);
  vc->SetTextOverlay_Enabled(true);
  vc->SetTextOverlay_String("words that wrap at the right edge of the text rectangle");
  vc->SetTextOverlay_Left(100);
  vc->SetTextOverlay_Top(10);
  vc->SetTextOverlay_Right(320);
  vc->SetTextOverlay_Align(tf_Right);
  {
    Canvas32 c(400, 200);
    e.Grabbing().DrawOverlays(info, c.dib);
    const auto b = c.Bounds();
    EXPECT_GE(b[0], 100);
    EXPECT_LE(b[2], 320);
    EXPECT_GE(b[2], 314) << "right-aligned lines end at the right edge";
    EXPECT_GE(b[1], 10);
    EXPECT_GT(b[3] - b[1], 2 * e.Settings().Sel.TextOverlayFont->Size()) << "the text wrapped onto more lines";
  }
  // Opaque: the background colour fills behind the text.
  vc->SetTextOverlay_Transparent(false);
  vc->SetTextOverlay_BkColor(forms::clBlue);
  {
    Canvas32 c(400, 200);
    e.Grabbing().DrawOverlays(info, c.dib);
    int blue = 0;
    for (int i = 0; i < 400 * 200; ++i) blue += (c.bits[i] & 0xFFFFFF) == 0x0000FF;
    EXPECT_GT(blue, 500);
  }
  delete vc;
}

// A word too long for the overlay's rectangle keeps its start in it: a
// left-to-right word runs out past the right side, a right-to-left one,
// which starts at its right end, past the left side. Text that fits keeps
// the alignment asked for.
TEST_F(VcFrameGrab, OverlayTextTooWideKeepsItsStartInTheRectangle) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  vc->SetTextOverlay_Enabled(true);
  vc->SetTextOverlay_Left(150);
  vc->SetTextOverlay_Top(10);
  vc->SetTextOverlay_Right(250);
  enum class Edge { Left, Right };
  struct Case {
    const char* name;
    const char* text;  // UTF-8
    TTextOverlayAlign align;
    Edge kept;       // the rectangle's side the text must meet
    bool overflows;  // runs out past the other side
  };
  const Case cases[] = {
      {"a long Hebrew word",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"
       "\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
       tf_Left, Edge::Right, true},
      {"the same centred",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"
       "\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
       tf_Center, Edge::Right, true},
      {"a long Latin word", "Supercalifragilisticexpialidocious", tf_Left, Edge::Left, true},
      {"a short Hebrew word", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", tf_Left, Edge::Left, false},
      {"a short Hebrew word right", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", tf_Right, Edge::Right, false},
  };
  TFrameInfo info;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vc->SetTextOverlay_String(c.text);
    vc->SetTextOverlay_Align(c.align);
    Canvas32 canvas(400, 100);
    e.Grabbing().DrawOverlays(info, canvas.dib);
    const auto b = canvas.Bounds();
    ASSERT_GE(b[2], 0) << "nothing drawn";
    if (c.kept == Edge::Right) {
      EXPECT_LE(b[2], 250);
      EXPECT_GE(b[2], 246) << "the text's start is not at the right side";
      if (c.overflows) {
        EXPECT_LT(b[0], 150) << "the text did not run out past the left side";
      }
    } else {
      EXPECT_GE(b[0], 150);
      EXPECT_LE(b[0], 152) << "the text's start is not at the left side";
      if (c.overflows) {
        EXPECT_GT(b[2], 250) << "the text did not run out past the right side";
      }
    }
  }
  delete vc;
}

// The pixel format asked of the grabber reaches it whatever the device
// sends: the device is asked for the nearest subtype it offers and a
// converter makes up the rest; the frames handed on have that depth.
TEST_F(VcFrameGrab, GrabberGetsThePixelFormatAsked) {
  SetDiscoveryHooks({});
  PlugIn(mg::sim::CameraOptions{});
  struct Case {
    TFrameGrabberRGBFormat format;
    mg::GUID device, grabber;
    int bits;
  };
  const Case cases[] = {
      {fgf_RGB24, mg::MEDIASUBTYPE_RGB24, mg::MEDIASUBTYPE_RGB24, 24},
      {fgf_RGB32, mg::MEDIASUBTYPE_RGB32, mg::MEDIASUBTYPE_RGB32, 32},
      // The camera has no 5-6-5 subtype: it is asked for RGB32.
      {fgf_RGB565, mg::MEDIASUBTYPE_RGB32, mg::MEDIASUBTYPE_RGB565, 16},
      {fgf_RGB555, mg::MEDIASUBTYPE_RGB32, mg::MEDIASUBTYPE_RGB555, 16},
      // Nor an 8-bit one: it is asked for RGB24.
      {fgf_RGB8, mg::MEDIASUBTYPE_RGB24, mg::MEDIASUBTYPE_RGB8, 8},
  };
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    vc->SetFrameGrabberRGBFormat(c.format);
    ASSERT_TRUE(vc->StartPreview());
    mg::AM_MEDIA_TYPE device, grabber;
    for (const auto& p : e.Graph().VideoDeviceFilter->Pins())
      if (p->IsConnected()) p->ConnectionMediaType(&device);
    ASSERT_NE(e.Grabbing().GrabberIn(grs_Main), nullptr);
    e.Grabbing().GrabberIn(grs_Main)->Pins()[0]->ConnectionMediaType(&grabber);
    EXPECT_EQ(device.subtype, c.device);
    EXPECT_EQ(grabber.subtype, c.grabber);
    shots.clear();
    int bits = 0;
    vc->OnFrameCaptureCompleted = [&](TObject*, const TFrameData& d, TFrameCaptureDest, const String&, bool) {
      bits = d.DIBSection.dsBm.bmBitsPixel;
    };
    Step(e);
    ASSERT_TRUE(vc->CaptureFrameTo(fc_TBitmap, ""));
    Step(e);
    EXPECT_GT(bits, 0);
    EXPECT_EQ(e.Grabbing().CurrentFrame().Data.DIBSection.dsBm.bmBitsPixel, c.bits);
    vc->Stop();
  }
  delete vc;
}

// Every bitmap format shows in the preview and is saved at its own depth
// (8-bit ones with their colour table), the same picture as the 24-bit
// one up to the fewer bits. Colour changes are made on 24- or 32-bit
// frames whatever the format asked, as the motion detector's are.
TEST_F(VcFrameGrab, EveryBitmapFormatIsShownAndSavedAtItsDepth) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  auto headerOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(54);
    in.read(reinterpret_cast<char*>(b.data()), 54);
    const int bits = b[28] | b[29] << 8;
    const int offset = b[10] | b[11] << 8 | b[12] << 16;
    return std::make_pair(bits, offset);
  };
  struct Case {
    TFrameGrabberRGBFormat format;
    const char* name;
    int bits;
    int offset;         // where the rows start: after masks or a colour table
    double difference;  // from the 24-bit picture, by the fewer bits
  };
  const Case cases[] = {
      {fgf_RGB24, "rgb24", 24, 54, 0},      {fgf_RGB32, "rgb32", 32, 54, 0.001},   {fgf_RGB565, "rgb565", 16, 66, 0.03},
      {fgf_RGB555, "rgb555", 16, 54, 0.03}, {fgf_RGB8, "rgb8", 8, 54 + 1024, 0.1},
  };
  const int adjustedDepth = ScreenColorDepth() == 24 ? 24 : 32;
  for (bool adjusted : {false, true}) {
    vc->SetVideoProcessing_InvertColors(adjusted);
    const std::string suffix = adjusted ? "-adjusted" : "";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + suffix);
      vc->SetFrameGrabberRGBFormat(c.format);
      ASSERT_TRUE(vc->StartPreview());
      auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
      ASSERT_NE(renderer, nullptr);
      Step(e, 2);
      EXPECT_GT(renderer->FramesDrawn(), 0) << "the preview shows the frames";
      const std::string path = storage + "/" + c.name + suffix + ".bmp";
      shots.clear();
      ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, path));
      Step(e);
      ASSERT_EQ(shots.size(), 1u);
      EXPECT_TRUE(shots[0].ok);
      if (!adjusted) {
        EXPECT_EQ(headerOf(path), std::make_pair(c.bits, c.offset));
      } else {
        const int bits = c.format == fgf_RGB24 ? 24 : c.format == fgf_RGB32 ? 32 : adjustedDepth;
        EXPECT_EQ(headerOf(path), std::make_pair(bits, 54));
      }
      const std::string reference = storage + "/rgb24" + suffix + ".bmp";
      EXPECT_LE(std::stod(Shell("compare -metric RMSE '" + path + "' '" + reference +
                                "' null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'")),
                adjusted ? 0.001 : c.difference);
      vc->Stop();
    }
  }
  // The change shows: the adjusted picture is not the plain one.
  EXPECT_GT(std::stod(Shell("compare -metric RMSE '" + storage + "/rgb24.bmp' '" + storage +
                            "/rgb24-adjusted.bmp' null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'")),
            0.3);
  delete vc;
}

// A settings dialog writes the turn first, which rebuilds the preview,
// and the colour change after it, to the running graph. A 16- or 8-bit
// frame gets its colours changed only behind a converting 24-bit grabber,
// so switching a colour change on must give the preview one: the frames
// and the snapshot are grey, or inverted, at once, not after some later
// rebuild.
TEST_F(VcFrameGrab, ColourChangedRightAfterARebuildShowsInEveryBitmapFormat) {
  PlugIn(mg::sim::CameraOptions{});
  // The red, green and blue of a pixel at (x, y) as shown, whatever the
  // depth and row order of the frame.
  auto pixel = [](const win::DIBSECTION& s, int x, int y) -> std::array<int, 3> {
    const win::BITMAP& bm = s.dsBm;
    const int row = s.dsBmih.biHeight > 0 ? std::abs(bm.bmHeight) - 1 - y : y;
    const uint8_t* p = static_cast<const uint8_t*>(bm.bmBits) + static_cast<size_t>(row) * bm.bmWidthBytes +
                       static_cast<size_t>(x) * bm.bmBitsPixel / 8;
    if (bm.bmBitsPixel == 16) {
      const int v = p[0] | p[1] << 8;
      if (s.dsBmih.biCompression == win::BI_BITFIELDS)  // 5-6-5
        return {(v >> 11 & 31) * 255 / 31, (v >> 5 & 63) * 255 / 63, (v & 31) * 255 / 31};
      return {(v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31};
    }
    if (bm.bmBitsPixel == 8) {
      const uint32_t c = mg::Rgb8Colour(p[0]);
      return {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)};
    }
    return {p[2], p[1], p[0]};
  };
  // Pixels whose channels lie apart (a grey packed 3-3-2 stays within 40).
  auto coloured = [&](const win::DIBSECTION& s) {
    int n = 0;
    for (int y = 0; y < std::abs(s.dsBm.bmHeight); ++y)
      for (int x = 0; x < s.dsBm.bmWidth; ++x) {
        const auto c = pixel(s, x, y);
        n += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 40;
      }
    return n;
  };
  struct Case {
    const char* name;
    TVideoRotation rotation;
    bool flipVertical, grey, invert;
  };
  const Case cases[] = {
      {"half turn and grey", rt_180_deg, false, true, false},
      {"vertical flip and inverted", rt_0_deg, true, false, true},
  };
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  for (TFrameGrabberRGBFormat format : {fgf_RGB565, fgf_RGB555, fgf_RGB8, fgf_RGB24})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in format " + std::to_string(format));
      vc->SetVideoProcessing_Rotation(rt_0_deg);
      vc->SetVideoProcessing_FlipVertical(false);
      vc->SetVideoProcessing_GrayScale(false);
      vc->SetVideoProcessing_InvertColors(false);
      vc->SetFrameGrabberRGBFormat(format);
      ASSERT_TRUE(vc->StartPreview());
      Step(e, 2);
      win::DIBSECTION plain{}, adjusted{};
      std::vector<uint8_t> plainBits, adjustedBits;
      auto snapshot = [&](win::DIBSECTION& into, std::vector<uint8_t>& bits) {
        shots.clear();
        vc->OnFrameCaptureCompleted = [&](TObject*, const TFrameData& d, TFrameCaptureDest, const String&, bool) {
          into = d.DIBSection;
          const auto* from = static_cast<const uint8_t*>(into.dsBm.bmBits);
          bits.assign(from, from + static_cast<size_t>(into.dsBm.bmWidthBytes) * std::abs(into.dsBm.bmHeight));
          into.dsBm.bmBits = bits.data();
        };
        ASSERT_TRUE(vc->CaptureFrameTo(fc_TBitmap, ""));
        Step(e);
        ASSERT_FALSE(bits.empty());
      };
      snapshot(plain, plainBits);
      ASSERT_GT(coloured(plain), plain.dsBm.bmWidth * 10) << "the camera's colour bars";
      // In the order the dialog writes them.
      vc->SetVideoProcessing_Rotation(c.rotation);
      vc->SetVideoProcessing_FlipVertical(c.flipVertical);
      vc->SetVideoProcessing_GrayScale(c.grey);
      vc->SetVideoProcessing_InvertColors(c.invert);
      EXPECT_EQ(e.State(), es_Preview);
      Step(e, 2);
      snapshot(adjusted, adjustedBits);
      if (c.grey) {
        EXPECT_EQ(coloured(adjusted), 0);
      } else {
        // Inverted and flipped: each row is the plain picture's row as far
        // from the other end, negated (within what the fewer bits keep: a
        // 3-3-2 blue cut to two bits is off by up to 84), but for the
        // camera's moving mark.
        const int within = plain.dsBm.bmBitsPixel == 8 ? 90 : 40;
        const int w = adjusted.dsBm.bmWidth, h = std::abs(adjusted.dsBm.bmHeight);
        ASSERT_EQ(w, plain.dsBm.bmWidth);
        ASSERT_EQ(h, std::abs(plain.dsBm.bmHeight));
        int differing = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const auto a = pixel(adjusted, x, y), b = pixel(plain, x, h - 1 - y);
            for (int k = 0; k < 3; ++k) differing += std::abs(a[k] - (255 - b[k])) > within;
          }
        EXPECT_LT(differing, w * h / 100);
      }
      vc->Stop();
    }
  delete vc;
}

// Samples of both streams reach the application: kept by the engine and
// raised from the periodic work, or at once on the streaming thread.
TEST_F(VcFrameGrab, SamplesOfBothStreamsReachTheApplication) {
  PlugIn(mg::sim::CameraOptions{});
  PlugIn(mg::sim::AudioOptions{});
  for (bool async : {true, false}) {
    SCOPED_TRACE(async);
    TVidCap* vc = Control(fg_PreviewStream);
    TVcEngine& e = *vc->Engine();
    vc->SetAudioDevice(vc->GetAudioDeviceCount() - 1);
    vc->SetAudioDeviceRendering(true);
    vc->SetSampleCapture_Video(sc_AfterOnDraw);
    vc->SetSampleCapture_Audio(sc_Native);
    vc->SetSampleCaptureAsyncEvent(async);
    struct Got {
      int32_t kind, length, width;
      bool onPeriodicWork;
    };
    std::vector<Got> video, audio;
    bool inPeriodic = false;
    auto record = [&](std::vector<Got>& to) {
      return [&](TObject*, const TSampleData& d) {
        const auto* bih = static_cast<const mg::BITMAPINFOHEADER*>(d.BitmapInfoHeader);
        to.push_back({d.SampleKind, d.DataLength, bih ? bih->biWidth : -1, inPeriodic});
      };
    };
    vc->OnSampleCapture_Video = record(video);
    vc->OnSampleCapture_Audio = record(audio);
    ASSERT_TRUE(vc->StartPreview());
    ASSERT_NE(e.Grabbing().GrabberIn(grs_VideoSample), nullptr);
    ASSERT_NE(e.Grabbing().GrabberIn(grs_AudioSample), nullptr);
    for (int i = 0; i < 3; ++i) {
      Scheduler(e)->Pump(1);
      inPeriodic = true;
      e.PeriodicWork();
      inPeriodic = false;
    }
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    ASSERT_NE(e.Grabbing().GrabberMediaType(), nullptr);
    EXPECT_EQ(video[0].kind, 0);
    EXPECT_EQ(video[0].width, e.Grabbing().GrabberMediaType()->BitmapHeader()->biWidth);
    EXPECT_EQ(video[0].length, static_cast<int32_t>(e.Grabbing().GrabberMediaType()->BitmapHeader()->biSizeImage));
    EXPECT_EQ(audio[0].kind, 7);
    EXPECT_EQ(audio[0].width, -1);
    EXPECT_GT(audio[0].length, 0);
    for (const Got& g : video) EXPECT_EQ(g.onPeriodicWork, async);
    for (const Got& g : audio) EXPECT_EQ(g.onPeriodicWork, async);
    if (!async) {
      EXPECT_EQ(video.size(), 3u);
    }
    vc->Stop();
    delete vc;
  }
}

// Extra filters go in line at their place; one that cannot be made or has
// no output is reported and left out, and the chain goes on.
TEST_F(VcFrameGrab, ExtraFiltersGoInLineAndUnusableOnesAreLeftOut) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  const mg::GUID unknown = mg::GUID::FromText("{0BADF00D-0000-4000-8000-000000000001}");
  auto& source = e.Settings().Sel.ThirdPartyFilters[tpf_VideoSource];
  source[0] = {unknown, true, "Ghost", nullptr};
  source[1] = {mg::CLSID_ColorSpaceConverter, true, "Conv", nullptr};
  source[2] = {mg::CLSID_NullRenderer, true, "Sink", nullptr};
  source[3] = {mg::CLSID_InfTee, false, "Off", nullptr};
  source[4] = {mg::CLSID_InfTee, true, "Tee", nullptr};
  e.Settings().Sel.ThirdPartyFilters[tpf_VideoPreview][0] = {mg::CLSID_InfTee, true, "PreviewTee", nullptr};
  std::vector<std::pair<int, int>> connected;
  vc->OnThirdPartyFilterConnected = [&](TObject*, TThirdPartyFilterList where, int32_t index,
                                        std::shared_ptr<mg::Object> intf) {
    EXPECT_NE(intf, nullptr);
    connected.emplace_back(where, index);
  };
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_EQ(connected,
            (std::vector<std::pair<int, int>>{{tpf_VideoSource, 1}, {tpf_VideoSource, 4}, {tpf_VideoPreview, 0}}));
  EXPECT_TRUE(Logged("create third party filter"));
  EXPECT_TRUE(Logged("cannot find output pin: Sink"));
  EXPECT_TRUE(Logged("filter inserted on video source:Conv"));
  EXPECT_TRUE(Logged("filter inserted on video preview:PreviewTee"));
  std::shared_ptr<mg::BaseFilter> found;
  EXPECT_EQ(e.Graph().FilterGraph->FindFilterByName("Tee", &found), mg::S_OK);
  EXPECT_NE(e.Graph().FilterGraph->FindFilterByName("Sink", &found), mg::S_OK) << "removed again";
  Step(e, 2);
  EXPECT_EQ(progress.size(), 2u) << "frames pass the chain";
  vc->Stop();
  EXPECT_EQ(source[1].Filter, nullptr) << "released with the graph";
  delete vc;
}

// The picture beside a recording is asked for when the recording has
// started; on a busy machine the recording may stop before the periodic
// work comes round to a frame. A request whose frame reached the grabber
// is served when the graph stops, and is a JPEG djpeg reads; one that no
// frame reached fails as a snapshot that could not be written does (the
// error and the completion event with the name asked for), and blocks no
// later request. A frame published without a picture just before the
// request and never picked up does not keep the frames after it from
// serving the request.
TEST_F(VcFrameGrab, ARequestPendingWhenTheRecordingStopsIsServedFromTheGrabbedFrame) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  struct Case {
    const char* name;
    int framesWaitingAtRequest;
    int framesAfterRequest;
    bool written;
  } cases[] = {{"served", 0, 2, true}, {"no frame", 0, 0, false}, {"behind a waiting frame", 1, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shots.clear();
    ASSERT_TRUE(vc->StartRecording());
    Step(e);  // a frame before the request, taken without a picture
    // Published without a picture; the periodic work has not come to it.
    Scheduler(e)->Pump(c.framesWaitingAtRequest);
    const std::string path = storage + "/" + c.name + ".jpg";
    ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, path));
    // Frames reach the grabber; the periodic work does not run.
    Scheduler(e)->Pump(c.framesAfterRequest);
    vc->StopRecording();
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      ASSERT_EQ(shots.size(), 1u);
      EXPECT_TRUE(shots[0].ok);
      EXPECT_EQ(shots[0].name, path);
      EXPECT_GE(shots[0].frame, 2) << "a frame grabbed after the request";
      EXPECT_EQ(Shell("djpeg -pnm '" + path + "' | head -c 2"), "P6");
    } else {
      ASSERT_EQ(shots.size(), 1u) << "the requester hears of the failure";
      EXPECT_FALSE(shots[0].ok);
      EXPECT_EQ(shots[0].name, path);
      EXPECT_TRUE(Logged("no frame was grabbed for the snapshot: " + path));
    }
    EXPECT_FALSE(e.Grabbing().CaptureRequestPending()) << "nothing is left pending without a graph";
  }
  delete vc;
}

// A request taken at once from a paused graph that has no frame yet fails
// the same way instead of being accepted and never answered.
TEST_F(VcFrameGrab, ARequestWhilePausedBeforeAnyFrameFailsVisibly) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_BothStreams);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_TRUE(e.SetGraphState(gs_Paused, "test"));
  shots.clear();
  const std::string path = storage + "/paused";
  ASSERT_TRUE(vc->CaptureFrameTo(fc_BmpFile, path));
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FALSE(shots[0].ok);
  EXPECT_EQ(shots[0].name, path + ".bmp");
  EXPECT_EQ(shots[0].dest, fc_BmpFile);
  EXPECT_TRUE(Logged("no frame was grabbed for the snapshot: " + path + ".bmp"));
  EXPECT_FALSE(std::filesystem::exists(path + ".bmp"));
  EXPECT_FALSE(e.Grabbing().CaptureRequestPending());
  vc->Stop();
  delete vc;
}

// Without a grabber no frame is copied, yet progress still follows the
// frames the device delivered, and no snapshot can be asked for.
TEST_F(VcFrameGrab, WithoutGrabberProgressFollowsTheDeliveredCount) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_Disabled);
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  EXPECT_EQ(e.Grabbing().GrabberIn(grs_Main), nullptr);
  EXPECT_TRUE(e.Builder().WithoutFrameGrabber());
  Step(e, 3);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].FrameNumber, 1);
  EXPECT_EQ(progress[2].FrameNumber, 3);
  EXPECT_FALSE(vc->CaptureFrameTo(fc_TBitmap, ""));
  vc->Stop();

  // A recording times those frames on the graph's clock, from 0 at its
  // first one, and splits the time into its parts.
  progress.clear();
  ASSERT_TRUE(vc->StartRecording());
  Step(e, 4);
  ASSERT_EQ(progress.size(), 4u);
  const int64_t period = progress[1].FrameTime;
  EXPECT_GT(period, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(progress[i].FrameNumber, i + 1) << i;
    EXPECT_EQ(progress[i].FrameTime, i * period) << i;
    EXPECT_EQ(progress[i].TotalHundredths, progress[i].FrameTime / 100'000) << i;
  }
  vc->StopRecording();
  delete vc;
}

// The display's stream in a preview passes the pass-through grabber, with
// the main grabber or without it, and the picture still gets through.
TEST_F(VcFrameGrab, ThePreviewsDisplayStreamPassesThePassThroughGrabber) {
  PlugIn(mg::sim::CameraOptions{});
  for (TFrameGrabber where : {fg_PreviewStream, fg_Disabled}) {
    SCOPED_TRACE(static_cast<int>(where));
    TVidCap* vc = Control(where);
    TVcEngine& e = *vc->Engine();
    ASSERT_TRUE(vc->StartPreview());
    const auto pass = e.Grabbing().GrabberIn(grs_Dummy);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->Name().rfind("GRB_Dummy", 0), 0u) << pass->Name();
    for (const auto& pin : pass->Pins()) EXPECT_TRUE(pin->IsConnected());
    Step(e, 2);
    auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->LastFrame(nullptr).empty());
    vc->Stop();
    delete vc;
  }
}

// A multiplexed slave previews the frames its master's grabber hands over:
// it cannot start before the master runs, the master's start restarts it,
// and the slave's display shows the frame the master's display shows.
TEST_F(VcFrameGrab, AMultiplexedSlaveShowsTheFramesItsMasterHandsOver) {
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* master = Control(fg_PreviewStream);
  TVidCap* slave = MakeControl();
  slave->SetUniqueID(4711);
  slave->SetMultiplexedRole(mr_MultiplexedSlave);
  slave->SetMultiplexedSlaveFrameRate(25);
  master->SetMultiplexedRole(mr_MultiplexedMaster);
  // The camera's first byte picks the channel: the slave listens on all.
  for (int32_t i = 0; i < 4; ++i) master->SetMultiplexedSlaveID(i, 4711);
  EXPECT_FALSE(slave->StartPreview());
  EXPECT_TRUE(Logged("settings changed, the master component must be restarted"));
  TVcEngine& m = *master->Engine();
  TVcEngine& s = *slave->Engine();
  ASSERT_TRUE(master->StartPreview());
  ASSERT_EQ(s.State(), es_Preview) << "the master's start restarts its slave";
  ASSERT_TRUE(Scheduler(s));
  auto shown = [](TVcEngine& e) {
    auto* r = dynamic_cast<mg::VideoRenderer*>(e.Attachments()[da_Main].Renderer.get());
    return r ? r->LastFrame(nullptr) : std::vector<uint8_t>();
  };
  for (int i = 0; i < 3; ++i) {
    Scheduler(m)->Pump(1);
    Scheduler(s)->Pump(1);
    const std::vector<uint8_t> fromMaster = shown(m), fromSlave = shown(s);
    ASSERT_FALSE(fromMaster.empty());
    EXPECT_EQ(fromSlave, fromMaster) << "frame " << i;
  }
  master->Stop();
  slave->Stop();
  delete slave;
  delete master;
}

// A multiplexed master hands each frame to the waiting slave of the
// channel its first byte names; a no-signal frame goes nowhere.
TEST_F(VcFrameGrab, MasterRoutesFramesByChannelAndDropsNoSignalFrames) {
  TVidCap* master = MakeControl();
  TVidCap* slave0 = MakeControl();
  TVidCap* slave1 = MakeControl();
  TVcEngine& e = *master->Engine();
  e.StageGraphActiveForTest(true);
  e.Grabbing().UseMainGrabber(CreateGrabberFilter());
  e.LinkSlave(0, slave0->Engine());
  e.LinkSlave(1, slave1->Engine());
  // A 35 x 24 24-bit frame: rows of 105 bytes padded to 108.
  win::BITMAPINFO info{};
  info.bmiHeader.biWidth = 35;
  info.bmiHeader.biHeight = 24;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  win::HBITMAP dib = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
  win::DIBSECTION section{};
  win::GetObject(dib, sizeof section, &section);
  ASSERT_EQ(section.dsBm.bmWidthBytes, 108);
  const size_t size = 108 * 24;
  auto* px = static_cast<uint8_t*>(bits);
  auto send = [&](uint8_t channel) {
    mg::MediaSample sample(size);
    sample.SetActualDataLength(static_cast<mg::LONG>(size));
    std::memcpy(sample.GetPointer(), px, size);
    sample.GetPointer()[0] = channel;
    TGrabbedFrame f;
    f.Sample = &sample;
    f.Length = static_cast<int32_t>(size);
    f.Dib = dib;
    f.Section = &section;
    f.Bits = px;
    TGrabberBlock block;
    e.Grabbing().MasterFrameCallback(block, f);
  };
  std::memset(px, 0x40, size);
  TVcFrameGrabbing& grab0 = slave0->Engine()->Grabbing();
  TVcFrameGrabbing& grab1 = slave1->Engine()->Grabbing();
  grab0.WaitForMasterFrame();
  grab1.WaitForMasterFrame();
  send(7);
  EXPECT_TRUE(grab0.SlaveFrameReady()) << "channel 7 counts as 0";
  EXPECT_FALSE(grab0.WaitsForMasterFrame());
  EXPECT_FALSE(grab1.SlaveFrameReady());
  std::vector<uint8_t> taken;
  ASSERT_TRUE(grab0.TakeSlaveFrame(taken));
  EXPECT_EQ(taken.size(), size);
  send(1);
  EXPECT_TRUE(grab1.SlaveFrameReady());
  // Blue at the nine probes (rows 14, 12, 10; columns 10, 17, 25): no
  // signal, nobody gets it.
  for (size_t row : {14, 12, 10})
    for (size_t col : {10, 17, 25}) {
      uint8_t* p = px + row * 108 + col * 3;
      p[0] = 192;
      p[1] = p[2] = 0;
    }
  ASSERT_TRUE(grab1.TakeSlaveFrame(taken));
  send(1);
  EXPECT_FALSE(grab1.SlaveFrameReady());
  EXPECT_TRUE(grab1.WaitsForMasterFrame());
  e.StageGraphActiveForTest(false);
  e.UnlinkMultiplexing();
  win::DeleteObject(dib);
  delete slave1;
  delete slave0;
  delete master;
}

// On real streaming threads: the callback hands frames over under the
// frame lock while this thread takes them, draws overlays meanwhile and
// asks for snapshots; every frame number comes once and in order.
TEST_F(VcFrameGrab, FramesHandedOverFromARealStreamingThread) {
  SetGraphSchedulerFactory([] { return std::make_shared<mg::ThreadedScheduler>(); });
  PlugIn(mg::sim::CameraOptions{});
  TVidCap* vc = Control(fg_PreviewStream);
  TVcEngine& e = *vc->Engine();
  vc->SetTextOverlay_String("frame %frame_count%");
  vc->SetTextOverlay_Enabled(true);
  ASSERT_TRUE(vc->StartPreview());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int asked = 0;
  while (shots.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    if (asked < 3 && vc->CaptureFrameTo(fc_TBitmap, "")) ++asked;
    ParseTextOverlay(e, asked % 2 ? "odd %frame_count%" : "even %time_sec%");
    e.PeriodicWork();
    // The graph's clock follows the test's clock.
    clock.Advance(5);
    std::this_thread::yield();
  }
  vc->Stop();
  ASSERT_EQ(shots.size(), 3u);
  for (const Shot& s : shots) EXPECT_TRUE(s.ok && s.width > 0);
  ASSERT_GE(progress.size(), 3u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].FrameNumber, progress[i - 1].FrameNumber);
  delete vc;
}
