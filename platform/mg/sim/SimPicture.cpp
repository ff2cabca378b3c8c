/*
 * Draws test pictures into an RGB image, changes their tone, lays a scripted box over them and
 * converts them to and from the byte layouts of video samples or to JPEG. Drawing of text and
 * boxes goes through FillRect, which clips, so callers may place things partly outside the image.
 * MotionScript keeps a list of steps and works out the state for a frame number by replaying them,
 * so frames can be asked for in any order. ImageBytes decides which sample layouts exist and how
 * big they are; ConvertPicture and ReadPicture rely on its zero for the rest. MjpegEncoder keeps a
 * codec open between pictures.
 */
#include "platform/mg/sim/SimPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace mg::sim {

// Ordered from brightest to darkest, which matches the grey steps DrawColourBars puts beneath the
// bars.
const uint32_t kBarColours[8] = {Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 255), Rgb(0, 255, 0),
                                 Rgb(255, 0, 255),   Rgb(255, 0, 0),   Rgb(0, 0, 255),   Rgb(0, 0, 0)};

void RgbImage::FillRect(int x, int y, int w, int h, uint32_t rgb) {
  // Clips to the image: x = -3 with w = 10 fills columns 0 to 6. A rectangle wholly outside, or
  // with no size, leaves both loops empty.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) At(xx, yy) = rgb;
}

namespace {

int Clamp255(double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }
int Clamp255(int v) { return std::clamp(v, 0, 255); }

// Remainder that is never negative for a positive n, unlike %: Wrap(-1, 720) is 719. Pan and tilt
// depend on it to come back in at the other edge.
int Wrap(int v, int n) {
  const int m = v % n;
  return m < 0 ? m + n : m;
}

// Rows of the 5x7 glyphs, the leftmost font pixel in bit 4.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Lower case is drawn as upper case. For an unknown character the null result makes DrawText leave
// a blank cell.
const Glyph* FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// The SplitMix64 step: neighbouring inputs give unrelated outputs, yet the same input gives the
// same value, so noise can be reproduced.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// Works backwards: for each image pixel it finds the pattern position that zoom, pan and tilt
// bring there, so no pixel is left unpainted.
void DrawColourBars(RgbImage& image, const PictureSettings& s) {
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0) return;
  // At zoom 200 the scale is 0.5, and in a 720 wide picture columns 0 to 719 read pattern columns
  // 180 to 539, the middle half. Below 100 the pattern gets smaller and repeats through Wrap. The
  // lower limit of 1 keeps the division defined.
  const double scale = 100.0 / std::max(1, s.zoom);
  // Pan and tilt count a full turn as 360: a pan of 90 shifts a 720 wide picture by 180 columns.
  const int panShift = s.pan * w / 360;
  const int tiltShift = s.tilt * h / 360;
  for (int y = 0; y < h; ++y) {
    // The 0.5 measures from pixel centres, so zooming stays symmetrical about the middle of the
    // picture.
    const int v = Wrap(static_cast<int>(std::floor((y + 0.5 - h / 2.0) * scale + h / 2.0)) - tiltShift, h);
    // The lowest quarter of the pattern holds the grey steps, from row 432 in a picture 576 high.
    // It is tested on the pattern row, so it moves with tilt and zoom.
    const bool ramp = v >= h * 3 / 4;
    uint32_t* row = &image.At(0, y);
    for (int x = 0; x < w; ++x) {
      const int u = Wrap(static_cast<int>(std::floor((x + 0.5 - w / 2.0) * scale + w / 2.0)) - panShift, w);
      // Wrap keeps u below w, so the bar index stays within 0 to 7.
      const int bar = u * 8 / w;
      if (ramp) {
        // Falls from 255 at bar 0 through 145 at bar 3 to 0 at bar 7.
        const int grey = (7 - bar) * 255 / 7;
        row[x] = Rgb(grey, grey, grey);
      } else {
        row[x] = kBarColours[bar];
      }
    }
  }
}

void DrawNoise(RgbImage& image, uint64_t seed) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Row and column sit in separate bits as long as the width is below 2^20, so two pixels
      // don't share an input. The seed alone decides the picture.
      const int g = static_cast<int>(
          Mix(seed * 0x100000001B3ull ^ (static_cast<uint64_t>(y) << 20) ^ static_cast<uint64_t>(x)) & 0xFF);
      image.At(x, y) = Rgb(g, g, g);
    }
}

int TextWidth(const std::string& text, int scale) {
  // Each character takes five columns and a gap, plus one margin column at the left: three
  // characters at scale 4 are (3 * 6 + 1) * 4 = 76 pixels wide.
  return text.empty() ? 0 : (static_cast<int>(text.size()) * 6 + 1) * scale;
}

// Height 576 gives 4, and anything below 240 gives 1, so captions never vanish in small pictures.
int CaptionScale(int height) { return std::max(1, height / 120); }

int DrawText(RgbImage& image, int x, int y, const std::string& text, int scale, uint32_t fg, uint32_t bg) {
  if (text.empty()) return 0;
  const int width = TextWidth(text, scale);
  // Nine font rows: the seven of the glyph and a margin row above and below.
  image.FillRect(x, y, width, 9 * scale, bg);
  int cx = x + scale;
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c))
      for (int r = 0; r < 7; ++r)
        for (int b = 0; b < 5; ++b)
          if (g->rows[r] & (0x10 >> b)) image.FillRect(cx + b * scale, y + (r + 1) * scale, scale, scale, fg);
    // Advances for unknown characters too, which keeps the drawn text in step with TextWidth.
    cx += 6 * scale;
  }
  return width;
}

void ApplyPictureSettings(RgbImage& image, const PictureSettings& s) {
  const int w = image.width, h = image.height;
  if (s.flipHorizontal)
    for (int y = 0; y < h; ++y) std::reverse(&image.At(0, y), &image.At(0, y) + w);
  // Swaps rows up to the middle; with an odd height the centre row stays where it is.
  if (s.flipVertical)
    for (int y = 0; y < h / 2; ++y) std::swap_ranges(&image.At(0, y), &image.At(0, y) + w, &image.At(0, h - 1 - y));
  // The tables are worked out once for the whole picture, so each pixel costs only lookups, plus
  // the colour rotation if hue or saturation ask for it.
  const PictureTone tone(s);
  if (tone.Neutral()) return;
  for (uint32_t& p : image.pixels) p = tone(p);
}

PictureTone::PictureTone(const PictureSettings& s) {
  const PictureSettings neutral;
  colourOps_ = s.hue != 0 || s.saturation != 100 || s.colorEnable == 0;
  anything_ = colourOps_ || s.brightness != 0 || s.contrast != neutral.contrast || s.gamma != 100 ||
              s.whiteBalance != neutral.whiteBalance || s.gain != 0 || s.exposure != neutral.exposure;
  // Returns before the tables are filled, which is why operator() has to test anything_ before it
  // reads them.
  if (!anything_) return;
  // One table per channel for the tone steps.
  const double wb = (s.whiteBalance - neutral.whiteBalance) / 1900.0;
  // One exposure step doubles the light and gain adds percent: one step up with a gain of 50 gives
  // 2 * 1.5 = 3.
  const double light = std::ldexp(1.0, s.exposure - neutral.exposure) * (100 + s.gain) / 100.0;
  // In the order red, green, blue, as tone_ is indexed. A white balance 1900 above neutral scales
  // red by 0.85 and blue by 1.15 and leaves green alone.
  const double factors[3] = {light * (1 - 0.15 * wb), light, light * (1 + 0.15 * wb)};
  for (int ch = 0; ch < 3; ++ch)
    for (int v = 0; v < 256; ++v) {
      double c = v * factors[ch];
      // Contrast turns about mid-grey 128, and 50 is a slope of one. At 100, a value of 200
      // becomes 72 * 2 + 128 = 272, which the clamp cuts to 255.
      c = (c - 128.0) * s.contrast / 50.0 + 128.0 + s.brightness;
      // Has to come before the power, which has no real result for a negative base and a
      // fractional exponent.
      c = std::clamp(c, 0.0, 255.0);
      // Gamma 200 means an exponent of 0.5, which lifts 64 to 128.
      if (s.gamma != 100) c = 255.0 * std::pow(c / 255.0, 100.0 / s.gamma);
      tone_[ch][v] = static_cast<uint8_t>(Clamp255(c));
    }
  const double angle = s.hue * 3.14159265358979323846 / 180.0;
  // With colour off the saturation is zero, so both factors below vanish and the pixel comes out
  // as its grey luma.
  const double sat = s.colorEnable == 0 ? 0.0 : s.saturation / 100.0;
  cs_ = std::cos(angle) * sat;
  sn_ = std::sin(angle) * sat;
}

// Hue and saturation act on the incoming colour first; the per-channel tables are applied to the
// result.
uint32_t PictureTone::operator()(uint32_t p) const {
  if (!anything_) return p;
  int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  if (colourOps_) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u0 = b - y, v0 = r - y;
    // Rotates the two colour differences by the hue angle; cs_ and sn_ already include the
    // saturation.
    const double u = u0 * cs_ - v0 * sn_, v = u0 * sn_ + v0 * cs_;
    r = Clamp255(y + v);
    b = Clamp255(y + u);
    // Solves the luma equation for green from the unclamped red and blue, so the brightness stays
    // the same apart from rounding and clamping.
    g = Clamp255((y - 0.299 * (y + v) - 0.114 * (y + u)) / 0.587);
  }
  return Rgb(tone_[0][r], tone_[1][g], tone_[2][b]);
}

// ---- the moving box ----------------------------------------------------------------------------

MotionScript& MotionScript::SetGrid(int cols, int rows) {
  // At least one cell each way, because CellRect and Areas divide by these.
  cols_ = std::max(1, cols);
  rows_ = std::max(1, rows);
  return *this;
}

MotionScript& MotionScript::SetBoxSize(int width, int height) {
  // Zero stands for no size of its own; Areas then uses that of a grid cell.
  boxW_ = std::max(0, width);
  boxH_ = std::max(0, height);
  return *this;
}

MotionScript& MotionScript::SetScaleFrom(int width, int height) {
  // Areas scales only when both are above zero, so a zero in either leaves the script's
  // coordinates as image pixels.
  fromW_ = std::max(0, width);
  fromH_ = std::max(0, height);
  return *this;
}

MotionScript& MotionScript::Still(int frames) {
  // Each step lasts at least one frame. The box keeps the state that the steps before this one
  // gave it.
  steps_.push_back({Kind::Still, 0, 0, 0, 0, std::max(1, frames), -1});
  return *this;
}

MotionScript& MotionScript::MoveBox(int x0, int y0, int x1, int y1, int frames) {
  steps_.push_back({Kind::Move, x0, y0, x1, y1, std::max(1, frames), -1});
  return *this;
}

MotionScript& MotionScript::Flash(int cell, int frames) {
  steps_.push_back({Kind::Flash, 0, 0, 0, 0, std::max(1, frames), cell});
  return *this;
}

MotionScript& MotionScript::HideBox() {
  // Takes up one frame of the script; the box then stays hidden until a later move.
  steps_.push_back({Kind::Hide, 0, 0, 0, 0, 1, -1});
  return *this;
}

void MotionScript::Clear() { steps_.clear(); }

MotionScript MotionScript::HeldAt(int64_t frame) const {
  // Freezes the box in a script of a single step that gives the same state for each frame from 0
  // on. A flash in progress is not carried over.
  const ScriptState st = StateAt(frame);
  MotionScript held;
  held.SetGrid(cols_, rows_);
  held.SetBoxSize(boxW_, boxH_);
  held.SetScaleFrom(fromW_, fromH_);
  if (st.box)
    held.MoveBox(st.boxX, st.boxY, st.boxX, st.boxY, 1);
  else
    held.HideBox();
  return held;
}

MotionScript MotionScript::ResumedAt(int64_t held, int64_t until) const {
  // Copies the script with a pause in it: frames before `until` show the written frame `held`, and
  // from `until` on it continues. `held` counts frames of the written script, not frames as shown.
  MotionScript resumed = *this;
  int64_t length = 0;
  for (const Step& step : steps_) length += step.frames;
  const ScriptState at = WrittenStateAt(held);
  // Skips the written frames that look the same as the held one, so that the first frame after the
  // pause shows a change. If none follows, the search stops at the script's length.
  int64_t next = held + 1;
  while (next < length && WrittenStateAt(next) == at) ++next;
  resumed.pauseEnd_ = until;
  resumed.pausedAt_ = held;
  resumed.resumeAt_ = next;
  return resumed;
}

int64_t MotionScript::WrittenFrame(int64_t frame) const {
  // With a pause at 3 until 100 and a resume at 4, frame 99 reads written frame 3, frame 100 reads
  // 4 and frame 105 reads 9.
  return frame < pauseEnd_ ? pausedAt_ : frame - pauseEnd_ + resumeAt_;
}

ScriptState MotionScript::StateAt(int64_t frame) const { return WrittenStateAt(WrittenFrame(frame)); }

// Replays the steps from the start up to the one holding `frame`. A finished move leaves its box
// in place, also beyond the end of the script, while a flash lasts only for its own frames. A
// negative frame gives the initial state.
ScriptState MotionScript::WrittenStateAt(int64_t frame) const {
  ScriptState st;
  int64_t start = 0;
  for (const Step& step : steps_) {
    const int64_t into = frame - start;
    if (into < 0) break;
    const bool inside = into < step.frames;
    switch (step.kind) {
      case Kind::Still: break;
      case Kind::Hide: st.box = false; break;
      case Kind::Move: {
        // A move that is over counts as being at its last frame, so the box rests at the target.
        const int64_t k = inside ? into : step.frames - 1;
        // Dividing by one less than the frame count makes the last frame land on the target: 0 to
        // 100 in 5 frames gives 0, 25, 50, 75, 100. The minimum of 1 covers a move of one frame,
        // which shows its starting point.
        const int64_t span = std::max(1, step.frames - 1);
        st.box = true;
        st.boxX = static_cast<int>(step.x0 + (step.x1 - step.x0) * k / span);
        st.boxY = static_cast<int>(step.y0 + (step.y1 - step.y0) * k / span);
        break;
      }
      case Kind::Flash:
        if (inside) st.flashCell = step.cell;
        break;
    }
    if (inside) {
      if (step.kind == Kind::Hide) st.box = false;
      break;
    }
    start += step.frames;
  }
  return st;
}

void MotionScript::CellRect(int cell, int width, int height, int* x, int* y, int* w, int* h) const {
  // Cells are numbered row by row. Width is the distance to the next cell's edge, so rounding
  // leaves no gaps: 100 pixels in 3 columns give widths of 33, 33 and 34.
  const int col = cell % cols_, row = cell / cols_;
  *x = col * width / cols_;
  *y = row * height / rows_;
  *w = (col + 1) * width / cols_ - *x;
  *h = (row + 1) * height / rows_ - *y;
}

// Fills in x, y, width and height of the areas lit at this frame and returns how many, 0 to 2,
// with the flash before the box. Entries past that count are not written.
int MotionScript::Areas(int64_t frame, int width, int height, int rects[2][4]) const {
  const ScriptState st = StateAt(frame);
  int n = 0;
  // Drops -1, which stands for no flash, as well as a cell number beyond the grid.
  if (st.flashCell >= 0 && st.flashCell < cols_ * rows_) {
    int* r = rects[n++];
    CellRect(st.flashCell, width, height, &r[0], &r[1], &r[2], &r[3]);
  }
  if (st.box) {
    int* r = rects[n++];
    const bool scaled = fromW_ > 0 && fromH_ > 0;
    // A position of 160 in a script written for width 320 becomes 320 in a 640 wide picture. The
    // product is formed in 64 bits so that it can't overflow.
    const auto sx = [&](int v) { return scaled ? static_cast<int>(int64_t{v} * width / fromW_) : v; };
    const auto sy = [&](int v) { return scaled ? static_cast<int>(int64_t{v} * height / fromH_) : v; };
    r[0] = sx(st.boxX);
    r[1] = sy(st.boxY);
    r[2] = boxW_ > 0 ? sx(boxW_) : width / cols_;
    r[3] = boxH_ > 0 ? sy(boxH_) : height / rows_;
  }
  return n;
}

void MotionScript::Draw(RgbImage& image, int64_t frame) const {
  int rects[2][4];
  const int n = Areas(frame, image.width, image.height, rects);
  for (int i = 0; i < n; ++i) image.FillRect(rects[i][0], rects[i][1], rects[i][2], rects[i][3], kBoxColour);
}

// ---- conversions --------------------------------------------------------------------------------

void RgbToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v) {
  // Integer BT.601 in video range: black gives a luma of 16 and white 235, and greys give 128 for
  // both colour values.
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  *y = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  *u = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  *v = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// `sx` and `sy` are the pixels per colour sample across and down, 2 and 2 for 4:2:0. Strides are
// the caller's, since codec frames may have padded rows.
void RgbToPlanarYuv(const RgbImage& img, int sx, int sy, uint8_t* const planes[3], const int strides[3]) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint8_t yy, u, v;
      RgbToYuv(img.At(x, y), &yy, &u, &v);
      planes[0][y * strides[0] + x] = yy;
    }
  for (int y = 0; y < img.height / sy; ++y)
    for (int x = 0; x < img.width / sx; ++x) {
      int su = 0, sv = 0;
      for (int dy = 0; dy < sy; ++dy)
        for (int dx = 0; dx < sx; ++dx) {
          uint8_t yy, u, v;
          RgbToYuv(img.At(x * sx + dx, y * sy + dy), &yy, &u, &v);
          su += u;
          sv += v;
        }
      const int n = sx * sy;
      // Adding half the count before dividing rounds the mean to the nearest value.
      planes[1][y * strides[1] + x] = static_cast<uint8_t>((su + n / 2) / n);
      planes[2][y * strides[2] + x] = static_cast<uint8_t>((sv + n / 2) / n);
    }
}

uint32_t YuvToRgb(int y, int u, int v) {
  // The inverse of RgbToYuv up to rounding. The clamp is needed because many YUV triples lie
  // outside the RGB cube.
  const int c = y - 16, d = u - 128, e = v - 128;
  return Rgb(Clamp255((298 * c + 409 * e + 128) >> 8), Clamp255((298 * c - 100 * d - 208 * e + 128) >> 8),
             Clamp255((298 * c + 516 * d + 128) >> 8));
}

uint32_t ImageBytes(const GUID& subtype, int width, int height) {
  // Bitmap rows are padded to a multiple of four bytes: 5 pixels of RGB24 take 15 bytes and occupy
  // 16.
  if (subtype == MEDIASUBTYPE_RGB24) return static_cast<uint32_t>((width * 3 + 3) / 4 * 4 * height);
  if (subtype == MEDIASUBTYPE_RGB32) return static_cast<uint32_t>(width * 4 * height);
  if (subtype == MEDIASUBTYPE_RGB555) return static_cast<uint32_t>((width * 2 + 3) / 4 * 4 * height);
  if (subtype == MEDIASUBTYPE_YUY2) return static_cast<uint32_t>(width * 2 * height);
  if (subtype == MEDIASUBTYPE_I420) return static_cast<uint32_t>(width * height * 3 / 2);
  // Zero means that the layout is not supported; ConvertPicture and ReadPicture turn it into a
  // failure.
  return 0;
}

uint32_t ConvertPicture(const RgbImage& img, const GUID& subtype, uint8_t* out, uint32_t room) {
  const uint32_t bytes = ImageBytes(subtype, img.width, img.height);
  // Nothing is written when the layout is unknown or the picture doesn't fit.
  if (bytes == 0 || bytes > room) return 0;
  ConvertRect(img, subtype, out, 0, 0, img.width, img.height);
  return bytes;
}

// Rewrites part of a picture in place: `out` is the start of a full-size buffer of ImageBytes
// bytes, which the caller must provide as there is no size check here. The right and bottom limits
// are exclusive.
void ConvertRect(const RgbImage& img, const GUID& subtype, uint8_t* out, int x0, int y0, int x1, int y1) {
  const int w = img.width, h = img.height;
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, w), y1 = std::min(y1, h);
  if (x0 >= x1 || y0 >= y1) return;
  if (subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32) {
    const int bpp = subtype == MEDIASUBTYPE_RGB24 ? 3 : 4;
    const int stride = (w * bpp + 3) / 4 * 4;
    for (int y = y0; y < y1; ++y) {
      // The top image row goes last in memory, so row 0 of a picture 576 high is written as row
      // 575.
      uint8_t* row = out + static_cast<size_t>(h - 1 - y) * stride;  // bottom-up
      const uint32_t* src = img.pixels.data() + static_cast<size_t>(y) * w;
      if (bpp == 4) {
        for (int x = x0; x < x1; ++x) {
          const uint32_t p = src[x] & 0xFFFFFFu;
          std::memcpy(row + x * 4, &p, 4);  // B, G, R, 0 in memory
        }
      } else {
        for (int x = x0; x < x1; ++x) {
          const uint32_t p = src[x];
          row[x * 3] = p & 255;
          row[x * 3 + 1] = (p >> 8) & 255;
          row[x * 3 + 2] = (p >> 16) & 255;
        }
      }
      // The padding belongs to no pixel, so it is cleared when the rectangle reaches the right
      // edge.
      if (x1 == w) std::memset(row + w * bpp, 0, static_cast<size_t>(stride - w * bpp));
    }
  } else if (subtype == MEDIASUBTYPE_RGB555) {
    // Five bits a channel, red highest, in bottom-up rows as a bitmap's.
    const int stride = (w * 2 + 3) / 4 * 4;
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = out + static_cast<size_t>(h - 1 - y) * stride;
      const uint32_t* src = img.pixels.data() + static_cast<size_t>(y) * w;
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = src[x];
        // Keeps the top five bits of each channel: 0xFF8000 gives 31, 16 and 0, packed as 0x7E00.
        const uint16_t v = static_cast<uint16_t>((((p >> 19) & 31) << 10) | (((p >> 11) & 31) << 5) | ((p >> 3) & 31));
        row[x * 2] = static_cast<uint8_t>(v & 255);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (x1 == w) std::memset(row + w * 2, 0, static_cast<size_t>(stride - w * 2));
    }
  } else if (subtype == MEDIASUBTYPE_YUY2) {
    // Two pixels share one pair of colour values, so an odd right limit is widened to take in the
    // whole pair, as far as the picture goes.
    const int xe = std::min(w, x1 + (x1 & 1));
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = out + static_cast<size_t>(y) * w * 2;
      const uint32_t* src = img.pixels.data() + static_cast<size_t>(y) * w;
      for (int x = x0; x + 1 < xe; x += 2) {
        uint8_t ya, ua, va, yb, ub, vb;
        RgbToYuv(src[x], &ya, &ua, &va);
        RgbToYuv(src[x + 1], &yb, &ub, &vb);
        row[x * 2] = ya;
        row[x * 2 + 1] = static_cast<uint8_t>((ua + ub + 1) / 2);
        row[x * 2 + 2] = yb;
        row[x * 2 + 3] = static_cast<uint8_t>((va + vb + 1) / 2);
      }
    }
  } else if (subtype == MEDIASUBTYPE_I420) {
    uint8_t* yp = out;
    // The planes follow one another without padding: luma, then U, then V, the last two with half
    // the width and height.
    uint8_t* up = out + static_cast<size_t>(w) * h;
    uint8_t* vp = up + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = img.pixels.data() + static_cast<size_t>(y) * w;
      uint8_t* row = yp + static_cast<size_t>(y) * w;
      for (int x = x0; x < x1; ++x) {
        uint8_t yy, u, v;
        RgbToYuv(src[x], &yy, &u, &v);
        row[x] = yy;
      }
    }
    // Covers each colour sample the rectangle touches: columns 3 to 5 redraw samples 1 and 2,
    // averaged from image columns 2 to 5. Pixels just outside the rectangle therefore count too,
    // and `img` must be up to date there.
    const int cx1 = std::min(w / 2, (x1 + 1) / 2), cy1 = std::min(h / 2, (y1 + 1) / 2);
    for (int y = y0 / 2; y < cy1; ++y)
      for (int x = x0 / 2; x < cx1; ++x) {
        int su = 0, sv = 0;
        for (int k = 0; k < 4; ++k) {
          uint8_t yy, u, v;
          RgbToYuv(img.At(x * 2 + (k & 1), y * 2 + (k >> 1)), &yy, &u, &v);
          su += u;
          sv += v;
        }
        up[static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>((su + 2) / 4);
        vp[static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>((sv + 2) / 4);
      }
  }
}

bool ReadPicture(const uint8_t* data, uint32_t size, const GUID& subtype, int w, int h, RgbImage* img) {
  // On failure `img` is left as it was.
  if (!img || ImageBytes(subtype, w, h) == 0 || size < ImageBytes(subtype, w, h)) return false;
  *img = RgbImage(w, h);
  if (subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32) {
    const int bpp = subtype == MEDIASUBTYPE_RGB24 ? 3 : 4;
    const int stride = (w * bpp + 3) / 4 * 4;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = data + static_cast<size_t>(h - 1 - y) * stride;
      for (int x = 0; x < w; ++x) img->At(x, y) = Rgb(row[x * bpp + 2], row[x * bpp + 1], row[x * bpp]);
    }
  } else if (subtype == MEDIASUBTYPE_RGB555) {
    const int stride = (w * 2 + 3) / 4 * 4;
    // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255 and
    // 16 becomes 132, where a plain shift would end at 248.
    auto level = [](uint32_t v) { return (v << 3) | (v >> 2); };
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = data + static_cast<size_t>(h - 1 - y) * stride;
      for (int x = 0; x < w; ++x) {
        const uint32_t v = row[x * 2] | (uint32_t{row[x * 2 + 1]} << 8);
        img->At(x, y) = Rgb(level((v >> 10) & 31), level((v >> 5) & 31), level(v & 31));
      }
    }
  } else if (subtype == MEDIASUBTYPE_YUY2) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = data + static_cast<size_t>(y) * w * 2;
      // Clearing the lowest bit of x finds the pair, whose U and V both pixels use.
      for (int x = 0; x < w; ++x) img->At(x, y) = YuvToRgb(row[x * 2], row[(x & ~1) * 2 + 1], row[(x & ~1) * 2 + 3]);
    }
  } else {
    // I420 is the one layout left, as ImageBytes returned zero for unknown ones above.
    const uint8_t* up = data + static_cast<size_t>(w) * h;
    const uint8_t* vp = up + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t c = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
        img->At(x, y) = YuvToRgb(data[static_cast<size_t>(y) * w + x], up[c], vp[c]);
      }
  }
  return true;
}

// ---- motion JPEG ---------------------------------------------------------------------------------

struct MjpegEncoder::Impl {
  // Stays null if the codec is absent or does not open; Encode then returns 0.
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t pts = 0;
};

MjpegEncoder::MjpegEncoder(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 30};
  // Asks for a fixed quantiser instead of a bit rate, so the JPEG size varies with the picture.
  // FF_QP2LAMBDA converts the quantiser 3 into libavcodec's quality units.
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 3;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return;
  }
  impl_->ctx = ctx;
  impl_->frame = av_frame_alloc();
  impl_->frame->format = AV_PIX_FMT_YUVJ420P;
  impl_->frame->width = width;
  impl_->frame->height = height;
  av_frame_get_buffer(impl_->frame, 0);
  impl_->packet = av_packet_alloc();
}

MjpegEncoder::~MjpegEncoder() {
  // These calls accept null, so a constructor that gave up early needs no special case.
  av_packet_free(&impl_->packet);
  av_frame_free(&impl_->frame);
  avcodec_free_context(&impl_->ctx);
}

uint32_t MjpegEncoder::Encode(const RgbImage& img, uint8_t* out, uint32_t room) {
  Impl& m = *impl_;
  // The codec was opened for one size, so a picture of another is refused.
  if (!m.ctx || img.width != m.ctx->width || img.height != m.ctx->height) return 0;
  // Gives the frame a buffer of its own if the codec still holds the last one.
  if (av_frame_make_writable(m.frame) < 0) return 0;
  // Full-range (JPEG) BT.601.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const uint32_t p = img.At(x, y);
      const double r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      m.frame->data[0][y * m.frame->linesize[0] + x] =
          static_cast<uint8_t>(Clamp255(0.299 * r + 0.587 * g + 0.114 * b));
    }
  for (int y = 0; y < img.height / 2; ++y)
    for (int x = 0; x < img.width / 2; ++x) {
      double r = 0, g = 0, b = 0;
      // Averages the RGB of the 2x2 block before converting it, so rounding happens once per
      // colour sample.
      for (int k = 0; k < 4; ++k) {
        const uint32_t p = img.At(x * 2 + (k & 1), y * 2 + (k >> 1));
        r += (p >> 16) & 255;
        g += (p >> 8) & 255;
        b += p & 255;
      }
      r /= 4, g /= 4, b /= 4;
      m.frame->data[1][y * m.frame->linesize[1] + x] =
          static_cast<uint8_t>(Clamp255(128 - 0.168736 * r - 0.331264 * g + 0.5 * b));
      m.frame->data[2][y * m.frame->linesize[2] + x] =
          static_cast<uint8_t>(Clamp255(128 + 0.5 * r - 0.418688 * g - 0.081312 * b));
    }
  // Counts up with each picture, as the codec expects rising times.
  m.frame->pts = m.pts++;
  m.frame->quality = m.ctx->global_quality;
  if (avcodec_send_frame(m.ctx, m.frame) < 0) return 0;
  uint32_t used = 0;
  // Takes out all packets even when one is too big for `room`, so nothing stale is returned for
  // the next picture. An oversized JPEG is dropped whole and the result is 0.
  while (avcodec_receive_packet(m.ctx, m.packet) == 0) {
    if (used == 0 && static_cast<uint32_t>(m.packet->size) <= room) {
      std::memcpy(out, m.packet->data, static_cast<size_t>(m.packet->size));
      used = static_cast<uint32_t>(m.packet->size);
    }
    av_packet_unref(m.packet);
  }
  return used;
}

}  // namespace mg::sim
