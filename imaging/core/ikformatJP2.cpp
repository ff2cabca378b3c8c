// JPEG 2000 files (the JP2 container). Its reader and writer are not built
// yet: loads and saves of it end as unsupported, and only what the component
// does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatJP2;
constinit const TIKFormatDescriptor IKFormatJP2{
    .Id = ioJP2,
    .Name = "JP2",
    .Description = "JPEG2000",
    .Extensions = "JP2",
    .DialogPages = ppJ2000,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi,
};

}  // namespace imaging
