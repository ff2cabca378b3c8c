#pragma once
// The error manager every libjpeg user of ours installs. libjpeg reports a
// fatal error by calling error_exit, which must not return: ours records
// the message code, sets the caller's abort flag (when one is attached) and
// jumps back to the guard that started the call sequence (JpegTry), so no
// library frame is unwound by the C++ runtime. Warnings are counted, never
// printed. The library's records stay behind this header.
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <memory>

#include "platform/rtl/Types.h"

struct jpeg_common_struct;
struct jpeg_error_mgr;

namespace forms {

class TJpegErrorManager {
public:
  explicit TJpegErrorManager(std::atomic<bool>* abortFlag = nullptr);
  ~TJpegErrorManager();
  TJpegErrorManager(const TJpegErrorManager&) = delete;
  TJpegErrorManager& operator=(const TJpegErrorManager&) = delete;

  // Installs the manager in a (de)compressor before its create call, which
  // keeps both the manager and the link back to this object.
  void Install(jpeg_common_struct* cinfo);

  // The code of the error that ended the sequence (0: none yet).
  int32_t FailCode() const { return failCode_; }
  int32_t WarningCount() const;
  int32_t LastWarning() const { return lastWarning_; }
  // Errors after this go only to the jump (used around the finish call,
  // whose failure does not spoil a decoded image).
  void DetachAbortFlag() { abortFlag_ = nullptr; }

  std::jmp_buf Jump;

private:
  friend struct TJpegErrorCallbacks;
  std::unique_ptr<jpeg_error_mgr> mgr_;
  std::atomic<bool>* abortFlag_ = nullptr;
  int32_t failCode_ = 0;
  int32_t lastWarning_ = 0;
};

// Runs `f` with the manager's jump target set; false when the library
// failed inside. `f` must keep no object with a destructor alive across a
// library call.
template <class F>
[[gnu::noinline]] bool JpegTry(TJpegErrorManager& e, F&& f) {
  if (setjmp(e.Jump)) return false;
  f();
  return true;
}

// The text for one of the library's message codes, from the message table
// of the library's classic release, with every placeholder written as "?";
// "Corrupted" for a code that table does not hold.
rtl::String JpegMessageText(int32_t code);

}  // namespace forms
