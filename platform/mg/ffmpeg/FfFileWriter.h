#pragma once
// The file a recording ends in. A mux's blocks go where their offsets
// say, so the headers the muxer completes at the end land in place;
// streams already in their final form (a device's native MPEG stream)
// come to it straight and are written as they come.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/mg/Filter.h"

namespace mg::ff {

// The file writer the class table makes for `CLSID_FileWriter`: writes
// what it receives at the offsets the mux gives, or in arrival order.
class FfFileWriter : public BaseFilter, public IFileSinkFilter {
public:
  FfFileWriter();
  ~FfFileWriter() override;
  HRESULT SetFileName(const std::string& pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(std::string* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  // Bytes written in this run (the file's length when it closes).
  int64_t BytesWritten() const { return length_.load(); }

  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  bool IsRenderer() const override { return true; }

private:
  void Close();

  std::mutex fileMutex_;
  std::string path_;
  int fd_ = -1;
  bool positioned_ = false;
  std::atomic<int64_t> length_{0};
};

}  // namespace mg::ff
