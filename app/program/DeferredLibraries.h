#pragma once
// The libraries the program loads behind its splash rather than at its
// start (FFmpeg's, libcurl; cmake/VorixDeferredLibraries.cmake makes the
// stubs that call them): the first call into one of them loads it.
#include <string>

namespace app {

// Loads the deferred libraries now, if not yet loaded. Answers "" or what
// kept one from loading (its name and the loader's reason).
std::string LoadDeferredLibraries();

}  // namespace app
