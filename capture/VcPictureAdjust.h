#pragma once
// The picture adjustments the main frame grabber makes to each frame in
// place: brightness, saturation and hue in HSL (a brightness of -128 is
// black, +128 doubles the lightness; a saturation of -64 is grey, +64
// doubles it; the hue turns by its value in degrees), contrast around mid
// grey (-128 flat grey, +128 twice as steep), grey scale by luma, invert,
// full-size deinterlacing (the lines of the second field interpolated from
// the first) and the two flips. One plan is made per settings; a frame
// costs arithmetic the processor does sixteen pixels at a time where it
// can, and no table look-ups per byte.
#include <cstddef>
#include <cstdint>

namespace capture {

struct TGrabberProcessing;

class TPictureAdjuster {
public:
  // Prepares the tables for these settings; cheap when they did not change.
  void Prepare(const TGrabberProcessing& Settings);
  // True when the settings change nothing, so a frame can be left alone.
  bool Idle() const { return idle_; }
  // Adjusts a frame of 24- or 32-bit pixels (blue, green, red order; a
  // fourth byte is left alone). TopRow is the first row as shown and
  // Stride the step to the next one shown (negative for a bottom-up DIB).
  // Frames of 8 or 16 bits get the deinterlacing and the flips only, and
  // give False when a colour change was asked.
  bool Apply(uint8_t* TopRow, int32_t Width, int32_t Height, ptrdiff_t Stride, int32_t BytesPerPixel) const;
  // Which code makes the colour changes: one pixel at a time (the plain
  // reference the others are held to), four at a time in portable vector
  // code, eight at a time in 16-bit lanes with SSE4.1 (the hue turn and
  // what follows it; the rest as portable), sixteen at a time with AVX2 or
  // sixty-four with AVX-512 (the last three chosen only where the
  // processor has them).
  // All give the same bytes. Best picks the fastest the processor has,
  // and is the default.
  enum class TPath { Reference, Portable, Sse41, Avx2, Avx512, Best };
  // Makes every adjuster use Path; False, and nothing changed, when this
  // processor cannot run it (tests compare the paths).
  static bool UsePath(TPath Path);

private:
  template <int Bpp>
  void ApplyColour(uint8_t* TopRow, int32_t Width, int32_t Height, ptrdiff_t Stride) const;
  void Deinterlace(uint8_t* TopRow, int32_t Width, int32_t Height, ptrdiff_t Stride, int32_t Bpp) const;
  void Flip(uint8_t* TopRow, int32_t Width, int32_t Height, ptrdiff_t Stride, int32_t Bpp) const;

  struct Key {
    int32_t Brightness = 0, Contrast = 0, Saturation = 0, Hue = 0;
    bool GrayScale = false, InvertColors = false, Deinterlace = false, FlipHorizontal = false, FlipVertical = false;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  bool prepared_ = false;
  bool idle_ = true;
  bool modulate_ = false;  // brightness or saturation
  bool turnHue_ = false;
  bool contrast_ = false;
  // HSL lightness and saturation factors, and per max + min of a pixel
  // the new lightness and the factor of its channels' distances from it.
  float lightness_ = 1;
  float saturation_ = 1;
  float modulation_[511][2] = {};
  // The hue turn in whole degrees plus a whole turn (360..719).
  int32_t turn_ = 360;
  // Contrast: a channel v becomes min(max(v * gain2_ + gainBase_, 128) >> 8, 255).
  int32_t gain2_ = 256, gainBase_ = 0;
};

}  // namespace capture
