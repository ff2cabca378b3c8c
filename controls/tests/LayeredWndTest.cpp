// The layered window: a PNG with alpha scaled into the premultiplied
// surface (checked against ImageMagick's resize and premultiplication), a
// missing file, whole-window opacity, surfaces that follow the window's
// size, a second picture replacing the first, dragging, and the helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controls/layered/LayeredUtils.h"
#include "controls/layered/LayeredWnd.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/forms/tests/GraphicsTestUtil.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Api.h"

using namespace controls;
using forms::testutil::ScratchDir;
using forms::testutil::Shell;
using formstest::FormsFixture;

namespace {

// Reads in binary mode so no byte is translated. A file that cannot be opened gives an empty
// vector, not an error, so callers check the size before they index into it.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// These four split a pixel laid out as 0xAARRGGBB: 0xFF336699 gives 255, 0x33, 0x66 and 0x99. A
// COLORREF from the screen keeps red in its low byte instead, so they must not be used on one.
int A(uint32_t p) { return p >> 24; }
int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }

// Tests reach the composed picture in two ways: MemPixel reads the form's own surface with its
// alpha, GetScreenPixel reads what the desktop ends up showing.
class LayeredTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  }
  // 600 x 300: red to blue across, opaque at the top fading to 30 % at the
  // bottom.
  std::string Picture() {
    // The 300x600 gradient runs from blue at the top to red at the bottom. Turned 90 degrees
    // clockwise it is 600x300 with red on the left. The second gradient has its alpha turned off,
    // so CopyOpacity takes its brightness as the opacity.
    const std::string path = dir / "splash.png";
    EXPECT_TRUE(
        Shell("convert -size 300x600 gradient:blue-red -rotate 90 \\( -size 600x300 gradient:white-gray30 \\) "
              "-alpha off -compose CopyOpacity -composite PNG32:" +
              path));
    return path;
  }
  // A w x h picture, opaque `colour` on one half (left or right), clear on
  // the other.
  std::string Half(const std::string& name, const char* colour, bool left, int w = 60, int h = 40) {
    const std::string path = dir / name;
    // ImageMagick's rectangle includes both corners, hence the - 1. With w = 60 the left half
    // covers columns 0 to 29 and the right half 30 to 59, so the halves never overlap.
    const int x0 = left ? 0 : w / 2, x1 = left ? w / 2 - 1 : w - 1;
    EXPECT_TRUE(Shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:none -fill '" + colour +
                      "' -draw 'rectangle " + std::to_string(x0) + ",0 " + std::to_string(x1) + "," +
                      std::to_string(h - 1) + "' PNG32:" + path));
    return path;
  }
  // The form is placed at (40, 30) but not shown. Screen checks therefore add 40 and 30 to a point
  // of the form.
  TfrmLayered* MakeForm(int w, int h) {
    auto* f = new TfrmLayered(nullptr);
    f->SetBounds(40, 30, w, h);
    return f;
  }
  ScratchDir dir;
};

TEST_F(LayeredTest, PictureIsScaledIntoThePremultipliedSurface) {
  const std::string pic = Picture();
  const std::string raw = dir / "want.raw";
  // The '!' forces the exact size although the shape differs from 600x300. The raw output has no
  // header and holds four bytes a pixel, R, G, B, A, with colours not yet multiplied by alpha.
  ASSERT_TRUE(Shell("convert " + pic + " -filter Triangle -resize '496x193!' -depth 8 rgba:" + raw));
  const std::vector<uint8_t> want = ReadFile(raw);
  // Guards the indexing below: 496 x 193 x 4 is 382912 bytes, and a failed read would leave none.
  ASSERT_EQ(want.size(), 496u * 193u * 4u);

  TfrmLayered* f = MakeForm(496, 193);
  f->SetBackgroundImage(pic);
  EXPECT_EQ(f->BackgroundImage(), pic);
  f->Show();
  f->Repaint();
  ASSERT_EQ(f->SurfaceWidth(), 496);
  ASSERT_EQ(f->SurfaceHeight(), 193);
  int worst = 0;
  for (int y = 0; y < 193; ++y)
    for (int x = 0; x < 496; ++x) {
      // Rows follow each other without padding, so pixel (2, 1) starts at byte (496 + 2) * 4 =
      // 1992.
      const uint8_t* w = &want[(static_cast<size_t>(y) * 496 + static_cast<size_t>(x)) * 4];
      const int a = w[3];
      // Brings the straight colour into the premultiplied form the surface keeps: 200 at alpha 128
      // becomes 200 * 128 / 255, rounded to 100. Alpha itself is compared as it is.
      auto pre = [a](int c) { return static_cast<int>(std::lround(c * a / 255.0)); };
      const uint32_t got = f->MemPixel(x, y);
      for (int d : {std::abs(A(got) - a), std::abs(R(got) - pre(w[0])), std::abs(G(got) - pre(w[1])),
                    std::abs(B(got) - pre(w[2]))})
        worst = std::max(worst, d);
      // Two different scalers and their rounding may disagree slightly, so 3 steps in a channel
      // are allowed. The assertion ends the test at the first pixel beyond that.
      ASSERT_LE(worst, 3) << "pixel " << x << ',' << y;
    }
  // The screen shows it over the desktop too: the top row is opaque.
  const uint32_t top = f->MemPixel(10, 0);
  // Row 0 of the form is screen row 30. Being opaque, it hides the desktop, so the surface's
  // colour can be compared directly. Red is the low byte here and blue the third.
  const win::COLORREF shown = win::GetScreenPixel(40 + 10, 30);
  EXPECT_EQ(A(top), 255);
  EXPECT_NEAR(static_cast<int>(shown & 0xFF), R(top), 1);
  EXPECT_NEAR(static_cast<int>((shown >> 16) & 0xFF), B(top), 1);
}

TEST_F(LayeredTest, MissingFileLeavesTheWindowClear) {
  TfrmLayered* f = MakeForm(120, 80);
  // Taken before the form is shown, so it holds the bare desktop to compare with afterwards.
  const win::COLORREF desktop = win::GetScreenPixel(40 + 60, 30 + 40);
  f->SetBackgroundImage(dir / "nothing-here.png");
  f->Show();
  f->Repaint();
  for (int y = 0; y < 80; y += 7)
    for (int x = 0; x < 120; x += 7) ASSERT_EQ(f->MemPixel(x, y), 0u) << x << ',' << y;
  // Alpha 0 everywhere must let the desktop through unchanged, not paint a black rectangle.
  EXPECT_EQ(win::GetScreenPixel(40 + 60, 30 + 40), desktop);
  // A good picture after a missing one shows.
  f->SetBackgroundImage(Half("left.png", "#00FF00", true, 120, 80));
  f->Repaint();
  EXPECT_EQ(f->MemPixel(10, 10), 0xFF00FF00u);
}

TEST_F(LayeredTest, SecondPictureReplacesTheFirst) {
  TfrmLayered* f = MakeForm(60, 40);
  f->SetBackgroundImage(Half("a.png", "#FF0000", true));
  f->Repaint();
  ASSERT_EQ(f->MemPixel(5, 5), 0xFFFF0000u);
  f->SetBackgroundImage(Half("b.png", "#0000FF", false));
  f->Repaint();
  // The second picture is clear on its left half. Blending it over the first would leave the red
  // there, so the old pixels have to be cleared before it is drawn.
  EXPECT_EQ(f->MemPixel(5, 5), 0u) << "the old picture must not show through";
  EXPECT_EQ(f->MemPixel(50, 5), 0xFF0000FFu);
}

// With nothing drawn over it the background itself goes to the window;
// the composing surface still holds it whenever it is asked for, so a
// child drawing into it later finds the picture around its own area.
TEST_F(LayeredTest, TheComposingSurfaceHoldsTheBackgroundWhenAskedForAfterAPlainComposition) {
  TfrmLayered* f = MakeForm(60, 40);
  f->SetBackgroundImage(Half("a.png", "#FF0000", true));
  f->Show();
  f->Repaint();
  EXPECT_EQ(f->MemPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(win::GetScreenPixel(40 + 5, 30 + 5), win::RGB(255, 0, 0));
  // Asking for the DC is the step under test: the composition before it had no child to draw, and
  // the surface must still hold the picture when it is handed out.
  const win::HDC mem = f->MemDC();
  EXPECT_EQ(win::GetPixel(mem, 5, 5), win::RGB(255, 0, 0));
  EXPECT_EQ(win::GetPixel(mem, 25, 35), win::RGB(255, 0, 0));
  // GetPixel carries no alpha, so a clear premultiplied pixel reads as black.
  EXPECT_EQ(win::GetPixel(mem, 50, 5), win::RGB(0, 0, 0));
  // Drawn into and pushed as a child does, the surface shows both.
  const win::Gdiplus::SolidBrush blue(win::Gdiplus::Color(0xFF0000FFu));
  // Covers columns 40 to 44 and rows 10 to 14, inside the picture's clear half, so blue at (42,
  // 12) can come only from this call.
  f->MemGraphics()->FillRectangle(&blue, 40, 10, 5, 5);
  const win::SIZE size{60, 40};
  const win::POINT from{0, 0};
  // A constant alpha of 255 leaves the blending to each pixel's own alpha, which AC_SRC_ALPHA
  // expects to be premultiplied already.
  const win::BLENDFUNCTION blend{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
  // The null position leaves the window where it is. Only the content is replaced, as the screen
  // checks at (40, 30) rely on.
  win::UpdateLayeredWindow(f->Handle(), nullptr, nullptr, &size, f->MemDC(), &from, 0, &blend, win::ULW_ALPHA);
  EXPECT_EQ(f->MemPixel(42, 12), 0xFF0000FFu);
  EXPECT_EQ(f->MemPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(win::GetScreenPixel(40 + 5, 30 + 5), win::RGB(255, 0, 0));
  EXPECT_EQ(win::GetScreenPixel(40 + 42, 30 + 12), win::RGB(0, 0, 255));
  // The next plain composition goes back to the background alone.
  f->Repaint();
  // The blue was drawn on the composing surface alone, so a fresh composition drops it. Asking for
  // the DC again must not bring it back.
  EXPECT_EQ(f->MemPixel(42, 12), 0u);
  EXPECT_EQ(win::GetPixel(f->MemDC(), 42, 12), win::RGB(0, 0, 0));
}

TEST_F(LayeredTest, SurfacesFollowTheWindowSize) {
  TfrmLayered* f = MakeForm(60, 40);
  f->SetBackgroundImage(Half("a.png", "#FF0000", false));
  f->Show();
  f->Repaint();
  f->SetBounds(40, 30, 100, 50);
  f->Repaint();
  EXPECT_EQ(f->SurfaceWidth(), 100);
  EXPECT_EQ(f->SurfaceHeight(), 50);
  // The picture is drawn again at the new size.
  EXPECT_EQ(f->MemPixel(99, 49), 0xFFFF0000u);
  // At the old width column 40 was in the red half, which began at 30. At width 100 that half
  // begins at 50, so a clear pixel here shows the picture was scaled anew, not kept or padded.
  EXPECT_EQ(f->MemPixel(40, 10), 0u);
  EXPECT_EQ(win::GetScreenPixel(40 + 99, 30 + 49), win::RGB(255, 0, 0));
}

TEST_F(LayeredTest, AFormOfOneSizeMakesItsSurfacesOnceAtThatSize) {
  auto* f = new TfrmLayered(nullptr, 496, 193);
  // Its window is made in the constructor, with the surfaces at its size.
  ASSERT_NE(f->MemGraphics(), nullptr);
  EXPECT_EQ(f->SurfaceWidth(), 496);
  EXPECT_EQ(f->SurfaceHeight(), 193);
  // The same size given again (as the splash does) keeps them.
  const auto* graphics = f->MemGraphics();
  // The graphics pointer and the DC are kept as identities: if the same size made the surfaces
  // again, anything holding them would be left with stale ones.
  const win::HDC background = f->BackgroundDC();
  f->SetBounds(40, 30, 496, 193);
  EXPECT_EQ(f->MemGraphics(), graphics);
  EXPECT_EQ(f->BackgroundDC(), background);
  f->SetBackgroundImage(Half("a.png", "#FF0000", true, 496, 193));
  f->Show();
  f->Repaint();
  EXPECT_EQ(f->MemPixel(10, 10), 0xFFFF0000u);
  // The picture has the form's exact size, so its clear half begins at column 248.
  EXPECT_EQ(f->MemPixel(400, 10), 0u);
}

TEST_F(LayeredTest, BlendAlphaTakesEffectAtTheNextRepaint) {
  TfrmLayered* f = MakeForm(60, 40);
  f->SetBackgroundImage(Half("a.png", "#FFFFFF", true));
  f->Show();
  f->Repaint();
  // Column 50 is in the clear half, so this is the desktop seen through the window. It stands for
  // what lies behind column 5 too, which needs a desktop of one colour across the form.
  const win::COLORREF behind = win::GetScreenPixel(40 + 50, 30 + 5);
  ASSERT_EQ(win::GetScreenPixel(40 + 5, 30 + 5), win::RGB(255, 255, 255));
  f->SetBlendAlpha(128);
  EXPECT_EQ(f->BlendAlpha(), 128);
  EXPECT_EQ(win::GetScreenPixel(40 + 5, 30 + 5), win::RGB(255, 255, 255)) << "not before the repaint";
  f->Repaint();
  const win::COLORREF half = win::GetScreenPixel(40 + 5, 30 + 5);
  // White at 128 of 255 adds 128, and the desktop keeps the other 127 parts: a background of 100
  // gives 128 + 49 = 177. The tolerance of 2 takes up rounding.
  const int want = 128 + (behind & 0xFF) * 127 / 255;
  EXPECT_NEAR(static_cast<int>(half & 0xFF), want, 2);
}

TEST_F(LayeredTest, WindowIsLayeredAndBorderless) {
  TfrmLayered* f = MakeForm(60, 40);
  const win::HWND h = f->Handle();
  EXPECT_TRUE(win::GetWindowLongA(h, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
  // WS_CAPTION is made of two border bits, so a zero result means neither is set.
  EXPECT_FALSE(win::GetWindowLongA(h, win::GWL_STYLE) & win::WS_CAPTION);
  EXPECT_FALSE(win::GetWindowLongA(h, win::GWL_STYLE) & win::WS_THICKFRAME);
  EXPECT_EQ(f->KeyColor(), 0x00FF00FFu);
}

TEST_F(LayeredTest, WithoutSurfacesNothingComposesAndSettersOnlyStore) {
  auto* f = new TfrmLayered(nullptr);
  f->SetBounds(40, 30, 0, 0);
  f->SetTextQuality(TextQuality_AntiAlias);
  f->SetBackgroundImage(Half("a.png", "#FF0000", true));
  f->Repaint();
  // A form without area has no graphics, so code that draws must be ready for null. Reading a
  // pixel then gives 0.
  EXPECT_EQ(f->MemGraphics(), nullptr);
  EXPECT_EQ(f->TextQuality(), TextQuality_AntiAlias);
  EXPECT_EQ(f->MemPixel(0, 0), 0u);
  // Given a size, the form makes its surfaces and shows the picture.
  f->SetBounds(40, 30, 60, 40);
  f->Repaint();
  ASSERT_NE(f->MemGraphics(), nullptr);
  EXPECT_EQ(f->MemGraphics()->GetTextRenderingHint(), win::Gdiplus::TextRenderingHintAntiAlias);
  EXPECT_EQ(f->MemPixel(5, 5), 0xFFFF0000u);
}

TEST_F(LayeredTest, TextQualityReadsDefaultButDrawsAntiAliased) {
  TfrmLayered* f = MakeForm(60, 40);
  EXPECT_EQ(f->TextQuality(), TextQuality_SystemDefault);
  ASSERT_NE(f->MemGraphics(), nullptr);
  // Until a quality is set, the property and the drawing differ on purpose: it reads SystemDefault
  // while the graphics use AntiAlias. Setting SystemDefault explicitly, further down, does reach
  // the graphics.
  EXPECT_EQ(f->MemGraphics()->GetTextRenderingHint(), win::Gdiplus::TextRenderingHintAntiAlias);
  f->SetTextQuality(TextQuality_ClearTypeGridFit);
  EXPECT_EQ(f->MemGraphics()->GetTextRenderingHint(), win::Gdiplus::TextRenderingHintClearTypeGridFit);
  f->SetTextQuality(TextQuality_SystemDefault);
  EXPECT_EQ(f->MemGraphics()->GetTextRenderingHint(), win::Gdiplus::TextRenderingHintSystemDefault);
  f->SetTextQuality(static_cast<TTextQuality>(9));
  EXPECT_EQ(f->MemGraphics()->GetTextRenderingHint(), win::Gdiplus::TextRenderingHintSystemDefault);
}

TEST_F(LayeredTest, AnyButtonStartsAMove) {
  TfrmLayered* f = MakeForm(60, 40);
  f->SetBackgroundImage(Half("a.png", "#FFFFFF", true));
  f->Show();
  f->Repaint();
  Pump();
  std::vector<win::WPARAM> commands;
  auto inner = f->WindowProc;
  // The wrapper records each system command and passes every message on, so the form still moves.
  // It holds a reference to the local vector, which is why the old handler is put back at the end.
  f->WindowProc = [inner, &commands](forms::TMessage& m) {
    if (m.Msg == win::WM_SYSCOMMAND) commands.push_back(m.WParam);
    inner(m);
  };
  // Point (10, 10) is on the opaque half. A layered window gets no mouse input where its pixels
  // are fully clear, so a click on the right half would miss it.
  win::InjectClick(40 + 10, 30 + 10, 1);
  Pump();
  ASSERT_EQ(commands, std::vector<win::WPARAM>{0xF012});
  // The move follows the mouse until the button that started it comes up.
  struct Drag {
    int button, dx, dy;
  };
  int left = 40, top = 30;
  for (const Drag d : {Drag{0, 30, 20}, Drag{1, -10, 5}}) {
    SCOPED_TRACE(d.button);
    win::InjectMouseMove(left + 10, top + 10);
    win::InjectMouseButton(d.button, true);
    win::InjectMouseMove(left + 10 + d.dx, top + 10 + d.dy);
    // Press, move and release are all injected before Pump, so the release is already there to end
    // the move.
    win::InjectMouseButton(d.button, false);
    Pump();
    // The second drag starts from where the first ended: (40, 30) goes to (70, 50), then to (60,
    // 55).
    left += d.dx;
    top += d.dy;
    EXPECT_EQ(f->Left(), left);
    EXPECT_EQ(f->Top(), top);
  }
  f->WindowProc = inner;
}

// Draws a square through its form's graphics; other children are ignored.
class Square : public forms::TGraphicControl, public ILayeredChild {
public:
  using TGraphicControl::TGraphicControl;
  // Must come before PaintLayered, which uses the form without a null check. The square only keeps
  // the pointer and does not own the form.
  void SetLayeredParent(TfrmLayered* form) override { parent = form; }
  void PaintLayered() override {
    ++paints;
    const win::Gdiplus::SolidBrush brush(win::Gdiplus::Color(ColorWithAlpha(colour, 255)));
    // The square is a direct child, so its own bounds are already surface coordinates.
    parent->MemGraphics()->FillRectangle(&brush, Left(), Top(), Width(), Height());
  }
  TfrmLayered* parent = nullptr;
  forms::TColor colour = forms::clBlue;
  int paints = 0;
};

TEST_F(LayeredTest, ChildrenDrawOverTheBackgroundAtEachComposition) {
  TfrmLayered* f = MakeForm(60, 40);
  auto* sq = new Square(f);
  sq->SetParent(f);
  sq->SetBounds(10, 10, 5, 5);
  auto* plain = new forms::TPanel(f);
  plain->SetParent(f);
  plain->SetBounds(40, 10, 5, 5);
  // Without a picture the surface is not cleared: an old square stays.
  f->Repaint();
  // Nothing in the test sets this; the composition names the form to the child before painting it.
  ASSERT_EQ(sq->parent, f);
  EXPECT_EQ(f->MemPixel(12, 12), 0xFF0000FFu);
  EXPECT_EQ(f->MemPixel(42, 12), 0u) << "an ordinary child draws nothing here";
  sq->SetLeft(20);
  f->Repaint();
  EXPECT_EQ(f->MemPixel(12, 12), 0xFF0000FFu);
  // With a picture each composition starts from it.
  f->SetBackgroundImage(Half("a.png", "#FF0000", true));
  f->Repaint();
  // Columns 12 and 22 both lie in the red half, so the old square is gone because the picture was
  // laid down first, and the new one shows because children are drawn after it.
  EXPECT_EQ(f->MemPixel(12, 12), 0xFFFF0000u);
  EXPECT_EQ(f->MemPixel(22, 12), 0xFF0000FFu);
  // One paint for each of the three repaints: neither moving the square nor setting the picture
  // painted it.
  EXPECT_EQ(sq->paints, 3);
}

TEST(LayeredUtils, ColorWithAlphaIgnoresTheTopByte) {
  // A TColor has red in its low byte and the result has it in the third, so the two outer colour
  // bytes change places: 0x123456 becomes 0x563412.
  EXPECT_EQ(ColorWithAlpha(0x000000FF, 255), 0xFFFF0000u);
  // A system colour is not looked up: its marker byte is dropped and the low byte 8 is simply
  // taken as red.
  EXPECT_EQ(ColorWithAlpha(forms::clWindowText, 128), 0x80080000u);
  EXPECT_EQ(ColorWithAlpha(0x00123456, 0), 0x00563412u);
}

TEST(LayeredUtils, ResourceImageFromATable) {
  ScratchDir dir;
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  ASSERT_TRUE(Shell("convert -size 7x5 xc:'#336699' PNG32:" + dir / "dot.png"));
  const std::vector<uint8_t> png = ReadFile(dir / "dot.png");
  const uint8_t junk[] = {1, 2, 3};
  // The entries point into png and junk without copying, so both must outlive the table. EMPTY has
  // a valid pointer but length 0, which sets it apart from a missing name.
  const rtl::ResourceEntry entries[] = {
      {"DOT", "PNG", png.data(), png.size()}, {"EMPTY", "PNG", png.data(), 0}, {"JUNK", "PNG", junk, sizeof junk}};
  const rtl::ResourceTable table{entries, 3};
  // Lower case finds the upper case entry, for the name and the type alike.
  auto image = ResourceImage("dot", "png", table);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 7u);
  EXPECT_EQ(image->GetHeight(), 5u);
  // The name exists but under another type, so both must match.
  EXPECT_EQ(ResourceImage("DOT", "BMP", table), nullptr);
  EXPECT_EQ(ResourceImage("EMPTY", "PNG", table), nullptr);
  // The entry is found but its bytes are no picture. The caller gets null, as for a missing name,
  // and needs only one check.
  EXPECT_EQ(ResourceImage("JUNK", "PNG", table), nullptr);
  EXPECT_EQ(ResourceImage("NONE", "PNG", table), nullptr);
}

}  // namespace
