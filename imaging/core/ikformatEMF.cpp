// Enhanced Windows metafiles, imported from files. The import is not built
// yet: it ends as unsupported.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatEMF;
constinit const TIKFormatDescriptor IKFormatEMF{
    .Id = ioEMF,
    .Name = "EMF",
    .Description = "Enhanced Windows Metafile",
    .Extensions = "EMF",
    .Flags = ikfMetafile,
};

}  // namespace imaging
