// The network half of the shell navigator and the folder picker, against
// real SMB servers that smbd runs on loopback: an open one (guests may list
// it and use "public"; "private" wants the account) and a locked one (no
// guest gets in at all). The user's network places (file-manager bookmarks,
// the desktop's user mounts) live in folders of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controls/tests/PickerDriver.h"
#include "controls/tests/UcTestUtil.h"
#include "controls/uc/JAMDialogs.h"
#include "controls/uc/ShellBrowser.h"
#include "controls/uc/Shell_Win32.h"
#include "platform/forms/Forms.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/shell/NetworkClient.h"
#include "platform/shell/NetworkLogon.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/shell/smblist/SmbList.h"
#include "platform/win/Api.h"
#include "tests/support/SambaServer.h"
#include "tests/support/Servers.h"
#include "tests/support/ToolCheck.h"

using namespace controls;
using rtl::WideString;

// Named, not anonymous: the unity build puts this file beside others with
// helpers of the same names.
namespace networkshelltest {

WideString W(const std::string& utf8) { return rtl::Utf8ToWide(utf8); }
std::string U(const WideString& w) { return rtl::WideToUtf8(w); }

// Answers the login box as a user would, and counts how often it came.
class LoginPresenter : public forms::TDialogPresenter {
public:
  int ShowDialog(forms::TCustomForm* dialog) override {
    ++asked;
    caption = dialog->Caption();
    auto* user = dynamic_cast<forms::TEdit*>(dialog->FindComponent("User"));
    auto* password = dynamic_cast<forms::TEdit*>(dialog->FindComponent("Password"));
    if (auto* message = dynamic_cast<forms::TLabel*>(dialog->FindComponent("Message"))) {
      --asked;
      told.push_back(message->Caption());
      return forms::mrOk;
    }
    if (!user || !password) return forms::mrCancel;
    starred = password->PasswordChar() == '*';
    offeredUser = user->Text();
    if (auto* prompt = dynamic_cast<forms::TLabel*>(dialog->FindComponent("Prompt")))
      prompts.push_back(prompt->Caption());
    user->SetText(answerUser);
    std::string typed = answerPassword;
    if (!nextPasswords.empty()) {
      typed = nextPasswords.front();
      nextPasswords.erase(nextPasswords.begin());
    }
    password->SetText(typed);
    return answer;
  }
  int asked = 0;
  std::string caption;
  bool starred = false;
  std::string answerUser, answerPassword, offeredUser;
  int answer = forms::mrOk;
  // Typed in turn at the boxes to come, before answerPassword.
  std::vector<std::string> nextPasswords;
  // What each login box said.
  std::vector<std::string> prompts;
  // The messages shown, the login box not counted in `asked`.
  std::vector<std::string> told;
};

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class NetworkShellTest : public formstest::FormsFixture {
protected:
  static void SetUpTestSuite() {
    if (!smbtest::SambaServer::Installed()) return;
    open_ = new smbtest::SambaServer(smbtest::SambaServer::Open);
    locked_ = new smbtest::SambaServer(smbtest::SambaServer::Locked);
  }
  static void TearDownTestSuite() {
    delete open_;
    delete locked_;
    open_ = locked_ = nullptr;
  }

  void SetUp() override {
    VORIX_NEED_TOOL(smbtest::SambaServer::Installed(), "Samba's smbd, pdbedit and smbclient (samba, smbclient)");
    ASSERT_TRUE(open_->Running()) << open_->Log();
    ASSERT_TRUE(locked_->Running()) << locked_->Log();
    ASSERT_TRUE(open_->AwaitShareListing()) << open_->Log();
    ASSERT_TRUE(locked_->AwaitShareListing()) << locked_->Log();
    FormsFixture::SetUp();
    std::filesystem::create_directories(dir_ / "config/gtk-3.0");
    std::filesystem::create_directories(dir_ / "runtime");
    smbtest::WriteLoopbackClientConfiguration(dir_ / "home");
    home_ = std::make_unique<ScopedEnv>("HOME", dir_ / "home");
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_ / "config");
    runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir_ / "runtime");
    shell::SetNetworkHelper(VORIX_TEST_SMB_HELPER);
    shell::ForgetNetworkCredentials();
    timeout_ = shell::NetworkTimeout();
    // A real server on loopback answers within a minute on any machine;
    // the first call also starts the helper and its client library, which
    // on a machine busy past its cores took more than the default 8 s. The
    // cases about the time-out set their own.
    shell::SetNetworkTimeout(60000);
  }
  void TearDown() override {
    // A listing the picker gave up still reads the environment put back
    // below: it ends within the network timeout.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shell::BrowseListingsUnderWay() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(shell::BrowseListingsUnderWay(), 0);
    shell::ForgetNetworkCredentials();
    shell::SetNetworkTimeout(timeout_);
    config_.reset();
    runtime_.reset();
    home_.reset();
    FormsFixture::TearDown();
  }

  static std::string Unc(const smbtest::SambaServer& s, const std::string& rest = {}) {
    return "\\\\" + s.Server() + rest;
  }
  void Bookmark(const std::string& uri) {
    std::ofstream(dir_ / "config/gtk-3.0/bookmarks", std::ios::app) << uri << "\n";
  }
  // The folder the desktop mounts a share on, as gvfs names it.
  std::string UserMount(const smbtest::SambaServer& s, const std::string& share) {
    const std::string folder = dir_ / ("runtime/gvfs/smb-share:server=127.0.0.1,share=" + share +
                                       ",port=" + std::to_string(s.Port()) + ",user=" + s.User());
    std::filesystem::create_directories(folder + "/mounted-here");
    return folder;
  }

  // Every object NextObject gives: display name, then object name.
  static std::vector<std::pair<std::string, std::string>> Walk(TShellBrowser& b) {
    std::vector<std::pair<std::string, std::string>> out;
    while (b.NextObject()) out.emplace_back(U(b.GetDisplayName()), U(b.ObjectName()));
    return out;
  }

  // A case about the time-out starts its clock with a helper up: a call
  // with the long time-out brings one up (its library loaded), and the
  // calls after it, one at a time, go to that helper.
  void WarmUp() {
    std::vector<shell::NetworkEntry> entries;
    ASSERT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(open_->Server(), "public"), entries), 0);
  }
  static std::string SlowServerScript() {
    std::ifstream script(std::string(VORIX_SOURCE_DIR) + "/tests/support/slow_server.py");
    return std::string(std::istreambuf_iterator<char>(script), {});
  }
  // The helpers this process runs now.
  static std::vector<pid_t> Helpers() {
    std::vector<pid_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::istringstream children(nettest::ReadFile(task.path() / "children"));
      for (pid_t pid = 0; children >> pid;)
        if (nettest::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "vorix-smb-list\n") out.push_back(pid);
    }
    return out;
  }

  static smbtest::SambaServer* open_;
  static smbtest::SambaServer* locked_;
  uctest::ScratchDir dir_;
  std::unique_ptr<ScopedEnv> home_, config_, runtime_;
  int timeout_ = 0;
};

smbtest::SambaServer* NetworkShellTest::open_ = nullptr;
smbtest::SambaServer* NetworkShellTest::locked_ = nullptr;

using Objects = std::vector<std::pair<std::string, std::string>>;

TEST_F(NetworkShellTest, AServerListsItsSharesAndIsNamedByItsNetworkName) {
  TShellBrowser b(nullptr);
  b.SetFolder(W(Unc(*open_)));
  // A server is a virtual folder: no file-system path.
  EXPECT_EQ(b.Folder(), u"");
  // Shares are no servers: they carry no network name of their own.
  EXPECT_EQ(Walk(b), (Objects{{"private", ""}, {"public", ""}}));
  b.SelectFolderInParent();
  EXPECT_EQ(b.SpecialFolder(), SF_NETWORK);
  EXPECT_EQ(U(b.ObjectName()), Unc(*open_));
  EXPECT_EQ(U(NetworkNameOfIDList(b.FolderIDList(), b.ObjectIDList())), Unc(*open_));
  EXPECT_EQ(U(b.GetDisplayName()), open_->Server());
  // A workgroup is named by its name; a share, a file-system folder and the
  // network itself by nothing.
  IDListPtr group(shell::EncodeIDList({{shell::kItemNetwork, ""}, {shell::kItemNetDomain, "VORIXTEST"}}));
  EXPECT_EQ(NetworkNameOfIDList(group.get(), nullptr), u"VORIXTEST");
  IDListPtr share(PathToIDList(nullptr, W(Unc(*open_, "\\public"))));
  ASSERT_TRUE(share);
  EXPECT_EQ(NetworkNameOfIDList(share.get(), nullptr), u"");
  IDListPtr root(PathToIDList(nullptr, u"/"));
  EXPECT_EQ(NetworkNameOfIDList(root.get(), nullptr), u"");
  IDListPtr network(SpecialFolderIDList(SF_NETWORK));
  EXPECT_EQ(NetworkNameOfIDList(network.get(), nullptr), u"");
}

TEST_F(NetworkShellTest, TheNetworkHoldsThePlacesServersAndFileSystemOnlySkipsNamelessOnes) {
  Bookmark("smb://" + open_->Server() + "/public Videos on the NAS");
  Bookmark("file:///home/someone/Videos");
  // The desktop shows the network beside My Computer.
  TShellBrowser b(nullptr);
  b.SetSpecialFolder(SF_DESKTOP);
  std::vector<std::string> top;
  while (b.NextObject()) top.push_back(U(b.GetDisplayName()));
  EXPECT_EQ(top, (std::vector<std::string>{"My Computer", "Network"}));

  b.SetSpecialFolder(SF_NETWORK);
  EXPECT_EQ(b.SpecialFolder(), SF_NETWORK);
  // The bookmarked share stands in the network with its server, shown by
  // its bookmark's label; outside the file system and without a network
  // name, it is nameless.
  const Objects all = Walk(b);
  EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(open_->Server(), Unc(*open_))), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(std::string("Videos on the NAS"), std::string())),
            all.end());
  b.SetFileSystemOnly(true);
  const Objects named = Walk(b);
  EXPECT_NE(std::find(named.begin(), named.end(), std::make_pair(open_->Server(), Unc(*open_))), named.end());
  for (const auto& [display, name] : named) EXPECT_NE(name, "") << display << " is nameless";
  // The network itself passes FileSystemOnly in the desktop.
  b.SetSpecialFolder(SF_DESKTOP);
  top.clear();
  while (b.NextObject()) top.push_back(U(b.GetDisplayName()));
  EXPECT_EQ(top, (std::vector<std::string>{"My Computer", "Network"}));
}

TEST_F(NetworkShellTest, AShareMountedHereOpensAsItsMountFolder) {
  const std::string mount = UserMount(*open_, "public");
  TShellBrowser b(nullptr);
  b.SetFolder(W(Unc(*open_, "\\public")));
  EXPECT_EQ(U(b.Folder()), mount + "/");
  EXPECT_EQ(Walk(b), (Objects{{"mounted-here", "mounted-here"}}));
  b.SetFolder(W(Unc(*open_, "\\public\\mounted-here")));
  EXPECT_EQ(U(b.Folder()), mount + "/mounted-here/");
  // In its server the mounted share is a file-system folder; the other is
  // not, and FileSystemOnly passes it over.
  b.SetFolder(W(Unc(*open_)));
  std::vector<std::pair<std::string, bool>> shares;
  while (b.NextObject()) shares.emplace_back(U(b.GetDisplayName()), b.IsFolderObject());
  EXPECT_EQ(shares, (std::vector<std::pair<std::string, bool>>{{"private", true}, {"public", true}}));
  b.SetFileSystemOnly(true);
  shares.clear();
  while (b.NextObject()) shares.emplace_back(U(b.GetDisplayName()), b.IsFolderObject());
  EXPECT_EQ(shares, (std::vector<std::pair<std::string, bool>>{{"public", true}}));
  // The network lists the server of a share mounted here, bookmarked or
  // not, named by its network name.
  TShellBrowser network(nullptr);
  network.SetSpecialFolder(SF_NETWORK);
  const Objects servers = Walk(network);
  EXPECT_NE(std::find(servers.begin(), servers.end(), std::make_pair(open_->Server(), Unc(*open_))), servers.end());
  // The user's network places are the folder the desktop mounts them in.
  IDListPtr places(SpecialFolderIDList(SF_NETHOOD));
  ASSERT_TRUE(places);
  EXPECT_EQ(U(IDListPath(places.get())), dir_ / "runtime/gvfs");
  EXPECT_EQ(SpecialFolderOf(places.get()), SF_NETHOOD);
  // Not mounted, a share is virtual and is looked up on the server.
  std::filesystem::remove_all(dir_ / "runtime/gvfs");
  EXPECT_EQ(SpecialFolderIDList(SF_NETHOOD), nullptr);
  b.SetFileSystemOnly(false);
  b.SetFolder(W(Unc(*open_, "\\public")));
  EXPECT_EQ(b.Folder(), u"");
  EXPECT_EQ(Walk(b), (Objects{{"readme.txt", "readme.txt"}}));
}

TEST_F(NetworkShellTest, MountTablesNameCifsSharesAndTheDesktopsUserMounts) {
  const std::string table =
      "36 25 0:32 / /mnt/nas\\040videos rw,relatime shared:1 - cifs //nas/videos rw,vers=3.1.1,addr=10.0.0.2\n"
      "37 25 0:33 / /mnt/other rw - smb3 //Files.local/Public rw,port=1445\n"
      "38 25 0:34 / /mnt/sub rw - cifs //nas/videos/2024 rw\n"
      "39 25 0:35 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n"
      "40 25 0:36 / /home rw - ext4 /dev/sda2 rw\n"
      "garbage line\n";
  std::vector<std::string> user;
  const std::vector<shell::NetworkMount> mounts = shell::ParseNetworkMounts(table, user);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].server, "nas");
  EXPECT_EQ(mounts[0].share, "videos");
  EXPECT_EQ(mounts[0].folder, "/mnt/nas videos");
  EXPECT_EQ(mounts[1].server, "Files.local:1445");
  EXPECT_EQ(mounts[1].share, "Public");
  EXPECT_EQ(user, (std::vector<std::string>{"/run/user/1000/gvfs"}));
}

TEST_F(NetworkShellTest, AUncFolderConnectsToTheServerAskingForALoginOnce) {
  LoginPresenter login;
  login.answerUser = locked_->User();
  login.answerPassword = smbtest::SambaServer::Password();
  forms::ScopedDialogPresenter scoped(&login);
  TShellBrowser b(nullptr);
  b.SetFolder(W(Unc(*locked_, "\\private\\clips")));
  EXPECT_EQ(login.asked, 1);
  EXPECT_EQ(login.caption, "Connect to " + Unc(*locked_));
  EXPECT_TRUE(login.starred);
  EXPECT_EQ(b.Folder(), u"");
  EXPECT_EQ(Walk(b), (Objects{{"one.avi", "one.avi"}}));
  // Logged in, the server is not asked again.
  b.SetFolder(W(Unc(*locked_, "\\private")));
  EXPECT_EQ(login.asked, 1);
  EXPECT_EQ(Walk(b), (Objects{{"clips", "clips"}}));

  // A server that lets guests look but keeps a share for its account asks
  // for the login when that share refuses the guest.
  b.SetFolder(W(Unc(*open_, "\\private\\clips")));
  EXPECT_EQ(login.asked, 2);
  EXPECT_EQ(Walk(b), (Objects{{"one.avi", "one.avi"}}));
}

TEST_F(NetworkShellTest, AWrongLoginOrAMissingPathRaisesThePathErrorAndKeepsTheFolder) {
  LoginPresenter login;
  login.answerUser = locked_->User();
  login.answerPassword = "not the password";
  forms::ScopedDialogPresenter scoped(&login);
  TShellBrowser b(nullptr);
  b.SetFolder(u"/");
  const std::string path = Unc(*locked_, "\\private\\clips");
  try {
    b.SetFolder(W(path));
    FAIL() << "no exception";
  } catch (const EShellBrowserError& e) {
    EXPECT_EQ(e.Message(), "The system cannot find the path specified.\r\n" + path);
  }
  EXPECT_EQ(login.asked, 1);
  EXPECT_EQ(b.Folder(), u"/");
  // The login refused is asked for again, and cancelled it is a failure too.
  login.answer = forms::mrCancel;
  EXPECT_THROW(b.SetFolder(W(path)), EShellBrowserError);
  EXPECT_EQ(login.asked, 2);
  // A path the server does not have: no login to ask for.
  const std::string missing = Unc(*open_, "\\public\\nowhere");
  try {
    b.SetFolder(W(missing));
    FAIL() << "no exception";
  } catch (const EShellBrowserError& e) {
    EXPECT_EQ(e.Message(), "The system cannot find the path specified.\r\n" + missing);
  }
  EXPECT_EQ(login.asked, 2);
  EXPECT_EQ(b.Folder(), u"/");
}

// A login the share refused is not kept as the server's: the same path set
// again asks once more, and the login that then gets in is the one
// remembered. The open server lists its shares to guests, which let a
// remembered login stand that the share had just turned away, and the path
// failed without a word for the life of the process.
TEST_F(NetworkShellTest, ALoginTheShareRefusedIsAskedAgainAndTheOneLetInIsRemembered) {
  for (smbtest::SambaServer* server : {open_, locked_}) {
    SCOPED_TRACE(server == open_ ? "open server" : "locked server");
    shell::ForgetNetworkCredentials();
    LoginPresenter login;
    login.answerUser = server->User();
    login.answerPassword = "not the password";
    forms::ScopedDialogPresenter scoped(&login);
    TShellBrowser b(nullptr);
    b.SetFolder(u"/");
    const std::string path = Unc(*server, "\\private\\clips");
    EXPECT_THROW(b.SetFolder(W(path)), EShellBrowserError);
    EXPECT_EQ(login.asked, 1);
    EXPECT_EQ(b.Folder(), u"/");
    // The same path again, the right password typed this time.
    login.answerPassword = smbtest::SambaServer::Password();
    b.SetFolder(W(path));
    EXPECT_EQ(login.asked, 2);
    EXPECT_EQ(Walk(b), (Objects{{"one.avi", "one.avi"}}));
    // That login is the server's now: nothing more is asked.
    b.SetFolder(W(Unc(*server, "\\private")));
    EXPECT_EQ(Walk(b), (Objects{{"clips", "clips"}}));
    EXPECT_EQ(login.asked, 2);
    // The user name offered next time is the one that got in.
    login.answerPassword = "wrong again";
    shell::NetworkCredentials offered;
    EXPECT_TRUE(shell::AskAgainAfterRefusal(server->Server(), EACCES, true, offered));
    EXPECT_EQ(login.offeredUser, server->User());
  }
}

// A login that got into one share stays the server's when another share
// turns it away and a wrong one typed there is refused too: the first share
// opens again without a word. The box there offers the user name of the
// login it refused, not this machine's account.
TEST_F(NetworkShellTest, ALoginRefusedElsewhereLeavesTheOneThatGotIn) {
  LoginPresenter login;
  login.answerUser = locked_->User();
  login.answerPassword = smbtest::SambaServer::Password();
  forms::ScopedDialogPresenter scoped(&login);
  TShellBrowser b(nullptr);
  b.SetFolder(W(Unc(*locked_, "\\private")));
  ASSERT_EQ(login.asked, 1);
  login.answerUser = "someone-else";
  login.answerPassword = "not the password";
  EXPECT_THROW(b.SetFolder(W(Unc(*locked_, "\\closed"))), EShellBrowserError);
  EXPECT_EQ(login.asked, 2);
  EXPECT_EQ(login.offeredUser, locked_->User());
  b.SetFolder(W(Unc(*locked_, "\\private")));
  EXPECT_EQ(login.asked, 2);
  EXPECT_EQ(Walk(b), (Objects{{"clips", "clips"}}));
}

// The time-out is for a server that went quiet, not for a long listing
// still arriving: a server that answers each request a second and a half
// late takes about ten of them, past the time-out in all, and lists; one
// that answers each later than the time-out fails at the first. The call
// after them, to another server, is answered at once. The time-out is the
// program's own: a second and a half of quiet beside it leaves room for
// the server behind the slow one, which on a machine loaded far past its
// cores took seconds of its own to answer.
TEST_F(NetworkShellTest, AServerThatKeepsAnsweringListsAndOneQuietForTheTimeoutDoesNot) {
  nettest::PythonServer slow(dir_.Path(), "slow", SlowServerScript(), {std::to_string(open_->Port()), "1.5"});
  nettest::PythonServer slower(dir_.Path(), "slower", SlowServerScript(), {std::to_string(open_->Port()), "12"});
  ASSERT_NE(slow.Port(), 0);
  ASSERT_NE(slower.Port(), 0);
  WarmUp();
  shell::SetNetworkTimeout(8000);
  std::vector<shell::NetworkEntry> entries;
  EXPECT_EQ(shell::ListNetworkFolder("smb://127.0.0.1:" + std::to_string(slow.Port()) + "/", entries), 0);
  std::vector<std::string> names;
  for (const shell::NetworkEntry& e : entries)
    if (e.kind == shell::NetworkEntry::Share) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"private", "public"}));
  EXPECT_EQ(shell::ListNetworkFolder("smb://127.0.0.1:" + std::to_string(slower.Port()) + "/", entries), ETIMEDOUT);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(open_->Server(), "public"), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "readme.txt");
}

TEST_F(NetworkShellTest, AServerThatNeverAnswersCostsTheTimeoutOnce) {
  const std::string noted = dir_ / "connections";
  nettest::PythonServer silent(dir_.Path(), "silent", nettest::kSilentScript, {noted});
  ASSERT_NE(silent.Port(), 0);
  WarmUp();
  shell::SetNetworkTimeout(1500);
  LoginPresenter login;
  forms::ScopedDialogPresenter scoped(&login);
  TShellBrowser b(nullptr);
  const std::string path = "\\\\127.0.0.1:" + std::to_string(silent.Port()) + "\\share\\clips";
  try {
    b.SetFolder(W(path));
    FAIL() << "no exception";
  } catch (const EShellBrowserError& e) {
    EXPECT_EQ(e.Message(), "The system cannot find the path specified.\r\n" + path);
  }
  // Neither connected once more to list the server nor tried again.
  EXPECT_EQ(nettest::ReadFile(noted), "connection\n");
  uint32_t error = 0;
  EXPECT_EQ(shell::ParseNetworkPath(path, error), nullptr);
  EXPECT_EQ(error, win::ERROR_BAD_NETPATH);
  EXPECT_EQ(login.asked, 0);
}

// A silent server holds a call, and its helper with it (the library
// takes one call at a time): another server lists at once on a helper of
// its own; the window's thread still reads and remembers logins at once
// (the login box offers the last user name); and a second call to the
// silent server, given up while it waited behind the first, never goes to
// it.
TEST_F(NetworkShellTest, ASilentServerHoldsNoOtherServerNorTheLoginsNorACallGivenUpBehindIt) {
  const std::string heldNoted = dir_ / "held";
  nettest::PythonServer held(dir_.Path(), "held", nettest::kSilentScript, {heldNoted});
  ASSERT_NE(held.Port(), 0);
  const std::string heldUrl = "smb://127.0.0.1:" + std::to_string(held.Port()) + "/";
  std::vector<shell::NetworkEntry> entries;
  std::atomic<bool> heldDone{false}, release{false}, givenUp{false};
  int heldError = 0, queuedError = 0;
  // Only giving it up ends the held call: the time-out is a minute.
  std::thread holder([&] {
    const shell::NetworkCallsGivenUpWhen wanted([&release] { return release.load(); });
    std::vector<shell::NetworkEntry> none;
    heldError = shell::ListNetworkFolder(heldUrl, none);
    heldDone = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (nettest::ReadFile(heldNoted).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(nettest::ReadFile(heldNoted), "connection\n");
  std::thread waiter([&] {
    const shell::NetworkCallsGivenUpWhen wanted([&givenUp] { return givenUp.load(); });
    std::vector<shell::NetworkEntry> none;
    queuedError = shell::ListNetworkFolder(heldUrl + "share", none);
  });

  EXPECT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(open_->Server(), "public"), entries), 0);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_FALSE(heldDone) << "the other server's listing waited for the silent one";
  shell::RememberNetworkCredentials(locked_->Server(), {locked_->User(), smbtest::SambaServer::Password(), ""});
  shell::NetworkCredentials remembered;
  EXPECT_TRUE(shell::RememberedNetworkCredentials(locked_->Server(), remembered));
  EXPECT_EQ(remembered.user, locked_->User());
  EXPECT_TRUE(shell::HasNetworkCredentials(locked_->Server()));
  EXPECT_FALSE(heldDone) << "the logins waited for the silent server";
  givenUp = true;
  waiter.join();
  EXPECT_FALSE(heldDone);
  release = true;
  holder.join();
  EXPECT_EQ(heldError, ECANCELED);
  EXPECT_EQ(queuedError, ECANCELED);
  EXPECT_EQ(nettest::ReadFile(heldNoted), "connection\n") << "the call given up went to its server";
  // The server that lets no guest in takes the login remembered meanwhile.
  ASSERT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(locked_->Server(), "private"), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "clips");
}

// The client library prints its log on standard output (a server that
// grants no credits makes it print even at its quietest): none of it may
// reach the answers, which travel on a socket of their own. The helper
// here logs all it can.
TEST_F(NetworkShellTest, TheLibrarysLogNeverReachesTheAnswers) {
  const ScopedEnv debug("VORIX_SMB_LIST_DEBUG", "10");
  // The helpers running now started without it.
  shell::SetNetworkHelper(VORIX_TEST_SMB_HELPER);
  std::vector<shell::NetworkEntry> entries;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(open_->Server(), "public"), entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "readme.txt");
    bool isFolder = false;
    EXPECT_EQ(shell::StatNetworkObject(shell::NetworkUrl(open_->Server(), "public"), isFolder), 0);
    EXPECT_TRUE(isFolder);
  }
  // It did print: run by hand with its output and error output kept, the
  // helper logs there and answers on its socket alone.
  int ends[2], out[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(ends[1], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execl(VORIX_TEST_SMB_HELPER, "vorix-smb-list", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  close(out[1]);
  shell::smblist::Request request;
  request.url = shell::NetworkUrl(open_->Server(), "public");
  request.server = open_->Server();
  request.timeoutMs = 60000;
  const std::vector<uint8_t> bytes = shell::smblist::EncodeRequest(request);
  ASSERT_EQ(write(ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::vector<uint8_t> answer;
  uint8_t word[4];
  // Progress first, then the answer.
  for (;;) {
    ASSERT_EQ(recv(ends[0], word, 4, MSG_WAITALL), 4);
    if (shell::smblist::MessageLength(word) != 0) break;
  }
  answer.resize(shell::smblist::MessageLength(word));
  ASSERT_EQ(recv(ends[0], answer.data(), answer.size(), MSG_WAITALL), static_cast<ssize_t>(answer.size()));
  shell::smblist::Answer decoded;
  ASSERT_TRUE(shell::smblist::DecodeAnswer(answer.data(), answer.size(), decoded));
  ASSERT_EQ(decoded.entries.size(), 1u);
  EXPECT_EQ(decoded.entries[0].name, "readme.txt");
  close(ends[0]);
  std::string log;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) log.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_GT(log.size(), 1000u) << "the library printed nothing";
}

// A helper that ended between calls (killed, out of memory) is found
// before the next call, which goes to a fresh one rather than fail.
TEST_F(NetworkShellTest, AHelperThatEndedWhileIdleIsReplacedBeforeTheNextCall) {
  std::vector<shell::NetworkEntry> entries;
  WarmUp();
  const std::vector<pid_t> helpers = Helpers();
  ASSERT_FALSE(helpers.empty());
  for (const pid_t pid : helpers) {
    kill(pid, SIGKILL);
    // Ended, every thread of it, not yet reaped.
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((nettest::ReadFile(proc + "/stat").find(") Z ") == std::string::npos ||
            std::distance(std::filesystem::directory_iterator(proc + "/task"), {}) > 1) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(shell::ListNetworkFolder(shell::NetworkUrl(open_->Server(), "public"), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "readme.txt");
}

// A box the picker opens that the case did not answer: closed at once and
// kept for the case's end, so that an unlooked-for failure fails the case
// instead of waiting for a click no one gives.
class UnaskedPresenter : public forms::TDialogPresenter {
public:
  int ShowDialog(forms::TCustomForm* dialog) override {
    const auto* message = dynamic_cast<forms::TLabel*>(dialog->FindComponent("Message"));
    shown.push_back(message ? message->Caption() : dialog->Caption());
    return forms::mrCancel;
  }
  std::vector<std::string> shown;
};

class NetworkPickerTest : public NetworkShellTest, public uctest::PickerDriver {
protected:
  void SetUp() override {
    NetworkShellTest::SetUp();
    presenter_ = std::make_unique<forms::ScopedDialogPresenter>(&unasked_);
  }
  void TearDown() override {
    presenter_.reset();
    for (const std::string& box : unasked_.shown) ADD_FAILURE() << "a box no one looked for: " << box;
    NetworkShellTest::TearDown();
  }

  // Selects a network object by its UNC name, as the tree lists it.
  static void Select(win::HWND dialog, const std::string& unc) {
    IDListPtr list(PathToIDList(nullptr, W(unc)));
    ASSERT_TRUE(list) << unc;
    win::SendMessageW(dialog, win::BFFM_SETSELECTIONW, 0, reinterpret_cast<win::LPARAM>(list.get()));
  }
  // Picks the object and answers what Execute gave.
  std::pair<bool, std::string> Choose(const std::string& unc, TShBrowseFlags options = {bfNewDialogStyle}) {
    TShBrowseForFolder picker(nullptr);
    picker.SetOptions(options);
    OnFirstChange(picker, [&] {
      Select(picker.DialogWindow(), unc);
      okEnabled_ = OkEnabled(picker.DialogWindow());
      if (okEnabled_)
        ClickOk(picker.DialogWindow());
      else
        win::InjectKeyPress(win::VK_ESCAPE);
    });
    const bool chosen = picker.Execute();
    return {chosen, U(picker.Path())};
  }

  // The node's child of that text, else null.
  static forms::TTreeNode* Child(forms::TTreeNode* node, const std::string& text) {
    for (forms::TTreeNode* c = node ? node->GetFirstChild() : nullptr; c; c = c->getNextSibling())
      if (c->Text() == text) return c;
    return nullptr;
  }
  static std::vector<std::string> Children(forms::TTreeNode* node) {
    std::vector<std::string> out;
    for (forms::TTreeNode* c = node ? node->GetFirstChild() : nullptr; c; c = c->getNextSibling())
      out.push_back(c->Text());
    return out;
  }
  // A node of the network lists on a worker, "Listing..." below it meanwhile.
  static bool Listing(forms::TTreeNode* node) {
    for (forms::TTreeNode* c = node ? node->GetFirstChild() : nullptr; c; c = c->getNextSibling())
      if (!c->Data()) return true;
    return false;
  }
  // The picker's own messages handled until `done`, within a deadline far
  // past any listing here.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      forms::Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static void OpenAndWait(forms::TTreeNode* node) {
    if (!node) return;
    node->Expand(false);
    EXPECT_TRUE(PumpUntil([node] { return !Listing(node); })) << node->Text() << " still listing";
  }
  // The Network node of the picker's tree, opened and listed.
  static forms::TTreeNode* OpenNetwork(win::HWND dialog) {
    forms::TTreeNode* net = Child(Tree(dialog)->Items()->GetFirstNode(), "Network");
    EXPECT_NE(net, nullptr);
    OpenAndWait(net);
    return net;
  }

  bool okEnabled_ = false;
  UnaskedPresenter unasked_;
  std::unique_ptr<forms::ScopedDialogPresenter> presenter_;
};

TEST_F(NetworkPickerTest, TheTreeListsTheNetworkAndAServersShares) {
  Bookmark("smb://" + open_->Server() + "/");
  TShBrowseForFolder picker(nullptr);
  std::vector<std::string> desktop, network, shares;
  OnFirstChange(picker, [&] {
    desktop = Children(Tree(picker.DialogWindow())->Items()->GetFirstNode());
    // Looked at only when there, so the picker is closed below either way.
    forms::TTreeNode* net = OpenNetwork(picker.DialogWindow());
    network = Children(net);
    forms::TTreeNode* server = Child(net, open_->Server());
    OpenAndWait(server);
    shares = Children(server);
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(desktop, (std::vector<std::string>{"My Computer", "Network"}));
  EXPECT_NE(std::find(network.begin(), network.end(), open_->Server()), network.end());
  EXPECT_EQ(shares, (std::vector<std::string>{"private", "public"}));
}

// Bookmarks of shares of one name on two servers, and a labelled one: in
// the network each stands by its label, else as "share on server", and the
// same shares under their server keep their plain names. Both bookmarks
// showed as "public", one beside the other.
TEST_F(NetworkPickerTest, BookmarkedSharesOfOneNameAreToldApartByLabelOrServer) {
  Bookmark("smb://" + open_->Server() + "/public");
  Bookmark("smb://" + locked_->Server() + "/public");
  Bookmark("smb://" + open_->Server() + "/private Takes from the studio");
  const std::string openPublic = "public on " + open_->Server(), lockedPublic = "public on " + locked_->Server();
  const std::vector<std::string> bookmarks{openPublic, lockedPublic, "Takes from the studio"};
  TShBrowseForFolder picker(nullptr);
  std::vector<std::string> network, shares;
  OnFirstChange(picker, [&] {
    forms::TTreeNode* net = OpenNetwork(picker.DialogWindow());
    network = Children(net);
    forms::TTreeNode* server = Child(net, open_->Server());
    OpenAndWait(server);
    shares = Children(server);
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  for (const std::string& name : bookmarks)
    EXPECT_EQ(std::count(network.begin(), network.end(), name), 1) << name << " in the picker's network";
  EXPECT_EQ(std::count(network.begin(), network.end(), "public"), 0);
  EXPECT_EQ(shares, (std::vector<std::string>{"private", "public"}));
  // The shell browser names them alike, and finds a bookmark by that name.
  TShellBrowser b(nullptr);
  b.SetSpecialFolder(SF_NETWORK);
  std::vector<std::string> shown;
  for (const auto& [display, name] : Walk(b)) shown.push_back(display);
  for (const std::string& name : bookmarks)
    EXPECT_EQ(std::count(shown.begin(), shown.end(), name), 1) << name << " in the shell browser";
  b.SetObjectName(W(lockedPublic));
  EXPECT_EQ(shell::NetworkServerOf(b.AbsoluteObjectIDList()), locked_->Server());
}

// A share that turns the guest away, opened in the picker's tree, asks for
// the login as opening it anywhere else does, and then lists its folders;
// a login cancelled leaves it to be opened again. It listed nothing, with
// no word why and no way to log in.
TEST_F(NetworkPickerTest, AShareThatWantsALoginAsksForItWhenOpenedInTheTree) {
  Bookmark("smb://" + open_->Server() + "/");
  LoginPresenter login;
  login.answer = forms::mrCancel;
  forms::ScopedDialogPresenter scoped(&login);
  TShBrowseForFolder picker(nullptr);
  std::vector<std::string> cancelled, listed;
  bool openable = false;
  OnFirstChange(picker, [&] {
    forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), open_->Server());
    EXPECT_NE(server, nullptr);
    OpenAndWait(server);
    forms::TTreeNode* share = Child(server, "private");
    EXPECT_NE(share, nullptr);
    if (share) {
      OpenAndWait(share);
      cancelled = Children(share);
      openable = share->HasChildren();
      share->Collapse(false);
      // A wrong password first: the box comes again and says why.
      login.answer = forms::mrOk;
      login.answerUser = open_->User();
      login.nextPasswords = {"not the password"};
      login.answerPassword = smbtest::SambaServer::Password();
      OpenAndWait(share);
      listed = Children(share);
    }
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(login.asked, 3);
  const std::string asks = "The server \\\\" + open_->Server() + " asks for a user name and password.";
  EXPECT_EQ(login.prompts, (std::vector<std::string>{asks, asks,
                                                     "The server \\\\" + open_->Server() +
                                                         " did not accept that user name and password. "
                                                         "Type them again."}));
  EXPECT_EQ(login.offeredUser, open_->User());
  // A cancelled login is the user's own doing: nothing more is said.
  EXPECT_TRUE(login.told.empty());
  EXPECT_TRUE(cancelled.empty());
  EXPECT_TRUE(openable) << "a login cancelled leaves the share to be opened again";
  EXPECT_EQ(listed, (std::vector<std::string>{"clips"}));
  // The login that got in through the tree is the server's now.
  TShellBrowser b(nullptr);
  b.SetFolder(W(Unc(*open_, "\\private\\clips")));
  EXPECT_EQ(login.asked, 3);
  EXPECT_EQ(Walk(b), (Objects{{"one.avi", "one.avi"}}));
}

TEST_F(NetworkPickerTest, AChosenServerOrShareIsNamedAndAMountedShareIsItsFolder) {
  // A server: its network name.
  EXPECT_EQ(Choose(Unc(*open_)), std::make_pair(true, Unc(*open_)));
  EXPECT_EQ(LastBrowsedPath(), u"");
  // A share not mounted here: its UNC name.
  EXPECT_EQ(Choose(Unc(*open_, "\\public")), std::make_pair(true, Unc(*open_, "\\public")));
  // With file-system folders only, neither can be chosen.
  EXPECT_EQ(Choose(Unc(*open_), {bfNewDialogStyle, bfFileSystemOnly}).first, false);
  EXPECT_FALSE(okEnabled_);
  // A mounted share is its mount folder, which file-system folders allow.
  const std::string mount = UserMount(*open_, "public");
  EXPECT_EQ(Choose(Unc(*open_, "\\public"), {bfNewDialogStyle, bfFileSystemOnly}), std::make_pair(true, mount));
  // The network itself names no folder.
  TShBrowseForFolder picker(nullptr);
  picker.SetPath(u"/");
  OnFirstChange(picker, [&] {
    IDListPtr network(SpecialFolderIDList(SF_NETWORK));
    win::SendMessageW(picker.DialogWindow(), win::BFFM_SETSELECTIONW, 0, reinterpret_cast<win::LPARAM>(network.get()));
    ClickOk(picker.DialogWindow());
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_EQ(picker.Path(), u"/");
}

// A server on a slow network: each of its answers comes a second late, and
// a listing takes several. The picker lists it on a worker: the window
// answers keys while "Listing..." stands below the server, and the shares
// come when the listing ends. It listed on its own thread and answered
// nothing until the server was done.
TEST_F(NetworkPickerTest, TheTreeAnswersKeysWhileASlowServerLists) {
  std::ifstream script(std::string(VORIX_SOURCE_DIR) + "/tests/support/slow_server.py");
  nettest::PythonServer slow(dir_.Path(), "slow", std::string(std::istreambuf_iterator<char>(script), {}),
                             {std::to_string(open_->Port()), "1"});
  ASSERT_NE(slow.Port(), 0);
  const std::string name = "127.0.0.1:" + std::to_string(slow.Port());
  Bookmark("smb://" + name + "/");
  // A listing here takes about ten answers: the whole of it may take that
  // long, and far more on a loaded machine.
  shell::SetNetworkTimeout(60000);
  TShBrowseForFolder picker(nullptr);
  bool listingAfterOpen = false, listingAfterKey = false;
  std::string selectedByKey;
  std::vector<std::string> shares;
  OnFirstChange(picker, [&] {
    forms::TTreeView* tree = Tree(picker.DialogWindow());
    forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), name);
    ASSERT_NE(server, nullptr);
    tree->SetSelected(server);
    server->Expand(false);
    listingAfterOpen = Listing(server);
    // A key moves the selection onto "Listing..." while the server is slow.
    win::InjectKeyPress(win::VK_DOWN);
    EXPECT_TRUE(PumpUntil([&] { return tree->Selected() != server; }));
    selectedByKey = tree->Selected()->Text();
    listingAfterKey = Listing(server);
    EXPECT_FALSE(OkEnabled(picker.DialogWindow())) << "a line that names no folder";
    EXPECT_TRUE(PumpUntil([&] { return !Listing(server); }));
    shares = Children(server);
    // The selection on the line that went is the server's again.
    EXPECT_EQ(tree->Selected(), server);
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  EXPECT_TRUE(listingAfterOpen);
  EXPECT_TRUE(listingAfterKey);
  EXPECT_EQ(selectedByKey, "Listing...");
  EXPECT_EQ(shares, (std::vector<std::string>{"private", "public"}));
}

// A server that takes the connection and never answers: Escape closes the
// picker at once, its listing given up (the worker ends on its own within
// the network timeout and drops what it found); left open, the server is
// said not to have answered and stays to be tried again, not shown empty.
TEST_F(NetworkPickerTest, ASilentServerIsToldAndEscapeGivesItsListingUp) {
  nettest::PythonServer silent(dir_.Path(), "silent", nettest::kSilentScript, {});
  ASSERT_NE(silent.Port(), 0);
  const std::string name = "127.0.0.1:" + std::to_string(silent.Port());
  Bookmark("smb://" + name + "/");
  LoginPresenter login;
  forms::ScopedDialogPresenter scoped(&login);
  {
    // Far past what closing takes: a picker that waited for the server
    // would close only at the timeout.
    shell::SetNetworkTimeout(60000);
    TShBrowseForFolder picker(nullptr);
    bool listing = false;
    std::chrono::steady_clock::time_point escaped;
    OnFirstChange(picker, [&] {
      forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), name);
      ASSERT_NE(server, nullptr);
      server->Expand(false);
      listing = Listing(server);
      escaped = std::chrono::steady_clock::now();
      win::InjectKeyPress(win::VK_ESCAPE);
    });
    EXPECT_FALSE(picker.Execute());
    EXPECT_TRUE(listing);
    EXPECT_LT(std::chrono::steady_clock::now() - escaped, std::chrono::seconds(30)) << "the picker waited";
  }
  // Past the while the picker waits for a listing before it shows
  // "Listing..." in its place.
  shell::SetNetworkTimeout(3000);
  // The given-up listing ends with no window left to tell.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shell::BrowseListingsUnderWay() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  forms::Application->ProcessMessages();
  EXPECT_TRUE(login.told.empty());

  TShBrowseForFolder picker(nullptr);
  bool openable = false;
  std::vector<std::string> below;
  OnFirstChange(picker, [&] {
    forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), name);
    ASSERT_NE(server, nullptr);
    OpenAndWait(server);
    below = Children(server);
    openable = server->HasChildren();
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  ASSERT_EQ(login.told.size(), 1u);
  EXPECT_EQ(login.told[0], "\\\\" + name + " could not be opened.\n\nThe server did not answer.");
  EXPECT_TRUE(below.empty());
  EXPECT_TRUE(openable);
  EXPECT_EQ(login.asked, 0);
}

// A silent server and its bookmarked share opened one after the other,
// and the picker closed: the share's listing, waiting behind the server's
// (a server's calls go one at a time), is given up with the picker and
// never connects, so a picker opened again waits for no more than the
// call already under way.
TEST_F(NetworkPickerTest, AListingWaitingBehindAnotherIsGivenUpWithThePicker) {
  const std::string noted = dir_ / "first";
  nettest::PythonServer first(dir_.Path(), "first", nettest::kSilentScript, {noted});
  ASSERT_NE(first.Port(), 0);
  const std::string firstName = "127.0.0.1:" + std::to_string(first.Port());
  Bookmark("smb://" + firstName + "/");
  Bookmark("smb://" + firstName + "/share");
  WarmUp();
  shell::SetNetworkTimeout(3000);
  LoginPresenter login;
  forms::ScopedDialogPresenter scoped(&login);
  {
    TShBrowseForFolder picker(nullptr);
    OnFirstChange(picker, [&] {
      forms::TTreeNode* net = OpenNetwork(picker.DialogWindow());
      forms::TTreeNode* one = Child(net, firstName);
      forms::TTreeNode* two = Child(net, "share on " + firstName);
      ASSERT_NE(one, nullptr);
      ASSERT_NE(two, nullptr);
      one->Expand(false);
      EXPECT_TRUE(PumpUntil([&] { return !nettest::ReadFile(noted).empty(); }));
      two->Expand(false);
      EXPECT_TRUE(Listing(one) && Listing(two));
      win::InjectKeyPress(win::VK_ESCAPE);
    });
    EXPECT_FALSE(picker.Execute());
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shell::BrowseListingsUnderWay() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shell::BrowseListingsUnderWay(), 0);
  EXPECT_EQ(nettest::ReadFile(noted), "connection\n") << "the listing given up went to its server";
  forms::Application->ProcessMessages();
  EXPECT_TRUE(login.told.empty());
}

// A share's folder of twenty files opened in a picker that shows files:
// the listing tells which are folders, and none is asked of the server
// once more (a call per file, each up to the timeout on a slow server).
TEST_F(NetworkPickerTest, AShareFolderIsListedWithoutAskingAfterEachFile) {
  const std::string folder = open_->ShareFolder("public") + "/twenty";
  std::filesystem::create_directories(folder + "/sub");
  for (int i = 0; i < 20; ++i) std::ofstream(folder + "/file" + std::to_string(i) + ".avi") << "x";
  std::ifstream script(std::string(VORIX_SOURCE_DIR) + "/tests/support/slow_server.py");
  const std::string log = dir_ / "answers.log";
  nettest::PythonServer counted(dir_.Path(), "counted", std::string(std::istreambuf_iterator<char>(script), {}),
                                {std::to_string(open_->Port()), "0.001", log});
  ASSERT_NE(counted.Port(), 0);
  const std::string name = "127.0.0.1:" + std::to_string(counted.Port());
  Bookmark("smb://" + name + "/public");
  TShBrowseForFolder picker(nullptr);
  picker.SetOptions({bfNewDialogStyle, bfBrowseIncludeFiles});
  std::vector<std::string> below;
  bool subOpenable = false, fileOpenable = true;
  size_t answers = 0;
  OnFirstChange(picker, [&] {
    forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), name);
    OpenAndWait(server);
    forms::TTreeNode* share = Child(server, "public");
    OpenAndWait(share);
    forms::TTreeNode* twenty = Child(share, "twenty");
    const std::string before = nettest::ReadFile(log);
    OpenAndWait(twenty);
    const std::string after = nettest::ReadFile(log);
    answers = static_cast<size_t>(std::count(after.begin() + static_cast<long>(before.size()), after.end(), '\n')) / 2;
    below = Children(twenty);
    if (forms::TTreeNode* sub = Child(twenty, "sub")) subOpenable = sub->HasChildren();
    if (forms::TTreeNode* file = Child(twenty, "file7.avi")) fileOpenable = file->HasChildren();
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(below.size(), 21u);
  EXPECT_TRUE(subOpenable);
  EXPECT_FALSE(fileOpenable);
  // Opening the folder and reading it takes a handful of answers; a stat
  // of each file would take at least one more each.
  EXPECT_LT(answers, 20u);
}

// A server of 1,500 shares, some named with control characters, some of
// 80 characters: its listing reads the mount table a few times, not once
// per share and twice per pair of shares compared, which held the window
// for seconds and Escape with it.
TEST_F(NetworkPickerTest, AServerOfManySharesIsListedReadingTheMountTableOnce) {
  std::vector<std::string> names;
  const char controls[] = {'\x01', '\x07', '\t', '\x1b', '\x1f'};
  for (int i = 0; i < 1500; ++i) {
    std::string name = "share" + std::to_string(i);
    if (i % 10 == 3) name.insert(2, 1, controls[(i / 10) % sizeof controls]);
    if (i % 10 == 7) name += std::string(80 - name.size(), 'n');
    names.push_back(name);
  }
  smbtest::SambaServer many(smbtest::SambaServer::Open, names);
  ASSERT_TRUE(many.Running()) << many.Log();
  ASSERT_TRUE(many.AwaitShareListing()) << many.Log();
  Bookmark("smb://" + many.Server() + "/");
  UserMount(*open_, "public");
  // The share list of so many takes a while on a loaded machine: far past
  // it, a listing still fails rather than waits (told, and answered here).
  shell::SetNetworkTimeout(60000);
  LoginPresenter told;
  forms::ScopedDialogPresenter scoped(&told);
  TShBrowseForFolder picker(nullptr);
  std::vector<std::string> shares;
  uint64_t reads = 0;
  std::chrono::steady_clock::time_point escaped;
  OnFirstChange(picker, [&] {
    forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), many.Server());
    EXPECT_NE(server, nullptr);
    const uint64_t before = shell::NetworkMountTableReads();
    OpenAndWait(server);
    reads = shell::NetworkMountTableReads() - before;
    shares = Children(server);
    escaped = std::chrono::steady_clock::now();
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  const auto answered = std::chrono::steady_clock::now() - escaped;
  EXPECT_TRUE(told.told.empty());
  EXPECT_EQ(shares.size(), names.size() + 2);
  for (const std::string& name : {names[3], names[7], names[13]})
    EXPECT_NE(std::find(shares.begin(), shares.end(), name), shares.end()) << name;
  // The worker's listing once, the window's taking it once, and a
  // selection or two.
  EXPECT_LE(reads, 4u);
  EXPECT_LT(answered, std::chrono::seconds(5));
}

// A server on a slow network opened and given up with Escape: in the
// picker opened again, Network shows the servers known without the
// network (bookmarked, of shares mounted here) the moment it opens, even
// while other calls hold every helper there is, and another server lists
// at once:
// the helper that served the slow one was ended with its listing, which
// left every other listing waiting until the slow server's last answer.
TEST_F(NetworkPickerTest, ASlowServerGivenUpHoldsNoOtherListing) {
  std::ifstream script(std::string(VORIX_SOURCE_DIR) + "/tests/support/slow_server.py");
  const std::string slowLog = dir_ / "slow.log", heldNoted = dir_ / "held";
  nettest::PythonServer slow(dir_.Path(), "slow", std::string(std::istreambuf_iterator<char>(script), {}),
                             {std::to_string(open_->Port()), "5", slowLog});
  ASSERT_NE(slow.Port(), 0);
  std::vector<std::unique_ptr<nettest::PythonServer>> silent;
  for (size_t i = 0; i < shell::kNetworkHelpersAtMost; ++i) {
    silent.push_back(std::make_unique<nettest::PythonServer>(
        dir_.Path(), "silent" + std::to_string(i), nettest::kSilentScript, std::vector<std::string>{heldNoted}));
    ASSERT_NE(silent.back()->Port(), 0);
  }
  const std::string slowName = "127.0.0.1:" + std::to_string(slow.Port());
  Bookmark("smb://" + slowName + "/");
  Bookmark("smb://" + open_->Server() + "/");
  UserMount(*locked_, "public");
  // Only giving a call up ends it here: the slow server's listing, of
  // about ten answers held five seconds each, would take a minute.
  shell::SetNetworkTimeout(120000);
  {
    TShBrowseForFolder picker(nullptr);
    OnFirstChange(picker, [&] {
      forms::TTreeNode* server = Child(OpenNetwork(picker.DialogWindow()), slowName);
      EXPECT_NE(server, nullptr);
      if (server) server->Expand(false);
      EXPECT_TRUE(PumpUntil([&] { return !nettest::ReadFile(slowLog).empty(); }));
      win::InjectKeyPress(win::VK_ESCAPE);
    });
    EXPECT_FALSE(picker.Execute());
  }
  const auto givenUp = std::chrono::steady_clock::now();
  // Other calls hold every helper while the picker opens again.
  std::atomic<bool> releaseHolder{false};
  std::vector<std::thread> holders;
  for (const auto& server : silent)
    holders.emplace_back([&releaseHolder, port = server->Port()] {
      const shell::NetworkCallsGivenUpWhen wanted([&releaseHolder] { return releaseHolder.load(); });
      std::vector<shell::NetworkEntry> none;
      shell::ListNetworkFolder("smb://127.0.0.1:" + std::to_string(port) + "/", none);
    });
  EXPECT_TRUE(PumpUntil([&] {
    const std::string noted = nettest::ReadFile(heldNoted);
    return static_cast<size_t>(std::count(noted.begin(), noted.end(), '\n')) == silent.size();
  }));
  std::vector<std::string> known, shares;
  bool browsing = false;
  std::chrono::steady_clock::duration listed{};
  TShBrowseForFolder picker(nullptr);
  OnFirstChange(picker, [&] {
    forms::TTreeNode* net = Child(Tree(picker.DialogWindow())->Items()->GetFirstNode(), "Network");
    EXPECT_NE(net, nullptr);
    if (!net) return win::InjectKeyPress(win::VK_ESCAPE);
    net->Expand(false);
    known = Children(net);
    browsing = Listing(net);
    releaseHolder = true;
    OpenAndWait(net);
    forms::TTreeNode* server = Child(net, open_->Server());
    OpenAndWait(server);
    listed = std::chrono::steady_clock::now() - givenUp;
    shares = Children(server);
    win::InjectKeyPress(win::VK_ESCAPE);
  });
  EXPECT_FALSE(picker.Execute());
  for (std::thread& holder : holders) holder.join();
  for (const std::string& name : {slowName, open_->Server(), locked_->Server()})
    EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name << " not shown at once";
  EXPECT_TRUE(browsing) << "the browse master's listing waits behind the calls under way";
  // Keys typed ahead (Network opened, then Right) step onto a known server,
  // not onto the line that says the listing goes on.
  EXPECT_TRUE(!known.empty() && known.front() != "Listing..." && known.back() == "Listing...")
      << (known.empty() ? std::string("nothing shown") : known.front() + " first");
  EXPECT_EQ(shares, (std::vector<std::string>{"private", "public"}));
  EXPECT_LT(listed, std::chrono::seconds(30)) << "the slow server's listing held the next one";
}

}  // namespace networkshelltest
