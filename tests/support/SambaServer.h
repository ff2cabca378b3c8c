#pragma once
// A real SMB server on loopback for the network tests: Debian's smbd with a
// configuration, state and shares of its own in a fresh folder, on a free
// port of 127.0.0.1 (no NetBIOS, no browsing). Its one account logs in as
// "vorixuser" (password "secret"), a name the server maps to the user
// running the test, so that a login box offering the running account's
// name is told apart from one offering the login tried. It runs as that
// user, root or not, in a process group of its own that Stop() ends by its
// process id; a test process that dies ends it too (smbd leaves when its
// input does).
//
// Shares: "public" (guests may read and write) and "private" (only the
// account); a locked server lets no guest or anonymous caller in at all,
// not even to list its shares, and has "closed" too, which no login opens. More shares, of
// the names given, show the public one's folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace smbtest {

inline constexpr const char* kSmbd = "/usr/sbin/smbd";
inline constexpr const char* kPdbedit = "/usr/bin/pdbedit";
inline constexpr const char* kSmbclient = "/usr/bin/smbclient";

// libsmbclient reads $HOME/.smb/smb.conf in place of the machine's: this one
// keeps the client off NetBIOS, whose name queries and browsing go out as
// broadcasts on every interface, so a test's network stays on loopback.
inline void WriteLoopbackClientConfiguration(const std::string& home) {
  std::filesystem::create_directories(home + "/.smb");
  std::ofstream(home + "/.smb/smb.conf") << "[global]\n  disable netbios = yes\n  name resolve order = host\n";
}

class SambaServer {
public:
  enum Kind { Open, Locked };

  static bool Installed() {
    return access(kSmbd, X_OK) == 0 && access(kPdbedit, X_OK) == 0 && access(kSmbclient, X_OK) == 0;
  }

  explicit SambaServer(Kind kind = Open, std::vector<std::string> moreShares = {})
      : kind_(kind), moreShares_(std::move(moreShares)) {
    if (const passwd* p = getpwuid(getuid())) account_ = p->pw_name;
    for (const char* d : {"private", "lock", "state", "cache", "pid", "log", "shares", "shares/public",
                          "shares/private", "shares/private/clips"})
      std::filesystem::create_directories(dir_ / d);
    std::ofstream(dir_ / "shares/private/clips/one.avi") << "x";
    std::ofstream(dir_ / "shares/public/readme.txt") << "x";
    // A port taken between the probe and smbd's bind makes smbd leave at
    // once: take another.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
      port_ = FreePort();
      WriteConfiguration();
      if (attempt == 0 && !AddAccount()) return;
      Start();
    }
  }
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;
  ~SambaServer() { Stop(); }

  void Stop() {
    if (pid_ <= 0) return;
    // The RPC helpers smbd starts on demand make a session of their own;
    // their pid file (in this server's folder) names its leader.
    const pid_t helpers = HelperGroup();
    if (helpers > 0) kill(-helpers, SIGKILL);
    // smbd forks a child per client: the whole group.
    kill(-pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    pid_ = -1;
    close(input_);
    input_ = -1;
  }

  bool Running() const { return pid_ > 0; }

  // Waits until the server lists its shares, at most `seconds`. That
  // listing is answered by RPC helpers this Samba starts on demand, and
  // smbd waits for their start only so long: on a machine loaded far past
  // its cores (a build and a disk writer beside busy loops) it gave up, and
  // the listing came back empty. Once up, the helpers stay for a minute
  // after their last call, so a case that lists the shares right after
  // this finds them. The server's own client, as the account, so that no
  // login the program remembers is touched.
  bool AwaitShareListing(int seconds = 180) const {
    const std::string home = dir_ / "client";
    WriteLoopbackClientConfiguration(home);
    const std::string command = "HOME='" + home + "' " + kSmbclient + " -L 127.0.0.1 -p " + std::to_string(port_) +
                                " -t 120 -U '" + user_ + "%" + Password() + "' 2>/dev/null";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Running() && std::chrono::steady_clock::now() < until) {
      std::string out;
      if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
        pclose(p);
      }
      if (out.find("private ") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  int Port() const { return port_; }
  // The server as the network names it: "127.0.0.1:port".
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  // The name the account logs in with.
  const std::string& User() const { return user_; }
  static std::string Password() { return "secret"; }
  std::string ShareFolder(const std::string& share) const { return dir_ / ("shares/" + share); }
  std::string Log() const {
    std::ifstream in(dir_ / "log/smbd.out");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
  }

  static bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

  std::string Conf() const { return dir_ / "smb.conf"; }

  // The leader of the RPC helpers' group, when its pid file names a live
  // process started with this server's configuration.
  pid_t HelperGroup() const {
    std::ifstream in(dir_ / "pid/samba-dcerpcd.pid");
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return -1;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    return text.find(Conf()) != std::string::npos ? static_cast<pid_t>(pid) : -1;
  }

  void WriteConfiguration() const {
    const std::string d = dir_.Path();
    std::ofstream out(Conf());
    out << "[global]\n"
        << "  workgroup = VORIXTEST\n  netbios name = VORIXTEST\n  server role = standalone server\n"
        << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n  smb ports = " << port_ << "\n"
        << "  disable netbios = yes\n  server min protocol = SMB2_02\n"
        << "  private dir = " << d << "/private\n  lock directory = " << d << "/lock\n"
        << "  state directory = " << d << "/state\n  cache directory = " << d << "/cache\n"
        << "  pid directory = " << d << "/pid\n  ncalrpc dir = " << d << "/lock/ncalrpc\n"
        << "  log file = " << d << "/log/smbd.log\n  log level = 1\n"
        << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
        << "  guest account = " << account_ << "\n"
        << "  username map = " << d << "/users.map\n"
        << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
    if (kind_ == Locked)
      out << "  map to guest = Never\n  restrict anonymous = 2\n";
    else
      out << "  map to guest = Bad User\n"
          << "[public]\n  path = " << d << "/shares/public\n  guest ok = yes\n  read only = no\n";
    out << "[private]\n  path = " << d << "/shares/private\n  valid users = " << account_ << "\n  guest ok = no\n";
    if (kind_ == Locked)
      out << "[closed]\n  path = " << d << "/shares/private\n  valid users = nobody-logs-in-here\n  guest ok = no\n";
    for (const std::string& share : moreShares_)
      out << "[" << share << "]\n  path = " << d << "/shares/public\n  guest ok = yes\n";
    std::ofstream(dir_ / "users.map") << account_ << " = " << user_ << "\n";
  }

  bool AddAccount() const {
    const std::string command = std::string("printf '%s\\n%s\\n' ") + Password() + " " + Password() + " | " + kPdbedit +
                                " -s '" + Conf() + "' -a -u '" + account_ + "' -t >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  void Start() {
    const std::string out = dir_ / "log/smbd.out";
    // smbd in the foreground leaves when its input ends: this process
    // holds the pipe, so a test that crashes takes its server along.
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> args{kSmbd, "-s", Conf(), "--foreground", "--no-process-group", "--debug-stdout"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kSmbd, &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    if (pid <= 0) {
      close(input[1]);
      return;
    }
    pid_ = pid;
    input_ = input[1];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Accepts(port_)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
        pid_ = -1;
        close(input_);
        input_ = -1;
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Kind kind_;
  std::vector<std::string> moreShares_;
  testsupport::TempFolder dir_{"vorix-smbd"};
  // The user running the test, and the name its account logs in with.
  std::string account_;
  std::string user_ = "vorixuser";
  int port_ = 0;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace smbtest
