// Time per step of a full-screen (1920 x 1080) transition on one core: each
// step composes the frame and copies it onto an image view's canvas, as a
// timer tick does, walking the steps of a one-second transition at 60
// steps per second. A step must stay under 16.7 ms. BM_TransitionStep runs
// the slowest effect of each kind (computed on rows, computed on canvases,
// picture copies, regions, pan-and-zoom); BM_EveryTransition runs them all
// to find those.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/views/iktransitions.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/Forms.h"
#include "platform/win/Blit.h"

namespace {

using namespace forms;
using namespace imaging;

constexpr int32_t kW = 1920, kH = 1080;

std::unique_ptr<TBitmap> Picture(int seed) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(kW, kH);
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < kW * 4; ++x) row[x] = static_cast<uint8_t>(x * seed + y * 3);
  }
  return b;
}

struct Screen {
  TForm* form = nullptr;
  TImgKitView* view = nullptr;
  std::unique_ptr<TBitmap> oldPic = Picture(7), newPic = Picture(13);
  TIKBitmap panImage;
  Screen() {
    Application->Initialize();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, kW, kH);
    view = new TImgKitView(form);
    view->SetParent(form);
    view->SetAlign(alClient);
    view->SetBorderStyle(bsNone);
    view->SetScrollBars(ssNone);
    form->Show();
    Application->ProcessMessages();
    panImage.Allocate(4000, 3000, ikRGB24);
    for (int32_t y = 0; y < 3000; ++y) {
      auto* row = static_cast<uint8_t*>(panImage.ScanLine(y));
      for (int32_t x = 0; x < 4000 * 3; ++x) row[x] = static_cast<uint8_t>(x * 5 + y);
    }
  }
  ~Screen() { delete form; }
};

void RunSteps(benchmark::State& state, TIKTransitionType type) {
  Screen s;
  TIKTransitionEffects* e = s.view->Transitions();
  e->PanZoomImage = &s.panImage;
  e->PanZoomStart = Rect(0, 0, 3200, 1800);
  e->PanZoomEnd = Rect(800, 600, 2720, 1680);
  if (!e->Start(s.oldPic.get(), s.newPic.get(), type)) {
    state.SkipWithError("the transition did not start");
    return;
  }
  const win::HDC screen = s.view->GetCanvas()->Handle();
  int32_t i = 0;
  for (auto _ : state) {
    // 61 steps from 0 to 1024, then again.
    const int32_t step = i * 1024 / 60;
    i = (i + 1) % 61;
    e->DrawFrame(step);
    win::BitBlt(screen, 0, 0, kW, kH, e->Frame()->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  }
  e->Stop();
  state.SetLabel(type <= kTransitionEffectRows ? TransitionEffectRow(type)->DisplayName : "Pan and Zoom");
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TransitionStep(benchmark::State& state) { RunSteps(state, static_cast<TIKTransitionType>(state.range(0))); }
void BM_EveryTransition(benchmark::State& state) { RunSteps(state, static_cast<TIKTransitionType>(state.range(0))); }

// The slowest of each kind on this machine (see BM_EveryTransition).
BENCHMARK(BM_TransitionStep)
    ->Arg(ikttFadeOutIn)
    ->Arg(ikttCenterZoom2)
    ->Arg(ikttPushAndSqueezeDown)
    ->Arg(ikttSpeckledWipeFromTop)
    ->Arg(ikttPanZoom)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTransition)->DenseRange(1, 164)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
