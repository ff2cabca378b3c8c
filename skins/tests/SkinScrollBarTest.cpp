#include <gtest/gtest.h>

#include <fstream>

#include "platform/forms/MsgDialogs.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "skins/kDialogs.h"
#include "skins/kScrollBar.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins::testutil;
using skins::TkScrollBar;

namespace skin_scroll_bar_test {

// Answers every message box and keeps its text.
class BoxRecorder : public forms::TDialogPresenter {
public:
  std::vector<std::string> messages;
  // Boxes that were not the skin's own error dialog.
  int otherBoxes = 0;
  int ShowDialog(forms::TCustomForm* dialog) override {
    if (!dynamic_cast<skins::TkMessageForm*>(dialog)) ++otherBoxes;
    for (int i = 0; i < dialog->ComponentCount(); ++i)
      if (dialog->Components(i)->Name() == "Message")
        messages.push_back(static_cast<forms::TControl*>(dialog->Components(i))->Caption());
    return forms::mrOk;
  }
};

class SkinScrollBarTest : public SkinButtonsFixture {
protected:
  rtl::ScopedVirtualClock clock;
  BoxRecorder boxes;
  forms::ScopedDialogPresenter presenter{&boxes};
  forms::TForm* form = nullptr;
  int changes = 0;
  std::vector<forms::TScrollCode> codes;

  // A vertical bar 16 wide and `length` long, 0..100, skinned unless asked.
  TkScrollBar* NewBar(int length = 200, bool skinned = true) {
    if (skinned && !skins::GlobalSkinManager) LoadSkin();
    form = NewForm(300, 300);
    auto* b = new TkScrollBar(form);
    b->SetName("bar");
    b->SetParent(form);
    b->SetKind(forms::sbVertical);
    b->SetBounds(20, 20, 16, length);
    b->OnChange = [this](forms::TObject*) { ++changes; };
    b->OnScroll = [this](forms::TObject*, forms::TScrollCode c, int&) { codes.push_back(c); };
    form->Show();
    Pump();
    return b;
  }
  static void Mouse(TkScrollBar* b, win::UINT msg, int y) {
    win::SendMessageA(b->Handle(), msg, msg == win::WM_LBUTTONUP ? 0 : win::MK_LBUTTON,
                      win::MAKELPARAM(8, static_cast<win::WORD>(y)));
  }
};

TEST_F(SkinScrollBarTest, SkinnedItIsAPlainWindowAndUnskinnedTheStandardBar) {
  TkScrollBar* skinned = NewBar();
  EXPECT_TRUE(skinned->Skinned());
  EXPECT_TRUE(skinned->PlainWindow());
  // Only the system scroll bar answers for its own range.
  auto systemBar = [&] {
    win::SCROLLINFO si;
    si.fMask = win::SIF_RANGE;
    return win::GetScrollInfo(skinned->Handle(), win::SB_CTL, &si) != win::FALSE && si.nMax == skinned->Max();
  };
  EXPECT_FALSE(systemBar());
  skins::GlobalSkinManager->SetActive(false);
  Pump();
  EXPECT_FALSE(skinned->Skinned());
  EXPECT_FALSE(skinned->PlainWindow());
  EXPECT_TRUE(systemBar()) << "the skin gone, the standard bar comes back";
  try {
    skinned->SetMax(-1);
    ADD_FAILURE() << "a maximum below the minimum";
  } catch (const forms::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Scrollbar property out of range");
  }
  EXPECT_EQ(skinned->Max(), 100);
}

TEST_F(SkinScrollBarTest, GeometryKeepsTheSliderAtLeastFourteenPixels) {
  TkScrollBar* b = NewBar(200);
  const int B = b->ButtonSize();
  ASSERT_EQ(B, 16);
  struct Case {
    int page, position;
    int length, centre;
  };
  // Free track 200 - 32 = 168.
  const Case cases[] = {
      {0, 0, 14, 16 + 7},           // no page: the least slider
      {1, 0, 14, 16 + 7},           // 168 / 101 rounds to 2: held at 14
      {10, 0, 15, 16 + 7},          // 168 / 110 * 10 = 15.27
      {10, 100, 15, 16 + 7 + 153},  // the end: the whole free track
      {10, 50, 15, 16 + 7 + 76},    // 153 / 100 * 50 = 76.5: halves to even
      {100, 50, 84, 16 + 42 + 42},  // half the range in view
  };
  for (const Case& c : cases) {
    b->SetPageSize(c.page);
    b->SetPosition(c.position);
    EXPECT_EQ(b->SliderLength(), c.length) << "page " << c.page;
    EXPECT_EQ(b->SliderCentre(), c.centre) << "page " << c.page << " position " << c.position;
    const forms::TRect s = b->PartRect(skins::spSlider);
    EXPECT_EQ(s.bottom - s.top, c.length);
  }
  EXPECT_EQ(b->PartRect(skins::spFirstButton), forms::Rect(0, 0, 16, 16));
  EXPECT_EQ(b->PartRect(skins::spSecondButton), forms::Rect(0, 184, 16, 200));
  // Disabled, the slider rests in the middle.
  b->SetEnabled(false);
  EXPECT_EQ(b->SliderCentre(), 100);
  EXPECT_EQ(b->ValueAt(forms::Point(8, 150)), 0);
}

// A part's place is half open, as its picture is drawn: its first column
// (row, on a vertical bar) belongs to it and the one at its far edge to the
// part after it, so two neighbours never both take a press and none falls
// between them. Which part a press takes is the one it holds down.
TEST_F(SkinScrollBarTest, EachPartTakesItsFirstColumnAndLeavesTheColumnAtItsFarEdge) {
  for (forms::TScrollBarKind kind : {forms::sbHorizontal, forms::sbVertical}) {
    SCOPED_TRACE(kind == forms::sbHorizontal ? "horizontal" : "vertical");
    TkScrollBar* b = NewBar();
    b->SetKind(kind);
    Pump();
    ASSERT_EQ(b->BarLength(), 200);
    // 16-pixel arrows, a 14-pixel slider centred at 16 + 7 + 154 / 2.
    b->SetPosition(50);
    const forms::TRect slider = b->PartRect(skins::spSlider);
    ASSERT_EQ(kind == forms::sbHorizontal ? slider.left : slider.top, 93);
    ASSERT_EQ(kind == forms::sbHorizontal ? slider.right : slider.bottom, 107);
    const auto pressed = [&](int along) {
      const win::LPARAM at = kind == forms::sbHorizontal ? win::MAKELPARAM(static_cast<win::WORD>(along), 8)
                                                         : win::MAKELPARAM(8, static_cast<win::WORD>(along));
      win::SendMessageA(b->Handle(), win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
      int part = -1;
      for (int p = skins::spFirstButton; p <= skins::spSlider; ++p)
        if (b->PartState(static_cast<skins::TkScrollPart>(p)) == 2) part = p;
      win::SendMessageA(b->Handle(), win::WM_LBUTTONUP, 0, at);
      b->SetPosition(50);
      return part;
    };
    const struct {
      skins::TkScrollPart part;
      int first, end;  // its columns: first .. end - 1
      int next;        // the part at its far edge; -1 past the bar's end
    } parts[] = {
        {skins::spFirstButton, 0, 16, skins::spTrackBefore},
        {skins::spTrackBefore, 16, 93, skins::spSlider},
        {skins::spSlider, 93, 107, skins::spTrackAfter},
        {skins::spTrackAfter, 107, 184, skins::spSecondButton},
        {skins::spSecondButton, 184, 200, -1},
    };
    for (const auto& p : parts) {
      SCOPED_TRACE(p.part);
      EXPECT_EQ(pressed(p.first), p.part) << "its first column, " << p.first;
      EXPECT_EQ(pressed(p.end - 1), p.part) << "the column before its far edge, " << p.end - 1;
      if (p.next >= 0) {
        EXPECT_EQ(pressed(p.end), p.next) << "the column at its far edge, " << p.end;
      }
    }
    delete form;
    form = nullptr;
  }
}

TEST_F(SkinScrollBarTest, AnEmptyOrInvertedRangeOrAShortBarDividesByNothing) {
  TkScrollBar* b = NewBar(200);
  b->SetPageSize(5);
  b->SetMax(0);
  ASSERT_EQ(boxes.messages.size(), 1u) << "the empty range is told";
  EXPECT_EQ(boxes.messages[0], "Scrollbar property out of range\r\nMax = 0(bar)");
  EXPECT_EQ(boxes.otherBoxes, 0) << "told in the skin's own error dialog";
  EXPECT_EQ(b->Max(), 0) << "and taken";
  EXPECT_EQ(b->SliderCentre(), 0);
  EXPECT_EQ(b->ValueAt(forms::Point(8, 120)), 0);
  b->SetMin(10);
  EXPECT_EQ(b->Min(), 10) << "an inverted range is taken too";
  EXPECT_EQ(b->SliderLength(), 14);
  EXPECT_EQ(b->SliderCentre(), 0);
  // Dragging and paging on it move nothing and divide by nothing.
  Mouse(b, win::WM_LBUTTONDOWN, 120);
  Mouse(b, win::WM_MOUSEMOVE, 160);
  Mouse(b, win::WM_LBUTTONUP, 160);
  clock.Advance(1000);
  // A bar shorter than its buttons and slider.
  TkScrollBar* s = NewBar(30);
  s->SetPageSize(10);
  EXPECT_EQ(s->SliderLength(), 14);
  EXPECT_EQ(s->ValueAt(forms::Point(8, 20)), 0);
  Mouse(s, win::WM_LBUTTONDOWN, 15);
  Mouse(s, win::WM_MOUSEMOVE, 25);
  Mouse(s, win::WM_LBUTTONUP, 25);
  s->Repaint();
  Pump();
}

TEST_F(SkinScrollBarTest, AHeldArrowRepeatsAfterHalfASecondThenEveryTenthOfASecond) {
  TkScrollBar* b = NewBar();
  b->SetPosition(50);
  codes.clear();
  Mouse(b, win::WM_LBUTTONDOWN, 5);
  EXPECT_EQ(b->Position(), 49) << "at once";
  EXPECT_EQ(b->PartState(skins::spFirstButton), 2);
  struct Tick {
    uint64_t advance;
    int position;
  };
  const Tick ticks[] = {{499, 49}, {1, 48}, {99, 48}, {1, 47}, {100, 46}};
  for (const Tick& t : ticks) {
    clock.Advance(t.advance);
    EXPECT_EQ(b->Position(), t.position) << "after " << t.advance;
  }
  Mouse(b, win::WM_LBUTTONUP, 5);
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  clock.Advance(1000);
  EXPECT_EQ(b->Position(), 46) << "released";
  EXPECT_EQ(codes.front(), forms::scLineUp);
  EXPECT_EQ(codes.back(), forms::scEndScroll);
  // At the minimum the first arrow only tells, and keeps repeating.
  b->SetPosition(0);
  codes.clear();
  Mouse(b, win::WM_LBUTTONDOWN, 5);
  EXPECT_EQ(b->Position(), 0);
  EXPECT_EQ(codes, std::vector<forms::TScrollCode>{forms::scLineUp});
  EXPECT_NE(b->RepeatTimer(), nullptr);
  clock.Advance(500);
  EXPECT_EQ(codes.size(), 2u);
  Mouse(b, win::WM_LBUTTONUP, 5);
  // At the maximum the second arrow starts no timer.
  b->SetPosition(100);
  Mouse(b, win::WM_LBUTTONDOWN, 195);
  EXPECT_EQ(b->Position(), 100);
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  Mouse(b, win::WM_LBUTTONUP, 195);
}

TEST_F(SkinScrollBarTest, AHeldTrackPagesTowardsThePointerAndStopsThere) {
  TkScrollBar* b = NewBar();
  b->SetPageSize(10);
  b->SetLargeChange(10);
  MoveTo(b, 8, 150);
  // The value under y 150: (150 - 16 - 7.5) * 100 / 153 = 82.7, so 83.
  ASSERT_EQ(b->ValueAt(forms::Point(8, 150)), 83);
  Mouse(b, win::WM_LBUTTONDOWN, 150);
  EXPECT_EQ(b->Position(), 10);
  EXPECT_EQ(b->PartState(skins::spTrackAfter), 2);
  clock.Advance(500);
  EXPECT_EQ(b->Position(), 20);
  for (int i = 0; i < 20; ++i) clock.Advance(100);
  EXPECT_EQ(b->Position(), 90) << "one page past the pointer's value, then no more";
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  Mouse(b, win::WM_LBUTTONUP, 150);
}

TEST_F(SkinScrollBarTest, ADraggedSliderReportsAsItGoesOrOnceAtTheReleaseWhenNotSmooth) {
  for (bool smooth : {true, false}) {
    TkScrollBar* b = NewBar();
    b->SetSmooth(smooth);
    changes = 0;
    // The slider is 14 long at the top: centre 23.
    Mouse(b, win::WM_LBUTTONDOWN, 23);
    ASSERT_EQ(b->PartState(skins::spSlider), 2);
    Mouse(b, win::WM_MOUSEMOVE, 100);
    const int atMove = b->Position();
    EXPECT_EQ(atMove, 50) << "(100 - 23.0) * 100 / 154 rounds to 50";
    Mouse(b, win::WM_MOUSEMOVE, 120);
    EXPECT_EQ(changes, smooth ? 2 : 0) << (smooth ? "smooth" : "stepped");
    Mouse(b, win::WM_LBUTTONUP, 120);
    EXPECT_EQ(b->Position(), 63);
    EXPECT_EQ(changes, smooth ? 2 : 1) << (smooth ? "smooth" : "stepped") << ": the release";
    EXPECT_EQ(b->PartState(skins::spSlider), 1) << "released over itself";
    delete form;
  }
}

// A skin whose top button asks to be as long as its arrow picture (24 x 24,
// green), the bottom one with the same picture left at the system's 16.
TEST_F(SkinScrollBarTest, AButtonTheSkinAsksForGrowsToItsArrowPicture) {
  forms::testutil::ScratchDir dir;
  const std::string skin = dir / "TESTSKIN";
  ASSERT_TRUE(Shell("cp -r " + FixtureSkinFolder() + " " + skin));
  ASSERT_TRUE(Shell("convert -size 72x24 xc:'#00ff00' -size 72x24 xc:black -append BMP3:" + skin + "/arrow.bmp"));
  {
    std::ofstream out(skin + "/Options.dat", std::ios::app);
    out << "\n[SCROLLBAR1V]\nCOLOR=$00808080\n[SCROLLBAR2V]\nCOLOR=$00808080\n[SCROLLSLIDERV]\nCOLOR=$00404040\n"
           "[SCROLLBTNTOP]\nCOLOR=$00FF0000\nRESERVEDBOOLEAN=TRUE\nGLYPHMASK=ARROW.BMP\n"
           "[SCROLLBTNBOTTOM]\nCOLOR=$00FF0000\nGLYPHMASK=ARROW.BMP\n";
  }
  skins::TkSkinManager* m = NewManager();
  m->SetSkinDirectory(dir / "");
  m->SetSkinName("TESTSKIN");
  ASSERT_TRUE(m->SkinData().Active);
  ASSERT_GE(m->ConstData().GlyphScrollButton[0], 0);
  TkScrollBar* b = NewBar(200);
  b->SetPosition(50);
  b->Repaint();
  Pump();
  const auto px = Pixels(form, b);
  auto at = [&](int y) { return px[static_cast<size_t>(y * 16 + 8)]; };
  // Centred in 24 pixels the arrow fills rows 0 to 23; centred in 16 it
  // would end at row 19.
  EXPECT_EQ(at(0), 0x00FF00u);
  EXPECT_EQ(at(22), 0x00FF00u) << "the top button is as long as its arrow";
  // The bottom arrow, centred in the last 16 rows, begins at row 180.
  EXPECT_EQ(at(181), 0x00FF00u);
  EXPECT_NE(at(177), 0x00FF00u) << "the bottom button keeps the system's length";
}

TEST_F(SkinScrollBarTest, KeysMoveTheSkinnedBarByStepsPagesAndToItsEnds) {
  TkScrollBar* b = NewBar();
  b->SetLargeChange(10);
  b->SetSmallChange(2);
  b->SetPosition(50);
  struct Case {
    win::WPARAM key;
    int position;
  } cases[] = {{win::VK_END, 100}, {win::VK_HOME, 0}, {win::VK_NEXT, 10}, {win::VK_DOWN, 12},
               {win::VK_PRIOR, 2}, {win::VK_UP, 0},   {win::VK_END, 100}};
  for (const Case& c : cases) {
    win::SendMessageA(b->Handle(), win::WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(b->Position(), c.position) << "key " << c.key;
  }
}

TEST_F(SkinScrollBarTest, KindSwapsWidthAndHeight) {
  TkScrollBar* b = NewBar(200, false);
  b->SetKind(forms::sbHorizontal);
  EXPECT_EQ(b->Width(), 200);
  EXPECT_EQ(b->Height(), 16);
}

}  // namespace skin_scroll_bar_test
