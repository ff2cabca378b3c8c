/*
 * Turns requests and answers into length-prefixed byte messages and back. Writer builds a message
 * behind four reserved bytes, which Done fills with the length; Reader walks a received body and
 * refuses to read past its end. The decoders take the body without its length word, and
 * TakeFromHelper tells when an answer's body has fully arrived. No byte names its field, so each
 * encoder and its decoder must keep the same field order.
 */
#include "platform/shell/smblist/SmbList.h"

namespace shell::smblist {

namespace {

// The largest errno value an answer may carry.
constexpr int32_t kLastError = 4095;

class Writer {
public:
  Writer() { bytes_.resize(4); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  // The length leaves out its own four bytes. The buffer is moved out, so a Writer is spent after
  // this call.
  std::vector<uint8_t> Done() {
    const uint32_t n = static_cast<uint32_t>(bytes_.size() - 4);
    for (int i = 0; i < 4; ++i) bytes_[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return std::move(bytes_);
  }

private:
  std::vector<uint8_t> bytes_;
};

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  bool U8(uint8_t& v) {
    if (left_ < 1) return false;
    v = *p_++;
    --left_;
    return true;
  }
  bool U32(uint32_t& v) {
    if (left_ < 4) return false;
    v = MessageLength(p_);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  // The length is checked against both limits before any byte is copied. A refusal may leave the
  // length word consumed, so the caller must give up on the whole message.
  bool Text(std::string& s, size_t most) {
    uint32_t n = 0;
    if (!U32(n) || n > most || n > left_) return false;
    s.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return true;
  }
  size_t Left() const { return left_; }

private:
  const uint8_t* p_;
  size_t left_;
};

}  // namespace

// The caller must have four bytes ready. Each byte is widened first, since shifting a promoted int
// by 24 could reach its sign bit.
uint32_t MessageLength(const uint8_t* word) {
  return uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
}

std::vector<uint8_t> EncodeRequest(const Request& request) {
  Writer w;
  w.U8(static_cast<uint8_t>(request.op));
  // One bit per flag: a login with changed logins but no trial gives 1 | 4 = 5.
  w.U8(static_cast<uint8_t>((request.hasLogin ? 1 : 0) | (request.trial ? 2 : 0) | (request.loginsChanged ? 4 : 0)));
  w.U32(static_cast<uint32_t>(request.timeoutMs));
  for (const std::string* s : {&request.url, &request.server, &request.user, &request.password, &request.domain})
    w.Text(*s);
  return w.Done();
}

bool DecodeRequest(const uint8_t* data, size_t size, Request& request) {
  Reader r(data, size);
  uint8_t op = 0, flags = 0;
  uint32_t timeout = 0;
  if (!r.U8(op) || !r.U8(flags) || !r.U32(timeout)) return false;
  // A negative timeoutMs was encoded as a huge unsigned value, so the upper bound of one hour
  // refuses it too.
  if ((op != static_cast<uint8_t>(Op::List) && op != static_cast<uint8_t>(Op::Stat)) || flags > 7 || timeout == 0 ||
      timeout > 3600 * 1000)
    return false;
  request.op = static_cast<Op>(op);
  request.hasLogin = flags & 1;
  request.trial = flags & 2;
  request.loginsChanged = flags & 4;
  request.timeoutMs = static_cast<int32_t>(timeout);
  for (std::string* s : {&request.url, &request.server, &request.user, &request.password, &request.domain})
    if (!r.Text(*s, kMaxFieldBytes)) return false;
  return r.Left() == 0;
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer) {
  Writer w;
  w.U32(static_cast<uint32_t>(answer.error));
  w.U8(answer.isFolder ? 1 : 0);
  w.U32(static_cast<uint32_t>(answer.entries.size()));
  for (const Entry& e : answer.entries) {
    w.U8(static_cast<uint8_t>(e.kind));
    w.Text(e.name);
  }
  return w.Done();
}

std::vector<uint8_t> EncodeProgress() { return Writer().Done(); }

// For example, two zero words and then a length of 9 make 12 bytes: 8 are erased, progress grows
// by 2, and the 4 left are short of 13, so the result is More.
Received TakeFromHelper(std::vector<uint8_t>& in, size_t& progress) {
  size_t front = 0;
  while (in.size() - front >= 4 && MessageLength(in.data() + front) == 0) front += 4;
  if (front > 0) in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(front));
  progress += front / 4;
  if (in.size() < 4) return Received::More;
  const uint32_t length = MessageLength(in.data());
  // An oversized length is refused as soon as its word arrives, before its body is awaited.
  if (length > kMaxMessageBytes || in.size() > 4 + size_t{length}) return Received::Bad;
  return in.size() == 4 + size_t{length} ? Received::Answer : Received::More;
}

// Clearing first keeps old entries out, but a false return can leave the answer partly filled.
bool DecodeAnswer(const uint8_t* data, size_t size, Answer& answer) {
  answer = Answer{};
  Reader r(data, size);
  uint32_t error = 0, count = 0;
  uint8_t folder = 0;
  if (!r.U32(error) || !r.U8(folder) || !r.U32(count)) return false;
  if (error > static_cast<uint32_t>(kLastError) || folder > 1) return false;
  // Each entry takes at least five bytes: a count past what is left is a
  // lie, never a reason to reserve.
  if (count > r.Left() / 5) return false;
  // An answer that failed carries nothing.
  if (error != 0 && (count != 0 || folder != 0)) return false;
  answer.error = static_cast<int32_t>(error);
  answer.isFolder = folder != 0;
  answer.entries.resize(count);
  for (Entry& e : answer.entries) {
    uint8_t kind = 0;
    // A name is a name: never empty, never with a NUL or a slash, which
    // would make it a path.
    if (!r.U8(kind) || kind > static_cast<uint8_t>(EntryKind::File) || !r.Text(e.name, kMaxNameBytes) ||
        e.name.empty() || e.name.find('\0') != std::string::npos || e.name.find('/') != std::string::npos)
      return false;
    e.kind = static_cast<EntryKind>(kind);
  }
  // Bytes left over after the last entry make the whole answer invalid.
  return r.Left() == 0;
}

}  // namespace shell::smblist
