#include "skins/kUtils.h"

#include "platform/forms/Forms.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Files.h"
#include "platform/shell/FileInfo.h"
#include "platform/win/Icons.h"
#include "platform/win/Metrics.h"

namespace skins {

int32_t NthWordPos(int32_t n, const String& text, const TSysCharSet& delimiters) {
  int32_t count = 0;
  size_t i = 0;
  const size_t len = text.size();
  while (i < len) {
    while (i < len && delimiters.Contains(text[i])) ++i;
    if (i >= len) break;
    if (++count == n) return static_cast<int32_t>(i) + 1;
    while (i < len && !delimiters.Contains(text[i])) ++i;
  }
  return 0;
}

String NthWord(int32_t n, const String& text, const TSysCharSet& delimiters) {
  const int32_t pos = NthWordPos(n, text, delimiters);
  if (pos == 0) return String();
  size_t end = static_cast<size_t>(pos) - 1;
  while (end < text.size() && !delimiters.Contains(text[end])) ++end;
  return text.substr(static_cast<size_t>(pos) - 1, end - (static_cast<size_t>(pos) - 1));
}

int32_t CountWords(const String& text, const TSysCharSet& delimiters) {
  int32_t count = 0;
  bool inWord = false;
  for (char c : text) {
    const bool delimiter = delimiters.Contains(c);
    if (!delimiter && !inWord) ++count;
    inWord = !delimiter;
  }
  return count;
}

String StripChar(const String& text, char c) {
  String out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != c) out += ch;
  return out;
}

int32_t TkIniSections::IndexOf(const String& name) const {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (rtl::SameText(sections_[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TkIniSections::Add(const String& name) {
  sections_.push_back(Section{name, std::make_unique<rtl::TStringList>()});
  return Count() - 1;
}

void SplitIniSections(const rtl::TStrings& lines, TkIniSections& result) {
  result.Clear();
  int32_t current = -1;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const String line = lines.Get(i);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = result.Add(line.substr(1, line.size() - 2));
      continue;
    }
    if (current >= 0) result.Lines(current).Add(line);
  }
}

String ReadListIniText(const TkIniSections& split, const String& section, const String& def, const String& key) {
  const int32_t s = split.IndexOf(section);
  if (s < 0) return def;
  const rtl::TStringList& lines = split.Lines(s);
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const String line = lines.Get(i);
    const size_t eq = line.find('=');
    if (eq == String::npos) continue;
    if (rtl::SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
  }
  return def;
}

int32_t ReadListIniInt(const TkIniSections& split, const String& section, int32_t def, const String& key) {
  String text = ReadListIniText(split, section, String(), key);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  return rtl::StrToIntDef(text, def);
}

bool RectInRect(const TRect& outer, const TRect& inner) {
  auto inside = [&](int x, int y) {
    return x >= outer.left && x <= outer.right && y >= outer.top && y <= outer.bottom;
  };
  return inside(inner.left, inner.top) && inside(inner.right, inner.bottom);
}

String GetAppPath() {
  const String exe = forms::Application->ExeName();
  const size_t last = exe.find_last_of("/\\");
  return last == String::npos ? String() : exe.substr(0, last + 1);
}

String NormalDir(const String& dir) {
  if (dir.empty() || dir.back() == '\\') return dir;
  if (dir.back() == '/') return dir.substr(0, dir.size() - 1) + "\\";
  if (dir.size() == 1) return dir + ":\\";
  return dir + "\\";
}

std::unique_ptr<forms::TIcon> GetFileIcon(const String& fileName, uint32_t flags) {
  if (!rtl::FileExists(fileName)) return nullptr;
  shell::SHFILEINFOA info;
  if (!shell::SHGetFileInfoA(fileName.c_str(), 0, &info, sizeof info, flags | shell::SHGFI_ICON) || !info.hIcon)
    return nullptr;
  auto icon = std::make_unique<forms::TIcon>();
  icon->SetHandle(info.hIcon);
  if (icon->Empty()) return nullptr;
  return icon;
}

int32_t GetStatusFontHeight() {
  win::NONCLIENTMETRICSA metrics;
  metrics.cbSize = 340;
  if (!win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, 340, &metrics, 0)) return 0;
  return metrics.lfStatusFont.lfHeight;
}

namespace {
int32_t g_dateChecks = 0;
}

bool FourDigitYears = false;

void BeginDateCheck() { ++g_dateChecks; }

void EndDateCheck() {
  if (--g_dateChecks == 0)
    FourDigitYears = rtl::UpperCase(rtl::FormatSettings().ShortDateFormat).find("YYYY") != String::npos;
}

}  // namespace skins
