#pragma once
// The language texts: one text per caption, hint and message, each
// starting with its English text and replaced from the current language
// file ("Lang/<language>.ini", section LANGRES, "#13" for a line break).
// A key's function gives its text to read or write; the table is made when
// a text is first asked for, from whichever thread asks, so the program's
// start does not pay for it before its splash. The texts are written on
// the GUI thread only.
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/rtl/Format.h"
#include "platform/rtl/Types.h"
#include "state/ResStrList.h"

namespace state {

using rtl::String;

#define VORIX_DECLARE_TEXT(key, english) String& key();
VORIX_LANGUAGE_TEXTS(VORIX_DECLARE_TEXT)
#undef VORIX_DECLARE_TEXT

// One row of the text table.
struct TLanguageText {
  const char* Key;
  String* Text;
  const char* English;
};

// Every row, in the order the loader reads them.
std::span<const TLanguageText> LanguageTexts();
// The row whose text is `text` (compared by address), or nullptr.
const TLanguageText* FindLanguageText(const String& text);
// The row of `key`, ignoring case as INI lookup does, or nullptr.
const TLanguageText* FindLanguageKey(const String& key);

// Puts every text back to its English text, and the application's
// reading order back to left to right.
void RestoreEnglishTexts();

// Trims blanks and control characters from both ends, then turns every
// "#13" into CR LF.
String FixLineBreaks(const String& Text);

// Reads every key of section LANGRES of the file `Path` into its text:
// a value in quotes as it stands between them (blanks at its ends kept),
// any other through FixLineBreaks' trim; a missing key leaves the text it
// had as it was, a missing file changes nothing. Never raises. False, with nothing changed, for a file
// far larger than any language file (TextFileTooLarge). The application
// reads right to left (bdRightToLeft) after a file more of whose texts
// start in a right-to-left script than in a left-to-right one, else left
// to right.
bool LoadLanguage(const String& Path);

// The language and settings files the program ships or writes hold tens of
// kilobytes (a long mail body may bring a settings file to a few
// megabytes); a file far larger is none of them, and reading it would
// hold up the start for nothing.
inline constexpr int64_t kMaxTextFileBytes = int64_t{16} << 20;
// True when `path` is a file larger than kMaxTextFileBytes; `size` then
// tells its size in words ("182 MB").
bool TextFileTooLarge(const String& path, String* size = nullptr);

// Formats a language text that holds "%d"/"%s" positions. A translation
// whose format does not fit the arguments (a wrong or missing specifier)
// would otherwise raise or misprint; the English text is used instead,
// and an English text that does not fit either gives the bare text.
String FormatLanguageText(const String& text, std::initializer_list<rtl::FormatArg> args);

// The text of "english.ini": section LANGRES with every key and its
// English text, a line break written as "#13", a text that begins or ends
// with a blank (or stands in quotes) in double quotes.
String EnglishLanguageFileText();

// --- The language menu's data -------------------------------------------

struct TLanguageFile {
  String Caption;   // the file name up to its first "."
  String FileName;  // as found in the folder
};

// The "*.ini" files of `LangFolder`, sorted by name so the menu keeps one
// order whatever order the folder lists them in.
std::vector<TLanguageFile> ListLanguageFiles(const String& LangFolder);
// The file a menu caption stands for: the caption without "&", + ".ini".
String LanguageFileOfCaption(const String& Caption);

// --- Fixed English texts that no language file changes -----------------

extern const char* const VideoInputNames[10];  // crossbar video pins
extern const char* const AudioInputNames[10];  // crossbar audio pins
extern const char* const GraphPinNames[6];     // "video source" ... "audio capture"
extern const char* const TransportStateNames[16];
extern const char* const TEXT_NOT_IN_VCR_MODE;
extern const char* const TEXT_NOT_SUPPORTED;
extern const char* const TEXT_SELECT;  // hint of the album-folder button
extern const char* const TEXT_FOLDER_EXISTED;
extern const char* const TEXT_NEW_FOLDER;
extern const char* const TEXT_INPUT_FOLDER_NAME;

}  // namespace state
