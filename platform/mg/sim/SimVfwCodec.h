#pragma once
// The simulated Video for Windows codec: an old compressor reached through
// the AVI compressor filter's class, with a configuration dialog of its own
// and a state block whose layout and size only it knows. It compresses to
// colour or to black and white, as the simple codecs of that time offered;
// its frames are the 24-bit bitmaps it is given, made grey in black and
// white. No Linux compressor is such a codec: this one is there for tests,
// which list it themselves through SimVfwCodecProvider.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/Devices.h"
#include "platform/mg/Filter.h"
#include "platform/mg/Interfaces.h"

namespace mg::sim {

struct VfwCodecOptions {
  // Bytes of the state it hands out and takes back: its own fields, then
  // zeroes. At least the fields' 16 bytes.
  int stateSize = 24;
  // Its four-character handler code, as the compressor list names it.
  std::string handler = "SIMC";
};

class SimVfwCodec : public BaseFilter, public IAMVfwCompressDialogs {
public:
  explicit SimVfwCodec(const VfwCodecOptions& options = {});
  std::shared_ptr<Pin> Input() const { return PinAt(0); }
  std::shared_ptr<Pin> Output() const { return PinAt(1); }

  bool BlackAndWhite() const { return blackAndWhite_.load(); }
  void SetBlackAndWhite(bool on) { blackAndWhite_.store(on); }
  int StateSize() const { return stateSize_; }
  // Configuration dialogs a presenter showed.
  int ConfigDialogsShown() const { return dialogsShown_.load(); }

  // IAMVfwCompressDialogs. The configuration dialog is a property frame of
  // one page; it has no about box. A state is taken only whole: its size,
  // its mark and a check of its fields must all hold, or the codec keeps
  // the state it has.
  HRESULT ShowDialog(int iDialog, win::HWND hwnd) override;
  HRESULT GetState(void* pState, int* pcbState) override;
  HRESULT SetState(const void* pState, int cbState) override;
  HRESULT SendDriverMessage(int uMsg, intptr_t dw1, intptr_t dw2) override;

  // 24-bit bitmaps in, the same out.
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT OnEndOfStream(Pin& pin) override;

private:
  std::vector<uint8_t> StateBytes() const;
  bool TakeState(const uint8_t* bytes, int size);
  const int stateSize_;
  std::atomic<bool> blackAndWhite_{false};
  std::atomic<int> dialogsShown_{0};
};

// Lists one simulated codec in the video compressor category, under the
// AVI compressor filter's class; each bind makes a new codec, as opening a
// driver does, so a state reaches it only through what it is handed.
class SimVfwCodecProvider : public DeviceProvider {
public:
  explicit SimVfwCodecProvider(std::string friendlyName = "Sim VfW Codec", VfwCodecOptions options = {});
  std::vector<std::shared_ptr<Moniker>> Enumerate(const GUID& category) override;
  // The codec the last bind made, kept after its graph is gone.
  std::shared_ptr<SimVfwCodec> LastMade() const;

private:
  struct Made {
    std::mutex mutex;
    std::shared_ptr<SimVfwCodec> last;
  };
  std::string friendlyName_;
  VfwCodecOptions options_;
  std::shared_ptr<Made> made_ = std::make_shared<Made>();
};

}  // namespace mg::sim
