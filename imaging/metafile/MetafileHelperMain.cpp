// The metafile drawing helper: reads requests on its standard input and
// answers each on its standard output until the input ends. The program
// starts it with limits on memory and CPU time and only the two pipes
// open; once the libraries are loaded it gives up every capability, keeps
// its reads to the folders the libraries draw from and its signals to
// itself where the kernel has Landlock (ReadOnlyFrom), and confines itself
// to reading, writing, signalling itself and ending (see Confine), so a
// metafile that takes over the libraries can do nothing else.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/metafile/MetafileConfine.h"
#include "imaging/metafile/MetafileFormat.h"
#include "imaging/metafile/MetafileRender.h"

// The converter ends fontconfig after each picture it converts, freeing
// what the SVG renderer's fonts still use in the same process; fontconfig
// stays up for the helper's life, and its memory goes when the helper ends.
extern "C" void FcFini(void) {}

namespace {

using namespace imaging::metafile;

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

// A fault inside the libraries while they draw (an allocation they do not
// check failing under the helper's address-space limit, a bad record that
// takes them past their buffers) leaves nothing of their state to trust.
// The helper answers the request it was drawing as failed, with the
// signal, and ends; the program starts a new one for the next picture.
// Outside a drawing a fault ends the helper as it would have.
int g_answers = -1;
volatile sig_atomic_t g_drawing = 0;

void AnswerFault(int sig) {
  if (!g_drawing) {
    signal(sig, SIG_DFL);
    return;  // the fault happens again, now ending the helper
  }
  uint8_t failed[kResponseHeaderSize];
  TResponse response;
  response.Status = stFailed;
  response.Width = sig;
  EncodeResponse(response, failed);
  WriteAll(g_answers, failed, sizeof failed);
  // Straight to the kernel: the heap may be what faulted, and whatever a
  // library hooked on the way out (the sanitizers' exit checks) would run
  // in it, and could change how the helper ended.
  syscall(SYS_exit_group, 4);
}

bool AnswerFaults() {
  // Its own stack: the fault may be a stack the libraries overran.
  static uint8_t faultStack[64 * 1024];
  stack_t alt{};
  alt.ss_sp = faultStack;
  alt.ss_size = sizeof faultStack;
  if (sigaltstack(&alt, nullptr) != 0) return false;
  struct sigaction action {};
  action.sa_handler = AnswerFault;
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    if (sigaction(sig, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace

int main() {
  // Each thread that allocates while another does gets a heap of its own,
  // 64 MB of address space reserved at once: the renderer's threads on a
  // busy machine would take the address-space limit the program sets
  // before any picture is drawn. One heap serves them all.
  mallopt(M_ARENA_MAX, 1);
  // The libraries print to standard output (the player's messages on a
  // malformed record), which would corrupt the answers: these go on a
  // descriptor of their own, and standard output where errors go (nowhere
  // when the program left none).
  const int answers = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (answers < 0) return 3;
  if (fcntl(2, F_GETFD) < 0) open("/dev/null", O_WRONLY);  // takes descriptor 2
  if (dup2(2, 1) < 0) return 3;
  g_answers = answers;
  if (!AnswerFaults()) return 3;
  const std::vector<std::string> read = PrepareLibraries();
  // In this order: the filter refuses the calls that drop capabilities and
  // set up Landlock.
  if (!DropCapabilities() || !ReadOnlyFrom(read) || !Confine()) {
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
      WriteAll(answers, answer.data(), answer.size());
      return 1;
    }
    // From here until the answer is made, a fault is this request's.
    g_drawing = 1;
    message.resize(kRequestHeaderSize + request.Size);
    if (!ReadAll(0, message.data() + kRequestHeaderSize, request.Size)) return 1;
    HandleRequest(message.data(), message.size(), answer);
    g_drawing = 0;
    if (!WriteAll(answers, answer.data(), answer.size())) return 1;
  }
}
