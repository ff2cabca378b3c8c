// JPEG 2000 code streams whose few bytes name a decoder's worth of
// structures: a picture of 8192 x 8192, code blocks of 4 x 4, the smallest
// precincts, thousands of tiles, layers or components. Each is loaded as
// a thumbnail in a fresh copy of this program whose processor time and
// peak memory are read from the kernel; a real 16-bit picture of
// 8192 x 8192 still opens, whole and as a reduced thumbnail.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikj2000.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// The browser's cap on a thumbnail's raster and the box it asks for.
constexpr int64_t kThumbnailCap = int64_t{256} << 20;
constexpr int32_t kBoxW = 160, kBoxH = 120;
// What a crafted file may cost as a thumbnail.
constexpr double kMostCpuSeconds = 1.0;
constexpr long kMostPeakKb = 150 * 1024;

void CraftPut16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void CraftPut32(std::string& s, uint32_t v) {
  CraftPut16(s, v >> 16);
  CraftPut16(s, v & 0xFFFF);
}

// A code stream as an encoder lays it out: SIZ, COD, QCD in the main
// header, then tile-parts (SOT, the tile's own COD where given, SOD, the
// packets' bytes), then EOC.
struct CraftedStream {
  uint32_t width = 8192, height = 8192;
  uint32_t tileW = 0, tileH = 0;  // 0: one tile
  uint32_t components = 1, precision = 8, dx = 1, dy = 1;
  uint32_t levels = 5;
  uint32_t blockExp = 6;  // code blocks of 2^n x 2^n
  int precinctExp = -1;   // -1: the largest precincts
  uint32_t layers = 1;
  uint8_t progression = 0;
  uint32_t tileParts = 1;    // given tile-parts (tiles 0, 1, ...)
  uint32_t packetBytes = 8;  // each tile-part's packet bytes (empty packets)
  int tileBlockExp = -1;     // the first tile's own COD: code blocks of 2^n
  uint32_t pocEntries = 0;   // progression changes in the main header

  std::string Cod(uint32_t blocks) const {
    std::string c;
    const uint32_t precincts = precinctExp >= 0 ? levels + 1 : 0;
    CraftPut16(c, 0xFF52);
    CraftPut16(c, 12 + precincts);
    c += static_cast<char>(precincts ? 1 : 0);
    c += static_cast<char>(progression);
    CraftPut16(c, layers);
    c += '\0';  // no component transform
    c += static_cast<char>(levels);
    c += static_cast<char>(blocks - 2);
    c += static_cast<char>(blocks - 2);
    c += '\0';
    c += '\1';  // reversible 5-3
    for (uint32_t r = 0; r < precincts; ++r) {
      const uint32_t e = r == 0 ? static_cast<uint32_t>(precinctExp) : std::max(1, precinctExp);
      c += static_cast<char>(e << 4 | e);
    }
    return c;
  }
  std::string Bytes() const {
    std::string s;
    CraftPut16(s, 0xFF4F);
    CraftPut16(s, 0xFF51);
    CraftPut16(s, 38 + 3 * components);
    CraftPut16(s, 0);
    CraftPut32(s, width);
    CraftPut32(s, height);
    CraftPut32(s, 0);
    CraftPut32(s, 0);
    CraftPut32(s, tileW ? tileW : width);
    CraftPut32(s, tileH ? tileH : height);
    CraftPut32(s, 0);
    CraftPut32(s, 0);
    CraftPut16(s, components);
    for (uint32_t c = 0; c < components; ++c) {
      s += static_cast<char>(precision - 1);
      s += static_cast<char>(dx);
      s += static_cast<char>(dy);
    }
    s += Cod(blockExp);
    CraftPut16(s, 0xFF5C);
    CraftPut16(s, 3 + 3 * levels + 1);
    s += static_cast<char>(2 << 5);  // two guard bits, no quantization
    for (uint32_t b = 0; b < 3 * levels + 1; ++b) s += static_cast<char>((precision + 2) << 3);
    if (pocEntries) {
      const uint32_t entry = components < 257 ? 7 : 9;
      CraftPut16(s, 0xFF5F);
      CraftPut16(s, 2 + entry * pocEntries);
      for (uint32_t i = 0; i < pocEntries; ++i) {
        s += '\0';  // from resolution 0
        s += std::string(components < 257 ? 1 : 2, '\0');
        CraftPut16(s, layers);
        s += static_cast<char>(levels + 1);
        if (components < 257) {
          s += static_cast<char>(components);
        } else {
          CraftPut16(s, components);
        }
        s += '\2';  // RPCL
      }
    }
    for (uint32_t t = 0; t < tileParts; ++t) {
      const std::string own = t == 0 && tileBlockExp >= 0 ? Cod(static_cast<uint32_t>(tileBlockExp)) : "";
      CraftPut16(s, 0xFF90);
      CraftPut16(s, 10);
      CraftPut16(s, t);
      CraftPut32(s, 14 + static_cast<uint32_t>(own.size()) + packetBytes);
      s += '\0';
      s += '\1';
      s += own;
      CraftPut16(s, 0xFF93);
      s += std::string(packetBytes, '\0');
    }
    CraftPut16(s, 0xFFD9);
    return s;
  }
};

struct CraftedJ2k {
  const char* name;
  std::string (*bytes)();
  bool loads;  // as a thumbnail; else refused
};

void PrintTo(const CraftedJ2k& c, std::ostream* out) { *out << c.name; }

std::string Flat8192() { return CraftedStream{}.Bytes(); }
std::string Blocks4x4() {
  CraftedStream s;
  s.blockExp = 2;
  return s.Bytes();
}
std::string SmallestPrecincts() {
  CraftedStream s;
  s.precinctExp = 0;
  s.packetBytes = 14;
  return s.Bytes();
}
std::string SmallestPrecinctsByPosition() {
  CraftedStream s;
  s.precinctExp = 0;
  s.progression = 2;  // RPCL
  return s.Bytes();
}
std::string TileOwnBlocks4x4() {
  CraftedStream s;
  s.tileBlockExp = 2;
  return s.Bytes();
}
std::string NoLevels8192() {
  CraftedStream s;
  s.levels = 0;
  return s.Bytes();
}
std::string ManyTiles() {
  CraftedStream s;
  s.tileW = s.tileH = 64;
  s.levels = 3;
  return s.Bytes();
}
std::string ManyTilesGiven() {
  CraftedStream s;
  s.width = s.height = 4096;
  s.tileW = s.tileH = 32;
  s.levels = 3;
  s.tileParts = 2000;
  s.packetBytes = 0;
  return s.Bytes();
}
// Each of these is refused by one bound alone: more tiles than the bytes
// pay for, though their parameters are small; more code blocks than the
// bytes pay for, though they fit the budget; code blocks the 64 KB pay
// for, past the thumbnail's memory budget; packets the 1.6 MB pay for,
// past the thumbnail's count of structures and steps.
std::string Tiles512() {
  CraftedStream s;
  s.tileW = 256;
  s.tileH = 512;
  return s.Bytes();
}
std::string Blocks4x4Of1024() {
  CraftedStream s;
  s.width = s.height = 1024;
  s.blockExp = 2;
  return s.Bytes();
}
std::string Blocks4x4PaidFor() {
  CraftedStream s;
  s.width = s.height = 2048;
  s.blockExp = 2;
  s.packetBytes = 65536;
  return s.Bytes();
}
std::string PacketsPaidFor() {
  CraftedStream s;
  s.components = 16;
  s.layers = 65535;
  s.packetBytes = 1600000;
  return s.Bytes();
}
std::string ManyLayers() {
  CraftedStream s;
  s.layers = 65535;
  return s.Bytes();
}
std::string ManyProgressionChanges() {
  CraftedStream s;
  s.layers = 1000;
  s.pocEntries = 31;
  return s.Bytes();
}
std::string ManyComponents() {
  CraftedStream s;
  s.width = s.height = 1024;
  s.components = 16384;
  return s.Bytes();
}
std::string ManySmallComponents() {
  CraftedStream s;
  s.width = s.height = 64;
  s.levels = 2;
  s.components = 16384;
  return s.Bytes();
}
std::string SixteenBitsFlat() {
  CraftedStream s;
  s.precision = 16;
  s.components = 3;
  return s.Bytes();
}
// A picture's own 496 bytes (the 4:2:0 fixture, the fuzz seed it came
// from) whose header comes to claim 4096 x 3060 in its tiles of 16 x 12:
// 65280 tiles, whose coding parameters alone the decoder makes before
// anything else, and a few samples short of the old bound.
std::string SeedClaimingTiles() {
  std::string s = ReadAll(std::string(VORIX_TEST_DATA) + "/j2kraw/opj-sub420.j2k");
  if (s.size() < 40) return "";
  std::string size;
  CraftPut32(size, 4096);
  CraftPut32(size, 3060);
  s.replace(8, 8, size);
  return s;
}

// Loads the file as the browser does a thumbnail's, in this program
// (a fresh copy of it): exits 0 when it loaded (`loads`) or was refused
// as expected within the bounds. What it cost goes to stdout.
[[noreturn]] void LoadThumbnailAndExit(const std::string& name, const std::string& file, bool loads, bool thumbnail,
                                       bool bounded) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = loadcost::StatusKb("VmRSS");
  const double cpu = loadcost::CpuSeconds();
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  io.Params().MetafileFitWidth = thumbnail ? kBoxW : 0;
  io.Params().MetafileFitHeight = thumbnail ? kBoxH : 0;
  {
    std::optional<TIKRasterCap> cap;
    if (thumbnail) cap.emplace(kThumbnailCap);
    io.LoadFromFile(file);
  }
  const bool loaded = !io.Aborting && !b.IsEmpty();
  const double spent = loadcost::CpuSeconds() - cpu;
  const long grown = loadcost::StatusKb("VmHWM") - before;
  std::printf("%-34s %6lld bytes: %s %d x %d (reduced %d), %.3f CPU s, peak grew %ld KB\n", name.c_str(),
              static_cast<long long>(std::filesystem::file_size(file)), loaded ? "loaded" : "refused", b.Width(),
              b.Height(), io.Params().J2kReduceUsed, spent, grown);
  std::fflush(stdout);
  if (loaded != loads) std::_Exit(2);
  if (!bounded) std::_Exit(0);
  std::_Exit(spent > kMostCpuSeconds ? 3 : grown > kMostPeakKb ? 4 : 0);
}

void ExpectLoadInFreshProgram(const std::string& name, const std::string& file, bool loads, bool thumbnail,
                              bool bounded) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadThumbnailAndExit(name, file, loads, thumbnail, bounded), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

class J2kThumbnailCost : public ::testing::TestWithParam<CraftedJ2k> {
protected:
  testsupport::TempFolder dir_;
};

TEST_P(J2kThumbnailCost, RefusedOrLoadedReducedWithinBound) {
  const CraftedJ2k& c = GetParam();
  const std::string bytes = c.bytes();
  ASSERT_FALSE(bytes.empty());
  const std::string file = dir_ / (std::string(c.name) + ".j2k");
  std::ofstream(file, std::ios::binary) << bytes;
  ExpectLoadInFreshProgram(c.name, file, c.loads, true, true);
}

std::string J2kCaseName(const ::testing::TestParamInfo<CraftedJ2k>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// A flat picture is what its few bytes say, and is shown reduced; the
// rest name structures their bytes do not pay for.
const CraftedJ2k kCraftedJ2k[] = {
    {"flat 8192x8192", Flat8192, true},
    {"flat 8192x8192 16-bit RGB", SixteenBitsFlat, true},
    {"4x4 code blocks", Blocks4x4, false},
    {"smallest precincts", SmallestPrecincts, false},
    {"smallest precincts, RPCL", SmallestPrecinctsByPosition, false},
    {"a tile's own 4x4 code blocks", TileOwnBlocks4x4, false},
    {"no levels to reduce", NoLevels8192, false},
    {"16384 tiles", ManyTiles, false},
    {"512 tiles", Tiles512, false},
    {"1024x1024, 4x4 code blocks", Blocks4x4Of1024, false},
    {"2048x2048, 4x4 code blocks, 64 KB", Blocks4x4PaidFor, false},
    {"16 x 6 x 65535 packets, 1.6 MB", PacketsPaidFor, false},
    {"16384 tiles, 2000 given", ManyTilesGiven, false},
    {"65535 layers", ManyLayers, false},
    {"31 progression changes", ManyProgressionChanges, false},
    {"16384 components", ManyComponents, false},
    {"16384 small components", ManySmallComponents, false},
    {"seed claiming 65280 tiles", SeedClaimingTiles, false},
};
INSTANTIATE_TEST_SUITE_P(Crafted, J2kThumbnailCost, ::testing::ValuesIn(kCraftedJ2k), J2kCaseName);

// A real picture of 8192 x 8192 with 16-bit samples, made by OpenJPEG's
// own encoder: it opens whole, and as a thumbnail reduced to no less than
// the box.
class J2kLargePicture : public TempFolderTest {};

TEST_F(J2kLargePicture, SixteenBitPictureOpensWholeAndAsAReducedThumbnail) {
  const std::string pgm = folder_ + "large.pgm", j2k = folder_ + "large.j2k";
  ASSERT_TRUE(RunTool("convert -size 8192x8192 gradient:black-white -depth 16 " + pgm));
  ASSERT_TRUE(RunTool("opj_compress -i " + pgm + " -o " + j2k + " >/dev/null"));
  std::remove(pgm.c_str());
  ExpectLoadInFreshProgram("16-bit 8192x8192, whole", j2k, true, false, false);
  ExpectLoadInFreshProgram("16-bit 8192x8192, thumbnail", j2k, true, true, true);
  // In this program: the thumbnail's size and what it says of the picture.
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  io.Params().MetafileFitWidth = kBoxW;
  io.Params().MetafileFitHeight = kBoxH;
  {
    TIKRasterCap cap(kThumbnailCap);
    io.LoadFromFile(j2k);
  }
  ASSERT_FALSE(io.Aborting);
  // Five halvings leave 256, the last size not below the box.
  EXPECT_EQ(io.Params().J2kReduceUsed, 5);
  EXPECT_EQ(b.Width(), 256);
  EXPECT_EQ(b.Height(), 256);
  EXPECT_EQ(io.Params().BitsPerSample, 16);
  int32_t w = 0, h = 0;
  LoadedImageOriginalSize(io.Params(), w, h);
  EXPECT_EQ(w, 8192);
  EXPECT_EQ(h, 8192);
}

}  // namespace
