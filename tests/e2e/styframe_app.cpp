// The program the themed-frame checks drive: a borderless form dressed by a
// themed frame whose look comes from a theme file, with a themed main menu
// in its menu bar. It reports on stdout and reads commands from stdin.
//
//   styframe_app <theme file>   prints XID (on X) and READY
//
// Commands: "buttons" prints BUTTON <type> <left> <top> <right> <bottom>
// for the close, maximize and minimize buttons (screen coordinates) and
// BAR with the title bar's screen rectangle; "state" prints STATE with the
// form's window state (normal, minimized, maximized) and its bounds;
// "second" shows a second themed form over the first and
// prints SECOND <xid> and its title bar's buttons as "buttons" does;
// "front" brings the second form to the front again; "alive" prints
// FORMS <count of shown forms>; "quit" ends the program (BYE).
#include <iostream>
#include <string>

#include "controls/sty/STYForm.h"
#include "controls/sty/STYMainMenu.h"
#include "controls/sty/STYMgr.h"
#include "platform/forms/Forms.h"
#include "tests/e2e/E2eProgram.h"
#include "tests/e2e/StyThemeLoad.h"

namespace {

using namespace forms;
using namespace controls;
using e2e::Say;

TstyForm* g_frame = nullptr;
TForm* g_second = nullptr;
TstyForm* g_secondFrame = nullptr;

std::string RectText(const TRect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

void SayButtons(TstyForm* frame) {
  TstyTitleBar* bar = frame->TitleBar();
  const char* names[] = {"controlbox", "close", "max", "min"};
  for (int i = 0; i < 4; ++i) {
    TRect r = bar->ButtonRect(i);
    const TPoint p = bar->ClientToScreen(Point(r.left, r.top));
    r = Rect(p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top));
    Say(std::string("BUTTON ") + names[i] + " " + RectText(r));
  }
  const TPoint o = bar->ClientToScreen(Point(0, 0));
  Say("BAR " + RectText(Rect(o.x, o.y, o.x + bar->Width(), o.y + bar->Height())));
}

// A second form, shown after the main one and overlapping it, dressed by
// the same theme: what a program's settings or about window is.
void ShowSecond() {
  if (!g_second) {
    Application->CreateForm(g_second);
    g_second->SetBorderStyle(bsNone);
    g_second->SetCaption("vorix-e2e-sty-second");
    g_second->SetBounds(260, 200, 300, 200);
    g_secondFrame = new TstyForm(g_second);
    g_secondFrame->SetFileTheme(g_frame->FileTheme());
    g_secondFrame->SetUIStyle(FromThemeFile);
  }
  g_second->Show();
  // Painted, so the title bar has placed its buttons; the X window made,
  // so it has an id to tell.
  Application->ProcessMessages();
  win::X11Sync();
  Say("SECOND " + std::to_string(win::X11WindowOf(g_second->Handle())));
  SayButtons(g_secondFrame);
}

bool Build(const std::string& themeFile) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetCaption("vorix-e2e-sty-frame");
  form->SetBounds(120, 90, 360, 240);
  TstyFileTheme* theme = e2e::LoadTheme(form, themeFile);
  if (!theme) return false;
  g_frame = new TstyForm(form);
  g_frame->SetFileTheme(theme);
  g_frame->SetUIStyle(FromThemeFile);
  auto* menu = new TstyMainMenu(form);
  for (const char* caption : {"&File", "&Edit", "&Help"}) {
    auto* item = new TMenuItem(form);
    item->SetCaption(caption);
    menu->Items()->Add(item);
  }
  return true;
}

void RunCommand(const std::string& line) {
  TCustomForm* form = Application->MainForm();
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "buttons") {
    SayButtons(g_frame);
  } else if (line == "second") {
    ShowSecond();
  } else if (line == "front") {
    if (g_second) g_second->BringToFront();
    Say("FRONT");
  } else if (line == "alive") {
    int shown = 0;
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i)->Visible()) ++shown;
    Say("FORMS " + std::to_string(shown));
  } else if (line == "state") {
    const char* names[] = {"normal", "minimized", "maximized"};
    Say(std::string("STATE ") + names[form->WindowState()] + " " + RectText(form->BoundsRect()));
  } else if (!line.empty()) {
    Say("ERROR unknown " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!e2e::OpenDisplay()) return 1;
  if (argc < 2) {
    std::cerr << "usage: styframe_app <theme file>\n";
    return 2;
  }
  if (!Build(argv[1])) return 1;
  return e2e::RunCommands(RunCommand);
}
