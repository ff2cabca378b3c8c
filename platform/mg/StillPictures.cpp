#include "platform/mg/StillPictures.h"

#include <mutex>

namespace mg {

namespace {
std::mutex g_lock;
StillPictureReader g_reader;
}  // namespace

void SetStillPictureReader(StillPictureReader reader) {
  std::lock_guard lock(g_lock);
  g_reader = std::move(reader);
}

StillPictureRead ReadStillPicture(const std::string& file, StillPicture& picture) {
  StillPictureReader reader;
  {
    std::lock_guard lock(g_lock);
    reader = g_reader;
  }
  if (!reader) return StillPictureRead::NoReader;
  picture = StillPicture{};
  // Decoded outside the lock: a large picture takes a while, and another
  // graph may open its own meanwhile.
  if (!reader(file, picture) || picture.Width <= 0 || picture.Height <= 0 ||
      picture.Pixels.size() != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4u)
    return StillPictureRead::Unreadable;
  return StillPictureRead::Decoded;
}

}  // namespace mg
