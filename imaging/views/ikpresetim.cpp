#include "imaging/views/ikpresetim.h"

#include "imaging/core/ikformat.h"
#include "platform/win/Clipboard.h"

namespace imaging {

namespace presetdata {
extern const unsigned char kPreset1[9376];
extern const unsigned char kPreset2[1055];
extern const unsigned char kPreset3[1252];
extern const unsigned char kPreset4[3329];
}  // namespace presetdata

const std::vector<TIKPresetImage>& IKPresetImages() {
  using namespace presetdata;
  static const std::vector<TIKPresetImage> presets = {
      {sizeof kPreset1, kPreset1, ioPNG, 18, 29, 140, 119},
      {sizeof kPreset2, kPreset2, ioPNG, 13, 1, 95, 98},
      {sizeof kPreset3, kPreset3, ioPNG, 30, 14, 147, 92},
      {sizeof kPreset4, kPreset4, ioPNG, 17, 17, 131, 131},
  };
  return presets;
}

uint32_t IKTextMemoClipboardFormat() {
  static const uint32_t format = win::RegisterClipboardFormatA(IKTextMemoFormatName);
  return format;
}

}  // namespace imaging
