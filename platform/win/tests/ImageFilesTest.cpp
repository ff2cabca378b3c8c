#include "platform/win/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/win/Dib.h"

namespace {

namespace fs = std::filesystem;
using win::Surface;

class ImageFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vorix_imagefiles_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  // A 7x5 picture (odd width, so rows need padding) with distinct corners.
  void MakeReference() {
    Run("convert -size 7x5 xc:white -fill red -draw 'point 0,0' -fill '#00ff00' -draw 'point 6,0' "
        "-fill blue -draw 'point 0,4' -fill '#808000' -draw 'point 3,2' " +
        Path("ref.png"));
  }
  static void ExpectSameRgb(const Surface& a, const Surface& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        ASSERT_EQ(a.Pixel(x, y) & 0xFFFFFF, b.Pixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
  fs::path dir_;
};

TEST_F(ImageFilesTest, PngFromImageMagickLoadsWithOpaqueAlpha) {
  MakeReference();
  auto s = win::LoadPng(Path("ref.png"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Width(), 7);
  EXPECT_EQ(s->Height(), 5);
  EXPECT_EQ(s->Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(s->Pixel(6, 0), 0xFF00FF00u);
  EXPECT_EQ(s->Pixel(0, 4), 0xFF0000FFu);
  EXPECT_EQ(s->Pixel(3, 2), 0xFF808000u);
  EXPECT_EQ(s->Pixel(1, 1), 0xFFFFFFFFu);
}

// Pictures decoded ahead are taken once each, as read, and never for a
// file that changed since it was read.
TEST_F(ImageFilesTest, PngFilesReadAheadAreTakenOnceAndNeverStale) {
  Run("convert -size 7x5 xc:red PNG32:" + Path("a.png"));
  Run("convert -size 7x5 xc:blue PNG32:" + Path("b.png"));
  std::ofstream(Path("note.png")) << "not a picture";
  win::PrefetchPngFiles({Path("a.png"), Path("b.png"), Path("note.png"), Path("missing.png")});
  // Read in order: once the last is taken, all were read.
  bool tried = true;
  EXPECT_FALSE(win::TakePrefetchedPng(Path("missing.png"), &tried));
  EXPECT_FALSE(tried);
  // Replaced after it was read: read anew.
  Run("convert -size 9x3 xc:lime PNG32:" + Path("new.png"));
  fs::rename(Path("new.png"), Path("b.png"));

  auto a = win::TakePrefetchedPng(Path("a.png"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Width(), 7);
  EXPECT_EQ(a->Pixel(3, 2), 0xFFFF0000u);
  EXPECT_FALSE(win::TakePrefetchedPng(Path("a.png"))) << "taken twice";
  EXPECT_FALSE(win::TakePrefetchedPng(Path("b.png")));
  auto b = win::LoadPng(Path("b.png"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width(), 9);
  EXPECT_EQ(b->Pixel(4, 1), 0xFF00FF00u);
  EXPECT_FALSE(win::TakePrefetchedPng(Path("note.png"), &tried));
  EXPECT_TRUE(tried);
  EXPECT_FALSE(win::TakePrefetchedPng(Path("never-asked.png"), &tried));
  EXPECT_FALSE(tried);
}

TEST_F(ImageFilesTest, PngKindsDecodeToTheSamePixels) {
  MakeReference();
  auto ref = win::LoadPng(Path("ref.png"));
  ASSERT_TRUE(ref);
  for (const char* opts : {"-define png:color-type=3 PNG8:", "-depth 16 PNG48:", "-interlace PNG PNG24:"}) {
    const std::string out = Path("kind.png");
    Run("convert " + Path("ref.png") + " " + opts + out);
    auto s = win::LoadPng(out);
    ASSERT_TRUE(s) << opts;
    ExpectSameRgb(*ref, *s);
  }
  Run("convert -size 3x2 xc:gray50 -type Grayscale PNG8:" + Path("grey.png"));
  auto grey = win::LoadPng(Path("grey.png"));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->Pixel(2, 1) & 0xFFFFFF, 0x7F7F7Fu);
}

TEST_F(ImageFilesTest, PngRoundTripKeepsStraightAlphaAndOpaqueSaveDropsIt) {
  Surface s(3, 2);
  s.SetPixel(0, 0, 0x80FF0000u);
  s.SetPixel(1, 0, 0x00123456u);
  s.SetPixel(2, 1, 0xFF010203u);
  ASSERT_TRUE(win::SavePngWithAlpha(s, Path("a.png")));
  auto back = win::LoadPng(Path("a.png"));
  ASSERT_TRUE(back);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back->Pixel(x, y), s.Pixel(x, y));

  ASSERT_TRUE(win::SavePng(s, Path("o.png")));
  auto opaque = win::LoadPng(Path("o.png"));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->Pixel(1, 0), 0xFF123456u);
  // An independent reader agrees on size and colour.
  Run("test \"$(convert " + Path("o.png") + " -format '%w %h %[pixel:p{2,1}]' info:)\" = '3 2 srgb(1,2,3)'");
}

TEST_F(ImageFilesTest, BrokenOrMissingFilesFailCleanly) {
  EXPECT_FALSE(win::LoadPng(Path("missing.png")));
  EXPECT_FALSE(win::LoadBmp(Path("missing.bmp")));
  MakeReference();
  std::ifstream in(Path("ref.png"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t cut : {size_t{8}, size_t{40}, bytes.size() / 2}) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_FALSE(win::LoadPngFromMemory(d, cut)) << cut;
  }
  const uint8_t junk[] = {'B', 'M', 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                          13,  14,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
  EXPECT_FALSE(win::LoadBmpFromMemory(junk, sizeof junk));
  EXPECT_FALSE(win::SavePng(Surface(), Path("empty.png")));
}

// The chunk walk both PNG readers rely on: whether the chunks fit in the
// data, and where the picture ends, over a file ImageMagick wrote.
TEST_F(ImageFilesTest, PngChunkWalkFindsTheEndAndRefusesChunksPastIt) {
  MakeReference();
  std::ifstream in(Path("ref.png"), std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(win::IsPngData(png.data(), png.size()));
  const size_t n = png.size();
  // IHDR comes first: its 13 bytes and CRC end at 33. IEND is the last 12.
  constexpr size_t kIhdrEnd = 8 + 8 + 13 + 4;
  ASSERT_EQ(std::memcmp(&png[n - 8], "IEND", 4), 0);
  auto withLength = [](std::vector<uint8_t> bytes, size_t at, uint32_t length) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return bytes;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(png.begin(), png.begin() + static_cast<ptrdiff_t>(size)); };
  auto plus = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes = png;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  std::vector<uint8_t> noIend = cut(n - 12);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool fit;
    size_t end;
  };
  const Case cases[] = {
      {"whole file", png, true, n},
      {"bytes after IEND", plus({1, 2, 3}), true, n},
      {"a chunk claiming 4 GB after IEND", plus({0xFF, 0xFF, 0xFF, 0xFF, 'z', 'T', 'X', 't'}), true, n},
      {"signature only", cut(8), true, 0},
      {"cut between chunks", cut(kIhdrEnd), true, 0},
      {"cut inside a chunk header", cut(kIhdrEnd + 5), true, 0},
      {"cut inside IHDR's CRC", cut(kIhdrEnd - 1), false, 0},
      {"cut inside IEND's CRC", cut(n - 1), false, 0},
      {"cut just after IEND's type", cut(n - 4), false, 0},
      {"missing IEND", noIend, true, 0},
      {"IHDR's length past the end", withLength(png, 8, static_cast<uint32_t>(n)), false, 0},
      {"IEND's length one past the end", withLength(png, n - 12, 1), false, 0},
      {"length with the high bit set", withLength(png, 8, 0x80000000u), false, 0},
      {"length of 4 GB less one", withLength(png, 8, 0xFFFFFFFFu), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win::PngChunkWalk walk = win::WalkPngChunks(c.data.data(), c.data.size());
    EXPECT_EQ(walk.fit, c.fit);
    EXPECT_EQ(walk.end, c.end);
    // The picture reader refuses what does not fit, and reads what does
    // when IEND is there.
    if (!c.fit || c.end) {
      EXPECT_EQ(win::LoadPngFromMemory(c.data.data(), c.data.size()) != nullptr, c.fit);
    }
  }
}

// A chunk may not declare more than 2^31 - 1 bytes, even where the data
// holds them: over 2 GB of zeros (mapped, never written, so hardly any
// memory) after a chunk claiming 2 GB, with an IEND at the end.
TEST(PngChunkWalk, LengthAboveTheLimitIsRefusedEvenWhenTheDataHoldsIt) {
  constexpr size_t kClaimed = size_t{0x80000000u};
  const size_t size = 8 + 12 + kClaimed + 12;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* data = static_cast<uint8_t*>(mapped);
  const uint8_t head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0x80, 0, 0, 0, 'z', 'T', 'X', 't'};
  std::memcpy(data, head, sizeof head);
  std::memcpy(data + size - 8, "IEND", 4);
  const win::PngChunkWalk walk = win::WalkPngChunks(data, size);
  EXPECT_FALSE(walk.fit);
  EXPECT_EQ(walk.end, 0u);
  // The same bytes with a length one less are a sound walk to IEND.
  data[8] = 0x7F, data[9] = data[10] = data[11] = 0xFF;
  std::memcpy(data + size - 9, "IEND", 4);
  const win::PngChunkWalk lower = win::WalkPngChunks(data, size - 1);
  EXPECT_TRUE(lower.fit);
  EXPECT_EQ(lower.end, size - 1);
  ::munmap(mapped, size);
}

// Every depth a reader must accept, as independent tools write them.
TEST_F(ImageFilesTest, BmpOfEveryToolWrittenDepthMatchesThePng) {
  MakeReference();
  auto ref = win::LoadPng(Path("ref.png"));
  ASSERT_TRUE(ref);
  const std::string ppm = "pngtopnm " + Path("ref.png") + " | ppmtobmp ";
  const std::vector<std::pair<std::string, int>> cases = {
      {ppm + "-bpp 24 > " + Path("b.bmp") + " 2>/dev/null", 24},
      {ppm + "-bpp 8 > " + Path("b.bmp") + " 2>/dev/null", 8},
      {ppm + "-bpp 4 > " + Path("b.bmp") + " 2>/dev/null", 4},
      {ppm + "-windows -bpp 8 > " + Path("b.bmp") + " 2>/dev/null", 8},
      {"convert " + Path("ref.png") + " -type palette -compress RLE BMP3:" + Path("b.bmp"), 8},
      {"convert " + Path("ref.png") + " -type TrueColor BMP3:" + Path("b.bmp"), 24},
      {"convert " + Path("ref.png") + " -type TrueColorAlpha -alpha on BMP:" + Path("b.bmp"), 32},
  };
  for (const auto& [command, depth] : cases) {
    Run(command);
    win::BmpFile file;
    ASSERT_TRUE(win::ReadBmpFile(Path("b.bmp"), &file)) << command;
    win::DibFormat f;
    ASSERT_TRUE(f.Parse(file.info.data(), file.info.size()));
    EXPECT_EQ(f.bitCount, depth) << command;
    auto s = win::LoadBmp(Path("b.bmp"));
    ASSERT_TRUE(s) << command;
    ExpectSameRgb(*ref, *s);
  }
  // Two colours become a 1-bit file.
  Run("convert -size 9x3 xc:black -fill white -draw 'point 8,0' -draw 'point 0,2' " + Path("mono.png"));
  Run("pngtopnm " + Path("mono.png") + " | ppmtobmp -bpp 1 > " + Path("m.bmp") + " 2>/dev/null");
  auto mono = win::LoadBmp(Path("m.bmp"));
  ASSERT_TRUE(mono);
  ExpectSameRgb(*win::LoadPng(Path("mono.png")), *mono);
}

// A top-down file: the same picture with the rows stored first-to-last and
// a negative height.
TEST_F(ImageFilesTest, TopDownBmpFileMatchesItsBottomUpTwin) {
  MakeReference();
  Run("pngtopnm " + Path("ref.png") + " | ppmtobmp -bpp 24 > " + Path("up.bmp") + " 2>/dev/null");
  std::ifstream in(Path("up.bmp"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t offBits = bytes[10] | (bytes[11] << 8);
  int32_t height;
  std::memcpy(&height, &bytes[22], 4);
  ASSERT_EQ(height, 5);
  const size_t stride = win::DibStride(7, 24);
  std::vector<uint8_t> flipped(bytes);
  for (int y = 0; y < 5; ++y)
    std::memcpy(&flipped[offBits + stride * static_cast<size_t>(y)],
                &bytes[offBits + stride * static_cast<size_t>(4 - y)], stride);
  height = -5;
  std::memcpy(&flipped[22], &height, 4);
  auto up = win::LoadBmpFromMemory(bytes.data(), bytes.size());
  auto down = win::LoadBmpFromMemory(flipped.data(), flipped.size());
  ASSERT_TRUE(up && down);
  ExpectSameRgb(*up, *down);
  ExpectSameRgb(*win::LoadPng(Path("ref.png")), *down);
}

TEST_F(ImageFilesTest, SavedBmpReadsBackAndImageMagickAgrees) {
  MakeReference();
  auto ref = win::LoadPng(Path("ref.png"));
  for (int depth : {24, 32}) {
    ASSERT_TRUE(win::SaveBmp(*ref, Path("w.bmp"), depth));
    auto back = win::LoadBmp(Path("w.bmp"));
    ASSERT_TRUE(back);
    ExpectSameRgb(*ref, *back);
    Run("convert " + Path("w.bmp") + " PNG24:" + Path("w.png"));
    ExpectSameRgb(*ref, *win::LoadPng(Path("w.png")));
  }
}

// Hand-made streams for what the tools above do not write: RLE4 with
// deltas and absolute runs, 5-6-5 bit fields, top-down rows.
TEST(Dib, Rle4WithAbsoluteRunsAndDelta) {
  std::vector<uint8_t> info(40 + 16 * 4, 0);
  win::BITMAPINFOHEADER h;
  h.biWidth = 6;
  h.biHeight = 3;
  h.biBitCount = 4;
  h.biCompression = win::BI_RLE4;
  std::memcpy(info.data(), &h, 40);
  for (int i = 0; i < 16; ++i) info[40 + 4 * i] = static_cast<uint8_t>(i * 16);  // blue = 16 * index
  const uint8_t rle[] = {4, 0x12,                                                // row 0 (bottom): 1 2 1 2
                         0, 0,                                                   // end of line
                         0, 3,    0x34, 0x50,  // row 1: absolute 3 4 5 (two bytes: already word-aligned)
                         0, 2,    1,    1,     // delta: right 1, up 1 -> x 4, row 2
                         2, 0x77,              // row 2: x 4..5 = 7
                         0, 1};                // end of bitmap
  win::DibFormat f;
  ASSERT_TRUE(f.Parse(info.data(), info.size()));
  Surface s;
  ASSERT_TRUE(win::DibToSurface(f, rle, sizeof rle, &s));
  auto idx = [&](int x, int y) { return static_cast<int>(s.Pixel(x, y) & 0xFF) / 16; };
  EXPECT_EQ(idx(0, 2), 1);
  EXPECT_EQ(idx(1, 2), 2);
  EXPECT_EQ(idx(3, 2), 2);
  EXPECT_EQ(idx(4, 2), 0);
  EXPECT_EQ(idx(0, 1), 3);
  EXPECT_EQ(idx(2, 1), 5);
  EXPECT_EQ(idx(3, 1), 0);
  EXPECT_EQ(idx(3, 0), 0);
  EXPECT_EQ(idx(4, 0), 7);
  EXPECT_EQ(idx(5, 0), 7);
}

TEST(Dib, SixteenBitFieldsExpandToFullScaleAndRoundTrip) {
  struct {
    win::BITMAPINFOHEADER h;
    uint32_t masks[3];
  } info{};
  info.h.biWidth = 3;
  info.h.biHeight = -1;  // top-down
  info.h.biBitCount = 16;
  info.h.biCompression = win::BI_BITFIELDS;
  info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
  win::DibFormat f;
  ASSERT_TRUE(f.Parse(&info, sizeof info));
  EXPECT_TRUE(f.topDown);
  const uint16_t px[4] = {0xF800, 0x07E0, 0x8410, 0};
  uint32_t out[3];
  win::DibRowTo32(f, reinterpret_cast<const uint8_t*>(px), out, 3);
  EXPECT_EQ(out[0], 0xFF0000u);
  EXPECT_EQ(out[1], 0x00FF00u);
  EXPECT_EQ(out[2], 0x848284u);  // half scale with the high bits replicated
  uint16_t back[4] = {};
  win::DibRowFrom32(f, out, reinterpret_cast<uint8_t*>(back), 3);
  EXPECT_EQ(back[0], px[0]);
  EXPECT_EQ(back[1], px[1]);
  EXPECT_EQ(back[2], px[2]);
  // BI_RGB 16 bits means 5-5-5.
  info.h.biCompression = win::BI_RGB;
  ASSERT_TRUE(f.Parse(&info, 40));
  const uint16_t white555 = 0x7FFF;
  win::DibRowTo32(f, reinterpret_cast<const uint8_t*>(&white555), out, 1);
  EXPECT_EQ(out[0], 0xFFFFFFu);
}

TEST(Dib, TwentyFourBitRowsOfEveryLengthConvertBothWays) {
  // From one pixel to several shuffles' worth and their tails, each row in
  // a buffer of exactly its size (the address sanitizer sees a read past
  // it); written back over guard bytes, with alpha set in the surface
  // pixels, which 24 bits drop.
  win::BITMAPINFOHEADER h;
  h.biWidth = 64;
  h.biHeight = 1;
  h.biBitCount = 24;
  h.biCompression = win::BI_RGB;
  win::DibFormat f;
  ASSERT_TRUE(f.Parse(&h, sizeof h));
  for (int32_t count = 1; count <= 40; ++count) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> row(3 * static_cast<size_t>(count));
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + static_cast<size_t>(count));
    std::vector<uint32_t> out(static_cast<size_t>(count));
    win::DibRowTo32(f, row.data(), out.data(), count);
    for (size_t x = 0; x < out.size(); ++x)
      ASSERT_EQ(out[x], (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x]) << x;
    for (uint32_t& p : out) p |= 0xAB000000u;
    std::vector<uint8_t> back(row.size() + 4, 0xA5);
    win::DibRowFrom32(f, out.data(), back.data(), count);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), back.begin()));
    EXPECT_EQ(std::vector<uint8_t>(back.end() - 4, back.end()), std::vector<uint8_t>(4, 0xA5));
  }
}

TEST(Dib, RejectsLayoutsThePlatformRefuses) {
  win::BITMAPINFOHEADER h;
  h.biWidth = 4;
  h.biHeight = 4;
  for (auto [bits, compression] :
       std::vector<std::pair<int, uint32_t>>{{2, win::BI_RGB}, {24, win::BI_RLE8}, {8, win::BI_RLE4}, {8, 7}}) {
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    win::DibFormat f;
    EXPECT_FALSE(f.Parse(&h, sizeof h)) << bits << "/" << compression;
  }
  h.biBitCount = 8;  // palette missing from the available bytes
  h.biCompression = win::BI_RGB;
  win::DibFormat f;
  EXPECT_FALSE(f.Parse(&h, sizeof h));
}

}  // namespace
