// The check that stands in front of every test using an outside tool
// (tests/support/ToolCheck.h): a missing tool skips the test on a machine
// that may lack it, and fails it under CI=true, whose install step promises
// every one. Its skip or failure is the calling test's own result, so it is
// seen from outside: this program runs a copy of itself on cases that only
// that copy registers, with CI set or not, and reads the copy's verdict.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ToolCheck.h"

namespace {

constexpr const char* kToolCheckChild = "VORIX_TOOLCHECK_CHILD";
constexpr const char* kWentOn = "the case went on past the check";

class PresentTool : public testing::Test {
  void TestBody() override {
    VORIX_NEED_TOOL(true, "sh");
    std::puts(kWentOn);
  }
};

class MissingTool : public testing::Test {
  void TestBody() override {
    VORIX_NEED_TOOL(false, "no-such-tool");
    std::puts(kWentOn);
  }
};

class MissingLibrary : public testing::Test {
  void TestBody() override {
    VORIX_NEED_INSTALLED(false, "libnothing cannot be loaded");
    std::puts(kWentOn);
  }
};

// Only the copy registers these: in the suite's own run they would pass,
// skip or fail for nothing.
template <typename Case>
void RegisterChildCase(const char* name) {
  testing::RegisterTest("ToolCheckChild", name, nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* { return new Case; });
}

[[maybe_unused]] const bool toolCheckChildCases = [] {
  if (!std::getenv(kToolCheckChild)) return false;
  RegisterChildCase<PresentTool>("PresentTool");
  RegisterChildCase<MissingTool>("MissingTool");
  RegisterChildCase<MissingLibrary>("MissingLibrary");
  return true;
}();

struct ChildVerdict {
  int status = -1;  // the copy's exit status
  std::string output;
};

// Runs one child case in a copy of this program, with CI set to `ci` or,
// for nullptr, unset (the suite itself may run under CI=true).
ChildVerdict RunChildCase(const std::string& name, const char* ci) {
  std::array<char, 4096> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  std::string command = "env -u CI -u GTEST_OUTPUT ";
  if (ci) command += std::string("CI=") + ci + " ";
  command += std::string(kToolCheckChild) + "=1 '" + std::string(self.data(), n) + "' --gtest_filter=ToolCheckChild." +
             name + " 2>&1";
  ChildVerdict verdict;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return verdict;
  std::array<char, 4096> chunk;
  for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
    verdict.output.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) verdict.status = WEXITSTATUS(status);
  return verdict;
}

TEST(ToolCheck, AMissingToolSkipsItsTestAndFailsItUnderCi) {
  enum Result { kPassed, kSkipped, kFailed };
  struct Case {
    const char* name;
    const char* ci;  // nullptr: unset
    Result result;
    const char* says;  // what the copy's output must hold
  };
  const Case cases[] = {
      {"PresentTool", nullptr, kPassed, kWentOn},
      {"PresentTool", "true", kPassed, kWentOn},
      {"MissingTool", nullptr, kSkipped, "no-such-tool is not installed"},
      {"MissingTool", "true", kFailed, "no-such-tool is not installed, yet CI=true promises every tool"},
      // Only "true" promises the tools.
      {"MissingTool", "false", kSkipped, "no-such-tool is not installed"},
      {"MissingLibrary", nullptr, kSkipped, "libnothing cannot be loaded"},
      {"MissingLibrary", "true", kFailed, "libnothing cannot be loaded, yet CI=true promises every tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ci ? std::string(" with CI=") + c.ci : " with CI unset"));
    const ChildVerdict v = RunChildCase(c.name, c.ci);
    const std::string id = std::string("ToolCheckChild.") + c.name;
    EXPECT_NE(v.output.find("[==========] 1 test from 1 test suite ran."), std::string::npos) << v.output;
    EXPECT_NE(v.output.find(c.says), std::string::npos) << v.output;
    switch (c.result) {
      case kPassed:
        EXPECT_EQ(v.status, 0) << v.output;
        EXPECT_NE(v.output.find("[       OK ] " + id), std::string::npos) << v.output;
        break;
      case kSkipped:
        // The program answers 77 when its every case skipped.
        EXPECT_EQ(v.status, 77) << v.output;
        EXPECT_NE(v.output.find("[  SKIPPED ] " + id), std::string::npos) << v.output;
        EXPECT_EQ(v.output.find(kWentOn), std::string::npos) << "the skipped case ran on\n" << v.output;
        break;
      case kFailed:
        EXPECT_EQ(v.status, 1) << v.output;
        EXPECT_NE(v.output.find("[  FAILED  ] " + id), std::string::npos) << v.output;
        EXPECT_EQ(v.output.find(kWentOn), std::string::npos) << "the failed case ran on\n" << v.output;
        break;
    }
  }
}

}  // namespace
