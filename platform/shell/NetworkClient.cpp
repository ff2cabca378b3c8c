#include "platform/shell/NetworkClient.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/shell/smb/NetworkPipe.h"

#ifndef VORIX_SMB_HELPER_INSTALLED
#define VORIX_SMB_HELPER_INSTALLED "/usr/local/libexec/vorix/vorix-smb-list"
#endif

extern char** environ;

namespace shell {

namespace {

constexpr const char kHelperName[] = "vorix-smb-list";

// The lock and the state below live for the whole process, never
// destroyed: a listing given up by its window may still be on a worker
// while the process ends.
std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}

// Everything below is reached only under Lock().
int g_timeout = 8000;
std::string& HelperSet() {
  static auto* path = new std::string;
  return *path;
}

// The helper process and the socket to it.
struct Helper {
  pid_t pid = -1;
  int socket = -1;
};
Helper g_helper;

// The remembered logins have a lock of their own, never held across a call
// to a server: the window's thread reads and remembers them (the login box
// offers the user name last remembered) while a worker waits for a slow or
// silent server under Lock(). Taken after Lock() where both are held.
std::mutex& CredentialsLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Reached only under CredentialsLock().
std::map<std::string, NetworkCredentials>& Credentials() {
  static auto* all = new std::map<std::string, NetworkCredentials>;
  return *all;
}

// A login remembered since the last call: the connections the helper keeps
// (a guest's among them) are dropped before the next call, which the
// helper is told, rather than by the one who remembered it, who would wait.
std::atomic<bool> g_loginsChanged{false};

// The calls of this thread are no longer wanted once this answers true.
thread_local const std::function<bool()>* t_givenUp = nullptr;

bool CallGivenUp() { return t_givenUp && *t_givenUp && (*t_givenUp)(); }

std::string ServerKey(std::string server) {
  std::transform(server.begin(), server.end(), server.begin(), [](unsigned char c) { return std::tolower(c); });
  return server;
}

std::string ServerOfUrl(const std::string& url) {
  std::string server = url.compare(0, 6, "smb://") == 0 ? url.substr(6) : url;
  server = server.substr(0, server.find('/'));
  if (const size_t at = server.rfind('@'); at != std::string::npos) server.erase(0, at + 1);
  return server;
}

std::string ProgramFolder() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  const std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string HelperPath() {
  if (!HelperSet().empty()) return HelperSet();
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "/" + kHelperName, folder + "/../libexec/vorix/" + kHelperName})
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  return VORIX_SMB_HELPER_INSTALLED;
}

// Ends the helper: it may be in the middle of a call nobody waits for.
void StopHelper() {
  if (g_helper.pid <= 0) return;
  close(g_helper.socket);
  kill(g_helper.pid, SIGKILL);
  int status = 0;
  while (waitpid(g_helper.pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_helper = Helper{};
}

bool StartHelper() {
  if (g_helper.pid > 0) return true;
  const std::string path = HelperPath();
  if (access(path.c_str(), X_OK) != 0) return false;
  // A socket, so that writing to a helper that has gone fails instead of
  // raising SIGPIPE in the program.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  char* const argv[] = {const_cast<char*>(kHelperName), nullptr};
  pid_t pid = -1;
  // Started without a shell, with the program's environment: the client
  // configuration is read from $HOME.
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (pid <= 0) {
    close(ends[0]);
    return false;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  g_helper.pid = pid;
  g_helper.socket = ends[0];
  return true;
}

using SteadyClock = std::chrono::steady_clock;

// Sends the request and waits for its answer until the deadline, checking
// meanwhile whether the call is still wanted; 0 or the errno value of the
// exchange. A helper given up, late or answering nonsense is ended.
int ExchangeWithHelper(const smbpipe::Request& request, smbpipe::Answer& answer) {
  if (!StartHelper()) return ENODEV;
  // A deadline, on the real clock: the call as a whole.
  const auto until = SteadyClock::now() + std::chrono::milliseconds(request.timeoutMs);
  const std::vector<uint8_t> out = smbpipe::EncodeRequest(request);
  size_t sent = 0;
  std::vector<uint8_t> in;
  size_t wanted = 4;
  int failure = 0;
  while (!failure) {
    if (CallGivenUp()) {
      failure = ECANCELED;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    if (left <= 0) {
      failure = ETIMEDOUT;
      break;
    }
    pollfd p{g_helper.socket, static_cast<short>(sent < out.size() ? POLLOUT : POLLIN), 0};
    // Short steps: a call given up is seen within one.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) < 0 && errno != EINTR) failure = EIO;
    if (failure || p.revents == 0) continue;
    if (sent < out.size()) {
      const ssize_t n = send(g_helper.socket, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) failure = EIO;
      if (n > 0) sent += static_cast<size_t>(n);
      continue;
    }
    uint8_t chunk[65536];
    const ssize_t n = recv(g_helper.socket, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) failure = EIO;
    if (n <= 0) continue;
    in.insert(in.end(), chunk, chunk + n);
    if (in.size() >= 4 && wanted == 4) {
      const uint32_t length = smbpipe::MessageLength(in.data());
      if (length > smbpipe::kMaxMessageBytes) failure = EIO;
      wanted = 4 + size_t{length};
    }
    if (in.size() > wanted) failure = EIO;
    if (!failure && in.size() == wanted && wanted > 4) {
      if (!smbpipe::DecodeAnswer(in.data() + 4, in.size() - 4, answer)) failure = EIO;
      break;
    }
  }
  if (failure) StopHelper();
  return failure;
}

// One call through the helper: the server's login (on trial, or the one
// remembered) goes with it.
int CallHelper(smbpipe::Op op, const std::string& url, const NetworkCredentials* login, smbpipe::Answer& answer) {
  std::lock_guard lock(Lock());
  if (CallGivenUp()) return ECANCELED;
  smbpipe::Request request;
  request.op = op;
  request.url = url;
  request.server = ServerOfUrl(url);
  request.timeoutMs = g_timeout;
  request.loginsChanged = g_loginsChanged.exchange(false);
  NetworkCredentials remembered;
  if (login) {
    remembered = *login;
    request.hasLogin = request.trial = true;
  } else if (!request.server.empty()) {
    const std::lock_guard credentials(CredentialsLock());
    const auto found = Credentials().find(ServerKey(request.server));
    request.hasLogin = found != Credentials().end();
    if (request.hasLogin) remembered = found->second;
  }
  request.user = remembered.user;
  request.password = remembered.password;
  request.domain = remembered.domain;
  if (const int failure = ExchangeWithHelper(request, answer)) {
    // The helper is gone with the connections it held: the next call logs
    // in anew, whatever it was told.
    g_loginsChanged = false;
    return failure;
  }
  return answer.error;
}

std::string Escape(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '$' || c >= 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string NetworkUrl(const std::string& server, const std::string& share, const std::vector<std::string>& names) {
  // The server keeps its ":port"; only names are escaped.
  std::string url = "smb://" + server;
  if (server.empty()) return url;
  url += "/";
  if (share.empty()) return url;
  url += Escape(share);
  for (const std::string& n : names) url += "/" + Escape(n);
  return url;
}

int ListNetworkFolder(const std::string& url, std::vector<NetworkEntry>& entries, const NetworkCredentials* login) {
  entries.clear();
  smbpipe::Answer answer;
  if (const int error = CallHelper(smbpipe::Op::List, url, login, answer)) return error;
  entries.reserve(answer.entries.size());
  for (smbpipe::Entry& e : answer.entries)
    entries.push_back(NetworkEntry{static_cast<NetworkEntry::Kind>(e.kind), std::move(e.name)});
  return 0;
}

int StatNetworkObject(const std::string& url, bool& isFolder, const NetworkCredentials* login) {
  isFolder = false;
  smbpipe::Answer answer;
  if (const int error = CallHelper(smbpipe::Op::Stat, url, login, answer)) return error;
  isFolder = answer.isFolder;
  return 0;
}

void RememberNetworkCredentials(const std::string& server, const NetworkCredentials& credentials) {
  {
    const std::lock_guard lock(CredentialsLock());
    Credentials()[ServerKey(server)] = credentials;
  }
  // A connection made as a guest would be reused as it is.
  g_loginsChanged = true;
}

bool HasNetworkCredentials(const std::string& server) {
  const std::lock_guard lock(CredentialsLock());
  return Credentials().count(ServerKey(server)) != 0;
}

bool RememberedNetworkCredentials(const std::string& server, NetworkCredentials& credentials) {
  const std::lock_guard lock(CredentialsLock());
  const auto found = Credentials().find(ServerKey(server));
  if (found == Credentials().end()) return false;
  credentials = found->second;
  return true;
}

void ForgetNetworkCredentials() {
  {
    const std::lock_guard lock(CredentialsLock());
    Credentials().clear();
  }
  std::lock_guard lock(Lock());
  StopHelper();
  g_loginsChanged = false;
}

NetworkCallsGivenUpWhen::NetworkCallsGivenUpWhen(std::function<bool()> givenUp)
    : givenUp_(std::move(givenUp)), outer_(t_givenUp) {
  t_givenUp = &givenUp_;
}

NetworkCallsGivenUpWhen::~NetworkCallsGivenUpWhen() { t_givenUp = outer_; }

void SetNetworkTimeout(int milliseconds) {
  std::lock_guard lock(Lock());
  g_timeout = std::clamp(milliseconds, 1, 3600 * 1000);
}

int NetworkTimeout() {
  std::lock_guard lock(Lock());
  return g_timeout;
}

void SetNetworkHelper(const std::string& path) {
  std::lock_guard lock(Lock());
  HelperSet() = path;
  StopHelper();
}

NetworkFailure NetworkFailureOf(int error) {
  switch (error) {
    case 0: return NetworkFailure::None;
    case EACCES:
    case EPERM: return NetworkFailure::LoginRefused;
    case ENOENT:
    case ENOTDIR:
    case EINVAL: return NetworkFailure::NotFound;
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENODEV: return NetworkFailure::NoAnswer;
    default: return NetworkFailure::Other;
  }
}

}  // namespace shell
