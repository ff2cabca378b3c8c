// The format descriptors: the list's detection order, the facts each
// dispatcher reads from a descriptor (the values the component has always
// used), the lookups by id, by extension and by content, the answers for
// formats whose filters are not built, and a whole format installed at run
// time, which every lookup must find as it finds the built-in ones.
#include "imaging/core/ikformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/tests/IkIOTestFormat.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

int32_t FmtDetect(const std::string& data) {
  rtl::TStringStream stream(data);
  return DetectStreamFormat(stream);
}

std::string FmtPadded(std::string s, size_t size) {
  s.resize(size, '\0');
  return s;
}

}  // namespace

TEST(FormatList, NamesEveryFormatOnceInDetectionOrder) {
  // Formats with fixed header bytes first, then those recognized by a
  // probe in the order their probes run, then those nothing recognizes.
  const std::vector<int32_t> expected = {ioGIF, ioPCX, ioBMP,  ioTIFF, ioPNG, ioICO, ioCUR,
                                         ioTGA, ioPNM, ioJPEG, ioJP2,  ioJ2K, ioAVI, ioDCX,
                                         ioWMF, ioEMF, ioRAW,  ioWBMP, ioPS,  ioPDF, ioRawPixels};
  std::vector<int32_t> listed;
  for (const TIKFormatDescriptor* d : IKBuiltInFormats()) listed.push_back(d->Id);
  EXPECT_EQ(listed, expected);
  for (int32_t id = ioTIFF; id <= ioRawPixels; ++id) {
    SCOPED_TRACE(id);
    const TIKFormatDescriptor* d = FindFormatDescriptor(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Id, id);
    EXPECT_EQ(FindFormatDescriptor(id), d) << "one descriptor per id";
  }
  EXPECT_EQ(FindFormatDescriptor(ioUnknown), nullptr);
  for (int32_t id : {ioOtherVideo1, ioOtherVideo2})
    EXPECT_EQ(FindFormatDescriptor(id), nullptr) << id << " is read as video by the multi-image view";
}

TEST(FormatList, RegistryRecordsComeFromTheDescriptors) {
  struct Case {
    int32_t id;
    const char* description;
    const char* extensions;
    uint16_t pages;
  };
  const Case cases[] = {
      {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ppTIFF},
      {ioGIF, "CompuServe Bitmap", "GIF", ppGIF},
      {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ppJPEG},
      {ioPCX, "PaintBrush", "PCX", ppPCX},
      {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP},
      {ioICO, "Windows Icon", "ICO", 0},
      {ioCUR, "Windows Cursor", "CUR", 0},
      {ioPNG, "Portable Network Graphics", "PNG", ppPNG},
      {ioWMF, "Windows Metafile", "WMF", 0},
      {ioEMF, "Enhanced Windows Metafile", "EMF", 0},
      {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA},
      {ioPNM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0},
      {ioWBMP, "Wireless Bitmap", "WBMP", 0},
      {ioJP2, "JPEG2000", "JP2", ppJ2000},
      {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000},
      {ioPS, "PostScript Level 2", "PS;EPS", 0},
      {ioPDF, "Adobe PDF", "PDF", 0},
      {ioDCX, "Multipage PCX", "DCX", 0},
      {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;DNG", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const TFormatRegistryRecord* r = FindFormatById(c.id);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->BuiltIn);
    EXPECT_EQ(r->Description, c.description);
    EXPECT_EQ(r->Extensions, c.extensions);
    EXPECT_EQ(r->DialogPages, c.pages);
    EXPECT_EQ(r->ReadFunction, nullptr);
    EXPECT_EQ(r->WriteFunction, nullptr);
    EXPECT_EQ(r->ProbeFunction, nullptr);
    // Every extension of the record leads back to it.
    for (int32_t i = 0; i < GetFileExtensionCount(c.id); ++i)
      EXPECT_EQ(GetFormatIdByExtension(GetFileExtension(c.id, i)), c.id);
  }
  // The video frames and raw pixel data have descriptors but no record.
  EXPECT_EQ(FindFormatById(ioAVI), nullptr);
  EXPECT_EQ(FindFormatById(ioRawPixels), nullptr);
}

TEST(FormatList, WhatTheLoadAndSaveStepsReadFromTheDescriptors) {
  enum : uint8_t { never, always, fromFile };
  struct Case {
    int32_t id;
    bool loads;          // by file, by stream with its id, parameters only
    bool loadsDetected;  // by stream after detection
    bool writes;
    bool writes24;
    bool writerTakesMask;
    uint8_t viewDpi;
    const char* headerTag;
    bool countsImages;
  };
  const Case cases[] = {
      {ioTIFF, true, true, true, false, false, always, "TIFF", true},
      {ioGIF, true, true, true, false, false, never, nullptr, true},
      {ioJPEG, true, true, true, true, false, always, "JFIF", false},
      {ioPCX, true, true, true, true, false, always, "PCX2", false},
      {ioBMP, true, true, true, false, false, always, nullptr, false},
      {ioICO, true, true, true, true, false, fromFile, nullptr, false},
      {ioCUR, true, true, false, false, false, fromFile, nullptr, false},
      {ioPNG, true, true, true, false, true, always, nullptr, false},
      {ioWMF, false, false, false, false, false, never, nullptr, false},
      {ioEMF, false, false, false, false, false, never, nullptr, false},
      {ioTGA, true, true, true, true, true, fromFile, nullptr, false},
      {ioPNM, true, true, true, true, false, never, nullptr, false},
      {ioJP2, true, true, true, true, false, always, nullptr, false},
      {ioJ2K, true, true, true, true, false, always, nullptr, false},
      {ioAVI, false, false, false, false, false, never, nullptr, false},
      {ioWBMP, true, false, true, true, false, never, nullptr, false},
      {ioPS, false, false, true, true, false, never, nullptr, false},
      {ioPDF, false, false, true, true, false, never, nullptr, false},
      {ioDCX, true, true, true, false, false, always, nullptr, false},
      {ioRAW, true, true, false, false, false, always, nullptr, false},
      {ioRawPixels, false, false, false, false, false, never, nullptr, false},
  };
  for (const Case& c : cases) {
    const TIKFormatDescriptor& d = *FindFormatDescriptor(c.id);
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.Has(ikfLoads), c.loads);
    EXPECT_EQ(d.Has(ikfLoads) && !d.Has(ikfStreamLoadNeedsId), c.loadsDetected);
    EXPECT_EQ(d.Has(ikfWrites), c.writes);
    EXPECT_EQ(d.Has(ikfWrites24Bit), c.writes24);
    EXPECT_EQ(d.Has(ikfWriterTakesMask), c.writerTakesMask);
    EXPECT_EQ(d.Has(ikfViewDpi) ? always : d.Has(ikfViewDpiFromFile) ? fromFile : never, c.viewDpi);
    EXPECT_STREQ(d.StreamHeaderTag, c.headerTag);
    EXPECT_EQ(d.Has(ikfCountsImages), c.countsImages);
  }
  // The rules that single formats out.
  EXPECT_TRUE(FindFormatDescriptor(ioWMF)->Has(ikfMetafile) && FindFormatDescriptor(ioEMF)->Has(ikfMetafile));
  EXPECT_TRUE(FindFormatDescriptor(ioDCX)->Has(ikfTruncatesStream));
  EXPECT_TRUE(FindFormatDescriptor(ioPCX)->Has(ikfHeaderOnlyWhenWritten));
  EXPECT_TRUE(FindFormatDescriptor(ioRawPixels)->Has(ikfLoadsByIdOnly | ikfNoDefaultDpi));
  EXPECT_TRUE(FindFormatDescriptor(ioWBMP)->Has(ikfNoAdjustDpi));
  EXPECT_TRUE(FindFormatDescriptor(ioRawPixels)->Has(ikfNoAdjustDpi));
  EXPECT_EQ(FindFormatDescriptor(ioRAW)->TakesContentOf, ioTIFF);
  EXPECT_STREQ(FindFormatDescriptor(ioRAW)->StreamLoadExtension, "RAW");
}

TEST(FormatLookups, SaversByExtension) {
  struct Case {
    const char* extension;
    int32_t id;  // 0: no saver
  };
  const Case cases[] = {
      {".jpg", ioJPEG},
      {".jpeg", ioJPEG},
      {".jpe", ioJPEG},
      {".jif", ioJPEG},
      {".JPG", ioJPEG},
      {".jp2", ioJP2},
      {".j2k", ioJ2K},
      {".jpc", ioJ2K},
      {".j2c", ioJ2K},
      {".pcx", ioPCX},
      {".dcx", ioDCX},
      {".gif", ioGIF},
      {".tif", ioTIFF},
      {".tiff", ioTIFF},
      {".fax", ioTIFF},
      {".g3f", ioTIFF},
      {".g3n", ioTIFF},
      {".png", ioPNG},
      {".bmp", ioBMP},
      {".dib", ioBMP},
      {".rle", ioBMP},
      {".tga", ioTGA},
      {".targa", ioTGA},
      {".vda", ioTGA},
      {".icb", ioTGA},
      {".vst", ioTGA},
      {".win", ioTGA},
      {".pxm", ioPNM},
      {".pbm", ioPNM},
      {".pgm", ioPNM},
      {".ppm", ioPNM},
      {".ico", ioICO},
      {".wbmp", ioWBMP},
      {".ps", ioPS},
      {".eps", ioPS},
      {".pdf", ioPDF},
      // Read, never written.
      {".xif", 0},
      {".pix", 0},
      {".cur", 0},
      {".nef", 0},
      {".raw", 0},
      {".wmf", 0},
      {".emf", 0},
      {".avi", 0},
      // Not a name's extension.
      {"jpg", 0},
      {".", 0},
      {"", 0},
      {".zzz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const TIKFormatDescriptor* d = FindFormatDescriptorForSaving(c.extension);
    EXPECT_EQ(d ? d->Id : 0, c.id);
  }
  const TIKFormatDescriptor* avi = FindUnregisteredFormatByExtension(".AVI");
  ASSERT_NE(avi, nullptr);
  EXPECT_EQ(avi->Id, ioAVI);
  EXPECT_EQ(FindUnregisteredFormatByExtension(".jpg"), nullptr);
}

TEST(FormatLookups, ContentByTagSignatureAndProbe) {
  struct Case {
    const char* name;
    std::string data;
    int32_t id;
  };
  std::string junkThenJpeg(50, 'j');
  junkThenJpeg += std::string("\xFF\xD8\xFF\xE0", 4);
  junkThenJpeg.resize(200, '\0');
  const Case cases[] = {
      {"JPEG stream header", FmtPadded("JFIF", 20), ioJPEG},
      {"TIFF stream header", FmtPadded("TIFF", 20), ioTIFF},
      {"PCX stream header", FmtPadded("PCX2", 20), ioPCX},
      {"GIF signature", FmtPadded("GIF87a", 20), ioGIF},
      {"BMP signature", FmtPadded("BM", 20), ioBMP},
      {"JPEG start after 50 bytes of something else", junkThenJpeg, ioJPEG},
      {"JPEG start past 100 bytes", std::string(120, 'j') + std::string("\xFF\xD8\xFF\xE0", 4) + "tail", ioUnknown},
      {"AVI", FmtPadded(std::string("RIFF\x10\0\0\0AVI LIST", 16), 64), ioAVI},
      // A tag stands only at the start, and only a whole one.
      {"JFIF inside", FmtPadded("xJFIF", 20), ioUnknown},
      {"JFIFX", FmtPadded("JFIFX", 20), ioUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FmtDetect(c.data), c.id);
  }
}

namespace {
bool FmtClaimAll(rtl::TStream&) { return true; }
}  // namespace

TEST(FormatLookups, ProbeMinimumSize) {
  // The PNG probe runs only on streams of more than 8 bytes, whatever
  // probe is installed.
  const TIKStreamProbe saved = FormatProbe(ioPNG);
  InstallFormatProbe(ioPNG, FmtClaimAll);
  EXPECT_NE(FmtDetect(std::string(8, 'x')), ioPNG);
  EXPECT_EQ(FmtDetect(std::string(9, 'x')), ioPNG);
  InstallFormatProbe(ioPNG, saved);
  EXPECT_THROW(InstallFormatProbe(999, FmtClaimAll), EIKError);
  EXPECT_THROW(InstallFormatFilter(999, XtstFilterRead, nullptr), EIKError);
}

// Formats read another way (metafiles, imported from their files) and the
// video frames give no picture from a stream: a load by id fails as any
// load without a picture does (the abort flag and the completion), and a
// save sets the abort flag without any event or byte written.
class FormatsNotBuilt : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    io_.OnProgress = [this](forms::TObject*, int32_t per) { events_.push_back("P" + std::to_string(per)); };
    io_.OnFinishWork = [this](forms::TObject*) { events_.push_back("F"); };
    FillSample(*io_.IKBitmap());
  }
  std::vector<std::string> Events() { return std::exchange(events_, {}); }

  TImgKitIO io_{nullptr};
  std::vector<std::string> events_;
};

TEST_F(FormatsNotBuilt, LoadsAndSavesByIdAnswerAsBefore) {
  const std::vector<std::string> failed{"P100", "F"};
  for (const int32_t id : {ioWMF, ioEMF, ioAVI}) {
    SCOPED_TRACE(FindFormatDescriptor(id)->Name);
    ASSERT_EQ(FormatReader(id), nullptr);
    ASSERT_EQ(FormatWriter(id), nullptr);
    rtl::TStringStream in(XtstSampleBytes());
    io_.Aborting = false;
    io_.LoadFromStreamFormat(in, id);
    EXPECT_TRUE(io_.Aborting);
    EXPECT_EQ(Events(), failed);
    EXPECT_EQ(in.Position(), 0);

    rtl::TMemoryStream out;
    io_.Aborting = false;
    io_.SaveToStream(out, id);
    EXPECT_TRUE(io_.Aborting);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(FormatsNotBuilt, SavesByNameAnswerAsBefore) {
  struct Case {
    const char* name;
    bool raises;  // a name the format reads but never writes
  };
  const Case cases[] = {
      {"a.avi", false}, {"a.cur", true}, {"a.nef", true}, {"a.wmf", true}, {"a.xif", true}, {"a.pix", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io_.Aborting = false;
    if (c.raises)
      EXPECT_THROW(io_.SaveImageByFileName(folder_ + c.name), EIKError);
    else
      EXPECT_NO_THROW(io_.SaveImageByFileName(folder_ + c.name));
    EXPECT_TRUE(io_.Aborting);
    EXPECT_TRUE(Events().empty());
  }
  EXPECT_TRUE(Files().empty());
}

// ---------------------------------------------------------------------------
// a whole format installed at run time

namespace {

constexpr int32_t FmtRuntimeId = 150;

// "QDF1", then the sample format's own bytes.
bool FmtRuntimeSignature(rtl::TStream& stream) {
  uint8_t h[4];
  ReadFormatHead(stream, h, 4);
  return std::memcmp(h, "QDF1", 4) == 0;
}

void FmtRuntimeRead(TIKFilterReadArgs& a) {
  a.Stream->SetPosition(a.Stream->Position() + 4);
  XtstFilterRead(a);
}

void FmtRuntimeWrite(TIKFilterWriteArgs& a) {
  a.Stream->WriteBuffer("QDF1", 4);
  XtstFilterWrite(a);
}

const TIKFormatDescriptor FmtRuntimeFormat{
    .Id = FmtRuntimeId,
    .Name = "QDF",
    .Description = "Format installed by a test",
    .Extensions = "QDF;QDG",
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit,
    .Signature = FmtRuntimeSignature,
    .Read = FmtRuntimeRead,
    .Write = FmtRuntimeWrite,
};

// Installs the format for one test and removes it again.
class FmtRuntimeInstall {
public:
  FmtRuntimeInstall() {
    InstallFormatFilter(FmtRuntimeFormat);
    Xtst().Reset();
  }
  ~FmtRuntimeInstall() { UninstallFormatFilter(FmtRuntimeId); }
  FmtRuntimeInstall(const FmtRuntimeInstall&) = delete;
  FmtRuntimeInstall& operator=(const FmtRuntimeInstall&) = delete;
};

}  // namespace

class FormatInstalledAtRunTime : public TempFolderTest {};

TEST_F(FormatInstalledAtRunTime, EveryLookupFindsIt) {
  {
    FmtRuntimeInstall install;
    EXPECT_EQ(FindFormatDescriptor(FmtRuntimeId), &FmtRuntimeFormat);
    EXPECT_EQ(InstalledFormats().back().Descriptor, &FmtRuntimeFormat);
    const TFormatRegistryRecord* record = FindFormatById(FmtRuntimeId);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->BuiltIn);
    EXPECT_EQ(record->Description, "Format installed by a test");
    EXPECT_EQ(GetFormatIdByExtension(".qdg"), FmtRuntimeId);
    EXPECT_EQ(FindFormatDescriptorForSaving(".QDF"), &FmtRuntimeFormat);
    EXPECT_EQ(FmtDetect(FmtPadded("QDF1", 30)), FmtRuntimeId);
    // The built-in signatures still go first.
    EXPECT_EQ(FmtDetect(FmtPadded("GIF89a", 30)), ioGIF);

    // Through the component, by name and by content.
    TImgKitIO io(nullptr);
    FillSample(*io.IKBitmap());
    const std::string path = folder_ + "a.qdf";
    io.SaveImageByFileName(path);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(ReadAll(path), "QDF1" + XtstSampleBytes());
    TImgKitIO reader(nullptr);
    reader.LoadFromFile(path);
    EXPECT_FALSE(reader.Aborting);
    EXPECT_TRUE(IsSample(*reader.IKBitmap()));
    EXPECT_EQ(reader.Params().FileType, FmtRuntimeId);
    EXPECT_EQ(Xtst().reads, 1);

    // Its reader can be replaced like a built-in one's.
    InstallFormatFilter(FmtRuntimeId, nullptr, FmtRuntimeWrite);
    reader.LoadFromFile(path);
    EXPECT_TRUE(reader.Aborting);
    EXPECT_EQ(Xtst().reads, 1);

    // An id in use is refused, whether a descriptor or a record holds it.
    EXPECT_THROW(InstallFormatFilter(FmtRuntimeFormat), EIKError);
    TIKFormatDescriptor clash = FmtRuntimeFormat;
    clash.Id = ioJPEG;
    EXPECT_THROW(InstallFormatFilter(clash), EIKError);
    XtstRegistration added(151);
    clash.Id = 151;
    EXPECT_THROW(InstallFormatFilter(clash), EIKError);
    EXPECT_EQ(FindFormatDescriptor(151), nullptr);
  }
  // Removed, it is gone from every lookup; a built-in format stays.
  EXPECT_EQ(FindFormatDescriptor(FmtRuntimeId), nullptr);
  EXPECT_EQ(FindFormatById(FmtRuntimeId), nullptr);
  EXPECT_EQ(GetFormatIdByExtension("qdf"), 0);
  EXPECT_EQ(FindFormatDescriptorForSaving(".qdf"), nullptr);
  EXPECT_EQ(FmtDetect(FmtPadded("QDF1", 30)), ioUnknown);
  UninstallFormatFilter(ioJPEG);
  EXPECT_NE(FindFormatDescriptor(ioJPEG), nullptr);
  EXPECT_NE(FindFormatById(ioJPEG), nullptr);
}
