// Enhanced Windows metafiles, recognized by content. They are imported
// from files (TImgKitIO::ImportMetafile): the program reads the header, the
// metafile helper process draws them (ikmetafile.h).
#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikmetafile.h"

namespace imaging {

bool ProbeEmf(rtl::TStream& stream) {
  uint8_t head[100] = {};
  const int64_t p = stream.Position();
  const int64_t got = ReadFormatBytes(stream, head, sizeof head);
  stream.SetPosition(p);
  return got >= 44 && LeU32(head) == 1 && LeU32(head + 40) == 0x464D4520u;
}

extern const TIKFormatDescriptor IKFormatEMF;
constinit const TIKFormatDescriptor IKFormatEMF{
    .Id = ioEMF,
    .Name = "EMF",
    .Description = "Enhanced Windows Metafile",
    .Extensions = "EMF",
    .Flags = ikfMetafile,
    .Probe = ProbeEmf,
    .OriginalSize = MetafileOriginalSize,
};

}  // namespace imaging
