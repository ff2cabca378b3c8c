// Wide menu items in owner-drawn menus (drawn and measured with their wide
// text), the wide popup list, and the wide hint action.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcControls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcMenus.h"
#include "controls/uc/UcStdActns.h"
#include "controls/uc/UcStdCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace controls;

namespace {

// Opens real popup menus and reads screen pixels back to check how wide items are drawn and
// measured, then checks that the wide popup list and the hint action carry wide hints. Popup
// returns only when the menu closes, so checks on an open menu run from the popup list's idle
// message, and the script presses Escape to end the loop. A menu joins the popup list in place
// when it is created, so the list must be installed first.
const char16_t kWideExit[] = u"\u0412\u044b\u0445\u043e\u0434";  // outside code page 1252
const char16_t kWideWide[] = u"\u0416\u0416\u0416\u0416\u0416";  // wider than its 8-bit "?????"
constexpr forms::TShortCut kQuitKey = forms::scCtrl | 'Q';

// A popup list that runs a script while a menu is open: each time the menu
// loop goes idle the next step runs (a stuck script ends the menu).
template <class Base>
class ScriptedList : public Base {
public:
  // Runs inside the menu loop, so whatever it captures must outlive the Popup call. It may be
  // empty; idles are then only counted.
  std::function<void()> onIdle;

protected:
  void WndProc(forms::TMessage& m) override {
    if (m.Msg == win::WM_ENTERIDLE) {
      // The count is never reset, so all menus opened through one list share the 50 idles. From
      // the 51st on, Escape is pressed in place of the script.
      if (++idles_ > 50)
        win::InjectKeyPress(win::VK_ESCAPE);
      else if (onIdle)
        onIdle();
      m.Result = 0;
      return;
    }
    Base::WndProc(m);
  }

private:
  int idles_ = 0;
};

// The box of the pixels in a screen rectangle that are not the menu's
// background.
struct MenuInk {
  // Starts as an empty box, so the first ink pixel sets both ends. Both are inclusive: the ink
  // width is right - left + 1.
  int left = 1 << 30, right = -1;
};
// The background must be a resolved RGB value, because it is compared with raw screen pixels.
MenuInk MenuInkIn(const win::RECT& r, win::COLORREF background) {
  MenuInk ink;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (win::GetScreenPixel(x, y) != background) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
  return ink;
}

int MenuTextWidth(const std::u16string& text) {
  forms::TCanvas canvas;
  win::HDC dc = win::CreateCompatibleDC(nullptr);
  canvas.SetHandle(dc);
  canvas.SetFont(forms::Screen->MenuFont());
  // Selects the font into the device context now; DrawTextW below uses the context directly and
  // would otherwise measure with another font.
  canvas.RequiredState({forms::csHandleValid, forms::csFontValid});
  win::RECT r{0, 0, 0, 0};
  win::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, win::DT_SINGLELINE | win::DT_CALCRECT);
  // The canvas lets go of the context before it is deleted, so its destructor has no dead handle
  // to deal with.
  canvas.SetHandle(nullptr);
  win::DeleteDC(dc);
  return r.right - r.left;
}

class UcOwnerDrawTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    forms::SetPopupList(&list_);
    form_ = new forms::TForm(nullptr);
    form_->SetBounds(40, 40, 300, 200);
    form_->Show();
    Pump();
  }
  void TearDown() override {
    delete form_;
    // The list is a member of the fixture, so it must stop being the popup list before it is
    // destroyed.
    forms::SetPopupList(nullptr);
    FormsFixture::TearDown();
  }
  // Opens the menu, runs `look` once it is drawn, then closes it.
  void WhileOpen(forms::TPopupMenu& menu, const std::function<void()>& look) {
    int step = 0;
    list_.onIdle = [&] {
      // The menu may go idle again before Escape is handled; the counter keeps `look` to a single
      // run.
      if (step++ == 0) {
        look();
        win::InjectKeyPress(win::VK_ESCAPE);
      }
    };
    menu.Popup(60, 60);
    // The script refers to locals of this call and must not outlive it.
    list_.onIdle = nullptr;
  }
  static win::RECT ItemOnScreen(int index) {
    // The rectangles are relative to the open menu's window, so this works only while a menu is
    // open. An index out of range throws.
    win::RECT r = forms::OpenMenuItemRects().at(static_cast<size_t>(index));
    win::POINT p{r.left, r.top};
    win::ClientToScreen(forms::OpenMenuWindow(), &p);
    return forms::Bounds(p.x, p.y, r.right - r.left, r.bottom - r.top);
  }
  uctest::AnsiCodePage cp1252_{1252};
  ScriptedList<forms::TPopupList> list_;
  forms::TForm* form_ = nullptr;
};

TEST_F(UcOwnerDrawTest, WideCaptionAndShortcutAreDrawnAndMeasured) {
  forms::TPopupMenu drawn(form_), plain(form_);
  drawn.SetOwnerDraw(true);
  plain.SetOwnerDraw(true);
  auto* wide = new TUcMenuItem(&drawn);
  wide->SetCaption(kWideWide);
  wide->SetShortCut(kQuitKey);
  drawn.Items()->Add(wide);
  // The class library's item with the 8-bit form of the same caption.
  auto* ansi = new forms::TMenuItem(&plain);
  ansi->SetCaption(rtl::WideToAnsi(kWideWide));
  ansi->SetShortCut(kQuitKey);
  plain.Items()->Add(ansi);
  ASSERT_EQ(ansi->Caption(), "?????");
  EXPECT_EQ(wide->MenuText(), u"?????\tCtrl+Q") << "owner-drawn: the menu text is not rewritten";

  win::RECT wideItem{}, ansiItem{};
  MenuInk wideInk, ansiInk;
  const win::COLORREF menuColour = forms::ColorToRGB(forms::clMenu);
  WhileOpen(drawn, [&] {
    wideItem = ItemOnScreen(0);
    // Only the left half is searched, which keeps the shortcut text at the right out of the
    // caption's ink.
    wideInk = MenuInkIn(forms::Bounds(wideItem.left, wideItem.top, (wideItem.right - wideItem.left) / 2,
                                      wideItem.bottom - wideItem.top),
                        menuColour);
  });
  WhileOpen(plain, [&] {
    ansiItem = ItemOnScreen(0);
    ansiInk = MenuInkIn(forms::Bounds(ansiItem.left, ansiItem.top, (ansiItem.right - ansiItem.left) / 2,
                                      ansiItem.bottom - ansiItem.top),
                        menuColour);
  });
  const int wideWidth = MenuTextWidth(kWideWide), ansiWidth = MenuTextWidth(u"?????");
  // The ink checks below allow 4 pixels, so the widths must differ by clearly more, or the wrong
  // text could pass.
  ASSERT_GT(std::abs(wideWidth - ansiWidth), 12) << "the two texts must tell apart";
  // The caption drawn is the wide one, where the class library puts its own.
  EXPECT_EQ(wideInk.left - wideItem.left, ansiInk.left - ansiItem.left);
  EXPECT_NEAR(wideInk.right - wideInk.left + 1, wideWidth, 4);  // ink lies within the advance
  EXPECT_NEAR(ansiInk.right - ansiInk.left + 1, ansiWidth, 4);
  // The item is as much wider as its wide caption is.
  EXPECT_EQ((wideItem.right - wideItem.left) - (ansiItem.right - ansiItem.left), wideWidth - ansiWidth);
}

TEST_F(UcOwnerDrawTest, ShortcutEndsTenPixelsBeforeTheEdge) {
  forms::TPopupMenu drawn(form_);
  drawn.SetOwnerDraw(true);
  auto* item = new TUcMenuItem(&drawn);
  item->SetCaption(u"E&xit");
  item->SetShortCut(kQuitKey);
  drawn.Items()->Add(item);
  WhileOpen(drawn, [&] {
    const win::RECT r = ItemOnScreen(0);
    const int half = (r.right - r.left) / 2;
    // The right part takes the odd pixel: a width of 101 splits into 50 and 51.
    const MenuInk keys = MenuInkIn(forms::Bounds(r.left + half, r.top, r.right - r.left - half, r.bottom - r.top),
                                   forms::ColorToRGB(forms::clMenu));
    // r.right is exclusive and keys.right inclusive, hence the extra 1: with r.right at 200 and a
    // margin of 10, the last ink is due at 189.
    EXPECT_NEAR(keys.right, r.right - forms::kMenuShortCutMargin - 1, 1);
    EXPECT_NEAR(keys.right - keys.left + 1, MenuTextWidth(u"Ctrl+Q"), 2);
  });
}

TEST_F(UcOwnerDrawTest, DrawingEventsStillDrawTheItem) {
  forms::TPopupMenu drawn(form_);
  drawn.SetOwnerDraw(true);
  auto* item = new TUcMenuItem(&drawn);
  item->SetCaption(kWideExit);
  int draws = 0;
  item->OnAdvancedDrawItem = [&](forms::TObject*, forms::TCanvas* canvas, forms::TRect r, forms::TOwnerDrawState) {
    ++draws;
    canvas->Brush()->SetColor(forms::clRed);
    canvas->FillRect(r);
  };
  drawn.Items()->Add(item);
  WhileOpen(drawn, [&] {
    const win::RECT r = ItemOnScreen(0);
    EXPECT_EQ(win::GetScreenPixel(r.left + 3, r.top + 3), forms::ColorToRGB(forms::clRed));
  });
  // The menu may paint an item more than once, so the exact number of calls is left open.
  EXPECT_GE(draws, 1);
  EXPECT_EQ(item->Caption(), kWideExit) << "the caption is back after drawing";
}

TEST_F(UcOwnerDrawTest, WidePopupListGivesTheWideHintAndPutsTheSavedListBack) {
  ScriptedList<TUcPopupList> wideList;
  // The wide list remembers the popup list in place when it is built, here the one from SetUp.
  EXPECT_EQ(wideList.SavedPopupList(), &list_);
  forms::SetPopupList(&wideList);
  {
    forms::TPopupMenu menu(form_);
    ASSERT_EQ(wideList.Count(), 1) << "a popup menu joins the list in place";
    auto* item = new TUcMenuItem(&menu);
    item->SetCaption(kWideExit);
    item->SetHint(
        u"\u0412\u044b\u0445\u043e\u0434|\u0417\u0430\u043a\u0440\u044b\u0442\u044c \u043e\u043a\u043d\u043e");
    menu.Items()->Add(item);
    WideString seen;
    forms::TPopupList* during = nullptr;
    int step = 0;
    wideList.onIdle = [&] {
      if (step == 0) {
        during = forms::PopupList();
        // Selecting the item is what sets the application hint, so the hint is read at the next
        // idle and not in this step.
        win::InjectKeyPress(win::VK_DOWN);
      } else if (step == 1) {
        seen = UcApplication()->Hint();
        win::InjectKeyPress(win::VK_ESCAPE);
      }
      ++step;
    };
    menu.Popup(60, 60);
    EXPECT_EQ(during, &list_) << "entering the menu loop puts the remembered list back";
    // Only the part after the bar, the long hint, reaches the application.
    EXPECT_EQ(seen, u"\u0417\u0430\u043a\u0440\u044b\u0442\u044c \u043e\u043a\u043d\u043e");
  }
  // The menu left the list when the inner scope ended.
  EXPECT_EQ(wideList.Count(), 0);
  // The library's own wide list stands by and is never the class
  // library's.
  TUcPopupList* own = UcPopupList();
  EXPECT_NE(forms::PopupList(), own);
  // The hint belongs to the application and would otherwise carry over into later tests.
  UcApplication()->SetHint(WideString());
}

TEST_F(UcOwnerDrawTest, WideHintActionReachesLinkedWideClients) {
  auto* form = new TUcForm(nullptr);
  auto* action = new TUcHintAction(form);
  EXPECT_NE(FindActionHelper(action), nullptr) << "a wide action";
  auto* label = new TUcLabel(form);
  label->SetParent(form);
  label->SetAction(action);
  const WideString hint = u"\u0421\u043e\u0445\u0440\u0430\u043d\u0438\u0442\u044c|\u0424\u0430\u0439\u043b";
  action->SetHint(hint);
  EXPECT_EQ(action->Hint(), hint);
  // The label never had a hint set itself; it comes through the linked action.
  EXPECT_EQ(GetControlWideHint(label), hint);
  // A copy keeps the wide hint; an 8-bit change makes the wide one follow.
  TUcHintAction copy(nullptr);
  copy.Assign(action);
  EXPECT_EQ(copy.Hint(), hint);
  // The qualified call reaches the 8-bit setter of the base class and goes past the wide one.
  copy.forms::TCustomAction::SetHint("plain");
  EXPECT_EQ(copy.Hint(), u"plain");
  // The form owns the action and the label, so both go with it; the copy has no owner and lives on
  // the stack.
  delete form;
}

}  // namespace
