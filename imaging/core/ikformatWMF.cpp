// Windows metafiles, recognized by content. They are imported from files
// (TImgKitIO::ImportMetafile, drawn by the metafile helper process through
// ikmetafile), not read as pictures.
#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikmetafile.h"

namespace imaging {

bool ProbeWmf(rtl::TStream& stream) {
  // A placeable header (key 0x9AC6CDD7) of 22 bytes may stand in front of
  // the standard header of 18.
  uint8_t head[22 + 18] = {};
  const int64_t p = stream.Position();
  const int64_t got = ReadFormatBytes(stream, head, sizeof head);
  stream.SetPosition(p);
  const bool placeable = got >= 4 && LeU32(head) == 0x9AC6CDD7u;
  // Zeros where the stream ended would pass the test of the last field.
  if (got < (placeable ? 40 : 18)) return false;
  const uint8_t* h = placeable ? head + 22 : head;
  return LeU16(h) == 1 && LeU16(h + 2) == 9 && LeU16(h + 16) == 0;
}

extern const TIKFormatDescriptor IKFormatWMF;
constinit const TIKFormatDescriptor IKFormatWMF{
    .Id = ioWMF,
    .Name = "WMF",
    .Description = "Windows Metafile",
    .Extensions = "WMF",
    .Flags = ikfMetafile,
    .Probe = ProbeWmf,
    .OriginalSize = MetafileOriginalSize,
};

}  // namespace imaging
