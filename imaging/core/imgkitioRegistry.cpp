/*
 * Holds the list of known file formats and finds a stream's format from its content. The list is
 * filled from the built-in formats on first use; lookups share its lock, while registering and
 * unregistering take it exclusively. Detection tries fixed header bytes, then content probes, then
 * the probes of added records, and last the installed probes marked to follow those; the first
 * claim wins. For a file, the result is then weighed against the format its extension names.
 */
#include "imaging/core/imgkitioRegistry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "imaging/core/ikutilsStreams.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/StringUtils.h"

namespace imaging {

namespace {

// Longer text is cut at registration, so a long extension list can lose its tail.
constexpr size_t MaxRecordText = 80;

struct Registry {
  // Registrations normally happen at start-up, but a lock costs nothing
  // next to a file read and keeps a late registration from tearing the list
  // under a background load.
  std::shared_mutex mutex;
  // Held by pointer so that a record keeps its address when the vector grows or another record is
  // erased; the Find functions hand these addresses out.
  std::vector<std::unique_ptr<TFormatRegistryRecord>> records;

  Registry() {
    for (const TIKFormatDescriptor* format : IKBuiltInFormats()) {
      // A format without a description gets no record, so lookups by id or extension miss it,
      // though detection walks InstalledFormats and can still return its id.
      if (!format->Description) continue;
      auto r = std::make_unique<TFormatRegistryRecord>();
      r->FormatId = format->Id;
      r->Description = format->Description;
      r->Extensions = format->Extensions;
      r->BuiltIn = true;
      r->DialogPages = format->DialogPages;
      records.push_back(std::move(r));
    }
  }
};

Registry& TheRegistry() {
  // A function-local static is built once, on the first call, even when threads race for it, and
  // is ready for registrations made during static initialisation.
  static Registry registry;
  return registry;
}

// The caller holds the lock. With duplicate ids the earliest record answers.
TFormatRegistryRecord* FindByIdLocked(Registry& reg, int32_t formatId) {
  for (auto& r : reg.records)
    if (r->FormatId == formatId) return r.get();
  return nullptr;
}

// Reads `count` bytes at `position` into a zeroed buffer, then goes back.
void ReadProbeAt(rtl::TStream& stream, int64_t position, uint8_t* buffer, int64_t count) {
  stream.SetPosition(position);
  ReadFormatHead(stream, buffer, count);
}

// A test on the data at `position`, with the position put back after it.
bool RunProbe(rtl::TStream& stream, int64_t position, TIKStreamProbe probe) {
  if (!probe) return false;
  stream.SetPosition(position);
  const bool claimed = probe(stream);
  // Not reached when the probe raises; DetectStreamFormat restores the position in that case.
  stream.SetPosition(position);
  return claimed;
}

bool ProbeClaims(rtl::TStream& stream, int64_t position, int64_t size, const TIKInstalledFormat& format) {
  // The size test comes first, so a probe never sees a stream shorter than its declared minimum.
  return size >= format.Descriptor->ProbeMinSize && RunProbe(stream, position, format.Probe);
}

int32_t DetectAt(rtl::TStream& stream, int64_t p, int32_t& result) {
  const int64_t size = stream.Size();
  const std::vector<TIKInstalledFormat> formats = InstalledFormats();

  // Fixed header bytes first: the stream-header tags and the signatures.
  for (const TIKInstalledFormat& f : formats) {
    const TIKFormatDescriptor& format = *f.Descriptor;
    // The comparison is strict: a stream that holds the header and nothing after it is not matched
    // by its tag.
    if (format.StreamHeaderTag && size > IKStreamHeaderSize) {
      uint8_t h[IKStreamHeaderSize];
      ReadProbeAt(stream, p, h, IKStreamHeaderSize);
      if (FormatHeadText(h, 5) == format.StreamHeaderTag) return result = format.Id;
    }
    // Tag and signature are tested format by format, so an earlier format's signature beats a
    // later format's tag.
    if (RunProbe(stream, p, format.Signature)) return result = format.Id;
  }
  // Then the content probes.
  for (const TIKInstalledFormat& f : formats)
    if (!f.Descriptor->Has(ikfProbeAfterAdded) && ProbeClaims(stream, p, size, f)) return result = f.Descriptor->Id;

  // Formats added to the registry at run time, in registration order. The
  // list is copied so that a probe runs without the registry's lock.
  std::vector<std::pair<int32_t, TIKRegistryProbeProc>> plugins;
  {
    auto& reg = TheRegistry();
    std::shared_lock lock(reg.mutex);
    for (const auto& r : reg.records)
      if (r->ProbeFunction) plugins.emplace_back(r->FormatId, r->ProbeFunction);
  }
  for (const auto& [id, probe] : plugins) {
    stream.SetPosition(p);
    if (probe(stream, id)) {
      stream.SetPosition(p);
      return result = id;
    }
  }
  // An added probe that declined may have moved the stream; without this, a detection that finds
  // nothing could leave it there.
  stream.SetPosition(p);
  for (const TIKInstalledFormat& f : formats)
    if (f.Descriptor->Has(ikfProbeAfterAdded) && ProbeClaims(stream, p, size, f)) return result = f.Descriptor->Id;
  return result;
}

}  // namespace

const TFormatRegistryRecord* FindFormatById(int32_t formatId) {
  auto& reg = TheRegistry();
  // The lock ends with the return but the pointer lives on: it must not be used once this record
  // is unregistered.
  std::shared_lock lock(reg.mutex);
  return FindByIdLocked(reg, formatId);
}

const TFormatRegistryRecord* FindFormatByExtension(const String& extension) {
  const String wanted = BareFormatExtension(extension);
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  // The first record listing the extension wins. Built-in records are at the front, so an added
  // format cannot take over an extension that one of them lists.
  for (const auto& r : reg.records)
    for (const auto& e : SplitFormatExtensions(r->Extensions))
      if (rtl::LowerCase(e) == wanted) return r.get();
  return nullptr;
}

int32_t GetFormatIdByExtension(const String& extension) {
  const TFormatRegistryRecord* r = FindFormatByExtension(rtl::LowerCase(extension));
  return r ? r->FormatId : 0;
}

int32_t GetFileExtensionCount(int32_t formatId) {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  const TFormatRegistryRecord* r = FindByIdLocked(reg, formatId);
  return r ? static_cast<int32_t>(SplitFormatExtensions(r->Extensions).size()) : 0;
}

String GetFileExtension(int32_t formatId, int32_t index) {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  const TFormatRegistryRecord* r = FindByIdLocked(reg, formatId);
  // An unknown id or an index out of range gives an empty string. This also covers a list that
  // changed after GetFileExtensionCount, as each call locks separately.
  if (!r || index < 0) return String();
  const auto list = SplitFormatExtensions(r->Extensions);
  return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : String();
}

void RegisterFileFormat(const TFormatRegistryRecord& record) {
  // Copying and trimming happen before the lock is taken, which keeps the exclusive section to the
  // insertion.
  auto copy = std::make_unique<TFormatRegistryRecord>(record);
  if (copy->Description.size() > MaxRecordText) copy->Description.resize(MaxRecordText);
  if (copy->Extensions.size() > MaxRecordText) copy->Extensions.resize(MaxRecordText);
  auto& reg = TheRegistry();
  std::unique_lock lock(reg.mutex);
  reg.records.push_back(std::move(copy));
}

void UnregisterFileFormat(int32_t formatId) {
  auto& reg = TheRegistry();
  std::unique_lock lock(reg.mutex);
  // Removes only the first record with this id, built-in or not; a later duplicate then answers
  // for it. Detection through InstalledFormats is unaffected.
  for (auto it = reg.records.begin(); it != reg.records.end(); ++it)
    if ((*it)->FormatId == formatId) {
      reg.records.erase(it);
      return;
    }
}

bool IsAviStream(rtl::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t h[12];
  ReadProbeAt(stream, p, h, 12);
  // Bytes 4 to 7 hold the RIFF chunk size and are skipped. A stream shorter than 12 bytes fails on
  // the zeroed rest of the buffer.
  return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
}

int32_t DetectStreamFormat(rtl::TStream& stream) {
  int32_t result = 0;
  int64_t p = 0;
  try {
    p = stream.Position();
    // Every step that sets `result` returns at once, so a raising probe leaves it 0 and the
    // remaining formats are not tried.
    DetectAt(stream, p, result);
  } catch (...) {
    // A probe that raises ends the detection with what was found so far.
    try {
      stream.SetPosition(p);
    } catch (...) {
    }
  }
  return result;
}

int32_t DetectFileFormat(const String& fileName, bool checkExtension) {
  if (fileName.empty()) return 0;
  int32_t result = 0;
  try {
    TIKFileReadStream file(fileName);
    result = DetectStreamFormat(file);
  } catch (...) {
    return 0;
  }
  const TFormatRegistryRecord* byExt = FindFormatByExtension(rtl::ExtractFileExt(fileName));
  const int32_t extId = byExt ? byExt->FormatId : 0;
  const TIKFormatDescriptor* named = FindFormatDescriptor(extId);
  // Some formats share another's content and differ by name only. If the content is detected as
  // format 5 and the extension's format declares TakesContentOf 5, the extension's id replaces 5,
  // even without checkExtension.
  if (named && named->TakesContentOf != 0 && result == named->TakesContentOf) result = extId;
  // From here on the extension must agree: an unregistered one gives 0, as does a mismatch, unless
  // the detected format lets the name decide.
  if (!checkExtension || result == 0) return result;
  if (!byExt) return 0;
  const TIKFormatDescriptor* found = FindFormatDescriptor(result);
  if (found && found->Has(ikfNameDecides)) return extId;
  return result == extId ? result : 0;
}

String TIKStreamHeader::TagText() const { return FormatHeadText(reinterpret_cast<const uint8_t*>(Tag), sizeof(Tag)); }

bool ReadStreamHeader(rtl::TStream& stream, TIKStreamHeader& header) {
  uint8_t raw[IKStreamHeaderSize] = {};
  // A short read leaves `header` untouched, but the stream has already advanced.
  if (stream.Read(raw, IKStreamHeaderSize) != IKStreamHeaderSize) return false;
  std::memcpy(header.Tag, raw, 8);
  // Little-endian on every host: bytes 00 01 00 00 give 256.
  header.Length = rtl::LeU32(raw + 8);
  return true;
}

void WriteStreamHeader(rtl::TStream& stream, const char* tag, uint32_t length) {
  uint8_t raw[IKStreamHeaderSize] = {};
  // strncpy suits a fixed field: a shorter tag is padded with zeros, and one of eight characters
  // or more fills it with no terminator. The length follows at byte 8.
  std::strncpy(reinterpret_cast<char*>(raw), tag, 8);
  rtl::PutLe32(raw + 8, length);
  stream.WriteBuffer(raw, IKStreamHeaderSize);
}

}  // namespace imaging
