// Loaded into the metafile helper by the tests (LD_PRELOAD): at the
// helper's first answer (the first write of the answers' magic "VXMR"),
// when it has confined itself, it tries to open for
// reading each file the test names in VORIX_PROBE_DENIED and
// VORIX_PROBE_ALLOWED, and writes what came of it ("<name>=<errno>", 0 when
// the file opened) to the helper's error output. Then, with
// VORIX_PROBE_SIGNAL_SELF, it signals itself (a handled SIGUSR1, as raise
// does: tgkill to its own thread) and writes
// "VORIX_PROBE_SIGNAL_SELF=<errno>,<handled>"; with VORIX_PROBE_SIGNAL
// naming a process, it sends that process SIGTERM (tgkill) and writes
// "VORIX_PROBE_SIGNAL=<errno>" if it is still there; with VORIX_PROBE_ABORT
// it aborts. The test sees the confinement from inside the very process,
// as a library taken over by a crafted file would.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_handled = 0;

void Handled(int) { g_handled = 1; }

// What the signals the test asks for came to, each line written before the
// next signal, which may end the process.
void ProbeSignals(ssize_t (*next)(int, const void*, size_t)) {
  char line[128];
  if (std::getenv("VORIX_PROBE_SIGNAL_SELF")) {
    struct sigaction action {};
    action.sa_handler = Handled;
    sigaction(SIGUSR1, &action, nullptr);
    const int error = raise(SIGUSR1) == 0 ? 0 : errno;
    const int used = std::snprintf(line, sizeof line, "VORIX_PROBE_SIGNAL_SELF=%d,%d\n", error, int{g_handled});
    next(2, line, static_cast<size_t>(used));
  }
  if (const char* target = std::getenv("VORIX_PROBE_SIGNAL")) {
    const long pid = std::atol(target);
    const int error = syscall(SYS_tgkill, pid, pid, SIGTERM) == 0 ? 0 : errno;
    const int used = std::snprintf(line, sizeof line, "VORIX_PROBE_SIGNAL=%d\n", error);
    next(2, line, static_cast<size_t>(used));
  }
  if (std::getenv("VORIX_PROBE_ABORT")) std::abort();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using TWrite = ssize_t (*)(int, const void*, size_t);
  static TWrite next = nullptr;
  static bool probed = false;
  if (!next) next = reinterpret_cast<TWrite>(dlsym(RTLD_NEXT, "write"));
  const auto* bytes = static_cast<const char*>(data);
  if (!probed && size >= 4 && bytes[0] == 'V' && bytes[1] == 'X' && bytes[2] == 'M' && bytes[3] == 'R') {
    probed = true;
    char line[1024];
    int used = 0;
    for (const char* name : {"VORIX_PROBE_DENIED", "VORIX_PROBE_ALLOWED"}) {
      const char* path = std::getenv(name);
      if (!path) continue;
      const int opened = open(path, O_RDONLY | O_CLOEXEC);
      const int error = opened < 0 ? errno : 0;
      if (opened >= 0) close(opened);
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s=%d\n", name, error);
    }
    if (used > 0) next(2, line, static_cast<size_t>(used));
    ProbeSignals(next);
  }
  return next(fd, data, size);
}
