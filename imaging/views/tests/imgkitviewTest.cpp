// The image view on a form: zoom, extents, scroll ranges, the wheel, the
// scroll-bar messages and centring; what a paint puts into the back buffer
// (background styles around the picture, the pixel grid, the version
// text); the alpha merge; and background threads' messages, which reach the
// view only while it exists.
#include "imaging/views/imgkitview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ikds.h"
#include "imaging/core/ikmetafileHelper.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkMediaTestSupport.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Display.h"
#include "platform/win/Gradient.h"
#include "platform/win/Messages.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Metrics.h"
#include "platform/win/Styles.h"
#include "platform/win/Window.h"
#include "imaging/views/tests/OpenDescriptors.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace forms;

uint32_t ViewPixel(TBitmap* b, int x, int y) {
  const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
  return (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
}

// 0xRRGGBB of a TColor.
uint32_t ViewRgb(TColor c) {
  const uint32_t v = ColorToRGB(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// A w x h picture; each pixel's colour comes from `colour`(x, y) as 0xRRGGBB.
template <class F>
void ViewPicture(TIKBitmap* b, int w, int h, F colour) {
  b->Allocate(w, h, ikRGB24);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
  }
}

// A folder of its own for a test's files, removed afterwards.
struct ViewTestFolder {
  std::string Path(const std::string& name) const { return temp / name; }
  testsupport::TempFolder temp{"vorix-viewtest"};
  const std::string folder = temp.Path();
};

void SolidPicture(TIKBitmap* b, int w, int h, uint32_t rgb) {
  ViewPicture(b, w, h, [rgb](int, int) { return rgb; });
}

class ImageViewTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(20, 20, 600, 500);
    view = new TImgKitView(form);
    view->SetBorderStyle(bsNone);
    view->SetParent(form);
    form->Show();
    Pump();
  }
  // The view sized so that its client is w x h whichever bars show.
  void ClientOf(int w, int h, TScrollStyle bars = ssNone) {
    view->SetScrollBars(bars);
    const int vw = bars == ssVertical || bars == ssBoth ? win::GetSystemMetrics(win::SM_CXVSCROLL) : 0;
    const int hh = bars == ssHorizontal || bars == ssBoth ? win::GetSystemMetrics(win::SM_CYHSCROLL) : 0;
    view->SetBounds(0, 0, w + vw, h + hh);
    Pump();
  }
  void Load(int w, int h, uint32_t rgb = 0xFF0000) {
    SolidPicture(view->ViewBitmap(), w, h, rgb);
    view->Update();
  }
  TBitmap* Painted() {
    view->MarkBackBufferDirty();
    view->Repaint();
    Pump();
    return view->BackBuffer();
  }
  bool BarShown(int bar) {
    const auto style = win::GetWindowLong(view->Handle(), win::GWL_STYLE);
    return (style & (bar == win::SB_VERT ? win::WS_VSCROLL : win::WS_HSCROLL)) != 0;
  }
  TForm* form = nullptr;
  TImgKitView* view = nullptr;
};

// ---------------------------------------------------------------- geometry

TEST_F(ImageViewTest, ZoomGivesExtentsScrollRangeAndBarScale) {
  struct Case {
    int imageW, imageH, clientW, clientH;
    double zoom;
    int extentX, extentY, maxX, maxY;
  };
  const Case cases[] = {
      // The worked example: the range reaches one column past the picture.
      {1000, 800, 400, 300, 250, 2500, 2000, 2102, 1702},
      {1000, 800, 400, 300, 100, 1000, 800, 601, 501},
      // Fits: nothing to scroll.
      {1000, 800, 400, 300, 25, 250, 200, 0, 0},
      {300, 200, 400, 300, 133, 399, 266, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    // A picture that fits shows no bars, so its client is the whole view.
    ClientOf(c.clientW, c.clientH, c.maxX > 0 ? ssBoth : ssNone);
    Load(c.imageW, c.imageH);
    view->SetZoom(c.zoom);
    Pump();
    ASSERT_EQ(view->ClientWidth(), c.clientW);
    ASSERT_EQ(view->ClientHeight(), c.clientH);
    EXPECT_EQ(view->ImageExtentX(), c.extentX);
    EXPECT_EQ(view->ImageExtentY(), c.extentY);
    int maxX = -1, maxY = -1;
    view->GetMaxViewOrigin(maxX, maxY);
    EXPECT_EQ(maxX, c.maxX);
    EXPECT_EQ(maxY, c.maxY);
    EXPECT_EQ(BarShown(win::SB_HORZ), c.maxX > 0);
    if (c.maxX > 0) {
      EXPECT_DOUBLE_EQ(view->HorizontalScrollScale(), (c.clientW + c.maxX) / 65536.0);
      EXPECT_DOUBLE_EQ(view->VerticalScrollScale(), (c.clientH + c.maxY) / 65536.0);
    }
    view->SetZoom(100);
  }
  // A picture wider than the client by more than 10 pixels but lower than
  // it: the one-pixel overflow still applies, so the last column is reached
  // whole.
  ClientOf(400, 300, ssHorizontal);
  Load(1000, 250);
  ASSERT_EQ(view->ClientWidth(), 400);
  int maxX = -1, maxY = -1;
  view->GetMaxViewOrigin(maxX, maxY);
  EXPECT_EQ(maxX, 601);
  EXPECT_EQ(maxY, 0);
}

TEST_F(ImageViewTest, CentringUsesTheIntegerHalfOfTheSpareSpace) {
  struct Case {
    bool centre;
    int w, h, offsetX, offsetY;
  };
  const Case cases[] = {
      {true, 100, 80, 150, 110}, {true, 101, 81, 149, 109}, {false, 100, 80, 0, 0}, {true, 800, 80, 0, 110}};
  ClientOf(400, 300);
  for (const Case& c : cases) {
    view->SetCenter(c.centre);
    Load(c.w, c.h);
    EXPECT_EQ(view->ImageOffsetX(), c.offsetX) << c.w;
    EXPECT_EQ(view->ImageOffsetY(), c.offsetY) << c.h;
  }
}

TEST_F(ImageViewTest, ZoomingToTheSameValueOrToNothingChangesNothing) {
  ClientOf(400, 300);
  Load(1000, 800);
  std::vector<int> changes;
  view->OnViewChange = [&](TObject*, int change) { changes.push_back(change); };
  view->SetZoom(100);
  view->SetZoom(0);
  view->SetZoom(-5);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(view->Zoom(), 100);
  view->SetZoom(150);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), 1);
}

TEST_F(ImageViewTest, ZoomingInKeepsThePointUnderTheCentre) {
  // Zoomed in from a picture that fits, the point under the centre stays
  // there (clamping to the old, empty range would jump to the corner).
  ClientOf(400, 300);
  Load(400, 300);
  view->SetZoom(200);
  EXPECT_EQ(view->ViewOriginX(), 200);
  EXPECT_EQ(view->ViewOriginY(), 150);
  EXPECT_EQ(view->ScreenToBitmapX(200), 200);
  EXPECT_EQ(view->ScreenToBitmapY(150), 150);
  // Further in, the scroll position snaps to the first screen row of its
  // bitmap row: the centre may move by less than one bitmap pixel.
  view->SetZoom(400);
  EXPECT_EQ(view->ScreenToBitmapX(200), 200);
  EXPECT_NEAR(view->ScreenToBitmapY(150), 150, 1);
  view->SetZoom(100);
  EXPECT_EQ(view->ViewOriginX(), 0);
}

TEST_F(ImageViewTest, ScreenAndBitmapCoordinatesAgreeAtEveryZoom) {
  ClientOf(300, 200);
  Load(640, 480);
  for (double zoom : {20.0, 50.0, 100.0, 133.0, 250.0, 400.0}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    view->SetViewOrigin(37, 23);
    Painted();
    const TRect vis = view->VisibleBitmapRect();
    for (int x = view->ImageOffsetX(); x < view->ImageOffsetX() + view->VisibleScreenWidth(); x += 7) {
      const int bx = view->ScreenToBitmapX(x);
      ASSERT_GE(bx, vis.left);
      ASSERT_LT(bx, 640);
      // The bitmap column's first screen column is at or before x, and the
      // next column starts after it.
      EXPECT_LE(view->BitmapToScreenX(bx), x);
      if (bx + 1 < vis.right) {
        EXPECT_GT(view->BitmapToScreenX(bx + 1), x);
      }
    }
    // The formula outside the visible part continues the tables.
    EXPECT_EQ(view->ScreenToBitmapX(view->ImageOffsetX() - 1000),
              static_cast<int>(std::trunc(-1000 * 100 / zoom + vis.left)));
  }
}

// ---------------------------------------------------------------- wheel and bars

TEST_F(ImageViewTest, WheelStepsFollowTheSettings) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t variation;
    bool inverted;
    int delta;
    double start, expect;
  };
  const Case cases[] = {
      {"towards the user zooms in by 8 %", 1, 8, false, -120, 100, 108},
      {"away zooms out by 8 %", 1, 8, false, 120, 100, 92},
      {"at least one step", 1, 8, false, -120, 5, 6},
      {"a zero delta counts as towards", 1, 8, false, 0, 100, 108},
      {"inverted", 1, 8, true, -120, 100, 92},
      {"absolute steps", 0, 10, false, 120, 100, 90},
  };
  ClientOf(400, 300);
  Load(1000, 800);
  for (const Case& c : cases) {
    view->SetZoom(c.start);
    view->WheelSettings.VariationKind = c.kind;
    view->WheelSettings.Variation = c.variation;
    view->WheelSettings.Inverted = c.inverted;
    double asked = -1;
    view->OnZoomIn = view->OnZoomOut = [&](TObject*, double& z) { asked = z; };
    view->ApplyMouseWheel(c.delta, 10, 10, false);
    EXPECT_EQ(asked, c.expect) << c.name;
    EXPECT_EQ(view->Zoom(), c.expect) << c.name;
  }
  view->WheelSettings = TIKMouseWheelParams{};
  view->SetZoom(100);
  view->SetAutoFit(true);
  view->ApplyMouseWheel(-120, 10, 10, false);
  EXPECT_NE(view->Zoom(), 108);
}

// Asked to zoom at the cursor, the wheel keeps the picture's point under
// the cursor where it was (within the pixel the new zoom makes of it),
// in and out, wherever the cursor stands in the client.
TEST_F(ImageViewTest, WheelZoomAtTheCursorKeepsThePointUnderIt) {
  ClientOf(400, 300);
  Load(1000, 800);
  view->WheelSettings.VariationKind = 0;
  view->WheelSettings.Variation = 100;
  view->WheelSettings.ZoomAtCursor = true;
  const struct {
    int x, y, delta;
    double from, to;
  } cases[] = {{100, 50, -120, 100, 200}, {350, 260, -120, 100, 200}, {60, 240, 120, 300, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " to " << c.to);
    view->SetZoom(c.from);
    view->SetViewOrigin(200, 150);
    const int bx = view->ScreenToBitmapX(c.x), by = view->ScreenToBitmapY(c.y);
    const win::POINT p = At(view, c.x, c.y);
    win::SendMessage(view->Handle(), win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<uint16_t>(c.delta)),
                     win::MAKELPARAM(p.x, p.y));
    ASSERT_EQ(view->Zoom(), c.to);
    EXPECT_NEAR(view->ScreenToBitmapX(c.x), bx, 1);
    EXPECT_NEAR(view->ScreenToBitmapY(c.y), by, 1);
  }
}

TEST_F(ImageViewTest, WheelScrollsAlongTheAxisThatCanMove) {
  ClientOf(400, 300);
  Load(1000, 200);
  view->WheelSettings.Action = 1;
  view->ApplyMouseWheel(-120, 0, 0, false);
  // Wider than the client, not taller: sideways by 8 % of the width.
  EXPECT_EQ(view->ViewOriginX(), 32);
  EXPECT_EQ(view->ViewOriginY(), 0);
  Load(1000, 800);
  view->ApplyMouseWheel(-120, 0, 0, false);
  EXPECT_EQ(view->ViewOriginY(), 24);
  view->ApplyMouseWheel(-120, 0, 0, true);
  EXPECT_EQ(view->ViewOriginX(), 64);
  // Driven through the window's own wheel message too.
  const win::POINT p = At(view, 5, 5);
  win::SendMessage(view->Handle(), win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<uint16_t>(-120)),
                   win::MAKELPARAM(p.x, p.y));
  EXPECT_EQ(view->ViewOriginY(), 48);
}

TEST_F(ImageViewTest, ScrollBarMessagesMoveByTheirSteps) {
  ClientOf(400, 300, ssBoth);
  Load(1000, 800);
  view->SetZoom(200);
  view->SetViewOrigin(500, 500);
  const double scale = view->VerticalScrollScale();
  struct Case {
    const char* name;
    int code, position, lineStep, pageStep;
    bool tracking;
    int expect;
  };
  const Case cases[] = {
      {"line down: the zoom's pixels", win::SB_LINEDOWN, 0, -1, -1, true, 502},
      {"line up times the line step", win::SB_LINEUP, 0, 3, -1, true, 494},
      {"page down: the client height", win::SB_PAGEDOWN, 0, -1, -1, true, 800},
      {"page up times the page step", win::SB_PAGEUP, 0, -1, 10, true, 480},
      {"top", win::SB_TOP, 0, -1, -1, true, 0},
      {"thumb position", win::SB_THUMBPOSITION, 10000, -1, -1, true, static_cast<int>(std::trunc(10000 * scale))},
      {"thumb tracking", win::SB_THUMBTRACK, 20000, -1, -1, true, static_cast<int>(std::trunc(20000 * scale))},
      {"tracking off ignores the thumb", win::SB_THUMBTRACK, 20000, -1, -1, false, 500},
      {"end of scroll", win::SB_ENDSCROLL, 0, -1, -1, true, 500},
  };
  for (const Case& c : cases) {
    view->SetViewOrigin(500, 500);
    view->VertScrollSettings.LineStep = c.lineStep;
    view->VertScrollSettings.PageStep = c.pageStep;
    view->VertScrollSettings.Tracking = c.tracking;
    win::SendMessage(view->Handle(), win::WM_VSCROLL, win::MAKEWPARAM(c.code, c.position), 0);
    EXPECT_EQ(view->ViewOriginY(), c.expect) << c.name;
  }
  int maxX = 0, maxY = 0;
  view->GetMaxViewOrigin(maxX, maxY);
  win::SendMessage(view->Handle(), win::WM_VSCROLL, win::MAKEWPARAM(win::SB_BOTTOM, 0), 0);
  EXPECT_EQ(view->ViewOriginY(), maxY);
  // The horizontal bar's end goes to the horizontal maximum.
  ASSERT_NE(maxX, maxY);
  win::SendMessage(view->Handle(), win::WM_HSCROLL, win::MAKEWPARAM(win::SB_RIGHT, 0), 0);
  EXPECT_EQ(view->ViewOriginX(), maxX);
  win::SendMessage(view->Handle(), win::WM_HSCROLL, win::MAKEWPARAM(win::SB_LEFT, 0), 0);
  EXPECT_EQ(view->ViewOriginX(), 0);
}

// The navigation keys are claimed and go to the key-up handling at once
// (OnKeyUp); a key OnSpecialKey handles is claimed and left at that.
TEST_F(ImageViewTest, ClaimedNavigationKeysReachTheKeyUpHandling) {
  std::vector<uint16_t> ups;
  view->OnKeyUp = [&](TObject*, uint16_t& key, TShiftState) { ups.push_back(key); };
  view->OnSpecialKey = [](TObject*, uint16_t key, bool& handled) { handled = key == 'Q'; };
  struct Case {
    uint16_t key;
    bool claimed, keyUp;
  };
  const Case cases[] = {
      {win::VK_LEFT, true, true}, {win::VK_DOWN, true, true}, {win::VK_PRIOR, true, true},
      {win::VK_HOME, true, true}, {'Q', true, false},         {'A', false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ups.clear();
    const auto code = win::SendMessage(view->Handle(), win::WM_GETDLGCODE, c.key, 0);
    EXPECT_EQ((code & win::DLGC_WANTALLKEYS) != 0, c.claimed);
    EXPECT_EQ(ups, c.keyUp ? std::vector<uint16_t>{c.key} : std::vector<uint16_t>{});
  }
}

// A navigator shows the view's picture fitted, with the visible area as its
// selection: scrolling the view moves the rectangle, dragging the
// rectangle scrolls the view, and a freed navigator is forgotten.
TEST_F(ImageViewTest, TheNavigatorFollowsAndScrollsTheView) {
  ClientOf(400, 300);
  Load(1000, 800);
  auto* nav = new TImgKitView(form);
  nav->SetBorderStyle(bsNone);
  nav->SetScrollBars(ssNone);
  nav->SetCenter(false);
  nav->SetParent(form);
  nav->SetBounds(400, 0, 200, 160);
  Pump();
  view->SetNavigator(nav);
  EXPECT_EQ(nav->ViewBitmap(), view->ViewBitmap());
  EXPECT_TRUE(nav->AutoFit());
  EXPECT_DOUBLE_EQ(nav->Zoom(), 20);
  ASSERT_TRUE(nav->Selected());
  EXPECT_EQ(nav->SelectionLeft(), 0);
  EXPECT_EQ(nav->SelectionTop(), 0);
  EXPECT_EQ(nav->SelectionRight(), 399);  // inclusive
  EXPECT_EQ(nav->SelectionBottom(), 299);
  view->SetViewOrigin(300, 200);
  EXPECT_EQ(nav->SelectionLeft(), 300);
  EXPECT_EQ(nav->SelectionTop(), 200);
  // The rectangle spans navigator pixels 60..140 x 40..100; 10 of them are
  // 50 picture pixels at 20 percent.
  MoveTo(nav, 100, 70);
  win::InjectMouseButton(0, true);
  Pump();
  MoveTo(nav, 105, 75);
  MoveTo(nav, 110, 80);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(view->ViewOriginX(), 350);
  EXPECT_EQ(view->ViewOriginY(), 250);
  // Unlinked, it shows an empty picture of its own.
  view->SetNavigator(nullptr);
  EXPECT_NE(nav->ViewBitmap(), view->ViewBitmap());
  EXPECT_EQ(nav->ViewBitmap()->Width(), 0);
  view->SetNavigator(nav);
  delete nav;
  EXPECT_EQ(view->Navigator(), nullptr);
  view->SetViewOrigin(0, 0);
}

TEST_F(ImageViewTest, ScrollBarStylesDecideWhatShows) {
  ClientOf(400, 300, ssBoth);
  Load(1000, 800);
  EXPECT_TRUE(BarShown(win::SB_HORZ));
  EXPECT_TRUE(BarShown(win::SB_VERT));
  view->SetScrollBars(ssNone);
  EXPECT_FALSE(BarShown(win::SB_HORZ));
  EXPECT_FALSE(BarShown(win::SB_VERT));
  // Wider only: the vertical bar is not needed; shown disabled on request.
  view->SetScrollBars(ssBoth);
  Load(1000, 100);
  EXPECT_FALSE(BarShown(win::SB_VERT));
  view->ShowDisabledScrollBars = true;
  view->Update();
  EXPECT_TRUE(BarShown(win::SB_VERT));
}

TEST_F(ImageViewTest, FittingAndAutomaticZoom) {
  ClientOf(400, 300);
  Load(800, 400);
  view->FitToWindow();
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
  // A 1 x 1 picture is empty: fitting it gives 100.
  view->SetAutoFit(true);
  Load(1, 1);
  EXPECT_TRUE(view->IsEmpty());
  EXPECT_EQ(view->Zoom(), 100);
  Load(100, 50);
  EXPECT_DOUBLE_EQ(view->Zoom(), 400);
  struct Case {
    int w, h;
    bool shrink, stretch;
    double expect;
  };
  const Case cases[] = {{800, 400, true, false, 50},
                        {800, 400, false, true, 100},
                        {100, 50, false, true, 400},
                        {100, 50, true, false, 100},
                        {0, 50, true, true, 100}};
  view->SetAutoFit(false);
  for (const Case& c : cases) {
    if (c.w > 0) Load(c.w, c.h);
    EXPECT_DOUBLE_EQ(view->ChooseAutoZoom(c.w, c.h, c.shrink, c.stretch, 300, 400), c.expect) << c.w;
  }
}

TEST_F(ImageViewTest, AutomaticZoomOfABorderedViewIsTheFitToWindow) {
  // A sunken border: the outer size less the frame is what a picture is
  // fitted to, the same as Fit to window, whether the automatic zoom
  // shrinks a large picture or stretches a small one.
  view->SetBorderStyle(bsSingle);
  view->SetCtl3D(true);
  view->SetScrollBars(ssNone);
  view->SetBounds(0, 0, 404, 304);
  Pump();
  const int ex = win::GetSystemMetrics(win::SM_CXEDGE), ey = win::GetSystemMetrics(win::SM_CYEDGE);
  ASSERT_GT(ex, 0);
  ASSERT_EQ(view->ClientWidth(), 404 - 2 * ex);
  ASSERT_EQ(view->ClientHeight(), 304 - 2 * ey);
  struct Case {
    int w, h;
    void (*mode)(TImgKitView&);
  };
  const auto autoShrink = [](TImgKitView& v) { v.SetAutoShrink(true); };
  const auto autoStretch = [](TImgKitView& v) { v.SetAutoStretch(true); };
  const auto autoFit = [](TImgKitView& v) { v.SetAutoFit(true); };
  for (const Case& c :
       {Case{800, 400, autoShrink}, Case{800, 400, autoFit}, Case{100, 50, autoStretch}, Case{50, 100, autoFit}}) {
    SCOPED_TRACE(c.w);
    view->SetAutoShrink(false);
    view->SetAutoStretch(false);
    view->SetAutoFit(false);
    Load(c.w, c.h);
    view->FitToWindow();
    const double fit = view->Zoom();
    EXPECT_DOUBLE_EQ(fit, std::min((404.0 - 2 * ex) / (c.w / 100.0), (304.0 - 2 * ey) / (c.h / 100.0)));
    view->SetZoom(100);
    c.mode(*view);
    Load(c.w, c.h);
    EXPECT_DOUBLE_EQ(view->Zoom(), fit);
  }
}

TEST_F(ImageViewTest, GrabbedFramesFollowTheViewsWindowWhenItIsMadeAgain) {
  ViewTestFolder dir;
  const std::string clip = dir.Path("frames.avi");
  ASSERT_TRUE(testing::MakeMedia(clip, "-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 3 -c:v ffv1 -pix_fmt bgr0"));
  TIKDirectShow* grabber = view->GetIO()->GetDirectShow();
  ASSERT_EQ(grabber, view->GetIO()->GetDirectShow());
  EXPECT_EQ(grabber->NotifyWindow(), view->Handle());
  grabber->FileInput = clip;
  grabber->Grab = true;
  grabber->Connect();
  grabber->Pause();
  grabber->SetTimeFormat(ikTimeFormatFrame);
  int frames = 0;
  view->OnDShowNewFrame = [&](TObject*) { ++frames; };
  Painted();
  // A border change makes the window again; its first paint repoints the
  // grabber, so the frames reach the new window and not the dead one.
  const win::HWND old = view->Handle();
  view->SetBorderStyle(bsSingle);
  ASSERT_NE(view->Handle(), old);
  Painted();
  EXPECT_EQ(grabber->NotifyWindow(), view->Handle());
  frames = 0;
  for (int64_t k : {2, 0}) grabber->Seek(k);
  Pump();
  EXPECT_EQ(frames, 2);
  // Painting the same window again leaves the grabber as it is.
  grabber->SetNotifyWindow(old, IKMSG_DSHOWFRAME, IKMSG_DSHOWEVENT);
  Painted();
  EXPECT_EQ(grabber->NotifyWindow(), old);
  view->OnDShowNewFrame = nullptr;
  grabber->Disconnect();
}

TEST_F(ImageViewTest, AssigningAPlatformBitmapKeepsMonochromeAndWidensTheRest) {
  struct Case {
    TPixelFormat format;
    TIKPixelFormat expect;
  };
  for (const Case& c : {Case{pf4bit, ikRGB24}, Case{pf1bit, ikMono1}, Case{pf24bit, ikRGB24}}) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(20, 10);
    view->Assign(&b);
    EXPECT_EQ(view->ViewBitmap()->PixelFormat(), c.expect);
    EXPECT_EQ(view->ImageWidth(), 20);
  }
  EXPECT_EQ(view->ImgKitVersion(), "2.2.3");
  view->SetImgKitVersion("9.9");
  EXPECT_EQ(view->ImgKitVersion(), "2.2.3");
}

// ---------------------------------------------------------------- painting

TEST_F(ImageViewTest, BackgroundStylesPaintAroundTheCentredPicture) {
  ClientOf(300, 200);
  Load(100, 100, 0xFF0000);
  view->SetBackground(static_cast<TColor>(win::RGB(10, 20, 30)));
  const uint32_t bg = 0x0A141E, complement = 0xF5EBE1;
  // The picture lies at (100, 50)-(200, 150).
  struct Case {
    TIKBackgroundStyle style;
    int x, y;
    uint32_t expect;
  };
  const Case cases[] = {
      {ikbsSolid, 5, 5, bg},
      {ikbsChessboard, 0, 0, bg},
      {ikbsChessboard, 16, 0, complement},
      {ikbsChessboard, 16, 16, bg},
      {ikbsDiagonals, 0, 0, complement},
      {ikbsDiagonals, 5, 0, bg},
      {ikbsCropped, 5, 5, ViewRgb(clBtnFace)},
      {ikbsCropShadow, 200, 55, bg},
      {ikbsGradient, 5, 0, bg},
  };
  for (const Case& c : cases) {
    view->SetBackgroundStyle(c.style);
    TBitmap* b = Painted();
    EXPECT_EQ(ViewPixel(b, c.x, c.y), c.expect) << int(c.style) << " at " << c.x << "," << c.y;
    // The picture covers its own rectangle whatever the style.
    EXPECT_EQ(ViewPixel(b, 150, 100), 0xFF0000u) << int(c.style);
    EXPECT_EQ(ViewPixel(b, 100, 50), 0xFF0000u) << int(c.style);
    EXPECT_EQ(ViewPixel(b, 199, 149), 0xFF0000u) << int(c.style);
  }
  // The crop shadow starts six rows below the picture's top and six
  // columns right of its left edge; the sunken edge frames the picture.
  view->SetBackgroundStyle(ikbsCropShadow);
  TBitmap* b = Painted();
  EXPECT_NE(ViewPixel(b, 200, 56), bg);
  EXPECT_EQ(ViewPixel(b, 105, 150), bg);
  EXPECT_NE(ViewPixel(b, 106, 150), bg);
  view->SetBackgroundStyle(ikbsCropped);
  b = Painted();
  EXPECT_NE(ViewPixel(b, 100 - win::GetSystemMetrics(win::SM_CXEDGE), 100), ViewRgb(clBtnFace));
  // The six hatch styles: lines of the background colour; the gaps keep
  // what was there (a white background here).
  for (TIKBackgroundStyle s : {ikbsHorizontal, ikbsVertical, ikbsFDiagonal, ikbsBDiagonal, ikbsCross, ikbsDiagCross}) {
    view->SetBackground(clWhite);
    view->SetBackgroundStyle(ikbsSolid);
    Painted();
    view->SetBackground(static_cast<TColor>(win::RGB(10, 20, 30)));
    view->SetBackgroundStyle(s);
    b = Painted();
    int fullRows = 0, fullColumns = 0, lit = 0;
    for (int i = 0; i < 16; ++i) {
      bool row = true, column = true;
      for (int j = 0; j < 16; ++j) {
        row = row && ViewPixel(b, j, i) == bg;
        column = column && ViewPixel(b, i, j) == bg;
        lit += ViewPixel(b, j, i) == bg;
      }
      fullRows += row;
      fullColumns += column;
    }
    SCOPED_TRACE(int(s));
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, 256);
    EXPECT_EQ(fullRows > 0, s == ikbsHorizontal || s == ikbsCross);
    EXPECT_EQ(fullColumns > 0, s == ikbsVertical || s == ikbsCross);
  }
  // The gradient goes down to the end colour; without the gradient
  // function that area is left as it was.
  view->SetBackgroundStyle(ikbsGradient);
  b = Painted();
  EXPECT_GT(ViewPixel(b, 5, 199) & 0xFF, 0xF0u);
  view->SetBackgroundStyle(ikbsSolid);
  view->SetBackground(clLime);
  Painted();
  win::SetGradientFillAvailable(false);
  view->SetBackgroundStyle(ikbsGradient);
  b = Painted();
  win::SetGradientFillAvailable(true);
  EXPECT_EQ(ViewPixel(b, 5, 0), 0x00FF00u);
}

TEST_F(ImageViewTest, APictureCoveringTheClientSkipsTheBackground) {
  ClientOf(300, 200);
  int backgrounds = 0;
  view->OnDrawBackground = [&](TObject*, TCanvas*, const TRect&, bool& handled) {
    ++backgrounds;
    handled = false;
  };
  Load(300, 200);
  Painted();
  EXPECT_EQ(backgrounds, 0);
  Load(299, 200);
  Painted();
  EXPECT_EQ(backgrounds, 1);
  // A handled background is left to the handler.
  view->SetBackground(clBlue);
  view->OnDrawBackground = [&](TObject*, TCanvas* canvas, const TRect& r, bool& handled) {
    canvas->Brush()->SetColor(clYellow);
    canvas->FillRect(r);
    handled = true;
  };
  EXPECT_EQ(ViewPixel(Painted(), 299, 5), 0xFFFF00u);
}

TEST_F(ImageViewTest, PixelGridFromFourHundredPercent) {
  ClientOf(200, 200);
  Load(20, 20, 0x808080);
  view->SetCenter(false);
  view->PixelGrid = true;
  struct Case {
    double zoom;
    bool grid;
  };
  for (const Case& c : {Case{399, false}, Case{400, true}, Case{800, true}, Case{100, false}}) {
    view->SetZoom(c.zoom);
    TBitmap* b = Painted();
    // Column 2 starts at its first screen pixel; inside it is the picture.
    const int edge = view->BitmapToScreenX(2), inside = edge + 2;
    EXPECT_EQ(ViewPixel(b, inside, inside) == 0x808080u, true) << c.zoom;
    EXPECT_EQ(ViewPixel(b, edge, inside) != 0x808080u, c.grid) << c.zoom;
    EXPECT_EQ(ViewPixel(b, inside, view->BitmapToScreenY(3)) != 0x808080u, c.grid) << c.zoom;
  }
}

TEST_F(ImageViewTest, VersionTextIsDrawnEvenWhenThePaintFails) {
  ClientOf(300, 200);
  Load(300, 200, 0x00FF00);
  view->SetDrawVersion(true);
  view->OnDrawBackBuffer = [](TObject*) { throw std::runtime_error("broken handler"); };
  view->MarkBackBufferDirty();
  view->Repaint();
  Pump();
  // Black text on white at the bottom-right corner of the window.
  int dark = 0, white = 0;
  for (int y = 180; y < 200; ++y) {
    for (int x = 200; x < 300; ++x) {
      const win::POINT p = At(view, x, y);
      const win::COLORREF c = win::GetScreenPixel(p.x, p.y);
      dark += (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60;
      white += c == 0xFFFFFF;
    }
  }
  EXPECT_GT(dark, 40);
  EXPECT_GT(white, 200);
  EXPECT_EQ(TImgKitView::VersionText(), "ImgKit Version 2.2.3 - 7/3/2006");
}

TEST_F(ImageViewTest, EveryCopyPathPutsTheBackBufferOnTheScreen) {
  ClientOf(120, 90);
  ViewPicture(view->ViewBitmap(), 100, 70,
              [](int x, int y) { return uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x40; });
  view->Update();
  for (bool palette : {true, false}) {
    view->ForcePaletteDevice = palette;
    TBitmap* b = Painted();
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{15, 12}, std::pair{60, 40}, std::pair{109, 79}, std::pair{119, 89}}) {
      const win::POINT p = At(view, x, y);
      const win::COLORREF c = win::GetScreenPixel(p.x, p.y);
      const uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      EXPECT_EQ(rgb, ViewPixel(b, x, y)) << (palette ? "palette path " : "plain copy ") << x << "," << y;
    }
  }
}

TEST_F(ImageViewTest, AlphaMergeBlendsOverTheBackgroundAndKeepsOpaquePixels) {
  struct Case {
    uint8_t alpha;
    uint32_t expect;
  };
  // Picture 200,100,30 over a background of 10,20,250.
  const Case cases[] = {{0, 0x0A14FA}, {255, 0xC8641E}, {128, 0x693C8C}};
  for (const Case& c : cases) {
    view->SetBackground(static_cast<TColor>(win::RGB(10, 20, 250)));
    SolidPicture(view->ViewBitmap(), 4, 3, 0xC8641E);
    TIKBitmap* alpha = view->ViewBitmap()->GetAlphaChannel();
    alpha->Fill(c.alpha);
    alpha->SetFull(false);
    view->RemoveAlphaChannel(true);
    EXPECT_FALSE(view->HasAlphaChannel());
    const TRGB p = view->ViewBitmap()->GetPixelRGB24(3, 2);
    EXPECT_EQ((uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b, c.expect) << int(c.alpha);
  }
}

TEST_F(ImageViewTest, ADelayedFilterDrawsPlainFirstAndFilteredFourTicksLater) {
  rtl::ScopedVirtualClock clock;
  ClientOf(200, 100);
  // Stripes one pixel wide: the filter blurs them, plain drawing keeps them.
  ViewPicture(view->ViewBitmap(), 100, 50, [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; });
  view->Update();
  view->SetZoomFilter(rfTriangle);
  view->SetDelayZoomFilter(true);
  view->SetZoom(50);
  view->SetZoom(160);
  EXPECT_EQ(view->DelayFilterCountdown, 4);
  auto grays = [&] {
    TBitmap* b = view->BackBuffer();
    int n = 0;
    for (int x = view->ImageOffsetX(); x < view->ImageOffsetX() + 100; ++x) {
      const uint32_t c = ViewPixel(b, x, view->ImageOffsetY() + 20) & 0xFF;
      n += c > 0x20 && c < 0xE0;
    }
    return n;
  };
  Pump();
  EXPECT_EQ(grays(), 0);
  clock.Advance(210 * 3);
  Pump();
  EXPECT_EQ(view->DelayFilterCountdown, 1);
  clock.Advance(210);
  Pump();
  EXPECT_EQ(view->DelayFilterCountdown, 0);
  view->Repaint();
  Pump();
  EXPECT_GT(grays(), 20);
}

TEST_F(ImageViewTest, SwitchingTheLegacyBitmapKeepsThePicture) {
  ClientOf(100, 100);
  Load(30, 20, 0x123456);
  ASSERT_NE(view->WrappedTBitmap(), nullptr);
  view->SetLegacyBitmap(false);
  EXPECT_EQ(view->WrappedTBitmap(), nullptr);
  EXPECT_EQ(view->ViewBitmap()->Location(), ikMemory);
  view->SetLegacyBitmap(true);
  ASSERT_NE(view->WrappedTBitmap(), nullptr);
  EXPECT_EQ(view->WrappedTBitmap()->Width(), 30);
  const TRGB p = view->ViewBitmap()->GetPixelRGB24(29, 19);
  EXPECT_EQ((uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b, 0x123456u);
  EXPECT_EQ(ViewPixel(Painted(), view->ImageOffsetX() + 29, view->ImageOffsetY() + 19), 0x123456u);
}

// ---------------------------------------------------------------- threads

TEST_F(ImageViewTest, BackgroundMessagesReachTheViewOnlyWhileItExists) {
  std::vector<int> progress;
  int finished = 0;
  view->SetOnProgress([&](TObject*, int per) { progress.push_back(per); });
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  const win::HWND target = view->ViewHandle();
  ASSERT_NE(target, nullptr);
  std::thread worker([&] {
    win::PostMessage(target, IKMSG_PROGRESS, 40, 0);
    win::PostMessage(target, IKMSG_FINISHWORK, 0, 0);
  });
  worker.join();
  Pump();
  EXPECT_EQ(progress, std::vector<int>{40});
  EXPECT_EQ(finished, 1);

  // Messages still queued for a view that is gone are dropped.
  std::thread late([&] {
    for (int i = 0; i < 50; ++i) win::PostMessage(target, IKMSG_PROGRESS, 7, 0);
  });
  late.join();
  delete form;
  form = nullptr;
  Pump();
  EXPECT_EQ(progress, std::vector<int>{40});
}

TEST_F(ImageViewTest, AViewFreedDuringABackgroundLoadWaitsForItsThreads) {
  ViewTestFolder folder;
  const std::string file = folder.Path("big.png");
  ASSERT_EQ(std::system(("convert -size 1600x1200 plasma:red-blue -seed 3 " + file + " 2>/dev/null").c_str()), 0);
  for (int round = 0; round < 6; ++round) {
    auto* f = new TForm(nullptr);
    auto* v = new TImgKitView(f);
    v->SetParent(f);
    f->Show();
    std::atomic<int> calls{0};
    v->SetOnProgress([&](TObject*, int) { ++calls; });
    TImgKitIO* io = v->GetIO();
    io->AsyncMode = true;
    io->LoadFromFile(file);
    const win::HWND handle = v->Handle();
    // Freed at once, while the load runs on its own thread: freeing waits
    // for it, so nothing reads the file any more and the window is gone.
    delete f;
    EXPECT_EQ(viewtest::DescriptorsOpenOn(file), 0) << "round " << round;
    EXPECT_FALSE(win::IsWindow(handle)) << "round " << round;
    Pump();
  }
}

TEST_F(ImageViewTest, ALoadOnAThreadShowsThePictureThroughTheView) {
  ViewTestFolder folder;
  const std::string file = folder.Path("pic.bmp");
  ASSERT_EQ(std::system(("convert -size 64x48 xc:'rgb(0,0,255)' " + file).c_str()), 0);
  ClientOf(100, 100);
  std::atomic<bool> done{false};
  view->SetOnFinishWork([&](TObject*) { done = true; });
  TImgKitIO* io = view->GetIO();
  io->AsyncMode = true;
  io->LoadFromFile(file);
  // The finish message arrives through the view's window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::yield();
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(view->ImageWidth(), 64);
  EXPECT_EQ(ViewPixel(Painted(), view->ImageOffsetX() + 5, view->ImageOffsetY() + 5), 0x0000FFu);
}

#ifdef VORIX_TEST_EMF_WRITER
// Enhanced metafiles opened by the view's own loading, as its dialogs open
// a picture: drawn by the metafile helper and painted by the view like any
// picture. Shapes against librsvg's drawing of the converter's SVG, a
// bitmap against ImageMagick putting the same BMP file in place.
TEST_F(ImageViewTest, EnhancedMetafilesOpenedByTheViewShowWhatTheyDraw) {
  VORIX_NEED_TOOL(
      testtools::OnPath("emf2svg-conv") && testtools::OnPath("rsvg-convert") && testtools::OnPath("convert"),
      "emf2svg-conv, rsvg-convert or ImageMagick");
  SetMetafileHelper(VORIX_TEST_METAFILE_HELPER, 0);
  ViewTestFolder folder;
  const std::string f = folder.folder + "/";
  auto run = [](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; };
  ASSERT_TRUE(run(std::string(VORIX_TEST_EMF_WRITER) + " " + f));
  ASSERT_TRUE(run("emf2svg-conv -i " + f + "ellipses.emf -o " + f + "ellipses.svg"));
  ASSERT_TRUE(run("rsvg-convert -b white -w 160 -h 120 " + f + "ellipses.svg | convert png:- -background white " +
                  "-flatten " + f + "ellipses.ppm"));
  // ImageMagick's 8-bit palette BMP holds run-length encoded rows.
  ASSERT_TRUE(run("convert -size 40x30 -seed 8 plasma: -colors 200 -type palette BMP3:" + f + "b.bmp"));
  ASSERT_TRUE(run(std::string(VORIX_TEST_EMF_WRITER) + " --bitmap " + f + "bitmap.emf " + f + "b.bmp 100 10 40 30"));
  ASSERT_TRUE(
      run("convert -size 160x120 xc:white " + f + "b.bmp -geometry +100+10 -composite -depth 8 " + f + "bitmap.ppm"));

  struct Case {
    const char* name;
    double meanDifference;  // the shapes' edges fall a fraction of a pixel apart
  };
  ClientOf(200, 160);
  view->SetBackground(clWhite);
  for (const Case& c : {Case{"ellipses", 6.0}, Case{"bitmap", 3.0}}) {
    SCOPED_TRACE(c.name);
    // Read as the program reads any picture: by its content. The bitmap's
    // writer frame is 160 x 120 of its own pixels; the ellipses' is 160 x
    // 120 at 96 an inch: both are that size.
    view->GetIO()->SetBackground(clWhite);
    view->GetIO()->LoadFromFile(f + c.name + ".emf");
    ASSERT_FALSE(view->GetIO()->Aborting);
    ASSERT_EQ(view->ImageWidth(), c.name == std::string("bitmap") ? 189 : 160);
    const std::string oracle = f + c.name + ".ppm";
    const std::string sized = f + c.name + "-view.ppm";
    ASSERT_TRUE(run("convert " + oracle + " -filter Triangle -resize " + std::to_string(view->ImageWidth()) + "x" +
                    std::to_string(view->ImageHeight()) + "! -depth 8 " + sized));
    std::FILE* in = std::fopen(sized.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int w = 0, h = 0, max = 0;
    ASSERT_EQ(std::fscanf(in, "P6 %d %d %d", &w, &h, &max), 3);
    std::fgetc(in);
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(std::fread(expected.data(), 1, expected.size(), in), expected.size());
    std::fclose(in);
    ASSERT_EQ(w, view->ImageWidth());
    TBitmap* painted = Painted();
    double sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = ViewPixel(painted, view->ImageOffsetX() + x, view->ImageOffsetY() + y);
        const uint8_t* e = &expected[(static_cast<size_t>(y) * w + x) * 3];
        sum +=
            std::abs(int(p >> 16 & 0xFF) - e[0]) + std::abs(int(p >> 8 & 0xFF) - e[1]) + std::abs(int(p & 0xFF) - e[2]);
      }
    EXPECT_LT(sum / (3.0 * w * h), c.meanDifference);
  }
  SetMetafileHelper("", 0);
}
#endif

}  // namespace
}  // namespace imaging
