// Windows icons. Its reader and writer are not built yet: loads and saves of
// it end as unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatICO;
constinit const TIKFormatDescriptor IKFormatICO{
    .Id = ioICO,
    .Name = "ICO",
    .Description = "Windows Icon",
    .Extensions = "ICO",
    // Icons and cursors differ in one header field; the name tells them apart.
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpiFromFile | ikfNameDecides,
};

}  // namespace imaging
