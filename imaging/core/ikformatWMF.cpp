// Windows metafiles, imported from files. The import is not built yet: it ends
// as unsupported.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatWMF;
constinit const TIKFormatDescriptor IKFormatWMF{
    .Id = ioWMF,
    .Name = "WMF",
    .Description = "Windows Metafile",
    .Extensions = "WMF",
    .Flags = ikfMetafile,
};

}  // namespace imaging
