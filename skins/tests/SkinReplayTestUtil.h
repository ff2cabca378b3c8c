#pragma once
// Shared by the replays of the skinned list box, combo box and scroll bar:
// a golden log under skins/tests/data, the events a control fired, the
// skin's commands as cases, and a hash of the control as its shown form
// holds it, frame included.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/tests/MessageReplay.h"
#include "platform/win/Api.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kSkinManager.h"
#include "skins/tests/SkinButtonsTestUtil.h"

namespace skins::testutil {

class SkinReplayFixture : public SkinButtonsFixture {
protected:
  void Open(const char* golden) {
    replay_ = std::make_unique<formstest::MessageReplay>(std::string(VORIX_SOURCE_DIR) + "/skins/tests/data/" + golden);
  }
  // A skin command; to the manager's controls when `toManager`, else
  // as if from another manager.
  static formstest::ReplayCase Cmd(TkSkinManager* manager, int command, const std::string& name, bool toManager = true,
                                   std::function<void(win::HWND)> before = nullptr) {
    const auto managerArg = formstest::ReplayArg::Named(reinterpret_cast<long long>(manager), "manager");
    return formstest::ReplayCase(SM_SKINCMD, "SM_SKINCMD " + name + (toManager ? "" : " (another manager)"),
                                 static_cast<long long>(SkinCmdWParam(command)),
                                 toManager ? managerArg : formstest::ReplayArg(0), std::move(before));
  }
  // What was fired since the last call, comma-separated.
  std::string TakeEvents() {
    std::string out;
    for (const std::string& e : events_) out += (out.empty() ? "" : ", ") + e;
    events_.clear();
    return "events [" + out + "]";
  }
  static std::string LinkState(const TkCommonData* link) {
    return "over " + std::to_string(link->MouseOverMark) + " focus mark " + std::to_string(link->FocusMark) +
           " stale " + std::to_string(link->CacheStale) + " suspended " + std::to_string(link->UpdateLock);
  }
  // A hash of the control's pixels as the form's window holds them: what
  // it painted of its frame as well as its client area.
  static std::string ScreenHash(forms::TForm* f, forms::TControl* c) {
    uint64_t hash = 1469598103934665603ull;
    for (const uint32_t px : Pixels(f, c)) {
      hash ^= px;
      hash *= 1099511628211ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("screen ") + text;
  }
  // Covers the control's whole window on screen, frame included, so that
  // what a message paints again shows.
  static void Spoil(win::HWND h) {
    win::RECT r{};
    win::GetWindowRect(h, &r);
    const win::RECT all{0, 0, r.right - r.left, r.bottom - r.top};
    win::HDC dc = win::GetWindowDC(h);
    win::HBRUSH green = win::CreateSolidBrush(win::RGB(0, 128, 0));
    win::FillRect(dc, &all, green);
    win::DeleteObject(green);
    win::ReleaseDC(h, dc);
  }
  // A skin command handed to the control's procedure by code, whose
  // answer some commands leave in the message's lParam; logged as an event.
  template <class Control>
  formstest::ReplayCase AskedByCode(Control* c, TkSkinManager* manager, int command, const std::string& name) {
    return formstest::ReplayCase(win::WM_NULL, name + " asked by code", 0, 0, [this, c, manager, command](win::HWND) {
      forms::TMessage m{SM_SKINCMD, SkinCmdWParam(command), reinterpret_cast<win::LPARAM>(manager), 0};
      c->WindowProc(m);
      events_.push_back("lParam " + std::to_string(m.LParam));
    });
  }
  // Sends each case to the control's window as it is at that moment, so
  // that a case that makes the window again leaves the next to the new one.
  template <class Control>
  void RunEach(Control* c, const std::vector<formstest::ReplayCase>& cases, const formstest::ReplayView& view) {
    for (const formstest::ReplayCase& one : cases) replay_->Run(c->Handle(), {one}, view);
  }

  std::unique_ptr<formstest::MessageReplay> replay_;
  std::vector<std::string> events_;
};

}  // namespace skins::testutil
