#pragma once
// A home, a program folder and an album of their own for a benchmark that
// starts the whole program, so it never reads or writes the user's.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace app::bench {

struct BenchHome {
  std::string root, folder;

  // `pattern` is a mkdtemp pattern ending in XXXXXX.
  explicit BenchHome(std::string pattern) {
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/prog");
    folder = root + "/album/";
    std::filesystem::create_directories(folder);
  }
};

}  // namespace app::bench
