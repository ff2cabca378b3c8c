// JPEG 2000 code streams. Its reader and writer are not built yet: loads and
// saves of it end as unsupported, and only what the component does around them
// is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatJ2K;
constinit const TIKFormatDescriptor IKFormatJ2K{
    .Id = ioJ2K,
    .Name = "J2K",
    .Description = "JPEG2000 Code Stream",
    .Extensions = "J2K;JPC;J2C",
    .DialogPages = ppJ2000,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi,
};

}  // namespace imaging
