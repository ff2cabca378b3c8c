#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/net/SmtpClient.h"
#include "tests/support/Servers.h"
#include "tests/support/MailServer.h"

namespace {

using namespace net;
using mailtest::TempDir;

// What a session on loopback is given where no time-out is under test: a
// busy machine may leave the server's interpreter waiting seconds for a
// processor, in the middle of its TLS handshake too, and the connect time
// covers the greeting, STARTTLS and the login.
constexpr long kPatientMs = 60000;

std::string Message(const std::string& body) {
  return "From: alarm@example.org\r\nTo: a@example.org\r\nSubject: test\r\n\r\n" + body;
}

TEST(SmtpAddresses, ListsSplitOnCommaAndSemicolon) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a@x.org", {"a@x.org"}},
      {" a@x.org , b@y.org;c@z.org ", {"a@x.org", "b@y.org", "c@z.org"}},
      {"Ann <a@x.org>, \"Doe, Bob\" <b@y.org>", {"a@x.org", "b@y.org"}},
      {",, ;", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SplitAddressList(text), expected);
  }
}

struct AuthCase {
  const char* server;  // "auth" or "noauth"
  bool authenticate;
  const char* password;
  TSmtpError error;
  const char* login;  // the login the server saw
};

// Delivery with and without login, against servers without TLS that offer
// AUTH or not; the message comes through unchanged, dot lines included.
TEST(SmtpSend, LoginAndDelivery) {
  const AuthCase cases[] = {
      // the password would go in clear: neither it nor the mail goes
      {"auth", true, "secret", TSmtpError::NoTls, nullptr},
      {"auth", true, "wrong", TSmtpError::NoTls, nullptr},
      {"auth", false, "", TSmtpError::None, ""},
      // a server that asks for no login gets none
      {"noauth", true, "secret", TSmtpError::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.password);
    TempDir dir;
    nettest::PythonServer server(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), c.server});
    ASSERT_GT(server.Port(), 0);
    TSmtpRequest r;
    r.Host = "127.0.0.1";
    r.Port = server.Port();
    r.ConnectTimeoutMs = kPatientMs;
    r.Authenticate = c.authenticate;
    r.UserName = "alarm";
    r.Password = c.password;
    r.From = "alarm@example.org";
    r.Recipients = {"a@example.org", "b@example.org"};
    int connected = 0;
    r.OnConnected = [&] { ++connected; };
    const std::string body = "line one\r\n.\r\n..two\r\n";
    const TSmtpResult result = SmtpSend(r, Message(body));
    EXPECT_EQ(result.Error, c.error) << result.Detail;
    if (!c.login) {
      EXPECT_EQ(connected, 0);
      EXPECT_FALSE(std::filesystem::exists(dir / "msg1.eml"));
      continue;
    }
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(nettest::ReadFile(dir / "msg1.login"), c.login);
    EXPECT_EQ(nettest::ReadFile(dir / "msg1.env"), "alarm@example.org\na@example.org\nb@example.org\n");
    EXPECT_EQ(nettest::ReadFile(dir / "msg1.eml"), Message(body));
  }
}

TSmtpRequest RequestTo(int port) {
  TSmtpRequest r;
  r.Host = "127.0.0.1";
  r.Port = port;
  r.ConnectTimeoutMs = kPatientMs;
  r.ResponseTimeoutMs = kPatientMs;
  r.Authenticate = true;
  r.UserName = "alarm";
  r.Password = "secret";
  r.From = "alarm@example.org";
  r.Recipients = {"a@example.org"};
  return r;
}

// A server that offers STARTTLS gets the login and the mail only inside
// TLS, and only when its certificate is trusted; a wrong password is told
// in the server's own words.
TEST(SmtpSend, StartTlsWhereOffered) {
  TempDir dir;
  std::string cert, key;
  ASSERT_TRUE(nettest::MakeCertificate(dir.Path(), cert, key));
  nettest::PythonServer server(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), "tls", cert, key});
  ASSERT_GT(server.Port(), 0);
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    TSmtpRequest r = RequestTo(server.Port());
    if (trusted) r.CaFile = cert;
    const TSmtpResult result = SmtpSend(r, Message("over TLS\r\n"));
    EXPECT_EQ(result.Ok(), trusted) << result.Detail;
  }
  EXPECT_EQ(nettest::ReadFile(dir / "msg1.login"), "alarm");
  TSmtpRequest r = RequestTo(server.Port());
  r.CaFile = cert;
  r.Password = "wrong";
  const TSmtpResult refused = SmtpSend(r, Message("x\r\n"));
  EXPECT_EQ(refused.Error, TSmtpError::Login);
  EXPECT_EQ(refused.ServerReply.substr(0, 4), "535 ") << refused.ServerReply;
  EXPECT_EQ(refused.Reason(), "authentication refused: " + refused.ServerReply);
  EXPECT_FALSE(std::filesystem::exists(dir / "msg2.eml"));
}

// A refusal of the message itself comes back as the server worded it.
TEST(SmtpSend, AFullMailboxIsToldInTheServersWords) {
  TempDir dir;
  nettest::PythonServer server(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), "quota"});
  const TSmtpResult result = SmtpSend(RequestTo(server.Port()), Message("x\r\n"));
  EXPECT_EQ(result.Error, TSmtpError::Refused);
  EXPECT_EQ(result.ServerReply, "552 5.2.2 mailbox quota exceeded");
  EXPECT_TRUE(result.MessageSent);
}

// Once the whole message is out the server may take its time to deliver:
// a reply later than the usual time-out is still waited for, so a
// delivered message is never reported failed (and sent again). Past the
// longer wait the failure says the message may have arrived.
TEST(SmtpSend, TheReplyToTheMessageIsWaitedForLonger) {
  // Every other reply must come within the usual time-out, so it is long
  // enough for a busy machine, and the server's confirmation twice that.
  constexpr long kUsualMs = 4000;
  TempDir dir;
  nettest::PythonServer server(dir.Path(), "smtpd", nettest::kSmtpScript,
                               {dir.Path(), "slow", std::to_string(2 * kUsualMs / 1000)});
  TSmtpRequest r = RequestTo(server.Port());
  r.ResponseTimeoutMs = kUsualMs;
  const TSmtpResult late = SmtpSend(r, Message("late\r\n"));
  EXPECT_TRUE(late.Ok()) << late.Detail;
  EXPECT_TRUE(std::filesystem::exists(dir / "msg1.eml"));

  r.FinalReplyTimeoutMs = 1000;
  const TSmtpResult gaveUp = SmtpSend(r, Message("too late\r\n"));
  EXPECT_EQ(gaveUp.Error, TSmtpError::TimedOut);
  EXPECT_TRUE(gaveUp.MessageSent);
  EXPECT_NE(gaveUp.Detail.find("may have delivered"), std::string::npos) << gaveUp.Detail;
}

// The server's 250 to the message decides: a server that then never
// answers QUIT holds the outcome a moment, not for the minutes allowed to
// the message's own reply. The caller hears when the message is out.
TEST(SmtpSend, AConfirmedMessageIsSentThoughQuitIsNeverAnswered) {
  TempDir dir;
  nettest::PythonServer server(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), "quitstall"});
  TSmtpRequest r = RequestTo(server.Port());
  // A wait for QUIT's reply as long as for any other would outlast the
  // wait below by far; the session itself gets all of that on a busy
  // machine.
  r.ResponseTimeoutMs = 3 * kPatientMs;
  std::atomic<int> out{0};
  r.OnMessageOut = [&] {
    EXPECT_FALSE(std::filesystem::exists(dir / "msg1.eml")) << "told after the server's reply";
    ++out;
  };
  auto sending = std::async(std::launch::async, [&] { return SmtpSend(r, Message("confirmed\r\n")); });
  const bool soon = sending.wait_for(std::chrono::milliseconds(kPatientMs)) == std::future_status::ready;
  EXPECT_TRUE(soon) << "the outcome waited on the reply to QUIT";
  if (!soon) server.Stop();
  const TSmtpResult result = sending.get();
  EXPECT_TRUE(result.Ok()) << result.Detail;
  EXPECT_TRUE(std::filesystem::exists(dir / "msg1.eml"));
  EXPECT_EQ(out, 1);
}

// Every way of not reaching a server is a failure to connect, told in
// words the user can act on, never in libcurl's internals.
TEST(SmtpSend, NoServerIsAConnectFailureToldPlainly) {
  TempDir dir;
  nettest::PythonServer silent(dir.Path(), "silent", nettest::kSilentScript, {});
  nettest::PythonServer closer(dir.Path(), "closer", nettest::kCloseScript, {});
  nettest::PythonServer busy(dir.Path(), "busy", nettest::kCloseScript, {"554 5.3.2 no service here"});
  nettest::PythonServer clearAuth(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), "auth"});
  // Only the server that never greets is given a short time; the others
  // answer, but on a busy machine perhaps only after seconds.
  const struct {
    const char* name;
    std::string host;
    int port;
    TSmtpError error;
    std::string detail;
    bool shortWait = false;
  } cases[] = {
      {"nothing listens", "127.0.0.1", nettest::ClosedPort(), TSmtpError::Connect,
       "connection refused: nothing answers on port "},
      {"no greeting", "127.0.0.1", silent.Port(), TSmtpError::Connect,
       "the server did not greet within the time allowed", true},
      {"closed at once", "127.0.0.1", closer.Port(), TSmtpError::Connect,
       "the server closed the connection without a greeting"},
      {"turned away", "127.0.0.1", busy.Port(), TSmtpError::Connect,
       "the server refused the session: 554 5.3.2 no service here"},
      {"login only in clear", "127.0.0.1", clearAuth.Port(), TSmtpError::NoTls, "TLS refused: "},
      {"no such host", "no-such-host.invalid", 25, TSmtpError::Connect, "host not found: no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSmtpRequest r = RequestTo(c.port);
    r.Host = c.host;
    if (c.shortWait) {
      r.ConnectTimeoutMs = 300;
      r.ResponseTimeoutMs = 1000;
    }
    const TSmtpResult result = SmtpSend(r, Message("x\r\n"));
    EXPECT_EQ(result.Error, c.error) << result.Detail;
    EXPECT_EQ(result.Detail.substr(0, c.detail.size()), c.detail) << result.Detail;
    EXPECT_EQ(result.Reason(), result.Detail);
    EXPECT_EQ(result.Detail.find("errno"), std::string::npos) << result.Detail;
  }
  for (const char* host : {"", "127.0.0.1/x", "a@127.0.0.1"}) {
    TSmtpRequest r;
    r.Host = host;
    EXPECT_EQ(SmtpSend(r, Message("x\r\n")).Error, TSmtpError::Connect) << host;
  }
}

}  // namespace
