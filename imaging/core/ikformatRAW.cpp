// Camera RAW files, read only. Its reader is not built yet: loads of it end as
// unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatRAW;
constinit const TIKFormatDescriptor IKFormatRAW{
    .Id = ioRAW,
    .Name = "RAW",
    .Description = "Camera RAW",
    .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR",
    // Its probe claims much that is no camera file, so it goes last.
    .Flags = ikfLoads | ikfViewDpi | ikfProbeAfterAdded,
    // Many cameras write TIFF structures under their own names.
    .TakesContentOf = ioTIFF,
    // A format added at run time may take over ".raw".
    .StreamLoadExtension = "RAW",
};

}  // namespace imaging
