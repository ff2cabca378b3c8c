// The note of the recordings under way: what is noted reads back as
// written, whatever bytes a path holds; a line a crash cut is no note; the
// note is taken off as its recordings end; a noted file counts as the one
// noted only while it is; a file under the note's name that is no note is
// set aside unread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>

#include "state/RecordingNotes.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace state;

class RecordingNotesTest : public apptest::AppTest {};

TEST_F(RecordingNotesTest, NotedPathsReadBackWholeAndOnce) {
  EXPECT_TRUE(NotedRecordings().empty()) << "a note before anything was noted";
  const std::vector<String> files = {"/albums/Default/File0001.avi", "/albums/a line\nbreak/File 50%.rec",
                                     "/albums/%41 and \r/x.asf"};
  ASSERT_TRUE(NoteRecordingFiles(files));
  ASSERT_TRUE(NoteRecordingFiles({files[0], "/albums/Default/File0002.asf"}));
  std::vector<String> all = files;
  all.push_back("/albums/Default/File0002.asf");
  EXPECT_EQ(NotedRecordings(), all);
  EXPECT_EQ(RecordingNotesFileName(),
            SettingsFileName().substr(0, SettingsFileName().rfind('/') + 1) + "RecordingsUnderWay.txt")
      << "not where the settings live";
  EXPECT_EQ(std::filesystem::status(RecordingNotesFileName()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RecordingNotesTest, ALineCutByACrashIsNoNote) {
  // A note written by hand: only whole lines name files, and only
  // absolute paths; a line of identity cut short names none.
  apptest::WriteFile(RecordingNotesFileName(),
                     "/a/File0001.avi\nrelative.avi\n\n@1 2 3 4 5 6 /a/File0003.avi\n@1 2 3 4 /a/File0004.avi\n"
                     "@1 2 3 4 5 6 relative.avi\n/a/File0002.av");
  EXPECT_EQ(NotedRecordings(), (std::vector<String>{"/a/File0001.avi", "/a/File0003.avi"}));
}

// A file is the one noted while it is there under its name, made by the
// program where it was noted: another file put in its place, a link to it,
// a second name for it, a new folder of the same name, or a file older
// than the note of one not made yet, are not. A name an earlier version
// noted carries nothing to check.
TEST_F(RecordingNotesTest, ANotedFileIsTheOneNotedOnlyWhileItIs) {
  const std::string album = root_ + "/albums/Default/", file = album + "File000001.avi";
  struct Case {
    const char* what;
    std::function<void()> change;
    NotedFileMatch expected;
  } cases[] = {
      {"unchanged", [] {}, NotedFileMatch::Same},
      {"grown as it records", [&] { apptest::WriteFile(file, "recorded and more"); }, NotedFileMatch::Same},
      {"another file put in its place",
       [&] {
         apptest::WriteFile(album + "other", "the user's");
         std::filesystem::rename(album + "other", file);
       },
       NotedFileMatch::Other},
      {"a link in its place",
       [&] {
         std::filesystem::rename(file, album + "kept.avi");
         std::filesystem::create_symlink(album + "kept.avi", file);
       },
       NotedFileMatch::Other},
      {"a second name for it", [&] { std::filesystem::create_hard_link(file, root_ + "/elsewhere.avi"); },
       NotedFileMatch::Other},
      {"its folder replaced by a copy",
       [&] {
         std::filesystem::rename(album, root_ + "/albums/Old");
         std::filesystem::create_directories(album);
         std::filesystem::copy_file(root_ + "/albums/Old/File000001.avi", file);
       },
       NotedFileMatch::Other},
      {"moved with its name into a new folder put in its folder's place",
       [&] {
         std::filesystem::rename(album, root_ + "/albums/Old");
         std::filesystem::create_directories(album);
         std::filesystem::rename(root_ + "/albums/Old/File000001.avi", file);
       },
       NotedFileMatch::Other},
      {"gone", [&] { std::filesystem::remove(file); }, NotedFileMatch::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ + "/albums");
    std::filesystem::remove(root_ + "/elsewhere.avi");
    apptest::WriteFile(file, "recorded");
    ASSERT_TRUE(NoteRecordingFiles({file}));
    c.change();
    const std::vector<RecordingNote> notes = ReadRecordingNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(notes[0].nameOnly);
    EXPECT_EQ(MatchNotedFile(notes[0]), c.expected);
    ASSERT_TRUE(KeepNotedRecordings([](const String&) { return false; }));
  }

  // Noted before it was made (a compression's file): made since in the
  // folder noted is the program's; the note is given its identity once the
  // file is there.
  std::filesystem::remove_all(root_ + "/albums");
  std::filesystem::create_directories(album);
  ASSERT_TRUE(NoteRecordingFiles({file}));
  std::vector<RecordingNote> notes = ReadRecordingNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_FALSE(notes[0].identity.Known());
  EXPECT_NE(notes[0].folder.inode, 0u);
  EXPECT_EQ(MatchNotedFile(notes[0]), NotedFileMatch::Other) << "nothing there yet";
  apptest::WriteFile(file, "compressed");
  EXPECT_EQ(MatchNotedFile(notes[0]), NotedFileMatch::MadeSince);
  ASSERT_TRUE(NoteRecordingFiles({file}));
  notes = ReadRecordingNotes();
  ASSERT_EQ(notes.size(), 1u);
  FileIdentity id;
  ASSERT_TRUE(IdentityOf(file, id));
  EXPECT_EQ(notes[0].identity.inode, id.inode) << "not noted again once made";
  EXPECT_EQ(MatchNotedFile(notes[0]), NotedFileMatch::Same);
  // A file that was there before the note of one still to be made.
  RecordingNote early = notes[0];
  early.identity = {};
  early.notedAt = static_cast<int64_t>(std::time(nullptr)) + 3600;
  ASSERT_TRUE(ReplaceRecordingNotes({early}));
  EXPECT_EQ(MatchNotedFile(ReadRecordingNotes().at(0)), NotedFileMatch::Other);

  // A line of the new form that knows neither the file nor when it was
  // noted claims no file in its folder.
  RecordingNote timeless = notes[0];
  timeless.identity = {};
  timeless.notedAt = 0;
  ASSERT_TRUE(ReplaceRecordingNotes({timeless}));
  EXPECT_EQ(MatchNotedFile(ReadRecordingNotes().at(0)), NotedFileMatch::Other);

  // An earlier version's line.
  apptest::WriteFile(RecordingNotesFileName(), file + "\n");
  notes = ReadRecordingNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].nameOnly);
  EXPECT_EQ(MatchNotedFile(notes[0]), NotedFileMatch::NameOnly);
  // Written again as another recording is noted, or one is taken off, it
  // is still an earlier version's note: given zeros for an identity, it
  // would never again be the file noted.
  ASSERT_TRUE(NoteRecordingFiles({album + "File000002.avi", album + "File000003.avi"}));
  ASSERT_TRUE(KeepNotedRecordings([](const String& f) { return !f.ends_with("File000003.avi"); }));
  notes = ReadRecordingNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].file, file);
  EXPECT_TRUE(notes[0].nameOnly);
  EXPECT_EQ(MatchNotedFile(notes[0]), NotedFileMatch::NameOnly);
  EXPECT_FALSE(notes[1].nameOnly);

  // An inode freed as the noted file went is given at once to the next
  // file made in the folder: the note then holds the device and inode of
  // that file, and only the time the noted one was made tells them apart.
  const std::string next = notes[1].file;
  apptest::WriteFile(next, "noted");
  ASSERT_TRUE(NoteRecordingFiles({next}));
  RecordingNote reused = ReadRecordingNotes().at(1);
  ASSERT_TRUE(reused.identity.Known());
  // The kernel stamps a file's making with a clock that moves a tick at a
  // time (a few milliseconds), so a file made again at once can carry the
  // very time the noted one had: make it until the clock has moved on.
  FileIdentity since;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::filesystem::remove(next);
    apptest::WriteFile(next, "made since");
    ASSERT_TRUE(IdentityOf(next, since));
    if (since.madeNs == 0) GTEST_SKIP() << "the file system keeps no time of making";
  } while (since.madeNs == reused.identity.madeNs && std::chrono::steady_clock::now() < deadline);
  reused.identity.device = since.device;
  reused.identity.inode = since.inode;
  ASSERT_NE(reused.identity.madeNs, since.madeNs);
  ASSERT_TRUE(ReplaceRecordingNotes({reused}));
  EXPECT_EQ(MatchNotedFile(ReadRecordingNotes().at(0)), NotedFileMatch::Other);
  reused.identity.madeNs = since.madeNs;
  EXPECT_EQ(MatchNotedFile(reused), NotedFileMatch::Same) << "the file as noted";
}

// A ".uncompressed" mark says what it was written with; one of an earlier
// version (empty), or one that is no mark, waits for a megabyte and names
// no recording.
TEST(UncompressedMarkTest, ReadsWhatWasWrittenAndNothingElse) {
  const UncompressedMark written{1001, {2049, 1835271, 1709899200123456789}};
  const String text = UncompressedMarkText(written);
  EXPECT_EQ(text, "1001 2049 1835271 1709899200123456789\n");
  struct Case {
    const char* what;
    String text;
    int64_t neededMB;
    FileIdentity video;
  } cases[] = {
      {"as written", text, 1001, written.video},
      {"the largest numbers",
       "9223372036854775807 18446744073709551615 18446744073709551615 -9223372036854775808",
       INT64_MAX,
       {UINT64_MAX, UINT64_MAX, INT64_MIN}},
      {"an earlier version's", "", 1, {}},
      {"the room alone", "20\n", 20, {}},
      {"the room and a cut identity", "20 2049 18", 20, {}},
      {"no room", "0 2049 1835271 5", 1, {2049, 1835271, 5}},
      {"a negative room", "-7 1 2 3", 1, {1, 2, 3}},
      {"junk",
       "\x7f"
       "ELF\x02\x01",
       1,
       {}},
      {"past the first line's bound", String(200, ' ') + "5 1 2 3", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UncompressedMark m = ParseUncompressedMark(c.text);
    EXPECT_EQ(m.neededMB, c.neededMB);
    EXPECT_EQ(m.video.device, c.video.device);
    EXPECT_EQ(m.video.inode, c.video.inode);
    EXPECT_EQ(m.video.madeNs, c.video.madeNs);
  }
}

// Whatever stands under the note's name and is no note of the program's
// (far too large, a pipe no one writes, a link, a folder) is set aside
// unread and told, and reading it never waits: the start goes on with no
// recording to finish.
TEST_F(RecordingNotesTest, WhatIsNoNoteIsSetAsideUnreadAndTold) {
  const String name = RecordingNotesFileName();
  std::filesystem::create_directories(root_ + "/albums");
  apptest::WriteFile(root_ + "/albums/File000001.avi", "recorded");
  const std::string line = root_ + "/albums/File000001.avi\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* suffix;
    const char* told;
  } cases[] = {
      {"ten megabytes of notes",
       [&] {
         std::string big;
         while (big.size() < (10u << 20)) big += line;
         apptest::WriteFile(name, big);
       },
       ".too-large", "is 10 MB, far larger"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, ".not-a-file", "is not the program's note"},
      {"a link to a note",
       [&] {
         apptest::WriteFile(root_ + "/copied.txt", line);
         std::filesystem::create_symlink(root_ + "/copied.txt", name);
       },
       ".not-a-file", "is not the program's note"},
      {"a folder", [&] { std::filesystem::create_directories(name); }, ".not-a-file", "is not the program's note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::filesystem::file_type type = std::filesystem::symlink_status(name).type();
    // Run apart, so a read that waits fails the case instead of hanging it:
    // a pipe's reader is let go by a writer that comes and goes.
    auto read = std::async(std::launch::async, [] {
      String told;
      const size_t count = ReadRecordingNotes(&told).size();
      return std::make_pair(count, told);
    });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "the read waited";
    }
    const auto [count, told] = read.get();
    EXPECT_EQ(count, 0u);
    const String aside = name + c.suffix;
    EXPECT_EQ(std::filesystem::symlink_status(aside).type(), type) << "not set aside whole";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name))) << "left under the note's name";
    EXPECT_NE(told.find(c.told), String::npos) << told;
    EXPECT_NE(told.find(aside), String::npos) << told;
    // The next note is written afresh; what was set aside stays.
    ASSERT_TRUE(NoteRecordingFiles({"/a/File000002.avi"}));
    EXPECT_EQ(NotedRecordings(), std::vector<String>{"/a/File000002.avi"});
    ASSERT_TRUE(KeepNotedRecordings([](const String&) { return false; }));
    std::filesystem::remove_all(aside);
  }
  // The largest note read still names its files, each once.
  std::string most;
  while (most.size() + line.size() <= static_cast<size_t>(kMaxRecordingNotesBytes)) most += line;
  apptest::WriteFile(name, most);
  String told;
  EXPECT_EQ(ReadRecordingNotes(&told).size(), 1u);
  EXPECT_TRUE(told.empty()) << told;
}

TEST_F(RecordingNotesTest, TheNoteKeepsWhatIsStillToFinishAndGoesWhenNothingIs) {
  ASSERT_TRUE(NoteRecordingFiles({"/a/File0001.rec", "/a/File0001.avi", "/a/File0002.asf"}));
  ASSERT_TRUE(KeepNotedRecordings([](const String& f) { return f.ends_with(".rec"); }));
  EXPECT_EQ(NotedRecordings(), std::vector<String>{"/a/File0001.rec"});
  ASSERT_TRUE(KeepNotedRecordings([](const String&) { return false; }));
  EXPECT_TRUE(NotedRecordings().empty());
  EXPECT_FALSE(std::filesystem::exists(RecordingNotesFileName()));
  EXPECT_FALSE(std::filesystem::exists(RecordingNotesFileName() + ".new"));
}

// A note that cannot be written says why and leaves the one before.
TEST_F(RecordingNotesTest, ANoteThatCannotBeWrittenSaysWhy) {
  ASSERT_TRUE(NoteRecordingFiles({"/a/File0001.avi"}));
  std::filesystem::create_directories(RecordingNotesFileName() + ".new");
  String why;
  EXPECT_FALSE(NoteRecordingFiles({"/a/File0002.avi"}, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(NotedRecordings(), std::vector<String>{"/a/File0001.avi"});
  std::filesystem::remove(RecordingNotesFileName() + ".new");
}

// The note is written into a file made new as the program's own: a link
// or a second name of a file elsewhere left under the name it is made
// under takes none of it, and the file elsewhere keeps its bytes.
TEST_F(RecordingNotesTest, TheNoteIsWrittenIntoAFileOfItsOwn) {
  const std::string elsewhere = root_ + "/elsewhere.txt", made = RecordingNotesFileName() + ".new";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a second name");
    apptest::WriteFile(elsewhere, "someone else's");
    if (link)
      std::filesystem::create_symlink(elsewhere, made);
    else
      std::filesystem::create_hard_link(elsewhere, made);
    ASSERT_TRUE(NoteRecordingFiles({"/a/File0001.avi"}));
    EXPECT_EQ(apptest::ReadFile(elsewhere), "someone else's");
    EXPECT_EQ(NotedRecordings(), std::vector<String>{"/a/File0001.avi"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made)));
    ASSERT_TRUE(KeepNotedRecordings([](const String&) { return false; }));
  }
}

}  // namespace
