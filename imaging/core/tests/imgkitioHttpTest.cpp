// Pictures from "http://" addresses, served by Python on loopback: the
// standard library's file server (with Content-Length), a server without
// lengths, and a recording proxy.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioHttp.h"
#include "imaging/core/tests/IkMediaTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"

namespace imaging {
namespace {

using testing::Bgr24Rows;
using testing::LoopbackServer;
using testing::ReadAll;

// Serves files of a folder and writes every request (its line, then its
// headers, then an empty line) to a log before answering. "nolength"
// answers HTTP/1.0 without Content-Length; "endless" sends a body without
// length that never ends; "proxy" takes absolute
// addresses, as a proxy gets them, and answers with a length.
constexpr const char* kServerScript = R"PY(
import http.server, os, sys, time
mode, root, log = sys.argv[1], sys.argv[2], sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(log, 'a') as f:
            f.write(self.requestline + '\n')
            for k, v in self.headers.items():
                f.write(k + ': ' + v + '\n')
            f.write('\n')
        path = self.path
        if path.startswith('http://'):
            path = '/' + path.split('/', 3)[3]
        name = os.path.join(root, path.lstrip('/'))
        if not os.path.isfile(name):
            body = b'<html>not here</html>'
            self.send_response(404)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        data = open(name, 'rb').read()
        if mode == 'endless':
            # a body without length or end, a little at a time
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(data[:512])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                return
        if mode == 'stall':
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data[:100])
            self.wfile.flush()
            self.rfile.read()  # until the client goes
            return
        self.send_response(200)
        if mode != 'nolength':
            self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

class HttpPictures : public testing::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    root_ = folder_ + "www/";
    std::filesystem::create_directories(root_ + "pics");
    // Large enough to arrive in several pieces.
    testing::QuietCommand("convert -size 300x200 plasma:fractal -seed 7 '" + root_ + "pics/a.bmp'");
    std::ofstream(root_ + "note.txt") << "no picture in here";
    std::ofstream(folder_ + "server.py") << kServerScript;
    // The decoder's own progress, which follows the download's.
    const std::string bytes = ReadAll(root_ + "pics/a.bmp");
    expected_.OnProgress = [this](forms::TObject*, int32_t per) { decodeProgress_.push_back(per); };
    expected_.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    expected_.OnProgress = nullptr;
    ASSERT_FALSE(expected_.IKBitmap()->IsEmpty());
  }
  // The events before the decoder's, which must end the list.
  std::vector<int32_t> DownloadProgress(const std::vector<int32_t>& all) {
    if (all.size() < decodeProgress_.size() || !std::equal(decodeProgress_.begin(), decodeProgress_.end(),
                                                           all.end() - static_cast<long>(decodeProgress_.size())))
      return {-1};
    return std::vector<int32_t>(all.begin(), all.end() - static_cast<long>(decodeProgress_.size()));
  }
  std::unique_ptr<LoopbackServer> Serve(const std::string& mode) {
    return std::make_unique<LoopbackServer>(
        std::vector<std::string>{"/usr/bin/python3", folder_ + "server.py", mode, root_, folder_ + mode + ".log"});
  }
  std::string Log(const std::string& mode) { return ReadAll(folder_ + mode + ".log"); }

  // Runs one load and records its events.
  struct Outcome {
    std::vector<int32_t> progress;
    int finishes = 0;
    bool aborting = false;
  };
  Outcome Load(TImgKitIO& io, const std::string& url) {
    Outcome o;
    io.OnProgress = [&o](forms::TObject*, int32_t per) { o.progress.push_back(per); };
    io.OnFinishWork = [&o](forms::TObject*) { ++o.finishes; };
    io.LoadImageByFileName(url);
    o.aborting = io.Aborting;
    return o;
  }
  bool SameAsFile(TImgKitIO& io) { return Bgr24Rows(*io.IKBitmap()) == Bgr24Rows(*expected_.IKBitmap()); }

  std::string root_;
  TImgKitIO expected_{nullptr};
  std::vector<int32_t> decodeProgress_;
};

TEST_F(HttpPictures, DownloadsWithContentLengthReportProgress) {
  LoopbackServer server(
      {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root_});
  ASSERT_GT(server.Port(), 0);
  TImgKitIO io(nullptr);
  // The prefix test ignores case.
  const Outcome o = Load(io, "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/pics/a.bmp");
  EXPECT_FALSE(o.aborting);
  EXPECT_EQ(o.finishes, 1);
  EXPECT_TRUE(SameAsFile(io));
  EXPECT_EQ(io.Params().FileType, ioBMP);
  // The download reports several steps, rising to 100, before decoding.
  const std::vector<int32_t> download = DownloadProgress(o.progress);
  ASSERT_GE(download.size(), 2u);
  EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
  EXPECT_LT(download.front(), 100);
  EXPECT_EQ(download.back(), 100);
}

TEST_F(HttpPictures, DownloadsWithoutLengthReadToTheEndWithoutProgress) {
  auto server = Serve("nolength");
  ASSERT_GT(server->Port(), 0);
  TImgKitIO io(nullptr);
  const Outcome o = Load(io, "http://127.0.0.1:" + std::to_string(server->Port()) + "/pics/a.bmp");
  EXPECT_FALSE(o.aborting);
  EXPECT_EQ(o.finishes, 1);
  EXPECT_TRUE(SameAsFile(io));
  // Nothing before the decoder's own progress.
  EXPECT_EQ(DownloadProgress(o.progress), std::vector<int32_t>{});
  // The request asks for the server's copy, never a cache's.
  const std::string log = Log("nolength");
  EXPECT_NE(log.find("GET /pics/a.bmp HTTP/1.1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Pragma: no-cache"), std::string::npos);
}

TEST_F(HttpPictures, FailuresLoadNothingAndStillFinish) {
  auto server = Serve("nolength");
  ASSERT_GT(server->Port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server->Port());
  struct Case {
    std::string url;
    bool reachesServer;
  };
  for (const Case& c : {
           Case{"https://127.0.0.1:" + std::to_string(server->Port()) + "/pics/a.bmp", false},  // refused
           Case{base, false},                                                                   // no path
           Case{base + "/pics/missing.bmp", true},                                              // 404 page
           Case{base + "/note.txt", true},                                                      // not a picture
           Case{"http://127.0.0.1:1/pics/a.bmp", false},                                        // nobody listens
       }) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove(folder_ + "nolength.log");
    TImgKitIO io(nullptr);
    io.IKBitmap()->Allocate(4, 4, ikRGB24);
    Outcome o;
    io.OnFinishWork = [&o](forms::TObject*) { ++o.finishes; };
    // Straight in, so that the https address reaches the HTTP reader too.
    io.LoadImageFromHttp(c.url);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(o.finishes, 1);
    EXPECT_EQ(io.IKBitmap()->Width(), 4);
    EXPECT_EQ(!Log("nolength").empty(), c.reachesServer);
  }
}

// A picture over the size cap (announced or not) and a download that
// never ends both fail with their reason, load nothing and still finish;
// within the limits the same picture loads.
TEST_F(HttpPictures, DownloadsPastTheirLimitsFailClearly) {
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(root_ + "pics/a.bmp"));
  struct Case {
    const char* mode;
    int64_t maxBytes;
    int32_t timeoutMs;
    const char* error;  // null: loads
  };
  const Case cases[] = {
      {"length", size - 1, 60000, "larger than the limit"},
      {"nolength", size - 1, 60000, "larger than the limit"},
      {"length", size, 60000, nullptr},
      {"endless", int64_t{1} << 30, 1500, "did not finish within 1500 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.maxBytes));
    auto server = Serve(c.mode);
    ASSERT_GT(server->Port(), 0);
    TImgKitIO io(nullptr);
    io.HttpMaxBytes = c.maxBytes;
    io.HttpTimeoutMs = c.timeoutMs;
    const Outcome o = Load(io, "http://127.0.0.1:" + std::to_string(server->Port()) + "/pics/a.bmp");
    EXPECT_EQ(o.finishes, 1);
    EXPECT_EQ(o.aborting, c.error != nullptr);
    if (!c.error) {
      EXPECT_TRUE(SameAsFile(io));
      EXPECT_EQ(io.HttpError, "");
      continue;
    }
    EXPECT_TRUE(io.IKBitmap()->IsEmpty());
    EXPECT_NE(io.HttpError.find(c.error), std::string::npos) << io.HttpError;
  }
}

TEST_F(HttpPictures, AnAbortedDownloadDecodesNothingButFinishes) {
  LoopbackServer server(
      {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root_});
  ASSERT_GT(server.Port(), 0);
  TImgKitIO io(nullptr);
  int finishes = 0;
  // The application stops the load at its first progress report.
  io.OnProgress = [&io](forms::TObject*, int32_t) { io.Aborting = true; };
  io.OnFinishWork = [&finishes](forms::TObject*) { ++finishes; };
  io.LoadImageFromHttp("http://127.0.0.1:" + std::to_string(server.Port()) + "/pics/a.bmp");
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finishes, 1);
  EXPECT_TRUE(io.IKBitmap()->IsEmpty());
}

TEST_F(HttpPictures, BackgroundDownloadsFinishOnTheirThreadAndStopWhenAsked) {
  auto server = Serve("nolength");
  auto stalling = Serve("stall");
  ASSERT_GT(server->Port(), 0);
  ASSERT_GT(stalling->Port(), 0);
  TImgKitIO io(nullptr);
  TIKBitmap borrowed;
  io.AttachIKBitmap(&borrowed);
  io.AsyncMode = true;
  testing::FinishWatch finishes;
  finishes.Attach(io);
  io.LoadImageByFileName("http://127.0.0.1:" + std::to_string(server->Port()) + "/pics/a.bmp");
  ASSERT_TRUE(finishes.WaitFor(1));
  io.WaitForIOThreads(false);
  EXPECT_EQ(finishes.count, 1);
  EXPECT_TRUE(finishes.onOwnThread);
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(Bgr24Rows(borrowed) == Bgr24Rows(*expected_.IKBitmap()));

  // A server that sends part of the picture and then nothing: stopping the
  // component's work ends the download instead of waiting on the server.
  io.LoadImageByFileName("http://127.0.0.1:" + std::to_string(stalling->Port()) + "/pics/a.bmp");
  io.WaitForIOThreads(true);
  EXPECT_EQ(finishes.count, 2);
  EXPECT_TRUE(io.Aborting);
  EXPECT_TRUE(Bgr24Rows(borrowed) == Bgr24Rows(*expected_.IKBitmap()));
}

TEST_F(HttpPictures, ProxyGetsTheAddressAndItsOwnCredentials) {
  auto proxy = Serve("proxy");
  ASSERT_GT(proxy->Port(), 0);
  TImgKitIO io(nullptr);
  io.ProxyAddress = "127.0.0.1:" + std::to_string(proxy->Port());
  io.ProxyUser = "scanner";
  io.ProxyPassword = "s3cret";
  // The host exists only for the proxy, which serves it.
  const Outcome o = Load(io, "http://pictures.invalid:8080/pics/a.bmp");
  EXPECT_FALSE(o.aborting);
  EXPECT_EQ(o.finishes, 1);
  EXPECT_TRUE(SameAsFile(io));
  const std::string log = Log("proxy");
  EXPECT_NE(log.find("GET http://pictures.invalid:8080/pics/a.bmp HTTP/1.1\n"), std::string::npos) << log;
  // base64("scanner:s3cret")
  EXPECT_NE(log.find("Proxy-Authorization: Basic c2Nhbm5lcjpzM2NyZXQ=\n"), std::string::npos) << log;
  // Nothing the server behind the proxy would read as the user's login.
  EXPECT_EQ(log.find("\nAuthorization:"), std::string::npos) << log;
}

TEST(HttpAddress, SplitsHostPortAndPath) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    int32_t port;
    const char* path;
  };
  for (const Case& c : {
           Case{"h:8080/pics/a.png", true, "h", 8080, "/pics/a.png"},
           Case{"h:abc/pics/a.png", true, "h", 80, "/pics/a.png"},
           Case{"h/a.png", true, "h", 80, "/a.png"},
           Case{"h:/a.png", true, "h", 80, "/a.png"},
           Case{"h:99999/a.png", true, "h", 80, "/a.png"},
           Case{"h:81x/a.png", true, "h", 80, "/a.png"},
           Case{"h:8080/", true, "h", 8080, "/"},
           Case{"h:8080", false, "", 0, ""},
           Case{"h", false, "", 0, ""},
       }) {
    SCOPED_TRACE(c.address);
    String host, path;
    int32_t port = 0;
    ASSERT_EQ(SplitHttpAddress(c.address, host, port, path), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
}  // namespace imaging
