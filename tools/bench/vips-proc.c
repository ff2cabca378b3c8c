/* Times libvips' resize (Lanczos-3 to a quarter), quarter turn, gray
 * conversion and Gaussian blur (sigma 2) of one picture inside this
 * process: the picture is read into memory once, then each operation runs
 * N times into a memory image (every pixel produced), on one thread, with
 * libvips' operation cache off, after a whole untimed batch of every
 * operation named: libvips' first batch in a process costs about twice a
 * later one, so one untimed call left the operation timed first slower
 * than the others and than it is when warm. Prints one line per operation: its name,
 * the median milliseconds of wall time and of the process's CPU time (the
 * figure to compare on a busy machine: libvips works in a thread of its
 * own, so the calling thread's time would miss it).
 *
 *   vips-proc <picture> <runs> [operation ...]
 *
 * Operations: Resize, Rotate90, Gray, Blur (the default four), and
 * ResampleLanczos3 / ResampleBilinear: vips_reduce to 1224x816 with the
 * Lanczos-3 or the linear kernel (no box shrink first, so the kernel alone
 * does the work, as ours does).
 *
 * Built by tools/proc-bench.sh and tools/resample-bench.sh
 * (cc ... $(pkg-config --cflags --libs vips)), not by the project: libvips
 * is a peer to compare against, not a part. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

static double clock_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static int run(const char* op, VipsImage* in, VipsImage** out) {
  if (!strcmp(op, "Resize")) return vips_resize(in, out, 0.25, "kernel", VIPS_KERNEL_LANCZOS3, NULL);
  if (!strcmp(op, "Rotate90")) return vips_rot(in, out, VIPS_ANGLE_D90, NULL);
  if (!strcmp(op, "ResampleLanczos3") || !strcmp(op, "ResampleBilinear"))
    return vips_reduce(in, out, in->Xsize / 1224.0, in->Ysize / 816.0, "kernel",
                       strcmp(op, "ResampleBilinear") ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_LINEAR, NULL);
  if (!strcmp(op, "Gray")) return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, NULL);
  return vips_gaussblur(in, out, 2.0, NULL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s picture runs [operation ...]\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  const int runs = atoi(argv[2]);
  VipsImage* file = vips_image_new_from_file(argv[1], NULL);
  if (!file) vips_error_exit(NULL);
  VipsImage* picture = vips_image_copy_memory(file);
  if (!picture) vips_error_exit(NULL);
  const char* all[] = {"Resize", "Rotate90", "Gray", "Blur"};
  const char** ops = argc > 3 ? (const char**)argv + 3 : all;
  const int count = argc > 3 ? argc - 3 : 4;
  double* times = malloc(sizeof(double) * (size_t)runs);
  double* cpu = malloc(sizeof(double) * (size_t)runs);
  /* The warm batch, in the form of the timed ones. */
  for (int o = 0; o < count; ++o)
    for (int i = 0; i < runs; ++i) {
      VipsImage* result = NULL;
      if (run(ops[o], picture, &result)) vips_error_exit(NULL);
      VipsImage* memory = vips_image_new_memory();
      if (vips_image_write(result, memory)) vips_error_exit(NULL);
      g_object_unref(memory);
      g_object_unref(result);
    }
  for (int o = 0; o < count; ++o) {
    for (int i = 0; i < runs; ++i) {
      const double start = clock_ms(CLOCK_MONOTONIC), start_cpu = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
      VipsImage* result = NULL;
      if (run(ops[o], picture, &result)) vips_error_exit(NULL);
      VipsImage* memory = vips_image_new_memory();
      if (vips_image_write(result, memory)) vips_error_exit(NULL);
      const double took = clock_ms(CLOCK_MONOTONIC) - start;
      const double took_cpu = clock_ms(CLOCK_PROCESS_CPUTIME_ID) - start_cpu;
      g_object_unref(memory);
      g_object_unref(result);
      times[i] = took, cpu[i] = took_cpu;
    }
    qsort(times, (size_t)runs, sizeof(double), by_value);
    qsort(cpu, (size_t)runs, sizeof(double), by_value);
    printf("%s %.1f %.1f\n", ops[o], times[runs / 2], cpu[runs / 2]);
  }
  free(times);
  free(cpu);
  g_object_unref(picture);
  g_object_unref(file);
  vips_shutdown();
  return 0;
}
