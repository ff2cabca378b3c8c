/*
 * Finds a file's MIME type and turns it into an icon in three steps: stat and the glob lists give
 * the type, the type gives the name of a PNG in a theme folder, and the PNG's pixels become a
 * colour bitmap and a mask. Both searches walk the same list of data folders, rebuilt on each call
 * from the override or the environment, so a change takes effect at the next lookup. Nothing found
 * is cached.
 */
#include "platform/shell/FileInfo.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/forms/PngImage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Api.h"
#include "platform/win/Dib.h"

namespace shell {

namespace {

// Guards g_dirs, which readers copy under the lock and then split without it.
std::mutex g_lock;
String g_dirs;

std::vector<String> DataDirs() {
  String dirs;
  {
    std::lock_guard lock(g_lock);
    dirs = g_dirs;
  }
  std::vector<String> out;
  auto split = [&](const String& list) {
    size_t start = 0;
    while (start <= list.size()) {
      const size_t colon = list.find(':', start);
      const String part = list.substr(start, colon == String::npos ? String::npos : colon - start);
      // Empty and relative entries are dropped: "/a::b:/c" yields /a and /c.
      if (!part.empty() && part[0] == '/') out.push_back(part);
      if (colon == String::npos) break;
      start = colon + 1;
    }
  };
  if (!dirs.empty()) {
    split(dirs);
    return out;
  }
  // The user's folder goes first so that its entries win over the system's; a relative
  // XDG_DATA_HOME counts as unset.
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
    out.push_back(home);
  else if (const char* h = std::getenv("HOME"); h && *h == '/')
    out.push_back(String(h) + "/.local/share");
  const char* sys = std::getenv("XDG_DATA_DIRS");
  split(sys && *sys ? sys : "/usr/local/share:/usr/share");
  return out;
}

// The type named by the heaviest glob that matches the file's name, the
// longer glob winning between equal weights.
String TypeByGlobs(const String& name) {
  String best;
  // Starts below zero so that even a glob of weight 0 can win.
  int bestWeight = -1;
  size_t bestLength = 0;
  for (const String& dir : DataDirs()) {
    std::ifstream in(dir + "/mime/globs2");
    String line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:glob, with optional flags after a third colon.
      // "50:image/png:*.png" has no flags, so it also matches "A.PNG"; a "cs" flag makes the case
      // count.
      const size_t a = line.find(':');
      const size_t b = a == String::npos ? String::npos : line.find(':', a + 1);
      if (b == String::npos) continue;
      const size_t c = line.find(':', b + 1);
      const String type = line.substr(a + 1, b - a - 1);
      const String glob = line.substr(b + 1, c == String::npos ? String::npos : c - b - 1);
      const bool caseSensitive = c != String::npos && line.find("cs", c) != String::npos;
      const int weight = std::atoi(line.substr(0, a).c_str());
      if (glob.empty() || type.empty()) continue;
      if (fnmatch(glob.c_str(), name.c_str(), caseSensitive ? 0 : FNM_CASEFOLD) != 0) continue;
      // For "a.tar.gz" at equal weights, "*.tar.gz" (8 characters) beats "*.gz" (4), whichever
      // line comes first.
      if (weight > bestWeight || (weight == bestWeight && glob.size() > bestLength)) {
        best = type;
        bestWeight = weight;
        bestLength = glob.size();
      }
    }
    // The first folder that knows the name decides, as later ones are
    // only fallbacks of the same database.
    if (!best.empty()) break;
  }
  return best;
}

String IconNameOf(const String& mimeType) {
  String name = mimeType;
  for (char& ch : name)
    if (ch == '/') ch = '-';
  return name;
}

// The theme is the outer loop, so a picture from the first theme in a late folder beats one from
// the fallback theme in an early folder. Only the folder of the exact size is tried, for example
// 16x16; nothing is scaled.
String FindThemed(const String& iconName, int pixels) {
  static const char* const kThemes[] = {"Adwaita", "hicolor"};
  static const char* const kContexts[] = {"mimetypes", "places", "apps"};
  const String size = std::to_string(pixels) + "x" + std::to_string(pixels);
  const std::vector<String> dirs = DataDirs();
  for (const char* theme : kThemes)
    for (const String& dir : dirs)
      for (const char* context : kContexts) {
        const String file = dir + "/icons/" + theme + "/" + size + "/" + context + "/" + iconName + ".png";
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
      }
  return String();
}

// An icon of the picture's pixels with their alpha, its mask set where the
// picture is clear; null when the file is no PNG we can read.
win::HICON IconFromPng(const String& file) {
  forms::TPNGObject png;
  try {
    rtl::TFileStream stream(file, rtl::fmOpenRead);
    png.LoadFromStream(&stream);
  } catch (const rtl::Exception&) {
    return nullptr;
  }
  const int w = png.Width(), h = png.Height();
  if (w <= 0 || h <= 0) return nullptr;
  forms::TBitmap colour, mask;
  colour.SetPixelFormat(forms::pf32bit);
  colour.SetSize(w, h);
  mask.SetPixelFormat(forms::pf1bit);
  mask.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* bgr = png.Scanline(y);
    const uint8_t* alpha = png.AlphaScanline(y);
    auto* out = static_cast<uint32_t*>(colour.ScanLine(y));
    auto* m = static_cast<uint8_t*>(mask.ScanLine(y));
    std::memset(m, 0, win::DibStride(w, 1));
    for (int x = 0; x < w; ++x) {
      const uint32_t a = alpha ? alpha[x] : 255u;
      // The picture's rows hold blue, green, red; the result is one word with alpha on top, so
      // opaque red becomes 0xFFFF0000.
      out[x] = a << 24 | uint32_t{bgr[3 * x + 2]} << 16 | uint32_t{bgr[3 * x + 1]} << 8 | bgr[3 * x];
      if (a == 0) {
        // Where the mask is set the colour must be zero, since a classic icon draw combines it
        // with the screen by XOR and would tint the clear area.
        out[x] = 0;
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        m[x / 8] = static_cast<uint8_t>(m[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  win::ICONINFO info;
  info.hbmColor = colour.Handle();
  info.hbmMask = mask.Handle();
  return win::CreateIconIndirect(&info);
}

}  // namespace

void SetShellDataDirs(const String& dirs) {
  std::lock_guard lock(g_lock);
  g_dirs = dirs;
}

String FileMimeType(const String& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return String();
  if (S_ISDIR(st.st_mode)) return "inode/directory";
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const String name = path.substr(path.find_last_of('/') + 1);
  // Globs go before the execute bits, so a script whose name matches keeps its own type even when
  // it is executable.
  String type = TypeByGlobs(name);
  if (type.empty() && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    type = "application/x-executable";
  return type.empty() ? String("application/octet-stream") : type;
}

String MimeIconFile(const String& mimeType, int pixels) {
  if (mimeType.empty() || pixels <= 0) return String();
  if (mimeType == "inode/directory") return FindThemed("folder", pixels);
  // "text/x-python" is looked up as "text-x-python" first.
  String file = FindThemed(IconNameOf(mimeType), pixels);
  if (file.empty()) {
    // The type's media as a whole: "text-x-generic" for any text.
    const String media = mimeType.substr(0, mimeType.find('/'));
    file = FindThemed(media + "-x-generic", pixels);
  }
  return file;
}

// With a null info the call only tells whether the file exists. Otherwise just the fields asked
// for by the flags are written, and a missing picture still answers 1 with a null hIcon.
uintptr_t SHGetFileInfoA(const char* path, win::DWORD, SHFILEINFOA* info, win::UINT, win::UINT flags) {
  const String type = FileMimeType(path ? path : "");
  if (type.empty()) return 0;
  if (!info) return 1;
  if (flags & SHGFI_TYPENAME) {
    std::strncpy(info->szTypeName, type.c_str(), sizeof info->szTypeName - 1);
    // strncpy leaves no terminator when the type fills the 79 characters it may copy.
    info->szTypeName[sizeof info->szTypeName - 1] = '\0';
  }
  if (flags & SHGFI_ICON) {
    const int pixels = win::GetSystemMetrics((flags & SHGFI_SMALLICON) ? win::SM_CXSMICON : win::SM_CXICON);
    const String file = MimeIconFile(type, pixels);
    info->hIcon = file.empty() ? nullptr : IconFromPng(file);
  }
  return 1;
}

}  // namespace shell
