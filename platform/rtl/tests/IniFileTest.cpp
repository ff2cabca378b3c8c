/*
 * Checks the INI classes against real files: a test puts exact bytes on disk, works through
 * TIniFile or TMemIniFile, and compares the values read or the bytes left behind. The two classes
 * differ in when they touch the disk. TIniFile writes at each call and notices changes made by
 * others, while TMemIniFile loads at construction and saves only in UpdateFile. The fixture gives
 * each test its own folder, and helpers run Python scripts or a child process without root's
 * rights where a test needs them.
 */
#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>

#include "tests/support/PythonRunner.h"
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace {

using rtl::String;
using rtl::TIniFile;
using rtl::TMemIniFile;
using rtl::TStringList;
namespace fs = std::filesystem;

// Owns a temporary folder for one test. The file at path_ does not exist until a test calls Put or
// writes through one of the classes, so a test can also start from a missing file.
class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart. Process ids are reused, so a
    // leftover folder of the same name is removed first.
    dir_ = fs::temp_directory_path() / ("vorix-ini-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Capture.ini").string();
  }
  void TearDown() override {
    // A test may have taken rights away from the folder, and without them an ordinary user could
    // not delete what is in it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  // Truncates and refills the file in place, as an outside editor might, without going through the
  // classes under test. Binary mode keeps CR LF as given.
  void Put(const std::string& bytes) const {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  // Gives the file's exact bytes. A missing file reads as an empty string, the same as an empty
  // one.
  std::string Bytes() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Runs a Python script with the file's path as its argument and returns
  // what it printed.
  std::string Python(const std::string& script) const {
    int status = 0;
    std::string out = rtltest::RunPython(script, {path_}, &status);
    // A script that fails is reported with its output but does not stop the test, so callers need
    // not check the status.
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `step` in a child process and answers its result (-1 when the
  // child could not run it). Permissions do not bind root, and the tests
  // run as root in CI: there the child first becomes "nobody", who is given
  // the test's folder, so the checks of refused access run everywhere.
  template <class Step>
  int Unprivileged(Step step) const {
    // Step runs in a forked copy of the process, so changes it makes to captured variables are
    // lost. Only its result comes back, as an exit status, which keeps just the low eight bits.
    // Changes to files do remain.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) {
        ADD_FAILURE() << "no user 'nobody' to drop to";
        return -1;
      }
      uid = nobody->pw_uid;
      gid = nobody->pw_gid;
      // The steps change file modes, which only an owner or root may do, so the folder and its
      // direct entries are handed over first. Deeper levels keep their owner.
      if (::chown(dir_.c_str(), uid, gid) != 0) return -1;
      for (const auto& e : fs::directory_iterator(dir_))
        if (::chown(e.path().c_str(), uid, gid) != 0) return -1;
    }
    // Output still waiting in a buffer would be copied into the child and could then be printed
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      // Groups must go before the user: once setuid has given up root, the process may no longer
      // change its groups. A child that cannot drop its rights ends with 100, which callers see as
      // a result other than 0.
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) _exit(100);
      // _exit ends the child at once, so it runs no exit handlers and does not go on with the
      // remaining tests.
      _exit(step());
    }
    int status = 0;
    // A child killed by a signal has no exit status and is reported as -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  fs::path dir_;
  String path_;
};

// Copies the list into a vector so that one comparison covers count, order and spelling, and a
// failure prints both sides.
std::vector<String> IniItems(const rtl::TStrings& l) {
  std::vector<String> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

// Names match without regard to case, and the first section or key of a name hides later ones.
// Blanks around a value are trimmed and one matching pair of quotes is removed, while a lone
// opening quote stays. Lines before the first section cannot be reached.
TEST_F(IniFileTest, ReadsAsTheProfileFunctionsDo) {
  Put("; settings\r\n"
      "orphan=before any section\r\n"
      "[General]\r\n"
      "  Name =  spaced out  \r\n"
      "Quoted=\"  keep blanks  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "NAME=second wins never\r\n"
      "Hex=0x1F\r\n"
      "Dollar=$10\r\n"
      "Neg=-42\r\n"
      "Junk=12abc\r\n"
      "On=7\r\n"
      "Rate=29.97\r\n"
      "BadRate=fast\r\n"
      "bare line\r\n"
      "[general]\r\n"
      "Other=hidden by the first section\r\n");
  TIniFile ini(path_);
  struct Case {
    const char* key;
    const char* expected;
  };
  // A line without an equals sign is a key with an empty value, so "bare line" gives an empty text
  // and not the default. "other" gives the default because it stands only in the second [general].
  const Case strings[] = {
      {"name", "spaced out"}, {"quoted", "  keep blanks  "}, {"single", "x"},   {"half", "\"open"},
      {"empty", ""},          {"missing", "default"},        {"bare line", ""}, {"other", "default"},
  };
  for (const Case& c : strings) EXPECT_EQ(ini.ReadString("GENERAL", c.key, "default"), c.expected) << c.key;
  EXPECT_EQ(ini.ReadString("General", "orphan", "none"), "none");

  EXPECT_EQ(ini.ReadInteger("General", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("General", "Dollar", 0), 16);
  EXPECT_EQ(ini.ReadInteger("General", "Neg", 0), -42);
  // A number must parse as a whole: 12abc is not read as 12, and an empty value also falls back to
  // the default.
  EXPECT_EQ(ini.ReadInteger("General", "Junk", 5), 5);
  EXPECT_EQ(ini.ReadInteger("General", "Empty", 5), 5);
  // Any integer but 0 should read as true, which 7 shows. Text that is no integer falls back to
  // the default.
  EXPECT_TRUE(ini.ReadBool("General", "On", false));
  EXPECT_FALSE(ini.ReadBool("General", "Junk", false));
  EXPECT_TRUE(ini.ReadBool("General", "Missing", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "Rate", 0), 29.97);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "BadRate", 1.5), 1.5);

  TStringList keys;
  // An entry put in beforehand shows that ReadSection clears the list instead of adding to it.
  keys.Add("stale");
  ini.ReadSection("general", keys);
  // Keys come in file order with the file's own spelling, and the repeated NAME is not listed
  // again.
  EXPECT_EQ(IniItems(keys), (std::vector<String>{"Name", "Quoted", "Single", "Half", "Empty", "Hex", "Dollar", "Neg",
                                                 "Junk", "On", "Rate", "BadRate", "bare line"}));
  ini.ReadSections(keys);
  EXPECT_EQ(IniItems(keys), (std::vector<String>{"General"}));
  EXPECT_TRUE(ini.ValueExists("General", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("General", "Missing"));

  // The text as the line holds it keeps its quotes, so a file that codes
  // its own values can tell them apart; a memory file reads so anyway.
  TMemIniFile mem(path_);
  // Blanks outside the quotes are still trimmed here; only the removal of quotes is left out.
  const Case texts[] = {
      {"name", "spaced out"}, {"quoted", "\"  keep blanks  \""}, {"single", "'x'"}, {"half", "\"open"}, {"empty", ""},
      {"missing", "default"},
  };
  for (const Case& c : texts) {
    EXPECT_EQ(ini.ReadValueText("GENERAL", c.key, "default"), c.expected) << c.key;
    EXPECT_EQ(mem.ReadValueText("GENERAL", c.key, "default"), c.expected) << c.key;
  }
}

TEST_F(IniFileTest, LongValuesAreCutAt2047CharactersOrReadWhole) {
  const std::string quoted = "\" " + std::string(9998, 'v') + "\"";
  struct Case {
    const char* what;
    // Each function opens its own object when it is called, so the table can be built before the
    // file is written.
    std::function<String()> read;
    size_t expected;
  } cases[] = {
      {"profile reader", [&] { return TIniFile(path_).ReadString("S", "Long", ""); }, 2047},
      {"whole values", [&] { return TIniFile(path_, 0, rtl::TIniValues::Whole).ReadString("S", "Long", ""); }, 10000},
      {"memory file", [&] { return TMemIniFile(path_).ReadString("S", "Long", ""); }, 10000},
      {"profile reader's text", [&] { return TIniFile(path_).ReadValueText("S", "Long", ""); }, 2047},
      {"whole text", [&] { return TIniFile(path_, 0, rtl::TIniValues::Whole).ReadValueText("S", "Long", ""); }, 10000},
  };
  Put("[S]\nLong=" + std::string(10000, 'v') + "\n");
  for (const auto& c : cases) EXPECT_EQ(c.read().size(), c.expected) << c.what;

  // Written and read back whole, quotes that keep blank ends included.
  TIniFile whole(path_, 0, rtl::TIniValues::Whole);
  // Both ends are blank, so the value survives only if it is quoted in the file and the quotes are
  // removed again on reading. Its length is 10000, far beyond the cut at 2047.
  const String value = " " + std::string(9998, 'w') + " ";
  whole.WriteString("S", "Long", value);
  EXPECT_EQ(whole.ReadString("S", "Long", ""), value);
  TStringList values;
  whole.ReadSectionValues("S", values);
  // The section listing removes the quotes too and does not cut the value.
  EXPECT_EQ(values.Strings(0), "Long=" + value);
}

TEST_F(IniFileTest, ValuesPastTheBoundAreRefusedNotCut) {
  const String longest(rtl::kMaxIniValueLength, 'x');
  const String tooLong = longest + "x";
  const std::string before = "[S]\nKept=old\n";
  // Writing refuses the value and leaves the file as it was.
  struct Case {
    const char* what;
    std::function<void()> write;
  } writes[] = {
      {"TIniFile", [&] { TIniFile(path_).WriteString("S", "Kept", tooLong); }},
      {"TMemIniFile",
       [&] {
         // The memory file gets both calls in one step, so the check holds whether WriteString or
         // UpdateFile refuses the value.
         TMemIniFile ini(path_);
         ini.WriteString("S", "Kept", tooLong);
         ini.UpdateFile();
       }},
  };
  for (const auto& c : writes) {
    // Each writer starts from the same bytes, so the comparison after the write shows what that
    // writer alone did.
    Put(before);
    try {
      c.write();
      ADD_FAILURE() << c.what << " wrote a value past the bound";
    } catch (const rtl::EIniFileException& e) {
      // The message has to name the section and key, so that a user can find the setting at fault.
      EXPECT_NE(std::string(e.what()).find("[S] Kept"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Bytes(), before) << c.what;
  }

  // The longest value goes both ways; one character more read whole raises.
  TIniFile whole(path_, 0, rtl::TIniValues::Whole);
  whole.WriteString("S", "Kept", longest);
  EXPECT_EQ(whole.ReadString("S", "Kept", ""), longest);
  // Another program can still put an overlong value in the file. Reading it whole must raise,
  // because a shortened value would pass for the real one.
  Put("[S]\nKept=" + tooLong + "\nNext=1\n");
  EXPECT_THROW(whole.ReadString("S", "Kept", ""), rtl::EIniFileException);
  EXPECT_THROW(whole.ReadValueText("S", "Kept", ""), rtl::EIniFileException);
  EXPECT_EQ(whole.ReadInteger("S", "Next", 0), 1) << "the other keys still read";
  EXPECT_EQ(TIniFile(path_).ReadString("S", "Kept", "").size(), 2047u) << "the profile reader still cuts";
}

TEST_F(IniFileTest, WritesKeepCommentsLayoutAndLineBreaks) {
  Put("; Vorix settings\r\n"
      "\r\n"
      "[General]\r\n"
      "; the user's folder\r\n"
      "StoragePath=/srv/video/\r\n"
      "Port=21\r\n"
      "\r\n"
      "[Device]\r\n"
      "VideoIndex=0\r\n");
  // A replaced key keeps its place and the file's spelling, so "storagepath" changes the
  // StoragePath line. A new key goes after the section's last entry and before the blank line that
  // closes it. A new section goes to the end behind a blank line, and added lines use the file's
  // CR LF.
  TIniFile ini(path_);
  ini.WriteString("general", "storagepath", "/home/me/Videos/");
  ini.WriteInteger("General", "Timeout", 30);
  ini.WriteBool("Device", "Mirror", true);
  ini.WriteFloat("Overlay", "Alpha", 0.5);
  ini.DeleteKey("General", "Port");
  // Deleting a key that is not there raises nothing and changes nothing.
  ini.DeleteKey("General", "NoSuchKey");
  EXPECT_EQ(Bytes(),
            "; Vorix settings\r\n"
            "\r\n"
            "[General]\r\n"
            "; the user's folder\r\n"
            "StoragePath=/home/me/Videos/\r\n"
            "Timeout=30\r\n"
            "\r\n"
            "[Device]\r\n"
            "VideoIndex=0\r\n"
            "Mirror=1\r\n"
            "\r\n"
            "[Overlay]\r\n"
            "Alpha=0.5\r\n");
  ini.EraseSection("DEVICE");
  EXPECT_FALSE(ini.SectionExists("Device"));
  // The same object must see its own erasure, so the value once read as 0 now gives the default.
  EXPECT_EQ(ini.ReadInteger("Device", "VideoIndex", -1), -1);
  EXPECT_EQ(ini.ReadString("Overlay", "Alpha", ""), "0.5");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Capture.ini"}));  // no temporary file left
}

// A UTF-8 byte-order mark is how some editors and tools tell the file's
// encoding: a file that opened with one keeps it through every kind of
// write, one without never gains it, and the mark is never read as part of
// the first line (a section header there still counts).
TEST_F(IniFileTest, AUtf8ByteOrderMarkIsKeptOnlyWhereItWas) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    bool marked;
    const char* lineBreak;
    bool memory;  // TMemIniFile and UpdateFile, else TIniFile
  } cases[] = {
      {"marked, LF, on the file", true, "\n", false},   {"marked, CR LF, in memory", true, "\r\n", true},
      {"marked, LF, in memory", true, "\n", true},      {"plain, LF, on the file", false, "\n", false},
      {"plain, CR LF, in memory", false, "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string br = c.lineBreak;
    const std::string head = c.marked ? mark : std::string();
    Put(head + "[General]" + br + "Title=Caf\xC3\xA9" + br);
    if (c.memory) {
      TMemIniFile ini(path_, 0600);
      EXPECT_EQ(ini.ReadString("General", "Title", ""), "Caf\xC3\xA9");
      // The first write adds the key and the second replaces it, so both kinds of change run
      // against a file with and without the mark. The expected bytes therefore hold only 22. The
      // other branch does the same directly on the file.
      ini.WriteString("General", "Port", "21");
      ini.UpdateFile();
      ini.WriteString("General", "Port", "22");
      ini.UpdateFile();
    } else {
      TIniFile ini(path_, 0600);
      EXPECT_EQ(ini.ReadString("General", "Title", ""), "Caf\xC3\xA9");
      ini.WriteString("General", "Port", "21");
      ini.WriteString("General", "Port", "22");
    }
    EXPECT_EQ(Bytes(), head + "[General]" + br + "Title=Caf\xC3\xA9" + br + "Port=22" + br);
  }
  // A file made anew has none; one given a mark by another writer keeps it,
  // and loses it when that writer takes it away.
  fs::remove(path_);
  // One object is used while the file changes under it, so each write has to take the mark from
  // the file as it is now and not from an earlier read. The first write also shows that a new file
  // uses LF.
  TIniFile fresh(path_);
  fresh.WriteString("S", "K", "v");
  EXPECT_EQ(Bytes(), "[S]\nK=v\n");
  Put(mark + "[S]\nK=v\n");
  fresh.WriteString("S", "K", "w");
  EXPECT_EQ(Bytes(), mark + "[S]\nK=w\n");
  Put("[S]\nK=w\n");
  fresh.WriteString("S", "K", "x");
  EXPECT_EQ(Bytes(), "[S]\nK=x\n");
}

TEST_F(IniFileTest, ValuesThatWouldNotReadBackAreMended) {
  TIniFile ini(path_);
  // Each pair is the value written and the value read back. Blanks at the ends and existing quotes
  // survive, but a line break cannot be held on one line: CR LF, a lone LF and a lone CR each
  // become one blank.
  const std::pair<String, String> cases[] = {
      {" leading", " leading"},
      {"trailing ", "trailing "},
      {"\"quoted\"", "\"quoted\""},
      {"'single'", "'single'"},
      {"it's", "it's"},
      {"Dear all,\r\nsee the clip.\nBye\r", "Dear all, see the clip. Bye "},
      {"", ""},
  };
  int n = 0;
  for (const auto& [written, read] : cases) ini.WriteString("Mail", "K" + std::to_string(n++), written);
  // Had a line break reached the file, the rest of the mail text would stand on lines of its own.
  // A key written afterwards must still be found.
  ini.WriteString("Mail", "After", "still parsed");
  n = 0;
  // The fallback "?" tells a stored empty value from a missing key.
  for (const auto& [written, read] : cases) EXPECT_EQ(ini.ReadString("Mail", "K" + std::to_string(n++), "?"), read);
  EXPECT_EQ(ini.ReadString("Mail", "After", ""), "still parsed");
  // K4 is the fifth pair, and "K4=" has three characters, so the value must start right there with
  // no added quote.
  EXPECT_EQ(Bytes().find("it's"), Bytes().find("K4=it's") + 3);  // written plainly when it reads back
}

TEST_F(IniFileTest, PythonReadsOurFileAndWeReadPythons) {
  {
    TIniFile ini(path_);
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, and the "a" of "ais" is one.
    ini.WriteString("General", "Language",
                    "fran\xc3\xa7"
                    "ais.ini");
    ini.WriteInteger("General", "Count", -7);
    ini.WriteBool("Shot", "AutoShot", false);
    ini.WriteFloat("Capture", "FrameRate", 29.97);
    // Only the first equals sign separates key from value, and a semicolon inside a value starts
    // no comment.
    ini.WriteString("Capture", "Path", "/a=b/c;d");
  }
  // Interpolation is off so that a percent sign has no special meaning, and optionxform is
  // replaced because configparser otherwise turns keys to lower case. Sorting the keys makes the
  // printed text predictable.
  std::string out = Python(R"(
import configparser, json, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8')
print(json.dumps({s: dict(c[s]) for s in c.sections()}, sort_keys=True, ensure_ascii=False))
)");
  EXPECT_EQ(out,
            "{\"Capture\": {\"FrameRate\": \"29.97\", \"Path\": \"/a=b/c;d\"}, "
            "\"General\": {\"Count\": \"-7\", \"Language\": \"fran\xc3\xa7"
            "ais.ini\"}, "
            "\"Shot\": {\"AutoShot\": \"0\"}}\n");

  // The script replaces the whole file. configparser writes a blank on each side of the equals
  // sign, so the reads below also show that those blanks are trimmed while the ones inside the
  // password stay.
  Python(R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c['FTP'] = {'Host': 'ftp.example.org', 'Port': '2121', 'Password': 'p@ss w=rd'}
c['Lang'] = {'Title': 'Vid\u00e9o \u6355\u6349'}
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    c.write(f)
)");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("ftp", "host", ""), "ftp.example.org");
  EXPECT_EQ(ini.ReadInteger("FTP", "Port", 0), 2121);
  EXPECT_EQ(ini.ReadString("FTP", "Password", ""), "p@ss w=rd");
  EXPECT_EQ(ini.ReadString("Lang", "Title", ""), "Vid\xc3\xa9o \xe6\x8d\x95\xe6\x8d\x89");
}

TEST_F(IniFileTest, LegacyBytesAreReadAsWindows1252) {
  // The byte E9 followed by "o" is not valid UTF-8, which is what marks the text as legacy. In
  // Windows-1252 it is an accented e, returned as the UTF-8 pair C3 A9.
  Put("[Lang]\nTitle=Vid\xe9o\n");
  EXPECT_EQ(TIniFile(path_).ReadString("Lang", "Title", ""), "Vid\xc3\xa9o");
}

TEST_F(IniFileTest, ModeIsAppliedAndKept) {
  {
    // The mode given to the constructor applies when the write creates the file.
    TIniFile secret(path_, 0600);
    secret.WriteString("FTP", "FTPPassword", "hunter2");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ::chmod(path_.c_str(), 0640);
  TIniFile plain(path_);
  plain.WriteString("FTP", "Host", "h");
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a rewrite keeps what the file had

  // A mode that is given explicitly wins over the one the file has, so saving turns 0640 back into
  // 0600.
  TMemIniFile mem(path_, 0600);
  mem.WriteString("FTP", "Host", "h2");
  mem.UpdateFile();
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(plain.ReadString("FTP", "FTPPassword", ""), "hunter2");
}

TEST_F(IniFileTest, ReadsSeeOtherWritersAndLinksAreFollowed) {
  TIniFile a(path_), b(path_);
  // Reading before the file exists must not make the object remember it as empty; the write
  // through b has to show up in the next read.
  EXPECT_EQ(a.ReadInteger("S", "N", -1), -1);
  b.WriteInteger("S", "N", 1);
  EXPECT_EQ(a.ReadInteger("S", "N", -1), 1);
  // The rewrite through a must keep the key that b added, which the next check reads back.
  a.WriteInteger("S", "M", 2);
  EXPECT_EQ(b.ReadInteger("S", "N", -1), 1);
  EXPECT_EQ(b.ReadInteger("S", "M", -1), 2);
  Put("[S]\nN=3\n");  // an edit in place by someone else
  EXPECT_EQ(a.ReadInteger("S", "N", -1), 3);
  EXPECT_EQ(a.ReadInteger("S", "M", -1), -1);

  String link = (dir_ / "link.ini").string();
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  TIniFile viaLink(link);
  // The new content has to reach the file the link points to. Replacing the entry at the given
  // path would turn the link into a separate file, and the other object would not see the key.
  viaLink.WriteInteger("S", "L", 4);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(a.ReadInteger("S", "L", -1), 4);
}

// Bytes this process has read through system calls so far.
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// Moves only the modification time and keeps the access time. The system sets the change time
// itself during this call, and a program cannot choose it. The function returns nothing because
// the ASSERT macros leave it with a plain return.
void SetModifiedTimeBack(const String& path, time_t seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The program reads hundreds of values from its settings and language
// files at start-up: a large file must cost one read, and each value one
// look-up, not a read of the whole file each.
TEST_F(IniFileTest, ALargeFileIsReadOnceForManyValues) {
  std::string text = "[Other]\nX=1\n[LANGRES]\n";
  for (int i = 0; i < 100000; ++i) text += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
  // The same key name in a later section checks that a look-up is bound to its section, whatever
  // the case of the name.
  text += "[Last]\nkey99999=last\n";
  Put(text);
  SetModifiedTimeBack(path_, 3600);
  TIniFile ini(path_);
  // Taken after construction, so anything the constructor reads is not counted against the limit.
  const uint64_t before = BytesReadSoFar();
  for (int i = 0; i < 400; ++i) {
    // Steps of 250 spread the 400 look-ups from key 0 to key 99750, so they are not all near the
    // start of the file.
    const int k = i * 250;
    ASSERT_EQ(ini.ReadString("langres", "KEY" + std::to_string(k), "-"), "value number " + std::to_string(k));
  }
  EXPECT_EQ(ini.ReadString("LAST", "Key99999", "-"), "last");
  EXPECT_EQ(ini.ReadString("LANGRES", "Key100000", "-"), "-");
  // Twice the file size leaves room for one full read and small extras such as reading the
  // counter. Reading the file again for each value would cost about 400 times its size.
  EXPECT_LT(BytesReadSoFar() - before, 2 * text.size());
  rtl::TStringList keys;
  ini.ReadSection("LANGRES", keys);
  EXPECT_EQ(keys.Count(), 100000);

  // Changed in place, same size, its modification time put back: the
  // change time still tells.
  std::string changed = text;
  // The text without its line break has 16 characters, as has the replacement, so the file size
  // gives no hint of the change.
  changed.replace(changed.find("value number 250\n"), 16, "VALUE NUMBER 250");
  Put(changed);
  SetModifiedTimeBack(path_, 3600);
  EXPECT_EQ(ini.ReadString("LANGRES", "Key250", "-"), "VALUE NUMBER 250");
}

TEST_F(IniFileTest, OneObjectServesSeveralThreads) {
  TIniFile ini(path_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The object is shared by reference, but t is copied because the loop changes it while the
    // threads run.
    threads.emplace_back([&ini, t] {
      for (int k = 0; k < 10; ++k) {
        // Each write has to keep what the other threads stored. Two overlapping rewrites would
        // lose keys or sections, which the counts below would show. The reads only add traffic,
        // and their results are not checked.
        ini.WriteInteger("T" + std::to_string(t), "K" + std::to_string(k), k);
        ini.ReadInteger("T0", "K0", 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  TStringList sections, keys;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 4);
  ini.ReadSection("T3", keys);
  EXPECT_EQ(keys.Count(), 10);
}

TEST_F(IniFileTest, FailedWritesRaiseAndLeaveTheFileAlone) {
  // The folder "no" does not exist. Creating the object raises nothing; only the write does.
  TIniFile nowhere((dir_ / "no" / "such.ini").string());
  try {
    nowhere.WriteString("S", "K", "v");
    FAIL() << "no exception";
  } catch (const rtl::EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + (dir_ / "no" / "such.ini").string());
  }
  // A file that cannot be read is not replaced by one holding only the new key.
  String folderPath = (dir_ / "folder.ini").string();
  fs::create_directories(folderPath);
  EXPECT_THROW(TIniFile(folderPath).WriteString("S", "K", "v"), rtl::EIniFileException);
  EXPECT_TRUE(fs::is_directory(folderPath));
  Put("[S]\nKeep=1\n");
  // Each step answers 0 when it went as it should.
  const int unreadable = Unprivileged([&] {
    ::chmod(path_.c_str(), 0);
    // The child cannot report a failed check to the parent's test, so the outcome travels as a
    // number: 1 when no exception came.
    int wrong = 0;
    try {
      TIniFile(path_).WriteString("S", "K", "v");
      wrong = 1;  // no exception
    } catch (const rtl::EIniFileException&) {
    }
    ::chmod(path_.c_str(), 0600);
    // The file's mode is restored before this return, so that the parent can read the bytes back
    // even when it is not root.
    return wrong;
  });
  EXPECT_EQ(unreadable, 0) << "an unreadable file did not refuse the write";
  EXPECT_EQ(Bytes(), "[S]\nKeep=1\n");
  const int readOnlyFolder = Unprivileged([&] {
    ::chmod(dir_.c_str(), 0500);  // the folder refuses the temporary file
    // Here the file itself may still be written, so a refusal shows that the write depends on the
    // folder and does not fall back to changing the file in place.
    int wrong = 0;
    try {
      TIniFile(path_).WriteString("S", "K", "v");
      wrong = 1;
    } catch (const rtl::EIniFileException&) {
    }
    ::chmod(dir_.c_str(), 0700);
    return wrong;
  });
  EXPECT_EQ(readOnlyFolder, 0) << "a read-only folder did not refuse the write";
  EXPECT_EQ(Bytes(), "[S]\nKeep=1\n");
}

TEST_F(IniFileTest, SectionValuesAndExistence) {
  Put("[Empty]\n; nothing here\n[Mail]\nto=a@b.c\nCC=\nsubject= Hi \n");
  TIniFile ini(path_);
  TStringList values;
  ini.ReadSectionValues("MAIL", values);
  // Entries come as key=value with blanks trimmed, and a key with an empty value is kept as "CC=".
  EXPECT_EQ(IniItems(values), (std::vector<String>{"to=a@b.c", "CC=", "subject=Hi"}));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // a section without keys does not count
  EXPECT_TRUE(ini.SectionExists("mail"));
  // The memory file differs here: the header alone makes the section exist.
  EXPECT_TRUE(TMemIniFile(path_).SectionExists("Empty"));
}

TEST_F(IniFileTest, MemIniFileWorksInMemoryUntilUpdateFile) {
  Put("[GLOBALINFO]\nMASTERBITMAP=master.bmp\n[FORM]\nBORDER=1,2\n[BUTTON]\nCOLOR=$FF00\n");
  TMemIniFile mem(path_);
  TStringList sections;
  mem.ReadSections(sections);
  EXPECT_EQ(IniItems(sections), (std::vector<String>{"GLOBALINFO", "FORM", "BUTTON"}));
  EXPECT_EQ(mem.ReadInteger("button", "color", 0), 0xFF00);
  mem.WriteString("FORM", "BORDER", "3,4");
  Put("[FORM]\nBORDER=changed on disk\n");
  EXPECT_EQ(mem.ReadString("FORM", "BORDER", ""), "3,4");  // read once, at construction
  mem.UpdateFile();
  // Saving writes what is in memory, so the value changed on disk in the meantime is overwritten.
  EXPECT_EQ(TIniFile(path_).ReadString("Form", "Border", ""), "3,4");

  TStringList text;
  text.SetText("[EDIT]\nFONT = Tahoma \n;x\n[DIALOG]\n");
  // Replaces the whole content, so the sections loaded from the file are gone afterwards.
  mem.SetStrings(text);
  EXPECT_EQ(mem.ReadString("Edit", "Font", ""), "Tahoma");
  EXPECT_TRUE(mem.SectionExists("DIALOG"));
  EXPECT_FALSE(mem.SectionExists("FORM"));
  TStringList back;
  mem.GetStrings(back);
  // The lines come back exactly as given, with the blanks around the equals sign, the comment and
  // the empty section, although reading a value trims it.
  EXPECT_EQ(back.Text(), text.Text());

  mem.Rename((dir_ / "other.ini").string(), true);  // missing: empty
  EXPECT_FALSE(mem.SectionExists("EDIT"));
  mem.WriteString("A", "B", "C");
  // Saving now goes to the new name and creates that file.
  mem.UpdateFile();
  EXPECT_EQ(TIniFile((dir_ / "other.ini").string()).ReadString("a", "b", ""), "C");
}

}  // namespace
