// The note of the recordings under way: what is noted reads back as
// written, whatever bytes a path holds; a line a crash cut is no note; the
// note is taken off as its recordings end.
#include <gtest/gtest.h>

#include <filesystem>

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
  // absolute paths.
  apptest::WriteFile(RecordingNotesFileName(), "/a/File0001.avi\nrelative.avi\n\n/a/File0002.av");
  EXPECT_EQ(NotedRecordings(), std::vector<String>{"/a/File0001.avi"});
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

}  // namespace
