// The capture settings dialog on its own over a capture control, and as
// the capture modes' buttons open it in the running main window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "app/FormCaptureSetting.h"
#include "app/FormSetting.h"
#include "app/MainUnit.h"
#include "app/tests/CaptionRoom.h"
#include "app/Program.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/win/Api.h"
#include "platform/win/Input.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

using namespace app;
using namespace state;
using namespace forms;

namespace {

// Runs the dialog without the main program: `host` owns both the capture control and the dialog,
// and `g` is a settings record of the fixture's own, not the program's global one.
class CaptureSettingDialogTest : public apptest::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    win::ResetInputState();
    // The lists are made before the capture control and freed in TearDown only after the forms,
    // and the control with them, are gone.
    capture::CreateDeviceLists();
    // The last browsed path outlives a dialog, so it is cleared to keep one case from setting the
    // start folder of the next.
    controls::SetLastBrowsedPath(u"");
    host = new TForm(Application);
    vc = new capture::TVidCap(host);
    vc->SetParent(host);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
    capture::FreeDeviceLists();
    win::ResetInputState();
    Application->ProcessMessages();
    AppTest::TearDown();
  }
  // Loads the dialog without showing it, so a case can set the controls and call handlers
  // directly. The host owns the result: a case may delete it to stand for closing, and whatever is
  // left goes with the host in TearDown. After a delete, `dialog` dangles until the next Open.
  TfrmCaptureSetting* Open() {
    dialog = new TfrmCaptureSetting(host, vc, g);
    dialog->LoadFromSettings();
    return dialog;
  }
  // Runs `script` once the folder browser is up and active.
  void OnBrowserUp(std::function<void(win::HWND)> script) {
    // Works in two stages. The browser's first OnChange is the earliest point at which its window
    // can be found, so the title is noted there and OnActivate is hooked; the script then runs on
    // activation. Call this before each browse, since the script is used up and the counter has to
    // start at 0 again.
    script_ = std::move(script);
    changes_ = 0;
    controls::TShBrowseForFolder* picker = dialog->dlgFolderBrowse;
    picker->OnChange = [this, picker](TObject*) {
      // Selecting a folder in the script can raise OnChange again; only the first one may hook the
      // form and note the title.
      if (++changes_ > 1) return;
      auto* form = dynamic_cast<TCustomForm*>(FindControl(picker->DialogWindow()));
      // Inside the handler this leaves only the handler, not the test: the script then never runs.
      ASSERT_NE(form, nullptr);
      titles.push_back(rtl::WideToUtf8(picker->Title()));
      form->OnActivate = [this, picker](TObject*) {
        // The script is taken out of the member before it runs, so a second activation, even one
        // during the script, finds nothing to run.
        if (script_) std::exchange(script_, nullptr)(picker->DialogWindow());
      };
    };
  }
  static void Select(win::HWND browser, const std::string& path) {
    const rtl::WideString w = rtl::Utf8ToWide(path);
    // With 1 as its second argument the message takes a path string rather than an item list.
    // SendMessage returns only once it is handled, so `w` lives long enough.
    win::SendMessageW(browser, win::BFFM_SETSELECTIONW, 1, reinterpret_cast<win::LPARAM>(w.c_str()));
  }
  // Only queues the click. The browser's own modal loop handles it after the script has returned.
  static void ClickOk(win::HWND browser) {
    TWinControl* ok = FindControl(win::GetDlgItem(browser, shell::kBrowseOkId));
    const win::POINT p = ok->ClientToScreen(Point(10, 10));
    win::InjectClick(p.x, p.y);
  }

  rtl::ScopedVirtualClock clock;
  formstest::RecordingPresenter boxes;
  // Declared after `boxes`, which it points to, so it is destroyed first.
  ScopedMessageBoxPresenter boxPresenter{&boxes};
  TForm* host = nullptr;
  capture::TVidCap* vc = nullptr;
  TfrmCaptureSetting* dialog = nullptr;
  TGlobalVars g;
  std::function<void(win::HWND)> script_;
  int changes_ = 0;
  std::vector<std::string> titles;
};

// Two values reach the control on opening, whatever closes the dialog;
// everything else waits for OK.
TEST_F(CaptureSettingDialogTest, OpeningMutesRenderingAndSetsTheOverlayOnly) {
  // The record and the control start out with opposite overlay values, and muting starts off, so
  // both changes have to come from opening the dialog.
  g.EnableOverlay = true;
  g.EnableAutoShotFrame = false;
  g.StoragePath = "/srv/media/VorixVideoCapture/";
  vc->SetTextOverlay_Enabled(false);
  vc->SetMuteAudioRendering(false);
  vc->SetAudioRecording(true);
  vc->SetAudioDeviceRendering(true);
  vc->SetRecordingInNativeFormat(false);
  Open();
  EXPECT_TRUE(vc->TextOverlay_Enabled());
  EXPECT_TRUE(vc->MuteAudioRendering());
  EXPECT_TRUE(dialog->chkEnableOverlay->Checked());
  EXPECT_FALSE(dialog->chkEnableAutoShot->Checked());
  EXPECT_TRUE(dialog->chkEnableAudioRecording->Checked());
  EXPECT_TRUE(dialog->chkEnableAudioRendering->Checked());
  EXPECT_FALSE(dialog->chkNativeFormat->Checked());
  EXPECT_EQ(dialog->txtStoragePath->Text(), g.StoragePath);
  EXPECT_TRUE(dialog->txtStoragePath->ReadOnly());

  // Changed and cancelled.
  dialog->chkEnableAudioRecording->SetChecked(false);
  dialog->chkEnableOverlay->SetChecked(false);
  dialog->chkEnableAutoShot->SetChecked(true);
  dialog->btnVolumeResetClick(dialog->btnVolumeReset);
  // Deleting without SaveToSettings is what Cancel amounts to. The overlay stays on because
  // opening set it from the record; the unticked box never reached the control.
  delete dialog;
  EXPECT_TRUE(vc->AudioRecording());
  EXPECT_TRUE(vc->TextOverlay_Enabled());
  EXPECT_TRUE(g.EnableOverlay);
  EXPECT_FALSE(g.EnableAutoShotFrame);
}

// In the DV mode, where the native-format group shows too, every English
// caption shows whole.
TEST_F(CaptureSettingDialogTest, EveryEnglishCaptionShowsWhole) {
  // Set before Open, because the group's visibility is already settled when Open returns.
  g.Mode = mmDV;
  Open();
  for (const std::string& cut : apptest::CutCaptions(dialog)) ADD_FAILURE() << cut;
}

TEST_F(CaptureSettingDialogTest, OkWritesEverySwitchAndBothSliders) {
  struct Case {
    bool autoShot, overlay, recording, rendering, native;
    int32_t level, balance;
  };
  // The first two rows are opposites, so each switch is saved both on and off, and their sliders
  // stand at the two ends of the range. The third has values in between.
  const Case cases[] = {
      {true, false, false, true, true, 0, -32768},
      {false, true, true, false, false, 65535, 32767},
      {true, true, false, false, true, 12000, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The record starts as the opposite of the case, so a save that skipped one of these fields
    // would show.
    g.EnableAutoShotFrame = !c.autoShot;
    g.EnableOverlay = !c.overlay;
    vc->SetMuteAudioRendering(false);
    Open();
    dialog->chkEnableAutoShot->SetChecked(c.autoShot);
    dialog->chkEnableOverlay->SetChecked(c.overlay);
    dialog->chkEnableAudioRecording->SetChecked(c.recording);
    dialog->chkEnableAudioRendering->SetChecked(c.rendering);
    dialog->chkNativeFormat->SetChecked(c.native);
    dialog->trkVolume->SetValue(c.level);
    dialog->trkBalance->SetValue(c.balance);
    // Opening has muted the control again since the first reset, so it is unmuted once more here.
    // Only then does the check below prove that saving mutes on its own account.
    vc->SetMuteAudioRendering(false);
    dialog->SaveToSettings();
    EXPECT_EQ(g.EnableAutoShotFrame, c.autoShot);
    EXPECT_EQ(g.EnableOverlay, c.overlay);
    EXPECT_EQ(vc->TextOverlay_Enabled(), c.overlay);
    EXPECT_EQ(vc->AudioRecording(), c.recording);
    EXPECT_EQ(vc->AudioDeviceRendering(), c.rendering);
    // Muted whatever the rendering box says: the first row turns device rendering on and still
    // expects this.
    EXPECT_TRUE(vc->MuteAudioRendering());
    EXPECT_EQ(vc->RecordingInNativeFormat(), c.native);
    EXPECT_EQ(vc->GetAudioInputLevel(), c.level);
    EXPECT_EQ(vc->GetAudioInputBalance(), c.balance);
    // Opened again, the dialog shows what it wrote.
    delete dialog;
    // The control and the record outlive the deleted dialog, so the values shown now come from
    // them and not from leftover widgets.
    Open();
    EXPECT_EQ(dialog->trkVolume->Value(), c.level);
    EXPECT_EQ(dialog->trkBalance->Value(), c.balance);
    EXPECT_EQ(dialog->chkEnableAudioRecording->Checked(), c.recording);
    delete dialog;
  }
  // The box is made to differ from the control; had page 1 saved anything, the two would agree
  // again.
  Open();
  dialog->chkEnableAudioRecording->SetChecked(!vc->AudioRecording());
  dialog->SavePage(1);
  EXPECT_NE(dialog->chkEnableAudioRecording->Checked(), vc->AudioRecording()) << "there is only page 0";
}

TEST_F(CaptureSettingDialogTest, ResetsAndPercentageLabels) {
  Open();
  EXPECT_EQ(dialog->trkVolume->MinValue(), 0);
  EXPECT_EQ(dialog->trkVolume->MaxValue(), 65535);
  EXPECT_EQ(dialog->trkVolume->Increment(), 400);
  EXPECT_EQ(dialog->trkBalance->MinValue(), -32768);
  EXPECT_EQ(dialog->trkBalance->MaxValue(), 32767);
  EXPECT_EQ(dialog->trkBalance->Increment(), 800);
  struct Case {
    controls::TVxSlider* slider;
    TLabel* label;
    int32_t value;
    const char* text;
  };
  // Percentages are cut toward zero, not rounded. Volume 32767 of 65535 is 49.999 and shows 49%,
  // while 65535 shows 100%. Balance -656 is just past -1 and shows -1%, and its ends show -50% and
  // 49% because 0 is the middle.
  const Case cases[] = {
      {dialog->trkVolume, dialog->lblVolume, 0, "0%"},        {dialog->trkVolume, dialog->lblVolume, 65535, "100%"},
      {dialog->trkVolume, dialog->lblVolume, 32767, "49%"},   {dialog->trkBalance, dialog->lblBalance, -32768, "-50%"},
      {dialog->trkBalance, dialog->lblBalance, 32767, "49%"}, {dialog->trkBalance, dialog->lblBalance, -656, "-1%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Setting the value in code has to refresh label and hint just as dragging would; nothing else
    // is called in between.
    c.slider->SetValue(c.value);
    EXPECT_EQ(c.label->Caption(), c.text);
    EXPECT_EQ(c.slider->Hint(), c.text);
  }
  dialog->btnVolumeResetClick(dialog->btnVolumeReset);
  // 32768 is the first step above the half of 65535, so the cut percentage reads 50% where 32767
  // still reads 49%.
  EXPECT_EQ(dialog->trkVolume->Value(), 32768);
  EXPECT_EQ(dialog->lblVolume->Caption(), "50%");
  dialog->btnBalanceResetClick(dialog->btnBalanceReset);
  EXPECT_EQ(dialog->trkBalance->Value(), 0);
  EXPECT_EQ(dialog->lblBalance->Caption(), "0%");
  EXPECT_EQ(dialog->btnVolumeReset->Caption(), IDS_CAPTURESETTING_BUTTON_VOLUMERESET());
  EXPECT_EQ(dialog->Caption(), IDS_CAPTURESETTING_TITLE());
}

// Hidden outside the DV mode, the native-format switch is still loaded
// and written back.
TEST_F(CaptureSettingDialogTest, NativeFormatShowsInDvOnlyYetIsAlwaysSaved) {
  const std::pair<TMainMode, bool> cases[] = {{mmDV, true}, {mmTV, false}, {mmOD, false}};
  for (const auto& [mode, shown] : cases) {
    SCOPED_TRACE(static_cast<int>(mode));
    g.Mode = mode;
    vc->SetRecordingInNativeFormat(true);
    Open();
    EXPECT_EQ(dialog->GroupBoxNativeFormat->Visible(), shown);
    EXPECT_TRUE(dialog->chkNativeFormat->Checked());
    // Switched off behind the dialog's back. The box still holds the loaded true, so finding true
    // again after the save shows it was written even while the group is hidden.
    vc->SetRecordingInNativeFormat(false);
    dialog->SaveToSettings();
    EXPECT_TRUE(vc->RecordingInNativeFormat()) << "the loaded state goes back";
    delete dialog;
  }
}

TEST_F(CaptureSettingDialogTest, BrowseAppendsTheDelimiterEvenAfterOne) {
  const std::string media = root_ + "/media";
  std::filesystem::create_directories(media + "/clips");
  g.StoragePath = "/old/VorixVideoCapture/";
  Open();
  host->Show();
  struct Case {
    const char* name;
    std::string choose;  // empty: cancel
    std::string field;
  };
  // The rows share one dialog and build on each other: the cancelled row expects the path the
  // first row left in the field. The root gains a second slash because the delimiter is added
  // without looking at the end of the path.
  const Case cases[] = {
      {"a folder", media + "/clips", media + "/clips/"},
      {"cancelled", "", media + "/clips/"},
      {"the root", "/", "//"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing the row by reference is fine here, because the script runs inside btnBrowseClick
    // below, before the loop moves on.
    OnBrowserUp([&](win::HWND browser) {
      if (c.choose.empty()) {
        // The selection is moved first, so the cancelled row proves that a folder merely selected
        // does not reach the field.
        Select(browser, media);
        win::InjectKeyPress(win::VK_ESCAPE);
        return;
      }
      Select(browser, c.choose);
      ClickOk(browser);
    });
    // Returns only when the script has closed the browser.
    dialog->btnBrowseClick(dialog->btnBrowse);
    EXPECT_EQ(dialog->txtStoragePath->Text(), c.field);
  }
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles[0], IDS_CAPTURESETTING_BROWSEDIALOG_TITLE());
  EXPECT_EQ(g.StoragePath, "/old/VorixVideoCapture/") << "the record waits for the opener";
}

// The picker names a network server or share not mounted here by its
// network name: as the storage root it became a folder of that name below
// the working folder, where every recording then went.
TEST_F(CaptureSettingDialogTest, ANetworkPlaceWithoutAPathIsToldAndLeavesTheField) {
  g.StoragePath = "/old/VorixVideoCapture/";
  Open();
  // Three shapes of place without a path: a folder on a share, a server alone, and a bare name
  // with no leading slash.
  for (const char* name : {"\\\\127.0.0.1:445\\public\\Videos", "\\\\127.0.0.1:445", "Network"}) {
    SCOPED_TRACE(name);
    // Emptied on each round so that the count of 1 below covers this name only.
    boxes.boxes.clear();
    dialog->UseChosenFolder(name);
    EXPECT_EQ(dialog->txtStoragePath->Text(), "/old/VorixVideoCapture/");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, MSG_APPLICATION_WARNING());
    EXPECT_EQ(boxes.boxes[0].text, FormatLanguageText(MSG_APPLICATION_NOTAFILESYSTEMFOLDER(), {String(name)}));
  }
  boxes.boxes.clear();
  // A path that starts at the root is taken without a message and gets its delimiter, though this
  // case never creates the folder.
  dialog->UseChosenFolder(root_ + "/mounted");
  EXPECT_EQ(dialog->txtStoragePath->Text(), root_ + "/mounted/");
  EXPECT_TRUE(boxes.boxes.empty());
}

// Answers every message dialog with OK and keeps its caption.
class DialogAnswer : public TDialogPresenter {
public:
  // Returns at once without showing the dialog, so nothing blocks a case. The note reads "caption:
  // message" when the dialog has a component named "Message", otherwise just the caption.
  int ShowDialog(TCustomForm* dialog) override {
    captions.push_back(dialog->Caption());
    for (int i = 0; i < dialog->ComponentCount(); ++i)
      if (dialog->Components(i)->Name() == "Message")
        captions.back() += ": " + static_cast<TControl*>(dialog->Components(i))->Caption();
    return mrOk;
  }
  std::vector<std::string> captions;
};

// The capture-settings button of each mode in the running program.
class CaptureSettingFromMainWindowTest : public apptest::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    win::ResetInputState();
    mg::ff::RegisterFfmpegFilters();
    sim_ = mg::sim::SimDeviceProvider::Instance();
    sim_->Reset();
    // The simulated devices have to be registered before StartProgram, so that they are there when
    // the program first looks for devices.
    mg::SystemDeviceEnum::AddProvider(sim_);
    main_ = StartProgram(exe_, false);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    // The program ends first, while the simulated devices and the sync manager it may still use
    // are in place; those go afterwards.
    EndProgram();
    capture::FreeSyncManager();
    win::MSG msg;
    // A quit message left over from closing the program would end the first message loop of the
    // next case, so the queue is cleared of them.
    while (win::PeekMessageA(&msg, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    RestoreEnglishTexts();
    capture::SetDiscoveryHooks({});
    capture::SetDeviceListHooks({});
    mg::SystemDeviceEnum::RemoveProvider(sim_);
    sim_->Clear();
    win::ResetInputState();
    AppTest::TearDown();
  }
  // The Volume slider's position and its label in the other devices'
  // Capture Setting, left with Escape.
  std::pair<int32_t, String> VolumeShown() {
    // -1 lies below the slider's minimum of 0, so a dialog that never showed cannot pass for a
    // real level.
    std::pair<int32_t, String> out{-1, String()};
    RunDialog(
        main_->btnODCaptureSetting,
        [&](TfrmCaptureSetting* d) {
          out = {d->trkVolume->Value(), d->lblVolume->Caption()};
        },
        win::VK_ESCAPE);
    return out;
  }
  // Clicks `button` and, once the dialog shows, runs `edit` on it and
  // presses `key`.
  void RunDialog(controls::TPbButton* button, std::function<void(TfrmCaptureSetting*)> edit, win::UINT key) {
    int step = 0;
    Application->OnIdle = [&](TObject*, bool& done) {
      done = false;
      TfrmCaptureSetting* shown = nullptr;
      for (int i = 0; i < Screen->FormCount(); ++i)
        if (auto* f = dynamic_cast<TfrmCaptureSetting*>(Screen->Forms(i)); f && f->Visible()) shown = f;
      if (!shown) return;
      // Idle calls go on until the key has closed the dialog; the counter makes edit and key
      // happen once.
      if (step++ == 0) {
        edit(shown);
        win::InjectKeyPress(key);
      }
    };
    button->OnClick(button);
    // The handler refers to locals of this function and must not outlive it.
    Application->OnIdle = nullptr;
    EXPECT_EQ(step > 0, true) << "the dialog did not show";
  }

  rtl::ScopedVirtualClock clock_;
  formstest::RecordingPresenter boxes_;
  ScopedMessageBoxPresenter boxPresenter_{&boxes_};
  DialogAnswer dialogs_;
  ScopedDialogPresenter dialogPresenter_{&dialogs_};
  std::shared_ptr<mg::sim::SimDeviceProvider> sim_;
  TfrmMain* main_ = nullptr;
};

TEST_F(CaptureSettingFromMainWindowTest, OkMovesTheStorageRootAndTheTimerFollows) {
  TGlobalVars& g = GlobalVars();
  main_->ActionOtherDeviceCapture->Execute();
  const std::string base = root_ + "/elsewhere/";
  // An album made in advance under the new root. Finding it in the path list later shows that the
  // list was read again from there.
  std::filesystem::create_directories(base + "VorixVideoCapture/OtherDevices/Trip");
  RunDialog(
      main_->btnODCaptureSetting,
      [&](TfrmCaptureSetting* d) {
        // The field gets only the base folder. The opener adds the program's own folder, so
        // ".../elsewhere/" becomes ".../elsewhere/VorixVideoCapture/".
        d->txtStoragePath->SetText(base);
        d->chkEnableAutoShot->SetChecked(true);
      },
      win::VK_RETURN);
  const std::string newRoot = base + "VorixVideoCapture/";
  EXPECT_EQ(g.StoragePath, newRoot);
  EXPECT_EQ(g.OD_Path, newRoot + "OtherDevices/Default/");
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(main_->cmbPath->Items()->Count(), 3) << "All, Default and the album found there";
  EXPECT_TRUE(g.EnableAutoShotFrame);
  EXPECT_TRUE(main_->tmrAutoShotFrame->Enabled());
  // The streamed front() is evaluated only when the check fails, and then the list is not empty.
  EXPECT_TRUE(dialogs_.captions.empty()) << dialogs_.captions.front();
  EXPECT_TRUE(boxes_.boxes.empty());

  // Cancel changes neither, but the timer is brought back to the switch.
  main_->tmrAutoShotFrame->SetEnabled(false);
  RunDialog(
      main_->btnODCaptureSetting,
      [&](TfrmCaptureSetting* d) {
        d->txtStoragePath->SetText(root_ + "/third/");
        d->chkEnableAutoShot->SetChecked(false);
      },
      win::VK_ESCAPE);
  EXPECT_EQ(g.StoragePath, newRoot);
  EXPECT_TRUE(g.EnableAutoShotFrame);
  EXPECT_TRUE(main_->tmrAutoShotFrame->Enabled());
}

TEST_F(CaptureSettingFromMainWindowTest, EachModesButtonOpensItWithItsNativeFormatRule) {
  struct Case {
    TAction* mode;
    controls::TPbButton* button;
    bool native;
  };
  const Case cases[] = {
      {main_->ActionDVCapture, main_->btnDVCaptureSetting, true},
      {main_->ActionTVTunerCapture, main_->btnTVCaptureSetting, false},
      {main_->ActionOtherDeviceCapture, main_->btnODCaptureSetting, false},
  };
  const std::string before = GlobalVars().StoragePath;
  for (const Case& c : cases) {
    c.mode->Execute();
    // Starts as the wrong answer, so a dialog that never showed fails the check below.
    bool native = !c.native;
    RunDialog(
        c.button, [&](TfrmCaptureSetting* d) { native = d->GroupBoxNativeFormat->Visible(); }, win::VK_RETURN);
    // Read while the dialog was up; by now it has closed.
    EXPECT_EQ(native, c.native);
    EXPECT_EQ(GlobalVars().StoragePath, before) << "OK without browsing keeps the root";
  }
}

// Where a dialog of the main window first shows: `open` shows it
// modally, and Escape closes it once it stands.
template <class Dialog>
TRect PlacedOnOpening(const std::function<void()>& open) {
  TRect placed{};
  bool shown = false;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    // `shown` ends the search at the first match and keeps later idle calls from sending a second
    // Escape to whatever is active then.
    for (int i = 0; i < Screen->FormCount() && !shown; ++i)
      if (auto* f = dynamic_cast<Dialog*>(Screen->Forms(i)); f && f->Visible()) {
        shown = true;
        placed = f->BoundsRect();
        win::InjectKeyPress(win::VK_ESCAPE);
      }
  };
  open();
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shown) << "the dialog did not show";
  return placed;
}

// Capture Setting opens over the main window, centred on it as Settings
// is, wherever the main window stands.
TEST_F(CaptureSettingFromMainWindowTest, OpensCentredOnTheMainWindowAsSettingsDoes) {
  main_->ActionOtherDeviceCapture->Execute();
  main_->Show();
  // Moved off its starting place, so a dialog centred on the screen or on the old position would
  // miss. The owner's bounds are read only after the move.
  main_->SetBounds(main_->Left() + 37, main_->Top() + 23, main_->Width(), main_->Height());
  const TRect owner = main_->BoundsRect();
  const auto centre = [](const TRect& r) { return Point((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  const TRect settings = PlacedOnOpening<TfrmSetting>([&] { main_->ActionSettings->Execute(); });
  const TRect capture =
      PlacedOnOpening<TfrmCaptureSetting>([&] { main_->btnODCaptureSetting->OnClick(main_->btnODCaptureSetting); });
  for (const TRect& placed : {settings, capture}) {
    // One pixel of slack for halves that are cut off: a dialog 501 wide over an owner from 0 to
    // 800 starts at 149 and ends at 650, so its centre comes out as 399 against 400.
    EXPECT_NEAR(centre(placed).x, centre(owner).x, 1);
    EXPECT_NEAR(centre(placed).y, centre(owner).y, 1);
  }
}

// A first start has no settings file and writes one from the defaults: the
// level the component then holds for the mode's sound device, the one the
// volume slider shows, is the one the file holds, so the next start shows
// the same.
TEST_F(CaptureSettingFromMainWindowTest, AFirstStartShowsTheVolumeItsSettingsFileHolds) {
  // SetUp has already started the program, so the file exists here and is read before any mode is
  // chosen.
  const rtl::TMemIniFile written(state::SettingsFileName());
  // The fallback of -1 is no possible level, so a missing key fails the next check.
  const int32_t inFile = written.ReadInteger("Capture", "AudioInputLevel", -1);
  EXPECT_EQ(inFile, 32768);
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(main_->VidCap->GetAudioInputLevel(), inFile);
  const auto [shown, label] = VolumeShown();
  EXPECT_EQ(shown, inFile);
  EXPECT_EQ(label, "50%");
}

// The settings file holds one level; the component keeps its own per sound
// device, at its louder default for one it never held. Every start, not
// only the first, gives each device the file's level: every mode holds it,
// Capture Setting shows it, and Close writes it back unchanged.
TEST_F(CaptureSettingFromMainWindowTest, EveryStartShowsAndKeepsTheVolumeItsSettingsFileHolds) {
  // The program from SetUp has to be gone before the file is replaced, or its own saving could
  // overwrite it. `main_` is invalid from here until the second start.
  EndProgram();
  capture::FreeSyncManager();
  // 13107 is exactly a fifth of 65535, so the label has to read 20%. It also differs from the
  // default of 32768, so a level that was not taken from the file shows up.
  apptest::WriteFile(state::SettingsFileName(), "[Device]\nAudioLevel=13107\n[Capture]\nAudioInputLevel=13107\n");
  main_ = StartProgram(exe_, false);
  for (TAction* mode : {main_->ActionDVCapture, main_->ActionTVTunerCapture, main_->ActionOtherDeviceCapture}) {
    mode->Execute();
    EXPECT_EQ(main_->VidCap->GetAudioInputLevel(), 13107)
        << mode->Name() << " on " << main_->VidCap->GetAudioDeviceName();
  }
  // Read in the other devices' mode, the last one the loop chose.
  const auto [shown, label] = VolumeShown();
  EXPECT_EQ(shown, 13107);
  EXPECT_EQ(label, "20%");
  // Closing writes the settings, so the file is opened only after this.
  main_->ActionClose->Execute();
  const rtl::TMemIniFile written(state::SettingsFileName());
  // Compared as text with an empty fallback, so a missing key or a differently written number
  // fails.
  EXPECT_EQ(written.ReadString("Device", "AudioLevel", ""), "13107");
  EXPECT_EQ(written.ReadString("Capture", "AudioInputLevel", ""), "13107");
}

}  // namespace
