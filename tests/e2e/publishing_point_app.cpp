// The program the publishing-point check drives: a form holding the capture
// component on the simulated camera and sound card, set to record an ASF
// file and to push the recording to the publishing point given as the
// second argument (network streaming to a publishing point). The program
// itself has no setting that turns streaming on; the host sets the
// component up as a program that had one would, with real threads and a
// real display. Recordings go to the folder given as the first argument.
// "record" starts the recording (RECORDING, or RECORDING FAILED),
// "pushing" prints PUSHING 1 while the push goes on (0 after it ended),
// "stop" stops it (STOPPED), "quit" ends the program (BYE). The
// component's reports come as LOG lines, its recording events as STARTED
// <file> and COMPLETED <file> ok|failed.
#include <string>

#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "platform/mg/WmSinks.h"
#include "tests/e2e/SimStreamingHost.h"

namespace {

using e2e::Say;

capture::TVidCap* g_vc = nullptr;

void Build(const std::string& folder, const std::string& point) {
  auto* vc = e2e::BuildSimStreamingForm("Push to a publishing point", folder, "pp");
  vc->SetRecordingMethod(capture::rm_ASF);
  vc->SetNetworkStreaming(capture::ns_ASFStreamingToPublishingPoint);
  vc->SetASFMediaServerPublishingPoint(point);
  g_vc = vc;
}

void Run(const std::string& line) {
  if (line == "record") {
    if (g_vc->StartRecording())
      Say("RECORDING");
    else
      Say("RECORDING FAILED");
  } else if (line == "pushing") {
    auto sink = std::dynamic_pointer_cast<mg::wm::PushSink>(g_vc->Engine()->AsfPushSink());
    Say(std::string("PUSHING ") + (sink && sink->IsConnected() ? "1" : "0"));
  } else if (line == "stop") {
    g_vc->StopRecording();
    Say("STOPPED");
  } else {
    e2e::QuitOnly(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  return e2e::RunSimStreamingHost([&] { Build(argv[1], argv[2]); }, Run);
}
