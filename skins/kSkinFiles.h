#pragma once
// Skin files named the way skins name them, found on this file system.
// Skins write folder names with '\' and call a name absolute when it holds
// a ':'; their files are named in any case, often upper case, while the
// files on disk keep the case their maker gave them.
#include "platform/rtl/Types.h"

namespace skins {

using rtl::String;

// A name that does not lie inside the skin folder: it holds a ':' or starts
// with '/' or '\'.
bool IsAbsoluteSkinName(const String& name);
// The file `name` names, taken inside `folder` unless it is absolute, with
// '\' read as the folder delimiter and each part matched ignoring case
// where no part of that exact name exists. Empty when there is no such
// plain file (folders, devices and pipes do not count).
String FindSkinFile(const String& folder, const String& name);

}  // namespace skins
