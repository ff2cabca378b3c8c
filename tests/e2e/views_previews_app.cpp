// The program the save-parameters dialog check drives: a small host window
// and an input/output component holding a 64 x 48 picture. Commands:
//   open <file type> <page mask> <simplified 0|1> <file to save after OK>
// opens the component's parameters dialog (modal); once it shows the
// program prints SHOWN <tabs, active one starred> and the screen centres
// QUALITY <x> <y> (the quality edit of the page shown, when there is one),
// SMOOTHING <x> <y> (the full JPEG page's smoothing edit),
// BACKGROUND <x> <y> (the PNG page's background panel) and OK <x> <y>. A
// colour dialog opened from a panel prints COLOR <red x> <red y> <OK x>
// <OK y>. When it closes it prints RESULT <confirmed> <file type>
// <JPEG quality> <JPEG smoothing> and, after OK, saves the picture with the parameters
// chosen and prints SAVED. "cancel" closes the dialog; "quit" ends.
#include <string>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/views/imgkitview.h"
#include "imaging/views/iopreviews.h"
#include "platform/forms/Timers.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

imaging::TImgKitIO* g_io = nullptr;
imaging::TfIOPreviews* g_dialog = nullptr;
bool g_announced = false;
std::string g_saveTo;

std::string ScreenCentre(TControl* c) {
  const TPoint p = c->ClientToScreen(Point(c->Width() / 2, c->Height() / 2));
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

void Announce() {
  if (!g_dialog || g_announced || !g_dialog->Visible() || !g_dialog->Activated()) return;
  g_announced = true;
  std::string tabs;
  for (int i = 0; i < g_dialog->PageControl1->PageCount(); ++i) {
    TTabSheet* page = g_dialog->PageControl1->Pages(i);
    if (!page->TabVisible()) continue;
    tabs += " " + page->Caption() + (page == g_dialog->PageControl1->ActivePage() ? "*" : "");
  }
  if (win::X11DisplayActive()) win::X11Sync();
  Say("SHOWN" + tabs);
  TTabSheet* active = g_dialog->PageControl1->ActivePage();
  if (active == g_dialog->TabSheetJPEG1) Say("QUALITY " + ScreenCentre(g_dialog->Edit22));
  if (active == g_dialog->TabSheetJPEG1) Say("SMOOTHING " + ScreenCentre(g_dialog->Edit23));
  if (active == g_dialog->TabSheetJPEG2) Say("QUALITY " + ScreenCentre(g_dialog->Edit16));
  if (active == g_dialog->TabSheetPNG1) Say("BACKGROUND " + ScreenCentre(g_dialog->Panel1));
  Say("OK " + ScreenCentre(g_dialog->Button1));
}

// The colour dialog a background panel opens: where its red basic colour
// and its OK button are.
bool g_colorAnnounced = false;
void AnnounceColorDialog() {
  if (g_colorAnnounced) return;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (!form->Visible() || form->Caption() != "Color") continue;
    auto* red = dynamic_cast<TControl*>(form->FindComponent("Basic8"));
    auto* ok = dynamic_cast<TControl*>(form->FindComponent("OK"));
    if (!red || !ok) return;
    g_colorAnnounced = true;
    if (win::X11DisplayActive()) win::X11Sync();
    Say("COLOR " + ScreenCentre(red) + " " + ScreenCentre(ok));
    return;
  }
}

void Open(int32_t type, uint16_t mask, bool simplified) {
  g_io->Params().FileType = type;
  g_io->SimplifiedParamsDialogs = simplified;
  g_io->PreviewsParams = imaging::TIOPreviewsParams{imaging::ioppApplyButton};
  g_announced = false;
  const bool confirmed = g_io->DoPreviews(mask);
  g_dialog = nullptr;
  Say("RESULT " + std::to_string(confirmed ? 1 : 0) + " " + std::to_string(g_io->Params().FileType) + " " +
      std::to_string(g_io->Params().JpegQuality) + " " + std::to_string(g_io->Params().JpegSmoothing));
  if (confirmed && !g_saveTo.empty()) {
    g_io->SaveImageByFileName(g_saveTo);
    Say(g_io->Aborting ? "SAVE FAILED" : "SAVED");
  }
}

void Run(const std::string& line) {
  if (line.rfind("open ", 0) == 0) {
    int type = 0, mask = 0, simplified = 0;
    char path[512] = {};
    if (std::sscanf(line.c_str(), "open %d %d %d %511s", &type, &mask, &simplified, path) < 3) {
      Say("ERROR bad open");
      return;
    }
    g_saveTo = path;
    Open(type, static_cast<uint16_t>(mask), simplified != 0);
  } else if (line == "cancel") {
    if (g_dialog) g_dialog->SetModalResult(mrCancel);
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main() {
  if (!e2e::OpenDisplay()) return 1;
  imaging::InstallIOPreviewsDialog();
  auto* host = new TForm(nullptr);
  host->SetCaption("previews host");
  host->SetBounds(0, 0, 160, 60);
  Application->SetMainForm(host);
  imaging::TImgKitIO io(nullptr);
  g_io = &io;
  imaging::TIKBitmap* b = io.IKBitmap();
  b->Allocate(64, 48, imaging::ikRGB24);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      b->SetPixelRGB24(x, y, imaging::CreateRGB(x * 4, y * 5, static_cast<uint8_t>((x * y) & 255)));
  io.OnIOPreview = [](TObject*, TCustomForm* dialog) { g_dialog = static_cast<imaging::TfIOPreviews*>(dialog); };
  TTimer watch(nullptr);
  watch.SetInterval(30);
  watch.OnTimer = [](TObject*) {
    Announce();
    AnnounceColorDialog();
  };
  watch.SetEnabled(true);
  return e2e::RunCommands(Run);
}
