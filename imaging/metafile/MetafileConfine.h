#pragma once
// How the metafile helper confines itself once its libraries are loaded
// (MetafileConfine.cpp, in imaging_metafile_confine: linked into the helper
// alone, and into the tests that put each layer on a process of their
// own), in this order: the seccomp filter refuses the calls the first two
// make.
#include <string>
#include <vector>

namespace imaging::metafile {

// Gives up every capability for good, and the right to gain any.
bool DropCapabilities();

// Where the kernel has Landlock: keeps the process's file-system access to
// reading the files and folders of `paths` (and what lies below them), and,
// where the kernel scopes signals, its signals to itself. False on a
// failure; a kernel without Landlock leaves the process as it is.
bool ReadOnlyFrom(const std::vector<std::string>& paths);

// The seccomp filter: reading, writing, memory and threads of the
// process's own, signals to itself only, and ending; any other call ends
// the process.
bool Confine();

}  // namespace imaging::metafile
