// The picture formats built into the component, each named once, in
// detection order: DetectStreamFormat tries the stream-header tags and
// signatures of the formats in this order, then their probes in this order
// (those marked to go after the formats added at run time come last).
// The signatures of the formats here exclude one another by their first
// bytes, so only the order of the probes decides anything today.
//
// A format is one constant descriptor in a file of its own (its filter's
// file once it has one) and one line here.
#include "imaging/core/ikformat.h"

#define IK_BUILT_IN_FORMATS(FORMAT) \
  FORMAT(IKFormatGIF)               \
  FORMAT(IKFormatPCX)               \
  FORMAT(IKFormatBMP)               \
  FORMAT(IKFormatTIFF)              \
  FORMAT(IKFormatPNG)               \
  FORMAT(IKFormatICO)               \
  FORMAT(IKFormatCUR)               \
  FORMAT(IKFormatTGA)               \
  FORMAT(IKFormatPNM)               \
  FORMAT(IKFormatJPEG)              \
  FORMAT(IKFormatJP2)               \
  FORMAT(IKFormatJ2K)               \
  FORMAT(IKFormatAVI)               \
  FORMAT(IKFormatDCX)               \
  FORMAT(IKFormatWMF)               \
  FORMAT(IKFormatEMF)               \
  FORMAT(IKFormatRAW)               \
  FORMAT(IKFormatWBMP)              \
  FORMAT(IKFormatPS)                \
  FORMAT(IKFormatPDF)               \
  FORMAT(IKFormatRawPixels)

namespace imaging {

#define IK_DECLARE_FORMAT(name) extern const TIKFormatDescriptor name;
IK_BUILT_IN_FORMATS(IK_DECLARE_FORMAT)
#undef IK_DECLARE_FORMAT

std::span<const TIKFormatDescriptor* const> IKBuiltInFormats() {
#define IK_FORMAT_ADDRESS(name) &name,
  static constexpr const TIKFormatDescriptor* list[] = {IK_BUILT_IN_FORMATS(IK_FORMAT_ADDRESS)};
#undef IK_FORMAT_ADDRESS
  return list;
}

}  // namespace imaging
