// Windows cursors, read only. Its reader is not built yet: loads of it end as
// unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatCUR;
constinit const TIKFormatDescriptor IKFormatCUR{
    .Id = ioCUR,
    .Name = "CUR",
    .Description = "Windows Cursor",
    .Extensions = "CUR",
    .Flags = ikfLoads | ikfViewDpiFromFile | ikfNameDecides,
};

}  // namespace imaging
