#include "capture/VcDvPacks.h"

namespace capture {

namespace {

constexpr size_t kBlock = 80;
constexpr size_t kBlocksPerSequence = 150;
constexpr size_t kSequence = kBlock * kBlocksPerSequence;
// Blocks 3 to 5 of each sequence are the video auxiliary ones; each holds
// fifteen 5-byte packs after its 3-byte block id.
constexpr size_t kFirstVaux = 3, kVauxBlocks = 3, kPacksPerBlock = 15, kPack = 5;

// Two BCD digits under the mask; -1 when a digit is not decimal.
int32_t Bcd(uint8_t Byte, uint8_t Mask) {
  const uint8_t v = Byte & Mask;
  const int32_t tens = v >> 4, units = v & 0x0F;
  if (tens > 9 || units > 9) return -1;
  return tens * 10 + units;
}

}  // namespace

void ReadDVRecordingDate(const uint8_t* Frame, size_t Length, TDVDateRecord& Date) {
  Date = TDVDateRecord{};
  if (!Frame) return;
  const uint8_t* date = nullptr;
  const uint8_t* time = nullptr;
  for (size_t seq = 0; seq * kSequence + kSequence <= Length && !(date && time); ++seq) {
    for (size_t b = 0; b < kVauxBlocks; ++b) {
      const uint8_t* block = Frame + seq * kSequence + (kFirstVaux + b) * kBlock;
      // The block id's section type (top three bits of its first byte) is
      // 2 for video auxiliary data; anything else is not a DV frame here.
      if ((block[0] >> 5) != 2) return;
      for (size_t k = 0; k < kPacksPerBlock; ++k) {
        const uint8_t* pack = block + 3 + k * kPack;
        if (pack[0] == 0x62 && !date) date = pack;
        if (pack[0] == 0x63 && !time) time = pack;
      }
    }
  }
  if (!date || !time) return;
  const int32_t day = Bcd(date[2], 0x3F), month = Bcd(date[3], 0x1F), year2 = Bcd(date[4], 0xFF);
  const int32_t second = Bcd(time[2], 0x7F), minute = Bcd(time[3], 0x7F), hour = Bcd(time[4], 0x3F);
  if (day < 0 || month < 0 || year2 < 0 || second < 0 || minute < 0 || hour < 0) return;
  if (hour > 23 || minute > 59 || second > 59) return;
  Date.Valid = true;
  // Two year digits: camcorders wrote years from 1995 on.
  Date.Year = year2 < 75 ? 2000 + year2 : 1900 + year2;
  Date.Month = month;
  Date.Day = day;
  Date.Hour = hour;
  Date.Minute = minute;
  Date.Second = second;
}

}  // namespace capture
