#pragma once
// The imaging views' four preset pictures (PNG files embedded from the
// library's res/ folder, each with the region of interest inside it) for the
// component's dialogs to offer, and the clipboard format under which the
// component exchanges text objects.
#include <cstdint>
#include <vector>

#include "platform/rtl/Resources.h"

namespace imaging {

// The files of imaging/views/res.
extern const rtl::ResourceTable viewsResources;

struct TIKPresetImage {
  // The stored file and its length in bytes.
  int32_t Size = 0;
  const uint8_t* Data = nullptr;
  // The format id of the stored file (8, PNG).
  int32_t FileType = 0;
  // The region of interest inside the picture.
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The presets in their fixed order, made on first use and kept for the
// life of the process.
const std::vector<TIKPresetImage>& IKPresetImages();

// The name and number of the text objects' clipboard format, registered on
// first use.
inline constexpr const char* IKTextMemoFormatName = "IMGKIT TEXTMEMO";
uint32_t IKTextMemoClipboardFormat();

}  // namespace imaging
