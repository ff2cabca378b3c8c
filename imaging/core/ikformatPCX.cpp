// PCX, recognized by its header, also inside other streams behind a "PCX2"
// header (or the older 4-byte "PCX" one). Its reader and writer are not built
// yet: loads and saves of it end as unsupported, and only what the component
// does around them is here.
#include "imaging/core/ikformat.h"
#include "imaging/core/imgkitioRegistry.h"

namespace imaging {

namespace {

// A PCX header: the manufacturer byte 0x0A, a version up to 5, and (since a
// Targa file with a 10-byte id field starts with 0x0A too) an encoding of 0
// or 1 and a pixel depth a PCX file can have.
bool LooksLikePcxHeader(const uint8_t* h) {
  if (h[0] != 0x0A || h[1] > 5) return false;
  if (h[2] > 1) return false;
  return h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8;
}

bool PcxSignature(rtl::TStream& stream) {
  const int64_t size = stream.Size();
  uint8_t h[128];
  // The older stream header: "PCX" and a NUL.
  if (size > 4) {
    ReadFormatHead(stream, h, 4);
    if (FormatHeadText(h, 4) == "PCX") return true;
  }
  if (size > 128) {
    ReadFormatHead(stream, h, 128);
    if (LooksLikePcxHeader(h)) return true;
  }
  return false;
}

// The reader is bounded by the whole stream's size unless a "PCX2" header
// gives the length; with StreamHeaders a stream load needs one of the two
// headers.
bool PcxDataStart(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                  TIKFilterReadArgs& args) {
  if (start.FromFile || !start.StreamHeaders) {
    args.DataSize = stream.Size();
    return true;
  }
  const int64_t h = stream.Position();
  TIKStreamHeader header;
  if (!ReadStreamHeader(stream, header) || header.TagText().compare(0, 3, "PCX") != 0) return false;
  if (header.TagText() == format.StreamHeaderTag) {
    args.DataSize = header.Length;
    start.EndAfter = h + IKStreamHeaderSize + header.Length;
  } else {
    // The older 4-byte header: the data runs to the end of the stream.
    stream.SetPosition(h + 4);
    args.DataSize = stream.Size();
  }
  return true;
}

}  // namespace

extern const TIKFormatDescriptor IKFormatPCX;
constinit const TIKFormatDescriptor IKFormatPCX{
    .Id = ioPCX,
    .Name = "PCX",
    .Description = "PaintBrush",
    .Extensions = "PCX",
    .DialogPages = ppPCX,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi | ikfHeaderOnlyWhenWritten,
    .StreamHeaderTag = "PCX2",
    .FindDataStart = PcxDataStart,
    .Signature = PcxSignature,
};

}  // namespace imaging
