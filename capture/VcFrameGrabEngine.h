#pragma once
// The frame-grabbing part of an engine: the frame grabbers and sample
// grabbers it puts into a graph, their streaming-thread callbacks, the
// frame records handed over to the periodic work, the overlays drawn into
// the frames and the snapshots taken of them. The frame lock, the run's
// counters and the published settings stay with the engine; this part
// owns the grabbers and what they leave behind (the grab state).
//
// The callbacks run on the streaming threads while the GUI thread or the
// worker builds, tears down and asks for snapshots: the flags both sides
// test are atomic in the grab state, and the records they hand over sit
// under the engine's frame lock.
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/VcFrameGrab.h"
#include "capture/VcTypes.h"
#include "platform/mg/Filter.h"
#include "platform/mg/MediaType.h"
#include "platform/win/Bitmap.h"
#include "platform/win/Font.h"

namespace forms {
class TFont;
}

namespace capture {

class TVcEngine;

class TVcFrameGrabbing {
public:
  explicit TVcFrameGrabbing(TVcEngine& Engine) : e_(Engine) {}
  ~TVcFrameGrabbing();
  TVcFrameGrabbing(const TVcFrameGrabbing&) = delete;
  TVcFrameGrabbing& operator=(const TVcFrameGrabbing&) = delete;

  // The grabbers' slots and the per-run frame state, which the builders,
  // the teardown, the motion step and the push sources reach too.
  TFrameGrabState& Frames() { return Grab; }
  const TFrameGrabState& Frames() const { return Grab; }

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
  void SplitFrameTime(TFrameRecord& Record);
  // The burst rule for one wanted frame: true when the frame is due.
  bool ApplyBurstRule();
  // The periodic work's side of the hand-over; true when a frame was taken.
  bool TakePendingFrame();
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
  String PrepareSnapshotFileName(const String& FileName, const String& Extension);
  // The outcome of an explicit request that found no frame to take.
  void FailSnapshot(TFrameCaptureDest Dest, const String& FileName);

  // The pixel height the text overlay's font is drawn with on a frame of
  // `FrameHeight` lines: its own up to 240 lines, in proportion above.
  static int32_t OverlayFontHeight(int32_t FontHeight, int32_t FrameHeight);

private:
  TVcEngine& e_;
  TFrameGrabState Grab;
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
