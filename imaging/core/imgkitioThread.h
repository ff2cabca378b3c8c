#pragma once
// TIKIOThread carries one load or save of an input/output component to a
// thread of its own. It runs the same operation again with the same
// arguments; on the thread the component sees one of its own I/O threads
// and does the work there.
//
// The system threads under the operations stay for a while after one ends
// and carry the next: a thumbnail view loading hundreds of pictures would
// otherwise make and unmake a thread, its stack and its heap per picture.
// Each operation still has a thread to itself for as long as it runs.
#include <cstdint>
#include <functional>

namespace imaging {

class TImgKitIO;

// What the thread calls, by the shape of the operation's arguments.
enum : uint8_t {
  iotkFileName = 0,
  iotkStream = 1,
  iotkFileNameResult = 2,
  iotkStreamResult = 4,
  iotkFileNameFormat = 5,
  iotkStreamFormat = 6,
  iotkFrameIndex = 8,
  iotkMetafile = 9,
  iotkUrl = 10,
};

// The thread lists itself with its owner before it starts and removes
// itself when the operation has ended; it frees itself afterwards and
// touches the owner no more, so the owner may go as soon as its list is
// empty.
class TIKIOThread {
public:
  // Starts the operation at once; the caller does not keep the object.
  static void Launch(TImgKitIO* owner, uint8_t kind, std::function<void()> operation);

  uint8_t Kind() const { return kind_; }
  // The system thread running the operation.
  uint32_t ThreadID() const { return threadId_; }

private:
  friend class TIKIOWorkers;
  TIKIOThread(TImgKitIO* owner, uint8_t kind, std::function<void()> operation);
  void Execute();

  TImgKitIO* owner_;
  uint8_t kind_;
  uint32_t threadId_ = 0;
  std::function<void()> operation_;
};

}  // namespace imaging
