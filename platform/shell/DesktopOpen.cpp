/*
 * Spawns the opener with its standard streams on /dev/null and leaves a detached thread to wait
 * for it, so the caller gets only the outcome of the start.
 */
#include "platform/shell/DesktopOpen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace shell {

OpenResult OpenWithDesktop(const rtl::String& target, OpenEndedHandler onEnded) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  // The error comes back as the return value, not in errno, hence the tests of rc below.
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) return {OpenStatus::NoOpener, std::strerror(rc)};
  if (rc != 0) return {OpenStatus::Failed, std::strerror(rc)};
  // Reaped by its own pid, so no other child's status is taken.
  std::thread([pid, onEnded = std::move(onEnded)] {
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // If waitpid fails for a reason other than an interruption, there is no status to report and
    // the handler is not called.
    if (ended == pid && onEnded) onEnded(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }).detach();
  return {OpenStatus::Started, {}};
}

}  // namespace shell
