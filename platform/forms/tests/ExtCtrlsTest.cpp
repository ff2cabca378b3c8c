/*
 * Checks panels, bevels, images and radio groups by putting them on a form and reading back
 * pixels, or by asking them for their rectangles and state. The fixture makes a blue form without
 * a border, Make places a control on it, ShowAndShoot shows and captures it, and Rgb reads pixels
 * from that capture. The capture is kept for the rest of the test, so a change on the screen needs
 * a fresh one before the next pixel check. The last test compares no pixels and writes sheets of
 * the standard controls as PNG files instead.
 */
#include "platform/forms/ExtCtrls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace forms;
using formstest::FormsFixture;

namespace {

class ExtCtrlsTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    // Without a border the client area begins at the window's corner, so a control placed at (10,
    // 10) is found at pixel (10, 10) of the capture.
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 420, 320);
    // Where a control leaves the form uncovered, the pixel checks read this as 0x0000FF.
    form->SetColor(clBlue);
  }
  // The form is the owner whatever the parent is. The parent decides where the control sits, as x
  // and y count from the parent's corner.
  template <class T>
  T* Make(TWinControl* parent, int x, int y, int w, int h) {
    auto* c = new T(form);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // Gives the colour as 0xRRGGBB with the top byte masked off. It captures only when there is no
  // capture yet, so later calls in a test read the same picture even if the form has changed
  // since.
  uint32_t Rgb(int x, int y) {
    if (!shot) shot = win::CaptureWindow(form->Handle());
    return shot->Pixel(x, y) & 0xFFFFFF;
  }
  // Pumping before the capture lets the pending messages, painting among them, be handled first.
  void ShowAndShoot() {
    form->Show();
    Pump();
    shot = win::CaptureWindow(form->Handle());
  }
  // A COLORREF keeps red in its lowest byte while the capture keeps it in the highest of three, so
  // the bytes are turned around: 0x0000FF as a COLORREF becomes 0xFF0000 here.
  static uint32_t Sys(int index) {
    const win::COLORREF c = win::GetSysColor(index);
    return (static_cast<uint32_t>(win::GetRValue(c)) << 16) | (static_cast<uint32_t>(win::GetGValue(c)) << 8) |
           win::GetBValue(c);
  }
  TForm* form = nullptr;
  // Set to null to make the next Rgb capture the form again.
  std::shared_ptr<win::Surface> shot;
};

TEST_F(ExtCtrlsTest, PanelBevelsFrameItAndInsetItsAlignedChildren) {
  auto* panel = Make<TPanel>(form, 10, 10, 100, 60);
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(3);
  panel->SetBevelWidth(2);
  auto* inner = Make<TPanel>(panel, 0, 0, 10, 10);
  // With no bevel of its own and a red fill, the child marks where the panel's frame ends: the
  // first red pixel is 10 + 7 = 17.
  inner->SetBevelOuter(bvNone);
  inner->SetAlign(alClient);
  inner->SetColor(clRed);
  ShowAndShoot();
  // Two raised pixels, three of border, two lowered ones: seven in all.
  EXPECT_EQ(inner->BoundsRect(), Rect(7, 7, 93, 53));
  EXPECT_EQ(Rgb(10, 10), Sys(win::COLOR_BTNHIGHLIGHT)) << "raised: light top-left";
  EXPECT_EQ(Rgb(11, 11), Sys(win::COLOR_BTNHIGHLIGHT));
  // The last pixel of a 100 by 60 panel placed at (10, 10) is (10 + 100 - 1, 10 + 60 - 1).
  EXPECT_EQ(Rgb(109, 69), Sys(win::COLOR_BTNSHADOW)) << "raised: dark bottom-right";
  EXPECT_EQ(Rgb(12, 12), Sys(win::COLOR_BTNFACE)) << "the border";
  EXPECT_EQ(Rgb(15, 15), Sys(win::COLOR_BTNSHADOW)) << "lowered: dark top-left";
  EXPECT_EQ(Rgb(17, 17), 0xFF0000u);
}

// A mark drawn on a shown panel behind the class library's back tells
// whether a change of size painted the panel again: with FullRepaint it is
// gone, without it stays, while the bevel leaves its old edges and stands
// along the new ones, growing and shrinking; a caption repaints the whole.
TEST_F(ExtCtrlsTest, FullRepaintDecidesWhetherAResizedPanelIsPaintedWhole) {
  const uint32_t face = Sys(win::COLOR_BTNFACE), shadow = Sys(win::COLOR_BTNSHADOW);
  struct Row {
    const char* what;
    bool fullRepaint;
    const char* caption;
    int width, height;
    bool markStays;
  } rows[] = {
      {"full, growing", true, "", 140, 80, false},
      {"full, shrinking", true, "", 70, 40, false},
      {"partial, growing", false, "", 140, 80, true},
      {"partial, shrinking", false, "", 70, 40, true},
      {"partial with a caption", false, "x", 140, 80, false},
  };
  // Each row starts from a new 100 by 60 panel, so the old edges lie at 109 across and 69 down in
  // every case.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto* panel = Make<TPanel>(form, 10, 10, 100, 60);
    panel->SetFullRepaint(row.fullRepaint);
    panel->SetCaption(row.caption);
    ShowAndShoot();
    // Drawn straight to the window's device context, the mark is unknown to the panel and is lost
    // as soon as that area is painted again.
    win::HDC dc = win::GetDC(panel->Handle());
    // In the panel's coordinates; on the form the mark covers 30 to 39 both ways. It also fits
    // within the smallest panel of the table, 70 by 40, so shrinking alone does not cut it off.
    const win::RECT mark{20, 20, 30, 30};
    win::HBRUSH red = win::CreateSolidBrush(win::RGB(255, 0, 0));
    win::FillRect(dc, &mark, red);
    win::DeleteObject(red);
    win::ReleaseDC(panel->Handle(), dc);
    panel->SetBounds(10, 10, row.width, row.height);
    Pump();
    // The capture from ShowAndShoot shows the panel before its change of size and must be dropped.
    shot = nullptr;
    EXPECT_EQ(Rgb(35, 35) == 0xFF0000u, row.markStays);
    // For a width of 140 the new right edge is 10 + 140 - 1 = 149, for a height of 80 the new
    // bottom edge is 89.
    const int right = 10 + row.width - 1, bottom = 10 + row.height - 1;
    EXPECT_EQ(Rgb(right, 15), shadow) << "the new right edge";
    EXPECT_EQ(Rgb(15, bottom), shadow) << "the new bottom edge";
    // Only a grown panel still covers its old edges; after shrinking, those pixels belong to the
    // form.
    if (row.width > 100) {
      EXPECT_EQ(Rgb(109, 15), face) << "no bevel left at the old right edge";
      EXPECT_EQ(Rgb(15, 69), face) << "nor at the old bottom edge";
    }
    // The panel goes before the next row puts another at the same place, and the pump lets the
    // form paint over it.
    delete panel;
    Pump();
  }
}

// The line bevel covers rows 10 to 29 but paints just the first two; the box bevel paints its
// outline and leaves its middle to the form.
TEST_F(ExtCtrlsTest, BevelShapesDrawOnlyTheirEdges) {
  auto* top = Make<TBevel>(form, 10, 10, 50, 20);
  top->SetShape(bsTopLine);
  auto* box = Make<TBevel>(form, 10, 40, 50, 20);
  box->SetStyle(bsRaised);
  ShowAndShoot();
  EXPECT_EQ(Rgb(30, 10), Sys(win::COLOR_BTNSHADOW)) << "lowered line: shadow over light";
  EXPECT_EQ(Rgb(30, 11), Sys(win::COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(Rgb(30, 20), 0x0000FFu) << "the rest shows the form";
  EXPECT_EQ(Rgb(10, 40), Sys(win::COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(Rgb(59, 59), Sys(win::COLOR_BTNSHADOW));
  EXPECT_EQ(Rgb(30, 50), 0x0000FFu);
}

TEST_F(ExtCtrlsTest, ImagePlacesItsPictureAsStretchProportionalAndCenterSay) {
  struct Row {
    int pw, ph;
    bool stretch, proportional, center;
    TRect expected;
  };
  // All for a 100 by 100 image. Centring 40x20 leaves (100 - 40) / 2 = 30 and (100 - 20) / 2 = 40.
  // Stretching it in proportion scales by 2.5 to 100x50. Proportional alone still shrinks 200x100
  // to 100x50, which centring moves down by 25. 50x200 becomes 25x100, and its left margin of 37.5
  // is cut to 37.
  const Row rows[] = {
      {40, 20, false, false, false, Rect(0, 0, 40, 20)},   {40, 20, false, false, true, Rect(30, 40, 70, 60)},
      {40, 20, true, false, false, Rect(0, 0, 100, 100)},  {40, 20, true, true, false, Rect(0, 0, 100, 50)},
      {40, 20, false, true, false, Rect(0, 0, 40, 20)},  // small pictures do not grow
      {200, 100, false, true, true, Rect(0, 25, 100, 75)}, {50, 200, true, true, true, Rect(37, 0, 62, 100)},
  };
  auto* image = Make<TImage>(form, 0, 0, 100, 100);
  for (const Row& row : rows) {
    TBitmap bmp;
    bmp.SetSize(row.pw, row.ph);
    image->Picture()->SetGraphic(&bmp);
    image->SetStretch(row.stretch);
    image->SetProportional(row.proportional);
    image->SetCenter(row.center);
    EXPECT_EQ(image->DestRect(), row.expected) << row.pw << "x" << row.ph << " stretch " << row.stretch
                                               << " proportional " << row.proportional << " center " << row.center;
  }
}

TEST_F(ExtCtrlsTest, ImageSizesToAFileAndShowsTheParentThroughItsTransparentColour) {
  // The picture is made by ImageMagick's convert, which must be on the path; otherwise the test
  // stops at the assertion on the command's result.
  const std::string png = ::testing::TempDir() + "extctrls_image.png";
  // Red with a white square; the bottom-left pixel (red) is the key colour.
  const std::string cmd =
      "convert -size 33x17 xc:red -fill white -draw 'rectangle 10,5 20,10' '" + png + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto* image = Make<TImage>(form, 20, 20, 5, 5);
  // Set before loading, so that the 5 by 5 image takes the file's size of 33 by 17.
  image->SetAutoSize(true);
  image->Picture()->LoadFromFile(png);
  EXPECT_EQ(image->Width(), 33);
  EXPECT_EQ(image->Height(), 17);
  ShowAndShoot();
  EXPECT_EQ(Rgb(21, 21), 0xFF0000u);
  // The square starts at (10, 5) in the picture and the image at (20, 20), so (35, 28) is picture
  // point (15, 8), inside the white.
  EXPECT_EQ(Rgb(35, 28), 0xFFFFFFu);

  // The loaded graphic is turned into a bitmap first, so the transparency checked below is that of
  // a TBitmap.
  TBitmap bmp;
  bmp.Assign(image->Picture()->Graphic());
  image->Picture()->SetGraphic(&bmp);
  image->SetTransparent(true);
  Pump();
  // Rgb would go on reading the opaque picture if the form were not captured again.
  shot = win::CaptureWindow(form->Handle());
  EXPECT_EQ(Rgb(21, 21), 0x0000FFu) << "the form shows through";
  EXPECT_EQ(Rgb(35, 28), 0xFFFFFFu);
}

TEST_F(ExtCtrlsTest, RadioGroupMakesAButtonPerItemAndClicksWhenTheChoiceChanges) {
  auto* group = Make<TRadioGroup>(form, 10, 10, 200, 100);
  group->SetCaption("Size");
  for (const char* s : {"Small", "Medium", "Large", "Huge"}) group->Items()->Add(s);
  int clicks = 0;
  group->OnClick = [&](TObject*) { ++clicks; };
  ASSERT_EQ(group->ControlCount(), 4);
  EXPECT_EQ(group->Buttons(2)->Caption(), "Large");

  // Setting the index by code checks the button, and the button's click
  // reaches the group.
  group->SetItemIndex(1);
  EXPECT_TRUE(group->Buttons(1)->Checked());
  EXPECT_EQ(clicks, 1);
  // Choosing the index already set is no change and must not count as another click.
  group->SetItemIndex(1);
  EXPECT_EQ(clicks, 1);

  // Items fill a column from top to bottom before the next one starts: 0 and 1 on the left, 2 and
  // 3 on the right, which puts button 2 level with button 0.
  group->SetColumns(2);
  EXPECT_GT(group->Buttons(2)->Left(), group->Buttons(0)->Left());
  EXPECT_EQ(group->Buttons(2)->Top(), group->Buttons(0)->Top());
  form->Show();
  Pump();
  Click(group->Buttons(3), 5, 8);
  EXPECT_EQ(group->ItemIndex(), 3);
  EXPECT_FALSE(group->Buttons(1)->Checked());
  EXPECT_EQ(clicks, 2);

  // The item deleted is the chosen one, so no choice is left.
  group->Items()->Delete(3);
  EXPECT_EQ(group->ControlCount(), 3);
  EXPECT_EQ(group->ItemIndex(), -1);
}

// Every control of this batch, normal, focused and disabled, for a look.
TEST_F(ExtCtrlsTest, SheetOfTheStandardControls) {
  form->SetColor(clBtnFace);
  form->SetBounds(50, 50, 560, 370);
  const char* names[] = {"Normal", "Focused", "Disabled"};
  // Collects the controls that get a sheet each, in this order: the list and the combo of the
  // first column, then five controls of the second, seven in all.
  std::vector<TWinControl*> focusMe;
  for (int col = 0; col < 3; ++col) {
    const int x = 10 + col * 180;
    auto* head = Make<TLabel>(form, x, 5, 0, 0);
    head->SetCaption(names[col]);
    auto* panel = Make<TPanel>(form, x, 22, 170, 270);
    panel->SetBevelOuter(bvLowered);
    panel->SetCaption("");
    auto* button = Make<TButton>(panel, 8, 8, 75, 25);
    button->SetCaption("&Button");
    auto* def = Make<TButton>(panel, 88, 8, 75, 25);
    def->SetCaption("Default");
    def->SetDefault(true);
    auto* check = Make<TCheckBox>(panel, 8, 40, 150, 17);
    check->SetCaption("&Check box");
    check->SetChecked(true);
    auto* grey = Make<TCheckBox>(panel, 8, 58, 150, 17);
    grey->SetCaption("Grayed");
    grey->SetAllowGrayed(true);
    grey->SetState(cbGrayed);
    auto* group = Make<TGroupBox>(panel, 8, 78, 155, 58);
    group->SetCaption("Group");
    auto* r1 = Make<TRadioButton>(group, 8, 16, 120, 17);
    r1->SetCaption("&Radio one");
    r1->SetChecked(true);
    auto* r2 = Make<TRadioButton>(group, 8, 34, 120, 17);
    r2->SetCaption("Radio two");
    auto* edit = Make<TEdit>(panel, 8, 142, 155, 21);
    edit->SetText("Edit text");
    auto* memo = Make<TMemo>(panel, 8, 168, 155, 56);
    memo->SetScrollBars(ssVertical);
    memo->SetText("A memo with a line long enough to wrap\r\nand another");
    auto* label = Make<TLabel>(panel, 8, 230, 0, 0);
    label->SetCaption("&Label");
    auto* bevel = Make<TBevel>(panel, 8, 248, 155, 2);
    bevel->SetShape(bsTopLine);
    auto* image = Make<TImage>(panel, 140, 230, 16, 16);
    // These stand once, below the panels, which end at 22 + 270 = 292.
    if (col == 0) {
      auto* list = Make<TListBox>(form, 10, 300, 120, 60);
      for (const char* s : {"List one", "List two", "List three"}) list->Items()->Add(s);
      list->SetItemIndex(1);
      auto* combo = Make<TComboBox>(form, 140, 300, 120, 21);
      combo->SetStyle(csDropDownList);
      for (const char* s : {"Combo one", "Combo two"}) combo->Items()->Add(s);
      combo->SetItemIndex(0);
      auto* dropDown = Make<TComboBox>(form, 140, 330, 120, 21);
      dropDown->SetText("Typed");
      auto* radios = Make<TRadioGroup>(form, 270, 295, 270, 70);
      radios->SetCaption("Radio group");
      radios->SetColumns(2);
      for (const char* s : {"First", "Second", "Third"}) radios->Items()->Add(s);
      radios->SetItemIndex(2);
      focusMe.push_back(list);
      focusMe.push_back(combo);
    }
    TBitmap bmp;
    bmp.SetSize(16, 16);
    bmp.Canvas()->Brush()->SetColor(clTeal);
    bmp.Canvas()->FillRect(Rect(0, 0, 16, 16));
    image->Picture()->SetGraphic(&bmp);
    if (col == 1) focusMe.insert(focusMe.end(), {button, check, r1, edit, memo});
    if (col == 2)
      panel->SetEnabled(false), button->SetEnabled(false), check->SetEnabled(false), grey->SetEnabled(false),
          r1->SetEnabled(false), r2->SetEnabled(false), edit->SetEnabled(false), memo->SetEnabled(false),
          label->SetEnabled(false), group->SetEnabled(false);
  }
  form->Show();
  Pump();
  // One focused control can be shown at a time: a sheet per control.
  for (size_t i = 0; i < focusMe.size(); ++i) {
    focusMe[i]->SetFocus();
    Pump();
    // Selected text makes the focus of an edit or memo easier to see in the sheet.
    if (auto* e = dynamic_cast<TCustomEdit*>(focusMe[i])) e->SelectAll();
    Pump();
    const std::string png = ::testing::TempDir() + "stdctrls_sheet_" + std::to_string(i) + ".png";
    ASSERT_TRUE(win::SaveWindowPng(form->Handle(), png));
  }
  // The sheets are for the eye; what is checked is that each was saved and that the last control,
  // the memo, really holds the focus.
  EXPECT_TRUE(focusMe.back()->Focused());
}

}  // namespace
