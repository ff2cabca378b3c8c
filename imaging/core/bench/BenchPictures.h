#pragma once
// Pictures the imaging benchmarks work on: buffers held in memory whatever
// their size, and binary PPM files read into them.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"

namespace imaging::bench {

// An ikRGB24 buffer of w x h that stays in memory, so the figures never
// include temporary-file paging.
inline void Prepare(TIKBitmap& b, int32_t w, int32_t h) {
  b.SetLocation(ikMemory);
  b.SetMemoryThreshold(INT64_MAX);
  b.Allocate(w, h, ikRGB24);
}

namespace detail {

// The next header field of a PNM file: blanks and comment lines (from '#'
// to the end of the line, which vips and others write) are skipped.
inline bool PnmField(std::istream& in, std::string& field) {
  field.clear();
  for (int c = in.get(); c != EOF; c = in.get()) {
    if (c == '#' && field.empty()) {
      while (c != EOF && c != '\n') c = in.get();
    } else if (std::isspace(c)) {
      if (!field.empty()) return true;  // the one blank after the field is consumed
    } else {
      field += static_cast<char>(c);
    }
  }
  return false;
}

inline int PnmNumber(std::istream& in) {
  std::string field;
  if (!PnmField(in, field) || field.empty() || field.size() > 9 ||
      !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoi(field);
}

}  // namespace detail

// Rows of a P6 file with maxval 255 into an ikRGB24 buffer (blue first).
inline bool LoadPpm(const char* path, TIKBitmap& b) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!detail::PnmField(in, magic) || magic != "P6") return false;
  const int w = detail::PnmNumber(in), h = detail::PnmNumber(in), maxval = detail::PnmNumber(in);
  if (maxval != 255 || w <= 0 || h <= 0 || w > 100000 || h > 100000) return false;
  Prepare(b, w, h);
  std::string row(static_cast<size_t>(w) * 3, '\0');
  for (int32_t y = 0; y < h; ++y) {
    if (!in.read(row.data(), static_cast<std::streamsize>(row.size()))) return false;
    auto* out = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      out[3 * x] = static_cast<uint8_t>(row[3 * x + 2]);
      out[3 * x + 1] = static_cast<uint8_t>(row[3 * x + 1]);
      out[3 * x + 2] = static_cast<uint8_t>(row[3 * x]);
    }
  }
  return true;
}

// The picture a benchmark works on: the PPM named by the environment
// variable when it is set, which must then load (a comparison script that
// hands the peer a file must never have ours time something else), or
// else the synthetic one `make` fills in.
template <typename Make>
void PictureFromEnv(const char* variable, TIKBitmap& b, Make make) {
  const char* path = std::getenv(variable);
  if (!path) {
    make(b);
    return;
  }
  if (!LoadPpm(path, b)) {
    std::fprintf(stderr, "%s=%s: not a readable binary PPM with maxval 255\n", variable, path);
    std::exit(2);
  }
}

// A whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace imaging::bench
