// Folder objects over the real file system, and the desktop's type and
// icon lookups for files, against a MIME database and an icon theme made
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/forms/tests/GraphicsTestUtil.h"
#include "platform/shell/FileInfo.h"
#include "platform/shell/ShellFolder.h"
#include "platform/win/GdiObject.h"
#include "platform/win/Icons.h"

namespace {

using ShellScratch = forms::testutil::ScratchDir;

TEST(ShellFolderTest, DesktopBindsToFoldersAndListsTheirChildren) {
  ShellScratch dir;
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "file.txt") << "x";
  std::shared_ptr<shell::IShellFolder> desktop;
  ASSERT_EQ(shell::SHGetDesktopFolder(desktop), win::S_OK);
  EXPECT_EQ(shell::IDListBytes(desktop->AbsoluteIDList()), 2u);

  uint32_t error = 0;
  shell::ITEMIDLIST* list = shell::ParsePath(dir / "", error);
  ASSERT_NE(list, nullptr);
  std::shared_ptr<shell::IShellFolder> folder;
  ASSERT_EQ(desktop->BindToObject(list, folder), win::S_OK);
  std::vector<shell::ITEMIDLIST*> children;
  ASSERT_EQ(folder->EnumObjects(shell::SHCONTF_FOLDERS | shell::SHCONTF_NONFOLDERS, children), win::S_OK);
  std::vector<std::string> names;
  for (shell::ITEMIDLIST* child : children) {
    names.push_back(folder->GetDisplayNameOf(child));
    shell::ShellFree(child);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "file.txt"}));
  shell::ShellFree(list);

  list = shell::ParsePath(dir / "file.txt", error);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(desktop->BindToObject(list, folder), shell::E_INVALIDARG) << "a file is no folder";
  EXPECT_EQ(folder, nullptr);
  shell::ShellFree(list);

  shell::ITEMIDLIST* location = nullptr;
  EXPECT_EQ(shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DESKTOP, &location), win::S_OK);
  EXPECT_EQ(shell::IDListBytes(location), 2u);
  shell::ShellFree(location);
  EXPECT_EQ(shell::SHGetSpecialFolderLocation(nullptr, 5, &location), shell::E_INVALIDARG);
  EXPECT_EQ(location, nullptr);
}

TEST(ShellFolderTest, FileTypesAndTheirThemedIcons) {
  ShellScratch dir;
  const std::string data = dir / "data";
  std::filesystem::create_directories(data + "/mime");
  std::ofstream(data + "/mime/globs2") << "# weight:type:glob\n"
                                          "50:text/plain:*.txt\n"
                                          "60:text/x-readme:README*\n"
                                          "50:text/x-c:*.C:cs\n"
                                          "malformed line\n";
  const std::string icons = data + "/icons/hicolor/16x16/mimetypes";
  std::filesystem::create_directories(icons);
  ASSERT_EQ(std::system(("convert -size 16x16 xc:'#00ff00' PNG32:" + icons + "/text-x-generic.png").c_str()), 0);
  for (const char* name : {"a.TXT", "README.txt", "b.C", "b.c", "blob"}) std::ofstream(dir / name) << "x";
  std::filesystem::permissions(dir / "blob", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  shell::SetShellDataDirs(data);
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.TXT", "text/plain"},
      {"README.txt", "text/x-readme"},  // the heavier glob wins
      {"b.C", "text/x-c"},
      {"b.c", "application/octet-stream"},  // that glob minds case
      {"blob", "application/x-executable"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::FileMimeType(dir / c.name), c.type) << c.name;

  shell::SHFILEINFOA info;
  ASSERT_NE(shell::SHGetFileInfoA((dir / "a.TXT").c_str(), 0, &info, sizeof info,
                                  shell::SHGFI_ICON | shell::SHGFI_SMALLICON | shell::SHGFI_TYPENAME),
            0u);
  EXPECT_STREQ(info.szTypeName, "text/plain");
  ASSERT_NE(info.hIcon, nullptr) << "any text takes the generic text picture";
  win::ICONINFO parts;
  ASSERT_TRUE(win::GetIconInfo(info.hIcon, &parts));
  win::DeleteObject(parts.hbmColor);
  win::DeleteObject(parts.hbmMask);
  win::DestroyIcon(info.hIcon);

  shell::SHFILEINFOA large;
  shell::SHGetFileInfoA((dir / "a.TXT").c_str(), 0, &large, sizeof large, shell::SHGFI_ICON | shell::SHGFI_LARGEICON);
  EXPECT_EQ(large.hIcon, nullptr) << "the theme has no large picture";
  EXPECT_EQ(shell::SHGetFileInfoA((dir / "missing").c_str(), 0, &large, sizeof large, shell::SHGFI_ICON), 0u);
  shell::SetShellDataDirs("");
}

}  // namespace
