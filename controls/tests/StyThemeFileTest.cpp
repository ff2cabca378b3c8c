// The theme-file reader and the theme component, checked against files
// made by a writer of their own (sty_theme_writer.py, in Python, from the
// file layout alone); each loadable file comes with a list of what it holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/sty/STYEdit.h"
#include "controls/sty/STYForm.h"
#include "controls/sty/STYMgr.h"
#include "controls/sty/STYThemeFile.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Files.h"
#include "platform/win/Api.h"

using namespace controls;
using namespace forms;

namespace {

namespace fs = std::filesystem;

std::string ThemePath(const std::string& name) { return std::string(VORIX_TEST_DATA) + "/themes/" + name; }

uint32_t Fnv1a32(const uint8_t* p, int64_t n) {
  uint32_t h = 0x811C9DC5u;
  for (int64_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

// One line of a ".expect" file: kind, name and the rest.
struct ThemeExpectLine {
  char kind;
  std::string name;
  std::string rest;
};

std::vector<ThemeExpectLine> ReadThemeExpect(const std::string& file) {
  std::ifstream in(ThemePath(file) + ".expect");
  EXPECT_TRUE(in.good()) << file;
  std::vector<ThemeExpectLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ThemeExpectLine e;
    e.kind = line[0];
    const size_t sp = line.find(' ', 2);
    e.name = line.substr(2, sp - 2);
    e.rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    lines.push_back(e);
  }
  return lines;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

TEST(StyThemeFile, ReaderLoadsWhatTheOtherWriterWroteInChainOrder) {
  for (const char* file : {"harbour.thm", "harbour-chain-order.thm", "mixed.thm", "mixed-unknown-type.thm",
                           "sig-two-nuls.thm", "terminator-only.thm"}) {
    SCOPED_TRACE(file);
    TstyThemeFileReader reader(ThemePath(file));
    const std::vector<ThemeExpectLine> expected = ReadThemeExpect(file);
    std::vector<std::string> pictures, integers, flags, texts;
    for (const ThemeExpectLine& e : expected) {
      if (e.kind == 'P') pictures.push_back(e.name + " " + e.rest);
      if (e.kind == 'I') integers.push_back(e.name + "=" + e.rest);
      if (e.kind == 'B') flags.push_back(e.name + "=" + e.rest);
      if (e.kind == 'T') texts.push_back(e.name + "=" + e.rest);
    }
    std::vector<std::string> gotPictures, gotIntegers, gotFlags, gotTexts;
    for (int32_t i = 0; i < reader.Images().Count(); ++i) {
      auto* s = static_cast<rtl::TMemoryStream*>(reader.Images().Objects(i));
      gotPictures.push_back(reader.Images().Get(i) + " " + std::to_string(s->Size()) + " " +
                            std::to_string(Fnv1a32(s->Memory(), s->Size())));
    }
    for (int32_t i = 0; i < reader.Integers().Count(); ++i) gotIntegers.push_back(reader.Integers().Get(i));
    for (int32_t i = 0; i < reader.Booleans().Count(); ++i) gotFlags.push_back(reader.Booleans().Get(i));
    for (int32_t i = 0; i < reader.Texts().Count(); ++i) gotTexts.push_back(reader.Texts().Get(i));
    EXPECT_EQ(gotPictures, pictures);
    EXPECT_EQ(gotIntegers, integers);
    EXPECT_EQ(gotFlags, flags);
    EXPECT_EQ(gotTexts, texts);

    // Every lookup answers with the first entry of that name, ignoring case.
    for (const ThemeExpectLine& e : expected) {
      const ThemeExpectLine* first = nullptr;
      for (const ThemeExpectLine& f : expected)
        if (f.kind == e.kind && SameNameIgnoringCase(f.name, e.name)) {
          first = &f;
          break;
        }
      if (e.kind == 'I') {
        EXPECT_EQ(reader.GetThemeInteger(e.name), std::stoi(first->rest)) << e.name;
      }
      if (e.kind == 'B') {
        EXPECT_EQ(reader.GetThemeBoolean(e.name), first->rest != "0") << e.name;
      }
      if (e.kind == 'P') {
        rtl::TMemoryStream* s = reader.GetThemeStream(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(std::to_string(s->Size()), first->rest.substr(0, first->rest.find(' '))) << e.name;
      }
    }
  }
}

TEST(StyThemeFile, LookupsIgnoreCaseTakeTheFirstAndAnswerMissingEntries) {
  TstyThemeFileReader reader(ThemePath("mixed.thm"));
  struct Case {
    const char* name;
    int32_t integer;
    bool flag;
    int64_t pictureSize;  // -1: none
  } cases[] = {
      {"MenuBarColor", 0x00112233, false, -1},  // stored twice; the first counts
      {"menubarcolor", 0x00112233, false, -1},
      {"ButtonImage", -1, false, 70},  // "buttonimage" follows it with 90 bytes
      {"BUTTONIMAGE", -1, false, 70},
      {"ButtonTransparentBool", -1, true, -1},  // the byte 2
      {"titlebarbuttontransparentbool", -1, false, -1},
      {"FormMinWidthInt", -1, false, -1},  // stored as -1
      {"EmptyImage", -1, false, 0},
      {"Author", -1, false, -1},  // a text, which no lookup reads
      {"FormRoundCornerInt", -1, false, -1},
      {"", -1, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.GetThemeInteger(c.name), c.integer) << c.name;
    EXPECT_EQ(reader.GetThemeBoolean(c.name), c.flag) << c.name;
    rtl::TMemoryStream* s = reader.GetThemeStream(c.name);
    EXPECT_EQ(s ? s->Size() : -1, c.pictureSize) << c.name;
  }
}

TEST(StyThemeFile, ThePictureStreamIsTheSameOneRewoundEachTime) {
  TstyThemeFileReader reader(ThemePath("harbour.thm"));
  rtl::TMemoryStream* first = reader.GetThemeStream("ButtonImage");
  ASSERT_NE(first, nullptr);
  char head[2];
  first->ReadBuffer(head, 2);
  EXPECT_EQ(std::string(head, 2), "BM");
  first->Seek(100, rtl::soBeginning);
  rtl::TMemoryStream* again = reader.GetThemeStream("buttonIMAGE");
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Position(), 0);
}

TEST(StyThemeFile, TheTerminatorRecordIsNoEntry) {
  // Its only record is named MenuBarColor, of type integer.
  TstyThemeFileReader reader(ThemePath("terminator-only.thm"));
  EXPECT_EQ(reader.Images().Count() + reader.Integers().Count() + reader.Booleans().Count() + reader.Texts().Count(),
            0);
  EXPECT_EQ(reader.GetThemeInteger("MenuBarColor"), -1);
  EXPECT_TRUE(IsThemeFileValid(ThemePath("terminator-only.thm")));
}

TEST(StyThemeFile, SignatureCases) {
  const std::string folder = std::string(VORIX_TEST_DATA) + "/themes";
  struct Case {
    std::string file;
    bool valid;
  } cases[] = {
      {ThemePath("harbour.thm"), true},
      {ThemePath("sig-two-nuls.thm"), true},
      {ThemePath("sig-eleventh-letter.thm"), false},
      {ThemePath("sig-twelve-letters.thm"), false},
      {ThemePath("sig-lower-case.thm"), false},
      {ThemePath("sig-short.thm"), false},
      {ThemePath("no-such-file.thm"), false},
      {folder, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsThemeFileValid(c.file), c.valid) << c.file;
}

TEST(StyThemeFile, DamagedFilesRaiseAClearErrorInsteadOfHangingOrReadingPastTheEnd) {
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"bad-cyclic.thm", "loops back"},
      {"bad-self-loop.thm", "loops back"},
      {"bad-truncated-record.thm", "truncated"},
      {"bad-next-past-end.thm", "truncated"},
      {"bad-huge-size.thm", "truncated"},
      {"bad-negative-size.thm", "truncated"},
      {"bad-truncated-data.thm", "truncated"},
      {"bad-header-only.thm", "truncated"},
      {"bad-header-length.thm", "header of 16 bytes"},
      {"bad-integer-size.thm", "holds 8 bytes instead of 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Their signatures are good: only reading them shows the damage.
    EXPECT_TRUE(IsThemeFileValid(ThemePath(c.file)));
    try {
      TstyThemeFileReader reader(ThemePath(c.file));
      ADD_FAILURE() << "loaded";
    } catch (const EstyThemeFileError& e) {
      EXPECT_NE(std::string(e.Message()).find(c.says), std::string::npos) << e.Message();
    }
  }
  EXPECT_THROW(TstyThemeFileReader(ThemePath("no-such-file.thm")), rtl::EFOpenError);
}

TEST(StyThemeFile, AnOversizedThemeIsRefusedBeforeItIsRead) {
  // A stream that claims a size no theme has; reading it would fail.
  class HugeStream : public rtl::TStream {
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::TSeekOrigin) override { return offset; }
    int64_t Size() override { return TstyThemeFileReader::kMaxFileSize + 1; }
  } huge;
  try {
    TstyThemeFileReader reader(huge);
    ADD_FAILURE() << "loaded";
  } catch (const EstyThemeFileError& e) {
    EXPECT_NE(std::string(e.Message()).find("too large"), std::string::npos) << e.Message();
  }
}

// ---- the component ----

// A scratch folder tree for the places a theme is looked for.
class StyFileThemeTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    root = fs::temp_directory_path() / ("sty-theme-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    for (const char* d : {"given", "program", "windows", "system"}) fs::create_directories(root / d);
    rtl::SetProgramFolder((root / "program").string() + "/");
    win::SetSharedDirectories((root / "windows").string(), (root / "system").string());
  }
  void TearDown() override {
    rtl::SetProgramFolder("");
    win::SetSharedDirectories("", "");
    fs::remove_all(root);
    FormsFixture::TearDown();
  }
  // A copy of a fixture as `folder`/`name`.
  std::string Put(const char* fixture, const char* folder, const char* name) {
    const fs::path to = root / folder / name;
    fs::copy_file(ThemePath(fixture), to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  fs::path root;
};

TEST_F(StyFileThemeTest, GetIntIsZeroWithoutAFileAndMinusOneForAMissingElement) {
  TstyFileTheme theme(nullptr);
  constexpr int kFormRoundCornerInt = 14, kMenuBarColor = 23, kFormMinWidthInt = 13, kButtonTransparent = 2;
  struct Case {
    int index;
    int32_t before, after;
    bool flagBefore, flagAfter;
  } cases[] = {
      {kFormRoundCornerInt, 0, -1, false, false},  // not in the file
      {kMenuBarColor, 0, 0x00112233, false, false},
      {kFormMinWidthInt, 0, -1, false, false},  // stored as -1
      {kButtonTransparent, 0, -1, false, true},
      {0, 0, -1, false, false},
      {49, 0, -1, false, false},
  };
  EXPECT_FALSE(theme.IsValid());
  for (const Case& c : cases) {
    EXPECT_EQ(theme.GetInt(c.index), c.before) << c.index;
    EXPECT_EQ(theme.GetColor(c.index), c.before) << c.index;
    EXPECT_EQ(theme.GetBool(c.index), c.flagBefore) << c.index;
  }
  theme.SetThemeFile(ThemePath("mixed.thm"));
  EXPECT_TRUE(theme.IsValid());
  for (const Case& c : cases) {
    EXPECT_EQ(theme.GetInt(c.index), c.after) << c.index;
    EXPECT_EQ(theme.GetBool(c.index), c.flagAfter) << c.index;
  }
}

TEST_F(StyFileThemeTest, TheFileIsLookedForInFolderOrder) {
  // The same name in every place, each a theme of its own colour.
  const std::string given = Put("harbour.thm", "given", "look.thm");
  const std::string program = Put("mixed.thm", "program", "look.thm");
  const std::string windows = Put("sig-two-nuls.thm", "windows", "look.thm");
  const std::string system = Put("mixed-unknown-type.thm", "system", "look.thm");
  struct Case {
    std::string value;
    std::string found;
    int32_t menuBarColor;
  } cases[] = {
      {given, given, 0x0080C060},
      {(root / "given" / "elsewhere" / "look.thm").string(), program, 0x00112233},
      {"look.thm", program, 0x00112233},
  };
  for (const Case& c : cases) {
    TstyFileTheme theme(nullptr);
    theme.SetThemeFile(c.value);
    EXPECT_EQ(theme.ThemeFile(), c.found) << c.value;
    EXPECT_EQ(theme.GetInt(23), c.menuBarColor) << c.value;
  }
  fs::remove(program);
  TstyFileTheme fromWindows(nullptr);
  fromWindows.SetThemeFile("look.thm");
  EXPECT_EQ(fromWindows.ThemeFile(), windows);
  EXPECT_EQ(fromWindows.GetInt(23), 7);
  fs::remove(windows);
  TstyFileTheme fromSystem(nullptr);
  fromSystem.SetThemeFile("/nowhere/look.thm");
  EXPECT_EQ(fromSystem.ThemeFile(), system);
  fs::remove(system);
  TstyFileTheme nowhere(nullptr);
  nowhere.SetThemeFile("look.thm");
  EXPECT_EQ(nowhere.ThemeFile(), "") << "found nowhere: nothing changes, nothing is said";
  EXPECT_FALSE(nowhere.IsValid());
}

TEST_F(StyFileThemeTest, ABareNameNextToTheProgramIsKeptAsAFullPathAndReloadsWhenGivenAgain) {
  const std::string program = Put("mixed.thm", "program", "bare.thm");
  TstyFileTheme theme(nullptr);
  theme.SetThemeFile("bare.thm");
  EXPECT_EQ(theme.ThemeFile(), program);
  EXPECT_EQ(theme.GetInt(23), 0x00112233);
  Put("harbour.thm", "program", "bare.thm");
  theme.SetThemeFile(program);
  EXPECT_EQ(theme.GetInt(23), 0x00112233) << "the same full path: nothing happens";
  theme.SetThemeFile("bare.thm");
  EXPECT_EQ(theme.GetInt(23), 0x0080C060) << "the bare name differs from the stored path: reloaded";
}

TEST_F(StyFileThemeTest, AWrongSignatureRaisesAndChangesNothingADamagedFileIsNamedButHoldsNoTheme) {
  struct Case {
    const char* file;
    const char* message;
    bool signed_;
  } cases[] = {
      {"sig-lower-case.thm", "Invalid skin file for StyPack!", false},
      {"sig-eleventh-letter.thm", "Invalid skin file for StyPack!", false},
      {"bad-cyclic.thm", "loops back", true},
      {"bad-truncated-record.thm", "truncated", true},
  };
  for (const Case& c : cases) {
    TstyFileTheme theme(nullptr);
    theme.SetThemeFile(ThemePath("harbour.thm"));
    ASSERT_TRUE(theme.IsValid());
    try {
      theme.SetThemeFile(ThemePath(c.file));
      ADD_FAILURE() << c.file << " was taken";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << e.Message();
    }
    if (!c.signed_) {
      EXPECT_EQ(theme.ThemeFile(), ThemePath("harbour.thm")) << c.file;
      EXPECT_TRUE(theme.IsValid()) << c.file;
      EXPECT_EQ(theme.GetInt(23), 0x0080C060) << c.file << ": the loaded look stays";
    } else {
      // It carries the signature: the file is taken by name, its reader
      // fails, and no theme is held.
      EXPECT_EQ(theme.ThemeFile(), ThemePath(c.file)) << c.file;
      EXPECT_FALSE(theme.IsValid()) << c.file << ": controls fall back to their built-in look";
      EXPECT_EQ(theme.GetInt(23), 0) << c.file << ": nothing is read";
    }
  }
}

TEST_F(StyFileThemeTest, PicturesAndSlicesComeFromTheFile) {
  TstyFileTheme theme(nullptr);
  theme.SetThemeFile(ThemePath("harbour.thm"));
  TBitmap strip;
  theme.GetBitmap(styTitleBarButtonImage, &strip);
  EXPECT_EQ(strip.Width(), 48);
  EXPECT_EQ(strip.Height(), 16);
  struct Case {
    int slice;
    TColor colour;
  } cases[] = {{1, 0x0000FF}, {2, 0x00FF00}, {3, 0xFF0000}};
  for (const Case& c : cases) {
    TBitmap slice;
    theme.GetBitmapSlice(styTitleBarButtonImage, &slice, 3, c.slice);
    EXPECT_EQ(slice.Width(), 16);
    EXPECT_EQ(slice.Canvas()->Pixels(8, 8), c.colour) << c.slice;
  }
  // An element the file has no picture for, or no slices to cut, leaves
  // the graphic as it was.
  TBitmap kept;
  kept.SetSize(3, 2);
  theme.GetBitmapSlice(styTitleBarButtonImage, &kept, 0, 1);
  EXPECT_EQ(kept.Width(), 3);
  theme.GetBitmap(43, &kept);
  EXPECT_EQ(kept.Width(), 3);
  TstyFileTheme empty(nullptr);
  empty.GetBitmap(1, &kept);
  EXPECT_EQ(kept.Width(), 3);
}

// Counts the frame-changed placements the form's window gets.
class StyFrameChangeCounter {
public:
  explicit StyFrameChangeCounter(win::HWND hwnd) : hwnd_(hwnd) {
    current_ = this;
    old_ = reinterpret_cast<win::WNDPROC>(win::GetWindowLongPtr(hwnd, win::GWLP_WNDPROC));
    win::SetWindowLongPtr(hwnd, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(&Proc));
  }
  ~StyFrameChangeCounter() {
    win::SetWindowLongPtr(hwnd_, win::GWLP_WNDPROC, reinterpret_cast<win::LONG_PTR>(old_));
    current_ = nullptr;
  }
  int count = 0;

private:
  static win::LRESULT Proc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_WINDOWPOSCHANGING &&
        (reinterpret_cast<const win::WINDOWPOS*>(lParam)->flags & win::SWP_FRAMECHANGED))
      ++current_->count;
    return win::CallWindowProcA(current_->old_, hwnd, msg, wParam, lParam);
  }
  static inline StyFrameChangeCounter* current_ = nullptr;
  win::HWND hwnd_;
  win::WNDPROC old_ = nullptr;
};

TEST_F(StyFileThemeTest, TheFormsStyControlsTakeTheNewFileAndTheFrameIsLaidOutForEachFile) {
  auto* form = new TForm(nullptr);
  auto* frame = new TstyForm(form);
  frame->SetParent(form);
  auto* theme = new TstyFileTheme(form);
  auto* edit = new TstyEdit(form);
  edit->SetParent(frame);
  edit->SetUIStyle(FromThemeFile);
  edit->SetFileTheme(theme);
  frame->SetFileTheme(theme);
  frame->SetUIStyle(FromThemeFile);
  auto* other = new TstyEdit(form);
  other->SetParent(frame);
  other->SetUIStyle(FromThemeFile);
  EXPECT_EQ(edit->BorderColor(), 0x00000000) << "DeepBlue until a file is loaded";

  StyFrameChangeCounter frameChanges(form->Handle());
  theme->SetThemeFile(ThemePath("harbour.thm"));
  EXPECT_EQ(edit->BorderColor(), 0x000000FF) << "applied at once";
  EXPECT_EQ(other->BorderColor(), 0x00000000) << "not using this theme";
  // The frame took the component before it had a file: it is dressed
  // anew from the first file on, edges and all.
  EXPECT_EQ(frame->BorderColor(), 0x00503010) << "the frame kept its first look";
  EXPECT_GE(frameChanges.count, 1) << "the first file";

  const int before = frameChanges.count;
  const std::string copy = Put("harbour.thm", "given", "second.thm");
  theme->SetThemeFile(copy);
  EXPECT_GT(frameChanges.count, before) << "a later file lays the frame out again";
  delete form;
}

}  // namespace
