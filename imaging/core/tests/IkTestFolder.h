#pragma once
// A private folder for the component's temporary files during one test, so
// a test can see exactly which files exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsFileBuffer.h"
#include "tests/support/TempFolder.h"

namespace imaging::testing {

// A whole file's bytes, "" when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The component's temporary files go to the test's own folder, `folder_`.
class TempFolderTest : public testsupport::TempFolderTest {
protected:
  void SetUp() override { DefaultTempDirectory = folder_; }
  void TearDown() override { DefaultTempDirectory.clear(); }
  std::vector<std::string> Files() const { return temp_.Names(); }

  const std::string folder_ = temp_.Slashed();
};

// A memory threshold of 1000 bytes, so small pictures already go to files.
class SmallThresholdTest : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    DefaultMemoryThreshold = 1000;
  }
  void TearDown() override {
    DefaultMemoryThreshold = -1;
    TempFolderTest::TearDown();
  }
};

}  // namespace imaging::testing
