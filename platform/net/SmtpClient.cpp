#include "platform/net/SmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/net/CurlGlobal.h"

namespace net {

namespace {

// The wait for the reply to QUIT.
constexpr long kQuitReplySeconds = 2;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Upload {
  CURL* curl = nullptr;
  const std::string* message = nullptr;
  size_t offset = 0;
  const std::function<void()>* onConnected = nullptr;
  const std::function<void()>* onMessageOut = nullptr;
  long finalReplySeconds = 600;
  bool connected = false;
  bool messageDone = false;  // the whole message is out
  bool offersAuth = false;   // the hello reply lists AUTH
  bool reached = false;      // the TCP connection stood
  long osErrno = 0;          // the system's word on a failed connect
  std::string line;          // a reply line still coming in
  std::string refusal;       // the last 4xx or 5xx reply line
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto& u = *static_cast<Upload*>(user);
  const size_t n = std::min(size * count, u.message->size() - u.offset);
  std::memcpy(buffer, u.message->data() + u.offset, n);
  u.offset += n;
  if (u.offset == u.message->size() && !u.messageDone) {
    // All of it is handed over (libcurl, knowing the size, asks no more):
    // the end of the message goes out next, and its reply is the delivery
    // itself, so it gets the longer wait. libcurl reads this value afresh
    // each time it waits for a reply.
    u.messageDone = true;
    curl_easy_setopt(u.curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, u.finalReplySeconds);
    if (*u.onMessageOut) (*u.onMessageOut)();
  }
  return n;
}

int Prereq(void* user, char*, char*, int, int) {
  auto& u = *static_cast<Upload*>(user);
  u.connected = true;
  if (*u.onConnected) (*u.onConnected)();
  return CURL_PREREQFUNC_OK;
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (at + i >= s.size() || std::toupper(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

// The server's replies, line by line: what it offers and what it refused.
void ReplyLine(Upload& u, const std::string& line) {
  if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0]))) return;
  if (line.compare(0, 3, "250") == 0 && StartsWithNoCase(line, 4, "AUTH") &&
      (line.size() == 8 || line[8] == ' ' || line[8] == '='))
    u.offersAuth = true;
  if (line[0] == '4' || line[0] == '5') u.refusal = line;
  if (u.messageDone && line.compare(0, 3, "250") == 0 && u.curl) {
    // The server took the message: what follows (QUIT and its reply)
    // decides nothing. It must not be waited for as long as the message's
    // own reply, holding a mail the server took as unsent for minutes (a
    // program closed meanwhile would send it again).
    curl_easy_setopt(u.curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitReplySeconds);
  }
}

int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  auto& u = *static_cast<Upload*>(user);
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      ReplyLine(u, u.line);
      u.line.clear();
    } else if (c != '\r' && u.line.size() < 1000) {
      u.line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return 0;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

std::vector<std::string> SplitAddressList(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  bool quoted = false;
  auto flush = [&] {
    std::string a = Trim(item);
    item.clear();
    const size_t lt = a.rfind('<');
    if (lt != std::string::npos) {
      const size_t gt = a.find('>', lt);
      a = Trim(a.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
    }
    if (!a.empty()) out.push_back(a);
  };
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';'))
      flush();
    else
      item += c;
  }
  flush();
  return out;
}

namespace {

// One session with the server. `login`: log in, and insist on TLS for it.
CURLcode Attempt(const TSmtpRequest& r, const std::string& message, const curl_slist* recipients, bool login,
                 Upload& upload, char* error) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    std::strcpy(error, "libcurl could not start");
    return CURLE_FAILED_INIT;
  }
  upload.curl = curl.get();
  const std::string url = "smtp://" + UrlHost(r.Host) + ":" + std::to_string(r.Port) + "/localhost";
  const std::string from = "<" + r.From + ">";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!r.CaFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, r.CaFile.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, r.ConnectTimeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (r.ResponseTimeoutMs + 999) / 1000));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  if (login) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, r.UserName.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, r.Password.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(curl.get(), CURLOPT_PREREQFUNCTION, Prereq);
  curl_easy_setopt(curl.get(), CURLOPT_PREREQDATA, &upload);
  // The replies reach us through the debug channel only.
  curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, Debug);
  curl_easy_setopt(curl.get(), CURLOPT_DEBUGDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  error[0] = 0;
  // The connection ends with the transfer, under this handle's settings:
  // a connection left for reuse would say QUIT at the handle's end, under
  // libcurl's own time-out.
  curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
  const CURLcode rc = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &upload.osErrno);
  curl_off_t connectTime = 0;
  upload.reached = curl_easy_getinfo(curl.get(), CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
  upload.curl = nullptr;
  return rc;
}

std::string WithReply(const std::string& what, const std::string& reply) {
  return reply.empty() ? what : what + ": " + reply;
}

// libcurl's own texts name its internals ("response reading failed
// (errno: 115)"); the user needs to know whether the server is away,
// silent, or said no, and what it said.
std::string Explain(CURLcode rc, const Upload& u, const TSmtpRequest& r, long finalSeconds, const char* error) {
  const std::string port = std::to_string(r.Port);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "host not found: " + r.Host;
    case CURLE_COULDNT_CONNECT:
      switch (u.osErrno) {
        case ECONNREFUSED: return "connection refused: nothing answers on port " + port;
        case ETIMEDOUT: return "connection timed out";
        case EHOSTUNREACH:
        case ENETUNREACH: return "host unreachable";
        default: return std::string("cannot connect: ") + error;
      }
    case CURLE_OPERATION_TIMEDOUT:
      if (u.messageDone)
        return "no reply within " + std::to_string(finalSeconds) +
               " s to the end of the message; the server may have delivered it";
      if (!u.reached) return "connection timed out after " + std::to_string((r.ConnectTimeoutMs + 999) / 1000) + " s";
      return u.connected ? "the server stopped answering" : "the server did not greet within the time allowed";
    case CURLE_LOGIN_DENIED: return WithReply("authentication refused", u.refusal);
    case CURLE_USE_SSL_FAILED: return WithReply("TLS refused: the server does not take STARTTLS", u.refusal);
    case CURLE_PEER_FAILED_VERIFICATION: return "TLS refused: the server's certificate is not trusted";
    case CURLE_SSL_CONNECT_ERROR: return std::string("TLS failed: ") + error;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
      if (!u.refusal.empty())
        return WithReply(u.connected ? "the server refused the mail" : "the server refused the session", u.refusal);
      return u.connected ? "the server broke the connection off"
                         : "the server closed the connection without a greeting";
    case CURLE_WEIRD_SERVER_REPLY:
      if (!u.refusal.empty())
        return WithReply(u.connected ? "the server refused the mail" : "the server refused the session", u.refusal);
      return std::string("unexpected reply: ") + error;
    default:
      if (!u.refusal.empty()) return WithReply("the server refused the mail", u.refusal);
      return error[0] ? error : curl_easy_strerror(rc);
  }
}

}  // namespace

TSmtpResult SmtpSend(const TSmtpRequest& r, const std::string& message) {
  CurlGlobalInit();
  TSmtpResult result;
  // The host goes into a URL: nothing in it may start a path or a login.
  bool badHost = r.Host.empty() || r.Host.find_first_of("/@?#\\ ") != std::string::npos;
  for (unsigned char c : r.Host) badHost |= c < 0x20 || c == 0x7f;
  if (badHost) {
    result.Error = TSmtpError::Connect;
    result.Detail = "not a host name: " + r.Host;
    return result;
  }
  std::unique_ptr<curl_slist, CurlDeleter> recipients;
  for (const auto& a : r.Recipients) {
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + a + ">").c_str());
    if (grown) {
      (void)recipients.release();
      recipients.reset(grown);
    }
  }
  const long finalSeconds = std::max(1L, (std::max(r.FinalReplyTimeoutMs, r.ResponseTimeoutMs) + 999) / 1000);
  char error[CURL_ERROR_SIZE] = {};
  auto attempt = [&](bool login, Upload& upload) {
    upload = Upload{};
    upload.message = &message;
    upload.onConnected = &r.OnConnected;
    upload.onMessageOut = &r.OnMessageOut;
    upload.finalReplySeconds = finalSeconds;
    return Attempt(r, message, recipients.get(), login, upload, error);
  };
  Upload upload;
  CURLcode rc = attempt(r.Authenticate, upload);
  if (rc == CURLE_USE_SSL_FAILED && r.Authenticate) {
    if (upload.offersAuth) {
      // It wants the password in clear: it gets neither that nor the mail.
      result.Error = TSmtpError::NoTls;
      result.Detail =
          "TLS refused: the server offers its login without TLS only, and the password is not sent in clear";
      result.ServerReply = upload.refusal;
      return result;
    }
    // It offers no login at all: it asks for none, and the mail goes out
    // as to any such server.
    rc = attempt(false, upload);
  }
  result.ServerReply = upload.refusal;
  result.MessageSent = upload.messageDone;
  switch (rc) {
    case CURLE_OK:
      result.Error = TSmtpError::None;
      result.ServerReply.clear();
      return result;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: result.Error = TSmtpError::Connect; break;
    case CURLE_LOGIN_DENIED: result.Error = TSmtpError::Login; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UPLOAD_FAILED: result.Error = TSmtpError::Refused; break;
    case CURLE_OPERATION_TIMEDOUT: result.Error = TSmtpError::TimedOut; break;
    default: result.Error = TSmtpError::Other; break;
  }
  // Whatever went wrong before the session stood (no greeting, a refused
  // TLS or hello) is a failure to connect, except a refused login.
  if (!upload.connected && result.Error != TSmtpError::Login) result.Error = TSmtpError::Connect;
  result.Detail = Explain(rc, upload, r, finalSeconds, error);
  return result;
}

}  // namespace net
