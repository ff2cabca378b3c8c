#include "platform/mg/StillPictures.h"

#include <mutex>

#include "platform/rtl/LargePages.h"

namespace mg {

namespace {
std::mutex g_readerLock;
StillPictureReader g_reader;
}  // namespace

void SetStillPictureReader(StillPictureReader reader) {
  std::lock_guard lock(g_readerLock);
  g_reader = std::move(reader);
}

void StillPicture::Allocate(int32_t width, int32_t height) {
  Width = width;
  Height = height;
  PixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  Pixels = std::make_unique_for_overwrite<uint32_t[]>(PixelCount);
  // A photo's frame is fresh memory each time: its first writes fault its
  // pages in, in large pages where the kernel gives them.
  rtl::AdviseLargePages(Pixels.get(), Bytes());
}

StillPictureRead ReadStillPicture(const std::string& file, StillPicture& picture) {
  StillPictureReader reader;
  {
    std::lock_guard lock(g_readerLock);
    reader = g_reader;
  }
  if (!reader) return StillPictureRead::NoReader;
  picture = StillPicture{};
  // Decoded outside the lock: a large picture takes a while, and another
  // graph may open its own meanwhile.
  if (!reader(file, picture) || picture.Width <= 0 || picture.Height <= 0 || !picture.Pixels ||
      picture.PixelCount != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height))
    return StillPictureRead::Unreadable;
  return StillPictureRead::Decoded;
}

}  // namespace mg
