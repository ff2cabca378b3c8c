// The shared libjpeg error manager's message table: the classic release's
// texts looked up by this library's own codes, placeholders as "?".
#include "platform/forms/JpegError.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
// The library's TRUE and FALSE macros would shadow the platform's
// constants in the test files compiled after this one.
#undef TRUE
#undef FALSE

namespace forms {
namespace {

TEST(JpegErrorTable, TextsFollowTheClassicTableByName) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {JMSG_NOMESSAGE, "Bogus message code ?"},
      {JERR_BAD_COMPONENT_ID, "Invalid component ID ? in SOS"},
      {JERR_NO_SOI, "Not a JPEG file: starts with ?"},
      {JERR_ARITH_NOTIMPL, "Sorry, there are legal restrictions on arithmetic coding"},
      {JERR_IMAGE_TOO_BIG, "Maximum supported image dimension is ? pixels"},
      {JMSG_COPYRIGHT, ""},
      {JMSG_VERSION, ""},
      {JTRC_HUFFBITS, "?"},
      {JTRC_QUANTVALS, "?"},
      {JWRN_JPEG_EOF, "Premature end of JPEG file"},
      {JTRC_SOF, "Start Of Frame 0x?: width=?, height=?, components=?"},
      // Codes of this library that the classic table does not know.
      {JWRN_BOGUS_ICC, "Corrupted"},
      {JERR_BAD_DROP_SAMPLING, "Corrupted"},
      {-1, "Corrupted"},
      {100000, "Corrupted"},
  };
  for (const Case& c : cases) EXPECT_EQ(JpegMessageText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace forms
