#pragma once
// Runs the metafile drawing helper (vorix-metafile-render) for the import:
// the libraries that play metafiles run in that process, under limits, so
// a file that crashes them, loops in them or makes them allocate what it
// claims costs a failed load, never the program.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/metafile/MetafileFormat.h"

namespace imaging {

// Sends one request and its metafile bytes, and receives the answer and,
// for a drawing, its pixels (0x00RRGGBB words, rows top down). False with
// a reason when the helper could not be started, ended, overran its limits
// or its deadline, or answered with anything but a well-formed answer to
// the request. The helper stays up between requests of one thread and is
// started again after a failure or a refused file.
bool ExchangeWithMetafileHelper(const metafile::TRequest& request, const uint8_t* data, metafile::TResponse& response,
                                std::vector<uint32_t>& pixels, std::string& reason);

// The helper's executable: beside the program's own, else in the installed
// libexec folder.
std::string MetafileHelperPath();

// Where the helper is and how long one request may take, for tests that
// run a helper of their own; an empty path and 0 return to the defaults.
// A request is bounded by the helper's CPU time (40 s a process) and by a
// wall deadline ten times as long, which only ends a helper that neither
// works nor answers; deadlineMs replaces that deadline.
void SetMetafileHelper(const std::string& path, int32_t deadlineMs);
// The helper's CPU seconds, for tests; 0 returns to the default. Without
// a deadline of its own, the wall deadline follows it.
void SetMetafileHelperCpuLimit(int32_t seconds);

}  // namespace imaging
