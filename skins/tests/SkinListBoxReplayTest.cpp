// The skinned list box's message handling, replayed against golden logs:
// every message its procedure treats apart, sent to lists in each look and
// state they take (standard and skinned; stored and virtual rows; enabled,
// disabled, focused, scrolled, dragged automatically), each line with the
// list's state, the events it fired and hashes of its painting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "skins/kDrawnListBox.h"
#include "skins/kScrollBar.h"
#include "skins/tests/SkinReplayTestUtil.h"

using namespace skins;
using namespace skins::testutil;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace skin_list_box_replay_test {

// Takes one list per look through a fixed run of messages and logs a line for each, so changed
// behaviour shows as a changed log. A ListLook says how many rows List puts into a newly shown
// form and how to bring the list into its state; Cases then builds the run for that list and View
// supplies the state printed with each message. The handlers List installs write into events_,
// which View empties line by line. Each look is set up, pumped and has its events dropped before
// Replay starts, and Check comes once, after the last look.
class SkinListBoxReplay : public SkinReplayFixture {
protected:
  // A list of `rows` rows on a shown form with its events written down.
  TkListBox* List(const std::string& name, bool skinned, int rows) {
    form_ = NewForm();
    auto* l = new TkListBox(form_);
    l->SetParent(form_);
    l->Font()->SetName("DejaVu Sans");
    l->Font()->SetSize(9);
    l->SetBounds(10, 10, 160, 100);
    if (skinned) l->SkinData()->SetSkinSection("EDIT");
    for (int i = 0; i < rows; ++i) l->Items()->Add("row " + std::to_string(i));
    l->OnClick = [this](forms::TObject*) { events_.push_back("click"); };
    l->OnDblClick = [this](forms::TObject*) { events_.push_back("double click"); };
    l->OnVScroll = [this](forms::TObject*) { events_.push_back("scrolled"); };
    // A hash mark is taken by the handler, so the list never sees it.
    l->OnKeyPress = [this](forms::TObject*, char& key) {
      events_.push_back(std::string("key press ") + key);
      if (key == '#') key = 0;
    };
    l->OnKeyDown = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
      events_.push_back("key down " + std::to_string(key));
    };
    l->OnMouseDown = [this](forms::TObject*, forms::TMouseButton, forms::TShiftState, int x, int y) {
      events_.push_back("mouse down " + std::to_string(x) + "," + std::to_string(y));
    };
    l->OnStartDrag = [this](forms::TObject*) { events_.push_back("drag"); };
    form_->Show();
    Pump();
    replay_->Name(l->Handle(), name);
    return l;
  }
  // The stored rows' text comes from the list's data event.
  void MakeVirtual(TkListBox* l, int rows) {
    // The virtual style has to come first: SetCount raises an exception on a list that stores its
    // rows. OnData is in place before the count, so the rows have their text as soon as they
    // exist.
    l->SetStyle(lbVirtual);
    l->OnData = [](forms::TWinControl*, int32_t i, forms::String& s) { s = "virtual " + std::to_string(i); };
    l->SetCount(rows);
  }
  ReplayView View(TkListBox* l) {
    // The form goes into the closure by value, since form_ moves on to another form with the next
    // List call while this view stays tied to its own list.
    forms::TForm* f = form_;
    return ReplayView{[this, f, l](win::HWND) {
                        TkScrollBar* bar = l->VerticalSkinBar();
                        const std::string barState = bar ? "bar " + std::to_string(bar->Position()) + "/" +
                                                               std::to_string(bar->Max()) + " visible " +
                                                               std::to_string(bar->Visible())
                                                         : "no bar";
                        return "count " + std::to_string(l->Count()) + " index " + std::to_string(l->ItemIndex()) +
                               " top " + std::to_string(l->TopIndex()) + " row height " +
                               std::to_string(l->ItemHeight()) + " dragging " + std::to_string(l->Dragging()) +
                               " skinned " + std::to_string(l->SkinData()->IsSkinActive(true)) + " colour " +
                               std::to_string(l->Color()) + " font " + std::to_string(l->Font()->Color()) + " " +
                               barState + " " + LinkState(l->SkinData()) + " " + TakeEvents() + " " + ScreenHash(f, l);
                      },
                      nullptr};
  }
  // Every message the procedure treats apart, in an order that reaches
  // each of its branches: the rows' text, the skin's commands, typing,
  // presses and moves (with the button held and not), painting, moving,
  // sizing and rows added and taken away; the skin goes last.
  std::vector<ReplayCase> Cases(TkListBox* l, TkSkinManager* manager) {
    // Measured once, before the first message is sent. Later cases scroll the list, yet their
    // points stay where row 1 was at the start; in an unscrolled list with 16-pixel rows that is y
    // = 16 + 3 = 19.
    const win::RECT row = [l] {
      const forms::TRect r = l->RowRect(1);
      return win::RECT{r.left, r.top, r.right, r.bottom};
    }();
    const ReplayArg inRow = ReplayArg::Point(row.left + 10, row.top + 3);
    // Scrolls by a message to the window and not through SetTopIndex, so the window stands at row
    // 2 when the message under test arrives and the log shows what the list and its bar make of
    // it.
    auto scrollWindowOnly = [](win::HWND h) { win::SendMessageA(h, win::LB_SETTOPINDEX, 2, 0); };
    // A drag under way takes no second press.
    auto endDrag = [l](win::HWND) {
      if (l->Dragging()) l->EndDrag(false);
    };
    auto suspend = [manager](win::HWND h) {
      win::SendMessageA(h, SM_SKINCMD, SkinCmdWParam(SMC_SETSUSPEND, 1), reinterpret_cast<win::LPARAM>(manager));
    };
    // One list takes the whole run, so each case starts from what the earlier ones left: a drag
    // begun by the press is ended before the double click, and LB_DELETESTRING at 0 follows the
    // insertion at 0. Row 99 lies past the longest list here, which has 40 rows, and -1 lies
    // before the first, so the text queries also meet bad indexes.
    return {
        {VORIX_NAMED(LB_GETTEXTLEN), 1},
        {VORIX_NAMED(LB_GETTEXT), 1, ReplayArg::Buffer(64)},
        {VORIX_NAMED(LB_GETTEXT), 99, ReplayArg::Buffer(64)},
        {VORIX_NAMED(LB_GETTEXTLEN), -1},
        Cmd(manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        AskedByCode(l, manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN", true, scrollWindowOnly),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN", false, scrollWindowOnly),
        Cmd(manager, SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        Cmd(manager, SMC_PARENTPAINTED, "SMC_PARENTPAINTED (suspended)", true, suspend),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH", true, scrollWindowOnly),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH", false),
        Cmd(manager, SMC_CACHESTALE, "SMC_CACHESTALE"),
        {VORIX_NAMED(WM_CHAR), 'r'},
        {VORIX_NAMED(WM_CHAR), '#'},
        {VORIX_NAMED(WM_CHAR), win::VK_BACK},
        {VORIX_NAMED(WM_SETFOCUS)},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER"},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE"},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, inRow},
        {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, inRow},
        {VORIX_NAMED(WM_MOUSEMOVE), win::MK_LBUTTON, inRow, scrollWindowOnly},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inRow},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), win::MK_LBUTTON, inRow, endDrag},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inRow},
        {VORIX_NAMED(WM_NCPAINT), 1},
        {VORIX_NAMED(WM_PRINT)},
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_MOVE), 0, static_cast<long long>(win::MAKELPARAM(12, 12)), Spoil},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_DOWN, 0x00500001},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_END, 0x004F0001},
        {VORIX_NAMED(WM_MOUSEWHEEL), static_cast<long long>(win::MAKEWPARAM(0, static_cast<win::WORD>(120))),
         ReplayArg::Point(20, 20)},
        {VORIX_NAMED(WM_SIZE), 0, static_cast<long long>(win::MAKELPARAM(156, 96))},
        {forms::CM_ENABLEDCHANGED, "CM_ENABLEDCHANGED", 0, 0, Spoil},
        {forms::CM_VISIBLECHANGED, "CM_VISIBLECHANGED", 1},
        {VORIX_NAMED(LB_ADDSTRING), 0, ReplayArg::Text("added")},
        {VORIX_NAMED(LB_INSERTSTRING), 0, ReplayArg::Text("inserted")},
        {VORIX_NAMED(LB_DELETESTRING), 0},
        {VORIX_NAMED(LB_SETCURSEL), 0},
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN", false),
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN"),
        {VORIX_NAMED(WM_PAINT)},
    };
  }
  void Replay(TkListBox* l, TkSkinManager* manager) {
    RunEach(l, Cases(l, manager), View(l));
    // The run may stop with a drag still open; ending it here keeps it from disturbing the next
    // list's presses.
    if (l->Dragging()) l->EndDrag(false);
  }

  forms::TForm* form_ = nullptr;
};

// The rows are there and the form is shown before set runs, so it can scroll, choose and focus. A
// virtual look asks for 0 rows and makes its own.
struct ListLook {
  const char* name;
  int rows;
  std::function<void(TkListBox*)> set;
};

// The looks both tables go through; the skinned one adds its own.
std::vector<ListLook> CommonLooks() {
  // A list 100 pixels high shows about six rows of 16 pixels. Five rows therefore fit without
  // scrolling, while 30 and 40 do not, and in the scrolled look row 12 is already in view from top
  // row 10, so choosing it leaves the top alone.
  return {
      {"list", 5, [](TkListBox*) {}},
      {"long list, scrolled, a row chosen", 40,
       [](TkListBox* l) {
         l->SetTopIndex(10);
         l->SetItemIndex(12);
       }},
      {"disabled", 5, [](TkListBox* l) { l->SetEnabled(false); }},
      {"focused, several rows selectable", 30,
       [](TkListBox* l) {
         // Changing the selection mode makes the window again, so it comes before the focus is
         // given.
         l->SetMultiSelect(true);
         l->SetFocus();
       }},
      {"dragged automatically", 5, [](TkListBox* l) { l->SetDragMode(forms::dmAutomatic); }},
  };
}

TEST_F(SkinListBoxReplay, TheStandardListInEachState) {
  // A global manager left standing could skin these lists and fill the standard log with skinned
  // output.
  ASSERT_EQ(GlobalSkinManager, nullptr);
  Open("list-box-standard.replay");
  std::vector<ListLook> looks = CommonLooks();
  looks.push_back({"virtual rows", 0, [this](TkListBox* l) { MakeVirtual(l, 20); }});
  for (const ListLook& look : looks) {
    replay_->Heading(look.name);
    TkListBox* l = List(look.name, false, look.rows);
    look.set(l);
    Pump();
    // Setting the look can fire handlers too, so their events are dropped and the first line holds
    // only what its own message caused.
    TakeEvents();
    Replay(l, nullptr);
  }
  replay_->Check();
}

TEST_F(SkinListBoxReplay, TheSkinnedListInEachLookAndState) {
  TkSkinManager* manager = LoadSkin();
  Open("list-box-skinned.replay");
  std::vector<ListLook> looks = CommonLooks();
  looks.push_back({"virtual rows, scrolled", 0, [this](TkListBox* l) {
                     MakeVirtual(l, 30);
                     l->SetTopIndex(4);
                   }});
  for (const ListLook& look : looks) {
    replay_->Heading(look.name);
    TkListBox* l = List(look.name, true, look.rows);
    ASSERT_TRUE(l->SkinData()->IsSkinActive(true)) << look.name;
    look.set(l);
    Pump();
    TakeEvents();
    Replay(l, manager);
  }
  replay_->Check();
}

}  // namespace skin_list_box_replay_test
