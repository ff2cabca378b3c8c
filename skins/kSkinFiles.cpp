#include "skins/kSkinFiles.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/Files.h"

namespace skins {

bool IsAbsoluteSkinName(const String& name) {
  return name.find(':') != String::npos || (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}

String FindSkinFile(const String& folder, const String& name) {
  if (name.empty()) return String();
  String path = name;
  if (!IsAbsoluteSkinName(name)) {
    String base = folder;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    path = base.empty() ? name : base + "/" + name;
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  const String found = rtl::FindFileIgnoringCase(path);
  // Only a plain file is a picture: a device or a pipe named by a skin
  // would be read without end.
  std::error_code ec;
  return !found.empty() && std::filesystem::is_regular_file(found, ec) ? found : String();
}

}  // namespace skins
