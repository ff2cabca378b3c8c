// The program the layered-control checks drive: a coloured window filling
// the screen and, above it, a layered form with a layered picture button and
// a layered text label (its move handler on).
//
//   layeredctl_app <background.png> <button.png>
//
// prints FORM, BUTTON and LABEL (screen x y w h), XID (the layered form's X
// window) and READY. Events: CLICK.
// Commands: "where" prints FORM again, "quit" ends the program (BYE).
#include <iostream>
#include <string>

#include "controls/layered/LayeredButton.h"
#include "controls/layered/LayeredLabel.h"
#include "controls/layered/LayeredWnd.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

controls::TfrmLayered* g_form = nullptr;

void SayBox(const char* tag, TControl* c) {
  const TPoint p = c->Parent() ? c->Parent()->ClientToScreen(Point(c->Left(), c->Top())) : Point(c->Left(), c->Top());
  Say(std::string(tag) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(c->Width()) +
      " " + std::to_string(c->Height()));
}

void Build(const char* background, const char* picture) {
  // The layered form is the main form, shown (and so stacked) after the
  // coloured window.
  Application->CreateForm(g_form);
  auto* backdrop = new TForm(nullptr);
  backdrop->SetCaption("vorix-e2e-backdrop");
  backdrop->SetBorderStyle(bsNone);
  backdrop->SetBounds(0, 0, 640, 480);
  backdrop->SetColor(TColor(0x00806020));  // #206080
  backdrop->Show();
  Application->ProcessMessages();

  g_form->SetCaption("vorix-e2e-layered-controls");
  g_form->SetBounds(100, 80, 320, 200);
  g_form->SetBackgroundImage(background);

  auto* button = new controls::TLayeredButton(g_form);
  button->SetParent(g_form);
  button->SetBounds(40, 40, 120, 60);
  button->SetPicNormal(picture);
  button->SetCaption("Start");
  button->Font()->SetSize(12);
  button->Font()->SetColor(clBlack);
  button->SetFontMouseHover(button->Font());
  button->SetDrawFocused(false);
  button->OnClick = [](TObject*) { Say("CLICK"); };

  auto* label = new controls::TLayeredLabel(g_form);
  label->SetParent(g_form);
  label->SetBounds(40, 130, 240, 40);
  label->Font()->SetSize(16);
  label->Font()->SetColor(clBlack);
  label->SetFontMouseHover(label->Font());
  label->SetFontMouseDown(label->Font());
  label->SetCaption("Drag me");
  label->SetMoveHandler(true);
}

void Shown() {
  g_form->Repaint();
  Application->ProcessMessages();
  SayBox("FORM", g_form);
  SayBox("BUTTON", g_form->Controls(0));
  SayBox("LABEL", g_form->Controls(1));
}

void RunCommand(const std::string& line) {
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "where") {
    SayBox("FORM", g_form);
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: layeredctl_app <background.png> <button.png>\n";
    return 2;
  }
  if (!e2e::OpenDisplay()) return 1;
  try {
    Build(argv[1], argv[2]);
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot build the forms: " << e.Message() << "\n";
    return 1;
  }
  return e2e::RunCommands(RunCommand, /*showMainForm=*/true, Shown);
}
