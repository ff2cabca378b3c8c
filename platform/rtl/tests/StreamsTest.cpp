/*
 * Exercises the memory, string, handle and file streams through their shared calls for reading,
 * writing, seeking and copying. Read and Write answer how many bytes they moved, while ReadBuffer
 * and WriteBuffer raise when they cannot move all of them. Both kinds start at the current
 * position and move it on, so many expectations depend on where the call before left off. The file
 * tests work in a temporary folder and often let a stream go out of scope before the file is
 * opened again or read by other means.
 */
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/support/TempFolder.h"

using namespace rtl;

namespace {

// Inside this fixture the plain name means the fixture itself, so the helper that makes the folder
// needs its namespace. The alias below gives the tests their suite name.
class TempFolder : public ::testing::Test {
protected:
  String Path(const String& name) const { return dir_ + "/" + name; }
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, so a comparison with expected contents fails instead of throwing.
  static String ReadAll(const String& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteAll(const String& path, const String& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  testsupport::TempFolder temp_{"vorix-streams"};
  // Must stay below temp_: members are initialised in the order they are declared, and this one
  // asks temp_ for its path.
  const std::string dir_ = temp_.Path();
};

using FileStreamTest = TempFolder;

}  // namespace

TEST(MemoryStreamTest, SeekOriginsAndReadsAtThePosition) {
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  m.SetPosition(4);
  // Each seek starts where the last one ended: 2 from the start, 2 + 3 = 5, 10 - 2 = 8, 8 - 1 = 7,
  // 10 + 0 = 10, then 1. Reordering the cases changes the results of those relative to the current
  // position, and the read below relies on ending at 1.
  for (const Case& c : {Case{2, soBeginning, 2}, Case{3, soCurrent, 5}, Case{-2, soEnd, 8}, Case{-1, soFromCurrent, 7},
                        Case{0, soFromEnd, 10}, Case{1, soFromBeginning, 1}}) {
    EXPECT_EQ(m.Seek(c.offset, c.origin), c.expected);
  }
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 3), 3);
  EXPECT_EQ(String(buf, 3), "123");
  m.Seek(-1, soEnd);
  EXPECT_EQ(m.Read(buf, 4), 1) << "a read stops at the end";
  EXPECT_EQ(m.Read(buf, 4), 0);
}

TEST(MemoryStreamTest, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream m;
  m.WriteBuffer("ab", 2);
  // Moving past the end does not grow the stream by itself. The write at 5 does, filling offsets 2
  // to 4 with zeros and making the size 6.
  m.SetPosition(5);
  m.WriteBuffer("z", 1);
  ASSERT_EQ(m.Size(), 6);
  EXPECT_EQ(String(reinterpret_cast<const char*>(m.Memory()), 6), String("ab\0\0\0z", 6));
  m.SetPosition(-3);
  EXPECT_EQ(m.Write("x", 1), 0) << "nothing is written before the start";
}

TEST(MemoryStreamTest, GrowingKeepsEveryByteAlreadyThere) {
  // Pieces from one byte to past a megabyte, so the storage moves many
  // times; a size set larger and a write past the end leave zeros between.
  TMemoryStream m;
  std::vector<uint8_t> expected;
  uint8_t next = 1;
  for (const size_t piece : {1u, 7u, 13u, 4096u, 3u, 100000u, 1u, 1500000u, 255u}) {
    std::vector<uint8_t> bytes(piece);
    // The byte sequence runs on from piece to piece, wrapping at 256: from 1 it goes to 38, then
    // 161.
    for (uint8_t& b : bytes) b = next = static_cast<uint8_t>(next * 31 + 7);
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    if (piece == 4096u) {
      // At this point 1 + 7 + 13 + 4096 = 4117 bytes are written. SetSize makes the size 9117 but
      // leaves the position at 4117, so the position is moved as well; otherwise the next piece
      // would overwrite the zeros.
      m.SetSize(m.Size() + 5000);
      m.SetPosition(m.Size());
      expected.resize(expected.size() + 5000, 0);
    } else if (piece == 100000u) {
      // Nothing grows yet: the gap appears when the next piece is written. This therefore must not
      // be done after the last piece, or `expected` would be 70000 bytes longer than the stream.
      m.SetPosition(m.Size() + 70000);
      expected.resize(expected.size() + 70000, 0);
    }
  }
  // Stops the test on a mismatch, because the comparison below reads as many bytes from Memory()
  // as `expected` holds.
  ASSERT_EQ(m.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.Memory()));
  // Bytes 10 to 19 still held old data before the shrink, so growing back shows whether they are
  // cleared.
  m.SetSize(10);
  m.SetSize(20);
  EXPECT_EQ(std::vector<uint8_t>(m.Memory() + 10, m.Memory() + 20), std::vector<uint8_t>(10, 0))
      << "a size set larger within the storage already there is cleared too";
}

TEST(MemoryStreamTest, SetSizeKeepsThePositionUnlessItFallsOffTheEnd) {
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  m.SetPosition(3);
  m.SetSize(6);
  EXPECT_EQ(m.Position(), 3);
  m.SetPosition(6);
  // Position 6 lies beyond the new size of 2 and is pulled back to 2, whereas 3 was within the
  // size of 6 above and stayed.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStreamTest, ShortTransfersRaise) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char buf[8];
  // From position 1 two of the three bytes are left, so a request for three falls short and
  // raises. A request for zero bytes can never fall short.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  EXPECT_NO_THROW(m.ReadBuffer(buf, 0));

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  THandleStream broken(pipeFds[1]);
  // A write into a pipe nobody reads fails; keep SIGPIPE from ending the test.
  signal(SIGPIPE, SIG_IGN);
  try {
    broken.WriteBuffer("x", 1);
    ADD_FAILURE() << "no EWriteError";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  close(pipeFds[1]);
}

TEST(MemoryStreamTest, CopyFromCopiesFromThePositionOrTheWholeSourceForZero) {
  TStringStream source("hello world");
  // Position 6 is the "w", so a count of 3 copies "wor" and leaves the source at 9.
  source.SetPosition(6);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 3), 3);
  EXPECT_EQ(String(reinterpret_cast<const char*>(part.Memory()), 3), "wor");

  TStringStream whole;
  whole.WriteString(">");
  // A count of zero rewinds the source first: it stood at 9, yet all 11 bytes arrive. They land at
  // the target's own position, after the ">".
  EXPECT_EQ(whole.CopyFrom(source, 0), 11);
  EXPECT_EQ(whole.DataString(), ">hello world");

  // From 8 just "rld" is left, so asking for five bytes raises instead of copying a shorter piece.
  source.SetPosition(8);
  EXPECT_THROW(part.CopyFrom(source, 5), EReadError);
}

TEST(MemoryStreamTest, CopyFromCrossesItsChunkSize) {
  TMemoryStream source;
  // The length is odd, so a chunk of even size cannot divide it and the last piece is a short one.
  // Without i / 251 the bytes would repeat every 256, and data shifted by a multiple of 256 would
  // go unnoticed.
  String bytes(200'001, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TStringStream copy;
  EXPECT_EQ(copy.CopyFrom(source, 0), 200'001);
  EXPECT_EQ(copy.DataString(), bytes);
}

TEST(StringStreamTest, DataStringReadStringAndWriteString) {
  TStringStream s("abcdef");
  // A string given at construction leaves the position at the start, so a write replaces text
  // instead of appending. After two bytes are read, "XY" takes the place of "cd".
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.ReadString(2), "ab");
  s.WriteString("XY");
  EXPECT_EQ(s.DataString(), "abXYef");
  EXPECT_EQ(s.ReadString(100), "ef");
  EXPECT_EQ(s.ReadString(1), "");
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  s.WriteString(String("\0!", 2));
  EXPECT_EQ(s.DataString(), String("abXYef\0!", 8));
}

TEST_F(FileStreamTest, CreateWriteReopenAndReadBack) {
  const String name = Path("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetPosition(2);
    char buf[3];
    f.ReadBuffer(buf, 3);
    EXPECT_EQ(String(buf, 3), "234") << "fmCreate opens for reading too";
  }
  {
    // This mode keeps the old contents, unlike fmCreate, so writing two bytes from the end changes
    // just "89".
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    f.Seek(-2, soEnd);
    f.WriteBuffer("AB", 2);
  }
  EXPECT_EQ(ReadAll(name), "01234567AB");
  {
    TFileStream f(name, fmCreate | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 0) << "fmCreate empties an existing file";
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.FileName(), name);
    EXPECT_EQ(f.Write("x", 1), 0) << "a read-only stream writes nothing";
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  }
}

TEST_F(FileStreamTest, OpenAndCreateFailuresNameTheFileAndTheReason) {
  WriteAll(Path("ro.txt"), "keep");
  // The refused writes below rest on these permission bits, which root bypasses, so the test needs
  // an ordinary account.
  chmod(Path("ro.txt").c_str(), 0444);
  struct Case {
    String name;
    uint16_t mode;
    // Tells which exception must come: EFCreateError when true, EFOpenError when false.
    bool create;
    String reason;
  };
  // The system lets a folder be opened for reading, so the stream has to refuse it itself. With
  // fmRegularOnly the message still says it is a directory, not the general text about regular
  // files.
  const Case cases[] = {
      {Path("missing.txt"), fmOpenRead, false, "No such file or directory"},
      {Path("no/such/folder/x.txt"), fmCreate, true, "No such file or directory"},
      {Path("ro.txt"), fmOpenWrite, false, "Permission denied"},
      {Path("ro.txt"), fmOpenReadWrite | fmShareDenyNone, false, "Permission denied"},
      {Path("ro.txt"), fmCreate, true, "Permission denied"},
      {dir_, fmOpenRead, false, "Is a directory"},
      {dir_, fmOpenRead | fmRegularOnly, false, "Is a directory"},
      {dir_, fmCreate, true, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TFileStream f(c.name, c.mode);
      ADD_FAILURE() << "opened";
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create);
      EXPECT_EQ(e.Message(), "Cannot create file \"" + c.name + "\". " + c.reason);
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_EQ(e.Message(), "Cannot open file \"" + c.name + "\". " + c.reason);
    }
  }
  EXPECT_EQ(ReadAll(Path("ro.txt")), "keep") << "a refused fmCreate leaves the file alone";
  TFileStream reader(Path("ro.txt"), fmOpenRead);
  EXPECT_EQ(reader.Size(), 4);
}

TEST_F(FileStreamTest, SizesAndPositionsBeyondFourGigabytes) {
  // 5 * 2^30 + 3 = 5368709123, above the 4294967296 that 32 bits can count. The shift starts from
  // int64_t because it would overflow an int.
  const int64_t big = (int64_t{5} << 30) + 3;
  TFileStream f(Path("big.bin"), fmCreate);
  f.WriteBuffer("abc", 3);
  f.SetPosition(1);
  // Unlike a memory stream, which keeps its position when it grows, a file stream moves from 1 to
  // the new end.
  f.SetSize(big);  // sparse, so no disk space is used
  EXPECT_EQ(f.Position(), big) << "the position follows the new end";
  EXPECT_EQ(f.Size(), big);
  f.Seek(-2, soEnd);
  f.WriteBuffer("yz", 2);
  // "y" and "z" fill the last two bytes, so the byte before them comes from the unwritten hole and
  // reads as zero.
  f.SetPosition(big - 3);
  char tail[3];
  f.ReadBuffer(tail, 3);
  EXPECT_EQ(String(tail, 3), String("\0yz", 3));
  f.SetSize(2);
  EXPECT_EQ(std::filesystem::file_size(Path("big.bin")), 2u);
  EXPECT_THROW(f.SetSize(-1), EInOutError);
}

TEST_F(FileStreamTest, MemoryStreamLoadsAndSavesFilesAndStreams) {
  String bytes;
  // Counting past 255 wraps, so each byte value occurs, NUL, CR and LF included, and a text
  // conversion on the way would show.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
  WriteAll(Path("in.bin"), bytes);
  TMemoryStream m;
  m.LoadFromFile(Path("in.bin"));
  ASSERT_EQ(m.Size(), 300);
  EXPECT_EQ(String(reinterpret_cast<const char*>(m.Memory()), 300), bytes);
  m.SaveToFile(Path("out.bin"));
  EXPECT_EQ(ReadAll(Path("out.bin")), bytes);

  TStringStream target("<<");
  // The stream starts at position 0, so without this seek the saved bytes would overwrite the
  // "<<".
  target.Seek(0, soEnd);
  m.SaveToStream(target);
  EXPECT_EQ(target.DataString(), "<<" + bytes) << "saved at the target's position";

  TStringStream source("new contents");
  source.SetPosition(4);
  m.LoadFromStream(source);
  EXPECT_EQ(m.Size(), 12) << "loading reads the whole source from its start";
  EXPECT_THROW(m.LoadFromFile(Path("missing.bin")), EFOpenError);
  EXPECT_THROW(m.SaveToFile(Path("none/out.bin")), EFCreateError);
}

TEST(HandleStreamTest, ReadGathersWhatAPipeDeliversInPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  ASSERT_EQ(write(fds[1], "def", 3), 3);
  // With the writing end closed, the read meets the end after six bytes. Were it open, a read
  // gathering ten would wait for more.
  close(fds[1]);
  THandleStream in(fds[0]);
  char buf[10];
  EXPECT_EQ(in.Read(buf, 10), 6);
  EXPECT_EQ(String(buf, 6), "abcdef");
  EXPECT_EQ(in.Seek(0, soBeginning), -1) << "a pipe cannot seek";
  close(fds[0]);
}

// A pipe, a device and a link to one are refused when a regular file is
// asked for, at once and without a byte read; a pipe with no writer does
// not hold the open. Without the flag they open as before, and a regular
// file opened with it reads as one opened without, from a descriptor that
// waits for its bytes as usual.
TEST_F(FileStreamTest, RegularOnlyRefusesPipesAndDevicesWithoutWaiting) {
  // The names all look like pictures, so a refusal has to come from what the file is and not from
  // its extension.
  const String fifo = Path("b.jpg"), zero = Path("c.jpg"), file = Path("a.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  WriteAll(file, "picture");
  for (const String& name : {fifo, zero, String("/dev/null")}) {
    SCOPED_TRACE(name);
    // The open runs on its own thread so that one which blocks can be timed and reported.
    auto opening = std::async(std::launch::async, [&name] {
      try {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite | fmRegularOnly);
        return String("opened");
      } catch (const EFOpenError& e) {
        return e.Message();
      }
    });
    // A generous deadline; past it a writer lets a blocked open go, so the
    // failure is told instead of the test waiting for ever.
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // A non-blocking open for writing succeeds if a reader is waiting on the pipe and fails
      // otherwise, hence the check before close. It stays open until the blocked thread has
      // finished.
      const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ADD_FAILURE() << "the open waited";
      opening.wait();
      if (release >= 0) close(release);
    }
    EXPECT_EQ(opening.get(), "Cannot open file \"" + name + "\". It is not a regular file.");
  }
  TFileStream plain(zero, fmOpenRead);
  // Filled with ones so that a zero afterwards proves the device was read.
  char bytes[4] = {1, 1, 1, 1};
  EXPECT_EQ(plain.Read(bytes, 4), 4);
  EXPECT_EQ(bytes[3], 0);
  TFileStream regular(file, fmOpenRead | fmRegularOnly);
  EXPECT_EQ(fcntl(regular.Handle(), F_GETFL) & O_NONBLOCK, 0);
  char text[16] = {};
  EXPECT_EQ(regular.Read(text, 16), 7);
  EXPECT_EQ(String(text, 7), "picture");
}
