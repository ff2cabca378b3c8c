// What the skin engine sets up when the program starts: the command
// message, the glyph sets from its resources, the program's icons from the
// desktop's icon themes, and the shell folder objects with their item
// lists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Streams.h"
#include "platform/shell/FileInfo.h"
#include "skins/kGlyphSets.h"
#include "skins/kShellFolder.h"
#include "skins/kSkinStartup.h"
#include "skins/kStyleSimply.h"
#include "skins/kUtils.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace {

// Runs the start-up with the icon themes of `dataDirs` and undoes both.
class StartedSkinLibrary {
public:
  explicit StartedSkinLibrary(const std::string& dataDirs) {
    shell::SetShellDataDirs(dataDirs);
    SkinLibraryStartup();
  }
  ~StartedSkinLibrary() {
    SkinLibraryShutdown();
    shell::SetShellDataDirs("");
  }
};

TEST(SkinStartupTest, MessageNumberAndGlyphSets) {
  forms::testutil::ScratchDir empty;
  {
    StartedSkinLibrary started(empty / "");
    EXPECT_EQ(SM_SKINCMD, 0xA100u);
    struct Glyph {
      TskButtonGlyph glyph;
      int width;
    } glyphs[] = {{bgFile, 60}, {bgFolder, 60}, {bgDate, 48}, {bgEllipsis, 54}, {bgCalculator, 57}};
    for (const Glyph& g : glyphs) {
      forms::TBitmap* b = ButtonGlyph(g.glyph);
      ASSERT_NE(b, nullptr) << g.glyph;
      EXPECT_EQ(b->Width(), g.width) << g.glyph;
      EXPECT_EQ(b->Height(), 34) << g.glyph;
      // Each frame's mask below it, black on white: the shape covers every
      // pixel of the frame that is not white, and the frame is white
      // around it.
      int shape = 0;
      for (int x = 0; x < g.width; ++x)
        for (int y = 0; y < 17; ++y) {
          const TColor mask = b->Canvas()->Pixels(x, y + 17);
          ASSERT_TRUE(mask == 0u || mask == 0x00FFFFFFu) << g.glyph;
          if (mask == 0u)
            ++shape;
          else
            ASSERT_EQ(b->Canvas()->Pixels(x, y), 0x00FFFFFFu) << g.glyph << " at " << x << "," << y;
        }
      EXPECT_GT(shape, g.width * 17 / 6) << g.glyph;
    }
    for (TskFontTypeMark mark : {ftPostScript, ftTrueType, ftRaster, ftUnknown}) {
      forms::TBitmap* b = FontTypeMark(mark);
      ASSERT_NE(b, nullptr) << mark;
      EXPECT_EQ(b->Width(), 16) << mark;
      EXPECT_EQ(b->Height(), 16) << mark;
    }
    EXPECT_EQ(SkinUnitObject, nullptr);

    // A second start and its end change nothing; the last end frees.
    forms::TBitmap* before = ButtonGlyph(bgFile);
    SkinLibraryStartup();
    EXPECT_EQ(ButtonGlyph(bgFile), before);
    SkinLibraryShutdown();
    EXPECT_EQ(ButtonGlyph(bgFile), before);
  }
  EXPECT_EQ(ButtonGlyph(bgFile), nullptr);
  EXPECT_EQ(FontTypeMark(ftUnknown), nullptr);
}

// A folder of XDG data holding an icon theme with the program icon at the
// small and large sizes, drawn by ImageMagick.
std::string MakeIconTheme(const forms::testutil::ScratchDir& dir) {
  const std::string data = dir / "data";
  for (int size : {16, 32}) {
    const std::string folder =
        data + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/mimetypes";
    std::filesystem::create_directories(folder);
    const std::string colour = size == 16 ? "#ff0000" : "#0000ff";
    EXPECT_TRUE(Shell("convert -size " + std::to_string(size) + "x" + std::to_string(size) + " xc:none -fill '" +
                      colour + "' -draw 'rectangle 2,2," + std::to_string(size - 3) + "," + std::to_string(size - 3) +
                      "' PNG32:" + folder + "/application-x-executable.png"));
  }
  return data;
}

TEST(SkinStartupTest, ProgramIconsComeFromTheIconThemes) {
  forms::testutil::ScratchDir dir;
  const std::string data = MakeIconTheme(dir);
  {
    StartedSkinLibrary started(data);
    ASSERT_NE(AppSmallIcon, nullptr);
    ASSERT_NE(AppLargeIcon, nullptr);
    EXPECT_EQ(AppSmallIcon->Width(), 16);
    EXPECT_EQ(AppLargeIcon->Width(), 32);
    // The pictures as drawn: opaque inside, clear at the edge.
    const auto pixel = [](forms::TIcon* icon, int x, int y) {
      return static_cast<const uint32_t*>(icon->Image()->ScanLine(y))[x];
    };
    EXPECT_EQ(pixel(AppSmallIcon.get(), 8, 8), 0xFFFF0000u);
    EXPECT_EQ(pixel(AppLargeIcon.get(), 16, 16), 0xFF0000FFu);
    EXPECT_EQ(pixel(AppSmallIcon.get(), 0, 0) >> 24, 0u);
  }
  EXPECT_EQ(AppSmallIcon, nullptr) << "freed at the end";
  {
    // Without a theme that has the picture, no icon.
    StartedSkinLibrary started(dir / "nothing");
    EXPECT_EQ(AppSmallIcon, nullptr);
    EXPECT_EQ(AppLargeIcon, nullptr);
  }
}

TEST(SkinStartupTest, FileIconsByTypeAndMissingFiles) {
  forms::testutil::ScratchDir dir;
  const std::string data = MakeIconTheme(dir);
  std::filesystem::create_directories(data + "/mime");
  std::ofstream(data + "/mime/globs2")
      << "# weight:type:glob\n50:text/plain:*.txt\n50:application/x-shellscript:*.sh\n";
  std::ofstream(dir / "notes.TXT") << "text\n";
  shell::SetShellDataDirs(data);
  EXPECT_EQ(shell::FileMimeType(dir / "notes.TXT"), "text/plain") << "globs ignore case";
  EXPECT_EQ(shell::FileMimeType(dir / ""), "inode/directory");
  EXPECT_EQ(shell::FileMimeType(dir / "missing"), "");
  EXPECT_EQ(GetFileIcon(dir / "missing", shell::SHGFI_SMALLICON), nullptr);
  EXPECT_EQ(GetFileIcon(dir / "notes.TXT", shell::SHGFI_SMALLICON), nullptr) << "the theme has no text picture";
  shell::SetShellDataDirs("");
}

TEST(SkinStartupTest, ItemListRoutines) {
  // Two items ("ab" and "c") with their byte counts, then the terminator.
  const uint8_t two[] = {4, 0, 'a', 'b', 3, 0, 'c', 0, 0};
  const uint8_t terminator[] = {0, 0};
  const auto* list = reinterpret_cast<const ITEMIDLIST*>(two);
  EXPECT_EQ(IdListSize(nullptr), 0);
  EXPECT_EQ(IdListSize(reinterpret_cast<const ITEMIDLIST*>(terminator)), 2);
  EXPECT_EQ(IdListSize(list), 9);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(NextIdItem(list)), two + 4);

  ITEMIDLIST* copy = JoinIdLists(nullptr, list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, two, sizeof two), 0) << "no first list: a copy of the second";
  ITEMIDLIST* joined = JoinIdLists(list, list);
  ASSERT_EQ(IdListSize(joined), 16);
  const uint8_t expected[] = {4, 0, 'a', 'b', 3, 0, 'c', 4, 0, 'a', 'b', 3, 0, 'c', 0, 0};
  EXPECT_EQ(std::memcmp(joined, expected, sizeof expected), 0);
  FreeIdList(joined);
  FreeIdList(copy);
  EXPECT_EQ(AllocIdList(0), nullptr);
}

TEST(SkinStartupTest, ShellFoldersCountTheirLevelsBelowTheDesktop) {
  forms::testutil::ScratchDir empty;
  StartedSkinLibrary started(empty / "");
  TskShellFolder* desktop = DesktopShellFolder();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->Parent(), nullptr);
  EXPECT_EQ(IdListSize(desktop->FullIdList()), 2);

  uint32_t error = 0;
  ITEMIDLIST* tmp = shell::ParsePath("/tmp", error);
  ASSERT_NE(tmp, nullptr);
  TskShellFolder child(nullptr, DesktopFolderIntf(), tmp);
  EXPECT_EQ(child.Parent(), desktop) << "a folder made without a parent hangs below the desktop";
  EXPECT_EQ(child.Level(), 0);
  EXPECT_EQ(shell::PathOfIDList(child.FullIdList()), "/tmp");
  TskShellFolder grandChild(&child, DesktopFolderIntf(), reinterpret_cast<const ITEMIDLIST*>("\0\0"));
  EXPECT_EQ(grandChild.Level(), 1);
  EXPECT_EQ(grandChild.Names()->Count(), 0);
  shell::ShellFree(tmp);
}

}  // namespace
