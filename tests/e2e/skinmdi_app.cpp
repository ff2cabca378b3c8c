// The program the skinned document-frame checks drive: a skinned frame form
// (the skin "FORMSKIN" of the given folder) with a tool bar, a main menu
// and two skinned documents in its client; the first document has a main
// menu of its own ("Edit", group 1, with "Mark"), merged into the frame's
// while that document is active.
//
//   skinmdi_app <skin folder>    prints XID (on X) and READY
//
// Events: CLICKED <caption> when a menu item of a document is chosen.
// Commands (also answered while a menu runs):
//   state     STATE <left> <top> <width> <height> of the frame's window
//   client    CLIENT <left> <top> <right> <bottom> of the client's client area (screen)
//   doc       DOC <caption> <left> <top> <right> <bottom> <maximised 0/1> of the active document (screen)
//   menu      MENU <name of the main menu's first item, or its caption>
//   line      LINE <count>, then ITEM <caption> <left> <top> <right> <bottom>
//             (screen) for each item of the frame's skinned menu line
//   popup     POPUP <count>, then ITEM <caption> <left> <top> <right> <bottom>
//             (screen) for each item of the deepest open menu level
//   unskin    takes the skin away (UNSKINNED)
//   quit
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinProvider.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

std::unique_ptr<skins::TkSkinManager> g_manager;
skins::TkSkinProvider* g_provider = nullptr;
TForm* g_frame = nullptr;

std::string Numbers(std::initializer_list<long> values) {
  std::string out;
  for (long v : values) out += " " + std::to_string(v);
  return out;
}

void SayItems(const char* head, const std::vector<std::pair<TMenuItem*, TRect>>& items, win::POINT origin) {
  Say(std::string(head) + " " + std::to_string(items.size()));
  for (const auto& [item, r] : items) {
    String caption = StripHotkey(item->Caption());
    if (caption.empty()) caption = item->Name();
    for (char& c : caption)
      if (c == ' ') c = '_';
    Say("ITEM " + caption + Numbers({origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom}));
  }
}

TForm* Document(const char* caption, int left, int top) {
  auto* d = new TForm(Application);
  d->SetFormStyle(fsMDIChild);
  d->SetCaption(caption);
  d->SetBounds(left, top, 220, 150);
  new skins::TkSkinProvider(d);
  auto* note = new TLabel(d);
  note->SetParent(d);
  note->SetCaption(caption);
  note->SetBounds(12, 12, 120, 20);
  d->Show();
  return d;
}

void Build(const char* skinFolder) {
  g_manager = std::make_unique<skins::TkSkinManager>(nullptr);
  g_manager->SetSkinDirectory(skinFolder);
  g_manager->SetSkinName("FORMSKIN");
  if (!g_manager->SkinData().Active) throw rtl::Exception("the skin did not load");
  Application->CreateForm(g_frame);
  g_frame->SetFormStyle(fsMDIForm);
  g_frame->SetCaption("vorix-e2e-skinmdi");
  g_frame->SetBorderStyle(bsSizeable);
  auto* menu = new TMainMenu(g_frame);
  auto* file = new TMenuItem(g_frame);
  file->SetCaption("File");
  menu->Items()->Add(file);
  g_frame->SetMenu(menu);
  auto* bar = new TPanel(g_frame);
  bar->SetParent(g_frame);
  bar->SetAlign(alTop);
  bar->SetHeight(26);
  bar->SetCaption("tool bar");
  g_frame->SetBounds(40, 30, 540, 400);
  g_provider = new skins::TkSkinProvider(g_frame);
  g_frame->Show();
  TForm* a = Document("Doc A", 16, 16);
  auto* docMenu = new TMainMenu(a);
  auto* edit = new TMenuItem(a);
  edit->SetCaption("&Edit");
  edit->SetGroupIndex(1);
  docMenu->Items()->Add(edit);
  auto* mark = new TMenuItem(a);
  mark->SetCaption("&Mark");
  mark->OnClick = [](TObject*) { Say("CLICKED Mark"); };
  edit->Add(mark);
  a->SetMenu(docMenu);
  Document("Doc B", 150, 90);
}

void RunCommand(const std::string& line) {
  win::RECT window{};
  win::GetWindowRect(g_frame->Handle(), &window);
  if (line == "quit") {
    Application->Terminate();
  } else if (line == "state") {
    Say("STATE" + Numbers({window.left, window.top, window.right - window.left, window.bottom - window.top}));
  } else if (line == "client") {
    win::RECT r{};
    win::GetClientRect(g_frame->ClientHandle(), &r);
    win::POINT o{0, 0};
    win::ClientToScreen(g_frame->ClientHandle(), &o);
    Say("CLIENT" + Numbers({o.x, o.y, o.x + r.right, o.y + r.bottom}));
  } else if (line == "doc") {
    TCustomForm* d = g_frame->ActiveMDIChild();
    if (!d) {
      Say("DOC none 0 0 0 0 0");
      return;
    }
    win::RECT r{};
    win::GetWindowRect(d->Handle(), &r);
    String caption = d->Caption();
    for (char& c : caption)
      if (c == ' ') c = '_';
    Say("DOC " + caption + Numbers({r.left, r.top, r.right, r.bottom, win::IsZoomed(d->Handle()) ? 1 : 0}));
  } else if (line == "menu") {
    TMenuItem* first = g_frame->Menu()->Items()->Count() ? g_frame->Menu()->Items()->Items(0) : nullptr;
    Say("MENU " + (first ? (first->Name().empty() ? first->Caption() : first->Name()) : String("none")));
  } else if (line == "line") {
    SayItems("LINE", g_provider->MenuLineItems(), win::POINT{window.left, window.top});
  } else if (line == "popup") {
    std::vector<std::pair<TMenuItem*, TRect>> items;
    const std::vector<TMenuItem*> open = OpenMenuItems();
    const std::vector<TRect> rects = OpenMenuItemRects();
    for (size_t i = 0; i < open.size() && i < rects.size(); ++i) items.emplace_back(open[i], rects[i]);
    win::POINT origin{0, 0};
    if (OpenMenuWindow()) win::ClientToScreen(OpenMenuWindow(), &origin);
    SayItems("POPUP", items, origin);
  } else if (line == "unskin") {
    g_manager->SetActive(false);
    Say("UNSKINNED");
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
    std::cerr << "cannot build the frame: " << e.Message() << "\n";
    return 1;
  }
  const int status = e2e::RunCommands(RunCommand);
  g_manager.reset();
  return status;
}
