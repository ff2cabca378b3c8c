// The EXIF block against exiftool and ImageMagick: camera fields in both
// byte orders, resolution, orientation, thumbnails, GPS and maker notes as
// exiftool reads them; the eight orientations as -auto-orient turns them;
// what we write read back by exiftool; CMYK with a profile as transicc
// converts it.
#include "imaging/core/ikutilsExif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikutilsAnnot.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsICC.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/jpegfilt.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace testing;

const std::string kExifData = std::string(VORIX_TEST_DATA) + "/exif/";
const char* const kExifCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

class ExifBlock : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    VORIX_NEED_TOOL(testtools::OnPath("exiftool"), "exiftool (libimage-exiftool-perl)");
  }
  // Tags as `exiftool -n` prints them, by name without group ("" when
  // absent), from one run.
  static std::map<std::string, std::string> Tools(const std::string& path, const std::vector<std::string>& tags) {
    std::string command = "exiftool -n -S";
    for (const std::string& t : tags) command += " -" + t;
    std::istringstream out(RunCommand(command + " " + path + " 2>/dev/null"));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(out, line);) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
  }
  static std::string Tool(const std::string& path, const std::string& tag) {
    const size_t group = tag.find(':');
    const std::string name = group == std::string::npos ? tag : tag.substr(group + 1);
    return Tools(path, {tag})[name];
  }
  // Reads a JPEG file as the I/O component's loads do.
  static bool Read(const std::string& path, TIKBitmap& b, TIOParamsVals& p, bool paramsOnly = false,
                   std::atomic<bool>* flag = nullptr) {
    const std::vector<uint8_t> bytes = FileBytes(path);
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::atomic<bool> own{false};
    TProgressRec pr;
    pr.AbortFlag = flag ? flag : &own;
    ReadJpegStream(&s, nullptr, &b, true, false, true, false, paramsOnly, pr, p);
    return !*pr.AbortFlag;
  }
  std::string Copy(const std::string& name) {
    const std::string to = folder_ + name;
    std::filesystem::copy_file(kExifData + name, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
};

// Each field of the parameters beside the tag exiftool names it by.
struct ExifFieldCase {
  const char* tag;
  std::function<std::string(TIOParamsVals&)> text;  // for strings
  std::function<double(TIOParamsVals&)> number;     // for numbers
  // exiftool gives the APEX values in seconds and f-numbers even with -n.
  std::function<double(double)> asTool = [](double v) { return v; };
};

std::vector<ExifFieldCase> ExifFieldCases() {
  const auto s = [](auto field) { return [field](TIOParamsVals& p) { return std::string(p.*field); }; };
  const auto d = [](auto field) { return [field](TIOParamsVals& p) { return static_cast<double>(p.*field); }; };
  return {
      {"ImageDescription", s(&TIOParamsVals::ExifImageDescription), nullptr},
      {"Make", s(&TIOParamsVals::ExifMake), nullptr},
      {"Model", s(&TIOParamsVals::ExifModel), nullptr},
      {"Software", s(&TIOParamsVals::ExifSoftware), nullptr},
      {"Artist", s(&TIOParamsVals::ExifArtist), nullptr},
      {"Copyright", s(&TIOParamsVals::ExifCopyright), nullptr},
      {"ModifyDate", s(&TIOParamsVals::ExifDateTime), nullptr},
      {"DateTimeOriginal", s(&TIOParamsVals::ExifDateTimeOriginal), nullptr},
      {"CreateDate", s(&TIOParamsVals::ExifDateTimeDigitized), nullptr},
      {"SubSecTimeOriginal", s(&TIOParamsVals::ExifSubsecTimeOriginal), nullptr},
      {"UserComment", s(&TIOParamsVals::ExifUserComment), nullptr},
      {"ExifVersion", s(&TIOParamsVals::ExifVersion), nullptr},
      {"FlashpixVersion", s(&TIOParamsVals::ExifFlashPixVersion), nullptr},
      {"ExposureTime", nullptr, d(&TIOParamsVals::ExifExposureTime)},
      {"FNumber", nullptr, d(&TIOParamsVals::ExifFNumber)},
      {"ExposureProgram", nullptr, d(&TIOParamsVals::ExifExposureProgram)},
      {"ISO", nullptr, [](TIOParamsVals& p) { return double(p.ExifISOSpeedRatings[0]); }},
      {"ShutterSpeedValue", nullptr, d(&TIOParamsVals::ExifShutterSpeedValue),
       [](double v) { return std::pow(2.0, -v); }},
      {"ApertureValue", nullptr, d(&TIOParamsVals::ExifApertureValue), [](double v) { return std::pow(2.0, v / 2); }},
      {"BrightnessValue", nullptr, d(&TIOParamsVals::ExifBrightnessValue)},
      {"ExposureCompensation", nullptr, d(&TIOParamsVals::ExifExposureBiasValue)},
      {"MaxApertureValue", nullptr, d(&TIOParamsVals::ExifMaxApertureValue),
       [](double v) { return std::pow(2.0, v / 2); }},
      {"MeteringMode", nullptr, d(&TIOParamsVals::ExifMeteringMode)},
      {"LightSource", nullptr, d(&TIOParamsVals::ExifLightSource)},
      {"Flash", nullptr, d(&TIOParamsVals::ExifFlash)},
      {"FocalLength", nullptr, d(&TIOParamsVals::ExifFocalLength)},
      {"ColorSpace", nullptr, d(&TIOParamsVals::ExifColorSpace)},
      {"ExifImageWidth", nullptr, d(&TIOParamsVals::ExifPixelXDimension)},
      {"ExifImageHeight", nullptr, d(&TIOParamsVals::ExifPixelYDimension)},
      {"FocalPlaneXResolution", nullptr, d(&TIOParamsVals::ExifFocalPlaneXResolution)},
      {"FocalPlaneYResolution", nullptr, d(&TIOParamsVals::ExifFocalPlaneYResolution)},
      {"FocalPlaneResolutionUnit", nullptr, d(&TIOParamsVals::ExifFocalPlaneResolutionUnit)},
      {"SensingMethod", nullptr, d(&TIOParamsVals::ExifSensingMethod)},
      {"FileSource", nullptr, d(&TIOParamsVals::ExifFileSource)},
      {"SceneType", nullptr, d(&TIOParamsVals::ExifSceneType)},
      {"YCbCrPositioning", nullptr, d(&TIOParamsVals::ExifYCbCrPositioning)},
  };
}

void ExpectFieldsAsExiftool(const std::string& path, TIOParamsVals& p, const std::map<std::string, std::string>& tool) {
  for (const ExifFieldCase& c : ExifFieldCases()) {
    const auto found = tool.find(c.tag);
    ASSERT_TRUE(found != tool.end()) << c.tag << " missing from " << path;
    if (c.text) {
      EXPECT_EQ(c.text(p), found->second) << c.tag << " of " << path;
    } else {
      const double v = std::stod(found->second);
      EXPECT_NEAR(c.asTool(c.number(p)), v, std::fabs(v) * 1e-6 + 1e-9) << c.tag << " of " << path;
    }
  }
}

std::vector<std::string> ExifFieldTags() {
  std::vector<std::string> tags;
  for (const ExifFieldCase& c : ExifFieldCases()) tags.push_back(c.tag);
  return tags;
}

TEST_F(ExifBlock, CameraFieldsReadAsExiftoolSaysInBothByteOrders) {
  for (const char* name : {"fieldsMM.jpg", "fieldsII.jpg"}) {
    const std::string path = kExifData + name;
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(Read(path, b, p));
    EXPECT_TRUE(p.HasExif) << name;
    ExpectFieldsAsExiftool(path, p, Tools(path, ExifFieldTags()));
    EXPECT_EQ(p.ExifUserCommentCode, std::string("ASCII\0\0\0", 8)) << name;
    const std::string title = Tool(path, "XPTitle");
    EXPECT_EQ(p.ExifXPTitle, std::u16string(title.begin(), title.end())) << name;
    EXPECT_EQ(p.ExifOrientation, 1);
  }
}

// The JFIF density counts unless it is the 1 x 1 of "no density"; then the
// EXIF resolution does, in its unit.
TEST_F(ExifBlock, ResolutionComesFromExifOnlyBehindAJfifDensityOfOne) {
  struct Case {
    const char* file;
    int32_t dpi;
  } cases[] = {{"res72in.jpg", 72}, {"res28cm.jpg", 72}, {"resjfif.jpg", 150}};
  for (const Case& c : cases) {
    TIKBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(Read(kExifData + c.file, b, p, true));
    EXPECT_EQ(p.DpiX(), c.dpi) << c.file;
    EXPECT_EQ(p.DpiY(), c.dpi) << c.file;
    EXPECT_NEAR(p.ExifXResolution, std::stod(Tool(kExifData + c.file, "EXIF:XResolution")), 1e-9) << c.file;
    EXPECT_EQ(p.ExifResolutionUnit, std::stoi(Tool(kExifData + c.file, "EXIF:ResolutionUnit"))) << c.file;
  }
}

// A save states the picture's DPI in the EXIF block in inches, whatever
// unit the file it came from used (centimetres here) and whatever DPI a
// program set: exiftool reads the resolution and its unit so, and so do we.
TEST_F(ExifBlock, SavedResolutionIsTheDpiInInches) {
  struct Case {
    const char* file;
    int32_t setDpi;  // 0: as read
    int32_t dpi;
  } cases[] = {{"res72in.jpg", 0, 72}, {"res28cm.jpg", 0, 72}, {"res28cm.jpg", 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.setDpi));
    const std::string out = folder_ + "saved.jpg";
    TImgKitIO io(nullptr);
    io.LoadFromFileJPEG(kExifData + c.file);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(io.Params().HasExif);
    if (c.setDpi) {
      io.Params().SetDpiX(c.setDpi);
      io.Params().SetDpiY(c.setDpi);
    }
    io.SaveToFileJPEG(out);
    ASSERT_FALSE(io.Aborting);
    const auto tags = Tools(out, {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"});
    EXPECT_EQ(tags.count("XResolution") ? tags.at("XResolution") : "", std::to_string(c.dpi));
    EXPECT_EQ(tags.count("YResolution") ? tags.at("YResolution") : "", std::to_string(c.dpi));
    EXPECT_EQ(tags.count("ResolutionUnit") ? tags.at("ResolutionUnit") : "", "2");
    TIKBitmap b;
    TIOParamsVals back;
    ASSERT_TRUE(Read(out, b, back, true));
    EXPECT_EQ(back.ExifResolutionUnit, 2);
    EXPECT_DOUBLE_EQ(back.ExifXResolution, c.dpi);
    EXPECT_EQ(back.DpiX(), c.dpi);
  }
}

TEST_F(ExifBlock, EveryOrientationReadsAndTurnsLikeAutoOrient) {
  for (int o = 1; o <= 8; ++o) {
    const std::string path = kExifData + "orient" + std::to_string(o) + ".jpg";
    TIKBitmap plain, turned;
    TIOParamsVals p, q;
    ASSERT_TRUE(Read(path, plain, p));
    EXPECT_EQ(p.ExifOrientation, std::stoi(Tool(path, "Orientation")));
    EXPECT_EQ(plain.Width(), 48) << "without ExifAutoRotate the pixels stay as stored";
    q.ExifAutoRotate = true;
    ASSERT_TRUE(Read(path, turned, q));
    const std::string ppm = folder_ + "auto" + std::to_string(o) + ".ppm";
    ASSERT_TRUE(RunTool("convert " + path + " -auto-orient " + ppm));
    const RgbaImage expected = ReadPnm(ppm);
    ASSERT_EQ(turned.Width(), expected.width) << o;
    ASSERT_EQ(turned.Height(), expected.height) << o;
    EXPECT_EQ(q.Width, expected.width);
    EXPECT_LE(MaxColorDifference(turned, expected), 2) << "orientation " << o;
  }
}

// A load that turned the picture upright leaves orientation 1 behind: the
// saved file stands upright as stored, so a viewer that honours the tag
// shows it as ImageMagick's -auto-orient shows the original, not turned
// twice. The original size is the turned one.
TEST_F(ExifBlock, SavingAnAutoRotatedLoadWritesOrientationOne) {
  for (int o = 1; o <= 8; ++o) {
    const std::string path = kExifData + "orient" + std::to_string(o) + ".jpg";
    const std::string saved = folder_ + "turned" + std::to_string(o) + ".jpg";
    TImgKitIO io(nullptr);
    io.Params().ExifAutoRotate = true;
    io.LoadFromFileJPEG(path);
    ASSERT_FALSE(io.Aborting) << o;
    EXPECT_EQ(io.Params().ExifOrientation, 1) << "orientation " << o;
    EXPECT_EQ(io.Params().TiffOrientation(), 1) << "orientation " << o;
    int32_t width = 0, height = 0;
    LoadedImageOriginalSize(io.Params(), width, height);
    EXPECT_EQ(width, io.Params().Width) << "orientation " << o;
    EXPECT_EQ(height, io.Params().Height) << "orientation " << o;
    io.Params().JpegQuality = 95;
    io.SaveToFileJPEG(saved);
    ASSERT_FALSE(io.Aborting) << o;
    EXPECT_EQ(Tool(saved, "Orientation"), "1") << "orientation " << o;
    const std::string want = folder_ + "want" + std::to_string(o) + ".ppm";
    const std::string stored = folder_ + "stored" + std::to_string(o) + ".ppm";
    const std::string shown = folder_ + "shown" + std::to_string(o) + ".ppm";
    ASSERT_TRUE(RunTool("convert " + path + " -auto-orient " + want));
    ASSERT_TRUE(RunTool("convert " + saved + " " + stored));
    ASSERT_TRUE(RunTool("convert " + saved + " -auto-orient " + shown));
    const RgbaImage expected = ReadPnm(want);
    for (const std::string& ppm : {stored, shown}) {
      const RgbaImage got = ReadPnm(ppm);
      ASSERT_EQ(got.width, expected.width) << ppm;
      ASSERT_EQ(got.height, expected.height) << ppm;
      // One more JPEG generation; a picture turned or mirrored once more
      // differs by whole colour blocks.
      double sum = 0;
      for (size_t i = 0; i < got.rgba.size(); ++i) sum += std::abs(got.rgba[i] - expected.rgba[i]);
      EXPECT_LE(sum / static_cast<double>(got.rgba.size()), 4.0) << ppm;
    }
  }
}

TEST_F(ExifBlock, GpsDirectoryIsKeptAndReadsAsExiftoolSays) {
  const std::string path = kExifData + "gps.jpg";
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(Read(path, b, p, true));
  const TTiffDirectory& gps = p.ExifGPS.Directory;
  const auto degrees = [&](uint16_t tag) {
    return gps.GetRational(tag, 0, 0) + gps.GetRational(tag, 0, 1) / 60 + gps.GetRational(tag, 0, 2) / 3600;
  };
  EXPECT_NEAR(degrees(2), std::stod(Tool(path, "GPSLatitude")), 1e-6);
  EXPECT_NEAR(degrees(4), std::stod(Tool(path, "GPSLongitude")), 1e-6);
  EXPECT_NEAR(gps.GetRational(6, 0), std::stod(Tool(path, "GPSAltitude")), 1e-9);
  String ref;
  ASSERT_TRUE(gps.GetString(1, ref));
  EXPECT_EQ(ref, Tool(path, "GPSLatitudeRef"));
}

// The generator's big-endian maker note: five entries, two of them with
// values out of line (12 + 8 + 8 bytes once in the copy).
TEST_F(ExifBlock, MakerNoteBecomesASelfContainedLittleEndianDirectory) {
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(Read(kExifData + "makernote.jpg", b, p, true));
  ASSERT_EQ(p.ExifMakerNote.EntryCount(), 5);
  EXPECT_EQ(p.ExifMakerNote.Data.Size(), 2 + 60 + 12 + 8 + 8);
  const TTiffDirectory& d = p.ExifMakerNote.Directory;
  EXPECT_TRUE(d.LittleEndian);
  EXPECT_EQ(d.GetInteger(1, 0), 7);
  EXPECT_EQ(d.GetInteger(2, 0), 123456);
  String text;
  ASSERT_TRUE(d.GetString(3, text));
  EXPECT_EQ(text, "VorixMaker1");
  EXPECT_DOUBLE_EQ(d.GetRational(4, 0), 0.75);
  EXPECT_EQ(d.GetIntegers(5), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(p.ExifMake, "Vorix");
}

// A big-endian maker note that names tag 5 twice, first as one RATIONAL
// (3/4), then as four SHORTs (10, 20, 30, 40), both eight bytes out of line:
// each entry keeps its own values when read, and again when written back.
TEST(ExifMakerNoteTagTwice, EachEntryKeepsItsOwnValues) {
  const std::vector<uint8_t> tiff = {
      0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x01, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06,
      0x00, 0x00, 0x00, 0x26, 0x87, 0x69, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
      0x00, 0x00, 0x56, 0x6F, 0x72, 0x69, 0x78, 0x00, 0x00, 0x01, 0x92, 0x7C, 0x00, 0x07, 0x00, 0x00, 0x00, 0x5E,
      0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xE2, 0x40, 0x00, 0x03,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x00, 0x00, 0x8C, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x94, 0x00, 0x00,
      0x00, 0x00, 0x56, 0x6F, 0x72, 0x69, 0x78, 0x4D, 0x61, 0x6B, 0x65, 0x72, 0x31, 0x00, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28,
  };
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  // The last two entries' values as little-endian bytes.
  const std::vector<uint8_t> rational = {3, 0, 0, 0, 4, 0, 0, 0};
  const std::vector<uint8_t> shorts = {10, 0, 20, 0, 30, 0, 40, 0};

  TIOParamsVals read;
  ASSERT_TRUE(ReadExifBlock(block.data(), static_cast<int64_t>(block.size()), read));
  TIOParamsVals back;
  const std::vector<uint8_t> again = BuildExifBlock(read);
  ASSERT_TRUE(ReadExifBlock(again.data(), static_cast<int64_t>(again.size()), back));
  for (const TIOParamsVals* p : {&read, &back}) {
    const TTiffDirectory& d = p->ExifMakerNote.Directory;
    ASSERT_EQ(d.Entries.size(), 5u);
    EXPECT_EQ(d.Entries[3].Type, tiffRational);
    EXPECT_EQ(d.GetBytes(d.Entries[3]), rational);
    EXPECT_EQ(d.Entries[4].Type, tiffShort);
    EXPECT_EQ(d.GetBytes(d.Entries[4]), shorts);
  }
  ASSERT_EQ(back.ExifMakerNote.Data.Size(), read.ExifMakerNote.Data.Size());
  EXPECT_EQ(std::memcmp(back.ExifMakerNote.Data.Memory(), read.ExifMakerNote.Data.Memory(),
                        static_cast<size_t>(read.ExifMakerNote.Data.Size())),
            0);
}

// The GPS directory is kept as the maker note is: a big-endian one that
// names GPSLatitude twice, first as three RATIONALs (10/1, 20/1, 30/1),
// then as four SHORTs (1, 2, 3, 4), each out of line, between a version
// and an altitude. Every entry keeps its own values, in its place, when
// read and again when written back; the copy is the same directory.
TEST(ExifGpsTagTwice, EachEntryKeepsItsOwnValues) {
  std::vector<uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  const auto put16 = [&](uint32_t v) { tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  const auto put32 = [&](uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    put32(value);
  };
  // IFD0 at 8: the link to the GPS directory at 26.
  put16(1);
  entry(34853, tiffLong, 1, 26);
  put32(0);
  // The GPS directory at 26, its values from 26 + 2 + 4 * 12 + 4 = 80.
  put16(4);
  entry(0, tiffByte, 4, 0x02020000);
  entry(2, tiffRational, 3, 80);
  entry(2, tiffShort, 4, 104);
  entry(6, tiffRational, 1, 112);
  put32(0);
  for (uint32_t v : {10, 1, 20, 1, 30, 1}) put32(v);
  for (uint32_t v : {1, 2, 3, 4}) put16(v);
  for (uint32_t v : {1234, 10}) put32(v);
  ASSERT_EQ(tiff.size(), 120u);
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  // The two GPSLatitude entries' values as little-endian bytes.
  const std::vector<uint8_t> rationals = {10, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<uint8_t> shorts = {1, 0, 2, 0, 3, 0, 4, 0};

  TIOParamsVals read;
  ASSERT_TRUE(ReadExifBlock(block.data(), static_cast<int64_t>(block.size()), read));
  TIOParamsVals back;
  const std::vector<uint8_t> again = BuildExifBlock(read);
  ASSERT_TRUE(ReadExifBlock(again.data(), static_cast<int64_t>(again.size()), back));
  for (const TIOParamsVals* p : {&read, &back}) {
    SCOPED_TRACE(p == &read ? "read" : "written back");
    const TTiffDirectory& d = p->ExifGPS.Directory;
    ASSERT_EQ(d.Entries.size(), 4u);
    EXPECT_EQ(d.Entries[1].Tag, 2);
    EXPECT_EQ(d.Entries[1].Type, tiffRational);
    EXPECT_EQ(d.GetBytes(d.Entries[1]), rationals);
    EXPECT_EQ(d.Entries[2].Tag, 2);
    EXPECT_EQ(d.Entries[2].Type, tiffShort);
    EXPECT_EQ(d.GetBytes(d.Entries[2]), shorts);
    EXPECT_DOUBLE_EQ(d.GetRational(6, 0), 123.4);
    EXPECT_EQ(d.GetBytes(0), (std::vector<uint8_t>{2, 2, 0, 0}));
  }
  ASSERT_EQ(back.ExifGPS.Data.Size(), read.ExifGPS.Data.Size());
  EXPECT_EQ(std::memcmp(back.ExifGPS.Data.Memory(), read.ExifGPS.Data.Memory(),
                        static_cast<size_t>(read.ExifGPS.Data.Size())),
            0);
}

// The embedded thumbnail stands in for the picture, upright, and a file
// without one is read whole; neither clears an abort the caller asked for.
TEST_F(ExifBlock, EmbeddedThumbnailIsLoadedUprightInPlaceOfThePicture) {
  const std::string rotated = folder_ + "thumb-cw.ppm";
  ASSERT_TRUE(RunTool("convert " + kExifData + "thumbsmall.jpg -rotate 90 " + rotated));
  TIKBitmap b;
  TIOParamsVals p;
  p.SetLoadThumbnail(true);
  ASSERT_TRUE(Read(kExifData + "thumb.jpg", b, p));
  EXPECT_LE(MaxColorDifference(b, ReadPnm(rotated)), 2);
  EXPECT_EQ(p.JpegOriginalWidth, 64) << "the picture's own size stays known";
  EXPECT_TRUE(p.JpegLoadThumbnail);

  TIKBitmap whole;
  TIOParamsVals q;
  q.SetLoadThumbnail(true);
  ASSERT_TRUE(Read(kExifData + "orient1.jpg", whole, q));
  EXPECT_EQ(whole.Width(), 48);

  std::atomic<bool> stop{true};
  TIKBitmap stopped;
  TIOParamsVals r;
  r.SetLoadThumbnail(true);
  Read(kExifData + "orient1.jpg", stopped, r, false, &stop);
  EXPECT_TRUE(stop) << "the thumbnail search left the caller's abort alone";
}

TEST_F(ExifBlock, WhatWeBuildReadsBackAndPrefixesItsTiffStream) {
  TIKBitmap b;
  TIOParamsVals source;
  ASSERT_TRUE(Read(kExifData + "fieldsMM.jpg", b, source, true));
  source.ExifThumbnail.reset();
  const std::vector<uint8_t> block = BuildExifBlock(source);
  ASSERT_GT(block.size(), 14u);
  EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II*\0", 10), 0);
  TIOParamsVals back;
  ASSERT_TRUE(ReadExifBlock(block.data(), static_cast<int64_t>(block.size()), back));
  EXPECT_TRUE(back.HasExif);
  for (const ExifFieldCase& c : ExifFieldCases()) {
    if (c.text)
      EXPECT_EQ(c.text(back), c.text(source)) << c.tag;
    else
      EXPECT_NEAR(c.number(back), c.number(source), std::fabs(c.number(source)) * 1e-6) << c.tag;
  }
  EXPECT_EQ(back.ExifXPTitle, source.ExifXPTitle);
  EXPECT_TRUE(back.ExifThumbnail->IsEmpty());

  const std::vector<uint8_t> other = {'X', 'M', 'P', 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  TIOParamsVals untouched;
  untouched.ExifMake = "kept";
  EXPECT_FALSE(ReadExifBlock(other.data(), static_cast<int64_t>(other.size()), untouched));
  EXPECT_FALSE(untouched.HasExif);
  EXPECT_EQ(untouched.ExifMake, "kept");
}

// A JPEG save writes the EXIF fields again: exiftool reads what the file
// said, the change made, the GPS directory, the maker note and the
// thumbnail the way it was stored; another APP1 (XMP) stays.
TEST_F(ExifBlock, JpegSavesWriteTheExifBlockExiftoolReads) {
  struct Case {
    const char* file;
    std::vector<const char*> tags;
  } cases[] = {
      {"fieldsII.jpg",
       {"Make", "Model", "ExposureTime", "FNumber", "ISO", "DateTimeOriginal", "UserComment", "ExposureCompensation",
        "XPTitle", "XMP:Title"}},
      {"gps.jpg", {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GPSLatitudeRef", "GPSTimeStamp"}},
      {"thumb.jpg", {"Orientation", "ThumbnailLength"}},
  };
  for (const Case& c : cases) {
    const std::string in = kExifData + c.file, out = folder_ + "saved-" + c.file;
    TImgKitIO io(nullptr);
    io.LoadFromFileJPEG(in);
    ASSERT_FALSE(io.Aborting) << c.file;
    io.Params().ExifArtist = "Changed artist";
    io.SaveToFileJPEG(out);
    ASSERT_FALSE(io.Aborting) << c.file;
    std::vector<std::string> tags(c.tags.begin(), c.tags.end());
    tags.push_back("Artist");
    const auto was = Tools(in, tags), now = Tools(out, tags);
    EXPECT_EQ(now.at("Artist"), "Changed artist") << c.file;
    for (std::string tag : c.tags) {
      if (tag.find(':') != std::string::npos) tag = tag.substr(tag.find(':') + 1);
      ASSERT_TRUE(was.count(tag)) << tag << " of " << c.file;
      ASSERT_TRUE(now.count(tag)) << tag << " of " << c.file;
      if (tag != "ThumbnailLength") {
        EXPECT_EQ(now.at(tag), was.at(tag)) << tag << " of " << c.file;
      }
    }
  }
  // The thumbnail goes back the way the orientation tag describes it.
  const std::string extracted = folder_ + "extracted.jpg", ppm = folder_ + "extracted.ppm";
  ASSERT_TRUE(RunTool("exiftool -b -ThumbnailImage " + folder_ + "saved-thumb.jpg > " + extracted));
  ASSERT_TRUE(RunTool("convert " + extracted + " " + ppm));
  TIKBitmap original;
  TIOParamsVals op;
  ASSERT_TRUE(Read(kExifData + "thumbsmall.jpg", original, op));
  const RgbaImage back = ReadPnm(ppm);
  ASSERT_EQ(back.width, original.Width());
  ASSERT_EQ(back.height, original.Height());
  // One more JPEG generation blurs the red corner's edges; turned the wrong
  // way the corner would be elsewhere entirely.
  EXPECT_LE(MeanColorDifference(original, back), 6.0);
  EXPECT_GT(back.At(2, 2)[0], 200);
  EXPECT_LT(back.At(2, 2)[1], 60);
}

// Saving twice gives the same file, and the maker note survives both.
TEST_F(ExifBlock, MakerNoteSurvivesSavesUnchanged) {
  const std::string first = folder_ + "first.jpg", second = folder_ + "second.jpg";
  TImgKitIO io(nullptr);
  io.LoadFromFileJPEG(kExifData + "makernote.jpg");
  io.SaveToFileJPEG(first);
  TImgKitIO again(nullptr);
  again.LoadFromFileJPEG(first);
  ASSERT_EQ(again.Params().ExifMakerNote.EntryCount(), 5);
  EXPECT_EQ(again.Params().ExifMakerNote.Data.Size(), io.Params().ExifMakerNote.Data.Size());
  EXPECT_EQ(std::memcmp(again.Params().ExifMakerNote.Data.Memory(), io.Params().ExifMakerNote.Data.Memory(),
                        static_cast<size_t>(io.Params().ExifMakerNote.Data.Size())),
            0);
  io.SaveToFileJPEG(second);
  EXPECT_EQ(FileBytes(first), FileBytes(second));
  EXPECT_EQ(Tool(first, "Make"), "Vorix");
}

// Only the APP1 that holds the EXIF block is the EXIF block's: an XMP
// packet before it is neither read, replaced nor reset away.
TEST_F(ExifBlock, AnXmpPacketBeforeTheExifBlockStays) {
  TIKBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(Read(kExifData + "fieldsII.jpg", b, p, true));
  const int32_t exif = ExifMarkerIndex(p.JpegMarkers);
  ASSERT_GE(exif, 0);
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  std::vector<uint8_t> packet(xmp.begin(), xmp.end());
  packet.push_back(0);
  TIKMarkerList reordered;
  reordered.AddMarker(0xE1, packet.data(), static_cast<int32_t>(packet.size()));
  for (int32_t i = 0; i < p.JpegMarkers.Count(); ++i)
    reordered.AddMarker(p.JpegMarkers.MarkerType(i), p.JpegMarkers.MarkerData(i), p.JpegMarkers.MarkerLength(i));
  p.JpegMarkers.Assign(&reordered);
  EXPECT_EQ(ExifMarkerIndex(p.JpegMarkers), exif + 1);
  const int32_t count = p.JpegMarkers.Count();
  p.ResetExif();
  ASSERT_EQ(p.JpegMarkers.Count(), count - 1);
  EXPECT_EQ(p.JpegMarkers.MarkerLength(0), static_cast<int32_t>(packet.size()));
  EXPECT_EQ(ExifMarkerIndex(p.JpegMarkers), -1);
}

TEST(ExifTiffHeader, FoundWhereItStandsAndNowhereElse) {
  const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    std::vector<uint8_t> prefix;
    std::vector<uint8_t> body;
    int64_t at;
  } cases[] = {
      {{}, tiff, 0},
      {std::vector<uint8_t>(12, 0x55), tiff, 12},
      {{}, {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0}, 0},
      {{1, 2, 3}, {'I', 'I', 0x52, 0x4F, 8, 0, 0, 0, 0, 0, 0, 0}, 3},
      {{}, std::vector<uint8_t>(64, 'I'), -1},
      {{}, {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.prefix;
    bytes.insert(bytes.end(), c.body.begin(), c.body.end());
    TIKMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(FindTiffHeader(s), c.at);
    EXPECT_EQ(s.Position(), 0);
  }
}

// A CMYK JPEG with an embedded profile converts like transicc converts its
// inks when colour management is on, and plainly when it is off.
TEST_F(ExifBlock, CmykWithItsProfileConvertsLikeTransicc) {
  VORIX_NEED_TOOL(testtools::OnPath("transicc"), "transicc (liblcms2-utils)");
  VORIX_NEED_TOOL(std::filesystem::exists(kExifCmykProfile), "The Ghostscript CMYK profile");
  const std::string path = Copy("cmyk.jpg");
  ASSERT_TRUE(RunTool(std::string("exiftool -q -overwrite_original '-ICC_Profile<=") + kExifCmykProfile + "' " + path));

  TIKBitmap inks;
  TIOParamsVals ip;
  ip.NativePixelFormat = true;
  ASSERT_TRUE(Read(path, inks, ip));
  ASSERT_EQ(inks.PixelFormat(), ikCMYK);
  ASSERT_TRUE(ip.HasInputICCProfile() && ip.InputICCProfile()->IsValid()) << "the chunks joined into a profile";

  TIKBitmap managed, plain;
  TIOParamsVals mp, pp;
  EnableColorManagement = true;
  const bool ok = Read(path, managed, mp);
  EnableColorManagement = false;
  ASSERT_TRUE(ok);
  ASSERT_TRUE(Read(path, plain, pp));

  // Adobe's samples are stored inverted: the ink is 255 minus the sample.
  std::ostringstream lines;
  const int32_t w = inks.Width(), h = inks.Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(inks.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      for (int ch = 0; ch < 4; ++ch) lines << (255 - row[4 * x + ch]) / 2.55 << (ch < 3 ? " " : "\n");
    }
  }
  const std::string input = folder_ + "inks.txt";
  const std::string text = lines.str();
  WriteBytes(input, std::vector<uint8_t>(text.begin(), text.end()));
  bool ran = false;
  const std::string result = RunCommand(
      std::string("transicc -ew -c2 -t0 -n -i ") + kExifCmykProfile + " -o '*sRGB' < " + input + " 2>/dev/null", &ran);
  ASSERT_TRUE(ran);
  const size_t banner = result.find("details.");
  std::istringstream values(banner == std::string::npos ? result : result.substr(banner + 8));
  int32_t far = 0;
  for (int32_t y = 0; y < h; ++y) {
    const auto* m = static_cast<const uint8_t*>(managed.ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        int32_t v = -1;
        ASSERT_TRUE(values >> v);
        // transicc prints red, green, blue; the buffer holds blue first.
        EXPECT_NEAR(m[3 * x + 2 - ch], v >> 8, 1) << x << "," << y << " channel " << ch;
        const auto* p = static_cast<const uint8_t*>(plain.ScanLine(y));
        far = std::max(far, std::abs(p[3 * x + 2 - ch] - (v >> 8)));
      }
  }
  EXPECT_GT(far, 8) << "the plain conversion is not the profile's";
}

// Image marks keep their pictures through the BMP filter's packed DIBs.
TEST(ExifAnnotationPictures, ImageMarksRoundTripTheirPictures) {
  TIKImagingAnnot a;
  auto mark = std::make_unique<TIKImagingObject>();
  const int32_t type = 1;
  std::memcpy(mark->Attributes.data(), &type, 4);
  mark->Image = std::make_unique<TIKBitmap>();
  MakeRGB(*mark->Image, 5, 3, [](int32_t x, int32_t y) {
    return TRGB{200, static_cast<uint8_t>(80 * y), static_cast<uint8_t>(40 * x)};
  });
  a.Marks.push_back(std::move(mark));
  const std::vector<uint8_t> saved = a.SaveToBuffer();
  TIKImagingAnnot back;
  back.LoadFromBuffer(saved.data(), static_cast<int64_t>(saved.size()));
  ASSERT_EQ(back.Marks.size(), 1u);
  ASSERT_NE(back.Marks[0]->Image, nullptr);
  TIKBitmap& img = *back.Marks[0]->Image;
  ASSERT_EQ(img.Width(), 5);
  ASSERT_EQ(img.Height(), 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const auto* px = static_cast<const uint8_t*>(img.ScanLine(y)) + 3 * x;
      EXPECT_EQ(px[0], 200);
      EXPECT_EQ(px[1], 80 * y);
      EXPECT_EQ(px[2], 40 * x);
    }
}

// Square pixels from a 72 x 144 resolution: sizes from the buffer, the
// alpha plane stretched along, both ways of resizing.
TEST(ExifAdjustDpi, NonSquarePixelsBecomeSquare) {
  for (bool filtered : {false, true}) {
    TImgKitIO io(nullptr);
    TIKBitmap* b = io.IKBitmap();
    MakeRGB(*b, 100, 50, [](int32_t x, int32_t) { return TRGB{static_cast<uint8_t>(x), 0, 0}; });
    b->GetAlphaChannel()->Fill(255);
    io.Params().SetDpiX(72);
    io.Params().SetDpiY(144);
    io.Params().Width = 999;  // a stale size must not steer the result
    io.SetFilteredAdjustDPI(filtered);
    io.AdjustDPI();
    EXPECT_EQ(b->Width(), 100) << filtered;
    EXPECT_EQ(b->Height(), 25) << filtered;
    EXPECT_EQ(io.Params().DpiY(), 72);
    EXPECT_EQ(io.Params().Width, 100);
    EXPECT_EQ(io.Params().Height, 25);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlphaChannel()->Height(), 25);
  }
  TImgKitIO tall(nullptr);
  MakeRGB(*tall.IKBitmap(), 40, 60, [](int32_t, int32_t) { return TRGB{1, 2, 3}; });
  tall.Params().SetDpiX(100);
  tall.Params().SetDpiY(50);
  tall.AdjustDPI();
  EXPECT_EQ(tall.IKBitmap()->Width(), 20);
  EXPECT_EQ(tall.Params().DpiX(), 50);
}

}  // namespace
}  // namespace imaging
