#pragma once
// How many of this process's descriptors are open on a file. A background
// load that still runs after the view that started it was freed holds one,
// so a test can see in any build that freeing waited for its threads.
#include <filesystem>
#include <string>
#include <system_error>

namespace imaging::viewtest {

inline int DescriptorsOpenOn(const std::string& path) {
  std::error_code ec;
  const auto wanted = std::filesystem::weakly_canonical(path, ec);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && target == wanted) ++count;
  }
  return count;
}

}  // namespace imaging::viewtest
