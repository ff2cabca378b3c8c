// The program the streaming-without-a-file check drives: a form holding the
// capture component on the simulated camera and sound card, set to record
// by streaming alone (direct network streaming on a free port of this
// machine, recording method rm_Stream). The program itself has no setting
// that chooses this; the host sets the component up as a program that had
// one would, with real threads and a real display. Recordings would go to
// the folder given as the argument. "record" starts the recording
// (RECORDING <port>, or RECORDING FAILED), "clients" prints CLIENTS <n>
// (the clients being streamed to), "stop" stops it (STOPPED), "quit" ends
// the program (BYE). The component's reports come as LOG lines, its
// recording events as STARTED <file> and COMPLETED <file> ok|failed.
#include <string>

#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "platform/mg/WmSinks.h"
#include "tests/e2e/SimStreamingHost.h"

namespace {

using e2e::Say;

capture::TVidCap* g_vc = nullptr;

void Build(const std::string& folder) {
  auto* vc = e2e::BuildSimStreamingForm("Stream without a file", folder, "st");
  vc->SetRecordingMethod(capture::rm_Stream);
  vc->SetNetworkStreaming(capture::ns_ASFDirectNetworkStreaming);
  vc->SetASFNetworkPort(0);
  g_vc = vc;
}

void Run(const std::string& line) {
  if (line == "record") {
    if (g_vc->StartRecording())
      Say("RECORDING " + std::to_string(g_vc->ASFNetworkPort()));
    else
      Say("RECORDING FAILED");
  } else if (line == "clients") {
    auto sink = std::dynamic_pointer_cast<mg::wm::NetworkSink>(g_vc->Engine()->Recorder().AsfNetworkSink());
    Say("CLIENTS " + std::to_string(sink ? sink->ClientCount() : 0));
  } else if (line == "stop") {
    g_vc->StopRecording();
    Say("STOPPED");
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  return e2e::RunSimStreamingHost([&] { Build(argv[1]); }, Run);
}
