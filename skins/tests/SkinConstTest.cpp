#include <gtest/gtest.h>

#include "platform/win/Messages.h"
#include "skins/kConst.h"
#include "skins/kGraphUtils.h"

using namespace skins;

namespace {

TEST(SkinConstTest, CommandMessageIsFixedWhateverRegistrationGives) {
  const win::UINT registered = win::RegisterWindowMessage("SM_SKINCMD");
  EXPECT_NE(registered, 0u);
  EXPECT_EQ(SM_SKINCMD, 0xA100u);
  const win::WPARAM w = SkinCmdWParam(SMC_INVALIDATETREE, 1);
  EXPECT_EQ(w, 0x00140001u);
  EXPECT_EQ(SkinCmdOf(w), SMC_INVALIDATETREE);
  EXPECT_EQ(SkinCmdArgOf(w), 1);
  EXPECT_EQ(SkinCmdWParam(SMC_REFRESH), 0x00030000u);
}

TEST(SkinConstTest, BackgroundMixMovesByTransparencyOver256) {
  struct Case {
    int32_t t;
    TColor parent, own, expected;
  } cases[] = {
      {50, 0xFFFFFF, 0x000000, 0x313131},  // (50 * 255) >> 8 = 49 per channel
      {0, 0xFFFFFF, 0x123456, 0x123456},
      {256, 0xABCDEF, 0x123456, 0xABCDEF},
      {99, 0xFFFFFF, 0x000000, 0x626262},  // a whole 99 % shows only 38 % of the parent
      {50, 0x000000, 0xFFFFFF, 0xCDCDCD},  // (50 * -255 + 255 * 256) >> 8 = 205
      {100, 0x0000FF, 0xFF0000, 0x9B0063},
      // Out of range: the nearest end, never a negative sum.
      {1000, 0x000000, 0xFFFFFF, 0x000000},
      {-40, 0x000000, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MixSkinBgColor(c.t, c.parent, c.own), c.expected) << c.t << " " << std::hex << c.parent << " " << c.own;
}

TEST(SkinConstTest, SharedStateStartsEmpty) {
  const TBgCacheRef& ref = SharedBgCacheRef();
  EXPECT_EQ(ref.Bitmap, nullptr);
  EXPECT_FALSE(ref.Valid);
  EXPECT_EQ(&SharedBgCacheRef(), &ref);
  EXPECT_EQ(ParentBackColor, forms::clFuchsia);
  EXPECT_EQ(BorderBackColor, forms::clFuchsia);
  EXPECT_EQ(MenuOpenControl, nullptr);
}

}  // namespace
