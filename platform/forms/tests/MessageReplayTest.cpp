// The replay harness itself, against a small window class of its own: a
// log that misses a change in an answer, a text, a paint or a notification
// would pin nothing.
#include "platform/forms/tests/MessageReplay.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"
#include "tests/support/TempFolder.h"

using namespace win;
using formstest::MessageReplay;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayParent;

namespace {

constexpr UINT kDouble = WM_USER, kSetText = WM_USER + 1, kFillRect = WM_USER + 2, kShade = WM_USER + 3;
constexpr int kTold = 7;
int gShade = 0;  // the probe's paint colour, changed by kShade

// Doubles a number, takes a text, fills a RECT, paints in a shade and tells
// its parent of each new text.
LRESULT ProbeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kDouble: return static_cast<LRESULT>(wParam) * 2;
    case kSetText:
      SetWindowTextA(h, reinterpret_cast<const char*>(lParam));
      SendMessageA(GetParent(h), WM_COMMAND, MAKEWPARAM(42, kTold), reinterpret_cast<LPARAM>(h));
      return TRUE;
    case kFillRect: *reinterpret_cast<RECT*>(lParam) = RECT{1, 2, 3, 4}; return 0;
    case kShade: gShade = static_cast<int>(wParam); return 0;
    case WM_PAINT: {
      if (!wParam) break;
      HBRUSH b = CreateSolidBrush(RGB(gShade, 0, 0));
      RECT r{0, 0, 4, 4};
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      DeleteObject(b);
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

class MessageReplayTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &ProbeProc;
    wc.lpszClassName = "VorixReplayProbe";
    RegisterClassA(&wc);
    parent = std::make_unique<ReplayParent>(10, 10, 200, 100);
    parent->NameCodes(WM_COMMAND, {{kTold, "TOLD"}});
  }
  void TearDown() override {
    parent.reset();
    FormsFixture::TearDown();
  }
  // A replay of the probe's four messages, the shade given.
  static std::vector<ReplayCase> Cases(int shade) {
    return {{VORIX_NAMED(WM_USER), 21},
            {kSetText, "set text", 0, ReplayArg::Text("hello")},
            {kFillRect, "fill rect", 0, ReplayArg::Rect()},
            {kShade, "shade", shade}};
  }
  // The cases against a new probe.
  std::string Replayed(MessageReplay& replay, int shade) {
    gShade = 0;
    if (probe) DestroyWindow(probe);
    probe = CreateWindowExA(0, "VorixReplayProbe", "start", WS_CHILD | WS_VISIBLE, 0, 0, 20, 10, parent->Handle(),
                            nullptr, nullptr, nullptr);
    replay.Name(probe, "probe");
    replay.Listen(parent.get());
    replay.Run(probe, Cases(shade));
    return replay.Log();
  }
  std::unique_ptr<ReplayParent> parent;
  HWND probe = nullptr;
};

TEST_F(MessageReplayTest, LogShowsAnswersTextsPointedAtValuesAndWhatTheParentHeard) {
  MessageReplay replay("unused");
  const std::string log = Replayed(replay, 0);
  EXPECT_NE(log.find("WM_USER 21 0 -> 42 | text \"start\""), std::string::npos) << log;
  EXPECT_NE(log.find("set text 0 \"hello\" -> 1 | text \"hello\""), std::string::npos) << "no address shown: " << log;
  EXPECT_NE(log.find("    parent: WM_COMMAND id 42 TOLD from probe\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fill rect 0 &(-1,-1)-(-1,-1) -> 0 | lParam (1,2)-(3,4)"), std::string::npos) << log;
}

TEST_F(MessageReplayTest, PaintingAnotherColourChangesTheHash) {
  MessageReplay dark("unused"), light("unused");
  const std::string a = Replayed(dark, 0), b = Replayed(light, 200);
  EXPECT_EQ(a.substr(0, a.find("shade")), b.substr(0, b.find("shade")));
  EXPECT_NE(a, b);
}

TEST_F(MessageReplayTest, RecordsTheGoldenFileAndNamesTheFirstLineThatDiffers) {
  testsupport::TempFolder dir;
  const std::string golden = dir / "probe.replay";
  ::setenv("VORIX_REPLAY_RECORD", "1", 1);
  MessageReplay recording(golden);
  Replayed(recording, 0);
  recording.Check();
  ::unsetenv("VORIX_REPLAY_RECORD");

  MessageReplay same(golden);
  Replayed(same, 0);
  same.Check();

  MessageReplay other(golden);
  Replayed(other, 200);
  EXPECT_NONFATAL_FAILURE(other.Check(), "line 5 differs");

  MessageReplay missing(dir / "none.replay");
  EXPECT_NONFATAL_FAILURE(missing.Check(), "VORIX_REPLAY_RECORD=1");
}

}  // namespace
