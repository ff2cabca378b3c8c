// The program the skinned-buttons checks drive: a form with the skin
// engine's group box, push button, two check boxes (one read-only) and a
// bitmap button with an image-list glyph. With a skin folder it loads the
// skin "TESTSKIN" from there first; without one the controls are the
// standard ones, as in the program. It reports on stdout, one line per
// event, and reads commands from stdin on a timer.
//
//   skinbtn_app [skin folder]   prints BUTTON, CHECK, LOCKED, BITBTN (screen
//                               points to aim at), XID (on X) and READY
//
// Events: CLICK (push button), CHECK <0|1> (check box), LOCKED-CLICK (the
// read-only box, which must never say it), BITCLICK.
// Commands: "state" prints STATE <check> <locked> <focused control's name>,
// "hot" prints HOT <push button's state number>, "quit" ends the program.
#include <iostream>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/ImgList.h"
#include "platform/win/Api.h"
#include "skins/kBitBtn.h"
#include "skins/kButton.h"
#include "skins/kCheckBox.h"
#include "skins/kGroupBox.h"
#include "skins/kLabel.h"
#include "skins/kSkinManager.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

void SayPoint(const char* tag, TControl* c, int x, int y) {
  const TPoint p = c->ClientToScreen(Point(x, y));
  Say(std::string(tag) + " " + std::to_string(p.x) + " " + std::to_string(p.y));
}

std::unique_ptr<skins::TkSkinManager> g_manager;
skins::TkButton* g_button = nullptr;
skins::TkCheckBox* g_check = nullptr;
skins::TkCheckBox* g_locked = nullptr;
TForm* g_form = nullptr;

template <class C>
C* Place(TWinControl* parent, int x, int y, int w, int h, const char* name, const char* caption) {
  auto* c = new C(g_form);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  c->SetCaption(caption);
  return c;
}

void Build(const char* skinFolder) {
  if (skinFolder) {
    g_manager = std::make_unique<skins::TkSkinManager>(nullptr);
    g_manager->SetSkinDirectory(skinFolder);
    g_manager->SetSkinName("TESTSKIN");
    if (!g_manager->SkinData().Active) throw rtl::Exception("the skin did not load");
  }
  Application->CreateForm(g_form);
  g_form->SetCaption("vorix-e2e-skinbtn");
  g_form->SetBorderStyle(bsNone);
  g_form->SetBounds(40, 30, 360, 240);
  g_form->SetColor(clBtnFace);

  auto* group = Place<skins::TkGroupBox>(g_form, 10, 10, 200, 150, "grp", "Settings");
  group->SkinData()->SetSkinSection("PANEL");
  auto* label = new skins::TkLabel(g_form);
  label->SetParent(group);
  label->SetBounds(12, 24, 120, 16);
  label->SetCaption("Width:");
  g_button = Place<skins::TkButton>(group, 12, 46, 120, 26, "btn", "Show list");
  g_button->OnClick = [](TObject*) { Say("CLICK"); };
  g_check = Place<skins::TkCheckBox>(group, 12, 84, 160, 20, "chk", "Fixed frame rate");
  g_check->SkinData()->SetSkinSection("BUTTON");
  g_check->OnClick = [](TObject*) { Say(std::string("CHECK ") + (g_check->Checked() ? "1" : "0")); };
  g_locked = Place<skins::TkCheckBox>(group, 12, 112, 160, 20, "locked", "Read only");
  g_locked->SkinData()->SetSkinSection("BUTTON");
  g_locked->SetReadOnly(true);
  g_locked->OnClick = [](TObject*) { Say("LOCKED-CLICK"); };

  auto* list = new TImageList(g_form, 16, 16);
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(16, 16);
  picture.Canvas()->Brush()->SetColor(static_cast<TColor>(0x00FF00FF));
  picture.Canvas()->FillRect(Rect(0, 0, 16, 16));
  picture.Canvas()->Brush()->SetColor(static_cast<TColor>(0x00206020));
  picture.Canvas()->FillRect(Rect(3, 3, 13, 13));
  list->AddMasked(&picture, static_cast<TColor>(0x00FF00FF));
  auto* bit = Place<skins::TkBitBtn>(g_form, 230, 20, 110, 34, "bit", "Bit button");
  bit->SetImages(list);
  bit->SetImageIndex(0);
  bit->OnClick = [](TObject*) { Say("BITCLICK"); };

  Application->MainForm()->Show();
  Application->ProcessMessages();
  SayPoint("BUTTON", g_button, 60, 13);
  SayPoint("CHECK", g_check, 8, 10);
  SayPoint("LOCKED", g_locked, 8, 10);
  SayPoint("BITBTN", bit, 55, 17);
  SayPoint("AWAY", g_form, 300, 200);
}

void RunCommand(const std::string& line) {
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "state") {
    Application->ProcessMessages();
    TWinControl* focused = g_form->ActiveControl();
    Say(std::string("STATE ") + (g_check->Checked() ? "1" : "0") + " " + (g_locked->Checked() ? "1" : "0") + " " +
        (focused ? focused->Name() : std::string("none")));
  } else if (line == "hot") {
    Application->ProcessMessages();
    Say("HOT " + std::to_string(g_button->ButtonState()));
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::OpenDisplay()) return 1;
  try {
    Build(argc > 1 ? argv[1] : nullptr);
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot build the form: " << e.Message() << "\n";
    return 1;
  }
  const int status = e2e::RunCommands(RunCommand, /*showMainForm=*/false);
  g_manager.reset();
  return status;
}
