#pragma once
// The sinks of the ASF writer: its own file output, a network sink that
// serves the stream over HTTP to clients that connect to it, and a push
// sink that sends the stream to a server's publishing point. The writer
// hands every sink but the file the stream's header once and then its
// data, as a streamable ASF byte stream.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mg/Interfaces.h"
#include "platform/mg/Object.h"
#include "platform/mg/Types.h"

namespace mg::wm {

class WriterSink : public Object {
public:
  virtual bool IsFileSink() const { return false; }
  // The header: called with consecutive pieces before any data.
  virtual HRESULT OnHeader(const uint8_t* data, size_t size) = 0;
  virtual HRESULT OnDataUnit(const uint8_t* data, size_t size) = 0;
  // The stream ended; the next run starts with a new header.
  virtual HRESULT OnEndWriting() = 0;
};

// Stands for the writer's output file in its list of sinks; removing it
// leaves a writer that only streams.
class FileSink : public WriterSink {
public:
  bool IsFileSink() const override { return true; }
  HRESULT OnHeader(const uint8_t*, size_t) override { return S_OK; }
  HRESULT OnDataUnit(const uint8_t*, size_t) override { return S_OK; }
  HRESULT OnEndWriting() override { return S_OK; }
};

enum WMT_NET_PROTOCOL { WMT_PROTOCOL_HTTP = 0 };

// A client's request head as the network sink reads it, piece by piece as
// the bytes come: the stream goes to a GET, any other method is refused
// once the head's blank line has come, and a head that grows past
// kMaxHttpRequest bytes without one ends the connection.
enum class HttpRequestState { Incomplete, Get, NotGet, TooLong };
inline constexpr size_t kMaxHttpRequest = 8192;
// Appends `size` bytes to `request` (the head so far) and says what it is.
HttpRequestState ReadHttpRequest(std::string& request, const char* data, size_t size);

class NetworkSink : public WriterSink {
public:
  NetworkSink();
  ~NetworkSink() override;
  HRESULT SetNetworkProtocol(WMT_NET_PROTOCOL protocol);
  HRESULT SetMaximumClients(DWORD clients);
  HRESULT GetMaximumClients(DWORD* clients) const;
  // Listens on the loopback interface; a port of 0 takes a free one and
  // writes it back.
  HRESULT Open(DWORD* port);
  HRESULT GetHostURL(std::string* url) const;
  HRESULT Close();

  HRESULT OnHeader(const uint8_t* data, size_t size) override;
  HRESULT OnDataUnit(const uint8_t* data, size_t size) override;
  HRESULT OnEndWriting() override;

  // Clients connected now; waits (up to `timeoutMs`) until at least `n`.
  size_t ClientCount() const;
  bool WaitForClients(size_t n, int timeoutMs) const;

  struct Client;

private:
  void Serve();
  void SendToAll(const uint8_t* data, size_t size);
  void DropClient(size_t index);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  DWORD maxClients_ = 5;
  DWORD port_ = 0;
  bool headerDone_ = false;
  std::vector<uint8_t> header_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::thread thread_;
};

// Where a push goes: the server, its HTTP port and the publishing point's
// path, and the login the address carries, if any. Accepted:
// "http://[user[:password]@]server[:port]/point", "mms://server/point" and
// "server[:port]/point"; the push always goes over HTTP, on port 80 unless
// the address names another. The login's "%XX" escapes are decoded.
struct PushAddress {
  std::string host;
  std::string port;
  std::string path;  // begins with '/'
  std::string user;
  std::string password;
};
bool ParsePushAddress(const std::string& url, PushAddress* out);
// The address as logs and messages may show it: a password it carries is
// replaced by "***", so a log read by others does not hand out the login.
std::string PushAddressForDisplay(const std::string& url);

// A server's answer to a push request, read as its bytes come: the status
// line and the headers the push needs. A head longer than kMaxPushReply
// bytes, or one that is not an HTTP status line, is Malformed.
struct PushReply {
  int status = 0;
  std::string reason;        // the status line's text
  std::string pushId;        // from Set-Cookie: push-id=...
  std::string location;      // a redirect's target
  bool close = false;        // Connection: close
  size_t contentLength = 0;  // body bytes after the head
  size_t headLength = 0;     // bytes of the head, blank line included
  // The login schemes a 401 offers, each with its parameters (names in
  // lower case, values unquoted), from every WWW-Authenticate header.
  struct Challenge {
    std::string scheme;  // lower case
    std::vector<std::pair<std::string, std::string>> params;
    std::string Param(const std::string& name) const;
  };
  std::vector<Challenge> challenges;
};
enum class PushReplyState { Incomplete, Complete, Malformed };
inline constexpr size_t kMaxPushReply = 16384;
PushReplyState ReadPushReply(const std::string& bytes, PushReply* reply);

// The Authorization header's value that answers `challenge` for a request
// of `method` on `uri` with `user` and `password` (Basic or Digest with
// MD5, `nc` the Digest nonce count, `cnonce` the client's nonce); empty for
// a scheme this side does not speak.
std::string PushAuthorization(const PushReply::Challenge& challenge, const std::string& method, const std::string& uri,
                              const std::string& user, const std::string& password, unsigned nc,
                              const std::string& cnonce);

// Why a PushSink's Connect failed when CancelConnect gave it up.
inline constexpr const char* kPushConnectCancelled = "stopped before the server answered";

// Sends the stream to a server's publishing point over HTTP: a setup
// request that finds (or, from a template, creates) the point, logging in
// when the server asks and the address carries a login, then push requests
// whose bodies carry the ASF header and data packets, each behind a
// four-byte frame, and an end packet when the stream ends. A push request
// announces a fixed body length; once that is used up (filled to the byte
// with filler packets), the server answers and the next push request goes
// on with the data. A thread of its own does the sending, so a server that
// stalls holds up neither the graph nor the recording beside the push.
class PushSink : public WriterSink {
public:
  PushSink();
  ~PushSink() override;
  // `templateUrl` empty: no template; `autoRemove`: the server removes a
  // point it created once the push ends.
  HRESULT Connect(const std::string& url, const std::string& templateUrl, BOOL autoRemove);
  // Ends the push with its end packet; what the server has not taken by
  // then (within a short wait) is dropped.
  HRESULT Disconnect();
  HRESULT OnHeader(const uint8_t* data, size_t size) override;
  HRESULT OnDataUnit(const uint8_t* data, size_t size) override;
  HRESULT OnEndWriting() override;
  // Why the last Connect failed or the push ended, for the log.
  std::string LastError() const;
  // Connected and still pushing.
  bool IsConnected() const;
  // The push ended on its own while data went on (the server went away,
  // refused to go on or stopped taking the stream), not by Disconnect.
  // Stays true for this sink, so its end can be told once, whenever asked.
  bool BrokenOff() const;
  // Makes a Connect that runs on another thread, or one still to come,
  // give up at once with E_ABORT: a server that accepts and never answers
  // holds up nobody who has stopped wanting it. Any thread may call it.
  void CancelConnect();
  // How long Connect waits for the server and its answers, and how long a
  // send may stand still before the push ends.
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
  // The body length each push request announces (by default the largest
  // the protocol allows); never less than three of the largest packets.
  void SetRequestLength(uint32_t bytes);

  // One piece of work for the sending thread.
  struct Outgoing {
    enum Kind { Bytes, NextRequest, End } kind = Bytes;
    std::string bytes;
  };

private:
  HRESULT Fail(const std::string& why);
  bool SendAll(const void* data, size_t size);
  // `cancellable`: a CancelConnect ends the wait (Connect's exchanges only).
  bool ReadReply(PushReply* reply, std::string* why, bool cancellable = false);
  bool Exchange(const std::string& request, PushReply* reply, std::string* why);
  bool OpenSocket();
  std::string Request(const std::string& contentType, size_t length, const std::string& body);
  bool StartPush();
  HRESULT Queue(char type, const uint8_t* data, size_t size);
  void QueueRaw(Outgoing item);
  HRESULT EndWith(const std::string& why);
  HRESULT OnDataUnitRest();
  void Send();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread sender_;
  int socket_ = -1;
  // Readable once CancelConnect was called: the waits of Connect poll it.
  int cancel_ = -1;
  std::atomic<bool> cancelled_{false};
  int timeoutMs_ = 10000;
  uint32_t requestLength_;
  PushAddress address_;
  std::string pushId_ = "0";
  std::string error_;
  bool pushing_ = false;
  bool failed_ = false;  // the sending thread gave up; not yet reported
  bool brokenOff_ = false;
  bool senderDone_ = false;
  bool headerOpen_ = false;  // header pieces being collected
  bool headerSent_ = false;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> pending_;  // data not yet a whole packet
  size_t packetSize_ = 0;
  uint64_t left_ = 0;  // of the current push request's body, as queued
  std::deque<Outgoing> queue_;
  size_t queued_ = 0;  // bytes in queue_
  // The login that was accepted, for the push requests to carry too.
  PushReply::Challenge login_;
  unsigned nonceCount_ = 0;
  std::string cnonce_;
};

HRESULT WMCreateWriterNetworkSink(std::shared_ptr<NetworkSink>* sink);
HRESULT WMCreateWriterPushSink(std::shared_ptr<PushSink>* sink);

}  // namespace mg::wm
