// vorix-smb-list: the program's one door to the SMB network. It reads
// requests on its standard input (a socket the program holds), makes each
// call through libsmbclient and answers on its standard output, one call at
// a time. The library can be neither cancelled nor shared between threads:
// the program ends this process when it gives a call up or the call passes
// its deadline, and starts a fresh one for the next; whatever a server
// answers stays in here but the checked answer.
#include <dlfcn.h>
#include <errno.h>
#include <libsmbclient.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell/smb/NetworkPipe.h"

namespace {

using namespace shell::smbpipe;

// libsmbclient is loaded by name, not linked: a machine without it (the
// package only recommends it) has a network that holds nothing, and the
// helper says so for every call. The header gives the calls' types.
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

// Null when the library or one of its calls is missing.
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

// The request being served: its server (with its port: the library names
// only the host to the login callback) and the login it brings.
std::string g_server;
const Request* g_request = nullptr;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string HostOf(const std::string& server) { return Lower(server.substr(0, server.find(':'))); }

void Copy(char* out, int size, const std::string& value) {
  if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", value.c_str());
}

// The library asks before each connection: the request's server gets the
// login the request brings; any other host, and a server without one, is
// tried as a guest, as the library does by itself.
void Authenticate(SMBCCTX*, const char* server, const char*, char* workgroup, int workgroupSize, char* user,
                  int userSize, char* password, int passwordSize) {
  if (!g_request || !g_request->hasLogin || HostOf(g_server) != Lower(server ? server : "")) return;
  Copy(user, userSize, g_request->user);
  Copy(password, passwordSize, g_request->password);
  if (!g_request->domain.empty()) Copy(workgroup, workgroupSize, g_request->domain);
}

SMBCCTX* Context() {
  static SMBCCTX* context = nullptr;
  if (context) return context;
  if (!Smb()) return nullptr;
  SMBCCTX* c = Smb()->smbc_new_context();
  if (!c) return nullptr;
  Smb()->smbc_setFunctionAuthDataWithContext(c, &Authenticate);
  // A login by Kerberos would wait for a KDC this machine may not have.
  Smb()->smbc_setOptionUseKerberos(c, 0);
  Smb()->smbc_setOptionFallbackAfterKerberos(c, 1);
  Smb()->smbc_setDebug(c, 0);
  if (!Smb()->smbc_init_context(c)) {
    Smb()->smbc_free_context(c, 1);
    return nullptr;
  }
  context = c;
  return c;
}

void Purge(SMBCCTX* c) { Smb()->smbc_getFunctionPurgeCachedServers(c)(c); }

int Failure() { return errno > 0 && errno <= 4095 ? errno : EIO; }

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= kMaxNameBytes;
}

void List(SMBCCTX* c, const Request& request, Answer& answer) {
  // What the answer may carry: a folder of more names than that is cut.
  size_t bytes = 16;
  errno = 0;
  SMBCFILE* dir = Smb()->smbc_getFunctionOpendir(c)(c, request.url.c_str());
  if (!dir) {
    answer.error = Failure();
    return;
  }
  while (const smbc_dirent* e = Smb()->smbc_getFunctionReaddir(c)(c, dir)) {
    Entry entry;
    switch (e->smbc_type) {
      case SMBC_WORKGROUP: entry.kind = 0; break;
      case SMBC_SERVER: entry.kind = 1; break;
      case SMBC_FILE_SHARE: entry.kind = 2; break;
      case SMBC_DIR: entry.kind = 3; break;
      case SMBC_FILE:
      case SMBC_LINK: entry.kind = 4; break;
      default: continue;  // printers, IPC and the like hold no folders
    }
    entry.name = e->name;
    if (!PlainName(entry.name)) continue;
    bytes += 5 + entry.name.size();
    if (bytes > kMaxMessageBytes) break;
    answer.entries.push_back(std::move(entry));
  }
  Smb()->smbc_getFunctionClosedir(c)(c, dir);
}

void Stat(SMBCCTX* c, const Request& request, Answer& answer) {
  errno = 0;
  struct stat st {};
  if (Smb()->smbc_getFunctionStat(c)(c, request.url.c_str(), &st) != 0) {
    answer.error = Failure();
    return;
  }
  answer.isFolder = S_ISDIR(st.st_mode);
}

Answer Serve(const Request& request) {
  Answer answer;
  SMBCCTX* c = Context();
  if (!c) {
    answer.error = ENODEV;
    return answer;
  }
  Smb()->smbc_setTimeout(c, request.timeoutMs);
  // The library keeps its connections by host and share, not by port: two
  // servers on one host must not share them, so a call to another server
  // than the last one starts afresh; so does one after the logins changed
  // (a guest's connection would be reused as it is) and a login on trial,
  // which leaves no connection the remembered login would reuse.
  if (request.loginsChanged || request.trial || Lower(request.server) != Lower(g_server)) Purge(c);
  g_server = request.server;
  g_request = &request;
  if (request.op == Op::List)
    List(c, request, answer);
  else
    Stat(c, request, answer);
  if (request.trial) Purge(c);
  g_request = nullptr;
  return answer;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  for (;;) {
    uint8_t word[4];
    // The program gone, or done with this helper: leave without the
    // library's goodbyes (its allocations are its own to the end).
    if (!ReadAll(0, word, 4)) _exit(0);
    const uint32_t size = MessageLength(word);
    if (size > kMaxFieldBytes * 8) _exit(2);
    std::vector<uint8_t> bytes(size);
    Request request;
    if (!ReadAll(0, bytes.data(), size) || !DecodeRequest(bytes.data(), size, request)) _exit(2);
    if (!WriteAll(1, EncodeAnswer(Serve(request)))) _exit(0);
  }
}
