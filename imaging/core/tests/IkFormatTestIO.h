#pragma once
// Loading and saving through the input/output component for the format
// tests of icons, anymaps, PCX and Targa: files made by outside tools are
// loaded by content, ours are written by name and handed to those tools.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "platform/rtl/Streams.h"

namespace imaging::testing {

inline const std::string IcoPnmTgaData = std::string(VORIX_TEST_DATA) + "/icopnmtga/";

// A whole-file load through the detection; false when it aborted.
inline bool LoadPicture(const std::string& path, TIKBitmap& b, TImgKitIO& io) {
  io.AttachIKBitmap(&b);
  io.Aborting = false;
  io.LoadFromFile(path);
  return !io.Aborting && !b.IsEmpty();
}

// A stream that takes only part of every write, as a full disk does.
class ShortWriteStream : public rtl::TMemoryStream {
public:
  int64_t Write(const void* buffer, int64_t count) override {
    return rtl::TMemoryStream::Write(buffer, count > 1 ? count - 1 : count);
  }
};

}  // namespace imaging::testing
