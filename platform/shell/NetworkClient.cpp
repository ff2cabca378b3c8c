#include "platform/shell/NetworkClient.h"

#include <dlfcn.h>
#include <libsmbclient.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VORIX_SMB_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORIX_SMB_LSAN 1
#endif
#endif
#ifdef VORIX_SMB_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace shell {

namespace {

// A connection context the library makes and frees keeps some of its talloc
// blocks for good, which leaves the leak checker of sanitizer builds
// nothing to name: it is told they are the library's.
#ifdef VORIX_SMB_LSAN
struct LibraryOwnsItsAllocations {
  LibraryOwnsItsAllocations() { __lsan_disable(); }
  ~LibraryOwnsItsAllocations() { __lsan_enable(); }
  LibraryOwnsItsAllocations(const LibraryOwnsItsAllocations&) = delete;
  LibraryOwnsItsAllocations& operator=(const LibraryOwnsItsAllocations&) = delete;
};
#else
struct LibraryOwnsItsAllocations {
  LibraryOwnsItsAllocations() {}  // user-provided: a guard, not an unused value
  ~LibraryOwnsItsAllocations() {}
};
#endif

// libsmbclient brings Samba's own hundred libraries: it is loaded at the
// first call that needs the network, not with the program, and a machine
// without it has a network that holds nothing. The header gives the
// calls' types.
#define VORIX_SMB_CALL(name) decltype(&::name) name = nullptr

struct SmbCalls {
  VORIX_SMB_CALL(smbc_new_context);
  VORIX_SMB_CALL(smbc_free_context);
  VORIX_SMB_CALL(smbc_init_context);
  VORIX_SMB_CALL(smbc_setFunctionAuthDataWithContext);
  VORIX_SMB_CALL(smbc_setTimeout);
  VORIX_SMB_CALL(smbc_setOptionUseKerberos);
  VORIX_SMB_CALL(smbc_setOptionFallbackAfterKerberos);
  VORIX_SMB_CALL(smbc_setDebug);
  VORIX_SMB_CALL(smbc_getFunctionOpendir);
  VORIX_SMB_CALL(smbc_getFunctionReaddir);
  VORIX_SMB_CALL(smbc_getFunctionClosedir);
  VORIX_SMB_CALL(smbc_getFunctionStat);
  VORIX_SMB_CALL(smbc_getFunctionPurgeCachedServers);
};

template <class F>
bool Find(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// Null when the library or one of its calls is missing. Reached only
// under Lock().
const SmbCalls* Smb() {
  static bool tried = false;
  static SmbCalls calls;
  static bool ok = false;
  if (tried) return ok ? &calls : nullptr;
  tried = true;
  void* library = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
#define VORIX_SMB_FIND(name) Find(library, #name, calls.name)
  ok = VORIX_SMB_FIND(smbc_new_context) && VORIX_SMB_FIND(smbc_free_context) && VORIX_SMB_FIND(smbc_init_context) &&
       VORIX_SMB_FIND(smbc_setFunctionAuthDataWithContext) && VORIX_SMB_FIND(smbc_setTimeout) &&
       VORIX_SMB_FIND(smbc_setOptionUseKerberos) && VORIX_SMB_FIND(smbc_setOptionFallbackAfterKerberos) &&
       VORIX_SMB_FIND(smbc_setDebug) && VORIX_SMB_FIND(smbc_getFunctionOpendir) &&
       VORIX_SMB_FIND(smbc_getFunctionReaddir) && VORIX_SMB_FIND(smbc_getFunctionClosedir) &&
       VORIX_SMB_FIND(smbc_getFunctionStat) && VORIX_SMB_FIND(smbc_getFunctionPurgeCachedServers);
#undef VORIX_SMB_FIND
  return ok ? &calls : nullptr;
}

// The lock and the state below live for the whole process, never
// destroyed: a listing given up by its window may still be waiting for its
// server on a worker while the process ends.
std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}

// Everything below is reached only under Lock().
SMBCCTX* g_context = nullptr;
int g_timeout = 8000;
// The server (with its port) of the call under way: the library names only
// the host to the login callback.
std::string& CurrentServer() {
  static auto* server = new std::string;
  return *server;
}
// The login a call tries in place of the remembered one, else null.
const NetworkCredentials* g_trial = nullptr;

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

// A login remembered since the last call: the connections the context
// keeps (a guest's among them) are dropped before the next call, under
// Lock(), rather than by the one who remembered it, who would wait there.
std::atomic<bool> g_loginsChanged{false};

// The calls of this thread are no longer wanted once this answers true.
thread_local const std::function<bool()>* t_givenUp = nullptr;

bool CallGivenUp() { return t_givenUp && *t_givenUp && (*t_givenUp)(); }

std::string ServerKey(std::string server) {
  std::transform(server.begin(), server.end(), server.begin(), [](unsigned char c) { return std::tolower(c); });
  return server;
}

std::string HostOf(const std::string& server) { return ServerKey(server.substr(0, server.find(':'))); }

void Copy(char* out, int size, const std::string& value) {
  if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", value.c_str());
}

// The library asks before each connection; a server without remembered
// credentials is tried as a guest, as the library does by itself.
void Authenticate(SMBCCTX*, const char* server, const char*, char* workgroup, int workgroupSize, char* user,
                  int userSize, char* password, int passwordSize) {
  const std::string host = server ? server : "";
  const std::string& current = CurrentServer();
  const bool forCurrent = HostOf(current) == ServerKey(host);
  NetworkCredentials login;
  if (forCurrent && g_trial) {
    login = *g_trial;
  } else {
    const std::lock_guard lock(CredentialsLock());
    const auto found = Credentials().find(forCurrent ? ServerKey(current) : ServerKey(host));
    if (found == Credentials().end()) return;
    login = found->second;
  }
  Copy(user, userSize, login.user);
  Copy(password, passwordSize, login.password);
  if (!login.domain.empty()) Copy(workgroup, workgroupSize, login.domain);
}

SMBCCTX* Context() {
  if (g_context) return g_context;
  if (!Smb()) return nullptr;
  const LibraryOwnsItsAllocations guard;
  SMBCCTX* c = Smb()->smbc_new_context();
  if (!c) return nullptr;
  Smb()->smbc_setFunctionAuthDataWithContext(c, &Authenticate);
  Smb()->smbc_setTimeout(c, g_timeout);
  // A login by Kerberos would wait for a KDC this machine may not have.
  Smb()->smbc_setOptionUseKerberos(c, 0);
  Smb()->smbc_setOptionFallbackAfterKerberos(c, 1);
  Smb()->smbc_setDebug(c, 0);
  if (!Smb()->smbc_init_context(c)) {
    Smb()->smbc_free_context(c, 1);
    return nullptr;
  }
  g_context = c;
  return c;
}

void DropContext() {
  if (!g_context) return;
  const LibraryOwnsItsAllocations guard;
  Smb()->smbc_free_context(g_context, 1);
  g_context = nullptr;
}

int Failure() { return errno ? errno : EIO; }

// The library keeps its connections by host and share, not by port: two
// servers on one host must not share them, so a call to another server
// than the last one starts afresh.
SMBCCTX* ContextFor(const std::string& url) {
  std::string server = url.compare(0, 6, "smb://") == 0 ? url.substr(6) : url;
  server = server.substr(0, server.find('/'));
  if (const size_t at = server.rfind('@'); at != std::string::npos) server.erase(0, at + 1);
  SMBCCTX* c = Context();
  const bool loginsChanged = g_loginsChanged.exchange(false);
  if (c && (loginsChanged || ServerKey(server) != ServerKey(CurrentServer())))
    Smb()->smbc_getFunctionPurgeCachedServers(c)(c);
  CurrentServer() = server;
  return c;
}

// A login on trial logs in on a connection of its own, and leaves none the
// remembered login would reuse (the library keeps a connection whose login
// failed as a guest's, when the server lets guests in).
class TrialLogin {
public:
  TrialLogin(SMBCCTX* c, const NetworkCredentials* login) : c_(login ? c : nullptr) {
    if (!c_) return;
    Smb()->smbc_getFunctionPurgeCachedServers(c_)(c_);
    g_trial = login;
  }
  ~TrialLogin() {
    if (!c_) return;
    g_trial = nullptr;
    Smb()->smbc_getFunctionPurgeCachedServers(c_)(c_);
  }
  TrialLogin(const TrialLogin&) = delete;
  TrialLogin& operator=(const TrialLogin&) = delete;

private:
  SMBCCTX* c_;
};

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
  std::lock_guard lock(Lock());
  if (CallGivenUp()) return ECANCELED;
  SMBCCTX* c = ContextFor(url);
  if (!c) return ENODEV;
  const TrialLogin trial(c, login);
  errno = 0;
  SMBCFILE* dir = Smb()->smbc_getFunctionOpendir(c)(c, url.c_str());
  if (!dir) return Failure();
  while (const smbc_dirent* e = Smb()->smbc_getFunctionReaddir(c)(c, dir)) {
    const std::string name(e->name);
    NetworkEntry entry;
    entry.name = name;
    switch (e->smbc_type) {
      case SMBC_WORKGROUP: entry.kind = NetworkEntry::Workgroup; break;
      case SMBC_SERVER: entry.kind = NetworkEntry::Server; break;
      case SMBC_FILE_SHARE: entry.kind = NetworkEntry::Share; break;
      case SMBC_DIR: entry.kind = NetworkEntry::Folder; break;
      case SMBC_FILE:
      case SMBC_LINK: entry.kind = NetworkEntry::File; break;
      default: continue;  // printers, IPC and the like hold no folders
    }
    if (name == "." || name == "..") continue;
    entries.push_back(std::move(entry));
  }
  Smb()->smbc_getFunctionClosedir(c)(c, dir);
  return 0;
}

int StatNetworkObject(const std::string& url, bool& isFolder, const NetworkCredentials* login) {
  isFolder = false;
  std::lock_guard lock(Lock());
  if (CallGivenUp()) return ECANCELED;
  SMBCCTX* c = ContextFor(url);
  if (!c) return ENODEV;
  const TrialLogin trial(c, login);
  errno = 0;
  struct stat st {};
  if (Smb()->smbc_getFunctionStat(c)(c, url.c_str(), &st) != 0) return Failure();
  isFolder = S_ISDIR(st.st_mode);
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
  DropContext();
  CurrentServer().clear();
  g_loginsChanged = false;
}

NetworkCallsGivenUpWhen::NetworkCallsGivenUpWhen(std::function<bool()> givenUp)
    : givenUp_(std::move(givenUp)), outer_(t_givenUp) {
  t_givenUp = &givenUp_;
}

NetworkCallsGivenUpWhen::~NetworkCallsGivenUpWhen() { t_givenUp = outer_; }

void SetNetworkTimeout(int milliseconds) {
  std::lock_guard lock(Lock());
  g_timeout = std::max(1, milliseconds);
  if (g_context) Smb()->smbc_setTimeout(g_context, g_timeout);
}

int NetworkTimeout() {
  std::lock_guard lock(Lock());
  return g_timeout;
}

}  // namespace shell
