/*
 * Turns GUIDs into text and back, builds and recognises GUIDs that carry a FourCC, and gives
 * result codes a readable form. Parsing moves one position through the string: ReadHex and Expect
 * advance it, and the first mismatch ends the parse.
 */
#include "platform/mg/Types.h"

#include <cstdio>

#include "platform/mg/Guids.h"

namespace mg {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly the given number of digits, at most 16 to fit the result. On failure, out holds
// the digits read so far and pos stays at the offending character.
bool ReadHex(std::string_view s, size_t& pos, int digits, uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= s.size()) return false;
    const int d = HexDigit(s[pos]);
    if (d < 0) return false;
    // Each digit shifts the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
    out = (out << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Accepts 32 hex digits with 4 hyphens, 36 characters, or 38 with both braces. The result is built
// in a local, so a failed parse leaves out unchanged.
bool GUID::TryParse(std::string_view text, GUID& out) {
  bool braced = !text.empty() && text.front() == '{';
  if (braced) {
    if (text.size() != 38 || text.back() != '}') return false;
    text = text.substr(1, 36);
  } else if (text.size() != 36) {
    return false;
  }
  size_t pos = 0;
  uint64_t v = 0;
  GUID g;
  if (!ReadHex(text, pos, 8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!Expect(text, pos, '-')) return false;
  // The last eight bytes are read in text order, with the hyphen falling after the second. The
  // length check above already rules out trailing characters.
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(text, pos, '-')) return false;
    if (!ReadHex(text, pos, 2, v)) return false;
    g.Data4[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

// Bad text gives a default GUID, the same result as text spelling that GUID; use TryParse to tell
// them apart.
GUID GUID::FromText(std::string_view text) {
  GUID g;
  return TryParse(text, g) ? g : GUID{};
}

GUID GUID::FromFourCC(uint32_t fourcc) { return FourCCGuid(fourcc); }

GUID GUID::FromFourCC(std::string_view fourcc) {
  // Short codes are padded with spaces, so "DIB" becomes "DIB ", and characters past the fourth
  // are dropped.
  char c[4] = {' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && i < fourcc.size(); ++i) c[i] = fourcc[i];
  return FourCCGuid(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}

bool GUID::IsFourCC() const {
  // Everything but Data1 is compared, so any code value passes, 0 included.
  const GUID tail = FourCCGuid(0);
  return Data2 == tail.Data2 && Data3 == tail.Data3 && Data4 == tail.Data4;
}

std::string GUID::ToString() const {
  // The text takes 38 characters plus the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3, Data4[0],
                Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
  return buf;
}

std::string HResultText(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED"},
      {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED"},
      {VFW_E_CANNOT_CONNECT, "VFW_E_CANNOT_CONNECT"},
      {VFW_E_CANNOT_RENDER, "VFW_E_CANNOT_RENDER"},
      {VFW_E_NOT_IN_GRAPH, "VFW_E_NOT_IN_GRAPH"},
      {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND"},
      {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE"},
      {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED"},
      {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED"},
      {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES"},
      {VFW_S_DUPLICATE_NAME, "VFW_S_DUPLICATE_NAME"},
      {VFW_S_NOPREVIEWPIN, "VFW_S_NOPREVIEWPIN"},
  };
  for (const Name& n : kNames)
    if (n.hr == hr) return n.text;
  // Codes not in the table print as eight hex digits; the unsigned cast makes -1 come out as
  // 0xFFFFFFFF.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

}  // namespace mg
