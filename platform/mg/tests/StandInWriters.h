#pragma once
// Stand-ins for the AVI mux, the file writer and the ASF writer, for tests
// of the graph and the graph builder that need the writers' pins and
// interfaces but not FFmpeg's writing. The class table holds the real
// writers only (ffmpeg/FfRegister.h); `ScopedStandInWriters` puts these in
// their place for one test and puts back what was there.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/Devices.h"
#include "platform/mg/Filter.h"

namespace mg::test {

// The AVI mux's shape without its muxer: inputs with stream control
// (always one free), one stream output, its settings kept as data, the
// samples it takes counted and dropped.
class AviMuxStandIn : public BaseFilter, public IConfigAviMux, public IConfigInterleaving {
public:
  AviMuxStandIn();
  std::shared_ptr<Pin> Output() const { return PinAt(0); }
  int64_t SamplesIn() const { return samples_.load(); }

  HRESULT SetMasterStream(LONG iStream) override;
  HRESULT GetMasterStream(LONG* pStream) override;
  HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) override;
  HRESULT GetOutputCompatibilityIndex(BOOL* pfOldIndex) override;
  HRESULT put_Mode(InterleavingMode mode) override;
  HRESULT get_Mode(InterleavingMode* pMode) override;
  HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) override;
  HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override;

  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnConnect(Pin& pin) override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT OnEndOfStream(Pin& pin) override;

private:
  std::mutex settingsMutex_;
  LONG master_ = -1;
  BOOL oldIndex_ = 1;
  InterleavingMode mode_ = INTERLEAVE_CAPTURE;
  REFERENCE_TIME interleave_ = UNITS, preroll_ = 0;
  int nextIndex_ = 1;
  std::atomic<int64_t> samples_{0};
};

// Writes the bytes it receives, in order, to its file.
class FileWriterStandIn : public BaseFilter, public IFileSinkFilter {
public:
  FileWriterStandIn();
  ~FileWriterStandIn() override;
  HRESULT SetFileName(const std::string& pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(std::string* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;

private:
  std::mutex fileMutex_;
  std::string path_;
  std::FILE* file_ = nullptr;
};

// The ASF writer's shape: an audio and a video input and a file name.
class AsfWriterStandIn : public BaseFilter, public IFileSinkFilter {
public:
  AsfWriterStandIn();
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  HRESULT SetFileName(const std::string& pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(std::string* ppszFileName, AM_MEDIA_TYPE* pmt) override;

private:
  std::mutex fileMutex_;
  std::string path_;
};

// Registers the three stand-ins under the writers' class ids while it
// lives; then restores the registrations it replaced, or removes its own.
class ScopedStandInWriters {
public:
  ScopedStandInWriters();
  ~ScopedStandInWriters();
  ScopedStandInWriters(const ScopedStandInWriters&) = delete;
  ScopedStandInWriters& operator=(const ScopedStandInWriters&) = delete;

private:
  struct Replaced {
    CLSID clsid;
    bool had = false;
    FilterRegistration old;
  };
  std::vector<Replaced> replaced_;
};

}  // namespace mg::test
