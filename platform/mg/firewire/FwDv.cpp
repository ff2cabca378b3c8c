/*
 * Carries DV frames from a receiver thread into the filter graph and turns tape requests into
 * command transactions. ReceiveFrame fills a short queue and PushOne empties it, with mutex_
 * guarding the queue, the detected signal and the last accepted mode. Pause starts the receiver
 * and Stop ends it. The device provider probes each port and node, and its monikers build a filter
 * with a command unit and a receiver of its own when they are bound.
 */
#include "platform/mg/firewire/FwDv.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/mg/DvFrames.h"
#include "platform/mg/firewire/Avc.h"

namespace mg::firewire {

namespace {

// The length alone tells the two signals apart, so ReceiveFrame compares it exactly.
constexpr size_t kFrames525 = 120'000, kFrames625 = 144'000;
// Frames held for a graph that is late; about a fifth of a second.
constexpr size_t kQueuedFrames = 5;
// The longest PushOne waits for a frame before it returns without one.
constexpr int kFrameWaitMs = 500;

}  // namespace

FwDvCamcorder::FwDvCamcorder(std::shared_ptr<AvcUnit> unit, std::shared_ptr<DvReceiver> receiver)
    : DvCamcorderFilter(CLSID_FwDvCamcorder), unit_(std::move(unit)), receiver_(std::move(receiver)) {
  auto av = std::make_shared<ControlledOutputPin>(this, "DV A/V Out");
  av->SetCategory(PIN_CATEGORY_CAPTURE);
  // InterleavedPin() looks this pin up at index 0, so it has to stay the first one added.
  AddPin(av);
}

FwDvCamcorder::~FwDvCamcorder() {
  // The receiver holds a plain pointer to this filter, so it has to stop calling before the
  // members are destroyed.
  if (receiving_ && receiver_) receiver_->Stop();
}

bool FwDvCamcorder::Pal() const {
  std::lock_guard lock(mutex_);
  return lines_ != 525;
}

void FwDvCamcorder::ReceiveFrame(const uint8_t* data, size_t length, bool complete) {
  if (!data || !complete || (length != kFrames525 && length != kFrames625)) {
    CountDropped();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const int lines = length == kFrames525 ? 525 : 625;
    // The first whole frame fixes the line count and is kept as the source of the DVINFO in the
    // media type. Stop does not reset either, so they last as long as the filter.
    if (lines_ == 0) {
      lines_ = lines;
      firstFrame_.assign(data, data + length);
    } else if (lines != lines_) {
      // A stream that changes its signal mid-way would break the
      // connection's fixed frame size.
      CountDropped();
      return;
    }
    // With five frames waiting, a sixth pushes out the first, so the graph gets the most recent
    // pictures.
    if (frames_.size() >= kQueuedFrames) {
      frames_.pop_front();
      CountDropped();
    }
    frames_.emplace_back(data, data + length);
  }
  arrived_.notify_one();
}

HRESULT FwDvCamcorder::Pause() {
  // Only the step out of the stopped state starts the receiver; pausing a running graph leaves the
  // stream alone. A failed start returns before the base class changes state.
  if (State() == State_Stopped && receiver_ && !receiving_) {
    if (!receiver_->Start(this)) return E_FAIL;
    receiving_ = true;
  }
  return BaseFilter::Pause();
}

HRESULT FwDvCamcorder::Stop() {
  // The receiver stops before the queue is cleared, so that no late frame lands in the emptied
  // queue. The call is made without mutex_: LibraryDvReceiver joins its thread here, and that
  // thread may be waiting for the same mutex in ReceiveFrame.
  if (receiving_ && receiver_) receiver_->Stop();
  receiving_ = false;
  {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }
  arrived_.notify_all();
  return BaseFilter::Stop();
}

HRESULT FwDvCamcorder::PushOne(REFERENCE_TIME t) {
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  std::vector<uint8_t> frame;
  {
    std::unique_lock lock(mutex_);
    // The timeout is zero when a frame is already queued or nothing is being received, so only a
    // running but empty stream waits.
    arrived_.wait_for(lock, std::chrono::milliseconds(frames_.empty() && receiving_ ? kFrameWaitMs : 0),
                      [&] { return !frames_.empty() || State() == State_Stopped; });
    // A missing frame is not an error: the call succeeds without delivering anything, and the
    // caller may try again.
    if (frames_.empty()) return S_OK;
    frame = std::move(frames_.front());
    frames_.pop_front();
  }
  // Delivery happens after the lock is released, so the receiver thread can keep queueing while
  // the graph works on this frame.
  return DeliverFrame(*InterleavedPin(), frame, t);
}

AM_MEDIA_TYPE FwDvCamcorder::InterleavedType() const {
  std::vector<uint8_t> first;
  {
    // The lock covers just the copy. Pal() takes the same non-recursive mutex, so calling it
    // inside this block would deadlock.
    std::lock_guard lock(mutex_);
    first = firstFrame_;
  }
  return InterleavedDvType(Pal(), first.empty() ? DVINFO{} : DvInfoOf(first));
}

HRESULT FwDvCamcorder::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  return mt.majortype == MEDIATYPE_Interleaved && mt.subtype == MEDIASUBTYPE_dvsd && mt.formattype == FORMAT_DvInfo
             ? S_OK
             : S_FALSE;
}

std::vector<AM_MEDIA_TYPE> FwDvCamcorder::GetMediaTypes(const Pin&) const { return {InterleavedType()}; }

ALLOCATOR_PROPERTIES FwDvCamcorder::DecideBufferSize(const Pin&) const {
  ALLOCATOR_PROPERTIES p;
  p.cBuffers = 4;
  // Room for either signal: the first frame may come after the connection.
  p.cbBuffer = static_cast<LONG>(kFrames625);
  return p;
}

// ---- the tape ------------------------------------------------------------------------------------

HRESULT FwDvCamcorder::put_Mode(LONG mode) {
  const std::vector<uint8_t> command = TransportCommand(mode);
  if (command.empty()) return E_NOTIMPL;
  std::vector<uint8_t> response;
  // The transaction runs without mutex_, so a slow unit does not hold up ReceiveFrame.
  if (!unit_ || !unit_->Transact(command, &response)) return E_FAIL;
  if (!ResponseAccepted(response)) return E_FAIL;
  std::lock_guard lock(mutex_);
  // Stored only after the unit accepted the command, so the fallback in CurrentMode does not
  // report a refused mode.
  lastMode_ = mode;
  return S_OK;
}

LONG FwDvCamcorder::CurrentMode() {
  std::vector<uint8_t> response;
  if (unit_ && unit_->Transact(TransportStateInquiry(), &response))
    if (const LONG m = TransportModeOfState(response)) return m;
  // A unit that cannot tell its state: what it was told last.
  std::lock_guard lock(mutex_);
  return lastMode_;
}

HRESULT FwDvCamcorder::ReadSignal(LONG* value) {
  std::vector<uint8_t> response;
  // The unit's own answer wins because it can also tell SD from SDL. The fallback below knows just
  // the line count and reports SD, or fails if no frame has come yet.
  if (unit_ && unit_->Transact(SignalModeInquiry(), &response))
    if (const LONG s = SignalOfResponse(response)) {
      *value = s;
      return S_OK;
    }
  std::lock_guard lock(mutex_);
  if (lines_ == 0) return E_FAIL;
  *value = lines_ == 525 ? ED_TRANSBASIC_SIGNAL_525_60_SD : ED_TRANSBASIC_SIGNAL_625_50_SD;
  return S_OK;
}

// The unit stamps its time code with no tick.
HRESULT FwDvCamcorder::ReadTimecode(uint32_t* bcd, int64_t* tick) {
  std::vector<uint8_t> response;
  if (!unit_ || !unit_->Transact(TimeCodeInquiry(), &response) || !TimeCodeOfResponse(response, bcd)) return E_FAIL;
  *tick = 0;
  return S_OK;
}

// Succeeds with zero entries copied, and leaves the array untouched.
HRESULT FwDvCamcorder::GetDroppedInfo(LONG, LONG*, LONG* copied) {
  if (!copied) return E_POINTER;
  *copied = 0;
  return S_OK;
}

HRESULT FwDvCamcorder::GetAverageFrameSize(LONG* size) {
  if (!size) return E_POINTER;
  *size = AverageDeliveredBytes();
  return S_OK;
}

// ---- the bus through the libraries ---------------------------------------------------------------

namespace {

// A raw1394 handle on one port.
struct BusHandle {
  // Shared ownership keeps the function table alive until the destructor has used it to release
  // the handle.
  std::shared_ptr<FireWireApi> api;
  raw1394handle h = nullptr;
  BusHandle(std::shared_ptr<FireWireApi> a, int port) : api(std::move(a)) {
    h = api->raw1394_new_handle();
    // A handle that cannot be bound to the port is released at once, so a non-null h means a
    // usable port.
    if (h && api->raw1394_set_port(h, port) != 0) {
      api->raw1394_destroy_handle(h);
      h = nullptr;
    }
  }
  ~BusHandle() {
    if (h) api->raw1394_destroy_handle(h);
  }
};

// Puts the six-bit node number under the local bus prefix: node 2 becomes 0xFFC2.
nodeid NodeId(int node) { return static_cast<nodeid>(0xFFC0 | (node & 0x3F)); }

class LibraryAvcUnit : public AvcUnit {
public:
  LibraryAvcUnit(std::shared_ptr<FireWireApi> api, int port, int node) : bus_(std::move(api), port), node_(node) {}
  bool Transact(const std::vector<uint8_t>& command, std::vector<uint8_t>* response) override {
    // One handle serves every command of this unit, so transactions run one at a time.
    std::lock_guard lock(mutex_);
    if (!bus_.h || command.empty()) return false;
    // Frames travel as big-endian quadlets.
    std::vector<quadlet> out((command.size() + 3) / 4, 0);
    std::vector<uint8_t> padded = command;
    padded.resize(out.size() * 4, 0);
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t q;
      std::memcpy(&q, padded.data() + 4 * i, 4);
      // Makes the value independent of the host's byte order: the bytes 00 20 C3 75 become
      // 0x0020C375. The reply is turned back the same way.
      out[i] = ntohl(q);
    }
    quadlet* in =
        bus_.api->avc1394_transaction_block(bus_.h, NodeId(node_), out.data(), static_cast<int>(out.size()), 2);
    if (!in) return false;
    // The reply is cut to the padded length of the command, so an inquiry must be as long as the
    // answer it expects. The bytes are copied out before the library's block is closed.
    response->assign(out.size() * 4, 0);
    for (size_t i = 0; i < out.size(); ++i) {
      const uint32_t q = htonl(in[i]);
      std::memcpy(response->data() + 4 * i, &q, 4);
    }
    bus_.api->avc1394_transaction_block_close(bus_.h);
    return true;
  }

private:
  std::mutex mutex_;
  BusHandle bus_;
  int node_;
};

// The camcorder's DV stream on the broadcast channel camcorders send on
// by default, received on a thread of its own.
class LibraryDvReceiver : public DvReceiver {
public:
  LibraryDvReceiver(std::shared_ptr<FireWireApi> api, int port) : api_(std::move(api)), port_(port) {}
  ~LibraryDvReceiver() override { Stop(); }
  bool Start(FwDvCamcorder* sink) override {
    // Ends an earlier run first, since assigning to a thread that is still joinable would
    // terminate the program.
    Stop();
    bus_ = std::make_unique<BusHandle>(api_, port_);
    if (!bus_->h) return false;
    // Set before the stream starts, because OnFrame reads it.
    sink_ = sink;
    frames_ = api_->iec61883_dv_fb_init(bus_->h, &LibraryDvReceiver::OnFrame, this);
    if (!frames_ || api_->iec61883_dv_fb_start(frames_, kBroadcastChannel) != 0) {
      if (frames_) api_->iec61883_dv_fb_close(frames_);
      frames_ = nullptr;
      bus_.reset();
      return false;
    }
    stop_ = false;
    thread_ = std::thread([this] {
      pollfd p{api_->raw1394_get_fd(bus_->h), POLLIN, 0};
      while (!stop_) {
        // The 200 ms limit lets the loop notice stop_ when the bus is silent. An error from the
        // library ends the loop as well.
        if (poll(&p, 1, 200) > 0 && api_->raw1394_loop_iterate(bus_->h) != 0) break;
      }
    });
    return true;
  }
  void Stop() override {
    stop_ = true;
    // The thread goes first because it uses both the stream and the handle, then the stream, then
    // the handle it was opened on. Each step tolerates nothing being open, so repeated calls are
    // harmless. It must not be called from OnFrame, where the thread would join itself.
    if (thread_.joinable()) thread_.join();
    if (frames_) api_->iec61883_dv_fb_close(frames_);
    frames_ = nullptr;
    bus_.reset();
  }

private:
  static constexpr int kBroadcastChannel = 63;
  // The library takes a plain function, so the object travels in context. It is called from within
  // raw1394_loop_iterate, hence on thread_.
  static int OnFrame(unsigned char* data, int length, int complete, void* context) {
    auto* self = static_cast<LibraryDvReceiver*>(context);
    if (self->sink_ && length > 0) self->sink_->ReceiveFrame(data, static_cast<size_t>(length), complete != 0);
    return 0;
  }
  std::shared_ptr<FireWireApi> api_;
  int port_;
  std::unique_ptr<BusHandle> bus_;
  void* frames_ = nullptr;
  FwDvCamcorder* sink_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The tape recorder subunit as the library's subunit check wants it: the
// type in the bits it has in a command quadlet.
constexpr int kTapeRecorderSubunit = 4 << 19;

}  // namespace

FwDeviceProvider::FwDeviceProvider(std::shared_ptr<FireWireApi> api) : api_(std::move(api)) {}

std::vector<std::shared_ptr<Moniker>> FwDeviceProvider::Enumerate(const GUID& category) {
  if (category != CLSID_VideoInputDeviceCategory || !api_) return {};
  std::vector<std::shared_ptr<Moniker>> list;
  if (!api_->raw1394_new_handle) return {};
  raw1394handle h = api_->raw1394_new_handle();
  if (!h) return {};
  // With no buffer the call just returns the number of ports. An error gives a negative count, and
  // the loop below does not run.
  const int ports = api_->raw1394_get_port_info(h, nullptr, 0);
  api_->raw1394_destroy_handle(h);
  for (int port = 0; port < ports; ++port) {
    BusHandle bus(api_, port);
    if (!bus.h) continue;
    const int nodes = api_->raw1394_get_nodecount(bus.h);
    for (int node = 0; node < nodes; ++node) {
      if (!api_->avc1394_check_subunit_type(bus.h, node, kTapeRecorderSubunit)) continue;
      // The unit's 64-bit id from its configuration ROM names it across
      // buses and restarts.
      quadlet hi = 0, lo = 0;
      // Both halves must be read for the id to count. Otherwise the name is made from the position
      // on the bus: port 1, node 2 gives 0000000000000102.
      const bool named = api_->raw1394_read(bus.h, NodeId(node), 0xFFFFF000040CULL, 4, &hi) == 0 &&
                         api_->raw1394_read(bus.h, NodeId(node), 0xFFFFF0000410ULL, 4, &lo) == 0;
      char unit[32];
      std::snprintf(unit, sizeof unit, "%08X%08X", named ? ntohl(hi) : 0u,
                    named ? ntohl(lo) : static_cast<unsigned>(port << 8 | node));
      // The moniker's function captures this copy rather than the provider, so it can be bound
      // after the provider is gone.
      auto api = api_;
      auto m = std::make_shared<Moniker>(
          "@device:pnp:\\\\?\\avc#firewire&dv-camcorder#" + std::string(unit) +
              "#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global",
          [api, port, node] {
            // Listing opens no stream: the filter, its unit and its receiver come into being only
            // when this function runs.
            return std::static_pointer_cast<BaseFilter>(std::make_shared<FwDvCamcorder>(
                std::make_shared<LibraryAvcUnit>(api, port, node), std::make_shared<LibraryDvReceiver>(api, port)));
          });
      m->Properties().Write("FriendlyName", std::string("DV Camcorder (FireWire ") + unit + ")");
      m->Properties().Write("CLSID", CLSID_FwDvCamcorder.ToString());
      list.push_back(std::move(m));
    }
  }
  return list;
}

}  // namespace mg::firewire
