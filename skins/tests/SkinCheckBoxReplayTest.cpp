// The skinned check box's message handling, replayed against golden logs:
// every message its procedure treats apart, sent to boxes in each look and
// state it takes (standard and skinned; writable, read-only and disabled;
// the skin's glyph, its own bitmaps, an image list), each line with the
// box's state, the events it fired and a hash of its painting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "platform/forms/tests/MessageReplay.h"
#include "skins/kCheckBox.h"
#include "skins/kSkinManager.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;
using formstest::MessageReplay;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace skin_check_box_replay_test {

class SkinCheckBoxReplay : public SkinButtonsFixture {
protected:
  void Open(const char* golden) {
    replay_ = std::make_unique<MessageReplay>(std::string(VORIX_SOURCE_DIR) + "/skins/tests/data/" + golden);
  }
  // A box on a shown form with every event written down.
  TkCheckBox* Box(const std::string& name, bool skinned) {
    forms::TForm* f = NewForm();
    auto* c = Place<TkCheckBox>(f, 10, 10, 140, 20, "Fixed rate");
    if (skinned) c->SkinData()->SetSkinSection("BUTTON");
    c->OnClick = [this](forms::TObject*) { events_.push_back("click"); };
    c->OnDblClick = [this](forms::TObject*) { events_.push_back("double click"); };
    c->OnKeyDown = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
      events_.push_back("key down " + std::to_string(key));
    };
    c->OnKeyUp = [this](forms::TObject*, uint16_t& key, forms::TShiftState) {
      events_.push_back("key up " + std::to_string(key));
    };
    c->OnMouseDown = [this](forms::TObject*, forms::TMouseButton, forms::TShiftState, int x, int y) {
      events_.push_back("mouse down " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnMouseUp = [this](forms::TObject*, forms::TMouseButton, forms::TShiftState, int x, int y) {
      events_.push_back("mouse up " + std::to_string(x) + "," + std::to_string(y));
    };
    f->Show();
    Pump();
    replay_->Name(c->Handle(), name);
    return c;
  }
  ReplayView View(TkCheckBox* c) {
    return ReplayView{[this, c](win::HWND) {
                        TkCommonData* link = c->SkinData();
                        std::string events;
                        for (const std::string& e : events_) events += (events.empty() ? "" : ", ") + e;
                        events_.clear();
                        return "state " + std::to_string(c->State()) + " pressed " + std::to_string(c->Pressed()) +
                               " focused " + std::to_string(c->Focused()) + " skinned " + std::to_string(c->Skinned()) +
                               " size " + std::to_string(c->Width()) + "x" + std::to_string(c->Height()) + " over " +
                               std::to_string(link->MouseOverMark) + " focus mark " + std::to_string(link->FocusMark) +
                               " stale " + std::to_string(link->CacheStale) + " suspended " +
                               std::to_string(link->UpdateLock) + " events [" + events + "]";
                      },
                      nullptr};
  }
  // Every message the procedure treats apart, in an order that reaches
  // each of its branches: focus and hover, presses by mouse and space (a
  // press holds the box while the button's own state changes arrive),
  // painting, the control notifications and the skin's commands.
  std::vector<ReplayCase> Cases(TkCheckBox* c, TkSkinManager* manager) {
    const auto managerArg = ReplayArg::Named(reinterpret_cast<long long>(manager), "manager");
    auto cmd = [&](int command, const char* name, int argument = 0, bool toManager = false) {
      return ReplayCase(SM_SKINCMD, std::string("SM_SKINCMD ") + name,
                        static_cast<long long>(SkinCmdWParam(command, argument)), toManager ? managerArg : 0);
    };
    return {
        {VORIX_NAMED(WM_SETFOCUS)},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {forms::CM_ENTER, "CM_ENTER"},
        {forms::CM_EXIT, "CM_EXIT"},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER"},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER"},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE"},
        {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, ReplayArg::Point(5, 6)},
        {VORIX_NAMED(BM_SETSTATE), 1, 0},
        {VORIX_NAMED(BM_SETCHECK), 1, 0},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(5, 6)},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), win::MK_LBUTTON, ReplayArg::Point(5, 6)},
        {VORIX_NAMED(WM_LBUTTONUP), 0, ReplayArg::Point(5, 6)},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_SPACE, 0x00390001},
        {VORIX_NAMED(BM_SETCHECK), 0, 0},
        {VORIX_NAMED(WM_KEYUP), win::VK_SPACE, static_cast<long long>(0xC0390001)},
        {VORIX_NAMED(WM_KEYDOWN), 'A', 0x001E0001},
        {VORIX_NAMED(WM_KEYUP), 'A', static_cast<long long>(0xC01E0001)},
        {VORIX_NAMED(BM_SETCHECK), 0, 0},
        {VORIX_NAMED(BM_SETSTATE), 0, 0},
        {VORIX_NAMED(BM_GETCHECK)},
        {VORIX_NAMED(WM_ENABLE), 1, 0},
        {VORIX_NAMED(WM_NCPAINT), 1, 0},
        {VORIX_NAMED(WM_ERASEBKGND)},
        {VORIX_NAMED(WM_PAINT)},
        {forms::CM_ENABLEDCHANGED, "CM_ENABLEDCHANGED"},
        {forms::CM_TEXTCHANGED, "CM_TEXTCHANGED"},
        {forms::CM_CHANGED, "CM_CHANGED"},
        {VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("A much longer caption")},
        {VORIX_NAMED(WM_GETDLGCODE)},
        cmd(SMC_ISSKINNED, "SMC_ISSKINNED"),
        cmd(SMC_STOPFADE, "SMC_STOPFADE"),
        cmd(SMC_FADESTEP, "SMC_FADESTEP"),
        cmd(SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        cmd(SMC_SETSUSPEND, "SMC_SETSUSPEND", 1),
        cmd(SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        cmd(SMC_SETOUTSIDEPARENT, "SMC_SETOUTSIDEPARENT"),
        cmd(SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        cmd(SMC_REFRESH, "SMC_REFRESH", 0, true),
        cmd(SMC_REFRESH, "SMC_REFRESH (another manager)"),
        ReplayCase(win::WM_NULL, "checked by code", 0, 0, [c](win::HWND) { c->SetChecked(true); }),
        cmd(SMC_REMOVESKIN, "SMC_REMOVESKIN", 0, true),
        {VORIX_NAMED(WM_PAINT)},
    };
  }
  void Replay(TkCheckBox* c, TkSkinManager* manager) { replay_->Run(c->Handle(), Cases(c, manager), View(c)); }

  std::unique_ptr<MessageReplay> replay_;
  std::vector<std::string> events_;
};

TEST_F(SkinCheckBoxReplay, TheStandardBoxWritableAndReadOnly) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  Open("check-box-standard.replay");
  for (bool readOnly : {false, true}) {
    const std::string name = readOnly ? "read-only box" : "box";
    replay_->Heading(name);
    TkCheckBox* c = Box(name, false);
    c->SetReadOnly(readOnly);
    Replay(c, nullptr);
  }
  replay_->Check();
}

TEST_F(SkinCheckBoxReplay, TheSkinnedBoxInEachLookAndState) {
  TkSkinManager* manager = LoadSkin();
  Open("check-box-skinned.replay");
  auto frames = ThreeFrames();
  forms::TImageList list(nullptr, 30, 20);
  list.Add(frames.get(), nullptr);
  struct Look {
    const char* name;
    std::function<void(TkCheckBox*)> set;
  };
  const Look looks[] = {
      {"skin glyph", [](TkCheckBox*) {}},
      {"read-only", [](TkCheckBox* c) { c->SetReadOnly(true); }},
      {"disabled", [](TkCheckBox* c) { c->SetEnabled(false); }},
      {"own bitmaps, caption on the left, no focus frame",
       [&](TkCheckBox* c) {
         c->SetGlyphChecked(frames.get());
         c->SetGlyphUnChecked(frames.get());
         c->SetAlignment(forms::taLeftJustify);
         c->SetShowFocus(false);
       }},
      {"image list, grayed, fixed size",
       [&](TkCheckBox* c) {
         c->SetImages(&list);
         c->SetAllowGrayed(true);
         c->SetState(forms::cbGrayed);
         c->SetAutoSize(false);
       }},
  };
  for (const Look& look : looks) {
    replay_->Heading(look.name);
    TkCheckBox* c = Box(look.name, true);
    ASSERT_TRUE(c->Skinned()) << look.name;
    look.set(c);
    Pump();
    Replay(c, manager);
    c->SetImages(nullptr);
  }
  replay_->Check();
}

}  // namespace skin_check_box_replay_test
