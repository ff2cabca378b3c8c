// Wide captions and hints of any control: kept beside the 8-bit ones and in
// step with them, through changes made by either side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcActnList.h"
#include "controls/uc/UcControls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcStdCtrls.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/win/Display.h"

using namespace controls;

namespace {

class UcCaptionsTest : public formstest::FormsFixture {
protected:
  TUcForm* NewCaptionForm() {
    auto* form = new TUcForm(nullptr);
    form->SetBounds(30, 30, 300, 160);
    return form;
  }
  template <class T>
  T* Put(TUcForm* form) {
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(10, 10, 150, 24);
    return c;
  }
  // Counts the control's text-change notifications.
  static void CountTextChanges(forms::TControl* control, int& count) {
    forms::TWndMethod inner = control->WindowProc;
    control->WindowProc = [inner, &count](forms::TMessage& m) {
      if (m.Msg == forms::CM_TEXTCHANGED) ++count;
      inner(m);
    };
  }
};

TEST(UcSyncedWide, WritingGoesThroughTheEmptyStringOnlyWhenThe8BitFormCannotChange) {
  uctest::AnsiCodePage cp1252(1252);
  struct Case {
    const char* name;
    std::u16string wide;  // as last stored
    std::string ansi;     // the 8-bit text now
    std::u16string value;
    std::vector<std::string> calls;
    std::u16string stored;
  } cases[] = {
      {"same value", u"\u0416", "?", u"\u0416", {}, u"\u0416"},
      {"plain text", u"", "", u"Name", {"Name"}, u"Name"},
      {"same 8-bit form", u"\u0416", "?", u"\u0424", {"", "?"}, u"\u0424"},
      {"new 8-bit form", u"\u0416", "?", u"\u0424\u0424", {"??"}, u"\u0424\u0424"},
      // Someone set "?" through the 8-bit side: the stale wide text is
      // dropped, and a wide value of another 8-bit form is written once.
      {"stale wide", u"Old", "?", u"\u0424", {"", "?"}, u"\u0424"},
      {"stale wide equal to value", u"\u0424", "x", u"x", {}, u"x"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    WriteSyncedWide(c.value, c.wide, c.ansi, [&](const rtl::String& s) { calls.push_back(s); });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(c.wide, c.stored);
  }
}

TEST_F(UcCaptionsTest, ALabelsCaptionOutsideTheCodePageRoundTripsAndFollows8BitChanges) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewCaptionForm();
  auto* label = Put<TUcLabel>(form);
  label->SetCaption(u"\u0424\u0430\u0439\u043b \u4e2d");
  label->SetHint(u"\u041f\u043e\u0434\u0441\u043a\u0430\u0437\u043a\u0430|long");
  EXPECT_EQ(label->Caption(), u"\u0424\u0430\u0439\u043b \u4e2d");
  EXPECT_EQ(label->forms::TCustomLabel::Caption(), "???? ?");
  EXPECT_EQ(label->Hint(), u"\u041f\u043e\u0434\u0441\u043a\u0430\u0437\u043a\u0430|long");
  // Changed through the class library: the wide texts follow.
  label->forms::TCustomLabel::SetCaption("Plain");
  label->forms::TCustomLabel::SetHint("8-bit hint");
  EXPECT_EQ(label->Caption(), u"Plain");
  EXPECT_EQ(label->Hint(), u"8-bit hint");
  delete form;
}

// A disabled wide label is engraved: a highlight one pixel below and right
// of the text, the shadow over it where the text itself is.
TEST_F(UcCaptionsTest, ADisabledLabelShowsItsTextEngraved) {
  TUcForm* form = NewCaptionForm();
  auto* label = Put<TUcLabel>(form);
  label->SetTransparent(false);
  label->SetCaption(u"HHHH \u0416");
  form->Show();
  Pump();
  auto shot = [&] {
    std::vector<uint32_t> px;
    const forms::TPoint o = label->ClientToScreen(forms::Point(0, 0));
    for (int y = 0; y < label->Height(); ++y)
      for (int x = 0; x < label->Width(); ++x) px.push_back(win::GetScreenPixel(o.x + x, o.y + y) & 0xFFFFFF);
    return px;
  };
  const std::vector<uint32_t> enabled = shot();
  label->SetEnabled(false);
  Pump();
  const std::vector<uint32_t> disabled = shot();
  const uint32_t face = enabled[0];
  const int w = label->Width();
  auto ink = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < label->Height() && enabled[static_cast<size_t>(y * w + x)] != face;
  };
  const uint32_t highlight = forms::ColorToRGB(forms::clBtnHighlight);
  int lit = 0, strayLight = 0, shadowed = 0;
  for (int y = 0; y < label->Height(); ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = disabled[static_cast<size_t>(y * w + x)];
      if (p == highlight) {
        ++(ink(x - 1, y - 1) ? lit : strayLight);
      } else if (ink(x, y) && p != face) {
        ++shadowed;
      }
    }
  EXPECT_GT(lit, 0) << "the highlight shows below and right of the text";
  EXPECT_EQ(strayLight, 0);
  EXPECT_GT(shadowed, 20) << "the shadow covers the text";
  delete form;
}

TEST_F(UcCaptionsTest, TwoWideCaptionsWithOne8BitFormEachChangeTheText) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewCaptionForm();
  auto* label = Put<TUcLabel>(form);
  form->Show();
  Pump();
  // The label's 8-bit text goes "???" -> "" -> "???"; the form's wide
  // text is its window's own, which tells of its change itself.
  struct Case {
    forms::TControl* control;
    int secondChanges;
  } cases[] = {{label, 2}, {form, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->ClassName());
    int changes = 0;
    CountTextChanges(c.control, changes);
    SetControlWideText(c.control, u"\u0416\u0443\u043a");
    EXPECT_EQ(changes, 1);
    SetControlWideText(c.control, u"\u0424\u0430\u0437");  // "???" as well
    EXPECT_EQ(changes, 1 + c.secondChanges);
    EXPECT_EQ(GetControlWideText(c.control), u"\u0424\u0430\u0437");
  }
  delete form;
}

TEST_F(UcCaptionsTest, ACaptionSetBeforeTheWindowShowsInTheWindow) {
  // The system's button keeps its text in the ANSI code page: here UTF-8,
  // which holds every caption.
  TUcForm* form = NewCaptionForm();
  {
    uctest::AnsiCodePage cp1252(1252);
    form->SetCaption(u"\u041e\u043a\u043d\u043e");
    form->HandleNeeded();
  }
  auto* button = new TUcButton(form);
  button->SetCaption(u"&\u0414\u0430");
  ASSERT_FALSE(button->HandleAllocated());
  button->SetParent(form);
  button->SetBounds(10, 10, 150, 24);
  EXPECT_EQ(button->Caption(), u"&\u0414\u0430");
  form->Show();
  Pump();
  char16_t text[64] = {};
  win::GetWindowTextW(button->Handle(), text, 64);
  EXPECT_EQ(std::u16string(text), u"&\u0414\u0430");
  win::GetWindowTextW(form->Handle(), text, 64);
  EXPECT_EQ(std::u16string(text), u"\u041e\u043a\u043d\u043e");
  EXPECT_EQ(form->forms::TForm::Caption(), "\xd0\x9e\xd0\xba\xd0\xbd\xd0\xbe");
  // An 8-bit caption set before the window wins over a wide one it no
  // longer matches.
  auto* late = Put<TUcButton>(form);
  late->SetCaption(u"\u0416");
  late->forms::TButton::SetCaption("Later");
  late->HandleNeeded();
  win::GetWindowTextW(late->Handle(), text, 64);
  EXPECT_EQ(std::u16string(text), u"Later");
  delete form;
}

TEST_F(UcCaptionsTest, TheHintShownIsTheNearestNonEmptyWideHint) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewCaptionForm();
  auto* panel = new forms::TPanel(form);
  panel->SetParent(form);
  auto* label = new TUcLabel(form);
  label->SetParent(panel);
  SetControlWideHint(panel, u"\u041f\u0430\u043d\u0435\u043b\u044c|long");
  EXPECT_EQ(GetInheritedWideHint(label), u"\u041f\u0430\u043d\u0435\u043b\u044c|long");
  label->SetHint(u"\u041c\u0435\u0442\u043a\u0430");
  EXPECT_EQ(GetInheritedWideHint(label), u"\u041c\u0435\u0442\u043a\u0430");
  form->SetHint(u"form");
  EXPECT_EQ(GetInheritedWideHint(form), u"form");
  delete form;
}

TEST(UcHintParts, TheBarSplitsShortFromLong) {
  struct Case {
    const char16_t* hint;
    const char16_t* shortPart;
    const char16_t* longPart;
  } cases[] = {
      {u"a|b", u"a", u"b"}, {u"whole", u"whole", u"whole"}, {u"|long", u"", u"long"}, {u"a|b|c", u"a", u"b|c"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.hint));
    EXPECT_EQ(WideShortHint(c.hint), c.shortPart);
    EXPECT_EQ(WideLongHint(c.hint), c.longPart);
  }
}

TEST_F(UcCaptionsTest, FreeingAControlFreesItsHolder) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewCaptionForm();
  std::vector<forms::TControl*> gone;
  for (int i = 0; i < 8; ++i) {
    auto* label = Put<TUcLabel>(form);
    label->SetCaption(u"\u0416" + std::u16string(static_cast<size_t>(i), u'x'));
    ASSERT_NE(LookupWideCaptionHolder(label, false), nullptr);
    gone.push_back(label);
  }
  for (forms::TControl* c : gone) delete c;
  // Only the addresses are compared: none of them is held any more.
  for (forms::TControl* c : gone) EXPECT_EQ(LookupWideCaptionHolder(c, false), nullptr);
  // New controls, possibly at the same addresses, start with nothing held.
  for (int i = 0; i < 8; ++i) {
    auto* label = Put<TUcLabel>(form);
    EXPECT_EQ(label->Caption(), u"");
    EXPECT_EQ(LookupWideCaptionHolder(label, false), nullptr);
  }
  delete form;
}

TEST_F(UcCaptionsTest, ACaptionShownFromALinkedActionIsNotStored) {
  uctest::AnsiCodePage cp1252(1252);
  TUcForm* form = NewCaptionForm();
  auto* action = new TUcAction(form);
  action->SetCaption(u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  action->SetHint(u"\u0425\u0438\u043d\u0442");
  auto* button = Put<TUcLabel>(form);
  EXPECT_TRUE(IsControlCaptionStored(button));
  button->SetAction(action);
  EXPECT_EQ(button->Caption(), u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c");
  EXPECT_FALSE(IsControlCaptionStored(button));
  EXPECT_FALSE(IsControlHintStored(button));
  // Its own caption again: stored.
  button->SetCaption(u"\u0414\u0440\u0443\u0433\u043e\u0435");
  EXPECT_TRUE(IsControlCaptionStored(button));
  EXPECT_FALSE(IsControlHintStored(button));
  delete form;
}

}  // namespace
