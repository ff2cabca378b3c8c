#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/win/Kernel.h"

namespace {

using GetFolder = win::UINT (*)(char*, win::UINT);

TEST(SharedFolders, DefaultsOverridesAndSmallBuffers) {
  struct Case {
    const char* what;
    GetFolder get;
    std::string fallback;
    std::string replaced;
  } cases[] = {
      {"Windows folder", &win::GetWindowsDirectoryA, "/usr/local/share", "/tmp/w"},
      {"system folder", &win::GetSystemDirectoryA, "/usr/share", "/tmp/sys"},
  };
  for (const Case& c : cases) {
    char buffer[260];
    ASSERT_EQ(c.get(buffer, sizeof buffer), c.fallback.size()) << c.what;
    EXPECT_EQ(std::string(buffer), c.fallback) << c.what;
    // Too small for the text and its terminator: the size needed, nothing copied.
    char small[32];
    std::fill(std::begin(small), std::end(small), 'x');
    small[31] = 0;
    EXPECT_EQ(c.get(small, static_cast<win::UINT>(c.fallback.size())), c.fallback.size() + 1) << c.what;
    EXPECT_EQ(std::string(small), std::string(31, 'x')) << c.what;
    EXPECT_EQ(c.get(nullptr, 0), c.fallback.size() + 1) << c.what;
  }
  win::SetSharedDirectories("/tmp/w", "/tmp/sys");
  for (const Case& c : cases) {
    char buffer[260];
    c.get(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.replaced) << c.what;
  }
  win::SetSharedDirectories("", "");
  for (const Case& c : cases) {
    char buffer[260];
    c.get(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.fallback) << c.what;
  }
}

}  // namespace
