// Targa. Its reader and writer are not built yet: loads and saves of it end as
// unsupported, and only what the component does around them is here.
#include "imaging/core/ikformat.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatTGA;
constinit const TIKFormatDescriptor IKFormatTGA{
    .Id = ioTGA,
    .Name = "TGA",
    .Description = "Targa Bitmap",
    .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    // ".pix" is read, never written; ".win" is written, never looked up.
    .SaveExtensions = "TGA;TARGA;VDA;ICB;VST;WIN",
    .DialogPages = ppTGA,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfWriterTakesMask | ikfViewDpiFromFile,
};

}  // namespace imaging
