/*
 * Copies from a wide action first, otherwise as the class library does.
 */
#include "controls/uc/UcStdActns.h"

namespace controls {

void TUcHintAction::Assign(forms::TPersistent* source) {
  if (!AssignWideAction(this, source)) forms::THintAction::Assign(source);
}

}  // namespace controls
