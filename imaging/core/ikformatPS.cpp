// PostScript, written only. Its writer is not built yet: saves of it end as
// unsupported.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatPS;
constinit const TIKFormatDescriptor IKFormatPS{
    .Id = ioPS,
    .Name = "PS",
    .Description = "PostScript Level 2",
    .Extensions = "PS;EPS",
    .Flags = ikfWrites | ikfWrites24Bit,
};

}  // namespace imaging
