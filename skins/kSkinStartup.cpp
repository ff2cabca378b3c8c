#include "skins/kSkinStartup.h"

#include "platform/win/Messages.h"
#include "skins/kConst.h"
#include "skins/kGlyphSets.h"
#include "skins/kShellFolder.h"
#include "skins/kStyleSimply.h"

namespace skins {

void SkinLibraryStartup() {
  // The name is registered as other modules expect, but every module of
  // the process uses the fixed number, whatever the registration gave.
  SM_SKINCMD = win::RegisterWindowMessage("SM_SKINCMD");
  SM_SKINCMD = kSkinCmdMessage;
  GlyphSetsUnitStartup();
  ShellFolderUnitStartup();
  StyleSimplyUnitStartup();
}

void SkinLibraryShutdown() {
  StyleSimplyUnitShutdown();
  ShellFolderUnitShutdown();
  GlyphSetsUnitShutdown();
}

}  // namespace skins
