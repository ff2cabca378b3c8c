// The routines that move skin commands over a tree of controls and paint
// graphic children over a container's cached image.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/win/Api.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace {

class SkinHelpersTest : public SkinFormsFixture {
protected:
  TSpyForm* Form() {
    auto* f = new TSpyForm(forms::Application);
    f->SetName("F");
    f->SetBounds(0, 0, 300, 200);
    return f;
  }
};

// A graphic control that fills itself with one colour.
class TFillControl : public forms::TGraphicControl {
public:
  TFillControl(forms::TComponent* owner, TColor fill) : forms::TGraphicControl(owner), fill_(fill) {}

protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(fill_);
    Canvas()->FillRect(forms::Rect(0, 0, Width(), Height()));
  }

private:
  TColor fill_;
};

TEST_F(SkinHelpersTest, SendingAndAsking) {
  TSpyForm* f = Form();
  auto* spy = new TSpyWinControl(f);
  spy->SetName("Spy");
  spy->SetParent(f);
  SendSkinCmd(spy, SMC_CACHESTALE);
  EXPECT_FALSE(spy->HandleAllocated()) << "no window is made to take a command";
  EXPECT_TRUE(SkinCmdLog().empty());
  spy->HandleNeeded();
  spy->link.CacheStale = false;
  SendSkinCmd(spy, SMC_CACHESTALE);
  EXPECT_TRUE(spy->link.CacheStale);

  auto* plain = new forms::TPanel(f);
  plain->SetParent(f);
  EXPECT_FALSE(QuerySkinCmd(plain, SMC_ISSKINNED)) << "a control that ignores the command";
  EXPECT_TRUE(QuerySkinCmd(spy, SMC_ISSKINNED));

  auto* graphic = new TSpyGraphicControl(f);
  graphic->SetName("G");
  graphic->SetParent(f);
  SkinCmdLog().clear();
  SendSkinCmd(graphic, SMC_CACHESTALE);
  ASSERT_EQ(SkinCmdLog().size(), 1u);
  EXPECT_EQ(SkinCmdLog()[0].who, "G");
}

TEST_F(SkinHelpersTest, BroadcastSkipsChildrenBeingDestroyedAndWalksIntoPlainOnes) {
  TSpyForm* f = Form();
  auto* plain = new forms::TPanel(f);
  plain->SetParent(f);
  const char* names[] = {"A", "Dying", "B"};
  for (const char* name : names) {
    auto* g = new TSpyGraphicControl(f);
    g->SetName(name);
    g->SetParent(plain);
  }
  auto* inner = new TSpyWinControl(f);
  inner->SetName("Inner");
  inner->SetParent(plain);
  f->FindComponent("Dying")->Destroying();
  SkinCmdLog().clear();
  forms::TMessage m{SM_SKINCMD, SkinCmdWParam(SMC_CACHESTALE), 0, 0};
  BroadcastSkinCommand(f, m);
  std::vector<std::string> got;
  for (const SkinCmdRecord& r : SkinCmdLog())
    if (r.command == SMC_CACHESTALE) got.push_back(r.who);
  EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "Inner"}));
}

TEST_F(SkinHelpersTest, FormPaintingIsResetDownTheWholeTree) {
  TSpyForm* f = Form();
  auto* outer = new TSpyWinControl(f);
  outer->SetParent(f);
  auto* inner = new TSpyWinControl(f);
  inner->SetParent(outer);
  auto* graphic = new TSpyGraphicControl(f);
  graphic->SetParent(inner);
  for (TkCommonData* l : {&outer->link, &inner->link, &graphic->link}) l->FormPainting = true;
  ResetFormPainting(f);
  for (TkCommonData* l : {&outer->link, &inner->link, &graphic->link}) EXPECT_FALSE(l->FormPainting);
}

TEST_F(SkinHelpersTest, ScrollBarsOfAWindow) {
  TSpyForm* f = Form();
  const win::HWND h = f->Handle();
  struct Case {
    win::DWORD style;
    int kind;
    bool expected;
  } cases[] = {
      {win::WS_HSCROLL, 0, true},
      {win::WS_HSCROLL, 1, false},
      {win::WS_VSCROLL, 1, true},
      {win::WS_VSCROLL, 3, false},
      {win::WS_HSCROLL | win::WS_VSCROLL, 3, true},
      {win::WS_HSCROLL | win::WS_VSCROLL, 2, false},
      {win::WS_HSCROLL | win::WS_VSCROLL, 4, false},
  };
  const auto base =
      static_cast<win::DWORD>(win::GetWindowLong(h, win::GWL_STYLE)) & ~(win::WS_HSCROLL | win::WS_VSCROLL);
  for (const Case& c : cases) {
    win::SetWindowLong(h, win::GWL_STYLE, static_cast<win::LONG>(base | c.style));
    EXPECT_EQ(WndHasScroll(h, c.kind), c.expected) << std::hex << c.style << " kind " << c.kind;
  }
}

TEST_F(SkinHelpersTest, OwnerFormsAndRepaintability) {
  TSpyForm* f = Form();
  auto* c = new TSpyWinControl(f);
  EXPECT_EQ(GetOwnerForm(c), f);
  EXPECT_EQ(GetOwnerForm(nullptr), nullptr);
  EXPECT_FALSE(CanRepaintControl(c)) << "not placed on a parent yet";
  c->SetParent(f);
  EXPECT_TRUE(CanRepaintControl(c));
  EXPECT_FALSE(CanRepaintControl(nullptr));
  EXPECT_EQ(TextAlignFlags(c, forms::taCenter), win::DT_CENTER | win::DT_EXPANDTABS | win::DT_VCENTER);
  EXPECT_EQ(TextAlignFlags(c, forms::taRightJustify), win::DT_RIGHT | win::DT_EXPANDTABS | win::DT_VCENTER);
}

TEST_F(SkinHelpersTest, GraphicChildrenPaintOverTheContainersCache) {
  TSpyForm* f = Form();
  auto* container = new TSpyWinControl(f, 51, false);
  container->SetParent(f);
  container->SetBounds(0, 0, 60, 40);
  auto* opaque = new TFillControl(f, 0x000000FF);
  opaque->SetParent(container);
  opaque->SetBounds(5, 5, 10, 10);
  auto* keyed = new TFillControl(f, kSkinKeyColor);
  keyed->SetParent(container);
  keyed->SetBounds(30, 5, 10, 10);
  container->HandleNeeded();

  // Painted into a bitmap that starts black.
  auto target = Bitmap24(60, 40, 0);
  const win::HDC dc = target->Canvas()->Handle();
  PaintGraphicChildren(dc, container);
  EXPECT_EQ(target->Canvas()->Pixels(7, 7), 0u) << "a container without a cache bitmap paints nothing";

  container->link.EnsureCacheBitmap();
  container->link.CacheBitmap()->Canvas()->Brush()->SetColor(0x00FF0000);
  container->link.CacheBitmap()->Canvas()->FillRect(forms::Rect(0, 0, 60, 40));
  PaintGraphicChildren(dc, container);
  EXPECT_EQ(target->Canvas()->Pixels(7, 7), 0x000000FFu) << "the child's own painting";
  EXPECT_EQ(target->Canvas()->Pixels(20, 20), 0u) << "outside the children nothing is drawn";
  EXPECT_EQ(target->Canvas()->Pixels(32, 7), 0u) << "a child whose corner is the key colour is left out";
  EXPECT_FALSE(SharedBgCacheRef().Valid);
}

}  // namespace
