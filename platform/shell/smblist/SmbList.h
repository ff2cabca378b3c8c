#pragma once
// What the program and its network helper (vorix-smb-list) say to each
// other over the helper's socket: one request, one answer, each a message
// of a 32-bit little-endian length and that many bytes. The socket is the
// helper's alone: what the client library prints never reaches it. The helper talks to
// the servers through libsmbclient; the program reads only these answers,
// checked here field by field, whatever a server made the helper say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell::smblist {

// No message is longer: a listing of 100,000 entries of the longest names
// fits many times over.
inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;
// An entry's name: 255 UTF-16 units make at most 765 bytes of UTF-8.
inline constexpr size_t kMaxNameBytes = 1024;
// Everything else a request carries (URL, server, login).
inline constexpr size_t kMaxFieldBytes = 8192;

enum class Op : uint8_t { List = 1, Stat = 2 };

struct Request {
  Op op = Op::List;
  std::string url;     // smb://...
  std::string server;  // "host" or "host:port", "" for the network itself
  bool hasLogin = false;
  // The login is on trial: tried on a connection of its own, which is
  // dropped after the call.
  bool trial = false;
  // The remembered logins changed since the last request: connections
  // made with an earlier one are dropped first.
  bool loginsChanged = false;
  int32_t timeoutMs = 8000;
  std::string user, password, domain;
};

// What a network folder's entry is; one byte on the socket, so the values
// are fixed: File is the largest.
enum class EntryKind : uint8_t { Workgroup = 0, Server = 1, Share = 2, Folder = 3, File = 4 };

struct Entry {
  EntryKind kind = EntryKind::File;
  std::string name;
};

struct Answer {
  int32_t error = 0;  // 0 or an errno value
  bool isFolder = false;
  std::vector<Entry> entries;
};

// A message whole: its length word, then its bytes.
std::vector<uint8_t> EncodeRequest(const Request& request);
std::vector<uint8_t> EncodeAnswer(const Answer& answer);
// Between a request and its answer the helper may send messages of no
// bytes at all (a length word of 0): the call goes on and its server is
// still sending. The program's wait for a server that went quiet starts
// again at each.
std::vector<uint8_t> EncodeProgress();
// What the bytes read so far from the helper hold, as they come in: the
// progress messages at their front are taken off (and counted in
// `progress`); then more bytes are wanted, or they are one answer whole
// (a length word and its bytes, which DecodeAnswer judges), or nonsense (a
// length past any answer, bytes past the answer).
enum class Received { More, Answer, Bad };
Received TakeFromHelper(std::vector<uint8_t>& in, size_t& progress);
// A message's bytes after its length word; false when they are not one
// request or answer exactly.
bool DecodeRequest(const uint8_t* data, size_t size, Request& request);
bool DecodeAnswer(const uint8_t* data, size_t size, Answer& answer);
// The length a message's first four bytes give.
uint32_t MessageLength(const uint8_t* word);

}  // namespace shell::smblist
