// The metafile helper process itself, started as the program starts it and
// watched from outside: what a hostile metafile costs it (its own CPU time
// and largest resident size, read when it is reaped), that it makes one
// player, so reads the player's font map once, for all the standard
// metafiles it draws, and how it is confined once its libraries are loaded
// (no capability left, reads kept to the libraries' folders, signals kept
// to itself).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <linux/landlock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/metafile/MetafileConfine.h"
#include "imaging/metafile/MetafileFormat.h"
#include "tests/support/ToolCheck.h"

extern char** environ;

namespace imaging {
namespace {

using namespace metafile;
using namespace testing;

// A helper process with its two pipes, its error output in a file of the
// test's, optionally run by another program (`command` before the helper's
// path) and with more environment.
class THelperChild {
public:
  THelperChild(const std::string& errorFile, const std::vector<std::string>& command = {},
               const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = command;
    args.push_back(VORIX_TEST_METAFILE_HELPER);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized helper ends as the program's own does: the leak check at
    // its exit traces the process by calls its confinement refuses (ending
    // it by SIGSYS, or with the check's error code after a fault it
    // answered itself).
    std::string asan = "ASAN_OPTIONS=";
    for (auto v = vars.begin(); v != vars.end(); ++v)
      if (v->rfind(asan, 0) == 0) {
        asan = *v + ":";
        vars.erase(v);
        break;
      }
    // Options the test gives come in place of these.
    if (std::none_of(env.begin(), env.end(), [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; }))
      vars.push_back(asan + "detect_leaks=0");
#endif
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      // As the program does: a helper that runs away ends.
      const rlimit cpu{10, 11};
      setrlimit(RLIMIT_CPU, &cpu);
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(error, 2) < 0) _exit(126);
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(error);
    toHelper_ = in[1];
    fromHelper_ = out[0];
  }
  ~THelperChild() {
    if (toHelper_ >= 0) close(toHelper_);
    if (fromHelper_ >= 0) close(fromHelper_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  THelperChild(const THelperChild&) = delete;
  THelperChild& operator=(const THelperChild&) = delete;

  pid_t Pid() const { return pid_; }

  // Asks for `metafile` drawn at width x height (or measured) and reads the
  // whole answer; false when the helper ended instead. A drawing's pixels go
  // to `pixels`.
  bool Ask(TOp op, int32_t width, int32_t height, const std::vector<uint8_t>& metafile, TResponse& response,
           std::vector<uint8_t>* pixels = nullptr) {
    return Send(op, width, height, metafile) && Receive(response, pixels);
  }
  // Ask in two halves: the whole request written, then its answer read.
  bool Send(TOp op, int32_t width, int32_t height, const std::vector<uint8_t>& metafile) {
    request_ = TRequest{};
    request_.Op = op;
    request_.Width = width;
    request_.Height = height;
    request_.Background = 0xFFFFFF;
    request_.Size = static_cast<uint32_t>(metafile.size());
    std::vector<uint8_t> message(kRequestHeaderSize);
    EncodeRequest(request_, message.data());
    message.insert(message.end(), metafile.begin(), metafile.end());
    return Transfer(message.data(), message.size(), true);
  }
  bool Receive(TResponse& response, std::vector<uint8_t>* pixels = nullptr) {
    uint8_t header[kResponseHeaderSize];
    if (!Transfer(header, sizeof header, false) || !DecodeResponse(header, request_, response)) return false;
    std::vector<uint8_t> rest(PixelBytes(response, request_));
    if (!Transfer(rest.data(), rest.size(), false)) return false;
    if (pixels) *pixels = std::move(rest);
    return true;
  }

  // Ends the helper's input and reaps it: its exit status and what it used.
  bool End(int& status, rusage& use) {
    close(toHelper_);
    toHelper_ = -1;
    const pid_t got = wait4(pid_, &status, 0, &use);
    if (got == pid_) pid_ = -1;
    return got > 0;
  }

private:
  bool Transfer(uint8_t* bytes, size_t size, bool sending) {
    while (size > 0) {
      const ssize_t n = sending ? write(toHelper_, bytes, size) : read(fromHelper_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int toHelper_ = -1, fromHelper_ = -1;
  TRequest request_;
};

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void AppendLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A placeable standard metafile framed as right x bottom units (96 an
// inch) holding `records`, with room for `objects`, and its end record.
std::vector<uint8_t> PlaceableStandard(int32_t right, int32_t bottom, const std::vector<uint8_t>& records,
                                       uint16_t objects) {
  std::vector<uint8_t> out;
  AppendLe32(out, 0x9AC6CDD7u);
  AppendLe16(out, 0);
  for (int32_t v : {0, 0, right, bottom}) AppendLe16(out, static_cast<uint32_t>(v));
  AppendLe16(out, 96);
  AppendLe32(out, 0);
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
  AppendLe16(out, check);
  const size_t words = 9 + records.size() / 2 + 3;
  AppendLe16(out, 1);
  AppendLe16(out, 9);
  AppendLe16(out, 0x0300);
  AppendLe32(out, static_cast<uint32_t>(words));
  AppendLe16(out, objects);
  uint32_t largest = 3;
  for (size_t at = 0; at + 4 <= records.size();) {
    const uint32_t words = records[at] | records[at + 1] << 8 | records[at + 2] << 16 | uint32_t{records[at + 3]} << 24;
    largest = std::max(largest, words);
    at += 2 * static_cast<size_t>(words);
  }
  AppendLe32(out, largest);
  AppendLe16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  AppendLe32(out, 3);
  AppendLe16(out, 0);
  return out;
}

// One record: its length, function and 16-bit words.
void AppendRecord(std::vector<uint8_t>& out, uint16_t function, const std::vector<int32_t>& words) {
  AppendLe32(out, static_cast<uint32_t>(3 + words.size()));
  AppendLe16(out, function);
  for (int32_t w : words) AppendLe16(out, static_cast<uint32_t>(w));
}

// A font `height` units high, selected into the first slot.
void AppendFont(std::vector<uint8_t>& out, int32_t height) {
  std::vector<int32_t> words = {height, 0, 0, 0, 400, 0, 0, 0, 0};
  const char face[32] = "Arial";
  for (int i = 0; i < 32; i += 2)
    words.push_back(static_cast<uint8_t>(face[i]) | static_cast<uint8_t>(face[i + 1]) << 8);
  AppendRecord(out, 0x02FB, words);
  AppendRecord(out, 0x012D, {0});
}

// `text` written with its baseline's start at (x, y).
void AppendText(std::vector<uint8_t>& out, const std::string& text, int32_t x, int32_t y) {
  std::vector<int32_t> words = {static_cast<int32_t>(text.size())};
  for (size_t i = 0; i < text.size(); i += 2)
    words.push_back(static_cast<uint8_t>(text[i]) | (i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) << 8 : 0));
  words.push_back(y);
  words.push_back(x);
  AppendRecord(out, 0x0521, words);
}

// A frame of 80 x 60 units showing `length` characters of a font `height`
// units high from (x, y).
std::vector<uint8_t> TextMetafile(int32_t height, size_t length, int32_t x, int32_t y) {
  std::vector<uint8_t> records;
  AppendFont(records, height);
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 26));
  AppendText(records, text, x, y);
  return PlaceableStandard(80, 60, records, 1);
}

// A drawing of some 4.5 MB: a red brush, 322000 small rectangles tiling the
// left half of a 2000 x 1500 frame, and lines of ordinary text on the right.
std::vector<uint8_t> LargeDrawing() {
  std::vector<uint8_t> records;
  AppendRecord(records, 0x02FC, {0, 0x00FF, 0x0000, 0});  // solid red brush
  AppendRecord(records, 0x012D, {0});
  AppendRecord(records, 0x02FA, {5, 0, 0, 0, 0});  // null pen
  AppendRecord(records, 0x012D, {1});
  for (int i = 0; i < 322000; ++i) {
    const int32_t cell = i % 15000, x = cell % 100 * 10, y = cell / 100 * 10;
    AppendRecord(records, 0x041B, {y + 10, x + 10, y, x});
  }
  AppendFont(records, 60);
  for (int line = 0; line < 40; ++line) AppendText(records, "an ordinary line of text", 1100, 40 + line * 36);
  return PlaceableStandard(2000, 1500, records, 3);
}

// An enhanced metafile of 100 x 100 reference pixels holding `records`
// (their count taken as given), ended by the end-of-file record when `end`.
std::vector<uint8_t> HostileEnhanced(const std::vector<std::vector<uint8_t>>& records, bool end = true) {
  std::vector<uint8_t> body;
  for (const auto& r : records) body.insert(body.end(), r.begin(), r.end());
  if (end)
    for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) AppendLe32(body, v);
  std::vector<uint8_t> out;
  for (uint32_t v : {1u, 88u, 0u, 0u, 100u, 100u, 0u, 0u, 2540u, 2540u, 0x464D4520u, 0x10000u}) AppendLe32(out, v);
  AppendLe32(out, static_cast<uint32_t>(88 + body.size()));
  AppendLe32(out, static_cast<uint32_t>(records.size() + 1));
  AppendLe32(out, 0);  // handles, reserved
  for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u}) AppendLe32(out, v);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A stretched-bitmap record drawing the whole of a bitmap of width x height
// claimed by its header, compressed by `compression` (0: plain rows, 1:
// run-length 8 bits, 2: 4 bits, 4: JPEG, 5: PNG) in `bits`, over the
// picture's 100 x 100; its first colour red.
std::vector<uint8_t> ClaimingBitmap(int32_t width, int32_t height, uint32_t compression, uint16_t bitCount,
                                    std::vector<uint8_t> bits) {
  while (bits.size() % 4) bits.push_back(0);
  const uint32_t colours = bitCount <= 8 ? 1u << bitCount : 0;
  const uint32_t bmiSize = 40 + 4 * colours;
  std::vector<uint8_t> r;
  AppendLe32(r, 81);
  AppendLe32(r, 80 + bmiSize + static_cast<uint32_t>(bits.size()));
  for (uint32_t v : {0u, 0u, 100u, 100u, 0u, 0u, 0u, 0u})
    AppendLe32(r, v);  // bounds, destination corner, source corner
  AppendLe32(r, static_cast<uint32_t>(width));
  AppendLe32(r, static_cast<uint32_t>(std::abs(height)));  // a negative height: rows top down
  for (uint32_t v : {80u, bmiSize, 80u + bmiSize, static_cast<uint32_t>(bits.size()), 0u, 0x00CC0020u, 100u, 100u})
    AppendLe32(r, v);
  AppendLe32(r, 40);
  AppendLe32(r, static_cast<uint32_t>(width));
  AppendLe32(r, static_cast<uint32_t>(height));
  AppendLe16(r, 1);
  AppendLe16(r, bitCount);
  for (uint32_t v : {compression, static_cast<uint32_t>(bits.size()), 0u, 0u, colours, 0u}) AppendLe32(r, v);
  for (uint32_t i = 0; i < colours; ++i) AppendLe32(r, i == 0 ? 0xFF0000u : 0x00FF00u);
  r.insert(r.end(), bits.begin(), bits.end());
  return r;
}

// A few runs of colour 1, the end of a line and of the bitmap.
const std::vector<uint8_t> kFewRuns = {255, 1, 255, 1, 255, 1, 255, 1, 0, 0, 0, 1};

// A record of no length: the walk would read it again and again.
const std::vector<uint8_t> kRecordOfNoLength = {70, 0, 0, 0, 0, 0, 0, 0};

uint32_t PngCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// `png` (a real file) claiming width x height in its header, which is
// checked again: its few compressed bytes stay as they are.
std::vector<uint8_t> PngClaiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  auto be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  be(16, width);
  be(20, height);
  be(29, PngCrc(png.data() + 12, 17));
  return png;
}

// `jpeg` (a real file) claiming width x height in its frame header, cut
// short a few bytes into its scan.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
    }
    if (jpeg[i + 1] == 0xDA) {
      jpeg.resize(i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]) + 4);
      break;
    }
  }
  return jpeg;
}

// A bitmap's runs leave the pixels they do not reach in its first colour,
// red; a picture left out leaves the white background.
constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kAnyColour = 0xFFFFFFFF;

class MetafileHelperProcessTest : public TempFolderTest {
protected:
  std::string ErrorFile() const { return folder_ + "helper.err"; }
  std::string ErrorOutput() const { return ReadAll(ErrorFile()); }
};

double CpuSeconds(const rusage& use) {
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Each metafile the fuzz drivers were started from or have kept, and each
// made to expand a bitmap's claims, costs the helper little: refused or
// drawn as a thumbnail, within 64 MB resident and five times the CPU time
// of a helper that draws a metafile of nothing (its start, some 0.04 s of
// an idle machine's time, is most of either), measured a few files before.
// CPU time itself grows with the machine's load (a helper's start took
// 0.2 s to 0.6 s with every core shared four ways), and both grow alike;
// a file whose cost the machine's load made too high is measured again,
// with its reference, a few times, while a hostile file costs too much
// each time.
TEST_F(MetafileHelperProcessTest, HostileMetafilesCostTheHelperLittle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized helper's costs are the sanitizers' own";
#endif
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  ASSERT_TRUE(RunTool("convert -size 16x16 xc:red " + folder_ + "small.png"));
  ASSERT_TRUE(RunTool("convert -size 16x16 xc:red " + folder_ + "small.jpg"));
  struct Case {
    std::string name;
    std::vector<uint8_t> metafile;
    int expected;     // -1: any answer
    uint32_t middle;  // the colour drawn in the middle of the picture
  };
  std::vector<Case> cases = {
      {"a run-length bitmap claiming 4000 x 4000, then a record of no length",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 1, 8, kFewRuns), kRecordOfNoLength}), stNotMetafile, 0},
      {"a run-length bitmap claiming 4000 x 4000 and no end",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 1, 8, kFewRuns)}, false), stNotMetafile, 0},
      {"a well-formed file of a run-length bitmap claiming 4000 x 4000",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 1, 8, kFewRuns)}), stOk, kRed},
      {"a well-formed file of a 4-bit run-length bitmap claiming 4000 x 4000",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 2, 4, kFewRuns)}), stOk, kRed},
      {"a run-length bitmap claiming 2^30 x 2^30", HostileEnhanced({ClaimingBitmap(1 << 30, 1 << 30, 1, 8, kFewRuns)}),
       stOk, kRed},
      {"a PNG picture claiming 4000 x 4000",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 5, 0, PngClaiming(FileBytes(folder_ + "small.png"), 4000, 4000))}),
       stOk, kWhite},
      {"a JPEG picture claiming 4000 x 4000 cut short",
       HostileEnhanced({ClaimingBitmap(4000, 4000, 4, 0, JpegClaiming(FileBytes(folder_ + "small.jpg"), 4000, 4000))}),
       stOk, kWhite},
      // Each character a glyph of some 40000 pixels a side at the size drawn.
      {"200 characters of a font 32767 units high", TextMetafile(32767, 200, 0, 60), stOk, kAnyColour},
      {"5 characters of a font 32767 units high", TextMetafile(32767, 5, 0, 60), stOk, kAnyColour},
      {"200 characters of a font 32767 units high far to the right", TextMetafile(32767, 200, 32000, 60), stOk, kWhite},
  };
  // The drivers' seeds and what they kept: the helper driver's inputs start
  // with five bytes of their own.
  for (const char* driver : {"metafile_answer_fuzz", "metafile_helper_fuzz"}) {
    const std::filesystem::path folder = std::filesystem::path(VORIX_TEST_METAFILE_SEEDS) / driver;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::vector<uint8_t> bytes = FileBytes(entry.path().string());
      if (std::string(driver) == "metafile_helper_fuzz")
        bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(5, bytes.size()));
      if (bytes.empty()) continue;
      cases.push_back({std::string(driver) + "/" + entry.path().filename().string(), bytes, -1, 0});
    }
  }
  ASSERT_GT(cases.size(), 100u);
  constexpr double kMostTimesNothing = 5;
  constexpr int kAttempts = 4;
  const std::vector<uint8_t> nothing = HostileEnhanced({});
  // One helper's whole life, drawing `metafile` at side x side; its CPU
  // seconds, or a negative number when it failed (noted).
  auto cost = [&](const std::vector<uint8_t>& metafile, int32_t side, int expected, uint32_t middle) -> double {
    THelperChild helper(ErrorFile());
    TResponse response;
    std::vector<uint8_t> pixels;
    const bool answered = helper.Ask(TOp::Draw, side, side, metafile, response, &pixels);
    EXPECT_TRUE(answered) << ErrorOutput();
    if (!answered) return -1;
    if (expected >= 0) {
      EXPECT_EQ(response.Status, static_cast<uint32_t>(expected));
    }
    if (expected == stOk && response.Status == stOk && middle != kAnyColour) {
      const size_t at = (static_cast<size_t>(side / 2) * side + side / 2) * 4;
      EXPECT_EQ(uint32_t{pixels[at + 2]} << 16 | pixels[at + 1] << 8 | pixels[at], middle);
    }
    int status = 0;
    rusage use{};
    const bool ended = helper.End(status, use);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LE(use.ru_maxrss, 64 * 1024);  // kilobytes
    return ended ? CpuSeconds(use) : -1;
  };
  double worst = 0, reference = 0;
  int sinceReference = 0;
  std::string worstName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file refused is asked for at a view's size too: nothing of it may be
    // made before it is refused.
    const int32_t side = c.expected == stNotMetafile ? 4000 : 64;
    double times = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // The reference is measured again every few files, and before each
      // file measured again.
      if (attempt > 0 || sinceReference == 8 || reference <= 0) {
        reference = cost(nothing, 64, stOk, kWhite);
        sinceReference = 0;
      }
      ++sinceReference;
      const double spent = cost(c.metafile, side, c.expected, c.middle);
      // A helper that failed is noted already; the next file is measured.
      if (reference <= 0 || spent < 0) break;
      times = spent / reference;
      if (times <= kMostTimesNothing) break;
    }
    EXPECT_LE(times, kMostTimesNothing) << "times the CPU time of a picture of nothing";
    if (times > worst) worst = times, worstName = c.name;
  }
  std::printf("the costliest file took %.2f times the CPU time of a picture of nothing: %s\n", worst,
              worstName.c_str());
}

// Text is drawn at a cost of what shows of it: a font taller than the
// picture is filled as its glyphs' outlines cut to the picture, at the
// picture's own size as at a thumbnail's, and still shows where it
// covers the picture; text of ordinary size is the player's own. Each
// drawing's helper is reaped, not ended by its limits.
TEST_F(MetafileHelperProcessTest, TextTallerThanThePictureShowsWhatCoversIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> metafile;
    int32_t width, height;
    bool white;  // whether the background shows in good part too
  };
  // Text hangs below its point: "HIH" 120 units high from (0, -20) puts
  // its stems across the 60 units of the frame.
  std::vector<uint8_t> ordinary;
  AppendFont(ordinary, 20);
  AppendText(ordinary, "HH", 4, 10);
  std::vector<uint8_t> tall;
  AppendFont(tall, 120);
  AppendText(tall, "HIH", 0, -20);
  // The stem of an "I" some 3000 units wide lies over the whole frame.
  std::vector<uint8_t> giant;
  AppendFont(giant, 32767);
  AppendText(giant, std::string(200, 'I'), -3900, -16000);
  const Case cases[] = {
      {"a font twice the frame's height, at a thumbnail", PlaceableStandard(80, 60, tall, 1), 160, 120, true},
      {"a font twice the frame's height, at its own size", PlaceableStandard(80, 60, tall, 1), 80, 60, true},
      {"a font of a third of the frame's height", PlaceableStandard(80, 60, ordinary, 1), 160, 120, true},
      {"200 characters of a font 32767 units high, at a thumbnail", PlaceableStandard(80, 60, giant, 1), 160, 120,
       false},
      {"200 characters of a font 32767 units high, at its own size", PlaceableStandard(80, 60, giant, 1), 80, 60,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THelperChild helper(ErrorFile());
    TResponse response;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(helper.Ask(TOp::Draw, c.width, c.height, c.metafile, response, &pixels)) << ErrorOutput();
    ASSERT_EQ(response.Status, stOk);
    size_t black = 0, white = 0;
    for (size_t at = 0; at + 3 < pixels.size(); at += 4) {
      const uint32_t colour = uint32_t{pixels[at + 2]} << 16 | pixels[at + 1] << 8 | pixels[at];
      black += colour == 0;
      white += colour == kWhite;
    }
    // Black glyphs on the white background.
    const size_t all = pixels.size() / 4;
    EXPECT_GT(black, all / 50) << black << " of " << all;
    if (c.white) {
      EXPECT_GT(white, all / 50) << white << " of " << all;
    }
    int status = 0;
    rusage use{};
    ASSERT_TRUE(helper.End(status, use));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A legitimate drawing of many records still draws whole: the rectangles
// red where they lie, text on the right.
TEST_F(MetafileHelperProcessTest, ALargeDrawingOfManyRecordsStillDraws) {
  const std::vector<uint8_t> large = LargeDrawing();
  ASSERT_GT(large.size(), 4500000u);
  THelperChild helper(ErrorFile());
  TResponse response;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(helper.Ask(TOp::Draw, 160, 120, large, response, &pixels)) << ErrorOutput();
  ASSERT_EQ(response.Status, stOk);
  const auto colourAt = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * 160 + x) * 4;
    return uint32_t{pixels[at + 2]} << 16 | pixels[at + 1] << 8 | pixels[at];
  };
  EXPECT_EQ(colourAt(40, 60), kRed);
  EXPECT_EQ(colourAt(150, 110), kWhite);
  int darkOnTheRight = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 90; x < 160; ++x) darkOnTheRight += (colourAt(x, y) & 0xFF) < 128;
  EXPECT_GT(darkOnTheRight, 20);
}

// A fault in the libraries while they draw is answered as the request's
// failure with its signal, and the helper ends after it instead of leaving
// the program an answer cut off. The fault is sent from outside while the
// helper draws; a helper that finished first is asked again.
TEST_F(MetafileHelperProcessTest, AFaultWhileDrawingIsAnsweredAsAFailureWithItsSignal) {
  const std::vector<uint8_t> large = LargeDrawing();
  bool faulted = false;
  for (int attempt = 0; attempt < 10 && !faulted; ++attempt) {
    THelperChild helper(ErrorFile());
    // The request is written whole only once the helper has read most of
    // it: it is reading or drawing this request.
    ASSERT_TRUE(helper.Send(TOp::Draw, 2000, 1500, large));
    ASSERT_EQ(kill(helper.Pid(), SIGSEGV), 0);
    TResponse response;
    const bool answered = helper.Receive(response);
    int status = 0;
    rusage use{};
    ASSERT_TRUE(helper.End(status, use));
    if (answered && response.Status == stOk) continue;  // drawn before the fault came
    ASSERT_TRUE(answered) << "ended without an answer: " << status;
    EXPECT_EQ(response.Status, stFailed);
    EXPECT_EQ(response.Width, SIGSEGV);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << ErrorOutput();
    faulted = true;
  }
  EXPECT_TRUE(faulted);
}

// A bitmap larger than a drawing can show is read sampled, and drawn as it
// would be whole: each quarter of a 600 x 400 bitmap (red, green above,
// blue, black below), bottom up or top down, lands in its quarter of a
// thumbnail as of the full-size drawing.
TEST_F(MetafileHelperProcessTest, ABitmapLargerThanTheDrawingIsSampledWhereItIsDrawn) {
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top down" : "bottom up");
    std::vector<uint8_t> rows;
    for (int32_t stored = 0; stored < 400; ++stored) {
      const int32_t y = topDown ? stored : 399 - stored;  // from the top
      for (int32_t x = 0; x < 600; ++x) {
        const uint32_t colour = y < 200 ? (x < 300 ? 0xFF0000u : 0x00FF00u) : (x < 300 ? 0x0000FFu : 0u);
        rows.insert(rows.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                 static_cast<uint8_t>(colour >> 16)});
      }
    }
    const std::vector<uint8_t> emf = HostileEnhanced({ClaimingBitmap(600, topDown ? -400 : 400, 0, 24, rows)});
    for (const int32_t side : {64, 600}) {
      SCOPED_TRACE(side);
      THelperChild helper(ErrorFile());
      TResponse response;
      std::vector<uint8_t> pixels;
      ASSERT_TRUE(helper.Ask(TOp::Draw, side, side, emf, response, &pixels)) << ErrorOutput();
      ASSERT_EQ(response.Status, stOk);
      auto at = [&](int32_t x, int32_t y) {
        const size_t i = (static_cast<size_t>(y) * side + x) * 4;
        return uint32_t{pixels[i + 2]} << 16 | pixels[i + 1] << 8 | pixels[i];
      };
      EXPECT_EQ(at(side / 4, side / 4), 0xFF0000u);
      EXPECT_EQ(at(3 * side / 4, side / 4), 0x00FF00u);
      EXPECT_EQ(at(side / 4, 3 * side / 4), 0x0000FFu);
      EXPECT_EQ(at(3 * side / 4, 3 * side / 4), 0u);
    }
  }
}

// Counts the lines of an strace log that open (or try to) a file whose
// name matches.
int OpensOf(const std::string& log, const std::regex& name) {
  int count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("open");
    if (open == std::string::npos) continue;
    const size_t from = line.find('"', open), to = line.find('"', from + 1);
    if (from == std::string::npos || to == std::string::npos) continue;
    const std::string path = line.substr(from + 1, to - from - 1);
    if (std::regex_search(path.substr(path.rfind('/') + 1), name)) ++count;
  }
  return count;
}

// Making a player reads the font map and opens its Type 1 fonts again: a
// helper measuring and drawing several standard metafiles with text makes
// one, so opens each once.
TEST_F(MetafileHelperProcessTest, StandardMetafilesShareOnePlayerAndItsFonts) {
  VORIX_NEED_TOOL(testtools::OnPath("strace"), "strace");
  const std::string trace = folder_ + "opens.log";
  const std::filesystem::path seeds = std::filesystem::path(VORIX_TEST_METAFILE_SEEDS) / "metafile_helper_fuzz";
  std::vector<uint8_t> text = FileBytes((seeds / "polyline_text.wmf").string());
  ASSERT_GT(text.size(), 5u);
  text.erase(text.begin(), text.begin() + 5);
  {
    THelperChild helper(ErrorFile(), {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace});
    for (const auto& metafile : {text, ClaimingPlaceable(200), text, FileBytes((seeds / "noplaceable.wmf").string())}) {
      TResponse response;
      ASSERT_TRUE(helper.Ask(TOp::Measure, 0, 0, metafile, response)) << ErrorOutput();
      ASSERT_TRUE(helper.Ask(TOp::Draw, 120, 90, metafile, response)) << ErrorOutput();
    }
    int status = 0;
    rusage use{};
    ASSERT_TRUE(helper.End(status, use));
  }
  const std::string log = ReadAll(trace);
  EXPECT_EQ(OpensOf(log, std::regex("^[Ff]ontmap")), 1) << log;
  // The text's Type 1 font, opened once.
  const int type1 = OpensOf(log, std::regex("\\.(t1|pfb|pfa)$"));
  EXPECT_EQ(type1, 1) << log;
}

long LandlockVersion() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION); }
bool HasLandlock() { return LandlockVersion() >= 1; }

// The environment of a helper that loads the confinement probe, which
// `probe` tells what to try.
std::vector<std::string> ProbeEnvironment(std::vector<std::string> probe) {
  probe.push_back(std::string("LD_PRELOAD=") + VORIX_TEST_CONFINEMENT_PROBE);
#if defined(__SANITIZE_ADDRESS__)
  // The probe comes before the sanitizer's runtime, and the leak check at
  // the end would trace the process by calls its filter refuses.
  const char* asan = std::getenv("ASAN_OPTIONS");
  probe.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0:detect_leaks=0");
#endif
  return probe;
}

// One line "<Name>:\t<value>" of /proc/<pid>/status.
std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream lines(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  return "?";
}

// Once its libraries are loaded the helper holds no capability (started by
// root it had them all), may gain none, runs under its filter, and, where
// the kernel has Landlock, reads nothing outside the libraries' folders: a
// file of the user's own is refused while a font still opens.
TEST_F(MetafileHelperProcessTest, TheHelperHoldsNoCapabilityAndReadsOnlyTheLibrariesFolders) {
  const std::string secret = folder_ + "secret.txt";
  { std::ofstream(secret) << "the user's own"; }
  std::string font;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts"))
    if (entry.is_regular_file() && entry.path().extension() == ".ttf") {
      font = entry.path().string();
      break;
    }
  ASSERT_FALSE(font.empty());
  THelperChild helper(ErrorFile(), {},
                      ProbeEnvironment({"VORIX_PROBE_DENIED=" + secret, "VORIX_PROBE_ALLOWED=" + font}));
  TResponse response;
  // Answered: the helper is confined by now, and waits for the next request.
  ASSERT_TRUE(helper.Ask(TOp::Measure, 0, 0, ClaimingPlaceable(64), response)) << ErrorOutput();
  EXPECT_EQ(response.Status, stOk);
  for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(StatusField(helper.Pid(), field), "0000000000000000");
  }
  if (geteuid() == 0) {
    EXPECT_EQ(StatusField(helper.Pid(), "CapBnd"), "0000000000000000");
  }
  EXPECT_EQ(StatusField(helper.Pid(), "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(helper.Pid(), "Seccomp"), "2");
  int status = 0;
  rusage use{};
  ASSERT_TRUE(helper.End(status, use));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ErrorOutput();

  const std::string probed = ErrorOutput();
  EXPECT_NE(probed.find("VORIX_PROBE_ALLOWED=0\n"), std::string::npos) << probed;
  if (!HasLandlock()) {
    GTEST_SKIP() << "this kernel has no Landlock: the helper reads what the user can, as the README says";
  }
  EXPECT_NE(probed.find("VORIX_PROBE_DENIED=" + std::to_string(EACCES) + "\n"), std::string::npos) << probed;
  // The test itself reads it.
  EXPECT_EQ(ReadAll(secret), "the user's own");
}

// Another process of the user's, holding SIGTERM blocked from its start, so
// that a SIGTERM sent to it stays pending where the test sees it.
class TBystander {
public:
  TBystander() {
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &before);
    pid_ = fork();
    if (pid_ == 0)
      for (;;) pause();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~TBystander() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TBystander(const TBystander&) = delete;
  TBystander& operator=(const TBystander&) = delete;

  pid_t Pid() const { return pid_; }

  // Whether it ended or a SIGTERM reached it (at its only thread or at the
  // whole process).
  bool Signalled() const {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return true;
    const uint64_t term = uint64_t{1} << (SIGTERM - 1);
    for (const char* field : {"SigPnd", "ShdPnd"}) {
      const std::string mask = StatusField(pid_, field);
      if (mask == "?" || (std::stoull(mask, nullptr, 16) & term)) return true;
    }
    return false;
  }

private:
  pid_t pid_ = -1;
};

// Confined, the helper signals itself (a handled signal is handled, and an
// abort ends it by its own signal) and no other process of the user's: one
// that tries is ended by its filter, and the other process never gets the
// signal.
TEST_F(MetafileHelperProcessTest, TheHelperSignalsItselfAndNoOtherProcess) {
  const TBystander bystander;
  ASSERT_GT(bystander.Pid(), 0);
  ASSERT_FALSE(bystander.Signalled());
  struct Case {
    const char* name;
    std::vector<std::string> probe;
    int endedBy;  // 0: exits once its input ends
  };
  const Case cases[] = {
      {"itself", {"VORIX_PROBE_SIGNAL_SELF=1"}, 0},
      {"an abort", {"VORIX_PROBE_ABORT=1"}, SIGABRT},
      {"another process",
       {"VORIX_PROBE_SIGNAL_SELF=1", "VORIX_PROBE_SIGNAL=" + std::to_string(bystander.Pid())},
       SIGSYS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    {
      THelperChild helper(ErrorFile(), {}, ProbeEnvironment(c.probe));
      TResponse response;
      EXPECT_EQ(helper.Ask(TOp::Measure, 0, 0, ClaimingPlaceable(64), response), c.endedBy == 0) << ErrorOutput();
      rusage use{};
      ASSERT_TRUE(helper.End(status, use));
    }
    const std::string probed = ErrorOutput();
    if (c.endedBy == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << probed;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << status << probed;
    }
    if (c.probe[0] == "VORIX_PROBE_SIGNAL_SELF=1") {
      EXPECT_NE(probed.find("VORIX_PROBE_SIGNAL_SELF=0,1\n"), std::string::npos) << probed;
    }
    // The call never returned: the filter ended the helper at it.
    EXPECT_EQ(probed.find("VORIX_PROBE_SIGNAL="), std::string::npos) << probed;
    EXPECT_FALSE(bystander.Signalled());
  }
}

volatile sig_atomic_t g_usr1Handled = 0;

// Landlock on its own, where the kernel scopes signals: a process under
// the helper's Landlock rules and no filter may still signal itself, and
// no process outside its rules.
TEST(MetafileHelperConfinement, LandlockKeepsSignalsToTheProcessItself) {
  if (LandlockVersion() < 6) {
    GTEST_SKIP() << "this kernel's Landlock does not scope signals: the filter alone keeps them";
  }
  const TBystander bystander;
  ASSERT_GT(bystander.Pid(), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Only calls safe in a copy of a threaded process: no allocation.
    if (!metafile::ReadOnlyFrom({})) _exit(10);
    if (kill(bystander.Pid(), SIGTERM) == 0) _exit(11);
    if (errno != EPERM) _exit(12);
    std::signal(SIGUSR1, [](int) { g_usr1Handled = 1; });
    if (raise(SIGUSR1) != 0 || !g_usr1Handled) _exit(13);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 11: another process was signalled; 12: refused, but not by Landlock.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit code " << WEXITSTATUS(status);
  EXPECT_FALSE(bystander.Signalled());
}

}  // namespace
}  // namespace imaging
