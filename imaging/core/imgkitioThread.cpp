#include "imaging/core/imgkitioThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/core/imgkitio.h"
#include "platform/rtl/Threads.h"

namespace imaging {

// The system threads: each runs one operation at a time and waits for the
// next among the idle ones; one left idle for a few seconds ends.
class TIKIOWorkers {
public:
  // Never destroyed: idle threads wait on it while the process ends.
  static TIKIOWorkers& Get() {
    static TIKIOWorkers* workers = new TIKIOWorkers;
    return *workers;
  }

  // Hands `job` to an idle thread or a new one; the job knows its thread
  // before `go` lists it, and runs once it is listed. When `go` raises, the
  // thread goes back to the idle ones and the job is the caller's.
  template <class Go>
  void Run(TIKIOThread* job, Go&& go) {
    Worker* worker = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        worker = idle_.back();
        idle_.pop_back();
      }
    }
    if (!worker) worker = Start();
    job->threadId_ = worker->threadId;
    try {
      go();
    } catch (...) {
      std::lock_guard lock(mutex_);
      idle_.push_back(worker);
      throw;
    }
    std::lock_guard lock(mutex_);
    worker->job = job;
    worker->wake.notify_one();
  }

private:
  struct Worker {
    uint32_t threadId = 0;
    TIKIOThread* job = nullptr;
    std::condition_variable wake;
  };

  static constexpr std::chrono::seconds kIdleEnd{5};

  Worker* Start() {
    auto* worker = new Worker;
    std::unique_lock lock(mutex_);
    std::thread([this, worker] { Loop(worker); }).detach();
    started_.wait(lock, [worker] { return worker->threadId != 0; });
    return worker;
  }

  void Loop(Worker* worker) {
    std::unique_lock lock(mutex_);
    worker->threadId = rtl::GetCurrentThreadId();
    started_.notify_all();
    for (;;) {
      if (!worker->wake.wait_for(lock, kIdleEnd, [worker] { return worker->job != nullptr; })) {
        // Taken from the idle list meanwhile: its job is on the way.
        auto it = std::find(idle_.begin(), idle_.end(), worker);
        if (it == idle_.end()) continue;
        idle_.erase(it);
        break;
      }
      TIKIOThread* job = worker->job;
      worker->job = nullptr;
      lock.unlock();
      job->Execute();
      delete job;
      lock.lock();
      idle_.push_back(worker);
    }
    lock.unlock();
    delete worker;
  }

  std::mutex mutex_;
  std::condition_variable started_;
  std::vector<Worker*> idle_;
};

TIKIOThread::TIKIOThread(TImgKitIO* owner, uint8_t kind, std::function<void()> operation)
    : owner_(owner), kind_(kind), operation_(std::move(operation)) {}

void TIKIOThread::Launch(TImgKitIO* owner, uint8_t kind, std::function<void()> operation) {
  auto thread = std::unique_ptr<TIKIOThread>(new TIKIOThread(owner, kind, std::move(operation)));
  // Listed before it runs, so that the operation, re-entered on the
  // thread, already finds itself on one of the owner's I/O threads.
  TIKIOThread* job = thread.get();
  TIKIOWorkers::Get().Run(job, [owner, job] { owner->RegisterIOThread(job); });
  thread.release();
}

void TIKIOThread::Execute() {
  try {
    std::lock_guard work(owner_->ioWorkLock_);
    operation_();
  } catch (...) {
    // Nobody waits for this thread's result: the failure becomes the
    // owner's abort flag, and the operation has reported its end already.
    if (TIKDebugOutputProc out = IKDebugOutput.load()) out("Exception in TIKIOThread.Execute");
    owner_->Aborting = true;
  }
  // The last touch of the owner, which may be destroyed right after.
  owner_->UnregisterIOThread(this);
}

}  // namespace imaging
