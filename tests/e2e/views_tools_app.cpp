// The program the image view's mouse-tool check drives: a form filled by an
// image view showing the picture file given as the argument, its tools
// switched by commands while the pointer comes from outside (xdotool).
// Commands:
//   tool select|circle|layers   the view's mouse tool
//   layer <w> <h> <left> <top>  adds a red layer at that place in the picture
//   mask <path>                 writes the selection mask as a PGM picture
//   state                       prints the state line below
//   quit
// It prints STATE <client x> <client y> <selected 0/1> <mask left> <top>
// <right> <bottom> <layer 1 left> <layer 1 top> <current layer> <cursor>
// (the client origin is on the screen) after each command.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "imaging/core/imgkitio.h"
#include "imaging/views/imgkitview.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

imaging::TImgKitView* g_view = nullptr;

void SayState() {
  g_view->Repaint();
  Application->ProcessMessages();
  const TPoint origin = g_view->ClientToScreen(Point(0, 0));
  imaging::TIKMask* m = g_view->SelectionMask();
  const imaging::TIKLayer* layer = g_view->GetLayer(1);
  std::ostringstream s;
  s << "STATE " << origin.x << " " << origin.y << " " << (g_view->Selected() ? 1 : 0) << " " << m->X1() << " "
    << m->Y1() << " " << m->X2() << " " << m->Y2() << " " << (layer ? layer->OffsetLeft : -1) << " "
    << (layer ? layer->OffsetTop : -1) << " " << g_view->LayersCurrent() << " " << g_view->ShownCursor();
  Say(s.str());
}

void WriteMask(const std::string& path) {
  imaging::TIKMask* m = g_view->SelectionMask();
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << m->Width() << " " << m->Height() << "\n255\n";
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = 0; x < m->Width(); ++x) out.put(m->GetPixel(x, y) ? static_cast<char>(255) : 0);
}

void Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "tool") {
    std::string name;
    in >> name;
    g_view->SetMouseInteract({});
    if (name == "select") g_view->SetMouseInteract({imaging::miSelect});
    if (name == "circle") g_view->SetMouseInteract({imaging::miSelectCircle});
    if (name == "layers") g_view->SetMouseInteract({imaging::miMoveLayers, imaging::miResizeLayers});
    SayState();
  } else if (command == "layer") {
    int w = 0, h = 0, left = 0, top = 0;
    in >> w >> h >> left >> top;
    auto layer = std::make_unique<imaging::TIKLayer>(false, nullptr);
    layer->LayerBitmap->Allocate(w, h, imaging::ikRGB24);
    layer->LayerBitmap->Fill(0x2020E0);  // red: the value packs blue high
    layer->OffsetLeft = left;
    layer->OffsetTop = top;
    g_view->AddLayer(std::move(layer));
    SayState();
  } else if (command == "mask") {
    std::string path;
    in >> path;
    WriteMask(path);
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
  auto* form = new TForm(nullptr);
  form->SetCaption("Image tools");
  form->SetBounds(40, 40, 520, 400);
  auto* view = new imaging::TImgKitView(form);
  view->SetParent(form);
  view->SetAlign(alClient);
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetCenter(false);
  view->SetBackground(clWhite);
  g_view = view;
  view->GetIO()->LoadFromFile(argv[1]);
  view->Update();
  Application->SetMainForm(form);
  return e2e::RunCommands(Run, /*showMainForm=*/true, [] { SayState(); });
}
