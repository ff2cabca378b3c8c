/*
 * Pins down the results of small helpers for words, ini lines, paths, numbers and the date check,
 * mostly by comparing calls with literal answers. The ini test first splits a list of lines into
 * sections and then reads values from the split result. The date check test alone changes
 * program-wide settings, and it puts the date format back at its end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "platform/rtl/Format.h"
#include "skins/kUtils.h"

using namespace skins;

namespace {

TEST(SkinUtilsWordsTest, WordsBetweenDelimiters) {
  struct Case {
    const char* text;
    const char* delimiters;
    int32_t count;
    int32_t n;
    const char* word;
    int32_t pos;
  } cases[] = {
      {"a;;b", ";", 2, 2, "b", 4},
      {";;", ";", 0, 1, "", 0},
      {"", ";", 0, 1, "", 0},
      {"  one two  three ", " ", 3, 3, "three", 12},
      {"#(1,2,3,4)(5,6)", " ()", 3, 2, "1,2,3,4", 3},
      {"#(1,2,3,4)(5,6)", " ()", 3, 4, "", 0},
      {"1, 2 ,3", " ,", 3, 3, "3", 7},
  };
  // Runs of delimiters count as one and empty words do not exist, so "a;;b" has two words.
  // Positions start at 1: in "#(1,2,3,4)(5,6)" the second word begins at 3. A word number past the
  // end gives an empty string and position 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TSysCharSet set(c.delimiters);
    EXPECT_EQ(CountWords(c.text, set), c.count);
    EXPECT_EQ(NthWord(c.n, c.text, set), c.word);
    EXPECT_EQ(NthWordPos(c.n, c.text, set), c.pos);
  }
  EXPECT_EQ(StripChar("a b  c ", ' '), "abc");
}

TEST(SkinUtilsIniListTest, SplitsSectionsAndReadsValues) {
  rtl::TStringList lines;
  lines.SetText(
      "dropped=1\n"
      "[ONE]\n"
      "; comment\n"
      "\n"
      "Color=0x1F\n"
      "Short=0x\n"
      "Hex=$FF\n"
      "Text=a=b\n"
      "[TWO] \n"
      "Word=x\n"
      "[two]\n"
      "Word=second\n");
  TkIniSections split;
  SplitIniSections(lines, split);
  // Only [ONE] and [two] count as headers. "dropped=1" stands before the first header and belongs
  // to no section.
  ASSERT_EQ(split.Count(), 2);
  EXPECT_EQ(split.Names(0), "ONE");
  EXPECT_EQ(split.Names(1), "two");
  // The header with a trailing blank is a line of the section before it.
  EXPECT_EQ(ReadListIniText(split, "one", "?", "WORD"), "x");
  EXPECT_EQ(ReadListIniText(split, "TWO", "?", "word"), "second");
  // Only the first '=' separates name from value.
  EXPECT_EQ(ReadListIniText(split, "one", "?", "TEXT"), "a=b");
  EXPECT_EQ(ReadListIniText(split, "one", "?", "missing"), "?");
  EXPECT_EQ(ReadListIniText(split, "three", "?", "Word"), "?");
  EXPECT_EQ(ReadListIniInt(split, "ONE", -1, "COLOR"), 31);
  // "0x" without digits is no number, so the default comes back, as it does for "a=b" below.
  EXPECT_EQ(ReadListIniInt(split, "ONE", -1, "SHORT"), -1);
  EXPECT_EQ(ReadListIniInt(split, "ONE", -1, "HEX"), 255);
  EXPECT_EQ(ReadListIniInt(split, "ONE", 7, "TEXT"), 7);
  EXPECT_EQ(ReadListIniText(split, "ONE", "?", "dropped"), "?");
}

TEST(SkinUtilsPathsTest, NormalDirWritesTheClosingBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"c", "c:\\"},
      {"c:\\Skins\\", "c:\\Skins\\"},
      {"/opt/skins/", "/opt/skins\\"},
      {"c:\\Skins", "c:\\Skins\\"},
      {"..\\x", "..\\x\\"},
  };
  // A lone letter is taken as a drive and gains a colon; a closing '/' is replaced by '\' rather
  // than followed by it.
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalDir(in), out) << in;
}

TEST(SkinUtilsPathsTest, AppPathIsTheProgramsFolder) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminating zero, so the string is built from the returned length.
  const std::string exe(buf, static_cast<size_t>(n));
  EXPECT_EQ(GetAppPath(), exe.substr(0, exe.rfind('/') + 1));
}

TEST(SkinUtilsNumbersTest, SmallHelpers) {
  EXPECT_EQ(ClampToByte(300), 255);
  EXPECT_EQ(ClampToByte(-5), 0);
  EXPECT_EQ(ClampToByte(77), 77);
  EXPECT_TRUE(InRange(5, 5, 6));
  EXPECT_FALSE(InRange(7, 5, 6));
  EXPECT_EQ(MaxInt2(-1, 3), 3);
  EXPECT_EQ(MinInt2(-1, 3), -1);
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
  EXPECT_EQ(IfThenInt(true, 1, 2), 1);
  const forms::TRect outer{0, 0, 10, 10};
  EXPECT_TRUE(RectInRect(outer, forms::TRect{0, 0, 10, 10}));
  EXPECT_FALSE(RectInRect(outer, forms::TRect{0, 0, 11, 10}));
  EXPECT_FALSE(RectInRect(outer, forms::TRect{-1, 0, 5, 5}));
  EXPECT_EQ(WidthOf(forms::TRect{2, 3, 7, 11}), 5);
  EXPECT_EQ(HeightOf(forms::TRect{2, 3, 7, 11}), 8);
}

TEST(SkinUtilsDateCheckTest, FlagFollowsTheFormatWhenTheChecksClose) {
  auto& fs = rtl::FormatSettings();
  const rtl::String saved = fs.ShortDateFormat;
  fs.ShortDateFormat = "dd.mm.yy";
  BeginDateCheck();
  EndDateCheck();
  EXPECT_FALSE(FourDigitYears);
  fs.ShortDateFormat = "yyyy-mm-dd";
  BeginDateCheck();
  BeginDateCheck();
  EndDateCheck();
  // Two checks were opened and one closed. The flag still holds the result for "dd.mm.yy", and
  // changes only when the outermost check ends.
  EXPECT_FALSE(FourDigitYears) << "a check still open leaves the flag alone";
  EndDateCheck();
  EXPECT_TRUE(FourDigitYears);
  fs.ShortDateFormat = saved;
}

}  // namespace
