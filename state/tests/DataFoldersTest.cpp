/*
 * Checks how the data folder paths are formed, created and changed, how the alarm queues are
 * rebuilt from disk, and how free space and albums are reported. The plain path tests need no
 * fixture; the rest work on real folders in the temporary tree of AppTest. Paths under test are
 * built by appending names, so folder values end in a slash throughout. Process-wide state that a
 * test changes itself, such as the disk space query or the working folder, has to be put back by
 * that test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Files.h"
#include "state/DataFolders.h"
#include "state/tests/AppTestUtil.h"

using namespace state;
using apptest::AppTest;

namespace {

TEST(DataFolderPaths, IncludeBackslashAndDriveNumber) {
  // In spite of its name the function adds a forward slash, and only where none ends the path. An
  // empty path stays empty, as it would otherwise turn into the file system's root.
  EXPECT_EQ(IncludeBackslash(""), "");
  EXPECT_EQ(IncludeBackslash("/a/b"), "/a/b/");
  EXPECT_EQ(IncludeBackslash("/a/b/"), "/a/b/");

  struct Case {
    const char* path;
    const char* storage;
    int32_t drive;
  } cases[] = {
      {"a:\\x", "", 1},    {"B:\\", "", 2},         {"d:", "", 4},   {"Z:\\y", "", 26},
      {"c:\\", "", 3},     {"\\\\server\\", "", 3}, {"7abc", "", 3}, {"", "", 3},
      {"", "e:\\data", 5}, {"/home/u", "", 3},  // "/" is no drive letter
  };
  // A drive letter in either case gives its place in the alphabet, so "B:\" is 2 and "Z:\y" is 26.
  // An empty path falls back on the storage path, where "e:\data" gives 5. With no letter to be
  // found the answer is 3, the same as for "c:\".
  for (const auto& c : cases) EXPECT_EQ(GetDriveNumber(c.path, c.storage), c.drive) << c.path << " / " << c.storage;
}

// Unpadded stamps do not sort as text in order of time: "2009-3-10" comes before "2009-3-7". Code
// that needs the order has to take it from elsewhere.
TEST(DataFolderPaths, DateStampsHaveNoLeadingZeros) {
  TDateTime t = rtl::EncodeDate(2009, 3, 7) + rtl::EncodeTime(8, 5, 4, 9);
  EXPECT_EQ(DateStampOf(t, false), "2009-3-7");
  EXPECT_EQ(DateStampOf(t, true), "2009-3-7-8-5-4-9");
  // The last millisecond of a second would expose a conversion that rounds up, since 58.999 would
  // then read as 59.
  TDateTime u = rtl::EncodeDate(2026, 12, 31) + rtl::EncodeTime(23, 59, 58, 999);
  EXPECT_EQ(DateStampOf(u, true), "2026-12-31-23-59-58-999");
}

class DataRootTest : public AppTest {};

// An existing videos folder wins. Failing that, an existing documents folder is used with "My
// Video" in between, and failing both the program's own folder. Being declared is not enough, the
// folder has to exist.
TEST_F(DataRootTest, DiscoveryFollowsTheUserFolders) {
  struct Case {
    const char* name;
    const char* videos;
    const char* documents;
    bool createVideos, createDocuments;
    std::string expected;  // relative to HOME, or "EXE"
  } cases[] = {
      {"videos folder exists", "Videos", "Documents", true, true, "Videos/VorixVideoCapture/"},
      {"videos declared but missing", "Videos", "Documents", false, true, "Documents/My Video/VorixVideoCapture/"},
      {"only documents declared", "", "Docs", false, true, "Docs/My Video/VorixVideoCapture/"},
      {"both declared, neither exists", "Videos", "Documents", false, false, "EXE"},
      {"nothing declared", "", "", false, false, "EXE"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty home, otherwise the Videos folder made by the first case
    // would still be found by the second, which needs it missing.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    DeclareUserFolders(c.videos, c.documents, c.createVideos, c.createDocuments);
    String expected = c.expected == "EXE" ? exe_ : home_ + "/" + c.expected;
    EXPECT_EQ(FindDataRoot(exe_), expected) << c.name;
  }
  // Nothing is created while looking.
  EXPECT_FALSE(IsDir(home_ + "/Videos/VorixVideoCapture"));
}

TEST_F(DataRootTest, FolderTreeAndDailyAlarmFoldersAreCreated) {
  TGlobalVars g;
  g.StoragePath = root_ + "/data/VorixVideoCapture/";
  FormRootFolders(g);
  FormAlarmRoots(g);
  FormTodayAlarmFolders(g, "2009-3-7");
  // Points the current album at a folder that does not exist, to show below that creating the tree
  // leaves it alone.
  g.DV_Path = g.DVRootPath + "MyAlbum/";
  EXPECT_EQ(g.ODDefaultPath, g.StoragePath + "OtherDevices/Default/");
  EXPECT_EQ(g.TodayAlarmVideoPath, g.StoragePath + "AlarmVideos/2009-3-7/");

  CreateDataFolders(g);
  for (const char* sub :
       {"DV/Default", "TV/Default", "OtherDevices/Default", "AlarmImags/2009-3-7", "AlarmVideos/2009-3-7"})
    EXPECT_TRUE(IsDir(g.StoragePath + sub)) << sub;
  EXPECT_FALSE(IsDir(g.DV_Path)) << "the current album is not created";

  // A second day adds its own folder beside the first.
  FormTodayAlarmFolders(g, "2009-3-8");
  // Runs over a tree that already exists, which must neither fail nor remove the first day's
  // folders.
  CreateDataFolders(g);
  EXPECT_TRUE(IsDir(g.StoragePath + "AlarmImags/2009-3-7"));
  EXPECT_TRUE(IsDir(g.StoragePath + "AlarmImags/2009-3-8"));
}

// What rtl::TStringList holds, as plain lines.
std::vector<std::string> FolderEntries(const rtl::TStringList* list) {
  // A null list gives no lines, just like an empty one, so a test that cares about the difference
  // must look at the pointer.
  std::vector<std::string> lines;
  for (int32_t i = 0; list && i < list->Count(); ++i) lines.push_back(list->Get(i));
  return lines;
}

// Sets the modification time outright, since files written moments apart could carry times too
// close to tell their order.
void SetAge(const std::string& path, int secondsAgo) {
  std::filesystem::last_write_time(path,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST_F(DataRootTest, QueuesAreRebuiltFromTheQueueFoldersAtStartUp) {
  const std::string mail = exe_ + "SendMailtempFile/", upload = exe_ + "UploadTempFile/";
  // Names and ages disagree on the order: the age decides.
  apptest::WriteFile(mail + "2026-12-11-10-0-9-1.jpg", "newest");
  apptest::WriteFile(mail + "2026-12-11-10-0-10-1.jpg", "oldest");
  // The queue must hold neither the folder nor the picture in it, so the scan stays on the top
  // level.
  apptest::WriteFile(mail + "sub/b.jpg", "a folder inside is no picture");
  apptest::WriteFile(upload + "c.jpg", "z");
  apptest::WriteFile(exe_ + "Log/AlarmLogFile.txt", "keep");
  // Ages are set after both files are written, because writing would move the time to now again.
  // Twenty seconds ago comes before ten, so the "10-1" picture leads the queue although its stamp
  // reads later than "9-1".
  SetAge(mail + "2026-12-11-10-0-9-1.jpg", 10);
  SetAge(mail + "2026-12-11-10-0-10-1.jpg", 20);

  TGlobalVars g;  // a record whose queues were never made
  RestoreAlarmQueues(g, exe_);
  EXPECT_EQ(FolderEntries(g.MailQueue.get()),
            (std::vector<std::string>{mail + "2026-12-11-10-0-10-1.jpg", mail + "2026-12-11-10-0-9-1.jpg"}));
  EXPECT_EQ(FolderEntries(g.UploadQueue.get()), std::vector<std::string>{upload + "c.jpg"});
  // Nothing is deleted: every picture waits for its run.
  EXPECT_EQ(apptest::ReadFile(mail + "2026-12-11-10-0-9-1.jpg"), "newest");
  EXPECT_EQ(apptest::ReadFile(upload + "c.jpg"), "z");
  EXPECT_EQ(apptest::ReadFile(exe_ + "Log/AlarmLogFile.txt"), "keep");

  // FolderEntries already queued stay once and first; a second rebuild adds
  // nothing; a picture gone from the folder is not brought back.
  std::filesystem::remove(upload + "c.jpg");
  apptest::WriteFile(upload + "d.jpg", "d");
  // The rebuild only adds. The entry for c.jpg stays although its file is gone, d.jpg goes in
  // behind it, and the two mails are not queued twice.
  RestoreAlarmQueues(g, exe_);
  EXPECT_EQ(FolderEntries(g.MailQueue.get()).size(), 2u);
  EXPECT_EQ(FolderEntries(g.UploadQueue.get()), (std::vector<std::string>{upload + "c.jpg", upload + "d.jpg"}));

  // Without the folders the queues are empty lists.
  TGlobalVars fresh;
  RestoreAlarmQueues(fresh, exe_ + "elsewhere/");
  // Checks the pointers themselves, which FolderEntries would hide, and stops the test before they
  // are used below.
  ASSERT_TRUE(fresh.MailQueue && fresh.UploadQueue);
  EXPECT_EQ(fresh.MailQueue->Count(), 0);
  EXPECT_EQ(fresh.UploadQueue->Count(), 0);

  TGlobalVars logs;
  logs.LogPath = exe_ + "Log2/";
  CreateLogFolder(logs);
  EXPECT_TRUE(IsDir(exe_ + "Log2"));
}

TEST_F(DataRootTest, FreeSpaceInWholeMegabytes) {
  // A megabyte is 1048576 bytes and the rest is dropped: 5 * 1048576 + 1048575 bytes give 5, and
  // 1048575 bytes give 0. A failed query also counts as 0.
  struct Case {
    bool ok;
    int64_t freeBytes;
    int64_t mb;
  } cases[] = {{true, 5 * 1048576LL + 1048575, 5}, {true, 1048575, 0}, {true, 0, 0}, {false, 0, 0}};
  for (const auto& c : cases) {
    String asked;
    rtl::SetDiskSpaceQuery([&](const String& path, int64_t& freeBytes, int64_t& totalBytes) {
      asked = path;
      freeBytes = c.freeBytes;
      totalBytes = c.freeBytes;
      return c.ok;
    });
    EXPECT_EQ(FreeSpaceMB(exe_), c.mb) << c.freeBytes;
    EXPECT_EQ(asked, exe_);
  }
  // The last query installed refers to locals of the finished loop, so it must go before anything
  // asks for disk space again.
  rtl::SetDiskSpaceQuery(nullptr);
  EXPECT_GT(FreeSpaceMB(exe_), 0) << "the real file system holding the program's folder";
}

TEST_F(DataRootTest, ChangingTheRootRebuildsEveryFolderAndResetsTheAlbums) {
  TGlobalVars g;
  g.StoragePath = root_ + "/old/VorixVideoCapture/";
  FormRootFolders(g);
  // A picture folder outside the old root, to show that a change of root replaces it as well.
  g.AlarmPictureSavePath = root_ + "/own/alarm pictures/";
  g.DV_Path = g.DVRootPath + "Trip/";
  g.OD_PathIndex = 3;

  const String base = root_ + "/new/";
  // The base does not exist yet and is made on the way. The root becomes the base with
  // "VorixVideoCapture/" appended.
  ASSERT_TRUE(ChangeStorageRootFolders(g, base, "2026-12-10"));
  const String r = base + "VorixVideoCapture/";
  EXPECT_EQ(g.StoragePath, r);
  EXPECT_EQ(g.DVDefaultPath, r + "DV/Default/");
  EXPECT_EQ(g.AlarmPictureSavePath, r + "AlarmImags/");
  EXPECT_EQ(g.TodayAlarmPicturePath, r + "AlarmImags/2026-12-10/");
  EXPECT_EQ(g.DV_Path, g.DVDefaultPath);
  EXPECT_EQ(g.OD_Path, g.ODDefaultPath);
  EXPECT_EQ(g.OD_PathIndex, 0);
  EXPECT_TRUE(IsDir(r + "TV/Default"));
  EXPECT_TRUE(IsDir(r + "AlarmVideos/2026-12-10"));
  EXPECT_GT(g.FreeSpaceMB, 0);

  // The current root again as base changes nothing.
  g.DV_PathIndex = 2;
  // The base already ends in the program's folder name and is not nested a second time. The new
  // date is ignored too, so today's folder stays that of the tenth.
  EXPECT_FALSE(ChangeStorageRootFolders(g, g.StoragePath, "2026-12-11"));
  EXPECT_EQ(g.DV_PathIndex, 2);
  EXPECT_EQ(g.TodayAlarmPicturePath, r + "AlarmImags/2026-12-10/");
}

// The folder picker names a network server or share not mounted here by
// its network name, and a virtual place by its name alone: as the data
// root either became folders of that name below the working folder.
TEST_F(DataRootTest, ANameThatIsNoFolderOfTheFileSystemLeavesTheRootAlone) {
  TGlobalVars g;
  g.StoragePath = root_ + "/old/VorixVideoCapture/";
  FormRootFolders(g);
  FormAlarmRoots(g);
  const String storage = g.StoragePath, od = g.ODDefaultPath, pictures = g.AlarmPictureSavePath;
  const std::filesystem::path working = std::filesystem::current_path();
  const String here = root_ + "/working";
  std::filesystem::create_directories(here);
  // The names below have no leading slash, and a backslash is an ordinary character here, so
  // folders made from them would land in the working folder. An empty one makes such strays
  // visible.
  std::filesystem::current_path(here);
  for (const char* base : {"\\\\127.0.0.1:445\\public\\Videos/", "\\\\server/", "Network/", "media/"}) {
    SCOPED_TRACE(base);
    EXPECT_FALSE(IsFileSystemFolder(base));
    EXPECT_FALSE(ChangeStorageRootFolders(g, base, "2026-12-10"));
    EXPECT_EQ(g.StoragePath, storage);
    EXPECT_EQ(g.ODDefaultPath, od);
    EXPECT_EQ(g.AlarmPictureSavePath, pictures);
  }
  // The working folder belongs to the whole process, so later tests would inherit the change.
  std::filesystem::current_path(working);
  EXPECT_TRUE(std::filesystem::is_empty(here)) << "nothing made below the working folder";
  // The name is judged, not the presence of the folder: this one has not been created.
  EXPECT_TRUE(IsFileSystemFolder(root_ + "/new"));
}

TEST_F(DataRootTest, AlbumListIsSortedByNameWithoutDefault) {
  const String dv = root_ + "/DV/";
  // Made in an order unlike the sorted one, so a listing in creation or
  // hash order would show up.
  for (const char* name : {"zoo", "Default", "beach", "Zebra", "2020", "mid"})
    std::filesystem::create_directories(dv + name);
  apptest::WriteFile(dv + "afile.avi", "not an album");
  std::vector<String> expected = {"2020", "Zebra", "beach", "mid", "zoo"};
  // Sorted by character code: digits, then capitals, then small letters. Ignoring case would put
  // "beach" before "Zebra". The plain file and "Default" are left out.
  EXPECT_EQ(ListAlbumFolders(dv), expected);
  // A missing folder is an empty list, not an error.
  EXPECT_EQ(ListAlbumFolders(root_ + "/missing/"), std::vector<String>{});
}

}  // namespace
