#include "platform/mg/ffmpeg/FfCompressFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/Devices.h"
#include "platform/mg/Events.h"
#include "platform/mg/Graph.h"
#include "platform/mg/Guids.h"
#include "platform/mg/Interfaces.h"
#include "platform/mg/ffmpeg/FfFileWriter.h"
#include "platform/mg/ffmpeg/FfInput.h"
#include "platform/rtl/Clock.h"

namespace mg::ff {

namespace {

// How often a running job looks at its cancel flag and its progress.
constexpr LONG kCancelCheckMs = 100;

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// The compressor a list shows under `name`, as a filter of its own.
std::shared_ptr<BaseFilter> CompressorNamed(const GUID& category, const std::string& name) {
  SystemDeviceEnum devices;
  IEnumMoniker found;
  if (devices.CreateClassEnumerator(category, &found, 0) != S_OK) return nullptr;
  for (const auto& moniker : found.Items()) {
    std::string friendly;
    if (moniker->Properties().Read("FriendlyName", &friendly) != S_OK || friendly != name) continue;
    std::shared_ptr<BaseFilter> filter;
    if (moniker->BindToObject(&filter) == S_OK) return filter;
  }
  return nullptr;
}

// Whether the source offers a stream of `major`: a file without sound
// has nothing to render for it, which is no failure.
bool OffersStream(const BaseFilter& source, const GUID& major) {
  for (const auto& pin : source.Pins()) {
    if (pin->Direction() != PINDIR_OUTPUT) continue;
    for (const AM_MEDIA_TYPE& mt : source.GetMediaTypes(*pin))
      if (mt.majortype == major) return true;
  }
  return false;
}

bool RenderThrough(FilterGraph& graph, CaptureGraphBuilder& builder, const std::shared_ptr<BaseFilter>& source,
                   const GUID& major, const GUID& category, const std::string& compressorName,
                   const std::function<void(const std::shared_ptr<BaseFilter>&)>& restoreSettings,
                   const std::shared_ptr<BaseFilter>& mux, std::string* why) {
  std::shared_ptr<BaseFilter> compressor;
  if (!compressorName.empty()) {
    compressor = CompressorNamed(category, compressorName);
    if (!compressor) return Fail(why, "the compressor " + compressorName + " is not installed");
    if (graph.AddFilter(compressor, compressorName) != S_OK)
      return Fail(why, "the compressor " + compressorName + " cannot be used");
  }
  if (builder.RenderStream(nullptr, &major, source, compressor, mux) == S_OK) {
    // Once connected, as a stop does it: the settings then hold for the
    // stream the compressor was given.
    if (compressor && restoreSettings) restoreSettings(compressor);
    return true;
  }
  return Fail(why, compressor ? "the compressor " + compressorName + " does not take the recording's stream"
                              : "a stream of the recording cannot be written");
}

// The file's reader, chosen as for an AVI file whatever its name says: a
// capture file carries an extension of its own.
std::shared_ptr<BaseFilter> AviReader(FilterGraph& graph, const std::string& path) {
  FilterRegistration reg;
  if (!ClassFactory::FindSourceFor("clip.avi", &reg) || !reg.create) return nullptr;
  std::shared_ptr<BaseFilter> source = reg.create();
  auto loader = QueryInterface<IFileSourceFilter>(source);
  if (!loader || loader->Load(path, nullptr) != S_OK || graph.AddFilter(source, "Source") != S_OK) return nullptr;
  return source;
}

}  // namespace

bool CompressAviFile(const std::string& source, int dest, const std::string& destName,
                     const FileCompression& compression, const std::atomic<bool>* cancel, std::string* why) {
  struct stat made {};
  if (dest < 0 || ::fstat(dest, &made) != 0 || !S_ISREG(made.st_mode))
    return Fail(why, "the file " + destName + " is no file of the program's own");
  // What an earlier try left in it would follow the new file's end.
  if (::ftruncate(dest, 0) != 0) return Fail(why, "the file " + destName + " cannot be written");
  bool written = false;
  {
    auto graph = FilterGraph::Create();
    auto builder = CaptureGraphBuilder::Create();
    if (builder->SetFiltergraph(graph) != S_OK) return Fail(why, "no graph");
    const std::shared_ptr<BaseFilter> input = AviReader(*graph, source);
    if (!input) return Fail(why, "the recording " + source + " cannot be read");
    std::shared_ptr<BaseFilter> mux;
    std::shared_ptr<IFileSinkFilter> sink;
    if (builder->SetOutputFileName(&MEDIASUBTYPE_Avi, destName, &mux, &sink) != S_OK)
      return Fail(why, "the file " + destName + " cannot be made");
    // Written only through the descriptor: the name is never opened.
    auto* writer = dynamic_cast<FfFileWriter*>(sink.get());
    if (!writer || writer->SetFileDescriptor(dest, destName) != S_OK)
      return Fail(why, "the file " + destName + " cannot be written");
    const bool video = OffersStream(*input, MEDIATYPE_Video), audio = OffersStream(*input, MEDIATYPE_Audio);
    if (!video && !audio) return Fail(why, "the recording " + source + " holds no stream");
    if (video && !RenderThrough(*graph, *builder, input, MEDIATYPE_Video, CLSID_VideoCompressorCategory,
                                compression.videoCompressor, compression.restoreVideoSettings, mux, why))
      return false;
    if (audio && !RenderThrough(*graph, *builder, input, MEDIATYPE_Audio, CLSID_AudioCompressorCategory,
                                compression.audioCompressor, nullptr, mux, why))
      return false;
    // A file has no clock to keep: it is compressed as fast as it can be.
    graph->SetSyncSource(nullptr);
    if (graph->Run() != S_OK) {
      graph->Stop();
      return Fail(why, "the file " + destName + " cannot be written");
    }
    // Nothing drops a late frame here, so a slow machine only takes
    // longer; a graph whose reading stands still for the whole stall limit
    // is stuck, and waiting on for its end would hold the capture file
    // back from every later start.
    const auto seeking = QueryInterface<IMediaSeeking>(input);
    auto position = [&] {
      int64_t at = -1;
      if (seeking) seeking->GetCurrentPosition(&at);
      return at;
    };
    int64_t lastPosition = position();
    uint64_t lastMove = rtl::GetTickCount64();
    long code = 0;
    for (;;) {
      if (cancel && cancel->load()) {
        graph->Stop();
        return Fail(why, "cancelled");
      }
      if (graph->WaitForCompletion(kCancelCheckMs, &code) == S_OK) break;
      const int64_t now = position();
      if (now != lastPosition) {
        lastPosition = now;
        lastMove = rtl::GetTickCount64();
      } else if (rtl::GetTickCount64() - lastMove >= compression.stallLimitMs) {
        graph->Stop();
        return Fail(why, "the compression of " + source + " came to a standstill and was given up");
      }
    }
    graph->Stop();
    written = code == EC_COMPLETE;
    long ev = 0;
    intptr_t p1 = 0, p2 = 0;
    while (graph->GetEvent(&ev, &p1, &p2, 0) == S_OK)
      if (ev == EC_ERRORABORT) written = false;
  }
  if (!written) return Fail(why, "the file " + destName + " was not written to its end");
  return true;
}

bool CompressAviFile(const std::string& source, const std::string& dest, const FileCompression& compression,
                     const std::atomic<bool>* cancel, std::string* why) {
  // What an earlier job left under the name goes (a link goes as a link,
  // its target untouched); the file is then made new, so one put there
  // again meanwhile, a link or a pipe, fails the job instead of taking
  // what it writes.
  ::unlink(dest.c_str());
  const int fd = ::open(dest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(why, "the file " + dest + " cannot be made: " + std::strerror(errno));
  const bool done = CompressAviFile(source, fd, dest, compression, cancel, why);
  // What was written of it goes, and only if the name still holds it.
  if (!done && NamesFile(dest, fd)) ::unlink(dest.c_str());
  ::close(fd);
  return done;
}

bool NamesFile(const std::string& path, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(named.st_mode) &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

double MediaFileSeconds(const std::string& path) {
  AVFormatContext* input = nullptr;
  // A clip claiming a picture larger than the program shows has no length
  // the program can play.
  if (OpenClip(&input, path) != ClipOpening::Opened) return -1;
  double seconds = -1;
  if (input->duration != AV_NOPTS_VALUE) seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  avformat_close_input(&input);
  return seconds;
}

}  // namespace mg::ff
