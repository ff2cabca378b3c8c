#include "platform/win/KeyMapRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

using win::detail::ReadRecordedKeys;
using What = win::detail::RecordedKeys::What;

constexpr bool kLittle = std::endian::native == std::endian::little;

// A 32-bit field as a client of the given byte order writes it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (little ? 8 * i : 24 - 8 * i));
}

std::vector<uint8_t> KeysymRequest(uint8_t first, uint8_t keys, uint8_t perKey, const std::vector<uint32_t>& syms,
                                   bool little) {
  std::vector<uint8_t> b(8 + syms.size() * 4);
  b[0] = 100;
  b[1] = keys;
  b[4] = first;
  b[5] = perKey;
  for (size_t i = 0; i < syms.size(); ++i) Put32(b, 8 + i * 4, syms[i], little);
  return b;
}

std::vector<uint8_t> KeyEvent(uint8_t type, uint8_t keycode, uint32_t time, bool little) {
  std::vector<uint8_t> e(32);
  e[0] = type;
  e[1] = keycode;
  Put32(e, 4, time, little);
  return e;
}

// Keysyms and times are read in the byte order of the client that wrote
// them, whichever it is: a typing tool on another machine may write its
// requests the other way round from ours.
TEST(KeyMapRecord, FieldsAreReadInTheSendersByteOrder) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian client" : "big-endian client");
    const bool swapped = little != kLittle;
    const auto req = KeysymRequest(8, 2, 2, {0x3B1, 0x391, 0x10003B3, 0}, little);
    const auto set = ReadRecordedKeys(req.data(), req.size(), true, swapped, 0);
    ASSERT_EQ(set.what, What::Keysyms);
    EXPECT_EQ(set.firstKey, 8u);
    EXPECT_EQ(set.perKey, 2u);
    EXPECT_EQ(set.keysyms, (std::vector<uint32_t>{0x3B1, 0x391, 0x10003B3, 0}));

    // A key event another client sent: the event follows the request's
    // header of 12 bytes.
    std::vector<uint8_t> send(12);
    send[0] = 25;
    const auto event = KeyEvent(0x80 | 2, 9, 0x01020304, little);
    send.insert(send.end(), event.begin(), event.end());
    const auto sent = ReadRecordedKeys(send.data(), send.size(), true, swapped, 0);
    ASSERT_EQ(sent.what, What::Key);
    EXPECT_TRUE(sent.sent);
    EXPECT_EQ(sent.type, 2);
    EXPECT_EQ(sent.keycode, 9u);
    EXPECT_EQ(sent.time, 0x01020304u);
  }
  // The server's own events are in this machine's order.
  const auto taken = KeyEvent(3, 38, 77, kLittle);
  const auto key = ReadRecordedKeys(taken.data(), taken.size(), false, false, 0);
  ASSERT_EQ(key.what, What::Key);
  EXPECT_FALSE(key.sent);
  EXPECT_EQ(key.type, 3);
  EXPECT_EQ(key.keycode, 38u);
  EXPECT_EQ(key.time, 77u);
}

// Pieces that are short, of another kind, or claim more keysyms than they
// carry say nothing; only the keyboard extension's whole-map requests
// count as one.
TEST(KeyMapRecord, ShortOrOtherPiecesSayNothing) {
  const auto whole = KeysymRequest(8, 2, 2, {1, 2, 3, 4}, kLittle);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fromClient;
    int xkbOpcode;
    What want;
  };
  const std::vector<uint8_t> claimsMore(whole.begin(), whole.end() - 4);
  std::vector<uint8_t> xkbSetMap(8), xkbGetMap(8), sendMotion(44);
  xkbSetMap[0] = 135;
  xkbSetMap[1] = win::detail::kXkbSetMap;
  xkbGetMap[0] = 135;
  xkbGetMap[1] = 8;
  sendMotion[0] = 25;
  sendMotion[12] = 6;
  const Case cases[] = {
      {"keysyms claiming more than they carry", claimsMore, true, 0, What::Nothing},
      {"a request header alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 6), true, 0, What::Nothing},
      {"an event cut short", std::vector<uint8_t>(20, 2), false, 0, What::Nothing},
      {"a sent event that is no key", sendMotion, true, 0, What::Nothing},
      {"a sent key cut short", std::vector<uint8_t>{25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, true, 0, What::Nothing},
      {"the keyboard extension setting a map", xkbSetMap, true, 135, What::WholeMap},
      {"the keyboard extension reading a map", xkbGetMap, true, 135, What::Nothing},
      {"a whole-map code without the extension", xkbSetMap, true, 0, What::Nothing},
      {"nothing at all", {}, true, 135, What::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadRecordedKeys(c.bytes.data(), c.bytes.size(), c.fromClient, false, c.xkbOpcode).what, c.want);
  }
}

}  // namespace
