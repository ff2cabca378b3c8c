#include "imaging/core/ikformat.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "imaging/core/imgkitioRegistry.h"
#include "platform/rtl/StringUtils.h"

namespace imaging {

namespace {

struct FormatTable {
  // Replacements and installations normally happen at start-up or in
  // tests, but a lock costs nothing next to a file read and keeps a late
  // one from tearing the table under a background load.
  std::shared_mutex mutex;
  std::vector<TIKInstalledFormat> formats;
  // How many of the first entries are the built-in formats.
  size_t builtInCount = 0;

  FormatTable() {
    for (const TIKFormatDescriptor* d : IKBuiltInFormats()) formats.push_back({d, d->Read, d->Write, d->Probe});
    builtInCount = formats.size();
  }
};

FormatTable& TheFormats() {
  static FormatTable table;
  return table;
}

TIKInstalledFormat* FindInstalledLocked(FormatTable& table, int32_t formatId) {
  for (auto& f : table.formats)
    if (f.Descriptor->Id == formatId) return &f;
  return nullptr;
}

// Whether a ";"-separated list holds the extension (lower case, without
// its dot).
bool ListsExtension(const char* list, const String& wanted) {
  if (!list || wanted.empty()) return false;
  for (const String& e : SplitFormatExtensions(list))
    if (rtl::LowerCase(e) == wanted) return true;
  return false;
}

// A copy of what is in place for the id; all null when no format has it.
TIKInstalledFormat Installed(int32_t formatId) {
  auto& table = TheFormats();
  std::shared_lock lock(table.mutex);
  const TIKInstalledFormat* f = FindInstalledLocked(table, formatId);
  return f ? *f : TIKInstalledFormat{};
}

// Changes what is in place for a known id; an unknown one raises.
template <class Change>
void ChangeInstalled(const char* operation, int32_t formatId, Change change) {
  auto& table = TheFormats();
  std::unique_lock lock(table.mutex);
  TIKInstalledFormat* f = FindInstalledLocked(table, formatId);
  if (!f) throw EIKError(String(operation) + ": no format has the id " + std::to_string(formatId));
  change(*f);
}

}  // namespace

std::vector<String> SplitFormatExtensions(const String& list) {
  std::vector<String> out;
  size_t start = 0;
  while (start < list.size()) {
    const size_t semi = list.find(';', start);
    String piece = list.substr(start, semi == String::npos ? String::npos : semi - start);
    if (piece.empty()) break;
    out.push_back(std::move(piece));
    if (semi == String::npos) break;
    start = semi + 1;
  }
  return out;
}

String BareFormatExtension(const String& extension) {
  String e = rtl::LowerCase(extension);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  return e;
}

const TIKFormatDescriptor* FindFormatDescriptor(int32_t formatId) { return Installed(formatId).Descriptor; }

const TIKFormatDescriptor* FindFormatDescriptorForSaving(const String& extension) {
  // Only a name's own extension selects a saver: "jpg" alone is no name.
  if (extension.empty() || extension[0] != '.') return nullptr;
  const String wanted = BareFormatExtension(extension);
  auto& table = TheFormats();
  std::shared_lock lock(table.mutex);
  for (const auto& f : table.formats) {
    const TIKFormatDescriptor& d = *f.Descriptor;
    if (d.Has(ikfWrites) && ListsExtension(d.SaveExtensions ? d.SaveExtensions : d.Extensions, wanted)) return &d;
  }
  return nullptr;
}

const TIKFormatDescriptor* FindUnregisteredFormatByExtension(const String& extension) {
  const String wanted = BareFormatExtension(extension);
  auto& table = TheFormats();
  std::shared_lock lock(table.mutex);
  for (const auto& f : table.formats)
    if (!f.Descriptor->Description && ListsExtension(f.Descriptor->Extensions, wanted)) return f.Descriptor;
  return nullptr;
}

std::vector<TIKInstalledFormat> InstalledFormats() {
  auto& table = TheFormats();
  std::shared_lock lock(table.mutex);
  return table.formats;
}

TIKFilterReadProc FormatReader(int32_t formatId) { return Installed(formatId).Read; }

TIKFilterWriteProc FormatWriter(int32_t formatId) { return Installed(formatId).Write; }

TIKStreamProbe FormatProbe(int32_t formatId) { return Installed(formatId).Probe; }

void InstallFormatFilter(int32_t formatId, TIKFilterReadProc read, TIKFilterWriteProc write) {
  ChangeInstalled("InstallFormatFilter", formatId, [&](TIKInstalledFormat& f) {
    f.Read = read;
    f.Write = write;
  });
}

void InstallFormatProbe(int32_t formatId, TIKStreamProbe probe) {
  ChangeInstalled("InstallFormatProbe", formatId, [&](TIKInstalledFormat& f) { f.Probe = probe; });
}

void InstallFormatFilter(const TIKFormatDescriptor& descriptor) {
  const int32_t id = descriptor.Id;
  // Id 0 is "not recognized"; an id in use would make the lookups answer
  // for one of the two formats only.
  if (id <= 0 || FindFormatById(id))
    throw EIKError("InstallFormatFilter: the id " + std::to_string(id) + " is not free");
  {
    auto& table = TheFormats();
    std::unique_lock lock(table.mutex);
    if (FindInstalledLocked(table, id))
      throw EIKError("InstallFormatFilter: the id " + std::to_string(id) + " is not free");
    table.formats.push_back({&descriptor, descriptor.Read, descriptor.Write, descriptor.Probe});
  }
  if (descriptor.Description) {
    TFormatRegistryRecord record;
    record.FormatId = id;
    record.Description = descriptor.Description;
    record.Extensions = descriptor.Extensions;
    record.BuiltIn = true;
    record.DialogPages = descriptor.DialogPages;
    RegisterFileFormat(record);
  }
}

void UninstallFormatFilter(int32_t formatId) {
  const TIKFormatDescriptor* removed = nullptr;
  {
    auto& table = TheFormats();
    std::unique_lock lock(table.mutex);
    for (size_t i = table.builtInCount; i < table.formats.size(); ++i)
      if (table.formats[i].Descriptor->Id == formatId) {
        removed = table.formats[i].Descriptor;
        table.formats.erase(table.formats.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  // Installation refused ids the registry held, so the first record with
  // the id is the one installed with the format.
  if (removed && removed->Description) UnregisterFileFormat(formatId);
}

void LoadedImageOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height) {
  const TIKFormatDescriptor* format = FindFormatDescriptor(params.FileType);
  if (format && format->OriginalSize) {
    format->OriginalSize(params, width, height);
    return;
  }
  width = params.Width;
  height = params.Height;
}

// ---------------------------------------------------------------------------
// shared steps of the format files

void ReadFormatHead(rtl::TStream& stream, uint8_t* buffer, int64_t count) {
  std::memset(buffer, 0, static_cast<size_t>(count));
  const int64_t position = stream.Position();
  stream.Read(buffer, count);
  stream.SetPosition(position);
}

String FormatHeadText(const uint8_t* bytes, size_t n) {
  size_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  return String(reinterpret_cast<const char*>(bytes), len);
}

bool OptionalStreamHeader(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                          TIKFilterReadArgs& args) {
  if (start.FromFile) return true;
  const int64_t h = stream.Position();
  TIKStreamHeader header;
  if (ReadStreamHeader(stream, header) && header.TagText() == format.StreamHeaderTag) {
    args.DataSize = header.Length;
    start.EndAfter = h + IKStreamHeaderSize + header.Length;
  } else {
    stream.SetPosition(h);
  }
  return true;
}

bool RequiredStreamHeader(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                          TIKFilterReadArgs& args) {
  if (start.FromFile || !start.StreamHeaders) return true;
  const int64_t h = stream.Position();
  TIKStreamHeader header;
  if (!ReadStreamHeader(stream, header) || header.TagText() != format.StreamHeaderTag) return false;
  args.DataSize = header.Length;
  start.EndAfter = h + IKStreamHeaderSize + header.Length;
  return true;
}

int64_t ReadFormatBytes(rtl::TStream& stream, void* to, int64_t count) {
  if (count <= 0) return 0;
  try {
    return std::max<int64_t>(0, stream.Read(to, count));
  } catch (...) {
    return 0;
  }
}

}  // namespace imaging
