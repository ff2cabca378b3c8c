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
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikj2000.h"
#include "imaging/core/ikj2000Header.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitio.h"
#include "platform/rtl/Streams.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/core/tests/IkTestFolder.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// What a crafted file may cost as a thumbnail. The dearest one shown, the
// 255-channel palette, takes about 0.25 s of processor time alone and four
// times that on a machine loaded far past its cores (its 67 MB of faults and
// caches shared); what these bounds catch, a decode the header's claims make
// grow, costs many times more in time and far more than the peak allowed.
constexpr double kMostCpuSeconds = 3.0;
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
  uint32_t x0 = 0, y0 = 0;        // the picture's origin (width and height are its far edges)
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
    CraftPut32(s, x0);
    CraftPut32(s, y0);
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
  const loadcost::FileLoad l = loadcost::LoadFileAsTheProgramDoes(file, thumbnail);
  const bool loaded = l.loaded;
  const double spent = l.cpu;
  const long grown = loadcost::StatusKb("VmHWM") - before;
  std::printf("%-34s %6lld bytes: %s %d x %d (reduced %d), %.3f CPU s, peak grew %ld KB\n", name.c_str(),
              static_cast<long long>(std::filesystem::file_size(file)), loaded ? "loaded" : "refused", l.width,
              l.height, l.reduced, spent, grown);
  std::fflush(stdout);
  if (loaded != loads) std::_Exit(2);
  if (!bounded) std::_Exit(0);
  std::_Exit(spent > kMostCpuSeconds ? 3 : grown > kMostPeakKb ? 4 : 0);
}

void ExpectLoadInFreshProgram(const std::string& name, const std::string& file, bool loads, bool thumbnail,
                              bool bounded) {
  loadcost::ExpectCleanExitOfFreshProgram([&] { LoadThumbnailAndExit(name, file, loads, thumbnail, bounded); });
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

std::string Jp2Box(const char* type, const std::string& body) {
  std::string b;
  CraftPut32(b, static_cast<uint32_t>(8 + body.size()));
  b += type;
  return b + body;
}

// A palette box of `channels` 8-bit channels and the mapping of each
// channel through it from component 0.
std::string PaletteBoxes(uint32_t channels, const std::vector<std::vector<uint8_t>>& palette) {
  std::string pclr;
  CraftPut16(pclr, static_cast<uint32_t>(palette.size()));
  pclr += static_cast<char>(channels);
  pclr += std::string(channels, '\x07');
  for (const std::vector<uint8_t>& entry : palette)
    for (uint32_t c = 0; c < channels; ++c) pclr += static_cast<char>(c < entry.size() ? entry[c] : 0);
  std::string cmap;
  for (uint32_t c = 0; c < channels; ++c) {
    CraftPut16(cmap, 0);
    cmap += '\x01';  // through the palette
    cmap += static_cast<char>(c);
  }
  return Jp2Box("pclr", pclr) + Jp2Box("cmap", cmap);
}

// A JP2 file around a code stream: signature, file type, a header box
// (image header, sRGB, and when `palette` has entries a palette of
// `channels` channels), then `after`, then the code stream box. `outside`
// puts the palette and its mapping after the header box instead, where
// OpenJPEG still takes them.
std::string WrapInJp2(const std::string& codeStream, uint32_t width, uint32_t height, uint32_t channels,
                      const std::vector<std::vector<uint8_t>>& palette, bool outside = false,
                      const std::string& after = "") {
  std::string ihdr;
  CraftPut32(ihdr, height);
  CraftPut32(ihdr, width);
  CraftPut16(ihdr, 1);
  ihdr += std::string("\x07\x07\x00\x00", 4);  // 8 bits, wavelet, known colours, no rights
  std::string colr("\x01\x00\x00", 3);
  CraftPut32(colr, 16);  // sRGB
  std::string header = Jp2Box("ihdr", ihdr) + Jp2Box("colr", colr);
  const std::string paletteBoxes = palette.empty() ? "" : PaletteBoxes(channels, palette);
  if (!outside) header += paletteBoxes;
  std::string ftyp("jp2 ", 4);
  CraftPut32(ftyp, 0);
  ftyp += "jp2 ";
  return std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + Jp2Box("ftyp", ftyp) + Jp2Box("jp2h", header) +
         (outside ? paletteBoxes : "") + after + Jp2Box("jp2c", codeStream);
}

// OpenJPEG's own code stream of a flat gray picture.
std::string FlatCodeStream(const std::string& folder, uint32_t width, uint32_t height) {
  const std::string pgm = folder + "flat.pgm", j2k = folder + "flat.j2k";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!RunTool("convert -size " + size + " xc:black -depth 8 " + pgm) ||
      !RunTool("opj_compress -i " + pgm + " -o " + j2k + " >/dev/null"))
    return "";
  return ReadAll(j2k);
}

// A palette box of two kilobytes turns the one component of a flat picture
// into 255 channels: the decoder makes each at the picture's size, so the
// whole picture is refused, as cheaply as any stream naming too many
// samples, while its thumbnail is still decoded reduced within the
// thumbnail's bound. So too with the palette after the header box.
class J2kPaletteCost : public TempFolderTest {};

TEST_F(J2kPaletteCost, ManyChannelsRefusedWholeAndShownReduced) {
  const struct {
    uint32_t side;
    bool outside;
  } cases[] = {{1024, false}, {2048, false}, {1024, true}};
  for (const auto& [side, outside] : cases) {
    SCOPED_TRACE(::testing::Message() << side << (outside ? ", outside the header" : ""));
    const std::string stream = FlatCodeStream(folder_, side, side);
    ASSERT_FALSE(stream.empty());
    const std::string jp2 =
        WrapInJp2(stream, side, side, 255, {std::vector<uint8_t>(255, 0x10), std::vector<uint8_t>(255, 0xF0)}, outside);
    const std::string file = folder_ + "palette-" + std::to_string(side) + (outside ? "-outside" : "") + ".jp2";
    std::ofstream(file, std::ios::binary) << jp2;
    rtl::TFileStream in(file, rtl::fmOpenRead);
    TJ2kCost cost;
    ASSERT_TRUE(ReadJ2kCost(in, true, cost));
    EXPECT_EQ(cost.PaletteChannels, 255u);
    EXPECT_EQ(cost.DecodedSamples(0), int64_t{256} * side * side);
    const std::string name = "255-channel palette " + std::to_string(side) + (outside ? " outside" : "");
    ExpectLoadInFreshProgram(name + ", whole", file, false, false, true);
    ExpectLoadInFreshProgram(name + ", thumbnail", file, true, true, true);
  }
}

// Of two palettes the walk counts the larger, whichever comes first: the
// decoder may make either.
TEST_F(J2kPaletteCost, TheLargestOfTwoPalettesCounts) {
  const std::string stream = FlatCodeStream(folder_, 64, 64);
  ASSERT_FALSE(stream.empty());
  const std::vector<std::vector<uint8_t>> entries = {std::vector<uint8_t>(255, 0x10), std::vector<uint8_t>(255, 0xF0)};
  for (const bool largeFirst : {true, false}) {
    SCOPED_TRACE(largeFirst ? "255 channels first" : "3 channels first");
    const std::string jp2 =
        WrapInJp2(stream, 64, 64, largeFirst ? 255 : 3, entries, false, PaletteBoxes(largeFirst ? 3 : 255, entries));
    rtl::TMemoryStream in;
    in.Write(jp2.data(), static_cast<int64_t>(jp2.size()));
    in.SetPosition(0);
    TJ2kCost cost;
    ASSERT_TRUE(ReadJ2kCost(in, true, cost));
    EXPECT_EQ(cost.PaletteChannels, 255u);
  }
}

// 636 x 636 halves once to 318 x 318 for the thumbnail's box (a second
// halving leaves 159, narrower than the box); but its 255-channel palette
// makes 255 channels of 318 x 318 beside the component, 4 bytes a sample,
// past a third of the thumbnail's cap: it is halved once more.
TEST_F(J2kPaletteCost, AThumbnailIsReducedFurtherForThePalettesChannels) {
  const std::string stream = FlatCodeStream(folder_, 636, 636);
  ASSERT_FALSE(stream.empty());
  const std::string file = folder_ + "palette-636.jp2";
  std::ofstream(file, std::ios::binary) << WrapInJp2(
      stream, 636, 636, 255, {std::vector<uint8_t>(255, 0x10), std::vector<uint8_t>(255, 0xF0)});
  TIKBitmap b;
  TImgKitIO io(nullptr);
  io.AttachIKBitmap(&b);
  loadcost::LoadAsOpened(io, file, true);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().J2kReduceUsed, 2);
  EXPECT_EQ(b.Width(), 159);
  EXPECT_EQ(b.Height(), 159);
}

// A real palette picture: an index picture of four quarters coded by
// OpenJPEG, mapped through three or four channels. It loads whole, each
// quarter its entry's colour.
TEST_F(J2kPaletteCost, PicturesOfThreeAndFourChannelsLoadWhole) {
  const std::string pgm = folder_ + "index.pgm", j2k = folder_ + "index.j2k";
  ASSERT_TRUE(
      RunTool("convert -size 512x384 xc:'gray(0)' -fill 'gray(1)' -draw 'rectangle 256,0 511,191' "
              "-fill 'gray(2)' -draw 'rectangle 0,192 255,383' -fill 'gray(3)' "
              "-draw 'rectangle 256,192 511,383' -depth 8 " +
              pgm));
  ASSERT_TRUE(RunTool("opj_compress -i " + pgm + " -o " + j2k + " >/dev/null"));
  const std::string stream = ReadAll(j2k);
  const std::vector<std::vector<uint8_t>> entries = {
      {200, 10, 20, 255}, {30, 220, 40, 128}, {50, 60, 230, 64}, {250, 250, 250, 0}};
  for (const uint32_t channels : {3u, 4u}) {
    SCOPED_TRACE(channels);
    const std::string file = folder_ + "palette-" + std::to_string(channels) + ".jp2";
    std::ofstream(file, std::ios::binary) << WrapInJp2(stream, 512, 384, channels, entries);
    TIKBitmap b;
    TImgKitIO io(nullptr);
    io.AttachIKBitmap(&b);
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(b.Width(), 512);
    ASSERT_EQ(b.Height(), 384);
    const int32_t at[4][2] = {{10, 10}, {500, 10}, {10, 370}, {500, 370}};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(b.GetPixelRGB(at[i][0], at[i][1]), CreateRGB(entries[i][0], entries[i][1], entries[i][2])) << i;
  }
}

// What the walk counts of small crafted streams, worked out by hand from
// the sizes each resolution, band, precinct and code block takes (the
// notes under each row); a count that goes wrong alone fails its row.
struct CountedStream {
  const char* name;
  CraftedStream stream;
  int64_t tiles, codeBlocks, precinctBands, packets, positionSteps;
};

void PrintTo(const CountedStream& c, std::ostream* out) { *out << c.name; }

CraftedStream Counted(uint32_t width, uint32_t height, uint32_t levels, uint32_t blockExp, int precinctExp) {
  CraftedStream s;
  s.width = width;
  s.height = height;
  s.levels = levels;
  s.blockExp = blockExp;
  s.precinctExp = precinctExp;
  return s;
}
CraftedStream With(CraftedStream s, void (*change)(CraftedStream&)) {
  change(s);
  return s;
}

constexpr int64_t kSaturated = int64_t{1} << 50;

const CountedStream kCountedStreams[] = {
    // Resolutions of 25 x 19, 50 x 38, 100 x 75; whole precincts (one a
    // resolution). Blocks of 16: 2 x 2 in the lowest band, 2 x 2 in each
    // of the three bands of 25 x 19, then 4 x 3 in 50 x 38 and in each of
    // the two bands of 50 x 37.
    {"100x75, blocks of 16", Counted(100, 75, 2, 4, -1), 1, 4 + 3 * 4 + 3 * 12, 1 + 3 + 3, 3, 0},
    // Precincts of 32: 1, 2 x 2 and 4 x 3 of them; blocks of 64 held to
    // the precinct (32 in the lowest resolution, 16 in a band of the
    // others): 1, 3 x (2 x 2), 3 x (4 x 3). RPCL steps by the smallest
    // precinct on the grid, 32: (3 + 1) x (4 + 1) positions, each for the
    // three resolutions.
    {"100x75, precincts of 32, RPCL", With(Counted(100, 75, 2, 6, 5), [](CraftedStream& s) { s.progression = 2; }), 1,
     1 + 12 + 36, 1 + 3 * 4 + 3 * 12, 1 + 4 + 12, 4 * 5 * 3},
    // The same three times over, in three layers, walked twice by two
    // progression changes (which step through the positions whatever the
    // order).
    {"3 components, 3 layers, 2 changes",
     With(Counted(100, 75, 2, 6, 5),
          [](CraftedStream& s) {
            s.components = 3;
            s.layers = 3;
            s.pocEntries = 2;
          }),
     1, 3 * 49, 3 * 49, 3 * 17 * 3 * 2, 4 * 5 * 9 * 2},
    // Tiles of 64 over 100 x 75: two across and two down, the edge ones
    // partial; in each, one block of 32 in each of the four bands.
    {"100x75 in tiles of 64", With(Counted(100, 75, 1, 5, -1), [](CraftedStream& s) { s.tileW = s.tileH = 64; }), 4,
     4 * 4, 4 * 4, 4 * 2, 0},
    // 100 x 75 from (10, 6), in one resolution: blocks of 16 start at 0 on
    // the grid, so the first column and row of them is partly outside the
    // picture: 7 across (0 to 112) and 6 down (0 to 96).
    {"100x75 from 10,6, blocks of 16",
     With(Counted(110, 81, 0, 4, -1),
          [](CraftedStream& s) {
            s.x0 = 10;
            s.y0 = 6;
          }),
     1, 7 * 6, 1, 1, 0},
    // 4G x 4G in one resolution of one-sample precincts and blocks: each
    // count is past 64 bits and saturates.
    {"4G x 4G, one-sample blocks, RPCL",
     With(Counted(0xFFFFFFFF, 0xFFFFFFFF, 0, 2, 0), [](CraftedStream& s) { s.progression = 2; }), 1, kSaturated,
     kSaturated, kSaturated, kSaturated},
    // More tiles than the bytes pay for are not walked: their counts are
    // past every bound.
    {"262144 tiles", With(Counted(8192, 8192, 1, 4, -1), [](CraftedStream& s) { s.tileW = s.tileH = 16; }), 262144,
     kSaturated, kSaturated, kSaturated, 0},
    // A stream of 92 bytes pays for 16 + 4 x 92 / 14 = 42 tiles: 42 tiles
    // of 64 in a row are walked (in each, one block of 64 in each of the
    // four bands, and two packets); 43 are not.
    {"42 tiles in 92 bytes", With(Counted(42 * 64, 64, 1, 6, -1), [](CraftedStream& s) { s.tileW = s.tileH = 64; }), 42,
     42 * 4, 42 * 4, 42 * 2, 0},
    {"43 tiles in 92 bytes", With(Counted(43 * 64, 64, 1, 6, -1), [](CraftedStream& s) { s.tileW = s.tileH = 64; }), 43,
     kSaturated, kSaturated, kSaturated, 0},
};

class J2kWalkCounts : public ::testing::TestWithParam<CountedStream> {};

TEST_P(J2kWalkCounts, AsWorkedOutByHand) {
  const CountedStream& c = GetParam();
  const std::string bytes = c.stream.Bytes();
  rtl::TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  TJ2kCost cost;
  ASSERT_TRUE(ReadJ2kCost(s, false, cost));
  EXPECT_EQ(cost.Tiles, c.tiles);
  EXPECT_EQ(cost.CodeBlocks, c.codeBlocks);
  EXPECT_EQ(cost.PrecinctBands, c.precinctBands);
  EXPECT_EQ(cost.Packets, c.packets);
  EXPECT_EQ(cost.PositionSteps, c.positionSteps);
}

std::string CountedName(const ::testing::TestParamInfo<CountedStream>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}
INSTANTIATE_TEST_SUITE_P(Crafted, J2kWalkCounts, ::testing::ValuesIn(kCountedStreams), CountedName);

// OpenJPEG's own tiles of 64 over a picture of 100 x 75: the edge tiles
// are partial, and the stream names four. It loads whole and as a
// thumbnail, each sample the picture's own.
class J2kPartialTiles : public TempFolderTest {};

TEST_F(J2kPartialTiles, LoadWholeAndReduced) {
  const std::string ppm = folder_ + "tiles.ppm", j2k = folder_ + "tiles.j2k";
  ASSERT_TRUE(RunTool("convert -size 100x75 gradient:'#E03010-#1040C0' -depth 8 " + ppm));
  ASSERT_TRUE(RunTool("opj_compress -t 64,64 -n 2 -i " + ppm + " -o " + j2k + " >/dev/null"));
  {
    rtl::TFileStream in(j2k, rtl::fmOpenRead);
    TJ2kCost cost;
    ASSERT_TRUE(ReadJ2kCost(in, false, cost));
    EXPECT_EQ(cost.Tiles, 4);
  }
  const RgbaImage want = ReadPnm(ppm);
  for (const bool thumbnail : {false, true}) {
    SCOPED_TRACE(thumbnail);
    TIKBitmap b;
    TImgKitIO io(nullptr);
    io.AttachIKBitmap(&b);
    loadcost::LoadAsOpened(io, j2k, thumbnail);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(MaxColorDifference(b, want), 0);
  }
}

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
  loadcost::LoadAsOpened(io, j2k, true);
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
