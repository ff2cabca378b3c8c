#pragma once
// The component's transform filter: turns the picture by a quarter, a half
// or three quarters (each also mirrored), or halves it by keeping one
// field of an interlaced frame. Its output is the input's RGB subtype at
// the new size, so the frame grabber, the display and the file behind it
// see the turned picture.
#include <cstdint>
#include <memory>

#include "capture/VcTypes.h"
#include "platform/mg/Filter.h"

namespace capture {

class TVcEngine;

// What the engine hands the filter: an instance made for deinterlacing
// has no rotation, one made for rotation no deinterlacing.
struct TTransformSettings {
  TVcEngine* Engine = nullptr;
  TVideoRotation Rotation = rt_0_deg;
  bool SwapWidthHeight = false;
  bool HalfSizeDeinterlace = false;
  bool TransformNeeded = false;
};

class IVcTransformControl {
public:
  virtual ~IVcTransformControl() = default;
  // Takes effect at the next connection; the output size follows it.
  virtual void SetSettings(const TTransformSettings& Settings) = 0;
};

extern const mg::CLSID CLSID_VcTransformFilter;

std::shared_ptr<mg::BaseFilter> CreateTransformFilterInstance();

// Where the pixel at (X, Y) of the turned picture (Width x Height, as
// shown) comes from in the picture as shown before it.
void RotatedSource(TVideoRotation Rotation, int32_t Width, int32_t Height, int32_t X, int32_t Y, int32_t& SrcX,
                   int32_t& SrcY);

}  // namespace capture
