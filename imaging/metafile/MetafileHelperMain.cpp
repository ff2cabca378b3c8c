// The metafile drawing helper: reads requests on its standard input and
// answers each on its standard output until the input ends. The program
// starts it with limits on memory and CPU time and only the two pipes
// open; once the libraries are loaded it confines itself to reading,
// writing and ending (see Confine), so a metafile that takes over the
// libraries can do nothing else.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "imaging/metafile/MetafileRender.h"

// The converter ends fontconfig after each picture it converts, freeing
// what the SVG renderer's fonts still use in the same process; fontconfig
// stays up for the helper's life, and its memory goes when the helper ends.
extern "C" void FcFini(void) {}

namespace {

using namespace imaging::metafile;

// Leaves the process reading (its pipe, and files for reading only: the
// text renderer opens the font files it picks as it draws), writing its
// pipe, managing its memory and threads, and ending. The questions its
// logging asks about its output fail; anything else ends the process. It
// has no descriptor but its pipes to write to, and no way to make one.
bool Confine() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!filter) return false;
  const int allowed[] = {
      SCMP_SYS(read),
      SCMP_SYS(write),
      SCMP_SYS(exit),
      SCMP_SYS(exit_group),
      SCMP_SYS(brk),
      SCMP_SYS(mmap),
      SCMP_SYS(munmap),
      SCMP_SYS(mremap),
      SCMP_SYS(madvise),
      SCMP_SYS(mprotect),
      SCMP_SYS(futex),
      SCMP_SYS(rt_sigreturn),
      SCMP_SYS(rt_sigprocmask),
      SCMP_SYS(rt_sigaction),
      SCMP_SYS(sigaltstack),
      SCMP_SYS(close),
      SCMP_SYS(lseek),
      SCMP_SYS(fstat),
      SCMP_SYS(newfstatat),
      SCMP_SYS(getrandom),
      SCMP_SYS(clock_gettime),
      SCMP_SYS(gettid),
      SCMP_SYS(getpid),
      SCMP_SYS(sched_yield),
      SCMP_SYS(tgkill),
      SCMP_SYS(getrusage),
      SCMP_SYS(set_robust_list),
      SCMP_SYS(rseq),
      SCMP_SYS(sched_getaffinity),
      SCMP_SYS(poll),
      SCMP_SYS(ppoll),
      SCMP_SYS(eventfd2),
  };
  bool ok = true;
  for (int call : allowed) ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime asks whether memory is readable by writing it
  // to a pipe of its own (the undefined-behaviour checks of a dynamic
  // type): only their builds make one.
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0) == 0;
#endif
  for (int call : {SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(statx),
                   SCMP_SYS(readlink), SCMP_SYS(getdents64), SCMP_SYS(pread64)})
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
  constexpr scmp_datum_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_PATH;
  ok = ok &&
       seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, kWriting, 0)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, kWriting, 0)) == 0;
  for (int call : {SCMP_SYS(getpeername), SCMP_SYS(ioctl), SCMP_SYS(fcntl), SCMP_SYS(uname), SCMP_SYS(sysinfo)})
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0) == 0;
  // The text renderer draws on threads of its own: threads of this process
  // (under this same filter) may start, no other process. clone3 passes its
  // flags in memory the filter cannot see, so its callers fall back to clone.
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

bool ReadAll(int fd, uint8_t* to, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* from, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, from, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  PrepareLibraries();
  if (!Confine()) {
    std::fprintf(stderr, "vorix-metafile-render: cannot confine itself\n");
    return 3;
  }
  std::vector<uint8_t> message, answer;
  for (;;) {
    message.resize(kRequestHeaderSize);
    if (!ReadAll(0, message.data(), kRequestHeaderSize)) return 0;  // the program is done
    TRequest request;
    if (!DecodeRequest(message.data(), request)) {
      // No later request could be found in what follows.
      HandleRequest(message.data(), message.size(), answer);
      WriteAll(1, answer.data(), answer.size());
      return 1;
    }
    message.resize(kRequestHeaderSize + request.Size);
    if (!ReadAll(0, message.data() + kRequestHeaderSize, request.Size)) return 1;
    HandleRequest(message.data(), message.size(), answer);
    if (!WriteAll(1, answer.data(), answer.size())) return 1;
  }
}
