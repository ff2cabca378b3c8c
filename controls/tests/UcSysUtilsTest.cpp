// The wide-string library's foundation: wide C strings, the wide replace,
// wide file names and files, character classes and the platform flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcSysUtils.h"
#include "controls/uc/UcSystem.h"
#include "controls/uc/UcWindows.h"
#include "tests/support/PythonRunner.h"

using namespace controls;
using uctest::AnsiCodePage;

namespace {

// Restores the real platform flags after a test that set its own.
class RealPlatformFlags {
public:
  // Runs when the test leaves its scope, including an early return. The flags outlive the test
  // that set them, so without this step later tests would see the last faked version.
  ~RealPlatformFlags() {
    win::OSVERSIONINFOW v;
    win::GetVersionExW(&v);
    InitUcPlatformFlags(v);
  }
};

// Turns wide text into UTF-8 so a failed check can print the row it came from.
std::string Narrow(const WideString& w) { return rtl::WideToUtf8(w); }

}  // namespace

// Each row pins one mix of the three switches. The scan goes left to right and matches don't
// overlap: in "aaa" the first two units become "b", the single "a" left over is too short to
// match, and the result is "ba". An empty pattern gives the text back unchanged.
TEST(UcSysUtils, ReplaceWideTextCases) {
  struct Case {
    const char16_t* text;
    const char16_t* oldPattern;
    const char16_t* newPattern;
    bool all, ignoreCase, wholeWord;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"abcabc", u"b", u"X", true, false, false, u"aXcaXc"},
      {u"abcabc", u"b", u"X", false, false, false, u"aXcabc"},
      // Found in the upper-cased copy; copied units keep their own case.
      {u"aBc-AbC", u"b", u"_", true, true, false, u"a_c-A_C"},
      {u"aBc-AbC", u"b", u"_", true, false, false, u"aBc-A_C"},
      // Whole words: "cat" inside "concat" follows a letter.
      {u"cat concat", u"cat", u"dog", true, false, true, u"dog concat"},
      {u"concat cat", u"cat", u"dog", true, false, true, u"concat dog"},
      // The unit before a match at the very start is NUL, a break.
      {u"cat", u"cat", u"X", true, false, true, u"X"},
      {u"catalog cat", u"cat", u"X", true, false, true, u"catalog X"},
      {u"x.cat,y", u"cat", u"X", true, false, true, u"x.X,y"},
      {u"CAT cat Cat", u"cat", u"x", true, true, true, u"x x x"},
      {u"CAT cat Cat", u"cat", u"x", false, true, true, u"x cat Cat"},
      // After a skipped non-word match the next unit before a match is the
      // result's last unit.
      {u"aa a", u"a", u"X", true, false, true, u"aa X"},
      {u"abc", u"", u"X", true, false, false, u"abc"},
      {u"", u"a", u"X", true, false, false, u""},
      {u"aaa", u"aa", u"b", true, false, false, u"ba"},
      {u"\u0434\u0430 \u0414\u0410", u"\u0434\u0430", u"\u043d\u0435\u0442", true, true, true,
       u"\u043d\u0435\u0442 \u043d\u0435\u0442"},
  };
  for (const Case& c : cases) {
    // Built anew for each row so no flag carries over. Whole-word matching is not one of these
    // flags; it travels as the separate last argument.
    TReplaceFlags flags;
    flags.ReplaceAll = c.all;
    flags.IgnoreCase = c.ignoreCase;
    EXPECT_EQ(ReplaceWideText(c.text, c.oldPattern, c.newPattern, flags, c.wholeWord), c.expected)
        << Narrow(c.text) << " / " << Narrow(c.oldPattern);
  }
}

// Path and file together give back the name in each row, because the path keeps its closing
// delimiter. The drive is not a third piece of that sum: it overlaps the other two.
TEST(UcSysUtils, DriveAndPathSplitOfBackslashNames) {
  struct Case {
    const char16_t* name;
    const char16_t* drive;
    const char16_t* path;
    const char16_t* file;
  };
  // For a name that starts with two backslashes the drive is server plus share. With "\\srv\share"
  // the drive is the whole name, yet the split at the last backslash still gives "\\srv\" and
  // "share".
  const Case cases[] = {
      {u"\\\\srv\\share\\dir\\f", u"\\\\srv\\share", u"\\\\srv\\share\\dir\\", u"f"},
      {u"\\\\srv\\share\\", u"\\\\srv\\share", u"\\\\srv\\share\\", u""},
      {u"\\\\srv\\share", u"\\\\srv\\share", u"\\\\srv\\", u"share"},
      {u"\\\\srv", u"\\\\srv", u"\\\\", u"srv"},
      {u"\\\\", u"\\\\", u"\\\\", u""},
      {u"C:\\x", u"C:", u"C:\\", u"x"},
      {u"C:\\a\\b.txt", u"C:", u"C:\\a\\", u"b.txt"},
      {u"C:b.txt", u"C:", u"C:", u"b.txt"},
      {u"x", u"", u"", u"x"},
      {u"", u"", u"", u""},
      {u"\\a\\", u"", u"\\a\\", u""},
      {u"a/b", u"", u"", u"a/b"},  // slashes are not delimiters here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWideDrive(c.name), c.drive) << Narrow(c.name);
    EXPECT_EQ(ExtractWidePath(c.name), c.path) << Narrow(c.name);
    EXPECT_EQ(ExtractWideName(c.name), c.file) << Narrow(c.name);
  }
  EXPECT_EQ(AddWideBackslash(u""), u"\\");
  EXPECT_EQ(AddWideBackslash(u"C:"), u"C:\\");
  EXPECT_EQ(AddWideBackslash(u"C:\\"), u"C:\\");
  // Positions count from 1, so 0 is before the text and gives false, as does a position past the
  // end.
  EXPECT_FALSE(IsWideBackslashAt(u"\\a", 0));
  EXPECT_TRUE(IsWideBackslashAt(u"\\a", 1));
  EXPECT_FALSE(IsWideBackslashAt(u"\\a", 2));
  EXPECT_FALSE(IsWideBackslashAt(u"a\\", 3));
  // The result also counts from 1, which leaves 0 free to mean "none found". In "a:b\c" the colon
  // is at 2 and the backslash at 4, and the later one wins whatever the order of the set.
  EXPECT_EQ(LastWideDelimiter(u"\\:", u"a:b\\c"), 4);
  EXPECT_EQ(LastWideDelimiter(u"\\:", u"abc"), 0);
  // NUL units never match, even when the set holds one.
  EXPECT_EQ(LastWideDelimiter(WideString(u"\\\0", 2), WideString(u"\\a\0", 3)), 1);
}

TEST(UcSysUtils, WideCStrings) {
  const WideChar text[] = u"abc";
  EXPECT_EQ(WideCStrEnd(text), text + 3);
  EXPECT_EQ(WideCStrLength(text), 3);
  EXPECT_EQ(WideCStrLength(u""), 0);
  // Searching for NUL finds the terminator; an absent unit gives null.
  EXPECT_EQ(WideCStrFind(text, 0), text + 3);
  EXPECT_EQ(WideCStrFind(text, u'b'), text + 1);
  EXPECT_EQ(WideCStrFind(text, u'z'), nullptr);

  WideChar buffer[8];
  // The filler makes each write visible: a unit that still holds "#" was not touched.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The limit counts units without the terminator. With 3, the units a, b, c and a NUL go to
  // indexes 0 to 3, so index 4 must still hold the filler.
  EXPECT_EQ(WideCStrCopyMax(buffer, u"abcdef", 3), buffer);
  EXPECT_EQ(WideString(buffer), u"abc");
  EXPECT_EQ(buffer[4], u'#');
  WideCStrCopyMax(buffer, u"ab", 6);
  EXPECT_EQ(WideString(buffer), u"ab");
  // Filled again because the copy before left a NUL at index 2, exactly where the next check
  // expects an untouched unit.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  WideCStrMove(buffer, u"xyz", 2);
  EXPECT_EQ(WideString(buffer, 3), u"xy#");  // no terminator

  {
    AnsiCodePage cp(1251);
    // Bytes are read in the ANSI code page, set to 1251 for this block, where C4 and E0 are U+0414
    // and U+0430.
    WideCStrCopyAnsi(buffer, "\xc4\xe0");
    EXPECT_EQ(WideString(buffer), u"\u0414\u0430");
    WideCStrCopyAnsiMax(buffer, "\xc4\xe0\xe0", 1);
    EXPECT_EQ(WideString(buffer), u"\u0414");
  }

  WideChar* block = WideCStrAlloc(5);
  uint32_t size;
  // The block's size in bytes sits in the four bytes before the returned pointer and counts those
  // four too: 5 units give 2 * 5 + 4 = 14. Such a pointer therefore has to be released with
  // WideCStrFree, not with a plain delete or free.
  std::memcpy(&size, reinterpret_cast<unsigned char*>(block) - 4, 4);
  EXPECT_EQ(size, 2u * 5 + 4);
  WideCStrFree(block);
  WideChar* dup = WideCStrDup(u"hello");
  EXPECT_EQ(WideString(dup), u"hello");
  std::memcpy(&size, reinterpret_cast<unsigned char*>(dup) - 4, 4);
  EXPECT_EQ(size, 2u * 6 + 4);  // the terminator is part of the copy
  WideCStrFree(dup);
  EXPECT_EQ(WideCStrDup(nullptr), nullptr);

  EXPECT_EQ(UpperWide(u""), u"");
  EXPECT_EQ(UpperWide(u"ab\u00e9\u0436"), u"AB\u00c9\u0416");
  // Empty text has no last unit; the answer is 0 instead of a read before the start.
  EXPECT_EQ(LastWideUnit(u""), 0);
  EXPECT_EQ(LastWideUnit(u"xy"), u'y');
}

TEST(UcSysUtils, CharacterClasses) {
  struct Case {
    WideChar unit;
    bool space, punct;
  };
  const Case cases[] = {
      {u' ', true, false}, {u'\t', true, false},  {0x3000, true, false}, {u'!', false, true},    {u'.', false, true},
      {u',', false, true}, {0xFF0C, false, true}, {u'a', false, false},  {0x0416, false, false}, {u'7', false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideUnitIsSpace(c.unit), c.space) << int(c.unit);
    EXPECT_EQ(WideUnitIsPunct(c.unit), c.punct) << int(c.unit);
    EXPECT_EQ(WideUnitIsWordBreak(c.unit), c.space || c.punct) << int(c.unit);
    // Declared below the first three checks on purpose: those run with the flag as it was, and
    // only the check after this line takes the 8-bit branch.
    ForcePlatformFlag ansi(false);
    // The 8-bit branch answers the same for units the code page holds.
    EXPECT_EQ(WideUnitIsSpace(c.unit), c.space) << int(c.unit);
  }
  // NUL counts as a break although it is neither listed as space nor as punctuation above.
  // Whole-word replacement relies on this at the edges of a text.
  EXPECT_TRUE(WideUnitIsWordBreak(0));
}

TEST(UcSysUtils, FitsCodePageAgreesWithPythonCodecs) {
  // Units across Latin, Greek, Cyrillic, punctuation, CJK and full-width
  // forms, checked against Python's encoders for three code pages.
  std::vector<WideChar> units;
  // Starts at 1, so NUL is not part of the comparison.
  for (int c = 1; c < 0x300; ++c) units.push_back(static_cast<WideChar>(c));
  for (int c = 0x370; c < 0x500; ++c) units.push_back(static_cast<WideChar>(c));
  for (int c = 0x2000; c < 0x2200; ++c) units.push_back(static_cast<WideChar>(c));
  for (int c = 0x4E00; c < 0x4F00; ++c) units.push_back(static_cast<WideChar>(c));
  for (int c = 0xFF00; c < 0xFFF0; ++c) units.push_back(static_cast<WideChar>(c));
  units.push_back(0xD800);  // a lone surrogate never fits
  std::ostringstream in;
  // The cast writes each unit as a decimal number, one per line, which is what the script's int()
  // reads.
  for (WideChar u : units) in << int(u) << '\n';
  // The script prints one line per codec with a "1" or "0" for each unit in input order, so
  // character i of a line is the verdict on units[i].
  const std::string verdicts = rtltest::RunPythonOnInput(R"(
import sys
units = [int(l) for l in open(sys.argv[1])]
def fits(u, cp):
    try:
        chr(u).encode(cp)
        return '1'
    except UnicodeEncodeError:
        return '0'
for cp in ('cp1252', 'cp1251', 'gbk'):
    print(''.join(fits(u, cp) for u in units))
)",
                                                         in.str());
  std::istringstream lines(verdicts);
  // Must keep the order of the script's codec tuple, since answer lines are matched to code pages
  // by position alone.
  const uint32_t codePages[] = {1252, 1251, 936};
  for (uint32_t cp : codePages) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "python gave no answer for " << cp;
    // A fatal check, because the loop below indexes the line by the unit's position and would run
    // past a shorter one.
    ASSERT_EQ(line.size(), units.size());
    // WideUnitFitsCodePage takes no code page argument, so the page under test has to be made the
    // ANSI one first.
    AnsiCodePage ansi(cp);
    int mismatches = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      // The five bytes Windows-1252 leaves undefined pass through as C1
      // controls in its own table; Python's codec refuses them.
      const WideChar u = units[i];
      if (cp == 1252 && (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)) continue;
      // Code page 936 has the euro sign at 0x80; Python's 'gbk' is the
      // older table without it.
      if (cp == 936 && u == 0x20AC) continue;
      if (WideUnitFitsCodePage(u) != (line[i] == '1')) {
        ++mismatches;
        ADD_FAILURE() << "cp" << cp << " unit " << std::hex << int(u);
        // Stops after the sixth mismatch to keep the log short. Only this code page's loop ends;
        // the next page is still compared.
        if (mismatches > 5) break;
      }
    }
  }
}

TEST(UcSysUtils, CreateAndOpenWideFiles) {
  uctest::ScratchDir dir;
  // The Cyrillic name can't be written in ASCII but exists in code page 1251, which the 8-bit
  // check at the end needs.
  const std::string native = dir / "\u0444\u0430\u0439\u043b.txt";
  const WideString name = rtl::Utf8ToWide(native);
  {
    win::HANDLE h = CreateWideFile(name);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    ASSERT_EQ(write(win::FileHandleDescriptor(h), "hello", 5), 5);
    win::CloseHandle(h);
  }
  EXPECT_TRUE(rtl::FileExists(native));
  EXPECT_EQ(rtl::FileSize(native), 5);
  // Create always: an existing file starts empty.
  win::CloseHandle(CreateWideFile(name));
  EXPECT_EQ(rtl::FileSize(native), 0);

  struct ModeCase {
    uint32_t mode;
    bool canRead, canWrite;
  };
  // The low hex digit picks the access: 0 read, 1 write, 2 both, 3 neither. The high digit
  // concerns sharing, so 0x20 reads just like 0x00. Mode 3 still opens a valid handle.
  const ModeCase modes[] = {{0x00, true, false},  {0x01, false, true}, {0x02, true, true},
                            {0x03, false, false}, {0x20, true, false}, {0x42, true, true}};
  for (const ModeCase& m : modes) {
    win::HANDLE h = OpenWideFile(name, m.mode);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE) << m.mode;
    const int fd = win::FileHandleDescriptor(h);
    char c;
    EXPECT_EQ(write(fd, "x", 1) == 1, m.canWrite) << m.mode;
    lseek(fd, 0, SEEK_SET);
    // Zero bytes count as readable: in the first row the file is still empty and its write is
    // refused, so read returns 0, while a handle without read access gives -1.
    EXPECT_EQ(read(fd, &c, 1) >= 0, m.canRead) << m.mode;
    win::CloseHandle(h);
  }
  struct ShareCase {
    uint32_t mode, access, share;
  };
  // The high hex digit picks the sharing: 0 and 1 none, 2 read, 3 write, 4 both. So 0x22 asks for
  // read and write access and lets others read.
  const ShareCase shares[] = {{0x00, win::GENERIC_READ, 0},
                              {0x11, win::GENERIC_WRITE, 0},
                              {0x22, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ},
                              {0x33, 0, win::FILE_SHARE_WRITE},
                              {0x40, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE}};
  for (const ShareCase& s : shares) {
    EXPECT_EQ(WideFileModeAccess(s.mode), s.access) << s.mode;
    EXPECT_EQ(WideFileModeShare(s.mode), s.share) << s.mode;
  }

  // Cleared first so an error left by an earlier call can't satisfy the check.
  win::SetLastError(0);
  EXPECT_EQ(OpenWideFile(rtl::Utf8ToWide(dir / "missing"), 0), win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateWideFile(rtl::Utf8ToWide(dir / "no/such/folder")), win::INVALID_HANDLE_VALUE);

  EXPECT_TRUE(WideFolderExists(rtl::Utf8ToWide(dir.Slashed())));
  EXPECT_FALSE(WideFolderExists(name));
  EXPECT_EQ(WideFileAttributes(rtl::Utf8ToWide(dir / "missing")), -1);
  EXPECT_TRUE(WideFileAttributes(name) & win::FILE_ATTRIBUTE_ARCHIVE);

  // The 8-bit branch reaches the same file when the code page holds its name.
  AnsiCodePage cp(1251);
  ForcePlatformFlag ansi(false);
  EXPECT_TRUE(WideFileAttributes(name) & win::FILE_ATTRIBUTE_ARCHIVE);
  win::HANDLE h = OpenWideFile(name, 0);
  EXPECT_NE(h, win::INVALID_HANDLE_VALUE);
  win::CloseHandle(h);
}

TEST(UcSysUtils, ModulePathAndItsTruncation) {
  uctest::ScratchDir dir;
  EXPECT_EQ(WideModulePath(nullptr), rtl::Utf8ToWide(rtl::ProgramFileName()));
  // A program in a folder deep enough that its path passes 260 units.
  std::string deep = dir.Slashed();
  while (deep.size() < 300) deep += "abcdefghij/";
  // Only changes the path the program reports; the deep folder is never created on disk.
  rtl::SetProgramFolder(deep);
  const WideString full = rtl::Utf8ToWide(rtl::ProgramFileName());
  // Guards the test's own setup: a path of 260 units or fewer would make the truncation checks
  // meaningless.
  ASSERT_GT(full.size(), 260u);
  EXPECT_EQ(WideModulePath(nullptr), full.substr(0, 260));
  for (bool unicode : {true, false}) {
    ForcePlatformFlag flag(unicode);
    WideChar buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Too small: exactly `size` units and no terminator.
    EXPECT_EQ(WGetModuleFileName(nullptr, buffer, 20), 20u);
    EXPECT_EQ(WideString(buffer, 20), full.substr(0, 20));
    EXPECT_EQ(buffer[20], u'#');
  }
  rtl::SetProgramFolder(dir.Slashed());
  const WideString shortPath = rtl::Utf8ToWide(rtl::ProgramFileName());
  for (bool unicode : {true, false}) {
    ForcePlatformFlag flag(unicode);
    WideChar buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The count leaves out the terminator. Comparing the buffer as a C string afterwards proves
    // the NUL was written, since the rest is filler.
    EXPECT_EQ(WGetModuleFileName(nullptr, buffer, 300), shortPath.size());
    EXPECT_EQ(WideString(buffer), shortPath);
  }
  rtl::SetProgramFolder("");
  win::SetLastError(0);
  EXPECT_THROW(WideModulePath(reinterpret_cast<win::HMODULE>(uintptr_t{0xBEEF})), EOSError);
}

TEST(UcSysUtils, CheckOSResultRaisesTheLastError) {
  win::SetLastError(win::ERROR_ACCESS_DENIED);
  try {
    // Zero is the failure value. The exception takes its code from the last error, which is why
    // that is set beforehand.
    CheckOSResult(int64_t{0});
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), win::ERROR_ACCESS_DENIED);
    EXPECT_NE(e.Message().find("Access is denied"), std::string::npos);
  }
  // A successful value is handed back, so a call can be wrapped in place.
  EXPECT_EQ(CheckOSResult(int64_t{7}), 7);
  // The cast picks the pointer overload, where null is the failure.
  EXPECT_THROW(CheckOSResult(static_cast<void*>(nullptr)), EOSError);
  EXPECT_THROW(CheckOSProc(nullptr), EOSError);
}

TEST(UcSysUtils, PlatformFlagsFromTheVersion) {
  RealPlatformFlags restore;
  struct Case {
    uint32_t platform, major, minor;
    bool unicode, xp;
  };
  // Platform 2 alone decides the Unicode flag. The other flag compares the version only, major
  // before minor: 6.0 passes despite minor 0, 4.10 fails despite minor 10, and platform 1 with 5.1
  // still passes.
  const Case cases[] = {{2, 5, 1, true, true},  {2, 5, 0, true, false},   {2, 6, 0, true, true},
                        {2, 4, 0, true, false}, {1, 4, 10, false, false}, {1, 5, 1, false, true}};
  for (const Case& c : cases) {
    win::OSVERSIONINFOW v;
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    InitUcPlatformFlags(v);
    EXPECT_EQ(IsUnicodePlatform(), c.unicode);
    EXPECT_EQ(IsWindowsXPOrLater(), c.xp);
  }
}

// Reads the flags without setting them, so it depends on other tests having put the real ones
// back.
TEST(UcSysUtils, ThisSystemIsAUnicodePlatform) {
  EXPECT_TRUE(IsUnicodePlatform());
  EXPECT_TRUE(IsWindowsXPOrLater());
  EXPECT_EQ(LibraryCodePage(), win::CP_THREAD_ACP);
}
