/* Times libvips decoding or encoding one picture in this process: the
 * file's bytes are read once, then decoded from memory into a memory image
 * (every pixel produced), or the decoded picture encoded into memory, N
 * times, with libvips' operation cache off so no run reuses the one before
 * and on one thread, as our codecs run. The memory written keeps from run
 * to run, as ours does (our encoder writes into a stream whose memory is
 * kept, our decoder into storage a freed picture left): the pixels go into
 * one buffer made at the first run, the file into one memory file that
 * grows only until it holds the first run's file. A fresh block per run
 * would time the kernel handing out and zeroing tens of megabytes of
 * pages, not the codec. Prints the median milliseconds of
 * wall time and of the process's CPU time (every thread libvips starts
 * counts); on a busy machine the CPU time is the steadier figure. An
 * encode adds the size in bytes of the file it writes.
 *
 *   vips-codec decode <file> <runs>
 *   vips-codec encode <file> <suffix> <runs>
 *
 * suffix: the saver and its options, as vips_image_write_to_target takes
 * them (".png", ".tif[compression=lzw,predictor=horizontal]").
 * Exits with 3 when libvips has no loader or saver of its own for the format:
 * one it would hand to ImageMagick (BMP, PCX, Targa) would time ImageMagick.
 *
 * Built by the benchmark scripts (cc ... $(pkg-config --cflags --libs vips)),
 * not by the project: libvips is a peer to compare against, not a part. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

static double now_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* libvips' ImageMagick loaders and savers are named magickload... and
 * magicksave...: their figures would be ImageMagick's, not libvips'. */
static int by_magick(const char* operation) { return !operation || strncmp(operation, "magick", 6) == 0; }

/* The memory file an encode writes into: libvips' TIFF saver seeks back
 * and reads what it wrote, so it is a file, not a queue of bytes. */
typedef struct {
  char* data;
  size_t capacity, size, position;
} MemoryFile;

static gint64 file_write(VipsTargetCustom* target, const void* data, gint64 length, MemoryFile* f) {
  (void)target;
  const size_t end = f->position + (size_t)length;
  if (end > f->capacity) {
    f->capacity = end > 2 * f->capacity ? end : 2 * f->capacity;
    f->data = g_realloc(f->data, f->capacity);
  }
  memcpy(f->data + f->position, data, (size_t)length);
  f->position = end;
  if (end > f->size) f->size = end;
  return length;
}

static gint64 file_read(VipsTargetCustom* target, void* buffer, gint64 length, MemoryFile* f) {
  (void)target;
  const size_t left = f->position < f->size ? f->size - f->position : 0;
  const size_t n = (size_t)length < left ? (size_t)length : left;
  memcpy(buffer, f->data + f->position, n);
  f->position += n;
  return (gint64)n;
}

static gint64 file_seek(VipsTargetCustom* target, gint64 offset, int whence, MemoryFile* f) {
  (void)target;
  const gint64 base = whence == SEEK_CUR ? (gint64)f->position : whence == SEEK_END ? (gint64)f->size : 0;
  if (base + offset < 0) return -1;
  f->position = (size_t)(base + offset);
  return base + offset;
}

static int file_end(VipsTargetCustom* target, MemoryFile* f) {
  (void)target;
  (void)f;
  return 0;
}

static VipsImage* load(const gchar* bytes, gsize size) {
  VipsSource* source = vips_source_new_from_memory(bytes, size);
  if (by_magick(vips_foreign_find_load_source(source))) {
    g_object_unref(source);
    return NULL;
  }
  VipsImage* image = vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  g_object_unref(source);
  return image;
}

int main(int argc, char** argv) {
  const int encode = argc == 5 && strcmp(argv[1], "encode") == 0;
  if (!encode && !(argc == 4 && strcmp(argv[1], "decode") == 0)) {
    fprintf(stderr, "usage: %s decode file runs | encode file suffix runs\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  vips_cache_set_max(0);
  vips_concurrency_set(1);
  const char* suffix = encode ? argv[3] : NULL;
  const int runs = atoi(argv[argc - 1]);
  gchar* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (runs < 1 || !g_file_get_contents(argv[2], &bytes, &size, &error)) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
    return 1;
  }
  VipsImage* source = NULL;
  if (encode) {
    /* The picture to encode decoded once, whole, into memory. */
    VipsImage* file = load(bytes, size);
    if (!file || !(source = vips_image_copy_memory(file))) vips_error_exit(NULL);
    g_object_unref(file);
    if (by_magick(vips_foreign_find_save_target(suffix))) return 3;
  }
  double* times = g_new(double, runs + 1);
  double* cpu = g_new(double, runs + 1);
  MemoryFile file = {NULL, 0, 0, 0};
  void* pixels = NULL;
  size_t pixelBytes = 0;
  for (int i = 0; i <= runs; ++i) {
    const double start = now_ms(CLOCK_MONOTONIC), startCpu = now_ms(CLOCK_PROCESS_CPUTIME_ID);
    if (encode) {
      file.size = file.position = 0;
      VipsTargetCustom* target = vips_target_custom_new();
      g_signal_connect(target, "write", G_CALLBACK(file_write), &file);
      g_signal_connect(target, "read", G_CALLBACK(file_read), &file);
      g_signal_connect(target, "seek", G_CALLBACK(file_seek), &file);
      g_signal_connect(target, "end", G_CALLBACK(file_end), &file);
      if (vips_image_write_to_target(source, suffix, VIPS_TARGET(target), NULL)) vips_error_exit(NULL);
      g_object_unref(target);
    } else {
      VipsImage* image = load(bytes, size);
      if (!image) {
        if (i == 0) return 3;
        vips_error_exit(NULL);
      }
      if (!pixels) pixels = g_malloc(pixelBytes = VIPS_IMAGE_SIZEOF_IMAGE(image));
      VipsImage* memory =
          vips_image_new_from_memory(pixels, pixelBytes, image->Xsize, image->Ysize, image->Bands, image->BandFmt);
      if (!memory || vips_image_write(image, memory)) vips_error_exit(NULL);
      g_object_unref(memory);
      g_object_unref(image);
    }
    times[i] = now_ms(CLOCK_MONOTONIC) - start;
    cpu[i] = now_ms(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
  }
  /* The first run warms the library up and is left out. */
  qsort(times + 1, runs, sizeof *times, by_value);
  qsort(cpu + 1, runs, sizeof *cpu, by_value);
  /* An encode also says how many bytes the file took. */
  if (encode)
    printf("%.2f %.2f %zu\n", times[1 + runs / 2], cpu[1 + runs / 2], file.size);
  else
    printf("%.2f %.2f\n", times[1 + runs / 2], cpu[1 + runs / 2]);
  g_free(file.data);
  g_free(pixels);
  g_free(cpu);
  g_free(times);
  g_free(bytes);
  if (source) g_object_unref(source);
  vips_shutdown();
  return 0;
}
