// Recording, snapshots and re-encoding as the capture modes drive them
// from the main window.
#include "app/tests/MainWindowFixture.h"
#include "app/FormSetting.h"

namespace {

using namespace app;
using namespace state;
using namespace app::maintest;
using apptest::WriteFile;

TEST_F(CaptureControlTest, BelowTheFreeSpaceMinimumTheHintShowsAndNothingRecords) {
  main_->ActionOtherDeviceCapture->Execute();
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = INT32_MAX;
  for (int press = 1; press <= 2; ++press) {
    rec_->calls.clear();
    main_->btnODStart->Click();
    EXPECT_FALSE(Called("StartRecording")) << press;
    EXPECT_FALSE(Called("StopPreview")) << press;
    // Every press tries again: the state never claims a recording.
    EXPECT_EQ(main_->CaptureState, 0) << press;
    EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
    EXPECT_EQ(main_->btnODStart->Caption(), "Start");
  }
  EXPECT_NE(HintLines().find("Do not have enough space!"), std::string::npos) << HintLines();
  // The hint names the folder the recording was to go to and the figures
  // the refusal came from.
  EXPECT_EQ(g.HintText.rfind("Do not have enough space! " + g.OD_Path + " has ", 0), 0u) << g.HintText;
  EXPECT_NE(g.HintText.find(std::to_string(g.MinFreeSpace) + " MB kept free"), std::string::npos) << g.HintText;
  EXPECT_FALSE(g.AlarmRecording);
  // Free space equal to the minimum and the capture file set aside is
  // enough. The file system is held still: the real one changes between two
  // looks on a busy disk.
  const int64_t reserve = main_->VidCap->CaptureFileReserveMB();
  EXPECT_GT(reserve, 100) << "the default compression after recording sets a capture file aside";
  static int64_t heldFree;
  rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
    free = ((heldFree + 1) << 20) - 1;
    total = 1ll << 40;
    return true;
  });
  g.MinFreeSpace = 500;
  heldFree = 500 + reserve - 1;
  main_->btnODStart->Click();
  EXPECT_FALSE(Called("StartRecording")) << "one megabyte short of the capture file";
  heldFree = 500 + reserve;
  main_->btnODStart->Click();
  rtl::SetDiskSpaceQuery(nullptr);
  EXPECT_EQ(g.FreeSpaceMB, 500 + reserve);
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// The space asked for is that of the folder the recording is written to,
// the album or the day's alarm folder, which may be another disk than the
// data root: a small disk there refuses the start, named with its figures,
// and a full data root beside a roomy album folder refuses nothing.
TEST_F(CaptureControlTest, TheStartMeasuresTheFolderTheRecordingGoesTo) {
  main_->ActionOtherDeviceCapture->Execute();
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 500;
  const int64_t reserve = main_->VidCap->CaptureFileReserveMB();
  ASSERT_GT(reserve, 0);
  g.TodayAlarmVideoPath = g.StoragePath + "Alarms/day/";
  ASSERT_TRUE(rtl::ForceDirectories(g.TodayAlarmVideoPath));
  struct Case {
    const char* what;
    bool alarm;
    bool smallRecordingFolder;  // else the data root is the small disk
  };
  static std::string smallDisk;
  rtl::SetDiskSpaceQuery([](const rtl::String& path, int64_t& free, int64_t& total) {
    const bool small = path.rfind(smallDisk, 0) == 0 && (path.size() - smallDisk.size()) <= 1;
    free = small ? 150ll << 20 : 1ll << 40;
    total = 1ll << 41;
    return true;
  });
  for (const Case& c :
       {Case{"album on a small disk", false, true}, Case{"alarm folder on a small disk", true, true},
        Case{"small data root, roomy album", false, false}, Case{"small data root, roomy alarm folder", true, false}}) {
    SCOPED_TRACE(c.what);
    g.isMotionDetector = c.alarm;
    const String folder = c.alarm ? g.TodayAlarmVideoPath : g.OD_Path;
    smallDisk = c.smallRecordingFolder ? folder : g.StoragePath;
    if (smallDisk.back() == '/') smallDisk.pop_back();
    rec_->calls.clear();
    g.HintText.clear();
    main_->btnODStart->Click();
    EXPECT_EQ(Called("StartRecording"), !c.smallRecordingFolder);
    if (c.smallRecordingFolder) {
      EXPECT_EQ(main_->CaptureState, 0);
      EXPECT_EQ(g.HintText, "Do not have enough space! " + folder + " has 150 MB free; " +
                                std::to_string(500 + reserve) + " MB are needed. That is 500 MB kept free and " +
                                std::to_string(reserve) + " MB set aside for the recording's capture file.");
    } else {
      EXPECT_EQ(main_->CaptureState, 1);
      EXPECT_EQ(main_->RecordingFolder(), folder);
      EXPECT_EQ(g.HintText, "");
      main_->btnODStart->Click();
    }
  }
  rtl::SetDiskSpaceQuery(nullptr);
  g.isMotionDetector = false;
}

// The native format is the DV mode's choice: a recording in another mode
// takes the grabber's picture, which carries the overlays, and the stored
// choice is left as the user made it.
TEST_F(CaptureControlTest, OnlyTheDVModeRecordsInTheNativeFormat) {
  main_->VidCap->SetRecordingInNativeFormat(true);
  main_->ActionOtherDeviceCapture->Execute();
  main_->btnODStart->Click();
  ASSERT_EQ(rec_->nativeAtStart.size(), 1u);
  EXPECT_FALSE(rec_->nativeAtStart[0]) << "the other-devices recording went past the frame grabber";
  EXPECT_TRUE(main_->VidCap->RecordingInNativeFormat());
  main_->btnODStart->Click();
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  ASSERT_EQ(rec_->nativeAtStart.size(), 2u);
  EXPECT_TRUE(rec_->nativeAtStart[1]);
  EXPECT_TRUE(main_->VidCap->RecordingInNativeFormat());
}

// A native DV recording with On The Fly compression is written as DV:
// the first such Start tells why, once; other settings say nothing.
TEST_F(CaptureControlTest, ANativeDVRecordingTellsOnceWhyItIsNotCompressed) {
  struct Case {
    capture::TCompressionMode mode;
    bool native;
    int notes;
  };
  const Case cases[] = {{capture::cm_CompressAfterRecording, true, 0},
                        {capture::cm_CompressOnTheFly, false, 0},
                        {capture::cm_CompressOnTheFly, true, 1}};
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  auto notes = [this] {
    const std::string lines = HintLines();
    int n = 0;
    for (size_t at = lines.find(MSG_MAIN_NATIVEDV()); at != std::string::npos;
         at = lines.find(MSG_MAIN_NATIVEDV(), at + 1))
      ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.native ? " native" : " decoded"));
    main_->VidCap->SetRecordingMethod(capture::rm_AVI);
    main_->VidCap->SetCompressionMode(c.mode);
    main_->VidCap->SetCompressionType(capture::ct_AudioVideo);
    main_->VidCap->SetRecordingInNativeFormat(c.native);
    main_->btnDVStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    main_->btnDVStart->Click();
    EXPECT_EQ(notes(), c.notes);
  }
  // Once told, a second such recording says nothing more.
  main_->btnDVStart->Click();
  main_->btnDVStart->Click();
  EXPECT_EQ(notes(), 1);
}

// With the camcorder's tape stopped no picture comes: Start says so at once
// and records nothing; once the tape plays, Start records.
TEST_F(CaptureControlTest, DVStartWithTheTapeStoppedIsToldAtOnce) {
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  EXPECT_FALSE(Called("StopPreview")) << "the picture the user watches stays";
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(main_->btnDVStart->Caption(), "Start");
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED());
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// Snapshot (button or F2) with the tape stopped: no picture comes, so the
// snapshot would wait and be taken unasked whenever the tape next plays.
// It is told at once and not taken; once the tape plays, it is.
TEST_F(CaptureControlTest, DVSnapshotWithTheTapeStoppedIsToldAndNotLeftWaiting) {
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  const std::vector<std::string> taken{"BurstType 2", "BurstOn"};
  for (const char* way : {"button", "F2"}) {
    SCOPED_TRACE(way);
    dialogs_.shown.clear();
    rec_->calls.clear();
    if (std::string(way) == "button")
      main_->btnDVShotFrame->Click();
    else
      win::SendMessage(main_->Handle(), win::WM_KEYDOWN, win::VK_F2, 0);
    EXPECT_TRUE(rec_->calls.empty()) << "a snapshot left waiting for the tape";
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPEDSNAPSHOT());
  }
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVShotFrame->Click();
  EXPECT_EQ(rec_->calls, taken);
  EXPECT_TRUE(dialogs_.shown.empty());
}

// Start pressed as the DV panel opens, before the camcorder has told its
// tape's mode: the simulated tape is stopped, and Start learns so from the
// camcorder itself instead of taking the unknown mode for a playing tape.
// Once the tape plays, the next Start records.
TEST_F(CaptureControlTest, DVStartBeforeTheTapeModeIsToldAsksTheCamcorder) {
  main_->ActionDVCapture->Execute();
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 0);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED());
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());

  // Play sent to the camcorder (past the recorder, which only notes
  // commands): it answers play, and its poll tells so.
  ASSERT_TRUE(main_->VidCap->DVCommand(0));
  EXPECT_EQ(main_->VidCap->DVTransportMode(), mg::ED_MODE_PLAY);
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// The play hint under the DV buttons shows while no picture comes: until
// the first picture while the camcorder has not told its tape's mode, and
// after that as the tape's mode says. Left and entered again, the mode the
// camcorder last told still holds: it tells only changes.
TEST_F(CaptureControlTest, TheDVPlayHintShowsOnlyWhileNoPictureComes) {
  main_->ActionDVCapture->Execute();
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "a picture came";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_TRUE(main_->lblDVPlayHint->Visible()) << "a picture that came late took the hint of a stopped tape";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible());
  // Wound from play, the camcorder shows the tape as it winds: the picture
  // is on the screen, and no hint asks where it is.
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_FF, "fast forward");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "winding on from play, the picture shown";
  // Wound from a stopped tape: the hint until the winding tape's first
  // picture comes.
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_REW, "rewind");
  EXPECT_TRUE(main_->lblDVPlayHint->Visible()) << "winding from a stop, no picture yet";
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "the winding tape's picture came";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible());
  for (forms::TAction* away : {main_->ActionHome, main_->ActionOtherDeviceCapture, main_->ActionFileBrowse}) {
    away->Execute();
    main_->ActionDVCapture->Execute();
    EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "back from " << away->Name() << " with the tape playing";
  }
  // Stopped, left and entered again: the hint, and Start says why nothing records.
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  main_->ActionHome->Execute();
  main_->ActionDVCapture->Execute();
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED());
}

// A second press on Start while the first one's start is refused or fails
// meets the same situation: one warning tells it, and no second start is
// tried. The press may come while the start is under way or while its
// warning is open.
TEST_F(CaptureControlTest, APressDuringAStartThatDoesNotHappenOpensNoSecondWarning) {
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  dialogs_.shown.clear();
  rec_->calls.clear();
  dialogs_.whileOpen = [this] { main_->btnDVStart->Click(); };
  main_->btnDVStart->Click();
  ASSERT_EQ(dialogs_.shown.size(), 1u) << "the tape-stopped warning twice";
  EXPECT_FALSE(Called("StartRecording"));

  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  rec_->recordAnswer = false;
  for (bool duringStart : {true, false}) {
    SCOPED_TRACE(duringStart ? "pressed while starting" : "pressed while the warning is open");
    dialogs_.shown.clear();
    rec_->calls.clear();
    if (duringStart)
      rec_->whileStarting = [this] { main_->btnODStart->Click(); };
    else
      dialogs_.whileOpen = [this] { main_->btnODStart->Click(); };
    main_->btnODStart->Click();
    EXPECT_EQ(std::count(rec_->calls.begin(), rec_->calls.end(), "StartRecording"), 1);
    ASSERT_EQ(dialogs_.shown.size(), 1u) << "the failed start told twice";
    EXPECT_EQ(main_->CaptureState, 0);
    EXPECT_EQ(main_->btnODStart->Caption(), "Start");
  }
}

// The record button shows what a press does: its record face and "Start",
// or its stop face and "Stop" while a recording runs; also when Stop was
// pressed while the start was under way and the recording ended with
// nothing in it, no re-encoding following to bring the preview back.
TEST_F(CaptureControlTest, TheRecordButtonsFaceFollowsTheRecording) {
  EndProgram();
  // Faces of two sizes, to be told apart; made by another tool.
  const std::string skin = state::ShareFolder() + "skin/";
  std::filesystem::create_directories(skin);
  bool made = true;
  for (const auto& [face, size] : {std::pair{"btnStart", "96x44"}, std::pair{"btnStopRecording", "90x40"}})
    for (const char* state : {"", "_hover", "_down", "_disabled"})
      made =
          made &&
          std::system(
              ("convert -size " + std::string(size) + " xc:'#e5484d' '" + skin + face + state + ".png'").c_str()) == 0;
  ASSERT_TRUE(made);
  Start();
  auto face = [this] { return std::pair{main_->btnODStart->PicNormal()->Width(), main_->btnODStart->Caption()}; };
  const std::pair<int, std::string> starts{96, "Start"}, stops{90, "Stop"};
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(face(), starts);
  main_->btnODStart->Click();
  EXPECT_EQ(face(), stops);
  EXPECT_EQ(main_->btnODStart->PicMouseHover()->Width(), 90);
  EXPECT_EQ(main_->btnODStart->PicMouseDown()->Width(), 90);
  main_->btnODStart->Click();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/File0001.avi", true);
  EXPECT_EQ(face(), starts);

  // Stop pressed during the start, re-encoding after recording: the start
  // is told late, then the end of a recording that holds nothing.
  main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  rec_->whileStarting = [this] { main_->btnODStart->Click(); };
  main_->btnODStart->Click();
  main_->VidCapRecordingStarted(nullptr, root_ + "/File0002.avi");
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/File0002.avi", false);
  forms::Application->ProcessMessages();
  EXPECT_EQ(face(), starts) << "the button still offers to stop a recording that is over";
  EXPECT_TRUE(Called("StartPreview")) << "no picture after the recording";
  EXPECT_EQ(main_->CaptureState, 0);

  // A recording the component ended by itself as failed (its file system
  // refused the writes), re-encoding after recording: no Stop was pressed,
  // and the window is back to previewing, the reason told.
  rec_->whileStarting = nullptr;
  main_->btnODStart->Click();
  ASSERT_EQ(face(), stops);
  main_->VidCapRecordingStarted(nullptr, root_ + "/File0003.avi");
  rec_->calls.clear();
  dialogs_.shown.clear();
  const std::string kept = root_ + "/File0003.rec";
  WriteFile(kept, "RIFF");
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR",
                   "cannot write " + kept + ": Read-only file system");
  main_->VidCapRecordingCompleted(nullptr, kept, false);
  EXPECT_EQ(face(), starts);
  EXPECT_TRUE(Called("StartPreview")) << "no picture after the recording";
  EXPECT_EQ(main_->CaptureState, 0);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("Read-only file system"), std::string::npos) << dialogs_.shown[0].message;
}

// A recording that ends with nothing in it is told once, naming no
// internal file; its picture, which failed for the same reason, is not
// told besides. A picture that failed beside a recording that worked is
// told once it ends, naming the picture once.
TEST_F(CaptureControlTest, AnEmptyRecordingIsToldOnceAtStop) {
  main_->ActionDVCapture->Execute();
  const std::string video = root_ + "/VidCap.avi", picture = root_ + "/VidCap.jpg";
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty);
    dialogs_.shown.clear();
    const std::string hintsBefore = HintLines();
    main_->VidCapRecordingStarted(nullptr, video);
    main_->VidCapLog(nullptr, capture::e_reencoding, "ERROR", "no frame was grabbed for the snapshot: " + picture);
    main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, picture, false);
    if (!empty) WriteFile(video, "video");
    main_->VidCapRecordingCompleted(nullptr, video, !empty);
    forms::Application->ProcessMessages();
    const std::string hints = HintLines().substr(hintsBefore.size());
    if (empty) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].message, "Nothing was recorded: " + MSG_MAIN_NOPICTURE() + ".");
      EXPECT_EQ(hints.find("No picture could be saved"), std::string::npos) << hints;
    } else {
      EXPECT_TRUE(dialogs_.shown.empty());
      const std::string told = "No picture could be saved beside the recording as " + picture;
      const size_t at = hints.find(told);
      ASSERT_NE(at, std::string::npos) << hints;
      EXPECT_EQ(hints.find(picture, at + told.size()), std::string::npos) << "named twice: " << hints;
    }
    for (const auto& e : std::filesystem::directory_iterator(root_))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
}

TEST_F(CaptureControlTest, StartAndStopGoToTheModesAlbumInTheirOrder) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionDVCapture->Execute();
  // The tape plays, so there is a picture to record.
  ASSERT_TRUE(main_->VidCap->DVCommand(0));
  rec_->calls.clear();
  main_->ToggleRecording();
  // The recording's prefix is set for the call that names it and the
  // user's put back at once.
  EXPECT_EQ(rec_->calls, (std::vector<std::string>{"SetStoragePath", "StopPreview", "Prefix File", "StartRecording",
                                                   "Prefix File"}));
  EXPECT_EQ(main_->VidCap->StoragePath(), g.DV_Path);
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_EQ(main_->btnDVStart->Caption(), "Stop");
  EXPECT_FALSE(g.AlarmRecording) << "only the other-devices mode counts as an alarm recording";
  EXPECT_TRUE(boxes_.shown.empty()) << "a first run records into the Default album without a word";
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_EQ(rec_->calls,
            (std::vector<std::string>{"Prefix File", "StopRecording", "Prefix File", "RecordOnMotionOff"}));
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());

  // A start the component refuses leaves the window previewing.
  rec_->recordAnswer = false;
  rec_->calls.clear();
  main_->ToggleRecording();
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(rec_->calls.back(), "StartPreview");
  EXPECT_EQ(main_->btnDVStart->Caption(), "Start");
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
}

// Stop pressed while the start still prepares the capture file: the
// recording that then starts is stopped, and the window says so.
TEST_F(CaptureControlTest, StopPressedWhileTheStartIsUnderWayStopsThatRecording) {
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  rec_->whileStarting = [this] { main_->btnODStart->Click(); };
  rec_->calls.clear();
  main_->btnODStart->Click();
  const auto& calls = rec_->calls;
  const auto start = std::find(calls.begin(), calls.end(), "StartRecording");
  ASSERT_NE(start, calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopRecording"), 1);
  EXPECT_NE(std::find(start, calls.end(), "StopRecording"), calls.end()) << "stopped before it started";
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  // The next press starts a recording again.
  main_->btnODStart->Click();
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_EQ(main_->btnODStart->Caption(), "Stop");
  main_->btnODStart->Click();
}

// A command asked for while a recording's start is under way runs once the
// start has ended, never inside it, and once however often it was asked
// for: a window or box it opened there would hold the start, the preview
// stopped, until closed. A problem the component reports meanwhile is told
// after the start too.
TEST_F(CaptureControlTest, CommandsAskedDuringAStartRunOnceAfterIt) {
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  // Each window the main window opens modally notes itself among the
  // component's calls and is closed.
  const int closer = forms::Application->AddIdleHandler([this](forms::TObject*, bool& done) {
    for (int i = 0; i < main_->ComponentCount(); ++i)
      if (auto* form = dynamic_cast<forms::TCustomForm*>(main_->Components(i));
          form && form->FormState().Contains(forms::fsModal) && form->ModalResult() == forms::mrNone) {
        rec_->Note("modal");
        form->SetModalResult(forms::mrCancel);
        done = false;
      }
  });
  struct Removed {
    int id;
    ~Removed() { forms::Application->RemoveIdleHandler(id); }
  } removed{closer};
  // Commands are asked for twice, the component's report made once.
  struct Case {
    const char* what;
    int times;
    std::function<void()> ask;
  } cases[] = {
      {"About", 2, [this] { main_->mniAbout->Click(); }},
      {"Settings", 2, [this] { main_->ActionSettings->Execute(); }},
      {"Capture Settings", 2, [this] { main_->btnODCaptureSetting->Click(); }},
      {"Motion Detection", 2, [this] { main_->btnMotinoDetectionSetting->Click(); }},
      {"New album", 2, [this] { main_->btnNewPath->Click(); }},
      {"a snapshot not saved", 1,
       [this] {
         main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile,
                                            root_ + "/Snapshot.jpg", false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.shown.clear();
    rec_->calls.clear();
    rec_->whileStarting = [&] {
      for (int i = 0; i < c.times; ++i) c.ask();
    };
    size_t shownInTheStart = 0;
    rec_->onCall = [&](const std::string& call) {
      if (call == "StartRecording") shownInTheStart = dialogs_.shown.size();
    };
    main_->btnODStart->Click();
    forms::Application->ProcessMessages();
    rec_->onCall = nullptr;
    EXPECT_EQ(shownInTheStart, 0u) << "a box opened inside the start";
    const auto& calls = rec_->calls;
    const auto started = std::find(calls.begin(), calls.end(), "StartRecording");
    ASSERT_NE(started, calls.end());
    EXPECT_EQ(std::count(calls.begin(), started, "modal"), 0) << "a window opened inside the start";
    EXPECT_EQ(dialogs_.shown.size() + std::count(started, calls.end(), "modal"), 1u) << "not once after the start";
    EXPECT_EQ(main_->CaptureState, 1) << "the recording did not go on";
    main_->btnODStart->Click();
    forms::Application->ProcessMessages();
  }
}

// The window's keys pressed while a recording starts: F3, pressed twice,
// takes one snapshot once the start has ended, never inside it, where it
// would be armed on a graph the start is still building.
TEST_F(CaptureControlTest, KeysPressedDuringAStartActOnceAfterIt) {
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  rec_->calls.clear();
  rec_->whileStarting = [this] {
    for (int i = 0; i < 2; ++i) win::SendMessage(main_->Handle(), win::WM_KEYDOWN, win::VK_F3, 0);
  };
  main_->btnODStart->Click();
  forms::Application->ProcessMessages();
  const auto& calls = rec_->calls;
  const auto started = std::find(calls.begin(), calls.end(), "StartRecording");
  ASSERT_NE(started, calls.end());
  EXPECT_EQ(std::count(calls.begin(), started, "BurstOn"), 0) << "F3 took its snapshot inside the start";
  EXPECT_EQ(std::count(started, calls.end(), "BurstOn"), 1) << "F3 did not take one snapshot after the start";
  EXPECT_EQ(main_->CaptureState, 1) << "the recording did not go on";
  main_->btnODStart->Click();
}

// Choosing another album while a recording starts: the recording goes
// into the album it was started in, and the choice takes effect once the
// start has ended.
TEST_F(CaptureControlTest, AnAlbumChosenDuringAStartIsTakenAfterIt) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  std::filesystem::create_directories(g.ODRootPath + "/Trip");
  main_->ActionOtherDeviceCapture->Execute();
  int32_t trip = -1;
  for (int32_t i = 0; i < main_->cmbPath->Items()->Count(); ++i)
    if (main_->cmbPath->Items()->Get(i) == "Trip") trip = i;
  ASSERT_GT(trip, 1) << "the album is not listed";
  const std::string before = g.OD_Path;
  rec_->calls.clear();
  std::vector<std::string> inside;
  rec_->whileStarting = [&] {
    const size_t from = rec_->calls.size();
    main_->cmbPath->SetItemIndex(trip);
    main_->cmbPath->OnChange(main_->cmbPath);
    inside.assign(rec_->calls.begin() + from, rec_->calls.end());
  };
  main_->btnODStart->Click();
  EXPECT_EQ(inside, std::vector<std::string>{}) << "the component's folder moved inside the start";
  EXPECT_EQ(g.OD_Path, before) << "the album changed inside the start";
  forms::Application->ProcessMessages();
  EXPECT_NE(g.OD_Path.find("Trip"), std::string::npos) << "the album chosen was not taken after the start";
  EXPECT_EQ(main_->CaptureState, 1);
  main_->btnODStart->Click();
}

// Which user events are held is decided in one place, once every event is
// bound: one bound or bound again later, outside it, would run inside a
// start or stop. Every action, menu item, control's click and double click
// (but Start's), the window's keys and the column's and the album list's
// events are held, after each mode has been visited.
TEST_F(CaptureControlTest, EveryUserEventOfTheWindowIsHeldWhileARecordingToggles) {
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  main_->ActionHome->Execute();
  const std::vector<const forms::TComponent*> own = {main_->btnDVStart, main_->btnTVStart, main_->btnODStart};
  std::vector<std::string> loose;
  std::function<void(forms::TComponent*)> walk = [&](forms::TComponent* c) {
    auto check = [&](bool held, const char* event) {
      if (!held) loose.push_back(c->Name() + "." + event);
    };
    if (std::find(own.begin(), own.end(), c) == own.end()) {
      if (auto* a = dynamic_cast<forms::TCustomAction*>(c); a && a->OnExecute)
        check(IsHeldEvent(a->OnExecute), "OnExecute");
      if (auto* m = dynamic_cast<forms::TMenuItem*>(c); m && m->OnClick) check(IsHeldEvent(m->OnClick), "OnClick");
      if (auto* control = dynamic_cast<forms::TControl*>(c)) {
        if (control->OnClick) check(IsHeldEvent(control->OnClick), "OnClick");
        if (control->OnDblClick) check(IsHeldEvent(control->OnDblClick), "OnDblClick");
      }
    }
    for (int i = 0; i < c->ComponentCount(); ++i) walk(c->Components(i));
  };
  for (int i = 0; i < main_->ComponentCount(); ++i) walk(main_->Components(i));
  EXPECT_EQ(loose, std::vector<std::string>{});
  EXPECT_TRUE(IsHeldEvent(main_->OnKeyDown)) << "the window's keys";
  EXPECT_TRUE(IsHeldEvent(main_->imvViewer->OnMouseUp)) << "the column's mouse-up";
  EXPECT_TRUE(IsHeldEvent(main_->imvViewer->OnKeyDown)) << "the column's keys";
  EXPECT_TRUE(IsHeldEvent(main_->imvViewer->OnImageSelect)) << "the column's selection";
  EXPECT_TRUE(IsHeldEvent(main_->cmbPath->OnChange)) << "the album list";
}

// Disconnect during a recording ends it, and with it the free-space
// watch and the alarm's recording.
TEST_F(CaptureControlTest, DisconnectDuringARecordingEndsItsFreeSpaceWatch) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  ASSERT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  ASSERT_TRUE(g.AlarmRecording);
  rec_->stopAnswer = rec_->startAnswer = true;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 2);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_FALSE(g.AlarmRecording);
  EXPECT_FALSE(main_->VidCap->RecordingOnMotion_Enabled());
  // Connect brings the preview back; the next Start records again.
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 0);
  main_->btnODStart->Click();
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  main_->btnODStart->Click();
}

// Device Setting confirmed during a recording rebuilds the device's graph,
// which ends the recording: the window no longer counts on it, so the next
// Start records at once instead of stopping what is over, and the alarm's
// motion may start its own again.
TEST_F(CaptureControlTest, DeviceSettingConfirmedDuringARecordingEndsIt) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  ASSERT_TRUE(g.AlarmRecording);
  // The user presses OK once the dialog waits for input.
  const int id = forms::Application->AddIdleHandler([this](forms::TObject*, bool& done) {
    for (int i = 0; i < main_->ComponentCount(); ++i)
      if (auto* dialog = dynamic_cast<TfrmDeviceSetting*>(main_->Components(i));
          dialog && dialog->ModalResult() == forms::mrNone) {
        dialog->SetModalResult(forms::mrOk);
        done = false;  // the loop looks at the result before it waits again
      }
  });
  main_->ActionDeviceSettings->Execute();
  forms::Application->RemoveIdleHandler(id);
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_FALSE(g.AlarmRecording);
  EXPECT_FALSE(main_->VidCap->RecordingOnMotion_Enabled());
  rec_->calls.clear();
  main_->btnODStart->Click();
  EXPECT_TRUE(Called("StartRecording")) << "the first Start after the dialog recorded nothing";
  EXPECT_EQ(main_->CaptureState, 1);
  main_->btnODStart->Click();
}

// The size confirmed in Device Setting is in the component's device store
// as soon as OK closes the dialog, as the settings file is: a crash before
// Close no longer brings the device back at its old size.
TEST_F(CaptureControlTest, DeviceSettingOkStoresTheChosenSizeAtOnce) {
  main_->ActionOtherDeviceCapture->Execute();
  capture::TVcEngine* engine = main_->VidCap->Engine();
  const String key = engine->BoundVideoDeviceKey();
  ASSERT_FALSE(key.empty()) << "no camera bound";
  auto stored = [&] {
    rtl::TRegistry reg;
    return reg.OpenKeyReadOnly(key) && reg.ValueExists("VideoSize") ? reg.ReadInteger("VideoSize") : -1;
  };
  const int32_t before = stored();
  int32_t chosen = -1;
  const int id = forms::Application->AddIdleHandler([&](forms::TObject*, bool& done) {
    for (int i = 0; i < main_->ComponentCount(); ++i)
      if (auto* dialog = dynamic_cast<TfrmDeviceSetting*>(main_->Components(i));
          dialog && dialog->ModalResult() == forms::mrNone) {
        forms::TComboBox* sizes = dialog->cmbVideoInputSize;
        for (int32_t s = sizes->Items()->Count() - 1; s > 0 && chosen < 0; --s)
          if (s != before && sizes->Items()->Strings(s).find("320x240") != String::npos) chosen = s;
        if (chosen > 0) sizes->SetItemIndex(chosen);
        dialog->SetModalResult(forms::mrOk);
        done = false;  // the loop looks at the result before it waits again
      }
  });
  main_->ActionDeviceSettings->Execute();
  forms::Application->RemoveIdleHandler(id);
  ASSERT_GT(chosen, 0) << "the camera offers no 320x240 besides its stored size";
  EXPECT_EQ(main_->VidCap->GetVideoSize(), chosen);
  EXPECT_EQ(stored(), chosen) << "the confirmed size waits for Close to be stored";
}

TEST_F(CaptureControlTest, AMissingAlbumIsToldAndTheRecordingGoesToDefault) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  struct Case {
    forms::TAction* TfrmMain::*action;
    String TGlobalVarsFields::*album;
    String TGlobalVarsFields::*fallback;
    std::string caption;
  };
  for (const Case& c :
       {Case{&TfrmMain::ActionDVCapture, &TGlobalVarsFields::DV_Path, &TGlobalVarsFields::DVDefaultPath, "Information"},
        Case{&TfrmMain::ActionTVTunerCapture, &TGlobalVarsFields::TV_Path, &TGlobalVarsFields::TVDefaultPath,
             "Information"},
        Case{&TfrmMain::ActionOtherDeviceCapture, &TGlobalVarsFields::OD_Path, &TGlobalVarsFields::ODDefaultPath,
             "Warning"}}) {
    (main_->*c.action)->Execute();
    // A DV tape records only while it plays.
    if (c.action == &TfrmMain::ActionDVCapture) {
      ASSERT_TRUE(main_->VidCap->DVCommand(0));
    }
    g.*c.album = root_ + "/gone/";
    boxes_.shown.clear();
    main_->ToggleRecording();
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.caption;
    EXPECT_EQ(boxes_.shown[0].text, "StoragePath Not Exist.\rIt will use the default path");
    EXPECT_EQ(boxes_.shown[0].caption, c.caption);
    EXPECT_EQ(boxes_.shown[0].flags, win::MB_OK | win::MB_ICONWARNING);
    EXPECT_EQ(g.*c.album, g.*c.fallback);
    EXPECT_EQ(main_->VidCap->StoragePath(), g.*c.fallback);
    EXPECT_EQ(main_->cmbPath->ItemIndex(), 1);
    main_->ToggleRecording();
  }
}

// The recording is named from the alarm folder of the day; the user's
// snapshot prefix and album are back once it has its name, so neither the
// settings file nor the next snapshot takes the alarm's.
TEST_F(CaptureControlTest, WithMotionDetectionOnTheOtherDevicesModeRecordsIntoTheDaysAlarmFolder) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->VidCap->SetAutoFilePrefix("Snap");
  main_->cekBoxMotionDetection->SetChecked(true);
  rec_->startedAs.clear();
  main_->ToggleRecording();
  EXPECT_TRUE(g.AlarmRecording);
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  main_->ToggleRecording();
  EXPECT_FALSE(g.AlarmRecording);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  // The next start by hand without the detector is an ordinary one.
  main_->cekBoxMotionDetection->SetChecked(false);
  main_->ToggleRecording();
  main_->ToggleRecording();
  EXPECT_EQ(rec_->startedAs,
            (std::vector<std::string>{g.TodayAlarmVideoPath + " AlarmVideoFile", g.OD_Path + " File"}));
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  EXPECT_EQ(ReadCaptureSettings(*main_->VidCap).AutoFilePrefix, "Snap") << "what the settings file keeps";
}

TEST_F(CaptureControlTest, AStartedRecordingAsksForItsCompanionPicture) {
  main_->ActionOtherDeviceCapture->Execute();
  rec_->calls.clear();
  main_->VidCapRecordingStarted(nullptr, "/v/File0001.avi");
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"CaptureFrameTo 2 /v/File0001.jpg"});
  EXPECT_EQ(main_->RecordingFileName, "/v/File0001.avi");
  EXPECT_EQ(main_->btnODStart->Caption(), "Stop");
}

// The picture beside a recording whose start was reported too late to ask
// for it (the component refused) is owed: asked for once frames flow
// again, under the recording's stamped name, and the video shows with it.
// A picture that could not be written is told in the hint window, whether
// it was asked for at the start or later.
TEST_F(CaptureControlTest, APictureRefusedAtTheRecordingsStartIsTakenOnceFramesFlowAgain) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string dir = root_ + "/album/";
  main_->VidCap->SetStoragePath(dir);
  clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0));
  const std::string video = dir + "File0001-240308_140509.avi", picture = dir + "File0001-240308_140509.jpg";
  struct Case {
    const char* name;
    bool written, listed;
  } cases[] = {{"written", true, false},
               {"not written", false, false},
               // The user refreshed the column while the recording was
               // still being written under its first name.
               {"written, listed before it ended", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    main_->imvViewer->Clear();
    WriteFile(dir + "File0001.avi", "video");
    rec_->frameAnswer = false;
    main_->VidCapRecordingStarted(nullptr, dir + "File0001.avi");
    rec_->frameAnswer.reset();
    if (c.listed) main_->ScanMediaFolder(3, dir, false);
    main_->VidCapRecordingCompleted(nullptr, dir + "File0001.avi", true);
    ASSERT_TRUE(std::filesystem::exists(video));
    rec_->calls.clear();
    main_->VidCapPreviewStarted(nullptr);
    EXPECT_TRUE(Called("CaptureFrameTo 2 " + picture)) << ::testing::PrintToString(rec_->calls);
    const int32_t slots = main_->imvViewer->GetImageCount();
    // What the slot shows until the picture is there (the film strip).
    for (int32_t i = 0; i < slots; ++i) main_->imvViewer->ReleaseTIKBitmap(main_->imvViewer->GetTIKBitmap(i), false);
    const std::string hints = HintLines();
    if (c.written) WriteFile(picture, "picture");
    main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, picture, c.written);
    // Listed either way: without its picture (none can be made of this
    // video's first frame either) under the placeholder. Listed already,
    // it keeps its one slot, under its final name, which loads the
    // picture afresh.
    ASSERT_EQ(main_->imvViewer->GetImageCount(), c.listed ? slots : slots + 1);
    const int32_t last = main_->imvViewer->GetImageCount() - 1;
    EXPECT_EQ(main_->MediaFileOfSlot(last), video);
    EXPECT_EQ(main_->imvViewer->GetImageFileName(last), picture);
    EXPECT_FALSE(main_->imvViewer->HasStoredImage(last));
    const std::string told = HintLines().substr(std::min(hints.size(), HintLines().size()));
    EXPECT_EQ(told.find("No picture could be saved beside the recording as " + picture) != std::string::npos,
              !c.written)
        << told;
    // Owed once only.
    rec_->calls.clear();
    main_->VidCapPreviewStarted(nullptr);
    EXPECT_FALSE(Called("CaptureFrameTo 2 " + picture));
  }
  // Asked for at the start, then not written: told too, once the
  // recording is there.
  main_->VidCapRecordingStarted(nullptr, dir + "File0002.avi");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, dir + "File0002.jpg", false);
  WriteFile(dir + "File0002.avi", "video");
  main_->VidCapRecordingCompleted(nullptr, dir + "File0002.avi", true);
  EXPECT_NE(HintLines().find("No picture could be saved beside the recording as " + dir + "File0002.jpg"),
            std::string::npos)
      << HintLines();
}

TEST_F(CaptureControlTest, AFinishedRecordingAndItsCompanionGetTheDateTimeStamp) {
  EXPECT_EQ(StampedFileName("/a/file0001.asf", rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0)),
            "/a/file0001-240308_140509.asf");
  EXPECT_EQ(CompanionPictureOf("/a/file0001-240308_140509.asf"), "/a/file0001-240308_140509.jpg");
  main_->ActionOtherDeviceCapture->Execute();
  const std::string dir = root_ + "/album/";
  clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0));
  struct Case {
    bool success, companion;
    std::vector<std::string> after;
  };
  for (const Case& c : {Case{true, true, {"file0001-240308_140509.asf", "file0001-240308_140509.jpg"}},
                        // Without its picture the video is renamed all the same.
                        Case{true, false, {"file0001-240308_140509.asf"}},
                        // A recording that did not complete is kept stamped
                        // all the same: unstamped, the next start would take
                        // it for what a crash left.
                        Case{false, true, {"file0001-240308_140509.asf", "file0001-240308_140509.jpg"}}}) {
    std::filesystem::remove_all(dir);
    WriteFile(dir + "file0001.asf", "video");
    if (c.companion) WriteFile(dir + "file0001.jpg", "picture");
    main_->VidCapRecordingCompleted(nullptr, dir + "file0001.asf", c.success);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after) << c.success << c.companion;
  }
  // A name already taken is never overwritten.
  std::filesystem::remove_all(dir);
  WriteFile(dir + "file0001.asf", "new");
  WriteFile(dir + "file0001-240308_140509.asf", "old");
  main_->VidCapRecordingCompleted(nullptr, dir + "file0001.asf", true);
  EXPECT_EQ(apptest::ReadFile(dir + "file0001-240308_140509.asf"), "old");
  EXPECT_EQ(apptest::ReadFile(dir + "file0001.asf"), "new");
}

// A recording re-encoded after it ends is named for the moment it ended,
// not for the end of its job, which takes as long as a busy machine needs:
// Stop pressed at 14:05:09 names the file 14:05:09 however late the job
// ends. A recording the component ended by itself ends as its job starts.
TEST_F(CaptureControlTest, ARecordingReencodedAfterwardsIsStampedWithTheMomentItEnded) {
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  const std::string dir = root_ + "/album/";
  for (const bool pressed : {true, false}) {
    SCOPED_TRACE(pressed ? "Stop pressed" : "ended by the component");
    std::filesystem::remove_all(dir);
    const std::string video = dir + "File0001.avi", rec = dir + "VidCap1.rec";
    clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 0, 0));
    main_->btnODStart->Click();
    ASSERT_EQ(main_->CaptureState, 1);
    main_->VidCapRecordingStarted(nullptr, video);
    clock_.Advance(9000);
    if (pressed) main_->btnODStart->Click();
    main_->VidCapReencodingStarted(nullptr, rec, video);
    clock_.Advance(12000);
    WriteFile(video, "video");
    main_->VidCapReencodingCompleted(nullptr, rec, video, true);
    main_->VidCapRecordingCompleted(nullptr, video, true);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"File0001-240308_140509.avi"});
    if (!pressed) main_->btnODStart->Click();
    forms::Application->ProcessMessages();
    EXPECT_EQ(main_->CaptureState, 0);
  }
}

TEST_F(CaptureControlTest, ThePreviewComesBackAfterTheRecordingUnlessARencodingFollows) {
  main_->ActionOtherDeviceCapture->Execute();
  GlobalVars().AlarmRecording = true;
  struct Case {
    capture::TCompressionMode mode;
    capture::TRecordingMethod method;
    bool reencoded;  // the component ends a re-encoding before the recording
    bool restarts;
  };
  for (const Case& c : {Case{capture::cm_NoCompression, capture::rm_AVI, false, true},
                        Case{capture::cm_CompressOnTheFly, capture::rm_AVI, false, true},
                        Case{capture::cm_CompressAfterRecording, capture::rm_AVI, true, false},
                        // Nothing recorded, or the job never ran: nothing else
                        // brings the preview back.
                        Case{capture::cm_CompressAfterRecording, capture::rm_AVI, false, true},
                        // ASF is compressed while it is written: no re-encoding follows.
                        Case{capture::cm_CompressAfterRecording, capture::rm_ASF, false, true}}) {
    main_->VidCap->SetCompressionMode(c.mode);
    main_->VidCap->SetRecordingMethod(c.method);
    if (c.reencoded) {
      main_->VidCapReencodingStarted(nullptr, root_ + "/none.rec", root_ + "/none.avi");
      main_->VidCapReencodingCompleted(nullptr, root_ + "/none.rec", root_ + "/none.avi", true);
    }
    rec_->calls.clear();
    main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
    EXPECT_EQ(Called("StartPreview"), c.restarts) << c.mode << " " << c.method;
    EXPECT_TRUE(Called("RecordOnMotionOff"));
    EXPECT_FALSE(GlobalVars().AlarmRecording);
  }
  // A recording ended by leaving the mode brings no preview to the browser.
  main_->VidCap->SetCompressionMode(capture::cm_NoCompression);
  main_->ActionFileBrowse->Execute();
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
  main_->VidCapReencodingCompleted(nullptr, root_ + "/none.rec", root_ + "/none.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

TEST_F(CaptureControlTest, ReencodingShowsItsProgressAndDeletesTheCaptureFileOnlyOnSuccess) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string rec = root_ + "/VidCap1.rec";
  for (bool success : {false, true}) {
    WriteFile(rec, "capture");
    main_->VidCapReencodingStarted(nullptr, rec, root_ + "/File0001.avi");
    TfrmWaiting* window = main_->ReencodingWaitingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(main_->Enabled());
    // At the right edge of the screen, off the main window's picture: an
    // alarm recording's end must not cover the picture each time.
    const forms::TRect work = forms::Screen->WorkAreaRect(), shown = window->BoundsRect(), main = main_->BoundsRect();
    EXPECT_EQ(shown.right, work.right);
    EXPECT_TRUE(shown.left >= main.right || shown.top >= main.bottom || shown.bottom <= main.top)
        << "over the main window at " << shown.left << "," << shown.top;
    capture::TProgressInfo progress;
    progress.Percent = 42;
    main_->VidCapReencodingProgress(nullptr, progress);
    EXPECT_EQ(window->pnlWaiting()->Caption(), "42%  completed...");
    rec_->calls.clear();
    main_->VidCapReencodingCompleted(nullptr, rec, root_ + "/File0001.avi", success);
    EXPECT_EQ(std::filesystem::exists(rec), !success) << success;
    EXPECT_TRUE(Called("StartPreview"));
    EXPECT_TRUE(main_->Enabled());
    EXPECT_FALSE(window->Visible());
    EXPECT_EQ(main_->ReencodingWaitingWindow(), window) << "one window, kept";
  }
  // Disconnected meanwhile: the preview stays off.
  main_->CaptureState = 2;
  rec_->calls.clear();
  main_->VidCapReencodingCompleted(nullptr, rec, root_ + "/File0001.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

// However the re-encoding ends, its window closes and the program takes
// input again; a recording that got no frame is told as such and leaves
// neither a file nor a companion picture behind.
TEST_F(CaptureControlTest, EveryEndingOfTheReencodingClosesItsWindow) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string rec = root_ + "/File0001.rec", video = root_ + "/File0001.avi";
  struct Case {
    const char* ending;
    bool success, captureKept;
    std::string report, told;
  };
  const std::vector<Case> cases{
      {"success", true, false, "", ""},
      // The component's report names its internal capture file; the user
      // is told what happened instead.
      // Stopped before the webcam's first picture: no tape to speak of.
      {"no frames", false, false, "no frame reached the capture file " + rec,
       "Nothing was recorded: " + MSG_MAIN_STOPPEDBEFOREPICTURE() + "."},
      {"unreadable capture", false, true, "source not found or not suitable", ""},
      {"encoder failure", false, true, "video compressor X not suitable", ""},
      {"cancelled", false, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    dialogs_.shown.clear();
    WriteFile(rec, "capture");
    WriteFile(CompanionPictureOf(video), "jpeg");
    main_->VidCapRecordingStarted(nullptr, video);
    main_->VidCapReencodingStarted(nullptr, rec, video);
    TfrmWaiting* window = main_->ReencodingWaitingWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Visible());
    if (!c.report.empty()) main_->VidCapLog(nullptr, capture::e_reencoding, "ERROR", c.report);
    if (c.success) WriteFile(video, "video");
    if (!c.captureKept && !c.success) std::filesystem::remove(rec);  // the component removed the empty capture
    main_->VidCapReencodingCompleted(nullptr, rec, video, c.success);
    main_->VidCapRecordingCompleted(nullptr, c.success ? video : c.captureKept ? rec : video, c.success);
    forms::Application->ProcessMessages();
    EXPECT_FALSE(window->Visible());
    EXPECT_TRUE(main_->Enabled());
    if (!c.told.empty()) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].message, c.told);
      EXPECT_FALSE(std::filesystem::exists(CompanionPictureOf(video))) << "a picture of nothing";
    }
    if (c.captureKept) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_NE(dialogs_.shown[0].message.find("What was recorded is kept in"), std::string::npos);
    }
    for (const auto& e : std::filesystem::directory_iterator(root_))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
}

TEST_F(CaptureControlTest, SnapshotsGoThroughBurstModeFromTheButtonF2AndF3) {
  main_->ActionOtherDeviceCapture->Execute();
  auto key = [&](uint16_t vk) {
    rec_->calls.clear();
    win::SendMessage(main_->Handle(), win::WM_KEYDOWN, vk, 0);
    return rec_->calls;
  };
  const std::vector<std::string> jpeg{"BurstType 2", "BurstOn"};
  rec_->calls.clear();
  main_->btnODShotFrame->Click();
  EXPECT_EQ(rec_->calls, jpeg);
  EXPECT_EQ(key(win::VK_F2), jpeg);
  EXPECT_EQ(key(win::VK_F3), jpeg);
  GlobalVars().ShotImageType = false;
  EXPECT_EQ(key(win::VK_F3), (std::vector<std::string>{"BurstType 1", "BurstOn"}));
  // With the snapshot button disabled (stopped) F3 takes nothing.
  main_->SetCaptureButtons(2);
  EXPECT_TRUE(key(win::VK_F3).empty());
  // The rename command keeps F3 in the browser only.
  EXPECT_FALSE(main_->ActionRename->Enabled());
  main_->ActionFileBrowse->Execute();
  EXPECT_TRUE(main_->ActionRename->Enabled());
}

TEST_F(CaptureControlTest, EachTapeCommandSendsItsOwnNumber) {
  main_->ActionDVCapture->Execute();
  for (int i = 0; i < 16; ++i) {
    rec_->calls.clear();
    main_->mniDVCommands[i]->Click();
    EXPECT_EQ(rec_->calls, std::vector<std::string>{"DVCommand " + std::to_string(i)});
  }
}

// Timed snapshots switched on in the settings file run from the start, at
// the file's interval.
class AutoShotTest : public MainWindowTest {};

TEST_F(AutoShotTest, TimedSnapshotsRunFromTheStartAtTheirInterval) {
  PlugStandardSet();
  WriteFile(exe_ + "Capture.ini",
            "[Shot]\nAutoShotFrameInterval=3\nShotImageType=0\n[Capture]\nEnableAutoShotFrame=1\n");
  Start();
  EXPECT_TRUE(main_->tmrAutoShotFrame->Enabled());
  EXPECT_EQ(main_->tmrAutoShotFrame->Interval(), 3000u);
  main_->ActionOtherDeviceCapture->Execute();
  auto shots = [&] { return std::count(rec_->calls.begin(), rec_->calls.end(), std::string("CaptureFrameTo 1 ")); };
  rec_->calls.clear();
  clock_.Advance(2999);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 0);
  clock_.Advance(1);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 1);
  // Stopped, or outside the capture modes, no picture is taken.
  main_->CaptureState = 2;
  clock_.Advance(3000);
  forms::Application->ProcessMessages();
  main_->CaptureState = 0;
  main_->ActionFileBrowse->Execute();
  clock_.Advance(3000);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 1);
}

// A new interval typed in Settings while timed snapshots run takes over at
// once, by OK or by Apply: the next picture comes one new interval after
// the change, not on the old schedule and not only after a restart. An
// unchanged interval leaves the run's schedule alone.
TEST_F(AutoShotTest, ANewIntervalTakesOverFromTheChange) {
  PlugStandardSet();
  WriteFile(exe_ + "Capture.ini",
            "[Shot]\nAutoShotFrameInterval=60\nShotImageType=0\n[Capture]\nEnableAutoShotFrame=1\n");
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  auto shots = [&] { return std::count(rec_->calls.begin(), rec_->calls.end(), std::string("CaptureFrameTo 1 ")); };
  auto wait = [&](uint32_t ms) {
    clock_.Advance(ms);
    forms::Application->ProcessMessages();
  };
  // The dialog, open once the loop waits, gets `edit` done to it and closes.
  auto settings = [&](const std::function<void(TfrmSetting*)>& edit) {
    const int id = forms::Application->AddIdleHandler([&](forms::TObject*, bool& done) {
      for (int i = 0; i < main_->ComponentCount(); ++i)
        if (auto* d = dynamic_cast<TfrmSetting*>(main_->Components(i));
            d && d->Visible() && d->ModalResult() == forms::mrNone) {
          edit(d);
          if (d->ModalResult() == forms::mrNone) d->btnCancel->Click();
          done = false;  // the loop looks at the result before it waits again
        }
    });
    main_->ActionSettings->Execute();
    forms::Application->RemoveIdleHandler(id);
  };
  rec_->calls.clear();
  wait(30000);
  settings([](TfrmSetting* d) {
    d->txtAutoShotInterval->SetText("10");
    d->btnOK->Click();
  });
  EXPECT_EQ(Ini("Shot", "AutoShotFrameInterval"), "10");
  EXPECT_EQ(main_->tmrAutoShotFrame->Interval(), 10000u);
  wait(9999);
  EXPECT_EQ(shots(), 0) << "the old schedule or the old interval still ran";
  wait(1);
  EXPECT_EQ(shots(), 1) << "no picture one new interval after OK";
  wait(10000);
  EXPECT_EQ(shots(), 2);
  // Apply, then Cancel: the applied interval holds from the Apply.
  wait(4000);
  settings([](TfrmSetting* d) {
    d->pageSetting->SetActivePage(d->tabShotFrame);  // Apply writes the page shown
    d->txtAutoShotInterval->SetText("5");
    d->btnApply->Click();
  });
  wait(4999);
  EXPECT_EQ(shots(), 2);
  wait(1);
  EXPECT_EQ(shots(), 3) << "no picture one applied interval after Apply";
  // OK with the interval as it was: the next picture keeps its time.
  wait(3000);
  settings([](TfrmSetting* d) {
    d->txtPrefix->SetText("cam");
    d->btnOK->Click();
  });
  wait(2000);
  EXPECT_EQ(shots(), 4) << "an unchanged interval put the next picture back";
}

// Timed snapshots in DV after a start with the camcorder's tape stopped:
// no picture comes, so no snapshot is asked for, and the user hears the
// advice the Snapshot button gives, once in the run, not at every tick.
// Once the tape plays the ticks take pictures again; a new run (the
// settings confirmed) may tell a stopped tape once more.
TEST_F(AutoShotTest, TimedSnapshotsWithTheTapeStoppedTellItOncePerRun) {
  PlugStandardSet();
  WriteFile(exe_ + "Capture.ini",
            "[Shot]\nAutoShotFrameInterval=3\nShotImageType=0\n[Capture]\nEnableAutoShotFrame=1\n");
  Start();
  main_->ActionDVCapture->Execute();
  ASSERT_EQ(main_->VidCap->DVTransportMode(), mg::ED_MODE_STOP) << "the simulated tape starts stopped";
  auto shots = [&] { return std::count(rec_->calls.begin(), rec_->calls.end(), std::string("CaptureFrameTo 1 ")); };
  auto tick = [&] {
    clock_.Advance(3000);
    forms::Application->ProcessMessages();
  };
  auto told = [&] {
    return std::count_if(dialogs_.shown.begin(), dialogs_.shown.end(),
                         [](const DialogRecorder::Shown& s) { return s.message == MSG_MAIN_TAPESTOPPEDSNAPSHOT(); });
  };
  dialogs_.shown.clear();
  rec_->calls.clear();
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(shots(), 0) << "a snapshot left waiting for the tape";
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(dialogs_.shown.size(), 1u) << "another message than the tape's";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  tick();
  EXPECT_EQ(shots(), 1);
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  tick();
  tick();
  EXPECT_EQ(shots(), 1);
  EXPECT_EQ(told(), 1) << "told again in the same run";
  main_->UpdateAutoShotTimer();
  tick();
  tick();
  EXPECT_EQ(told(), 2) << "a new run tells the stopped tape";
  EXPECT_EQ(shots(), 1);
}

}  // namespace
