#include "skins/kSkinMenus.h"

namespace skins {

forms::TBitmap* MenuBorderBitmap = nullptr;

}  // namespace skins
