// The program the wide owner-drawn menu check drives: a small form and an
// owner-drawn popup menu whose one item has a caption outside every 8-bit
// code page ("ЖЖЖЖЖ") and the shortcut Ctrl+Q.
//
//   menu   opens the popup; once it is drawn prints ITEM x y w h (the
//          item's screen rectangle); a click on the item prints CLICK
//   quit   ends the program
#include <iostream>
#include <string>

#include "controls/uc/UcMenus.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

// Tells where the item is the first time the open menu goes idle.
class ReportingList : public TPopupList {
protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == win::WM_ENTERIDLE && !told_ && OpenMenuWindow()) {
      told_ = true;
      win::RECT r = OpenMenuItemRects().at(0);
      win::POINT p{r.left, r.top};
      win::ClientToScreen(OpenMenuWindow(), &p);
      Say("ITEM " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(r.right - r.left) + " " +
          std::to_string(r.bottom - r.top));
    }
    TPopupList::WndProc(m);
  }

public:
  bool told_ = false;
};

TPopupMenu* g_menu = nullptr;

void Build() {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("vorix-e2e-ucmenu");
  form->SetBorderStyle(bsNone);
  form->SetBounds(40, 40, 300, 200);
  form->SetColor(clWhite);
  g_menu = new TPopupMenu(form);
  g_menu->SetOwnerDraw(true);
  auto* item = new controls::TUcMenuItem(g_menu);
  item->SetCaption(u"\u0416\u0416\u0416\u0416\u0416");
  item->SetShortCut(scCtrl | 'Q');
  item->OnClick = [](TObject*) { Say("CLICK"); };
  g_menu->Items()->Add(item);
}

void RunCommand(const std::string& line) {
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "menu") {
    // In place for the program's life: the chosen item's command is posted
    // to it and runs after the menu has closed.
    static ReportingList list;
    list.told_ = false;
    SetPopupList(&list);
    g_menu->Popup(80, 80);
    Say("CLOSED");
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main() {
  if (!e2e::OpenDisplay()) return 1;
  Build();
  return e2e::RunCommands(RunCommand);
}
