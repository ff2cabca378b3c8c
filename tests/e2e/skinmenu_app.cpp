// The program the skinned system menu and outline drag checks drive: a
// sizeable main form with the form skin provider, the skin "FORMSKIN" of
// the given folder loaded, skinned popups on and the outline sizing mode.
//
//   skinmenu_app <skin folder>    prints XID (on X) and READY
//
// Events: SYSMENU when the system menu drops. The system menu is drawn by
// the skin's popup painters.
// Commands (also answered while a menu or a drag runs):
//   state    STATE <left> <top> <width> <height> of the form's window
//   icon     ICON <left> <top> <right> <bottom> (screen)
//   menu     MENU <count>, then ITEM <caption> <left> <top> <right> <bottom>
//            (screen) for each item of the deepest open menu level
//   menuwin  MENUWIN <X window id or 0> <left> <top> <right> <bottom> of the
//            deepest open menu level's window (screen)
//   skin     SKIN <the manager's skin name>
//   outline  OUTLINE <X window id or 0> <left> <top> <right> <bottom>
//   quit
#include <iostream>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/X11Backend.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinProvider.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

std::unique_ptr<skins::TkSkinManager> g_manager;
skins::TkSkinProvider* g_provider = nullptr;
TForm* g_form = nullptr;

std::string Numbers(std::initializer_list<long> values) {
  std::string out;
  for (long v : values) out += " " + std::to_string(v);
  return out;
}

void Build(const char* skinFolder) {
  g_manager = std::make_unique<skins::TkSkinManager>(nullptr);
  g_manager->SetSkinDirectory(skinFolder);
  g_manager->SetSkinName("FORMSKIN");
  g_manager->SetSkinnedPopups(true);
  if (!g_manager->SkinData().Active) throw rtl::Exception("the skin did not load");
  Application->CreateForm(g_form);
  g_form->SetCaption("vorix-e2e-skinmenu");
  g_form->SetBorderStyle(bsSizeable);
  g_form->SetBounds(60, 50, 360, 220);
  g_provider = new skins::TkSkinProvider(g_form);
  g_provider->SetResizeMode(skins::rmBorder);
}

void RunCommand(const std::string& line) {
  win::HWND h = g_form->Handle();
  win::RECT window{};
  win::GetWindowRect(h, &window);
  if (g_provider->SystemMenu() && !g_provider->SystemMenu()->OnPopup)
    g_provider->SystemMenu()->OnPopup = [](TObject*) { Say("SYSMENU"); };
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "state") {
    Say("STATE" + Numbers({window.left, window.top, window.right - window.left, window.bottom - window.top}));
  } else if (line == "icon") {
    const TRect r = g_provider->IconRect();
    Say("ICON" + Numbers({window.left + r.left, window.top + r.top, window.left + r.right, window.top + r.bottom}));
  } else if (line == "menu") {
    const std::vector<TMenuItem*> items = OpenMenuItems();
    const std::vector<TRect> rects = OpenMenuItemRects();
    win::RECT menu{};
    win::GetWindowRect(OpenMenuWindow(), &menu);
    win::POINT origin{0, 0};
    if (OpenMenuWindow()) win::ClientToScreen(OpenMenuWindow(), &origin);
    Say("MENU " + std::to_string(items.size()));
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
      const TRect& r = rects[i];
      String caption = StripHotkey(items[i]->Caption());
      for (char& c : caption)
        if (c == ' ') c = '_';
      Say("ITEM " + caption + Numbers({origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom}));
    }
  } else if (line == "menuwin") {
    win::HWND popup = OpenMenuWindow();
    win::RECT r{};
    if (popup) win::GetWindowRect(popup, &r);
    Say("MENUWIN " + std::to_string(popup ? win::X11WindowOf(popup) : 0) + Numbers({r.left, r.top, r.right, r.bottom}));
  } else if (line == "skin") {
    Say("SKIN " + g_manager->SkinName());
  } else if (line == "outline") {
    win::HWND outline = skins::BorderDragOutlineWindow();
    win::RECT r{};
    if (outline) win::GetWindowRect(outline, &r);
    Say("OUTLINE " + std::to_string(outline ? win::X11WindowOf(outline) : 0) +
        Numbers({r.left, r.top, r.right, r.bottom}));
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !e2e::OpenDisplay()) return 1;
  try {
    Build(argv[1]);
  } catch (const rtl::Exception& e) {
    std::cerr << "cannot build the form: " << e.Message() << "\n";
    return 1;
  }
  const int status = e2e::RunCommands(RunCommand);
  g_manager.reset();
  return status;
}
