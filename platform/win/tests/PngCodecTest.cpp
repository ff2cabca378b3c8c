/*
 * Checks PngCodec in both directions on generated pixels. The writing test encodes to memory,
 * saves the bytes and has ImageMagick decode them, so a mistake shared by our writer and reader
 * cannot hide. The reading test encodes once, then decodes each shorter prefix of that data
 * through the codec's guarded Run. Both get their input from one pixel generator and one encoding
 * helper, which reports a failed write as a test failure but still returns the bytes it has.
 */
#include "platform/win/PngCodec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ToolCheck.h"

namespace {

namespace fs = std::filesystem;
using win::PngCodec;

// Top-down rows of `channels` bytes a pixel: a gradient with a run of one
// colour, so that compression has something to find.
std::vector<uint8_t> CodecTestPixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * channels));
  // Each 97 bytes hold 40 bytes of 200, then 57 that climb by 7 modulo 256: byte 40 is 280 - 256 =
  // 24.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 97 < 40 ? 200 : static_cast<uint8_t>(i * 7);
  return pixels;
}

std::vector<uint8_t> EncodeCodecTestPixels(const std::vector<uint8_t>& pixels, int width, int height, bool alpha,
                                           int level) {
  std::vector<uint8_t> png;
  PngCodec codec(PngCodec::Direction::Write);
  codec.WriteToMemory(&png);
  // Rows are packed without padding: 37 RGBA pixels take 148 bytes, so the callback returns byte
  // 296 for row 2.
  const size_t stride = static_cast<size_t>(width) * (alpha ? 4 : 3);
  EXPECT_TRUE(win::WriteRgbPng(codec, width, height, alpha, level,
                               [&](int32_t y) { return pixels.data() + stride * static_cast<size_t>(y); }));
  return png;
}

TEST(PngCodec, WrittenRowsAreWhatImageMagickDecodesAtTheLevelAsked) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  const fs::path dir = fs::path(::testing::TempDir()) / ("vorix_pngcodec_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int width = 37, height = 9;
  for (const bool alpha : {false, true}) {
    const std::vector<uint8_t> pixels = CodecTestPixels(width, height, alpha ? 4 : 3);
    size_t stored = 0;
    // Level 0 has to run first, because its size is the yardstick for level 9.
    for (const int level : {0, 9}) {
      SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + " level " + std::to_string(level));
      const std::vector<uint8_t> png = EncodeCodecTestPixels(pixels, width, height, alpha, level);
      const fs::path file = dir / "codec.png", raw = dir / "codec.raw";
      // The temporary stream closes at the end of this statement, so the file is complete on disk
      // before convert opens it.
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      // The RGB: and RGBA: outputs are headerless samples, one byte each at depth 8, so they
      // compare directly with the source pixels.
      const std::string command = "convert " + file.string() + " -depth 8 " + (alpha ? "RGBA:" : "RGB:") + raw.string();
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::ifstream in(raw, std::ios::binary);
      EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), pixels);
      // Level 0 stores the rows; level 9 must come out smaller.
      if (level == 0)
        stored = png.size();
      else
        EXPECT_LT(png.size(), stored);
    }
  }
  fs::remove_all(dir);
}

// However early the data ends, libpng's error comes back through the guard
// and nothing is read past the end; the whole data decodes.
TEST(PngCodec, DataCutAnywhereFailsInsideTheGuard) {
  const int width = 6, height = 4;
  const std::vector<uint8_t> pixels = CodecTestPixels(width, height, 3);
  const std::vector<uint8_t> png = EncodeCodecTestPixels(pixels, width, height, false, 6);
  auto decode = [&](size_t size, std::vector<uint8_t>* out) {
    PngCodec codec(PngCodec::Direction::Read);
    codec.ReadFromMemory(png.data(), size);
    // Size the buffer before taking row pointers, since assign may reallocate it.
    out->assign(pixels.size(), 0);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) rows.push_back(out->data() + static_cast<size_t>(y * width * 3));
    return codec.Run([&] {
      png_read_info(codec.Png(), codec.Info());
      png_read_image(codec.Png(), rows.data());
      // Reading on to the end chunk makes a cut after the last row's data fail too.
      png_read_end(codec.Png(), nullptr);
    });
  };
  std::vector<uint8_t> decoded;
  // The full data must decode first, or the failures below would prove nothing.
  ASSERT_TRUE(decode(png.size(), &decoded));
  EXPECT_EQ(decoded, pixels);
  for (size_t size = 0; size < png.size(); ++size) EXPECT_FALSE(decode(size, &decoded)) << size;
}

}  // namespace
