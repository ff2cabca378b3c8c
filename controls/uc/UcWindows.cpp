/*
 * Wraps system calls that take or return wide text: on a Unicode platform the wide function gets
 * the arguments as given, elsewhere the text goes through the ANSI code page and back. String
 * resources are the exception, being read from the module's tables on either platform. The wide
 * folder dialog is reached through entry points kept in one shared record under a mutex, which
 * LoadShellWideEntries fills on first need and ReleaseShellWideEntries empties. No such dialog may
 * be running at the release, since its code lives in that module.
 */
#include "controls/uc/UcWindows.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "controls/uc/UcSysUtils.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Text.h"
#include "platform/win/Font.h"
#include "platform/win/Window.h"

namespace controls {
namespace {

// Null gives an empty string here, so callers that must pass null on test the original pointer
// again.
rtl::String Ansi(const WideChar* text) { return text ? rtl::WideToAnsi(rtl::WideString(text)) : rtl::String(); }

// Either all four entry points are set or none is, so browseForFolder alone tells whether loading
// is done. Read and write the fields with the mutex held.
struct ShellEntries {
  std::mutex mutex;
  win::HMODULE module = nullptr;
  win::FARPROC fileOperation = nullptr;
  win::FARPROC browseForFolder = nullptr;
  win::FARPROC pathFromIDList = nullptr;
  win::FARPROC fileInfo = nullptr;
};

ShellEntries& Shell() {
  static ShellEntries entries;
  return entries;
}

}  // namespace

rtl::WideString WideStrFromCount(const WideChar* text, int count) {
  if (count == -1) return rtl::WideString(text);
  // A negative count other than -1 is treated as 0, as casting it to size_t would give a huge
  // length.
  return rtl::WideString(text, static_cast<size_t>(std::max(count, 0)));
}

bool IsResourceOrdinal(uintptr_t value) { return (value >> 16) == 0; }

win::BOOL WSetWindowText(win::HWND hwnd, const WideChar* text) {
  if (IsUnicodePlatform()) return win::SetWindowTextW(hwnd, text);
  const rtl::String a = Ansi(text);
  return win::SetWindowTextA(hwnd, text ? a.c_str() : nullptr);
}

win::HANDLE WCreateFile(const WideChar* fileName, uint32_t access, uint32_t share, win::SECURITY_ATTRIBUTES* security,
                        uint32_t disposition, uint32_t flags, win::HANDLE templateFile) {
  if (IsUnicodePlatform()) return win::CreateFileW(fileName, access, share, security, disposition, flags, templateFile);
  const rtl::String a = Ansi(fileName);
  return win::CreateFileA(fileName ? a.c_str() : nullptr, access, share, security, disposition, flags, templateFile);
}

uint32_t WGetFileAttributes(const WideChar* fileName) {
  if (IsUnicodePlatform()) return win::GetFileAttributesW(fileName);
  const rtl::String a = Ansi(fileName);
  return win::GetFileAttributesA(fileName ? a.c_str() : nullptr);
}

int WDrawText(win::HDC hdc, const WideChar* text, int count, win::RECT* rect, uint32_t format) {
  if (IsUnicodePlatform()) return win::DrawTextW(hdc, text, count, rect, format);
  // The count is in wide units and the converted text may have another number of bytes, so the cut
  // is made before the conversion and the 8-bit call is given -1.
  const rtl::String a = rtl::WideToAnsi(WideStrFromCount(text, count));
  return win::DrawTextA(hdc, a.c_str(), -1, rect, format);
}

uint32_t WGetModuleFileName(win::HMODULE module, WideChar* buffer, uint32_t size) {
  if (IsUnicodePlatform()) return win::GetModuleFileNameW(module, buffer, size);
  char ansi[win::MAX_PATH];
  const uint32_t got = win::GetModuleFileNameA(module, ansi, win::MAX_PATH);
  const rtl::WideString path = rtl::AnsiToWide(rtl::String(ansi, std::min<uint32_t>(got, win::MAX_PATH)));
  const auto n = static_cast<uint32_t>(path.size());
  // A path of 10 units is stored with its terminator when size is 11; when size is 10 it fills the
  // buffer. Both return 10, so a result equal to size means there is no terminator.
  if (n < size) {
    std::copy(path.begin(), path.end(), buffer);
    buffer[n] = 0;
    return n;
  }
  // As the wide function does: exactly `size` units and no terminator.
  std::copy_n(path.begin(), size, buffer);
  return size;
}

win::HMODULE WLoadLibrary(const WideChar* fileName) {
  if (IsUnicodePlatform()) return win::LoadLibraryW(fileName);
  const rtl::String a = Ansi(fileName);
  return win::LoadLibraryA(fileName ? a.c_str() : nullptr);
}

WideChar* WCharUpper(WideChar* textOrUnit) {
  if (IsUnicodePlatform()) return win::CharUpperW(textOrUnit);
  const auto value = reinterpret_cast<uintptr_t>(textOrUnit);
  if (!IsResourceOrdinal(value)) {
    // Each unit is sent back into this method as a value below 65536 and so takes the single-unit
    // path below. The length never changes, which makes the in-place write possible.
    for (WideChar* p = textOrUnit; *p; ++p)
      *p = static_cast<WideChar>(reinterpret_cast<uintptr_t>(WCharUpper(reinterpret_cast<WideChar*>(uintptr_t{*p}))));
    return textOrUnit;
  }
  const auto unit = static_cast<WideChar>(value);
  // A unit the code page can't hold, or one whose conversion back isn't exactly one unit, is
  // returned unchanged.
  if (WideUnitFitsCodePage(unit)) {
    rtl::String a = rtl::WideToAnsi(rtl::WideString(1, unit));
    win::CharUpperBuffA(a.data(), static_cast<uint32_t>(a.size()));
    const rtl::WideString back = rtl::AnsiToWide(a);
    if (back.size() == 1) return reinterpret_cast<WideChar*>(uintptr_t{back[0]});
  }
  return textOrUnit;
}

uint32_t WCharUpperBuff(WideChar* text, uint32_t count) {
  if (IsUnicodePlatform()) return win::CharUpperBuffW(text, count);
  for (uint32_t i = 0; i < count; ++i)
    text[i] =
        static_cast<WideChar>(reinterpret_cast<uintptr_t>(WCharUpper(reinterpret_cast<WideChar*>(uintptr_t{text[i]}))));
  return count;
}

win::BOOL WGetStringTypeEx(win::LCID locale, uint32_t infoType, const WideChar* text, int count, uint16_t* types) {
  if (IsUnicodePlatform()) return win::GetStringTypeExW(locale, infoType, text, count, types);
  const rtl::WideString w = WideStrFromCount(text, count);
  // The 8-bit function answers one entry per byte plus one for the
  // terminator; the caller's array holds one per unit it asked about. Each
  // unit takes the entry of its character's first byte.
  const uint32_t cp = rtl::GetAnsiCodePage();
  // firstByte[i] is the place in ansi where unit i begins. For two units whose conversions take
  // two bytes and one byte it holds 0 and 2.
  std::string ansi;
  std::vector<size_t> firstByte;
  firstByte.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    firstByte.push_back(ansi.size());
    size_t n = 1;
    // A surrogate pair is converted as one character, since its halves mean nothing alone; both
    // get the same first byte.
    if (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) n = 2;
    ansi += rtl::WideToCodePage(cp, w.substr(i, n));
    if (n == 2) firstByte.push_back(firstByte.back()), ++i;
  }
  std::vector<uint16_t> byteTypes(ansi.size() + 1);
  if (!win::GetStringTypeExA(locale, infoType, ansi.c_str(), -1, byteTypes.data())) return win::FALSE;
  for (size_t i = 0; i < w.size(); ++i) types[i] = byteTypes[firstByte[i]];
  if (count == -1) types[w.size()] = byteTypes[ansi.size()];
  return win::TRUE;
}

// Strings lie in blocks of 16: the upper bits of id choose the block, counted from 1, and the low
// four bits the entry within it. Id 100 is in block 100 / 16 + 1 = 7, entry 4. A missing string
// and an empty one both give 0.
int LoadStringWEmulated(win::HINSTANCE instance, uint32_t id, WideChar* buffer, int bufferSize) {
  // An id with 0xFFFF in its high half is taken as a negative number and negated: 0xFFFFFFF0
  // becomes 16.
  if ((id >> 16) == 0xFFFF) id = static_cast<uint32_t>(-static_cast<int32_t>(id));
  const auto table = static_cast<uint16_t>(((id >> 4) & 0xFFFF) + 1);
  win::HRSRC res = win::FindResourceA(instance, win::MAKEINTRESOURCEA(table), win::RT_STRING);
  if (!res) return 0;
  win::HGLOBAL loaded = win::LoadResource(instance, res);
  if (!loaded) return 0;
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  if (!p) return 0;
  // Each entry is a 16-bit length and that many units. A damaged table must
  // not lead the walk past its end.
  const uint32_t size = win::SizeofResource(instance, res);
  uint32_t at = 0;
  // Returns the 16-bit value at offset, or -1 when it would reach past the resource.
  auto unitAt = [&](uint32_t offset) -> int {
    if (offset + 2 > size) return -1;
    return rtl::LeU16(p + offset);
  };
  for (uint32_t skip = id & 15; skip > 0; --skip) {
    const int len = unitAt(at);
    if (len < 0) return 0;
    at += 2 + 2 * static_cast<uint32_t>(len);
  }
  int len = unitAt(at);
  if (len < 0) return 0;
  at += 2;
  len = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(len), (size - at) / 2));
  if (!buffer || bufferSize <= 0) return len;
  // One place is kept for the terminator, so a bufferSize of 1 stores an empty string.
  const int copied = std::min(bufferSize - 1, len);
  for (int i = 0; i < copied; ++i) buffer[i] = static_cast<WideChar>(rtl::LeU16(p + at + 2 * i));
  buffer[copied] = 0;
  return copied;
}

int WLoadString(win::HINSTANCE instance, uint32_t id, WideChar* buffer, int bufferSize) {
  // No wide string-loading entry point exists here, on either platform
  // kind: string tables are read from the module's resources directly.
  return LoadStringWEmulated(instance, id, buffer, bufferSize);
}

void LoadShellWideEntries() {
  ShellEntries& s = Shell();
  std::lock_guard lock(s.mutex);
  if (s.browseForFolder) return;
  win::HMODULE module = static_cast<win::HMODULE>(CheckOSResult(static_cast<void*>(WLoadLibrary(u"shell32.dll"))));
  try {
    s.fileOperation = CheckOSProc(win::GetProcAddress(module, "SHFileOperationW"));
    s.browseForFolder = CheckOSProc(win::GetProcAddress(module, "SHBrowseForFolderW"));
    s.pathFromIDList = CheckOSProc(win::GetProcAddress(module, "SHGetPathFromIDListW"));
    s.fileInfo = CheckOSProc(win::GetProcAddress(module, "SHGetFileInfoW"));
  } catch (...) {
    // Nothing half-loaded stays behind: the next call tries again.
    s.fileOperation = s.browseForFolder = s.pathFromIDList = s.fileInfo = nullptr;
    // FreeLibrary may change the thread's last error, so the code is saved and put back before the
    // exception goes on.
    const uint32_t error = win::GetLastError();
    win::FreeLibrary(module);
    win::SetLastError(error);
    throw;
  }
  // Stored once all four lookups have succeeded, so a failed attempt leaves no module here to be
  // freed a second time.
  s.module = module;
}

void ReleaseShellWideEntries() {
  ShellEntries& s = Shell();
  std::lock_guard lock(s.mutex);
  if (s.module) win::FreeLibrary(s.module);
  s.module = nullptr;
  s.fileOperation = s.browseForFolder = s.pathFromIDList = s.fileInfo = nullptr;
}

win::ITEMIDLIST* WSHBrowseForFolder(win::BROWSEINFOW* info) {
  if (IsUnicodePlatform()) {
    win::FARPROC proc;
    {
      std::lock_guard lock(Shell().mutex);
      proc = Shell().browseForFolder;
    }
    if (!proc) {
      // The lock is given up before this call, because LoadShellWideEntries takes the same mutex
      // and std::mutex isn't recursive.
      LoadShellWideEntries();
      std::lock_guard lock(Shell().mutex);
      proc = Shell().browseForFolder;
    }
    // Called without the lock, so an open dialog doesn't block other threads that need the record.
    return reinterpret_cast<win::SHBrowseForFolderWProc>(proc)(info);
  }
  win::HMODULE shell = win::LoadLibraryA("shell32.dll");
  const auto browseA =
      reinterpret_cast<win::SHBrowseForFolderAProc>(shell ? win::GetProcAddress(shell, "SHBrowseForFolderA") : nullptr);
  if (!browseA) {
    if (shell) win::FreeLibrary(shell);
    return nullptr;
  }
  win::BROWSEINFOA a;
  a.hwndOwner = info->hwndOwner;
  a.pidlRoot = info->pidlRoot;
  a.ulFlags = info->ulFlags;
  a.lpfn = info->lpfn;
  a.lParam = info->lParam;
  a.iImage = info->iImage;
  const rtl::String title = Ansi(info->lpszTitle);
  a.lpszTitle = info->lpszTitle ? title.c_str() : nullptr;
  char displayName[win::MAX_PATH + 1] = {};
  a.pszDisplayName = info->pszDisplayName ? displayName : nullptr;
  win::ITEMIDLIST* result = browseA(&a);
  if (info->pszDisplayName) {
    displayName[win::MAX_PATH] = 0;
    const rtl::WideString w = rtl::AnsiToWide(displayName);
    // The caller's buffer holds MAX_PATH units.
    const size_t n = std::min<size_t>(w.size(), win::MAX_PATH - 1);
    std::copy_n(w.begin(), n, info->pszDisplayName);
    info->pszDisplayName[n] = 0;
  }
  info->iImage = a.iImage;
  win::FreeLibrary(shell);
  return result;
}

}  // namespace controls
