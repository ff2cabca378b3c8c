/*
 * Plays a recorded set of video devices from memory, so capture code can run with no hardware. The
 * constructor parses the fixture into nodes; Open hands out descriptors that point at them, and
 * Ioctl passes each request to one switch that reads or changes the node. Captured frames follow
 * the usual order: REQBUFS, QUERYBUF, Map, QBUF and STREAMON, then DQBUF copies the oldest test
 * frame into the buffer that has waited longest. Encoder nodes skip the buffers: bytes a test
 * appends are drained by Read. The calls for tests and the calls for the backend share this state
 * under one mutex, so they may come from different threads.
 */
#pragma once
// A V4L2 kernel stand-in for tests: answers the ioctls from a fixture of
// recorded driver answers (tests/data/v4l2/*.txt), streams frames a test
// queues, and can be unplugged. Only what the backend asks is answered;
// anything else fails with ENOTTY as drivers do.
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mg/v4l2/V4l2Io.h"

namespace fakev4l2 {

// key=value fields and quoted or bare words of one fixture line.
struct Line {
  // The first word of the line, which picks the branch in Load. Later tokens go to words in the
  // order written, or to fields when they have the form key=value.
  std::string verb;
  std::vector<std::string> words;
  std::map<std::string, std::string> fields;
  // Base 0 lets a fixture write 0x10 for 16, and also makes 010 mean octal 8. A missing key gives
  // def, but a key with text that is no number makes stoll throw, which fails the load.
  long long Num(const std::string& k, long long def = 0) const {
    auto it = fields.find(k);
    return it == fields.end() ? def : std::stoll(it->second, nullptr, 0);
  }
  // A missing key and an empty value look the same to the caller: both give an empty string.
  std::string Str(const std::string& k) const {
    auto it = fields.find(k);
    return it == fields.end() ? std::string() : it->second;
  }
};

// Splits on spaces only. For example, format YUYV "YUYV 4:2:2" flags=0x1 gives the verb format,
// the words YUYV and YUYV 4:2:2, and the field flags with the text 0x1.
inline Line ParseLine(const std::string& text) {
  Line l;
  size_t i = 0;
  // Takes the next token and leaves i on the space after it. Quotes are dropped wherever they
  // stand and only switch the meaning of spaces, so name="Focus, Auto" stays one token. There is
  // no escape for a quote, and an unclosed one runs to the end of the text.
  auto word = [&]() {
    std::string w;
    while (i < text.size() && text[i] == ' ') ++i;
    bool quoted = false;
    while (i < text.size() && (quoted || text[i] != ' ')) {
      if (text[i] == '"')
        quoted = !quoted;
      else
        w += text[i];
      ++i;
    }
    return w;
  };
  l.verb = word();
  while (i < text.size()) {
    // Remembered because word() strips the quotes: the raw text is needed below to tell a quoted
    // word that contains '=' from a real key=value pair.
    const size_t start = i;
    std::string w = word();
    // Spaces at the end of a line give an empty token, which must not be stored as a word.
    if (w.empty()) break;
    // Only the first '=' splits, so a=b=c gives key a with the value b=c. A repeated key keeps its
    // last value.
    const size_t eq = w.find('=');
    if (eq != std::string::npos && text[start + (text[start] == ' ' ? 1 : 0)] != '"')
      l.fields[w.substr(0, eq)] = w.substr(eq + 1);
    else
      l.words.push_back(w);
  }
  return l;
}

// The code must have exactly four characters, so one padded with a space has to be quoted in the
// fixture, as in "Y16 ".
inline uint32_t Fourcc(const std::string& s) {
  if (s.size() != 4) throw std::runtime_error("bad fourcc " + s);
  return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

// One picture a test hands over; a single DQBUF uses it up, also when it is marked as an error.
struct Frame {
  std::vector<uint8_t> bytes;
  // Added to the node's counter before the frame is numbered: after frame 0, a skip of 2 makes
  // this one number 3.
  uint32_t sequenceSkip = 0;  // frames the "driver" lost before this one
  // Any negative value means the number of bytes really copied. Zero or more is reported as it
  // stands, even if it exceeds the buffer.
  int64_t claimedBytes = -1;  // bytesused to report instead of the real size
  bool error = false;         // V4L2_BUF_FLAG_ERROR
  int64_t stamp = 0;          // monotonic time stamp (100 ns); 0: the driver gives none
  // Becomes the value of MonotonicNow at that moment. Left at 0 it sets the clock to 0, so tests
  // that measure delay should set it together with stamp.
  int64_t takenAt = 0;        // the monotonic clock when the frame is dequeued
};

// One device node: first what the fixture says it can do, then the state that ioctls and tests
// change. All descriptors opened on the path share it.
struct Node {
  std::string path;
  v4l2_capability cap{};
  // A pixel format with its sizes, given either as a list or as a stepped range, and its frame
  // intervals, given either per size or as one range for the whole format.
  struct Fmt {
    v4l2_fmtdesc desc{};
    struct Size {
      uint32_t w, h;
      std::vector<std::pair<uint32_t, uint32_t>> intervals;
    };
    std::vector<Size> sizes;
    // When set, steps alone describes the sizes, and the list is no longer used for enumeration or
    // for adjusting a format.
    bool stepwise = false;
    v4l2_frmsize_stepwise steps{};
    bool intervalRange = false;
    v4l2_fract minInterval{}, maxInterval{};
  };
  std::vector<Fmt> formats;
  // Lets TRY_FMT and S_FMT accept sizes between the limits that are not listed. The limits per
  // standard are looked at only when this is set, so a fixture needs a plain trylimits line beside
  // those with std=.
  bool tryLimits = false;
  uint32_t minW = 0, maxW = 0, minH = 0, maxH = 0;
  // Limits a driver keeps under some standards only (its 525-line ones
  // have fewer lines): the first whose standards meet the node's wins.
  struct StdLimits {
    v4l2_std_id std;
    uint32_t minW, maxW, minH, maxH;
  };
  std::vector<StdLimits> stdLimits;
  // The format in force. Its sizeimage decides how large the next REQBUFS makes the buffers.
  v4l2_pix_format current{};
  // Seconds per frame as numerator and denominator, so 1 and 30 mean 30 frames a second.
  std::pair<uint32_t, uint32_t> interval{1, 30};
  bool hasParm = true;
  struct Ctrl {
    v4l2_queryctrl q{};
    int32_t value = 0;
  };
  std::vector<Ctrl> controls;
  std::vector<v4l2_querymenu> menus;
  std::vector<v4l2_input> inputs;
  std::vector<v4l2_standard> standards;
  std::vector<v4l2_audio> audios;
  std::vector<v4l2_tuner> tuners;
  // Frequencies where a station is found, in the same unit S_FREQUENCY receives. The match is
  // exact; a near miss counts as noise.
  std::set<uint32_t> carriers;
  v4l2_std_id std = 0;
  int input = 0;
  uint32_t audio = 0;
  uint32_t frequency = 0;
  // streaming
  std::vector<std::vector<uint8_t>> buffers;
  // Indexes of the buffers the driver holds, oldest first. An index that is not in here belongs to
  // the application.
  std::deque<uint32_t> queued;
  bool streaming = false;
  // The number the next frame gets. STREAMON sets it back to 0.
  uint32_t sequence = 0;
  // Frames not yet delivered. They outlive STREAMOFF and a replug, so a test can queue them before
  // the stream starts.
  std::deque<Frame> frames;
  bool unplugged = false;
  int streamOns = 0;
  // an encoder card's stream, handed over by read()
  std::vector<uint8_t> stream;
  // Bytes before this position have been read. The stream is never trimmed, so the position cannot
  // pass its size.
  size_t streamPos = 0;
  int encoderStops = 0;
  // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole physical device and only
  // device_caps speaks for this node, so checks of what the node can do must go through here.
  uint32_t Caps() const { return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities; }
};

// Public calls take the mutex and the private helpers expect it to be held. The mutex is not
// recursive, so a helper that called a public method would deadlock.
class FakeV4l2 : public mg::v4l2::V4l2Io {
public:
  // Throws if the file cannot be read or a line cannot be understood, so a broken fixture stops
  // the test at once instead of giving a half-filled device.
  explicit FakeV4l2(const std::string& fixture) { Load(fixture); }

  // ---- what tests do -------------------------------------------------------------------------------
  void QueueFrame(const std::string& path, Frame f) {
    std::lock_guard lock(mutex_);
    // The frame waits until the node streams and has a queued buffer. An unknown path throws, as
    // it does in the other calls for tests.
    NodeAt(path).frames.push_back(std::move(f));
  }
  // Bytes an encoder card's reader gets, in pieces of at most kReadPiece.
  void QueueStream(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    Node& n = NodeAt(path);
    // Appending behind bytes already read makes a drained node readable again.
    n.stream.insert(n.stream.end(), bytes.begin(), bytes.end());
  }
  int EncoderStops(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).encoderStops;
  }
  // Descriptors stay open, but their ioctls, reads and waits now give ENODEV, while Open gives
  // ENOENT and Map null. Buffers are kept, so pointers mapped earlier still point at live memory.
  void Unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    NodeAt(path).unplugged = true;
  }
  // The node comes back with no stream and no buffers; format, controls and undelivered frames are
  // kept. Clearing the buffers frees their memory, so pointers from an earlier Map must not be
  // used after this.
  void Replug(const std::string& path) {
    std::lock_guard lock(mutex_);
    Node& n = NodeAt(path);
    n.unplugged = false;
    n.streaming = false;
    n.buffers.clear();
    n.queued.clear();
  }
  int32_t ControlValue(const std::string& path, uint32_t id) {
    std::lock_guard lock(mutex_);
    for (auto& c : NodeAt(path).controls)
      if (c.q.id == id) return c.value;
    throw std::runtime_error("no control");
  }
  v4l2_pix_format CurrentFormat(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).current;
  }
  std::pair<uint32_t, uint32_t> CurrentInterval(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).interval;
  }
  int Input(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).input;
  }
  uint32_t Frequency(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).frequency;
  }
  uint32_t AudioMode(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Looks at the first tuner only, and throws if the node has none.
    return NodeAt(path).tuners.at(0).audmode;
  }
  v4l2_std_id Standard(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).std;
  }
  bool Streaming(const std::string& path) {
    std::lock_guard lock(mutex_);
    return NodeAt(path).streaming;
  }
  // Falls back to 0 once each successful Open has had its Close, which lets a test find leaked
  // descriptors.
  int OpenDescriptors() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(fds_.size());
  }
  // Buffers mapped and not yet unmapped.
  int MappedBuffers() {
    std::lock_guard lock(mutex_);
    return mapped_;
  }

  // ---- the kernel side -----------------------------------------------------------------------------
  int64_t MonotonicNow() override {
    std::lock_guard lock(mutex_);
    return monotonicNow_;
  }
  // Paths come in fixture order, without the unplugged nodes.
  std::vector<std::string> ListNodes() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& n : nodes_)
      if (!n.unplugged) out.push_back(n.path);
    return out;
  }
  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].path == path) {
        if (nodes_[i].unplugged) return -ENOENT;
        // Numbers are not used twice, so a stale descriptor cannot hit a node opened later.
        const int fd = nextFd_++;
        fds_[fd] = i;
        return fd;
      }
    return -ENOENT;
  }
  void Close(int fd) override {
    std::lock_guard lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) return;
    Node& n = nodes_[it->second];
    // Closing the streaming descriptor ends the stream, as in the kernel.
    if (streamingFd_ == fd) {
      n.streaming = false;
      n.queued.clear();
      streamingFd_ = -1;
    }
    fds_.erase(it);
  }
  // Expects the length and offset that QUERYBUF reported, and gives null for another length. The
  // pointer leads straight into the node's buffer, which is how the reader sees what DQBUF copies;
  // the next REQBUFS ends its life.
  void* Map(int fd, size_t length, long offset) override {
    std::lock_guard lock(mutex_);
    Node* n = NodeOf(fd);
    if (!n || n->unplugged) return nullptr;
    // Undoes the offset made in QUERYBUF: 0x20000000 divided by 0x10000000 is buffer 2.
    const size_t i = static_cast<size_t>(offset) / kOffsetStep;
    if (i >= n->buffers.size() || n->buffers[i].size() != length) return nullptr;
    ++mapped_;
    return n->buffers[i].data();
  }
  void Unmap(void* address, size_t) override {
    std::lock_guard lock(mutex_);
    // Only the count changes, because the memory belongs to the node. A null address, as a failed
    // Map returns, is not counted.
    if (address) --mapped_;
  }
  // Answers at once and ignores the timeout: 1 for data ready, 0 for a wait that ran out. A test
  // with nothing queued therefore sees the timeout without waiting for it.
  int WaitFrame(int fd, int) override {
    std::lock_guard lock(mutex_);
    Node* n = NodeOf(fd);
    if (!n) return -EBADF;
    if (n->unplugged) return -ENODEV;
    // A node without the streaming capability is ready while unread encoder bytes remain.
    if (!(n->Caps() & V4L2_CAP_STREAMING)) return n->streamPos < n->stream.size() ? 1 : 0;
    // The same three conditions DQBUF checks, so after a 1 the dequeue succeeds unless another
    // call changes the node in between.
    return n->streaming && !n->frames.empty() && !n->queued.empty() ? 1 : 0;
  }
  int Read(int fd, void* buffer, size_t size) override {
    std::lock_guard lock(mutex_);
    Node* n = NodeOf(fd);
    if (!n) return -EBADF;
    if (n->unplugged) return -ENODEV;
    if (!(n->Caps() & V4L2_CAP_READWRITE)) return -EINVAL;
    // An empty stream is not its end: EAGAIN tells the reader to wait and try again, as a
    // non-blocking descriptor does.
    if (n->streamPos >= n->stream.size()) return -EAGAIN;
    // The smallest of the three limits wins. With 80000 bytes queued and 65536 asked for each
    // time, the reads give 32768, 32768 and 14464.
    const size_t piece = std::min({size, n->stream.size() - n->streamPos, kReadPiece});
    std::memcpy(buffer, n->stream.data() + n->streamPos, piece);
    n->streamPos += piece;
    return static_cast<int>(piece);
  }
  // Errors come back as negative errno values, not as -1 with errno set. Each request fixes the
  // type arg must point to, and Answer casts without a check.
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    Node* n = NodeOf(fd);
    if (!n) return -EBADF;
    if (n->unplugged) return -ENODEV;
    return Answer(fd, *n, request, arg);
  }

private:
  // Spaces the buffers far apart so an offset names one buffer. With at most 8 buffers the largest
  // offset is 0x70000000, which still fits the 32-bit field in v4l2_buffer.
  static constexpr size_t kOffsetStep = 0x10000000;
  // ivtv hands a reader at most one of its 32 KiB transfer buffers a read.
  static constexpr size_t kReadPiece = 32 * 1024;

  // Throws because an unknown path here is a mistake in the test, unlike in Open, where it is an
  // ordinary ENOENT.
  Node& NodeAt(const std::string& path) {
    for (auto& n : nodes_)
      if (n.path == path) return n;
    throw std::runtime_error("no node " + path);
  }
  Node* NodeOf(int fd) {
    auto it = fds_.find(fd);
    // The pointer stays valid because nodes_ does not grow after Load.
    return it == fds_.end() ? nullptr : &nodes_[it->second];
  }

  // Clears the field first and copies at most n - 1 bytes, so the text always ends in a zero: a
  // 32-byte card name keeps 31 characters. n must be at least 1.
  static void CopyText(uint8_t* dst, size_t n, const std::string& s) {
    std::memset(dst, 0, n);
    std::memcpy(dst, s.data(), std::min(n - 1, s.size()));
  }

  // Lines build on the ones before them: a size belongs to the last format, an interval to the
  // last size, and the rest to the last node. Only a missing node is checked for, so a fixture
  // must keep format, size and interval in that order.
  void Load(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    Node* n = nullptr;
    for (std::string text; std::getline(in, text);) {
      if (text.empty() || text[0] == '#') continue;
      const Line l = ParseLine(text);
      if (l.verb == "node") {
        nodes_.emplace_back();
        // Taken anew for each node, since adding one may move the vector and leave the old pointer
        // dangling.
        n = &nodes_.back();
        n->path = l.words.at(0);
      } else if (!n) {
        throw std::runtime_error("line before node: " + text);
      } else if (l.verb == "querycap") {
        CopyText(n->cap.driver, sizeof n->cap.driver, l.Str("driver"));
        CopyText(n->cap.card, sizeof n->cap.card, l.Str("card"));
        CopyText(n->cap.bus_info, sizeof n->cap.bus_info, l.Str("bus"));
        n->cap.version = static_cast<uint32_t>(l.Num("version"));
        n->cap.capabilities = static_cast<uint32_t>(l.Num("caps"));
        n->cap.device_caps = static_cast<uint32_t>(l.Num("device_caps"));
      } else if (l.verb == "format") {
        Node::Fmt f;
        f.desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.desc.pixelformat = Fourcc(l.words.at(0));
        f.desc.flags = static_cast<uint32_t>(l.Num("flags"));
        CopyText(f.desc.description, sizeof f.desc.description, l.words.size() > 1 ? l.words[1] : "");
        n->formats.push_back(f);
      } else if (l.verb == "size") {
        n->formats.back().sizes.push_back(
            {static_cast<uint32_t>(std::stoul(l.words.at(0))), static_cast<uint32_t>(std::stoul(l.words.at(1))), {}});
      } else if (l.verb == "interval") {
        // Numerator, then denominator. The order of these lines matters: S_FMT starts a size at
        // its first interval.
        n->formats.back().sizes.back().intervals.emplace_back(static_cast<uint32_t>(std::stoul(l.words.at(0))),
                                                              static_cast<uint32_t>(std::stoul(l.words.at(1))));
      } else if (l.verb == "stepwise") {
        auto& f = n->formats.back();
        f.stepwise = true;
        // The six numbers are minimum, maximum and step of the width, then the same for the
        // height. Steps must not be 0, because Adjust divides by them.
        uint32_t v[6];
        for (int i = 0; i < 6; ++i) v[i] = static_cast<uint32_t>(std::stoul(l.words.at(size_t(i))));
        f.steps = {v[0], v[1], v[2], v[3], v[4], v[5]};
      } else if (l.verb == "ivalrange") {
        auto& f = n->formats.back();
        f.intervalRange = true;
        // The shortest interval, which is the fastest rate, comes first: 1 60 1 5 allows 60 down
        // to 5 frames a second.
        f.minInterval = {static_cast<uint32_t>(std::stoul(l.words.at(0))),
                         static_cast<uint32_t>(std::stoul(l.words.at(1)))};
        f.maxInterval = {static_cast<uint32_t>(std::stoul(l.words.at(2))),
                         static_cast<uint32_t>(std::stoul(l.words.at(3)))};
      } else if (l.verb == "trylimits") {
        // Minimum and maximum width, then minimum and maximum height. With std= the line holds for
        // those standards only, and earlier lines win where two overlap.
        uint32_t v[4];
        for (int i = 0; i < 4; ++i) v[i] = static_cast<uint32_t>(std::stoul(l.words.at(size_t(i))));
        if (l.fields.count("std")) {
          n->stdLimits.push_back({static_cast<v4l2_std_id>(l.Num("std")), v[0], v[1], v[2], v[3]});
        } else {
          n->tryLimits = true;
          n->minW = v[0], n->maxW = v[1], n->minH = v[2], n->maxH = v[3];
        }
      } else if (l.verb == "current") {
        n->current.pixelformat = Fourcc(l.words.at(0));
        n->current.width = static_cast<uint32_t>(std::stoul(l.words.at(1)));
        n->current.height = static_cast<uint32_t>(std::stoul(l.words.at(2)));
        // Must be set before SizeImage, which needs it for packed formats: 640x480 with bpl=1280
        // gives 614400 bytes.
        n->current.bytesperline = static_cast<uint32_t>(l.Num("bpl"));
        n->current.sizeimage = SizeImage(n->current);
        // Written as 1/30 and cut at the slash. Without the field the interval stays as it was.
        const std::string iv = l.Str("interval");
        if (!iv.empty())
          n->interval = {static_cast<uint32_t>(std::stoul(iv.substr(0, iv.find('/')))),
                         static_cast<uint32_t>(std::stoul(iv.substr(iv.find('/') + 1)))};
      } else if (l.verb == "parm") {
        n->interval = {static_cast<uint32_t>(std::stoul(l.words.at(0))),
                       static_cast<uint32_t>(std::stoul(l.words.at(1)))};
      } else if (l.verb == "control") {
        Node::Ctrl c;
        c.q.id = static_cast<uint32_t>(l.Num("id"));
        c.q.type = static_cast<uint32_t>(l.Num("type"));
        CopyText(c.q.name, sizeof c.q.name, l.Str("name"));
        c.q.minimum = static_cast<int32_t>(l.Num("min"));
        c.q.maximum = static_cast<int32_t>(l.Num("max"));
        c.q.step = static_cast<int32_t>(l.Num("step"));
        c.q.default_value = static_cast<int32_t>(l.Num("default"));
        c.q.flags = static_cast<uint32_t>(l.Num("flags"));
        c.value = static_cast<int32_t>(l.Num("value"));
        n->controls.push_back(c);
      } else if (l.verb == "menu") {
        v4l2_querymenu m{};
        m.id = static_cast<uint32_t>(l.Num("id"));
        m.index = static_cast<uint32_t>(l.Num("index"));
        CopyText(m.name, sizeof m.name, l.words.at(0));
        n->menus.push_back(m);
      } else if (l.verb == "input") {
        v4l2_input i{};
        // Should equal the line's position among the inputs: ENUMINPUT looks up by position, then
        // compares this field with the selected input.
        i.index = static_cast<uint32_t>(l.Num("index"));
        CopyText(i.name, sizeof i.name, l.Str("name"));
        i.type = static_cast<uint32_t>(l.Num("type"));
        i.audioset = static_cast<uint32_t>(l.Num("audioset"));
        i.tuner = static_cast<uint32_t>(l.Num("tuner"));
        i.std = static_cast<v4l2_std_id>(l.Num("std"));
        i.status = static_cast<uint32_t>(l.Num("status"));
        n->inputs.push_back(i);
      } else if (l.verb == "standard") {
        v4l2_standard s{};
        // Numbered by position, so a fixture gives no index for standards.
        s.index = static_cast<uint32_t>(n->standards.size());
        s.id = static_cast<v4l2_std_id>(l.Num("id"));
        CopyText(s.name, sizeof s.name, l.Str("name"));
        s.framelines = static_cast<uint32_t>(l.Num("framelines"));
        n->standards.push_back(s);
      } else if (l.verb == "std") {
        n->std = static_cast<v4l2_std_id>(std::stoull(l.words.at(0), nullptr, 0));
      } else if (l.verb == "audio") {
        v4l2_audio a{};
        a.index = static_cast<uint32_t>(l.Num("index"));
        CopyText(a.name, sizeof a.name, l.Str("name"));
        a.capability = V4L2_AUDCAP_STEREO;
        n->audios.push_back(a);
      } else if (l.verb == "tuner") {
        v4l2_tuner t{};
        t.index = static_cast<uint32_t>(l.Num("index"));
        CopyText(t.name, sizeof t.name, l.Str("name"));
        t.type = static_cast<uint32_t>(l.Num("type"));
        t.capability = static_cast<uint32_t>(l.Num("capability"));
        t.rangelow = static_cast<uint32_t>(l.Num("rangelow"));
        // Unlike the other fields this one is required: the empty text of a missing key makes
        // stoull throw.
        t.rangehigh = static_cast<uint32_t>(std::stoull(l.Str("rangehigh"), nullptr, 0));
        t.audmode = static_cast<uint32_t>(l.Num("audmode"));
        n->tuners.push_back(t);
      } else if (l.verb == "carrier") {
        // Read as decimal, unlike the fields that go through Num.
        n->carriers.insert(static_cast<uint32_t>(std::stoul(l.words.at(0))));
      } else {
        // A misspelt verb fails the load instead of quietly leaving the device without that
        // feature.
        throw std::runtime_error("unknown fixture line: " + text);
      }
    }
  }

  // Gives the buffer size for a format. Compressed formats get a fixed allowance, and 4:2:0
  // formats a full plane plus two quarter planes: 640x480 makes 460800 bytes. The rest use
  // bytesperline, which has to be filled in first.
  static uint32_t SizeImage(const v4l2_pix_format& p) {
    switch (p.pixelformat) {
      case V4L2_PIX_FMT_MJPEG:
      case V4L2_PIX_FMT_H264: return p.width * p.height * 2;
      case V4L2_PIX_FMT_MPEG: return 128 * 1024;
      case V4L2_PIX_FMT_NV12:
      case V4L2_PIX_FMT_YUV420:
      case V4L2_PIX_FMT_YVU420: return p.width * p.height * 3 / 2;
      default: return p.bytesperline * p.height;
    }
  }
  // Bytes per pixel in a row of the first plane, hence 1 for the planar formats. Compressed
  // formats have no rows and give 0. Formats not named here count as two bytes, as YUYV has.
  static uint32_t BytesPerPixel(uint32_t f) {
    switch (f) {
      case V4L2_PIX_FMT_BGR24:
      case V4L2_PIX_FMT_RGB24: return 3;
      case V4L2_PIX_FMT_BGR32:
      case V4L2_PIX_FMT_XBGR32:
      case V4L2_PIX_FMT_ABGR32: return 4;
      case V4L2_PIX_FMT_YUV420:
      case V4L2_PIX_FMT_YVU420:
      case V4L2_PIX_FMT_NV12:
      case V4L2_PIX_FMT_GREY: return 1;
      case V4L2_PIX_FMT_MJPEG:
      case V4L2_PIX_FMT_H264:
      case V4L2_PIX_FMT_MPEG: return 0;
      default: return 2;
    }
  }
  const Node::Fmt* FindFmt(const Node& n, uint32_t fourcc) const {
    for (auto& f : n.formats)
      if (f.desc.pixelformat == fourcc) return &f;
    return nullptr;
  }
  // TRY_FMT's adjustment: a listed size, else the driver's limits.
  bool Adjust(const Node& n, v4l2_pix_format& p) const {
    const Node::Fmt* f = FindFmt(n, p.pixelformat);
    // An unknown format is replaced, not refused, as V4L2 does for TRY_FMT. The node needs at
    // least one format for this.
    if (!f) f = &n.formats.front();
    p.pixelformat = f->desc.pixelformat;
    if (f->stepwise) {
      const auto& st = f->steps;
      p.width = std::clamp(p.width, st.min_width, st.max_width);
      p.height = std::clamp(p.height, st.min_height, st.max_height);
      // Rounds down to the grid that starts at the minimum: with minimum 160 and step 16, a width
      // of 650 is 10 past a step and becomes 640. Clamping first keeps the unsigned subtraction
      // from wrapping.
      p.width -= (p.width - st.min_width) % st.step_width;
      p.height -= (p.height - st.min_height) % st.step_height;
    } else if (n.tryLimits) {
      uint32_t minW = n.minW, maxW = n.maxW, minH = n.minH, maxH = n.maxH;
      // One common standard bit is enough for a match, so the result depends on the last S_STD as
      // well as on the size asked for.
      for (auto& l : n.stdLimits)
        if (l.std & n.std) {
          minW = l.minW, maxW = l.maxW, minH = l.minH, maxH = l.maxH;
          break;
        }
      p.width = std::clamp(p.width, minW, maxW);
      p.height = std::clamp(p.height, minH, maxH);
    } else {
      bool listed = false;
      for (auto& s : f->sizes)
        if (s.w == p.width && s.h == p.height && s.w && s.h) listed = true;
      if (!listed) {
        // Falls back to the first listed size, not the nearest: with 640x480 listed before
        // 1280x720, asking for 1270x710 gives 640x480.
        p.width = f->sizes.front().w;
        p.height = f->sizes.front().h;
      }
    }
    p.field = V4L2_FIELD_NONE;
    // Replaces whatever the caller sent, and comes before SizeImage, which reads it.
    p.bytesperline = p.width * BytesPerPixel(p.pixelformat);
    p.sizeimage = SizeImage(p);
    return true;
  }

  // Runs with the mutex held and after Ioctl has checked the descriptor and the plug. Enumerations
  // end with EINVAL at the first index past the list, which is how callers know to stop.
  int Answer(int fd, Node& n, unsigned long request, void* arg) {
    switch (request) {
      case VIDIOC_QUERYCAP: *static_cast<v4l2_capability*>(arg) = n.cap; return 0;
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= n.formats.size()) return -EINVAL;
        // Kept aside because the next line overwrites the whole struct, and the stored description
        // does not carry its own position.
        const uint32_t index = d->index;
        *d = n.formats[index].desc;
        d->index = index;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        const Node::Fmt* f = FindFmt(n, e->pixel_format);
        if (f && f->stepwise) {
          // A range is one single answer, so index 1 already ends the enumeration.
          if (e->index != 0) return -EINVAL;
          e->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          e->stepwise = f->steps;
          return 0;
        }
        if (!f || e->index >= f->sizes.size()) return -EINVAL;
        e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e->discrete.width = f->sizes[e->index].w;
        e->discrete.height = f->sizes[e->index].h;
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(arg);
        const Node::Fmt* f = FindFmt(n, e->pixel_format);
        if (!f) return -EINVAL;
        if (f->intervalRange) {
          // The range holds for the whole format, so the width and height asked about are not
          // looked at.
          if (e->index != 0) return -EINVAL;
          e->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
          e->stepwise.min = f->minInterval;
          e->stepwise.max = f->maxInterval;
          e->stepwise.step = {1, 1};
          return 0;
        }
        for (auto& s : f->sizes)
          if (s.w == e->width && s.h == e->height) {
            if (e->index >= s.intervals.size()) return -EINVAL;
            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e->discrete.numerator = s.intervals[e->index].first;
            e->discrete.denominator = s.intervals[e->index].second;
            return 0;
          }
        return -EINVAL;
      }
      case VIDIOC_TRY_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
        // Buffers were sized for the old format, so they must be released with a REQBUFS of 0
        // first. TRY_FMT changes nothing in the node and stays allowed.
        if (request == VIDIOC_S_FMT && !n.buffers.empty()) return -EBUSY;
        // Writes the adjusted values into the caller's struct, so the caller must read back what
        // it really got.
        Adjust(n, f->fmt.pix);
        if (request == VIDIOC_S_FMT) {
          n.current = f->fmt.pix;
          // A new size starts at the size's first (fastest) interval.
          if (const Node::Fmt* fm = FindFmt(n, n.current.pixelformat))
            for (auto& s : fm->sizes)
              if (s.w == n.current.width && s.h == n.current.height && !s.intervals.empty())
                n.interval = s.intervals.front();
        }
        return 0;
      }
      case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
        f->fmt.pix = n.current;
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
        // The reply below is shared with G_PARM, so a caller that sets an interval is told the one
        // chosen, which may differ from its wish.
        if (request == VIDIOC_S_PARM) SetInterval(n, p->parm.capture.timeperframe);
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe.numerator = n.interval.first;
        p->parm.capture.timeperframe.denominator = n.interval.second;
        return 0;
      }
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        // Ids must match exactly; an id carrying V4L2_CTRL_FLAG_NEXT_CTRL finds no plain one, so
        // callers have to probe the ids one by one.
        for (auto& c : n.controls)
          if (c.q.id == q->id) {
            *q = c.q;
            return 0;
          }
        return -EINVAL;
      }
      case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        // A menu may have gaps: an entry the fixture leaves out gives EINVAL though later ones
        // exist.
        for (auto& e : n.menus)
          if (e.id == m->id && e.index == m->index) {
            *m = e;
            return 0;
          }
        return -EINVAL;
      }
      case VIDIOC_G_CTRL:
      case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        for (auto& e : n.controls)
          if (e.q.id == c->id) {
            if (request == VIDIOC_G_CTRL) {
              c->value = e.value;
              return 0;
            }
            // uvcvideo refuses a manual value while its automatic switch is on.
            if (Inactive(n, e.q.id)) return -EACCES;
            // A value out of range is refused, not clamped, and the old value stays.
            if (c->value < e.q.minimum || c->value > e.q.maximum) return -ERANGE;
            e.value = c->value;
            return 0;
          }
        return -EINVAL;
      }
      case VIDIOC_ENUMINPUT: {
        auto* i = static_cast<v4l2_input*>(arg);
        if (i->index >= n.inputs.size()) return -EINVAL;
        *i = n.inputs[i->index];
        // Only the selected tuner input has a live status that follows the frequency; the others
        // keep the status from the fixture.
        if (static_cast<int>(i->index) == n.input && i->type == V4L2_INPUT_TYPE_TUNER)
          i->status = n.carriers.count(n.frequency) ? 0 : (V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_H_LOCK);
        return 0;
      }
      case VIDIOC_G_INPUT: *static_cast<int*>(arg) = n.input; return 0;
      case VIDIOC_S_INPUT: {
        const int i = *static_cast<int*>(arg);
        if (i < 0 || i >= static_cast<int>(n.inputs.size())) return -EINVAL;
        n.input = i;
        return 0;
      }
      case VIDIOC_ENUMSTD: {
        auto* s = static_cast<v4l2_standard*>(arg);
        if (s->index >= n.standards.size()) return -EINVAL;
        *s = n.standards[s->index];
        return 0;
      }
      case VIDIOC_G_STD:
        // Tells a device without video standards, such as a webcam, from one that has them.
        if (n.standards.empty()) return -ENODATA;
        *static_cast<v4l2_std_id*>(arg) = n.std;
        return 0;
      case VIDIOC_S_STD: {
        const v4l2_std_id id = *static_cast<v4l2_std_id*>(arg);
        // One bit shared with a listed standard is enough, and the full mask asked for is stored,
        // not the listed one.
        for (auto& s : n.standards)
          if (s.id & id) {
            n.std = id;
            return 0;
          }
        return -EINVAL;
      }
      case VIDIOC_ENUMAUDIO: {
        auto* a = static_cast<v4l2_audio*>(arg);
        if (a->index >= n.audios.size()) return -EINVAL;
        *a = n.audios[a->index];
        return 0;
      }
      case VIDIOC_G_AUDIO:
        if (n.audios.empty()) return -EINVAL;
        *static_cast<v4l2_audio*>(arg) = n.audios[n.audio];
        return 0;
      case VIDIOC_S_AUDIO: {
        const auto* a = static_cast<v4l2_audio*>(arg);
        if (a->index >= n.audios.size()) return -EINVAL;
        n.audio = a->index;
        return 0;
      }
      case VIDIOC_G_TUNER: {
        auto* t = static_cast<v4l2_tuner*>(arg);
        if (t->index >= n.tuners.size()) return -EINVAL;
        *t = n.tuners[t->index];
        // A tuned station sends stereo; noise is mono.
        const bool station = n.carriers.count(n.frequency) != 0;
        t->signal = station ? 0xffff : 0;
        t->rxsubchans = station ? (V4L2_TUNER_SUB_MONO | V4L2_TUNER_SUB_STEREO) : V4L2_TUNER_SUB_MONO;
        return 0;
      }
      case VIDIOC_S_TUNER: {
        const auto* t = static_cast<v4l2_tuner*>(arg);
        // The audio mode is the only field taken from the caller.
        if (t->index >= n.tuners.size() || t->audmode > V4L2_TUNER_MODE_LANG1_LANG2) return -EINVAL;
        n.tuners[t->index].audmode = t->audmode;
        return 0;
      }
      case VIDIOC_G_FREQUENCY: {
        auto* f = static_cast<v4l2_frequency*>(arg);
        if (f->tuner >= n.tuners.size()) return -EINVAL;
        f->type = V4L2_TUNER_ANALOG_TV;
        f->frequency = n.frequency;
        return 0;
      }
      case VIDIOC_S_FREQUENCY: {
        const auto* f = static_cast<v4l2_frequency*>(arg);
        if (f->tuner >= n.tuners.size()) return -EINVAL;
        // Taken as it is, without a check against the tuner's range; the carriers alone decide
        // whether there is a signal.
        n.frequency = f->frequency;
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->memory != V4L2_MEMORY_MMAP) return -EINVAL;
        if (n.streaming) return -EBUSY;
        // Grants at most 8 buffers: asking for 12 returns a count of 8, and 0 releases them all.
        // Each has at least one byte, so Map never returns an empty vector's pointer. The old
        // storage is replaced, which ends earlier mappings.
        n.buffers.assign(std::min<uint32_t>(r->count, 8),
                         std::vector<uint8_t>(std::max<uint32_t>(n.current.sizeimage, 1)));
        n.queued.clear();
        r->count = static_cast<uint32_t>(n.buffers.size());
        // The descriptor that asked for the buffers counts as the stream's owner, already before
        // STREAMON; closing it ends the stream.
        streamingFd_ = r->count ? fd : -1;
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= n.buffers.size()) return -EINVAL;
        b->length = static_cast<uint32_t>(n.buffers[b->index].size());
        b->m.offset = static_cast<uint32_t>(b->index * kOffsetStep);
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= n.buffers.size()) return -EINVAL;
        // A buffer the driver already holds cannot be queued again, or two frames would be written
        // to the same memory.
        if (std::find(n.queued.begin(), n.queued.end(), b->index) != n.queued.end()) return -EINVAL;
        n.queued.push_back(b->index);
        return 0;
      }
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!n.streaming) return -EINVAL;
        // EAGAIN means try later, while the EINVAL above means that no stream is running.
        if (n.frames.empty() || n.queued.empty()) return -EAGAIN;
        Frame f = std::move(n.frames.front());
        n.frames.pop_front();
        const uint32_t index = n.queued.front();
        n.queued.pop_front();
        auto& buf = n.buffers[index];
        // A frame longer than the buffer is cut; a shorter one leaves the old bytes behind it, so
        // readers must go by bytesused.
        const size_t copy = std::min(buf.size(), f.bytes.size());
        std::memcpy(buf.data(), f.bytes.data(), copy);
        n.sequence += f.sequenceSkip;
        b->index = index;
        b->bytesused = f.claimedBytes >= 0 ? static_cast<uint32_t>(f.claimedBytes) : static_cast<uint32_t>(copy);
        b->length = static_cast<uint32_t>(buf.size());
        b->sequence = n.sequence++;
        b->flags = V4L2_BUF_FLAG_MAPPED | (f.error ? V4L2_BUF_FLAG_ERROR : 0);
        if (f.stamp != 0) {
          b->flags |= V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
          // Turns units of 100 ns into seconds and microseconds: 12345678 becomes 1 s and 234567
          // us, and the last digit is lost.
          b->timestamp.tv_sec = f.stamp / 10'000'000;
          b->timestamp.tv_usec = (f.stamp % 10'000'000) / 10;
        }
        monotonicNow_ = f.takenAt;
        return 0;
      }
      case VIDIOC_STREAMON:
        // Needs allocated buffers, but not queued ones; frames flow once the first is queued.
        if (n.buffers.empty()) return -EINVAL;
        n.streaming = true;
        n.sequence = 0;
        ++n.streamOns;
        return 0;
      case VIDIOC_STREAMOFF:
        n.streaming = false;
        // All buffers go back to the application, which must queue them again before the next
        // start. Their memory and mappings stay.
        n.queued.clear();
        return 0;
      case VIDIOC_ENCODER_CMD: {
        if (!(n.Caps() & V4L2_CAP_READWRITE)) return -ENOTTY;
        const auto* c = static_cast<v4l2_encoder_cmd*>(arg);
        if (c->cmd != V4L2_ENC_CMD_STOP && c->cmd != V4L2_ENC_CMD_START) return -EINVAL;
        // Adds 1 for a stop and 0 for a start.
        n.encoderStops += c->cmd == V4L2_ENC_CMD_STOP;
        return 0;
      }
      default: return -ENOTTY;
    }
  }

  // The automatic switch that makes a control read-only while on.
  static bool Inactive(Node& n, uint32_t id) {
    // A control the node does not have reads as 0, so white balance and focus stay writable on
    // devices without the automatic switch.
    auto value = [&](uint32_t cid) {
      for (auto& c : n.controls)
        if (c.q.id == cid) return c.value;
      return 0;
    };
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) return value(V4L2_CID_AUTO_WHITE_BALANCE) != 0;
    if (id == V4L2_CID_FOCUS_ABSOLUTE) return value(V4L2_CID_FOCUS_AUTO) != 0;
    // This one is a menu and not a switch, so each mode other than manual counts as automatic.
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) return value(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL;
    return false;
  }

  // The nearest interval the current size offers, as uvcvideo picks it.
  void SetInterval(Node& n, const v4l2_fract& want) {
    // A zero on either side is no usable interval and would divide by zero, so the present one
    // stays.
    if (!want.numerator || !want.denominator) return;
    const Node::Fmt* f = FindFmt(n, n.current.pixelformat);
    if (!f) return;
    const double w = double(want.numerator) / want.denominator;
    // Inside the range the wish is taken exactly. With 1/60 to 1/5, a wish of 1/100 becomes 1/60,
    // and 1/25 is kept.
    if (f->intervalRange) {
      const double lo = double(f->minInterval.numerator) / f->minInterval.denominator;
      const double hi = double(f->maxInterval.numerator) / f->maxInterval.denominator;
      n.interval = w < lo   ? std::make_pair(f->minInterval.numerator, f->minInterval.denominator)
                   : w > hi ? std::make_pair(f->maxInterval.numerator, f->maxInterval.denominator)
                            : std::make_pair(want.numerator, want.denominator);
      return;
    }
    for (auto& s : f->sizes)
      if (s.w == n.current.width && s.h == n.current.height) {
        // Compares durations, not rates. Between 1/30 and 1/15, a wish of 1/18 is 0.022 s from the
        // first and 0.011 s from the second, so 1/15 wins. On a tie the earlier entry stays.
        double best = 1e9;
        for (auto& iv : s.intervals) {
          if (!iv.first || !iv.second) continue;
          const double d = std::abs(double(iv.first) / iv.second - w);
          if (d < best) best = d, n.interval = iv;
        }
      }
  }

  std::mutex mutex_;
  std::vector<Node> nodes_;
  // Open descriptors, each with the index of its node in nodes_.
  std::map<int, size_t> fds_;
  int nextFd_ = 100;
  // One value for all nodes: the descriptor whose REQBUFS last granted buffers, or -1.
  int streamingFd_ = -1;
  int mapped_ = 0;
  int64_t monotonicNow_ = 0;
};

}  // namespace fakev4l2
