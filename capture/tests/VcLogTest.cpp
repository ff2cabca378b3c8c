/*
 * Exercises the log's two outlets: the OnLog event, whose calls the fixture collects in `log`, and
 * a shared trace kept as RTF lines in memory and saved to a file. An engine's Report and ReportIf
 * feed both, while TraceLine, TraceYesNo and CreateInstanceTraced write to the trace directly. The
 * trace exists only once SetTraceOn has run, so tests that read it call that first. Building a
 * control traces lines too, so tests that compare counts take their starting count after it.
 * Elapsed times follow the fixture's clock, which makes them exact.
 */
#include "capture/VcLog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "capture/tests/VidCapTestUtil.h"

using namespace capture;
using captest::LogEntry;

namespace {

class VcLogTest : public captest::VidCapFixture {
protected:
  // Binary mode keeps line ends as they are on disk, so the result can be compared byte for byte.
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // What unrtf makes of the trace file as plain text; empty when it failed.
  static std::string UnrtfText() {
    std::string out;
    FILE* p = ::popen("unrtf --text vidcaplog.rtf 2>/dev/null", "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // The exit status decides: if unrtf is not installed or stops with an error, the shell returns
    // non-zero and text already read is dropped.
    return ::pclose(p) == 0 ? out : std::string();
  }
};

TEST_F(VcLogTest, ReportTracesAndRaisesOnLogForFailuresOnly) {
  struct Case {
    mg::HRESULT hr;
    int32_t severity;
    bool result;
    std::vector<LogEntry> raised;
    const char* trace;  // the entry as traced, after its colour
  };
  // The number after cf picks a colour table entry: failures other than INFO use entry 4, red, and
  // the rest the default colour. S_FALSE is a success code, so it gives true like S_OK.
  const Case cases[] = {
      {mg::E_FAIL, SEV_INFO, false, {{e_failed, "INFO", "m"}}, "\\cf0 9 INFO: m\\par"},
      {mg::E_FAIL, SEV_WARNING, false, {{e_failed, "WARNING", "m"}}, "\\cf4 9 WARNING: m\\par"},
      {mg::E_FAIL, SEV_ERROR, false, {{e_failed, "ERROR", "m"}}, "\\cf4 9 ERROR: m\\par"},
      // Severity 0 and unknown severities read "ERROR"; only 1..3 raise.
      {mg::E_FAIL, SEV_TRACE_ONLY, false, {}, "\\cf4 9 ERROR: m\\par"},
      {mg::E_FAIL, 7, false, {}, "\\cf4 9 ERROR: m\\par"},
      // Success is traced with an empty severity and raises nothing.
      {mg::S_OK, SEV_WARNING, true, {}, "\\cf0 9 : m\\par"},
      {mg::S_FALSE, SEV_ERROR, true, {}, "\\cf0 9 : m\\par"},
  };
  SetTraceOn();
  TVidCap* vc = MakeControl();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hr) + "/" + std::to_string(c.severity));
    // Emptied for each case, so that `raised` is compared with this report's entries alone.
    log.clear();
    EXPECT_EQ(vc->Engine()->Report(c.hr, c.severity, "m", e_failed), c.result);
    EXPECT_EQ(log, c.raised);
    const std::string last = TraceLog()->Lines()[TraceLog()->Lines().Count() - 1];
    // Removes the elapsed time, so that "\cf0 0.000 9 INFO: m\par" becomes "\cf0 9 INFO: m\par"
    // and the table need not know the clock.
    EXPECT_EQ(std::regex_replace(last, std::regex("[0-9]+\\.[0-9]{3} "), ""), c.trace);
  }
}

TEST_F(VcLogTest, ReportIfAnswersWhetherItReportedAFailure) {
  TVidCap* vc = MakeControl();
  EXPECT_TRUE(vc->Engine()->ReportIf(true, SEV_ERROR, "bad", e_failed));
  EXPECT_FALSE(vc->Engine()->ReportIf(false, SEV_ERROR, "fine", e_failed));
  // One entry after two calls: the passed check raised nothing.
  EXPECT_EQ(log, (std::vector<LogEntry>{{e_failed, "ERROR", "bad"}}));
}

TEST_F(VcLogTest, OnLogIsGuarded) {
  SetTraceOn();
  // No window: the full guard refuses, the trace still takes the line.
  auto* windowless = new TVidCap(form);
  bool raised = false;
  windowless->OnLog = [&](TObject*, TLogType, const String&, const String&) { raised = true; };
  const int before = TraceCount();
  windowless->Engine()->ReportIf(true, SEV_ERROR, "no window", e_failed);
  EXPECT_FALSE(raised);
  EXPECT_EQ(TraceCount(), before + 1);

  // A window, but destruction has begun.
  TVidCap* vc = MakeControl();
  vc->Engine()->StageDestroyingForTest(true);
  vc->Engine()->ReportIf(true, SEV_ERROR, "destroying", e_failed);
  EXPECT_TRUE(log.empty());
  // Cleared again so that the next check meets only the missing handler and not this guard as
  // well.
  vc->Engine()->StageDestroyingForTest(false);

  // No handler.
  vc->OnLog = nullptr;
  // The return value tells of the failed check, whether or not anyone is told of it.
  EXPECT_TRUE(vc->Engine()->ReportIf(true, SEV_ERROR, "nobody listens", e_failed));
}

TEST_F(VcLogTest, ReportsBeforeInitializationRefuseAndLeaveNoTrace) {
  SetTraceOn();
  TVidCap* vc = MakeControl();
  // Counted after MakeControl, whose own initialization lines would otherwise hide or fake a
  // change.
  const int before = TraceCount();
  vc->Engine()->StageInitializedForTest(false);
  EXPECT_FALSE(vc->Engine()->Report(mg::S_OK, SEV_INFO, "x", e_failed));
  // Every check refuses: ReportIf sees a failure even for a passed check.
  EXPECT_TRUE(vc->Engine()->ReportIf(false, SEV_ERROR, "x", e_failed));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(TraceCount(), before);
  // Put back so that the fixture tears down a control in its normal state.
  vc->Engine()->StageInitializedForTest(true);
}

TEST_F(VcLogTest, TraceStaysOffUntilSwitchedOn) {
  TVidCap* vc = MakeControl();
  vc->Engine()->ReportIf(true, SEV_ERROR, "x", e_failed);
  // With tracing off the line is dropped: it creates neither the log nor the file.
  TraceLine(CF_GREY, "nothing");
  EXPECT_EQ(TraceLog(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(kTraceFileName));
}

TEST_F(VcLogTest, DocumentOpensWithHeaderAndFramedBlockAndTimesLaterLines) {
  SetTraceOn();
  TraceLine(CF_GREY, "first");
  clock.Advance(16);
  // A frame character puts a blank line and 70 of that character before the text, and the same in
  // reverse after it. The 16 ms advanced above show as 0.016.
  TraceLine("+", CF_GREY, "second");
  const std::vector<std::string> expected = {
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1036{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}",
      "{\\colortbl ;\\red128\\green128\\blue128;\\red0\\green0\\blue255;\\red0\\green128\\blue0;\\red255\\green0"
      "\\blue0;\\red128\\green0\\blue128;\\red255\\green255\\blue0;}",
      "\\viewkind4\\uc1\\pard\\b\\f0\\fs20",
      "\\par",
      "\\cf6 " + std::string(70, '=') + "\\par",
      "\\cf0 BEGIN TVidCap vv7.2 (build 7.2.4 rev n, March 14, 2005) process log\\par",
      "\\cf6 " + std::string(70, '=') + "\\par",
      "\\par",
      "\\cf1 0.000 first\\par",
      "\\par",
      "\\cf6 " + std::string(70, '+') + "\\par",
      "\\cf1 0.016 second\\par",
      "\\cf6 " + std::string(70, '+') + "\\par",
      "\\par",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < TraceLog()->Lines().Count(); ++i) lines.push_back(TraceLog()->Lines()[i]);
  EXPECT_EQ(lines, expected);
  // The file holds the same lines and the closing brace.
  std::string file;
  for (const auto& l : expected) file += l + "\n";
  // The closing brace is not among the lines in memory; the file has it after them, which keeps
  // the saved document complete while lines can still be added.
  EXPECT_EQ(ReadFile(kTraceFileName), file + "}\n");
  EXPECT_TRUE(TraceYesNo(true, CF_GREY, "instance: x"));
  EXPECT_FALSE(TraceYesNo(false, CF_GREY, "instance: y"));
  // The answer is appended as YES or no, and the condition itself is returned, so a call can wrap
  // a test in place.
  EXPECT_EQ(TraceTexts(TraceCount() - 2), (std::vector<std::string>{"instance: x: YES", "instance: y: no"}));
}

TEST_F(VcLogTest, TraceFileIsCompleteRtfAfterEveryLine) {
  SetTraceOn();
  for (int n = 1; n <= 30; ++n) {
    clock.Advance(3);
    TraceLine(n % 10 == 0 ? "#" : "", CF_BLUE, "line " + std::to_string(n));
    if (n == 1 || n == 30) {
      const std::string text = UnrtfText();
      ASSERT_FALSE(text.empty()) << "unrtf could not read the file after " << n << " lines";
      EXPECT_NE(text.find("BEGIN TVidCap vv7.2 (build 7.2.4 rev n, March 14, 2005) process log"), std::string::npos);
      EXPECT_NE(text.find("line " + std::to_string(n)), std::string::npos);
    }
  }
  TraceClosingBlock();
  const std::string text = UnrtfText();
  EXPECT_NE(text.find("END TVidCap vv7.2 (build 7.2.4 rev n, March 14, 2005) process log"), std::string::npos);
  EXPECT_NE(text.find(std::string(70, '#')), std::string::npos);
}

TEST_F(VcLogTest, UnwritableFolderOnlyFailsTheSave) {
  SetTraceOn();
  TraceLine(CF_GREY, "written");
  // The file has to go first, because a directory cannot be created over an existing file of that
  // name.
  std::filesystem::remove(kTraceFileName);
  std::filesystem::create_directory(kTraceFileName);  // a folder in the file's place
  EXPECT_FALSE(SaveTrace());
  TraceLine(CF_GREY, "still traced");
  // A failed save does not lose the line: it is still added in memory.
  EXPECT_EQ(TraceTexts(TraceCount() - 1), (std::vector<std::string>{"still traced"}));
  std::filesystem::remove(kTraceFileName);
  // With the folder gone the same path can be written again, so the earlier failure does not
  // stick.
  EXPECT_TRUE(SaveTrace());
}

TEST_F(VcLogTest, ComponentInitializationIsTraced) {
  SetTraceOn();
  // The control itself is not needed; building it is what writes the lines searched for below.
  MakeControl();
  const auto lines = TraceTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "component initialized"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(70, '+')), lines.end());
}

TEST_F(VcLogTest, CreateInstanceTracedSucceedsOnlyForAKnownClass) {
  SetTraceOn();
  std::shared_ptr<mg::BaseFilter> filter;
  EXPECT_TRUE(CreateInstanceTraced(mg::CLSID_SmartTee, filter, "Smart Tee"));
  EXPECT_NE(filter, nullptr);
  // The pointer still holds the Smart Tee from the first call, so only the return value and the
  // trace show the failure here.
  EXPECT_FALSE(CreateInstanceTraced(mg::GUID{}, filter, "nothing"));
  EXPECT_EQ(TraceTexts(TraceCount() - 2),
            (std::vector<std::string>{"instance: Smart Tee: YES", "instance: nothing: no"}));
}

}  // namespace
