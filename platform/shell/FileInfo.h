#pragma once
// The shell's icon of a file: the icon the desktop shows for the file's
// type. The type comes from the shared MIME database (folders and
// programs by their kind, other files by the globs of their names), the
// picture from the installed icon themes (the desktop's usual theme, then
// the fallback theme every desktop carries), at the system's small or
// large icon size.
#include "platform/rtl/Types.h"
#include "platform/win/Types.h"

namespace shell {

using rtl::String;

inline constexpr win::UINT SHGFI_LARGEICON = 0x000;
inline constexpr win::UINT SHGFI_SMALLICON = 0x001;
inline constexpr win::UINT SHGFI_ICON = 0x100;
inline constexpr win::UINT SHGFI_TYPENAME = 0x400;

struct SHFILEINFOA {
  win::HICON hIcon = nullptr;
  int iIcon = 0;
  win::DWORD dwAttributes = 0;
  char szDisplayName[260] = {};
  char szTypeName[80] = {};
};

// With SHGFI_ICON: hIcon is a new icon the caller destroys, or null when
// no theme has a picture for the type at that size. SHGFI_TYPENAME puts
// the MIME type into szTypeName. Answers 0 when the file does not exist.
uintptr_t SHGetFileInfoA(const char* path, win::DWORD attributes, SHFILEINFOA* info, win::UINT size, win::UINT flags);

// The MIME type of an existing file ("inode/directory" for a folder,
// "application/x-executable" for a program, "application/octet-stream"
// for a file no glob names); empty when the file does not exist.
String FileMimeType(const String& path);
// The themed picture file of a MIME type at `pixels` square, or empty.
String MimeIconFile(const String& mimeType, int pixels);

// Where the MIME globs and icon themes are looked for (the XDG data
// folders, each holding mime/ and icons/); empty restores the default.
void SetShellDataDirs(const String& dirs);

}  // namespace shell
