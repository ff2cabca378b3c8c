// The skinned combo box's message handling, replayed against golden logs:
// every message its procedure treats apart, sent to boxes in each look and
// state they take (standard and skinned; editable, list only, read-only,
// disabled, focused, dropped down), each line with the box's state, the
// events it fired and hashes of its painting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "skins/kComboBox.h"
#include "skins/tests/SkinReplayTestUtil.h"

using namespace skins;
using namespace skins::testutil;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace skin_combo_box_replay_test {

class SkinComboBoxReplay : public SkinReplayFixture {
protected:
  TkComboBox* Box(const std::string& name, bool skinned, forms::TComboBoxStyle style) {
    form_ = NewForm();
    auto* c = new TkComboBox(form_);
    c->SetParent(form_);
    c->Font()->SetName("DejaVu Sans");
    c->Font()->SetSize(9);
    if (skinned) c->SkinData()->SetSkinSection("EDIT");
    c->SetStyle(style);
    c->SetBounds(10, 10, 180, 21);
    for (const char* s : {"Not Interlaced", "Deinterlace Normal", "Deinterlace Half Size"}) c->Items()->Add(s);
    c->SetItemIndex(0);
    c->OnChange = [this](forms::TObject*) { events_.push_back("change"); };
    c->OnSelect = [this](forms::TObject*) { events_.push_back("select"); };
    c->OnClick = [this](forms::TObject*) { events_.push_back("click"); };
    c->OnDblClick = [this](forms::TObject*) { events_.push_back("double click"); };
    c->OnDropDown = [this](forms::TObject*) { events_.push_back("drop down"); };
    c->OnCloseUp = [this](forms::TObject*) { events_.push_back("close up"); };
    c->OnKeyDown = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
      events_.push_back("key down " + std::to_string(key));
    };
    c->OnEnter = [this](forms::TObject*) { events_.push_back("enter"); };
    c->OnExit = [this](forms::TObject*) { events_.push_back("exit"); };
    other_ = Place<forms::TButton>(form_, 220, 10, 80, 24, "Other");
    form_->Show();
    Pump();
    replay_->Name(c->Handle(), name);
    return c;
  }
  ReplayView View(TkComboBox* c) {
    forms::TForm* f = form_;
    return ReplayView{[this, f, c](win::HWND) {
                        return "index " + std::to_string(c->ItemIndex()) + " dropped down " +
                               std::to_string(c->DroppedDown()) + " arrow down " + std::to_string(c->Dropped()) +
                               " focused " + std::to_string(c->Focused()) + " skinned " + std::to_string(c->Skinned()) +
                               " colour " + std::to_string(c->Color()) + " font " + std::to_string(c->Font()->Color()) +
                               " " + LinkState(c->SkinData()) + " " + TakeEvents() + " " + ScreenHash(f, c);
                      },
                      nullptr};
  }
  // Every message the procedure treats apart, in an order that reaches
  // each of its branches: the skin's commands, focus coming and going with
  // the list up and down, keys a read-only box refuses, presses, painting,
  // the list's notifications, hover and the changes that repaint the face;
  // the skin goes last.
  std::vector<ReplayCase> Cases(TkComboBox* c, TkSkinManager* manager) {
    const forms::TRect arrow = c->ButtonRect();
    const ReplayArg onArrow = ReplayArg::Point((arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2);
    auto drop = [c](win::HWND) { c->SetDroppedDown(true); };
    auto pointerOver = [c](win::HWND) { c->Perform(forms::CM_MOUSEENTER, 0, 0); };
    auto marked = [c](win::HWND) { c->SkinData()->FocusMark = true; };
    // Hover shows only on a box neither focused nor dropped down; and a
    // cache just made, so that what makes it stale shows.
    auto unfocused = [this, c](win::HWND) {
      c->SetDroppedDown(false);
      if (other_->CanFocus()) other_->SetFocus();
      c->SkinData()->CacheStale = false;
    };
    auto suspend = [manager](win::HWND h) {
      win::SendMessageA(h, SM_SKINCMD, SkinCmdWParam(SMC_SETSUSPEND, 1), reinterpret_cast<win::LPARAM>(manager));
    };
    const auto closeUp = static_cast<long long>(win::MAKEWPARAM(0, win::CBN_CLOSEUP));
    const auto dropDown = static_cast<long long>(win::MAKEWPARAM(0, win::CBN_DROPDOWN));
    return {
        Cmd(manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        AskedByCode(c, manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN"),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN", false),
        Cmd(manager, SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        Cmd(manager, SMC_PARENTPAINTED, "SMC_PARENTPAINTED (suspended)", true, suspend),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH"),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH", false),
        Cmd(manager, 14, "14"),
        Cmd(manager, 14, "14 (dropped)", true, drop),
        AskedByCode(c, manager, 14, "14 (dropped)"),
        Cmd(manager, SMC_CACHESTALE, "SMC_CACHESTALE"),
        {VORIX_NAMED(WM_SETFOCUS)},
        {win::WM_SETFOCUS, "WM_SETFOCUS (pointer over)", 0, 0, pointerOver},
        {forms::CM_ENTER, "CM_ENTER"},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {forms::CM_EXIT, "CM_EXIT"},
        {forms::CM_EXIT, "CM_EXIT (focus mark left from a skin)", 0, 0, marked},
        {VORIX_NAMED(WM_KILLFOCUS), 0, 0, drop},
        {forms::CM_EXIT, "CM_EXIT (dropped)", 0, 0, drop},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_DOWN, 0x00500001},
        {VORIX_NAMED(WM_KEYDOWN), 'D', 0x00200001},
        {VORIX_NAMED(WM_SYSKEYDOWN), win::VK_DOWN, 0x20500001},
        {forms::CN_KEYDOWN, "CN_KEYDOWN", win::VK_DOWN, 0x00500001},
        {VORIX_NAMED(WM_CHAR), 'D'},
        {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, onArrow},
        {VORIX_NAMED(WM_LBUTTONUP), 0, onArrow},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), win::MK_LBUTTON, ReplayArg::Point(10, 8)},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(10, 8)},
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_PAINT), 0, 0, drop},
        {VORIX_NAMED(WM_NCPAINT), 1},
        {VORIX_NAMED(WM_COMMAND)},
        {forms::CN_COMMAND, "CN_COMMAND CBN_DROPDOWN", dropDown},
        {forms::CN_COMMAND, "CN_COMMAND CBN_CLOSEUP", closeUp},
        {forms::CN_COMMAND, "CN_COMMAND CBN_CLOSEUP (dropped)", closeUp, 0, drop},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER"},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE"},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER (unfocused, closed, cache fresh)", 0, 0, unfocused},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE (unfocused, closed, cache fresh)", 0, 0, unfocused},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER (dropped)", 0, 0, drop},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE (dropped)"},
        {VORIX_NAMED(CB_SHOWDROPDOWN), 0},
        {VORIX_NAMED(WM_SETFONT)},
        {forms::CM_VISIBLECHANGED, "CM_VISIBLECHANGED", 1, 0, Spoil},
        {forms::CM_ENABLEDCHANGED, "CM_ENABLEDCHANGED"},
        {VORIX_NAMED(CB_SETCURSEL), 2},
        {VORIX_NAMED(WM_SIZE), 0, static_cast<long long>(win::MAKELPARAM(180, 21))},
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN", false),
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN"),
        {VORIX_NAMED(WM_PAINT)},
    };
  }
  void Replay(TkComboBox* c, TkSkinManager* manager) {
    RunEach(c, Cases(c, manager), View(c));
    if (c->DroppedDown()) c->SetDroppedDown(false);
    Pump();
  }

  forms::TForm* form_ = nullptr;
  forms::TButton* other_ = nullptr;
};

struct ComboLook {
  const char* name;
  forms::TComboBoxStyle style;
  std::function<void(TkComboBox*)> set;
};

const ComboLook kComboLooks[] = {
    {"editable", forms::csDropDown, [](TkComboBox*) {}},
    {"list only", forms::csDropDownList, [](TkComboBox*) {}},
    {"read-only list", forms::csDropDownList, [](TkComboBox* c) { c->SetReadOnly(true); }},
    {"read-only editable, focused", forms::csDropDown,
     [](TkComboBox* c) {
       c->SetReadOnly(true);
       c->SetFocus();
     }},
    {"disabled", forms::csDropDownList, [](TkComboBox* c) { c->SetEnabled(false); }},
    {"focused", forms::csDropDownList, [](TkComboBox* c) { c->SetFocus(); }},
    {"focused and dropped down", forms::csDropDown,
     [](TkComboBox* c) {
       c->SetFocus();
       c->SetDroppedDown(true);
     }},
};

TEST_F(SkinComboBoxReplay, TheStandardBoxInEachState) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  Open("combo-box-standard.replay");
  for (const ComboLook& look : kComboLooks) {
    replay_->Heading(look.name);
    TkComboBox* c = Box(look.name, false, look.style);
    look.set(c);
    Pump();
    TakeEvents();
    Replay(c, nullptr);
  }
  replay_->Check();
}

TEST_F(SkinComboBoxReplay, TheSkinnedBoxInEachLookAndState) {
  TkSkinManager* manager = LoadSkin();
  Open("combo-box-skinned.replay");
  for (const ComboLook& look : kComboLooks) {
    replay_->Heading(look.name);
    TkComboBox* c = Box(look.name, true, look.style);
    ASSERT_TRUE(c->Skinned()) << look.name;
    look.set(c);
    Pump();
    TakeEvents();
    Replay(c, manager);
  }
  replay_->Check();
}

}  // namespace skin_combo_box_replay_test
