// The camera RAW filter on a DNG made by our script (no camera file from
// elsewhere): identified as LibRaw's raw-identify does, decoded to the
// colours of its quadrants, and unknown data refused. The CIFF heap of
// older camera files on files our script lays out that way, read as
// exiftool reads them, whole and damaged. The decoder is the build's own
// library, opened as the program opens it; one that is missing or broken
// costs the camera files and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tiffiltDir.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

const std::string RawData = std::string(VORIX_TEST_DATA) + "/j2kraw/";

// Every test here reads through the build's decoder (this program lives
// elsewhere than the installed one, beside which it would be found).
const bool builtDecoder = (SetRawDecoderLibrary(VORIX_BUILT_RAW_DECODER), true);

// What raw-identify printed when the fixture was made: "<file> is a
// <camera> image."
std::string IdentifiedCamera() {
  const std::string text = ReadAll(RawData + "tiny-identify.txt");
  const size_t from = text.find(" is a ");
  const size_t to = text.rfind(" image.");
  if (from == std::string::npos || to == std::string::npos) return "";
  return text.substr(from + 6, to - from - 6);
}

bool ReadRaw(const std::string& bytes, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadRawStream(s, &b, p, paramsOnly, pr);
  return !abort;
}

class RawFilter : public TempFolderTest {
protected:
  // Refused by the probe and by both ways in, the bare reader and a stream
  // named as camera RAW by id, each leaving the picture empty.
  void ExpectRefused(const std::string& bytes) {
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(IsRawStream(s));
    TIKBitmap bare;
    TIOParamsVals p;
    EXPECT_FALSE(ReadRaw(bytes, bare, p, false));
    EXPECT_TRUE(bare.IsEmpty());
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    s.SetPosition(0);
    io_.LoadFromStreamRAW(s);
    EXPECT_TRUE(io_.Aborting);
    EXPECT_TRUE(b.IsEmpty());
  }
  // Taken by the probe, and read whole from a stream named as camera RAW.
  void ExpectReadAsRaw(const std::string& bytes, int32_t width) {
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(IsRawStream(s));
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    s.SetPosition(0);
    io_.LoadFromStreamRAW(s);
    EXPECT_FALSE(io_.Aborting);
    EXPECT_EQ(b.Width(), width);
  }

  TImgKitIO io_{nullptr};
};

TEST_F(RawFilter, IdentifiesTheDngAsRawIdentifyDoes) {
  const std::string camera = IdentifiedCamera();
  ASSERT_EQ(camera, "Vorix Test Camera");
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.ParamsFromFile(RawData + "tiny.dng");
  EXPECT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().FileType, ioRAW);
  EXPECT_EQ(io_.Params().RawCamera.rfind(camera + " ", 0), 0u) << io_.Params().RawCamera;
  // Two less than the sensor's 32 x 24: the interpolated border goes.
  EXPECT_EQ(io_.Params().Width, 30);
  EXPECT_EQ(io_.Params().Height, 22);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(RawFilter, DecodesTheQuadrantsAtEachSizeAndDepth) {
  struct Case {
    bool halfSize, native;
    int32_t width, height;
    TIKPixelFormat format;
  };
  const Case cases[] = {
      {false, false, 30, 22, ikRGB24},
      {false, true, 30, 22, ikRGB48},
      // One pixel a colour-filter cell: nothing to interpolate, no border.
      {true, false, 16, 12, ikRGB24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.halfSize << c.native);
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    io_.Params().RawHalfSize = c.halfSize;
    io_.Params().NativePixelFormat = c.native;
    io_.LoadFromFile(RawData + "tiny.dng");
    ASSERT_FALSE(io_.Aborting);
    EXPECT_EQ(io_.Params().FileType, ioRAW);
    ASSERT_EQ(b.Width(), c.width);
    ASSERT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(io_.Params().Width, c.width);
    EXPECT_EQ(io_.Params().BitsPerSample, c.native ? 16 : 8);
    if (c.native) b.SetPixelFormat(ikRGB24);
    // Away from the edges between them: red, green, blue, white.
    const int32_t qx = c.width / 4, qy = c.height / 4;
    const TRGB red = b.GetPixelRGB(qx, qy), green = b.GetPixelRGB(3 * qx, qy), blue = b.GetPixelRGB(qx, 3 * qy),
               white = b.GetPixelRGB(3 * qx, 3 * qy);
    EXPECT_GT(red.r, red.g + 100);
    EXPECT_GT(red.r, red.b + 60);
    EXPECT_GT(green.g, green.r + 100);
    EXPECT_GT(green.g, green.b + 100);
    EXPECT_GT(blue.b, blue.r + 100);
    EXPECT_GT(blue.b, blue.g + 60);
    // The white quadrant is 0.9 of the sensor's white: light and gray.
    EXPECT_GT(std::min({white.r, white.g, white.b}), 150);
    EXPECT_LT(std::max({white.r, white.g, white.b}) - std::min({white.r, white.g, white.b}), 50);
  }
}

TEST_F(RawFilter, TheFilesResolutionAndTheQuickInterpolationApply) {
  // The resolution exiftool reads from the file, not the default.
  const std::string dpi = RunCommand("exiftool -s -s -s -XResolution " + RawData + "tiny.dng");
  ASSERT_EQ(dpi, "72\n");
  TIKBitmap quick, slow;
  io_.AttachIKBitmap(&quick);
  io_.LoadFromFile(RawData + "tiny.dng");
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().DpiX(), 72);
  EXPECT_EQ(io_.Params().DpiY(), 72);
  io_.ParamsFromFile(RawData + "tiny.dng");
  EXPECT_EQ(io_.Params().DpiX(), 72);
  // The decoding keeps the quick (bilinear) interpolation whatever the
  // option says: the same pixels either way.
  io_.Params().RawQuickInterpolate = false;
  io_.AttachIKBitmap(&slow);
  io_.LoadFromFile(RawData + "tiny.dng");
  io_.Params().RawQuickInterpolate = true;
  ASSERT_FALSE(io_.Aborting);
  ASSERT_EQ(slow.Width(), quick.Width());
  for (int32_t y = 0; y < quick.Height(); ++y)
    for (int32_t x = 0; x < quick.Width(); ++x)
      ASSERT_EQ(slow.GetPixelRGB(x, y), quick.GetPixelRGB(x, y)) << x << "," << y;
}

// The resolution the file states, in pixels per inch whichever unit it
// names: centimetres are turned into inches, cut to whole pixels.
TEST_F(RawFilter, TheFilesResolutionUnitIsTurnedIntoInches) {
  struct Case {
    const char* unit;
    int32_t x, y, dpiX, dpiY;
  };
  for (const Case& c : {Case{"inches", 300, 150, 300, 150}, Case{"cm", 100, 40, 254, 101}}) {
    SCOPED_TRACE(c.unit);
    const std::string file = folder_ + "res-" + c.unit + ".dng";
    bool ok = false;
    RunCommand(
        "cp " + RawData + "tiny.dng " + file + " && exiftool -q -overwrite_original -IFD0:ResolutionUnit=" + c.unit +
            " -IFD0:XResolution=" + std::to_string(c.x) + " -IFD0:YResolution=" + std::to_string(c.y) + " " + file,
        &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(RunCommand("exiftool -s -s -s -IFD0:ResolutionUnit " + file), std::string(c.unit) + "\n");
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    io_.ParamsFromFile(file);
    ASSERT_FALSE(io_.Aborting);
    EXPECT_EQ(io_.Params().DpiX(), c.dpiX);
    EXPECT_EQ(io_.Params().DpiY(), c.dpiY);
  }
}

TEST_F(RawFilter, AFujifilmCameraTakesTheHalfPercentWhitePoint) {
  // The decoder names the maker "Fujifilm" (raw-identify shows it); the
  // file says "FUJIFILM". Five near-white cells are 0.65 percent of the
  // pixels: above the half percent, below the one percent, so the gray
  // field shows darker under the Fujifilm white point (the files differ in
  // the maker alone).
  ASSERT_NE(RunCommand("raw-identify " + RawData + "tiny-fuji.dng").find("Fujifilm"), std::string::npos);
  TIKBitmap fuji, other;
  io_.AttachIKBitmap(&fuji);
  io_.LoadFromFile(RawData + "tiny-fuji.dng");
  ASSERT_FALSE(io_.Aborting);
  io_.AttachIKBitmap(&other);
  io_.LoadFromFile(RawData + "tiny-dots.dng");
  ASSERT_FALSE(io_.Aborting);
  const TRGB f = fuji.GetPixelRGB(40, 8), o = other.GetPixelRGB(40, 8);
  EXPECT_LT(f.g + 3, o.g) << int(f.g) << " " << int(o.g);
}

TEST_F(RawFilter, AnUncompressedThumbnailIsThePreview) {
  // libtiff's reading of the second directory is the judge.
  const std::string file = RawData + "tiny-rawthumb.dng";
  ASSERT_TRUE(RunTool("tiffcp " + file + ",1 " + (folder_ + "thumb.tif")));
  ASSERT_TRUE(RunTool("convert " + (folder_ + "thumb.tif") + " ppm:" + (folder_ + "thumb.ppm")));
  const RgbaImage want = ReadPnm((folder_ + "thumb.ppm"));
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.Params().RawGetEmbeddedPreview = true;
  io_.LoadFromFile(file);
  io_.Params().RawGetEmbeddedPreview = false;
  ASSERT_FALSE(io_.Aborting);
  ASSERT_EQ(b.Width(), 16);
  ASSERT_EQ(b.Height(), 12);
  EXPECT_EQ(MaxColorDifference(b, want), 0);
  ASSERT_TRUE(io_.Params().ExifThumbnail);
  EXPECT_EQ(io_.Params().ExifThumbnail->Width(), 16);
}

TEST_F(RawFilter, UnknownDataAbortsAndTheProbeSaysNo) {
  const std::string dng = ReadAll(RawData + "tiny.dng");
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  // The last: a DNG the fuzzer changed into data the decoder takes for a
  // Hasselblad camera's, whose model name overflows a buffer inside it.
  const std::string cases[] = {noise, ReadAll(RawData + "ref-rgb.ppm"), dng.substr(0, 64), "",
                               ReadAll(RawData + "fuzz-hassy-model.bin").substr(1)};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ExpectRefused(cases[i]);
  }
  ExpectReadAsRaw(dng, 30);
}

// A DNG the fuzzer changed so that the decoder's directory parser reads
// outside its memory and dies: the file is refused, whether probed or
// loaded, and the program goes on to read the next camera file.
TEST_F(RawFilter, AFileThatKillsTheDecodersParserIsRefusedAndTheNextStillReads) {
  ExpectRefused(ReadAll(RawData + "fuzz-tiff-ifd.bin").substr(1));
  ExpectReadAsRaw(ReadAll(RawData + "tiny.dng"), 30);
}

// A DNG whose colour-filter pattern disagrees with its repeat dimensions
// (or lacks them, or lies outside the file) is refused before the decoder
// sees it: LibRaw's own walk of such a directory writes through its
// memory. The first case is the fuzzer's file; the others are our DNG with
// its pattern entry changed. The DNG itself still loads.
TEST_F(RawFilter, AColourFilterPatternThatDisagreesWithItsGridIsRefused) {
  const std::string dng = ReadAll(RawData + "tiny.dng");
  // The pattern's and its dimensions' entries in the first directory.
  const auto u16 = [](const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  const auto u32 = [&](const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
  const size_t ifd = u32(dng, 4);
  size_t pattern = 0, dims = 0;
  for (uint32_t i = 0; i < u16(dng, ifd); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (u16(dng, entry) == 33422) pattern = entry;
    if (u16(dng, entry) == 33421) dims = entry;
  }
  ASSERT_NE(pattern, 0u);
  ASSERT_NE(dims, 0u);
  const auto put32 = [](std::string b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
    return b;
  };
  // 36 values (a 6 x 6 grid's) under 2 x 2 dimensions, in the file.
  const std::string sixBySix = put32(put32(dng, pattern + 4, 36), pattern + 8, 8);
  const std::string cases[] = {
      ReadAll(RawData + "fuzz-cfa-pattern.bin").substr(1),
      sixBySix,
      // The dimensions' tag renamed to one nobody reads: a pattern alone.
      put32(sixBySix, dims, 0x0003fffe),
      // Eight values, as 2 x 4 dimensions say, but far outside the file.
      put32(put32(put32(dng, dims + 8, 0x00040002), pattern + 4, 8), pattern + 8, 0x7ffffff0),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ExpectRefused(cases[i]);
  }
  ExpectReadAsRaw(dng, 30);
}

// The lines exiftool printed for a CIFF fixture: make, model, description,
// software, width, height.
std::vector<std::string> ExiftoolLines(const std::string& name) {
  std::istringstream in(ReadAll(RawData + name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The maker note's SHORT values under a tag.
std::vector<int32_t> MakerValues(const TIOParamsVals& p, uint16_t tag) {
  const TTiffEntry* e = p.ExifMakerNote.Directory.Find(tag);
  if (!e || e->Type != tiffShort) return {};
  return p.ExifMakerNote.Directory.GetIntegers(tag);
}

TEST(CiffMetadata, ReadsTheHeapAsExiftoolDoesInBothByteOrders) {
  for (const char* name : {"tiny", "tiny-mm"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = ExiftoolLines(std::string(name) + "-exiftool.txt");
    ASSERT_EQ(expected.size(), 6u);
    const std::string bytes = ReadAll(RawData + name + ".crw");
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIOParamsVals p;
    ASSERT_TRUE(ReadCiffMetadata(s, p));
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(p.ExifMake, expected[0]);
    EXPECT_EQ(p.ExifModel, expected[1]);
    // Kept in the entry itself, padded with NULs.
    EXPECT_EQ(p.ExifImageDescription, expected[2]);
    EXPECT_EQ(p.ExifSoftware, expected[3]);
    EXPECT_EQ(std::to_string(p.ExifPixelXDimension), expected[4]);
    EXPECT_EQ(std::to_string(p.ExifPixelYDimension), expected[5]);
    // The blue 24 x 16 picture: smaller both ways than the red one before
    // it; the green one after it and the damaged one are passed over.
    ASSERT_TRUE(p.ExifThumbnail);
    ASSERT_EQ(p.ExifThumbnail->Width(), 24);
    ASSERT_EQ(p.ExifThumbnail->Height(), 16);
    const TRGB c = p.ExifThumbnail->GetPixelRGB(12, 8);
    EXPECT_GT(c.b, 200);
    EXPECT_LT(c.r, 60);
    // The two arrays as maker-note tags, little-endian whatever the file's
    // order: one value fits in its entry, four lie after the entries.
    EXPECT_EQ(p.ExifMakerNote.EntryCount(), 2);
    EXPECT_EQ(MakerValues(p, 1), std::vector<int32_t>({7}));
    EXPECT_EQ(MakerValues(p, 4), std::vector<int32_t>({100, 200, 300, 400}));
  }
}

// Little-endian heap surgery on the fixture: the root table's place and
// entries.
struct TCiffFile {
  std::string bytes;
  uint32_t U32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  void Put16(size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  size_t Heap() const { return U32(2); }
  size_t Table() const { return Heap() + U32(bytes.size() - 4); }
  size_t Entry(int i) const { return Table() + 2 + 10 * static_cast<size_t>(i); }
};

TEST(CiffMetadata, DamagedHeapsAreReadWithinTheirBounds) {
  const TCiffFile good{ReadAll(RawData + "tiny.crw")};
  const size_t heapLength = good.bytes.size() - good.Heap();
  struct Case {
    const char* what;
    void (*damage)(TCiffFile&, size_t heapLength);
    bool heapRead;
    bool thumbnail;
  };
  const Case cases[] = {
      {"table offset past the end", [](TCiffFile& f, size_t) { f.Put32(f.bytes.size() - 4, 0xFFFFFFF0u); }, true,
       false},
      {"more than 256 entries", [](TCiffFile& f, size_t) { f.Put16(f.Table(), 257); }, true, false},
      {"entries running into the table offset", [](TCiffFile& f, size_t) { f.Put16(f.Table(), 200); }, true, false},
      // Entry 1 (the red picture) sized past the file, entry 0 (the
      // sub-heap) made the parent heap itself: neither is followed.
      {"data past the heap and a sub-heap that is its parent",
       [](TCiffFile& f, size_t length) {
         f.Put32(f.Entry(1) + 2, 0xFFFFFF00u);
         f.Put32(f.Entry(0) + 2, static_cast<uint32_t>(length));
         f.Put32(f.Entry(0) + 6, 0);
       },
       true, true},
      {"heap offset past the end", [](TCiffFile& f, size_t) { f.Put32(2, 0x7FFFFFFF); }, false, false},
      {"heap offset inside the header", [](TCiffFile& f, size_t) { f.Put32(2, 3); }, false, false},
      {"cut after the header", [](TCiffFile& f, size_t) { f.bytes.resize(f.Heap() + 3); }, true, false},
      {"not a heap at all", [](TCiffFile& f, size_t) { f.bytes.replace(0, 14, "GIF89a........"); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCiffFile f = good;
    c.damage(f, heapLength);
    TIKMemStream s(f.bytes.data(), static_cast<int64_t>(f.bytes.size()));
    TIOParamsVals p;
    // A thumbnail of an earlier file never survives a heap read.
    p.ExifThumbnail = std::make_unique<TIKBitmap>();
    p.ExifThumbnail->Allocate(4, 4, ikRGB24);
    EXPECT_EQ(ReadCiffMetadata(s, p), c.heapRead);
    if (c.heapRead) {
      ASSERT_TRUE(p.ExifThumbnail);
      EXPECT_EQ(!p.ExifThumbnail->IsEmpty(), c.thumbnail);
    }
  }
}

// A chain of sub-heaps each holding the next, deeper than any camera
// writes, with a picture at the bottom: read without end or overflow, the
// picture out of reach.
TEST(CiffMetadata, NestingIsBounded) {
  auto heapOf = [](const std::string& data, uint16_t type) {
    // One entry covering `data`, then the table and its offset.
    std::string h = data;
    const uint32_t table = static_cast<uint32_t>(h.size());
    const uint16_t count = 1;
    const uint32_t size = static_cast<uint32_t>(data.size()), at = 0;
    h.append(reinterpret_cast<const char*>(&count), 2);
    h.append(reinterpret_cast<const char*>(&type), 2);
    h.append(reinterpret_cast<const char*>(&size), 4);
    h.append(reinterpret_cast<const char*>(&at), 4);
    h.append(reinterpret_cast<const char*>(&table), 4);
    return h;
  };
  const std::string fixture = ReadAll(RawData + "tiny.crw");
  TCiffFile f{fixture};
  // The blue picture's bytes, from the root table's third entry.
  const std::string jpeg = fixture.substr(f.Heap() + f.U32(f.Entry(2) + 6), f.U32(f.Entry(2) + 2));
  for (int depth : {3, 40}) {
    SCOPED_TRACE(depth);
    std::string heap = heapOf(jpeg, 0x2008);
    for (int i = 0; i < depth; ++i) heap = heapOf(heap, 0x300A);
    const std::string file = fixture.substr(0, f.Heap()) + heap;
    TIKMemStream s(file.data(), static_cast<int64_t>(file.size()));
    TIOParamsVals p;
    ASSERT_TRUE(ReadCiffMetadata(s, p));
    EXPECT_EQ(p.ExifThumbnail->IsEmpty(), depth > 3);
  }
}

TEST_F(RawFilter, ACiffFileIsIdentifiedAndGivesItsSmallestPictureAsPreview) {
  const std::string identified = ReadAll(RawData + "tiny-crw-identify.txt");
  ASSERT_NE(identified.find("is a Vorix Test CIFF Camera image"), std::string::npos);
  const std::string bytes = ReadAll(RawData + "tiny.crw");
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(IsRawStream(s));
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.ParamsFromFile(RawData + "tiny.crw");
  EXPECT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().FileType, ioRAW);
  EXPECT_EQ(io_.Params().RawCamera.rfind("Vorix Test CIFF Camera", 0), 0u) << io_.Params().RawCamera;
  EXPECT_EQ(io_.Params().ExifModel, "Test CIFF Camera");
  EXPECT_EQ(io_.Params().Width, 638);
  ASSERT_TRUE(io_.Params().ExifThumbnail);
  EXPECT_EQ(io_.Params().ExifThumbnail->Width(), 24);
  // There is no sensor data to decode, but the preview loads as the image.
  io_.Params().RawGetEmbeddedPreview = true;
  io_.LoadFromFile(RawData + "tiny.crw");
  EXPECT_FALSE(io_.Aborting);
  ASSERT_EQ(b.Width(), 24);
  ASSERT_EQ(b.Height(), 16);
  EXPECT_GT(b.GetPixelRGB(3, 3).b, 200);
  io_.Params().RawGetEmbeddedPreview = false;
  io_.LoadFromFile(RawData + "tiny.crw");
  EXPECT_TRUE(io_.Aborting);
}

// The DNG's quadrants are red, green, blue and white; its preview holds dark
// ramps. Matched, each channel of the decode takes only levels the same
// channel of the preview has (or 0, where the matching curve starts), and
// its mean moves to the preview's.
TEST_F(RawFilter, ColoursMatchedToThePreviewTakeItsLevels) {
  auto means = [](TIKBitmap& b) {
    std::array<double, 3> m{};
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TRGB c = b.GetPixelRGB(x, y);
        m[0] += c.r;
        m[1] += c.g;
        m[2] += c.b;
      }
    for (double& v : m) v /= static_cast<double>(b.Width()) * b.Height();
    return m;
  };
  TIKBitmap preview;
  io_.AttachIKBitmap(&preview);
  io_.Params().RawGetEmbeddedPreview = true;
  io_.LoadFromFile(RawData + "tiny-thumb.dng");
  ASSERT_FALSE(io_.Aborting);
  ASSERT_EQ(preview.Width(), 16);
  const std::array<double, 3> want = means(preview);
  std::array<std::array<bool, 256>, 3> levels{};
  for (int32_t y = 0; y < preview.Height(); ++y)
    for (int32_t x = 0; x < preview.Width(); ++x) {
      const TRGB c = preview.GetPixelRGB(x, y);
      levels[0][c.r] = levels[1][c.g] = levels[2][c.b] = true;
    }
  io_.Params().RawGetEmbeddedPreview = false;
  for (bool native : {false, true}) {
    SCOPED_TRACE(native);
    TIKBitmap plain, matched;
    io_.Params().NativePixelFormat = native;
    io_.AttachIKBitmap(&plain);
    io_.LoadFromFile(RawData + "tiny-thumb.dng");
    ASSERT_FALSE(io_.Aborting);
    io_.Params().RawAutoAdjustColors = true;
    io_.AttachIKBitmap(&matched);
    io_.LoadFromFile(RawData + "tiny-thumb.dng");
    io_.Params().RawAutoAdjustColors = false;
    ASSERT_FALSE(io_.Aborting);
    ASSERT_EQ(matched.Width(), 30);
    if (native) {
      EXPECT_EQ(matched.PixelFormat(), ikRGB48);
      plain.SetPixelFormat(ikRGB24);
      matched.SetPixelFormat(ikRGB24);
    }
    int32_t strays = 0;
    for (int32_t y = 0; y < matched.Height(); ++y)
      for (int32_t x = 0; x < matched.Width(); ++x) {
        const TRGB c = matched.GetPixelRGB(x, y);
        const uint8_t v[3] = {c.r, c.g, c.b};
        for (size_t k = 0; k < 3; ++k) strays += v[k] != 0 && !levels[k][v[k]];
      }
    EXPECT_EQ(strays, 0);
    const std::array<double, 3> before = means(plain), after = means(matched);
    for (size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      EXPECT_GT(std::fabs(before[c] - want[c]), 40);
      EXPECT_LT(std::fabs(after[c] - want[c]), 25);
    }
  }
}

TEST(RawOutputStage, WhitePointFromTheTopOfTheHistogram) {
  struct Case {
    std::vector<uint16_t> brightness;
    double fraction;
    int32_t white;
  };
  std::vector<uint16_t> ramp;
  for (int32_t i = 0; i < 1000; ++i) ramp.push_back(static_cast<uint16_t>(i * 64));
  const Case cases[] = {
      // 1% of 1000 is 10: the sum passes 10 at the 11th pixel from the
      // top, value 989 x 64, in bin 989 x 8.
      {ramp, 0.01, 16 * (989 * 8)},
      // Half a percent: 5, passed at the 6th from the top.
      {ramp, 0.005, 16 * (994 * 8)},
      // Bin 0 never counts: a black picture has no white point.
      {std::vector<uint16_t>(100, 3), 0.01, 1},
      {{65535, 65535, 0, 0}, 0.01, 16 * 8191},
  };
  for (const Case& c : cases) EXPECT_EQ(RawWhitePoint(c.brightness, c.fraction), c.white);
}

TEST(RawOutputStage, GammaCurveMapsHalfTheWhitePointTo221) {
  const std::vector<double> lut8 = RawGammaCurve(1000, 0.6, 1.0, false);
  ASSERT_EQ(lut8.size(), 65536u);
  EXPECT_EQ(lut8[0], 0.0);
  // A pixel at half the white point: 500 x (1)^(-0.4) x 442 / 1000.
  EXPECT_DOUBLE_EQ(500 * lut8[500], 221.0);
  EXPECT_GT(1000 * lut8[1000], 255.0);
  const std::vector<double> lut16 = RawGammaCurve(1000, 0.6, 1.0, true);
  EXPECT_DOUBLE_EQ(lut16[500], lut8[500] * 65535.0 / 255.0);
  // The brightness scales the curve.
  EXPECT_DOUBLE_EQ(RawGammaCurve(1000, 0.6, 0.5, false)[700], lut8[700] / 2);
}

std::vector<std::string> told;
void Tell(const char* text) { told.emplace_back(text); }

// A decoder library that is not there, is no library, or is another
// library (the C library, under a name of its own): the camera files fail
// to load as unknown data do, nothing else is lost, the reason is told
// once with the library's path, and the build's decoder reads again.
TEST_F(RawFilter, AMissingOrBrokenDecoderCostsOnlyTheCameraFilesAndIsToldOnce) {
  const std::string notALibrary = folder_ + "libvorix-raw.so";
  const std::string text = "not a shared library\n";
  WriteBytes(notALibrary, std::vector<uint8_t>(text.begin(), text.end()));
  Dl_info libc{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::strlen), &libc), 0);
  const std::string otherLibrary = folder_ + "libc-as-decoder.so";
  ASSERT_EQ(::symlink(libc.dli_fname, otherLibrary.c_str()), 0);
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {folder_ + "none/libvorix-raw.so", "cannot load the library " + folder_ + "none/libvorix-raw.so: "},
      {notALibrary, "cannot load the library " + notALibrary + ": "},
      {otherLibrary, "the library " + otherLibrary + " lacks vorix_raw_interface"},
  };
  const std::string dng = ReadAll(RawData + "tiny.dng");
  const TIKDebugOutputProc saved = IKDebugOutput.exchange(Tell);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    told.clear();
    SetRawDecoderLibrary(c.path);
    for (int attempt = 0; attempt < 2; ++attempt) {
      TIKMemStream s(dng.data(), static_cast<int64_t>(dng.size()));
      EXPECT_FALSE(IsRawStream(s));
      TIKBitmap b;
      TIOParamsVals p;
      EXPECT_FALSE(ReadRaw(dng, b, p, true));
      EXPECT_FALSE(ReadRaw(dng, b, p, false));
      EXPECT_TRUE(b.IsEmpty());
      io_.AttachIKBitmap(&b);
      io_.LoadFromFile(RawData + "tiny.dng");
      EXPECT_TRUE(io_.Aborting);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Camera RAW pictures cannot be read: " + c.reason, 0), 0u) << told[0];
    // Other formats are untouched.
    TIKBitmap b;
    io_.AttachIKBitmap(&b);
    io_.LoadFromFile(RawData + "ref-rgb.ppm");
    EXPECT_FALSE(io_.Aborting);
  }
  SetRawDecoderLibrary(VORIX_BUILT_RAW_DECODER);
  IKDebugOutput = saved;
  TIKMemStream s(dng.data(), static_cast<int64_t>(dng.size()));
  EXPECT_TRUE(IsRawStream(s));
  TIKBitmap b;
  TIOParamsVals p;
  EXPECT_TRUE(ReadRaw(dng, b, p, false));
  EXPECT_EQ(b.Width(), 30);
}

}  // namespace
