#include "app/Program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/ShellOpen.h"
#include "app/WorkerStatus.h"
#include "app/frmErrorHint.h"
#include "app/frmSplash.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VcDialogs.h"
#include "capture/VcProperties.h"
#include "controls/fcborder_treevw/FcStartup.h"
#include "platform/forms/HintWindow.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/RealDevices.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/StartRecord.h"
#include "platform/win/AppIdentity.h"
#include "platform/win/Display.h"
#include "platform/win/ImageFiles.h"
#include "platform/win/Termination.h"
#include "platform/win/X11Backend.h"
#include "skins/kSkinStartup.h"
#include "state/ResStr.h"
#include "state/DataFolders.h"

using namespace state;

namespace app {

using namespace forms;

TfrmHint* frmHint = nullptr;

String ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  return rtl::ExtractFilePath(String(path, static_cast<size_t>(n)));
}

std::vector<std::string> AppIconFiles() {
  std::vector<std::string> icons;
  for (int size : {16, 24, 32, 48, 64, 128})
    icons.push_back(ShareFolder() + "icons/vorix-" + std::to_string(size) + ".png");
  return icons;
}

namespace {

// The path globals name the skin's settings file until the main window's
// defaults name its folder; the splash, made before that now, reads its
// picture from the folder.
String SplashSkinFolder() { return IncludeBackslash(rtl::ExtractFilePath(SkinFolder)); }

}  // namespace

std::vector<std::string> StartPictures() {
  std::vector<std::string> pictures = AppIconFiles();
  pictures.insert(pictures.begin(), SplashSkinFolder() + "Splash.png");
  return pictures;
}

TSplashForm* ShowSplash() {
  SkinFolder = SplashSkinFolder();
  auto* splash = new TSplashForm(Application);
  rtl::NoteStartMoment("splash made");
  splash->Show();
  Application->ProcessMessages();  // on the screen before the work begins
  return splash;
}

void UseInstalledHelp(const String& shareFolder) {
  // A page the opener cannot show is told as any other target it cannot
  // open. A viewer put in before (a test's) stays.
  Application->SetHelpFile(shareFolder + "help/index.html");
  if (!HelpViewerInstalled()) SetHelpViewer([](const String& url) { ShellOpen(url); });
}

TfrmMain* StartProgram(const String& exeFolder, bool showSplash, const std::function<void()>& whileSplashShows) {
  Application->Initialize();
  // Tooltips: the buttons that carry only an icon are read by their hints.
  // A plug put in before (a test's) stays.
  if (!Application->ShowHintWindow) InstallHintWindows();
  // The component's fixed texts (the "Default" line of its format lists)
  // follow the language file.
  capture::SetTextLookup([](const String& key, const String& english) {
    const TLanguageText* row = FindLanguageKey(key);
    return row && row->Text ? *row->Text : english;
  });
  InitDataPaths(exeFolder);
  // The desktop groups every window of the program under one name and its
  // icon; the class matches the desktop entry's StartupWMClass.
  win::SetAppIdentity("vorix", "Vorix");
  win::SetAppIcons(AppIconFiles());
  UseInstalledHelp(ShareFolder());
  rtl::NoteStartMoment("identity set");
  // The splash shows first, so the program answers its start at once;
  // the devices and the main window's creation (settings, language,
  // skin) are made while it stands. Its moment still counts from its own
  // creation, so the main window follows it no later than before and
  // sooner by the time that work took.
  TSplashForm* splash = showSplash ? ShowSplash() : nullptr;
  if (whileSplashShows) whileSplashShows();
  Application->CreateForm(frmMain);
  Application->CreateForm(frmHint);
  frmMain->SetHintWindow(frmHint);
  if (splash) {
    // While it stands the main window has no place on the screen yet: a
    // failure told then (mail the last run left queued) would be placed
    // beside where that window is not.
    frmMain->WorkerStatus()->HoldHintsUntilMainWindowShown();
    // The rest of its moment: its timer closes it. Nothing else of the
    // program is shown yet, so there is nothing to keep from the user.
    while (splash->Visible() && !Application->Terminated()) Application->HandleMessage();
    delete splash;
  }
  return frmMain;
}

void EndProgram() {
  Application->SetMainForm(nullptr);
  // The main window goes first: its capture component owns the forms that
  // show the video full screen or detached, which the screen lists too, and
  // lists first while one of them is active.
  delete frmMain;
  while (Screen->FormCount() > 0) delete Screen->Forms(0);
  frmMain = nullptr;
  frmHint = nullptr;
  // The record outlives the window system; the overlay picture holds a
  // bitmap of it, so it goes now, with the component that drew it gone.
  TGlobalVars& g = GlobalVars();
  std::lock_guard lock(g.SharedLock);
  g.OverlayBitmap.reset();
}

int RunProgram(const std::function<std::string()>& loadDeferredLibraries) {
  // The first pictures shown (the splash's, the program's icons) are
  // decoded on a thread of their own while the display opens.
  InitDataPaths(ExecutableFolder());
  win::PrefetchPngFiles(StartPictures());
  // Without an X server that answers, the window system falls back to the
  // in-memory screen that tests use: the program would run on, never seen.
  // A start that races its display server (or names a wrong one) says so
  // and ends instead, as X programs do.
  if (!win::InitDisplay()) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "vorix: cannot open display \"%s\"\n", display ? display : "");
    return 1;
  }
  rtl::NoteStartMoment("display open");
  // A second start on the same folders brings the running program to the
  // front and ends, as a second click on a program's icon does on a desktop.
  if (int holder = 0; !ClaimProgramFolders(&holder)) {
    const bool asked = win::RequestActivationOfProcess(holder);
    std::fprintf(stderr, "vorix: already running on the settings in %s (process %d)%s\n", ConfigFolder().c_str(),
                 holder, asked ? "; its window was brought to the front" : "");
    win::ShutdownDisplay();
    return 0;
  }
  win::SetActivationRequestHandler([] {
    if (!frmMain) return;
    Application->Restore();
    Application->BringToFront();
  });
  // A logout, a shutdown or `kill` ends the program as its Close command
  // does: the recording under way finished, the settings saved. So does the
  // display server going away (a session that ends, a remote display
  // dropped), which is then told once, and the end is a failed one.
  win::SetTerminationRequestHandler([] {
    static bool lossTold = false;
    if (win::X11DisplayLost() && !std::exchange(lossTold, true)) {
      const char* display = std::getenv("DISPLAY");
      std::fprintf(stderr, "vorix: lost the connection to display \"%s\"; ending as Close does\n",
                   display ? display : "");
      std::fflush(stderr);
    }
    Application->Terminate();
  });
  InstallMessageBoxDialogs();
  capture::InstallPropertyFrameDialog();
  rtl::NoteStartMoment("start checked");
  // The devices (a scan of the hardware) are first needed by the main
  // window: they are found while the splash shows.
  StartProgram(ExecutableFolder(), true, [&] {
    if (loadDeferredLibraries) {
      // Nothing is changed yet (no settings read, no device opened), so
      // the program can end here as a failed start would.
      if (const std::string error = loadDeferredLibraries(); !error.empty()) {
        std::fprintf(stderr, "vorix: %s\n", error.c_str());
        std::fflush(stderr);
        // Owned by no form: the splash's timer closes it meanwhile.
        forms::MessageBox(nullptr, error, "Vorix", win::MB_OK | win::MB_ICONERROR);
        std::_Exit(1);
      }
    }
    // The control libraries' start-up (the object system and the version
    // figures their trees read, the skin's glyphs and the program's
    // icons) comes before the main window and any dialog; the splash
    // uses neither library.
    controls::FcLibraryStartup();
    skins::SkinLibraryStartup();
    mg::ff::RegisterFfmpegFilters();
    const bool real = mg::RealDevicesWanted();
    if (real) mg::InstallRealDevices();
    if (mg::sim::SimDevicesWanted(real && mg::AnyRealVideoDevice())) {
      mg::sim::InstallSimDevices();
      mg::sim::StartSimDeviceControl();
    }
  });
  Application->Run();
  // A loop ended from elsewhere than the window still saves and stops.
  if (frmMain && !frmMain->ShutDown()) frmMain->ActionCloseExecute(nullptr);
  win::SetTerminationRequestHandler(nullptr);
  const bool displayLost = win::X11DisplayLost();
  EndProgram();
  skins::SkinLibraryShutdown();
  controls::FcLibraryShutdown();
  // The component's manager goes last: it deletes the temporary files it
  // handed out and closes the trace.
  capture::FreeSyncManager();
  mg::UninstallRealDevices();
  win::ShutdownDisplay();
  return displayLost ? 1 : 0;
}

}  // namespace app
