// Where the program finds its folders and keeps the user's files: beside
// the executable when run from a tree of its own, in the XDG places when
// installed under a prefix.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/rtl/IniFile.h"
#include "state/DataFolders.h"
#include "state/Globals.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace state;
using apptest::WriteFile;

class ProgramFoldersTest : public apptest::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
  }
  std::string Config() const { return home_ + "/.config/vorix/"; }
  std::string State() const { return home_ + "/state/vorix/"; }
  std::string Data() const { return home_ + "/data/vorix/"; }
};

TEST_F(ProgramFoldersTest, TheLayoutAroundTheExecutableChoosesThePlaces) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made below root_
    std::string exe;                   // below root_
    std::string share;                 // below root_; empty: beside the executable
    bool xdg;
  };
  const std::vector<Case> cases = {
      {"a build folder", {"build/bin/skin", "build/bin/Lang"}, "build/bin/", "", false},
      {"a copy holding only its language folder", {"copy/Lang"}, "copy/", "", false},
      {"a folder holding nothing (a test's)", {"bare"}, "bare/", "", false},
      {"installed under a prefix",
       {"usr/bin", "usr/share/vorix/skin", "usr/share/vorix/Lang"},
       "usr/bin/",
       "usr/share/vorix/",
       true},
      // A tree of its own wins over an installation beside it.
      {"a copy inside a prefix's bin", {"opt/bin/Lang", "opt/share/vorix/Lang"}, "opt/bin/", "", false},
  };
  for (const Case& c : cases) {
    for (const std::string& f : c.folders) std::filesystem::create_directories(root_ + "/" + f);
    const TProgramFolders places = FindProgramFolders(root_ + "/" + c.exe);
    EXPECT_EQ(places.Share, c.share.empty() ? "" : root_ + "/" + c.share) << c.what;
    EXPECT_EQ(places.Config, c.xdg ? Config() : "") << c.what;
    EXPECT_EQ(places.State, c.xdg ? State() : "") << c.what;
    EXPECT_EQ(places.Data, c.xdg ? Data() : "") << c.what;
  }
  // Nothing is made by looking.
  EXPECT_FALSE(IsDir(Config()));
  EXPECT_FALSE(IsDir(State()));
}

// Installed: the settings file, the log and the data root of last resort
// are the user's; the read-only folders come from the share folder; and
// nothing is written into the installation.
TEST_F(ProgramFoldersTest, AnInstalledProgramKeepsTheUsersFilesInTheXdgPlaces) {
  const std::string bin = root_ + "/usr/bin/", share = root_ + "/usr/share/vorix/";
  std::filesystem::create_directories(bin);
  WriteFile(share + "Lang/english.ini", "[LANGRES]\n");
  std::filesystem::create_directories(share + "skin");
  InitDataPaths(bin);
  EXPECT_TRUE(FilesInXdgPlaces());
  EXPECT_EQ(SettingsFileName(), Config() + "Capture.ini");
  EXPECT_EQ(SkinFolder, share + "skin/skin.ini");
  EXPECT_EQ(LangFolder, share + "Lang/");

  TGlobalVars g;
  SetDefaultSettings(g);
  EXPECT_EQ(g.LogPath, State() + "Log/");
  EXPECT_EQ(g.LanguageFile, share + "Lang/english.ini");
  EXPECT_EQ(g.PlaySoundFullFileName, share + "AlarmSound/AlarmSound.wav");
  // HOME is itself the videos folder when none is declared; without it
  // and without documents, the root is the user's data folder, never the
  // installation's.
  DeclareUserFolders("Videos", "Documents", false, false);
  SetDefaultSettings(g);
  EXPECT_EQ(g.StoragePath, Data());

  std::filesystem::create_directories(Config());
  g.Mail.SMTPHost = "mail.example";
  TCaptureSettings cs;
  ASSERT_TRUE(SaveSettings(g, cs));
  rtl::TIniFile ini(Config() + "Capture.ini");
  EXPECT_EQ(ini.ReadString("Capture", "SMTPHost", ""), "mail.example");
  EXPECT_EQ(ini.ReadString("General", "StoragePath", ""), Data());
  EXPECT_TRUE(std::filesystem::is_empty(bin)) << "the installation stays as installed";

  TGlobalVars again;
  SetDefaultSettings(again);
  TCaptureSettings cs2;
  LoadSettings(again, cs2);
  EXPECT_EQ(again.Mail.SMTPHost, "mail.example");
}

}  // namespace

namespace {

// The lock is the process's: a child process holds it while the test asks.
TEST_F(ProgramFoldersTest, OneProgramPerSettingsFolder) {
  InitDataPaths(exe_);
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int holder = -1;
    const char answer = ClaimProgramFolders(&holder) ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) _exit(2);
    char go = 0;
    _exit(::read(release[0], &go, 1) == 1 ? 0 : 3);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  int holder = -1;
  EXPECT_FALSE(ClaimProgramFolders(&holder));
  EXPECT_EQ(holder, child);
  // However the first one ends, the folder is free again.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(ClaimProgramFolders(&holder));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
