// Loaded into the metafile helper by the tests (LD_PRELOAD): at the
// helper's first answer (the first write of the answers' magic "VXMR"),
// when it has confined itself, it tries to open for
// reading each file the test names in VORIX_PROBE_DENIED and
// VORIX_PROBE_ALLOWED, and writes what came of it ("<name>=<errno>", 0 when
// the file opened) to the helper's error output. The test sees the
// confinement from inside the very process, as a library taken over by a
// crafted file would.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using TWrite = ssize_t (*)(int, const void*, size_t);
  static TWrite next = nullptr;
  static bool probed = false;
  if (!next) next = reinterpret_cast<TWrite>(dlsym(RTLD_NEXT, "write"));
  const auto* bytes = static_cast<const char*>(data);
  if (!probed && size >= 4 && bytes[0] == 'V' && bytes[1] == 'X' && bytes[2] == 'M' && bytes[3] == 'R') {
    probed = true;
    char line[1024];
    int used = 0;
    for (const char* name : {"VORIX_PROBE_DENIED", "VORIX_PROBE_ALLOWED"}) {
      const char* path = std::getenv(name);
      if (!path) continue;
      const int opened = open(path, O_RDONLY | O_CLOEXEC);
      const int error = opened < 0 ? errno : 0;
      if (opened >= 0) close(opened);
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%s=%d\n", name, error);
    }
    if (used > 0) next(2, line, static_cast<size_t>(used));
  }
  return next(fd, data, size);
}
