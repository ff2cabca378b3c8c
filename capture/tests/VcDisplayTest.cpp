// The display windows: the layout of the video in its area, zoom, the
// monitors, mouse coordinates in video pixels, and a real preview's
// renderer moving between the embedded, floating and full-screen forms.
#include <gtest/gtest.h>

#include "capture/VcDisplay.h"
#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/forms/Actions.h"
#include "platform/forms/StdCtrls.h"
#include "platform/mg/OverlayMixer.h"
#include "platform/mg/SystemFilters.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Monitors.h"

namespace {

using namespace capture;

TEST(VcDisplayLayout, VideoRectKeepsTheAspectRatioCentredInTheArea) {
  struct Case {
    int32_t areaW, areaH, srcW, srcH;
    bool keep;
    TVideoRect expected;
  };
  for (const Case c : {
           Case{400, 400, 640, 480, true, {0, 50, 400, 300}},
           Case{400, 200, 640, 480, true, {66, 0, 267, 200}},
           Case{320, 240, 640, 480, true, {0, 0, 320, 240}},
           Case{401, 300, 640, 480, true, {0, 0, 400, 300}},  // odd space: the spare pixel goes right
           Case{400, 400, 640, 480, false, {0, 0, 400, 400}},
           // A sliver whose fitted side comes to less than a pixel still shows.
           Case{396, 296, 1, 65524, true, {197, 0, 1, 296}},
           Case{396, 296, 65524, 1, true, {0, 147, 396, 1}},
           // A source of no size (nothing read yet) fills the area.
           Case{400, 400, 0, 0, true, {0, 0, 400, 400}},
           Case{400, 400, 640, 0, true, {0, 0, 400, 400}},
       }) {
    SCOPED_TRACE(testing::Message() << c.areaW << "x" << c.areaH << " <- " << c.srcW << "x" << c.srcH);
    const TVideoRect r = FitVideoRect(c.areaW, c.areaH, c.srcW, c.srcH, c.keep);
    EXPECT_EQ(r, c.expected) << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
  }
}

TEST(VcDisplayLayout, ZoomAndMouseTranslation) {
  struct Zoom {
    int32_t w, h, zoom, ew, eh;
  };
  for (const Zoom z : {Zoom{720, 576, 50, 360, 288}, Zoom{720, 576, 100, 720, 576}, Zoom{320, 240, 33, 106, 79},
                       Zoom{320, 240, 150, 480, 360}}) {
    int32_t w = 0, h = 0;
    ZoomVideoSize(z.w, z.h, z.zoom, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(z.ew, z.eh)) << z.zoom;
  }
  struct Point {
    int32_t x, y;
    bool inside;
    int32_t vx, vy;
  };
  for (const Point p : {Point{160, 120, true, 320, 240}, Point{0, 0, true, 0, 0}, Point{320, 240, true, 640, 480},
                        Point{321, 10, false, 0, 0}, Point{-1, 10, false, 0, 0}, Point{10, 241, false, 0, 0}}) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(TranslateToVideo(p.x, p.y, 320, 240, 640, 480, x, y), p.inside) << p.x << "," << p.y;
    if (p.inside) {
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(p.vx, p.vy));
    }
  }
  int32_t x = 0, y = 0;
  EXPECT_FALSE(TranslateToVideo(0, 0, 0, 0, 640, 480, x, y));
}

TEST(VcDisplayLayout, TenMonitorsAreKeptAndOthersAreUnknown) {
  std::vector<win::MonitorLayout> layout;
  for (int i = 0; i < 11; ++i) {
    const win::RECT r{i * 1000, 0, i * 1000 + 800, 600};
    layout.push_back({r, r});
  }
  win::SetMonitorLayout(layout);
  win::RECT r{};
  EXPECT_TRUE(GetMonitorRect(0, r));
  ASSERT_TRUE(GetMonitorRect(9, r));
  EXPECT_EQ(r.left, 9000);
  EXPECT_EQ(r.right, 9800);
  EXPECT_FALSE(GetMonitorRect(10, r));
  EXPECT_FALSE(GetMonitorRect(12, r));
  EXPECT_FALSE(GetMonitorRect(-1, r));
  win::SetMonitorLayout({});
  EXPECT_TRUE(GetMonitorRect(0, r));
  EXPECT_FALSE(GetMonitorRect(1, r));
}

class VcDisplay : public captest::VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    SetDiscoveryHooks({[](TVcEngine&) { return true; }, {}, {}, {}});
    SetGraphSchedulerFactory([this] {
      scheduler = std::make_shared<mg::ManualScheduler>();
      return scheduler;
    });
    win::SetScreenSize(1024, 768);
  }
  void TearDown() override {
    win::SetMonitorLayout({});
    VidCapFixture::TearDown();
  }
  TVidCap* PreviewControl() {
    PlugCameras(1);
    TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(fg_Disabled);
    vc->SetBorderStyle(forms::bsNone);
    vc->SetBounds(0, 0, 400, 200);
    return vc;
  }
  static win::RECT WindowRect(win::HWND h) {
    win::RECT r{};
    win::GetWindowRect(h, &r);
    return r;
  }
  // The renderer's window relative to its parent.
  static TVideoRect ChildRect(win::HWND h) {
    win::RECT r = WindowRect(h);
    win::POINT tl{r.left, r.top};
    win::ScreenToClient(win::GetParent(h), &tl);
    return {tl.x, tl.y, r.right - r.left, r.bottom - r.top};
  }
  std::shared_ptr<mg::ManualScheduler> scheduler;
};

TEST_F(VcDisplay, PreviewShowsEmbeddedThenFloatingThenFullScreenAndEscapeComesBack) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  // The control keeps its size: the video fits into it.
  vc->SetDisplay_AutoSize(false);
  ASSERT_TRUE(vc->StartPreview());
  TDisplayAttachment& main = e.Attachments()[da_Main];
  TDisplayForm* form = e.Displays().Form(da_Main);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(main.Window, 0);
  EXPECT_TRUE(e.Displays().Runtime(0).Bound);
  ASSERT_GT(e.VideoWidth(), 0);

  // Embedded: a child of the control filling it, the renderer's window a
  // child of the form at the fitted rectangle.
  EXPECT_TRUE(form->IsEmbedded());
  EXPECT_EQ(win::GetParent(form->Handle()), vc->Handle());
  EXPECT_TRUE(form->Visible());
  ASSERT_NE(main.RendererHandle, nullptr);
  EXPECT_EQ(win::GetParent(main.RendererHandle), form->Handle());
  const TVideoRect embedded = FitVideoRect(400, 200, e.VideoWidth(), e.VideoHeight(), true);
  EXPECT_EQ(ChildRect(main.RendererHandle), embedded);
  EXPECT_EQ(e.Displays().Runtime(0).AreaWidth, 400);

  // Floating at a given size and place: a window of its own.
  vc->SetDisplay_Width(400);
  vc->SetDisplay_Height(400);
  vc->SetDisplay_Left(30);
  vc->SetDisplay_Top(40);
  vc->SetDisplay_Embedded(false);
  EXPECT_FALSE(form->IsEmbedded());
  EXPECT_EQ(win::GetParent(form->Handle()), nullptr);
  win::RECT r = WindowRect(form->Handle());
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(ChildRect(main.RendererHandle), FitVideoRect(400, 400, e.VideoWidth(), e.VideoHeight(), true));
  EXPECT_EQ(win::GetParent(main.RendererHandle), form->Handle());

  // Full screen covers the monitor; Escape leaves it and the window goes
  // back where it was.
  vc->SetDisplay_FullScreen(true);
  r = WindowRect(form->Handle());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(ChildRect(main.RendererHandle), FitVideoRect(1024, 768, e.VideoWidth(), e.VideoHeight(), true));
  int keys = 0;
  vc->OnKeyPress = [&](forms::TObject*, int32_t window, char& key, int32_t physical, forms::TShiftState) {
    ++keys;
    EXPECT_EQ(window, 0);
    EXPECT_EQ(key, 27);
    EXPECT_EQ(physical, win::VK_ESCAPE);
  };
  form->Perform(win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  EXPECT_EQ(keys, 1);
  EXPECT_FALSE(vc->Display_FullScreen());
  r = WindowRect(form->Handle());
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right - r.left, 400);

  // Embedded again: back inside the control.
  vc->SetDisplay_Embedded(true);
  EXPECT_TRUE(form->IsEmbedded());
  EXPECT_EQ(win::GetParent(form->Handle()), vc->Handle());
  EXPECT_EQ(ChildRect(main.RendererHandle), embedded);

  // Stopping hides the embedded form and frees the renderer.
  EXPECT_TRUE(vc->Stop());
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(main.Window, -1);
  EXPECT_FALSE(e.Displays().Runtime(0).Bound);
}

// The video in a window of its own is still the control's: a key typed
// there is a shortcut of the control's form, unless a modal window holds
// that form; embedded, the form's shortcuts reach it as any child's do.
TEST_F(VcDisplay, KeysOnADetachedVideoAreTheShortcutsOfTheControlsForm) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  auto* list = new forms::TActionList(form);
  auto* snapshot = new forms::TAction(form);
  snapshot->SetActionList(list);
  snapshot->SetShortCut(forms::ShortCut(win::VK_F2, {}));
  int snapshots = 0;
  snapshot->OnExecute = [&](forms::TObject*) { ++snapshots; };
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* display = e.Displays().Form(da_Main);
  ASSERT_NE(display, nullptr);
  ASSERT_TRUE(display->IsEmbedded());
  display->Perform(win::WM_KEYDOWN, win::VK_F2, 0);
  EXPECT_EQ(snapshots, 1) << "embedded";

  for (const bool fullScreen : {false, true}) {
    SCOPED_TRACE(fullScreen ? "full screen" : "floating");
    vc->SetDisplay_Embedded(false);
    vc->SetDisplay_FullScreen(fullScreen);
    ASSERT_FALSE(display->IsEmbedded());
    const int before = snapshots;
    display->Perform(win::WM_KEYDOWN, win::VK_F2, 0);
    EXPECT_EQ(snapshots, before + 1);
    win::EnableWindow(form->Handle(), win::FALSE);
    display->Perform(win::WM_KEYDOWN, win::VK_F2, 0);
    win::EnableWindow(form->Handle(), win::TRUE);
    EXPECT_EQ(snapshots, before + 1) << "the form held by a modal window";
    vc->SetDisplay_FullScreen(false);
  }
  EXPECT_TRUE(vc->Stop());
}

// Full screen takes the keyboard so that Escape reaches the video; leaving
// it, by Escape or by the program, hands the keyboard back to the control
// that had it on the control's form, not to a window that stays on top
// (the program's hint window) nor to no window at all. A floating display
// that stays keeps it.
TEST_F(VcDisplay, LeavingFullScreenGivesTheKeyboardBackToTheControlsForm) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  auto* edit = new forms::TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(0, 250, 100, 24);
  // Shown first and on top of all: where the keyboard went before.
  forms::TForm onTop(nullptr);
  onTop.SetFormStyle(forms::fsStayOnTop);
  onTop.SetBounds(500, 500, 100, 40);
  onTop.Show();
  form->Show();
  form->SetFocus();
  edit->SetFocus();
  ASSERT_EQ(win::GetFocus(), edit->Handle());
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* display = e.Displays().Form(da_Main);
  ASSERT_NE(display, nullptr);

  struct Case {
    const char* name;
    bool floating;  // full screen from a window of its own, else from the control
    bool escape;    // left by Escape on the video, else by the property
  };
  for (const Case c : {Case{"embedded, Escape", false, true}, Case{"embedded, property", false, false},
                       Case{"floating, Escape", true, true}}) {
    SCOPED_TRACE(c.name);
    vc->SetDisplay_Embedded(!c.floating);
    vc->SetDisplay_FullScreen(true);
    ASSERT_FALSE(display->IsEmbedded());
    ASSERT_EQ(win::GetActiveWindow(), display->Handle());
    ASSERT_EQ(win::GetFocus(), display->Handle());
    if (c.escape)
      display->Perform(win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    else
      vc->SetDisplay_FullScreen(false);
    ASSERT_FALSE(vc->Display_FullScreen());
    if (c.floating) {
      EXPECT_EQ(win::GetActiveWindow(), display->Handle());
      // Back into the control: the form that held the keyboard goes away.
      vc->SetDisplay_Embedded(true);
      form->SetFocus();
    } else {
      EXPECT_EQ(win::GetActiveWindow(), form->Handle());
      EXPECT_EQ(win::GetFocus(), edit->Handle());
    }
  }
  EXPECT_TRUE(vc->Stop());
}

TEST_F(VcDisplay, FullScreenOnAnUnknownMonitorUsesTheScreenAndTheSecondMonitorItsOwnPlace) {
  std::vector<win::MonitorLayout> layout = {{{0, 0, 1024, 768}, {0, 0, 1024, 768}},
                                            {{1024, 0, 1824, 600}, {1024, 0, 1824, 600}}};
  win::SetMonitorLayout(layout);
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* form = e.Displays().Form(da_Main);
  ASSERT_NE(form, nullptr);
  struct Case {
    int32_t monitor;
    win::RECT expected;
  };
  vc->SetDisplay_FullScreen(true);
  for (const Case c : {Case{1, {1024, 0, 1824, 600}}, Case{12, {0, 0, 1024, 768}}, Case{0, {0, 0, 1024, 768}}}) {
    vc->SetDisplay_Monitor(c.monitor);
    const win::RECT r = WindowRect(form->Handle());
    EXPECT_EQ(r.left, c.expected.left) << c.monitor;
    EXPECT_EQ(r.right, c.expected.right) << c.monitor;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.monitor;
  }
}

TEST_F(VcDisplay, AutoSizeResizesTheControlToTheZoomedVideo) {
  TVidCap* vc = MakeControl();
  vc->SetBorderStyle(forms::bsSingle);
  TVcEngine& e = *vc->Engine();
  const int32_t border = e.Settings().Sel.BorderSize;
  EXPECT_GT(border, 0);
  e.SetVideoSize(720, 576);
  int resized = 0;
  vc->OnResizeVideo = [&](forms::TObject*, int32_t w, int32_t h) {
    ++resized;
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
  };
  // No preview runs and no display form exists: the control follows the
  // zoom as it is set.
  vc->SetPreviewZoomSize(50);
  EXPECT_EQ(e.Displays().Form(da_Main), nullptr);
  EXPECT_EQ(vc->Width(), 360 + border);
  EXPECT_EQ(vc->Height(), 288 + border);
  EXPECT_EQ(e.Displays().Runtime(0).AreaWidth, 360);
  EXPECT_GE(resized, 1);
  // A control that fills its parent keeps its size.
  vc->SetAlign(forms::alClient);
  const int32_t width = vc->Width();
  vc->SetPreviewZoomSize(100);
  EXPECT_EQ(vc->Width(), width);
}

TEST_F(VcDisplay, ZoomChangedDuringAPreviewPlacesTheWindowsAtOnce) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  ASSERT_TRUE(vc->StartPreview());
  const TDisplayAttachment& main = e.Attachments()[da_Main];
  ASSERT_NE(main.RendererHandle, nullptr);
  ASSERT_GT(e.VideoWidth(), 0);
  int resized = 0;
  vc->OnResizeVideo = [&](forms::TObject*, int32_t, int32_t) { ++resized; };
  struct Case {
    int32_t zoom;      // what is set
    int32_t expected;  // the zoom then in force
    bool laidOut;
  };
  for (const Case c : {Case{50, 50, true}, Case{50, 50, false}, Case{0, 50, false}, Case{-20, 50, false},
                       Case{150, 150, true}, Case{100, 100, true}}) {
    SCOPED_TRACE(c.zoom);
    const int before = resized;
    vc->SetPreviewZoomSize(c.zoom);
    EXPECT_EQ(vc->PreviewZoomSize(), c.expected);
    EXPECT_EQ(resized > before, c.laidOut) << "an unchanged or refused zoom leaves the layout alone";
    int32_t w = 0, h = 0;
    ZoomVideoSize(e.VideoWidth(), e.VideoHeight(), c.expected, w, h);
    // Embedded with automatic size: the control takes the zoomed size and
    // the renderer's window fills it.
    EXPECT_EQ(vc->Width(), w);
    EXPECT_EQ(vc->Height(), h);
    EXPECT_EQ(ChildRect(main.RendererHandle), (TVideoRect{0, 0, w, h}));
  }
  // A floating window with automatic size is resized as well.
  vc->SetDisplay_Embedded(false);
  vc->SetPreviewZoomSize(50);
  const win::RECT r = WindowRect(e.Displays().Form(da_Main)->Handle());
  int32_t w = 0, h = 0;
  ZoomVideoSize(e.VideoWidth(), e.VideoHeight(), 50, w, h);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
}

TEST_F(VcDisplay, BackgroundColourReachesTheDisplayFormsThatExist) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  // Set before any form exists: kept for the forms made later.
  vc->SetBackgroundColor(0x00FF00);
  EXPECT_EQ(vc->BackgroundColor(), 0x00FF00);
  // The main window floats at a square size, so the 4:3 video leaves bars
  // of the form's background above and below it; the dual one is shown too.
  vc->SetDisplay_AutoSize(false);
  vc->SetDisplay_Width(400);
  vc->SetDisplay_Height(400);
  vc->SetDisplay_Left(30);
  vc->SetDisplay_Top(40);
  vc->SetDisplay_Embedded(false);
  vc->SetDualDisplay_Active(true);
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* mainForm = e.Displays().Form(da_Main);
  TDisplayForm* dualForm = e.Displays().Form(da_Second);
  ASSERT_NE(mainForm, nullptr);
  ASSERT_NE(dualForm, nullptr);
  ASSERT_EQ(e.Displays().Form(da_VideoPort), nullptr);
  const TVideoRect video = FitVideoRect(400, 400, e.VideoWidth(), e.VideoHeight(), true);
  ASSERT_GT(video.Top, 2) << "no bar to read the background from";
  auto barPixel = [&] {
    win::UpdateWindow(mainForm->Handle());
    forms::Application->ProcessMessages();
    auto shot = win::CaptureWindow(mainForm->Handle());
    return shot ? shot->Pixel(200, video.Top / 2) & 0xFFFFFF : 0xDEADu;
  };
  EXPECT_EQ(barPixel(), 0x00FF00u);

  // Changed while both forms show: both take it at once, and the window
  // shows it; no form is made for the video port.
  vc->SetBackgroundColor(0x0000FF);  // red: blue, green, red from the top byte down
  EXPECT_EQ(mainForm->Color(), 0x0000FF);
  EXPECT_EQ(dualForm->Color(), 0x0000FF);
  EXPECT_EQ(e.Displays().Form(da_VideoPort), nullptr);
  EXPECT_EQ(barPixel(), 0xFF0000u) << "red, as the window's pixels spell it";
}

TEST_F(VcDisplay, MouseOnTheDisplayFormReachesTheControlInFormCoordinatesWhenNotTranslated) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  vc->SetTranslateMouseCoordinates(false);
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* form = e.Displays().Form(da_Main);
  ASSERT_NE(form, nullptr);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> downs;
  vc->OnMouseDown = [&](forms::TObject* sender, int32_t window, forms::TMouseButton, forms::TShiftState, int32_t x,
                        int32_t y) {
    EXPECT_EQ(sender, vc);
    downs.emplace_back(window, x, y);
  };
  form->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(11, 21));
  form->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(11, 21));
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0], std::make_tuple(0, 10, 20));

  // A floating window that the mouse moves starts a drag instead, and
  // follows the pointer.
  vc->SetDisplay_AutoSize(false);
  vc->SetDisplay_Left(100);
  vc->SetDisplay_Top(100);
  vc->SetDisplay_Embedded(false);
  ASSERT_EQ(form->Left(), 100);
  downs.clear();
  win::SetCursorPos(105, 105);
  form->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(5, 5));
  EXPECT_TRUE(downs.empty());
  EXPECT_EQ(e.Displays().Runtime(0).DragAnchor.x, 104);
  win::SetCursorPos(135, 125);
  form->Perform(win::WM_MOUSEMOVE, win::MK_LBUTTON, win::MAKELPARAM(5, 5));
  EXPECT_EQ(form->Left(), 130);
  EXPECT_EQ(form->Top(), 120);
  EXPECT_EQ(vc->Display_Left(), 130);
  EXPECT_EQ(vc->Display_Top(), 120);
  form->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(5, 5));
  EXPECT_EQ(e.Displays().Runtime(0).DragAnchor.x, -1);
}

TEST_F(VcDisplay, TranslatedMouseReportsVideoPixelsAndNothingOutsideTheVideo) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  vc->SetDisplay_AutoSize(false);
  ASSERT_TRUE(vc->StartPreview());
  TDisplayForm* form = e.Displays().Form(da_Main);
  ASSERT_NE(form, nullptr);
  const TDisplayAttachment& main = e.Attachments()[da_Main];
  ASSERT_NE(main.RendererHandle, nullptr);
  const TVideoRect rect = form->VideoRect;
  ASSERT_GT(rect.Width, 0);
  std::vector<std::pair<int32_t, int32_t>> moves;
  vc->OnMouseMove = [&](forms::TObject*, int32_t, forms::TShiftState, int32_t x, int32_t y) {
    moves.emplace_back(x, y);
  };
  // The pointer is read from the screen, in the renderer window's terms.
  win::POINT origin{0, 0};
  win::ClientToScreen(main.RendererHandle, &origin);
  win::SetCursorPos(origin.x + rect.Width / 2, origin.y + rect.Height / 2);
  form->Perform(win::WM_MOUSEMOVE, 0, 0);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NEAR(moves[0].first, e.VideoWidth() / 2, 1);
  EXPECT_NEAR(moves[0].second, e.VideoHeight() / 2, 1);
  win::SetCursorPos(origin.x + rect.Width + 5, origin.y + 1);
  form->Perform(win::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(moves.size(), 1u) << "outside the video nothing is reported";
}

// A graph paused with the mixing renderer asks its windows for a paint at
// every cycle: a photo shown in the browser stays that way for minutes. The
// paint is asked, not the window damaged: a damaged window is drawn again
// and its pixels pushed to the screen at every cycle, which cost several
// per cent of a core while nothing changed.
TEST_F(VcDisplay, APausedPictureIsAskedForAPaintWithoutBeingDamaged) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  // Shown on the screen: a hidden window takes no damage.
  form->SetBounds(0, 0, 500, 300);
  form->Show();
  ASSERT_TRUE(vc->StartPreview());
  const TDisplayAttachment& main = e.Attachments()[da_Main];
  ASSERT_NE(main.RendererHandle, nullptr);
  ASSERT_TRUE(win::IsWindowVisible(main.RendererHandle));
  scheduler->Pump(2);
  win::UpdateWindow(main.RendererHandle);
  win::POINT middle{ChildRect(main.RendererHandle).Width / 2, ChildRect(main.RendererHandle).Height / 2};
  win::ClientToScreen(main.RendererHandle, &middle);
  const win::COLORREF shown = win::GetScreenPixel(middle.x, middle.y);
  e.StageLatchedForTest().VideoRenderer = vr_VMR7;
  ASSERT_TRUE(e.SetGraphState(gs_Paused, "photo"));
  ASSERT_TRUE(e.PausedWithVMR7());
  win::UpdateWindow(main.RendererHandle);
  for (int cycle = 0; cycle < 3; ++cycle) {
    e.PeriodicWork();
    EXPECT_FALSE(win::GetUpdateRect(main.RendererHandle, nullptr, win::FALSE)) << "cycle " << cycle;
    win::MSG m{};
    ASSERT_TRUE(win::PeekMessageA(&m, main.RendererHandle, win::WM_PAINT, win::WM_PAINT, win::PM_REMOVE))
        << "no paint asked at cycle " << cycle;
    win::DispatchMessageA(&m);
    EXPECT_EQ(win::GetScreenPixel(middle.x, middle.y), shown);
  }
  vc->Stop();
}

TEST_F(VcDisplay, BothWindowsActiveGiveASecondRendererInTheDualWindow) {
  TVidCap* vc = PreviewControl();
  TVcEngine& e = *vc->Engine();
  vc->SetDualDisplay_Active(true);
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_NE(e.Attachments()[da_Second].Renderer, nullptr);
  EXPECT_EQ(e.Attachments()[da_Main].Window, 0);
  EXPECT_EQ(e.Attachments()[da_Second].Window, 1);
  TDisplayForm* dual = e.Displays().Form(da_Second);
  ASSERT_NE(dual, nullptr);
  // The dual window floats at its own place, with the video's size.
  EXPECT_FALSE(dual->IsEmbedded());
  EXPECT_TRUE(dual->Visible());
  EXPECT_EQ(dual->Left(), 400);
  EXPECT_EQ(dual->Width(), e.VideoWidth());
  // Both renderers draw the camera's frames.
  scheduler->Pump(2);
  for (int32_t which : {da_Main, da_Second})
    EXPECT_GT(std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[which].Renderer)->FramesDrawn(), 0) << which;
  // Switching the dual window off hides it.
  vc->SetDualDisplay_Active(false);
  EXPECT_FALSE(dual->Visible());

  // Colour keying and a second display exclude each other.
  vc->Stop();
  vc->SetDualDisplay_Active(true);
  vc->SetColorKeyEnabled(true);
  log.clear();
  EXPECT_FALSE(e.Displays().DualDisplayAllowed());
  EXPECT_EQ(log.back().msg, "window transparency incompatible with dual display");
}

constexpr const char* kTransparencyFailed =
    "window transparency failed, try FrameGrabber = fg_Disabled or FrameGrabber = fg_CaptureStream";

TEST_F(VcDisplay, ColourKeyIsSetOnTheOverlayMixerAndAnnounced) {
  TVidCap* vc = PreviewControl();
  vc->SetColorKeyEnabled(true);
  std::vector<forms::TColor> keys;
  vc->OnColorKeyChange = [&](forms::TObject*, forms::TColor key) { keys.push_back(key); };
  ASSERT_TRUE(vc->StartPreview());
  TVcEngine& e = *vc->Engine();
  // The mixer went in ahead of the renderer, and nothing failed.
  EXPECT_FALSE(Logged(kTransparencyFailed));
  std::shared_ptr<mg::OverlayMixer> mixer;
  for (const auto& f : e.Graph().FilterGraph->Filters())
    if (auto m = std::dynamic_pointer_cast<mg::OverlayMixer>(f)) mixer = m;
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->Name(), "ov mix");
  auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr);
  // The renderer lies down the mixer's line (behind a converter for a
  // stream it cannot show as it is).
  std::shared_ptr<mg::Pin> next = mixer->Output()->ConnectedTo();
  for (int hops = 0; next && next != renderer->Input() && hops < 3; ++hops) {
    std::shared_ptr<mg::Pin> onward;
    for (const auto& p : next->Owner()->Pins())
      if (p->Direction() == mg::PINDIR_OUTPUT && p->IsConnected()) onward = p->ConnectedTo();
    next = onward;
  }
  EXPECT_EQ(next, renderer->Input());
  // The engine holds the mixer's input as its overlay.
  ASSERT_NE(e.Graph().OverlayInterface, nullptr);
  EXPECT_EQ(e.Graph().OverlayInterface, mg::QueryInterface<mg::IOverlay>(mixer->Input()));
  mg::COLORKEY key;
  ASSERT_EQ(e.Graph().OverlayInterface->GetColorKey(&key), mg::S_OK);
  EXPECT_EQ(key.KeyType, 3u);
  EXPECT_EQ(key.LowColorValue, win::RGB(255, 0, 255));
  EXPECT_EQ(keys, (std::vector<forms::TColor>{static_cast<forms::TColor>(win::RGB(255, 0, 255))}));
  // The renderer whose window the key applies to has it too.
  mg::COLORKEY shown;
  ASSERT_EQ(renderer->GetColorKey(&shown), mg::S_OK);
  EXPECT_EQ(shown.LowColorValue, key.LowColorValue);
  // The preview runs through the mixer.
  scheduler->Pump(2);
  EXPECT_GT(mixer->Samples(), 0);
  EXPECT_GT(renderer->FramesDrawn(), 0);
  // Set once: a later check leaves it and says nothing.
  e.Displays().CheckColorKey();
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(VcDisplay, TransparencyFailureIsToldOnlyWhenTheMixerCannotGoIn) {
  // A system without the mixer's class: the step that makes it fails.
  mg::FilterRegistration mixerClass;
  ASSERT_TRUE(mg::ClassFactory::Find(mg::CLSID_OverlayMixer, &mixerClass));
  mg::ClassFactory::Unregister(mg::CLSID_OverlayMixer);
  struct Restore {
    mg::FilterRegistration reg;
    ~Restore() { mg::ClassFactory::Register(reg); }
  } restore{mixerClass};
  TVidCap* vc = PreviewControl();
  vc->SetColorKeyEnabled(true);
  std::vector<forms::TColor> keys;
  vc->OnColorKeyChange = [&](forms::TObject*, forms::TColor key) { keys.push_back(key); };
  ASSERT_TRUE(vc->StartPreview());
  TVcEngine& e = *vc->Engine();
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(), [](const captest::LogEntry& l) { return l.msg == kTransparencyFailed; }),
      1);
  EXPECT_EQ(e.Graph().OverlayInterface, nullptr);
  // The video still shows, and the key is set on the renderer's own overlay.
  auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
  ASSERT_NE(renderer, nullptr);
  mg::COLORKEY key;
  ASSERT_EQ(renderer->GetColorKey(&key), mg::S_OK);
  EXPECT_EQ(keys.size(), 1u);
  scheduler->Pump(2);
  EXPECT_GT(renderer->FramesDrawn(), 0);
}

}  // namespace

namespace {

// A mixer that goes into the graph but cannot serve goes out again: a
// driver whose mixer offers no overlay (a plain tee stands in for it, made
// under the mixer's class) and one that has no output for the picture (a
// null renderer). The failure is told once, no "ov mix" stays behind, the
// engine holds no overlay, and the camera's picture still shows.
TEST_F(VcDisplay, AMixerThatCannotServeIsTakenOutAgain) {
  mg::FilterRegistration mixerClass;
  ASSERT_TRUE(mg::ClassFactory::Find(mg::CLSID_OverlayMixer, &mixerClass));
  struct Restore {
    mg::FilterRegistration reg;
    ~Restore() { mg::ClassFactory::Register(reg); }
  } restore{mixerClass};
  for (const auto& [what, standIn] :
       {std::pair{"no overlay", mg::CLSID_InfTee}, std::pair{"no output", mg::CLSID_NullRenderer}}) {
    SCOPED_TRACE(what);
    mg::FilterRegistration reg;
    ASSERT_TRUE(mg::ClassFactory::Find(standIn, &reg));
    reg.clsid = mg::CLSID_OverlayMixer;
    mg::ClassFactory::Register(reg);
    log.clear();
    TVidCap* vc = PreviewControl();
    vc->SetColorKeyEnabled(true);
    const bool started = vc->StartPreview();
    TVcEngine& e = *vc->Engine();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const captest::LogEntry& l) { return l.msg == kTransparencyFailed; }),
        1);
    EXPECT_EQ(e.Graph().OverlayInterface, nullptr);
    for (const auto& f :
         e.Graph().FilterGraph ? e.Graph().FilterGraph->Filters() : std::vector<std::shared_ptr<mg::BaseFilter>>{}) {
      EXPECT_NE(f->Name(), "ov mix") << "left in the graph";
    }
    EXPECT_TRUE(started) << "the picture shows without the key";
    if (!started) {
      delete vc;
      continue;
    }
    auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments()[da_Main].Renderer);
    ASSERT_NE(renderer, nullptr);
    scheduler->Pump(2);
    EXPECT_GT(renderer->FramesDrawn(), 0);
    vc->Stop();
    delete vc;
  }
}

}  // namespace
