#pragma once
// Sends one finished mail message through an SMTP server with libcurl:
// STARTTLS when the server offers it, AUTH LOGIN when asked for (and only
// inside TLS), then the envelope and the message. The message itself (headers, MIME parts, CR LF
// lines) is the caller's; "." lines are escaped on the way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net {

struct TSmtpRequest {
  std::string Host;
  int32_t Port = 25;
  // Log in with AUTH LOGIN, inside TLS only: a server that offers AUTH
  // but no STARTTLS (or refuses it) gets no password and no mail. A server
  // that offers no AUTH at all is sent to without logging in, as it asks
  // for none.
  bool Authenticate = false;
  std::string UserName, Password;
  std::string From;                     // envelope sender: a bare address
  std::vector<std::string> Recipients;  // envelope recipients: bare addresses
  // Certificates to trust for STARTTLS besides the system's; empty: the
  // system's alone. A server whose certificate is not trusted gets no mail.
  std::string CaFile;
  long ConnectTimeoutMs = 5000;
  // No reply from the server for this long ends the session.
  long ResponseTimeoutMs = 30000;
  // The reply to the end of the message: once the whole message is out,
  // the server may be delivering it, and giving up early would send it a
  // second time; mail servers are given ten minutes for it.
  long FinalReplyTimeoutMs = 600000;
  // Called once the session stands (greeting, hello, STARTTLS, login
  // done), before the envelope goes out.
  std::function<void()> OnConnected;
  // Called once the whole message has been handed over: from then on the
  // server's word on it is awaited, which may take long.
  std::function<void()> OnMessageOut;
};

enum class TSmtpError {
  None,
  Connect,   // no server, or it did not greet in time
  Login,     // authentication refused
  Refused,   // sender, a recipient or the message refused
  TimedOut,  // the server stopped answering
  NoTls,     // a login was asked for, but the server offers it only in clear
  Other,
};

struct TSmtpResult {
  TSmtpError Error = TSmtpError::Other;
  // What went wrong in words a user can act on ("connection refused",
  // "authentication refused: 535 ..."), with the server's reply where it
  // gave one; empty on success.
  std::string Detail;
  // The server's last refusal (a 4xx or 5xx reply line, such as
  // "535 5.7.8 Authentication credentials invalid"); empty when it refused
  // nothing.
  std::string ServerReply;
  // The whole message had gone out when the session failed: the server
  // may have delivered it.
  bool MessageSent = false;
  const std::string& Reason() const { return Detail; }
  bool Ok() const { return Error == TSmtpError::None; }
};

TSmtpResult SmtpSend(const TSmtpRequest& request, const std::string& message);

// The bare addresses of an address list: items separated by "," or ";",
// each "addr" or "Display Name <addr>"; blank items dropped.
std::vector<std::string> SplitAddressList(const std::string& list);

}  // namespace net
