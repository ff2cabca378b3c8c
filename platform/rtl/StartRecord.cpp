#include "platform/rtl/StartRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace rtl {

void NoteStartMoment(const char* moment) {
  static const char* const path = std::getenv("VORIX_START_RECORD");
  if (!path || !*path) return;
  timespec cpu{}, now{}, all{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &all);
  char line[192];
  const int n = std::snprintf(line, sizeof line, "%.60s %lld.%09ld %lld.%09ld %lld.%09ld\n", moment,
                              static_cast<long long>(cpu.tv_sec), cpu.tv_nsec, static_cast<long long>(now.tv_sec),
                              now.tv_nsec, static_cast<long long>(all.tv_sec), all.tv_nsec);
  if (n <= 0 || n >= static_cast<int>(sizeof line)) return;
  // One write of a whole line to a file opened for appending: lines from
  // several threads never mix.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
  ::close(fd);
  // A profile of the start alone: the process ends at the moment named.
  static const char* const stop = std::getenv("VORIX_START_STOP");
  if (stop && std::strncmp(moment, stop, std::strlen(stop)) == 0 && *stop) ::_exit(0);
}

}  // namespace rtl
