// The frame controller: pushing settings by published name or through the
// notification interface, batching with BeginUpdate/EndUpdate, skipping
// what a control does not publish or does not want, and going away cleanly.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/fc/FcCommon.h"
#include "controls/fc/FcRadChk.h"

using namespace controls;

namespace {

// A control that publishes a few like-named properties and records every
// set, in order.
class Published : public forms::TCustomControl, public IFcPublished {
public:
  // The two switches leave out FocusColor or add FrameControllerNotifications, to stand for
  // controls that publish fewer or more properties.
  explicit Published(forms::TComponent* owner, bool withFocusColor = true, bool withNotifications = false)
      : TCustomControl(owner) {
    // Publishes a field under its name. The getter and setter keep pointers into this object, so
    // they are valid only as long as it lives. The setter logs each call, even when the value
    // stays the same, so a needless push shows up.
    auto ord = [this](const char* name, int64_t* field) {
      props_.AddOrdinal(
          name, [field] { return *field; },
          [this, name, field](int64_t v) {
            *field = v;
            log.push_back(name);
          });
    };
    ord("Color", &color);
    ord("ParentColor", &parentColor);
    ord("FrameColor", &frameColor);
    ord("FrameStyle", &frameStyle);
    ord("FrameVisible", &frameVisible);
    if (withFocusColor) ord("FocusColor", &focusColor);
    if (withNotifications) ord("FrameControllerNotifications", &notifications);
    // The sides travel as text such as \"[sdLeft,sdBottom]\", so they need a set property in place
    // of a number.
    props_.AddSet(
        "FrameSides", [this] { return sides; },
        [this](const forms::String& v) {
          sides = v;
          log.push_back("FrameSides");
        });
  }
  const TFcPublishedProperties& PublishedProperties() const override { return props_; }

  // parentColor starts at 1 so that a pushed false can be told from no push at all.
  int64_t color = 0, parentColor = 1, frameColor = 0, frameStyle = 0, frameVisible = 0, focusColor = 0;
  int64_t notifications = 0;
  forms::String sides;
  std::vector<std::string> log;

private:
  TFcPublishedProperties props_;
};

// Sets one bit for each property, at the position of its enum value: values 0 and 3 together give
// 9.
int64_t Bits(std::initializer_list<TFcFrameControllerProperty> props) {
  int64_t b = 0;
  for (auto p : props) b |= int64_t{1} << p;
  return b;
}

TEST(FcFrameController, RegisteringPushesEverythingInOrder) {
  TFcFrameController fc(nullptr);
  fc.SetFrameColor(forms::clRed);
  fc.SetFrameSides(TSides{sdLeft, sdBottom});
  Published c(nullptr);
  EXPECT_FALSE(fc.HasControlList());
  fc.AddControl(&c);
  // The full set of seven names in the order they are pushed, with ParentColor ahead of Color.
  // Later tests rely on this number when they expect a complete push.
  EXPECT_EQ(c.log, (std::vector<std::string>{"ParentColor", "Color", "FocusColor", "FrameColor", "FrameSides",
                                             "FrameStyle", "FrameVisible"}));
  EXPECT_EQ(c.frameColor, forms::clRed);
  EXPECT_EQ(c.parentColor, 0);
  EXPECT_EQ(c.sides, "[sdLeft,sdBottom]");
  // Registering twice is once.
  c.log.clear();
  // The second call must neither add another entry nor push again. The single removal that follows
  // then leaves the list empty.
  fc.AddControl(&c);
  EXPECT_TRUE(c.log.empty());
  fc.RemoveControl(&c);
  EXPECT_FALSE(fc.HasControlList());
}

TEST(FcFrameController, BeginAndEndUpdatePushOnce) {
  TFcFrameController fc(nullptr);
  Published c(nullptr);
  fc.AddControl(&c);
  // Registering has pushed everything once, so the log is emptied to count only what comes next.
  c.log.clear();
  fc.BeginUpdate();
  fc.BeginUpdate();
  fc.SetFrameColor(forms::clBlue);
  fc.SetFrameStyle(fsGroove);
  // Closes the inner of two nested updates. Changes are held back until the number of EndUpdate
  // calls matches that of BeginUpdate.
  fc.EndUpdate();
  EXPECT_TRUE(c.log.empty()) << "still inside the outer update";
  fc.EndUpdate();
  EXPECT_EQ(std::count(c.log.begin(), c.log.end(), "FrameColor"), 1);
  EXPECT_EQ(std::count(c.log.begin(), c.log.end(), "FrameStyle"), 1);
  // The outermost EndUpdate pushes the whole set and not just the two properties that were
  // changed.
  EXPECT_EQ(c.log.size(), 7u) << "all properties, once each";
  EXPECT_EQ(c.frameColor, forms::clBlue);
  EXPECT_EQ(c.frameStyle, fsGroove);
  // Outside an update a change pushes only its own property.
  c.log.clear();
  fc.SetFrameColor(forms::clGreen);
  EXPECT_EQ(c.log, std::vector<std::string>{"FrameColor"});
  fc.SetFrameColor(forms::clGreen);
  EXPECT_EQ(c.log.size(), 1u) << "an unchanged value pushes nothing";
}

TEST(FcFrameController, SkipsWhatAControlDoesNotPublishOrWant) {
  TFcFrameController fc(nullptr);
  Published noFocus(nullptr, /*withFocusColor=*/false);
  Published picky(nullptr, true, /*withNotifications=*/true);
  // Set before the control is registered, so the filter already applies to the first push.
  picky.notifications = Bits({fcpFrameColor, fcpFocusColor});
  fc.AddControl(&noFocus);
  fc.AddControl(&picky);
  noFocus.log.clear();
  picky.log.clear();

  fc.SetFocusColor(forms::clYellow);
  // A property the control does not publish is passed over without an error, and nothing else is
  // pushed in its stead.
  EXPECT_TRUE(noFocus.log.empty());
  EXPECT_EQ(picky.focusColor, forms::clYellow);

  // Gives the control a colour of its own, so that a push of maroon would be noticed.
  picky.color = forms::clLime;
  fc.SetColor(forms::clMaroon);
  EXPECT_EQ(picky.color, forms::clLime) << "colour is not among its notifications";
  EXPECT_EQ(noFocus.color, forms::clMaroon);
}

// The focus colour follows the colour only while the two are equal. Once it has been set to red, a
// change of colour to blue leaves it alone.
TEST(FcFrameController, ColourDragsFocusColourAlongAndClearsParentColour) {
  TFcFrameController fc(nullptr);
  fc.SetParentColor(true);
  EXPECT_EQ(fc.FocusColor(), fc.Color());
  fc.SetColor(forms::clAqua);
  EXPECT_EQ(fc.FocusColor(), forms::clAqua);
  EXPECT_FALSE(fc.ParentColor());
  fc.SetFocusColor(forms::clRed);
  fc.SetColor(forms::clBlue);
  EXPECT_EQ(fc.FocusColor(), forms::clRed) << "a focus colour of its own stays";

  // With ParentColor the controller's colour is not pushed.
  Published c(nullptr);
  fc.SetParentColor(true);
  fc.AddControl(&c);
  EXPECT_EQ(std::count(c.log.begin(), c.log.end(), "Color"), 0);
  c.log.clear();
  fc.SetParentColor(false);
  // Turning ParentColor off must also send the colour that was held back, or the control would
  // keep an outdated one.
  EXPECT_EQ(c.log, (std::vector<std::string>{"ParentColor", "Color"}));
  fc.RemoveControl(&c);
}

// Hot tracking overrides both settings: the frame becomes visible and the single top side grows to
// all four.
TEST(FcFrameController, HotTrackShowsTheFrameOnAllSides) {
  TFcFrameController fc(nullptr);
  fc.SetFrameSides(TSides{sdTop});
  fc.SetFrameHotTrack(true);
  EXPECT_TRUE(fc.FrameVisible());
  EXPECT_EQ(fc.FrameSides(), sdAllSides);
  // Old forms' "FrameFlat" switch.
  TFcFrameController old(nullptr);
  // The old switch stands for three settings at once: hot tracking on, the status style for the
  // resting frame and the lowered style for the hot one. The old focus style, read by its name,
  // then replaces only the hot style.
  old.ReadFrameFlat(true);
  EXPECT_TRUE(old.FrameHotTrack());
  EXPECT_EQ(old.FrameStyle(), fsStatus);
  EXPECT_EQ(old.FrameHotStyle(), fsLowered);
  old.ReadFrameFocusStyle("fsGroove");
  EXPECT_EQ(old.FrameHotStyle(), fsGroove);
}

TEST(FcFrameController, AssignCopiesEverySettingInOnePush) {
  TFcFrameController a(nullptr), b(nullptr);
  a.SetFrameColor(forms::clRed);
  a.SetFrameStyle(fsBump);
  a.SetFrameSides(TSides{sdLeft});
  // Published has no property of this name, so the copy is checked on the controller and does not
  // add to the log.
  a.SetReadOnlyColor(forms::clLime);
  Published c(nullptr);
  b.AddControl(&c);
  c.log.clear();
  b.Assign(&a);
  EXPECT_EQ(b.FrameColor(), forms::clRed);
  EXPECT_EQ(b.FrameStyle(), fsBump);
  EXPECT_EQ(b.FrameSides(), TSides{sdLeft});
  EXPECT_EQ(b.ReadOnlyColor(), forms::clLime);
  // Seven entries mean one full push. Copying the settings one by one outside an update would push
  // each change by itself.
  EXPECT_EQ(c.log.size(), 7u);
  b.RemoveControl(&c);
}

// Writing uses a fixed order without spaces. Reading accepts spaces, any order and any case, and
// drops names it does not know.
TEST(FcFrameController, SidesText) {
  EXPECT_EQ(SidesToText(sdAllSides), "[sdLeft,sdTop,sdRight,sdBottom]");
  EXPECT_EQ(SidesToText(TSides{}), "[]");
  EXPECT_EQ(TextToSides(" [ sdBottom , sdleft ] "), (TSides{sdLeft, sdBottom}));
  EXPECT_EQ(TextToSides("[sdNowhere]"), TSides{});
}

TEST(FcFrameController, CheckBoxTakesSettingsOnlyWhileTheFrameIsVisible) {
  TFcFrameController fc(nullptr);
  fc.SetColor(forms::clYellow);
  fc.SetFrameColor(forms::clRed);
  TFcCheckBox box(nullptr);
  box.SetFrameController(&fc);
  // Attaching the box while the frame is hidden must leave its own look untouched, even though the
  // controller already has other colours.
  EXPECT_FALSE(box.HotTrack()) << "frame not visible";
  EXPECT_EQ(box.FillColor(), forms::clWindow);

  // From here on the box takes the settings. The hot ones are sent together when the update ends.
  fc.SetFrameVisible(true);
  fc.BeginUpdate();
  fc.SetFrameHotTrack(true);
  fc.SetFrameHotColor(forms::clLime);
  fc.EndUpdate();
  EXPECT_TRUE(box.HotTrack());
  EXPECT_EQ(box.FillColor(), forms::clYellow);
  EXPECT_EQ(box.FrameColor(), forms::clRed);
  EXPECT_EQ(box.HotTrackStyle(), htsFrame);
  EXPECT_EQ(box.HotTrackColor(), forms::clLime);

  // A box that does not want the colour keeps its fill.
  TFcCheckBox picky(nullptr);
  // Comes before the controller is attached, because attaching pushes the settings at once.
  picky.SetFrameControllerNotifications(TFcFrameControllerNotifications{fcpFrameColor});
  picky.SetFrameController(&fc);
  EXPECT_EQ(picky.FillColor(), forms::clWindow);
  EXPECT_EQ(picky.FrameColor(), forms::clRed);
}

// Each side holds a pointer to the other, so whichever goes first has to be forgotten by the one
// that stays. Both orders are tried, and the settings object is deleted early as well.
TEST(FcFrameController, ControlsAndControllerForgetEachOther) {
  auto owner = std::make_unique<forms::TComponent>(nullptr);
  auto* fc = new TFcFrameController(owner.get());
  {
    // Lives in its own block so that it is destroyed while the controller still exists.
    TFcCheckBox box(nullptr);
    box.SetFrameController(fc);
    EXPECT_EQ(fc->ControlCount(), 1);
  }
  EXPECT_FALSE(fc->HasControlList()) << "the box left when it was destroyed";

  TFcCheckBox survivor(nullptr);
  survivor.SetFrameController(fc);
  auto* regs = new TFcRegIniFile(owner.get());
  fc->SetRegIniFile(regs);
  // Deleting a component that has an owner is allowed: it takes itself off the owner's list, so
  // the owner does not free it again. The controller must drop its pointer at the same moment.
  delete regs;
  EXPECT_EQ(fc->RegIniFile(), nullptr);
  // The box outlives the controller here and would be left with a dangling pointer if it were not
  // told.
  delete fc;
  EXPECT_EQ(survivor.FrameController(), nullptr);
}

// Checks the values a new object starts with, then that the path and its type read back just as
// they were set.
TEST(FcFrameController, SettingsLocationHoldsItsConfiguration) {
  TFcRegIniFile r(nullptr);
  EXPECT_EQ(r.PathType(), ptIniFile);
  EXPECT_EQ(r.RegKey(), hkeyCurrentUser);
  EXPECT_EQ(r.RegAccess(), TFcRegAccess{keyAllAccess});
  EXPECT_EQ(r.SpecialFolder(), sfNone);
  EXPECT_TRUE(r.ReopenNeeded());
  r.SetPath("Software/Vorix");
  r.SetPathType(ptRegistry);
  EXPECT_EQ(r.Path(), "Software/Vorix");
  EXPECT_EQ(r.PathType(), ptRegistry);
}

}  // namespace
