// PDF, written only. Its writer is not built yet: saves of it end as
// unsupported.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatPDF;
constinit const TIKFormatDescriptor IKFormatPDF{
    .Id = ioPDF,
    .Name = "PDF",
    .Description = "Adobe PDF",
    .Extensions = "PDF",
    .Flags = ikfWrites | ikfWrites24Bit,
};

}  // namespace imaging
