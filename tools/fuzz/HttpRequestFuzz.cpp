// libFuzzer driver for the network sink's reading of a client's request
// head. The first byte sets the size of the pieces the bytes arrive in
// (1 to 256), the rest is what the client sends. The reader must answer as
// it would for the whole head at once: the first answer that is not
// "incomplete" comes with the piece that completes the blank line, or
// TooLong with the first piece past the limit without one. One run in
// sixteen also sends a head within the limit to a live sink on the
// loopback interface and checks its reply: 200 and the stream for a GET,
// 405 for anything else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/mg/WmSinks.h"

using mg::DWORD;
using mg::S_OK;
using mg::wm::HttpRequestState;

namespace {

// The answer for the whole input at once, and how many bytes it took.
HttpRequestState Expected(const std::string& bytes, size_t piece, size_t* used) {
  const size_t end = bytes.find("\r\n\r\n");
  // Pieces arrive whole: the answer comes with the piece that completes
  // the blank line, or with the first piece past the limit.
  auto pieceEnd = [&](size_t at) { return std::min(bytes.size(), (at / piece + 1) * piece); };
  if (end != std::string::npos) {
    const size_t complete = pieceEnd(end + 3);
    if (complete > mg::wm::kMaxHttpRequest && pieceEnd(mg::wm::kMaxHttpRequest) < complete) {
      *used = pieceEnd(mg::wm::kMaxHttpRequest);
      return HttpRequestState::TooLong;
    }
    *used = complete;
    return bytes.starts_with("GET ") ? HttpRequestState::Get : HttpRequestState::NotGet;
  }
  if (bytes.size() > mg::wm::kMaxHttpRequest) {
    *used = pieceEnd(mg::wm::kMaxHttpRequest);
    return HttpRequestState::TooLong;
  }
  *used = bytes.size();
  return HttpRequestState::Incomplete;
}

// libFuzzer's timer for -timeout sends the process SIGALRM every few
// seconds, so any call that waits may end early with EINTR, and a busy
// machine makes the waits long enough to be hit: each call below carries
// on after a signal instead of taking it for the sink's failure.

// Connects, waiting for a connect() that a signal cut short.
bool Connect(int fd, const sockaddr_in& addr) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINTR) return false;
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return false;
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// Sends the bytes to a live sink and reads its reply until it closes.
std::string LiveReply(const std::string& bytes) {
  static std::shared_ptr<mg::wm::NetworkSink> sink = [] {
    std::shared_ptr<mg::wm::NetworkSink> s;
    mg::wm::WMCreateWriterNetworkSink(&s);
    s->SetMaximumClients(1000);
    DWORD port = 0;
    if (s->Open(&port) != S_OK) std::abort();
    return s;
  }();
  static DWORD port = [] {
    std::string url;
    sink->GetHostURL(&url);
    return static_cast<DWORD>(std::stoul(url.substr(url.rfind(':') + 1)));
  }();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  // Closed with a reset rather than a FIN: a long run makes hundreds of
  // connections a second, and each one ended the usual way waits a minute
  // in TIME_WAIT on a loopback port (tens of thousands of them, against
  // about as many ephemeral ports).
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!Connect(fd, addr)) {
    std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
    std::abort();
  }
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the sink closed: what it said is read below
    at += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[512];
  // A GET keeps the connection for the stream: stop at its head's end.
  // The sink must answer or close. No deadline is set here, since a busy
  // machine may hold the sink's thread back for long: a sink that never
  // answers is a hang, which the fuzzer's own -timeout reports with the
  // input.
  while (reply.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t{data[0]} + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string request;
  HttpRequestState state = HttpRequestState::Incomplete;
  size_t at = 0;
  while (at < bytes.size() && state == HttpRequestState::Incomplete) {
    const size_t n = std::min(piece, bytes.size() - at);
    state = mg::wm::ReadHttpRequest(request, bytes.data() + at, n);
    at += n;
  }
  size_t used = 0;
  if (state != Expected(bytes, piece, &used) || at != used || request != bytes.substr(0, at)) std::abort();

  const size_t head = bytes.find("\r\n\r\n");
  if ((data[0] & 15) == 0 && head != std::string::npos && head + 4 <= mg::wm::kMaxHttpRequest) {
    // The live sink reads in pieces of its own; a head within the limit
    // gets the same answer however it is cut.
    const std::string reply = LiveReply(bytes.substr(0, head + 4));
    const bool get = bytes.starts_with("GET ");
    if (!reply.starts_with(get ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 405 ")) std::abort();
  }
  return 0;
}
