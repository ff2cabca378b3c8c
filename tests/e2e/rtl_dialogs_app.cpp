// The program the right-to-left dialog checks drive: a language file loaded
// as the program loads one, and the two message dialogs shown with one of
// its texts. It reports on stdout and reads commands from stdin on a timer.
//
//   rtl_dialogs_app                       prints XID and READY
//
// Commands:
//   language <path>     loads the language file; prints MODE <reading order>
//                       (0 left to right, 1 right to left)
//   wide <key>          the wide message dialog, warning, with Yes, No,
//   skinned <key>       Cancel and Help, showing the text of <key>: once it
//                       is active prints SHOWN <client left> <client top>
//                       <client width> <client height> <buttons' top> <font
//                       px> (the client area within the window), then YES
//                       x y, the Yes button's screen centre; RESULT
//                       <modal result> when it closes
//   quit
#include <cstdlib>
#include <string>

#include "controls/fcborder_treevw/FcStartup.h"
#include "controls/uc/UcDialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/rtl/Text.h"
#include "platform/win/Window.h"
#include "skins/kDialogs.h"
#include "skins/kSkinStartup.h"
#include "state/ResStr.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

class SayLayout : public TDialogPresenter {
public:
  int ShowDialog(TCustomForm* dialog) override {
    dialog->OnActivate = [dialog](TObject*) {
      auto* yes = dynamic_cast<TControl*>(dialog->FindComponent("Yes"));
      auto* message = dynamic_cast<TControl*>(dialog->FindComponent("Message"));
      if (!yes || !message) return;
      win::RECT window;
      win::GetWindowRect(dialog->Handle(), &window);
      const TPoint client = dialog->ClientToScreen(Point(0, 0));
      Say("SHOWN " + std::to_string(client.x - window.left) + " " + std::to_string(client.y - window.top) + " " +
          std::to_string(dialog->ClientWidth()) + " " + std::to_string(dialog->ClientHeight()) + " " +
          std::to_string(yes->Top()) + " " + std::to_string(std::abs(message->Font()->Height())));
      const TPoint centre = yes->ClientToScreen(Point(yes->Width() / 2, yes->Height() / 2));
      Say("YES " + std::to_string(centre.x) + " " + std::to_string(centre.y));
    };
    return dialog->ShowModal();
  }
};

TForm* g_main = nullptr;

void RunCommand(const std::string& line) {
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (verb == "quit") {
    Application->Terminate();
    return;
  }
  if (verb == "language") {
    state::LoadLanguage(argument);
    Say("MODE " + std::to_string(static_cast<int>(Application->BiDiMode())));
    return;
  }
  const state::TLanguageText* text = state::FindLanguageKey(argument);
  if (!text) {
    Say("ERROR no key " + argument);
    return;
  }
  const TMsgDlgButtons buttons{mbYes, mbNo, mbCancel, mbHelp};
  int result = -1;
  if (verb == "wide")
    result = controls::WideMessageBoxAt(rtl::AnsiToWide(*text->Text), mtWarning, buttons, 0, -1, -1);
  else if (verb == "skinned")
    result = skins::SkinMessageDlg(*text->Text, mtWarning, buttons, 0);
  else
    return;
  Say("RESULT " + std::to_string(result));
}

}  // namespace

int main() {
  if (!e2e::OpenDisplay()) return 2;
  // The control libraries' start-up, as the program's.
  controls::FcLibraryStartup();
  skins::SkinLibraryStartup();
  SayLayout presenter;
  ScopedDialogPresenter scope(&presenter);
  Application->CreateForm(g_main);
  g_main->SetCaption("vorix-e2e-rtl-dialogs");
  g_main->SetBounds(10, 10, 200, 100);
  const int status = e2e::RunCommands(RunCommand);
  skins::SkinLibraryShutdown();
  controls::FcLibraryShutdown();
  return status;
}
