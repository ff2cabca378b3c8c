#pragma once
// The muxer filter (`FfMux`): libavformat's muxer writing through a custom
// I/O context into its output pin. On the AVI muxer it is the AVI mux; on
// the ASF muxer it writes the ASF writer's files and network streams.
// The mux stamps each block it sends with the byte offset it belongs at
// (sample start = offset), so the file writer can go back and fill in the
// headers the muxer completes at the end.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/Filter.h"

struct AVPacket;

namespace mg::ff {

class FfMux : public BaseFilter, public IConfigAviMux, public IConfigInterleaving, public IPictureAspect {
public:
  ~FfMux() override;
  std::shared_ptr<Pin> Output() const { return PinAt(0); }
  // The input pins, connected or not, in order.
  std::vector<std::shared_ptr<Pin>> Inputs() const;
  int64_t PacketsWritten() const { return packets_.load(); }
  // The stream type of the output: Avi or Asf.
  GUID OutputSubtype() const;

  // Writes the file's trailer once; later samples are refused. Called at
  // the end of every input stream, at Stop, and by a writer that stops
  // first; the encoders upstream hand on what they hold before.
  void Finish();

  // IConfigAviMux: the master stream and the legacy index are kept as
  // settings; the muxer always writes the legacy index beside the
  // extended one.
  HRESULT SetMasterStream(LONG iStream) override;
  HRESULT GetMasterStream(LONG* pStream) override;
  HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) override;
  HRESULT GetOutputCompatibilityIndex(BOOL* pfOldIndex) override;
  // IConfigInterleaving: NONE writes samples in arrival order; the other
  // modes interleave within the interleave time.
  HRESULT put_Mode(InterleavingMode mode) override;
  HRESULT get_Mode(InterleavingMode* pMode) override;
  HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) override;
  HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override;

  // IPictureAspect: the aspect of the picture streams, stated in the file.
  HRESULT SetPictureAspect(LONG x, LONG y) override;
  HRESULT GetPictureAspect(LONG* x, LONG* y) override;

  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnConnect(Pin& pin) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT OnEndOfStream(Pin& pin) override;

  struct Muxer;

protected:
  // `format` is the library's muxer name ("avi", "asf"). A streamed muxer
  // writes front to back, for a reader that cannot seek (a network
  // client).
  FfMux(const CLSID& clsid, std::string format, bool streamed = false);

private:
  HRESULT StartLocked();
  void FinishLocked();
  HRESULT WriteOut(const uint8_t* data, size_t size, int64_t offset);
  // Hands a packet to the muxer (and frees its data); a failure ends the
  // file.
  HRESULT WritePacketLocked(AVPacket* pkt);
  // Writes the held sound the pictures have reached; `finishing` settles
  // the rest at the end of the file.
  HRESULT WriteHeldSoundLocked(bool finishing);

  std::string format_;
  bool streamed_ = false;
  std::mutex settingsMutex_;
  LONG master_ = -1;
  BOOL oldIndex_ = 1;
  InterleavingMode mode_ = INTERLEAVE_CAPTURE;
  REFERENCE_TIME interleave_ = UNITS, preroll_ = 0;
  LONG aspectX_ = 0, aspectY_ = 0;
  int nextIndex_ = 1;

  std::recursive_mutex muxMutex_;
  std::unique_ptr<Muxer> muxer_;
  // Inputs whose stream ended before any sample opened the muxer.
  std::vector<const Pin*> endedBeforeStart_;
  std::atomic<int64_t> packets_{0};
  MediaSample block_;
  friend struct Muxer;
};

// The AVI mux the class table makes for `CLSID_AviDest`: the muxer
// writing AVI, its output a stream for the file writer.
class FfAviMux final : public FfMux {
public:
  FfAviMux();
};

}  // namespace mg::ff
