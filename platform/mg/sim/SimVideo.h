#pragma once
// The common part of the simulated video devices: an output pin that offers
// its formats through IAMStreamConfig, the proc amp, scripted dropped
// frames, the moving-box script, and the path from a rendered picture to
// the delivered bytes. A device only says what its picture shows.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/mg/CaptureFormats.h"
#include "platform/mg/Filter.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/sim/SimCompose.h"
#include "platform/mg/sim/SimPicture.h"

namespace mg::sim {

// Whether the hardware behind a filter is still plugged in. Shared by the
// device list and every filter made for the device.
struct DvDeck;
struct DevicePresence {
  std::atomic<bool> present{true};
  // A camcorder's tape and transport belong to the device, not to a filter
  // made for it: the deck keeps playing while the graph is rebuilt.
  std::shared_ptr<DvDeck> dvDeck;

  // True once the device is unplugged; the first call after that runs
  // `lost` (the filter's EC_DEVICE_LOST), which `told` remembers.
  template <class F>
  bool Gone(bool& told, F&& lost) const {
    if (present.load()) return false;
    if (!told) {
      told = true;
      lost();
    }
    return true;
  }
};

// The range a control reports; caps are the Auto/Manual flags it takes.
//   proc amp: brightness -64..64 (0), contrast 0..100 (50), hue -180..180
//   (0), saturation 0..200 (100), sharpness 0..10 (0), gamma 100..300
//   (100), colour enable 0..1 (1), white balance 2800..6500 step 10 (4600,
//   auto), backlight compensation 0..2 (0), gain 0..100 (0, auto);
//   camera: pan, tilt, roll -180..180 (0), zoom 100..400 (100), exposure
//   -13..-1 (-6, auto), iris 0..10 (5), focus 0..250 step 5 (0, auto).
// Sharpness, backlight compensation, roll, iris and focus are kept but do
// not change the picture; an automatic control settles on its default.
struct ControlRange {
  LONG min, max, step, def, caps;
};
// Proc amp properties 0..9 and camera control properties 0..6 of the
// simulated devices; nullptr outside.
const ControlRange* ProcAmpRange(LONG property);
const ControlRange* CameraControlRange(LONG property);

struct VideoCapability {
  GUID subtype;
  int width;
  int height;
};

// An Int setting of a property page bound to a control of `owner`; the
// page holds the owner weakly, so a page outliving its filter does nothing.
template <class T>
PropertyDescriptor ControlDescriptor(const std::shared_ptr<T>& owner, std::string name, const ControlRange& r,
                                     std::function<LONG(T&)> get, std::function<void(T&, LONG)> set) {
  PropertyDescriptor d;
  d.name = std::move(name);
  d.kind = PropertyDescriptor::Kind::Int;
  d.min = r.min, d.max = r.max, d.step = r.step, d.def = r.def;
  std::weak_ptr<T> weak = owner;
  d.get = [weak, get] {
    auto o = weak.lock();
    return o ? static_cast<int>(get(*o)) : 0;
  };
  d.set = [weak, set](int v) {
    if (auto o = weak.lock()) set(*o, v);
  };
  return d;
}

// Frame intervals the simulated video devices take: 5 to 30 frames a second.
inline constexpr REFERENCE_TIME kMinFrameInterval = 333'333;
inline constexpr REFERENCE_TIME kMaxFrameInterval = 2'000'000;

class SimVideoSource;

class SimVideoPin : public ControlledOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
  SimVideoPin(SimVideoSource* owner, std::string name, const GUID& category);
  HRESULT SetFormat(const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE* pmt, uint8_t* pSCC) override;
  // ISpecifyPropertyPages: the stream format page.
  HRESULT GetPages(std::vector<PropertyPage>* pPages) override;

private:
  SimVideoSource* source_;
};

class SimVideoSource : public BaseFilter,
                       public StreamSource,
                       public IAMDroppedFrames,
                       public IAMVideoProcAmp,
                       public ISpecifyPropertyPages {
public:
  SimVideoSource(const CLSID& clsid, std::shared_ptr<DevicePresence> presence, std::vector<VideoCapability> caps,
                 const AM_MEDIA_TYPE& initial, const std::string& pinName, const GUID& category);

  std::shared_ptr<Pin> Output() const { return PinAt(0); }
  const std::vector<VideoCapability>& Capabilities() const { return caps_; }
  bool CapabilitiesHidden() const { return capabilitiesHidden_; }
  AM_MEDIA_TYPE CurrentFormat() const;
  // S_OK when the type is one of ours; sets it as the current format.
  HRESULT ApplyFormat(const AM_MEDIA_TYPE& mt);
  HRESULT AcceptsFormat(const AM_MEDIA_TYPE& mt) const;
  // Told of every format IAMStreamConfig::SetFormat was asked to set, with
  // its answer (a driver that keeps a record of what it was asked).
  virtual void FormatAsked(const AM_MEDIA_TYPE& mt, HRESULT answer) {
    (void)mt;
    (void)answer;
  }
  // After IAMStreamConfig::SetFormat the pin offers and takes only the
  // format set, as capture pins do.
  void MarkFormatSet();
  // Sizes the device lists among its capabilities but refuses to be set to
  // (set before the device is used).
  void RefuseSizes(std::vector<std::pair<int, int>> sizes);

  // Frames with these indexes are counted as dropped and not delivered.
  void DropFrames(const std::vector<int64_t>& indexes);
  void SetMotionScript(MotionScript script);
  // Whether the frame number is written in the top-left corner (default on).
  void SetShowFrameNumber(bool show);
  // While a file of this name exists, the script's box stands still where
  // it is; once the file is gone it moves on at once from there, and a
  // device of this process made or started after that moves at once too.
  // A whole-program run holds the scene still, or ends the motion, by
  // making the file, and starts the motion when it chooses by removing it.
  void SetMotionHoldFile(std::string path);
  PictureSettings Settings() const;
  // The picture of frame `index` as delivered, before conversion.
  RgbImage RenderPicture(int64_t index);

  // BaseFilter / StreamSource
  HRESULT PushOne(REFERENCE_TIME streamTime) override;
  REFERENCE_TIME FramePeriod() const override;
  bool LiveFrames() const override { return true; }
  void FramesMissed(int64_t count) override;
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnConnect(Pin& pin) override;
  HRESULT Stop() override;

  // IAMDroppedFrames
  HRESULT GetNumDropped(LONG* plDropped) override;
  HRESULT GetNumNotDropped(LONG* plNotDropped) override;
  HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) override;
  HRESULT GetAverageFrameSize(LONG* plAverageSize) override;

  // IAMVideoProcAmp
  HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                   LONG* pCapsFlags) override;
  HRESULT Set(LONG Property, LONG lValue, LONG Flags) override;
  HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override;

  // ISpecifyPropertyPages: the proc amp (and what a device adds).
  HRESULT GetPages(std::vector<PropertyPage>* pPages) override;

protected:
  // Draws what the device sees for frame `index` (bars, a channel, snow).
  virtual void DrawScene(int64_t index, const PictureSettings& settings, RgbImage& image) = 0;
  // The text written under the frame number, if any.
  virtual std::string Caption() const { return {}; }
  // Whether DrawScene draws the same picture for every frame index (for
  // the same settings and size), so frames are composed over a cached one.
  virtual bool StillScene() const { return false; }
  // Whether a listed size is refused now: one given to RefuseSizes, unless
  // the device says more.
  virtual bool RefusesSize(int width, int height) const;
  // Whether the device scales its picture to a size it does not list, in
  // one of its listed subtypes; RefusesSize still has the last word.
  virtual bool ScalesTo(const GUID& subtype, int width, int height) const {
    (void)subtype;
    (void)width;
    (void)height;
    return false;
  }
  // The subtype the device reads a format block as: the block's own,
  // unless it judges a format by its bitmap header, as an old driver does.
  virtual GUID SubtypeOf(const AM_MEDIA_TYPE& mt) const { return mt.subtype; }
  // Fields a device fills in the header of the format it is set to beyond
  // the size and colour format (a driver's resolution).
  virtual void OwnHeaderFields(BITMAPINFOHEADER& header) const { (void)header; }
  // A device whose driver tells no capabilities: the stream configuration
  // counts none, and its sizes are known only from the types its pin offers.
  void HideCapabilities() { capabilitiesHidden_ = true; }

  mutable std::mutex settingsMutex_;
  PictureSettings settings_;
  LONG procAmpValues_[10];
  LONG procAmpFlags_[10];
  void SyncProcAmp();  // settings_ from the proc amp values (lock held)
  // The device's stamps over the stream time (set before the graph runs).
  double stampRate_ = 1.0;

private:
  std::shared_ptr<DevicePresence> presence_;
  std::vector<VideoCapability> caps_;
  std::vector<std::pair<int, int>> refused_;
  bool capabilitiesHidden_ = false;
  AM_MEDIA_TYPE current_;
  bool formatSet_ = false;
  std::set<int64_t> drops_;
  MotionScript script_;   // as shown: held or resumed after a hold
  MotionScript written_;  // as set
  bool showFrameNumber_ = true;
  std::string holdFile_;
  bool held_ = false;
  int64_t heldFrame_ = 0;  // of written_
  // Holds the script at frame `index` while the hold file exists, and
  // resumes it there once the file is gone (lock held).
  void ApplyMotionHold(int64_t index);
  // The script a start shows: as written, or moving at once once the hold
  // file has gone (lock held).
  MotionScript StartingScript() const;
  std::unique_ptr<MjpegEncoder> mjpeg_;
  FrameComposer composer_;  // streaming thread only
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> bytes_{0};
  bool lostSent_ = false;
};

}  // namespace mg::sim
