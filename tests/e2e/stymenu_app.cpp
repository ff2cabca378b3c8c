// The program the themed-menu checks drive: a form with a themed popup
// menu whose look comes from a theme file. It reports on stdout, one line
// per event, and reads commands from stdin on a timer.
//
//   stymenu_app <theme file>   prints XID (on X) and READY
//
// Commands: "popup" opens the menu at (40, 40) of the form and prints, once
// it shows, MENU with its window rectangle and ITEM lines with each item's
// screen rectangle; while it is open, SELECTED <index> whenever the
// selection moves. CLOSED when it has gone, CHOSEN <caption> when an item
// ran. "quit" ends the program (BYE).
#include <iostream>
#include <sstream>
#include <string>

#include "controls/sty/STYMgr.h"
#include "controls/sty/STYPopupMenu.h"
#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "platform/win/X11Backend.h"
#include "tests/e2e/E2eProgram.h"
#include "tests/e2e/StyThemeLoad.h"

namespace {

using namespace forms;
using namespace controls;
using e2e::Say;

TstyPopupMenu* g_menu = nullptr;
win::WNDPROC g_oldProc = nullptr;
bool g_announced = false;
int g_selected = -2;

std::string RectText(const win::RECT& r) {
  std::ostringstream s;
  s << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom;
  return s.str();
}

void Sync() {
  if (win::X11DisplayActive()) win::X11Sync();
}

// The menu loop calls here whenever it has nothing to do: the menu is
// painted and on the screen by then.
win::LRESULT MenuIdleProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_ENTERIDLE && OpenMenuWindow()) {
    Sync();
    if (!g_announced) {
      g_announced = true;
      win::RECT w;
      win::GetWindowRect(OpenMenuWindow(), &w);
      Say("MENU " + RectText(w));
      for (const TRect& r : OpenMenuItemRects()) {
        win::POINT p{r.left, r.top};
        win::ClientToScreen(OpenMenuWindow(), &p);
        Say("ITEM " + RectText(win::RECT{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)}));
      }
    }
    if (OpenMenuSelection() != g_selected) {
      g_selected = OpenMenuSelection();
      Say("SELECTED " + std::to_string(g_selected));
    }
    return 0;
  }
  return win::CallWindowProcA(g_oldProc, hwnd, msg, wParam, lParam);
}

TMenuItem* AddItem(TForm* form, const char* caption) {
  auto* item = new TMenuItem(form);
  item->SetCaption(caption);
  item->OnClick = [item](TObject*) { Say("CHOSEN " + item->Caption()); };
  g_menu->Items()->Add(item);
  return item;
}

bool Build(const std::string& themeFile) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("vorix-e2e-sty-menu");
  form->SetBounds(30, 20, 320, 240);
  form->SetColor(clWhite);
  TstyFileTheme* theme = e2e::LoadTheme(form, themeFile);
  if (!theme) return false;
  g_menu = new TstyPopupMenu(form);
  g_menu->SetFileTheme(theme);
  g_menu->SetUIStyle(FromThemeFile);
  auto* images = new TImageList(form);
  TBitmap green;
  green.SetSize(16, 16);
  green.Canvas()->Brush()->SetColor(0x0000C000);
  green.Canvas()->FillRect(Rect(0, 0, 16, 16));
  images->Add(&green, nullptr);
  g_menu->SetImages(images);
  AddItem(form, "&Open")->SetShortCut(TextToShortCut("Ctrl+O"));
  AddItem(form, "-");
  AddItem(form, "&Checked")->SetChecked(true);
  TMenuItem* withImage = AddItem(form, "Checked with &image");
  withImage->SetChecked(true);
  withImage->SetImageIndex(0);
  AddItem(form, "&Disabled")->SetEnabled(false);
  win::HWND list = g_menu->WindowHandle();
  g_oldProc = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(list, win::GWLP_WNDPROC));
  win::SetWindowLongPtr(list, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&MenuIdleProc));
  return true;
}

void RunCommand(const std::string& line) {
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "popup") {
    g_announced = false;
    g_selected = -2;
    const TPoint p = Application->MainForm()->ClientToScreen(Point(40, 40));
    g_menu->Popup(p.x, p.y);
    Sync();
    Say("CLOSED");
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::OpenDisplay()) return 1;
  if (argc < 2) {
    std::cerr << "usage: stymenu_app <theme file>\n";
    return 2;
  }
  if (!Build(argv[1])) return 1;
  return e2e::RunCommands(RunCommand);
}
