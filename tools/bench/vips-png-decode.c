/* Times libvips decoding one PNG file in this process: the file's bytes are
 * read once, then decoded N times from memory into a memory image (every
 * pixel produced), with libvips' operation cache off so no run reuses the
 * one before. Prints the median milliseconds of wall time and of the
 * process's CPU time (every thread libvips starts counts); on a busy
 * machine the CPU time is the steadier figure.
 *
 *   vips-png-decode <file.png> <runs>
 *
 * Built by tools/gif-png-bench.sh (cc ... $(pkg-config --cflags --libs vips)),
 * not by the project: libvips is a peer to compare against, not a part. */
#include <stdio.h>
#include <stdlib.h>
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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s file.png runs\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  vips_cache_set_max(0);
  /* One thread, as our decoder runs. */
  vips_concurrency_set(1);
  const int runs = atoi(argv[2]);
  gchar* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (runs < 1 || !g_file_get_contents(argv[1], &bytes, &size, &error)) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  double* times = g_new(double, runs + 1);
  double* cpu = g_new(double, runs + 1);
  for (int i = 0; i <= runs; ++i) {
    const double start = now_ms(CLOCK_MONOTONIC), startCpu = now_ms(CLOCK_PROCESS_CPUTIME_ID);
    VipsImage* image = vips_image_new_from_buffer(bytes, size, "", "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!image) vips_error_exit(NULL);
    size_t length = 0;
    void* pixels = vips_image_write_to_memory(image, &length);
    if (!pixels) vips_error_exit(NULL);
    times[i] = now_ms(CLOCK_MONOTONIC) - start;
    cpu[i] = now_ms(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
    g_free(pixels);
    g_object_unref(image);
  }
  /* The first run warms the library up and is left out. */
  qsort(times + 1, runs, sizeof *times, by_value);
  qsort(cpu + 1, runs, sizeof *cpu, by_value);
  printf("%.2f %.2f\n", times[1 + runs / 2], cpu[1 + runs / 2]);
  g_free(cpu);
  g_free(times);
  g_free(bytes);
  vips_shutdown();
  return 0;
}
