#pragma once
// Plain routines the skin engine shares: words split by a set of
// delimiter characters, values read out of INI-style lines held in string
// lists, small number and rectangle helpers, the program's folder, folder
// names with a closing delimiter, the status-bar font height, and the flag
// that says whether the short date format shows four-digit years.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/rtl/StringList.h"

namespace skins {

using forms::TRect;
using rtl::String;

// A set of 8-bit characters.
class TSysCharSet {
public:
  TSysCharSet() = default;
  TSysCharSet(std::string_view chars) {
    for (char c : chars) bits_.set(static_cast<uint8_t>(c));
  }
  bool Contains(char c) const { return bits_.test(static_cast<uint8_t>(c)); }

private:
  std::bitset<256> bits_;
};

// Word positions are 1-based; a word is a longest run of characters not in
// the delimiter set.
int32_t NthWordPos(int32_t n, const String& text, const TSysCharSet& delimiters);
String NthWord(int32_t n, const String& text, const TSysCharSet& delimiters);
int32_t CountWords(const String& text, const TSysCharSet& delimiters);
String StripChar(const String& text, char c);

// INI-style lines split into their sections, in order: a section's name and
// its "name=value" lines.
class TkIniSections {
public:
  int32_t Count() const { return static_cast<int32_t>(sections_.size()); }
  const String& Names(int32_t index) const { return sections_[static_cast<size_t>(index)].name; }
  rtl::TStringList& Lines(int32_t index) { return *sections_[static_cast<size_t>(index)].lines; }
  const rtl::TStringList& Lines(int32_t index) const { return *sections_[static_cast<size_t>(index)].lines; }
  // The first section whose name equals `name` ignoring case, or -1.
  int32_t IndexOf(const String& name) const;
  int32_t Add(const String& name);
  void Clear() { sections_.clear(); }

private:
  struct Section {
    String name;
    std::unique_ptr<rtl::TStringList> lines;
  };
  std::vector<Section> sections_;
};

// Empty lines and lines starting with ';' are skipped; "[name]" starts a
// section; any other line belongs to the current section (dropped before
// the first). A header with anything after its ']' (a trailing blank too)
// is an ordinary line.
void SplitIniSections(const rtl::TStrings& lines, TkIniSections& result);
// The text after "key=" on the key's line of the section (names ignoring
// case), or `def` when the section or the key is missing.
String ReadListIniText(const TkIniSections& split, const String& section, const String& def, const String& key);
// The value as a decimal or "$" hexadecimal integer ("0x" counts as "$"
// when more follows); `def` when missing or no integer.
int32_t ReadListIniInt(const TkIniSections& split, const String& section, int32_t def, const String& key);

inline String IfThenStr(bool condition, const String& a, const String& b) { return condition ? a : b; }
inline int32_t IfThenInt(bool condition, int32_t a, int32_t b) { return condition ? a : b; }
inline bool InRange(int32_t v, int32_t low, int32_t high) { return low <= v && v <= high; }
inline int32_t MaxInt2(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinInt2(int32_t a, int32_t b) { return a < b ? a : b; }
// Both corners of `inner` inside `outer`, whose right and bottom edges
// count as inside.
bool RectInRect(const TRect& outer, const TRect& inner);
inline int32_t WidthOf(const TRect& r) { return r.right - r.left; }
inline int32_t HeightOf(const TRect& r) { return r.bottom - r.top; }
inline uint8_t ClampToByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The program's file name up to and including its last '/' or '\'.
String GetAppPath();
// A folder name ending in '\' as the skin engine writes them: empty stays
// empty, a final '/' becomes '\', a single character (a drive letter) gets
// ":\", anything else gets '\'. Skin file names built on it go through the
// skin folder adapter (kSkinFiles.h) before they touch the file system.
String NormalDir(const String& dir);
// The shell's icon of an existing file (shell::SHGFI_SMALLICON or
// SHGFI_LARGEICON in `flags`), or null when there is none.
std::unique_ptr<forms::TIcon> GetFileIcon(const String& fileName, uint32_t flags);
// The height field of the status-bar font of the non-client metrics; 0 when
// the metrics cannot be had.
int32_t GetStatusFontHeight();

// The short date format check: EndDateCheck re-reads the flag once the
// checks opened by BeginDateCheck are all closed again.
void BeginDateCheck();
void EndDateCheck();
extern bool FourDigitYears;

}  // namespace skins
