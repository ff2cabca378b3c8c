#pragma once
// The one place that sets libpng up and tears it down. libpng reports a
// fatal error through a callback that must not return: ours jumps back to
// the guard that started the call sequence (PngCodec::Run), so no frame is
// unwound by the C++ runtime and no exception crosses the library.
// Warnings are dropped: every caller judges a picture by what it decodes.
// The structures are freed with the object, whichever way the work ended.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace win {

class PngCodec {
public:
  enum class Direction { Read, Write };

  explicit PngCodec(Direction direction);
  ~PngCodec();
  PngCodec(const PngCodec&) = delete;
  PngCodec& operator=(const PngCodec&) = delete;

  // False when libpng could not make its structures (out of memory).
  bool Ready() const { return png_ && info_; }
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

  // Runs `steps` with the jump target set; false when libpng gave up
  // inside. `steps` must keep no object with a destructor alive across a
  // library call: a failure jumps over its frame.
  template <class F>
  [[gnu::noinline]] bool Run(F&& steps) {
    if (!Ready()) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    steps();
    return true;
  }

  // Where the bytes come from. Reading past the end of the memory is an
  // error; a source fills `size` bytes at `out`, or returns false to end
  // the picture with an error.
  void ReadFromMemory(const uint8_t* data, size_t size);
  using Source = std::function<bool(uint8_t* out, size_t size)>;
  void ReadFrom(Source source);

  // Where the bytes go. A short write to the file is an error; a sink that
  // cannot take the bytes keeps its own record of it. Sources and sinks are
  // called from inside libpng and must not throw.
  void WriteToMemory(std::vector<uint8_t>* out);
  void WriteToFile(std::FILE* file);
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  void WriteTo(Sink sink);

private:
  friend struct PngCallbacks;
  Direction direction_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Source source_;
  Sink sink_;
};

// Writes an 8-bit RGB or RGBA picture, its rows handed over top-down by
// `row` (R, G, B[, A] bytes), at zlib level `level`. False when libpng gave
// up.
bool WriteRgbPng(PngCodec& codec, int32_t width, int32_t height, bool alpha, int level,
                 const std::function<const uint8_t*(int32_t y)>& row);

}  // namespace win
