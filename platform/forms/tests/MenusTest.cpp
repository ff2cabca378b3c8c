/*
 * Checks menus from caption parsing and item trees up to real popups driven by scripted keys and
 * clicks. Popup returns once the menu has closed, so a test cannot act after calling it; it sets
 * onIdle_ beforehand, and the hooked window procedure runs that script when the menu loop reports
 * WM_ENTERIDLE. The scripts inject input and save rectangles and pixels in locals, which the test
 * compares after Popup returns. A chosen item's OnClick comes later still, from the message loop,
 * so tests call Pump before reading clicks_. The last popup list test puts its own TPopupList in
 * place and sees the same messages through WndProc instead of the hook.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

namespace {

using namespace forms;
using formstest::FormsFixture;

// The handler reads the caption when the click comes and strips it, so "&Open" is recorded as
// "Open". It keeps the bare pointer to the vector, which must therefore outlive any click on the
// item.
TMenuItem* NewItem(TComponent* owner, const String& caption, std::vector<String>* clicks = nullptr) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  if (clicks) item->OnClick = [clicks, item](TObject*) { clicks->push_back(StripHotkey(item->Caption())); };
  return item;
}

// A doubled ampersand stands for a literal one and gives no hotkey, so in "&&Not &this" the hotkey
// is the T of the second word. The hotkey comes back in upper case, or as 0 when there is none,
// and an ampersand at the very end stays in the text.
TEST(MenuCaptions, HotkeysAndStripping) {
  struct Case {
    const char* caption;
    const char* stripped;
    char hotkey;
  } cases[] = {{"&Open", "Open", 'O'},
               {"Save &as", "Save as", 'A'},
               {"Fish && Chips", "Fish & Chips", 0},
               {"&&Not &this", "&Not this", 'T'},
               {"Plain", "Plain", 0},
               {"Trailing&", "Trailing&", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(StripHotkey(c.caption), c.stripped) << c.caption;
    EXPECT_EQ(GetHotkey(c.caption), c.hotkey) << c.caption;
  }
}

// The owner is on the heap because the test deletes it half way, while the menu on the stack must
// outlive it to show that its root has let the freed items go.
TEST(MenuItems, TreeEditingAndOwnership) {
  auto* owner = new TComponent(nullptr);
  TPopupMenu menu(nullptr);
  TMenuItem* root = menu.Items();
  TMenuItem* a = NewItem(owner, "&Alpha");
  TMenuItem* b = NewItem(owner, "Beta");
  TMenuItem* c = NewItem(owner, "-");
  root->Add(a);
  root->Add(c);
  // Alpha is at 0 and the line at 1, so inserting Beta at 1 moves the line to 2.
  root->Insert(1, b);
  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->IndexOf(b), 1);
  EXPECT_EQ(c->MenuIndex(), 2);
  EXPECT_TRUE(c->IsLine());
  // The search ignores both the ampersand and the letter case of "&Alpha".
  EXPECT_EQ(root->Find("alpha"), a);
  EXPECT_EQ(root->Find("Gamma"), nullptr);
  EXPECT_EQ(a->GetParentMenu(), &menu);
  // An item that already has a parent cannot be added again, and an index past the end is a list
  // error. Neither failure changes the tree, as the count of 2 after Beta's removal shows.
  EXPECT_THROW(root->Add(a), rtl::Exception);
  EXPECT_THROW(root->Insert(9, NewItem(owner, "x")), rtl::EListError);

  TMenuItem* sub = NewItem(owner, "Sub");
  b->Add(sub);
  EXPECT_EQ(sub->GetParentMenu(), &menu);
  // Removing detaches without freeing: Beta keeps its child, and the child's menu becomes null
  // because it is found through the parents.
  root->Remove(b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(sub->GetParentMenu(), nullptr);
  EXPECT_EQ(root->Count(), 2);
  root->Add(b);

  // Delete frees (its owner forgets it); freeing by the owner takes the
  // item out of its menu.
  const int owned = owner->ComponentCount();
  // Beta was added back at the end, so the order is Alpha, line, Beta. Deleting index 0 frees
  // Alpha and brings the line to the front.
  root->Delete(0);
  EXPECT_EQ(owner->ComponentCount(), owned - 1);
  EXPECT_EQ(root->Items(0), c);
  delete owner;
  EXPECT_EQ(root->Count(), 0);
}

TEST(MenuItems, RadioGroupsAutoCheckAndAutoHotkeys) {
  TPopupMenu menu(nullptr);
  TMenuItem* r1 = NewItem(nullptr, "One");
  TMenuItem* r2 = NewItem(nullptr, "Two");
  TMenuItem* other = NewItem(nullptr, "Other group");
  for (TMenuItem* i : {r1, r2, other}) {
    i->SetRadioItem(true);
    menu.Items()->Add(i);
  }
  // Checking a radio item clears the checked siblings of the same group index. With this item
  // moved to group 2, checking Two clears One and leaves this one checked.
  other->SetGroupIndex(2);
  r1->SetChecked(true);
  other->SetChecked(true);
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(other->Checked());

  TMenuItem* toggle = NewItem(nullptr, "Toggle");
  toggle->SetAutoCheck(true);
  menu.Items()->Add(toggle);
  toggle->Click();
  EXPECT_TRUE(toggle->Checked());
  toggle->SetEnabled(false);
  toggle->Click();
  EXPECT_TRUE(toggle->Checked()) << "a disabled item does not click";

  // Automatic hotkeys pick letters the siblings do not use yet; manual
  // menus keep their captions as given.
  TPopupMenu autoMenu(nullptr);
  // O is taken by "&Open", so "Other" goes on to its second letter, T, and "Options" to P. The
  // line and "?" have no letter to offer and stay as they are.
  for (const char* cap : {"&Open", "Other", "Options", "-", "?"}) autoMenu.Items()->Add(NewItem(nullptr, cap));
  autoMenu.Items()->RethinkHotkeys();
  EXPECT_EQ(autoMenu.Items()->Items(1)->Caption(), "O&ther");
  EXPECT_EQ(autoMenu.Items()->Items(2)->Caption(), "O&ptions");
  EXPECT_EQ(autoMenu.Items()->Items(3)->Caption(), "-");
  EXPECT_EQ(autoMenu.Items()->Items(4)->Caption(), "?");
  TPopupMenu manual(nullptr);
  manual.SetAutoHotkeys(maManual);
  manual.Items()->Add(NewItem(nullptr, "Language"));
  manual.Items()->RethinkHotkeys();
  EXPECT_EQ(manual.Items()->Items(0)->Caption(), "Language");
}

// While a menu is open its loop tells the menus' window it is idle; the
// tests script the user there, and each idle step must give the loop
// input, since the loop waits for it.
class MenuLoopTest : public FormsFixture {
protected:
  // Builds the menu that the scripts count on: 0 Open, 1 line, 2 Disabled, 3 Language with English
  // and Deutsch, 4 Save, 5 Hidden, 6 Exit. ItemOnScreen counts visible items, so its numbers agree
  // with these up to 4, and Exit is 5 there. Changing the order breaks the key sequences and
  // indexes in the tests below.
  void SetUp() override {
    FormsFixture::SetUp();
    form_ = new TForm(nullptr);
    form_->SetBounds(60, 60, 320, 240);
    form_->SetColor(clWhite);
    form_->SetCaption("Menu host");
    menu_ = new TPopupMenu(form_);
    // Captions must stay as written here, since the scripts press their letters, such as L for
    // Language and S for Save.
    menu_->SetAutoHotkeys(maManual);
    TMenuItem* root = menu_->Items();
    root->Add(NewItem(form_, "&Open", &clicks_));
    root->Add(NewItem(form_, "-"));
    disabled_ = NewItem(form_, "&Disabled", &clicks_);
    disabled_->SetEnabled(false);
    root->Add(disabled_);
    TMenuItem* sub = NewItem(form_, "&Language");
    sub->Add(NewItem(form_, "English", &clicks_));
    TMenuItem* german = NewItem(form_, "Deutsch", &clicks_);
    german->SetRadioItem(true);
    german->SetChecked(true);
    sub->Add(german);
    root->Add(sub);
    TMenuItem* save = NewItem(form_, "&Save", &clicks_);
    save->SetShortCut(TextToShortCut("Ctrl+S"));
    root->Add(save);
    TMenuItem* hidden = NewItem(form_, "Hidden", &clicks_);
    hidden->SetVisible(false);
    root->Add(hidden);
    root->Add(NewItem(form_, "E&xit", &clicks_));
    form_->Show();
    // Injected keys go to the focused window, so the form needs the focus before a menu opens.
    form_->SetFocus();
    Pump();
    // The idle messages arrive at this window, not at the form. The old procedure and current_ are
    // stored before the new one is installed, because IdleProc uses both for any message other
    // than the idle one.
    HWND list = menu_->WindowHandle();
    oldProc_ = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(list, win::GWLP_WNDPROC));
    current_ = this;
    win::SetWindowLongPtr(list, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&IdleProc));
  }
  void TearDown() override {
    // The old procedure goes back before current_ is cleared: IdleProc reads current_->oldProc_
    // without a check, so a message in between would go through a null pointer. This also has to
    // happen before the base class tears down its part.
    win::SetWindowLongPtr(menu_->WindowHandle(), win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(oldProc_));
    current_ = nullptr;
    FormsFixture::TearDown();
  }

  using HWND = win::HWND;
  // Static because a window procedure has no object, so it reaches the running test through
  // current_. The idle message ends here, and the rest goes on to the old procedure, without which
  // a chosen command would not reach its item.
  static win::LRESULT IdleProc(HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_ENTERIDLE && current_) {
      MenuLoopTest* t = current_;
      // Idles 1 to 50 go to the script; from the 51st on Escape is pressed instead. The count runs
      // on over the popups of one test, so a test with many of them has to reset it.
      if (++t->idles_ > 50)
        win::InjectKeyPress(win::VK_ESCAPE);  // a stuck script ends the menu
      else if (t->onIdle_)
        t->onIdle_();
      return 0;
    }
    return win::CallWindowProcA(current_->oldProc_, hwnd, msg, wParam, lParam);
  }

  // Presses the keys, one after the other, once the menu is open.
  void PopupWithKeys(std::vector<win::UINT> keys) {
    // One key goes in at each idle, so the menu has dealt with a key before the next one comes.
    // The script refers to this local and to the parameter, which is why it is cleared before they
    // go out of scope.
    size_t next = 0;
    onIdle_ = [&]() {
      if (next < keys.size()) win::InjectKeyPress(keys[next++]);
    };
    menu_->Popup(100, 100);
    onIdle_ = nullptr;
  }

  // The screen rectangle of the open level's visible item `index`.
  static win::RECT ItemOnScreen(int index) {
    // The rectangles are in the popup's client coordinates and are moved to the screen for the
    // mouse and pixel calls. An index past the visible items makes at() throw instead of giving a
    // wrong place.
    win::RECT r = OpenMenuItemRects().at(static_cast<size_t>(index));
    win::POINT p{r.left, r.top};
    win::ClientToScreen(OpenMenuWindow(), &p);
    return forms::Bounds(p.x, p.y, r.right - r.left, r.bottom - r.top);
  }

  // The test whose hook is installed, or null between tests.
  static inline MenuLoopTest* current_ = nullptr;
  TForm* form_ = nullptr;
  TPopupMenu* menu_ = nullptr;
  TMenuItem* disabled_ = nullptr;
  std::vector<String> clicks_;
  std::function<void()> onIdle_;
  win::WNDPROC oldProc_ = nullptr;
  int idles_ = 0;
};

// The first Down selects the first item. In the second case the next Down passes over the line and
// lands on Disabled, where Enter does nothing and the menu stays; two more go over Language to
// Save. Had Disabled been passed over as well, that Enter would have opened the Language submenu.
// A submenu opens with its first item selected, so L and Enter choose English, while Right, Down
// and Enter choose Deutsch.
TEST_F(MenuLoopTest, KeyboardNavigation) {
  struct Case {
    const char* what;
    std::vector<win::UINT> keys;
    std::vector<String> clicks;
  } cases[] = {
      {"Enter on the first item", {win::VK_DOWN, win::VK_RETURN}, {"Open"}},
      {"separators and disabled items",
       {win::VK_DOWN, win::VK_DOWN, win::VK_RETURN, win::VK_DOWN, win::VK_DOWN, win::VK_RETURN},
       {"Save"}},
      {"up wraps past hidden items", {win::VK_UP, win::VK_RETURN}, {"Exit"}},
      {"Home and End", {win::VK_DOWN, win::VK_END, win::VK_HOME, win::VK_RETURN}, {"Open"}},
      {"into a submenu",
       {win::VK_DOWN, win::VK_DOWN, win::VK_DOWN, win::VK_RIGHT, win::VK_DOWN, win::VK_RETURN},
       {"Deutsch"}},
      {"Left and Esc close one level each", {'L', win::VK_LEFT, win::VK_ESCAPE}, {}},
      {"an accelerator chooses", {'S'}, {"Save"}},
      {"an accelerator opens a submenu", {'L', win::VK_RETURN}, {"English"}},
      {"a disabled accelerator does nothing", {'D', win::VK_ESCAPE}, {}},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the earlier clicks and the idle count must not carry over.
    clicks_.clear();
    idles_ = 0;
    PopupWithKeys(c.keys);
    EXPECT_EQ(OpenMenuWindow(), nullptr) << c.what;
    EXPECT_TRUE(clicks_.empty()) << c.what << ": OnClick waits for the message loop";
    Pump();
    EXPECT_EQ(clicks_, c.clicks) << c.what;
  }
}

TEST_F(MenuLoopTest, MouseChoosesAndClickOutsideCancels) {
  int step = 0;
  onIdle_ = [&]() {
    // Acts at the first idle alone, since the click chooses the item and ends the menu.
    if (step++ != 0) return;
    const win::RECT r = ItemOnScreen(0);
    win::InjectMouseMove(r.left + 5, r.top + 3);
    win::InjectClick(r.left + 5, r.top + 3);
  };
  int popups = 0;
  menu_->OnPopup = [&](TObject*) { ++popups; };
  // The part after the bar is the long hint, which the application shows once the item has been
  // selected.
  menu_->Items()->Items(0)->SetHint("Open|Opens the selected file");
  menu_->Popup(120, 90);
  Pump();
  EXPECT_EQ(clicks_, std::vector<String>{"Open"});
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(Application->Hint(), "Opens the selected file");
  // The application object outlives this test, so its hint is put back to empty.
  Application->SetHint("");

  clicks_.clear();
  step = 0;
  onIdle_ = [&]() {
    // The point (20, 20) lies above and to the left of the menu opened at (120, 90).
    if (step++ == 0) win::InjectClick(20, 20);
  };
  menu_->Popup(120, 90);
  Pump();
  EXPECT_TRUE(clicks_.empty());

  // A click on a disabled item leaves the menu open.
  step = 0;
  // The second step can run only if the menu loop is still going after the click on Disabled;
  // Escape then ends it.
  onIdle_ = [&]() {
    if (step == 0) {
      const win::RECT r = ItemOnScreen(2);
      win::InjectClick(r.left + 5, r.top + 3);
    } else if (step == 1) {
      EXPECT_NE(OpenMenuWindow(), nullptr);
      win::InjectKeyPress(win::VK_ESCAPE);
    }
    ++step;
  };
  menu_->Popup(120, 90);
  Pump();
  EXPECT_TRUE(clicks_.empty());
}

// A press outside the open menu closes it; the second click of a double
// click whose first click opened the menu goes on to the window under the
// pointer as its double click (a caption icon's menu, whose double click
// closes the window).
TEST_F(MenuLoopTest, ADoubleClickWhoseFirstClickOpenedTheMenuReachesTheWindow) {
  auto* panel = new TPanel(form_);
  panel->SetParent(form_);
  panel->SetBounds(10, 10, 100, 60);
  int doubles = 0, ups = 0, step = 0;
  panel->OnDblClick = [&](TObject*) { ++doubles; };
  // The menu opens inside the handler of the first click's release, so its loop runs nested there
  // and the idle script injects the second click. The count keeps a later release from opening the
  // menu again.
  panel->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) {
    if (ups++ == 0) menu_->Popup(250, 200);
  };
  Pump();
  // Both clicks use the same point, as two presses pair into a double click only when they are
  // close together. It lies outside the menu at (250, 200).
  const TPoint at = panel->ClientToScreen(Point(50, 30));
  onIdle_ = [&]() {
    if (step++ == 0) win::InjectClick(at.x, at.y);
  };
  win::InjectClick(at.x, at.y);
  Pump();
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(clicks_.empty());

  // Any other press outside only ends the menu.
  int downs = 0;
  panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
  step = 0;
  // Here the menu is opened by a direct call and not by a click, so the press outside is used up
  // in closing it: the panel gets neither a mouse down nor a second double click.
  menu_->Popup(250, 200);
  Pump();
  onIdle_ = nullptr;
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(doubles, 1);
}

TEST_F(MenuLoopTest, ContextMenuOfAControlAndItsPicture) {
  auto* panel = new TCustomControl(form_);
  panel->SetParent(form_);
  panel->SetBounds(20, 20, 200, 150);
  panel->SetPopupMenu(menu_);
  const std::string png = ::testing::TempDir() + "forms_popup_menu.png";
  bool saved = false;
  win::COLORREF selectedPixel = 0, menuPixel = 0;
  int step = 0;
  onIdle_ = [&]() {
    if (step == 0) {
      win::InjectKeyPress('L');  // opens the submenu with its first item selected
    } else if (step == 1) {
      // English is the selected item of the open submenu, and two pixels in from its corner there
      // is background, not text. The other sample, four pixels in from the window's lower left
      // corner, is just inside the frame, on the unselected Deutsch.
      const win::RECT r = ItemOnScreen(0);
      selectedPixel = win::GetScreenPixel(r.left + 2, r.top + 2);
      win::RECT w;
      win::GetWindowRect(OpenMenuWindow(), &w);
      menuPixel = win::GetScreenPixel(w.left + 4, w.bottom - 4);
      saved = win::SaveScreenPng(png);
      // Two levels are open, and one Escape closes one level.
      win::InjectKeyPress(win::VK_ESCAPE);
      win::InjectKeyPress(win::VK_ESCAPE);
    }
    ++step;
  };
  const win::POINT at = panel->ClientToScreen(Point(30, 40));
  // The message carries the window and a screen position, as Windows sends it. The menu runs
  // inside this call, so the script has finished when it returns.
  win::SendMessageA(panel->Handle(), win::WM_CONTEXTMENU, reinterpret_cast<win::WPARAM>(panel->Handle()),
                    win::MAKELPARAM(static_cast<win::WORD>(at.x), static_cast<win::WORD>(at.y)));
  EXPECT_EQ(menu_->PopupComponent(), panel);
  EXPECT_TRUE(saved) << png;
  EXPECT_EQ(selectedPixel, ColorToRGB(clHighlight));
  EXPECT_EQ(menuPixel, ColorToRGB(clMenu));
  std::printf("popup menu picture: %s\n", png.c_str());
}

TEST_F(MenuLoopTest, RightClickOpensTheControlsPopupMenu) {
  auto* panel = new TCustomControl(form_);
  panel->SetParent(form_);
  panel->SetBounds(20, 20, 200, 150);
  panel->SetPopupMenu(menu_);
  win::RECT placed{};
  int step = 0;
  // The step count doubles as proof that a menu opened: it stays 0 after the left click, becomes 1
  // after the right click, and stays 1 once AutoPopup is off.
  onIdle_ = [&]() {
    if (step++ != 0) return;
    win::GetWindowRect(OpenMenuWindow(), &placed);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  Click(panel, 30, 40);
  EXPECT_EQ(step, 0) << "a left click shows no menu";
  const win::POINT at = At(panel, 30, 40);
  win::InjectClick(at.x, at.y, 1);
  Pump();
  EXPECT_EQ(step, 1);
  EXPECT_EQ(placed.left, at.x);
  EXPECT_EQ(placed.top, at.y);
  EXPECT_EQ(menu_->PopupComponent(), panel);

  // AutoPopup off leaves the right click to the program.
  menu_->SetAutoPopup(false);
  win::InjectClick(at.x, at.y, 1);
  Pump();
  EXPECT_EQ(step, 1);
}

TEST_F(MenuLoopTest, StaysOnTheWorkAreaAndShowsImages) {
  TImageList images(nullptr, 16, 16);
  TBitmap red;
  red.SetPixelFormat(pf24bit);
  red.SetSize(16, 16);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(Rect(0, 0, 16, 16));
  images.Add(&red, nullptr);
  ASSERT_EQ(images.Count(), 1);
  menu_->SetImages(&images);
  menu_->Items()->Items(0)->SetImageIndex(0);

  win::RECT work;
  win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &work, 0);
  win::RECT placed{};
  win::COLORREF imagePixel = 0;
  int step = 0;
  onIdle_ = [&]() {
    if (step++ != 0) return;
    win::GetWindowRect(OpenMenuWindow(), &placed);
    const win::RECT item = ItemOnScreen(0);
    // Nine pixels in at mid height falls inside the 16 pixel image.
    imagePixel = win::GetScreenPixel(item.left + 9, (item.top + item.bottom) / 2);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  menu_->Popup(work.right - 5, work.bottom - 5);
  EXPECT_LE(placed.right, work.right);
  EXPECT_LE(placed.bottom, work.bottom);
  // Flipped to the other side of the point both ways: opened from a button
  // near the bottom, the menu goes up from it instead of over it.
  EXPECT_EQ(placed.right, work.right - 5);
  EXPECT_EQ(placed.bottom, work.bottom - 5);
  EXPECT_GT(placed.right - placed.left, 50);
  EXPECT_EQ(imagePixel, ColorToRGB(clRed));
}

TEST_F(MenuLoopTest, OwnerDrawMeasuresAndDraws) {
  menu_->SetOwnerDraw(true);
  TMenuItem* first = menu_->Items()->Items(0);
  first->OnMeasureItem = [](TObject*, TCanvas*, int& w, int& h) {
    w = 150;
    h = 40;
  };
  std::vector<TOwnerDrawState> states;
  first->OnAdvancedDrawItem = [&](TObject*, TCanvas* canvas, TRect r, TOwnerDrawState state) {
    states.push_back(state);
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(r);
  };
  win::RECT rect{};
  win::COLORREF pixel = 0;
  int step = 0;
  // The first idle sees the item drawn unselected, and Down then makes it draw again as selected.
  // That gives the two or more states checked below, the first without odSelected and the last
  // with it.
  onIdle_ = [&]() {
    if (step == 0) {
      rect = ItemOnScreen(0);
      win::InjectKeyPress(win::VK_DOWN);
    } else if (step == 1) {
      pixel = win::GetScreenPixel(rect.left + 10, rect.top + 10);
      win::InjectKeyPress(win::VK_ESCAPE);
    }
    ++step;
  };
  menu_->Popup(100, 100);
  EXPECT_EQ(rect.right - rect.left, 150);
  EXPECT_EQ(rect.bottom - rect.top, 40);
  EXPECT_EQ(pixel, ColorToRGB(clRed));
  ASSERT_GE(states.size(), 2u);
  EXPECT_FALSE(states.front().Contains(odSelected));
  EXPECT_TRUE(states.back().Contains(odSelected));
}

// A list in the class library's place: the menus made meanwhile join it,
// and the loop's messages and the chosen command reach its WndProc.
class RecordingList : public TPopupList {
public:
  std::vector<win::UINT> seen;
  int idles = 0;

protected:
  // The idle message is answered here and left out of the record. Other messages are recorded and
  // then passed on, since the base class has to turn WM_COMMAND into the item's click.
  void WndProc(TMessage& m) override {
    if (m.Msg == win::WM_ENTERIDLE) {
      // Choose the first item, then (a stuck script) leave.
      win::InjectKeyPress(++idles == 1 ? win::VK_DOWN : idles == 2 ? win::VK_RETURN : win::VK_ESCAPE);
      return;
    }
    seen.push_back(m.Msg);
    TPopupList::WndProc(m);
  }
};

TEST_F(FormsFixture, PopupListInPlaceHearsTheMenuLoop) {
  // The keys go to the focused window.
  TForm form(nullptr);
  form.SetBounds(40, 40, 200, 150);
  form.Show();
  form.SetFocus();
  Pump();
  RecordingList list;
  // The list must be in place before the menu is made, because a menu joins the current list when
  // it is constructed.
  SetPopupList(&list);
  std::vector<String> clicks;
  {
    TPopupMenu menu(nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), &menu);
    // The menu has no message window of its own but uses its list's, which is also what the
    // fixture's hook relies on.
    EXPECT_EQ(menu.WindowHandle(), list.Window());
    menu.Items()->Add(NewItem(nullptr, "Go", &clicks));
    menu.Popup(50, 50);
    Pump();
    EXPECT_EQ(clicks, std::vector<String>{"Go"});
    // Exactly one of each: the single Down gives the one selection and Enter the one command.
    auto has = [&](win::UINT msg) { return std::count(list.seen.begin(), list.seen.end(), msg) == 1; };
    EXPECT_TRUE(has(win::WM_ENTERMENULOOP));
    EXPECT_TRUE(has(win::WM_MENUSELECT));
    EXPECT_TRUE(has(win::WM_EXITMENULOOP));
    EXPECT_TRUE(has(win::WM_COMMAND));
  }
  EXPECT_EQ(list.Count(), 0);
  // The list is a local, so it must be withdrawn before it goes out of scope.
  SetPopupList(nullptr);
  EXPECT_NE(PopupList(), &list);
}

TEST_F(MenuLoopTest, BreaksStartColumnsAndTheTallestSetsTheHeight) {
  TPopupMenu columns(form_);
  struct Size {
    const char* caption;
    int width, height;
    TMenuBreak brk;
  } sizes[] = {{"A", 60, 20, mbNone},
               {"B", 80, 25, mbNone},
               {"C", 50, 30, mbBreak},
               {"D", 40, 10, mbNone},
               {"E", 30, 5, mbBreak}};
  for (const Size& z : sizes) {
    TMenuItem* item = NewItem(form_, z.caption);
    item->SetBreak(z.brk);
    // The size is captured by value, so the handler does not depend on the loop's reference.
    item->OnMeasureItem = [z](TObject*, TCanvas*, int& w, int& h) { w = z.width, h = z.height; };
    columns.Items()->Add(item);
  }
  std::vector<TRect> rects;
  win::RECT window{};
  win::POINT origin{0, 0};
  onIdle_ = [&]() {
    if (!rects.empty()) return;
    rects = OpenMenuItemRects();
    win::GetWindowRect(OpenMenuWindow(), &window);
    win::ClientToScreen(OpenMenuWindow(), &origin);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  columns.Popup(100, 100);
  // Each column as wide as its widest item, 4 pixels between columns.
  const std::vector<TRect> expected{Rect(0, 0, 80, 20), Rect(0, 20, 80, 45), Rect(84, 0, 134, 30),
                                    Rect(84, 30, 134, 40), Rect(138, 0, 168, 5)};
  // A and B share the first column: 80 wide, the larger of 60 and 80, and 20 + 25 = 45 high. C
  // starts the next at 80 + 4 = 84, 50 wide, with D below it from 30 to 40. E starts the third at
  // 134 + 4 = 138 and ends at 168. The tallest column, 45, sets the window's height, with 3 pixels
  // of frame on each side.
  EXPECT_EQ(rects, expected);
  // The 3-pixel frame lies outside the client area the items fill.
  EXPECT_EQ(origin.x - window.left, 3);
  EXPECT_EQ(origin.y - window.top, 3);
  EXPECT_EQ(window.right - window.left, 168 + 6);
  EXPECT_EQ(window.bottom - window.top, 45 + 6);
}

TEST_F(MenuLoopTest, AnItemsBitmapIsItsGlyph) {
  TBitmap green;
  green.SetPixelFormat(pf24bit);
  green.SetSize(12, 12);
  green.Canvas()->Brush()->SetColor(clLime);
  green.Canvas()->FillRect(Rect(0, 0, 12, 12));
  TMenuItem* open = menu_->Items()->Items(0);
  EXPECT_TRUE(open->Bitmap()->Empty());
  open->SetBitmap(&green);
  green.SetSize(1, 1);  // the item keeps its own copy
  ASSERT_EQ(open->Bitmap()->Width(), 12);
  win::COLORREF glyph = 0, text = 0;
  int step = 0;
  onIdle_ = [&]() {
    if (step++ != 0) return;
    const win::RECT item = ItemOnScreen(0);
    // The first sample falls in the glyph. The second is one row below the item's top edge, above
    // the letters, and shows that the glyph's colour does not spread into the caption's
    // background.
    glyph = win::GetScreenPixel(item.left + 9, (item.top + item.bottom) / 2);
    text = win::GetScreenPixel(item.left + 40, item.top + 1);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  menu_->Popup(100, 100);
  EXPECT_EQ(glyph, ColorToRGB(clLime));
  EXPECT_EQ(text, ColorToRGB(clMenu));
}

// A popup window taken over the way a program takes one over to paint its
// own frame: the previous procedure kept in the window's user data, the
// frame left alone by the platform.
win::LRESULT OwnFramePopupProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // Answering here keeps the message from the previous procedure, which would paint the standard
  // frame over the program's own.
  if (msg == win::WM_NCPAINT) return 1;
  auto previous = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  return win::CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

TEST_F(MenuLoopTest, AnOwnerDrawnItemReachesItsPopupWindowAndItsFrame) {
  menu_->SetOwnerDraw(true);
  TMenuItem* first = menu_->Items()->Items(0);
  std::vector<win::HWND> fromDc, ofItem;
  first->OnAdvancedDrawItem = [&](TObject*, TCanvas* canvas, TRect r, TOwnerDrawState) {
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(r);
    fromDc.push_back(win::WindowFromDC(canvas->Handle()));
    ofItem.push_back(OpenMenuWindowOf(first));
  };
  // An item that opens a level: its arrow comes over the program's drawing.
  TMenuItem* language = menu_->Items()->Items(3);
  ASSERT_GT(language->Count(), 0);
  language->OnAdvancedDrawItem = [](TObject*, TCanvas* canvas, TRect r, TOwnerDrawState) {
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(r);
  };
  win::COLORREF plainFrame = 0, ownFrame = 0, item = 0, arrow = 0, besideArrow = 0;
  win::HWND popup = nullptr;
  int step = 0;
  onIdle_ = [&]() {
    if (step++ != 0) return;
    popup = OpenMenuWindow();
    // Items shown: Open, -, Disabled, Language.
    const win::RECT lang = ItemOnScreen(3);
    const int cy = (lang.top + lang.bottom) / 2;
    // The arrow is sampled ten pixels from the right edge and the program's red thirty pixels from
    // it.
    arrow = win::GetScreenPixel(lang.right - 11 + 1, cy);
    besideArrow = win::GetScreenPixel(lang.right - 30, cy);
    win::RECT w;
    win::GetWindowRect(popup, &w);
    // Two pixels in is still the 3 pixel frame, while five pixels in from both edges is already
    // the first item. Both are read before the fill below covers the whole window.
    plainFrame = win::GetScreenPixel(w.left + 2, w.top + 10);
    item = win::GetScreenPixel(w.left + 5, w.top + 5);
    // Taken over: the frame painted through the window's DC stays, as the
    // platform no longer paints it when the frame is redrawn.
    win::SetWindowLongPtr(popup, win::GWLP_USERDATA, win::GetWindowLongPtr(popup, win::GWLP_WNDPROC));
    // The old procedure is already in the user data at this point; in the other order a message in
    // between would be sent on to whatever that slot held.
    win::SetWindowLongPtr(popup, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&OwnFramePopupProc));
    win::HDC dc = win::GetWindowDC(popup);
    win::RECT all{0, 0, w.right - w.left, w.bottom - w.top};
    win::FillRect(dc, &all, win::GetSysColorBrush(win::COLOR_HIGHLIGHT));
    win::ReleaseDC(popup, dc);
    // Asks for the frame to be painted at once, so the next line can read the result. The fill
    // colour is still there only if WM_NCPAINT was swallowed.
    win::RedrawWindow(popup, nullptr, nullptr, win::RDW_FRAME | win::RDW_INVALIDATE | win::RDW_UPDATENOW);
    ownFrame = win::GetScreenPixel(w.left + 2, w.top + 10);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  menu_->Popup(100, 100);
  ASSERT_FALSE(fromDc.empty());
  EXPECT_EQ(fromDc.front(), popup);
  EXPECT_EQ(ofItem.front(), popup);
  EXPECT_EQ(OpenMenuWindowOf(first), nullptr) << "closed";
  EXPECT_EQ(item, ColorToRGB(clRed));
  EXPECT_EQ(plainFrame, ColorToRGB(clMenu));
  EXPECT_EQ(ownFrame, ColorToRGB(clHighlight));
  EXPECT_EQ(arrow, ColorToRGB(clMenuText));
  EXPECT_EQ(besideArrow, ColorToRGB(clRed));
}

TEST_F(MenuLoopTest, OwnerDrawnItemWithoutEventsDrawsItsTexts) {
  menu_->SetOwnerDraw(true);
  TMenuItem* save = menu_->Items()->Items(4);
  ASSERT_EQ(save->Caption(), "&Save");
  const win::COLORREF menuColour = ColorToRGB(clMenu);
  // The start values lie outside any screen position, so the first pixel of ink replaces both. If
  // nothing is drawn, they remain and the checks below fail.
  int inkLeft = 1 << 30, inkRight = -1;
  win::RECT item{};
  int step = 0;
  onIdle_ = [&]() {
    if (step++ != 0) return;
    // Items shown: Open, -, Disabled, Language, Save.
    item = ItemOnScreen(4);
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = item.left; x < item.right; ++x)
        if (win::GetScreenPixel(x, y) != menuColour) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  menu_->Popup(100, 100);
  // The caption after the glyph column, the shortcut text ending ten
  // pixels before the edge.
  EXPECT_GT(inkLeft, item.left + 16);
  EXPECT_LT(inkLeft, item.left + 30);
  // The item's right edge is exclusive, so with a margin of ten the last column of ink is expected
  // at right - 11, give or take one pixel for the shape of the last letter.
  EXPECT_NEAR(inkRight, item.right - kMenuShortCutMargin - 1, 1);
}

}  // namespace
