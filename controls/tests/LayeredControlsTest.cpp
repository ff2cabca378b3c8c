// The layered button and label: state pictures, cropping and stretching,
// the caption's place (custom origin, the pressed shift), keeping to their
// own area, the label's drag of its form, and the quiet margin setter.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/layered/LayeredButton.h"
#include "controls/layered/LayeredLabel.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/forms/tests/GraphicsTestUtil.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Api.h"

using namespace controls;
using forms::testutil::ScratchDir;
using forms::testutil::Shell;
using formstest::FormsFixture;

namespace {

constexpr uint32_t kGrey = 0xFF808080u;  // the form's opaque background

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

class LayeredControlTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
    form = new TfrmLayered(nullptr);
    form->SetBounds(40, 30, 200, 120);
    form->SetBackgroundImage(Png("back.png", "200x120", "xc:'#808080'"));
    form->Show();
  }
  // A picture ImageMagick draws: size and drawing arguments.
  std::string Png(const std::string& name, const std::string& size, const std::string& draw) {
    const std::string path = dir / name;
    EXPECT_TRUE(Shell("convert -size " + size + " " + draw + " PNG32:" + path));
    return path;
  }
  TLayeredButton* Button(int x, int y, int w, int h) {
    auto* b = new TLayeredButton(form);
    b->SetParent(form);
    b->SetBounds(x, y, w, h);
    return b;
  }
  // The pixels of the form's surface that differ from the background.
  Box Drawn(int x0 = 0, int y0 = 0, int x1 = 200, int y1 = 120) const {
    Box b;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (form->MemPixel(x, y) != kGrey) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
        }
    return b;
  }
  ScratchDir dir;
  TfrmLayered* form = nullptr;
};

TEST_F(LayeredControlTest, EachStateShowsItsPicture) {
  TLayeredButton* b = Button(20, 10, 60, 40);
  b->SetPicNormal(Png("n.png", "60x40", "xc:'#FF0000'"));
  b->SetPicMouseHover(Png("h.png", "60x40", "xc:'#00FF00'"));
  b->SetPicMouseDown(Png("d.png", "60x40", "xc:'#0000FF'"));
  b->SetPicDisabled(Png("x.png", "60x40", "xc:'#FFFF00'"));
  form->Repaint();
  Pump();
  auto face = [&] { return form->MemPixel(50, 30); };
  EXPECT_EQ(face(), 0xFFFF0000u);
  MoveTo(b, 30, 20);
  EXPECT_TRUE(b->Hovered());
  EXPECT_EQ(face(), 0xFF00FF00u);
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_TRUE(b->Pressed());
  EXPECT_EQ(face(), 0xFF0000FFu);
  // Leaving with the button held keeps it pressed; released outside it
  // shows its normal face.
  MoveTo(b, 150, 20);
  EXPECT_TRUE(b->Pressed());
  EXPECT_EQ(face(), 0xFF0000FFu);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_FALSE(b->Pressed());
  EXPECT_FALSE(b->Hovered());
  EXPECT_EQ(face(), 0xFFFF0000u);
  b->SetEnabled(false);
  EXPECT_EQ(face(), 0xFFFFFF00u);
  // The screen shows what the surface holds.
  EXPECT_EQ(win::GetScreenPixel(40 + 50, 30 + 30), win::RGB(255, 255, 0));
}

TEST_F(LayeredControlTest, UnreadableHoverPictureShowsNoPicture) {
  TLayeredButton* b = Button(20, 10, 60, 40);
  b->SetPicNormal(Png("n.png", "60x40", "xc:'#FF0000'"));
  b->SetPicMouseHover((dir / "missing.png"));
  form->Repaint();
  MoveTo(b, 30, 20);
  ASSERT_TRUE(b->Hovered());
  EXPECT_EQ(form->MemPixel(50, 30), kGrey) << "no fallback to the normal picture";
  // A state never given a picture shows the normal one.
  MoveTo(b, 30, 20);
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(form->MemPixel(50, 30), 0xFFFF0000u);
  win::InjectMouseButton(0, false);
  Pump();
}

TEST_F(LayeredControlTest, CroppingAndStretching) {
  // 200 x 100: its top-left 100 x 50 is red on the left half, green on the
  // right; the rest is blue. A 50 x 25 picture is all green.
  const std::string big = Png("big.png", "200x100",
                              "xc:'#0000FF' -fill '#FF0000' -draw 'rectangle 0,0 49,49' -fill '#00FF00' "
                              "-draw 'rectangle 50,0 99,49'");
  const std::string small = Png("small.png", "50x25", "xc:'#00FF00'");
  struct Case {
    const char* name;
    std::string picture;
    bool stretch;
    uint32_t at10, at70, at90x45;  // button points (10,10), (70,10), (90,45)
  };
  const Case cases[] = {
      {"big cropped", big, false, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u},
      {"big stretched: the same part", big, true, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u},
      {"small at its size", small, false, 0xFF00FF00u, kGrey, kGrey},
      {"small stretched", small, true, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLayeredButton* b = Button(20, 10, 100, 50);
    b->SetStretch(c.stretch);
    b->SetPicNormal(c.picture);
    form->Repaint();
    EXPECT_EQ(form->MemPixel(20 + 10, 10 + 10), c.at10);
    EXPECT_EQ(form->MemPixel(20 + 70, 10 + 10), c.at70);
    EXPECT_EQ(form->MemPixel(20 + 90, 10 + 45), c.at90x45);
    delete b;
    form->Repaint();
  }
}

TEST_F(LayeredControlTest, PictureStaysInsideTheButton) {
  // Aligned to the bottom right, a picture 10 pixels larger each way than
  // the button starts 10 pixels before its top-left corner.
  TLayeredButton* b = Button(60, 40, 40, 30);
  b->SetPictureAlign(Alignment_BottomRight);
  b->SetPicNormal(Png("big.png", "50x40", "xc:'#0000FF'"));
  b->SetDrawFocused(false);
  form->Repaint();
  // Drawn at (50, 30) with the button's size, the picture covers the
  // button's (60, 40) to (89, 59) and nothing before it.
  EXPECT_EQ(form->MemPixel(65, 45), 0xFF0000FFu);
  const Box drawn = Drawn();
  EXPECT_EQ(drawn.left, 60);
  EXPECT_EQ(drawn.top, 40);
  EXPECT_EQ(drawn.right, 89);
  EXPECT_EQ(drawn.bottom, 59);
}

TEST_F(LayeredControlTest, CustomCaptionOriginIsTheButtonsOwnPoint) {
  TLayeredButton* b = Button(50, 40, 100, 50);
  b->SetDrawFocused(false);
  b->Font()->SetSize(12);
  b->Font()->SetColor(forms::clBlack);
  b->SetCaption("Go");
  b->SetTextAlign(Alignment_Custom);
  b->SetTextX(10);
  b->SetTextY(5);
  form->Repaint();
  const Box text = Drawn();
  ASSERT_FALSE(text.Empty());
  // The text starts near (10, 5) of the button, not of the form.
  EXPECT_GE(text.left, 50 + 10);
  EXPECT_LE(text.left, 50 + 10 + 3);
  EXPECT_GE(text.top, 40 + 5);
  EXPECT_LE(text.top, 40 + 5 + 8);
  EXPECT_TRUE(Drawn(0, 0, 200, 40).Empty()) << "nothing at the form's own (10, 5)";
}

TEST_F(LayeredControlTest, PressedCaptionMovesOnePixelOnTheButtonOnly) {
  auto* b = Button(20, 20, 80, 40);
  auto* l = new TLayeredLabel(form);
  l->SetParent(form);
  l->SetBounds(110, 20, 80, 40);
  for (TLayeredControl* c : std::vector<TLayeredControl*>{b, l}) {
    c->Font()->SetSize(12);
    c->Font()->SetColor(forms::clBlack);
    // One look in every state, so only the place can differ.
    c->SetFontMouseDown(c->Font());
    c->SetFontMouseHover(c->Font());
    c->SetCaption("Hi");
  }
  b->SetDrawFocused(false);
  form->Repaint();
  struct Case {
    TLayeredControl* control;
    int x0, x1, shift;
  };
  for (const Case c : {Case{b, 20, 100, 1}, Case{l, 110, 190, 0}}) {
    SCOPED_TRACE(c.shift ? "button" : "label");
    const Box up = Drawn(c.x0, 20, c.x1, 60);
    ASSERT_FALSE(up.Empty());
    MoveTo(c.control, 5, 5);
    win::InjectMouseButton(0, true);
    Pump();
    ASSERT_TRUE(c.control->Pressed());
    const Box down = Drawn(c.x0, 20, c.x1, 60);
    EXPECT_EQ(down.left, up.left + c.shift);
    EXPECT_EQ(down.top, up.top + c.shift);
    win::InjectMouseButton(0, false);
    Pump();
    EXPECT_FALSE(c.control->Pressed());
    EXPECT_EQ(Drawn(c.x0, 20, c.x1, 60).left, up.left);
  }
}

// A label held down lets go as soon as the mouse leaves it, still held:
// the pressed look gives way to the normal one.
TEST_F(LayeredControlTest, AHeldLabelIsReleasedWhenTheMouseLeavesIt) {
  auto* l = new TLayeredLabel(form);
  l->SetParent(form);
  l->SetBounds(60, 20, 80, 40);
  l->Font()->SetSize(12);
  l->Font()->SetColor(forms::clBlack);
  l->SetFontMouseHover(l->Font());
  forms::TFont red;
  red.Assign(l->Font());
  red.SetColor(forms::clRed);
  l->SetFontMouseDown(&red);
  l->SetCaption("Hi");
  form->Repaint();
  auto redShown = [&] {
    for (int y = 20; y < 60; ++y)
      for (int x = 60; x < 140; ++x)
        if ((form->MemPixel(x, y) & 0xFFFFFF) == 0xFF0000) return true;
    return false;
  };
  ASSERT_FALSE(redShown());
  MoveTo(l, 5, 5);
  win::InjectMouseButton(0, true);
  Pump();
  ASSERT_TRUE(l->Pressed());
  EXPECT_TRUE(redShown()) << "pressed";
  MoveTo(form, 5, 100);
  Pump();
  EXPECT_FALSE(l->Pressed()) << "the mouse left it, still held";
  EXPECT_FALSE(redShown());
  EXPECT_FALSE(Drawn(60, 20, 140, 60).Empty()) << "the normal look";
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_FALSE(l->Pressed());
}

TEST_F(LayeredControlTest, FocusRectangleIsTranslucentAndNeedsTabStop) {
  TLayeredButton* b = Button(20, 20, 60, 40);
  b->Font()->SetColor(forms::clBlack);
  form->Repaint();
  b->SetFocus();
  Pump();
  ASSERT_TRUE(b->Focused());
  // Black at alpha 128 over the grey: half as bright, still opaque.
  const uint32_t edge = form->MemPixel(20 + 2, 20 + 20);
  EXPECT_EQ(edge >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(edge & 0xFF), 0x80 / 2, 2);
  b->SetTabStop(false);
  b->Repaint();
  EXPECT_EQ(form->MemPixel(20 + 2, 20 + 20), kGrey);
}

TEST_F(LayeredControlTest, KeysAndDefaultClickAndHandTheModalResult) {
  TLayeredButton* b = Button(20, 20, 60, 40);
  b->SetModalResult(forms::mrOk);
  int clicks = 0;
  b->OnClick = [&](forms::TObject*) { ++clicks; };
  b->SetFocus();
  Pump();
  win::InjectKey(win::VK_SPACE, true);
  Pump();
  EXPECT_TRUE(b->Pressed());
  win::InjectKey(win::VK_SPACE, false);
  Pump();
  EXPECT_FALSE(b->Pressed());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), forms::mrOk);
  b->SetCancel(true);
  EXPECT_EQ(b->Perform(forms::CM_DIALOGKEY, win::VK_ESCAPE, 0), 1);
  EXPECT_EQ(clicks, 2);
}

TEST_F(LayeredControlTest, PicturesFromCompiledInData) {
  ASSERT_TRUE(Shell("convert -size 60x40 xc:'#336699' PNG32:" + dir / "face.png"));
  std::ifstream in(dir / "face.png", std::ios::binary);
  const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  const rtl::ResourceEntry entries[] = {{"FACE", "PNG", png.data(), png.size()}};
  const rtl::ResourceTable table{entries, 1};
  TLayeredButton* b = Button(20, 20, 60, 40);
  b->SetResourceModule(&table);
  // Without a type the name is only stored.
  b->SetNormalImageResourcesName("face");
  form->Repaint();
  EXPECT_EQ(form->MemPixel(40, 40), kGrey);
  b->SetResourcesTypeName("PNG");
  b->SetNormalImageResourcesName("face");
  EXPECT_EQ(b->NormalImageResourcesName(), "face");
  EXPECT_EQ(form->MemPixel(40, 40), 0xFF336699u);
  // A name the data does not hold keeps the picture there was.
  b->SetNormalImageResourcesName("nothing");
  EXPECT_EQ(form->MemPixel(40, 40), 0xFF336699u);
}

TEST_F(LayeredControlTest, WithoutLayeredParentNothingIsDrawn) {
  auto* plain = new forms::TForm(nullptr);
  plain->SetBounds(300, 200, 100, 80);
  auto* b = new TLayeredButton(plain);
  b->SetParent(plain);
  b->SetBounds(0, 0, 50, 30);
  b->SetCaption("x");
  b->Repaint();
  EXPECT_EQ(b->LayeredParent(), nullptr);
  // A control on the layered form draws nothing until a composition
  // names the form.
  TLayeredButton* c = Button(20, 20, 60, 40);
  c->SetPicNormal(Png("n.png", "60x40", "xc:'#FF0000'"));
  EXPECT_EQ(form->MemPixel(40, 40), 0u);
  form->Repaint();
  EXPECT_EQ(form->MemPixel(40, 40), 0xFFFF0000u);
  delete plain;
}

TEST_F(LayeredControlTest, LabelWithMoveHandlerDragsItsFormWithAnyButton) {
  auto* l = new TLayeredLabel(form);
  l->SetParent(form);
  l->SetBounds(20, 20, 80, 30);
  l->SetCaption("drag me");
  form->Repaint();
  Pump();
  std::vector<win::WPARAM> commands;
  auto inner = form->WindowProc;
  form->WindowProc = [inner, &commands](forms::TMessage& m) {
    if (m.Msg == win::WM_SYSCOMMAND) commands.push_back(m.WParam);
    inner(m);
  };
  // Off, a press on the label moves nothing.
  Click(l, 10, 10);
  EXPECT_TRUE(commands.empty());
  l->SetMoveHandler(true);
  int left = 40, top = 30;
  for (const int button : {1, 0}) {
    SCOPED_TRACE(button);
    commands.clear();
    win::InjectMouseMove(left + 30, top + 30);
    win::InjectMouseButton(button, true);
    win::InjectMouseMove(left + 30 + 25, top + 30 + 15);
    win::InjectMouseButton(button, false);
    Pump();
    EXPECT_EQ(commands, std::vector<win::WPARAM>{0xF012});
    left += 25;
    top += 15;
    EXPECT_EQ(form->Left(), left);
    EXPECT_EQ(form->Top(), top);
    EXPECT_FALSE(l->Pressed());
  }
  form->WindowProc = inner;
}

TEST_F(LayeredControlTest, LabelMarginRepaintsOnlyWithFocusDrawn) {
  auto* l = new TLayeredLabel(form);
  l->SetParent(form);
  l->SetBounds(20, 20, 80, 30);
  form->Repaint();
  // A mark in the label's area that any paint of the label would wipe.
  auto mark = [&] {
    const win::Gdiplus::SolidBrush red(win::Gdiplus::Color(0xFFFF0000u));
    form->MemGraphics()->FillRectangle(&red, 30, 30, 4, 4);
  };
  mark();
  l->SetFocusedRectMargin(5);
  EXPECT_EQ(l->FocusedRectMargin(), 5);
  EXPECT_EQ(form->MemPixel(31, 31), 0xFFFF0000u) << "repainted with DrawFocused off";
  l->SetDrawFocused(true);
  mark();
  l->SetFocusedRectMargin(3);
  EXPECT_EQ(form->MemPixel(31, 31), kGrey);
  EXPECT_EQ(l->TabStop(), false);
  EXPECT_EQ(l->TextAlign(), Alignment_MiddleLeft);
}

}  // namespace
