#pragma once
// A fresh folder of one test's own, so the test sees exactly the files it
// made and leaves nothing behind. Set VORIX_KEEP_TEST_FILES to keep the
// folders for a look after a failure.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempFolder {
public:
  // The folder is made under the system's temporary folder, its name
  // starting with `prefix`; failing to make it throws, which fails the test.
  explicit TempFolder(std::string_view prefix = "vorix-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder: " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    if (std::getenv("VORIX_KEEP_TEST_FILES")) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder without a trailing separator.
  const std::string& Path() const { return path_; }
  // The folder with a trailing separator, as the program's own folder
  // settings hold them.
  std::string Slashed() const { return path_ + "/"; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  // The names in the folder (not below it), sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::string path_;
};

// A test with a fresh folder, `temp_`.
class TempFolderTest : public ::testing::Test {
protected:
  TempFolder temp_;
};

}  // namespace testsupport
