#pragma once
// The photo the browser is about to show, decoded on a thread of its own.
// A click or an arrow key in the column used to open the picture at once,
// decoding it on the GUI thread: stepping through big photos then decoded
// every photo passed, one after the other, while the keys pressed meanwhile
// waited their turn (ten presses over 12 to 48 megapixels kept the program
// busy for half a minute, the panel showing photos long left behind). Here
// a newer selection gives up the decode under way, and the player, opened
// once the decode is done, takes its pixels instead of decoding the file
// again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/mg/StillPictures.h"
#include "platform/rtl/Types.h"

namespace app {

using rtl::String;

class TPictureAhead {
public:
  // Decodes a file into a frame, giving up when the flag is set.
  using TDecoder = std::function<bool(const String& file, mg::StillPicture& picture, const std::atomic<bool>& cancel)>;
  // `decode` runs on the thread; `ready` is called there after each decode
  // that was not given up (the caller posts itself a message).
  TPictureAhead(TDecoder decode, std::function<void()> ready);
  // Gives up the decode under way and waits for the thread.
  ~TPictureAhead();
  TPictureAhead(const TPictureAhead&) = delete;
  TPictureAhead& operator=(const TPictureAhead&) = delete;

  // Decodes `file` next, giving up the decode under way and forgetting a
  // picture not taken.
  void Start(const String& file);
  // Gives up the decode under way and forgets a picture not taken.
  void Cancel();
  // Whether the decode of `file` (the one started last) has ended.
  bool Ended(const String& file) const;
  // Whether a decode is asked for or under way.
  bool Busy() const;
  // Waits until no decode is asked for or under way; false at the deadline.
  bool WaitIdle(uint32_t ms) const;

  enum class TTaken { None, Decoded, Unreadable };
  // The picture decoded of `file`, handed over once, when the file is still
  // the one decoded (its size, time and inode unchanged); Unreadable when
  // its decode failed; None when there is no decode of it (the caller
  // decodes it itself).
  TTaken Take(const String& file, mg::StillPicture& picture);
  // Replaces the decoder (tests hold decodes back with it); only while no
  // decode runs.
  void SetDecoder(TDecoder decode);
  // How many decodes ran to their end, and how many were given up.
  uint64_t DecodesEnded() const { return ended_.load(); }
  uint64_t DecodesGivenUp() const { return givenUp_.load(); }

private:
  struct TStamp {
    bool ok = false;
    int64_t size = 0, mtimeNs = 0;
    uint64_t device = 0, inode = 0;
    bool operator==(const TStamp&) const = default;
  };
  static TStamp StampOf(const String& file);
  void Run();

  TDecoder decode_;
  std::function<void()> ready_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // The file asked for (empty: none), and whether its decode is still to
  // start or runs.
  String wanted_;
  bool pending_ = false;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
  bool quit_ = false;
  // The outcome of the last decode that ended.
  String done_;
  bool decoded_ = false;
  TStamp stamp_;
  mg::StillPicture picture_;
  std::atomic<uint64_t> ended_{0}, givenUp_{0};
  std::thread thread_;
};

}  // namespace app
