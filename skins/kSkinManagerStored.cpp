/*
 * Linear name lookup over stored skins, whose index the section loader uses.
 */
#include "skins/kSkinManagerStored.h"

namespace skins {

int32_t TkStoredSkins::IndexOfSkin(const String& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Name() == name) return i;
  return -1;
}

}  // namespace skins
