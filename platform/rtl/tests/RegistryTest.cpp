/*
 * Exercises TRegistry, a registry kept in text files, one file per root, through its public calls
 * and through the bytes on disk. A fixture points the user and machine roots at a private
 * temporary folder, and each test then opens keys through TRegistry objects that share the stored
 * data. Round trips go through a copy of the file under another folder, so that the text itself is
 * parsed again. The remaining tests cover hand-written damaged files, the desktop's user folders,
 * and threads and processes writing at the same time.
 */
#include "platform/rtl/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

namespace {

using rtl::String;
using rtl::TRegistry;
namespace fs = std::filesystem;

// The folder setting belongs to the process and not to a TRegistry object, so SetUp has to
// redirect it before a test body creates its first one. The directory name joins process id and
// test name, which keeps test programs running side by side apart.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorix-reg-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same process id would otherwise feed its old
    // values into this test. It is not created again here: the registry makes its folder on the
    // first write, and tests that write the file by hand create it themselves.
    fs::remove_all(dir_);
    rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, (dir_ / "user").string());
    rtl::SetRegistryFolder(rtl::HKEY_LOCAL_MACHINE, (dir_ / "machine").string());
  }
  void TearDown() override {
    // Both roots let go of the folder before it is deleted, so the next test does not inherit a
    // path that no longer exists.
    rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, "");
    rtl::SetRegistryFolder(rtl::HKEY_LOCAL_MACHINE, "");
    fs::remove_all(dir_);
  }
  // Binary mode keeps line ends and encoded letters exactly as stored. A missing file gives an
  // empty string, not an error.
  static std::string FileText(rtl::HKEY root) {
    std::ifstream f(rtl::RegistryFileName(root), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

// A plain vector lets one EXPECT_EQ check contents, count and order together.
std::vector<String> RegistryItems(const rtl::TStrings& l) {
  std::vector<String> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

// Only ERegistryException is turned into text; another exception escapes and fails the test. The
// fixed "no error" result makes a call that wrongly succeeds show up as a mismatch in the message.
String RegistryErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::ERegistryException& e) {
    return e.Message();
  }
  return "no error";
}

TEST_F(RegistryTest, ValuesKeepTheirKindsAndWrongKindsAreRefused) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\TVidCap\\Global", true));
  // Zero, line feed and '%' would each upset a line-based text format with percent escapes if they
  // were written raw.
  const uint8_t blob[] = {0, 1, 2, 0xFF, '\n', '%'};
  reg.WriteString("_LastRecordingFileName", "/home/u/clip 1.avi");
  reg.WriteExpandString("Path", "$HOME/x");
  reg.WriteInteger("Width", -640);
  reg.WriteBool("Enabled", true);
  reg.WriteFloat("Rate", 29.97);
  reg.WriteBinaryData("WDMState", blob, sizeof blob);
  reg.WriteRawValue("Untyped", rtl::REG_NONE, blob, 3);
  // The length 5 takes in the embedded zero and the two letters behind it, so the whole data is
  // stored although ReadString later stops at "ab".
  reg.WriteRawValue("Zeroed", rtl::REG_SZ, "ab\0cd", 5);

  EXPECT_EQ(reg.ReadString("_lastrecordingfilename"), "/home/u/clip 1.avi");
  // The variable comes back unexpanded; reading leaves that to the caller.
  EXPECT_EQ(reg.ReadString("Path"), "$HOME/x");
  EXPECT_EQ(reg.ReadString("Zeroed"), "ab");  // cut at the first zero
  EXPECT_EQ(reg.ReadInteger("Width"), -640);
  EXPECT_TRUE(reg.ReadBool("Enabled"));
  EXPECT_DOUBLE_EQ(reg.ReadFloat("Rate"), 29.97);
  uint8_t buf[16] = {};
  EXPECT_EQ(reg.ReadBinaryData("WDMState", buf, sizeof buf), 6);
  EXPECT_EQ(std::memcmp(buf, blob, sizeof blob), 0);
  EXPECT_EQ(reg.ReadBinaryData("Untyped", buf, 3), 3);  // untyped binary is accepted

  struct Info {
    const char* name;
    rtl::TRegDataType type;
    int32_t size;
  };
  // String sizes count a closing zero: "$HOME/x" is 7 + 1 = 8 and the five bytes of Zeroed give 6.
  // A float is stored as the 8 raw bytes of a double and so reports rdBinary. A missing value is
  // told from an empty one by size -1.
  const Info infos[] = {
      {"Path", rtl::rdExpandString, 8}, {"Width", rtl::rdInteger, 4}, {"Rate", rtl::rdBinary, 8},
      {"Untyped", rtl::rdUnknown, 3},   {"Zeroed", rtl::rdString, 6}, {"Missing", rtl::rdUnknown, -1},
  };
  for (const Info& i : infos) {
    EXPECT_EQ(reg.GetDataType(i.name), i.type) << i.name;
    EXPECT_EQ(reg.GetDataSize(i.name), i.size) << i.name;
  }

  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadInteger("Path"); }), "Invalid data type for 'Path'");
  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadString("Width"); }), "Invalid data type for 'Width'");
  // WDMState is binary, as a float is, but holds 6 bytes where a double needs 8, so the length is
  // checked as well as the kind.
  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadFloat("WDMState"); }), "Invalid data type for 'WDMState'");
  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadBinaryData("Path", buf, sizeof buf); }), "Invalid data type for 'Path'");
  // A buffer one byte too small is refused outright instead of being filled with the first 5
  // bytes, and the message is the same as for a wrong kind.
  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadBinaryData("WDMState", buf, 5); }), "Invalid data type for 'WDMState'");
  // Absence is treated differently by type: an integer read throws, while string and binary reads
  // return an empty result.
  EXPECT_EQ(RegistryErrorOf([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("Missing", buf, sizeof buf), 0);

  uint32_t kind = 0;
  std::vector<uint8_t> raw;
  ASSERT_TRUE(reg.ReadRawValue("Width", kind, raw));
  EXPECT_EQ(kind, rtl::REG_DWORD);
  // -640 is 0xFFFFFD80 as 32 bits, stored with the lowest byte first.
  EXPECT_EQ(raw, (std::vector<uint8_t>{0x80, 0xFD, 0xFF, 0xFF}));

  reg.WriteString("Width", "now text");  // a write may change the kind
  EXPECT_EQ(reg.GetDataType("Width"), rtl::rdString);
  EXPECT_TRUE(reg.DeleteValue("WIDTH"));
  EXPECT_FALSE(reg.DeleteValue("Width"));
  rtl::TStringList names;
  reg.GetValueNames(names);
  // Value names come in the order they were first written, with their original spelling, unlike
  // key names, which are sorted.
  EXPECT_EQ(RegistryItems(names), (std::vector<String>{"_LastRecordingFileName", "Path", "Enabled", "Rate", "WDMState",
                                                       "Untyped", "Zeroed"}));
}

TEST_F(RegistryTest, KeysArePathsIgnoringCase) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\TVidCap", false));
  ASSERT_TRUE(reg.OpenKey("\\Software\\TVidCap\\", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\TVidCap");
  ASSERT_TRUE(reg.OpenKey("Devices\\Cam 1", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\TVidCap\\Devices\\Cam 1");
  reg.WriteInteger("Size", 3);
  // The lower-case parents match the existing keys instead of making a second branch. Creating a
  // key does not move the current one, as the path check below confirms.
  EXPECT_TRUE(reg.CreateKey("\\software\\tvidcap\\devices\\b-cam"));
  EXPECT_TRUE(reg.CreateKey("\\Software\\TVidCap\\Devices\\A-Cam\\Sub"));
  EXPECT_TRUE(reg.CreateKey("\\Software\\TVidCap\\Global"));

  EXPECT_FALSE(reg.OpenKey("\\No\\Such", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\TVidCap\\Devices\\Cam 1");  // still open
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tvidcap\\DEVICES", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\TVidCap\\Devices");  // the stored spelling
  EXPECT_TRUE(reg.HasSubKeys());
  rtl::TStringList keys;
  reg.GetKeyNames(keys);
  // Sorting ignores case: the keys were made in the order Cam 1, b-cam, A-Cam, and a plain byte
  // comparison would put b-cam last.
  EXPECT_EQ(RegistryItems(keys), (std::vector<String>{"A-Cam", "b-cam", "Cam 1"}));
  EXPECT_TRUE(reg.KeyExists("cam 1"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\TVidCap\\Global"));
  // Without a leading backslash the name is looked up below the open Devices key, and Global is
  // its sibling.
  EXPECT_FALSE(reg.KeyExists("Global"));

  TRegistry other;
  EXPECT_TRUE(other.OpenKey("\\Software\\TVidCap\\Devices\\Cam 1", false));
  EXPECT_EQ(other.ReadInteger("size"), 3);
  // Deleting takes everything below; the other object's open key is gone.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\TVidCap"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\TVidCap"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\TVidCap\\Devices\\A-Cam\\Sub"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_FALSE(other.ValueExists("Size"));
  // Writing through a key that was deleted elsewhere fails; it does not bring the key back.
  EXPECT_EQ(RegistryErrorOf([&] { other.WriteInteger("Size", 4); }), "Failed to set data for 'Size'");

  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), 0u);
  EXPECT_EQ(RegistryErrorOf([&] { reg.WriteString("Loose", "x"); }), "Failed to set data for 'Loose'");
}

TEST_F(RegistryTest, ReadOnlyAccessAndSeparateRoots) {
  {
    TRegistry machine;
    machine.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey("\\Software\\Microsoft\\Windows Messaging Subsystem", true));
    machine.WriteString("MAPI", "1");
  }
  TRegistry reg;
  // A new object starts at the current user's root, so the machine's key is not visible until
  // SetRootKey.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Microsoft\\Windows Messaging Subsystem"));
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Microsoft\\Windows Messaging Subsystem"));
  // Opening read-only lowers the access of the object itself, which is why the later OpenKey with
  // create set is refused too.
  EXPECT_EQ(reg.Access(), rtl::KEY_READ);
  EXPECT_EQ(reg.ReadString("MAPI"), "1");
  EXPECT_EQ(RegistryErrorOf([&] { reg.WriteString("MAPI", "0"); }), "Failed to set data for 'MAPI'");
  // A refused delete reports false, whereas a refused write throws.
  EXPECT_FALSE(reg.DeleteValue("MAPI"));
  EXPECT_FALSE(reg.OpenKey("\\New", true));  // no right to create any more
  EXPECT_NE(rtl::RegistryFileName(rtl::HKEY_LOCAL_MACHINE), rtl::RegistryFileName(rtl::HKEY_CURRENT_USER));

  struct stat st {};
  ASSERT_EQ(::stat(rtl::RegistryFileName(rtl::HKEY_LOCAL_MACHINE).c_str(), &st), 0);
  // The mask strips the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A root whose file cannot be written refuses every change.
  std::ofstream(dir_ / "plain-file") << "x";
  // A folder below a regular file cannot be created by any user, so this blocks writing even when
  // the tests run as root, where permission bits would not.
  rtl::SetRegistryFolder(rtl::HKEY_LOCAL_MACHINE, (dir_ / "plain-file" / "sub").string());
  TRegistry blocked;
  blocked.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(blocked.OpenKey("\\Software\\Microsoft\\TV System Services\\TVAutoTune", true));
  // CreateKey throws on failure where OpenKey just returns false.
  EXPECT_EQ(RegistryErrorOf([&] { blocked.CreateKey("\\Software\\X"); }), "Failed to create key \\Software\\X");
  EXPECT_TRUE(blocked.OpenKey("", false));  // the root itself is always there
  EXPECT_EQ(RegistryErrorOf([&] { blocked.WriteInteger("Freq", 1); }), "Failed to set data for 'Freq'");
}

TEST_F(RegistryTest, AwkwardNamesAndDataSurviveTheFile) {
  // Brackets, '%' and a trailing blank are what a bracketed section header could lose or misread.
  const String keyName = "we[ir]d %key ";
  // The names hold the '=' separator, nothing at all, a bracket that looks like a header, and a
  // leading blank. "%41 stays" would come back as "A stays" if '%' were not escaped on writing.
  const std::pair<String, String> values[] = {
      {"a=b", "x=y"},
      {"", "the default value"},
      {";semi", "line 1\r\nline 2"},
      {"[bracket", "%41 stays"},
      {" lead", "caf\xc3\xa9 \xe6\x8d\x95"},
      {"tab\there", String("nul\0in", 6)},
  };
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\" + keyName, true));
    for (const auto& [n, v] : values) reg.WriteRawValue(n, rtl::REG_SZ, v.data(), static_cast<int32_t>(v.size()));
    reg.WriteInteger("Neg", -1);
  }
  // A copy of the file under another folder is read afresh.
  fs::create_directories(dir_ / "copy");
  // The copy has to carry the file name the registry looks for in a folder, or the root would seem
  // empty.
  fs::copy_file(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER), dir_ / "copy" / "HKEY_CURRENT_USER.reg");
  rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, (dir_ / "copy").string());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\" + keyName, false));
  for (const auto& [n, v] : values) {
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(reg.ReadRawValue(n, kind, data)) << n;
    EXPECT_EQ(String(data.begin(), data.end()), v) << n;
  }
  EXPECT_EQ(reg.ReadInteger("neg"), -1);
  rtl::TStringList names;
  reg.GetValueNames(names);
  // Six pairs plus Neg; a line break that split a value into a second entry would change the
  // count.
  EXPECT_EQ(names.Count(), 7);
}

TEST_F(RegistryTest, RawValuesOfEveryKindSurviveTheFile) {
  // The writers take any 32-bit kind; the reader once refused kinds of ten
  // digits, so such a value was lost at the next read of the file.
  const uint32_t kinds[] = {rtl::REG_NONE, rtl::REG_QWORD, 999999999u, 1000000000u, 0xFFFFFFFFu};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kinds", true));
    for (uint32_t k : kinds) reg.WriteRawValue("k" + std::to_string(k), k, "\x01\x02", 2);
  }
  fs::create_directories(dir_ / "copy");
  std::string text = FileText(rtl::HKEY_CURRENT_USER);
  // One past the largest kind is no kind: that line alone is dropped.
  text += "[Software\\Kinds]\nover=hex(4294967296):01\n";
  // The appended text repeats a header already in the file. The checks below also show that a
  // second section for the same key adds to it and does not discard the values read earlier.
  std::ofstream(dir_ / "copy" / "HKEY_CURRENT_USER.reg") << text;
  rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, (dir_ / "copy").string());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kinds", false));
  for (uint32_t k : kinds) {
    SCOPED_TRACE(k);
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(reg.ReadRawValue("k" + std::to_string(k), kind, data));
    EXPECT_EQ(kind, k);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2}));
  }
  EXPECT_FALSE(reg.ValueExists("over"));
}

TEST_F(RegistryTest, DamagedLinesCostOnlyThemselves) {
  fs::create_directories(dir_ / "user");
  // The damage in turn: a value before any header, a non-hex digit, no kind, a broken escape, and
  // a dword of two digits instead of eight. The last section ends its lines with CR LF, and the CR
  // must not become part of the name or text.
  std::ofstream(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER)) << "orphan=sz:no key\n"
                                                                  "[Software\\App]\n"
                                                                  "Good=dword:0000002a\n"
                                                                  "BadHex=hex:0g\n"
                                                                  "NoKind=plain\n"
                                                                  "BadEscape=sz:%zz\n"
                                                                  "Short=dword:2a\n"
                                                                  "Other=hex(11):0100000000000000\n"
                                                                  "[Software\\App\\Sub]\r\n"
                                                                  "Text=sz:ok\r\n";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\App", false));
  rtl::TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(RegistryItems(names), (std::vector<String>{"Good", "Other"}));
  // 0x2a is 2 * 16 + 10 = 42.
  EXPECT_EQ(reg.ReadInteger("Good"), 42);
  EXPECT_EQ(reg.GetDataType("Other"), rtl::rdUnknown);
  ASSERT_TRUE(reg.OpenKey("Sub", false));
  EXPECT_EQ(reg.ReadString("Text"), "ok");
}

TEST_F(RegistryTest, StringsAreUtf8InTheFileWhateverTheCodePage) {
  {
    // Restores UTF-8 when the block ends, even through an exception, since the code page is shared
    // by the whole process. It is declared before reg and so outlives it.
    struct Cp1252 {
      Cp1252() { rtl::SetAnsiCodePage(1252); }
      ~Cp1252() { rtl::SetAnsiCodePage(rtl::CP_UTF8); }
    } cp;
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey("\\Caf\xe9", true));
    reg.WriteString("Na\xefve", "\xe9t\xe9");
  }
  std::string text = FileText(rtl::HKEY_CURRENT_USER);
  // In code page 1252 é is the single byte E9; in the file it must be C3 A9, in key names, value
  // names and data alike.
  EXPECT_NE(text.find("[Caf\xc3\xa9]\nNa\xc3\xafve=sz:\xc3\xa9t\xc3\xa9\n"), std::string::npos) << text;
  TRegistry reg;
  // C3 89 is the capital É, so ignoring case reaches beyond ASCII letters.
  ASSERT_TRUE(reg.OpenKey("\\CAF\xc3\x89", false));
  EXPECT_EQ(reg.ReadString("na\xc3\xafve"), "\xc3\xa9t\xc3\xa9");
}

// Sets an environment variable for one scope and puts the earlier state back afterwards. The name
// is kept as a bare pointer, so it must outlive the object; the literals used here do.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old text is copied because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was unset, which the destructor restores by removing it rather
    // than leaving it blank.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(RegistryTest, ShellFoldersComeFromTheXdgUserFolders) {
  // Both variables are redirected before the fixture's folder is given up below, so the default
  // registry file falls inside dir_ and not in the real user's configuration.
  ScopedEnv home("HOME", (dir_ / "home").string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
  fs::create_directories(dir_ / "config");
  std::ofstream(dir_ / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                                                       "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  rtl::SetRegistryFolder(rtl::HKEY_CURRENT_USER, "");
  EXPECT_EQ(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER),
            (dir_ / "config" / "vorix" / "HKEY_CURRENT_USER.reg").string());

  const String key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  TRegistry reg;
  // No registry file exists yet: the shell folder key and its parents are supplied by the registry
  // itself.
  EXPECT_TRUE(reg.KeyExists("\\software\\microsoft"));
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  // $HOME in the user folder file is replaced by the redirected home directory before the value is
  // handed out.
  EXPECT_EQ(reg.ReadString("My Video"), (dir_ / "home" / "Filme").string());
  EXPECT_EQ(reg.ReadString("personal"), "/srv/docs");
  EXPECT_EQ(reg.GetDataType("Personal"), rtl::rdString);
  EXPECT_FALSE(reg.ValueExists("Favorites"));
  rtl::TStringList names;
  reg.GetValueNames(names);
  // Supplied values are listed like stored ones.
  EXPECT_GE(names.IndexOf("My Video"), 0);
  EXPECT_FALSE(fs::exists(rtl::RegistryFileName(rtl::HKEY_CURRENT_USER)));  // reading wrote nothing

  TRegistry writer;
  ASSERT_TRUE(writer.OpenKey(key, true));
  writer.WriteString("Personal", "/home/me/Docs");
  // reg was opened before the write and still sees it without being reopened.
  EXPECT_EQ(reg.ReadString("Personal"), "/home/me/Docs");  // a stored value wins
  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  // The supplied folders belong to the current user's root alone.
  EXPECT_FALSE(reg.KeyExists(key));
}

// Each thread has its own TRegistry but all write into the same key, so an update that overwrote
// another thread's would leave fewer than 4 * 25 = 100 names.
TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNoValues) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TRegistry reg;
      // A thread that cannot open the key just stops; its missing values then fail the count
      // below.
      if (!reg.OpenKey("\\Software\\TVidCap\\Global", true)) return;
      for (int v = 0; v < kValues; ++v) reg.WriteInteger("T" + std::to_string(t) + "V" + std::to_string(v), v);
    });
  }
  for (auto& th : threads) th.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\TVidCap\\Global"));
  rtl::TStringList names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.Count(), kThreads * kValues);
  EXPECT_EQ(reg.ReadInteger("T3V24"), 24);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNoKeys) {
  constexpr int kProcesses = 3;
  constexpr int kKeys = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The folder was chosen before the fork, so the children share it although their process ids
    // differ. They do not share memory, so their updates can only meet in the file, and a write
    // must keep what the others have added since.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failures in the child travel to the parent as a nonzero exit status. Leaving through _exit
      // keeps the child from running the rest of the test program and its exit handlers.
      int status = 0;
      try {
        for (int k = 0; k < kKeys; ++k) {
          TRegistry reg;
          String key = "\\Software\\TVidCap\\Devices\\P" + std::to_string(p) + "K" + std::to_string(k);
          if (!reg.OpenKey(key, true)) status = 2;
          // Distinct for every key because k stays below 1000: the last child's last key holds 2 *
          // 1000 + 59 = 2059.
          reg.WriteInteger("Value", p * 1000 + k);
        }
      } catch (...) {
        status = 3;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  // The children must all have finished before the keys are counted, or late writes would look
  // like lost ones.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\TVidCap\\Devices", false));
  rtl::TStringList keys;
  reg.GetKeyNames(keys);
  // 3 * 60 = 180 keys; the loop after it also checks that each kept its own value.
  EXPECT_EQ(keys.Count(), kProcesses * kKeys);
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      TRegistry r;
      ASSERT_TRUE(r.OpenKey("\\Software\\TVidCap\\Devices\\P" + std::to_string(p) + "K" + std::to_string(k), false));
      EXPECT_EQ(r.ReadInteger("Value"), p * 1000 + k);
    }
  }
}

}  // namespace
