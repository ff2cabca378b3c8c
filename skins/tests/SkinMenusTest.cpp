#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "skins/kSkinMenus.h"
#include "skins/kSkinProvider.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;
using forms::TMenuItem;
using forms::TPopupMenu;

namespace skin_menus_test {

struct FormSkin {
  std::string root;
  // The colours the generator prints, as the screen holds them (0xRRGGBB).
  std::map<std::string, uint32_t> colours;
};

// The form frame skin with its popup sections (make_form_skin.py), made once.
const FormSkin& MenuSkin() {
  static forms::testutil::ScratchDir dir;
  static const FormSkin skin = [] {
    FormSkin s;
    s.root = dir / "menus";
    const std::string python = Shell("test -x /usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::istringstream lines(
        Output(python + " " + std::string(VORIX_SOURCE_DIR) + "/skins/tests/make_form_skin.py " + s.root));
    std::string name;
    int r = 0, g = 0, b = 0;
    while (lines >> name >> r >> g >> b) s.colours[name] = static_cast<uint32_t>(r << 16 | g << 8 | b);
    if (s.colours.empty()) ADD_FAILURE() << "the form skin generator failed";
    return s;
  }();
  return skin;
}

uint32_t Colour(const char* name) { return MenuSkin().colours.at(name); }

// The menus' window hears the loop's idle turns; the script runs there.
class ScriptedPopupList : public forms::TPopupList {
public:
  std::function<void()> onIdle;
  int idles = 0;

protected:
  void WndProc(forms::TMessage& m) override {
    if (m.Msg == win::WM_ENTERIDLE) {
      if (++idles > 80)
        win::InjectKeyPress(win::VK_ESCAPE);  // a stuck script ends the menu
      else if (onIdle)
        onIdle();
      return;
    }
    forms::TPopupList::WndProc(m);
  }
};

// What an open popup showed: its window's pixels, item rectangles (client
// coordinates) and shape.
struct PopupShot {
  std::shared_ptr<win::Surface> pixels;
  std::vector<forms::TRect> rects;
  win::RECT window{};
  bool hasRegion = false;
  std::vector<std::pair<win::POINT, bool>> inside;  // sampled points of the shape
  uint32_t Px(int x, int y) const { return pixels->Pixel(x, y) & 0xFFFFFF; }
  // A client point of the item, in window coordinates.
  uint32_t ItemPx(size_t item, int dx, int dy) const { return Px(3 + rects[item].left + dx, 3 + rects[item].top + dy); }
  // Whether the item shows text of that colour: smoothed text reaches it
  // only nearly.
  bool ItemHasText(size_t item, uint32_t rgb) const {
    const forms::TRect& r = rects[item];
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const uint32_t p = Px(3 + x, 3 + y);
        int far = 0;
        for (int shift : {0, 8, 16})
          far =
              std::max(far, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)));
        if (far < 0x48) return true;
      }
    return false;
  }
};

class SkinMenusTest : public SkinButtonsFixture {
protected:
  void SetUp() override {
    SkinButtonsFixture::SetUp();
    forms::SetPopupList(&list_);
    host_ = NewForm(200, 150);
    host_->Show();
    host_->SetFocus();
    Pump();
  }
  void TearDown() override {
    ResetPopupState();
    forms::SetPopupList(nullptr);
    SkinButtonsFixture::TearDown();
  }
  TkSkinManager* LoadMenuSkin() {
    TkSkinManager* m = NewManager();
    m->SetSkinDirectory(MenuSkin().root);
    m->SetSkinName("FORMSKIN");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }
  TMenuItem* Add(TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(host_);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
  }
  // Opens the menu, selects its first item with the keyboard, and takes
  // what the window shows.
  PopupShot Shoot(TPopupMenu* menu, int downs = 1) {
    PopupShot shot;
    int step = 0;
    list_.idles = 0;
    list_.onIdle = [&] {
      if (step < downs) {
        win::InjectKeyPress(win::VK_DOWN);
      } else if (step == downs) {
        const win::HWND w = forms::OpenMenuWindow();
        shot.pixels = win::CaptureWindow(w);
        shot.rects = forms::OpenMenuItemRects();
        win::GetWindowRect(w, &shot.window);
        win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
        shot.hasRegion = win::GetWindowRgn(w, rgn) != win::ERROR;
        const int wr = shot.window.right - shot.window.left - 1, wb = shot.window.bottom - shot.window.top - 1;
        for (win::POINT p : {win::POINT{0, 0}, win::POINT{1, 0}, win::POINT{0, 1}, win::POINT{2, 0}, win::POINT{1, 1},
                             win::POINT{wr, 0}, win::POINT{wr - 2, 0}, win::POINT{wr, wb}, win::POINT{0, wb},
                             win::POINT{wr / 2, wb / 2}})
          shot.inside.push_back({p, shot.hasRegion ? win::PtInRegion(rgn, p.x, p.y) != 0 : true});
        win::DeleteObject(rgn);
        win::InjectKeyPress(win::VK_ESCAPE);
      }
      ++step;
    };
    menu->Popup(40, 40);
    list_.onIdle = nullptr;
    EXPECT_NE(shot.pixels, nullptr);
    return shot;
  }
  // The height of "W" in the menu font, from the font itself.
  static int HeightOfW() {
    forms::TBitmap b;
    b.SetSize(4, 4);
    b.Canvas()->Font()->Assign(forms::Screen->MenuFont());
    return b.Canvas()->TextHeight("W");
  }
  static int TextWidth(const forms::String& text) {
    forms::TBitmap b;
    b.SetSize(4, 4);
    b.Canvas()->Font()->Assign(forms::Screen->MenuFont());
    return b.Canvas()->TextWidth(text);
  }

  ScriptedPopupList list_;
  forms::TForm* host_ = nullptr;
};

TEST_F(SkinMenusTest, HookingTakesOnlyEmptyEventsAndGivesBackOnlyItsOwn) {
  TkSkinManager* m = LoadMenuSkin();
  TkSkinableMenus* menus = m->SkinableMenus();
  TPopupMenu popup(host_);
  TMenuItem* plain = Add(popup.Items(), "Plain");
  TMenuItem* own = Add(popup.Items(), "Own");
  TMenuItem* deep = Add(plain, "Deep");
  int ownCalls = 0;
  own->OnMeasureItem = [&](forms::TObject*, forms::TCanvas*, int&, int&) { ++ownCalls; };
  menus->HookPopupMenu(&popup, true);
  EXPECT_TRUE(popup.OwnerDraw());
  EXPECT_TRUE(popup.MenuAnimation().Contains(forms::maNone));
  EXPECT_TRUE(plain->OnMeasureItem && plain->OnAdvancedDrawItem);
  EXPECT_TRUE(deep->OnMeasureItem && deep->OnAdvancedDrawItem) << "sub-menus too";
  EXPECT_TRUE(own->OnAdvancedDrawItem) << "an empty event is taken";
  int w = 0, h = 0;
  own->OnMeasureItem(own, nullptr, w, h);
  EXPECT_EQ(ownCalls, 1) << "its own event stays";
  menus->HookPopupMenu(&popup, false);
  EXPECT_FALSE(popup.OwnerDraw());
  EXPECT_FALSE(popup.MenuAnimation().Contains(forms::maNone));
  EXPECT_FALSE(plain->OnMeasureItem || plain->OnAdvancedDrawItem || deep->OnMeasureItem);
  EXPECT_FALSE(own->OnAdvancedDrawItem);
  ASSERT_TRUE(own->OnMeasureItem) << "only this object's handlers go";

  // A main menu: the top line is not a popup; the levels below it are,
  // unnamed items included.
  forms::TMainMenu main(host_);
  TMenuItem* top = Add(main.Items(), "File");
  TMenuItem* unnamed = Add(top, "Open");
  top->SetName("");
  menus->HookAllMenuItems(main.Items(), true);
  EXPECT_FALSE(top->OnAdvancedDrawItem || top->OnMeasureItem);
  EXPECT_TRUE(unnamed->OnAdvancedDrawItem && unnamed->OnMeasureItem);
  EXPECT_TRUE(TkSkinableMenus::IsMenuLineItem(top));
  EXPECT_FALSE(TkSkinableMenus::IsMenuLineItem(unnamed));

  // One item at a time: its menu becomes owner-drawn; a top-line item gets
  // the menu line's handlers, not a popup's.
  menus->HookAllMenuItems(main.Items(), false);
  menus->HookMenuItem(top, true);
  EXPECT_TRUE(main.OwnerDraw());
  EXPECT_TRUE(TkSkinableMenus::HasLineHandlers(top));
  menus->HookMenuItem(top, false);
  EXPECT_FALSE(top->OnAdvancedDrawItem || top->OnMeasureItem);
  menus->HookMenuItem(top, true);
  menus->HookMenuItem(unnamed, true);
  EXPECT_TRUE(unnamed->OnAdvancedDrawItem && unnamed->OnMeasureItem);
  menus->HookMenuItem(unnamed, false);
  EXPECT_FALSE(main.OwnerDraw());
  EXPECT_FALSE(unnamed->OnAdvancedDrawItem || unnamed->OnMeasureItem);
}

TEST_F(SkinMenusTest, ItemsMeasureFromTheMenuFontTheirKindAndGlyph) {
  TkSkinManager* m = LoadMenuSkin();
  TkSkinableMenus* menus = m->SkinableMenus();
  TPopupMenu popup(host_);
  TMenuItem* open = Add(popup.Items(), "&Open");
  open->SetShortCut(forms::TextToShortCut("Ctrl+O"));
  TMenuItem* line = Add(popup.Items(), "-");
  TMenuItem* title = Add(popup.Items(), "-Title-");
  TMenuItem* pictured = Add(popup.Items(), "Pictured");
  auto picture = Bitmap24(24, 30, forms::clRed);
  pictured->SetBitmap(picture.get());
  forms::TBitmap b;
  b.SetSize(4, 4);
  const int tw = HeightOfW();
  // 1.25 times the height of "W", halves to even, and the margin twice.
  const int text = static_cast<int>(std::nearbyint(tw * 1.25));
  // The menu font's "W" is 12 pixels high: 15 after the factor, so a normal
  // item takes the 16-pixel glyph's height and a caption item the text's.
  ASSERT_EQ(tw, 12);
  ASSERT_EQ(text, 15);
  struct Case {
    TMenuItem* item;
    int width, height;
    TkMenuItemType kind;
  } cases[] = {
      // Two glyph widths, the text, three margins and the spacing.
      {open, 2 * 16 + TextWidth("Open") + TextWidth("Ctrl+O") + 9 + 6, std::max(text, 16) + 6, smNormal},
      {line, 2 * 16 + 9 + 6, 2, smDivider},
      {title, 2 * 16 + TextWidth("--Title--") + 9 + 6, text + 6, smCaption},
      {pictured, 2 * 24 + TextWidth("Pictured") + 9 + 6, std::max(text, 30) + 6, smNormal},
  };
  for (const Case& c : cases) {
    int w = -1, h = -1;
    menus->MeasurePopupItem(c.item, b.Canvas(), w, h);
    EXPECT_EQ(w, c.width) << c.item->Caption();
    EXPECT_EQ(h, c.height) << c.item->Caption();
    EXPECT_EQ(CurrentMenuItemType(), c.kind) << c.item->Caption();
    EXPECT_EQ(menus->ItemHeight(b.Canvas(), c.item), c.height) << c.item->Caption();
  }
}

TEST_F(SkinMenusTest, APopupsHeightIsItsTallestColumn) {
  TkSkinManager* m = LoadMenuSkin();
  TkSkinableMenus* menus = m->SkinableMenus();
  forms::TBitmap b;
  b.SetSize(4, 4);
  const int item = std::max(static_cast<int>(std::nearbyint(HeightOfW() * 1.25)), 16) + 6;
  struct Case {
    const char* layout;  // one letter an item, '-' a divider, '|' a break before the next, 'h' a hidden item
    int height;
  } cases[] = {
      {"aa-a", 3 * item + 2}, {"aa|a", 2 * item}, {"a|a-aa", 3 * item + 2},
      {"a|aa|aaa", 3 * item}, {"ahhh|a", item},   {"|aa", 2 * item},
  };
  for (const Case& c : cases) {
    TPopupMenu popup(host_);
    bool breakNext = false;
    for (const char* p = c.layout; *p; ++p) {
      if (*p == '|') {
        breakNext = true;
        continue;
      }
      TMenuItem* it = Add(popup.Items(), *p == '-' ? "-" : "Item");
      it->SetVisible(*p != 'h');
      if (breakNext) it->SetBreak(forms::mbBreak);
      breakNext = false;
    }
    EXPECT_EQ(menus->PopupHeight(b.Canvas(), popup.Items()->Items(0)), c.height) << c.layout;
  }
}

// The channels of a and b mixed: `keep` of a.
uint32_t Mix(uint32_t a, uint32_t b, double keep) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double v = ((a >> shift) & 0xFF) * keep + ((b >> shift) & 0xFF) * (1 - keep);
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

TEST_F(SkinMenusTest, APopupIsPaintedFromTheSkinAndCutToItsCorners) {
  TkSkinManager* m = LoadMenuSkin();
  TPopupMenu popup(host_);
  TMenuItem* open = Add(popup.Items(), "&Open");
  open->SetShortCut(forms::TextToShortCut("Ctrl+O"));
  Add(popup.Items(), "-");
  Add(popup.Items(), "Checked")->SetChecked(true);
  Add(popup.Items(), "Disabled")->SetEnabled(false);
  Add(popup.Items(), "Next column")->SetBreak(forms::mbBreak);
  m->SkinableMenus()->HookPopupMenu(&popup, true);
  const PopupShot shot = Shoot(&popup);
  ASSERT_EQ(shot.rects.size(), 5u);
  const int w = shot.window.right - shot.window.left, h = shot.window.bottom - shot.window.top;
  const int item = 16 + 6;
  // Measured by the skin: the first column holds three items and a divider.
  EXPECT_EQ(shot.rects[0].bottom - shot.rects[0].top, item);
  EXPECT_EQ(shot.rects[1].bottom - shot.rects[1].top, 2);
  EXPECT_EQ(h, 3 * item + 2 + 6);
  EXPECT_EQ(shot.rects[4].top, 0) << "the break starts a column";

  // The frame from "MAINMENU", cut to its corners by the window's shape.
  ASSERT_TRUE(shot.hasRegion);
  for (const auto& [p, in] : shot.inside) {
    const bool corner = (p.x <= 1 && p.y <= 1 && p.x + p.y <= 1) || (p.x >= w - 2 && p.y == 0) ||
                        (p.y == h - 1 && (p.x == 0 || p.x == w - 1));
    EXPECT_EQ(in, !corner) << p.x << "," << p.y;
  }
  const uint32_t frame = Colour("MENU_FRAME");
  EXPECT_EQ(shot.Px(1, h / 2), frame);
  EXPECT_EQ(shot.Px(w / 2, 1), frame);
  EXPECT_EQ(shot.Px(w - 2, h / 2), frame);
  EXPECT_EQ(shot.Px(w / 2, h - 2), frame);

  // Items: the selected one hot, the others in the item colour, the
  // disabled one mixed with the background, the check mark in its
  // unselected state, the divider a gray over white line.
  const int right = shot.rects[0].right - shot.rects[0].left - 2;
  EXPECT_EQ(shot.ItemPx(0, right, 1), Colour("MENU_ITEM_HOT"));
  EXPECT_TRUE(shot.ItemHasText(0, Colour("MENU_TEXT_HOT")));
  EXPECT_EQ(shot.ItemPx(2, right, 1), Colour("MENU_ITEM"));
  EXPECT_TRUE(shot.ItemHasText(2, Colour("MENU_TEXT")));
  EXPECT_EQ(shot.ItemPx(2, 3 + 1, item / 2), Colour("CHECK_NORMAL"));
  EXPECT_TRUE(Near(shot.ItemPx(3, right, 1), Mix(Colour("MENU_ITEM"), Colour("MENU_BACK"), 0.4)))
      << std::hex << shot.ItemPx(3, right, 1);
  EXPECT_EQ(shot.ItemPx(1, 10, 0), 0x808080u);
  EXPECT_EQ(shot.ItemPx(1, 10, 1), 0xFFFFFFu);
  // The second column: the gap before it and the space below its item
  // show the background.
  const forms::TRect next = shot.rects[4];
  EXPECT_EQ(shot.Px(3 + next.left - 2, 3 + 5), Colour("MENU_BACK"));
  EXPECT_EQ(shot.Px(3 + next.left + 5, 3 + next.bottom + 5), Colour("MENU_BACK"));
  EXPECT_EQ(shot.Px(3 + next.right - 2, 3 + next.top + 1), Colour("MENU_ITEM"));
}

TEST_F(SkinMenusTest, WithoutTransparentCornersTheFrameIsCopiedAndTheWindowStaysWhole) {
  TkSkinManager* m = LoadMenuSkin();
  // The popup border's corner pixels made opaque in the master picture.
  const uint32_t frame = Colour("MENU_FRAME");
  forms::TBitmap* master = m->MasterBitmap();
  for (int y = 0; y < 9; ++y)
    for (int x = 60; x < 69; ++x) {
      const bool centre = x >= 63 && x < 66 && y >= 3 && y < 6;
      if (!centre && PixelIs(PixelAddress(master, x, y), kSkinKeyColor))
        SetPixel24(*master, x, y, static_cast<forms::TColor>((frame & 0xFF) << 16 | (frame & 0xFF00) | frame >> 16));
    }
  TPopupMenu popup(host_);
  Add(popup.Items(), "One");
  Add(popup.Items(), "Two");
  m->SkinableMenus()->HookPopupMenu(&popup, true);
  const PopupShot shot = Shoot(&popup);
  EXPECT_FALSE(shot.hasRegion);
  const int w = shot.window.right - shot.window.left, h = shot.window.bottom - shot.window.top;
  for (win::POINT p : {win::POINT{0, 0}, win::POINT{w - 1, 0}, win::POINT{0, h - 1}, win::POINT{w - 1, h - 1},
                       win::POINT{1, h / 2}, win::POINT{w / 2, h - 2}})
    EXPECT_EQ(shot.Px(p.x, p.y), frame) << p.x << "," << p.y;
}

// A glyph that says when it is freed.
class CountedGlyph : public forms::TBitmap {
public:
  explicit CountedGlyph(int* freed) : freed_(freed) {
    SetPixelFormat(forms::pf24bit);
    SetSize(8, 8);
    Canvas()->Brush()->SetColor(forms::clRed);
    Canvas()->FillRect(forms::Rect(0, 0, 8, 8));
  }
  ~CountedGlyph() override { ++*freed_; }

private:
  int* freed_;
};

TEST_F(SkinMenusTest, TheExtraLineShowsWhatTheProgramGivesOrTheReminder) {
  TkSkinManager* m = LoadMenuSkin();
  m->MenuSupport()->SetUseExtraLine(true);
  const uint32_t band = Colour("EXTRA_LINE");
  struct Case {
    const char* what;
    const char* firstName;
    bool handler, visible, glyph;
    bool bandShown, called;
  } cases[] = {
      {"no handler: the reminder", "", false, false, false, true, false},
      {"a caption and a glyph", "", true, true, true, true, true},
      {"the line refused, its glyph freed", "", true, false, true, false, true},
      {"the skin sub-menu never has one", "SkinSelectItem", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    int calls = 0, freed = 0;
    forms::String asked;
    m->OnGetMenuExtraLineData = nullptr;
    if (c.handler)
      m->OnGetMenuExtraLineData = [&](TMenuItem*, forms::String& section, forms::String& caption,
                                      forms::TBitmap*& glyph, bool& visible) {
        ++calls;
        asked = caption;
        EXPECT_EQ(section, "EXTRALINE");
        caption = "&Vorix";
        if (c.glyph) glyph = new CountedGlyph(&freed);
        visible = c.visible;
      };
    TPopupMenu popup(host_);
    Add(popup.Items(), "First")->SetName(c.firstName);
    Add(popup.Items(), "Second");
    Add(popup.Items(), "Third");
    m->SkinableMenus()->HookPopupMenu(&popup, true);
    const PopupShot shot = Shoot(&popup);
    const int h = shot.window.bottom - shot.window.top;
    EXPECT_EQ(calls, c.called ? 1 : 0) << c.what << ": asked once a popup";
    if (c.called) {
      EXPECT_EQ(asked, "Don`t forget OnGetExtraLineData event...") << c.what;
    }
    EXPECT_EQ(freed, c.glyph ? 1 : 0) << c.what;
    // The band beside the items, the items after it.
    EXPECT_EQ(shot.Px(4, 4) == band, c.bandShown) << c.what;
    EXPECT_NE(shot.Px(3 + (c.bandShown ? 32 : 0) + 1, 4), band) << c.what;
    EXPECT_EQ(shot.rects[0].right - shot.rects[0].left >= 32 + 2 * 16 + 15, true) << c.what;
    if (!c.bandShown) continue;
    // The caption runs upwards: its light pixels (white smoothed into the
    // green band) stand in a tall, narrow box inside the band; a glyph sits
    // 12 pixels above the band's bottom.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    for (int y = 3; y < h - 3; ++y)
      for (int x = 3; x < 35; ++x)
        if ((shot.Px(x, y) >> 16) > 0x70 && (shot.Px(x, y) & 0xFF) > 0x70)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(right, left) << c.what << ": no caption";
    EXPECT_GT(bottom - top, 2 * (right - left)) << c.what;
    EXPECT_LE(bottom, h - 3 - (c.glyph ? 8 + 20 : 12) + 1) << c.what;
    if (c.glyph) {
      EXPECT_EQ(shot.Px(3 + 16, h - 3 - 12 - 4), 0xFF0000u) << c.what;
    }
  }
}

TEST_F(SkinMenusTest, ASkinnedFormsPopupMenusFollowTheSkin) {
  forms::TForm* f = NewForm(300, 200);
  new TkSkinProvider(f);
  auto* popup = new TPopupMenu(f);
  TMenuItem* item = Add(popup->Items(), "Item");
  f->Show();
  Pump();
  EXPECT_FALSE(popup->OwnerDraw());
  TkSkinManager* m = LoadMenuSkin();
  Pump();
  EXPECT_TRUE(m->SkinableMenus()->Active());
  EXPECT_TRUE(popup->OwnerDraw());
  EXPECT_TRUE(item->OnAdvancedDrawItem && item->OnMeasureItem);
  // A re-coloured skin is announced again: the menus stay skinned.
  m->SetHueOffset(30);
  Pump();
  EXPECT_TRUE(popup->OwnerDraw());
  EXPECT_TRUE(item->OnAdvancedDrawItem);
  m->SetActive(false);
  Pump();
  EXPECT_FALSE(m->SkinableMenus()->Active());
  EXPECT_FALSE(popup->OwnerDraw());
  EXPECT_FALSE(item->OnAdvancedDrawItem || item->OnMeasureItem);
}

TEST_F(SkinMenusTest, ABackspaceCaptionIsRightAlignedAndOnDrawItemGetsTheItemsPicture) {
  TkSkinManager* m = LoadMenuSkin();
  TPopupMenu popup(host_);
  Add(popup.Items(), "A rather long first item");
  Add(popup.Items(), "Left");
  Add(popup.Items(), "\bRight");
  struct Drawn {
    forms::TRect rect;
    TkMenuItemType kind;
    bool selected;
  };
  std::vector<Drawn> drawn;
  m->SkinableMenus()->OnDrawItem = [&](forms::TObject*, forms::TCanvas*, const forms::TRect& r,
                                       forms::TOwnerDrawState state, TkMenuItemType kind) {
    drawn.push_back({r, kind, state.Contains(forms::odSelected)});
  };
  m->SkinableMenus()->HookPopupMenu(&popup, true);
  const PopupShot shot = Shoot(&popup, 0);
  m->SkinableMenus()->OnDrawItem = nullptr;
  ASSERT_GE(drawn.size(), 3u);
  for (const Drawn& d : drawn) {
    EXPECT_EQ(d.rect, forms::Rect(0, 0, shot.rects[0].right - shot.rects[0].left, 22));
    EXPECT_EQ(d.kind, smNormal);
    EXPECT_FALSE(d.selected);
  }
  // The ink of each caption: "Left" starts after the glyph column, the
  // right-aligned one ends six blanks before the item's edge.
  auto ink = [&](size_t item) {
    int left = 1 << 20, right = -1;
    const forms::TRect& r = shot.rects[item];
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < r.right - r.left; ++x)
        if (shot.ItemPx(item, x, y) != Colour("MENU_ITEM")) left = std::min(left, x), right = std::max(right, x);
    return std::make_pair(left, right);
  };
  const int width = shot.rects[0].right - shot.rects[0].left;
  EXPECT_NEAR(ink(1).first, 16 + 6 + 6, 1);
  EXPECT_NEAR(ink(2).second, width - TextWidth("      ") - 1, 2);
  EXPECT_GT(ink(2).first, width / 2);
}

// A control that opened a menu hears of it once the menu paints, and the
// hints it held back come back.
TEST_F(SkinMenusTest, TheControlThatOpenedTheMenuIsToldWhenItsItemsAreDrawn) {
  struct TOpener : forms::TCustomControl {
    using forms::TCustomControl::TCustomControl;
    std::vector<int> commands;
    void WndProc(forms::TMessage& m) override {
      if (m.Msg == SM_SKINCMD) commands.push_back(SkinCmdOf(m.WParam));
      forms::TCustomControl::WndProc(m);
    }
  };
  TkSkinManager* m = LoadMenuSkin();
  TPopupMenu popup(host_);
  Add(popup.Items(), "One");
  Add(popup.Items(), "Two");
  m->SkinableMenus()->HookPopupMenu(&popup, true);
  TOpener opener(nullptr);
  const bool hints = forms::Application->ShowHint();
  SavedShowHint = true;
  forms::Application->SetShowHint(false);
  MenuOpenControl = &opener;
  Shoot(&popup, 0);
  EXPECT_EQ(MenuOpenControl, nullptr);
  EXPECT_EQ(std::count(opener.commands.begin(), opener.commands.end(), kMenuOpenedCommand), 1);
  EXPECT_TRUE(forms::Application->ShowHint()) << "the held-back hints are back";
  SavedShowHint = false;
  forms::Application->SetShowHint(hints);
}

TEST_F(SkinMenusTest, AManagerGoingAwayTakesItsPaintersWithIt) {
  TkSkinManager* m = LoadMenuSkin();
  auto* popup = new TPopupMenu(host_);
  TMenuItem* item = Add(popup->Items(), "Item");
  m->SkinableMenus()->HookPopupMenu(popup, true);
  ASSERT_TRUE(item->OnAdvancedDrawItem && item->OnMeasureItem);
  managers.clear();
  EXPECT_FALSE(item->OnAdvancedDrawItem || item->OnMeasureItem);
  // Shown afterwards, the menu draws without the skin.
  const PopupShot shot = Shoot(popup, 0);
  ASSERT_EQ(shot.rects.size(), 1u);
  const uint32_t menu = forms::ColorToRGB(forms::clMenu);  // $00BBGGRR
  EXPECT_EQ(shot.ItemPx(0, 2, 2), (menu & 0xFF) << 16 | (menu & 0xFF00) | menu >> 16);
}

}  // namespace skin_menus_test
