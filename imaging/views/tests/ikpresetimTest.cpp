// The preset pictures decode, in ImageMagick and in the component's own PNG
// reader, with the sizes, colour types and regions they are listed with;
// the text objects' clipboard format is registered once under its name.
#include "imaging/views/ikpresetim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "platform/win/Clipboard.h"

namespace imaging {
namespace {

// Writes the preset's bytes to path and returns what ImageMagick's identify prints about that
// file. The result is empty when the command can't be started. Since identify's error output is
// discarded, a picture it rejects shows up only as a text mismatch in the caller.
std::string IdentifyPreset(const TIKPresetImage& p, const std::string& path) {
  {
    // The inner block closes the stream, so the bytes are flushed to disk before the separate
    // identify process opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.Data), p.Size);
  }
  std::string text;
  FILE* f = ::popen(("identify -format '%b %w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig] "
                     "%[png:IHDR.interlace_method]' " +
                     path + " 2>/dev/null")
                        .c_str(),
                    "r");
  if (!f) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  ::pclose(f);
  return text;
}

TEST(PresetImages, DecodeWithTheirListedSizesTypesAndRegions) {
  struct Want {
    // colourType is the PNG header's code (2 truecolour, 3 palette, 6 truecolour with alpha),
    // while channels is the samples per pixel after our reader has loaded it, so a palette picture
    // has 1.
    int32_t bytes, width, height, colourType, channels;
    int32_t left, top, right, bottom;
  };
  // Rows are matched to the presets by index, so they must stay in the order of IKPresetImages().
  const Want wants[] = {
      {9376, 162, 159, 6, 4, 18, 29, 140, 119},
      {1055, 112, 100, 2, 3, 13, 1, 95, 98},
      {1252, 163, 108, 3, 1, 30, 14, 147, 92},
      {3329, 150, 150, 3, 1, 17, 17, 131, 131},
  };
  const std::vector<TIKPresetImage>& presets = IKPresetImages();
  // Fatal, because the loop below indexes four entries.
  ASSERT_EQ(presets.size(), 4u);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string folder = std::filesystem::temp_directory_path() / ("vorix-presets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < 4; ++i) {
    const TIKPresetImage& p = presets[i];
    const Want& w = wants[i];
    EXPECT_EQ(p.Size, w.bytes) << i;
    EXPECT_EQ(p.FileType, ioPNG);
    EXPECT_EQ((std::vector<int32_t>{p.Left, p.Top, p.Right, p.Bottom}),
              (std::vector<int32_t>{w.left, w.top, w.right, w.bottom}));
    // ImageMagick reads the IHDR as written: 8 bits, not interlaced (0).
    const std::string id = IdentifyPreset(p, folder + "/p" + std::to_string(i) + ".png");
    // For the first preset the whole text must be "9376B 162 159 6 8 0 (Not interlaced)".
    EXPECT_EQ(id, std::to_string(w.bytes) + "B " + std::to_string(w.width) + " " + std::to_string(w.height) + " " +
                      std::to_string(w.colourType) + " 8 0 (Not interlaced)")
        << i;
    TImgKitIO io(nullptr);
    io.LoadFromBuffer(p.Data, p.Size, ioPNG);
    ASSERT_FALSE(io.Aborting) << i;
    EXPECT_EQ(io.IKBitmap()->Width(), w.width);
    EXPECT_EQ(io.IKBitmap()->Height(), w.height);
    EXPECT_EQ(io.Params().SamplesPerPixel, w.channels) << i;
    // Only the first preset, with 4 channels, may report alpha.
    EXPECT_EQ(io.IKBitmap()->HasAlphaChannel(), w.channels == 4) << i;
  }
  std::filesystem::remove_all(folder);
}

TEST(PresetImages, TheTextFormatIsRegisteredOnceUnderItsName) {
  const uint32_t format = IKTextMemoClipboardFormat();
  EXPECT_NE(format, 0u);
  EXPECT_EQ(IKTextMemoClipboardFormat(), format);
  // Registering a name that already exists returns its existing number, so equality here ties the
  // format to this exact name.
  EXPECT_EQ(win::RegisterClipboardFormatA("IMGKIT TEXTMEMO"), format);
}

}  // namespace
}  // namespace imaging
