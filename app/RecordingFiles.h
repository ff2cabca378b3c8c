#pragma once
// The files a recording leaves on its way to its final name, and the rules
// an ordinary stop keeps with them: the stamp a finished recording's name
// takes, its companion picture, the capture file it is written into first,
// the ending a cut file is given, and the mark beside a recording a full
// disk left uncompressed. The start's recovery (app/StartupRecovery.h)
// keeps the same rules for what the program's end cut off.
#include <cstdint>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Types.h"

namespace app {

using rtl::String;

// A name's last four characters (".avi"), and what stands before them.
String WithoutExtension(const String& name);
String ExtensionOf(const String& name);

// The companion picture of a video: its full name with the last four
// characters (the extension) replaced by ".jpg".
String CompanionPictureOf(const String& video);
// `file` with "-yymmdd_hhnnss" of `when` put before its last four
// characters: "a/file0001.asf" at 2024-03-08 14:05:09 gives
// "a/file0001-240308_140509.asf".
String StampedFileName(const String& file, rtl::TDateTime when);
// A reason as it stands inside a sentence: without the full stops or
// exclamation marks the component ends its own with ("disk full!").
String ReasonInSentence(const String& why);
// The container a regular file holds, told by its first bytes alone
// (".avi", ".asf", ".mpg"); empty for anything else, whatever its name.
String ContainerOf(const String& file);
// The extension a capture file is kept under: its container's, else its
// own.
String ContainerExtension(const String& file);
// A name a finished recording has: "-yymmdd_hhnnss" before its extension.
bool IsStampedName(const String& file);
// Ends a recording its writer never ended (an AVI or ASF `kind`): whether
// it was cut and is ended now, and whether it holds nothing.
struct CutFile {
  bool cut = false, empty = false, whole = false;
};
CutFile FinishCut(const String& file, const String& kind);
// The picture beside a recording that has none, made from its first frame
// as a snapshot of it would be.
bool PictureOfFirstFrame(const String& video, const String& picture, int32_t quality);
// Whether a noted file is still one a start would finish: a capture file,
// or a recording under its own name not yet stamped. A note of any other
// (ended, kept under its stamp, deleted) has served.
bool StillToRecover(const String& file);
// The capture file a recording of this name is written into first, when
// it is compressed after it ends.
String CaptureFileOf(const String& recording);
// The mark beside a recording a full disk left uncompressed (its capture
// file kept under the recording's stamped name): the recording is listed
// and plays as it is, and a start with room compresses it in its place.
String UncompressedMarkOf(const String& video);
// Marks `video` (a capture file kept uncompressed under its stamped name)
// for a later start: it waits for more free room than its disk has now,
// and at least `minFreeMB`. The mark names the recording it was left for
// (state::UncompressedMarkText); one that cannot say so is no mark, so
// none is left. The free megabytes it waits for; 0 when the mark could not
// be made.
int64_t MarkUncompressed(const String& video, int64_t minFreeMB);

}  // namespace app
