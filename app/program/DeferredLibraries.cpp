#include "app/program/DeferredLibraries.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace {

struct DeferredSymbol {
  const char* name;
  int library;
};

#include "deferred_symbols.inc"

void* handles[std::size(kLibraries)];
std::once_flag loadOnce[std::size(kLibraries)];
std::string loadError[std::size(kLibraries)];

// Each library is opened at the first call into it, not all at once: the
// box that names a library that cannot be loaded draws its text through
// others of them, so one missing library must not take the rest along.
void Load(size_t i) {
  std::call_once(loadOnce[i], [i] {
    handles[i] = ::dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* reason = ::dlerror();
      loadError[i] =
          std::string("cannot load the library ") + kLibraries[i] + ": " + (reason ? reason : "unknown reason");
    }
  });
}

[[noreturn]] void Fail(const std::string& what) {
  // A call into a library that is not there has no result to give back.
  std::fprintf(stderr, "vorix: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

// The stubs' table of addresses and the routine they ask on a function's
// first call (see the stubs' file).
extern "C" void* vorix_deferred_slots[];

extern "C" void* vorix_deferred_bind(size_t index) {
  const DeferredSymbol& symbol = kSymbols[index];
  Load(static_cast<size_t>(symbol.library));
  if (!loadError[symbol.library].empty()) Fail(loadError[symbol.library]);
  void* address = ::dlsym(handles[symbol.library], symbol.name);
  if (!address) Fail(std::string("the library ") + kLibraries[symbol.library] + " lacks " + symbol.name);
  __atomic_store_n(&vorix_deferred_slots[index], address, __ATOMIC_RELEASE);
  return address;
}

namespace app {

std::string LoadDeferredLibraries() {
  // The first that fails is the one named.
  for (size_t i = 0; i < std::size(kLibraries); ++i) {
    Load(i);
    if (!loadError[i].empty()) return loadError[i];
  }
  return {};
}

}  // namespace app
