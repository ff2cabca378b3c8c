// The program the image view check drives: a form filled by an image view
// showing the picture file given as the argument. Commands:
//   zoom <percent> <filter> <x> <y>  zoom, then scroll to (x, y)
//   fit <filter>                     fit the picture to the window
//   wheel <delta>                    one wheel notch at the client centre
//   quit
// After each command it prints STATE <client x> <client y> <offset x>
// <offset y> <drawn width> <drawn height> <extent x> <extent y> <origin x>
// <origin y> <zoom> <client width> <client height> (the client origin is
// on the screen), once the window has painted.
#include <cstdlib>
#include <sstream>
#include <string>

#include "imaging/core/imgkitio.h"
#include "imaging/views/imgkitview.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

imaging::TImgKitView* g_view = nullptr;

imaging::TResampleFilter FilterNamed(const std::string& name) {
  if (name == "triangle") return imaging::rfTriangle;
  if (name == "lanczos3") return imaging::rfLanczos3;
  if (name == "bilinear") return imaging::rfBilinear;
  return imaging::rfNone;
}

void SayState() {
  g_view->Repaint();
  Application->ProcessMessages();
  const TPoint origin = g_view->ClientToScreen(Point(0, 0));
  std::ostringstream s;
  s << "STATE " << origin.x << " " << origin.y << " " << g_view->ImageOffsetX() << " " << g_view->ImageOffsetY() << " "
    << g_view->DrawnWidth() << " " << g_view->DrawnHeight() << " " << g_view->ImageExtentX() << " "
    << g_view->ImageExtentY() << " " << g_view->ViewOriginX() << " " << g_view->ViewOriginY() << " " << g_view->Zoom()
    << " " << g_view->ClientWidth() << " " << g_view->ClientHeight();
  Say(s.str());
}

void Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "zoom") {
    double zoom = 100;
    std::string filter;
    int x = 0, y = 0;
    in >> zoom >> filter >> x >> y;
    g_view->SetZoomFilter(FilterNamed(filter));
    g_view->SetZoom(zoom);
    g_view->SetViewOrigin(x, y);
    SayState();
  } else if (command == "fit") {
    std::string filter;
    in >> filter;
    g_view->SetZoomFilter(FilterNamed(filter));
    g_view->FitToWindow();
    SayState();
  } else if (command == "wheel") {
    int delta = 0;
    in >> delta;
    const TPoint centre = g_view->ClientToScreen(Point(g_view->ClientWidth() / 2, g_view->ClientHeight() / 2));
    win::SendMessage(g_view->Handle(), win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, static_cast<uint16_t>(delta)),
                     win::MAKELPARAM(centre.x, centre.y));
    SayState();
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !e2e::OpenDisplay()) return 1;
  auto* form = new TForm(nullptr);
  form->SetCaption("Image view");
  form->SetBounds(40, 40, 520, 400);
  auto* view = new imaging::TImgKitView(form);
  view->SetParent(form);
  view->SetAlign(alClient);
  view->SetBorderStyle(bsNone);
  view->SetBackground(clWhite);
  view->SetBackgroundStyle(imaging::ikbsChessboard);
  g_view = view;
  view->GetIO()->LoadFromFile(argv[1]);
  view->Update();
  Application->SetMainForm(form);
  return e2e::RunCommands(Run, /*showMainForm=*/true, [] { SayState(); });
}
