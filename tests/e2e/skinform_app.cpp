// The program the skinned-form checks drive: a sizeable main form with the
// skin engine's form skin provider on it. With a skin folder it loads the
// skin "FORMSKIN" from there first; without one the provider has no manager
// and the form keeps the window system's own frame. It reports on stdout
// and reads commands from stdin on a timer.
//
//   skinform_app [skin folder [menu]]    prints XID (on X) and READY
//   (with "menu" the form has a main menu from the start)
//
// Events: APP-MINIMIZE when the application minimises, TITLE-DOWN x y and
// TITLE-UP x y (screen points) from the extra title button.
// Commands:
//   state    STATE <normal|minimized|maximized> <left> <top> <width> <height>
//   buttons  BUTTON <close|max|min|extra|icon> <left> <top> <right> <bottom>
//            (screen rectangles), then BAND <height of the top band>
//   hot      HOT <hot code> <close state> <max state> <min state> <extra state>
//   icons    ICONS <system menu> <minimize> <maximize> (the form's own, 0/1)
//            COLOR <the form's colour as rrggbb>
//   caption <text>   sets the form's caption
//   remove   the skin manager drops its skin
//   menu     MENU <rows of the menu line> (the main menu: File: Open, Close;
//            Edit: Copy; Help)
//   items    ITEM <caption> <left> <top> <right> <bottom> per bar item
//            (screen rectangles), then ITEMS
//   popup    POPUP <left> <top> <captions...> of the open menu, or POPUP none
//   quit
// With the menu: MENU-CLICK <caption> when an item's command runs.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinProvider.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

std::unique_ptr<skins::TkSkinManager> g_manager;
skins::TkSkinProvider* g_provider = nullptr;
TForm* g_form = nullptr;

void AddMenu();

void Build(const char* skinFolder, bool withMenu) {
  if (skinFolder) {
    g_manager = std::make_unique<skins::TkSkinManager>(nullptr);
    g_manager->SetSkinDirectory(skinFolder);
    g_manager->SetSkinName("FORMSKIN");
    if (!g_manager->SkinData().Active) throw rtl::Exception("the skin did not load");
  }
  Application->CreateForm(g_form);
  g_form->SetCaption("vorix-e2e-skinform: a caption long enough to be cut before the buttons");
  g_form->SetBorderStyle(bsSizeable);
  g_form->SetBounds(60, 50, 360, 220);
  g_form->SetColor(clBtnFace);
  g_provider = new skins::TkSkinProvider(g_form);
  skins::TkTitleButton* extra = g_provider->TitleButtons()->Add();
  extra->SetName("extra");
  extra->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int x, int y) {
    Say("TITLE-DOWN " + std::to_string(x) + " " + std::to_string(y));
  };
  extra->OnMouseUp = [](TObject*, TMouseButton, TShiftState, int x, int y) {
    Say("TITLE-UP " + std::to_string(x) + " " + std::to_string(y));
  };
  Application->OnMinimize = [](TObject*) { Say("APP-MINIMIZE"); };
  if (withMenu) AddMenu();
}

void AddMenu() {
  auto* menu = new TMainMenu(g_form);
  auto add = [](TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(g_form);
    item->SetCaption(caption);
    item->OnClick = [item](TObject*) { Say("MENU-CLICK " + StripHotkey(item->Caption())); };
    parent->Add(item);
    return item;
  };
  TMenuItem* file = add(menu->Items(), "&File");
  add(file, "&Open");
  add(file, "&Close");
  add(add(menu->Items(), "&Edit"), "&Copy");
  add(menu->Items(), "&Help");
  g_form->SetMenu(menu);
}

void SayRect(const std::string& name, const TRect& r, const win::RECT& window) {
  Say("BUTTON " + name + " " + std::to_string(window.left + r.left) + " " + std::to_string(window.top + r.top) + " " +
      std::to_string(window.left + r.right) + " " + std::to_string(window.top + r.bottom));
}

void RunCommand(const std::string& line) {
  Application->ProcessMessages();
  win::HWND h = g_form->Handle();
  win::RECT window{};
  win::GetWindowRect(h, &window);
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "state") {
    const char* name = win::IsIconic(h) ? "minimized" : win::IsZoomed(h) ? "maximized" : "normal";
    Say(std::string("STATE ") + name + " " + std::to_string(window.left) + " " + std::to_string(window.top) + " " +
        std::to_string(window.right - window.left) + " " + std::to_string(window.bottom - window.top));
  } else if (line == "buttons") {
    SayRect("close", g_provider->ButtonOf(win::HTCLOSE)->Rect, window);
    SayRect("max", g_provider->ButtonOf(win::HTMAXBUTTON)->Rect, window);
    SayRect("min", g_provider->ButtonOf(win::HTMINBUTTON)->Rect, window);
    SayRect("extra", g_provider->ButtonOf(skins::kTitleButtonCodeBase)->Rect, window);
    SayRect("icon", g_provider->IconRect(), window);
    Say("BAND " + std::to_string(g_provider->TopAreaHeight()));
  } else if (line == "hot") {
    Say("HOT " + std::to_string(g_provider->HotCode()) + " " +
        std::to_string(g_provider->ButtonOf(win::HTCLOSE)->State) + " " +
        std::to_string(g_provider->ButtonOf(win::HTMAXBUTTON)->State) + " " +
        std::to_string(g_provider->ButtonOf(win::HTMINBUTTON)->State) + " " +
        std::to_string(g_provider->ButtonOf(skins::kTitleButtonCodeBase)->State));
  } else if (line == "icons") {
    const TBorderIcons icons = g_form->BorderIcons();
    char colour[16];
    const auto rgb = static_cast<unsigned>(ColorToRGB(g_form->Color()));
    std::snprintf(colour, sizeof colour, "%02x%02x%02x", rgb & 0xFFu, (rgb >> 8) & 0xFFu, (rgb >> 16) & 0xFFu);
    Say(std::string("ICONS ") + (icons.Contains(biSystemMenu) ? "1 " : "0 ") +
        (icons.Contains(biMinimize) ? "1 " : "0 ") + (icons.Contains(biMaximize) ? "1" : "0"));
    Say(std::string("COLOR ") + colour);
  } else if (line.rfind("caption ", 0) == 0) {
    g_form->SetCaption(line.substr(8));
    Say("CAPTION");
  } else if (line == "menu") {
    Say("MENU " + std::to_string(g_provider->MenuRowCount()));
  } else if (line == "items") {
    TMainMenu* menu = g_form->Menu();
    TRect r{};
    for (int i = 0; menu && GetMenuItemRect(h, menu, i, r); ++i)
      Say("ITEM " + StripHotkey(menu->Items()->Items(i)->Caption()) + " " + std::to_string(r.left) + " " +
          std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom));
    Say("ITEMS");
  } else if (line == "popup") {
    win::HWND open = OpenMenuWindow();
    if (!open) {
      Say("POPUP none");
    } else {
      win::RECT pr{};
      win::GetWindowRect(open, &pr);
      std::string captions;
      for (TMenuItem* i : OpenMenuItems()) captions += " " + StripHotkey(i->Caption());
      Say("POPUP " + std::to_string(pr.left) + " " + std::to_string(pr.top) + captions);
    }
  } else if (line == "remove") {
    if (g_manager) g_manager->SetActive(false);
    Application->ProcessMessages();
    Say("REMOVED");
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::OpenDisplay()) return 1;
  try {
    Build(argc > 1 ? argv[1] : nullptr, argc > 2 && std::string(argv[2]) == "menu");
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot build the form: " << e.Message() << "\n";
    return 1;
  }
  const int status = e2e::RunCommands(RunCommand);
  g_manager.reset();
  return status;
}
