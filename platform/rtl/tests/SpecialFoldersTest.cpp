/*
 * Checks the folder lookups against a temporary home, so the answers do not depend on how the
 * machine is set up. The fixture clears a list of environment variables, points HOME at the
 * temporary folder and restores everything afterwards. Tests then write a user-dirs.dirs file or
 * set variables and ask again within the same process, so the lookups must notice such changes
 * from one call to the next. Where the system's xdg-user-dir tool is installed, it is held to the
 * same expected path.
 */
#include "platform/rtl/SpecialFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "tests/support/ToolCheck.h"
#include "tests/support/TempFolder.h"

using namespace rtl;

namespace {

// Points HOME and the XDG variables at a temporary home for one test and
// puts them back afterwards.
class SpecialFoldersTest : public ::testing::Test {
protected:
  // A variable that a test sets must be listed here: TearDown restores just what SetUp saved, so
  // another one would leak into later tests.
  static constexpr const char* kVariables[] = {
      "HOME",           "XDG_CONFIG_HOME", "XDG_CACHE_HOME",   "XDG_DATA_HOME",
      "XDG_STATE_HOME", "XDG_VIDEOS_DIR",  "XDG_DOWNLOAD_DIR", "XDG_MUSIC_DIR"};
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, which may invalidate the pointer from getenv. An unset variable is
      // kept as nullopt, apart from one set to an empty string.
      saved_[name] = value ? std::optional<String>(value) : std::nullopt;
      unsetenv(name);
    }
    home_ = temp_.Path();
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Replaces an earlier file. The unnamed stream closes at the end of its statement, so the text
  // is on disk before the test asks for a folder.
  void WriteUserDirs(const String& configFolder, const String& text) {
    std::filesystem::create_directories(configFolder);
    std::ofstream(configFolder + "/user-dirs.dirs") << text;
  }
  // What the system's xdg-user-dir prints for `name`, or nothing without it
  // (a failure under CI=true, where the install step provides it).
  static std::optional<String> SystemAnswer(const String& name) {
    if (access("/usr/bin/xdg-user-dir", X_OK) != 0) {
      if (testtools::InCi()) ADD_FAILURE() << "xdg-user-dir is not installed, yet CI=true promises every tool";
      return std::nullopt;
    }
    // The child inherits the environment as the test has set it, so it answers for the temporary
    // home. The name goes into a shell command as it stands and must be a plain word such as
    // VIDEOS.
    FILE* p = popen(("/usr/bin/xdg-user-dir " + name).c_str(), "r");
    if (p == nullptr) return std::nullopt;
    // A line longer than 511 bytes arrives in several pieces, which are joined in `out`.
    char buf[512];
    String out;
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Our folders never end in '/', whatever the file wrote.
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  }

  testsupport::TempFolder temp_{"vorix-home"};
  String home_;
  std::map<String, std::optional<String>> saved_;
};

// Each odd line tests one rule: a trailing slash, escaped quotes and dollar, leading blanks, a
// relative path, a name that merely begins with $HOME, and a key that merely begins with
// XDG_DOCUMENTS_DIR. There is no download line, so that folder has to fall back.
const char* kSampleUserDirs =
    "# This file is written by xdg-user-dirs-update\n"
    "# If you want to change or add directories, just edit the line you're\n"
    "# interested in.\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
    "XDG_VIDEOS_DIR=\"/media/videos/\"\n"
    "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$x\"\n"
    "  XDG_TEMPLATES_DIR=\"$HOME\"\n"
    "XDG_MUSIC_DIR=\"relative/music\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOMEless\"\n"
    "XDG_DOCUMENTS_DIR_OLD=\"/old\"\n";

}  // namespace

TEST_F(SpecialFoldersTest, UserFoldersFromASampleUserDirsFile) {
  WriteUserDirs(home_ + "/.config", kSampleUserDirs);
  struct Case {
    TUserFolder folder;
    const char* key;
    String expected;
  };
  // Templates is written as $HOME alone and Download has no line, so both give the home itself,
  // one by reading and one by falling back. The folders are not created, so a path is answered
  // whether or not it exists.
  const Case cases[] = {
      {TUserFolder::Desktop, "DESKTOP", home_ + "/Schreibtisch"},
      {TUserFolder::Documents, "DOCUMENTS", home_ + "/Dokumente"},
      {TUserFolder::Videos, "VIDEOS", "/media/videos"},
      {TUserFolder::Pictures, "PICTURES", home_ + "/My \"Pics\" $x"},
      {TUserFolder::Templates, "TEMPLATES", home_},
      {TUserFolder::Download, "DOWNLOAD", home_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(UserFolder(c.folder), c.expected);
    if (auto system = SystemAnswer(c.key)) {
      EXPECT_EQ(*system, c.expected) << "xdg-user-dir disagrees";
    }
  }
  // The file allows only absolute and $HOME paths; the rest fall back.
  EXPECT_EQ(UserFolder(TUserFolder::Music), home_);
  // In "$HOMEless" the text after $HOME is neither a slash nor the end, so the value is not taken
  // as a path under the home.
  EXPECT_EQ(UserFolder(TUserFolder::PublicShare), home_);
  EXPECT_EQ(DesktopFolder(), home_ + "/Schreibtisch");
  EXPECT_EQ(DocumentsFolder(), home_ + "/Dokumente");
  EXPECT_EQ(VideosFolder(), "/media/videos");
}

// The length 61 is passed because a String built from the bare literal would stop at the first
// NUL. The first line is 30 bytes and the second 31, with the NUL and the line feed counted in
// each.
TEST_F(SpecialFoldersTest, AValueHoldingANulFallsBack) {
  // The system would take such a path only up to the NUL, another folder
  // than the one the program shows and compares.
  WriteUserDirs(home_ + "/.config", String("XDG_MUSIC_DIR=\"/media/mu\0sic\"\n"
                                           "XDG_VIDEOS_DIR=\"$HOME/Vi\0deos\"\n",
                                           61));
  EXPECT_EQ(UserFolder(TUserFolder::Music), home_);
  EXPECT_EQ(UserFolder(TUserFolder::Videos), home_);
}

TEST_F(SpecialFoldersTest, FallbacksWithoutTheFile) {
  EXPECT_EQ(HomeFolder(), home_);
  // The desktop falls back to a subfolder of the home, while documents and videos fall back to the
  // home itself.
  EXPECT_EQ(DesktopFolder(), home_ + "/Desktop");
  EXPECT_EQ(DocumentsFolder(), home_);
  EXPECT_EQ(VideosFolder(), home_);
  if (auto system = SystemAnswer("DESKTOP")) {
    EXPECT_EQ(*system, home_ + "/Desktop");
  }
  setenv("XDG_VIDEOS_DIR", "/env/videos", 1);
  EXPECT_EQ(VideosFolder(), "/env/videos") << "the environment answers when the file does not";
  if (auto system = SystemAnswer("VIDEOS")) {
    EXPECT_EQ(*system, "/env/videos");
  }
  WriteUserDirs(home_ + "/.config", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(VideosFolder(), home_ + "/Filme") << "the file wins over the environment";
}

TEST_F(SpecialFoldersTest, ConfigHomeMovesTheUserDirsFile) {
  const String config = home_ + "/elsewhere";
  WriteUserDirs(config, "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
  // The file lies outside the default ~/.config here, so it has no effect until XDG_CONFIG_HOME
  // names its folder.
  EXPECT_EQ(VideosFolder(), home_);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(ConfigFolder(), config);
  EXPECT_EQ(VideosFolder(), home_ + "/Clips");
  if (auto system = SystemAnswer("VIDEOS")) {
    EXPECT_EQ(*system, home_ + "/Clips");
  }
}

TEST_F(SpecialFoldersTest, BaseFoldersTakeOnlyAbsoluteVariables) {
  EXPECT_EQ(ConfigFolder(), home_ + "/.config");
  EXPECT_EQ(CacheFolder(), home_ + "/.cache");
  EXPECT_EQ(DataFolder(), home_ + "/.local/share");
  EXPECT_EQ(StateFolder(), home_ + "/.local/state");
  // A relative or empty value counts as unset and gives the default below the home. An absolute
  // one is taken, less its trailing slash: "/var/cache/me/" becomes "/var/cache/me".
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/me/", 1);
  setenv("XDG_DATA_HOME", "", 1);
  setenv("XDG_STATE_HOME", "/var/state/me", 1);
  EXPECT_EQ(ConfigFolder(), home_ + "/.config");
  EXPECT_EQ(CacheFolder(), "/var/cache/me");
  EXPECT_EQ(DataFolder(), home_ + "/.local/share");
  EXPECT_EQ(StateFolder(), "/var/state/me");
}

TEST_F(SpecialFoldersTest, ShellFolderValueNames) {
  WriteUserDirs(home_ + "/.config", kSampleUserDirs);
  struct Case {
    const char* name;
    String expected;
  };
  // Names match whatever their case, and an unknown one gives an empty string instead of raising.
  // "AppData" leads to the configuration folder but "Local AppData" to the data folder, so the two
  // must not be swapped.
  const Case cases[] = {
      {"My Video", "/media/videos"},
      {"MY VIDEO", "/media/videos"},
      {"Personal", home_ + "/Dokumente"},
      {"Desktop", home_ + "/Schreibtisch"},
      {"My Pictures", home_ + "/My \"Pics\" $x"},
      {"AppData", home_ + "/.config"},
      {"Local AppData", home_ + "/.local/share"},
      {"Fonts", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellFolderPath(c.name), c.expected) << c.name;
}

TEST_F(SpecialFoldersTest, HomeComesFromTheAccountWhenUnset) {
  unsetenv("HOME");
  // The real path differs from machine to machine, so the test asks just for an absolute path
  // other than the temporary home. TearDown puts HOME back.
  const String home = HomeFolder();
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(home.front(), '/');
  EXPECT_NE(home, home_);
}
