/*
 * Converts text between UTF-16 and the OEM and ANSI code pages both ways, checking lengths,
 * contents and the default-character flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/Kernel.h"

using namespace win;

// CP_OEMCP names the OEM code page (437 here), CP_ACP the ANSI one (UTF-8).
TEST(KernelCodePageTest, OemCodePageConvertsThroughItsOwnTable) {
  EXPECT_EQ(GetOEMCP(), 437u);
  WCHAR wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_OEMCP, 0, "\x82\xAB\xE1", 3, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"é½ß");

  const std::u16string text = u"é€";
  char bytes[8] = {};
  BOOL usedDefault = FALSE;
  // Code page 437 has no euro sign, so it becomes '?' and sets the flag.
  ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), 2, bytes, 8, nullptr, &usedDefault), 2);
  EXPECT_EQ(std::string(bytes, 2), "\x82?");
  EXPECT_TRUE(usedDefault);
  // UTF-8 takes 2 bytes for é and 3 for €; the flag, still TRUE from the call before, must be
  // cleared.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), 2, bytes, 8, nullptr, &usedDefault), 5);
  EXPECT_FALSE(usedDefault);
}
