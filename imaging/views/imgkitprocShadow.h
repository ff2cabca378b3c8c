#pragma once
// Soft drop shadows through the alpha plane, the Gaussian blur they need,
// per-channel histogram matching and rounded corners.
#include <array>
#include <cstdint>

#include "imaging/core/ikdefs.h"
#include "imaging/core/imgkitioParams.h"
#include "imaging/core/imgkitprocPixels.h"
#include "platform/forms/Classes.h"

namespace imaging {

class TIKBitmap;

struct TGaussianKernel {
  uint8_t Radius = 1;
  // Offsets -100..100 at index offset + 100.
  std::array<double, 201> Weights{};
  // 16.16 fixed point, summing to about 65536.
  std::array<int32_t, 201> IntWeights{};
};

void BuildGaussianKernel(TGaussianKernel& kernel, double sigma);
// 8-bit gray and 24-bit RGB images; nothing for sigma <= 0.
void GaussianBlur(TIKBitmap* bitmap, forms::TObject* sender, TIKProgressProc callback, void* data, double sigma);
// A shadow of the image's own shape, blurred by `radius` and moved by the
// offsets, behind the image; with `enlarge` the canvas grows to hold it.
void AddSoftShadow(TIKBitmap* bitmap, int32_t offsetX, int32_t offsetY, forms::TObject* sender,
                   TIKProgressProc callback, void* data, uint32_t shadowColor, bool enlarge, double radius);
// Histogram matching (MatchHistograms, MatchChannel) lives with the core's
// pixel routines: the camera RAW filter matches its colours to a preview.
// Makes the pixels outside the four corner curves transparent; true when
// the whole alpha plane is then 0.
bool RoundCorners(TIKBitmap* bitmap, int32_t rx, int32_t ry);

}  // namespace imaging
