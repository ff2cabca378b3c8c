// A bound on one test case's whole run. Each wait of a case has a deadline
// of its own, yet a fault that makes every wait run out adds them up, and a
// suite runs as one program: the cases after a hung one would wait behind
// it until CTest's limit for the whole suite. Past its bound a case is
// named and the program ends at once with a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testsupport {

class CaseBound {
public:
  // The sanitizers run the same code several times slower (as CTest's
  // suite limits allow for).
  static constexpr int kSlower =
#if defined(__SANITIZE_THREAD__)
      5;
#elif defined(__SANITIZE_ADDRESS__)
      3;
#else
      1;
#endif

  explicit CaseBound(std::chrono::seconds limit) : limit_(limit * kSlower) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    name_ = info ? std::string(info->test_suite_name()) + "." + info->name() : "a case";
    watch_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, limit_, [this] { return over_; })) return;
      std::fprintf(stderr, "%s ran past its bound of %lld s: ending the tests here\n", name_.c_str(),
                   static_cast<long long>(limit_.count()));
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  CaseBound(const CaseBound&) = delete;
  CaseBound& operator=(const CaseBound&) = delete;
  ~CaseBound() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    done_.notify_all();
    watch_.join();
  }

private:
  std::chrono::seconds limit_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread watch_;
};

}  // namespace testsupport
