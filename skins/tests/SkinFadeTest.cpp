#include <gtest/gtest.h>

#include <vector>

#include "platform/forms/MsgDialogs.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "skins/kDialogs.h"
#include "skins/kBitmapUtils.h"
#include "skins/kFade.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_fade_test {

uint8_t RedAt(forms::TBitmap* b) { return PixelAddress(b, 0, 0)[2]; }

// A control that fades the way the skinned button does: the step repaints
// its cache in the new look, a frame is painted by the control itself
// (recorded here), the stop command ends the fade from inside the tick.
class TFadingControl : public forms::TCustomControl {
public:
  explicit TFadingControl(forms::TComponent* owner) : forms::TCustomControl(owner), link(this, true) {
    link.ControlKindCode = 93;
  }
  ~TFadingControl() override { StopFade(fade, &link); }
  void WndProc(forms::TMessage& m) override {
    if (m.Msg == SM_SKINCMD) {
      switch (SkinCmdOf(m.WParam)) {
        case SMC_FADESTEP:
          ++steps;
          Fill(newRed);
          m.Result = 0;
          return;
        case SMC_FADEPAINT:
          if (failPaint) throw rtl::Exception("The frame could not be painted");
          frames.push_back(RedAt(reinterpret_cast<forms::TBitmap*>(m.LParam)));
          m.Result = paintsItself ? 1 : 0;
          return;
        case SMC_STOPFADE:
          ++stops;
          StopFade(fade, &link);
          m.Result = 0;
          return;
        default: break;
      }
    }
    if (link.HandleCommonMessage(m)) return;
    forms::TCustomControl::WndProc(m);
  }
  void Fill(uint8_t red) {
    link.EnsureCacheBitmap();
    forms::TBitmap* b = link.CacheBitmap();
    b->Canvas()->Brush()->SetColor(red);
    b->Canvas()->FillRect(forms::Rect(0, 0, b->Width(), b->Height()));
  }
  TkCommonData link;
  TkFadeTimer* fade = nullptr;
  std::vector<int> frames;
  int steps = 0, stops = 0;
  uint8_t newRed = 255;
  bool paintsItself = true;
  bool failPaint = false;
};

class SkinFadeTest : public SkinFormsFixture {
protected:
  TFadingControl* Control(bool fading, int iterations = 5) {
    // One manager per test: it is the default one the links follow.
    if (managers.empty()) {
      TkSkinManager* m = NewManager();
      m->SetSkinDirectory(FixtureRoot());
      m->SetSkinName("TESTSKIN");
    }
    TkSkinManager* m = managers.front().get();
    auto* f = new TSpyForm(forms::Application);
    f->SetBounds(0, 0, 200, 100);
    auto* c = new TFadingControl(f);
    c->SetParent(f);
    c->SetBounds(10, 10, 40, 20);
    c->link.SetSkinSection("BUTTON");
    EXPECT_GE(c->link.SectionIndex, 0);
    TkGeneralData& s = m->Tables().Sections[c->link.SectionIndex];
    s.FadingEnabled = fading;
    s.FadingIterations = iterations;
    c->Fill(0);
    return c;
  }
  // The frame an old look of red 0 and a new one of red 255 give at
  // `index` of `count`.
  static int Expected(int index, int count) {
    const int w = std::clamp(255 - index * 256 / count, 0, 255);
    return (0 * w + 255 * (255 - w) + 127) >> 8;
  }
  rtl::ScopedVirtualClock clock;
};

TEST_F(SkinFadeTest, FramesComeEveryTenMillisecondsAndTheStopFreesTheTimerInItsOwnTick) {
  struct Case {
    const char* name;
    bool halve;
    int frames;
  } cases[] = {{"full", false, 5}, {"halved, as a press", true, 2}};
  for (const Case& c : cases) {
    TFadingControl* control = Control(true);
    RepaintFaded(control->fade, &control->link, c.halve, 1, true);
    ASSERT_NE(control->fade, nullptr) << c.name;
    EXPECT_EQ(control->steps, 1) << c.name;
    EXPECT_TRUE(control->frames.empty()) << c.name << ": nothing before the first tick";
    std::vector<int> expected;
    for (int i = 1; i <= c.frames; ++i) {
      clock.Advance(10);
      expected.push_back(Expected(i, c.frames));
      EXPECT_EQ(control->frames, expected) << c.name << " after " << i * 10 << " ms";
    }
    EXPECT_EQ(control->frames.back(), 254) << c.name << ": the last frame is the new look, to the sum's rounding";
    EXPECT_EQ(control->stops, 0);
    clock.Advance(10);
    EXPECT_EQ(control->stops, 1) << c.name;
    EXPECT_EQ(control->fade, nullptr) << c.name;
    clock.Advance(100);
    EXPECT_EQ(control->frames.size(), static_cast<size_t>(c.frames)) << c.name << ": the timer is gone";
    control->Parent()->Free();
  }
}

TEST_F(SkinFadeTest, WithoutFadingTheLookChangesAtOnceAndARunningFadeEnds) {
  TFadingControl* control = Control(true);
  RepaintFaded(control->fade, &control->link, false, 1, true);
  clock.Advance(20);
  ASSERT_NE(control->fade, nullptr);
  // Not allowed this time: the running timer is freed outside its tick.
  RepaintFaded(control->fade, &control->link, false, 1, false);
  EXPECT_EQ(control->fade, nullptr);
  EXPECT_TRUE(control->link.CacheStale);
  clock.Advance(100);
  EXPECT_EQ(control->frames.size(), 2u);

  TFadingControl* still = Control(false);
  RepaintFaded(still->fade, &still->link, false, 1, true);
  EXPECT_EQ(still->fade, nullptr) << "a section without fading starts no timer";
  EXPECT_EQ(still->steps, 0);
}

TEST_F(SkinFadeTest, ZeroFramesEndOnTheNextTickAndADyingControlStopsPainting) {
  TFadingControl* control = Control(true, 0);
  RepaintFaded(control->fade, &control->link, false, 1, true);
  clock.Advance(10);
  EXPECT_TRUE(control->frames.empty());
  EXPECT_EQ(control->fade, nullptr);

  // Freeing the control while it fades frees its timer with it.
  TFadingControl* other = Control(true);
  RepaintFaded(other->fade, &other->link, false, 2, true);
  clock.Advance(10);
  other->Parent()->Free();
  clock.Advance(100);
}

TEST_F(SkinFadeTest, AFrameTheControlLeavesIsCopiedToItsWindow) {
  TFadingControl* control = Control(true);
  control->paintsItself = false;
  RepaintFaded(control->fade, &control->link, false, 1, true);
  clock.Advance(30);
  EXPECT_EQ(control->frames.size(), 3u);
  StopFade(control->fade, &control->link);
  EXPECT_EQ(control->fade, nullptr);
}

// A fade started again while one runs goes on from where it stands:
// forwards with as many frames as it has shown, backwards with what is
// left of the new count.
TEST_F(SkinFadeTest, AFadeRestartedWhileRunningTakesItsCountFromWhereItStands) {
  struct Case {
    const char* name;
    uint8_t direction;
    bool firstHalved;
    int ticks;
    int count, index;
  } cases[] = {
      // Five frames, two shown: index 3, and the count becomes 3 (index
      // back to 1, as it reached the count).
      {"forwards", 1, false, 2, 3, 1},
      // Two frames (a press), one shown: index 2; the new count of five
      // less the two.
      {"backwards", 2, true, 1, 3, 2},
  };
  for (const Case& c : cases) {
    TFadingControl* control = Control(true);
    RepaintFaded(control->fade, &control->link, c.firstHalved, c.direction, true);
    clock.Advance(10 * c.ticks);
    ASSERT_NE(control->fade, nullptr) << c.name;
    RepaintFaded(control->fade, &control->link, false, c.direction, true);
    ASSERT_NE(control->fade, nullptr) << c.name;
    EXPECT_EQ(control->fade->FrameCount, c.count) << c.name;
    EXPECT_EQ(control->fade->FrameIndex, c.index) << c.name;
    control->Parent()->Free();
  }
}

// Answers the skin's own message dialog and keeps its text; any other box
// is counted apart.
class SkinDialogRecorder : public forms::TDialogPresenter {
public:
  std::vector<std::string> skinMessages;
  int otherBoxes = 0;
  int ShowDialog(forms::TCustomForm* dialog) override {
    if (!dynamic_cast<TkMessageForm*>(dialog)) {
      ++otherBoxes;
      return forms::mrOk;
    }
    if (auto* m = dynamic_cast<forms::TControl*>(dialog->FindComponent("Message")))
      skinMessages.push_back(m->Caption());
    return forms::mrOk;
  }
};

TEST_F(SkinFadeTest, AFailedFrameIsToldInTheSkinsErrorDialogAndTheFadeGoesOn) {
  SkinDialogRecorder boxes;
  forms::ScopedDialogPresenter presenter(&boxes);
  TFadingControl* control = Control(true);
  control->failPaint = true;
  RepaintFaded(control->fade, &control->link, false, 1, true);
  clock.Advance(10);
  EXPECT_EQ(boxes.otherBoxes, 0);
  ASSERT_EQ(boxes.skinMessages.size(), 1u);
  EXPECT_EQ(boxes.skinMessages[0], "The frame could not be painted");
  ASSERT_NE(control->fade, nullptr) << "the timer keeps its state";
  control->failPaint = false;
  clock.Advance(10);
  EXPECT_EQ(control->frames.size(), 1u) << "the next tick paints";
  control->Parent()->Free();
}

TEST(SkinAnimatEventsTest, WhichEventsFade) {
  struct Case {
    TskAnimatEvents set;
    TskAnimatEvent event;
    bool allowed;
  } cases[] = {
      {{aeGlobalDef}, aeMouseEnter, true},
      {{aeGlobalDef}, aeMouseLeave, true},
      {{aeGlobalDef}, aeMouseDown, true},
      {{aeGlobalDef}, aeMouseUp, true},
      {{}, aeMouseEnter, false},
      {{}, aeMouseUp, false},
      {{aeMouseEnter}, aeMouseEnter, true},
      {{aeMouseEnter}, aeMouseLeave, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnimEventAllowed(c.event, c.set), c.allowed) << int(c.event);
}

}  // namespace skin_fade_test
