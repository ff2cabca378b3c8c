#include "imaging/raw/RawDecoder.h"

#include <libraw/libraw.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#define VORIX_RAW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The decoder with the red and blue multipliers applied where its own
// white balance leaves the sensor's colours: after the colour scaling,
// before the interpolation and the conversion to RGB.
class ScaledRaw : public LibRaw {
public:
  ScaledRaw(double redScale, double blueScale) : LibRaw(LIBRAW_OPTIONS_NONE), red_(redScale), blue_(blueScale) {
    if (red_ != 1.0 || blue_ != 1.0) callbacks.pre_preinterpolate_cb = &ScaledRaw::Scale;
  }

private:
  static void Scale(void* context) {
    auto* self = static_cast<ScaledRaw*>(context);
    ushort(*image)[4] = self->imgdata.image;
    if (!image) return;
    const size_t n = static_cast<size_t>(self->imgdata.sizes.iwidth) * self->imgdata.sizes.iheight;
    const auto scaled = [](ushort v, double f) { return static_cast<ushort>(std::min(65535.0, std::trunc(v * f))); };
    for (size_t i = 0; i < n; ++i) {
      image[i][0] = scaled(image[i][0], self->red_);
      image[i][2] = scaled(image[i][2], self->blue_);
    }
  }

  double red_, blue_;
};

struct Stop {
  int (*ask)(void*);
  void* context;
};

int ProgressCb(void* data, LibRaw_progress, int, int) {
  const Stop* stop = static_cast<const Stop*>(data);
  return stop->ask && stop->ask(stop->context) ? 1 : 0;
}

void CopyText(char (&to)[64], const char* from, size_t n) {
  const size_t length = std::min(strnlen(from, n), sizeof to - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// LibRaw's parsers follow the offsets and counts a file gives them, and
// some files still lead them out of memory they own, which kills the
// whole program. A file is first opened by `decoder` in a child process:
// only one the child opened and came back from is opened here. A child
// that cannot be made refuses the file rather than risk it.
bool OpensInAChild(LibRaw& decoder, const uint8_t* data, size_t size) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The crash is the child's own: no handler of the program's may
    // catch it, and a parser that never ends is ended.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
    alarm(60);
    _exit(decoder.open_buffer(const_cast<uint8_t*>(data), size) == LIBRAW_SUCCESS ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

struct VorixRaw {
  VorixRaw(double red, double blue) : decoder(red, blue) {}
  ScaledRaw decoder;
  Stop stop{};
};

VORIX_RAW_EXPORT int vorix_raw_interface(void) { return VORIX_RAW_DECODER_INTERFACE; }

VORIX_RAW_EXPORT int vorix_raw_recognizes(const uint8_t* data, size_t size) {
  // Some hundred kilobytes of tables: not on the caller's stack.
  auto raw = std::unique_ptr<LibRaw>(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
  return raw && OpensInAChild(*raw, data, size) ? 1 : 0;
}

VORIX_RAW_EXPORT VorixRaw* vorix_raw_open(const uint8_t* data, size_t size, const VorixRawSettings* s,
                                          VorixRawInfo* info) {
  auto raw = std::unique_ptr<VorixRaw>(new (std::nothrow) VorixRaw(s->red_scale, s->blue_scale));
  if (!raw) return nullptr;
  libraw_output_params_t& o = raw->decoder.imgdata.params;
  // Linear 16-bit RGB: the curve and the white point are the caller's.
  // Rotated (45-degree) sensors and non-square pixels are straightened
  // here.
  o.gamm[0] = o.gamm[1] = 1.0;
  o.no_auto_bright = 1;
  o.output_bps = 16;
  o.bright = static_cast<float>(s->bright);
  o.four_color_rgb = s->four_color_rgb ? 1 : 0;
  // Bilinear interpolation: the decoding forces the quick method on once
  // the sensor data is loaded anyway.
  o.user_qual = 0;
  o.use_auto_wb = s->use_auto_wb ? 1 : 0;
  o.use_camera_wb = s->use_camera_wb ? 1 : 0;
  o.half_size = s->half_size ? 1 : 0;
  o.use_fuji_rotate = 1;
  raw->stop = Stop{s->stop, s->stop_context};
  raw->decoder.set_progress_handler(ProgressCb, &raw->stop);
  if (!OpensInAChild(raw->decoder, data, size) ||
      raw->decoder.open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS)
    return nullptr;
  const libraw_data_t& d = raw->decoder.imgdata;
  CopyText(info->make, d.idata.make, sizeof d.idata.make);
  CopyText(info->model, d.idata.model, sizeof d.idata.model);
  CopyText(info->model2, d.color.model2, sizeof d.color.model2);
  info->width = d.sizes.width;
  info->height = d.sizes.height;
  info->filters = d.idata.filters;
  return raw.release();
}

VORIX_RAW_EXPORT int vorix_raw_develop(VorixRaw* raw, const uint16_t (**pixels)[4], int* width, int* height) {
  LibRaw& decoder = raw->decoder;
  const auto stopped = [raw] { return raw->stop.ask && raw->stop.ask(raw->stop.context); };
  if (decoder.unpack() != LIBRAW_SUCCESS || stopped()) return 0;
  if (decoder.dcraw_process() != LIBRAW_SUCCESS || stopped() || !decoder.imgdata.image) return 0;
  *pixels = decoder.imgdata.image;
  *width = decoder.imgdata.sizes.iwidth;
  *height = decoder.imgdata.sizes.iheight;
  return 1;
}

VORIX_RAW_EXPORT void vorix_raw_close(VorixRaw* raw) { delete raw; }
