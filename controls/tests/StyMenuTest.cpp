// The themed menus: their metrics and colours per style and theme file,
// and how an open popup paints its items (read back from the menu window).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/sty/STYForm.h"
#include "controls/sty/STYMainMenu.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPopupMenu.h"
#include "platform/forms/Actions.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"

using namespace controls;
using namespace forms;

namespace {

std::string MenuThemePath(const char* name) { return std::string(VORIX_TEST_DATA) + "/themes/" + name; }

uint32_t MenuRgb(TColor c) {
  const win::COLORREF v = ColorToRGB(c);
  return (static_cast<uint32_t>(win::GetRValue(v)) << 16) | (win::GetGValue(v) << 8) | win::GetBValue(v);
}

struct MenuLookValues {
  int barWidth, itemHeight, separatorHeight;
  TColor separator, bar, background, font, selectedBorder, selected, selectedFont;
};

void ExpectLook(const TstyMenuLook& m, const MenuLookValues& v, const std::string& what) {
  EXPECT_EQ(m.BarWidth(), v.barWidth) << what;
  EXPECT_EQ(m.MenuItemHeight(), v.itemHeight) << what;
  EXPECT_EQ(m.SeparatorHeight(), v.separatorHeight) << what;
  EXPECT_EQ(m.SeparatorColor(), v.separator) << what;
  EXPECT_EQ(m.BarColor(), v.bar) << what;
  EXPECT_EQ(m.Color(), v.background) << what;
  EXPECT_EQ(m.FontColor(), v.font) << what;
  EXPECT_EQ(m.SelectedBorderColor(), v.selectedBorder) << what;
  EXPECT_EQ(m.SelectedColor(), v.selected) << what;
  EXPECT_EQ(m.SelectedFontColor(), v.selectedFont) << what;
}

constexpr MenuLookValues kDeepBlueMenu{26,         21, 5,          0x00848284, 0x00CED3D6,
                                       0x00FFFFFF, 0,  0x00A04A44, 0x00A04A44, 0x00FFFFFF};
constexpr MenuLookValues kHarbourMenu{26,         21,         5,          0x00848284, 0x0080C060,
                                      0x00E0F8F0, 0x00604020, 0x00102080, 0x0030A0F0, 0x00000060};

class StyMenuTest : public formstest::FormsFixture {};

TEST_F(StyMenuTest, EachStyleAndAThemeFileGiveTheMetricsAndColours) {
  auto* theme = new TstyFileTheme(nullptr);
  theme->SetThemeFile(MenuThemePath("harbour.thm"));
  struct Case {
    const char* what;
    TstyUIStyle style;
    bool withFile;
    MenuLookValues look;
  } cases[] = {
      {"DeepBlue", DeepBlue, false, kDeepBlueMenu},
      {"MacOS", MacOS, false, {26, 20, 12, 0, 0, 0, 0, 0x00C47339, 0x00C47339, 0x00FFFFFF}},
      {"WinXP", WinXP, false, {26, 21, 5, 0x00848284, 0x00CED3D6, 0x00FFFFFF, 0, 0x00C66931, 0x00EFD3C6, 0}},
      {"BlueGlass",
       BlueGlass,
       false,
       {26, 21, 5, 0x00848284, 0x00CED3D6, 0x00E7E7E7, 0, 0x00EC5E5E, 0x00EC5E5E, 0x00FFFFFF}},
      {"the theme file", FromThemeFile, true, kHarbourMenu},
      {"a theme file asked for, none attached", FromThemeFile, false, kDeepBlueMenu},
  };
  TstyPopupMenu popup(nullptr);
  TstyMainMenu main(nullptr);
  for (TstyMenuLook* menu : std::initializer_list<TstyMenuLook*>{&popup, &main}) {
    for (const Case& c : cases) {
      menu->SetFileTheme(c.withFile ? theme : nullptr);
      menu->SetUIStyle(c.style);
      ExpectLook(*menu, c.look, c.what);
    }
  }
  // The theme going away leaves DeepBlue.
  popup.SetUIStyle(FromThemeFile);
  popup.SetFileTheme(theme);
  main.SetUIStyle(FromThemeFile);
  main.SetFileTheme(theme);
  delete theme;
  for (TstyMenuLook* menu : std::initializer_list<TstyMenuLook*>{&popup, &main}) {
    EXPECT_EQ(menu->FileTheme(), nullptr);
    EXPECT_EQ(menu->UIStyle(), DeepBlue);
    ExpectLook(*menu, kDeepBlueMenu, "after the theme went");
  }
}

TEST_F(StyMenuTest, DefaultsHeightsUnderMacOSAndOwnerDraw) {
  TstyPopupMenu menu(nullptr);
  EXPECT_EQ(menu.UIStyle(), DeepBlue) << "no form";
  EXPECT_EQ(menu.FontName(), "MS Sans Serif");
  EXPECT_EQ(menu.FontSize(), 8);
  EXPECT_EQ(menu.FontCharset(), 1);
  EXPECT_TRUE(menu.UseSystemFont());
  EXPECT_FALSE(menu.FlatMenu());
  EXPECT_EQ(menu.BorderColor(), 0);
  menu.SetOwnerDraw(false);
  EXPECT_TRUE(menu.OwnerDraw());
  EXPECT_TRUE(static_cast<TMenu&>(menu).OwnerDraw());

  menu.SetMenuItemHeight(30);
  menu.SetSeparatorHeight(9);
  EXPECT_EQ(menu.MenuItemHeight(), 30);
  EXPECT_EQ(menu.SeparatorHeight(), 9);
  menu.SetUIStyle(MacOS);
  menu.SetMenuItemHeight(30);
  menu.SetSeparatorHeight(9);
  EXPECT_EQ(menu.MenuItemHeight(), 20) << "refused under MacOS";
  EXPECT_EQ(menu.SeparatorHeight(), 12);

  // A menu made on a form starts with the style of the form's frame.
  auto* form = new TForm(nullptr);
  auto* frame = new TstyForm(form);
  frame->SetParent(form);
  frame->SetUIStyle(WinXP);
  auto* onForm = new TstyPopupMenu(form);
  EXPECT_EQ(onForm->UIStyle(), WinXP);
  EXPECT_EQ(onForm->SelectedColor(), 0x00EFD3C6);
  delete form;
}

TEST_F(StyMenuTest, AMainMenuTakesTheFormsPlaceAndReadsNoImagesWhileItsCheckListIsIn) {
  auto* form = new TForm(nullptr);
  auto* plain = new TMainMenu(form);
  form->SetMenu(plain);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* frame = new TstyForm(form);
  frame->SetParent(form);
  auto* menu = new TstyMainMenu(form);
  EXPECT_EQ(form->Menu(), nullptr);
  EXPECT_EQ(frame->Menu(), menu);
  EXPECT_EQ(menu->StyForm(), frame);
  EXPECT_EQ(menu->Images(), nullptr);
  ASSERT_NE(static_cast<TMenu*>(menu)->Images(), nullptr) << "the check-mark list is in place";
  EXPECT_EQ(static_cast<TMenu*>(menu)->Images()->Count(), 1);
  TImageList mine(nullptr);
  menu->SetImages(&mine);
  EXPECT_EQ(menu->Images(), &mine);
  menu->SetImages(nullptr);
  EXPECT_EQ(menu->Images(), nullptr);
  EXPECT_NE(static_cast<TMenu*>(menu)->Images(), nullptr);
  delete frame;
  EXPECT_EQ(menu->StyForm(), nullptr);
  delete form;
}

TEST_F(StyMenuTest, AMainMenuDrawsCheckMarksFromItsOwnList) {
  TstyMainMenu menu(nullptr);
  auto* item = new TMenuItem(&menu);
  item->SetCaption("Checked");
  item->SetChecked(true);
  menu.Items()->Add(item);
  TBitmap face;
  face.SetSize(120, 21);
  menu.DrawItem(item, face.Canvas(), Rect(0, 0, 120, 21), false);
  // The tick of the check-mark picture at (4, 3), on the side bar.
  EXPECT_EQ(face.Canvas()->Pixels(4 + 3, 3 + 7), 0x000000);
  EXPECT_EQ(face.Canvas()->Pixels(4 + 12, 3 + 4), 0x000000);
  EXPECT_EQ(face.Canvas()->Pixels(4 + 1, 3 + 1), kDeepBlueMenu.bar);
  EXPECT_EQ(menu.Images(), nullptr);
}

TEST_F(StyMenuTest, ItemsAreMeasuredFromTheStyle) {
  TstyPopupMenu menu(nullptr);
  auto* open = new TMenuItem(&menu);
  open->SetCaption("Open file");
  open->SetShortCut(TextToShortCut("Ctrl+O"));
  auto* line = new TMenuItem(&menu);
  line->SetCaption("-");
  TBitmap bitmap;
  bitmap.SetSize(10, 10);
  TCanvas* canvas = bitmap.Canvas();
  struct Case {
    TMenuItem* item;
    int width, height;
  } cases[] = {
      {open, canvas->TextWidth("Open file") + canvas->TextWidth("Ctrl+O") + 26 + 40, 21},
      {line, canvas->TextWidth("-") + 26 + 40, 5},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    menu.MeasureItem(c.item, canvas, w, h);
    EXPECT_EQ(w, c.width) << c.item->Caption();
    EXPECT_EQ(h, c.height) << c.item->Caption();
  }
}

// Opens a themed popup, lets the test look at its window while it is open,
// then closes it.
class StyMenuPaintTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(20, 20, 300, 200);
    form->Show();
    Pump();
    menu = new TstyPopupMenu(form);
    images = new TImageList(form);
    TBitmap green;
    green.SetSize(16, 16);
    green.Canvas()->Brush()->SetColor(0x0000C000);
    green.Canvas()->FillRect(Rect(0, 0, 16, 16));
    images->Add(&green, nullptr);
    win::HWND list = menu->WindowHandle();
    oldProc = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(list, win::GWLP_WNDPROC));
    current = this;
    win::SetWindowLongPtr(list, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&IdleProc));
  }
  void TearDown() override {
    win::SetWindowLongPtr(menu->WindowHandle(), win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(oldProc));
    current = nullptr;
    FormsFixture::TearDown();
  }
  TMenuItem* Add(const char* caption) {
    // Made with the form as owner, then added, as forms build menus.
    auto* item = new TMenuItem(form);
    item->SetCaption(caption);
    menu->Items()->Add(item);
    return item;
  }
  // Opens the menu, presses the keys, then captures the window.
  void OpenAndShoot(std::vector<win::UINT> keys) {
    size_t next = 0;
    idles = 0;
    onIdle = [&, keys] {
      if (next < keys.size()) {
        win::InjectKeyPress(keys[next++]);
        return;
      }
      if (!shot) {
        shot = win::CaptureWindow(OpenMenuWindow());
        rects = ItemRectsInWindow();
        win::RECT w;
        win::GetWindowRect(OpenMenuWindow(), &w);
        windowRect = w;
      }
      win::InjectKeyPress(win::VK_ESCAPE);
    };
    shot.reset();
    menu->Popup(60, 60);
    onIdle = nullptr;
    ASSERT_NE(shot, nullptr);
  }
  uint32_t Px(int x, int y) const { return shot->Pixel(x, y) & 0xFFFFFF; }
  // The open menu's item rectangles in its window's coordinates, as the
  // captured pixels are: the client area starts inside the frame.
  static std::vector<TRect> ItemRectsInWindow() {
    win::RECT w;
    win::GetWindowRect(OpenMenuWindow(), &w);
    win::POINT origin{0, 0};
    win::ClientToScreen(OpenMenuWindow(), &origin);
    std::vector<TRect> out = OpenMenuItemRects();
    for (TRect& r : out)
      r = forms::Rect(r.left + origin.x - w.left, r.top + origin.y - w.top, r.right + origin.x - w.left,
                      r.bottom + origin.y - w.top);
    return out;
  }
  // Whether any pixel of the rectangle has the colour.
  bool Any(const TRect& r, uint32_t rgb) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Px(x, y) == rgb) return true;
    return false;
  }
  // Whether any pixel of the rectangle has another colour.
  bool AnyBut(const TRect& r, uint32_t rgb) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Px(x, y) != rgb) return true;
    return false;
  }
  static win::LRESULT IdleProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_ENTERIDLE && current) {
      if (++current->idles > 50)
        win::InjectKeyPress(win::VK_ESCAPE);  // a stuck script ends the menu
      else if (current->onIdle)
        current->onIdle();
      return 0;
    }
    return win::CallWindowProcA(current->oldProc, hwnd, msg, wParam, lParam);
  }

  static inline StyMenuPaintTest* current = nullptr;
  TForm* form = nullptr;
  TstyPopupMenu* menu = nullptr;
  TImageList* images = nullptr;
  std::function<void()> onIdle;
  win::WNDPROC oldProc = nullptr;
  int idles = 0;
  std::shared_ptr<win::Surface> shot;
  std::vector<TRect> rects;
  TRect windowRect{};
};

TEST_F(StyMenuPaintTest, BarBackgroundSeparatorAndSelectionInTheThemesColours) {
  auto* theme = new TstyFileTheme(form);
  theme->SetThemeFile(MenuThemePath("harbour.thm"));
  menu->SetFileTheme(theme);
  menu->SetUIStyle(FromThemeFile);
  Add("Open");
  Add("-");
  TMenuItem* save = Add("Save");
  save->SetShortCut(TextToShortCut("Ctrl+S"));
  OpenAndShoot({win::VK_DOWN});  // the first item selected
  ASSERT_EQ(rects.size(), 3u);
  const TRect open = rects[0], line = rects[1], plain = rects[2];
  EXPECT_EQ(open.bottom - open.top, 21);
  EXPECT_EQ(line.bottom - line.top, 5);
  const uint32_t bar = MenuRgb(kHarbourMenu.bar), back = MenuRgb(kHarbourMenu.background);
  struct Case {
    const char* what;
    int x, y;
    uint32_t rgb;
  } cases[] = {
      {"selected: border", open.left, open.top, MenuRgb(kHarbourMenu.selectedBorder)},
      {"selected: border right", open.right - 1, open.bottom - 1, MenuRgb(kHarbourMenu.selectedBorder)},
      {"selected: fill, no bar", open.left + 2, open.top + 2, MenuRgb(kHarbourMenu.selected)},
      {"separator: bar", line.left + 3, line.top + 2, bar},
      {"separator: line start", line.left + 26 + 4, line.top + 2, MenuRgb(kHarbourMenu.separator)},
      {"separator: line end", line.right - 3, line.top + 2, MenuRgb(kHarbourMenu.separator)},
      {"separator: past the line's end", line.right - 2, line.top + 2, back},
      {"separator: before the line", line.left + 26 + 3, line.top + 2, back},
      {"separator: below the line", line.left + 40, line.top + 3, back},
      {"item: bar", plain.left + 1, plain.top + 1, bar},
      {"item: bar's last column", plain.left + 25, plain.bottom - 1, bar},
      {"item: background", plain.left + 26, plain.bottom - 1, back},
  };
  for (const Case& c : cases) EXPECT_EQ(Px(c.x, c.y), c.rgb) << c.what;
  // Caption text: the selected font colour on the selection, the font
  // colour elsewhere; the shortcut sits at the right.
  EXPECT_TRUE(Any(Rect(open.left + 30, open.top + 4, open.left + 80, open.bottom), MenuRgb(kHarbourMenu.selectedFont)));
  EXPECT_TRUE(Any(Rect(plain.left + 30, plain.top + 4, plain.left + 80, plain.bottom), MenuRgb(kHarbourMenu.font)));
  // The shortcut's last column of ink is just left of R.Right - 16.
  EXPECT_TRUE(
      Any(Rect(plain.right - 16 - 30, plain.top + 4, plain.right - 16, plain.bottom), MenuRgb(kHarbourMenu.font)));
  EXPECT_TRUE(AnyBut(Rect(plain.right - 16 - 3, plain.top + 4, plain.right - 16, plain.bottom), back));
  EXPECT_FALSE(AnyBut(Rect(plain.right - 16, plain.top, plain.right, plain.bottom), back));
}

TEST_F(StyMenuPaintTest, CheckedItemsWithAndWithoutAnImage) {
  menu->SetImages(images);
  TMenuItem* plainCheck = Add("Checked");
  plainCheck->SetChecked(true);
  TMenuItem* imageCheck = Add("Checked with image");
  imageCheck->SetChecked(true);
  imageCheck->SetImageIndex(0);
  TMenuItem* badIndex = Add("Checked, no such image");
  badIndex->SetChecked(true);
  badIndex->SetImageIndex(5);
  TMenuItem* image = Add("Image only");
  image->SetImageIndex(0);
  OpenAndShoot({});
  ASSERT_EQ(rects.size(), 4u);
  const uint32_t bar = MenuRgb(kDeepBlueMenu.bar), green = 0x00C000;
  // The check-mark bitmap at (x, top + 3), x = left + 4: its tick crosses
  // (3, 7) to (12, 4) of the picture; white stays see-through.
  for (size_t i : {0u, 2u}) {
    const TRect r = rects[i];
    const int x = r.left + 4, y = r.top + 3;
    EXPECT_EQ(Px(x + 3, y + 7), 0x000000u) << i;
    EXPECT_EQ(Px(x + 12, y + 4), 0x000000u) << i;
    EXPECT_EQ(Px(x + 1, y + 1), bar) << i << ": the mark's white is see-through";
    EXPECT_FALSE(Any(Rect(x - 2, r.top, x + 18, r.bottom), green)) << i;
  }
  {
    // A black frame (x - 2, top + 1)-(x + 17, top + 20) filled with the
    // selection colour, the image on top at (x, top + 3).
    const TRect r = rects[1];
    const int x = r.left + 4;
    struct Case {
      const char* what;
      int px, py;
      uint32_t rgb;
    } cases[] = {
        {"frame top left", x - 2, r.top + 1, 0x000000},
        {"frame bottom right", x + 16, r.top + 19, 0x000000},
        {"fill left column", x - 1, r.top + 10, MenuRgb(kDeepBlueMenu.selected)},
        {"fill top row", x + 5, r.top + 2, MenuRgb(kDeepBlueMenu.selected)},
        {"image", x + 8, r.top + 3 + 8, green},
        {"outside the frame", x - 3, r.top + 10, bar},
    };
    for (const Case& c : cases) EXPECT_EQ(Px(c.px, c.py), c.rgb) << c.what;
    EXPECT_FALSE(Any(Rect(x, r.top + 3, x + 16, r.top + 19), 0x000000)) << "no check mark over the image";
  }
  {
    // An unchecked item with an image: the image alone, on the bar.
    const TRect r = rects[3];
    const int x = r.left + 4;
    EXPECT_EQ(Px(x + 8, r.top + 3 + 8), green);
    EXPECT_EQ(Px(x - 1, r.top + 10), bar);
    EXPECT_EQ(Px(x - 2, r.top + 1), bar);
  }
}

TEST_F(StyMenuPaintTest, ADisabledItemUnderTheSelectionIsPaintedUnselectedInGrey) {
  menu->SetUIStyle(DeepBlue);
  TMenuItem* off = Add("Disabled");
  off->SetEnabled(false);
  Add("Enabled");
  // The mouse over the disabled item selects it.
  onIdle = nullptr;
  size_t step = 0;
  idles = 0;
  onIdle = [&] {
    if (step == 0) {
      const TRect r = OpenMenuItemRects().at(0);
      win::POINT p{r.left + 40, r.top + 8};
      win::ClientToScreen(OpenMenuWindow(), &p);
      win::InjectMouseMove(p.x, p.y);
    } else if (step == 1) {
      EXPECT_EQ(OpenMenuSelection(), 0);
      shot = win::CaptureWindow(OpenMenuWindow());
      rects = ItemRectsInWindow();
      win::InjectKeyPress(win::VK_ESCAPE);
    }
    ++step;
  };
  menu->Popup(60, 60);
  onIdle = nullptr;
  ASSERT_NE(shot, nullptr);
  const TRect r = rects[0];
  EXPECT_EQ(Px(r.left + 2, r.top + 2), MenuRgb(kDeepBlueMenu.bar));
  EXPECT_EQ(Px(r.right - 3, r.bottom - 2), MenuRgb(kDeepBlueMenu.background));
  EXPECT_FALSE(Any(r, MenuRgb(kDeepBlueMenu.selected)));
  EXPECT_TRUE(Any(Rect(r.left + 30, r.top + 4, r.left + 90, r.bottom), 0x808080));
}

TEST_F(StyMenuPaintTest, AFlatMenuDrawsItsBorderOverTheWindowEdge) {
  menu->SetFlatMenu(true);
  Add("One");
  Add("Two");
  OpenAndShoot({});
  const int w = windowRect.right - windowRect.left, h = windowRect.bottom - windowRect.top;
  const uint32_t line = MenuRgb(0x00E8E8E8);  // DeepBlue's form background
  struct Case {
    const char* what;
    int x, y;
    uint32_t rgb;
  } cases[] = {
      {"frame, left side", 0, h / 2, 0x000000},    {"white inside it", 1, h / 2, 0xFFFFFF},
      {"frame's top row", w / 2, 1, 0x000000},     {"white below it", w / 2, 2, 0xFFFFFF},
      {"line along the top", w / 2, 0, line},      {"line along the bottom", w / 2, h - 1, line},
      {"line down the right", w - 1, h / 2, line},
  };
  for (const Case& c : cases) EXPECT_EQ(Px(c.x, c.y), c.rgb) << c.what;
}

TEST_F(StyMenuPaintTest, ItemsAddedAfterTheirCreationNoticeOrInOnPopupAreThemedToo) {
  Add("First");
  Add("Second");  // created (and announced) before it joined the menu
  int popups = 0;
  menu->OnPopup = [&](TObject*) {
    ++popups;
    Add("Built when the menu opens");
  };
  OpenAndShoot({});
  EXPECT_EQ(popups, 1);
  ASSERT_EQ(rects.size(), 3u);
  for (const TRect& r : rects) {
    EXPECT_EQ(r.bottom - r.top, 21);
    EXPECT_EQ(Px(r.left + 2, r.top + 2), MenuRgb(kDeepBlueMenu.bar));
  }
}

}  // namespace
