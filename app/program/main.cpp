// vorix: the program.
#include "app/Program.h"
#include "platform/rtl/StartRecord.h"
#ifdef VORIX_DEFERS_LIBRARIES
#include "app/program/DeferredLibraries.h"
#endif

// Starts the program, handing RunProgram the library loader only in builds that defer the
// libraries.
int main() {
  rtl::NoteStartMoment("main");
#ifdef VORIX_DEFERS_LIBRARIES
  return app::RunProgram(app::LoadDeferredLibraries);
#else
  return app::RunProgram();
#endif
}
