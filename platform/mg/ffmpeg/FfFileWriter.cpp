#include "platform/mg/ffmpeg/FfFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/mg/ErrnoResult.h"
#include "platform/mg/ffmpeg/FfAviFinish.h"
#include "platform/mg/ffmpeg/FfMux.h"

namespace mg::ff {

FfFileWriter::FfFileWriter() : BaseFilter(CLSID_FileWriter) { AddPin(std::make_shared<Pin>(this, "in", PINDIR_INPUT)); }

FfFileWriter::~FfFileWriter() {
  Close();
  if (given_ >= 0) ::close(given_);
}

HRESULT FfFileWriter::SetFileName(const std::string& name, const AM_MEDIA_TYPE*) {
  if (name.empty()) return E_INVALIDARG;
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard lock(fileMutex_);
  path_ = name;
  if (given_ >= 0) ::close(given_);
  given_ = -1;
  return S_OK;
}

HRESULT FfFileWriter::SetFileDescriptor(int fd, const std::string& name) {
  if (fd < 0 || name.empty()) return E_INVALIDARG;
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  struct stat st {};
  // Only a file of bytes: a pipe or a device would take the mux's offsets
  // for nothing.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return E_INVALIDARG;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return HResultFromErrno(errno);
  std::lock_guard lock(fileMutex_);
  if (given_ >= 0) ::close(given_);
  given_ = copy;
  path_ = name;
  return S_OK;
}

HRESULT FfFileWriter::GetCurFile(std::string* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  std::lock_guard lock(fileMutex_);
  *name = path_;
  if (mt) *mt = AM_MEDIA_TYPE{};
  return path_.empty() ? E_FAIL : S_OK;
}

HRESULT FfFileWriter::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  return mt.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT FfFileWriter::Pause() {
  if (State() == State_Stopped) {
    std::lock_guard lock(fileMutex_);
    if (path_.empty()) return E_FAIL;
    // A file made beforehand (a preallocated capture file) is reused, not
    // shrunk, until the run ends; then it is cut to what was written.
    // Opened for reading too: a file whose name goes while it is written
    // is copied back out of it when it closes.
    if (fd_ < 0 && given_ >= 0)
      fd_ = ::fcntl(given_, F_DUPFD_CLOEXEC, 0);
    else if (fd_ < 0)
      // Never through a link put under the recording's name: what it
      // points to is no file the program made.
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return HResultFromErrno(errno);
    length_.store(0);
    auto in = PinAt(0);
    auto up = in->ConnectedTo();
    positioned_ =
        in->CurrentType().subtype == MEDIASUBTYPE_Avi || (up && dynamic_cast<FfMux*>(up->OwnerFilter()) != nullptr);
  }
  return BaseFilter::Pause();
}

namespace {

// The file lost its name while written (its folder was deleted): its data
// lives on only in the open descriptor, so it is written out again under
// its name, the folder made anew. A name taken meanwhile is left alone.
void RestoreUnlinkedFile(int fd, const std::string& path, int64_t length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink > 0) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return;
  char buffer[1 << 16];
  for (int64_t at = 0; at < length;) {
    const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(std::min<int64_t>(sizeof buffer, length - at)), at);
    if (n <= 0 || ::write(out, buffer, static_cast<size_t>(n)) != n) break;
    at += n;
  }
  ::close(out);
}

}  // namespace

void FfFileWriter::Close() {
  std::lock_guard lock(fileMutex_);
  if (fd_ < 0) return;
  if (::ftruncate(fd_, length_.load()) != 0) {
    // The data is written; a preallocated tail stays behind.
  }
  // A file the muxer could not end (the disk filled, a write failed) is
  // ended here with what reached it; a whole file is left as it is.
  if (positioned_) FinishCutAvi(fd_);
  // A descriptor handed over is its caller's to name: a copy written
  // under the name would be a file the caller never made.
  if (given_ < 0) RestoreUnlinkedFile(fd_, path_, length_.load());
  ::close(fd_);
  fd_ = -1;
}

HRESULT FfFileWriter::Stop() {
  if (State() != State_Stopped) {
    // The mux completes its headers through us: it must finish first.
    auto up = PinAt(0)->ConnectedTo();
    if (auto* mux = up ? dynamic_cast<FfMux*>(up->OwnerFilter()) : nullptr) mux->Finish();
  }
  BaseFilter::Stop();
  Close();
  return S_OK;
}

HRESULT FfFileWriter::OnReceive(Pin&, MediaSample& sample) {
  std::lock_guard lock(fileMutex_);
  if (fd_ < 0) return VFW_E_WRONG_STATE;
  const size_t n = static_cast<size_t>(sample.GetActualDataLength());
  int64_t offset = positioned_ && sample.HasTime() ? sample.StartTime() : length_.load();
  const uint8_t* p = sample.GetPointer();
  size_t left = n;
  while (left > 0) {
    const ssize_t w = ::pwrite(fd_, p, left, offset);
    if (w <= 0) {
      // The system's reason goes with the failure: a file system that
      // turned read-only, a disk that failed.
      const HRESULT hr = HResultFromErrno(w < 0 ? errno : EIO);
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    p += w;
    left -= static_cast<size_t>(w);
    offset += w;
  }
  if (offset > length_.load()) length_.store(offset);
  return S_OK;
}

}  // namespace mg::ff
