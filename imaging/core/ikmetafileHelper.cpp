#include "imaging/core/ikmetafileHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#ifndef VORIX_METAFILE_HELPER_INSTALLED
#define VORIX_METAFILE_HELPER_INSTALLED "/usr/local/libexec/vorix/vorix-metafile-render"
#endif

namespace imaging {

using namespace metafile;

namespace {

constexpr const char kHelperName[] = "vorix-metafile-render";
// What the helper maps before it draws anything (its libraries, fonts and
// heap: a drawing with text runs in under 128 MB), and the copies of a
// picture it holds while drawing one: the libraries' own picture and the
// answer's.
constexpr int64_t kBaseAddressSpace = int64_t{256} << 20;
constexpr int64_t kPictureCopies = 3;
// The smallest picture a helper's limit is set for, so that a helper kept
// between thumbnails is not restarted for each slightly larger one.
constexpr int64_t kLeastPicturePixels = int64_t{1024} * 1024;
// CPU seconds of one helper process, which the kernel ends past them; it
// is replaced once its requests have used half of them, so that every
// request has at least the other half. The CPU time bounds the work.
constexpr int kCpuSeconds = 40;
// The wall time one request may take, in multiples of the CPU limit: a
// busy machine runs the helper a fraction of the time (with eight busy
// loops beside it, a metafile needing 18.5 s of CPU took 203 s), and a
// large metafile must still be drawn there. The CPU limit bounds the work;
// the clock only ends a helper that neither works nor answers (stopped,
// or waiting for nothing).
constexpr int64_t kWallPerCpuSecond = 10;

std::mutex settingsLock;
std::string helperPath;  // empty: MetafileHelperPath's
int64_t deadlineMs = 0;  // 0: kWallPerCpuSecond times the CPU limit
int cpuSecondsSet = 0;   // 0: kCpuSeconds

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string ProgramFolder() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One helper process and its two channels.
class THelper {
public:
  ~THelper() { Stop(); }

  bool Exchange(const TRequest& request, const uint8_t* data, TResponse& response, std::vector<uint32_t>& pixels,
                std::string& reason) {
    std::string path;
    int64_t deadline;
    int cpuSeconds;
    {
      std::lock_guard lock(settingsLock);
      path = helperPath.empty() ? MetafileHelperPath() : helperPath;
      cpuSeconds = cpuSecondsSet > 0 ? cpuSecondsSet : kCpuSeconds;
      deadline = deadlineMs > 0 ? deadlineMs : kWallPerCpuSecond * 1000 * cpuSeconds;
    }
    const int64_t picture =
        std::max<int64_t>(kLeastPicturePixels, Draws(request.Op) ? int64_t{request.Width} * request.Height : 0);
    if (pid_ > 0 && (path != path_ || picture > picturePixels_ || cpuSeconds != cpuSeconds_)) Stop();
    // The helper's own CPU time, all its threads' (the libraries may start
    // some): a helper whose time cannot be read is taken as spent.
    if (pid_ > 0) {
      const int64_t used = CpuMs();
      if (used < 0 || used > int64_t{cpuSeconds_} * 1000 / 2) Stop();
    }
    if (pid_ <= 0 && !Start(path, picture, cpuSeconds, reason)) return false;
    const bool ok = Talk(request, data, response, pixels, NowMs() + deadline, reason);
    // A file the libraries refused may leave them in a state the next file
    // suffers from (a font cache holding a failed face): the next file gets
    // a fresh helper.
    if (!ok || response.Status != stOk) Stop();
    return ok;
  }

private:
  bool Start(const std::string& path, int64_t picturePixels, int cpuSeconds, std::string& reason) {
    if (!Executable(path)) {
      reason = "the metafile helper " + (path.empty() ? std::string(kHelperName) : path) + " was not found";
      return false;
    }
    int in[2], out[2];
    // A socket for the requests, so that writing to a helper that has gone
    // fails instead of raising SIGPIPE in the program.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
      reason = std::string("no channel to the metafile helper: ") + std::strerror(errno);
      return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
      reason = std::string("no channel from the metafile helper: ") + std::strerror(errno);
      close(in[0]);
      close(in[1]);
      return false;
    }
    const int64_t space = kBaseAddressSpace + kPictureCopies * 4 * picturePixels;
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls until the helper runs.
      if (dup2(in[1], 0) < 0 || dup2(out[1], 1) < 0) _exit(126);
      close_range(2, ~0u, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      // The sanitizers reserve terabytes of shadow memory up front.
      const rlimit as{static_cast<rlim_t>(space), static_cast<rlim_t>(space)};
      setrlimit(RLIMIT_AS, &as);
#else
      (void)space;
#endif
      const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds) + 1};
      setrlimit(RLIMIT_CPU, &cpu);
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      char* const argv[] = {const_cast<char*>(kHelperName), nullptr};
      execv(path.c_str(), argv);
      _exit(127);
    }
    close(in[1]);
    close(out[1]);
    if (pid < 0) {
      reason = std::string("the metafile helper could not be started: ") + std::strerror(errno);
      close(in[0]);
      close(out[0]);
      return false;
    }
    pid_ = pid;
    toHelper_ = in[0];
    fromHelper_ = out[0];
    fcntl(toHelper_, F_SETFL, fcntl(toHelper_, F_GETFL) | O_NONBLOCK);
    fcntl(fromHelper_, F_SETFL, fcntl(fromHelper_, F_GETFL) | O_NONBLOCK);
    path_ = path;
    picturePixels_ = picturePixels;
    cpuSeconds_ = cpuSeconds;
    return true;
  }

  // The CPU milliseconds the running helper has used; -1 when unknown.
  int64_t CpuMs() const {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid_, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
  }

  // Ends the helper: closing its input ends one that waits for a request;
  // one that does anything else is killed.
  void Stop() {
    if (pid_ <= 0) return;
    close(toHelper_);
    close(fromHelper_);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    toHelper_ = fromHelper_ = -1;
  }

  // How the helper ended; it is reaped then. One that closed its output
  // but goes on is killed at the deadline.
  std::string HowItEnded(int64_t deadline) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < deadline) poll(nullptr, 0, 5);
    if (got == 0) {
      kill(pid_, SIGKILL);
      while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
      }
    }
    if (got != pid_) return "the metafile helper ended";
    pid_ = -1;
    close(toHelper_);
    close(fromHelper_);
    toHelper_ = fromHelper_ = -1;
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      return std::string("the metafile helper was ended by signal ") + std::to_string(sig) + " (" + strsignal(sig) +
             (sig == SIGXCPU  ? ", its CPU time"
              : sig == SIGSYS ? ", a call it may not make"
                              : "") +
             ")";
    }
    return "the metafile helper exited with code " + std::to_string(WEXITSTATUS(status));
  }

  bool Talk(const TRequest& request, const uint8_t* data, TResponse& response, std::vector<uint32_t>& pixels,
            int64_t deadline, std::string& reason) {
    uint8_t header[kRequestHeaderSize];
    EncodeRequest(request, header);
    size_t sent = 0;
    const size_t total = kRequestHeaderSize + request.Size;
    uint8_t answerHead[kResponseHeaderSize];
    size_t got = 0;
    size_t expected = kResponseHeaderSize;  // grows once the header is read
    pixels.clear();
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) {
        Stop();
        reason = "the metafile helper did not answer within its deadline";
        return false;
      }
      pollfd fds[2] = {{fromHelper_, POLLIN, 0}, {toHelper_, POLLOUT, 0}};
      const int n = poll(fds, sent < total ? 2 : 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
      if (n < 0) {
        if (errno == EINTR) continue;
        reason = std::string("waiting for the metafile helper failed: ") + std::strerror(errno);
        return false;
      }
      if (sent < total && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const uint8_t* from = sent < kRequestHeaderSize ? header + sent : data + (sent - kRequestHeaderSize);
        const size_t chunk = sent < kRequestHeaderSize ? kRequestHeaderSize - sent : total - sent;
        const ssize_t w = send(toHelper_, from, chunk, MSG_NOSIGNAL);
        if (w > 0) {
          sent += static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          // The helper stopped reading: what it wrote, if anything, tells why.
          sent = total;
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t* to;
        size_t room;
        if (got < kResponseHeaderSize) {
          to = answerHead + got;
          room = kResponseHeaderSize - got;
        } else {
          to = reinterpret_cast<uint8_t*>(pixels.data()) + (got - kResponseHeaderSize);
          room = expected - got;
        }
        const ssize_t r = read(fromHelper_, to, room);
        if (r == 0) {
          reason = HowItEnded(deadline) + (got ? " in the middle of its answer" : " without an answer");
          return false;
        }
        if (r < 0) {
          if (errno == EAGAIN || errno == EINTR) continue;
          reason = std::string("reading from the metafile helper failed: ") + std::strerror(errno);
          return false;
        }
        got += static_cast<size_t>(r);
        if (got == kResponseHeaderSize) {
          if (!DecodeResponse(answerHead, request, response)) {
            reason = "the metafile helper's answer is malformed";
            return false;
          }
          expected = kResponseHeaderSize + PixelBytes(response, request);
          pixels.resize(PixelBytes(response, request) / 4);
        }
        if (got >= kResponseHeaderSize && got == expected) {
          // An answer before the whole request was taken ends the exchange;
          // the helper cannot read the next request where this one ends.
          if (sent < total) {
            Stop();
            if (response.Status == stOk) {
              reason = "the metafile helper answered before it had the request";
              return false;
            }
          }
          return true;
        }
      }
    }
  }

  pid_t pid_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::string path_;
  int64_t picturePixels_ = 0;
  int cpuSeconds_ = 0;
};

}  // namespace

std::string MetafileHelperPath() {
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "/" + kHelperName, folder + "/../libexec/vorix/" + kHelperName,
                                       std::string(VORIX_METAFILE_HELPER_INSTALLED)})
    if (!folder.empty() && Executable(candidate)) return candidate;
  return Executable(VORIX_METAFILE_HELPER_INSTALLED) ? VORIX_METAFILE_HELPER_INSTALLED : std::string();
}

void SetMetafileHelper(const std::string& path, int32_t deadline) {
  std::lock_guard lock(settingsLock);
  helperPath = path;
  deadlineMs = deadline;
}

void SetMetafileHelperCpuLimit(int32_t seconds) {
  std::lock_guard lock(settingsLock);
  cpuSecondsSet = seconds;
}

bool ExchangeWithMetafileHelper(const TRequest& request, const uint8_t* data, TResponse& response,
                                std::vector<uint32_t>& pixels, std::string& reason) {
  // One helper per thread: the browser's loader threads each keep theirs
  // between the files of an album.
  thread_local THelper helper;
  return helper.Exchange(request, data, response, pixels, reason);
}

}  // namespace imaging
