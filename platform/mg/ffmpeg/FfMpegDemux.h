#pragma once
// The MPEG-2 demultiplexer of a program stream: output pins are made by
// the caller with the media type it wants and mapped to a stream id; each
// pin then delivers its stream's access units (whole pictures, whole
// audio frames, cut by libavcodec's parsers) stamped on the input's clock.
// It is found in the legacy filter category by its friendly name.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mg/Devices.h"
#include "platform/mg/Filter.h"
#include "platform/mg/Interfaces.h"

namespace mg::ff {

class FfMpeg2Demux : public BaseFilter, public IMpeg2Demultiplexer {
public:
  FfMpeg2Demux();
  ~FfMpeg2Demux() override;
  std::shared_ptr<Pin> Input() const { return PinAt(0); }

  // IMpeg2Demultiplexer
  HRESULT CreateOutputPin(const AM_MEDIA_TYPE* pMediaType, const std::string& pszPinName,
                          std::shared_ptr<Pin>* ppIPin) override;
  HRESULT SetOutputPinMediaType(const std::string& pszPinName, const AM_MEDIA_TYPE* pMediaType) override;
  HRESULT DeleteOutputPin(const std::string& pszPinName) override;

  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  ALLOCATOR_PROPERTIES DecideBufferSize(const Pin& pin) const override;
  HRESULT Stop() override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT OnEndOfStream(Pin& pin) override;

  // Called by an output pin's stream map.
  HRESULT Map(Pin* pin, unsigned streamId, bool on);

private:
  struct Stream;
  // Walks the buffered bytes, handing each whole PES packet's payload on.
  HRESULT ParseLocked(REFERENCE_TIME inputTime);
  HRESULT Payload(unsigned streamId, const uint8_t* data, size_t size, int64_t pts, REFERENCE_TIME inputTime);

  mutable std::mutex mutex_;
  std::vector<uint8_t> buffer_;
  std::map<unsigned, std::unique_ptr<Stream>> streams_;  // by stream id
  bool haveOffset_ = false;
  REFERENCE_TIME offset_ = 0;  // input time minus PTS time, taken at the first PTS
};

// Lists the demultiplexer in the legacy filter category.
class DemuxProvider : public DeviceProvider {
public:
  std::vector<std::shared_ptr<Moniker>> Enumerate(const GUID& category) override;
};

}  // namespace mg::ff
