#pragma once
// Puts the FFmpeg-backed filters into the class table and adds the
// compressor categories to the device enumerator. The AVI mux, the file
// writer and the ASF writer are registered here only: a graph asking for
// one before this has run is told the class is not registered. The video
// renderers' ids pass from the system's renderers, which keep frames as
// data, to ones drawing into windows.
// Idempotent; the program calls it once at start, tests before building
// graphs.
namespace mg::ff {

void RegisterFfmpegFilters();

}  // namespace mg::ff
