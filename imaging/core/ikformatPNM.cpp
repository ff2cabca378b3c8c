// Portable pixmaps, graymaps and bitmaps. Its reader and writer are not built
// yet: loads and saves of it end as unsupported, and only what the component
// does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatPNM;
constinit const TIKFormatDescriptor IKFormatPNM{
    .Id = ioPNM,
    .Name = "PNM",
    .Description = "Portable Pixmap, GrayMap, BitMap",
    .Extensions = "PXM;PPM;PGM;PBM",
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit,
};

}  // namespace imaging
