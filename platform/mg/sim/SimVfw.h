#pragma once
// The simulated Video for Windows camera: an old capture driver behind the
// Video for Windows capture filter's class. It judges a format by its
// bitmap header (size, compression and bit count), not by the subtype,
// takes only some of the sizes and colour formats asked of it, offers only
// the format it is set to, lists no capabilities, and brings the driver's
// own format, source and display dialogs. No Linux device is such a
// driver: this one is there for tests, which plug it in themselves.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/mg/Interfaces.h"
#include "platform/mg/sim/SimVideo.h"

namespace mg::sim {

// What a driver was asked to set, in order: the header each SetFormat gave
// it, and whether it took it. Tests hold it to see what reached the driver.
struct VfwFormatRequest {
  BITMAPINFOHEADER header;
  bool taken = false;
};
class VfwDriverLog {
public:
  void Add(const BITMAPINFOHEADER& header, bool taken);
  std::vector<VfwFormatRequest> Requests() const;
  void Clear();

private:
  mutable std::mutex mutex_;
  std::vector<VfwFormatRequest> requests_;
};

struct VfwCameraOptions {
  // Its place among the ten driver indexes (0..9); -1: installed under
  // none, as a driver whose name the system does not list.
  int driverIndex = 0;
  // The sizes it takes; empty gives 160x120, 320x240, 352x288 and 640x480,
  // as a parallel-port or early USB camera's driver.
  std::vector<std::pair<int, int>> sizes;
  // The colour formats it takes, by subtype; empty gives YUY2, I420,
  // RGB555 and RGB24. Palette, run-length and bit-field formats it refuses.
  std::vector<GUID> subtypes;
  // The format it is set to when opened (one of the above).
  int width = 320;
  int height = 240;
  GUID subtype = MEDIASUBTYPE_RGB24;
  // Its dialogs (VfwCaptureDialog_* bits): format and source, no display.
  LONG dialogs = VfwCaptureDialog_Format | VfwCaptureDialog_Source;
  // Where what it was asked goes; none when null.
  std::shared_ptr<VfwDriverLog> log;
};

// The subtype a driver reads a bitmap header as: BI_RGB by its bit count
// (16 bits is RGB555), 16- and 32-bit BI_BITFIELDS as RGB565 and RGB32, a
// four-character code at its own bit count as that code's subtype; the null
// GUID for what no driver takes (run-length codes, 24-bit bit fields, a
// code at another depth).
GUID VfwHeaderSubtype(const BITMAPINFOHEADER& header);

// Shows one page in the property frame, titled by the page: a driver's
// dialogs (the camera's, the codec's) are each one page.
HRESULT ShowDriverPage(win::HWND hwnd, PropertyPage page);

class SimVfwCamera : public SimVideoSource, public IAMVfwCaptureDialogs {
public:
  SimVfwCamera(std::shared_ptr<DevicePresence> presence, const VfwCameraOptions& options);

  // IAMVfwCaptureDialogs. A dialog is a property frame of one page: the
  // format dialog's sizes and colour formats, the source dialog's picture
  // controls, the display dialog's frame counter. S_FALSE when no frame
  // presenter showed it; VFW_E_NOT_STOPPED, for any of them, while the
  // graph runs.
  HRESULT HasDialog(int iDialog) override;
  HRESULT ShowDialog(int iDialog, win::HWND hwnd) override;
  HRESULT SendDriverMessage(int iDialog, int uMsg, intptr_t dw1, intptr_t dw2) override;

  // The filter's pages are its dialogs' pages, those it has; none while
  // the graph runs (VFW_E_NOT_STOPPED).
  HRESULT GetPages(std::vector<PropertyPage>* pPages) override;

  // The pin offers the format the driver is set to, and only that.
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  void FormatAsked(const AM_MEDIA_TYPE& mt, HRESULT answer) override;

  const std::vector<std::pair<int, int>>& Sizes() const { return sizes_; }
  const std::vector<GUID>& Subtypes() const { return subtypes_; }
  // Sets the driver's format as its own dialog does; false when it does not
  // take it or the graph runs.
  bool SetDriverFormat(const GUID& subtype, int width, int height);

protected:
  GUID SubtypeOf(const AM_MEDIA_TYPE& mt) const override;
  // 72 dots an inch, as the drivers of the time wrote in their headers.
  void OwnHeaderFields(BITMAPINFOHEADER& header) const override;
  void DrawScene(int64_t index, const PictureSettings& settings, RgbImage& image) override;
  bool StillScene() const override { return true; }

private:
  PropertyPage DialogPage(int dialog);
  std::vector<std::pair<int, int>> sizes_;
  std::vector<GUID> subtypes_;
  LONG dialogs_;
  bool showsNumber_ = true;  // the display dialog's switch
  std::shared_ptr<VfwDriverLog> log_;
};

}  // namespace mg::sim
