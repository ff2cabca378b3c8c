// The program the transition check drives: a form filled by an image view
// showing the first picture file given, which runs transitions to the
// others on commands. Commands:
//   run <effect> <duration ms> <picture file>  keeps what the view shows,
//                                              loads the file and runs the
//                                              effect from one to the other
//   panzoom <l> <t> <r> <b> <l> <t> <r> <b>    the source rectangles the
//                                              next pan-and-zoom moves between
//   advance <ms>                               moves the program's clock on
//                                              and lets the timer tick after
//                                              it (the clock is the program's
//                                              own, so every look is taken at
//                                              a known point of a transition)
//   state                                      prints the state line below
//   quit
// It prints STATE <client x> <client y> <running 0/1> <transitions ended>
// <frames of the last transition> after each command.
#include <poll.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "imaging/core/imgkitio.h"
#include "imaging/views/imgkitview.h"
#include "platform/rtl/Clock.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

imaging::TImgKitView* g_view = nullptr;
rtl::ScopedVirtualClock* g_clock = nullptr;
int g_ended = 0;

void SayState() {
  Application->ProcessMessages();
  const TPoint origin = g_view->ClientToScreen(Point(0, 0));
  std::ostringstream s;
  s << "STATE " << origin.x << " " << origin.y << " " << (g_view->TransitionRunning() ? 1 : 0) << " " << g_ended << " "
    << g_view->Transitions()->FrameCount();
  Say(s.str());
}

void Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "run") {
    int effect = 0, duration = 0;
    std::string path;
    in >> effect >> duration >> path;
    g_view->PrepareTransition();
    g_view->GetIO()->LoadFromFile(path);
    if (!g_view->RunTransition(static_cast<imaging::TIKTransitionType>(effect), duration)) Say("REFUSED");
    SayState();
  } else if (command == "panzoom") {
    TRect a{}, b{};
    in >> a.left >> a.top >> a.right >> a.bottom >> b.left >> b.top >> b.right >> b.bottom;
    g_view->Transitions()->PanZoomStart = a;
    g_view->Transitions()->PanZoomEnd = b;
    SayState();
  } else if (command == "advance") {
    uint64_t ms = 0;
    in >> ms;
    // The tick at the new time computes its step; the one after draws it.
    g_clock->Advance(ms);
    Application->ProcessMessages();
    g_clock->Advance(1);
    Application->ProcessMessages();
    SayState();
  } else if (command == "state") {
    SayState();
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !e2e::OpenDisplay()) return 1;
  rtl::ScopedVirtualClock clock;
  g_clock = &clock;
  auto* form = new TForm(nullptr);
  form->SetCaption("Transitions");
  form->SetBorderStyle(bsNone);
  form->SetBounds(40, 40, 320, 240);
  auto* view = new imaging::TImgKitView(form);
  view->SetParent(form);
  view->SetAlign(alClient);
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetCenter(false);
  view->SetBackground(clWhite);
  view->SetOnTransitionStop([](TObject*) { ++g_ended; });
  g_view = view;
  view->GetIO()->LoadFromFile(argv[1]);
  view->Update();
  Application->SetMainForm(form);
  // The program's timers follow its own clock, so commands are read by
  // this loop rather than by a timer.
  e2e::CommandReader reader(Run);
  form->Show();
  Application->ProcessMessages();
  SayState();
  if (win::X11DisplayActive()) {
    win::X11Sync();
    Say("XID " + std::to_string(win::X11WindowOf(form->Handle())));
  }
  Say("READY");
  while (!Application->Terminated()) {
    Application->ProcessMessages();
    reader.Poll();
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, 20);  // input, or another look at the window's events
  }
  Application->SetMainForm(nullptr);
  while (Screen->FormCount() > 0) delete Screen->Forms(0);
  win::ShutdownDisplay();
  Say("BYE");
  return 0;
}
