#pragma once
// The alarm log: one block of text per alarm, appended to
// "Log/AlarmLogFile.txt" beside the executable, lines ending with CR LF.
// A block opens with a "begin" rule and closes with an "End" rule and lists
// the alarm's settings and the actions switched on.
#include <cstdint>
#include <vector>

#include "state/Globals.h"

namespace alarms {

using rtl::String;

// What happened at this alarm, besides the settings the record holds.
struct TAlarmLogFacts {
  // The alarm's date stamp with time: the stamp its pictures are named
  // after.
  String TimeStamp;
  // The alarm picture written into the day's folder; empty when this alarm
  // wrote none (its interval had not come, or the write failed).
  String PicturePath;
  // The file name of the copy written into the upload queue; empty when
  // none was written.
  String UploadName;
  // Why the alarm program could not be started at this alarm; empty when
  // it started, still ran, or was not asked for. A program that failed is
  // listed with the reason, also when Run Once switched the action off.
  String ProgramFailure;
  // An alarm recording runs as the block is written. Only then does the
  // block name the video action: a start that was refused (a recording
  // method that cannot record on motion, too little space) made no file.
  bool VideoRecording = false;
  // Why the alarm sound could not be played at this alarm; empty when it
  // played, still played, or was not asked for.
  String SoundFailure = {};
};

// The block for `g`'s switches as they stand, lines joined by CR LF,
// without a line end after the last one.
String AlarmLogBlock(const state::TGlobalVarsFields& g, const TAlarmLogFacts& facts);

// Blocks waiting for their picture's upload. A block names an upload only
// once the server has the picture: the block of an alarm whose copy went
// into the upload queue waits here until the upload has ended, then goes
// to the log as it stands (stored) or without its upload line (not
// stored), and every later block waits behind it, so the file keeps the
// alarms' order.
class TAlarmLogHold {
public:
  struct TBlock {
    String Text;
    // The block goes into the text kept for mail too.
    bool ForMail = false;
  };
  // `uploadPath` is the queued copy, empty when the alarm queued none;
  // `stored` is the block naming its upload, `notStored` the same block
  // without that line. Held since `tick` (milliseconds).
  void Add(const String& uploadPath, const String& stored, const String& notStored, bool forMail, uint64_t tick);
  // The upload of `path` has ended; true when the server has the picture.
  void Settled(const String& path, bool stored);
  // No upload still waiting will happen now (the action went off, the
  // program ends): each counts as not stored.
  void SettleAll();
  // The blocks free to go, oldest first. An upload still not ended once its
  // block has waited `maxHoldMs` by `now` counts as not stored: a stalled
  // queue must not hold back the log for good.
  std::vector<TBlock> Take(uint64_t now, uint64_t maxHoldMs);
  bool Empty() const { return held_.empty(); }

private:
  enum class TState { Waiting, Stored, NotStored };
  struct THeld {
    String path, stored, notStored;
    bool forMail;
    uint64_t tick;
    TState state;
  };
  std::vector<THeld> held_;
};

// How long a block waits at most for its picture's upload.
inline constexpr uint64_t kMaxUploadLogHoldMs = 120'000;

// The alarm log file grows by a block per picture interval for as long as
// motion lasts, day after day. Past this size it is set aside as
// `fileName` + ".1" (replacing the one set aside before) and a new file
// begins, so the two together keep the newest alarms within twice this.
inline constexpr uint64_t kMaxAlarmLogBytes = 4u << 20;

// Appends `block` and CR LF to `fileName`, making its folder and the file
// when they are missing; a file the block would take past `maxBytes` is
// set aside first. False, with the reason, when any step of the append
// fails (a file that cannot be set aside grows on).
bool AppendAlarmLog(const String& fileName, const String& block, String* reason, uint64_t maxBytes = kMaxAlarmLogBytes);

// The text kept for mail ("Send Log") holds at most this many lines, like
// the hint window: while a dead server holds the mail back, the alarms
// keep coming and the text would grow for as long as they last. The log
// file keeps every block.
inline constexpr size_t kMaxMailLogLines = 1000;

// Appends CR LF and `block` to the mail log text, then drops its oldest
// whole blocks while it is past kMaxMailLogLines; the newest block always
// stays.
void AppendMailLog(String& text, const String& block);

// Takes from the front of the mail log text what a mail carried, `sent`
// having been read from it before the mail went. Blocks dropped from the
// front in the meantime are allowed for: what of `sent` is still there
// goes, and the blocks added since stay.
void ConsumeMailLog(String& text, const String& sent);

}  // namespace alarms
