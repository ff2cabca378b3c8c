#pragma once
// The recordings under way, noted in the settings folder as each starts
// and taken off as it ends. A start after the program died (killed, the
// power lost, the display server gone) finishes the files these name and
// no other: a video of the user's own in an album, cut short or not, is
// never the program's to mend. Each file is noted with what tells it from
// another of the same name (its device, inode and time of making, and
// those of its folder), so a note that outlived its files, or was copied
// with the settings, never hands the next start a file of the user's.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/Types.h"

namespace state {

using rtl::String;

// "RecordingsUnderWay.txt" beside "Capture.ini".
String RecordingNotesFileName();

// No note the program writes comes near this: it names the few files of
// the recordings under way (two or three each), at most 12 KB a line for
// the longest path the system allows written wholly in escapes. A larger
// file is no note of the program's, and is set aside unread.
inline constexpr int64_t kMaxRecordingNotesBytes = 1 << 20;

// What tells one file from another of the same name: its device and inode,
// and its time of making in nanoseconds when the file system keeps it (0
// when not), which an inode used again for a new file does not share.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t madeNs = 0;
  bool Known() const { return device != 0 || inode != 0; }
};

// The identity of the file or folder at `path` itself (a symbolic link is
// not followed); false when there is none.
bool IdentityOf(const String& path, FileIdentity& identity);

struct RecordingNote {
  String file;
  // Written by an earlier version, which noted the name alone.
  bool nameOnly = false;
  // The file as it was noted; unknown when it was not made yet (the
  // compressed recording is noted as its compression starts).
  FileIdentity identity;
  // The folder it lies in, or was to be made in.
  FileIdentity folder;
  // Seconds since the epoch.
  int64_t notedAt = 0;
};

// The note, read once: a regular file only (a link is not followed, a pipe
// does not block), up to kMaxRecordingNotesBytes, each line looked at
// once; a file named twice counts once. A file that is no note (too large,
// a pipe, a device, a link, a folder) is renamed aside (".too-large",
// ".not-a-file") and counts as none; `setAside` then gets the message that
// tells the user.
std::vector<RecordingNote> ReadRecordingNotes(String* setAside = nullptr);

// The files noted, in the order they were noted; none when there is no
// note.
std::vector<String> NotedRecordings();

// How a noted file stands against its note.
enum class NotedFileMatch {
  Same,       // still the file noted: made by the program there, unchanged in identity
  Other,      // another file (or folder, or link) under the name, or none
  NameOnly,   // noted by an earlier version: nothing to check it against
  MadeSince,  // noted before it was made, and made in the folder noted after the time noted
};
// A file noted before it was made is MadeSince only when its note has a
// time (an unknown one, 0, claims no file) and the file was made after it;
// whether it was made while its recording lived is for the caller, who
// knows the recording's other files, to judge (`madeAt`, seconds since
// the epoch, gets the time it was made).
NotedFileMatch MatchNotedFile(const RecordingNote& note, int64_t* madeAt = nullptr);

// The note's line of one file, with its line break, and the note one line
// of it is; false for a line that is none (cut by a crash as it was
// written, a relative path, anything else). A note of an earlier
// version's is written as that version wrote it, the path alone, so it
// keeps what it is when the note is written again.
String RecordingNoteLine(const RecordingNote& note);
bool ParseRecordingNoteLine(std::string_view line, RecordingNote& note);

// Adds the files not noted yet, each with its identity when it is made
// already. A file noted before it was made gets its identity once it is
// there. The note is on the disk when this returns true, so a power cut
// after it finds it; false, with the system's reason in `reason` when
// given, when it could not be written (it then stays as it was).
bool NoteRecordingFiles(const std::vector<String>& files, String* reason = nullptr);

// Keeps only the noted files `keep` answers true for; the note goes when
// none is left.
bool KeepNotedRecordings(bool (*keep)(const String& file), String* reason = nullptr);

// Writes `notes` as the whole note (none: the note goes).
bool ReplaceRecordingNotes(const std::vector<RecordingNote>& notes, String* reason = nullptr);

// A recording a full disk left uncompressed is marked beside it: the free
// megabytes its compression waits for, and the identity of the recording
// the mark was left for. The mark lies in the user's data folders, where
// anything may have been put under its name.
struct UncompressedMark {
  // An empty mark, as an earlier version left it, waits for a megabyte at
  // least: a disk that has not one has no room for the compressed file.
  int64_t neededMB = 1;
  FileIdentity video;
};
// "<MB> <device> <inode> <made>" and a line break.
String UncompressedMarkText(const UncompressedMark& mark);
// What a mark's text says; the defaults for what it does not say. Only
// its start is looked at: the program writes a short line.
UncompressedMark ParseUncompressedMark(std::string_view text);

}  // namespace state
