// The main window's overlays and the video under its skin: the bitmap
// overlay in the preview's frames, its size and key colour, and the key
// colour of the skin in live video.
#include "app/tests/MainWindowFixture.h"

namespace {

using namespace app;
using namespace state;
using namespace app::maintest;
using apptest::WriteFile;

// The main window's bitmap overlay reaches the picture: the preview's
// frames carry it at its place and size, and not where it is not.
class MainWindowOverlayTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    capture::SetGraphSchedulerFactory([] { return std::make_shared<mg::ManualScheduler>(); });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    capture::SetGraphSchedulerFactory(nullptr);
    // The record outlives the case; a picture left in it would be freed
    // after the window system at exit.
    TGlobalVars& g = GlobalVars();
    std::lock_guard lock(g.SharedLock);
    g.OverlayBitmap.reset();
    g.EnableOverlay = false;
  }
  // The colour (0xRRGGBB) of pixel (x, y), counted from the top left, of
  // the last frame the main display got.
  // Other Device mode previewing with this picture overlaid at (30, 20)
  // at `size` percent; one frame pumped through.
  capture::TVcEngine& PreviewOneFrameWithOverlay(const std::shared_ptr<forms::TBitmap>& picture, int size,
                                                 bool transparent) {
    TGlobalVars& g = GlobalVars();
    {
      std::lock_guard lock(g.SharedLock);
      g.EnableOverlay = true;
      g.OverlayBitmap = picture;
      g.BitmapOverlayLeft = 30;
      g.BitmapOverlayTop = 20;
      g.BitmapOverlaySize = size;
      g.BitmapOverlayTransparent = transparent;
    }
    main_->ActionOtherDeviceCapture->Execute();
    capture::TVcEngine& e = *main_->VidCap->Engine();
    EXPECT_EQ(e.State(), capture::es_Preview);
    auto scheduler = std::dynamic_pointer_cast<mg::ManualScheduler>(e.Graph().FilterGraph->GetScheduler());
    EXPECT_NE(scheduler, nullptr);
    if (scheduler) scheduler->Pump(1);
    return e;
  }
  static uint32_t RenderedPixel(capture::TVcEngine& e, int x, int y) {
    auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[capture::da_Main].Renderer);
    if (!renderer) return 0xFFFFFFFF;
    const mg::BITMAPINFOHEADER* bih = renderer->Input()->CurrentType().BitmapHeader();
    const std::vector<uint8_t> frame = renderer->LastFrame();
    if (!bih || frame.empty()) return 0xFFFFFFFF;
    const int bpp = bih->biBitCount / 8, h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    const int stride = (bih->biWidth * bpp + 3) & ~3;
    const int row = bih->biHeight > 0 ? h - 1 - y : y;
    const uint8_t* p = frame.data() + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bpp;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  }
};

TEST_F(MainWindowOverlayTest, BitmapOverlayIsDrawnIntoThePreviewFrames) {
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam");
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetPixelFormat(forms::pf24bit);
  picture->SetSize(20, 10);
  picture->Canvas()->Brush()->SetColor(forms::clRed);
  picture->Canvas()->FillRect(forms::Rect(0, 0, 20, 10));
  // The bottom half is blue; the bottom-left pixel gives the transparent
  // colour.
  picture->Canvas()->Brush()->SetColor(forms::clBlue);
  picture->Canvas()->FillRect(forms::Rect(0, 5, 20, 10));
  capture::TVcEngine& e = PreviewOneFrameWithOverlay(picture, 100, false);
  ASSERT_EQ(e.State(), capture::es_Preview);
  TGlobalVars& g = GlobalVars();
  auto scheduler = std::dynamic_pointer_cast<mg::ManualScheduler>(e.Graph().FilterGraph->GetScheduler());
  EXPECT_EQ(RenderedPixel(e, 30, 20), 0xFF0000u);
  EXPECT_EQ(RenderedPixel(e, 49, 24), 0xFF0000u);
  EXPECT_EQ(RenderedPixel(e, 49, 29), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 50, 24), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 29, 20), 0xFF0000u);

  // Twice the size, with the blue half transparent.
  {
    std::lock_guard lock(g.SharedLock);
    g.BitmapOverlaySize = 200;
    g.BitmapOverlayTransparent = true;
  }
  scheduler->Pump(1);
  EXPECT_EQ(RenderedPixel(e, 69, 29), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 69, 30), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 40, 35), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 70, 29), 0xFF0000u);

  // Switched off, the frames are the camera's own.
  {
    std::lock_guard lock(g.SharedLock);
    g.EnableOverlay = false;
  }
  scheduler->Pump(1);
  EXPECT_NE(RenderedPixel(e, 30, 20), 0xFF0000u);
}

// Half size of an odd picture: 101 x 51 at 50 % covers 50 x 26 pixels
// (halves to the even neighbour), and its key colour lets the camera's
// picture through.
TEST_F(MainWindowOverlayTest, AHalfSizeOverlayCoversItsRoundedSizeAndKeepsTheKeyColourTransparent) {
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam");
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetPixelFormat(forms::pf24bit);
  picture->SetSize(101, 51);
  // The left half blue, which the bottom-left pixel makes the key colour.
  picture->Canvas()->Brush()->SetColor(forms::clBlue);
  picture->Canvas()->FillRect(forms::Rect(0, 0, 50, 51));
  picture->Canvas()->Brush()->SetColor(forms::clRed);
  picture->Canvas()->FillRect(forms::Rect(50, 0, 101, 51));
  capture::TVcEngine& e = PreviewOneFrameWithOverlay(picture, 50, true);
  ASSERT_EQ(e.State(), capture::es_Preview);
  EXPECT_EQ(RenderedPixel(e, 79, 45), 0xFF0000u);  // the last column and row of 50 x 26
  EXPECT_EQ(RenderedPixel(e, 60, 20), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 80, 45), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 79, 46), 0xFF0000u);
  for (auto [x, y] : {std::pair{30, 20}, std::pair{40, 30}, std::pair{50, 45}})
    EXPECT_NE(RenderedPixel(e, x, y), 0x0000FFu) << x << "," << y;
}

TEST_F(MainWindowTest, TheOverlayPictureGoesWithTheWindowsBeforeTheWindowSystem) {
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetSize(4, 4);
  std::weak_ptr<forms::TBitmap> watch = picture;
  GlobalVars().OverlayBitmap = std::move(picture);
  EndProgram();
  EXPECT_TRUE(watch.expired());
}

// The window's outline is the skin picture's alone: the skin's key colour
// delivered by a camera into the live video stays on the screen, while the
// skin's own keyed corners stay outside the window.
TEST_F(MainWindowTest, KeyColouredVideoStaysOpaqueAndTheOutlineComesFromTheSkin) {
  std::filesystem::copy(std::string(VORIX_SOURCE_DIR) + "/assets/skin", exe_ + "skin",
                        std::filesystem::copy_options::recursive);
  PlugStandardSet();
  Start();
  main_->Show();
  forms::Application->ProcessMessages();
  // Whatever window lies in the middle of the main window (the video's
  // place in the capture modes) gets a key-coloured area, as a renderer
  // painting a camera's frame gives it.
  win::RECT whole{};
  win::GetWindowRect(main_->Handle(), &whole);
  const win::HWND video = win::WindowFromPoint(win::POINT{whole.left + 320, whole.top + 240});
  ASSERT_TRUE(video == main_->Handle() || win::IsChild(main_->Handle(), video));
  // A frame with a key-coloured area, as the renderer paints it.
  win::POINT centre{whole.left + 320, whole.top + 240};
  win::ScreenToClient(video, &centre);
  win::HDC dc = win::GetDC(video);
  win::HBRUSH key = win::CreateSolidBrush(win::RGB(255, 0, 255));
  win::RECT area{centre.x - 20, centre.y - 15, centre.x + 20, centre.y + 15};
  win::FillRect(dc, &area, key);
  win::DeleteObject(key);
  win::ReleaseDC(video, dc);
  EXPECT_EQ(win::GetScreenPixel(whole.left + 320, whole.top + 240), win::RGB(255, 0, 255));
  EXPECT_EQ(win::GetScreenPixel(whole.left + 323, whole.top + 243), win::RGB(255, 0, 255));

  // The skin's rounded corner is keyed out by the window's shape.
  win::RECT window{};
  win::GetWindowRect(main_->Handle(), &window);
  const win::COLORREF corner = win::GetScreenPixel(window.left, window.top);
  EXPECT_NE(corner, win::RGB(255, 0, 255));
  EXPECT_NE(corner, win::GetScreenPixel(window.left + 20, window.top + 20)) << "the corner is the window's";
}

}  // namespace
