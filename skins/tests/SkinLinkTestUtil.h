#pragma once
// Controls for the skin engine's tests that carry a skin link the way the
// skinned controls do (every message through the link first), and a
// record of the skin commands that reach them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "skins/kCommonData.h"
#include "skins/kSkinManager.h"
#include "skins/kWndUtils.h"

namespace skins::testutil {

struct SkinCmdRecord {
  std::string who;
  int command;
  win::LPARAM lParam;
  friend bool operator==(const SkinCmdRecord&, const SkinCmdRecord&) = default;
};

inline std::vector<SkinCmdRecord>& SkinCmdLog() {
  static std::vector<SkinCmdRecord> log;
  return log;
}

// The manager's news alone (new skin, removal, refresh, stop fading),
// without the queries the walk makes on its way.
inline std::vector<SkinCmdRecord> SkinNews() {
  std::vector<SkinCmdRecord> news;
  for (const SkinCmdRecord& r : SkinCmdLog())
    if (r.command == SMC_NEWSKIN || r.command == SMC_REMOVESKIN || r.command == SMC_REFRESH ||
        r.command == SMC_STOPFADE)
      news.push_back(r);
  return news;
}

inline void LogSkinCmd(const forms::TControl* who, const forms::TMessage& m) {
  if (m.Msg == SM_SKINCMD) SkinCmdLog().push_back({who->Name(), SkinCmdOf(m.WParam), m.LParam});
}

// A windowed control with a link.
class TSpyWinControl : public forms::TCustomControl {
public:
  TSpyWinControl(forms::TComponent* owner, int32_t kind = 51, bool cache = true)
      : forms::TCustomControl(owner), link(this, cache) {
    link.ControlKindCode = kind;
  }
  void WndProc(forms::TMessage& m) override {
    LogSkinCmd(this, m);
    if (link.HandleCommonMessage(m)) return;
    // A skinned container hands a manager's news on to what it holds.
    if (m.Msg == SM_SKINCMD && m.LParam != 0) BroadcastSkinCommand(this, m);
    forms::TCustomControl::WndProc(m);
  }
  TkCommonData link;
};

// A graphic control with a link.
class TSpyGraphicControl : public forms::TGraphicControl {
public:
  TSpyGraphicControl(forms::TComponent* owner, int32_t kind = 300) : forms::TGraphicControl(owner), link(this, false) {
    link.ControlKindCode = kind;
  }
  void WndProc(forms::TMessage& m) override {
    LogSkinCmd(this, m);
    if (link.HandleCommonMessage(m)) return;
    forms::TGraphicControl::WndProc(m);
  }
  TkCommonData link;
};

// A form that records the skin commands its window gets.
class TSpyForm : public forms::TForm {
public:
  explicit TSpyForm(forms::TComponent* owner) : forms::TForm(owner) {}
  void WndProc(forms::TMessage& m) override {
    LogSkinCmd(this, m);
    forms::TForm::WndProc(m);
  }
};

// Leaves no form, manager or logged command behind.
class SkinFormsFixture : public formstest::FormsFixture {
protected:
  void SetUp() override {
    formstest::FormsFixture::SetUp();
    SkinCmdLog().clear();
  }
  void TearDown() override {
    managers.clear();
    SkinCmdLog().clear();
    SkinChanging = false;
    // A control's answer leaves its cache in the shared reference; the
    // control is gone with the test.
    SharedBgCacheRef() = TBgCacheRef{};
    ParentBackColor = BorderBackColor = kSkinKeyColor;
    formstest::FormsFixture::TearDown();
  }
  TkSkinManager* NewManager() {
    managers.push_back(std::make_unique<TkSkinManager>(nullptr));
    return managers.back().get();
  }
  std::vector<std::unique_ptr<TkSkinManager>> managers;
};

}  // namespace skins::testutil
