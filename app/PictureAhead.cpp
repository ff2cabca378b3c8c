#include "app/PictureAhead.h"

#include <sys/stat.h>

#include <chrono>
#include <utility>

namespace app {

TPictureAhead::TPictureAhead(TDecoder decode, std::function<void()> ready)
    : decode_(std::move(decode)), ready_(std::move(ready)) {}

TPictureAhead::~TPictureAhead() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    cancel_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TPictureAhead::TStamp TPictureAhead::StampOf(const String& file) {
  struct stat st {};
  TStamp s;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.ok = true;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  return s;
}

void TPictureAhead::SetDecoder(TDecoder decode) {
  std::lock_guard lock(mutex_);
  decode_ = std::move(decode);
}

void TPictureAhead::Start(const String& file) {
  mg::StillPicture dropped;
  {
    std::lock_guard lock(mutex_);
    // Asked again while it is on its way: it goes on.
    if (file == wanted_ && (pending_ || running_)) return;
    // The thread comes with the first photo: a program that never shows
    // one has none.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wanted_ = file;
    pending_ = true;
    if (running_) cancel_ = true;
    dropped = std::move(picture_);
    done_.clear();
    decoded_ = false;
  }
  changed_.notify_all();
}

void TPictureAhead::Cancel() {
  mg::StillPicture dropped;
  {
    std::lock_guard lock(mutex_);
    wanted_.clear();
    pending_ = false;
    if (running_) cancel_ = true;
    dropped = std::move(picture_);
    done_.clear();
    decoded_ = false;
  }
  changed_.notify_all();
}

bool TPictureAhead::Ended(const String& file) const {
  std::lock_guard lock(mutex_);
  return !file.empty() && done_ == file;
}

bool TPictureAhead::Busy() const {
  std::lock_guard lock(mutex_);
  return pending_ || running_;
}

bool TPictureAhead::WaitIdle(uint32_t ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !pending_ && !running_; });
}

TPictureAhead::TTaken TPictureAhead::Take(const String& file, mg::StillPicture& picture) {
  mg::StillPicture dropped;
  std::lock_guard lock(mutex_);
  if (file.empty() || done_ != file) return TTaken::None;
  done_.clear();
  const bool decoded = std::exchange(decoded_, false);
  dropped = std::move(picture_);
  // Replaced or changed since it was decoded: the caller reads it anew.
  if (!(StampOf(file) == stamp_)) return TTaken::None;
  if (!decoded) return TTaken::Unreadable;
  picture = std::move(dropped);
  return TTaken::Decoded;
}

void TPictureAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || pending_; });
    if (quit_) return;
    const String file = wanted_;
    const TDecoder decode = decode_;
    pending_ = false;
    running_ = true;
    cancel_ = false;
    lock.unlock();
    const TStamp stamp = StampOf(file);
    mg::StillPicture picture;
    bool ok = false;
    if (stamp.ok) {
      try {
        ok = decode(file, picture, cancel_);
      } catch (...) {
        ok = false;
      }
    }
    bool givenUp = cancel_.load();
    // Given up: its frame (a photo's tens of megabytes) goes at once.
    if (givenUp) picture = mg::StillPicture{};
    lock.lock();
    givenUp = givenUp || quit_ || pending_ || wanted_ != file;
    if (givenUp) {
      ++givenUp_;
    } else {
      ++ended_;
      done_ = file;
      decoded_ = ok;
      stamp_ = stamp;
      picture_ = std::move(picture);
    }
    // Told while still counted as running: whoever waits for the thread to
    // be idle then finds the message already posted.
    if (!givenUp && ready_) {
      lock.unlock();
      ready_();
      lock.lock();
    }
    running_ = false;
    lock.unlock();
    picture = mg::StillPicture{};
    changed_.notify_all();
    lock.lock();
  }
}

}  // namespace app
