#include "platform/rtl/StartRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct NotedMoment {
  std::string name;
  double cpu = 0, clock = 0, processCpu = 0;
};

std::vector<NotedMoment> ReadNotes(const std::string& path) {
  std::vector<NotedMoment> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The name may hold spaces (a window's title): the figures are the last three fields.
    const size_t third = line.rfind(' ');
    const size_t second = third == std::string::npos ? third : line.rfind(' ', third - 1);
    const size_t first = second == std::string::npos ? second : line.rfind(' ', second - 1);
    if (first == std::string::npos) continue;
    out.push_back({line.substr(0, first), std::stod(line.substr(first + 1, second - first - 1)),
                   std::stod(line.substr(second + 1, third - second - 1)), std::stod(line.substr(third + 1))});
  }
  return out;
}

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Work measured by the working thread's own clock, so a busy machine only
// makes it take longer.
void Work(double seconds) {
  const double until = ThreadCpu() + seconds;
  volatile unsigned sink = 0;
  while (ThreadCpu() < until)
    for (unsigned i = 0; i < 10000; ++i) sink = sink + i;
}

// The record names its file once, at the first moment noted; this suite
// is the only one in its program that notes moments.
TEST(StartRecord, NotesEachMomentWithTheCallingThreadsCpuAlone) {
  const std::string path = ::testing::TempDir() + "start-record-" + std::to_string(::getpid()) + ".txt";
  std::remove(path.c_str());
  ASSERT_EQ(::setenv("VORIX_START_RECORD", path.c_str(), 1), 0);
  rtl::NoteStartMoment("first");
  Work(0.02);
  rtl::NoteStartMoment("map A window title");
  // Another thread's work is not this thread's.
  std::thread([] { Work(0.2); }).join();
  rtl::NoteStartMoment("after the other thread");
  std::thread([] { rtl::NoteStartMoment("from another thread"); }).join();
  ::unsetenv("VORIX_START_RECORD");

  const auto notes = ReadNotes(path);
  std::remove(path.c_str());
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].name, "first");
  EXPECT_EQ(notes[1].name, "map A window title");
  EXPECT_EQ(notes[2].name, "after the other thread");
  EXPECT_EQ(notes[3].name, "from another thread");
  EXPECT_GE(notes[1].cpu - notes[0].cpu, 0.02);
  EXPECT_LT(notes[2].cpu - notes[1].cpu, 0.1);
  // ... which the process's count holds.
  EXPECT_GE(notes[2].processCpu - notes[1].processCpu, 0.2);
  for (const auto& note : notes) EXPECT_GE(note.processCpu, note.cpu);
  EXPECT_LT(notes[3].cpu, 0.1);  // a new thread's own count
  // The clock is the monotonic one a benchmark reads too.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double nowSeconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  for (size_t i = 1; i < notes.size(); ++i) EXPECT_GE(notes[i].clock, notes[i - 1].clock);
  EXPECT_LE(notes[3].clock, nowSeconds);
  EXPECT_GT(notes[0].clock, nowSeconds - 60);
}

}  // namespace
