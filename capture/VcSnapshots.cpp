// Snapshots: the frame the per-frame step holds, scaled and with the
// overlays as chosen, handed to the application as a bitmap or written to
// a BMP or JPEG file; the explicit request and the burst switch.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/forms/Jpeg.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Dc.h"
#include "platform/win/PenBrush.h"

namespace capture {

// A full disk (or a used-up quota) is said as such, since that is what the
// user can mend.
String SnapshotWriteFailure(int Error, const String& FileName) {
  if (Error == ENOSPC || Error == EDQUOT) return "the disk is full: " + FileName + " could not be written";
  return "cannot write " + FileName + ": " + rtl::SysErrorMessage(Error);
}

namespace {

// Writes the whole block into the file, made or emptied first (as a file
// stream makes it, so a read-only file is refused). Empty when it is all
// there, else why not.
String WriteWholeFile(const String& FileName, const uint8_t* bytes, size_t size) {
  std::unique_ptr<rtl::TFileStream> file;
  try {
    file = std::make_unique<rtl::TFileStream>(FileName, rtl::fmCreate);
  } catch (const std::exception& e) {
    return e.what();
  }
  size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = ::write(file->Handle(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves nothing without a reason is a full disk too.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return error ? SnapshotWriteFailure(error, FileName) : String();
}

// Empty when the picture was written, else why not. The picture is encoded
// in memory before its file is touched: one that cannot be (JPEG holds no
// side above 65500 pixels) leaves no empty file behind to be listed as a
// snapshot, and a file of that name keeps its bytes. A write that fails
// takes away what it left of a file it made, never a file that was there
// before.
template <typename Picture>
String SavePictureFile(Picture& picture, const String& FileName) {
  if (FileName.empty()) return "no file name for the snapshot";
  rtl::TMemoryStream encoded;
  try {
    picture.SaveToStream(&encoded);
  } catch (const std::exception& e) {
    return String(e.what()) + ": " + FileName + " was not written";
  } catch (...) {
    return "the snapshot could not be encoded: " + FileName + " was not written";
  }
  struct stat before {};
  const bool existed = ::lstat(FileName.c_str(), &before) == 0;
  String failure = WriteWholeFile(FileName, encoded.Memory(), static_cast<size_t>(encoded.Size()));
  if (!failure.empty() && !existed) ::unlink(FileName.c_str());
  return failure;
}

// The name as given with the wanted extension: appended when it has none,
// put in place of another one.
String WithSnapshotExtension(const String& FileName, const String& Extension) {
  const size_t dot = FileName.rfind('.');
  const size_t lastSlash = FileName.rfind('/');
  if (dot == String::npos || (lastSlash != String::npos && lastSlash > dot)) return FileName + "." + Extension;
  if (rtl::CompareText(FileName.substr(dot + 1), Extension) != 0) return FileName.substr(0, dot + 1) + Extension;
  return FileName;
}

}  // namespace

String TVcFrameGrabbing::PrepareSnapshotFileName(const String& FileName, const String& Extension) {
  const String full = rtl::ExpandFileName(FileName);
  const size_t slash = full.rfind('/');
  const String folder = slash == String::npos ? String() : full.substr(0, slash);
  if (!folder.empty() && !ForceFolders(folder)) {
    e_.ReportIf(true, SEV_ERROR, "cannot create directory: " + folder, e_failed_to_create_directory);
    return {};
  }
  return WithSnapshotExtension(FileName, Extension);
}

// A request the caller was told is accepted always gets its outcome: with
// no frame to take, the failure is reported and the completion event says
// so, with the file name the request would have been written to.
void TVcFrameGrabbing::FailSnapshot(TFrameCaptureDest Dest, const String& FileName) {
  String name;
  if (Dest != fc_TBitmap && !FileName.empty())
    name = WithSnapshotExtension(FileName, Dest == fc_JpegFile ? "jpg" : "bmp");
  e_.ReportIf(true, SEV_ERROR, "no frame was grabbed for the snapshot" + (name.empty() ? String() : ": " + name),
              e_failed);
  TVidCap* c = e_.Owner();
  if (c && e_.CanRaiseEvent(c->OnFrameCaptureCompleted)) c->OnFrameCaptureCompleted(c, TFrameData{}, Dest, name, false);
}

// A picture file keeps no note of pixels that are not square which
// viewers would honour: an analog card's 720 x 480 or a camcorder's
// 720 x 576 written pixel for pixel shows 3:2 or 5:4, squeezed. The
// snapshot takes the shape the windows show, its height kept.
void TVcFrameGrabbing::ShapeSnapshot(int FrameWidth, int FrameHeight, int& Width, int& Height) const {
  int64_t x = e_.PictureAspectX(), y = e_.PictureAspectY();
  if (x <= 0 || y <= 0 || FrameWidth <= 0 || FrameHeight <= 0 || Height <= 0) return;
  // A frame the grabber turned on its side stands in the shape turned too.
  if ((FrameWidth < FrameHeight) != (x < y)) std::swap(x, y);
  const auto shaped = static_cast<int>((Height * x + y / 2) / y);
  // A frame already in its shape keeps its own pixel count.
  if (std::abs(static_cast<int64_t>(FrameWidth) * y - static_cast<int64_t>(FrameHeight) * x) > y)
    Width = std::max(shaped, 1);
}

namespace {

// VORIX_GRAB_NOTHING=1: every snapshot finds no frame grabbed, as on a
// machine too busy to copy one before the graph stopped. The whole-program
// checks stage that so; no real path makes it happen at will.
bool NothingGrabbed() {
  static const bool nothing = [] {
    const char* v = std::getenv("VORIX_GRAB_NOTHING");
    return v && v[0] == '1' && v[1] == 0;
  }();
  return nothing;
}

}  // namespace

bool TVcFrameGrabbing::TakeSnapshot(TFrameCaptureDest Dest, const String& FileName, bool Finish) {
  // A player's frames are published without a picture: the frame shown
  // is copied now that a snapshot asks for it, and let go after it.
  struct LentCopy {
    TFrameRecord* record = nullptr;
    ~LentCopy() {
      if (record) record->FreeBitmap();
    }
  } lent;
  if (!grab_.Current.Bitmap && grab_.MainGrabber && e_.State() == es_PlayerOpen && !NothingGrabbed() &&
      CopyLastGrabbedPicture())
    lent.record = &grab_.Current;
  forms::TBitmap* frame = grab_.Current.Bitmap.get();
  if (!grab_.MainGrabber || !frame || NothingGrabbed()) {
    if (Finish) FailSnapshot(Dest, FileName);
    return false;
  }
  // A frame kept clean for the motion detector gets its overlays here, at
  // the frame's own size and before any scaling: the text then wraps at the
  // same words, in a font sized for the frame, as on the preview, and a
  // smaller snapshot shows it shrunk with the picture rather than laid out
  // anew in its pixels.
  std::unique_ptr<forms::TBitmap> overlaid;
  if (!e_.Latched().FrameCaptureWithoutOverlay && e_.MotionActive()) {
    overlaid = std::make_unique<forms::TBitmap>();
    overlaid->Assign(frame);
    win::DIBSECTION section{};
    if (win::GetObject(overlaid->Handle(), sizeof section, &section) == static_cast<int>(sizeof section)) {
      TFrameInfo info = grab_.Current.Info;
      win::HBITMAP handle = overlaid->ReleaseHandle();
      RaiseOverlays(info, handle, section);
      overlaid->SetHandle(handle);
    }
    frame = overlaid.get();
  }
  auto snap = std::make_unique<forms::TBitmap>();
  const int32_t zoom = e_.Settings().FrameCaptureZoomSize;
  int w = frame->Width(), h = frame->Height();
  if (zoom != 100) {
    // Scaled from the frame's own size: a picture turned by the grabber or
    // sent by another source keeps its proportions.
    w = static_cast<int>(std::nearbyint(frame->Width() * zoom / 100.0));
    h = static_cast<int>(std::nearbyint(frame->Height() * zoom / 100.0));
  }
  ShapeSnapshot(frame->Width(), frame->Height(), w, h);
  if (w == frame->Width() && h == frame->Height()) {
    if (overlaid)
      snap = std::move(overlaid);
    else
      snap->Assign(frame);
  } else {
    snap->SetPixelFormat(forms::pf24bit);
    snap->SetSize(w, h);
    win::SetStretchBltMode(snap->Canvas()->Handle(), win::HALFTONE);
    snap->Canvas()->StretchDraw(forms::TRect{0, 0, w, h}, frame);
  }
  overlaid.reset();
  TFrameData data;
  data.Bitmap = snap.get();
  data.FrameNumber = grab_.Current.Data.FrameNumber;
  data.FrameTime = grab_.Current.Data.FrameTime;
  win::GetObject(snap->Handle(), sizeof data.DIBSection, &data.DIBSection);
  if (!Finish) return false;
  bool ok = false;
  String name, failure;
  if (Dest == fc_TBitmap) {
    ok = true;
  } else {
    const bool jpeg = Dest == fc_JpegFile;
    const String ext = jpeg ? "jpg" : "bmp";
    if (FileName.empty()) {
      int32_t key = -1;
      e_.Recorder().MakeAutoFileName(jpeg ? 1 : 0, ext, name, key);
    } else {
      name = PrepareSnapshotFileName(FileName, ext);
    }
    if (jpeg) {
      forms::TJPEGImage image;
      image.Assign(snap.get());
      image.SetPerformance(e_.Settings().JPEGPerformance);
      image.SetCompressionQuality(e_.Settings().JPEGQuality);
      if (e_.Settings().JPEGProgressiveDisplay) {
        image.SetProgressiveDisplay(true);
        image.SetProgressiveEncoding(true);
      }
      failure = SavePictureFile(image, name);
    } else {
      failure = SavePictureFile(*snap, name);
    }
    ok = failure.empty();
    // A name that could not be formed was reported where it failed.
    if (!name.empty()) e_.ReportIf(!ok, SEV_ERROR, failure, e_failed_to_create_file);
  }
  TVidCap* c = e_.Owner();
  if (c && e_.CanRaiseEvent(c->OnFrameCaptureCompleted)) c->OnFrameCaptureCompleted(c, data, Dest, name, ok);
  return ok;
}

}  // namespace capture
