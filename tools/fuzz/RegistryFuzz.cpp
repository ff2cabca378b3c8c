// libFuzzer driver for the registry store's file reader. The input's first
// four bytes are the kind of a value the run writes (its name and data are
// the next bytes up to the first newline), the rest is the current user's
// store file. The driver reads the whole tree through TRegistry (every key
// name, every value by each reader), writes the value into a new key, and
// makes the store read its own file again. Whatever the bytes, nothing may
// crash or over-read, readers raise only ERegistryException, and every
// value read before the write reads the same after it: a file the store
// wrote holds everything it had read.
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/StringList.h"

namespace {

using Value = std::tuple<uint32_t, std::vector<uint8_t>>;
using Tree = std::map<std::string, std::map<std::string, Value>>;

const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/dev/shm/vorix-registry-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, dir);
    return std::string(dir);
  }();
  return folder;
}

void WriteFile(const std::string& bytes) {
  std::ofstream out(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile() {
  std::ifstream in(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every value under `path` (the keys reached by the names GetKeyNames
// gives), each read by every reader that takes its kind.
constexpr char kProbeKey[] = "fuzz probe key";

bool IsProbeKey(const std::string& name) { return strcasecmp(name.c_str(), kProbeKey) == 0; }

void Walk(const std::string& path, int depth, Tree& tree, int& budget) {
  if (--budget < 0 || depth > 64) return;
  rtl::TRegistry reg(rtl::KEY_READ);
  if (!reg.OpenKeyReadOnly("\\" + path)) return;
  rtl::TStringList names;
  reg.GetValueNames(names);
  auto& values = tree[path];
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string name = names.Strings(i);
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    if (!reg.ReadRawValue(name, kind, data)) std::abort();  // listed, so present
    values[name] = {kind, data};
    rtl::TRegDataInfo info;
    if (!reg.GetDataInfo(name, info)) std::abort();
    try {
      switch (info.RegData) {
        case rtl::rdString:
        case rtl::rdExpandString: (void)reg.ReadString(name); break;
        case rtl::rdInteger: (void)reg.ReadInteger(name); break;
        case rtl::rdBinary: (void)reg.ReadFloat(name); break;
        default: break;
      }
      std::vector<uint8_t> buffer(data.size());
      (void)reg.ReadBinaryData(name, buffer.data(), static_cast<int32_t>(buffer.size()));
    } catch (const rtl::ERegistryException&) {
    }
  }
  reg.GetKeyNames(names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string name = names.Strings(i);
    // A name holding the path delimiter cannot be opened by name; the
    // probe's key is compared on its own.
    if (name.find('\\') != std::string::npos || (depth == 0 && IsProbeKey(name))) continue;
    Walk(path.empty() ? name : path + "\\" + name, depth + 1, tree, budget);
  }
}

Tree ReadTree() {
  Tree tree;
  int budget = 2000;
  Walk("", 0, tree, budget);
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Folder();
  if (size < 4) return 0;
  uint32_t kind;
  std::memcpy(&kind, data, 4);
  const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const size_t newline = rest.find('\n');
  const std::string probe = rest.substr(0, newline);
  WriteFile(newline == std::string::npos ? std::string() : rest.substr(newline + 1));

  const Tree before = ReadTree();
  try {
    rtl::TRegistry reg;
    if (!reg.OpenKey(std::string("\\") + kProbeKey, true)) std::abort();
    reg.WriteRawValue(probe, kind, probe.data(), static_cast<int32_t>(probe.size()));
  } catch (const rtl::ERegistryException&) {
    std::abort();
  }
  // The same bytes with a blank line added read as a new file.
  WriteFile(ReadFile() + "\n");
  if (ReadTree() != before) std::abort();
  // And the value written reads back as it went in.
  rtl::TRegistry reg(rtl::KEY_READ);
  uint32_t readKind = 0;
  std::vector<uint8_t> readData;
  if (!reg.OpenKeyReadOnly(std::string("\\") + kProbeKey) || !reg.ReadRawValue(probe, readKind, readData) ||
      readKind != kind || std::string(readData.begin(), readData.end()) != probe)
    std::abort();
  return 0;
}
