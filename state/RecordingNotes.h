#pragma once
// The recordings under way, noted in the settings folder as each starts
// and taken off as it ends. A start after the program died (killed, the
// power lost, the display server gone) finishes the files these name and
// no other: a video of the user's own in an album, cut short or not, is
// never the program's to mend.
#include <vector>

#include "platform/rtl/Types.h"

namespace state {

// "RecordingsUnderWay.txt" beside "Capture.ini".
String RecordingNotesFileName();

// The files noted, in the order they were noted; none when there is no
// note.
std::vector<String> NotedRecordings();

// Adds the files not noted yet. The note is on the disk when this returns
// true, so a power cut after it finds it; false, with the system's reason
// in `reason` when given, when it could not be written (it then stays as
// it was).
bool NoteRecordingFiles(const std::vector<String>& files, String* reason = nullptr);

// Keeps only the noted files `keep` answers true for; the note goes when
// none is left.
bool KeepNotedRecordings(bool (*keep)(const String& file), String* reason = nullptr);

}  // namespace state
