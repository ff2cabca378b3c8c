// The helper's confinement. Each layer stands alone: a library taken over
// by a crafted file meets the filter first, and Landlock still holds where
// the filter would let a call through.
#include "imaging/metafile/MetafileConfine.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace imaging::metafile {

namespace {

// The file-system rights of each Landlock version, as the kernel numbers
// them (older headers lack the later ones).
constexpr uint64_t kLandlockV1 = (uint64_t{1} << 13) - 1;  // execute ... make symbolic links
constexpr uint64_t kLandlockRefer = uint64_t{1} << 13;     // version 2
constexpr uint64_t kLandlockTruncate = uint64_t{1} << 14;  // version 3
constexpr uint64_t kLandlockIoctlDev = uint64_t{1} << 15;  // version 5
// Version 6 scopes the domain: a process in it may signal only processes
// of its own domain, so the helper only itself.
constexpr long kLandlockScopes = 6;
constexpr uint64_t kLandlockScopeSignal = uint64_t{1} << 1;

// The ruleset's attributes as version 6 lays them out (older headers stop
// at the file-system rights); an older kernel is given only the part it
// knows.
struct TLandlockRuleset {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};
constexpr size_t kLandlockFsOnlySize = sizeof(uint64_t);

}  // namespace

// Gives up every capability for good: the bounding set (so that none comes
// back), the ambient, permitted, effective and inheritable ones, and the
// right to gain any (no new privileges). A helper started by root has them
// all, and none of its work needs one.
bool DropCapabilities() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, held) != 0) return false;
  // Only a process holding the right to may shrink the bounding set; for
  // another it is out of reach already (no new privileges, and no program
  // can be run under the filter).
  if (held[CAP_TO_INDEX(CAP_SETPCAP)].effective & CAP_TO_MASK(CAP_SETPCAP)) {
    // Capabilities past the last this kernel knows answer EINVAL.
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
      if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return false;
  if (syscall(SYS_capget, &header, held) != 0) return false;
  for (const auto& word : held)
    if (word.effective || word.permitted || word.inheritable) return false;
  return true;
}

// Keeps the process's file-system access to reading the files and folders
// of `paths` (and what lies below them), where the kernel has Landlock:
// every other open fails. Where the kernel scopes signals, a signal to any
// process but this one fails too. Returns false on a failure; a kernel
// without Landlock leaves the helper as it is (then only the seccomp filter
// keeps it from writing, making anything or signalling another process).
bool ReadOnlyFrom(const std::vector<std::string>& paths) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return errno == ENOSYS || errno == EOPNOTSUPP;
  TLandlockRuleset attr;
  attr.handledAccessFs = kLandlockV1 | (abi >= 2 ? kLandlockRefer : 0) | (abi >= 3 ? kLandlockTruncate : 0) |
                         (abi >= 5 ? kLandlockIoctlDev : 0);
  if (abi >= kLandlockScopes) attr.scoped = kLandlockScopeSignal;
  const size_t attrSize = abi >= kLandlockScopes ? sizeof attr : kLandlockFsOnlySize;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
  if (ruleset < 0) return false;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // a folder a library names but the system lacks
    struct stat st {};
    landlock_path_beneath_attr rule{};
    rule.parent_fd = fd;
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    const long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    close(fd);
    if (added != 0) {
      close(ruleset);
      return false;
    }
  }
  const bool confined = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return confined;
}

// Leaves the process reading (its pipe, and files for reading only: the
// text renderer opens the font files it picks as it draws), writing its
// pipe, managing its memory and threads, signalling itself, and ending. The questions its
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
  // A signal to itself (an abort raises one on the calling thread), to no
  // other process: the filter is made in the process it confines, so its
  // id is known. kill and tkill stay refused (the C library signals a
  // thread through tgkill).
  const auto self = static_cast<scmp_datum_t>(getpid());
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace imaging::metafile
