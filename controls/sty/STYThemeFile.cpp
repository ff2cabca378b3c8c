#include "controls/sty/STYThemeFile.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Format.h"

namespace controls {
namespace {

using rtl::String;

// Text up to the first NUL within `size` bytes.
String TextAt(const uint8_t* p, size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return String(reinterpret_cast<const char*>(p), nul ? static_cast<const uint8_t*>(nul) - p : size);
}

// Reads parts of a theme at given offsets, refusing anything that would
// run past the end of it: a theme's offsets come from the file itself and
// are not to be trusted.
class ThemeSource {
public:
  explicit ThemeSource(rtl::TStream& stream) : stream_(stream), size_(stream.Size()) {
    if (size_ > TstyThemeFileReader::kMaxFileSize) {
      throw EstyThemeFileError("Theme file is too large: " + std::to_string(size_) + " bytes (at most " +
                               std::to_string(TstyThemeFileReader::kMaxFileSize) + ")");
    }
  }

  // Raises unless `count` bytes at `offset` lie inside the theme.
  void Check(int64_t offset, int64_t count, const char* what) const {
    if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset) {
      throw EstyThemeFileError("Theme file is truncated or damaged: " + String(what) + " at offset " +
                               std::to_string(offset) + " (" + std::to_string(count) +
                               " bytes) lies outside the file of " + std::to_string(size_));
    }
  }

  void ReadAt(int64_t offset, void* buffer, int64_t count, const char* what) {
    Check(offset, count, what);
    if (count == 0) return;
    if (stream_.Seek(offset, rtl::soBeginning) != offset) throw EstyThemeFileError("Theme file cannot be read");
    stream_.ReadBuffer(buffer, count);
  }

private:
  rtl::TStream& stream_;
  int64_t size_;
};

}  // namespace

bool IsThemeFileValid(const String& fileName) {
  try {
    rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
    uint8_t head[12];
    if (file.Read(head, sizeof head) != sizeof head) return false;
    return TextAt(head, sizeof head) == styThemeSignature;
  } catch (const rtl::Exception&) {
    return false;
  }
}

TstyThemeFileReader::TstyThemeFileReader(const String& fileName) { LoadThemeFile(fileName); }

TstyThemeFileReader::TstyThemeFileReader(rtl::TStream& stream) { LoadThemeStream(stream); }

TstyThemeFileReader::~TstyThemeFileReader() = default;

void TstyThemeFileReader::LoadThemeFile(const String& fileName) {
  // Others may go on reading and writing the file meanwhile.
  rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
  LoadThemeStream(file);
}

void TstyThemeFileReader::LoadThemeStream(rtl::TStream& stream) {
  ThemeSource source(stream);
  uint8_t header[styThemeHeaderSize];
  source.ReadAt(0, header, 16, "the header");
  const int32_t headerLength = rtl::LeI32(header + 12);
  if (headerLength != styThemeHeaderSize) {
    throw EstyThemeFileError("Theme file has a header of " + std::to_string(headerLength) + " bytes instead of " +
                             std::to_string(styThemeHeaderSize));
  }
  source.ReadAt(0, header, headerLength, "the header");
  int64_t offset = rtl::LeI32(header + 20);

  // A chain that comes back to a record it has passed would never end.
  std::unordered_set<int64_t> visited;
  int64_t loaded = 0;
  auto take = [&](int32_t size) {
    loaded += size;
    if (loaded > kMaxLoadedBytes) {
      throw EstyThemeFileError("Theme file's entries hold more than " + std::to_string(kMaxLoadedBytes) + " bytes");
    }
  };
  uint8_t record[styThemeRecordSize];
  for (;;) {
    if (!visited.insert(offset).second) {
      throw EstyThemeFileError("Theme file's entry chain loops back to the record at offset " + std::to_string(offset));
    }
    if (static_cast<int64_t>(visited.size()) > kMaxRecords) {
      throw EstyThemeFileError("Theme file has more than " + std::to_string(kMaxRecords) + " entry records");
    }
    source.ReadAt(offset, record, styThemeRecordSize, "an entry record");
    const int32_t next = rtl::LeI32(record + 73);
    if (next == 0) break;
    const String name = TextAt(record, styThemeNameSize);
    const uint8_t type = record[64];
    const int32_t dataOffset = rtl::LeI32(record + 65);
    const int32_t dataSize = rtl::LeI32(record + 69);
    switch (type) {
      case steImage: {
        source.Check(dataOffset, dataSize, "a picture entry's data");
        take(dataSize);
        auto image = std::make_unique<rtl::TMemoryStream>();
        image->SetSize(dataSize);
        source.ReadAt(dataOffset, image->Memory(), dataSize, "a picture entry's data");
        image->Seek(0, rtl::soBeginning);
        images_.AddObject(name, image.get());
        streams_.push_back(std::move(image));
        break;
      }
      case steInteger: {
        if (dataSize != 4) {
          throw EstyThemeFileError("Theme file's integer entry \"" + name + "\" holds " + std::to_string(dataSize) +
                                   " bytes instead of 4");
        }
        uint8_t value[4];
        source.ReadAt(dataOffset, value, 4, "an integer entry's data");
        integers_.Add(name + "=" + std::to_string(rtl::LeI32(value)));
        break;
      }
      case steBoolean: {
        if (dataSize != 1) {
          throw EstyThemeFileError("Theme file's flag entry \"" + name + "\" holds " + std::to_string(dataSize) +
                                   " bytes instead of 1");
        }
        uint8_t value = 0;
        source.ReadAt(dataOffset, &value, 1, "a flag entry's data");
        booleans_.Add(name + "=" + std::to_string(value));
        break;
      }
      case steText: {
        source.Check(dataOffset, dataSize, "a text entry's data");
        take(dataSize);
        String text(static_cast<size_t>(dataSize), '\0');
        source.ReadAt(dataOffset, text.data(), dataSize, "a text entry's data");
        texts_.Add(name + "=" + text);
        break;
      }
      default:
        // Kinds this reader does not know are passed over.
        break;
    }
    offset = next;
  }
}

rtl::TMemoryStream* TstyThemeFileReader::GetThemeStream(const String& name) const {
  const int32_t i = images_.IndexOf(name);
  if (i < 0) return nullptr;
  auto* stream = static_cast<rtl::TMemoryStream*>(images_.Objects(i));
  stream->Seek(0, rtl::soBeginning);
  return stream;
}

int32_t TstyThemeFileReader::GetThemeInteger(const String& name) const {
  const int32_t i = integers_.IndexOfName(name);
  return i < 0 ? -1 : rtl::StrToIntDef(integers_.ValueFromIndex(i), -1);
}

bool TstyThemeFileReader::GetThemeBoolean(const String& name) const {
  const int32_t i = booleans_.IndexOfName(name);
  return i >= 0 && rtl::StrToIntDef(booleans_.ValueFromIndex(i), 0) != 0;
}

}  // namespace controls
