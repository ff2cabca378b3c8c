// The main of every unit-test program. CTest runs one program per test suite
// (starting a program that loads the media libraries costs more than most of
// its cases), so a suite whose every case skipped must still show as skipped
// rather than passed: the program then answers 77, which CTest takes for a
// skip. A suite with a failure, or with one case that ran, answers as usual.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (result == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0 && run.failed_test_count() == 0)
    return 77;
  return result;
}
