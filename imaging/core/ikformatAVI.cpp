// AVI files, whose frames the video steps of the component read. They have no
// registry record: only the detection and the ".avi" name lead to them.
#include "imaging/core/ikformat.h"
#include "imaging/core/imgkitioRegistry.h"

namespace imaging {

extern const TIKFormatDescriptor IKFormatAVI;
constinit const TIKFormatDescriptor IKFormatAVI{
    .Id = ioAVI,
    .Name = "AVI",
    .Extensions = "AVI",
    .Flags = ikfVideoFrames,
    .Probe = IsAviStream,
};

}  // namespace imaging
