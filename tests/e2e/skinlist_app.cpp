// The program the skinned-list checks drive: a form with the skin engine's
// list box (thirty profile-like rows), a read-only drop-down combo box and
// a standard button that can hold the focus. With a skin folder it loads
// the skin named after it first, and the list lays its own scroll bar over
// the window's; without one the controls are as the program has them.
// It reports on stdout, one line per event, and reads commands from stdin.
//
//   skinlist_app [skin folder skin name]   prints LIST, COMBO, OTHER (screen
//                                          points to aim at), XID and READY
//
// Events: CLICK <item index> (the list), COMBO-CHANGE (must never come).
// Commands: "state" prints STATE <item index> <top row> <combo index>
// <combo dropped 0|1> <focused control's name>; "bar" prints BAR <x> <y of
// the slider's centre> <y of the second arrow> <position> on the screen, or
// BAR none; "quit" ends the program.
#include <iostream>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Api.h"
#include "skins/kComboBox.h"
#include "skins/kDrawnListBox.h"
#include "skins/kScrollBar.h"
#include "skins/kSkinManager.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

std::unique_ptr<skins::TkSkinManager> g_manager;
TForm* g_form = nullptr;
skins::TkListBox* g_list = nullptr;
skins::TkComboBox* g_combo = nullptr;

void SayPoint(const char* tag, TControl* c, int x, int y) {
  const TPoint p = c->ClientToScreen(Point(x, y));
  Say(std::string(tag) + " " + std::to_string(p.x) + " " + std::to_string(p.y));
}

const char* const kRows[] = {
    "Audio only (8 kbps)", "Audio only (16 kbps)", "Broadband (256 kbps)", "Broadband (512 kbps)", "Cable (300 kbps)",
    "DSL (384 kbps)",      "Dial-up (28.8 kbps)",  "Dial-up (56 kbps)",    "High quality audio",   "ISDN (64 kbps)",
    "ISDN (128 kbps)",     "LAN (1 Mbps)",         "LAN (2 Mbps)",         "Local playback",       "Mobile (20 kbps)",
    "Mobile (48 kbps)",    "Pocket video",         "Presentation",         "Radio (32 kbps)",      "Radio (64 kbps)",
    "Screen capture",      "Speech (5 kbps)",      "Speech (16 kbps)",     "Stream (100 kbps)",    "Stream (200 kbps)",
    "Video for web",       "Video (300 kbps)",     "Video (700 kbps)",     "Wireless (150 kbps)",  "Zoom presentation"};

void Build(const char* skinFolder, const char* skinName) {
  if (skinFolder) {
    g_manager = std::make_unique<skins::TkSkinManager>(nullptr);
    g_manager->SetSkinDirectory(skinFolder);
    g_manager->SetSkinName(skinName);
    if (!g_manager->SkinData().Active) throw rtl::Exception("the skin did not load");
  }
  Application->CreateForm(g_form);
  g_form->SetCaption("vorix-e2e-skinlist");
  g_form->SetBorderStyle(bsNone);
  g_form->SetBounds(40, 30, 380, 260);
  g_form->SetColor(clBtnFace);

  g_list = new skins::TkListBox(g_form);
  g_list->SetName("lstProfile");
  g_list->SetParent(g_form);
  g_list->SetBounds(10, 10, 214, 160);
  g_list->SkinData()->SetSkinSection("EDIT");
  for (const char* r : kRows) g_list->Items()->Add(r);
  g_list->OnClick = [](TObject*) { Say("CLICK " + std::to_string(g_list->GetItemIndex())); };

  g_combo = new skins::TkComboBox(g_form);
  g_combo->SetName("cmbDeinterlace");
  g_combo->SetParent(g_form);
  g_combo->SetStyle(csDropDownList);
  g_combo->SetBounds(10, 190, 228, 21);
  for (const char* s : {"Not Interlaced", "Deinterlace Normal", "Deinterlace Half Size"}) g_combo->Items()->Add(s);
  g_combo->SetItemIndex(0);
  g_combo->SetReadOnly(true);
  g_combo->OnChange = [](TObject*) { Say("COMBO-CHANGE"); };

  auto* other = new TButton(g_form);
  other->SetName("btnOther");
  other->SetParent(g_form);
  other->SetBounds(250, 10, 110, 26);
  other->SetCaption("Other");

  Application->MainForm()->Show();
  other->SetFocus();
  Application->ProcessMessages();
  SayPoint("LIST", g_list, 60, 8);
  SayPoint("COMBO", g_combo, 60, 10);
  SayPoint("OTHER", other, 50, 13);
}

void RunCommand(const std::string& line) {
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "state") {
    Application->ProcessMessages();
    TWinControl* focused = g_form->ActiveControl();
    Say("STATE " + std::to_string(g_list->GetItemIndex()) + " " + std::to_string(g_list->TopIndex()) + " " +
        std::to_string(g_combo->ItemIndex()) + " " + (g_combo->DroppedDown() ? "1" : "0") + " " +
        (focused ? focused->Name() : std::string("none")));
  } else if (line == "bar") {
    Application->ProcessMessages();
    skins::TkScrollBar* bar = g_list->VerticalSkinBar();
    if (!bar || !bar->Visible()) {
      Say("BAR none");
      return;
    }
    const TPoint slider = bar->ClientToScreen(Point(bar->Width() / 2, bar->SliderCentre()));
    const TRect second = bar->PartRect(skins::spSecondButton);
    const TPoint arrow = bar->ClientToScreen(Point(bar->Width() / 2, (second.top + second.bottom) / 2));
    Say("BAR " + std::to_string(slider.x) + " " + std::to_string(slider.y) + " " + std::to_string(arrow.y) + " " +
        std::to_string(bar->Position()));
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::OpenDisplay()) return 1;
  try {
    Build(argc > 2 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr);
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot build the form: " << e.Message() << "\n";
    return 1;
  }
  const int status = e2e::RunCommands(RunCommand, /*showMainForm=*/false);
  g_manager.reset();
  return status;
}
