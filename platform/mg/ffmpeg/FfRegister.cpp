/*
 * Fills the class table in one guarded pass: the library is initialised, the system's filters go
 * in, then one entry for each encoder, then a fixed list of filters, and last the two providers of
 * the device enumerator. No filter is built here; each entry carries a function that makes one on
 * request, beside the merit, role, input types and file extensions it is to be chosen by.
 */
#include "platform/mg/ffmpeg/FfRegister.h"

#include <mutex>

#include "platform/mg/ffmpeg/FfAsfWriter.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/ffmpeg/FfCompressor.h"
#include "platform/mg/ffmpeg/FfDecoder.h"
#include "platform/mg/ffmpeg/FfDvSplitter.h"
#include "platform/mg/ffmpeg/FfFileWriter.h"
#include "platform/mg/ffmpeg/FfMpegDemux.h"
#include "platform/mg/ffmpeg/FfMux.h"
#include "platform/mg/ffmpeg/FfSource.h"
#include "platform/mg/ffmpeg/FfVideoWindow.h"

namespace mg::ff {

// Threads that call this together wait until the first has finished, so each returns to a filled
// table. Should the pass throw, the flag stays unset and the next call starts again from the top.
void RegisterFfmpegFilters() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitLibrary();
    // Goes before the entries below, since the video renderer ids registered there are to take
    // over from the system's.
    RegisterSystemFilters();
    for (const EncoderEntry& e : Encoders()) {
      FilterRegistration reg;
      reg.clsid = e.clsid;
      reg.name = e.friendlyName;
      reg.merit = MERIT_DO_NOT_USE;
      reg.role = FilterRole::Other;
      // The stored function outlives this loop, so it captures its own copy of the id and not the
      // reference `e`.
      const CLSID clsid = e.clsid;
      reg.create = [clsid] { return CreateCompressor(clsid); };
      ClassFactory::Register(std::move(reg));
    }
    // `inputs` holds pairs of major type and subtype. Entries that leave it out, the renderers
    // among them, register with no input types.
    auto add = [](const CLSID& clsid, const char* name, uint32_t merit, FilterRole role,
                  std::function<std::shared_ptr<BaseFilter>()> create, std::vector<std::pair<GUID, GUID>> inputs = {},
                  std::vector<std::string> extensions = {}) {
      FilterRegistration reg;
      reg.clsid = clsid;
      reg.name = name;
      reg.merit = merit;
      reg.role = role;
      reg.create = std::move(create);
      reg.inputTypes = std::move(inputs);
      reg.extensions = std::move(extensions);
      ClassFactory::Register(std::move(reg));
    };
    add(CLSID_AviDest, "AVI Mux", MERIT_DO_NOT_USE, FilterRole::Other, [] { return std::make_shared<FfAviMux>(); });
    add(CLSID_FileWriter, "File writer", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<FfFileWriter>(); });
    // The empty braces stand for the input types, which a source reading a file has none of; they
    // are needed to reach the extensions argument.
    add(CLSID_FfFileSource, "Media File Source", MERIT_NORMAL, FilterRole::Source,
        [] { return std::make_shared<FfSource>(CLSID_FfFileSource); }, {},
        {".avi", ".asf", ".wmv", ".wma", ".dv", ".dif", ".mpg", ".mpeg", ".m1v", ".m2v", ".vob", ".ts", ".mp4", ".m4v",
         ".mov", ".3gp", ".mkv", ".webm", ".flv", ".wav", ".mp3", ".mp2", ".ogg", ".ogv",
         // A still picture plays as a clip of one frame, as the media
         // browser opens the program's snapshots.
         ".jpg", ".bmp"});
    // Both this entry and the next list video of any subtype; the merit one higher ranks this one
    // first.
    add(CLSID_DVVideoCodec, "DV Video Decoder", MERIT_NORMAL + 1, FilterRole::Transform,
        [] { return std::make_shared<FfVideoDecoder>(CLSID_DVVideoCodec, true); },
        {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Interleaved, GUID_NULL}});
    add(CLSID_FfVideoDecoder, "Video Decoder", MERIT_NORMAL, FilterRole::Transform,
        [] { return std::make_shared<FfVideoDecoder>(CLSID_FfVideoDecoder, false); }, {{MEDIATYPE_Video, GUID_NULL}});
    add(CLSID_FfAudioDecoder, "Audio Decoder", MERIT_NORMAL, FilterRole::Transform,
        [] { return std::make_shared<FfAudioDecoder>(); }, {{MEDIATYPE_Audio, GUID_NULL}});
    // The renderers draw into windows of the window system from here on.
    add(CLSID_VideoRenderer, "Video Renderer", MERIT_PREFERRED + 1, FilterRole::Renderer,
        [] { return std::make_shared<WindowedVideoRenderer>(CLSID_VideoRenderer); });
    add(CLSID_VideoMixingRenderer, "Video Mixing Renderer Filter", MERIT_DO_NOT_USE, FilterRole::Renderer,
        [] { return std::make_shared<WindowedVideoRenderer>(CLSID_VideoMixingRenderer); });
    add(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE, FilterRole::Renderer,
        [] { return std::make_shared<WindowedVideoRenderer>(CLSID_VideoMixingRenderer9); });
    add(CLSID_WMAsfWriter, "WM ASF Writer", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<FfAsfWriter>(); });
    add(CLSID_DVSplitter, "DV Splitter", MERIT_NORMAL, FilterRole::Transform,
        [] { return std::make_shared<FfDvSplitter>(); }, {{MEDIATYPE_Interleaved, GUID_NULL}});
    add(CLSID_AudioRender, "Audio Renderer", MERIT_PREFERRED, FilterRole::Renderer,
        [] { return std::make_shared<AudioRenderer>(); });
    add(CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<FfMpeg2Demux>(); });
    // Inside the guarded pass, so repeated calls do not add further providers.
    SystemDeviceEnum::AddProvider(std::make_shared<CompressorProvider>());
    SystemDeviceEnum::AddProvider(std::make_shared<DemuxProvider>());
  });
}

}  // namespace mg::ff
