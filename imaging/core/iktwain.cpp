/*
 * Writes a log of the scanner connection, takes that connection down and supplies the acquisition
 * defaults. IKTW_EndConnection works on the shared state handed to it and reports its steps
 * through IKTwainLog. TIKTWainParams gets its defaults from Reset, both when built and on request,
 * and its destructor ends the connection first.
 */
#include "imaging/core/iktwain.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/win/Window.h"

namespace imaging {

// While this is empty, nothing is logged.
String IKTwainLogFileName;

namespace {

// Keeps lines from different threads from mixing.
std::mutex logMutex;

}  // namespace

void IKTwainLog(const String& message) {
  std::lock_guard lock(logMutex);
  if (IKTwainLogFileName.empty()) return;
  // Opened again for every line, so that the log survives a crash in
  // the next step.
  std::FILE* file = std::fopen(IKTwainLogFileName.c_str(), "a");
  // A log that cannot be opened is skipped silently, so logging does not stop the scan.
  if (!file) return;
  const rtl::TDateTime now = rtl::Now();
  const String line = rtl::DateToStr(now) + " " + rtl::TimeToStr(now) + " : " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
  std::fclose(file);
}

void IKTW_EndConnection(TIKTwainShared& shared, win::HWND window) {
  // The window only names whom the connection was made for; ending it
  // needs nothing from that window.
  (void)window;
  if (shared.ProxyWindow) {
    IKTwainLog("DestroyProxyWindow");
    // The window may already be gone, so the handle is checked first and cleared either way.
    if (win::IsWindow(shared.ProxyWindow)) win::DestroyWindow(shared.ProxyWindow);
    shared.ProxyWindow = nullptr;
    IKTwainLog("  DestroyProxyWindow : destroyed");
  }
  if (shared.SourceManagerState != 0) {
    IKTwainLog("IKTW_UnloadSourceManager");
    if (shared.LibraryHandle) {
      // The entry point is cleared with the handle, as an address inside an unloaded library must
      // not be called. State 1 with a null handle makes a second call close nothing.
      dlclose(shared.LibraryHandle);
      shared.LibraryHandle = nullptr;
      shared.EntryPoint = nullptr;
      shared.SourceManagerState = 1;
      IKTwainLog("  IKTW_UnloadSourceManager : Unload OK");
    } else if (shared.SourceManagerState == 2) {
      shared.LibraryHandle = nullptr;
      shared.EntryPoint = nullptr;
      shared.SourceManagerState = 1;
      IKTwainLog("  IKTW_UnloadSourceManager not Unloaded, for future uses");
    }
  }
}

// multiImage_ is kept apart from MultiImageOwner so that Reset can restore the constructor's
// choice.
TIKTWainParams::TIKTWainParams(TImgKitIO* owner, bool multiImageOwner) : owner_(owner), multiImage_(multiImageOwner) {
  Reset();
}

TIKTWainParams::~TIKTWainParams() {
  // The component is not a window and has no parent window of its own.
  IKTW_EndConnection(TwainShared, nullptr);
  Reset();
}

// Feeder and duplex start switched on for a multi-image owner and off otherwise. TwainShared is
// not touched, so a reset leaves an open connection standing.
void TIKTWainParams::Reset() {
  AcquireCount = 1;
  SourceNames.clear();
  SelectedSource = 0;
  ShowSettingsOnly = false;
  VisibleDialog = false;
  for (TIKList* list :
       std::initializer_list<TIKList*>{&XResolution, &YResolution, &XScaling, &YScaling, &PixelType, &BitDepth,
                                       &Orientation, &Threshold, &Rotation, &Shadow, &Highlight, &Compression})
    list->Clear();
  Gamma = 2.2;
  Contrast = 0.0;
  Brightness = 0.0;
  MultiImageOwner = multiImage_;
  ProgressIndicators = true;
  AcquireFrame.fill(0);
  BufferedTransfer = true;
  NativeTransfer = true;
  AutoFeed = false;
  FeederEnabled = multiImage_;
  AcceptedPages = 0;
  CompressionDefault = 0;
  DuplexEnabled = multiImage_;
  AutoDeskew = AutoBorder = AutoBright = AutoRotate = UseFileTransfer = false;
  Manufacturer.clear();
  ProductFamily.clear();
  ProductName.clear();
  VersionInfo.clear();
  FileTransferFormat = 0;
  LastError = 0;
  LastErrorText.clear();
}

}  // namespace imaging
