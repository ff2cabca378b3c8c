// The messages between the program and its SMB helper: the program reads
// the helper's answers as untrusted bytes (they carry what a server said).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/smblist/SmbList.h"

namespace networkpipetest {

using namespace shell::smblist;

// An answer's bytes after its length word, built by hand.
struct PipeBytes {
  std::vector<uint8_t> b;
  PipeBytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  PipeBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  PipeBytes& Entry(uint8_t kind, const std::string& name) {
    U8(kind).U32(static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return *this;
  }
};

struct AnswerCase {
  const char* what;
  PipeBytes bytes;
  bool accepted;
};

TEST(SmbListTest, AnAnswerIsReadOnlyWhenItsBytesHoldExactlyWhatItSays) {
  const AnswerCase cases[] = {
      {"two entries", PipeBytes().U32(0).U8(0).U32(2).Entry(2, "public").Entry(3, "clips"), true},
      {"a failure", PipeBytes().U32(13).U8(0).U32(0), true},
      {"a folder", PipeBytes().U32(0).U8(1).U32(0), true},
      // More entries than the bytes could hold: never a reason to reserve
      // room for them (four billion would take all the memory there is).
      {"a count far past its bytes", PipeBytes().U32(0).U8(0).U32(0xFFFFFFFFu).Entry(2, "public"), false},
      {"a count one past its bytes", PipeBytes().U32(0).U8(0).U32(2).Entry(2, "public"), false},
      {"a count short of its bytes", PipeBytes().U32(0).U8(0).U32(1).Entry(2, "public").Entry(2, "x"), false},
      {"a failure with entries", PipeBytes().U32(13).U8(0).U32(1).Entry(2, "public"), false},
      {"an errno value past any", PipeBytes().U32(5000).U8(0).U32(0), false},
      {"an unknown kind", PipeBytes().U32(0).U8(0).U32(1).Entry(5, "public"), false},
      {"an empty name", PipeBytes().U32(0).U8(0).U32(1).Entry(2, ""), false},
      {"a name that is a path", PipeBytes().U32(0).U8(0).U32(1).Entry(3, "a/b"), false},
      {"a name with a NUL", PipeBytes().U32(0).U8(0).U32(1).Entry(3, std::string("a\0b", 3)), false},
      {"a name past the longest", PipeBytes().U32(0).U8(0).U32(1).Entry(3, std::string(kMaxNameBytes + 1, 'n')), false},
      {"a name length past its bytes", PipeBytes().U32(0).U8(0).U32(1).U8(3).U32(100).U8('a'), false},
      {"cut short", PipeBytes().U32(0).U8(0), false},
      {"nothing", PipeBytes(), false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer;
    bool accepted = false;
    EXPECT_NO_THROW(accepted = DecodeAnswer(c.bytes.b.data(), c.bytes.b.size(), answer));
    EXPECT_EQ(accepted, c.accepted);
    if (!accepted) continue;
    // What was read writes back as it came.
    const std::vector<uint8_t> again = EncodeAnswer(answer);
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 4, again.end()), c.bytes.b);
  }
}

TEST(SmbListTest, ARequestReadsBackAndProgressIsAMessageOfNoBytes) {
  Request request;
  request.op = Op::Stat;
  request.url = "smb://nas:1445/videos";
  request.server = "nas:1445";
  request.hasLogin = request.loginsChanged = true;
  request.timeoutMs = 1234;
  request.user = "me";
  request.password = "secret";
  const std::vector<uint8_t> bytes = EncodeRequest(request);
  ASSERT_EQ(MessageLength(bytes.data()), bytes.size() - 4);
  Request read;
  ASSERT_TRUE(DecodeRequest(bytes.data() + 4, bytes.size() - 4, read));
  EXPECT_EQ(read.op, Op::Stat);
  EXPECT_EQ(read.url, request.url);
  EXPECT_EQ(read.server, request.server);
  EXPECT_TRUE(read.hasLogin && read.loginsChanged && !read.trial);
  EXPECT_EQ(read.timeoutMs, 1234);
  EXPECT_EQ(read.password, "secret");
  // Cut short, or a byte past its end, it is no request.
  EXPECT_FALSE(DecodeRequest(bytes.data() + 4, bytes.size() - 5, read));
  std::vector<uint8_t> longer(bytes.begin() + 4, bytes.end());
  longer.push_back(0);
  EXPECT_FALSE(DecodeRequest(longer.data(), longer.size(), read));
  // Progress is a length word of 0, which no answer ever has.
  EXPECT_EQ(EncodeProgress(), std::vector<uint8_t>(4, 0));
  Answer answer;
  EXPECT_FALSE(DecodeAnswer(nullptr, 0, answer));
}

// The helper's bytes as the socket gives them: progress taken off the
// front, then an answer once whole; bytes past it, or a length past any
// answer, are nonsense.
TEST(SmbListTest, ProgressComesOffTheFrontAndAnAnswerIsTakenOnlyWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    Received got;
    size_t progress;
    size_t left;
  };
  const Case cases[] = {
      {"nothing", {}, Received::More, 0, 0},
      {"two progress", {0, 0, 0, 0, 0, 0, 0, 0}, Received::More, 2, 0},
      {"half a progress", {0, 0}, Received::More, 0, 2},
      {"progress, then an answer cut short", {0, 0, 0, 0, 3, 0, 0, 0, 1, 2}, Received::More, 1, 6},
      {"progress, then an answer whole", {0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}, Received::Answer, 1, 7},
      {"a byte past the answer", {2, 0, 0, 0, 1, 2, 0}, Received::Bad, 0, 7},
      {"a length past any answer", {0xff, 0xff, 0xff, 0xff}, Received::Bad, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> in = c.in;
    size_t progress = 0;
    EXPECT_EQ(TakeFromHelper(in, progress), c.got);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(in.size(), c.left);
  }
}

}  // namespace networkpipetest
