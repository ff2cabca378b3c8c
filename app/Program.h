#pragma once
// The program's start-up sequence and end, callable without a display so
// tests can run the same steps the program runs.
#include <functional>
#include <string>
#include <vector>

#include "app/MainUnit.h"

namespace app {

using rtl::String;

class TfrmHint;
class TSplashForm;

// The hint window made at start-up.
extern TfrmHint* frmHint;

// The executable's folder, with its trailing "/".
String ExecutableFolder();

// Start-up up to the message loop: the path globals from `exeFolder`, the
// splash when `showSplash` is set, then `whileSplashShows` (start-up work
// the splash need not wait for), the main window (its creation steps run)
// and the hint window, and the rest of the splash's moment. The forms
// belong to the application object.
TfrmMain* StartProgram(const String& exeFolder, bool showSplash, const std::function<void()>& whileSplashShows = {});

// The help of every dialog: the help page installed in `shareFolder`
// (help/index.html), shown by the desktop's opener. Start-up calls it.
void UseInstalledHelp(const String& shareFolder);

// The splash of start-up, shown at once (the application object owns it).
TSplashForm* ShowSplash();
// The program's icon at its sizes, and the pictures start-up shows first
// (the splash's, then those), from the path globals.
std::vector<std::string> AppIconFiles();
std::vector<std::string> StartPictures();

// Frees every form the start-up made, then the overlay picture.
void EndProgram();

// The whole program: the display, the devices (simulated ones when no real
// one is present), the message boxes as dialogs, start-up, the main
// window, the message loop, and the end. Answers the exit status.
// `loadDeferredLibraries` loads the libraries the program left out of its
// start, once the splash shows; what it answers, when not empty, says why
// one could not be loaded, and the program says so and ends.
int RunProgram(const std::function<std::string()>& loadDeferredLibraries = {});

}  // namespace app
