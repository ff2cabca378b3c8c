#pragma once
// What the skin manager and the form skin providers share at process level:
// sending a skin command to every form of the program (and to the extra
// forms that want them too), the program's own small and large icons, and
// the name of a section whose controls are to be repainted.
#include <memory>
#include <vector>

#include "platform/forms/Forms.h"

namespace skins {

// The executable's small and large shell icons; null when the shell has
// none for it (or before the unit starts).
extern std::unique_ptr<forms::TIcon> AppSmallIcon;
extern std::unique_ptr<forms::TIcon> AppLargeIcon;
// Further forms that receive the broadcasts; nothing in the engine adds to
// it.
extern std::vector<forms::TComponent*> ExtraForms;
// The section name SMC_REFRESHSECTION compares with (upper case); empty
// unless a program sets it.
extern forms::String RefreshSectionName;

// Every form owned by the application, from the last to the first (a form
// freed meanwhile shortens the walk), gets the message on its window, then
// its controls get it (BroadcastSkinCommand), then an MDI parent's client
// window; then the extra forms the same way.
void BroadcastToForms(forms::TMessage& message);
void BroadcastToExtraForms(forms::TMessage& message);

// Only the first start and the last end act.
void StyleSimplyUnitStartup();
void StyleSimplyUnitShutdown();

}  // namespace skins
