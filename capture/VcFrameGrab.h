#pragma once
// The frame-grabbing part of an engine: the frame grabbers and sample
// grabbers it puts into a graph, their streaming-thread callbacks, the
// frame records handed over to the periodic work, the overlays drawn into
// the frames and the snapshots taken of them. The frame lock, the run's
// counters and the published settings stay with the engine; this part
// owns the grabbers and what they leave behind (the grab state), which
// the rest of the engine reaches only through the named methods below.
//
// The callbacks run on the streaming threads while the GUI thread or the
// worker builds, tears down and asks for snapshots: the flags both sides
// test are atomic in the grab state, and the records they hand over sit
// under the engine's frame lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/VcGrabbers.h"
#include "capture/VcTypes.h"
#include "platform/mg/Filter.h"
#include "platform/mg/MediaType.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Bitmap.h"
#include "platform/win/Font.h"

namespace forms {
class TFont;
}

namespace capture {

class TVcEngine;

// Why a snapshot's bytes could not all go into its file, from the system's
// error number: a full disk or a used-up quota is said as a full disk,
// anything else in the system's words.
String SnapshotWriteFailure(int Error, const String& FileName);

// The slots of the grabbers a graph can hold.
enum TGrabberSlot : int32_t {
  grs_Main,
  grs_Extra,
  grs_Notify,
  grs_Dummy,
  grs_VideoSample,
  grs_AudioSample,
  grs_VideoClear,
  grs_AudioClear,
  grs_VideoLockShift,
  grs_AudioLockShift
};

class TVcFrameGrabbing {
public:
  explicit TVcFrameGrabbing(TVcEngine& Engine) : e_(Engine) {}
  ~TVcFrameGrabbing();
  TVcFrameGrabbing(const TVcFrameGrabbing&) = delete;
  TVcFrameGrabbing& operator=(const TVcFrameGrabbing&) = delete;

  // A grabber of the mode in the slot, added to the graph; false (slot
  // empty) when it could not be made.
  bool CreateFrameGrabber(std::shared_ptr<mg::BaseFilter>& Slot, int32_t Mode, TFrameGrabberRGBFormat Format);
  bool InsertFrameGrabber(std::shared_ptr<mg::Pin>& Pin, int32_t Mode, const mg::AM_MEDIA_TYPE* MediaType,
                          std::shared_ptr<mg::BaseFilter>& Slot, TFrameGrabberRGBFormat Format);
  // The main grabber on a tee's branch ended by a null renderer; the tee's
  // next output goes on as Pin.
  bool InsertTeeFrameGrabber(const mg::CLSID* Intermediate, std::shared_ptr<mg::Pin>& Pin);
  // The main grabber where the latched FrameGrabber puts it on the stream
  // the builders pass; true when nothing was asked.
  bool InsertMainFrameGrabber(std::shared_ptr<mg::Pin>& Pin);
  void ReadGrabberMediaType();
  // Streaming-thread callbacks.
  void FrameCallback(TGrabberBlock& Block, TGrabbedFrame& Frame);
  void FrameNotifyCallback(mg::MediaSample& Sample, int64_t StartTime);
  // A multiplexed master's frames go to the slave of their channel.
  void MasterFrameCallback(TGrabberBlock& Block, TGrabbedFrame& Frame);
  void DVDateCallback(TDVDateRecord& Date);
  void UpdateFrameRecord(TFrameRecord& Record, int64_t SampleTime);
  // From a recording's start its frames are timed on this clock (the
  // graph's) instead of by their stamps; nullptr goes back to the stamps.
  void TimeFramesOn(std::shared_ptr<mg::ReferenceClock> Clock);
  void SplitFrameTime(TFrameRecord& Record);
  // The burst rule for one wanted frame: true when the frame is due.
  bool ApplyBurstRule();
  // A frame waits for the periodic work without a picture of it.
  bool PublishedFrameLacksPicture() const;
  // The periodic work's side of the hand-over; true when a frame was taken.
  bool TakePendingFrame();
  // Without a grabber: the current record counts the frames the device
  // delivered and is timed as a grabbed frame would be.
  void CountDeliveredFrames(int32_t Delivered);
  void ProcessFrame();
  // The teardown's last look at a pending request; see the definition.
  void ServeCaptureRequestAtStop();
  // The sample grabber of a stream on the pin (the pin goes on after it).
  bool InsertSampleGrabber(std::shared_ptr<mg::Pin>& Pin, bool Video);
  void SampleCallback(bool IsVideo, mg::MediaSample& Sample, const mg::AM_MEDIA_TYPE& Type, int64_t Start,
                      int64_t Stop);
  void BufferedSampleCallback(bool IsVideo, mg::MediaSample& Sample, const mg::AM_MEDIA_TYPE& Type, int64_t Start,
                              int64_t Stop);
  void RaiseBufferedSample(TSampleRecord& Record, bool Video);
  void ResetSampleRecord(TSampleRecord& Record);
  // Frees the records' bitmaps and forgets the grabbers (teardown).
  void ClearFrameGrab();
  void RaiseOverlays(const TFrameInfo& Info, win::HBITMAP Dib, win::DIBSECTION& Section);
  void DrawOverlays(const TFrameInfo& Info, win::HBITMAP Dib);
  // The text overlay's text for a frame; false when the template is being
  // replaced right now.
  bool BuildOverlayText(const TFrameInfo& Info, String& Text);
  bool TakeSnapshot(TFrameCaptureDest Dest, const String& FileName, bool Finish);
  // The current record gets a copy of the main grabber's last picture;
  // false without one. For a player's frame, whose picture is copied
  // only when a snapshot asks for it.
  bool CopyLastGrabbedPicture();
  // Width x Height (the snapshot's size so far) made the shape the source's
  // picture is shown in, when its pixels are not square.
  void ShapeSnapshot(int FrameWidth, int FrameHeight, int& Width, int& Height) const;
  String PrepareSnapshotFileName(const String& FileName, const String& Extension);
  // The outcome of an explicit request that found no frame to take.
  void FailSnapshot(TFrameCaptureDest Dest, const String& FileName);

  // The pixel height the text overlay's font is drawn with on a frame of
  // `FrameHeight` lines: its own up to 240 lines, in proportion above.
  static int32_t OverlayFontHeight(int32_t FontHeight, int32_t FrameHeight);

  // ---- what the rest of the engine asks of the grabbers --------------------
  // The builders' grabbers: the main one that delivers the frames, the
  // clear grabbers in front of the compressors and the lock-and-shift
  // grabbers of a recording that can pause (of the video or the audio).
  bool InsertRGBGrabber(std::shared_ptr<mg::Pin>& Pin, TFrameGrabberRGBFormat Format) {
    return InsertFrameGrabber(Pin, gm_RGB, nullptr, grab_.MainGrabber, Format);
  }
  bool InsertClearGrabber(std::shared_ptr<mg::Pin>& Pin, bool Video) {
    return InsertFrameGrabber(Pin, gm_Clear, nullptr, Video ? grab_.VideoClear : grab_.AudioClear, fgf_Default);
  }
  bool InsertLockShiftGrabber(std::shared_ptr<mg::Pin>& Pin, bool Video) {
    return InsertFrameGrabber(Pin, gm_LockAndShift, nullptr, Video ? grab_.VideoLockShift : grab_.AudioLockShift,
                              fgf_Default);
  }
  // The frame notices a native recording counts, and the pass-through
  // grabber on a native AVI stream.
  bool InsertNotifyGrabber(std::shared_ptr<mg::Pin>& Pin) {
    return InsertFrameGrabber(Pin, gm_Notify, nullptr, grab_.NotifyGrabber, fgf_Default);
  }
  bool InsertPassThroughGrabber(std::shared_ptr<mg::Pin>& Pin) {
    return InsertFrameGrabber(Pin, gm_Dummy, nullptr, grab_.DummyGrabber, fgf_Default);
  }
  // The grabber in a slot of the graph built; null when it has none.
  std::shared_ptr<mg::BaseFilter> GrabberIn(TGrabberSlot Slot) const;
  // A grabber made elsewhere serves as the main one (a multiplexed
  // master's, whose frames go to its slaves).
  void UseMainGrabber(std::shared_ptr<mg::BaseFilter> Grabber) { grab_.MainGrabber = std::move(Grabber); }
  // The main grabber's connection type; null before a build read it.
  const mg::AM_MEDIA_TYPE* GrabberMediaType() const { return grab_.HaveGrabberType ? &grab_.GrabberType : nullptr; }
  // The frame the periodic work holds: the one snapshots are taken of and
  // the motion step compares.
  TFrameRecord& CurrentFrame() { return grab_.Current; }
  const TFrameRecord& CurrentFrame() const { return grab_.Current; }
  // The pending record holds a new frame for the periodic work, as the
  // callbacks say once they filled it.
  void PublishPendingFrame() { grab_.NewFramePublished = true; }

  // An explicit snapshot request, served by the periodic work with the
  // next frame; a new run forgets the requests of the last.
  bool CaptureRequestPending() const { return grab_.CaptureRequested; }
  void RequestCapture() { grab_.CaptureRequested = true; }
  void ForgetCaptureRequests() {
    grab_.CaptureRequested = false;
    grab_.BurstCaptureRequested = false;
  }

  // BurstMode, which the frame callback switches off when a burst is
  // done: read and set under the burst lock. Switching it on starts the
  // count again.
  bool BurstModeOn() const;
  void SetBurstMode(bool Value);
  struct TBurstCounters {
    int32_t Remaining = 0;
    int32_t Countdown = 0;
    int32_t Interval = 0;
  };
  TBurstCounters BurstCounters() const;

  // Pause and resume the recording streams at their lock-and-shift
  // grabbers; false when none was paused (resumed). A new file's times
  // start with nothing paused.
  bool PauseRecordingStreams();
  bool ResumeRecordingStreams();
  void ForgetPausedTime() { grab_.PausedDuration = 0; }

  // A multiplexed slave's frames: it says it waits, the master hands the
  // bytes of a frame over only then, and the slave takes them (and waits
  // again). False when there was nothing to hand over or to take.
  void WaitForMasterFrame() { grab_.SlaveWaiting = true; }
  bool WaitsForMasterFrame() const { return grab_.SlaveWaiting; }
  bool HandOverSlaveFrame(const uint8_t* Bits, int32_t Length);
  bool SlaveFrameReady() const { return grab_.SlaveFrameReady; }
  bool TakeSlaveFrame(std::vector<uint8_t>& Frame);

private:
  TVcEngine& e_;
  TFrameGrabState grab_;
  // The frame records change hands under it between the streaming thread's
  // callback and the periodic work.
  mutable rtl::TCriticalSection frameLock_;
  // The overlay font at a frame's scale, made again when the font or the
  // frame height changes; held while text is drawn with it (the streaming
  // thread and the snapshot's thread both draw).
  std::mutex overlayFontLock_;
  win::LOGFONTA overlayFontMadeFrom_{};
  int32_t overlayFontFrameHeight_ = 0;
  win::HFONT overlayFont_ = nullptr;
  win::HFONT ScaledOverlayFont(forms::TFont* Font, int32_t FrameHeight);
};

}  // namespace capture
