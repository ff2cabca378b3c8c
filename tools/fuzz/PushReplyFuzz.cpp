// libFuzzer driver for the push sink's reading of a server's answers. The
// bytes are what the server sends. The reader must agree with itself on
// every prefix: a head is complete only once its blank line has come, and
// what it reads then is the same for any longer prefix. One run in
// thirty-two also has a live loopback server answer the sink's setup
// request with the bytes and close: the sink is connected only after a
// 200 or 204. Every login challenge read is answered as a Digest or Basic
// login would be: an answer, when there is one, stays one header line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/mg/WmSinks.h"

using mg::wm::PushReply;
using mg::wm::PushReplyState;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Live(const std::string& answer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
    ::close(listener);
    return;
  }
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread server([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    char buf[4096];
    (void)!::recv(fd, buf, sizeof buf, 0);
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  });
  mg::wm::PushSink sink;
  sink.SetTimeoutMs(2000);
  const mg::HRESULT hr = sink.Connect("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/p", "", 1);
  PushReply r;
  if (hr == mg::S_OK)
    Check(mg::wm::ReadPushReply(answer, &r) == PushReplyState::Complete && (r.status == 200 || r.status == 204));
  sink.Disconnect();
  server.join();
  ::close(listener);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  PushReply whole;
  const PushReplyState state = mg::wm::ReadPushReply(bytes, &whole);
  const size_t blank = bytes.find("\r\n\r\n");
  if (state == PushReplyState::Complete) {
    Check(blank != std::string::npos && whole.headLength == blank + 4 && whole.headLength <= mg::wm::kMaxPushReply);
    Check(whole.status >= 0 && whole.status <= 999);
    // A prefix that ends before the blank line is not yet an answer.
    PushReply part;
    Check(mg::wm::ReadPushReply(bytes.substr(0, blank + 3), &part) == PushReplyState::Incomplete);
    // What follows the head changes nothing.
    Check(mg::wm::ReadPushReply(bytes + "\r\nX: y\r\n\r\n", &part) == PushReplyState::Complete &&
          part.status == whole.status && part.pushId == whole.pushId && part.reason == whole.reason &&
          part.contentLength == whole.contentLength && part.location == whole.location &&
          part.challenges.size() == whole.challenges.size());
    for (const auto& c : whole.challenges) {
      Check(!c.scheme.empty());
      for (const char* scheme : {"digest", "basic"}) {
        mg::wm::PushReply::Challenge as = c;
        as.scheme = scheme;
        const std::string answer = mg::wm::PushAuthorization(as, "POST", "/p", "user", "pass\r\n", 7, "cn");
        Check(answer.find_first_of("\r\n") == std::string::npos);
      }
    }
  } else if (state == PushReplyState::Incomplete) {
    Check(blank == std::string::npos && bytes.size() <= mg::wm::kMaxPushReply);
  }
  mg::wm::PushAddress address;
  if (mg::wm::ParsePushAddress(bytes, &address)) Check(address.path.starts_with("/") && !address.host.empty());
  if (size > 0 && data[0] % 32 == 0) Live(bytes.substr(1));
  return 0;
}
