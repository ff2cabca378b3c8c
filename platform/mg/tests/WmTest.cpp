// The media runtime behind the ASF writer: the profile catalogue and its
// XML, and the network sink's HTTP serving on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mg/WmProfiles.h"
#include "platform/mg/WmSinks.h"
#include "tests/support/CaseBound.h"
#include "tests/support/Servers.h"
#include "tests/support/TempFolder.h"

namespace mg::wm {
namespace {

TEST(WmProfiles, EveryCatalogueProfileReadsBackFromItsXml) {
  auto manager = std::make_shared<ProfileManager>();
  DWORD count = 0;
  ASSERT_EQ(manager->GetSystemProfileCount(&count), S_OK);
  ASSERT_EQ(count, SystemProfiles().size());
  EXPECT_EQ(manager->SetSystemProfileVersion(0x00070000), E_INVALIDARG);
  EXPECT_EQ(manager->SetSystemProfileVersion(0x00080000), S_OK);
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<Profile> p;
    ASSERT_EQ(manager->LoadSystemProfile(i, &p), S_OK);
    std::string text;
    ASSERT_EQ(manager->SaveProfile(p, &text), S_OK);
    std::shared_ptr<Profile> back;
    ASSERT_EQ(manager->LoadProfileByData(text, &back), S_OK) << text;
    EXPECT_EQ(back->Settings(), SystemProfiles()[i]);
  }
  std::shared_ptr<Profile> none;
  EXPECT_EQ(manager->LoadSystemProfile(count, &none), E_INVALIDARG);
}

TEST(WmProfiles, TextThatIsNotAUsableProfileIsRefused) {
  const std::string good = ProfileToXml(SystemProfiles()[2]);
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const std::string cases[] = {
      "",
      "<profile/>",
      "<other name=\"x\"/>",
      edit("</profile>", ""),
      edit("biwidth=\"320\"", "biwidth=\"321\""),
      edit("biwidth=\"320\"", "biwidth=\"99999\""),
      edit("biheight=\"240\"", "biheight=\"-240\""),
      edit("nchannels=\"2\"", "nchannels=\"6\""),
      edit("wformattag=\"353\"", "wformattag=\"85\""),
      edit("{32564D57", "{34363248"),
      edit("avgtimeperframe=\"400000\"", "avgtimeperframe=\"0\""),
      edit("bitrate=\"500000\"", "bitrate=\"5e5\""),
      std::string(40, '<') + "profile>",
  };
  for (const std::string& text : cases) {
    ProfileSettings p;
    p.name = "unchanged";
    EXPECT_FALSE(ProfileFromXml(text, p)) << text;
    EXPECT_EQ(p.name, "unchanged");
  }
  // Declarations, comments and attributes in any order are fine.
  ProfileSettings p;
  EXPECT_TRUE(ProfileFromXml("<?xml version=\"1.0\"?>\n<!-- mine -->\n" + good, p));
  EXPECT_EQ(p, SystemProfiles()[2]);
  // A name with a quotation mark in it still makes readable XML.
  ProfileSettings quoted = SystemProfiles()[0];
  quoted.name = "My \"best\" one";
  ASSERT_TRUE(ProfileFromXml(ProfileToXml(quoted), p));
  EXPECT_EQ(p.name, "My 'best' one");
}

// Reads from a loopback connection until it closes or `want` bytes came.
std::string Fetch(DWORD port, const std::string& request, size_t want = SIZE_MAX) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; got.size() < want && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

// Each case bounds its whole run as well as its waits: a fault that runs out
// every wait of a case must not hold the rest of the suite up for long.
class WmSinks : public testing::Test {
  testsupport::CaseBound bound_{std::chrono::seconds(90)};
};

TEST_F(WmSinks, ALateClientGetsTheHeaderThenWhatComesAndTheSinkKeepsItsLimit) {
  auto sink = std::make_shared<NetworkSink>();
  DWORD port = 0;
  ASSERT_EQ(sink->SetMaximumClients(1), S_OK);
  ASSERT_EQ(sink->Open(&port), S_OK);
  ASSERT_GT(port, 0u);
  std::string url;
  ASSERT_EQ(sink->GetHostURL(&url), S_OK);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port));
  const std::string head = "HEAD-";
  sink->OnHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  const std::string early = "early-";
  sink->OnDataUnit(reinterpret_cast<const uint8_t*>(early.data()), early.size());

  const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\nCache-Control: no-cache\r\n\r\n";
  std::string got;
  std::thread client([&] { got = Fetch(port, "GET / HTTP/1.0\r\n\r\n"); });
  ASSERT_TRUE(sink->WaitForClients(1, 10'000));
  // One client is all it takes.
  EXPECT_EQ(Fetch(port, "GET / HTTP/1.0\r\n\r\n"), "HTTP/1.0 503 Service Unavailable\r\n\r\n");
  const std::string later = "later";
  sink->OnDataUnit(reinterpret_cast<const uint8_t*>(later.data()), later.size());
  sink->OnEndWriting();
  client.join();
  EXPECT_EQ(got, ok + "HEAD-later");
  EXPECT_EQ(Fetch(port, "POST / HTTP/1.0\r\n\r\n"), "HTTP/1.0 405 Method Not Allowed\r\n\r\n");
  EXPECT_EQ(sink->Close(), S_OK);
  EXPECT_EQ(sink->GetHostURL(&url), E_UNEXPECTED);
}

TEST_F(WmSinks, ARequestHeadIsReadTheSameHoweverItsBytesArrive) {
  struct Case {
    std::string bytes;
    HttpRequestState whole;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", HttpRequestState::Get},
      {"GET /x HTTP/1.1\r\nHost: a\r\n\r\nextra", HttpRequestState::Get},
      {"POST / HTTP/1.0\r\n\r\n", HttpRequestState::NotGet},
      {"get / HTTP/1.0\r\n\r\n", HttpRequestState::NotGet},
      {"GET / HTTP/1.0\r\n\n", HttpRequestState::Incomplete},
      {"GET /" + std::string(kMaxHttpRequest, 'a'), HttpRequestState::TooLong},
  };
  for (const Case& c : cases) {
    // Whole, then in pieces of every size up to 9: the blank line falls
    // across pieces in every way.
    for (size_t piece : {c.bytes.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{9}}) {
      SCOPED_TRACE(c.bytes.substr(0, 40) + " in pieces of " + std::to_string(piece));
      std::string request;
      HttpRequestState state = HttpRequestState::Incomplete;
      for (size_t at = 0; at < c.bytes.size() && state == HttpRequestState::Incomplete; at += piece)
        state = ReadHttpRequest(request, c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      EXPECT_EQ(state, c.whole);
    }
  }
}

// The loopback publishing-point server (tests/support/push_point_server.py)
// with its options; its report and the points' reassembled streams land in
// the test's folder.
struct PushServer {
  testsupport::TempFolder dir{"vorix-push"};
  std::unique_ptr<nettest::PythonServer> server;
  explicit PushServer(std::vector<std::string> options) {
    std::ifstream in(std::string(VORIX_SOURCE_DIR) + "/tests/support/push_point_server.py");
    std::stringstream script;
    script << in.rdbuf();
    options.insert(options.begin(), dir.Path());
    server = std::make_unique<nettest::PythonServer>(dir.Path(), "push_point_server", script.str(), options);
  }
  std::string Url(const std::string& point) const {
    return "http://127.0.0.1:" + std::to_string(server->Port()) + "/" + point;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir.Path() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The report once it holds `line`, or once the server found a fault
  // (the line may then never come), or at the deadline. The server answers
  // in milliseconds; the deadline allows a busy machine's slow interpreter
  // many times that and no more, so a fault fails the case soon.
  std::string WaitFor(const std::string& line) const {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    std::string report;
    while ((report = Read("report.txt")).find(line) == std::string::npos && report.find("FAULT") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return report;
  }
  // Waits until the server has written `bytes` of a point's stream. Ending
  // a push waits only a moment for a server still reading what was queued
  // (a stopped server must not hold the end up), so a test that wants all
  // of a long stream to arrive lets the server take it first. A server that
  // stopped taking the stream (it found a fault, or the push ended short)
  // ends the wait too: the bytes will not come.
  void WaitForStream(const std::string& point, size_t bytes) const {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    auto written = [&] {
      std::error_code error;
      const auto size = std::filesystem::file_size(dir.Path() + "/" + point + ".asf", error);
      return error ? 0 : size;
    };
    auto stopped = [&] {
      const std::string report = Read("report.txt");
      return report.find("FAULT") != std::string::npos || report.find("end /" + point) != std::string::npos;
    };
    while (written() < bytes && !stopped() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static constexpr std::chrono::seconds kPatience{20};
};

HRESULT Push(PushSink& sink, bool header, const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return header ? sink.OnHeader(p, bytes.size()) : sink.OnDataUnit(p, bytes.size());
}

TEST_F(WmSinks, APushSinkSetsUpItsPointAndPushesTheStreamInFrames) {
  // On a server that keeps the connection, one that ends it after the
  // setup, and one whose setup answer has a body that comes after its head;
  // a header in two pieces and data units of several sizes, one past what a
  // single frame can hold.
  for (const char* option : {"points=live", "close-setup", "body-setup"}) {
    SCOPED_TRACE(option);
    PushServer server({"points=live", option});
    ASSERT_GT(server.server->Port(), 0);
    PushSink sink;
    ASSERT_EQ(sink.Connect(server.Url("live"), "", 1), S_OK) << sink.LastError();
    EXPECT_TRUE(sink.IsConnected());
    const std::string h1 = "header, first part;", h2 = " second part";
    const std::string d1 = "data unit one", d2(70000, 'x'), d3 = "last";
    EXPECT_EQ(Push(sink, true, h1), S_OK);
    EXPECT_EQ(Push(sink, true, h2), S_OK);
    EXPECT_EQ(Push(sink, false, d1), S_OK);
    EXPECT_EQ(Push(sink, false, d2), S_OK);
    EXPECT_EQ(Push(sink, false, d3), S_OK);
    server.WaitForStream("live", (h1 + h2 + d1 + d2 + d3).size());
    EXPECT_EQ(sink.OnEndWriting(), S_OK);
    EXPECT_FALSE(sink.IsConnected());
    // Ended here, not broken off.
    EXPECT_FALSE(sink.BrokenOff());
    const std::string report = server.WaitFor("end /live");
    EXPECT_EQ(report.find("FAULT"), std::string::npos) << report;
    EXPECT_NE(report.find("setup /live autodestroy=1 template=\n"), std::string::npos) << report;
    // One header packet; the long unit in two packets.
    EXPECT_NE(report.find("push /live H=1 D=4 requests=1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("end /live reason=0\n"), std::string::npos) << report;
    EXPECT_EQ(server.Read("live.asf"), h1 + h2 + d1 + d2 + d3);
  }
}

TEST_F(WmSinks, APushSinkAsksForATemplateAndKeepsThePointWhenTold) {
  PushServer server({"points=base"});
  PushSink sink;
  const std::string templateUrl = server.Url("base");
  ASSERT_EQ(sink.Connect(server.Url("made"), templateUrl, 0), S_OK) << sink.LastError();
  EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
  EXPECT_EQ(Push(sink, false, "data"), S_OK);
  sink.Disconnect();
  const std::string report = server.WaitFor("end /made");
  EXPECT_EQ(report.find("FAULT"), std::string::npos) << report;
  EXPECT_NE(report.find("setup /made autodestroy=0 template=" + templateUrl + "\n"), std::string::npos) << report;
}

TEST_F(WmSinks, APushSinkGivesTheServersRefusalAsItsReason) {
  PushServer server({"points=live,taken,closed,moved", "refuse=taken:503", "refuse=closed:403",
                     "redirect=moved:http://elsewhere/live"});
  PushServer bodied({"points=live,taken,closed,moved", "refuse=taken:503", "refuse=closed:403",
                     "redirect=moved:http://elsewhere/live", "body-setup"});
  const struct {
    const char* point;
    const char* reason;
  } cases[] = {
      {"missing", "no such publishing point (404 Not Found)"},
      {"taken", "the publishing point is busy (503 Service Unavailable)"},
      {"closed", "not allowed (403 Forbidden)"},
      {"moved", "redirected to http://elsewhere/live (302 Found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    PushSink sink;
    EXPECT_EQ(sink.Connect(server.Url(c.point), "", 1), E_FAIL);
    EXPECT_EQ(sink.LastError(), c.reason);
    // The same refusal with a body that comes later than its head.
    EXPECT_EQ(sink.Connect(bodied.Url(c.point), "", 1), E_FAIL);
    EXPECT_EQ(sink.LastError(), c.reason);
    EXPECT_FALSE(sink.IsConnected());
    EXPECT_EQ(Push(sink, false, "data"), E_UNEXPECTED);
  }
}

TEST_F(WmSinks, APushSinkLogsInWhenThePointAsksForIt) {
  const struct {
    std::vector<std::string> options;
    const char* login;  // in the address
    HRESULT hr;
    const char* said;  // the server's report, or the sink's reason
  } cases[] = {
      {{"auth=digest"}, "pusher:s%40cret", S_OK, "login /live Digest"},
      {{"auth=basic"}, "pusher:s%40cret", S_OK, "login /live Basic"},
      // The stronger scheme of those offered; one this side cannot answer
      // is passed over.
      {{"auth=basic+digest"}, "pusher:s%40cret", S_OK, "login /live Digest"},
      {{"auth=negotiate+basic"}, "pusher:s%40cret", S_OK, "login /live Basic"},
      // A server that ends the connection after asking.
      {{"auth=digest", "close-401"}, "pusher:s%40cret", S_OK, "login /live Digest"},
      {{"auth=digest"}, "pusher:wrong", E_FAIL, "the server refused the login (401 Unauthorized)"},
      {{"auth=basic"}, "", E_FAIL, "the server asks for a login (401 Unauthorized)"},
      {{"auth=negotiate"},
       "pusher:s%40cret",
       E_FAIL,
       "the server asks for a login in a way not supported here (401 Unauthorized)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"points=live", "login=pusher:s@cret"});
    SCOPED_TRACE(options[0] + " " + c.login);
    PushServer server(options);
    PushSink sink;
    // Short push requests: several carry the login too, each with its own
    // count.
    sink.SetRequestLength(0);
    std::string url = server.Url("live");
    if (*c.login) url.insert(7, std::string(c.login) + "@");
    ASSERT_EQ(sink.Connect(url, "", 1), c.hr) << sink.LastError();
    if (c.hr != S_OK) {
      EXPECT_EQ(sink.LastError(), c.said);
      continue;
    }
    EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
    const std::string unit(30000, 'u');
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Push(sink, false, unit), S_OK);
    server.WaitForStream("live", 25u + 20 * unit.size());
    EXPECT_EQ(sink.Disconnect(), S_OK);
    const std::string report = server.WaitFor("end /live");
    EXPECT_EQ(report.find("FAULT"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(c.said) + "\n"), std::string::npos) << report;
    EXPECT_EQ(server.Read("live.asf").size(), 25u + 20 * unit.size());
    EXPECT_NE(report.find("requests=4\n"), std::string::npos) << report;
  }
}

// A long push on one Digest nonce: every request counts on in hexadecimal
// past nine, and the server, hashing the count it received, takes each
// answer.
TEST_F(WmSinks, ADigestLoginCountsItsRequestsInHexadecimal) {
  PushServer server({"auth=digest", "points=live", "login=pusher:s@cret"});
  PushSink sink;
  // The shortest push requests, about three of the units below each.
  sink.SetRequestLength(0);
  ASSERT_EQ(sink.Connect("http://pusher:s%40cret@" + server.Url("live").substr(7), "", 1), S_OK) << sink.LastError();
  EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
  const std::string unit(60000, 'u');
  constexpr int kUnits = 60;
  for (int i = 0; i < kUnits; ++i) ASSERT_EQ(Push(sink, false, unit), S_OK) << i;
  server.WaitForStream("live", 25u + kUnits * unit.size());
  EXPECT_EQ(sink.Disconnect(), S_OK);
  const std::string report = server.WaitFor("end /live");
  EXPECT_EQ(report.find("FAULT"), std::string::npos) << report;
  EXPECT_EQ(server.Read("live.asf").size(), 25u + kUnits * unit.size());
  // The counts the server took, in order: the setup's and each push
  // request's.
  std::vector<std::string> counts;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("nc=", 0) == 0) counts.push_back(line.substr(3));
  ASSERT_GE(counts.size(), 18u) << report;
  for (size_t i = 0; i < counts.size(); ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "%08x", static_cast<unsigned>(i + 1));
    EXPECT_EQ(counts[i], want) << "request " << i + 1;
  }
  EXPECT_EQ(counts[15], "00000010");
  EXPECT_EQ(counts[16], "00000011");
}

TEST_F(WmSinks, ALoginAnswersTheServersChallengeAsHttpDefinesIt) {
  // The worked examples of the HTTP authentication standard.
  PushReply::Challenge digest{"digest",
                              {{"realm", "testrealm@host.com"},
                               {"qop", "auth,auth-int"},
                               {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
                               {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"}}};
  EXPECT_EQ(PushAuthorization(digest, "GET", "/dir/index.html", "Mufasa", "Circle Of Life", 1, "0a4f113b"),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\"");
  EXPECT_EQ(PushAuthorization({"basic", {{"realm", "WallyWorld"}}}, "POST", "/p", "Aladdin", "open sesame", 1, "c"),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // What cannot be answered gets no answer: another algorithm, only
  // integrity protection, no nonce, a value that would break its quotes,
  // a scheme this side does not speak.
  for (const PushReply::Challenge& c : std::vector<PushReply::Challenge>{
           {"digest", {{"nonce", "n"}, {"algorithm", "SHA-256"}}},
           {"digest", {{"nonce", "n"}, {"qop", "auth-int"}}},
           {"digest", {{"realm", "r"}}},
           {"digest", {{"nonce", "n\"x"}}},
           {"ntlm", {}},
       }) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(PushAuthorization(c, "POST", "/p", "u", "p", 1, "c"), "");
  }
  EXPECT_EQ(PushAuthorization({"digest", {{"nonce", "n"}}}, "POST", "/p", "u\"", "p", 1, "c"), "");
}

TEST_F(WmSinks, AFullPushRequestIsFilledToItsLengthAndTheNextGoesOn) {
  // Push requests of the shortest length allowed, so that a megabyte of
  // data takes several; data units of several sizes, one past what a
  // packet holds.
  PushServer server({"points=live"});
  PushSink sink;
  sink.SetRequestLength(1);
  ASSERT_EQ(sink.Connect(server.Url("live"), "", 1), S_OK) << sink.LastError();
  std::string sent = "a header of sixteen bytes";
  EXPECT_EQ(Push(sink, true, sent), S_OK);
  for (int i = 0; i < 60; ++i) {
    const std::string unit(1000 + 997 * static_cast<size_t>(i) + (i == 30 ? 70000 : 0),
                           static_cast<char>('a' + i % 26));
    EXPECT_EQ(Push(sink, false, unit), S_OK);
    sent += unit;
  }
  server.WaitForStream("live", sent.size());
  EXPECT_EQ(sink.Disconnect(), S_OK);
  const std::string report = server.WaitFor("end /live");
  EXPECT_EQ(report.find("FAULT"), std::string::npos) << report;
  EXPECT_NE(report.find("end /live reason=0\n"), std::string::npos) << report;
  const size_t at = report.find("requests=");
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_GE(std::stoi(report.substr(at + 9)), 9) << report;
  EXPECT_EQ(server.Read("live.asf"), sent);
}

TEST_F(WmSinks, AStalledServerHoldsUpNeitherTheStreamNorTheEnd) {
  // A server that takes the push request's head and then reads nothing. The
  // sink waits a minute for a send to go on before it gives up, yet hands
  // on data and ends without waiting that long.
  PushServer server({"points=live", "stall"});
  PushSink sink;
  sink.SetTimeoutMs(60000);
  ASSERT_EQ(sink.Connect(server.Url("live"), "", 1), S_OK) << sink.LastError();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
  const std::string unit(60000, 's');
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Push(sink, false, unit), S_OK);
  server.WaitFor("stall /live");
  EXPECT_EQ(sink.Disconnect(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Past what may wait for such a server, the push ends with the reason.
  PushSink second;
  second.SetTimeoutMs(60000);
  ASSERT_EQ(second.Connect(server.Url("live"), "", 1), S_OK) << second.LastError();
  EXPECT_EQ(Push(second, true, "a header of sixteen bytes"), S_OK);
  HRESULT hr = S_OK;
  for (int i = 0; i < 1000 && hr == S_OK; ++i) hr = Push(second, false, unit);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(second.LastError(), "the server is not taking the stream");
  EXPECT_FALSE(second.IsConnected());
  EXPECT_TRUE(second.BrokenOff());
  EXPECT_EQ(second.Disconnect(), S_FALSE);
  EXPECT_TRUE(second.BrokenOff());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

TEST_F(WmSinks, APushThatOutwaitsTheServerEndsWithItsAnswer) {
  // No data for longer than the server waits for some (a paused
  // recording): the server answers 408 and the push ends with that.
  PushServer server({"points=live", "idle=0.5"});
  PushSink sink;
  ASSERT_EQ(sink.Connect(server.Url("live"), "", 1), S_OK) << sink.LastError();
  EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
  EXPECT_EQ(Push(sink, false, "data"), S_OK);
  server.WaitFor("idle /live");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  HRESULT hr = S_OK;
  while (hr == S_OK && std::chrono::steady_clock::now() < until) hr = Push(sink, false, "more data");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(sink.LastError(), "the server stopped waiting for the stream (408 Request Timeout)");
  EXPECT_TRUE(sink.BrokenOff());
  EXPECT_EQ(sink.Disconnect(), S_FALSE);
}

TEST_F(WmSinks, APushSinkEndsWhenTheServerVanishes) {
  PushServer server({"points=live", "vanish=3"});
  PushSink sink;
  ASSERT_EQ(sink.Connect(server.Url("live"), "", 1), S_OK) << sink.LastError();
  EXPECT_EQ(Push(sink, true, "a header of sixteen bytes"), S_OK);
  server.WaitFor("setup /live");
  // The server is gone after three data units; the sink notices on a send
  // soon after (the kernel takes a few before it sees the reset).
  // Units only queue: the sending thread meets the reset in its own time,
  // so units go on, a few milliseconds apart, until it has (or a deadline).
  const std::string unit(4000, 'd');
  HRESULT hr = S_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; hr == S_OK && std::chrono::steady_clock::now() < until; ++i) {
    hr = Push(sink, false, unit);
    if (i == 3) server.WaitFor("vanish /live");
    if (i > 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_FALSE(sink.IsConnected());
  EXPECT_EQ(sink.LastError(), "the server closed the connection");
  EXPECT_TRUE(sink.BrokenOff());
  EXPECT_EQ(Push(sink, false, unit), E_UNEXPECTED);
  EXPECT_EQ(sink.Disconnect(), S_FALSE);
  EXPECT_TRUE(sink.BrokenOff());
}

TEST_F(WmSinks, AConnectToASilentServerEndsWhenCancelled) {
  // A server that takes the connection and the setup request and never
  // answers. The sink would wait two minutes for it; a cancel from
  // another thread ends the wait at once, and the connection is closed.
  PushServer server({"points=live", "silent"});
  PushSink sink;
  sink.SetTimeoutMs(120000);
  HRESULT hr = S_OK;
  std::thread connecting([&] { hr = sink.Connect(server.Url("live"), "", 1); });
  const std::string report = server.WaitFor("silent /live");
  EXPECT_NE(report.find("silent /live"), std::string::npos) << report;
  sink.CancelConnect();
  // The sink hangs up at once, not when its own time runs out.
  EXPECT_NE(server.WaitFor("gone /live").find("gone /live"), std::string::npos);
  connecting.join();
  EXPECT_EQ(hr, E_ABORT);
  EXPECT_EQ(sink.LastError(), kPushConnectCancelled);
  EXPECT_FALSE(sink.IsConnected());
  EXPECT_FALSE(sink.BrokenOff());
  EXPECT_EQ(sink.Disconnect(), S_FALSE);
  // Cancelled before it began, a Connect gives up without waiting.
  PushSink early;
  early.SetTimeoutMs(120000);
  early.CancelConnect();
  EXPECT_EQ(early.Connect(server.Url("live"), "", 1), E_ABORT);
  EXPECT_EQ(early.LastError(), kPushConnectCancelled);
}

TEST_F(WmSinks, APushAddressNamesAServerAndAPointPushedOverHttp) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    const char* port;
    const char* path;
    const char* user = "";
    const char* password = "";
  } cases[] = {
      {"http://server/point", true, "server", "80", "/point"},
      {"HTTP://server:8080/a/b", true, "server", "8080", "/a/b"},
      {"mms://mediaserver.example.org/publishingpoint", true, "mediaserver.example.org", "80", "/publishingpoint"},
      {"server:81/point", true, "server", "81", "/point"},
      {"server/point", true, "server", "80", "/point"},
      {"http://pusher:s%40cret%3a@server:8080/point", true, "server", "8080", "/point", "pusher", "s@cret:"},
      {"http://pusher@server/point", true, "server", "80", "/point", "pusher", ""},
      {"http://@server/point", false, "", "", ""},
      {"http://pusher:a%0d%0aX@server/point", false, "", "", ""},
      {"http://pusher:a%4@server/point", false, "", "", ""},
      {"mms://server:1755/point", false, "", "", ""},
      {"rtsp://server/point", false, "", "", ""},
      {"ftp://example/x", false, "", "", ""},
      {"http://server", false, "", "", ""},
      {"http://server/", false, "", "", ""},
      {"http:///point", false, "", "", ""},
      {"http://server:0/point", false, "", "", ""},
      {"http://server:65536/point", false, "", "", ""},
      {"http://server:8x/point", false, "", "", ""},
      {"http://server/a point", false, "", "", ""},
      {"http://server/point\r\nX: y", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    PushAddress a;
    ASSERT_EQ(ParsePushAddress(c.url, &a), c.ok);
    if (c.ok) {
      EXPECT_EQ(a.host, c.host);
      EXPECT_EQ(a.port, c.port);
      EXPECT_EQ(a.path, c.path);
      EXPECT_EQ(a.user, c.user);
      EXPECT_EQ(a.password, c.password);
    } else {
      PushSink sink;
      EXPECT_EQ(sink.Connect(c.url, "", 1), E_INVALIDARG);
    }
  }
}

TEST_F(WmSinks, AShownPushAddressKeepsItsPasswordBack) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://pusher:s%40cret@server:8080/point", "http://pusher:***@server:8080/point"},
      {"pusher:p@ss:w@server/point@x", "pusher:***@server/point@x"},
      {"http://pusher@server/point", "http://pusher@server/point"},
      {"http://server:8080/point", "http://server:8080/point"},
      {"server:81/a:b@c", "server:81/a:b@c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PushAddressForDisplay(c.url), c.shown) << c.url;
}

TEST_F(WmSinks, APushReplyIsReadFromItsHeadAlone) {
  PushReply r;
  EXPECT_EQ(ReadPushReply("HTTP/1.1 204 No Content\r\nSet-Cookie: push-id=42; path=/\r\nContent", &r),
            PushReplyState::Incomplete);
  ASSERT_EQ(ReadPushReply("HTTP/1.1 204 No Content\r\nset-cookie: other=1\r\nSet-Cookie:  push-id=42; path=/\r\n"
                          "Connection: Close\r\nContent-Length: 7\r\n\r\nabc",
                          &r),
            PushReplyState::Complete);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.reason, "No Content");
  EXPECT_EQ(r.pushId, "42");
  EXPECT_TRUE(r.close);
  EXPECT_EQ(r.contentLength, 7u);
  EXPECT_EQ(r.headLength, 119u);
  ASSERT_EQ(ReadPushReply("HTTP/1.0 302\r\nLocation: http://x/y\r\n\r\n", &r), PushReplyState::Complete);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.location, "http://x/y");
  EXPECT_TRUE(r.pushId.empty());
  // Login schemes, one to a header or several in one, parameters quoted or
  // not.
  ASSERT_EQ(ReadPushReply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\n"
                          "www-authenticate: Digest realm=\"a, \\\"b\\\"\", qop=\"auth,auth-int\", nonce=xyz, "
                          "Basic realm=\"c\"\r\n\r\n",
                          &r),
            PushReplyState::Complete);
  ASSERT_EQ(r.challenges.size(), 3u);
  EXPECT_EQ(r.challenges[0].scheme, "negotiate");
  EXPECT_TRUE(r.challenges[0].params.empty());
  EXPECT_EQ(r.challenges[1].scheme, "digest");
  EXPECT_EQ(r.challenges[1].Param("realm"), "a, \"b\"");
  EXPECT_EQ(r.challenges[1].Param("qop"), "auth,auth-int");
  EXPECT_EQ(r.challenges[1].Param("nonce"), "xyz");
  EXPECT_EQ(r.challenges[2].scheme, "basic");
  EXPECT_EQ(r.challenges[2].Param("realm"), "c");
  for (const std::string& bad : std::vector<std::string>{
           "HTTP/1.1 20 No\r\n\r\n", "ICY 200 OK\r\n\r\n", "HTTP/1.1 2x4 No\r\n\r\n",
           "HTTP/1.1 204 No\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 204 No\r\nContent-Length: 99999999999\r\n\r\n",
           "HTTP/1.1 204 No\r\n" + std::string(kMaxPushReply, 'a')}) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_EQ(ReadPushReply(bad, &r), PushReplyState::Malformed);
  }
}

}  // namespace
}  // namespace mg::wm
