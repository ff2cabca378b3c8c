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
  // Writes into `fd`, a regular file its caller made its own, instead of
  // opening `name`: whatever is put under the name meanwhile (a link, a
  // pipe, another file) takes nothing of what is written, and the caller
  // alone decides what the name finally holds. The writer keeps a copy of
  // the descriptor; `name` is what GetCurFile answers.
  HRESULT SetFileDescriptor(int fd, const std::string& name);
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
  int given_ = -1;  // the descriptor SetFileDescriptor handed over
  bool positioned_ = false;
  std::atomic<int64_t> length_{0};
};

}  // namespace mg::ff
