#pragma once
// The program's own account of its start: when VORIX_START_RECORD names a
// file, each moment noted appends a line "<moment> <thread CPU s>
// <monotonic s> <process CPU s>" to it: the CPU the calling thread has
// used so far (its share of loading the program included), the monotonic
// clock's reading, and the CPU of all the process's threads. A benchmark
// reads the work done before a moment there rather than from outside,
// where a busy machine adds its own delay to each look.
// VORIX_START_STOP=<moment> ends the process when a moment of that
// beginning is noted, so a profiler sees the start alone.
namespace rtl {

void NoteStartMoment(const char* moment);

}  // namespace rtl
