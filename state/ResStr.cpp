#include "state/ResStr.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "platform/forms/Forms.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "platform/win/Font.h"

namespace state {

namespace {

// Each key's place in the table, in the order of the list.
enum TTextIndex : int {
#define VORIX_TEXT_INDEX(key, english) kTextOf_##key,
  VORIX_LANGUAGE_TEXTS(VORIX_TEXT_INDEX)
#undef VORIX_TEXT_INDEX
      kTextCount
};

struct TTextSource {
  const char* Key;
  const char* English;
};

#define VORIX_TEXT_SOURCE(key, english) {#key, english},
constexpr TTextSource kSources[kTextCount] = {VORIX_LANGUAGE_TEXTS(VORIX_TEXT_SOURCE)};
#undef VORIX_TEXT_SOURCE

// The texts and the rows that point at them, made together the first time
// any is asked for.
struct TTextTable {
  String Texts[kTextCount];
  TLanguageText Rows[kTextCount];

  TTextTable() {
    for (int i = 0; i < kTextCount; ++i) {
      Texts[i] = kSources[i].English;
      Rows[i] = {kSources[i].Key, &Texts[i], kSources[i].English};
    }
  }
};

TTextTable& TextTable() {
  // Made once, whichever thread asks first (a worker may report before the
  // GUI thread has shown a text), and never taken down: a destructor run
  // at the program's end may still ask for a text.
  static TTextTable* const table = new TTextTable;
  return *table;
}

constexpr const char* kSection = "LANGRES";

}  // namespace

#define VORIX_DEFINE_TEXT(key, english) \
  String& key() { return TextTable().Texts[kTextOf_##key]; }
VORIX_LANGUAGE_TEXTS(VORIX_DEFINE_TEXT)
#undef VORIX_DEFINE_TEXT

std::span<const TLanguageText> LanguageTexts() { return TextTable().Rows; }

const TLanguageText* FindLanguageText(const String& text) {
  for (const auto& row : LanguageTexts())
    if (row.Text == &text) return &row;
  return nullptr;
}

const TLanguageText* FindLanguageKey(const String& key) {
  for (const auto& row : LanguageTexts())
    if (rtl::SameText(row.Key, key)) return &row;
  return nullptr;
}

void RestoreEnglishTexts() {
  for (const auto& row : LanguageTexts()) *row.Text = row.English;
  forms::Application->SetBiDiMode(forms::bdLeftToRight);
}

String FixLineBreaks(const String& Text) { return rtl::ReplaceStr(rtl::Trim(Text), "#13", "\r\n"); }

namespace {

// A value in quotes is the text between them, blanks at its ends and all;
// any other value is trimmed. The reader drops one pair of quotes, and
// only its quotes-kept reading of a quoted value differs from it.
String LanguageFileValue(const rtl::TIniFile& ini, const char* key) {
  const String value = ini.ReadString(kSection, key, String());
  if (ini.ReadValueText(kSection, key, String()) != value) return rtl::ReplaceStr(value, "#13", "\r\n");
  return FixLineBreaks(value);
}

// How a language file writes `text` so that LanguageFileValue reads it
// back: line breaks as "#13", and in double quotes when it begins or ends
// with a blank or stands in quotes itself.
String LanguageFileText(const String& text) {
  String value = rtl::ReplaceStr(rtl::ReplaceStr(text, "\r\n", "#13"), "\r", "#13");
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (!value.empty() && (blank(value.front()) || blank(value.back()) || quoted)) value = '"' + value + '"';
  return value;
}

}  // namespace

bool TextFileTooLarge(const String& path, String* size) {
  const int64_t bytes = rtl::FileSize(path);
  if (bytes <= kMaxTextFileBytes) return false;
  if (size) *size = rtl::Format("%d MB", {int(std::min<int64_t>(bytes >> 20, INT32_MAX))});
  return true;
}

bool LoadLanguage(const String& Path) {
  if (!rtl::FileExists(Path)) return true;
  if (TextFileTooLarge(Path)) return false;
  // The file names no direction: its own texts tell it, each by its first
  // strong letter, and the side more of them read from wins (English
  // texts the file leaves out do not count).
  int rightToLeft = 0, leftToRight = 0;
  try {
    rtl::TIniFile ini(Path);
    rtl::TStringList keys;
    ini.ReadSection(kSection, keys);
    std::unordered_set<String> given;
    for (int32_t i = 0; i < keys.Count(); ++i) given.insert(rtl::UpperCase(keys.Strings(i)));
    for (const auto& row : LanguageTexts()) {
      // A key the file lacks keeps its text as it stands: trimmed again, a
      // text that begins or ends with a blank (" happen Alarm!") would lose
      // it and run into the text beside it.
      if (!given.contains(rtl::UpperCase(row.Key))) continue;
      *row.Text = LanguageFileValue(ini, row.Key);
      const int direction = win::TextBaseDirectionW(rtl::AnsiToWide(*row.Text));
      rightToLeft += direction < 0;
      leftToRight += direction > 0;
    }
  } catch (const std::exception&) {
    // The texts read so far stay; the rest keep what they had.
  }
  forms::Application->SetBiDiMode(rightToLeft > leftToRight ? forms::bdRightToLeft : forms::bdLeftToRight);
  return true;
}

String FormatLanguageText(const String& text, std::initializer_list<rtl::FormatArg> args) {
  try {
    return rtl::Format(text, args);
  } catch (const rtl::EConvertError&) {
  }
  if (const TLanguageText* row = FindLanguageText(text)) {
    try {
      return rtl::Format(row->English, args);
    } catch (const rtl::EConvertError&) {
    }
  }
  return text;
}

String EnglishLanguageFileText() {
  String out = "[LANGRES]\n";
  for (const auto& row : LanguageTexts()) out += String(row.Key) + "=" + LanguageFileText(row.English) + "\n";
  return out;
}

std::vector<TLanguageFile> ListLanguageFiles(const String& LangFolder) {
  std::vector<TLanguageFile> files;
  rtl::TSearchRec f;
  if (rtl::FindFirst(rtl::IncludeTrailingPathDelimiter(LangFolder) + "*.ini", rtl::faAnyFile, f) == 0) {
    do {
      if ((f.Attr & rtl::faDirectory) != 0) continue;
      files.push_back({f.Name.substr(0, f.Name.find('.')), f.Name});
    } while (rtl::FindNext(f) == 0);
    rtl::FindClose(f);
  }
  std::sort(files.begin(), files.end(),
            [](const TLanguageFile& a, const TLanguageFile& b) { return a.FileName < b.FileName; });
  return files;
}

String LanguageFileOfCaption(const String& Caption) { return rtl::ReplaceStr(Caption, "&", "") + ".ini"; }

const char* const VideoInputNames[10] = {
    "Tuner",         "Composite",     "SVideo", "AUX",  "Serial Digital", "Parallel Digital",
    "Video Decoder", "Video Encoder", "SCART",  "black"};
const char* const AudioInputNames[10] = {"Audio Tuner",         "Audio Line",   "Audio Mic", "Audio AES Digital",
                                         "Audio SPDIF Digital", "Audio SCSI",   "Audio AUX", "Audio 1394",
                                         "Audio USB",           "Audio Decoder"};
const char* const GraphPinNames[6] = {"video source", "video preview", "video capture",
                                      "audio source", "audio render",  "audio capture"};
const char* const TransportStateNames[16] = {
    "play",          "stop", "freeze", "thaw",    "ff",          "rew",         "record",      "record freeze",
    "record strobe", "fwd",  "rev",    "shuttle", "fastest fwd", "slowest fwd", "fastest rev", "slowest rev"};
const char* const TEXT_NOT_IN_VCR_MODE = "not in VCR mode";
const char* const TEXT_NOT_SUPPORTED = "not supported";
const char* const TEXT_SELECT = "Select";
const char* const TEXT_FOLDER_EXISTED = "The folder name existed";
const char* const TEXT_NEW_FOLDER = "New folder";
const char* const TEXT_INPUT_FOLDER_NAME = "Please input new folder name";

}  // namespace state
