// Layers over the image view's picture: mapping between the client area
// and a layer's pixels, which layer a point hits, layers that cannot be
// picked, clipping to the picture, lenses, mask layers, foreign bitmaps,
// resizing by grips and moving by the mouse.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/views/tests/imgkitviewToolsFixture.h"

namespace imaging {
namespace {

using namespace forms;
using viewtest::ImageViewToolsTest;

class LayersTest : public ImageViewToolsTest {
protected:
  // A layer of w x h pixels of one colour at (left, top) in the picture.
  TIKLayer* Add(int32_t w, int32_t h, uint8_t value, int32_t left, int32_t top) {
    auto layer = std::make_unique<TIKLayer>(false, nullptr);
    layer->LayerBitmap->Allocate(w, h, ikRGB24);
    layer->LayerBitmap->Fill(value * 65793.0);
    layer->OffsetLeft = left;
    layer->OffsetTop = top;
    TIKLayer* raw = layer.get();
    view->AddLayer(std::move(layer));
    view->Repaint();
    Pump();
    return raw;
  }
};

TEST_F(LayersTest, MappingFollowsOffsetsDisplaySizeAndZoom) {
  TIKLayer* l = Add(50, 40, 128, 30, 20);
  l->DisplayWidth = 100;  // shown twice as wide
  view->SetZoom(200);
  view->Repaint();
  Pump();
  struct Case {
    int32_t column, client;
  } cases[] = {{0, 60}, {10, 100}, {25, 160}, {49, 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(view->LayerBitmapToScreenX(1, c.column), c.client) << c.column;
    EXPECT_EQ(view->LayerScreenToBitmapX(1, c.client), c.column) << c.client;
  }
  EXPECT_EQ(view->LayerBitmapToScreenY(1, 10), 60);
  EXPECT_EQ(view->LayerScreenToBitmapY(1, 60), 10);
  // The box it was drawn in covers its display size on screen.
  EXPECT_EQ(l->ScreenBox, Rect(60, 40, 260, 120));
  EXPECT_EQ(ScreenAt(61, 41), 0x808080u);
  EXPECT_EQ(ScreenAt(259, 119), 0x808080u);
  EXPECT_EQ(ScreenAt(261, 119), 0x000000u);
}

TEST_F(LayersTest, HitsSkipTransparentPixelsAndLayersThatCannotBePicked) {
  TIKLayer* top = Add(40, 40, 200, 100, 50);
  TIKBitmap* alpha = top->LayerBitmap->GetAlphaChannel();
  alpha->Fill(255);
  alpha->FillRect(0, 0, 19, 39, 0);  // its left half is transparent
  view->Repaint();
  Pump();
  EXPECT_EQ(view->FindLayerAt(130, 70), 1);
  EXPECT_EQ(view->FindLayerAt(105, 70), 0);
  EXPECT_EQ(view->FindLayerAt(300, 250), -1);
  view->SetSelectionOptions(view->SelectionOptions() + TIKSelectionOptions{iksoSelectTranspLayers});
  EXPECT_EQ(view->FindLayerAt(105, 70), 1);

  top->Pickable = false;
  view->SetCurrentLayer(1);
  EXPECT_EQ(view->LayersCurrent(), 0);
  EXPECT_EQ(view->FindLayerAt(130, 70), 0);
}

TEST_F(LayersTest, ALayerClippedToThePictureShowsOnlyItsPartOverIt) {
  view->SetCenter(true);
  view->Update();
  Pump();
  TIKLayer* l = Add(100, 40, 255, -50, 10);
  l->ClipToImage = true;
  view->Repaint();
  Pump();
  const int32_t left = view->ImageOffsetX();
  ASSERT_GT(left, 10);
  EXPECT_EQ(ScreenAt(left + 2, view->ImageOffsetY() + 20), 0xFFFFFFu);
  EXPECT_EQ(ScreenAt(left + 49, view->ImageOffsetY() + 20), 0xFFFFFFu);
  EXPECT_EQ(ScreenAt(left + 51, view->ImageOffsetY() + 20), 0x000000u);
  // Left of the picture lies the background, not the layer.
  EXPECT_NE(ScreenAt(left - 5, view->ImageOffsetY() + 20), 0xFFFFFFu);
  l->ClipToImage = false;
  view->Repaint();
  Pump();
  EXPECT_EQ(ScreenAt(left - 5, view->ImageOffsetY() + 20), 0xFFFFFFu);
}

TEST_F(LayersTest, LensesMagnifyAndMaskLayersShapeTheLayerBelow) {
  // A round lens of 40 x 40 at twice the size, centred on (70, 50) in
  // the white square: it shows (60..79, 40..59) doubled, all white.
  TIKLayer* lens = Add(40, 40, 0, 50, 30);
  EXPECT_EQ(ScreenAt(85, 50), 0x000000u);
  lens->LensMode = true;
  lens->LensShape = 1;
  lens->LensSource = 0;
  view->Repaint();
  Pump();
  EXPECT_GE(ScreenAt(85, 50) & 0xFF, 0xF0u);  // drawn through the alpha plane
  // Outside its circle the picture shows through.
  EXPECT_EQ(ScreenAt(88, 66), 0x000000u);
  // Showing the screen content instead magnifies what lies beneath.
  lens->LensSource = 1;
  view->Repaint();
  Pump();
  EXPECT_GE(ScreenAt(85, 50) & 0xFF, 0xF0u);

  // A mask layer lets the layer below show only where it is light.
  lens->LensMode = false;
  TIKLayer* below = Add(60, 20, 255, 100, 100);
  auto mask = std::make_unique<TIKLayer>(false, nullptr);
  mask->LayerBitmap->Allocate(60, 20, ikRGB24);
  mask->LayerBitmap->Fill(0);
  mask->LayerBitmap->FillRect(30, 0, 59, 19, 0xFFFFFF);
  mask->OffsetLeft = 100;
  mask->OffsetTop = 100;
  mask->MaskLayer = true;
  view->AddLayer(std::move(mask));
  view->Repaint();
  Pump();
  EXPECT_EQ(ScreenAt(110, 110), 0x000000u);
  EXPECT_GE(ScreenAt(140, 110) & 0xFF, 0xF0u);  // opaque, give or take the blend's rounding
  // The layer's own alpha plane comes back as it was: none.
  EXPECT_FALSE(below->LayerBitmap->HasAlphaChannel());
}

TEST_F(LayersTest, AMaskLayerRightAboveThePictureShapesThePictureItself) {
  view->SetBackground(clRed);
  // Light over the left half of the picture, dark over the right.
  auto mask = std::make_unique<TIKLayer>(false, nullptr);
  mask->LayerBitmap->Allocate(200, 150, ikRGB24);
  mask->LayerBitmap->Fill(0);
  mask->LayerBitmap->FillRect(0, 0, 99, 149, 0xFFFFFF);
  mask->MaskLayer = true;
  view->AddLayer(std::move(mask));
  view->Repaint();
  Pump();
  EXPECT_GE(ScreenAt(60, 45) & 0xFF, 0xF0u);  // the white square, kept
  EXPECT_EQ(ScreenAt(20, 20), 0x000000u);     // the black picture, kept
  EXPECT_EQ(ScreenAt(150, 45), 0xFF0000u);    // masked away: the background
  EXPECT_FALSE(view->ViewBitmap()->HasAlphaChannel());
}

TEST_F(LayersTest, ACurrentLayerOtherThanThePictureGetsASelectionMaskOfItsOwnSize) {
  Add(60, 40, 128, 100, 50);
  view->SetCurrentLayer(1);
  ASSERT_EQ(view->LayersCurrent(), 1);
  // Client coordinates go through the layer: its top-left 30 x 20 pixels.
  view->SelectRect(100, 50, 130, 70, 0);
  TIKMask* m = view->SelectionMask();
  EXPECT_EQ(m->Width(), 60);
  EXPECT_EQ(m->Height(), 40);
  EXPECT_NE(m->GetPixel(0, 0), 0);
  EXPECT_NE(m->GetPixel(29, 19), 0);
  EXPECT_EQ(m->GetPixel(31, 0), 0);
  EXPECT_EQ(MaskCount(), 30 * 20);
  // A rectangle reaching past the layer is held inside it.
  view->SelectRect(120, 60, 300, 250, 0);
  EXPECT_EQ(MaskCount(), 40 * 30);
  // Back on the picture the mask takes the picture's size again.
  view->SetCurrentLayer(0);
  view->SelectRect(0, 0, 10, 10, 0);
  EXPECT_EQ(view->SelectionMask()->Width(), 200);
  EXPECT_EQ(MaskCount(), 100);
}

TEST_F(LayersTest, ForeignBitmapsStayTheirOwnersAndResizeRulesHold) {
  TIKBitmap foreign;
  foreign.Allocate(30, 20, ikRGB24);
  foreign.Fill(0x102030);
  const TRGB colour = foreign.GetPixelRGB(5, 5);
  view->SetExternalIKBitmap(&foreign);
  EXPECT_EQ(view->ViewBitmap(), &foreign);
  view->SetExternalIKBitmap(nullptr);
  EXPECT_NE(view->ViewBitmap(), &foreign);
  EXPECT_EQ(foreign.Width(), 30);
  EXPECT_EQ(PackRGB(foreign.GetPixelRGB(5, 5)), PackRGB(colour));

  // Dragging the left-side grip of a one-pixel-wide layer further right
  // keeps its width 1 and its place.
  Load(200, 150);
  TIKLayer* l = Add(1, 40, 255, 50, 20);
  view->SetMouseInteract({miResizeLayers});
  view->SetCurrentLayer(1);
  view->Repaint();
  Pump();
  l->Pinned = false;
  const TRect box = l->ScreenBox;
  Press(box.left, (box.top + box.bottom) / 2);
  MoveTo(view, box.left + 10, (box.top + box.bottom) / 2);
  MoveTo(view, box.left + 20, (box.top + box.bottom) / 2);
  Release(box.left + 20, (box.top + box.bottom) / 2);
  EXPECT_EQ(l->Width(), 1);
  EXPECT_EQ(l->OffsetLeft, 50);
  // The bottom-right grip makes it larger.
  Press(l->ScreenBox.right, l->ScreenBox.bottom);
  Release(l->ScreenBox.right + 30, l->ScreenBox.bottom + 10);
  EXPECT_EQ(l->Width(), 31);
  EXPECT_EQ(l->Height(), 50);
}

TEST_F(LayersTest, TheMouseMovesALayerThatIsNotPinned) {
  TIKLayer* l = Add(30, 30, 255, 100, 80);
  view->SetMouseInteract({miMoveLayers});
  std::vector<TIKLayerEvent> events;
  view->OnLayerNotify = [&](TObject*, int32_t layer, TIKLayerEvent e) {
    EXPECT_EQ(layer, 1);
    events.push_back(e);
  };
  Drag(110, 90, 140, 100);
  EXPECT_EQ(view->LayersCurrent(), 1);
  EXPECT_EQ(l->OffsetLeft, 130);
  EXPECT_EQ(l->OffsetTop, 90);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), iklSelected);
  EXPECT_EQ(events[1], iklMoving);
  EXPECT_EQ(events.back(), iklMoved);
  EXPECT_EQ(ScreenAt(135, 95), 0xFFFFFFu);
  // Pinned, it stays.
  l->Pinned = true;
  Drag(140, 100, 170, 120);
  EXPECT_EQ(l->OffsetLeft, 130);
}

}  // namespace
}  // namespace imaging
