#pragma once
// Picture formats as descriptors: one constant per format holds every fact
// the component needs about it (id, registry texts, extensions, the stream
// header, how its content is recognized, its reader and writer, and the
// rules the load and save steps apply to it). The built-in descriptors are
// named once, in detection order, by the list in ikformats.cpp; a format
// installed at run time joins the same table. Every dispatcher, the
// registry's built-in records and the detection are lookups over it.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "imaging/core/imgkitioParams.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIKBitmap;
class TIKMask;

// The format ids, shared by TIOParamsVals::FileType and every dispatcher.
enum : int32_t {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPNM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioRawPixels = 21,
};

// Two ids no format of the component has: the multi-image view's frame
// readers send a file whose format has one of them, as an AVI file or one
// no format claims, to the media-file reader. A new format takes the next
// id after them, or its files would be read as video.
enum : int32_t {
  ioOtherVideo1 = 22,
  ioOtherVideo2 = 23,
};
// Whether the multi-image view reads a file of this format as a video.
constexpr bool IsMediaFileFormatId(int32_t id) {
  return id == ioUnknown || id == ioAVI || id == ioOtherVideo1 || id == ioOtherVideo2;
}

// Pages of the parameters dialog that edit a format's options.
enum : uint16_t {
  ppJPEG = 4,
  ppTIFF = 8,
  ppGIF = 16,
  ppBMP = 32,
  ppPCX = 64,
  ppPNG = 128,
  ppTGA = 256,
  ppJ2000 = 512,
};

// The entry points of a format's filter. A reader reads one image from the
// stream's position (with ParamsOnly only the parameters); a writer writes
// one at the position; both set the progress record's abort flag instead
// of raising on bad data or a failed write.
struct TIKFilterReadArgs {
  rtl::TStream* Stream = nullptr;
  TIKBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
  bool ParamsOnly = false;
  TProgressRec* Progress = nullptr;
  // Bytes of image data from the position; -1: up to the end of the stream.
  int64_t DataSize = -1;
  // Out: a transparency mask the reader found.
  std::unique_ptr<TIKMask> Mask;
  // Out: the number of images in the file (multi-image formats).
  int32_t ImageCount = 0;
};
struct TIKFilterWriteArgs {
  rtl::TStream* Stream = nullptr;
  TIKBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
  TProgressRec* Progress = nullptr;
  // The alpha plane as a mask, for the formats that store transparency.
  TIKMask* Mask = nullptr;
};
using TIKFilterReadProc = void (*)(TIKFilterReadArgs& args);
using TIKFilterWriteProc = void (*)(TIKFilterWriteArgs& args);

// A content test, called at the start of the data; it may move the
// position (the caller puts it back). True claims the data.
using TIKStreamProbe = bool (*)(rtl::TStream& stream);

// Where a stream load finds the image data: the format's rule for the
// 12-byte stream header (see imgkitioRegistry.h) in front of it.
struct TIKDataStart {
  bool FromFile = false;
  // The component's StreamHeaders setting.
  bool StreamHeaders = false;
  // Out: where the stream is left after the read; -1: where the reader
  // left it.
  int64_t EndAfter = -1;
};
struct TIKFormatDescriptor;
// Reads what comes before the data and sets the reader's DataSize; false
// refuses the data (the load ends with the abort flag set).
using TIKDataStartProc = bool (*)(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                                  TIKFilterReadArgs& args);

// What the component does with a format, beyond having a reader or writer.
enum : uint32_t {
  // Loaded through the component's loaders: by file, by stream with its
  // id, and for parameters only.
  ikfLoads = 1u << 0,
  // Loaded by id only; the format has no registry record.
  ikfLoadsByIdOnly = 1u << 1,
  // A stream whose content the detection gives this id is not loaded: the
  // caller must name the format.
  ikfStreamLoadNeedsId = 1u << 2,
  // Read by the metafile import, from files only.
  ikfMetafile = 1u << 3,
  // The frames of a video file, read by the video steps.
  ikfVideoFrames = 1u << 4,
  // Written by the component's savers, by file (extension) and stream (id).
  ikfWrites = 1u << 5,
  // The writer gets a 24-bit (or 1-bit) buffer; the component converts.
  ikfWrites24Bit = 1u << 6,
  // The writer gets the alpha plane as a mask.
  ikfWriterTakesMask = 1u << 7,
  // A stream save starts by emptying the stream.
  ikfTruncatesStream = 1u << 8,
  // With StreamHeaders, a stream save that failed keeps the placeholder
  // instead of a header.
  ikfHeaderOnlyWhenWritten = 1u << 9,
  // Loads give an attached view the resolution: always, or from files only.
  ikfViewDpi = 1u << 10,
  ikfViewDpiFromFile = 1u << 11,
  // Loads skip the default resolution, or the resolution adjustment.
  ikfNoDefaultDpi = 1u << 12,
  ikfNoAdjustDpi = 1u << 13,
  // The loaders return the number of images (the background thread takes
  // the kind that carries a result).
  ikfCountsImages = 1u << 14,
  // Content shared with another format (icons and cursors differ in one
  // field): with the extension checked, the file's name decides.
  ikfNameDecides = 1u << 15,
  // The probe runs after those of formats added to the registry at run
  // time (it claims data too loosely to go first).
  ikfProbeAfterAdded = 1u << 16,
  // A multi-image file whose images are frames drawn over each other: a
  // load reads the frame asked for as it looks when played.
  ikfComposesFrames = 1u << 17,
};

struct TIKFormatDescriptor {
  int32_t Id = 0;
  // The suffix of the per-format methods ("JPEG" for LoadFromFileJPEG).
  const char* Name = "";
  // The registry record's texts; a null Description: no registry record.
  const char* Description = nullptr;
  // Without dots, separated by ";".
  const char* Extensions = "";
  // The names the file saver is chosen by; null: Extensions.
  const char* SaveExtensions = nullptr;
  uint16_t DialogPages = 0;
  uint32_t Flags = 0;
  // The tag of the 12-byte stream header ("JFIF"; null: none): detection
  // claims data that starts with it, and stream saves write it when
  // StreamHeaders is on.
  const char* StreamHeaderTag = nullptr;
  // Stream loads: what comes before the data; null: the data starts at the
  // position.
  TIKDataStartProc FindDataStart = nullptr;
  // Detection, first pass: a test of fixed header bytes, run for every
  // format before any probe.
  TIKStreamProbe Signature = nullptr;
  // Detection, second pass: the content probe, in list order; it runs only
  // on a stream of at least ProbeMinSize bytes.
  TIKStreamProbe Probe = nullptr;
  int32_t ProbeMinSize = 0;
  TIKFilterReadProc Read = nullptr;
  TIKFilterWriteProc Write = nullptr;
  // Run on the parameters before every save (metadata the writer stores).
  void (*PrepareWrite)(TIOParamsVals& params) = nullptr;
  // The full size of the picture last loaded, where the reader may have
  // read it reduced; null: Width and Height.
  void (*OriginalSize)(const TIOParamsVals& params, int32_t& width, int32_t& height) = nullptr;
  // Milliseconds a frame of the last load is shown; null: 0.
  int32_t (*FrameDelay)(const TIOParamsVals& params) = nullptr;
  // A file named with one of this format's extensions whose content is
  // recognized as the format with this id is this format (camera RAW in a
  // TIFF structure); 0: none.
  int32_t TakesContentOf = 0;
  // Stream loads by id first look this extension up in the registry and go
  // to the format that holds it (a format added at run time may take it
  // over); null: none.
  const char* StreamLoadExtension = nullptr;

  bool Has(uint32_t flag) const { return (Flags & flag) != 0; }
};

// The built-in formats, in detection order (ikformats.cpp).
std::span<const TIKFormatDescriptor* const> IKBuiltInFormats();

// Lookups over the built-in formats and those installed at run time.
// Descriptors live as long as the process (built-in) or until removed.
const TIKFormatDescriptor* FindFormatDescriptor(int32_t formatId);
// The format whose file saver a name's extension (".jpg", any case)
// selects, or null.
const TIKFormatDescriptor* FindFormatDescriptorForSaving(const String& extension);
// The format with an extension among its own that has no registry record
// (the video frames of ".avi"), or null.
const TIKFormatDescriptor* FindUnregisteredFormatByExtension(const String& extension);
// A format as it is in place now: its descriptor with the reader, writer
// and probe in use (the descriptor's own unless replaced at run time).
struct TIKInstalledFormat {
  const TIKFormatDescriptor* Descriptor = nullptr;
  TIKFilterReadProc Read = nullptr;
  TIKFilterWriteProc Write = nullptr;
  TIKStreamProbe Probe = nullptr;
};
// All formats, in detection order: the built-in ones, then those
// installed at run time.
std::vector<TIKInstalledFormat> InstalledFormats();

// The reader, writer and content probe in place for an id: the
// descriptor's own unless replaced at run time; null when there is none.
TIKFilterReadProc FormatReader(int32_t formatId);
TIKFilterWriteProc FormatWriter(int32_t formatId);
TIKStreamProbe FormatProbe(int32_t formatId);
// Replaces the reader and writer of a known format (null entries remove
// them); an id no descriptor has raises EIKError.
void InstallFormatFilter(int32_t formatId, TIKFilterReadProc read, TIKFilterWriteProc write);
// Replaces the content probe of a known format (null: it takes no part in
// the detection).
void InstallFormatProbe(int32_t formatId, TIKStreamProbe probe);
// Installs a whole format at run time: the descriptor (which must outlive
// its installation) joins every lookup after the built-in ones, and one
// with a Description gets a registry record. An id that a descriptor or
// a registry record already has raises EIKError.
void InstallFormatFilter(const TIKFormatDescriptor& descriptor);
// Removes a format installed at run time, with its registry record; a
// built-in format stays.
void UninstallFormatFilter(int32_t formatId);

// The full size of the picture whose load filled `params` (its FileType
// names the format), where the reader may have read it reduced.
void LoadedImageOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height);

// Shared steps of the format files and the registry.
// The entries of a ";"-separated extension list, in order; an empty entry
// ends the list.
std::vector<String> SplitFormatExtensions(const String& list);
// An extension in lower case without its leading dot.
String BareFormatExtension(const String& extension);
// Reads `count` bytes at the position into a zeroed buffer, so that a short
// read near the end compares zeros, and goes back to the position.
void ReadFormatHead(rtl::TStream& stream, uint8_t* buffer, int64_t count);
// The first `n` bytes (up to a NUL) of a buffer as text.
String FormatHeadText(const uint8_t* bytes, size_t n);
// Little-endian fields of file headers.
using rtl::LeU16;
using rtl::LeU32;
using rtl::PutLe16;
using rtl::PutLe32;
// Reads up to `count` bytes at the position: what the stream holds (0 when
// it raises), the rest of the buffer untouched.
int64_t ReadFormatBytes(rtl::TStream& stream, void* to, int64_t count);
// Stream-header rules for FindDataStart, with the format's own tag: a
// header that may stand before the data of a stream load (whatever
// StreamHeaders says), and one that must stand there when StreamHeaders
// is on. File loads read from the position.
bool OptionalStreamHeader(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                          TIKFilterReadArgs& args);
bool RequiredStreamHeader(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                          TIKFilterReadArgs& args);

}  // namespace imaging
