// TIFF: multi-page pictures, also inside other streams behind a "TIFF" header.
// Its reader and writer are not built yet: loads and saves of it end as
// unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatTIFF;
constinit const TIKFormatDescriptor IKFormatTIFF{
    .Id = ioTIFF,
    .Name = "TIFF",
    .Description = "TIFF Bitmap",
    .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
    // ".xif" is read, never written.
    .SaveExtensions = "TIF;TIFF;FAX;G3F;G3N",
    .DialogPages = ppTIFF,
    .Flags = ikfLoads | ikfWrites | ikfViewDpi | ikfCountsImages,
    .StreamHeaderTag = "TIFF",
    .FindDataStart = RequiredStreamHeader,
};

}  // namespace imaging
