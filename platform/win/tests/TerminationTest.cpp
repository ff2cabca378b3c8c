// Termination signals reach the program as calls on its GUI thread.
#include "platform/win/Termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/rtl/Threads.h"

namespace win {
namespace {

TEST(TerminationRequests, EachSignalBecomesOneCallOnTheGuiThreadAndNullGivesTheDefaultBack) {
  int calls = 0;
  uint32_t thread = 0;
  SetTerminationRequestHandler([&] {
    ++calls;
    thread = rtl::GetCurrentThreadId();
  });
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(s);
    const int before = calls;
    ASSERT_EQ(::kill(::getpid(), s), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls == before && std::chrono::steady_clock::now() < deadline) rtl::CheckSynchronize(20);
    EXPECT_EQ(calls, before + 1);
    EXPECT_EQ(thread, rtl::GetCurrentThreadId());
  }
  SetTerminationRequestHandler(nullptr);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

}  // namespace
}  // namespace win
