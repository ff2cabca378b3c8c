#pragma once
// The video formats part of an engine: the one-time discovery of the bound
// device's sizes and subtypes and their cache in the device's key, the size
// of a list entry, the subtype a graph asks for, and the steps that put the
// chosen format and frame rate on the capture pin. The lists themselves
// stay with the engine's selections; this part owns what a discovery and a
// graph's format steps leave behind.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/mg/Graph.h"
#include "platform/mg/Types.h"

namespace capture {

class TVcEngine;

class TVcFormats {
public:
  explicit TVcFormats(TVcEngine& Engine) : e_(Engine) {}
  TVcFormats(const TVcFormats&) = delete;
  TVcFormats& operator=(const TVcFormats&) = delete;

  bool RunVideoDiscovery();
  // Whether the device takes a size the walk reaches; empty: every size.
  using TSizeTaken = std::function<bool(uint32_t Width, uint32_t Height)>;
  void WalkSizesFromCaps(uint32_t W, uint32_t H, uint32_t MinW, uint32_t MinH, uint32_t MaxW, uint32_t MaxH,
                         const TSizeTaken& Taken = {});
  void AddVideoSize(int32_t Width, int32_t Height);
  void AddVideoSubtype(const mg::AM_MEDIA_TYPE& MediaType);
  // KeepDefaultSize: the Default entry is the device's own current format
  // and stays as it is.
  void FinishFormatLists(bool KeepDefaultSize = false);
  bool GetVideoSizeAt(int32_t Index, int32_t& Width, int32_t& Height);
  bool ComputeSelectedVideoSize(int32_t Index, int32_t& Width, int32_t& Height);
  bool GetEffectiveSubtype(mg::GUID& Subtype);
  // The subtype entry the effective-subtype rule chooses; -1 for an empty
  // list.
  int32_t EffectiveSubtypeIndex();
  // The selected format put on the capture pin: by capabilities, by editing
  // the current format, then the frame rate alone; a size the device
  // refused gives way to the size it delivers (SelectSizeInUse).
  void ApplySelectedVideoFormat();
  // The size selection follows the size the capture pin is set to when it
  // is not the selected one, with a warning.
  void SelectSizeInUse();
  bool ApplyVideoFormatByCaps(const std::shared_ptr<mg::Pin>& CapturePin);
  bool ApplyDVSubtype();
  bool SetFrameDuration(int32_t Kind, mg::AM_MEDIA_TYPE& MediaType);
  void ReadCurrentVideoFormat();
  bool ReadFormatFrameRate(int32_t& Rate);
  void ReadDeviceFrameRate();
  // The first type the pin offers of the effective subtype (and format
  // type, when given); false when none.
  bool FindPinMediaType(const std::shared_ptr<mg::Pin>& Pin, const mg::GUID* FormatType, mg::AM_MEDIA_TYPE& Found);

  // Set while a one-time discovery runs: the device's values are read, not
  // applied.
  bool DiscoveryMode() const { return discoveryMode_; }
  // The frame rate (hundredths) and subtype entry the graph being built
  // asks of the device; taken when the settings are latched.
  int32_t ActiveFrameRate() const { return activeFrameRate_; }
  void SetActiveFrameRate(int32_t Rate) { activeFrameRate_ = Rate; }
  int32_t ActiveSubtypeIndex() const { return activeSubtypeIndex_; }
  void SetActiveSubtypeIndex(int32_t Index) { activeSubtypeIndex_ = Index; }
  // Hundredths, read from the device after a build.
  int32_t DeviceFrameRate() const { return deviceFrameRate_; }
  void SetDeviceFrameRate(int32_t Rate) { deviceFrameRate_ = Rate; }
  // The size the device was set to when discovery found it (0 x 0 unknown).
  int32_t DeviceFormatWidth() const { return deviceFormatWidth_; }
  int32_t DeviceFormatHeight() const { return deviceFormatHeight_; }
  void SetDeviceFormat(int32_t Width, int32_t Height) {
    deviceFormatWidth_ = Width;
    deviceFormatHeight_ = Height;
  }
  // The format interface of the source's video output (or of a dialog's
  // device) the formats are read from and set on; null when none.
  const std::shared_ptr<mg::IAMStreamConfig>& StreamConfig() const { return streamConfig_; }
  void SetStreamConfig(std::shared_ptr<mg::IAMStreamConfig> Config) { streamConfig_ = std::move(Config); }

private:
  void WriteFormatCacheEntries();
  void DiscoverWdmFormats(const std::shared_ptr<mg::Pin>& Pin);
  void DiscoverVfwFormats();
  void WalkSizes(uint32_t W, uint32_t H, uint32_t MinW, uint32_t MinH, uint32_t MaxW, uint32_t MaxH,
                 const TSizeTaken& Taken);
  void AddPinSubtypes(const std::shared_ptr<mg::Pin>& Pin);
  bool ApplyStreamCaps(int32_t Width, int32_t Height, const mg::GUID& Subtype);
  bool ApplyVideoFormat();
  bool ApplyFrameRate();
  // The DV signal's line count is not read before the transport exists:
  // false, nothing known.
  bool ReadDVSignalStandard();

  TVcEngine& e_;
  std::shared_ptr<mg::IAMStreamConfig> streamConfig_;
  bool discoveryMode_ = false;
  int32_t activeFrameRate_ = 2997;
  int32_t activeSubtypeIndex_ = 0;
  int32_t deviceFrameRate_ = 0;
  int32_t deviceFormatWidth_ = 0;
  int32_t deviceFormatHeight_ = 0;
};

}  // namespace capture
