// The main window's small commands: the navigation and help menus, help,
// online page, support mail, About, minimize, full screen, dragging the
// borderless window, and the openers of the settings dialogs.

#include "app/MainUnit.h"
#include "alarms/MotionAlarm.h"
#include "app/FormCaptureSetting.h"
#include "app/FormDeviceSetting.h"
#include "app/FormSetting.h"
#include "app/frmAbout.h"
#include "capture/VcFormatHelpers.h"
#include "platform/rtl/Files.h"
#include "platform/win/Input.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Messages.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

void TfrmMain::ActionNavigateExecute(TObject*) {
  win::POINT p{};
  win::GetCursorPos(&p);
  PopupMenuNavigate->Popup(p.x, p.y);
}

// The help book; where no compiled help file is installed, its pages.
void TfrmMain::ActionHelpExecute(TObject*) {
  const String book = ShareFolder() + "help/Help.chm";
  ShellOpen(rtl::FileExists(book) ? book : ShareFolder() + "help/index.html");
}

void TfrmMain::btnHelpClick(TObject*) {
  const TPoint p = btnHelp->ClientToScreen(TPoint{0, btnHelp->Height() + 1});
  mnuHelp->Popup(p.x, p.y);
}

void TfrmMain::mniOnlineResourcesClick(TObject*) { ShellOpen(ONLINE_RESOURCES_URL); }

void TfrmMain::mniContactTechnicalSupportClick(TObject*) { ShellOpen(String("mailto:") + SUPPORT_EMAIL); }

void TfrmMain::ActionEmailExecute(TObject*) { ShellOpen(String("mailto:") + SUPPORT_EMAIL); }

void TfrmMain::mniAboutClick(TObject*) {
  std::unique_ptr<TAboutForm> about(new TAboutForm(this));
  about->ShowModal();
}

void TfrmMain::btnMinClick(TObject*) { Application->Minimize(); }

void TfrmMain::ActionFullScreenExecute(TObject*) { ToggleFullScreen(); }

void TfrmMain::VidCapDblClick(TObject*) { ToggleFullScreen(); }

// The component keeps the full-screen option for the next video it shows:
// asked for with no video on the screen (the media browser with nothing
// playing, the empty panel) it would black out the whole screen when a
// mode opened later. Leaving full screen is always taken.
void TfrmMain::ToggleFullScreen() {
  const bool on = !VidCap->Display_FullScreen();
  if (on && !VidCap->Engine()->GraphActive()) return;
  capture_->SetDisplay_FullScreen(on);
}

// A new dialog for each use. What it writes at once stays whatever button
// closes it; OK writes the pages the user changed. OK and Apply write the
// settings file too. The dialog lets OK through only with values it can
// write; should a page fail all the same, the user is told, and what was
// written before it is saved. Nothing it raises may end the command's caller.
void TfrmMain::ActionSettingsExecute(TObject*) {
  try {
    std::unique_ptr<TfrmSetting> dialog(new TfrmSetting(this, VidCap, GlobalVars()));
    dialog->LoadFromSettings();
    dialog->OnApplied = [this](TObject*) {
      OverlayFollowsMode(GlobalVars().Mode);
      FollowAutoShotInterval();
      SaveConfirmedSettings();
      if (motionAlarm_) motionAlarm_->SettingsConfirmed();
    };
    if (dialog->ShowModal() == mrOk) {
      try {
        dialog->ApplyAll();
      } catch (const std::exception& e) {
        Warn(e.what());
      }
      OverlayFollowsMode(GlobalVars().Mode);
      FollowAutoShotInterval();
      SaveConfirmedSettings();
      // A recording method changed here may be what refused the alarm's
      // recording: the next motion records without waiting out the pause.
      if (motionAlarm_) motionAlarm_->SettingsConfirmed();
    }
  } catch (...) {
  }
}

namespace {

// Line `index` of a list the component gives as text, one entry a line.
String ListLine(const String& list, int32_t index) {
  size_t from = 0;
  for (int32_t i = 0; i < index; ++i) {
    const size_t next = list.find('\n', from);
    if (next == String::npos) return {};
    from = next + 1;
  }
  String line = list.substr(from, list.find('\n', from) - from);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

String SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The line of the size list the control has chosen; "" for the Default
// entry, which follows the device.
String ChosenVideoSize(capture::TVidCap* vidCap) {
  const int32_t chosen = vidCap->GetVideoSize();
  return chosen > 0 ? ListLine(vidCap->GetVideoSizes(), chosen) : String();
}

}  // namespace

// The devices chosen in the dialog are in the component already; OK
// writes the rest, with the capture stopped while the graph's settings
// change, and the preview comes back with them.
void TfrmMain::ActionDeviceSettingsExecute(TObject*) {
  try {
    std::unique_ptr<TfrmDeviceSetting> dialog(new TfrmDeviceSetting(this, VidCap, GlobalVars()));
    dialog->LoadFromSettings();
    if (dialog->ShowModal() == mrOk) {
      // A recording running now ends here, as a mode change ends it: the
      // window, the free-space watch and the alarm no longer count on it,
      // so the next Start (or motion) records again.
      StopForModeChange();
      dialog->SaveToSettings();
      SaveConfirmedSettings();
      SaveConfirmedDeviceSettings();
      const String chosen = ChosenVideoSize(VidCap);
      if (capture_->StartPreview()) TellVideoSizeNotTaken(chosen);
      if (motionAlarm_) motionAlarm_->SettingsConfirmed();
    } else if (dialog->ScanTuned()) {
      StopForModeChange();
      dialog->RestoreTuning();
      capture_->StartPreview();
    }
  } catch (...) {
  }
}

// A device refuses a size it cannot give (a TV card asked for more lines
// than its standard has, a size the driver does not scale to) and keeps
// the one it had: the pictures, snapshots and recordings then differ from
// what was chosen in the dialog, so the user is told which size they get,
// and the standard that stands in the way where there is one. The dialog
// shows the size in use from then on.
void TfrmMain::TellVideoSizeNotTaken(const String& Chosen) {
  int32_t width = 0, height = 0;
  if (!capture::ParseSizeText(Chosen, width, height)) return;
  const int32_t gotWidth = capture_->GetVideoWidth(), gotHeight = capture_->GetVideoHeight();
  if (gotWidth <= 0 || gotHeight <= 0 || (gotWidth == width && gotHeight == height)) return;
  const String standard = VidCap->IsAnalogVideoDecoderAvailable()
                              ? ListLine(VidCap->GetAnalogVideoStandards(), VidCap->GetAnalogVideoStandard())
                              : String();
  Warn(standard.empty() ? FormatLanguageText(MSG_DEVICESETTING_SIZENOTTAKEN(),
                                             {SizeText(width, height), SizeText(gotWidth, gotHeight)})
                        : FormatLanguageText(MSG_DEVICESETTING_SIZENOTSTANDARD(),
                                             {SizeText(width, height), standard, SizeText(gotWidth, gotHeight)}));
}

void TfrmMain::ActionPrintExecute(TObject*) {}

void TfrmMain::StartWindowDrag() {
  win::ReleaseCapture();
  win::SendMessage(Handle(), win::WM_SYSCOMMAND, 61458, 0);
}

// The same dialog for each capture mode. OK moves the storage root to the
// folder chosen (nothing when it is unchanged); whatever closed the dialog,
// the timed snapshots follow the switch afterwards.
void TfrmMain::btnDVCaptureSettingClick(TObject*) { OpenCaptureSettings(); }
void TfrmMain::btnTVCaptureSettingClick(TObject*) { OpenCaptureSettings(); }
void TfrmMain::btnODCaptureSettingClick(TObject*) { OpenCaptureSettings(); }

void TfrmMain::OpenCaptureSettings() {
  try {
    std::unique_ptr<TfrmCaptureSetting> dialog(new TfrmCaptureSetting(this, VidCap, GlobalVars()));
    dialog->LoadFromSettings();
    if (dialog->ShowModal() == mrOk) {
      dialog->SaveToSettings();
      ChangeStorageRoot(dialog->txtStoragePath->Text());
      SaveConfirmedSettings();
      if (motionAlarm_) motionAlarm_->SettingsConfirmed();
    }
  } catch (...) {
  }
  UpdateAutoShotTimer();
}

}  // namespace app
