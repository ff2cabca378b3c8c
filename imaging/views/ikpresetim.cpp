/*
 * Pairs four PNG files from the embedded resource table with their regions and registers the text
 * object clipboard format, each on its first request only.
 */
#include "imaging/views/ikpresetim.h"

#include "imaging/core/ikformat.h"
#include "platform/win/Clipboard.h"

namespace imaging {

const std::vector<TIKPresetImage>& IKPresetImages() {
  const auto preset = [](const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const rtl::ResourceEntry& file = rtl::GetResource(viewsResources, name);
    return TIKPresetImage{static_cast<int32_t>(file.Size), file.Data, ioPNG, left, top, right, bottom};
  };
  // The entries point at the embedded bytes, so no picture data is duplicated. C++ makes this
  // first initialization once even with several threads.
  static const std::vector<TIKPresetImage> presets = {
      preset("PRESET1", 18, 29, 140, 119),
      preset("PRESET2", 13, 1, 95, 98),
      preset("PRESET3", 30, 14, 147, 92),
      preset("PRESET4", 17, 17, 131, 131),
  };
  return presets;
}

uint32_t IKTextMemoClipboardFormat() {
  static const uint32_t format = win::RegisterClipboardFormatA(IKTextMemoFormatName);
  return format;
}

}  // namespace imaging
