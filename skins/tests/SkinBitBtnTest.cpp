#include <gtest/gtest.h>

#include <functional>

#include "platform/forms/ImgList.h"
#include "platform/win/Input.h"
#include "skins/kBitBtn.h"
#include "skins/kButton.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_bit_btn_test {

class SkinBitBtnTest : public SkinButtonsFixture {
protected:
  // Both skinned push buttons: the space bar holds the button down and
  // clicks it on release; focus taken away while it is held lets it up
  // without a click.
  template <class B>
  void CheckSpaceBarAndLostFocus(B* b, forms::TWinControl* elsewhere, const std::function<int32_t()>& state) {
    int clicks = 0;
    b->OnClick = [&clicks](forms::TObject*) { ++clicks; };
    b->SetFocus();
    Pump();
    win::InjectKey(win::VK_SPACE, true);
    Pump();
    EXPECT_EQ(state(), 2) << "held by the space bar";
    win::InjectKey(win::VK_SPACE, false);
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(state(), 2);

    win::InjectKey(win::VK_SPACE, true);
    Pump();
    ASSERT_EQ(state(), 2);
    elsewhere->SetFocus();
    Pump();
    EXPECT_NE(state(), 2) << "focus gone: the press is dropped";
    win::InjectKey(win::VK_SPACE, false);
    Pump();
    EXPECT_EQ(clicks, 1) << "and the release is not the button's";
    b->OnClick = nullptr;
  }
};

const char* LayoutName(TButtonLayout l) {
  static const char* names[] = {"left", "right", "top", "bottom"};
  return names[l];
}

// A 120 x 50 button, a 16 x 16 glyph and a 40 x 14 caption; the places
// worked out by hand from the layout rules.
TEST(SkinBitBtnLayoutTest, GlyphAndCaptionTakeTheirPlaceForEveryLayoutAndAlignment) {
  struct Row {
    TButtonLayout layout;
    forms::TAlignment alignment;
    int margin, spacing;
    forms::TPoint glyph;
    forms::TRect caption;
  };
  using forms::taCenter;
  using forms::taLeftJustify;
  using forms::taRightJustify;
  const Row rows[] = {
      // Margin 2, spacing 4: glyph margin 5, free space 25 across, 3 down.
      {blGlyphLeft, taLeftJustify, 2, 4, {5, 17}, {22, 18, 62, 32}},
      {blGlyphLeft, taRightJustify, 2, 4, {55, 17}, {78, 18, 118, 32}},
      {blGlyphLeft, taCenter, 2, 4, {30, 17}, {50, 18, 90, 32}},
      {blGlyphRight, taLeftJustify, 2, 4, {45, 17}, {2, 18, 42, 32}},
      {blGlyphRight, taRightJustify, 2, 4, {99, 17}, {4, 18, 100, 32}},
      {blGlyphRight, taCenter, 2, 4, {74, 17}, {30, 18, 70, 32}},
      {blGlyphTop, taLeftJustify, 2, 4, {53, 8}, {40, 28, 80, 42}},
      {blGlyphTop, taCenter, 2, 4, {53, 8}, {40, 28, 80, 42}},
      {blGlyphBottom, taRightJustify, 2, 4, {53, 26}, {40, 8, 80, 22}},
      {blGlyphBottom, taCenter, 2, 4, {53, 26}, {40, 8, 80, 22}},
      // Margin -1: the block is centred; the caption margin is the half
      // of what is left.
      {blGlyphLeft, taLeftJustify, -1, 4, {0, 17}, {50, 18, 90, 32}},
      {blGlyphLeft, taRightJustify, -1, 4, {60, 17}, {50, 18, 90, 32}},
      {blGlyphLeft, taCenter, -1, 4, {30, 17}, {50, 18, 90, 32}},
      {blGlyphRight, taLeftJustify, -1, 4, {40, 17}, {30, 18, 70, 32}},
      {blGlyphRight, taRightJustify, -1, 4, {104, 17}, {4, 18, 44, 32}},
      {blGlyphRight, taCenter, -1, 4, {74, 17}, {30, 18, 70, 32}},
      {blGlyphTop, taCenter, -1, 4, {53, 8}, {40, 28, 80, 42}},
      {blGlyphBottom, taCenter, -1, 4, {53, 26}, {40, 8, 80, 22}},
      // Margin and spacing -1: both a third of the free length (64 / 3).
      {blGlyphLeft, taLeftJustify, -1, -1, {0, 17}, {58, 18, 98, 32}},
  };
  for (const Row& r : rows) {
    TkBitBtnGeometry g;
    g.Width = 120, g.Height = 50, g.GlyphWidth = 16, g.GlyphHeight = 16, g.CaptionWidth = 40, g.CaptionHeight = 14;
    g.Margin = r.margin, g.Spacing = r.spacing, g.Layout = r.layout, g.Alignment = r.alignment;
    const std::string what = std::string(LayoutName(r.layout)) + " " + std::to_string(r.alignment) + " m" +
                             std::to_string(r.margin) + " s" + std::to_string(r.spacing);
    const forms::TPoint up = BitBtnGlyphPos(g);
    if (r.spacing >= 0) {
      EXPECT_EQ(up, r.glyph) << what;
    }
    EXPECT_EQ(BitBtnCaptionRect(g), r.caption) << what;
    g.Down = true;
    EXPECT_EQ(BitBtnGlyphPos(g), forms::Point(up.x + 1, up.y + 1)) << "down moves the glyph by one " << what;
    const forms::TRect c = BitBtnCaptionRect(g);
    EXPECT_EQ(c, forms::Rect(r.caption.left + 1, r.caption.top + 1, r.caption.right + 1, r.caption.bottom + 1))
        << "and the caption " << what;
  }
}

// The standard bitmap button's places within its face (2, 2, 98, 28) of
// a 100 x 30 button, for a 16 x 16 glyph and a 20 x 14 caption, worked out
// by hand.
TEST(SkinBitBtnLayoutTest, UnskinnedTheGlyphAndCaptionTakeTheStandardBitmapButtonsPlaces) {
  struct Row {
    TButtonLayout layout;
    int margin, spacing, captionWidth;
    forms::TPoint glyph;
    forms::TRect caption;
  };
  const Row rows[] = {
      // Margin -1: the block of glyph, spacing and caption is centred.
      {blGlyphLeft, -1, 4, 20, {30, 7}, {50, 8, 70, 22}},
      {blGlyphRight, -1, 4, 20, {54, 7}, {30, 8, 50, 22}},
      // Down the face there is less room than the block: it overhangs.
      {blGlyphTop, -1, 4, 20, {42, -1}, {40, 19, 60, 33}},
      {blGlyphBottom, -1, 4, 20, {42, 15}, {40, -3, 60, 11}},
      // Spacing -1 with a margin: the spacing takes half the rest.
      {blGlyphLeft, 2, -1, 20, {4, 7}, {49, 8, 69, 22}},
      // Both -1: a third of the free length each.
      {blGlyphLeft, -1, -1, 20, {22, 7}, {58, 8, 78, 22}},
      // No caption: no spacing, the glyph alone is centred.
      {blGlyphLeft, -1, 4, 0, {42, 7}, {58, 8, 58, 22}},
  };
  for (const Row& r : rows) {
    TkBitBtnGeometry g;
    g.GlyphWidth = 16, g.GlyphHeight = 16, g.CaptionWidth = r.captionWidth, g.CaptionHeight = 14;
    g.Margin = r.margin, g.Spacing = r.spacing, g.Layout = r.layout;
    const TkStandardBitBtnPlaces at = StandardBitBtnPlaces(forms::Rect(2, 2, 98, 28), g);
    const std::string what = std::string(LayoutName(r.layout)) + " m" + std::to_string(r.margin) + " s" +
                             std::to_string(r.spacing) + " w" + std::to_string(r.captionWidth);
    EXPECT_EQ(at.Glyph, r.glyph) << what;
    EXPECT_EQ(at.Caption, r.caption) << what;
  }
}

// Unskinned the button paints as the standard bitmap button: the push
// frame, the glyph's cell for the state with its transparent colour
// showing the face, the caption beside it.
TEST_F(SkinBitBtnTest, UnskinnedItPaintsTheStandardBitmapButtonWithItsGlyph) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  forms::TForm* f = NewForm();
  auto* b = Place<TkBitBtn>(f, 10, 10, 100, 30, "Go");
  auto* standard = Place<forms::TButton>(f, 10, 60, 100, 30, "");
  auto* edit = Place<forms::TEdit>(f, 10, 120, 100, 24, "");
  // Two cells: red (normal) and blue (disabled), each in a fuchsia ring,
  // the transparent colour (the bottom-left pixel).
  forms::TBitmap glyph;
  glyph.SetPixelFormat(forms::pf24bit);
  glyph.SetSize(32, 16);
  forms::TCanvas* gc = glyph.Canvas();
  gc->Brush()->SetColor(0x00FF00FF);
  gc->FillRect(forms::Rect(0, 0, 32, 16));
  gc->Brush()->SetColor(0x000000FF);
  gc->FillRect(forms::Rect(1, 1, 15, 15));
  gc->Brush()->SetColor(0x00FF0000);
  gc->FillRect(forms::Rect(17, 1, 31, 15));
  b->SetGlyph(&glyph);
  b->SetNumGlyphs(2);
  f->Show();
  edit->SetFocus();
  Pump();
  // The caption's size, measured as the button measures it.
  forms::TBitmap probe;
  probe.SetSize(10, 10);
  probe.Canvas()->Font()->Assign(b->Font());
  win::RECT calc{0, 0, 96, 0};
  win::DrawTextA(probe.Canvas()->Handle(), "Go", -1, &calc, win::DT_CALCRECT);
  TkBitBtnGeometry g;
  g.GlyphWidth = 16, g.GlyphHeight = 16, g.CaptionWidth = calc.right, g.CaptionHeight = calc.bottom;
  const TkStandardBitBtnPlaces at = StandardBitBtnPlaces(forms::Rect(2, 2, 98, 28), g);
  const uint32_t face = [] {
    const uint32_t c = forms::ColorToRGB(forms::clBtnFace);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }();
  // Where a colour shows in the button: its count and bounding box.
  struct Found {
    int count = 0;
    forms::TRect box{1000, 1000, -1, -1};
  };
  auto find = [&](const std::vector<uint32_t>& px, uint32_t colour) {
    Found out;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 100; ++x)
        if (px[static_cast<size_t>(y * 100 + x)] == colour) {
          ++out.count;
          out.box = forms::Rect(std::min(out.box.left, x), std::min(out.box.top, y), std::max(out.box.right, x + 1),
                                std::max(out.box.bottom, y + 1));
        }
    return out;
  };
  const auto normal = Pixels(f, b);
  const auto plain = Pixels(f, standard);
  const Found red = find(normal, 0xFF0000);
  EXPECT_EQ(red.count, 14 * 14) << "the normal cell, whole";
  EXPECT_EQ(red.box, forms::Rect(at.Glyph.x + 1, at.Glyph.y + 1, at.Glyph.x + 15, at.Glyph.y + 15));
  EXPECT_EQ(find(normal, 0x0000FF).count, 0) << "not the disabled cell";
  EXPECT_EQ(find(normal, 0xFF00FF).count, 0) << "the transparent colour shows the face";
  EXPECT_EQ(normal[static_cast<size_t>(at.Glyph.y * 100 + at.Glyph.x)], face);
  // The caption is written in its place, nothing of it outside.
  int ink = 0, stray = 0;
  for (int y = 3; y < 27; ++y)
    for (int x = 3; x < 97; ++x) {
      const uint32_t p = normal[static_cast<size_t>(y * 100 + x)];
      if (p == face || p == 0xFF0000 || p == plain[static_cast<size_t>(y * 100 + x)]) continue;
      const bool inCaption =
          x >= at.Caption.left && x < at.Caption.right && y >= at.Caption.top && y < at.Caption.bottom;
      ++(inCaption ? ink : stray);
    }
  EXPECT_GT(ink, 10) << "the caption is drawn";
  EXPECT_EQ(stray, 0);
  // The frame is the standard push button's.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x)
      if (x < 2 || x >= 98 || y < 2 || y >= 28) {
        ASSERT_EQ(normal[static_cast<size_t>(y * 100 + x)], plain[static_cast<size_t>(y * 100 + x)]) << x << "," << y;
      }
  // Held down, the glyph moves by one pixel each way.
  MoveTo(b, 5, 5);
  win::InjectMouseButton(0, true);
  Pump();
  const Found held = find(Pixels(f, b), 0xFF0000);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(held.box, forms::Rect(red.box.left + 1, red.box.top + 1, red.box.right + 1, red.box.bottom + 1));
  // Disabled: the second cell and an engraved caption.
  b->SetEnabled(false);
  Pump();
  const auto disabled = Pixels(f, b);
  EXPECT_EQ(find(disabled, 0x0000FF).box, red.box) << "the disabled cell in the same place";
  EXPECT_EQ(find(disabled, 0xFF0000).count, 0);
  EXPECT_GT(find(disabled, 0xFFFFFF).count, 5) << "the caption's highlight";
  delete f;
}

TEST_F(SkinBitBtnTest, BlendIsClampedToAPercentage) {
  forms::TForm* f = NewForm();
  auto* b = Place<TkBitBtn>(f, 10, 10, 90, 30, "Blend");
  const struct { int in, out; } table[] = {{150, 100}, {-5, 0}, {40, 40}, {100, 100}, {0, 0}};
  for (const auto& row : table) {
    b->SetBlend(row.in);
    EXPECT_EQ(b->Blend(), row.out) << row.in;
  }
}

// A 16 x 16 picture: a 0x00204080 square on the list's key.
void AddPicture(forms::TImageList& list) {
  auto p = Bitmap24(16, 16, kSkinKeyColor);
  p->Canvas()->Brush()->SetColor(0x00204080);
  p->Canvas()->FillRect(forms::Rect(4, 4, 12, 12));
  list.AddMasked(p.get(), kSkinKeyColor);
}

TEST_F(SkinBitBtnTest, AnImageListPictureBecomesAGlyphOfTwoCells) {
  forms::TImageList list(nullptr, 16, 16);
  AddPicture(list);
  forms::TForm* f = NewForm();
  auto* b = Place<TkBitBtn>(f, 10, 10, 90, 30, "Listed");
  b->SetDisabledGlyphKind({});
  b->SetImages(&list);
  b->SetImageIndex(0);
  ASSERT_EQ(b->NumGlyphs(), 2);
  forms::TBitmap* glyph = b->Glyph();
  ASSERT_EQ(glyph->Width(), 32);
  ASSERT_EQ(glyph->Height(), 16);
  ASSERT_EQ(glyph->PixelFormat(), forms::pf24bit);
  forms::TBitmap* cells = glyph;
  EXPECT_EQ(Pixel24(*cells, 8, 8), 0x00204080u);
  EXPECT_EQ(Pixel24(*cells, 0, 0), kSkinKeyColor) << "the list has no colour: fuchsia is the key";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel24(*cells, x, y), Pixel24(*cells, x + 16, y)) << "no kind: a copy";
  EXPECT_EQ(glyph->TransparentColor(), kSkinKeyColor);
  EXPECT_TRUE(glyph->Transparent());

  // Blended: half the picture over the button face, the key left out.
  const TColor face = static_cast<TColor>(forms::ColorToRGB(forms::clBtnFace));
  int numGlyphs = 1;
  forms::TBitmap blended;
  ImageListToGlyph(&list, 0, &blended, numGlyphs, {dgBlended});
  EXPECT_EQ(numGlyphs, 2);
  forms::TBitmap* second = &blended;
  EXPECT_EQ(Pixel24(*second, 16, 0), face) << "the key shows the face";
  const TColor mid = Pixel24(*second, 24, 8);
  for (int shift : {0, 8, 16}) {
    const int a = (0x00204080 >> shift) & 0xFF, c = (face >> shift) & 0xFF, got = (mid >> shift) & 0xFF;
    EXPECT_LE(std::abs(got - (a + c) / 2), 1) << shift;
  }
  // Grayed without blending: a grey copy with a fuchsia bottom-left pixel.
  forms::TBitmap grey;
  ImageListToGlyph(&list, 0, &grey, numGlyphs, {dgGrayed});
  forms::TBitmap* third = &grey;
  const TColor g = Pixel24(*third, 24, 8);
  EXPECT_EQ(g & 0xFF, (g >> 8) & 0xFF);
  EXPECT_EQ(g & 0xFF, (g >> 16) & 0xFF);
  EXPECT_EQ(Pixel24(*third, 16, 15), kSkinKeyColor);
  EXPECT_EQ(Pixel24(*third, 17, 0), face);
  // No picture of that index: the glyph is left as it was.
  forms::TBitmap none;
  numGlyphs = 1;
  ImageListToGlyph(&list, 3, &none, numGlyphs, {});
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(numGlyphs, 1);
  b->SetImages(nullptr);
}

TEST_F(SkinBitBtnTest, SkinnedAPressReleasedOutsideGivesNoClickAndTheDefaultLookMoves) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* b = Place<TkBitBtn>(f, 20, 20, 90, 28, "Bit");
  b->SetDefault(true);
  auto* other = Place<TkBitBtn>(f, 120, 20, 90, 28, "Other");
  auto* edit = Place<forms::TEdit>(f, 20, 120, 90, 24, "");
  int clicks = 0;
  b->OnClick = [&clicks](forms::TObject*) { ++clicks; };
  f->Show();
  edit->SetFocus();
  Pump();
  ASSERT_TRUE(b->Skinned());
  EXPECT_TRUE(b->ShowAsDefault());
  other->SetFocus();
  Pump();
  EXPECT_FALSE(b->ShowAsDefault());
  edit->SetFocus();
  Pump();
  MoveTo(b, 30, 10);
  EXPECT_EQ(b->CurrentState(), 1);
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(b->CurrentState(), 2);
  MoveTo(f, 300, 180);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(clicks, 0);
  Click(b, 30, 10);
  EXPECT_EQ(clicks, 1);
}

// Disabled, a skinned bit button draws its image-list picture in its
// disabled kind: grayed, or blended half into the face under it.
TEST_F(SkinBitBtnTest, SkinnedADisabledListPictureIsGrayedOrBlendedIntoTheFace) {
  LoadSkin();
  forms::TImageList list(nullptr, 16, 16);
  AddPicture(list);
  forms::TForm* f = NewForm();
  auto* b = Place<TkBitBtn>(f, 20, 20, 120, 40, "");
  b->SetShowCaption(false);
  b->SetDisabledKind({});  // no disabled look over the whole face
  f->Show();
  Pump();
  ASSERT_TRUE(b->Skinned());
  b->SetImages(&list);
  b->SetImageIndex(0);
  Pump();
  ASSERT_TRUE(b->Glyph()->Empty()) << "skinned, the picture comes from the list itself";
  const forms::TPoint at = BitBtnGlyphPos(b->Geometry());
  auto pixel = [&](int x, int y) { return Pixels(f, b)[static_cast<size_t>((at.y + y) * b->Width() + at.x + x)]; };
  ASSERT_EQ(pixel(8, 8), 0x00804020u) << "enabled: the square as it is (red first in the capture)";
  const uint32_t faceEnabled = pixel(1, 8);

  b->SetDisabledGlyphKind({dgGrayed});
  b->SetEnabled(false);
  Pump();
  const uint32_t grey = pixel(8, 8);
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
  EXPECT_EQ(pixel(1, 8), faceEnabled) << "the key around the square shows the face";

  b->SetDisabledGlyphKind({dgBlended});
  Pump();
  const uint32_t mixed = pixel(8, 8), face = pixel(1, 8);
  for (int shift : {0, 8, 16}) {
    const int a = (0x00804020 >> shift) & 0xFF, c = (face >> shift) & 0xFF, got = (mixed >> shift) & 0xFF;
    EXPECT_LE(std::abs(got - (a + c) / 2), 2) << shift;
  }
  b->SetImages(nullptr);
}

TEST_F(SkinBitBtnTest, SkinnedPushButtonsClickOnTheSpaceBarsReleaseAndDropAPressWithTheFocus) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* bit = Place<TkBitBtn>(f, 20, 20, 90, 28, "Bit");
  auto* plain = Place<TkButton>(f, 120, 20, 90, 28, "Plain");
  auto* edit = Place<forms::TEdit>(f, 20, 120, 90, 24, "");
  f->Show();
  Pump();
  ASSERT_TRUE(bit->Skinned());
  ASSERT_TRUE(plain->Skinned());
  {
    SCOPED_TRACE("bit button");
    CheckSpaceBarAndLostFocus(bit, edit, [bit] { return bit->CurrentState(); });
  }
  {
    SCOPED_TRACE("button");
    CheckSpaceBarAndLostFocus(plain, edit, [plain] { return plain->ButtonState(); });
  }
}

}  // namespace skin_bit_btn_test
