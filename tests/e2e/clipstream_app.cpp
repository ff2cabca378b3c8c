// The program the clip-streaming check drives: a form holding the capture
// component, which opens the clip given as the argument with direct network
// streaming on (a free port of this machine) and plays it on command. The
// program itself has no setting that turns streaming on; this host sets the
// component up as a program that had one would, with real threads and a
// real display. It prints PORT <n> once the clip is open, XID and READY;
// "play" runs the clip (PLAYING), "pause" pauses it (PAUSED), "state"
// prints STATE <engine state> <graph state> <frame number>, "clients"
// prints CLIENTS <n> (the clients being streamed to), "quit" ends the
// program (BYE). Reports of the component come as LOG lines.
#include <string>

#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "platform/mg/WmSinks.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "tests/e2e/E2eProgram.h"

namespace {

using namespace forms;
using e2e::Say;

capture::TVidCap* g_vc = nullptr;

void Build(const std::string& clip) {
  auto* form = new TForm(nullptr);
  form->SetCaption("Clip stream");
  form->SetBounds(40, 40, 400, 300);
  auto* vc = new capture::TVidCap(form);
  vc->SetParent(form);
  vc->SetAlign(alClient);
  vc->OnLog = [](TObject*, capture::TLogType, const std::string& severity, const std::string& msg) {
    Say("LOG " + severity + " " + msg);
  };
  vc->OnPlayerOpened = [vc](TObject*) { Say("PORT " + std::to_string(vc->ASFNetworkPort())); };
  // The first profile at the clip's own size.
  vc->SetASFProfile(0);
  vc->SetASFVideoWidth(-1);
  vc->SetASFVideoHeight(-1);
  vc->SetNetworkStreaming(capture::ns_ASFDirectNetworkStreaming);
  vc->SetASFNetworkPort(0);
  vc->SetAutoStartPlayer(false);
  vc->SetPlayerFileName(clip);
  g_vc = vc;
  Application->SetMainForm(form);
}

void Run(const std::string& line) {
  if (line == "play") {
    g_vc->RunPlayer();
    Say("PLAYING");
  } else if (line == "pause") {
    g_vc->PausePlayer();
    Say("PAUSED");
  } else if (line == "state") {
    auto* e = g_vc->Engine();
    Say("STATE " + std::to_string(e->State()) + " " + std::to_string(e->GraphState()) + " " +
        std::to_string(e->CurrentFrameInfo().FrameNumber));
  } else if (line == "clients") {
    auto sink = std::dynamic_pointer_cast<mg::wm::NetworkSink>(g_vc->Engine()->Recorder().AsfNetworkSink());
    Say("CLIENTS " + std::to_string(sink ? sink->ClientCount() : 0));
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !e2e::OpenDisplay()) return 1;
  mg::ff::RegisterFfmpegFilters();
  Build(argv[1]);
  const int status = e2e::RunCommands(Run, /*showMainForm=*/true, [] {
    if (!g_vc->OpenPlayer()) Say("LOG ERROR the clip did not open");
  });
  capture::FreeSyncManager();
  return status;
}
