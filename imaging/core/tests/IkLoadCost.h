#pragma once
// What loading a file costs, measured in a program of its own (a death
// test's child): the processor time and the kernel's peak of loading it as
// the program does and, when it loads, of saving it in the same format and
// loading that again; and the processor time of loading a file by its name,
// whole or as the browser loads a thumbnail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "platform/rtl/Streams.h"

namespace imaging::loadcost {

// The browser's cap on a thumbnail's raster and the box it asks for.
inline constexpr int64_t kThumbnailCap = int64_t{256} << 20;
inline constexpr int32_t kBoxW = 160, kBoxH = 120;

inline long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// This program's own time, or (RUSAGE_CHILDREN) that of the children it
// has waited for.
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage use{};
  getrusage(who, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Exits 0 when the outcome is the one expected, the picture holds no more
// than `mostPerByte` pixels a byte of the file, and the processor time and
// the peak stayed within bound; else a code saying which failed.
[[noreturn]] inline void LoadAndExit(const std::vector<uint8_t>& bytes, int32_t format, bool loads,
                                     int64_t mostPerByte) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  const double cpu = CpuSeconds();
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  io.LoadFromStreamFormat(s, format);
  const bool loaded = !io.Aborting && !b.IsEmpty();
  const int64_t pixels = loaded ? static_cast<int64_t>(b.Width()) * b.Height() : 0;
  if (loaded) {
    rtl::TMemoryStream out;
    io.SaveToStream(out, format);
    out.SetPosition(0);
    TIKBitmap again;
    io.AttachIKBitmap(&again);
    io.LoadFromStreamFormat(out, format);
  }
  const double spent = CpuSeconds() - cpu;
  const long grown = StatusKb("VmHWM") - before;
  std::printf("%s, %lld pixels, %.3f CPU s, peak grew %ld KB\n", loaded ? "loaded" : "refused",
              static_cast<long long>(pixels), spent, grown);
  std::fflush(stdout);
  if (loaded != loads) std::_Exit(2);
  if (pixels > mostPerByte * static_cast<int64_t>(bytes.size())) std::_Exit(3);
  std::_Exit(spent > 0.2 ? 4 : grown > 8 * 1024 ? 5 : 0);
}

// Runs `run` (which ends the program) in a fresh program, its peak its own,
// and expects it to exit 0.
template <class Run>
void ExpectCleanExitOfFreshProgram(Run&& run) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

inline void ExpectLoadCost(const std::vector<uint8_t>& bytes, int32_t format, bool loads, int64_t mostPerByte) {
  ExpectCleanExitOfFreshProgram([&] { LoadAndExit(bytes, format, loads, mostPerByte); });
}

struct FileLoad {
  bool loaded = false;
  int32_t width = 0, height = 0, reduced = 0;
  double cpu = 0;
};

// Loads the file by its name into `io`'s bitmap, as the program opens it
// (`thumbnail` false) or as the browser's loader does a thumbnail: under
// its raster cap, with its box.
inline void LoadAsOpened(TImgKitIO& io, const std::string& file, bool thumbnail) {
  io.Params().MetafileFitWidth = thumbnail ? kBoxW : 0;
  io.Params().MetafileFitHeight = thumbnail ? kBoxH : 0;
  std::optional<TIKRasterCap> cap;
  if (thumbnail) cap.emplace(kThumbnailCap);
  io.LoadFromFile(file);
}

// LoadAsOpened in a bitmap of its own, and what it gave and cost.
inline FileLoad LoadFileAsTheProgramDoes(const std::string& file, bool thumbnail) {
  const double cpu = CpuSeconds();
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  LoadAsOpened(io, file, thumbnail);
  FileLoad l;
  l.loaded = !io.Aborting && !b.IsEmpty();
  l.width = b.Width();
  l.height = b.Height();
  l.reduced = io.Params().J2kReduceUsed;
  l.cpu = CpuSeconds() - cpu;
  return l;
}

// Exits 0 when the file's load (LoadFileAsTheProgramDoes) has the outcome
// expected (`loads`) within `mostCpu` seconds of processor time.
[[noreturn]] inline void LoadFileAndExit(const std::string& file, bool thumbnail, bool loads, double mostCpu) {
  const FileLoad l = LoadFileAsTheProgramDoes(file, thumbnail);
  std::printf("%s%s: %s %d x %d, %.3f CPU s\n", file.c_str(), thumbnail ? " as a thumbnail" : "",
              l.loaded ? "loaded" : "refused", l.width, l.height, l.cpu);
  std::fflush(stdout);
  if (l.loaded != loads) std::_Exit(2);
  std::_Exit(l.cpu > mostCpu ? 3 : 0);
}

inline void ExpectFileLoadCost(const std::string& file, bool thumbnail, bool loads, double mostCpu) {
  ExpectCleanExitOfFreshProgram([&] { LoadFileAndExit(file, thumbnail, loads, mostCpu); });
}

}  // namespace imaging::loadcost
