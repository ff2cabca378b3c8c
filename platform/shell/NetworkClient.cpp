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
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/shell/smblist/SmbList.h"

#ifndef VORIX_SMB_HELPER_INSTALLED
#define VORIX_SMB_HELPER_INSTALLED "/usr/local/libexec/vorix/vorix-smb-list"
#endif

extern char** environ;

namespace shell {

namespace {

constexpr const char kHelperName[] = "vorix-smb-list";

// Each helper holds a library of its own: the servers listed together in
// a picker, rarely more.
constexpr size_t kMostHelpers = kNetworkHelpersAtMost;

// The helper process and the socket to it.
struct Helper {
  pid_t pid = -1;
  int socket = -1;
};

// A helper and the server it serves. The library in a helper makes one
// call at a time, so a server's calls go one after the other on its
// helper, which keeps that server's connections; another server's go to a
// helper of their own and never wait behind a slow one while fewer than
// kMostHelpers servers are asked at once.
struct Slot {
  // Reached only by the one call that holds the slot (busy).
  Helper helper;
  // Under PoolLock().
  std::string server;
  bool taken = false;  // serves `server` (or has, and may again)
  bool busy = false;
  uint64_t lastUsed = 0;
  // A login was remembered since this helper's last call: the connections
  // it keeps (a guest's among them) are dropped before its next one, which
  // it is told, rather than by the one who remembered it, who would wait.
  bool loginsChanged = false;
};

// The pool and the state below live for the whole process, never
// destroyed: a listing given up by its window may still be on a worker
// while the process ends. The pool's lock is held only to pick or give
// back a slot, never across a call.
std::mutex& PoolLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& SlotFreed() {
  static auto* c = new std::condition_variable;
  return *c;
}
Slot* Slots() {
  static auto* slots = new Slot[kMostHelpers];
  return slots;
}
uint64_t g_uses = 0;  // under PoolLock()
std::string& HelperSet() {
  static auto* path = new std::string;  // under PoolLock()
  return *path;
}

std::atomic<int> g_timeout{8000};

// The remembered logins have a lock of their own, never held across a call
// to a server: the window's thread reads and remembers them (the login box
// offers the user name last remembered) while a worker waits for a slow or
// silent server. Taken after PoolLock() where both are held.
std::mutex& CredentialsLock() {
  static auto* m = new std::mutex;
  return *m;
}

// Reached only under CredentialsLock().
std::map<std::string, NetworkCredentials>& Credentials() {
  static auto* all = new std::map<std::string, NetworkCredentials>;
  return *all;
}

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

std::string HelperPath(const std::string& set) {
  if (!set.empty()) return set;
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "/" + kHelperName, folder + "/../libexec/vorix/" + kHelperName})
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  return VORIX_SMB_HELPER_INSTALLED;
}

// Ends the helper: it may be in the middle of a call nobody waits for.
void StopHelper(Helper& helper) {
  if (helper.pid <= 0) return;
  close(helper.socket);
  kill(helper.pid, SIGKILL);
  int status = 0;
  while (waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
  }
  helper = Helper{};
}

// A helper that ended while idle (killed, out of memory, crashed) or whose
// socket says anything between calls is done with: the call about to be
// made goes to a fresh one rather than fail on the old.
void DropHelperGone(Helper& helper) {
  if (helper.pid <= 0) return;
  int status = 0;
  const pid_t ended = waitpid(helper.pid, &status, WNOHANG);
  pollfd p{helper.socket, POLLIN, 0};
  const bool spoke = poll(&p, 1, 0) > 0 && p.revents != 0;
  if (ended == helper.pid || (ended < 0 && errno == ECHILD)) {
    close(helper.socket);
    helper = Helper{};
    return;
  }
  if (spoke) StopHelper(helper);
}

bool StartHelper(Helper& helper, const std::string& path) {
  if (helper.pid > 0) return true;
  if (access(path.c_str(), X_OK) != 0) return false;
  // A socket, so that writing to a helper that has gone fails instead of
  // raising SIGPIPE in the program.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The socket goes in as standard input alone; the helper keeps it apart
  // from its standard output, where the client library prints.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
  helper.pid = pid;
  helper.socket = ends[0];
  return true;
}

using SteadyClock = std::chrono::steady_clock;

// A slot for the server's call: its own helper when idle; else the idle
// helper least lately used (a helper already up, so calls one after the
// other keep to one); else one not started yet; else the first to come
// free. The server's own helper busy, the call waits for it. 0, or
// ECANCELED once the call is given up, ETIMEDOUT once the deadline passed
// meanwhile.
int TakeSlot(const std::string& key, SteadyClock::time_point until, Slot*& taken, bool& loginsChanged,
             std::string& helperPath) {
  std::unique_lock lock(PoolLock());
  for (;;) {
    if (CallGivenUp()) return ECANCELED;
    if (SteadyClock::now() >= until) return ETIMEDOUT;
    Slot* own = nullptr;
    Slot* idle = nullptr;
    for (size_t i = 0; i < kMostHelpers; ++i) {
      Slot& s = Slots()[i];
      if (s.taken && s.server == key) own = &s;
      if (s.busy) continue;
      const bool better = !idle || (s.taken && !idle->taken) || (s.taken && s.lastUsed < idle->lastUsed);
      if (better) idle = &s;
    }
    Slot* chosen = own ? (own->busy ? nullptr : own) : idle;
    if (chosen) {
      chosen->busy = chosen->taken = true;
      chosen->server = key;
      loginsChanged = std::exchange(chosen->loginsChanged, false);
      helperPath = HelperSet();
      taken = chosen;
      return 0;
    }
    // Short steps: a call given up is seen within one.
    SlotFreed().wait_for(lock, std::chrono::milliseconds(20));
  }
}

void GiveSlotBack(Slot& slot) {
  {
    const std::lock_guard lock(PoolLock());
    slot.busy = false;
    slot.lastUsed = ++g_uses;
  }
  SlotFreed().notify_all();
}

// Ends every helper, each once its call under way (if any) is done.
void StopHelpers(std::unique_lock<std::mutex>& lock) {
  for (size_t i = 0; i < kMostHelpers; ++i) {
    Slot& s = Slots()[i];
    SlotFreed().wait(lock, [&s] { return !s.busy; });
    StopHelper(s.helper);
    s.taken = false;
    s.server.clear();
    s.loginsChanged = false;
  }
}

// Sends the request and waits for its answer, checking meanwhile whether
// the call is still wanted; 0 or the errno value of the exchange. The
// deadline starts again whenever the helper says its server is still
// sending: the time-out is for a server that went quiet. A helper given
// up, late or answering nonsense is ended.
int ExchangeWithHelper(Helper& helper, const std::string& path, SteadyClock::time_point until,
                       const smblist::Request& request, smblist::Answer& answer) {
  DropHelperGone(helper);
  if (!StartHelper(helper, path)) return ENODEV;
  const auto timeout = std::chrono::milliseconds(request.timeoutMs);
  const std::vector<uint8_t> out = smblist::EncodeRequest(request);
  size_t sent = 0;
  std::vector<uint8_t> in;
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
    pollfd p{helper.socket, static_cast<short>(sent < out.size() ? POLLOUT : POLLIN), 0};
    // Short steps: a call given up is seen within one.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) < 0 && errno != EINTR) failure = EIO;
    if (failure || p.revents == 0) continue;
    if (sent < out.size()) {
      const ssize_t n = send(helper.socket, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) failure = EIO;
      if (n > 0) sent += static_cast<size_t>(n);
      continue;
    }
    uint8_t chunk[65536];
    const ssize_t n = recv(helper.socket, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) failure = EIO;
    if (n <= 0) continue;
    in.insert(in.end(), chunk, chunk + n);
    // Progress comes before the answer, never after it.
    size_t progress = 0;
    const smblist::Received got = smblist::TakeFromHelper(in, progress);
    if (progress > 0) until = SteadyClock::now() + timeout;
    if (got == smblist::Received::Bad) {
      failure = EIO;
    } else if (got == smblist::Received::Answer) {
      if (!smblist::DecodeAnswer(in.data() + 4, in.size() - 4, answer)) failure = EIO;
      break;
    }
  }
  if (failure) StopHelper(helper);
  return failure;
}

// One call through the helper of its server: the server's login (on
// trial, or the one remembered) goes with it. The time-out counts from
// the moment the call is asked, its wait for a helper included.
int CallHelper(smblist::Op op, const std::string& url, const NetworkCredentials* login, smblist::Answer& answer) {
  const int timeout = g_timeout.load();
  const auto until = SteadyClock::now() + std::chrono::milliseconds(timeout);
  smblist::Request request;
  request.op = op;
  request.url = url;
  request.server = ServerOfUrl(url);
  request.timeoutMs = timeout;
  Slot* slot = nullptr;
  std::string path;
  if (const int failure = TakeSlot(ServerKey(request.server), until, slot, request.loginsChanged, path)) return failure;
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
  // The helper is gone with the connections it held on a failure: the
  // next call logs in anew, whatever it was told.
  const int failure = ExchangeWithHelper(slot->helper, HelperPath(path), until, request, answer);
  GiveSlotBack(*slot);
  return failure ? failure : answer.error;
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
  smblist::Answer answer;
  if (const int error = CallHelper(smblist::Op::List, url, login, answer)) return error;
  entries.reserve(answer.entries.size());
  for (smblist::Entry& e : answer.entries) entries.push_back(NetworkEntry{e.kind, std::move(e.name)});
  return 0;
}

int StatNetworkObject(const std::string& url, bool& isFolder, const NetworkCredentials* login) {
  isFolder = false;
  smblist::Answer answer;
  if (const int error = CallHelper(smblist::Op::Stat, url, login, answer)) return error;
  isFolder = answer.isFolder;
  return 0;
}

void RememberNetworkCredentials(const std::string& server, const NetworkCredentials& credentials) {
  {
    const std::lock_guard lock(CredentialsLock());
    Credentials()[ServerKey(server)] = credentials;
  }
  // A connection made as a guest would be reused as it is.
  const std::lock_guard lock(PoolLock());
  for (size_t i = 0; i < kMostHelpers; ++i) Slots()[i].loginsChanged = true;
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
  std::unique_lock lock(PoolLock());
  StopHelpers(lock);
}

NetworkCallsGivenUpWhen::NetworkCallsGivenUpWhen(std::function<bool()> givenUp)
    : givenUp_(std::move(givenUp)), outer_(t_givenUp) {
  t_givenUp = &givenUp_;
}

NetworkCallsGivenUpWhen::~NetworkCallsGivenUpWhen() { t_givenUp = outer_; }

void SetNetworkTimeout(int milliseconds) { g_timeout = std::clamp(milliseconds, 1, 3600 * 1000); }

int NetworkTimeout() { return g_timeout; }

void SetNetworkHelper(const std::string& path) {
  std::unique_lock lock(PoolLock());
  HelperSet() = path;
  StopHelpers(lock);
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
