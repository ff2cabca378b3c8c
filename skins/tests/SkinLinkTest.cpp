// The skin link of a control: its section by control kind, its answers with
// and without a manager, the commands it takes and ignores, and the caption
// label it places beside its control.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Api.h"
#include "skins/kLabel.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace {

class SkinLinkTest : public SkinFormsFixture {
protected:
  // A manager holding a stored skin with a plain, a see-through and a
  // gradient section.
  TkSkinManager* SkinnedManager() {
    TkSkinManager* m = NewManager();
    TkStoredSkin* skin = m->InternalSkins()->Add();
    skin->SetName("S");
    struct Section {
      const char* name;
      TColor color;
      int32_t transparency, gradient;
    } sections[] = {{"PANEL", 0x00C0C0C0, 0, 0},
                    {"GLASS", 0x00000000, 50, 0},
                    {"GRAD", 0x00FFFFFF, 0, 60},
                    {"EDIT", 0x00102030, 0, 0}};
    for (const Section& s : sections) {
      TkSkinGeneral* g = skin->GeneralData()->Add();
      g->SetSectionName(s.name);
      g->SetColor(s.color);
      g->SetTransparency(s.transparency);
      g->SetGradientPercent(s.gradient);
      g->SetFontColor("$00405060 -1 -1 -1 -1");
    }
    m->SetSkinName("S");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }
  TSpyForm* Form() {
    auto* f = new TSpyForm(forms::Application);
    f->SetName("F");
    f->SetColor(forms::clWhite);
    f->SetBounds(0, 0, 400, 300);
    return f;
  }
};

TEST_F(SkinLinkTest, DefaultSectionByControlKind) {
  struct Case {
    int32_t kind;
    const char* section;
  } cases[] = {
      {2, "EDIT"},
      {8, "EDIT"},
      {10, "EDIT"},
      {97, "EDIT"},
      {227, "EDIT"},
      {11, "COMBOBOX"},
      {18, "COMBOBOX"},
      {82, "COMBOBOX"},
      {19, "BAR"},
      {20, "BARTITLE"},
      {32, "CHECKBOX"},
      {33, "RADIOBUTTON"},
      {51, "PANEL"},
      {73, "PANEL"},
      {52, "PANEL_LOW"},
      {58, "PANEL_LOW"},
      {53, "TOOLBAR"},
      {60, "TOOLBAR"},
      {56, "DRAGBAR"},
      {57, "TABSHEET"},
      {74, "GROUPBOX"},
      {226, "GROUPBOX"},
      {75, "SPLITTER"},
      {92, "SPEEDBUTTON"},
      {95, "SPEEDBUTTON"},
      {93, "BUTTON"},
      {94, "BUTTON"},
      {98, "TOOLBUTTON"},
      {141, "PAGECONTROL"},
      {143, "TABCONTROL"},
      {151, "STATUSBAR"},
      {161, "GAUGE"},
      {165, "TRACKBAR"},
      // Kinds without a section of their own take the class name.
      {9, "TSpyWinControl"},
      {0, "TSpyWinControl"},
      {300, "TSpyWinControl"},
  };
  for (const Case& c : cases) {
    TSpyWinControl control(nullptr, c.kind);
    control.link.AfterLoad();
    EXPECT_EQ(control.link.SkinSection(), c.section) << c.kind;
  }
  TSpyWinControl named(nullptr, 51);
  named.link.SetSkinSection("MYSECTION");
  named.link.AfterLoad();
  EXPECT_EQ(named.link.SkinSection(), "MYSECTION") << "a chosen section stays";
  named.link.SetSkinSection("");
  EXPECT_EQ(named.link.SkinSection(), "UNKNOWN");
}

TEST_F(SkinLinkTest, WithoutAManagerNothingIsSkinnedAndEverythingShowsThrough) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  TSpyForm* f = Form();
  auto* c = new TSpyWinControl(f);
  c->SetParent(f);
  c->link.SetSkinSection("PANEL");
  EXPECT_EQ(c->link.SectionIndex, -1);
  EXPECT_FALSE(c->link.IsSkinActive());
  EXPECT_TRUE(c->link.ShowsParent());
  EXPECT_TRUE(c->link.PaintingSuspended());
  EXPECT_FALSE(c->link.IsTransparent());
  EXPECT_FALSE(c->link.ParentBgVariable());
  EXPECT_TRUE(QuerySkinCmd(c, SMC_ISSKINNED)) << "the link still answers for its control";
}

TEST_F(SkinLinkTest, SuspensionAndShowThroughWithAManager) {
  TkSkinManager* m = SkinnedManager();
  TSpyForm* f = Form();
  auto* grad = new TSpyWinControl(f);
  grad->SetName("Grad");
  grad->SetParent(f);
  grad->link.SetSkinSection("GRAD");
  grad->link.CacheStale = false;
  auto* plain = new forms::TPanel(f);
  plain->SetParent(f);
  auto* orphan = new TSpyWinControl(f);
  orphan->link.SetSkinSection("PANEL");
  // The show-through question goes only to a parent whose window exists.
  grad->HandleNeeded();
  plain->HandleNeeded();

  struct Case {
    const char* what;
    forms::TWinControl* parent;
    const char* section;
    bool enabled, visible, formPainting, updateLock;
    bool suspended, showsParent;
  } cases[] = {
      {"plain parent, opaque section", plain, "PANEL", true, true, false, false, false, false},
      {"painting locked", plain, "PANEL", true, true, false, true, true, false},
      {"see-through over a plain parent", plain, "GLASS", true, true, false, false, false, false},
      {"see-through over a gradient", grad, "GLASS", true, true, false, false, false, true},
      {"disabled over a gradient", grad, "PANEL", false, true, false, false, false, true},
      {"opaque over a gradient", grad, "PANEL", true, true, false, false, false, false},
      {"painted with its form", plain, "PANEL", true, true, true, false, false, true},
      {"invisible", plain, "PANEL", true, false, false, false, false, true},
      {"unknown section", plain, "NOSUCH", true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    auto* control = new TSpyWinControl(f);
    control->SetParent(c.parent);
    control->link.SetSkinSection(c.section);
    control->SetEnabled(c.enabled);
    control->SetVisible(c.visible);
    control->link.FormPainting = c.formPainting;
    control->link.UpdateLock = c.updateLock;
    // Its window's first sizing marked the gradient's background as to be
    // painted again; it has been since.
    grad->link.CacheStale = false;
    EXPECT_EQ(control->link.PaintingSuspended(), c.suspended) << c.what;
    EXPECT_EQ(control->link.ShowsParent(), c.showsParent) << c.what;
  }
  // A parent whose own background must be painted again holds its
  // children back.
  auto* child = new TSpyWinControl(f);
  child->SetParent(grad);
  child->link.SetSkinSection("PANEL");
  grad->link.CacheStale = false;
  EXPECT_FALSE(child->link.PaintingSuspended());
  grad->link.CacheStale = true;
  EXPECT_TRUE(child->link.PaintingSuspended());
  EXPECT_TRUE(orphan->link.PaintingSuspended()) << "a control without a parent";
  m->SetActive(false);
  EXPECT_TRUE(child->link.PaintingSuspended()) << "no skin loaded";
}

TEST_F(SkinLinkTest, ManagerChoiceFollowsTheDefault) {
  TkSkinManager* first = SkinnedManager();
  TSpyForm* f = Form();
  auto* c = new TSpyWinControl(f);
  c->SetParent(f);
  c->link.SetSkinSection("PANEL");
  c->link.SetSkinManager(first);
  EXPECT_EQ(c->link.OwnSkinManager(), nullptr) << "the default manager is stored as none";
  EXPECT_EQ(c->link.SkinManager(), first);
  EXPECT_TRUE(c->link.IsSkinActive());

  TkSkinManager* second = NewManager();
  second->SetActive(false);
  second->SetIsDefault(true);
  EXPECT_EQ(c->link.SkinManager(), second) << "the link follows whatever manager is default";

  SkinCmdLog().clear();
  c->link.SetSkinManager(first);
  EXPECT_EQ(c->link.OwnSkinManager(), first);
  EXPECT_EQ(c->link.SectionIndex, first->FindSectionIndex("PANEL"));
  ASSERT_FALSE(SkinNews().empty());
  EXPECT_EQ(SkinNews().back(), (SkinCmdRecord{"", SMC_REFRESH, reinterpret_cast<win::LPARAM>(first)}));
}

TEST_F(SkinLinkTest, ManagerNewsForAnotherManagerLeavesTheLinkAlone) {
  TkSkinManager* m = SkinnedManager();
  TkSkinManager* other = NewManager();
  other->SetActive(false);
  TSpyForm* f = Form();
  auto* c = new TSpyWinControl(f);
  c->SetParent(f);
  c->link.SetSkinSection("PANEL");
  c->link.UpdateLock = false;
  c->link.CacheStale = false;
  const int32_t section = c->link.SectionIndex;
  ASSERT_GE(section, 0);
  for (int command : {SMC_NEWSKIN, SMC_REMOVESKIN, SMC_REFRESH}) {
    c->Perform(SM_SKINCMD, SkinCmdWParam(command), reinterpret_cast<win::LPARAM>(other));
    EXPECT_EQ(c->link.SectionIndex, section) << command;
    EXPECT_FALSE(c->link.UpdateLock) << command;
    EXPECT_FALSE(c->link.CacheStale) << command;
  }
  c->Perform(SM_SKINCMD, SkinCmdWParam(SMC_REMOVESKIN), reinterpret_cast<win::LPARAM>(m));
  EXPECT_EQ(c->link.SectionIndex, -1);
  EXPECT_TRUE(c->link.UpdateLock);
  EXPECT_EQ(c->link.CacheBitmap()->Width(), 0);
}

TEST_F(SkinLinkTest, CommandsAnsweredByTheLink) {
  SkinnedManager();
  TSpyForm* f = Form();
  auto* withCache = new TSpyWinControl(f, 51, true);
  withCache->SetParent(f);
  withCache->link.SetSkinSection("GLASS");
  withCache->link.EnsureCacheBitmap();
  auto* noCache = new TSpyWinControl(f, 51, false);
  noCache->SetParent(f);
  auto* child = new TSpyGraphicControl(f);

  child->SetParent(noCache);
  TBgCacheRef ref = child->link.QueryParentImage();
  EXPECT_FALSE(ref.Valid) << "a parent without a cache bitmap";
  child->SetParent(withCache);
  ref = child->link.QueryParentImage();
  EXPECT_TRUE(ref.Valid);
  EXPECT_EQ(ref.Bitmap, withCache->link.CacheBitmap());

  // See-through 50 over a white form, own colour black: 50 * 255 >> 8.
  AskBgColor(withCache);
  EXPECT_EQ(ParentBackColor, 0x00313131u);
  // Not see-through at all: the section's own colour, whatever is behind.
  auto* solid = new TSpyWinControl(f, 51, true);
  solid->SetParent(f);
  solid->link.SetSkinSection("PANEL");
  AskBgColor(solid);
  EXPECT_EQ(ParentBackColor, 0x00C0C0C0u);
  ParentBackColor = kSkinKeyColor;

  withCache->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETOUTSIDEPARENT), 0);
  withCache->link.OutsideParent = false;
  EXPECT_FALSE(QuerySkinCmd(withCache, SMC_ISOUTSIDEPARENT));
  withCache->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETOUTSIDEPARENT), 0);
  EXPECT_TRUE(QuerySkinCmd(withCache, SMC_ISOUTSIDEPARENT));
  withCache->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETSUSPEND, 1), 0);
  EXPECT_TRUE(withCache->link.UpdateLock);
  withCache->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETSUSPEND, 0), 0);
  EXPECT_FALSE(withCache->link.UpdateLock);
  withCache->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETEXTRA), 1234);
  EXPECT_EQ(withCache->link.ExtraData, 1234);
}

TEST_F(SkinLinkTest, AGradientPanelRefreshesTheChildrenItDoesNotDrag) {
  SkinnedManager();
  TSpyForm* f = Form();
  auto* panel = new TSpyWinControl(f);
  panel->SetParent(f);
  panel->link.SetSkinSection("GRAD");
  struct Child {
    const char* name;
    forms::TAnchors anchors;
  } children[] = {{"TopLeft", {forms::akLeft, forms::akTop}},
                  {"Right", {forms::akLeft, forms::akTop, forms::akRight}},
                  {"Bottom", {forms::akLeft, forms::akBottom}}};
  for (const Child& c : children) {
    auto* g = new TSpyGraphicControl(f);
    g->SetName(c.name);
    g->SetParent(panel);
    g->SetAnchors(c.anchors);
  }
  SkinCmdLog().clear();
  panel->link.CacheStale = false;
  panel->Perform(win::WM_SIZE, 0, 0);
  EXPECT_TRUE(panel->link.CacheStale);
  std::vector<std::string> refreshed;
  for (const SkinCmdRecord& r : SkinCmdLog())
    if (r.command == SMC_INVALIDATETREE) refreshed.push_back(r.who);
  EXPECT_EQ(refreshed, (std::vector<std::string>{"TopLeft"}));
}

TEST_F(SkinLinkTest, MouseOverIsTrackedOnlyForKindsWithAHotLook) {
  SkinnedManager();
  TSpyForm* f = Form();
  struct Case {
    int32_t kind;
    bool tracked;
  } cases[] = {{51, false}, {74, false}, {110, false}, {141, false}, {161, false},
               {93, true},  {162, true}, {300, true},  {50, true}};
  for (const Case& c : cases) {
    auto* control = new TSpyWinControl(f, c.kind);
    control->SetParent(f);
    control->link.SetSkinSection("PANEL");
    control->Perform(forms::CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(control->link.MouseOverMark, c.tracked) << c.kind;
    EXPECT_EQ(control->link.IsControlHot(), c.tracked) << c.kind;
    control->Perform(forms::CM_ENABLEDCHANGED, 0, 0);
    EXPECT_FALSE(control->link.MouseOverMark) << c.kind;
  }
}

TEST_F(SkinLinkTest, AnEditTakesTheSectionColoursAndGivesThemBack) {
  TkSkinManager* m = SkinnedManager();
  TSpyForm* f = Form();
  auto* edit = new forms::TEdit(f);
  edit->SetParent(f);
  TkCommonData link(edit, false);
  link.ControlKindCode = 2;
  link.AfterLoad();
  EXPECT_EQ(link.SkinSection(), "EDIT");
  EXPECT_EQ(edit->Color(), 0x00102030u);
  EXPECT_EQ(edit->Font()->Color(), 0x00405060u);
  forms::TMessage remove{SM_SKINCMD, SkinCmdWParam(SMC_REMOVESKIN), reinterpret_cast<win::LPARAM>(m), 0};
  link.CommonSkinCmd(remove);
  EXPECT_EQ(edit->Color(), forms::clWindow);
  EXPECT_EQ(edit->Font()->Color(), forms::clWindowText);
}

// The label's size as the label's font measures its text.
forms::TSize MeasuredLabel(TkEditLabel* label) {
  forms::TBitmap b;
  b.SetSize(1, 1);
  b.Canvas()->Font()->Assign(label->Font());
  return b.Canvas()->TextExtent(label->Caption());
}

TEST_F(SkinLinkTest, BoundLabelSitsBesideItsControl) {
  TSpyForm* f = Form();
  auto* edit = new forms::TEdit(f);
  edit->SetName("Edit1");
  edit->SetParent(f);
  edit->SetBounds(150, 100, 121, 23);
  TkCommonData link(edit, false);
  TkBoundLabel bound(&link);
  bound.SetActive(true);
  TkEditLabel* label = bound.Label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name(), "Edit1Label");
  EXPECT_EQ(label->Caption(), "Edit1");
  EXPECT_EQ(label->Parent(), f);
  EXPECT_EQ(label->FocusControl(), edit);
  const forms::TSize size = MeasuredLabel(label);
  ASSERT_GT(size.cx, 0);
  EXPECT_EQ(label->Width(), size.cx);
  EXPECT_EQ(label->Height(), size.cy);

  struct Case {
    TkCaptionLayout layout;
    int32_t indent;
    int left, top;
    forms::TAlignment alignment;
  } cases[] = {
      {sclLeft, 0, 150 - size.cx - 4, (23 - size.cy) / 2 + 100 - 1, forms::taRightJustify},
      {sclLeft, 6, 150 - size.cx - 10, (23 - size.cy) / 2 + 100 - 1, forms::taRightJustify},
      {sclTopLeft, 0, 150, 100 - size.cy, forms::taLeftJustify},
      {sclTopLeft, 3, 150, 100 - size.cy - 3, forms::taLeftJustify},
      {sclTopCenter, 0, 150 + (121 - size.cx) / 2, 100 - size.cy, forms::taCenter},
      {sclTopRight, 2, 150 + 121 - size.cx, 100 - size.cy - 2, forms::taRightJustify},
  };
  for (const Case& c : cases) {
    bound.SetIndent(c.indent);
    bound.SetLayout(c.layout);
    EXPECT_EQ(label->Left(), c.left) << c.layout << " indent " << c.indent;
    EXPECT_EQ(label->Top(), c.top) << c.layout << " indent " << c.indent;
    EXPECT_EQ(label->Alignment(), c.alignment) << c.layout;
  }
  bound.SetIndent(0);
  bound.SetLayout(sclLeft);
  EXPECT_EQ(edit->Left() - label->BoundsRect().right, 4) << "four pixels between label and control";

  bound.SetMaxWidth(40);
  EXPECT_EQ(label->Width(), 40);
  EXPECT_TRUE(label->WordWrap());
  EXPECT_FALSE(label->AutoSize());
  EXPECT_EQ(label->Height(), std::max(size.cy, 23));

  bound.SetActive(false);
  EXPECT_EQ(bound.Label(), nullptr);
  EXPECT_EQ(f->FindComponent("Edit1Label"), nullptr);
}

TEST_F(SkinLinkTest, BoundLabelForgetsALabelFreedWithItsControl) {
  TSpyForm* f = Form();
  auto* edit = new forms::TEdit(f);
  edit->SetName("Edit2");
  edit->SetParent(f);
  TkCommonData link(edit, false);
  TkBoundLabel bound(&link);
  bound.SetCaption("Name:");
  bound.SetActive(true);
  ASSERT_NE(bound.Label(), nullptr);
  EXPECT_EQ(bound.Label()->Caption(), "Name:");
  delete edit;
  EXPECT_EQ(bound.Label(), nullptr);
  EXPECT_FALSE(bound.Active());
}

}  // namespace
