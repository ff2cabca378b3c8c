// libFuzzer driver for the reader of the XDG user-dirs file: the bytes are
// $XDG_CONFIG_HOME/user-dirs.dirs, and every user folder and shell-folder
// name is asked for. Whatever the bytes, nothing may crash or over-read,
// and every answer is an absolute path without a trailing delimiter that a
// system call takes whole (no NUL inside).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/rtl/SpecialFolders.h"

namespace {

const std::string& ConfigHome() {
  static const std::string folder = [] {
    char dir[] = "/dev/shm/vorix-userdirs-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    ::setenv("HOME", "/home/fuzz", 1);
    return std::string(dir);
  }();
  return folder;
}

void Check(const std::string& path) {
  if (path.empty() || path.front() != '/') std::abort();
  if (path.size() > 1 && path.back() == '/') std::abort();
  if (path.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ConfigHome() + "/user-dirs.dirs", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using rtl::TUserFolder;
  for (TUserFolder f : {TUserFolder::Desktop, TUserFolder::Download, TUserFolder::Templates, TUserFolder::PublicShare,
                        TUserFolder::Documents, TUserFolder::Music, TUserFolder::Pictures, TUserFolder::Videos})
    Check(rtl::UserFolder(f));
  for (const char* name : {"Desktop", "Personal", "My Pictures", "My Music", "My Video", "Templates"})
    Check(rtl::ShellFolderPath(name));
  return 0;
}
