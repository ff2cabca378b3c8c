#pragma once
// The one body of every picture format's driver (ImagingIOFormatFuzz.cpp),
// compiled once: each format's driver only names its format and what its
// writer does beyond the rest (CMakeLists.txt makes those drivers).
#include <cstddef>
#include <cstdint>

namespace imaging::fuzz {

struct FormatUnderTest {
  int32_t id;  // io<FORMAT>
  // Read by id, not through the detection: for data without a signature
  // or often claimed by another format first.
  bool byId = false;
  // Written at sizes of the format's own (icons, wireless bitmaps), so a
  // picture read back may differ in size.
  bool sizesWritten = false;
  // Wider pictures than this may be refused by the writer; 0: none are.
  int widestWritten = 0;
};

int FuzzFormat(const FormatUnderTest& format, const uint8_t* data, size_t size);

}  // namespace imaging::fuzz
