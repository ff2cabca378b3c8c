#include "skins/kSkinFiles.h"

#include <algorithm>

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
  return !found.empty() && rtl::FileExists(found) ? found : String();
}

}  // namespace skins
