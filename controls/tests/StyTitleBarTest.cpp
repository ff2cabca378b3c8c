// The title bar on its own: where its buttons go, how the caption is
// shortened and coloured, what pressing the bar does, the buttons'
// pictures and the checks of the buttons and sections collections, read
// back from the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "controls/sty/STYComboBox.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPublic.h"
#include "controls/sty/STYTitleBar.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/forms/tests/GraphicsTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/rtl/Text.h"

using namespace controls;
using namespace forms;

namespace {

std::string BarThemePath(const char* name) { return std::string(VORIX_TEST_DATA) + "/themes/" + name; }

// The colours sty_theme_writer.py gives the Lagoon theme's pictures.
win::COLORREF LagoonSlice(int k) { return win::RGB(k * 13, 250 - k * 11, 40 + k * 7); }
const win::COLORREF kLagoonClient = win::RGB(40, 160, 60);
const win::COLORREF kLagoonCaption = win::RGB(255, 255, 0);

class RecordingDialogs : public TDialogPresenter {
public:
  int ShowDialog(TCustomForm* dialog) override {
    if (auto* label = dynamic_cast<TControl*>(dialog->FindComponent("Message"))) texts.push_back(label->Caption());
    return mrOk;
  }
  std::vector<std::string> texts;
};

class StyTitleBarTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(40, 30, 320, 120);
    theme = new TstyFileTheme(form);
    theme->SetThemeFile(BarThemePath("lagoon.thm"));
    bar = new TstyTitleBar(form);
    bar->SetParent(form);
    bar->SetFileTheme(theme);
    bar->SetUIStyle(FromThemeFile);
    form->Show();
    Pump();
  }
  win::COLORREF BarPixel(int x, int y) {
    const TPoint p = bar->ClientToScreen(Point(x, y));
    return win::GetScreenPixel(p.x, p.y);
  }
  bool CaptionHas(win::COLORREF color) {
    const auto screen = win::ComposeScreen();
    const TPoint o = bar->ClientToScreen(Point(0, 0));
    const uint32_t want =
        0xFF000000u | (win::GetRValue(color) << 16) | (win::GetGValue(color) << 8) | win::GetBValue(color);
    for (int y = 0; y < bar->Height(); ++y)
      for (int x = 0; x < 200; ++x)
        if (screen->Pixel(o.x + x, o.y + y) == want) return true;
    return false;
  }
  TForm* form = nullptr;
  TstyFileTheme* theme = nullptr;
  TstyTitleBar* bar = nullptr;
};

TEST_F(StyTitleBarTest, NewBarHasFourButtonsLaidOutFromTheRightOnePixelApart) {
  TstyTitleBar plain(nullptr);
  ASSERT_EQ(plain.Buttons()->Count(), 4);
  const TstyTitleBarBtnType want[] = {styControlBox, styClose, styMax, styMin};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(plain.Buttons()->Items(i)->ButtonType(), want[i]) << i;
  EXPECT_EQ(plain.Align(), alTop);
  EXPECT_EQ(plain.Font()->Color(), 0x00FFFFFF);

  // Lagoon: right offset -2, buttons 16 wide at top 5, the bar as high as
  // its left picture (26). Close, maximize, minimize from the right edge,
  // each one pixel left of the one before; the control box at the left.
  EXPECT_EQ(bar->Height(), 26);
  const int W = bar->Width();
  struct Place {
    const char* what;
    int left;
    int slice;
  } places[] = {{"close", W - 19, 16}, {"maximize", W - 36, 7}, {"minimize", W - 53, 13}, {"control box", 3, 1}};
  for (const Place& p : places) {
    const int top = p.slice == 1 ? 4 : 5;
    EXPECT_EQ(BarPixel(p.left, top), LagoonSlice(p.slice)) << p.what;
    EXPECT_EQ(BarPixel(p.left + 15, top + 15), LagoonSlice(p.slice)) << p.what;
  }
  for (int gap : {W - 20, W - 37, W - 54}) EXPECT_EQ(BarPixel(gap, 8), kLagoonClient) << "gap at " << gap;
  EXPECT_EQ(BarPixel(W - 4, 8), LagoonSlice(16));
  EXPECT_EQ(BarPixel(W - 3, 8), win::RGB(40, 60, 200)) << "right picture beyond the close button";

  bar->SetButtonInterval(4);
  Pump();
  EXPECT_EQ(BarPixel(W - 40, 8), LagoonSlice(7)) << "maximize five pixels left of close";
  EXPECT_EQ(BarPixel(W - 24, 8), kLagoonClient);
}

TEST_F(StyTitleBarTest, CaptionIsShortenedWithDotsAndTheLoopEnds) {
  struct Case {
    const char* what;
    std::string caption;
    int formWidth;
  } cases[] = {
      {
          "fits",
          "Lagoon",
          320,
      },
      {"too long", std::string(80, 'W'), 320},
      {"two-byte letters",
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\xD0\x96";  // Cyrillic Zhe
         return s;
       }(),
       200},
      {"no room even for the dots", "Lagoon", 70},
  };
  // Narrower than the style lets the form be, for the caption's sake.
  form->Constraints()->SetMinWidth(0);
  for (const Case& c : cases) {
    form->SetWidth(c.formWidth);
    bar->SetCaption(c.caption);
    bar->Repaint();
    const std::string shown = bar->DrawnCaption();
    if (c.formWidth == 320 && c.caption.size() < 10) {
      EXPECT_EQ(shown, c.caption) << c.what;
      continue;
    }
    ASSERT_GE(shown.size(), 3u) << c.what;
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << c.what;
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(c.caption.compare(0, kept.size(), kept), 0) << c.what;
    // Never half a letter: what is kept is whole UTF-8.
    EXPECT_EQ(rtl::IsValidUtf8(kept), true) << c.what;
    TBitmap probe;
    probe.Canvas()->SetFont(bar->Font());
    // The room: from the control box (2 + 16 + 5) to the minimize button.
    const int room = (c.formWidth - 53) - 23;
    if (!kept.empty()) {
      EXPECT_LE(probe.Canvas()->TextWidth(shown), room) << c.what;
    }
  }
  EXPECT_EQ(bar->DrawnCaption(), "...");
}

// With DrawAppIcon the control box shows the application's icon at 16 x 16,
// three pixels in, and the caption starts 21 pixels on.
TEST_F(StyTitleBarTest, DrawAppIconShowsTheApplicationsIconInPlaceOfTheControlBox) {
  forms::testutil::ScratchDir dir;
  const std::string ico = dir / "app.ico";
  ASSERT_TRUE(forms::testutil::Shell("convert -size 32x32 xc:'#C01080' " + ico));
  Application->Icon()->LoadFromFile(ico);
  ASSERT_FALSE(Application->Icon()->Empty());
  bar->SetCaption("M");
  bar->SetDrawAppIcon(true);
  Pump();
  const TRect box = bar->ButtonRect(0);
  const int x0 = box.left + 3, y0 = bar->ButtonTop();
  const win::COLORREF icon = win::RGB(0xC0, 0x10, 0x80);
  int inside = 0, outside = 0;
  for (int y = 0; y < bar->Height(); ++y)
    for (int x = 0; x < 60; ++x)
      if (BarPixel(x, y) == icon) ++(x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16 ? inside : outside);
  EXPECT_EQ(inside, 256) << "the whole icon at 16 x 16";
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(bar->DrawnCaptionLeft(), box.left + 21);
  Application->Icon()->Assign(nullptr);
}

// On a form that is no themed frame the bar limits the form's width to the
// style's least form width.
TEST_F(StyTitleBarTest, TheStylesLeastWidthBindsThePlainFormItSitsOn) {
  const int least = theme->GetInt(13);
  ASSERT_GT(least, 60);
  EXPECT_EQ(form->Constraints()->MinWidth(), least);
  form->SetWidth(40);
  EXPECT_EQ(form->Width(), least) << "set by code";
  win::MINMAXINFO info{};
  win::SendMessageA(form->Handle(), win::WM_GETMINMAXINFO, 0, reinterpret_cast<win::LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, least) << "sized by the user";
}

// Right-to-left reading in a locale that reads so puts the caption ten
// pixels left of the leftmost right-hand button, ending there.
TEST_F(StyTitleBarTest, RightToLeftReadingPutsTheCaptionAgainstTheRightButtons) {
  bar->SetCaption("MMMM");
  struct Case {
    const char* what;
    bool middleEast;
    TBiDiMode mode;
    bool right;
  } cases[] = {{"left to right", true, bdLeftToRight, false},
               {"right to left, western locale", false, bdRightToLeft, false},
               {"right to left", true, bdRightToLeft, true}};
  TBitmap probe;
  probe.Canvas()->SetFont(bar->Font());
  const int width = probe.Canvas()->TextWidth("MMMM");
  for (const Case& c : cases) {
    SetSysLocaleMiddleEast(c.middleEast);
    bar->SetBiDiMode(c.mode);
    bar->Repaint();
    Pump();
    const int R = bar->ButtonRect(3).left;  // minimize, the leftmost
    const int want = c.right ? R - width - 10 : bar->ButtonRect(0).right + 5;
    EXPECT_EQ(bar->DrawnCaptionLeft(), want) << c.what;
    int first = 1 << 20, last = -1;
    for (int y = 0; y < bar->Height(); ++y)
      for (int x = 0; x < bar->Width(); ++x)
        if (BarPixel(x, y) == kLagoonCaption) first = std::min(first, x), last = std::max(last, x);
    EXPECT_GE(first, want) << c.what;
    EXPECT_LT(last, want + width) << c.what;
    EXPECT_LT(first, want + 3) << c.what << ": the text starts there";
  }
  SetSysLocaleMiddleEast(false);
}

TEST_F(StyTitleBarTest, InactiveFormDrawsTheCaptionInTheInactiveCaptionColour) {
  bar->SetCaption("MMMMMMMM");
  Pump();
  const win::COLORREF inactive = ColorToRGB(clInactiveCaption);
  EXPECT_TRUE(CaptionHas(kLagoonCaption));
  EXPECT_FALSE(CaptionHas(inactive));
  bar->SetFormActive(false);
  Pump();
  EXPECT_FALSE(CaptionHas(kLagoonCaption));
  EXPECT_TRUE(CaptionHas(inactive));
}

TEST_F(StyTitleBarTest, PressingEmptyBarSpaceMovesTheFormUnlessMaximized) {
  for (TWindowState state : {wsNormal, wsMaximized}) {
    form->SetWindowState(state);
    Pump();
    const TRect before = form->BoundsRect();
    const TPoint p = bar->ClientToScreen(Point(150, 12));
    win::InjectMouseMove(p.x, p.y);
    win::InjectMouseButton(0, true);
    win::InjectMouseMove(p.x + 30, p.y + 20);
    win::InjectMouseButton(0, false);
    Pump();
    const TRect after = form->BoundsRect();
    if (state == wsNormal) {
      EXPECT_EQ(after.left, before.left + 30);
      EXPECT_EQ(after.top, before.top + 20);
    } else {
      EXPECT_EQ(after.left, before.left) << "a maximized form moved";
      EXPECT_EQ(after.top, before.top) << "a maximized form moved";
    }
  }
}

TEST_F(StyTitleBarTest, DoubleClickOnEmptyBarSpaceMaximizesAndRestores) {
  for (TWindowState want : {wsMaximized, wsNormal}) {
    const TPoint empty = bar->ClientToScreen(Point(150, 12));
    win::InjectDoubleClick(empty.x, empty.y);
    Pump();
    EXPECT_EQ(form->WindowState(), want);
  }
}

// A double click on the control box closes the form, as on a standard
// caption; the first click's menu is sent away first.
TEST_F(StyTitleBarTest, DoubleClickOnTheControlBoxClosesTheForm) {
  int closes = 0;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    ++closes;
    action = caHide;
  };
  const TPoint box = bar->ClientToScreen(Point(10, 12));
  win::InjectKeyPress(win::VK_ESCAPE);
  win::InjectDoubleClick(box.x, box.y);
  Pump();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form->Visible());
}

TEST_F(StyTitleBarTest, ButtonsTakeTheirSlicesAndMaximizeSwitchesToRestore) {
  TForm* plain = new TForm(nullptr);
  plain->SetBounds(50, 50, 300, 100);
  auto* deep = new TstyTitleBar(plain);
  deep->SetParent(plain);
  plain->Show();
  Pump();
  auto same = [](TPicture* pic, int slice) {
    TBitmap want;
    GetStyThemeBitmapSlice(DeepBlue, styTitleBarButtonImage, &want, 18, slice);
    TBitmap* got = pic->Bitmap();
    if (got->Width() != want.Width() || got->Height() != want.Height()) return false;
    for (int y = 0; y < want.Height(); ++y)
      for (int x = 0; x < want.Width(); ++x)
        if (got->Canvas()->Pixels(x, y) != want.Canvas()->Pixels(x, y)) return false;
    return true;
  };
  struct Case {
    int index;
    int normal, on, down;
  } cases[] = {{0, 1, 2, 3}, {1, 16, 17, 18}, {2, 7, 8, 9}, {3, 13, 14, 15}};
  for (const Case& c : cases) {
    TstyTitleBarButton* b = deep->Buttons()->Items(c.index);
    EXPECT_TRUE(same(b->PicNormal(), c.normal)) << c.index;
    EXPECT_TRUE(same(b->PicMouseOn(), c.on)) << c.index;
    EXPECT_TRUE(same(b->PicMouseDown(), c.down)) << c.index;
  }
  TstyTitleBarButton* max = deep->Buttons()->Items(2);
  max->Click();
  Pump();
  EXPECT_EQ(plain->WindowState(), wsMaximized);
  EXPECT_TRUE(same(max->PicNormal(), 10));
  EXPECT_TRUE(same(max->PicMouseOn(), 11));
  EXPECT_TRUE(same(max->PicMouseDown(), 12));
  // A bar outside a frame puts its maximized form beyond the work area.
  TRect work;
  GetWorkAreaRect(work);
  EXPECT_EQ(plain->BoundsRect(), Rect(work.left - 4, work.top - 4, work.right + 4, work.bottom - 1));
  max->Click();
  Pump();
  EXPECT_EQ(plain->WindowState(), wsNormal);
  EXPECT_TRUE(same(max->PicNormal(), 7));
}

TEST_F(StyTitleBarTest, SecondControlBoxAndSecondClientSectionAreRefused) {
  RecordingDialogs dialogs;
  ScopedDialogPresenter scoped(&dialogs);
  TstyTitleBarButton* extra = bar->Buttons()->Add();
  extra->SetButtonType(styControlBox);
  EXPECT_EQ(extra->ButtonType(), styCustom);
  TstyTitleBarSection* section = bar->Sections()->Add();
  section->SetAlign(styClient);
  EXPECT_EQ(section->Align(), styLeft);
  ASSERT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(dialogs.texts[0], "Sorry, only one button's ButtonType property can be \"styControlBox\"");
  EXPECT_EQ(dialogs.texts[1], "Sorry, only one section's Align property can be \"styClient\"");

  // A client section always stretches.
  TstyTitleBarSection* client = bar->Sections()->Items(2);
  EXPECT_TRUE(client->Stretch());
  client->SetStretch(false);
  EXPECT_TRUE(client->Stretch());
}

TEST_F(StyTitleBarTest, CustomButtonsKeepTheirPicturesAndTheStyleRulesTheFontColour) {
  TstyTitleBarButton* custom = bar->Buttons()->Add();
  TPicture own;
  own.Bitmap()->SetSize(5, 7);
  custom->SetPicNormal(&own);
  custom->SetTop(9);
  bar->SetUIStyle(DeepBlue);
  bar->SetUIStyle(WinXP);
  EXPECT_EQ(custom->PicNormal()->Width(), 5);
  EXPECT_EQ(custom->Top(), 9);

  // The theme's caption colour; a theme file set again keeps a colour
  // given by hand, a style set again recomputes it.
  bar->SetUIStyle(FromThemeFile);
  EXPECT_EQ(bar->Font()->Color(), 0x0000FFFF);
  bar->Font()->SetColor(0x00123456);
  bar->SetFileTheme(theme);
  EXPECT_EQ(bar->Font()->Color(), 0x00123456);
  bar->SetUIStyle(MacOS);
  EXPECT_EQ(bar->Font()->Color(), 0);

  // AutoSize off still takes the first section's height.
  bar->SetHeight(50);
  bar->SetAutoSize(false);
  EXPECT_EQ(bar->Height(), bar->Sections()->Items(0)->Picture()->Height());
}

TEST_F(StyTitleBarTest, ControlBoxMenuEnablesWhatTheBarShows) {
  bar->Buttons()->Items(3)->SetVisible(false);  // minimize
  TstyTitleBarPopupMenu* menu = bar->ControlBoxMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Items()->Count(), 4);
  EXPECT_EQ(menu->Items()->Items(0)->Caption(), "Mi&nimize");
  EXPECT_EQ(menu->Items()->Items(1)->Caption(), "Ma&ximize/Restore");
  EXPECT_TRUE(menu->Items()->Items(2)->IsLine());
  EXPECT_EQ(menu->Items()->Items(3)->Caption(), "&Close");
  win::InjectKeyPress(win::VK_ESCAPE);
  menu->Popup(10, 10);
  EXPECT_FALSE(menu->Items()->Items(0)->Enabled());
  EXPECT_TRUE(menu->Items()->Items(1)->Enabled());
  EXPECT_TRUE(menu->Items()->Items(3)->Enabled());
  // Maximize/Restore runs the bar's maximize button.
  menu->Items()->Items(1)->Click();
  Pump();
  EXPECT_EQ(form->WindowState(), wsMaximized);
}

}  // namespace
