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
// Keys, as a program's window takes them while it waits: Escape stops the
// recording (ESCAPE), as a program's Stop would; Space turns the strip
// along the window's top from white to blue and back and says SPACE blue
// or SPACE white, so a picture of the window shows whether it repaints.
#include <string>

#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/mg/WmSinks.h"
#include "platform/win/Input.h"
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
  auto* form = forms::Application->MainForm();
  auto* strip = new forms::TPanel(form);
  strip->SetParent(form);
  strip->SetAlign(forms::alTop);
  strip->SetHeight(40);
  strip->SetColor(forms::clWhite);
  form->SetKeyPreview(true);
  form->OnKeyDown = [strip](forms::TObject*, uint16_t& key, forms::TShiftState) {
    if (key == win::VK_ESCAPE) {
      Say("ESCAPE");
      g_vc->StopRecording();
    } else if (key == win::VK_SPACE) {
      const bool blue = strip->Color() != forms::clBlue;
      strip->SetColor(blue ? forms::clBlue : forms::clWhite);
      Say(blue ? "SPACE blue" : "SPACE white");
    }
  };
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
