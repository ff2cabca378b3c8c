#pragma once
// Theme files: one complete sty look outside the program, the same 48 skin
// elements as the built-in styles stored as named entries (pictures as
// embedded picture files, colours and integers as numbers, flags as bytes).
// The library only reads them.
//
// Layout (32-bit signed little-endian integers, packed, offsets from the
// start of the file): a 24-byte header (the signature "StyPack_TB" padded
// with NULs to 12 bytes, the header length 24, four unused bytes, the
// offset of the first entry record), then a chain of 77-byte entry records
// anywhere in the file (a 64-byte NUL-ended name, a type byte, the data's
// offset and size, the next record's offset). The record whose next offset
// is 0 ends the chain and is not an entry itself.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace controls {

inline constexpr const char* styThemeSignature = "StyPack_TB";
inline constexpr int styThemeHeaderSize = 24;
inline constexpr int styThemeRecordSize = 77;
inline constexpr int styThemeNameSize = 64;
enum TstyThemeEntryType : uint8_t { steImage = 0, steInteger = 1, steBoolean = 2, steText = 3 };

// A theme file the reader cannot take: its chain loops, a record or its
// data runs past the end of the file, a size or header length is not the
// one the format has, or the file is larger than a theme can sensibly be.
class EstyThemeFileError : public rtl::EReadError {
  using rtl::EReadError::EReadError;
};

// True when the file exists, can be read and its first 12 bytes, read as
// text up to the first NUL, are the signature (case counts). Never raises.
bool IsThemeFileValid(const rtl::String& fileName);

class TstyThemeFileReader {
public:
  // Reads the whole theme at once. Errors opening or reading the file, and
  // a file the reader cannot take (EstyThemeFileError), raise.
  explicit TstyThemeFileReader(const rtl::String& fileName);
  // The same from a stream, read from its start.
  explicit TstyThemeFileReader(rtl::TStream& stream);
  ~TstyThemeFileReader();
  TstyThemeFileReader(const TstyThemeFileReader&) = delete;
  TstyThemeFileReader& operator=(const TstyThemeFileReader&) = delete;

  // The picture entry of that name (case ignored, the first of equal
  // names), rewound; null when there is none. The reader keeps it.
  rtl::TMemoryStream* GetThemeStream(const rtl::String& name) const;
  // -1 when there is none or its text is not a number.
  int32_t GetThemeInteger(const rtl::String& name) const;
  // False when there is none or its text is not a number; any stored byte
  // but 0 is true.
  bool GetThemeBoolean(const rtl::String& name) const;

  // What was loaded, in chain order: picture names (each with its stream
  // as the object), and "name=value" lines for the numbers, flags and texts.
  const rtl::TStringList& Images() const { return images_; }
  const rtl::TStringList& Integers() const { return integers_; }
  const rtl::TStringList& Booleans() const { return booleans_; }
  const rtl::TStringList& Texts() const { return texts_; }

  // What a theme may be at most: its file's size, the bytes its entries
  // load in all (entries may share data), and its records.
  static constexpr int64_t kMaxFileSize = int64_t{64} << 20;
  static constexpr int64_t kMaxLoadedBytes = int64_t{256} << 20;
  static constexpr int64_t kMaxRecords = 65536;

private:
  void LoadThemeFile(const rtl::String& fileName);
  void LoadThemeStream(rtl::TStream& stream);

  rtl::TStringList images_;
  rtl::TStringList integers_;
  rtl::TStringList booleans_;
  rtl::TStringList texts_;
  std::vector<std::unique_ptr<rtl::TMemoryStream>> streams_;
};

}  // namespace controls
