#include "alarms/AlarmLog.h"

#include <filesystem>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/rtl/Format.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "state/ResStr.h"

namespace alarms {

using namespace state;

namespace {

const char* const kCrLf = "\r\n";
const String kLabelGap(6, ' ');

// Trunc of a real that a settings file may hold at any size.
int64_t TruncClamped(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

String AlarmLogBlock(const TGlobalVarsFields& g, const TAlarmLogFacts& facts) {
  std::vector<String> lines;
  auto add = [&](const String& label, const String& value) { lines.push_back(label + kLabelGap + value); };
  lines.push_back(String(17, '-') + "begin" + String(65, '-'));
  add(IDS_MOTIONDETECTION_LOG_DATETIME(), facts.TimeStamp);
  add(IDS_MOTIONDETECTION_LOG_SENSITIVITY(), std::to_string(g.Sensitivity));
  add(IDS_MOTIONDETECTION_LOG_ALARMLINE(), std::to_string(g.AlarmLine));
  add(IDS_MOTIONDETECTION_LOG_MOTIONRATIO(), std::to_string(TruncClamped(g.MotionRatio / 100)));
  // The delay as set, to the millisecond the pipeline counts in: half a
  // second reads "0.5(s)", not "0(s)".
  const double delay = std::isfinite(g.AlarmDelay) ? g.AlarmDelay : 0;
  add(IDS_MOTIONDETECTION_LOG_DELAYALARMTIME(), rtl::FormatFloat("0.###", delay) + "(s)");
  String mode = IDS_MOTIONDETECTION_LOG_ALARMMODE() + String(5, ' ');
  const bool program = g.bRunProgram || !facts.ProgramFailure.empty();
  const bool video = g.bRecordVideo && facts.VideoRecording;
  const std::pair<bool, const String*> actions[] = {{g.bSavePicture, &IDS_MOTIONDETECTION_Fctree_SavePicture()},
                                                    {g.bSendEmail, &IDS_MOTIONDETECTION_Fctree_SendEmail()},
                                                    {g.bPlaySound, &IDS_MOTIONDETECTION_Fctree_playSound()},
                                                    {program, &IDS_MOTIONDETECTION_Fctree_RunProgram()},
                                                    {video, &IDS_MOTIONDETECTION_Fctree_RecordVideo()},
                                                    {g.bFTPUpload, &IDS_MOTIONDETECTION_Fctree_FTPUpload()}};
  for (const auto& [on, name] : actions)
    if (on) mode += *name + ".  ";
  lines.push_back(mode);
  if (g.bSavePicture) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_SAVEPICTURE());
    // Only a picture on the disk is named: one that could not be written
    // (the failure is told on its own) or was not due is not.
    if (!facts.PicturePath.empty()) add(IDS_MOTIONDETECTION_LOG_PICTUREPATH(), facts.PicturePath);
  }
  if (g.bSendEmail) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_SENDMAIL());
    add(IDS_MOTIONDETECTION_LOG_SENDTO(), g.Mail.SendToAddress);
    add(IDS_MOTIONDETECTION_LOG_SENDCC(), g.Mail.CCAddress);
    add(IDS_MOTIONDETECTION_LOG_SENDBCC(), g.Mail.BccAddress);
    add(IDS_MOTIONDETECTION_LOG_SENDFROM(), g.Mail.SendFromAddress);
  }
  if (g.bPlaySound) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_PLAYSOUND());
    add(IDS_MOTIONDETECTION_LOG_SOUNDPATH(), g.PlaySoundFullFileName);
    if (!facts.SoundFailure.empty()) add(IDS_MOTIONDETECTION_LOG_SOUNDFAILED(), facts.SoundFailure);
  }
  if (program) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_RunPROGRAM());
    add(IDS_MOTIONDETECTION_LOG_PROGRAMPATH(), g.RunProgramExeFullFileName);
    if (!facts.ProgramFailure.empty()) add(IDS_MOTIONDETECTION_LOG_PROGRAMFAILED(), facts.ProgramFailure);
  }
  if (video) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_RECORDVIDEO());
    add(IDS_MOTIONDETECTION_LOG_VIDEOPATH(), g.AlarmVideoSavePath);
  }
  if (g.bFTPUpload) {
    lines.push_back(IDS_MOTIONDETECTION_LOG_FTPUPLOAD());
    add(IDS_MOTIONDETECTION_LOG_FTPSERVER(), g.Ftp.FTPHostAddress);
    // The picture goes into the folder set now; the folder of the last
    // upload run is empty before the first run and stale after a change.
    if (!facts.UploadName.empty())
      lines.push_back(IDS_MOTIONDETECTION_LOG_UploadFILEPATH() + "FTP://" + g.Ftp.FTPHostAddress + "/" +
                      g.Ftp.FTPFolder + "/" + facts.UploadName);
  }
  lines.push_back(String(17, '-') + "End" + String(65, '-'));
  String block;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) block += kCrLf;
    block += lines[i];
  }
  return block;
}

void TAlarmLogHold::Add(const String& uploadPath, const String& stored, const String& notStored, bool forMail,
                        uint64_t tick) {
  held_.push_back(
      {uploadPath, stored, notStored, forMail, tick, uploadPath.empty() ? TState::NotStored : TState::Waiting});
}

void TAlarmLogHold::Settled(const String& path, bool stored) {
  // The first block still waiting for this copy: a name comes back only
  // after its file left the queue.
  for (THeld& h : held_)
    if (h.state == TState::Waiting && h.path == path) {
      h.state = stored ? TState::Stored : TState::NotStored;
      return;
    }
}

void TAlarmLogHold::SettleAll() {
  for (THeld& h : held_)
    if (h.state == TState::Waiting) h.state = TState::NotStored;
}

std::vector<TAlarmLogHold::TBlock> TAlarmLogHold::Take(uint64_t now, uint64_t maxHoldMs) {
  std::vector<TBlock> out;
  size_t n = 0;
  for (; n < held_.size(); ++n) {
    THeld& h = held_[n];
    if (h.state == TState::Waiting) {
      if (now - h.tick < maxHoldMs) break;
      h.state = TState::NotStored;
    }
    out.push_back({h.state == TState::Stored ? h.stored : h.notStored, h.forMail});
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

bool AppendAlarmLog(const String& fileName, const String& block, String* reason, uint64_t maxBytes) {
  const String folder = rtl::ExtractFilePath(fileName);
  errno = 0;
  if (!folder.empty() && !rtl::DirectoryExists(folder) && !rtl::ForceDirectories(folder)) {
    if (reason) *reason = errno ? std::strerror(errno) : "the folder cannot be made";
    return false;
  }
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > 0 && size + block.size() + 2 > maxBytes) {
    // Whole blocks only: the file set aside ends with the block before.
    std::filesystem::rename(fileName, fileName + ".1", ec);
  }
  errno = 0;
  if (!rtl::AppendToFile(fileName, block + kCrLf)) {
    if (reason) *reason = errno ? std::strerror(errno) : "the file cannot be written";
    return false;
  }
  return true;
}

namespace {

// Where each block of the mail log starts: the line break before its
// "begin" rule.
const String& BlockStart() {
  static const String start = String(kCrLf) + String(17, '-') + "begin";
  return start;
}

size_t LineCount(const String& text) {
  size_t lines = 1;
  for (size_t at = text.find(kCrLf); at != String::npos; at = text.find(kCrLf, at + 2)) ++lines;
  return lines;
}

}  // namespace

void AppendMailLog(String& text, const String& block) {
  text += kCrLf + block;
  size_t lines = LineCount(text);
  while (lines > kMaxMailLogLines) {
    const size_t next = text.find(BlockStart(), 1);
    // The newest block is never cut, however long.
    if (next == String::npos || next + 2 + block.size() > text.size()) break;
    lines -= LineCount(text.substr(0, next)) - 1;
    text.erase(0, next);
  }
}

void ConsumeMailLog(String& text, const String& sent) {
  if (sent.empty()) return;
  if (text.compare(0, sent.size(), sent) == 0) {
    text.erase(0, sent.size());
    return;
  }
  // The oldest blocks of what was sent have been dropped since: the rest
  // of it, from one of its block starts, opens the text.
  for (size_t at = sent.find(BlockStart(), 1); at != String::npos; at = sent.find(BlockStart(), at + 1)) {
    const size_t rest = sent.size() - at;
    if (text.compare(0, rest, sent, at, rest) == 0) {
      text.erase(0, rest);
      return;
    }
  }
}

}  // namespace alarms
