// vorix: the program.
#include "app/Program.h"
#ifdef VORIX_DEFERS_LIBRARIES
#include "app/program/DeferredLibraries.h"
#endif

int main() {
#ifdef VORIX_DEFERS_LIBRARIES
  return app::RunProgram(app::LoadDeferredLibraries);
#else
  return app::RunProgram();
#endif
}
