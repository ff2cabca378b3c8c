// Anymaps and wireless bitmaps against netpbm: every kind P1 to P6 with
// comments and maxima of 15, 255, 1023 and 65535 reads to the pixels
// netpbm gives; our P4, P5 and P6 pass pamfile and read back in netpbm;
// wbmptopbm reads ours; headers that lie are refused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/tests/IkFormatTestIO.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/core/tests/IkTestFolder.h"

namespace imaging {
namespace {

using namespace testing;

// What no format claims goes on to the camera RAW probe: the build's
// decoder, as the installed program has its own.
const bool rawDecoderOfTheBuild = (SetRawDecoderLibrary(VORIX_BUILT_RAW_DECODER), true);

class AnymapFilter : public TempFolderTest {
protected:
  // What netpbm makes of a file, at maxval 255.
  RgbaImage Netpbm(const std::string& command) {
    const std::string out = folder_ + "oracle.ppm";
    EXPECT_TRUE(RunTool(command + " | ppmtoppm | pamdepth 255 > " + out));
    return ReadPnm(out);
  }
  TImgKitIO io_{nullptr};
};

bool ReadPnmBytes(const std::string& bytes, TIKBitmap& b, TIOParamsVals& p) {
  TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadPnmImage(s, &b, p, false, pr);
  return !abort;
}

TEST_F(AnymapFilter, ReadsEveryKindAndMaximumAsNetpbmDoes) {
  struct Case {
    const char* file;
    int32_t bitsPerSample, samplesPerPixel;
    int tolerance;  // netpbm rounds where a maximum of 65535 keeps the high byte
  };
  const Case cases[] = {
      {"plain-p1.pbm", 1, 1, 0},       {"plain-p2.pgm", 8, 1, 0},  {"plain-p3.ppm", 8, 3, 0},
      {"raw-p4.pbm", 1, 1, 0},         {"raw-p5.pgm", 8, 1, 0},    {"raw-p6.ppm", 8, 3, 0},
      {"gray-15.pgm", 8, 1, 0},        {"gray-1023.pgm", 8, 1, 1}, {"gray-65535.pgm", 8, 1, 1},
      {"rgb-15.ppm", 8, 3, 0},         {"rgb-1023.ppm", 16, 3, 1}, {"rgb-65535.ppm", 16, 3, 1},
      {"plain-rgb-1023.ppm", 8, 3, 1}, {"comments.ppm", 8, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = IcoPnmTgaData + c.file;
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, ioPNM);
    EXPECT_EQ(io_.Params().BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(io_.Params().SamplesPerPixel, c.samplesPerPixel);
    EXPECT_LE(MaxColorDifference(b, Netpbm("cat " + path)), c.tolerance);
  }
  EXPECT_EQ(io_.Params().PnmComments.Count(), 3);
  EXPECT_EQ(io_.Params().PnmComments.Get(0), "first comment");
  EXPECT_EQ(io_.Params().PnmComments.Get(2), "between");
}

// A "#" starts a comment wherever a blank may stand: after the maximum,
// between samples, right behind a number. Read as a sample it would shift
// every later one.
TEST_F(AnymapFilter, PlainKindsPassOverCommentsBetweenSamplesAsNetpbmDoes) {
  const char* files[] = {
      "P1\n3 2\n# first row\n1 0 1\n# second row\n0#inline\n1 0\n",
      "P2 3 2 255\n# after the maximum\n10 20 # between\n30\n40#right behind\n50 60\n",
      "P3\n2 2\n255# glued to the maximum\n1 2 3 # one\n4 5 6\n#two\n7 8 9 10 11 12\n",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    const std::string path = folder_ + "plain.pnm";
    {
      std::ofstream f(path, std::ios::binary);
      f << text;
    }
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_FALSE(io_.Aborting);
    EXPECT_EQ(MaxColorDifference(b, Netpbm("cat " + path)), 0);
  }
}

TEST(AnymapReader, ScalesEveryMaximumAndKeepsSixteenBitsWhenAskedTo) {
  struct Case {
    const char* name;
    std::string file;
    bool native;
    TRGB expect;  // the first pixel
  };
  const Case cases[] = {
      // 15 to 255 and 7 to 119, in every sample kind.
      {"P2 maxval 15", "P2 1 1 15 7", false, CreateRGB(119, 119, 119)},
      {"P5 maxval 15", std::string("P5 1 1 15\n\x07", 11), false, CreateRGB(119, 119, 119)},
      {"P6 maxval 15", std::string("P6 1 1 15\n\x0F\x07\x00", 13), false, CreateRGB(255, 119, 0)},
      // Two bytes a sample above 255, high byte first.
      {"P5 maxval 1023", std::string("P5 1 1 1023\n\x03\xFF", 14), false, CreateRGB(255, 255, 255)},
      {"P5 maxval 65535", std::string("P5 2 1 65535\n\x80\x00\x12\x34", 17), false, CreateRGB(128, 128, 128)},
      {"P6 maxval 1023", std::string("P6 1 1 1023\n\x02\x00\x00\x00\x03\xFF", 18), false, CreateRGB(127, 0, 255)},
      {"P6 maxval 65535", std::string("P6 1 1 65535\n\xAB\xCD\x12\x34\x00\xFF", 19), false, CreateRGB(0xAB, 0x12, 0)},
      {"P3 sample above the maximum", "P3 1 1 15 99 0 15", false, CreateRGB(255, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = c.native;
    ASSERT_TRUE(ReadPnmBytes(c.file, b, p));
    EXPECT_EQ(b.GetPixelRGB(0, 0), c.expect);
  }
  // With NativePixelFormat a 16-bit pixmap keeps its samples, scaled to
  // 65535.
  TIKBitmap b;
  TIOParamsVals p;
  p.NativePixelFormat = true;
  ASSERT_TRUE(ReadPnmBytes(std::string("P6 1 1 1023\n\x02\x00\x00\x00\x03\xFF", 18), b, p));
  ASSERT_EQ(b.PixelFormat(), ikRGB48);
  const TRGB48 px = b.GetPixelRGB48(0, 0);
  EXPECT_EQ(px.r, 512 * 65535 / 1023);
  EXPECT_EQ(px.g, 0);
  EXPECT_EQ(px.b, 65535);
}

TEST(AnymapReader, RefusesHeadersWithoutAScaleOrASize) {
  const char* files[] = {
      "P5 2 2 0\n\x01\x02\x03\x04", "P2 1 1 x 3", "P6 1 1 70000\n123456", "P2 0 5 255", "P7 1 1 255\n",
      "P4 100000 100000\n\x01"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(ReadPnmBytes(f, b, p));
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST(AnymapReader, ProbeGivesUpAfterFiveHundredComments) {
  std::string many;
  for (int i = 0; i < 501; ++i) many += "#c\n";
  for (const auto& [text, expect] : std::vector<std::pair<std::string, bool>>{{"P6\n# c\n3 2\n255\n", true},
                                                                              {many + "P6 3 2 255\n", false},
                                                                              {"P6 0 2 255\n", false},
                                                                              {"P9 3 2\n", false}}) {
    TIKMemStream s(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(ProbePnm(s), expect) << text.substr(0, 20);
    EXPECT_EQ(s.Position(), 0);
  }
}

// A stream that counts the reads asked of it.
class CountedReads : public TIKMemStream {
public:
  using TIKMemStream::TIKMemStream;
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    return TIKMemStream::Read(buffer, count);
  }
  int reads = 0;
};

// A file cut short keeps the pixels before the cut, samples of a pixel cut
// in two included; the rest of the picture is black, in every kind. The
// reader asks the stream for its end once: the samples still missing are
// not asked for.
TEST(AnymapReader, ACutFileKeepsWhatWasReadAndTheRestIsBlack) {
  const TRGB black = CreateRGB(0, 0, 0), white = CreateRGB(255, 255, 255);
  const struct {
    const char* name;
    std::string file;
    TRGB first[3];  // the first row
    TRGB cut;       // the pixels of the second row read, up to the cut
    int32_t read;   // pixels read, the black ones begin there
  } cases[] = {
      {"P1", "P1 3 3\n1 0 1\n0", {black, white, black}, white, 4},
      {"P2",
       "P2 3 3 255\n10 20 30\n40",
       {CreateRGB(10, 10, 10), CreateRGB(20, 20, 20), CreateRGB(30, 30, 30)},
       CreateRGB(40, 40, 40),
       4},
      {"P3",
       "P3 3 3 255\n10 20 30 40 50 60 70 80 90\n1 2",
       {CreateRGB(10, 20, 30), CreateRGB(40, 50, 60), CreateRGB(70, 80, 90)},
       CreateRGB(1, 2, 0),
       4},
      // Three pixels a byte: the second row read whole, white.
      {"P4", std::string("P4 3 3\n\xA0\x00", 9), {black, white, black}, white, 6},
      {"P5",
       std::string("P5 3 3 255\n\x0A\x14\x1E\x28", 15),
       {CreateRGB(10, 10, 10), CreateRGB(20, 20, 20), CreateRGB(30, 30, 30)},
       CreateRGB(40, 40, 40),
       4},
      {"P6",
       std::string("P6 3 3 255\n\x0A\x14\x1E\x28\x32\x3C\x46\x50\x5A\x01\x02", 22),
       {CreateRGB(10, 20, 30), CreateRGB(40, 50, 60), CreateRGB(70, 80, 90)},
       black,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountedReads s(c.file.data(), static_cast<int64_t>(c.file.size()));
    TIKBitmap b;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    ReadPnmImage(s, &b, p, false, pr);
    ASSERT_FALSE(abort);
    // The whole file, then its end.
    EXPECT_EQ(s.reads, 2);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 3);
    for (int32_t i = 0; i < 9; ++i) {
      const TRGB expect = i < 3 ? c.first[i] : i < c.read ? c.cut : black;
      EXPECT_EQ(b.GetPixelRGB(i % 3, i / 3), expect) << i % 3 << "," << i / 3;
    }
  }
}

// Anymaps of netpbm cut to their first bytes, named as photos: every
// sample past the end of a file is one more read of it unless the reader
// stops at the end. Each opens, whole and as the browser's thumbnail, in
// a small fraction of a second.
TEST_F(AnymapFilter, CutFilesCostNoMoreThanTheirBytes) {
  const struct {
    const char* name;
    const char* netpbm;
    int bytes;
  } cases[] = {
      {"p1", "pbmmake -g 1920 1080 | pnmtoplainpnm", 24},
      {"p2", "pgmramp -lr 1920 1080 | pnmtoplainpnm", 24},
      {"p3", "ppmmake rgb:ff/80/00 1920 1080 | pnmtoplainpnm", 25},
      {"p3-tall", "ppmmake rgb:ff/80/00 21 131131 | pnmtoplainpnm", 40},
      {"p4", "pbmmake -g 1920 1080", 24},
      {"p5", "pgmramp -lr 1920 1080", 40},
      {"p6", "ppmmake rgb:ff/80/00 1920 1080", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder_ + c.name + ".jpg";
    ASSERT_TRUE(RunTool(std::string(c.netpbm) + " | head -c " + std::to_string(c.bytes) + " > " + file));
    for (const bool thumbnail : {false, true}) loadcost::ExpectFileLoadCost(file, thumbnail, true, 0.3);
  }
}

// A file that only starts like an anymap, or not even so: its header is
// looked for in its first few KB, not in the gigabyte of zeros, blanks or
// comment behind. Each is refused by the probe and by the anymap reader,
// whole and as the browser's thumbnail, in a small fraction of a second
// and without the memory the file's size would take. Those named as a
// photo are refused so by the program's whole load too, where what no
// other format claims goes on to the camera RAW probe: its decoder, in a
// child of its own, reads only the bytes it needs, and the child's time
// and peak count with the program's.
TEST_F(AnymapFilter, AHeaderIsLookedForOnlyInTheFirstBytes) {
  const auto make = [this](const std::string& name, const std::string& head, int64_t size, char fill) {
    const std::string path = folder_ + name;
    std::ofstream f(path, std::ios::binary);
    f << head;
    // Zeros are left to the file system, as a sparse file; other bytes are
    // written.
    if (fill != '\0') {
      const std::string chunk(1 << 20, fill);
      for (int64_t left = size - static_cast<int64_t>(head.size()); left > 0; left -= chunk.size())
        f.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
    }
    f.close();
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  };
  const int64_t mb = int64_t{1} << 20;
  const std::string p5Zeros = make("p5-zeros.jpg", "P5\n", 1024 * mb, '\0');
  const std::string comment = make("comment.jpg", "#", 100 * mb, 'c');
  const std::string p2Blanks = make("p2-blanks.jpg", "P2\n", 100 * mb, ' ');
  const struct {
    std::string file;
    bool byName;  // loaded as the program loads a file, else by the anymap reader
  } cases[] = {
      {make("zeros.jpg", "", 2048 * mb, '\0'), true},
      {make("zeros-1g.jpg", "", 1024 * mb, '\0'), true},
      {make("zeros.pgm", "", 2048 * mb, '\0'), false},
      {p5Zeros, false},
      {p5Zeros, true},
      {comment, false},
      {comment, true},
      {make("p6-comment.ppm", "P6\n#", 100 * mb, 'c'), false},
      {p2Blanks, false},
      {p2Blanks, true},
      {make("p3-size.ppm", "P3\n", 100 * mb, '7'), false},
  };
  const auto cpuSeconds = [] { return loadcost::CpuSeconds() + loadcost::CpuSeconds(RUSAGE_CHILDREN); };
  for (const auto& [file, byName] : cases)
    for (const bool thumbnail : {false, true}) {
      SCOPED_TRACE(file + (byName ? " by name" : "") + (thumbnail ? " as a thumbnail" : ""));
      loadcost::ExpectCleanExitOfFreshProgram([&] {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = loadcost::StatusKb("VmRSS");
        const double cpu = cpuSeconds();
        bool loaded = false;
        try {
          if (byName) {
            loaded = loadcost::LoadFileAsTheProgramDoes(file, thumbnail).loaded;
          } else {
            TIKFileReadStream probed(file);
            loaded = ProbePnm(probed);
            TIKBitmap b;
            TImgKitIO io(nullptr);
            io.AttachIKBitmap(&b);
            std::optional<TIKRasterCap> cap;
            if (thumbnail) cap.emplace(loadcost::kThumbnailCap);
            io.LoadFromFileFormat(file, ioPNM);
            loaded = loaded || (!io.Aborting && !b.IsEmpty());
          }
        } catch (const std::exception&) {
        }
        const double spent = cpuSeconds() - cpu;
        // A child starts with the pages of its parent it shares.
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const long grown = std::max(loadcost::StatusKb("VmHWM"), children.ru_maxrss) - before;
        std::printf("%s, %.3f CPU s, peak grew %ld KB\n", loaded ? "loaded" : "refused", spent, grown);
        std::fflush(stdout);
        // The fresh program made the files over again in a folder of its
        // own, which its exit would leave behind: hundreds of MB a case.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::_Exit(loaded ? 2 : spent > 0.3 ? 3 : grown > 150 * 1024 ? 4 : 0);
      });
    }
}

// What netpbm and ImageMagick write, comments of a few hundred bytes
// included, still reads, and so does a header whose comments fill most of
// the bound; one past it is refused.
TEST_F(AnymapFilter, HeadersWithCommentsWithinTheBoundRead) {
  const std::string note(300, 'n');
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"im-p1.pbm", "pbmmake -g 17 9 | convert - -set comment '" + note + "' -compress none pbm:-"},
      {"im-p2.pgm", "pgmramp -lr 17 9 | convert - -set comment '" + note + "' -compress none pgm:-"},
      {"im-p3.ppm", "ppmmake rgb:ff/80/00 17 9 | convert - -set comment '" + note + "' -compress none ppm:-"},
      {"im-p4.pbm", "pbmmake -g 17 9 | convert - -set comment '" + note + "' pbm:-"},
      {"im-p5.pgm", "pgmramp -lr 17 9 | convert - -set comment '" + note + "' pgm:-"},
      {"im-p6.ppm", "ppmmake rgb:ff/80/00 17 9 | convert - -set comment '" + note + "' ppm:-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + c.name;
    ASSERT_TRUE(RunTool(c.command + " > " + path));
    ASSERT_NE(ReadAll(path).find(note), std::string::npos) << "the comment is in the header";
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(path, b, io_));
    EXPECT_EQ(io_.Params().FileType, ioPNM);
    EXPECT_EQ(MaxColorDifference(b, Netpbm("cat " + path)), 0);
  }
  std::string comments;
  while (comments.size() < 7000) comments += "# " + note + "\n";
  for (const auto& [text, reads] : std::vector<std::pair<std::string, bool>>{
           {"P5\n" + comments + "2 1 255\n\x10\x20", true},
           {"P5\n" + comments + comments + "2 1 255\n\x10\x20", false},
           {"P5\n2 1 255\n\x10\x20", true},
           {"P5\x01\n2 1 255\n\x10\x20", false},
           {" P5\n2 1 255\n\x10\x20", false},
           {"P5#c\n2 1 255\n\x10\x20", true},
       }) {
    SCOPED_TRACE(text.substr(0, 8));
    TIKMemStream probed(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(ProbePnm(probed), reads);
    TIKBitmap b;
    TIOParamsVals p;
    EXPECT_EQ(ReadPnmBytes(text, b, p), reads);
    if (reads) {
      EXPECT_EQ(b.GetPixelRGB(1, 0), CreateRGB(0x20, 0x20, 0x20));
    }
  }
}

TEST_F(AnymapFilter, OurFilesPassPamfileAndReadBackInNetpbm) {
  TIKBitmap colour, gray;
  FillColorBlocks(colour, 23, 11, 8);
  gray.Allocate(23, 11, ikRGB24);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 23; ++x) {
      const auto v = static_cast<uint8_t>(x * 11 + y);
      gray.SetPixelRGB24(x, y, CreateRGB(v, v, v));
    }
  struct Case {
    const char* name;
    TIKBitmap* source;
    int32_t bits, samples;
    TIKPixelFormat format;
    const char* pamfile;  // what pamfile says of it
  };
  const Case cases[] = {
      {"p4.pbm", &colour, 1, 1, ikMono1, "PBM raw, 23 by 11"},
      {"p5.pgm", &gray, 8, 1, ikRGB24, "PGM raw, 23 by 11  maxval 255"},
      {"p6.ppm", &colour, 8, 3, ikRGB24, "PPM raw, 23 by 11  maxval 255"},
      {"p6-16.ppm", &colour, 16, 3, ikRGB24, "PPM raw, 23 by 11  maxval 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIKBitmap b;
    b.Assign(c.source);
    b.SetPixelFormat(c.format);
    io_.AttachIKBitmap(&b);
    io_.Params().BitsPerSample = c.bits;
    io_.Params().SamplesPerPixel = c.samples;
    io_.Params().PnmComments.Clear();
    io_.Params().PnmComments.Add("made by us");
    const std::string path = folder_ + c.name;
    io_.SaveImageByFileName(path);
    ASSERT_FALSE(io_.Aborting);
    EXPECT_TRUE(RunTool("pamfile " + path + " > " + folder_ + "info.txt"));
    EXPECT_NE(ReadAll(folder_ + "info.txt").find(c.pamfile), std::string::npos) << ReadAll(folder_ + "info.txt");
    const RgbaImage oracle = Netpbm("cat " + path);
    if (c.samples == 1 && c.bits == 8) {
      for (int32_t x = 0; x < 23; ++x) EXPECT_EQ(oracle.At(x, 5)[0], GrayOf(b.GetPixelRGB(x, 5)));
    } else {
      EXPECT_EQ(MaxColorDifference(b, oracle), 0);
    }
  }
}

// A picture loaded from a palette file carries one sample a pixel in its
// parameters; saved as an anymap it keeps the colours it shows, and only a
// picture without colour becomes a graymap or bitmap.
TEST_F(AnymapFilter, PalettePicturesKeepTheirColoursAndOnlyGrayOnesBecomeGraymaps) {
  // Six colours, two grays, black and white; shades of gray; only black and white,
  // as plain pixmaps netpbm turns into palette files.
  const std::string colours =
      "P3 6 2 255\n255 0 0  0 255 0  0 0 255  200 150 40  10 90 160  255 255 0\n"
      "0 0 0  255 255 255  0 255 255  255 0 255  128 128 128  60 60 60\n";
  const std::string grays =
      "P3 4 2 255\n0 0 0  85 85 85  170 170 170  255 255 255\n"
      "30 30 30  60 60 60  90 90 90  120 120 120\n";
  const std::string blackWhite = "P3 4 2 255\n0 0 0  255 255 255  0 0 0  0 0 0\n255 255 255  0 0 0  0 0 0  0 0 0\n";
  struct Case {
    const char* name;
    const std::string& pixels;
    const char* toPalette;  // the netpbm command making the palette file from a pixmap
    const char* kind;       // what pamfile says of ours
  };
  const Case cases[] = {
      {"colours.gif", colours, "ppmtogif", "PPM raw"},         {"colours.bmp", colours, "ppmtobmp -bpp=8", "PPM raw"},
      {"colours4.bmp", colours, "ppmtobmp -bpp=4", "PPM raw"}, {"grays.bmp", grays, "ppmtobmp -bpp=8", "PGM raw"},
      {"bw.bmp", blackWhite, "ppmtobmp -bpp=1", "PBM raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = folder_ + "plain.ppm", palette = folder_ + c.name, ours = folder_ + "ours.ppm";
    { std::ofstream(plain) << c.pixels; }
    ASSERT_TRUE(RunTool(std::string(c.toPalette) + " " + plain + " > " + palette));
    TIKBitmap b;
    ASSERT_TRUE(LoadPicture(palette, b, io_));
    EXPECT_EQ(io_.Params().SamplesPerPixel, 1);
    io_.SaveImageByFileName(ours);
    ASSERT_FALSE(io_.Aborting);
    EXPECT_TRUE(RunTool("pamfile " + ours + " > " + folder_ + "info.txt"));
    EXPECT_NE(ReadAll(folder_ + "info.txt").find(c.kind), std::string::npos) << ReadAll(folder_ + "info.txt");
    EXPECT_EQ(MaxColorDifference(b, Netpbm("cat " + ours)), 0);
    const RgbaImage shown = Netpbm("cat " + plain), back = Netpbm("cat " + ours);
    EXPECT_EQ(shown.rgba, back.rgba);
  }
}

TEST(AnymapWriter, FramesEachCommentWithItsOwnLineFeeds) {
  TIKBitmap b;
  b.Allocate(9, 2, ikMono1);
  TIOParamsVals p;
  p.PnmComments.Add("one");
  p.PnmComments.Add("two");
  rtl::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  WritePnmImage(s, &b, p, pr);
  ASSERT_FALSE(abort);
  const std::string text(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(text.substr(0, 21), "P4 \n# one\n\n# two\n9 2\n");
  // A cleared bit is black in the buffer and 1 in the file.
  EXPECT_EQ(static_cast<uint8_t>(text[21]), 0xFF);
}

TEST(AnymapAndWbmpWriters, ReportShortWrites) {
  TIKBitmap b;
  FillColorBlocks(b, 30, 20, 4);
  TIKBitmap mono;
  mono.Assign(&b);
  mono.SetPixelFormat(ikMono1);
  for (int which = 0; which < 2; ++which) {
    ShortWriteStream s;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    if (which == 0)
      WritePnmImage(s, &b, p, pr);
    else
      WriteWbmpImage(s, &mono, pr);
    EXPECT_TRUE(abort) << which;
  }
}

// ---------------------------------------------------------------------------
// wireless bitmaps

TEST_F(AnymapFilter, WirelessBitmapsReadAndWriteAsNetpbmDoes) {
  TIKBitmap b;
  io_.AttachIKBitmap(&b);
  io_.LoadFromFile(IcoPnmTgaData + "ref-bw.wbmp");
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(io_.Params().FileType, ioWBMP);
  EXPECT_EQ(MaxColorDifference(b, Netpbm("cat " + IcoPnmTgaData + "ref-bw.pbm")), 0);
  const std::string ours = folder_ + "ours.wbmp";
  io_.SaveImageByFileName(ours);
  ASSERT_FALSE(io_.Aborting);
  EXPECT_EQ(MaxColorDifference(b, Netpbm("wbmptopbm " + ours)), 0);
}

TEST(WbmpWriter, WritesShortestIntegersAndCropsToTheTopLeft) {
  struct Case {
    int32_t w, h;
    std::vector<uint8_t> head;
    int32_t outW, outH;
  };
  const Case cases[] = {
      {200, 100, {0, 0, 0x81, 0x48, 0x64}, 200, 100},
      {1000, 500, {0, 0, 0x81, 0x7F, 0x7F}, 255, 127},
      {500, 1000, {0, 0, 0x7F, 0x81, 0x7F}, 127, 255},
      // A strip whose short side would scale to 0 keeps one pixel.
      {21, 14976, {0, 0, 0x01, 0x81, 0x7F}, 1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TIKBitmap b;
    b.Allocate(c.w, c.h, ikMono1);
    b.Fill(0);
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 0x80;  // the top-left pixel white
    rtl::TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    WriteWbmpImage(s, &b, pr);
    ASSERT_FALSE(abort);
    ASSERT_GE(s.Size(), static_cast<int64_t>(c.head.size()));
    EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + c.head.size()), c.head);
    s.SetPosition(0);
    TIKBitmap back;
    TIOParamsVals p;
    ReadWbmpImage(s, &back, p, false, pr);
    ASSERT_FALSE(abort);
    EXPECT_EQ(back.Width(), c.outW);
    EXPECT_EQ(back.Height(), c.outH);
    // A set bit is white in the file and in the buffer.
    EXPECT_EQ(back.GetPixelRGB(0, 0), CreateRGB(255, 255, 255));
    EXPECT_EQ(back.GetPixelRGB(1, 0), CreateRGB(0, 0, 0));
  }
  // Type 1 is not a type-0 wireless bitmap.
  const uint8_t type1[] = {1, 0, 8, 1, 0xFF};
  TIKMemStream s(type1, sizeof type1);
  TIKBitmap b;
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  ReadWbmpImage(s, &b, p, false, pr);
  EXPECT_TRUE(abort);
}

}  // namespace
}  // namespace imaging
