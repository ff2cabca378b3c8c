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
std::once_flag loadOnce;
std::string loadError;

void LoadAll() {
  std::call_once(loadOnce, [] {
    // Each with what it needs; the first that fails is the one named.
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
      handles[i] = ::dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
      if (!handles[i]) {
        const char* reason = ::dlerror();
        loadError =
            std::string("cannot load the library ") + kLibraries[i] + ": " + (reason ? reason : "unknown reason");
        return;
      }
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
  LoadAll();
  if (!loadError.empty()) Fail(loadError);
  const DeferredSymbol& symbol = kSymbols[index];
  void* address = ::dlsym(handles[symbol.library], symbol.name);
  if (!address) Fail(std::string("the library ") + kLibraries[symbol.library] + " lacks " + symbol.name);
  __atomic_store_n(&vorix_deferred_slots[index], address, __ATOMIC_RELEASE);
  return address;
}

namespace app {

std::string LoadDeferredLibraries() {
  LoadAll();
  return loadError;
}

}  // namespace app
