#pragma once
// The picture adjustments the main frame grabber makes to each frame in
// place: brightness, saturation and hue in HSL (a brightness of -128 is
// black, +128 doubles the lightness; a saturation of -64 is grey, +64
// doubles it; the hue turns by its value in degrees), contrast around mid
// grey (-128 flat grey, +128 twice as steep), grey scale by luma, invert,
// full-size deinterlacing (the lines of the second field interpolated from
// the first) and the two flips. One plan is made per settings; a frame
// costs arithmetic the processor does eight pixels at a time, and byte
// tables for contrast, invert and grey.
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
  // The colour changes run sixteen pixels at a time on processors with
  // AVX2 and eight at a time otherwise, with the same results; False keeps
  // every adjuster on the narrower path (tests compare the two).
  static void AllowWideVectors(bool Allow);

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
  bool modulate_ = false;   // brightness or saturation
  bool turnHue_ = false;
  bool lut_ = false;        // contrast or invert
  // HSL lightness and saturation factors.
  float lightness_ = 1;
  float saturation_ = 1;
  float hueShift_ = 0;      // in sixths of the turn
  uint8_t before_[256] = {}; // contrast, before grey
  uint8_t after_[256] = {};  // invert, after grey; with no grey both fused here
};

}  // namespace capture
