// vorix-smb-list: the program's one door to the SMB network. It reads
// requests on the socket the program gives it as standard input, makes
// each call through libsmbclient and answers on that socket, one call at a
// time. Before anything else it moves the socket to a descriptor of its
// own and points standard input and output elsewhere: the library prints
// its log on standard output, and a line of it read as an answer would
// fail every call. The library can be neither cancelled nor shared between threads:
// the program ends this process when it gives a call up or the call passes
// its deadline, and starts a fresh one for the next; whatever a server
// answers stays in here but the checked answer.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <libsmbclient.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/smblist/SmbList.h"

namespace {

using namespace shell::smblist;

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
  // VORIX_SMB_LIST_DEBUG raises the library's log level (0 to 10), which
  // it prints on standard output: for a look at what a server said.
  const char* debug = std::getenv("VORIX_SMB_LIST_DEBUG");
  Smb()->smbc_setDebug(c, debug ? std::clamp(std::atoi(debug), 0, 10) : 0);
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
      case SMBC_WORKGROUP: entry.kind = EntryKind::Workgroup; break;
      case SMBC_SERVER: entry.kind = EntryKind::Server; break;
      case SMBC_FILE_SHARE: entry.kind = EntryKind::Share; break;
      case SMBC_DIR: entry.kind = EntryKind::Folder; break;
      case SMBC_FILE:
      case SMBC_LINK: entry.kind = EntryKind::File; break;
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

// The program's socket, kept apart from standard output.
int g_answers = -1;

// Answers and progress leave from two threads: whole messages, one at a
// time, and progress only while a call is under way.
std::mutex g_sending;
std::condition_variable g_callStarted;
bool g_callUnderWay = false;
uint64_t g_calls = 0;

// The bytes this process received from servers so far: the TCP sockets
// the library holds (the program's socket is a Unix one).
uint64_t BytesFromServers() {
  uint64_t total = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return 0;
  while (const dirent* e = readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= STDERR_FILENO || fd == g_answers || fd == dirfd(fds)) continue;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
      total += info.tcpi_bytes_received;
  }
  closedir(fds);
  return total;
}

// The processor time the thread that makes the calls has taken, in ns.
clockid_t g_callClock = CLOCK_THREAD_CPUTIME_ID;
uint64_t CallThreadTime() {
  timespec t{};
  if (clock_gettime(g_callClock, &t) != 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The library cannot report on a call under way, so this thread looks at
// it: while bytes keep arriving from a server (a listing of thousands of
// shares, a slow link) or the library works on what came (loads its
// modules, reckons a login), the program is told the call goes on, and
// waits for a server that went quiet, not for one still talking nor for a
// machine too busy to read it. A library waiting for a quiet server takes
// no processor time worth the name.
void ReportProgress() {
  constexpr uint64_t kWorking = 2000000;  // ns of processor time a step
  uint64_t callsSeen = 0, seen = 0, worked = 0;
  std::unique_lock lock(g_sending);
  for (;;) {
    g_callStarted.wait(lock, [] { return g_callUnderWay; });
    const bool newCall = g_calls != callsSeen;
    callsSeen = g_calls;
    lock.unlock();
    if (newCall) {
      seen = BytesFromServers();
      worked = CallThreadTime();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const uint64_t now = BytesFromServers(), work = CallThreadTime();
    lock.lock();
    // A connection closed takes its bytes from the sum: only a rise tells.
    // The program gone, nobody waits for the call.
    if ((now > seen || work >= worked + kWorking) && g_callUnderWay && callsSeen == g_calls &&
        !WriteAll(g_answers, EncodeProgress()))
      _exit(0);
    seen = now;
    worked = work;
  }
}

// Tells the program the call goes on, when one is under way.
void SendProgress() {
  const std::lock_guard lock(g_sending);
  if (g_callUnderWay) WriteAll(g_answers, EncodeProgress());
}

// The call under way, or done: its answer and progress never interleave.
void CallUnderWay(bool underWay) {
  const std::lock_guard lock(g_sending);
  g_callUnderWay = underWay;
  if (underWay) {
    ++g_calls;
    g_callStarted.notify_one();
  }
}

Answer Serve(const Request& request) {
  Answer answer;
  static bool up = false;
  SMBCCTX* c = Context();
  if (!c) {
    answer.error = ENODEV;
    return answer;
  }
  // Loading the library and its configuration is this machine's work, not
  // the server's: the program's wait for the server starts now.
  if (!up) SendProgress();
  up = true;
  // The program ends this helper once its server has been quiet for the
  // call's time-out; the library's own limit is for one whole answer, which
  // a server may still be sending (in pieces on a slow link, or from a
  // machine too busy to read it): it waits far longer.
  Smb()->smbc_setTimeout(c, std::max(request.timeoutMs * 4, 60000));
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

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // The socket moves to a descriptor nobody else writes to, before the
  // library is loaded; standard input reads nothing and standard output
  // goes where standard error goes (nowhere, as the program starts this).
  g_answers = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  if (g_answers < 0) _exit(2);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0) _exit(2);
  if (dup2(fcntl(STDERR_FILENO, F_GETFD) >= 0 ? STDERR_FILENO : nothing, STDOUT_FILENO) < 0) _exit(2);
  close(nothing);
  pthread_getcpuclockid(pthread_self(), &g_callClock);
  std::thread(ReportProgress).detach();
  for (;;) {
    uint8_t word[4];
    // The program gone, or done with this helper: leave without the
    // library's goodbyes (its allocations are its own to the end).
    if (!ReadAll(g_answers, word, 4)) _exit(0);
    const uint32_t size = MessageLength(word);
    if (size > kMaxFieldBytes * 8) _exit(2);
    std::vector<uint8_t> bytes(size);
    Request request;
    if (!ReadAll(g_answers, bytes.data(), size) || !DecodeRequest(bytes.data(), size, request)) _exit(2);
    CallUnderWay(true);
    const Answer answer = Serve(request);
    CallUnderWay(false);
    const std::lock_guard lock(g_sending);
    if (!WriteAll(g_answers, EncodeAnswer(answer))) _exit(0);
  }
}
