// Multi-page PCX. Its reader and writer are not built yet: loads and saves of
// it end as unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatDCX;
constinit const TIKFormatDescriptor IKFormatDCX{
    .Id = ioDCX,
    .Name = "DCX",
    .Description = "Multipage PCX",
    .Extensions = "DCX",
    // The page index is rewritten as the file grows: a stream save starts it afresh.
    .Flags = ikfLoads | ikfWrites | ikfTruncatesStream | ikfViewDpi,
};

}  // namespace imaging
