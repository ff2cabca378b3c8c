#include "platform/mg/WmSinks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace mg::wm {

namespace {

// A client that reads slower than the stream comes is let go once this
// much waits for it, rather than holding up the graph or growing without
// end.
constexpr size_t kMaxPending = 16u << 20;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

HttpRequestState ReadHttpRequest(std::string& request, const char* data, size_t size) {
  // The blank line may straddle two pieces: look from three bytes before
  // the new ones.
  const size_t from = request.size() < 3 ? 0 : request.size() - 3;
  request.append(data, size);
  if (request.find("\r\n\r\n", from) != std::string::npos)
    return request.starts_with("GET ") ? HttpRequestState::Get : HttpRequestState::NotGet;
  return request.size() > kMaxHttpRequest ? HttpRequestState::TooLong : HttpRequestState::Incomplete;
}

struct NetworkSink::Client {
  int fd = -1;
  std::string request;
  bool active = false;
  bool drainThenClose = false;
  std::string pending;
  ~Client() { CloseFd(fd); }
};

NetworkSink::NetworkSink() = default;

NetworkSink::~NetworkSink() { Close(); }

HRESULT NetworkSink::SetNetworkProtocol(WMT_NET_PROTOCOL protocol) {
  return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
}

HRESULT NetworkSink::SetMaximumClients(DWORD clients) {
  std::lock_guard lock(mutex_);
  maxClients_ = clients;
  return S_OK;
}

HRESULT NetworkSink::GetMaximumClients(DWORD* clients) const {
  if (!clients) return E_POINTER;
  std::lock_guard lock(mutex_);
  *clients = maxClients_;
  return S_OK;
}

HRESULT NetworkSink::Open(DWORD* port) {
  if (!port) return E_POINTER;
  if (*port > 65535) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (listen_ >= 0) return E_UNEXPECTED;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(*port));
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    CloseFd(fd);
    return E_FAIL;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  listen_ = fd;
  port_ = ntohs(addr.sin_port);
  *port = port_;
  thread_ = std::thread(&NetworkSink::Serve, this);
  return S_OK;
}

HRESULT NetworkSink::GetHostURL(std::string* url) const {
  if (!url) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (listen_ < 0) return E_UNEXPECTED;
  *url = "http://127.0.0.1:" + std::to_string(port_);
  return S_OK;
}

HRESULT NetworkSink::Close() {
  {
    std::unique_lock lock(mutex_);
    if (listen_ < 0) return S_FALSE;
    // What the clients were sent before the end still reaches them, unless
    // they stop reading.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
      for (const auto& c : clients_)
        if (!c->pending.empty()) return false;
      return true;
    });
    CloseFd(listen_);
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  clients_.clear();
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
  changed_.notify_all();
  return S_OK;
}

size_t NetworkSink::ClientCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& c : clients_) n += c->active ? 1 : 0;
  return n;
}

bool NetworkSink::WaitForClients(size_t n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t active = 0;
    for (const auto& c : clients_) active += c->active ? 1 : 0;
    return active >= n;
  });
}

// Under the lock: queue for every client that has asked for the stream and
// send what the socket takes now; the serving thread sends the rest.
void NetworkSink::SendToAll(const uint8_t* data, size_t size) {
  bool waiting = false;
  for (size_t i = 0; i < clients_.size();) {
    Client& c = *clients_[i];
    if (!c.active) {
      ++i;
      continue;
    }
    c.pending.append(reinterpret_cast<const char*>(data), size);
    while (!c.pending.empty()) {
      const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      c.pending.erase(0, static_cast<size_t>(n));
    }
    if (c.pending.size() > kMaxPending) {
      DropClient(i);
      continue;
    }
    waiting |= !c.pending.empty();
    ++i;
  }
  if (waiting && wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

void NetworkSink::DropClient(size_t index) {
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
  changed_.notify_all();
}

HRESULT NetworkSink::OnHeader(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (headerDone_) {
    // A new run: its header replaces the last one's.
    header_.clear();
    headerDone_ = false;
  }
  header_.insert(header_.end(), data, data + size);
  SendToAll(data, size);
  return S_OK;
}

HRESULT NetworkSink::OnDataUnit(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  headerDone_ = true;
  SendToAll(data, size);
  return S_OK;
}

HRESULT NetworkSink::OnEndWriting() {
  std::lock_guard lock(mutex_);
  headerDone_ = true;
  // The stream is over for those who watched it: they get what is queued
  // and then the end of the connection.
  for (auto& c : clients_)
    if (c->active) c->drainThenClose = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  return S_OK;
}

void NetworkSink::Serve() {
  for (;;) {
    std::vector<pollfd> fds;
    {
      std::lock_guard lock(mutex_);
      if (listen_ < 0) return;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listen_, POLLIN, 0});
      for (auto& c : clients_) {
        short events = POLLIN;
        if (!c->pending.empty()) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
    std::lock_guard lock(mutex_);
    if (listen_ < 0) return;
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    // Clients are matched by descriptor: the list may have changed while
    // poll waited.
    for (size_t k = 2; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = *clients_[i];
        if (c.fd != fds[k].fd) continue;
        bool drop = (fds[k].revents & (POLLERR | POLLNVAL)) != 0;
        if (!drop && (fds[k].revents & (POLLIN | POLLHUP))) {
          char buf[1024];
          const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop = true;
          } else if (n > 0 && !c.active) {
            const HttpRequestState state = ReadHttpRequest(c.request, buf, static_cast<size_t>(n));
            if (state == HttpRequestState::Get || state == HttpRequestState::NotGet) {
              const bool get = state == HttpRequestState::Get;
              c.pending = get ? "HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\nCache-Control: no-cache\r\n\r\n"
                              : "HTTP/1.0 405 Method Not Allowed\r\n\r\n";
              if (get) {
                c.pending.append(header_.begin(), header_.end());
                c.active = true;
              } else {
                c.drainThenClose = true;
              }
              changed_.notify_all();
            } else if (state == HttpRequestState::TooLong) {
              drop = true;
            }
          }
        }
        while (!drop && !c.pending.empty()) {
          const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n < 0 && errno != EAGAIN && errno != EINTR) drop = true;
          if (n <= 0) break;
          c.pending.erase(0, static_cast<size_t>(n));
        }
        if (c.pending.empty()) changed_.notify_all();
        if (drop || (c.drainThenClose && c.pending.empty())) DropClient(i);
        break;
      }
    }
    for (size_t i = 0; i < clients_.size();) {
      if (clients_[i]->drainThenClose && clients_[i]->pending.empty())
        DropClient(i);
      else
        ++i;
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        auto c = std::make_unique<Client>();
        c->fd = fd;
        if (clients_.size() >= maxClients_) {
          c->pending = "HTTP/1.0 503 Service Unavailable\r\n\r\n";
          (void)!::send(fd, c->pending.data(), c->pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          continue;
        }
        clients_.push_back(std::move(c));
      }
    }
  }
}

// ---- push sink ----------------------------------------------------------------------------------

namespace {

// A push request's body length when nothing smaller is asked for: the
// largest a signed 32-bit length holds, as suits a stream of unknown
// length sent straight to the server.
constexpr uint32_t kPushBodyLimit = 2147483647;
// Every packet opens with a frame: '$', the packet's type and a 16-bit
// little-endian count of the bytes after the frame. A whole packet, frame
// included, stays within 65535 bytes.
constexpr size_t kPushFrame = 4;
constexpr size_t kMaxPushPacket = 0xFFFF;
constexpr size_t kMaxPushPayload = kMaxPushPacket - kPushFrame;
// The end packet: a frame and a four-byte reason.
constexpr size_t kPushEndPacket = kPushFrame + 4;
// A push request never announces less than three of the largest packets.
constexpr uint32_t kMinPushRequest = 3 * kMaxPushPacket;
// What may wait for a server that takes the stream slower than it comes;
// past this the push ends instead of growing.
constexpr size_t kMaxPushQueue = 16u << 20;
// How long ending a push waits for the server to take what is queued and
// the end packet before the connection is cut.
constexpr int kPushEndWaitMs = 2000;
// The client's identity as the protocol's grammar has it: the pushing
// encoder's product token with a version from the protocol's table, then
// this program's own.
constexpr const char* kPushUserAgent = "WMEncoder/12.0 VorixCapture/1.0";
// The login schemes this side answers, offered in every request.
constexpr const char* kPushAuthSchemes = "Digest, Basic";

std::string PushLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string PushTrim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool PushAllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

void PushPutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// "%XX" escapes decoded; false for a broken escape or a control character
// (the login goes into request headers).
bool PushPercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
        return false;
      c = static_cast<unsigned char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
    if (c < 0x20 || c == 0x7f) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

// Fits between the quotation marks of a header parameter as it stands.
bool PushQuotable(const std::string& s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string PushMd5Hex(const std::string& text) {
  uint8_t sum[16];
  av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t b : sum) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

std::string PushBase64(const std::string& text) {
  std::string out(AV_BASE64_SIZE(text.size()), '\0');
  if (!av_base64_encode(out.data(), static_cast<int>(out.size()), reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<int>(text.size())))
    return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A WWW-Authenticate value: challenges separated by commas, each a scheme
// followed by name=value parameters (values quoted or not) also separated
// by commas. Anything else (a bare token after a scheme) is passed over.
void PushParseChallenges(const std::string& v, std::vector<PushReply::Challenge>* out) {
  size_t i = 0;
  const size_t n = v.size();
  auto space = [&] {
    while (i < n && (v[i] == ' ' || v[i] == '\t')) ++i;
  };
  auto token = [&] {
    const size_t b = i;
    while (i < n && std::strchr(" \t,=\"", v[i]) == nullptr) ++i;
    return v.substr(b, i - b);
  };
  bool inChallenge = false;
  while (i < n) {
    space();
    if (i >= n) break;
    if (v[i] == ',') {
      ++i;
      continue;
    }
    const std::string name = token();
    if (name.empty()) {
      ++i;
      continue;
    }
    space();
    if (i < n && v[i] == '=') {
      ++i;
      space();
      std::string value;
      if (i < n && v[i] == '"') {
        for (++i; i < n && v[i] != '"'; ++i) {
          if (v[i] == '\\' && i + 1 < n) ++i;
          value.push_back(v[i]);
        }
        if (i < n) ++i;
      } else {
        value = token();
      }
      if (inChallenge) out->back().params.emplace_back(PushLower(name), value);
    } else {
      out->push_back({PushLower(name), {}});
      inChallenge = true;
    }
  }
}

// What a refused request means, in the server's words where it gave some.
// `login`: 0 none was given, 1 one was given and refused, 2 the server
// asks for one in a scheme this side does not speak.
std::string PushRefusalText(const PushReply& r, int login) {
  std::string what;
  switch (r.status) {
    case 401:
    case 407:
      what = login == 1   ? "the server refused the login"
             : login == 2 ? "the server asks for a login in a way not supported here"
                          : "the server asks for a login";
      break;
    case 403: what = "not allowed"; break;
    case 404: what = "no such publishing point"; break;
    case 408: what = "the server stopped waiting for the stream"; break;
    case 503: what = "the publishing point is busy"; break;
    default:
      if (r.status >= 300 && r.status < 400)
        what = "redirected" + (r.location.empty() ? "" : " to " + r.location);
      else
        what = "refused";
  }
  return what + " (" + std::to_string(r.status) + (r.reason.empty() ? "" : " " + r.reason) + ")";
}

}  // namespace

std::string PushAddressForDisplay(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', start);
  const size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < start) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

bool ParsePushAddress(const std::string& url, PushAddress* out) {
  std::string rest;
  bool mms = false;
  const std::string lower = PushLower(url);
  if (lower.starts_with("http://"))
    rest = url.substr(7);
  else if (lower.starts_with("mms://")) {
    rest = url.substr(6);
    mms = true;
  } else if (url.find("://") == std::string::npos)
    rest = url;
  else
    return false;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 >= rest.size()) return false;
  std::string hostPort = rest.substr(0, slash);
  const std::string path = rest.substr(slash);
  if (path.find_first_of(" \t\r\n") != std::string::npos) return false;
  PushAddress a;
  if (const size_t at = hostPort.rfind('@'); at != std::string::npos) {
    const std::string login = hostPort.substr(0, at);
    hostPort = hostPort.substr(at + 1);
    const size_t colon = login.find(':');
    if (!PushPercentDecode(login.substr(0, colon), &a.user) || a.user.empty() ||
        (colon != std::string::npos && !PushPercentDecode(login.substr(colon + 1), &a.password)))
      return false;
  }
  const size_t colon = hostPort.rfind(':');
  a.host = hostPort.substr(0, colon);
  a.port = "80";
  if (colon != std::string::npos) {
    // An mms:// port is the server's own protocol's, not its HTTP port.
    if (mms) return false;
    a.port = hostPort.substr(colon + 1);
    if (!PushAllDigits(a.port) || std::stoi(a.port) == 0 || std::stoi(a.port) > 65535) return false;
  }
  if (a.host.empty() || a.host.find_first_of(" \t\r\n@") != std::string::npos) return false;
  a.path = path;
  if (out) *out = std::move(a);
  return true;
}

std::string PushReply::Challenge::Param(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return {};
}

PushReplyState ReadPushReply(const std::string& bytes, PushReply* reply) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos)
    return bytes.size() > kMaxPushReply ? PushReplyState::Malformed : PushReplyState::Incomplete;
  if (end + 4 > kMaxPushReply) return PushReplyState::Malformed;
  PushReply r;
  r.headLength = end + 4;
  size_t at = bytes.find("\r\n");
  const std::string status = bytes.substr(0, at);
  // "HTTP/1.x NNN text"
  if (!status.starts_with("HTTP/1.") || status.size() < 12 || status[8] != ' ') return PushReplyState::Malformed;
  const std::string code = status.substr(9, 3);
  if (code.find_first_not_of("0123456789") != std::string::npos || (status.size() > 12 && status[12] != ' '))
    return PushReplyState::Malformed;
  r.status = std::stoi(code);
  r.reason = status.size() > 13 ? PushTrim(status.substr(13)) : std::string();
  while (at < end) {
    const size_t from = at + 2;
    at = bytes.find("\r\n", from);
    const std::string line = bytes.substr(from, at - from);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = PushLower(PushTrim(line.substr(0, colon)));
    const std::string value = PushTrim(line.substr(colon + 1));
    if (name == "set-cookie") {
      // Only the push's own cookie matters; any other is left alone.
      const std::string lv = PushLower(value);
      const size_t p = lv.find("push-id=");
      if (p != std::string::npos) {
        const std::string id = value.substr(p + 8, value.find(';', p) - (p + 8));
        if (id.find_first_not_of("0123456789") == std::string::npos && !id.empty() && id.size() <= 20) r.pushId = id;
      }
    } else if (name == "location") {
      r.location = value;
    } else if (name == "connection") {
      r.close = PushLower(value).find("close") != std::string::npos;
    } else if (name == "content-length") {
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return PushReplyState::Malformed;
      r.contentLength = static_cast<size_t>(std::stoul(value));
    } else if (name == "www-authenticate") {
      PushParseChallenges(value, &r.challenges);
    }
  }
  if (reply) *reply = std::move(r);
  return PushReplyState::Complete;
}

std::string PushAuthorization(const PushReply::Challenge& challenge, const std::string& method, const std::string& uri,
                              const std::string& user, const std::string& password, unsigned nc,
                              const std::string& cnonce) {
  if (challenge.scheme == "basic") return "Basic " + PushBase64(user + ":" + password);
  if (challenge.scheme != "digest") return {};
  const std::string algorithm = challenge.Param("algorithm");
  if (!algorithm.empty() && PushLower(algorithm) != "md5") return {};
  const std::string realm = challenge.Param("realm"), nonce = challenge.Param("nonce");
  const std::string opaque = challenge.Param("opaque");
  if (nonce.empty()) return {};
  for (const std::string* s : {&realm, &nonce, &opaque, &user, &uri, &cnonce})
    if (!PushQuotable(*s)) return {};
  // "auth" among the protections the server offers; "auth-int" alone is
  // not answered (it would hash the whole body).
  bool qopAuth = false;
  const std::string qop = challenge.Param("qop");
  bool qopOffered = !qop.empty();
  for (size_t from = 0; from <= qop.size();) {
    const size_t comma = std::min(qop.find(',', from), qop.size());
    if (PushLower(PushTrim(qop.substr(from, comma - from))) == "auth") qopAuth = true;
    from = comma + 1;
  }
  if (qopOffered && !qopAuth) return {};
  char count[9];
  std::snprintf(count, sizeof count, "%08x", nc);
  const std::string ha1 = PushMd5Hex(user + ":" + realm + ":" + password);
  const std::string ha2 = PushMd5Hex(method + ":" + uri);
  const std::string response = qopAuth ? PushMd5Hex(ha1 + ":" + nonce + ":" + count + ":" + cnonce + ":auth:" + ha2)
                                       : PushMd5Hex(ha1 + ":" + nonce + ":" + ha2);
  std::string value = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
                      uri + "\", response=\"" + response + "\"";
  if (!algorithm.empty()) value += ", algorithm=MD5";
  if (!opaque.empty()) value += ", opaque=\"" + opaque + "\"";
  if (qopAuth) value += std::string(", qop=auth, nc=") + count + ", cnonce=\"" + cnonce + "\"";
  return value;
}

PushSink::PushSink() : cancel_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), requestLength_(kPushBodyLimit) {}

PushSink::~PushSink() {
  Disconnect();
  CloseFd(cancel_);
}

void PushSink::CancelConnect() {
  cancelled_ = true;
  const uint64_t one = 1;
  if (cancel_ >= 0) {
    // A counter already set wakes the waits as well.
    const ssize_t n = ::write(cancel_, &one, sizeof one);
    (void)n;
  }
}

void PushSink::SetRequestLength(uint32_t bytes) {
  std::lock_guard lock(mutex_);
  requestLength_ = std::clamp(bytes, kMinPushRequest, kPushBodyLimit);
}

HRESULT PushSink::Fail(const std::string& why) {
  error_ = cancelled_ ? kPushConnectCancelled : why;
  CloseFd(socket_);
  pushing_ = false;
  return cancelled_ ? E_ABORT : E_FAIL;
}

bool PushSink::SendAll(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t sent = 0; sent < size;) {
    const ssize_t k = ::send(socket_, p + sent, size - sent, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

bool PushSink::OpenSocket() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(address_.host.c_str(), address_.port.c_str(), &hints, &found); rc != 0) {
    error_ = "cannot find server " + address_.host + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = -1;
  int lastErrno = 0;
  for (addrinfo* a = found; a && fd < 0 && !cancelled_; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_, POLLIN, 0}};
      int err = ETIMEDOUT;
      socklen_t len = sizeof err;
      if (::poll(p, 2, timeoutMs_) > 0 && p[0].revents) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc != 0 || cancelled_) {
      lastErrno = errno;
      CloseFd(fd);
    }
  }
  ::freeaddrinfo(found);
  if (cancelled_) {
    error_ = kPushConnectCancelled;
    return false;
  }
  if (fd < 0) {
    error_ = "cannot reach " + address_.host + ":" + address_.port + ": " + std::strerror(lastErrno);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A server that stops reading ends the push once a send has stood still
  // this long; the sending thread is the only one that waits for it.
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  socket_ = fd;
  return true;
}

bool PushSink::ReadReply(PushReply* reply, std::string* why, bool cancellable) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  size_t skipped = 0;
  for (;;) {
    const PushReplyState state = ReadPushReply(got, reply);
    if (state == PushReplyState::Malformed) {
      *why = "the server's answer is not HTTP";
      return false;
    }
    // A refusal ends the exchange with its head: the connection goes. An
    // acceptance's body, and a login request's on a connection that stays,
    // is read past so the next request starts clean.
    if (state == PushReplyState::Complete) {
      const bool keep = reply->status / 100 == 2 || ((reply->status == 401 || reply->status == 407) && !reply->close);
      if (!keep || got.size() + skipped >= reply->headLength + reply->contentLength) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p[2] = {{socket_, POLLIN, 0}, {cancellable ? cancel_ : -1, POLLIN, 0}};
    if (left <= 0 || ::poll(p, 2, static_cast<int>(left)) <= 0 || (cancellable && cancelled_)) {
      *why = cancellable && cancelled_ ? kPushConnectCancelled : "no answer from the server";
      return false;
    }
    char buf[4096];
    const ssize_t n = ::recv(socket_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = "the server closed the connection";
      return false;
    }
    // A body is skipped, not kept: only a bounded amount is ever held.
    if (state == PushReplyState::Complete) {
      skipped += static_cast<size_t>(n);
      continue;
    }
    got.append(buf, static_cast<size_t>(n));
  }
}

bool PushSink::Exchange(const std::string& request, PushReply* reply, std::string* why) {
  if (!SendAll(request.data(), request.size())) {
    *why = "the server closed the connection";
    return false;
  }
  return ReadReply(reply, why, true);
}

std::string PushSink::Request(const std::string& contentType, size_t length, const std::string& body) {
  const std::string host = address_.port == "80" ? address_.host : address_.host + ":" + address_.port;
  std::string r = "POST " + address_.path + " HTTP/1.1\r\nContent-Type: " + contentType +
                  "\r\nX-Accept-Authentication: " + kPushAuthSchemes + "\r\nUser-Agent: " + kPushUserAgent +
                  "\r\nHost: " + host + "\r\nContent-Length: " + std::to_string(length) +
                  "\r\nCache-Control: no-cache\r\nCookie: push-id=" + pushId_ + "\r\n";
  if (!login_.scheme.empty())
    r += "Authorization: " +
         PushAuthorization(login_, "POST", address_.path, address_.user, address_.password, ++nonceCount_, cnonce_) +
         "\r\n";
  return r + "\r\n" + body;
}

HRESULT PushSink::Connect(const std::string& url, const std::string& templateUrl, BOOL autoRemove) {
  std::lock_guard lock(mutex_);
  if (socket_ >= 0 || sender_.joinable()) return E_UNEXPECTED;
  error_.clear();
  failed_ = false;
  brokenOff_ = false;
  PushAddress address;
  if (!ParsePushAddress(url, &address) || templateUrl.find_first_of("\r\n") != std::string::npos) {
    error_ = "not a publishing point address";
    return E_INVALIDARG;
  }
  address_ = address;
  pushId_ = "0";
  login_ = {};
  nonceCount_ = 0;
  cnonce_.clear();
  // The client's nonce of a Digest login: not for the server to guess.
  std::random_device random;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    cnonce_ += part;
  }
  if (!OpenSocket()) return cancelled_ ? E_ABORT : E_FAIL;
  std::string body;
  if (!templateUrl.empty()) body += "Template-URL: " + templateUrl + "\r\n";
  body += std::string("AutoDestroy: ") + (autoRemove ? "1" : "0") + "\r\n";
  PushReply reply;
  std::string why;
  int login = 0;
  for (;;) {
    if (!Exchange(Request("application/x-wms-pushsetup", body.size(), body), &reply, &why)) return Fail(why);
    if (!reply.pushId.empty()) pushId_ = reply.pushId;
    if (reply.status != 401 || login != 0) break;
    // The server asks for a login: the address's, in the strongest scheme
    // both sides speak, once.
    login = 2;
    if (address_.user.empty()) {
      login = 0;
      break;
    }
    for (const char* scheme : {"digest", "basic"})
      for (const auto& c : reply.challenges)
        if (login == 2 && c.scheme == scheme &&
            !PushAuthorization(c, "POST", address_.path, address_.user, address_.password, 1, cnonce_).empty()) {
          login_ = c;
          login = 1;
        }
    if (login != 1) break;
    // Again on the same connection, unless the server has ended it.
    pollfd p{socket_, POLLIN, 0};
    char peek;
    if (reply.close || (::poll(&p, 1, 0) == 1 && ::recv(socket_, &peek, 1, MSG_PEEK) <= 0)) {
      CloseFd(socket_);
      if (!OpenSocket()) return cancelled_ ? E_ABORT : E_FAIL;
    }
  }
  if (reply.status != 204 && reply.status != 200) return Fail(PushRefusalText(reply, login));
  // A server that ends the connection after the setup takes the push on a
  // new one.
  if (reply.close) {
    CloseFd(socket_);
    if (!OpenSocket()) return cancelled_ ? E_ABORT : E_FAIL;
  }
  if (!StartPush()) return Fail("the server closed the connection");
  senderDone_ = false;
  sender_ = std::thread(&PushSink::Send, this);
  return S_OK;
}

bool PushSink::StartPush() {
  const std::string start = Request("application/x-wms-pushstart", requestLength_, "");
  if (!SendAll(start.data(), start.size())) return false;
  pushing_ = true;
  headerOpen_ = false;
  headerSent_ = false;
  header_.clear();
  pending_.clear();
  packetSize_ = 0;
  left_ = requestLength_;
  queue_.clear();
  queued_ = 0;
  return true;
}

// Under the lock: the push ends here, for the given reason; the sending
// thread stops at its next step.
HRESULT PushSink::EndWith(const std::string& why) {
  error_ = why;
  if (pushing_) brokenOff_ = true;
  pushing_ = false;
  queue_.clear();
  queued_ = 0;
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  wake_.notify_all();
  return E_FAIL;
}

void PushSink::QueueRaw(Outgoing item) {
  queued_ += item.bytes.size();
  queue_.push_back(std::move(item));
  wake_.notify_all();
}

// Under the lock: one packet behind its frame. A packet that would leave
// less room than the end packet needs in this request's body goes in the
// next request: this one is filled to its announced length with filler
// packets first.
HRESULT PushSink::Queue(char type, const uint8_t* data, size_t size) {
  const size_t total = kPushFrame + size;
  if (total + kPushEndPacket > left_) {
    while (left_ > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left_, kMaxPushPacket));
      // The last filler needs at least its frame.
      if (left_ - n > 0 && left_ - n < kPushFrame) n = static_cast<size_t>(left_ - kPushFrame);
      Outgoing filler;
      filler.bytes.assign(n, '\0');
      filler.bytes[0] = '$';
      filler.bytes[1] = 'F';
      PushPutLe16(reinterpret_cast<uint8_t*>(filler.bytes.data()) + 2, static_cast<uint32_t>(n - kPushFrame));
      QueueRaw(std::move(filler));
      left_ -= n;
    }
    QueueRaw({Outgoing::NextRequest, {}});
    left_ = requestLength_;
  }
  if (queued_ + total > kMaxPushQueue) return EndWith("the server is not taking the stream");
  Outgoing packet;
  packet.bytes.resize(total);
  auto* p = reinterpret_cast<uint8_t*>(packet.bytes.data());
  p[0] = '$';
  p[1] = static_cast<uint8_t>(type);
  PushPutLe16(p + 2, static_cast<uint32_t>(size));
  if (size) std::memcpy(p + kPushFrame, data, size);
  QueueRaw(std::move(packet));
  left_ -= total;
  return S_OK;
}

void PushSink::Send() {
  std::unique_lock lock(mutex_);
  std::string why;
  for (;;) {
    wake_.wait(lock, [&] { return !queue_.empty() || !pushing_; });
    if (queue_.empty()) break;
    Outgoing item = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= item.bytes.size();
    lock.unlock();
    bool ok = true;
    PushReply reply;
    if (item.kind == Outgoing::NextRequest) {
      // The server answers a push request once its body has all come; the
      // next one goes on the same connection.
      ok = ReadReply(&reply, &why);
      if (ok && reply.status / 100 != 2) {
        why = PushRefusalText(reply, 0);
        ok = false;
      }
      if (ok) {
        lock.lock();
        if (!reply.pushId.empty()) pushId_ = reply.pushId;
        item.bytes = Request("application/x-wms-pushstart", requestLength_, "");
        lock.unlock();
      }
    } else {
      // A server that gives up on the push (its wait for data ran out)
      // answers before the body is complete: its reason is the push's end.
      pollfd p{socket_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) {
        ok = false;
        if (ReadReply(&reply, &why)) why = PushRefusalText(reply, 0);
      }
    }
    if (ok && !SendAll(item.bytes.data(), item.bytes.size())) {
      ok = false;
      why = errno == EAGAIN || errno == EWOULDBLOCK ? "the server is not taking the stream"
                                                    : "the server closed the connection";
    }
    lock.lock();
    if (!ok) {
      // Unless the push was ended on this side meanwhile, the failure is
      // the reason, reported by the next call that hands data on.
      if (pushing_) {
        error_ = why;
        failed_ = true;
        brokenOff_ = true;
        pushing_ = false;
      }
      queue_.clear();
      queued_ = 0;
      break;
    }
    if (item.kind == Outgoing::End) break;
  }
  senderDone_ = true;
  wake_.notify_all();
}

HRESULT PushSink::OnHeader(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (failed_) {
    failed_ = false;
    return E_FAIL;
  }
  if (!pushing_) return E_UNEXPECTED;
  if (!headerOpen_) {
    header_.clear();
    packetSize_ = 0;
  }
  headerOpen_ = true;
  header_.insert(header_.end(), data, data + size);
  return S_OK;
}

// The ASF stream's data packet size, from its header (the file properties
// object's minimum packet size, equal to the maximum in a stream of fixed
// packets), and the length of the header with the data object's own head.
// 0 when the header is not one of ours to read that way.
static size_t AsfPacketSize(const std::vector<uint8_t>& h, size_t* headerLength) {
  static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | h[at + static_cast<size_t>(i)];
    return v;
  };
  if (h.size() < 30) return 0;
  const uint64_t total = le(16, 8);
  if (total < 30 || total > h.size()) return 0;
  for (size_t at = 30; at + 24 <= total;) {
    const uint64_t size = le(at + 16, 8);
    if (size < 24 || size > total - at) return 0;
    if (std::memcmp(&h[at], kFileProperties, 16) == 0 && size >= 100) {
      const uint64_t minSize = le(at + 92, 4), maxSize = le(at + 96, 4);
      if (minSize != maxSize || minSize == 0 || minSize > kMaxPushPayload) return 0;
      *headerLength = static_cast<size_t>(total) + 50;
      return static_cast<size_t>(minSize);
    }
    at += static_cast<size_t>(size);
  }
  return 0;
}

HRESULT PushSink::OnDataUnit(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (failed_) {
    failed_ = false;
    return E_FAIL;
  }
  if (!pushing_) return E_UNEXPECTED;
  if (headerOpen_) {
    // The header ends where the data begins: the ASF header object and the
    // data object's head go in one header packet, and each ASF data packet
    // in a data packet of its own (the stream's packet size cuts them).
    headerOpen_ = false;
    size_t headerLength = 0;
    packetSize_ = AsfPacketSize(header_, &headerLength);
    pending_.assign(header_.begin(), header_.end());
    header_.clear();
    if (packetSize_ == 0) headerLength = pending_.size();
    pending_.insert(pending_.end(), data, data + size);
    if (pending_.size() < headerLength) {
      // The data object's head has not all come yet.
      header_.swap(pending_);
      headerOpen_ = true;
      return S_OK;
    }
    if (headerLength > kMaxPushPayload)
      return EndWith("the stream's header (" + std::to_string(headerLength) + " bytes) is too long to push");
    if (const HRESULT hr = Queue('H', pending_.data(), headerLength); hr != S_OK) return hr;
    headerSent_ = true;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(headerLength));
  } else {
    pending_.insert(pending_.end(), data, data + size);
  }
  if (packetSize_ == 0) return OnDataUnitRest();
  size_t at = 0;
  for (; pending_.size() - at >= packetSize_; at += packetSize_)
    if (const HRESULT hr = Queue('D', pending_.data() + at, packetSize_); hr != S_OK) return hr;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  return S_OK;
}

HRESULT PushSink::OnDataUnitRest() {
  // Without a packet size each data unit goes as it came, cut only where a
  // packet would outgrow its frame's length.
  size_t at = 0;
  while (at < pending_.size()) {
    const size_t n = std::min(kMaxPushPayload, pending_.size() - at);
    if (const HRESULT hr = Queue('D', pending_.data() + at, n); hr != S_OK) return hr;
    at += n;
  }
  pending_.clear();
  return S_OK;
}

HRESULT PushSink::Disconnect() {
  std::unique_lock lock(mutex_);
  if (!sender_.joinable()) {
    if (socket_ < 0) return S_FALSE;
    CloseFd(socket_);
    pushing_ = false;
    return S_OK;
  }
  const bool ending = pushing_;
  if (ending) {
    // The end packet: no payload, a reason of 0 (the stream is complete).
    // The body always keeps room for it.
    Outgoing end{Outgoing::End, std::string("$E\x04\0\0\0\0\0", kPushEndPacket)};
    QueueRaw(std::move(end));
  }
  pushing_ = false;
  wake_.notify_all();
  // What the server takes within a short wait still reaches it; a server
  // that has stopped reading holds up nothing longer than that.
  if (!wake_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs_, kPushEndWaitMs)),
                      [&] { return senderDone_; }))
    ::shutdown(socket_, SHUT_RDWR);
  lock.unlock();
  sender_.join();
  lock.lock();
  CloseFd(socket_);
  failed_ = false;
  queue_.clear();
  queued_ = 0;
  return ending ? S_OK : S_FALSE;
}

HRESULT PushSink::OnEndWriting() { return Disconnect(); }

std::string PushSink::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool PushSink::IsConnected() const {
  std::lock_guard lock(mutex_);
  return pushing_;
}

bool PushSink::BrokenOff() const {
  std::lock_guard lock(mutex_);
  return brokenOff_;
}

HRESULT WMCreateWriterNetworkSink(std::shared_ptr<NetworkSink>* sink) {
  if (!sink) return E_POINTER;
  *sink = std::make_shared<NetworkSink>();
  return S_OK;
}

HRESULT WMCreateWriterPushSink(std::shared_ptr<PushSink>* sink) {
  if (!sink) return E_POINTER;
  *sink = std::make_shared<PushSink>();
  return S_OK;
}

}  // namespace mg::wm
