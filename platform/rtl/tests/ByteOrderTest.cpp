#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every reader over the same bytes, read one byte past an aligned start so
// that alignment plays no part; the top byte has its high bit set so that
// a sign or a width that leaks shows.
TEST(ByteOrder, FieldsReadTheirBytesInTheirOrder) {
  const uint8_t bytes[] = {0x00, 0x81, 0x02, 0x03, 0xF4, 0x00};
  const uint8_t* p = bytes + 1;
  struct Case {
    const char* name;
    int64_t got;
    int64_t want;
  };
  const Case cases[] = {
      {"LeU16", rtl::LeU16(p), 0x0281},
      {"BeU16", rtl::BeU16(p), 0x8102},
      {"LeU32", rtl::LeU32(p), 0xF4030281},
      {"BeU32", rtl::BeU32(p), 0x810203F4},
      {"LeI32", rtl::LeI32(p), int64_t{0xF4030281} - (int64_t{1} << 32)},
      {"LeI32 of a positive field", rtl::LeI32(bytes), 0x03028100},
      {"U16In little", rtl::U16In(p, true), 0x0281},
      {"U16In big", rtl::U16In(p, false), 0x8102},
      {"U32In little", rtl::U32In(p, true), 0xF4030281},
      {"U32In big", rtl::U32In(p, false), 0x810203F4},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(ByteOrder, WrittenFieldsReadBack) {
  uint8_t bytes[6] = {};
  rtl::PutLe32(bytes + 1, 0xF4030281u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0x81);
  EXPECT_EQ(bytes[4], 0xF4);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(rtl::LeI32(bytes + 1), -201129343);
  rtl::PutLe16(bytes, 0x12345);  // only the low 16 bits
  EXPECT_EQ(rtl::LeU16(bytes), 0x2345);
  EXPECT_EQ(bytes[2], 0x02);
}

}  // namespace
