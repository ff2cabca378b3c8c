// libFuzzer driver for what a start reads of the recordings it may finish:
// the bytes are the note of the recordings under way, read by the
// program's own reader from its file, and a ".uncompressed" mark's text.
// Both come from files anyone may have copied or written. Whatever the
// bytes, nothing may crash or over-read; a small regular file is never set
// aside; every file the note names is absolute and named once. What the
// reader read, written by the program's writer, reads back as the same
// notes and writes the same file again (a note of an earlier version's
// included, so a note written again never loses what it was). A note
// made of the bytes (a path holding any of them, any identity) written and
// read is itself; so is a mark.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "state/Globals.h"
#include "state/RecordingNotes.h"

namespace {

void Init() {
  static const bool done = [] {
    char dir[] = "/dev/shm/vorix-notes-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    state::ExeFolder = std::string(dir) + "/";
    return true;
  }();
  (void)done;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

bool SameIdentity(const state::FileIdentity& a, const state::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.madeNs == b.madeNs;
}

bool SameNote(const state::RecordingNote& a, const state::RecordingNote& b) {
  return a.file == b.file && a.nameOnly == b.nameOnly && SameIdentity(a.identity, b.identity) &&
         SameIdentity(a.folder, b.folder) && a.notedAt == b.notedAt;
}

bool SameNotes(const std::vector<state::RecordingNote>& a, const std::vector<state::RecordingNote>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameNote);
}

std::vector<state::RecordingNote> ReadNotes() {
  std::string setAside;
  std::vector<state::RecordingNote> notes = state::ReadRecordingNotes(&setAside);
  // Far below the bound, a regular file: always read.
  if (!setAside.empty()) std::abort();
  return notes;
}

// Eight bytes of the input from `at` (zeros past its end), for a field.
uint64_t Field(const uint8_t* data, size_t size, size_t at) {
  uint64_t v = 0;
  if (at < size) std::memcpy(&v, data + at, std::min<size_t>(8, size - at));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  const std::string file = state::RecordingNotesFileName();
  WriteFile(file, data, size);
  const std::vector<state::RecordingNote> notes = ReadNotes();
  std::unordered_set<std::string> named;
  for (const state::RecordingNote& n : notes)
    if (n.file.empty() || n.file[0] != '/' || !named.insert(n.file).second) std::abort();
  // A note a line at most.
  if (notes.size() > static_cast<size_t>(std::count(data, data + size, '\n'))) std::abort();

  // Written and read again: the same notes, and a second writing the same
  // file (none: the note goes).
  if (!state::ReplaceRecordingNotes(notes)) std::abort();
  const std::string written = ReadFile(file);
  if (!SameNotes(ReadNotes(), notes)) std::abort();
  if (!state::ReplaceRecordingNotes(notes) || ReadFile(file) != written) std::abort();
  if (notes.empty() && ::access(file.c_str(), F_OK) == 0) std::abort();

  // The bytes as a path, in both kinds of note: written and parsed, the
  // same note.
  state::RecordingNote made;
  made.file = "/" + std::string(reinterpret_cast<const char*>(data), size);
  const state::FileIdentity identity = {Field(data, size, 0), Field(data, size, 8),
                                        static_cast<int64_t>(Field(data, size, 16))};
  for (bool nameOnly : {false, true}) {
    made.nameOnly = nameOnly;
    made.identity = nameOnly ? state::FileIdentity() : identity;
    made.folder =
        nameOnly ? state::FileIdentity() : state::FileIdentity{Field(data, size, 24), Field(data, size, 32), 0};
    made.notedAt = nameOnly ? 0 : static_cast<int64_t>(Field(data, size, 40));
    const std::string line = state::RecordingNoteLine(made);
    if (line.empty() || line.back() != '\n' || std::count(line.begin(), line.end(), '\n') != 1) std::abort();
    state::RecordingNote back;
    if (!state::ParseRecordingNoteLine(std::string_view(line).substr(0, line.size() - 1), back) ||
        !SameNote(back, made))
      std::abort();
  }

  // A mark: what it says, written and read again, says the same; a mark
  // of the bytes' numbers reads back as itself.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const state::UncompressedMark mark = state::ParseUncompressedMark(text);
  if (mark.neededMB <= 0) std::abort();
  const state::UncompressedMark again = state::ParseUncompressedMark(state::UncompressedMarkText(mark));
  if (again.neededMB != mark.neededMB || !SameIdentity(again.video, mark.video)) std::abort();
  state::UncompressedMark numbers;
  numbers.neededMB = std::max<int64_t>(1, static_cast<int64_t>(Field(data, size, 0) & INT64_MAX));
  numbers.video = identity;
  const state::UncompressedMark read = state::ParseUncompressedMark(state::UncompressedMarkText(numbers));
  if (read.neededMB != numbers.neededMB || !SameIdentity(read.video, numbers.video)) std::abort();
  return 0;
}
