// Every message the "COMBOBOX" class handles, in its three kinds (simple,
// drop-down, drop-down list), replayed against a golden log: answers, text,
// items and selection, the drop state, capture and focus, the painting of
// the combo, its edit and its list, and the notifications its parent hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/forms/tests/MessageReplay.h"
#include "platform/win/Api.h"

using namespace win;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace {

// Shared by window creation, the WM_SIZE case and the mouse positions in Cases(), so a new width
// moves all of them together: at 150 the button point is x = 146 and the point outside the combo
// is x = 190.
constexpr int kWidth = 150;

// One row is one full run of the replay. The name serves as the log heading and as the failure
// message, the style is ORed onto the styles common to all kinds, and the height feeds both the
// window and the row positions in Cases().
struct ComboKind {
  const char* name;
  DWORD style;
  int height;
};

// The rows run in this order into a single log, so adding, moving or renaming one changes what is
// compared with the recording.
constexpr ComboKind kKinds[] = {
    {"simple", CBS_SIMPLE, 120},
    {"drop-down", CBS_DROPDOWN, 24},
    {"drop-down list", CBS_DROPDOWNLIST, 24},
    {"sorted drop-down list", CBS_DROPDOWNLIST | CBS_SORT, 24},
    {"owner-drawn drop-down list", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 24},
};

class ComboReplayTest : public formstest::ReplayFixture {
protected:
  // The path is built by joining adjacent string literals, so VORIX_TEST_DATA has to expand to a
  // literal and not to a variable.
  ComboReplayTest() : ReplayFixture(VORIX_TEST_DATA "/combo-box.replay") {}
  void SetUp() override {
    ReplayFixture::SetUp();
    // The test creates its windows by the class name "COMBOBOX", so the class has to be registered
    // before the test body runs.
    forms::RegisterStdControlClasses();
    // Combo notifications reach the parent as WM_COMMAND with the code in the high word of wParam;
    // these names let the log show them as symbols.
    parent->NameCodes(WM_COMMAND, {{VORIX_NAMED(CBN_SELCHANGE)},
                                   {VORIX_NAMED(CBN_DBLCLK)},
                                   {VORIX_NAMED(CBN_SETFOCUS)},
                                   {VORIX_NAMED(CBN_KILLFOCUS)},
                                   {VORIX_NAMED(CBN_EDITCHANGE)},
                                   {VORIX_NAMED(CBN_EDITUPDATE)},
                                   {VORIX_NAMED(CBN_DROPDOWN)},
                                   {VORIX_NAMED(CBN_CLOSEUP)},
                                   {VORIX_NAMED(CBN_SELENDOK)},
                                   {VORIX_NAMED(CBN_SELENDCANCEL)}});
  }

  // Items, selection, top row, drop state, and who holds capture and focus.
  std::string State(HWND h) const {
    std::string s = "items [";
    // An error answer of -1 is harmless here: the loop below does not run and the item list is
    // written empty.
    const auto count = static_cast<int>(SendMessageA(h, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // CB_GETLBTEXT takes no buffer size, so an item used in this replay must stay within 63
      // characters plus the terminator. Zeroing the buffer for each item keeps the text of one row
      // from showing up in the next if a call writes nothing.
      char buf[64] = {};
      SendMessageA(h, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      s += (i ? "," : "") + std::string(buf);
    }
    // With nothing selected the answer is CB_ERR, which is logged as "sel -1".
    s += "] sel " + std::to_string(SendMessageA(h, CB_GETCURSEL, 0, 0));
    s += " top " + std::to_string(SendMessageA(h, CB_GETTOPINDEX, 0, 0));
    s += " dropped " + std::to_string(SendMessageA(h, CB_GETDROPPEDSTATE, 0, 0));
    // Visibility is asked of the list window itself, next to the drop state the combo reports, so
    // the log shows it if the two disagree.
    s += " list " + std::string(IsWindowVisible(forms::ComboListWindow(h)) ? "shown" : "hidden");
    s += " capture " + replay.NameOf(GetCapture()) + " focus " + replay.NameOf(GetFocus());
    return s;
  }

  ReplayView View() const {
    ReplayView v;
    // The lambda holds the fixture's this pointer, so the view must not be used after the fixture
    // is gone.
    v.state = [this](HWND h) { return State(h); };
    v.painted = [](HWND h) {
      std::vector<std::pair<std::string, HWND>> out{{"combo", h}, {"list", forms::ComboListWindow(h)}};
      // A drop-down list kind has no edit window, so its paint record holds two windows where the
      // simple and drop-down kinds have three.
      if (HWND edit = forms::ComboEditWindow(h)) out.emplace_back("edit", edit);
      return out;
    };
    return v;
  }

  // The whole replay for one kind; `h` has just been made.
  std::vector<ReplayCase> Cases(HWND h, const ComboKind& kind) const {
    // Both handles are read once, while the cases are being built, and are then fixed in the
    // arguments below. The edit handle is null for the drop-down list kinds.
    const HWND list = forms::ComboListWindow(h);
    const HWND edit = forms::ComboEditWindow(h);
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT));
    // A font handle can differ from run to run, so the expected one is logged as words and only
    // another answer, such as 0 for no font, as a number.
    auto showFont = [font](LRESULT r) {
      return r == static_cast<LRESULT>(font) ? std::string("the font set") : std::to_string(r);
    };
    // The three window handles are logged by name for the same reason: raw values would not match
    // a recording.
    auto showInfo = [this](const COMBOBOXINFO& i) {
      return "item " + formstest::ShowRect(i.rcItem) + " button " + formstest::ShowRect(i.rcButton) + " state " +
             std::to_string(i.stateButton) + " combo " + replay.NameOf(i.hwndCombo) + " edit " +
             replay.NameOf(i.hwndItem) + " list " + replay.NameOf(i.hwndList);
    };
    auto showDword = [](const DWORD& d) { return std::to_string(d); };
    // Used as the preparation step of cases that need an open list, so that they do not depend on
    // whether the case before left it open.
    auto drop = [](HWND c) { SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0); };
    // Rows of the dropped list, in the combo's client coordinates (the
    // list opens under the combo, one pixel of border first).
    const int row = static_cast<int>(SendMessageA(h, CB_GETITEMHEIGHT, 0, 0));
    // Gives the middle of a row, away from its edges. With a height of 24 and rows of 16, rowY(2)
    // is 24 + 1 + 32 + 8 = 65. The row height is measured before the first case is sent, so the
    // later WM_SETFONT and CB_SETITEMHEIGHT cases do not move these points.
    auto rowY = [&](int i) { return kind.height + 1 + row * i + row / 2; };
    // The first x lies 4 pixels from the right edge, for the drop button; the second lies near the
    // left, over the text part.
    const int button = kWidth - 4, face = 20;
    // The order is part of the test: each case acts on the items, selection, focus and drop state
    // left by those before it, so an insertion in the middle can change many later log entries.
    // WM_CLOSE has to stay last, because it can destroy the window the other cases need.
    return {
        {VORIX_NAMED(WM_GETDLGCODE)},
        {VORIX_NAMED(CB_GETCOUNT)},
        {VORIX_NAMED(CB_ADDSTRING), 0, ReplayArg::Text("pear")},
        {VORIX_NAMED(CB_ADDSTRING), 0, ReplayArg::Text("apple")},
        {VORIX_NAMED(CB_ADDSTRING), 0, ReplayArg::Text("fig")},
        {VORIX_NAMED(CB_INSERTSTRING), 1, ReplayArg::Text("kiwi")},
        {VORIX_NAMED(CB_INSERTSTRING), 99, ReplayArg::Text("beyond")},
        {VORIX_NAMED(CB_GETLBTEXT), 1, ReplayArg::Buffer(32)},
        {VORIX_NAMED(CB_GETLBTEXTLEN), 2},
        {VORIX_NAMED(CB_GETLBTEXTLEN), 9},
        {VORIX_NAMED(CB_SETITEMDATA), 2, 77},
        {VORIX_NAMED(CB_GETITEMDATA), 2},
        {VORIX_NAMED(CB_GETITEMDATA), 9},
        {VORIX_NAMED(CB_FINDSTRING), -1, ReplayArg::Text("ki")},
        {VORIX_NAMED(CB_FINDSTRINGEXACT), -1, ReplayArg::Text("FIG")},
        {VORIX_NAMED(CB_FINDSTRINGEXACT), -1, ReplayArg::Text("none")},
        {VORIX_NAMED(CB_SETCURSEL), 2},
        {VORIX_NAMED(CB_GETCURSEL)},
        {VORIX_NAMED(CB_SETCURSEL), 9},
        {VORIX_NAMED(CB_SELECTSTRING), -1, ReplayArg::Text("pe")},
        {VORIX_NAMED(CB_SELECTSTRING), -1, ReplayArg::Text("zzz")},
        {VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("apple")},
        {VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("nothing")},
        {VORIX_NAMED(WM_GETTEXT), 64, ReplayArg::Buffer(64)},
        {VORIX_NAMED(WM_GETTEXTLENGTH)},
        {VORIX_NAMED(CB_LIMITTEXT), 5},
        {VORIX_NAMED(CB_SETEDITSEL), 0, ReplayArg::Point(1, 3)},
        {VORIX_NAMED(CB_GETEDITSEL), ReplayArg::Out<DWORD>(99, showDword), ReplayArg::Out<DWORD>(99, showDword)},
        {VORIX_NAMED(CB_SETDROPPEDWIDTH), 200},
        {VORIX_NAMED(CB_GETDROPPEDWIDTH)},
        {VORIX_NAMED(CB_SETDROPPEDWIDTH), 0},
        {VORIX_NAMED(CB_GETITEMHEIGHT), 0},
        {VORIX_NAMED(CB_GETITEMHEIGHT), -1},
        {VORIX_NAMED(CB_GETTOPINDEX)},
        {VORIX_NAMED(CB_SETTOPINDEX), 1},
        {VORIX_NAMED(CB_SETTOPINDEX), 0},
        {VORIX_NAMED(CB_GETCOMBOBOXINFO), 0, ReplayArg::Out<COMBOBOXINFO>({}, showInfo)},
        {VORIX_NAMED(CB_GETCOMBOBOXINFO), 0, 0},
        {VORIX_NAMED(CB_GETDROPPEDCONTROLRECT), 0, ReplayArg::Rect()},
        {VORIX_NAMED(CB_GETDROPPEDCONTROLRECT), 0, 0},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, showFont},
        {VORIX_NAMED(WM_SETFONT), ReplayArg::Named(static_cast<long long>(font), "font"), TRUE},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, showFont},
        {VORIX_NAMED(WM_SIZE), 0, ReplayArg::Point(kWidth, kind.height)},
        // Dropping, and every way the list closes.
        {VORIX_NAMED(CB_SHOWDROPDOWN), TRUE},
        {VORIX_NAMED(CB_GETDROPPEDSTATE)},
        {VORIX_NAMED(WM_GETDLGCODE)},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(face, rowY(2))},
        {VORIX_NAMED(WM_MOUSEWHEEL), MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), ReplayArg::Point(face, rowY(2))},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(face, rowY(3))},
        {VORIX_NAMED(WM_KEYDOWN), VK_DOWN, 0, drop},
        {VORIX_NAMED(WM_KEYDOWN), VK_RETURN},
        {VORIX_NAMED(WM_KEYDOWN), VK_UP, 0, drop},
        {VORIX_NAMED(WM_KEYDOWN), VK_ESCAPE},
        {VORIX_NAMED(WM_KEYDOWN), VK_F4},
        {VORIX_NAMED(WM_KEYDOWN), VK_HOME},
        {VORIX_NAMED(WM_KEYDOWN), VK_F4},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(kWidth + 40, 5), drop},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(face, rowY(1)), drop},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(face, rowY(1))},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), MK_LBUTTON, ReplayArg::Point(face, rowY(0)), drop},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(face, rowY(0))},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, ReplayArg::Window(list), drop},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
        {VORIX_NAMED(WM_KILLFOCUS), 0, 0, drop},
        {VORIX_NAMED(CB_SHOWDROPDOWN), FALSE, 0, drop},
        {VORIX_NAMED(CB_SHOWDROPDOWN), FALSE},
        // The combo itself under the pointer, closed.
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(face, 5)},
        {VORIX_NAMED(CB_SHOWDROPDOWN), FALSE},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(button, 5)},
        {VORIX_NAMED(CB_SHOWDROPDOWN), FALSE},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), MK_LBUTTON, ReplayArg::Point(button, 5)},
        {VORIX_NAMED(CB_SHOWDROPDOWN), FALSE},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, ReplayArg::Point(face, 5)},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(face, 5)},
        {VORIX_NAMED(WM_MOUSEWHEEL), MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), ReplayArg::Point(face, 5)},
        // Keys and characters on the closed combo.
        {VORIX_NAMED(WM_KEYDOWN), VK_DOWN},
        {VORIX_NAMED(WM_KEYDOWN), VK_UP},
        {VORIX_NAMED(WM_KEYDOWN), VK_END},
        {VORIX_NAMED(WM_KEYDOWN), VK_HOME},
        {VORIX_NAMED(WM_KEYDOWN), VK_NEXT},
        {VORIX_NAMED(WM_KEYDOWN), VK_PRIOR},
        {VORIX_NAMED(WM_KEYDOWN), VK_HOME},
        {VORIX_NAMED(WM_KEYDOWN), VK_RETURN},
        {VORIX_NAMED(WM_KEYDOWN), 'A'},
        {VORIX_NAMED(WM_CHAR), 'f'},
        {VORIX_NAMED(WM_CHAR), 0x08},
        // What the combo's children tell it.
        {VORIX_NAMED(WM_COMMAND), MAKEWPARAM(0, LBN_SELCHANGE), ReplayArg::Window(list),
         [](HWND c) { SendMessageA(forms::ComboListWindow(c), LB_SETCURSEL, 0, 0); }},
        {VORIX_NAMED(WM_COMMAND), MAKEWPARAM(0, LBN_DBLCLK), ReplayArg::Window(list)},
        {VORIX_NAMED(WM_COMMAND), MAKEWPARAM(1001, EN_CHANGE), ReplayArg::Window(edit)},
        {VORIX_NAMED(WM_COMMAND), MAKEWPARAM(1001, EN_UPDATE), ReplayArg::Window(edit)},
        {VORIX_NAMED(WM_GETTEXTLENGTH), 0, 0,
         [](HWND c) {
           // The character goes straight to the edit and is handled before the length is asked, so
           // the answer reflects it. Kinds without an edit skip this and are simply asked for
           // their length.
           if (HWND e = forms::ComboEditWindow(c)) SendMessageA(e, WM_CHAR, 'x', 0);
         }},
        // Focus, enabling, painting.
        {VORIX_NAMED(WM_SETFOCUS)},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {VORIX_NAMED(WM_ENABLE), FALSE, 0, [](HWND c) { EnableWindow(c, FALSE); }},
        {VORIX_NAMED(WM_ENABLE), TRUE, 0, [](HWND c) { EnableWindow(c, TRUE); }},
        {VORIX_NAMED(WM_ERASEBKGND)},
        {VORIX_NAMED(WM_PAINT)},
        // A list long enough to scroll: the wheel turns the open list.
        {VORIX_NAMED(CB_SHOWDROPDOWN), TRUE, 0,
         [](HWND c) {
           // Nine rows are added to those already there, before the list is dropped, so the wheel
           // and page keys that follow have something to scroll.
           for (const char* t : {"lime", "date", "yuzu", "sloe", "quince", "lemon", "cherry", "grape", "melon"})
             SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
         }},
        {VORIX_NAMED(WM_MOUSEWHEEL), MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), ReplayArg::Point(face, rowY(2))},
        {VORIX_NAMED(WM_MOUSEWHEEL), MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA)), ReplayArg::Point(face, rowY(2))},
        {VORIX_NAMED(WM_KEYDOWN), VK_NEXT},
        {VORIX_NAMED(WM_KEYDOWN), VK_ESCAPE},
        // Items going, and messages the class leaves to the default.
        {VORIX_NAMED(CB_SETITEMHEIGHT), 0, 18},
        {VORIX_NAMED(CB_SETITEMHEIGHT), -1, 0},
        {VORIX_NAMED(CB_DELETESTRING), 0},
        {VORIX_NAMED(CB_DELETESTRING), 50},
        {VORIX_NAMED(CB_RESETCONTENT)},
        {VORIX_NAMED(CB_GETEXTENDEDUI)},
        {VORIX_NAMED(WM_USER), 5, 6},
        {VORIX_NAMED(WM_CLOSE)},
    };
  }
};

TEST_F(ComboReplayTest, EveryHandledMessageInEachKindMatchesTheRecordedLog) {
  for (const ComboKind& kind : kKinds) {
    // CBS_HASSTRINGS matters for the owner-drawn kind: without it the combo would keep only item
    // data, and CB_GETLBTEXT could not return the text that State() logs. For a child window the
    // menu argument is the control id, here 7, which the parent receives with each notification.
    const HWND h = CreateWindowExA(
        WS_EX_CLIENTEDGE, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_HASSTRINGS | CBS_AUTOHSCROLL | kind.style, 10, 10,
        kWidth, kind.height, parent->Handle(), reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), nullptr, nullptr);
    // A failed creation ends the whole test here, so the remaining kinds and the final comparison
    // do not run.
    ASSERT_TRUE(h) << kind.name;
    // Taken before the replay because the combo may no longer exist afterwards to be asked for its
    // list.
    const HWND list = forms::ComboListWindow(h);
    // Names must be given before Run, since State() and the combo info formatter look windows up
    // by them. Reusing the same names for each kind keeps handles out of the log.
    replay.Name(h, "combo");
    replay.Name(list, "list");
    if (HWND edit = forms::ComboEditWindow(h)) replay.Name(edit, "edit");
    replay.Heading(kind.name);
    replay.Run(h, Cases(h, kind), View());
    // Records whether the list window went away along with the combo after the final WM_CLOSE.
    replay.Heading(std::string("its list after it closed: ") + (IsWindow(list) ? "still there" : "gone"));
    // Destroys the combo only if closing left it alive, so the next kind does not share the parent
    // with a leftover window at the same position.
    if (IsWindow(h)) DestroyWindow(h);
  }
  // Stays outside the loop because one recording covers all the kinds together.
  replay.Check();
}

}  // namespace
