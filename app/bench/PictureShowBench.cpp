// What showing a photo in the media browser costs the whole program: the
// photo's thumbnail selected as a click selects it (the column's select
// handler, which decodes the photo ahead and opens it in the player once
// that ends), until its pixels stand in the panel and the player has done
// all the photo asked of it: the end of its one frame handled and the
// repositioning that end asks for carried out, then one second more for
// whatever that left to do (paints, the periodic work). Run under an X
// server (DISPLAY set, e.g. xvfb-run), the panel's paints go to it as in
// the program; without one they go to the in-memory screen. Reported per
// picture size (a 4000 x 3000 and a 6000 x 4000 JPEG made by ImageMagick,
// a gradient with a red square in the middle):
//   cpu_s    CPU seconds the process spent, all threads, from the click
//            until one second after the player settled;
//   pushes   frames the player's display received for the photo (a still
//            is sent once);
//   peak_MB  the kernel's peak of the process (VmHWM, started again just
//            before the click) over what it held before it;
//   idle_pct the share of one core the process spends in the next seconds
//            while the picture merely stands there.
// Between iterations a small picture is shown, so each one opens anew.
//
//   xvfb-run -s '-screen 0 1024x768x24' app_bench_PictureShowBench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/MainUnit.h"
#include "app/bench/BenchHome.h"
#include "app/Program.h"
#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "state/Globals.h"
#include "platform/forms/Forms.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/mg/ffmpeg/FfVideoWindow.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Album : app::bench::BenchHome {
  app::TfrmMain* main = nullptr;

  Album() : BenchHome("/tmp/vorix-show-bench-XXXXXX") {
    for (const char* size : {"4000x3000", "6000x4000"}) {
      const std::string make = "convert -size " + std::string(size) +
                               " gradient:'#204880-#c0a040' -fill '#e01010' -gravity center -draw 'rectangle "
                               "-400,-400 400,400' -quality 90 '" +
                               folder + size + ".jpg' 2>/dev/null";
      if (std::system(make.c_str()) != 0 || !fs::exists(folder + size + ".jpg")) {
        std::fprintf(stderr, "ImageMagick convert could not make a %s picture\n", size);
        std::exit(1);
      }
    }
    if (std::system(("convert -size 64x48 xc:'#1040e0' '" + folder + "small.jpg'").c_str()) != 0) std::exit(1);
    // The media library's filters, as the program's own start registers
    // them: without them no clip or picture opens.
    mg::ff::RegisterFfmpegFilters();
    // The program's simulated devices, as it has them on a machine without
    // a camera: without any it tells so in a box when its window shows.
    mg::sim::InstallSimDevices();
    // The program's data folders beside it, as in build/bin: without its
    // skin it tells so in a box when its window shows.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
    for (const char* sub : {"skin", "Lang", "icons"})
      if (fs::is_directory(bin / sub)) fs::copy(bin / sub, root + "/prog/" + sub, fs::copy_options::recursive);
    if (const char* display = std::getenv("DISPLAY"); display && *display && !win::InitDisplay())
      std::fprintf(stderr, "no X server at %s: the paints go to the in-memory screen\n", display);
    main = app::StartProgram(root + "/prog/", false);
    main->Show();
    // The photos lie in the other devices' Default album, which the
    // browser shows as it comes from that mode.
    const std::string album = state::GlobalVars().ODDefaultPath;
    fs::create_directories(album);
    for (const auto& e : fs::directory_iterator(folder)) fs::copy_file(e.path(), album + e.path().filename().string());
    folder = album;
    main->ActionFileBrowse->Execute();
    main->SelectBrowseSource(state::mmOD);
  }
  ~Album() {
    app::EndProgram();
    fs::remove_all(root);
  }
};

// Ended in main, before the program's own statics (its timers' table)
// are destroyed at exit.
std::unique_ptr<Album> g_album;

Album& TheAlbum() {
  if (!g_album) g_album = std::make_unique<Album>();
  return *g_album;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long StatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
  return 0;
}

// Runs the program's message loop until `done` or the deadline; a thread
// of its own wakes the loop now and then, as the program's own timers do.
template <typename F>
bool LoopUntil(F done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const win::HWND wake = TheAlbum().main->Handle();
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      win::PostMessage(wake, win::WM_NULL, 0, 0);
    }
  });
  bool ok = false;
  while (Clock::now() < end) {
    forms::Application->HandleMessage();
    if (done()) {
      ok = true;
      break;
    }
  }
  stop = true;
  waker.join();
  return ok;
}

// The player's display, a filter of the clip's graph.
std::shared_ptr<mg::ff::WindowedVideoRenderer> Display() {
  capture::TVcEngine& e = *TheAlbum().main->VidCap->Engine();
  std::shared_ptr<mg::ff::WindowedVideoRenderer> r;
  if (e.Graph().FilterGraph)
    for (const auto& f : e.Graph().FilterGraph->Filters())
      if (auto w = std::dynamic_pointer_cast<mg::ff::WindowedVideoRenderer>(f)) r = w;
  return r;
}

// The player's window holds the picture's frame (`width` pixels wide) and
// has painted it: nothing of it waits for a paint.
bool PanelShows(int width) {
  const std::shared_ptr<mg::ff::WindowedVideoRenderer> r = Display();
  if (!r || !r->Window()) return false;
  mg::BITMAPINFOHEADER header{};
  uint32_t masks[3] = {};
  const bool held = r->LendFrame(&header, masks) != nullptr;
  if (held) r->ReturnFrame();
  win::RECT owed{};
  return held && header.biWidth == width && !win::GetUpdateRect(r->Window(), &owed, win::FALSE);
}

// The photo shows and the player has done what its end asks.
bool Settled(int width) {
  app::TfrmMain& m = *TheAlbum().main;
  capture::TVcEngine& e = *m.VidCap->Engine();
  return PanelShows(width) && !m.PicturesAhead().Busy() && e.Player().AtEnd() && e.Player().RepositionRequest() == 0;
}

// Selects the file's thumbnail as a click does and tells the column's
// select handler, as the view does.
void Show(const std::string& file) {
  app::TfrmMain& m = *TheAlbum().main;
  for (int32_t i = 0; i < m.imvViewer->GetImageCount(); ++i)
    if (m.imvViewer->GetImageFileName(i) == file) {
      m.imvViewer->DeselectAll();
      m.imvViewer->SetSelectedImage(i);
      m.imvViewerImageSelect(m.imvViewer, i);
      return;
    }
  std::fprintf(stderr, "%s is not in the column\n", file.c_str());
  std::exit(1);
}

void BM_ShowPicture(benchmark::State& state) {
  Album& a = TheAlbum();
  const std::string size = state.range(0) == 0 ? "4000x3000" : "6000x4000";
  state.SetLabel(size);
  double cpu = 0, peak = 0, idle = 0, pushes = 0;
  constexpr double kIdleSeconds = 5;
  for (auto _ : state) {
    state.PauseTiming();
    Show(a.folder + "small.jpg");
    LoopUntil([] { return Settled(64); }, 60);
    LoopUntil([] { return false; }, 1);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKb("VmRSS");
    const double cpuBefore = CpuSeconds();
    state.ResumeTiming();
    Show(a.folder + size + ".jpg");
    const int width = state.range(0) == 0 ? 4000 : 6000;
    if (!LoopUntil([width] { return Settled(width); }, 120)) {
      state.SkipWithError("the picture never showed in the panel");
      return;
    }
    // What the show left to do once the player settled is part of it.
    LoopUntil([] { return false; }, 1);
    state.PauseTiming();
    cpu += CpuSeconds() - cpuBefore;
    peak += static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
    if (const auto r = Display()) pushes += static_cast<double>(r->FramesDrawn());
    const double idleBefore = CpuSeconds();
    const auto idleStart = Clock::now();
    LoopUntil([] { return false; }, kIdleSeconds);
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    idle += 100.0 * (CpuSeconds() - idleBefore) / wall;
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / n;
  state.counters["peak_MB"] = peak / n;
  state.counters["pushes"] = pushes / n;
  state.counters["idle_pct"] = idle / n;
}
BENCHMARK(BM_ShowPicture)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_album.reset();
  benchmark::Shutdown();
  return 0;
}
