// The alarm actions, once per start of the alarm-delay timer, in their
// fixed order: pictures, mail, sound, program, upload, log.
#include <exception>
#include <initializer_list>
#include <string>

#include "alarms/AlarmLog.h"
#include "alarms/MotionAlarm.h"
#include "alarms/MotionDetection.h"
#include "platform/forms/Jpeg.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "state/AlarmQueues.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"

namespace alarms {

using namespace forms;

namespace {

String ReasonOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const rtl::Exception& x) {
    return x.Message();
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Adds to a delivery queue that a dead server lets grow for as long as the
// alarms last. Past the cap the oldest entry leaves the list (its file
// stays in the queue folder and goes out after the next start); the
// newest pictures are the ones worth sending first. Answers the entries
// that left.
std::vector<String> AddBounded(rtl::TStringList& queue, const String& entry) {
  std::vector<String> dropped;
  while (queue.Count() >= TMotionAlarm::kMaxQueued) {
    dropped.push_back(queue.Get(0));
    queue.Delete(0);
  }
  queue.Add(entry);
  return dropped;
}

// The alarm picture's name: the stamp and the extension, as long as no
// folder it goes to (empty entries are folders it does not go to) holds a
// file of that name yet. Two alarms in one millisecond, or a clock set
// back (the end of summer time repeats an hour), would otherwise write
// over a picture kept in the day's folder or still waiting in a queue; the
// later picture takes "_2", "_3", ... after the stamp instead.
String UnusedPictureName(const String& stamp, const String& extension, std::initializer_list<String> folders) {
  for (int n = 1;; ++n) {
    const String name = stamp + (n == 1 ? String() : "_" + std::to_string(n)) + extension;
    bool taken = false;
    for (const String& folder : folders)
      if (!folder.empty() && rtl::FileExists(folder + name)) taken = true;
    if (!taken) return name;
  }
}

}  // namespace

// Writes the alarm frame to the paths the switches ask for. A path that
// cannot be written is noted in `failures` and skipped; the others are
// still written. Only an alarm owed its picture comes here: the log names
// no picture that is not on the disk. The mail and upload copies come
// `withCopies`, with the paced alarms only: pictures of every frame would
// queue faster than any server takes them, and each copy mailed or
// uploaded is the picture of a log block.
void TMotionAlarm::WritePictures(const String& stamp, bool withCopies, String* picturePath, String* uploadName,
                                 std::vector<String>* failures) {
  TBitmap* frame = image_ ? image_->Picture()->Bitmap() : nullptr;
  if (!frame || frame->Empty()) return;

  const String exe = state::StateFolder();
  for (const String& folder : {state::MailQueueFolder(exe), state::UploadQueueFolder(exe)})
    if (!rtl::DirectoryExists(folder)) {
      try {
        rtl::ForceDirectories(folder);
      } catch (...) {
        // The write below reports the folder that is missing.
      }
    }
  // Copies are queued only for an action that is on. One that a failure
  // switched off keeps what it had queued, but the alarms after it queue
  // nothing: nobody may ever switch it on again, and a camera watching an
  // empty room would fill the queue folders with copies of pictures that
  // the day's alarm folder holds already.
  bool mail, upload;
  {
    std::lock_guard lock(g_.SharedLock);
    mail = withCopies && g_.bSendEmail;
    upload = withCopies && g_.bFTPUpload;
  }
  // In the alarm-time mode the mail carries no pictures: a copy queued for
  // it would never be sent nor removed, and would pile up on the disk.
  mail = mail && g_.SendPictureOrOnlyHint;
  const String name = UnusedPictureName(
      stamp, g_.AlarmPictureSaveFormat == 0 ? ".bmp" : ".jpg",
      {g_.bSavePicture ? g_.TodayAlarmPicturePath : String(), mail ? state::MailQueueFolder(exe) : String(),
       upload ? state::UploadQueueFolder(exe) : String()});

  std::unique_ptr<TJPEGImage> jpeg;
  TGraphic* picture = frame;
  if (g_.AlarmPictureSaveFormat != 0) {
    jpeg = std::make_unique<TJPEGImage>();
    jpeg->Assign(frame);
    picture = jpeg.get();
  }
  auto write = [&](const String& path) {
    try {
      picture->SaveToFile(path);
      return true;
    } catch (...) {
      failures->push_back("The alarm picture " + path + " could not be written: " + ReasonOf(std::current_exception()));
      return false;
    }
  };
  if (g_.bSavePicture && write(g_.TodayAlarmPicturePath + name)) *picturePath = g_.TodayAlarmPicturePath + name;
  if (mail && write(state::MailQueueFolder(exe) + name)) {
    std::lock_guard lock(g_.SharedLock);
    AddBounded(*g_.MailQueue, state::MailQueueFolder(exe) + name);
  }
  if (upload && write(state::UploadQueueFolder(exe) + name)) {
    std::vector<String> dropped;
    {
      std::lock_guard lock(g_.SharedLock);
      dropped = AddBounded(*g_.UploadQueue, state::UploadQueueFolder(exe) + name);
      g_.UploadQueuedThisRun = true;
    }
    // Not uploaded in this run: their blocks stop waiting.
    for (const String& path : dropped) logHold_.Settled(path, false);
    *uploadName = name;
  }
}

void TMotionAlarm::ResumeDelivery() {
  bool mail, upload;
  {
    std::lock_guard lock(g_.SharedLock);
    mail = g_.bSendEmail && g_.SendPictureOrOnlyHint && g_.MailQueue && g_.MailQueue->Count() > 0;
    upload = g_.bFTPUpload && g_.UploadQueue && g_.UploadQueue->Count() > 0;
  }
  if (mail) {
    SetIntervalIfChanged(timers_.SendEmail, WholeSecondsToMs(g_.EmaiSendsAlternation));
    timers_.SendEmail->SetEnabled(true);
  }
  if (upload) {
    SetIntervalIfChanged(timers_.FTPUpload, g_.isContinuedUpload ? 100 : SecondsToMs(g_.FTPIntervalUploadTime));
    timers_.FTPUpload->SetEnabled(true);
  }
}

void TMotionAlarm::UploadSettled(const String& path, bool stored) {
  logHold_.Settled(path, stored);
  std::vector<String> failures;
  WriteHeldLog(&failures);
  for (const String& f : failures) host_.ShowHint(f + "\r");
}

void TMotionAlarm::UploadsEnded() {
  logHold_.SettleAll();
  std::vector<String> failures;
  WriteHeldLog(&failures);
  for (const String& f : failures) host_.ShowHint(f + "\r");
}

void TMotionAlarm::WriteHeldLog(std::vector<String>* failures) {
  for (const TAlarmLogHold::TBlock& b : logHold_.Take(rtl::GetTickCount64(), kMaxUploadLogHoldMs)) {
    String reason;
    if (!AppendAlarmLog(g_.LogPath + g_.LogFileName, b.Text, &reason))
      failures->push_back("The alarm log " + g_.LogPath + g_.LogFileName + " could not be written: " + reason);
    if (b.ForMail) {
      std::lock_guard lock(g_.SharedLock);
      AppendMailLog(g_.MailLogText, b.Text);
    }
  }
}

void TMotionAlarm::TellProgramFailure(const String& program, const String& reason) {
  // Every alarm would fail the same way: told once per program, and again
  // only after it has started once.
  if (program == programFailureTold_) return;
  programFailureTold_ = program;
  host_.ShowHint(state::FormatLanguageText(state::IDS_MOTIONDETECTION_PROGRAMFAILED(), {program, reason}) + "\r");
}

void TMotionAlarm::TellSoundFailure(const String& sound, const String& reason) {
  if (sound == soundFailureTold_) return;
  soundFailureTold_ = sound;
  host_.ShowHint(state::FormatLanguageText(state::IDS_MOTIONDETECTION_SOUNDFAILED(), {sound, reason}) + "\r");
}

void TMotionAlarm::timerAlarmDelayTimer(TObject*) {
  timers_.AlarmDelay->SetEnabled(false);
  std::vector<String> failures;
  bool picture = pictureOwed_, actions = actionsOwed_;
  pictureOwed_ = actionsOwed_ = false;
  if (!picture && !actions) {
    // Started without a frame setting it off: a whole alarm, its picture as
    // the option gives it.
    actions = true;
    picture = g_.SaveEachPicture || g_.SavePictureDue;
    g_.SavePictureDue = false;
  }

  // One reading of the clock names this alarm everywhere: its pictures,
  // its line in the alarm-time mail and its log block's time. The actions
  // take a while (a JPEG written three times, a program started), and a
  // second reading would give the log a time no picture is named after.
  const String stamp = state::DateStamp(true);
  String picturePath, uploadName;
  if (picture && (g_.bSavePicture || (actions && (g_.bSendEmail || g_.bFTPUpload))))
    WritePictures(stamp, actions, &picturePath, &uploadName, &failures);

  if (g_.bSendEmail) {
    if (actions && !g_.SendPictureOrOnlyHint) {
      std::lock_guard lock(g_.SharedLock);
      AddBounded(*g_.AlarmTimes, stamp);
    }
    SetIntervalIfChanged(timers_.SendEmail, WholeSecondsToMs(g_.EmaiSendsAlternation));
    if (!timers_.SendEmail->Enabled()) timers_.SendEmail->SetEnabled(true);
  }

  String programFailure, soundFailure;
  if (actions) RunPacedActions(&programFailure, &soundFailure);

  if (g_.bFTPUpload) {
    SetIntervalIfChanged(timers_.FTPUpload, g_.isContinuedUpload ? 100 : SecondsToMs(g_.FTPIntervalUploadTime));
    timers_.FTPUpload->SetEnabled(true);
  }

  if (actions && g_.bWriteLog) {
    TAlarmLogFacts facts{stamp, picturePath, uploadName, programFailure, host_.Recording(), soundFailure};
    const String block = AlarmLogBlock(g_, facts);
    // The upload is still to come: the block waits for it, and without
    // the server's word it goes without its upload line.
    String queued, notStored = block;
    if (!uploadName.empty()) {
      queued = state::UploadQueueFolder(state::StateFolder()) + uploadName;
      facts.UploadName.clear();
      notStored = AlarmLogBlock(g_, facts);
    }
    bool forMail = false;
    {
      std::lock_guard lock(g_.SharedLock);
      if (g_.SendLog)
        forMail = g_.bSendEmail;
      else
        g_.MailLogText.clear();
    }
    logHold_.Add(queued, block, notStored, forMail, rtl::GetTickCount64());
  } else if (actions) {
    std::lock_guard lock(g_.SharedLock);
    g_.MailLogText.clear();
  }
  WriteHeldLog(&failures);

  // The failures come last, once the other actions have run. Pictures may
  // come with every frame, and so would the same failure: between the
  // paced alarms it is told at most once per picture interval.
  if (failures.empty()) return;
  const uint32_t now = rtl::GetTickCount();
  if (!actions && failuresTold_ && now - failuresToldTick_ < SecondsToMs(g_.AlternationSavePicureTime)) return;
  failuresTold_ = true;
  failuresToldTick_ = now;
  for (const String& f : failures) host_.ShowHint(f + "\r");
}

void TMotionAlarm::RunPacedActions(String* programFailure, String* soundFailure) {
  // A sound still playing is not started again. One that cannot be played
  // is no sound played: the log says so with every alarm, the user hears
  // it once, and again only after one has played.
  if (g_.bPlaySound) {
    bool started = false;
    if (!player_->Playing()) {
      player_->SetFileName(g_.PlaySoundFullFileName);
      std::string why;
      if (player_->Open(&why)) {
        player_->Play();
        started = true;
      } else {
        *soundFailure = why.empty() ? String("?") : why;
        TellSoundFailure(g_.PlaySoundFullFileName, *soundFailure);
      }
    }
    // Played to no device, started now or still going, it is not heard
    // either: the log says so with every alarm, as for a file that cannot
    // be played. The user hears of the missing device from the program
    // itself, once.
    if (soundFailure->empty()) {
      if (const std::string unheard = player_->Unheard(); !unheard.empty())
        *soundFailure = unheard;
      else if (started)
        soundFailureTold_.clear();
    }
  }
  if (!g_.bRunProgram) return;
  if (g_.RunOnce) {
    g_.bRunProgram = false;
    // An open settings window would otherwise switch it back on at OK.
    host_.ActionSwitchedOff(TfrmMotionDetection::pgProgram);
  }
  // One still running is not started a second time. One that cannot be
  // started is no success: the log says so with every alarm, the user
  // hears it once.
  if (launcher_.Launch(g_.RunProgramExeFullFileName, g_.ProgramRunParameter, programFailure) == TProgramStart::Failed) {
    if (programFailure->empty()) *programFailure = "?";
    TellProgramFailure(g_.RunProgramExeFullFileName, *programFailure);
  } else {
    programFailure->clear();
  }
}

}  // namespace alarms
