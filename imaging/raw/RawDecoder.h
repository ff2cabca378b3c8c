#pragma once
// The camera RAW decoder: a shared library of ours over LibRaw that the
// program opens at its first camera file. LibRaw is C++, and the program
// linking it directly would load it, LittleCMS, OpenMP and libjpeg before
// `main`, long before any camera file is met. This interface is plain C,
// so the program finds each function by name; no LibRaw type appears.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The library's file name: beside the program in the build, in the
// program's own folder under the library folder when installed.
#define VORIX_RAW_DECODER_FILE "libvorix-raw.so"
// Raised whenever a structure or function below changes meaning: the
// program refuses a library built for another interface.
#define VORIX_RAW_DECODER_INTERFACE 1

typedef struct VorixRawSettings {
  // Multipliers of the red and blue channels after the colour scaling,
  // before the interpolation (1.0 leaves them).
  double red_scale;
  double blue_scale;
  double bright;
  int four_color_rgb;
  int use_auto_wb;
  int use_camera_wb;
  int half_size;
  // Asked now and then while decoding; nonzero stops it.
  int (*stop)(void* context);
  void* stop_context;
} VorixRawSettings;

typedef struct VorixRawInfo {
  char make[64];  // each NUL-terminated
  char model[64];
  char model2[64];
  int width;  // of the sensor's picture, before any interpolation
  int height;
  unsigned filters;  // nonzero for a colour filter array
} VorixRawInfo;

typedef struct VorixRaw VorixRaw;

int vorix_raw_interface(void);
// Nonzero when the decoder recognizes the data as a camera file.
int vorix_raw_recognizes(const uint8_t* data, size_t size);
// Identifies the data (kept by the caller until closed) and fills info;
// null when the decoder does not know it.
VorixRaw* vorix_raw_open(const uint8_t* data, size_t size, const VorixRawSettings* settings, VorixRawInfo* info);
// Unpacks, balances, interpolates and turns the sensor's colours to RGB,
// linearly at 16 bits; the pixels (four channels, the first three used)
// stay the handle's. Zero on failure or when stopped.
int vorix_raw_develop(VorixRaw* raw, const uint16_t (**pixels)[4], int* width, int* height);
void vorix_raw_close(VorixRaw* raw);

#ifdef __cplusplus
}
#endif
