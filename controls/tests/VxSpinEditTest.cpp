// The numeric spin edit: text in each number form, clamping, the characters
// it takes, stepping by buttons and keys with the 400/100 ms repeat, and the
// keys it hands on to the form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/vx/VXSpin.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "platform/win/Api.h"
#include "platform/win/Clipboard.h"

using namespace forms;

namespace controls {
namespace {

// Each test gets its own form with one spin edit on it, and the three counters tell how often the
// edit raised its events. The edit and the controls that tests add are created with the form as
// their owner.
class VxSpinEditTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    // The separator is global to the program, so it is set here for the expected texts with a
    // point to hold whatever ran before.
    rtl::FormatSettings().DecimalSeparator = '.';
    // Beeps are recorded globally too. Two tests expect exactly one beep, which only works from an
    // empty record.
    win::ClearBeeps();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 300, 200);
    edit = new TVxSpinEdit(form);
    edit->SetParent(form);
    edit->SetBounds(20, 20, 100, 24);
    edit->OnChange = [this](TObject*) { ++changes; };
    edit->OnTopClick = [this](TObject*) { ++tops; };
    edit->OnBottomClick = [this](TObject*) { ++bottoms; };
  }
  // Kept out of SetUp because the tests of text, limits and types need no visible window. Tests
  // that use focus, keys or the mouse call it first.
  void ShowForm() {
    form->Show();
    Pump();
  }
  // Presses the spin button at one of its points and keeps the button down.
  void PressSpin(int x, int y) {
    // The injected mouse does not know the button's own coordinates, so At converts the point
    // first.
    const win::POINT p = At(edit->SpinButton(), x, y);
    win::InjectMouseMove(p.x, p.y);
    // The caller has to release the button with InjectMouseButton(0, false); until then the edit
    // sees a held button, which repeats.
    win::InjectMouseButton(0, true);
    Pump();
  }
  TForm* form = nullptr;
  TVxSpinEdit* edit = nullptr;
  int changes = 0, tops = 0, bottoms = 0;
};

TEST_F(VxSpinEditTest, ValuesAreWrittenInTheFormOfTheValueType) {
  struct Row {
    TValueType type;
    double min, max, value;
    const char* text;
  };
  // The rounding rows differ by type. In vtInteger and vtHex halves go to the even neighbour, so
  // 4095.5 becomes 4096, which is 1000 in hex. In vtFloat -1234.125 becomes -1234.13 at two
  // decimals, away from zero.
  const Row rows[] = {
      {vtInteger, 0, 0, -5, "-5"},  // equal limits are no limits
      {vtInteger, 0, 0, 2.5, "2"},  // halves to even
      {vtInteger, 0, 0, 3.5, "4"},
      {vtInteger, 1, 10, 12, "10"},
      {vtInteger, 1, 10, -3, "1"},
      {vtFloat, 0, 0, 0.5, "0.50"},
      {vtFloat, 0, 0, -1234.125, "-1234.13"},
      {vtFloat, 0, 1, 7, "1.00"},
      {vtHex, 0, 0, 255, "FF"},
      {vtHex, 0, 0, 0, "0"},
      {vtHex, 0, 0, 4095.5, "1000"},
  };
  for (const Row& row : rows) {
    edit->SetValueType(row.type);
    edit->SetMinValue(row.min);
    edit->SetMaxValue(row.max);
    // The value comes last so that it is clamped by this row's limits and not by those of the row
    // before.
    edit->SetValue(row.value);
    EXPECT_EQ(edit->Text(), row.text) << row.value;
  }
  // Three decimals where asked.
  edit->SetValueType(vtFloat);
  edit->SetMaxValue(0);
  edit->SetValue(2.5);
  // Set after the value on purpose: the change alone must rewrite the text, from 2.50 to 2.500.
  edit->SetDecimal(3);
  EXPECT_EQ(edit->Text(), "2.500");
}

TEST_F(VxSpinEditTest, CrossedLimitsAndHugeValuesGiveDefinedTexts) {
  // Minimum above maximum: below the minimum gives the minimum, anything
  // else the maximum (a plain clamp would be undefined here).
  edit->SetMinValue(10);
  edit->SetMaxValue(1);
  struct Row {
    double value;
    const char* text;
  };
  // The value 10 is the boundary case: it is not below the minimum of 10, so it falls through to
  // the maximum and gives 1.
  for (const Row& row : {Row{-5, "10"}, Row{5, "10"}, Row{50, "1"}, Row{10, "1"}}) {
    edit->SetValue(row.value);
    EXPECT_EQ(edit->Text(), row.text) << row.value;
  }
  // A float beyond the 64-bit range turned into an integer saturates.
  edit->SetMinValue(0);
  edit->SetMaxValue(0);
  edit->SetValueType(vtFloat);
  // The number enters as text and is read back when the type changes. Casting a double beyond the
  // 64-bit range is undefined in C++, so the conversion has to check the range before it casts.
  edit->SetText("1e300");
  edit->SetValueType(vtInteger);
  EXPECT_EQ(edit->Text(), "9223372036854775807");
  edit->SetValue(-1e300);
  EXPECT_EQ(edit->Text(), "-9223372036854775808");
}

TEST_F(VxSpinEditTest, TextThatIsNoNumberReadsAsTheMinimum) {
  struct Row {
    TValueType type;
    const char* text;
    double value;
  };
  // A minimum with a fraction shows how the fallback depends on the type: vtFloat gives 3.7, while
  // vtInteger and vtHex cut it to 3 and do not round it to 4.
  edit->SetMinValue(3.7);
  edit->SetMaxValue(20);
  // Reading does not clamp: 1.25 is returned although it lies below the minimum of 3.7, and ff
  // gives 15 * 16 + 15 = 255 although the maximum is 20.
  const Row rows[] = {
      {vtInteger, "abc", 3}, {vtInteger, "12", 12}, {vtFloat, "abc", 3.7}, {vtFloat, "1.25", 1.25},
      {vtHex, "ff", 255},    {vtHex, "xyz", 3},     {vtInteger, "", 3},
  };
  for (const Row& row : rows) {
    edit->SetValueType(row.type);
    edit->SetText(row.text);
    EXPECT_DOUBLE_EQ(edit->Value(), row.value) << row.text;
  }
}

TEST_F(VxSpinEditTest, ChangingTheTypeRewritesTheTextAndRoundsTheIncrement) {
  edit->SetValueType(vtFloat);
  edit->SetIncrement(0.4);
  edit->SetValue(26);
  // The text is rewritten by value and not reread in the new base: 26 is 1 * 16 + 10, hence 1A,
  // and the change to vtInteger below turns it back into 26.
  edit->SetValueType(vtHex);
  EXPECT_EQ(edit->Text(), "1A");
  EXPECT_EQ(edit->Increment(), 1) << "0.4 rounds to 0, which becomes 1";
  // By the time the type is vtInteger the increment of 2.5 has become 2, the even neighbour. Only
  // a result of 0 is raised to 1, as a zero increment would make steps do nothing.
  edit->SetIncrement(2.5);
  edit->SetValueType(vtInteger);
  EXPECT_EQ(edit->Text(), "26");
  EXPECT_EQ(edit->Increment(), 2);
}

TEST_F(VxSpinEditTest, AcceptsOnlyCharactersThatCanBelongToANumber) {
  struct Row {
    TValueType type;
    const char* text;
    bool editorEnabled;
    char key;
    bool accepted;
  };
  // The answer depends on the text already there: a second separator or a second exponent, in
  // either case of the letter, is refused. Signs pass even after a digit. With the editor off even
  // backspace is refused, but Enter still passes, because the form needs it for its default
  // button.
  const Row rows[] = {
      {vtInteger, "1", true, '7', true},   {vtInteger, "1", true, '-', true},    {vtInteger, "1", true, '+', true},
      {vtInteger, "1", true, 'a', false},  {vtInteger, "1", true, '.', false},   {vtInteger, "1", true, '\b', true},
      {vtInteger, "1", true, '\r', true},  {vtFloat, "1", true, '.', true},      {vtFloat, "1.5", true, '.', false},
      {vtFloat, "1", true, 'e', true},     {vtFloat, "1E5", true, 'e', false},   {vtFloat, "1e5", true, 'E', false},
      {vtHex, "1", true, 'f', true},       {vtHex, "1", true, 'F', true},        {vtHex, "1", true, 'g', false},
      {vtInteger, "1", false, '7', false}, {vtInteger, "1", false, '\b', false}, {vtInteger, "1", false, '\r', true},
  };
  for (const Row& row : rows) {
    edit->SetValueType(row.type);
    edit->SetText(row.text);
    edit->SetEditorEnabled(row.editorEnabled);
    EXPECT_EQ(edit->AcceptsChar(row.key), row.accepted)
        << "type " << row.type << " text " << row.text << " key " << int(row.key) << " editor " << row.editorEnabled;
  }
  // The locale's separator, not the point.
  rtl::FormatSettings().DecimalSeparator = ',';
  edit->SetValueType(vtFloat);
  edit->SetEditorEnabled(true);
  edit->SetText("1");
  EXPECT_TRUE(edit->AcceptsChar(','));
  EXPECT_FALSE(edit->AcceptsChar('.'));
  // The checks above are EXPECTs, which do not leave the test when they fail, so the global
  // setting is put back in that case too.
  rtl::FormatSettings().DecimalSeparator = '.';
}

// Cut and paste change the number only while its text may be typed in:
// with the editor off or read-only the text and the clipboard stay as they
// were. Copying always works.
TEST_F(VxSpinEditTest, CutAndPasteOnlyWhereTypingIsAllowed) {
  // The size counts the closing zero that CF_TEXT requires, and the block is movable because the
  // clipboard takes no other kind. Once SetClipboardData has taken the block it belongs to the
  // system, so it is not freed here.
  const auto putOnClipboard = [](const char* text) {
    win::OpenClipboard(nullptr);
    win::EmptyClipboard();
    const size_t size = std::strlen(text) + 1;
    win::HGLOBAL mem = win::GlobalAlloc(win::GMEM_MOVEABLE, size);
    std::memcpy(win::GlobalLock(mem), text, size);
    win::GlobalUnlock(mem);
    win::SetClipboardData(win::CF_TEXT, mem);
    win::CloseClipboard();
  };
  struct Row {
    bool editorEnabled, readOnly;
    const char *cut, *cutClipboard, *pasted;  // the text after a cut of "12" and after a paste of "45"
  };
  // Only the first row may change anything: cutting 12 out of 123 leaves 3, and pasting 45 at the
  // end of 123 gives 12345. In the others the 9 put on the clipboard beforehand must survive the
  // cut.
  const Row rows[] = {
      {true, false, "3", "12", "12345"},
      {false, false, "123", "9", "123"},
      {true, true, "123", "9", "123"},
      {false, true, "123", "9", "123"},
  };
  ShowForm();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("editor ") + (row.editorEnabled ? "on" : "off") + (row.readOnly ? ", read-only" : ""));
    edit->SetEditorEnabled(row.editorEnabled);
    edit->SetReadOnly(row.readOnly);
    // The text is set from code in each row, which has to work even when the edit is read-only or
    // its editor is off.
    edit->SetText("123");
    edit->SetSelStart(0);
    edit->SetSelLength(2);
    putOnClipboard("9");
    edit->CutToClipboard();
    EXPECT_EQ(edit->Text(), row.cut);
    EXPECT_EQ(formstest::ClipboardText(), row.cutClipboard);

    edit->SetText("123");
    edit->SetSelStart(3);
    edit->SetSelLength(0);
    putOnClipboard("45");
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->Text(), row.pasted);

    edit->SelectAll();
    edit->CopyToClipboard();
    EXPECT_EQ(formstest::ClipboardText(), edit->Text());
  }
}

TEST_F(VxSpinEditTest, TypedCharactersAreFilteredWithABeep) {
  edit->SetValueType(vtHex);
  ShowForm();
  edit->SetFocus();
  edit->SetText("");
  Pump();
  // In hex the 1 is a digit and the g is not, so one character arrives and one beep is recorded.
  win::InjectText(u"1g");
  Pump();
  EXPECT_EQ(edit->Text(), "1");
  EXPECT_EQ(win::RecordedBeeps().size(), 1u);
  // Leaving the edit re-clamps what was typed.
  edit->SetValueType(vtInteger);
  edit->SetMinValue(1);
  edit->SetMaxValue(10);
  edit->SetText("");
  // The 15 is above the maximum of 10 but stays while the edit has the focus. Clamping during
  // typing would get in the way of numbers whose first digits are still out of range.
  win::InjectText(u"15");
  Pump();
  EXPECT_EQ(edit->Text(), "15");
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetBounds(20, 80, 100, 24);
  other->SetFocus();
  Pump();
  EXPECT_EQ(edit->Text(), "10");
}

TEST_F(VxSpinEditTest, TabbingInSelectsTheWholeNumber) {
  auto* before = new TEdit(form);
  before->SetParent(form);
  before->SetBounds(20, 80, 100, 24);
  // The edit was created first and would come first in the tab order; this puts the other control
  // before it, so that Tab leads into the edit.
  before->SetTabOrder(0);
  edit->SetValue(1234);
  ShowForm();
  before->SetFocus();
  Pump();
  Key(win::VK_TAB);
  ASSERT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelLength(), 4);
}

// Tab moves on to the next control and leaves the number as it was: the
// edit is a multi-line one, which takes every other key.
TEST_F(VxSpinEditTest, TabMovesOnWithoutTypingATab) {
  auto* after = new TEdit(form);
  after->SetParent(form);
  after->SetBounds(20, 80, 100, 24);
  edit->SetValue(300);
  ShowForm();
  edit->SetFocus();
  Pump();
  Key(win::VK_TAB);
  EXPECT_TRUE(after->Focused());
  EXPECT_EQ(edit->Text(), "300");
  EXPECT_EQ(after->Text(), "");
}

TEST_F(VxSpinEditTest, StepsTellChangesOnlyWhenTheTextChanges) {
  edit->SetValueType(vtFloat);
  edit->SetIncrement(0.1);
  edit->SetMinValue(0);
  edit->SetMaxValue(0.7);
  edit->SetValue(0.5);
  // Setting up the number is not a step, so the count starts again here.
  changes = 0;
  edit->StepUp(nullptr);
  EXPECT_EQ(edit->Text(), "0.60");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(edit->Modified());
  edit->StepUp(nullptr);
  edit->StepUp(nullptr);
  EXPECT_EQ(edit->Text(), "0.70");
  EXPECT_EQ(changes, 2) << "a step at the limit changes nothing";
  EXPECT_EQ(tops, 3) << "but still tells of the click";
  edit->StepDown(nullptr);
  EXPECT_EQ(edit->Text(), "0.60");
  EXPECT_EQ(bottoms, 1);
  // A read-only edit only beeps.
  edit->SetReadOnly(true);
  edit->StepUp(nullptr);
  EXPECT_EQ(edit->Text(), "0.60");
  EXPECT_EQ(tops, 3);
  EXPECT_EQ(win::RecordedBeeps().size(), 1u);
}

TEST_F(VxSpinEditTest, ArrowKeysStepUnlessTurnedOff) {
  ShowForm();
  edit->SetFocus();
  Pump();
  // From the initial 0 with an increment of 1 this goes 1, 2, 1.
  Key(win::VK_UP);
  Key(win::VK_UP);
  Key(win::VK_DOWN);
  EXPECT_EQ(edit->Text(), "1");
  edit->SetArrowKeys(false);
  Key(win::VK_UP);
  EXPECT_EQ(edit->Text(), "1");
}

TEST_F(VxSpinEditTest, TheDiagonalButtonSplitsAlongItsDiagonal) {
  TVxSpinButton button(nullptr);
  // The points below are only meaningful for a 20 by 20 button. Its diagonal runs from the lower
  // left to the upper right, where x + y is 20: (10, 10) lies on it and counts as upper, (10, 11)
  // has the sum 21 and is lower.
  ASSERT_EQ(button.Width(), 20);
  ASSERT_EQ(button.Height(), 20);
  EXPECT_EQ(button.HalfAt(15, 15), TVxSpinButton::shLower);
  EXPECT_EQ(button.HalfAt(4, 4), TVxSpinButton::shUpper);
  EXPECT_EQ(button.HalfAt(10, 10), TVxSpinButton::shUpper);
  EXPECT_EQ(button.HalfAt(10, 11), TVxSpinButton::shLower);
}

TEST_F(VxSpinEditTest, PressingTheUpperHalfSinksItsArrowButNotTheOther) {
  ShowForm();
  TVxSpinButton* button = edit->SpinButton();
  const int w = button->Width(), h = button->Height();
  // Paints the button's parent into a bitmap, whose device context travels in wParam, and sorts
  // the black pixels by the half they lie in.
  auto arrows = [&] {
    TBitmap face;
    face.SetPixelFormat(pf32bit);
    face.SetSize(w, h);
    auto* holder = button->Parent();
    holder->Perform(win::WM_PAINT, reinterpret_cast<win::WPARAM>(face.Canvas()->Handle()), 0);
    // Black pixels away from the frame and the diagonal are the arrows'.
    std::vector<TPoint> upper, lower;
    // Two pixels along the border are skipped, and so is everything within two of the diagonal.
    // The mask drops the top byte, which carries no colour. Rows are scanned in the same order
    // each time, so the lists of two pictures can be compared index by index.
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x)
        if ((face.Canvas()->Pixels(x, y) & 0xFFFFFF) == 0 && std::abs((h - y) - x) > 2)
          (button->HalfAt(x, y) == TVxSpinButton::shUpper ? upper : lower).push_back(Point(x, y));
    return std::make_pair(upper, lower);
  };
  const auto normal = arrows();
  ASSERT_FALSE(normal.first.empty());
  ASSERT_FALSE(normal.second.empty());
  PressSpin(w / 4, h / 4);
  const auto pressed = arrows();
  // Released before the checks, since a failing ASSERT leaves the test at once and would leave the
  // button down.
  win::InjectMouseButton(0, false);
  Pump();
  // Equal sizes are asserted because the loop below uses one index for both lists.
  ASSERT_EQ(pressed.first.size(), normal.first.size());
  for (size_t i = 0; i < normal.first.size(); ++i) {
    EXPECT_EQ(pressed.first[i].x, normal.first[i].x + 1);
    EXPECT_EQ(pressed.first[i].y, normal.first[i].y + 1);
  }
  EXPECT_EQ(pressed.second, normal.second);
}

TEST_F(VxSpinEditTest, HoldingAHalfStepsAtOnceAfter400MsThenEvery100Ms) {
  // Created before the press, so that the repeat timer runs on virtual time and the test waits for
  // nothing.
  rtl::ScopedVirtualClock clock;
  ShowForm();
  TVxSpinButton* button = edit->SpinButton();
  ASSERT_NE(button, nullptr);
  const int w = button->Width(), h = button->Height();
  PressSpin(w / 4, h / 4);
  EXPECT_EQ(button->PressedHalf(), TVxSpinButton::shUpper);
  EXPECT_EQ(edit->Text(), "1");
  // The press itself has made the first step. At 399 ms nothing more may happen, at 400 ms the
  // text becomes 2, and three further intervals of 100 ms bring it to 5.
  clock.Advance(399);
  Pump();
  EXPECT_EQ(edit->Text(), "1");
  clock.Advance(1);
  Pump();
  EXPECT_EQ(edit->Text(), "2");
  for (int i = 0; i < 3; ++i) {
    clock.Advance(100);
    Pump();
  }
  EXPECT_EQ(edit->Text(), "5");
  // On the other half the stepping pauses and no half shows pressed.
  MoveTo(button, w - 3, h - 3);
  EXPECT_EQ(button->PressedHalf(), TVxSpinButton::shNone);
  // Long enough for three repeats, had the stepping gone on.
  clock.Advance(300);
  Pump();
  EXPECT_EQ(edit->Text(), "5");
  win::InjectMouseButton(0, false);
  Pump();
  clock.Advance(300);
  Pump();
  EXPECT_EQ(edit->Text(), "5");
  // One step on the press, one after 400 ms and three repeats.
  EXPECT_EQ(tops, 5);

  // The lower half steps down.
  PressSpin(w - 3, h - 3);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(edit->Text(), "4");
  EXPECT_EQ(bottoms, 1);
}

TEST_F(VxSpinEditTest, TheUpDownKindStepsOncePerClick) {
  // Only one of the two button controls exists at a time: changing the kind makes the getter of
  // the other return null, so pointers to the old control must not be kept.
  edit->SetButtonKind(bkStandard);
  ASSERT_NE(edit->UpDown(), nullptr);
  EXPECT_EQ(edit->SpinButton(), nullptr);
  ShowForm();
  EXPECT_EQ(edit->UpDown()->Width(), DefaultSpinButtonWidth());
  Click(edit->UpDown(), 4, 3);
  Click(edit->UpDown(), 4, 3);
  EXPECT_EQ(edit->Text(), "2");
  Click(edit->UpDown(), 4, edit->UpDown()->Height() - 3);
  EXPECT_EQ(edit->Text(), "1");
  // The number lives in the edit's text; the up-down control only reports clicks, and its own
  // position stays at 0.
  EXPECT_EQ(edit->UpDown()->Position(), 0);
  edit->SetButtonKind(bkDiagonal);
  EXPECT_EQ(edit->UpDown(), nullptr);
  EXPECT_NE(edit->SpinButton(), nullptr);
}

TEST_F(VxSpinEditTest, EnterReachesTheDefaultButtonEvenWithTheEditorOff) {
  int clicks = 0;
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(20, 100, 75, 25);
  ok->SetDefault(true);
  ok->OnClick = [&](TObject*) { ++clicks; };
  edit->SetEditorEnabled(false);
  ShowForm();
  edit->SetFocus();
  Pump();
  // With the editor off Enter still has to reach the form, while the digit typed below is dropped.
  Key(win::VK_RETURN);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->Text(), "0");
  win::InjectText(u"5");
  Pump();
  EXPECT_EQ(edit->Text(), "0");
}

TEST_F(VxSpinEditTest, TheEditIsNeverLowerThanItsFontNeeds) {
  ShowForm();
  const int least = edit->MinEditHeight();
  EXPECT_GT(least, 10);
  // The height of 5 is below the least height, which was checked to exceed 10, so the edit has to
  // correct it.
  edit->SetHeight(5);
  EXPECT_EQ(edit->Height(), least);
}

}  // namespace
}  // namespace controls
