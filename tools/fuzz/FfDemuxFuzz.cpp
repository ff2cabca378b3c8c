// libFuzzer driver for the file playback path: the bytes are a clip that
// the file source opens, and the graph renders and plays to the end on the
// manual scheduler, after paused seeks (in frames and in media time, to
// positions the bytes choose) that look for a key picture at or before
// each. Whatever the bytes, this must neither crash nor hang,
// nor allocate more than a small bound at once (run with -malloc_limit_mb=64,
// as build.sh says): headers claiming more than the file holds are refused.
// A picture file (a GIF among them) goes to a stand-in for the program's
// picture reader, which decodes or refuses it by the file's last byte, so
// the decoded still's own frame plays too.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/mg/StillPictures.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/ffmpeg/FfSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mg;
  static bool ready = [] {
    ff::RegisterFfmpegFilters();
    ff::AudioRenderer::ForceNullOutput(true);
    return true;
  }();
  (void)ready;
  const bool decodes = size > 0 && (data[size - 1] & 1) != 0;
  SetStillPictureReader([decodes](const std::string&, StillPicture& picture) {
    if (!decodes) return false;
    picture.Allocate(3, 2);
    std::fill_n(picture.Pixels.get(), picture.PixelCount, 0x808080u);
    return true;
  });
  const int fd = ::memfd_create("clip", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    auto graph = FilterGraph::Create();
    auto scheduler = std::make_shared<ManualScheduler>();
    graph->SetScheduler(scheduler);
    auto source = std::make_shared<ff::FfSource>(ff::CLSID_FfFileSource);
    if (SUCCEEDED(source->Load(path, nullptr)) && SUCCEEDED(graph->AddFilter(source, "Source"))) {
      for (auto& pin : source->Pins()) graph->Render(pin);
      auto seeking = QueryInterface<IMediaSeeking>(graph);
      if (seeking && graph->Pause() == S_OK) {
        int64_t length = 0;
        seeking->GetDuration(&length);
        for (size_t k = 0; k < 3 && k < size; ++k) {
          const GUID& format = k == 1 ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
          if (seeking->SetTimeFormat(&format) != S_OK) continue;
          seeking->GetDuration(&length);
          int64_t pos = length > 0 ? length / 255 * data[k] : data[k];
          seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
          seeking->GetCurrentPosition(&pos);
        }
        seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
      }
      graph->Run();
      for (int i = 0; i < 200 && scheduler->Pump(1) > 0; ++i) {
      }
      graph->Stop();
    }
  }
  ::close(fd);
  return 0;
}
