#pragma once
// Shell item lists for the skin library's shell-browsing controls: the
// list routines (each item starts with its 16-bit byte count, a 16-bit
// zero ends the list; a list's size counts that zero), a folder object
// that pairs a shell folder with its relative and full lists and its
// parent, and the desktop folder object made when the unit starts.
#include <cstdint>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/shell/ShellFolder.h"

namespace skins {

using shell::ITEMIDLIST;

// A shell call that failed, with its result code.
class EOleError : public rtl::Exception {
public:
  EOleError(const rtl::String& message, win::HRESULT code) : rtl::Exception(message), code_(code) {}
  win::HRESULT ErrorCode() const { return code_; }

private:
  win::HRESULT code_;
};

// `size` zero bytes from the shell's allocator; null for size 0. Raises
// EOleError when the allocator has no room.
ITEMIDLIST* AllocIdList(int32_t size);
// The item after the first one (the list plus its byte count).
ITEMIDLIST* NextIdItem(const ITEMIDLIST* list);
// 0 for null; else 2 plus the byte counts of all items.
int32_t IdListSize(const ITEMIDLIST* list);
ITEMIDLIST* CloneIdList(const ITEMIDLIST* list);
// The first list without its terminator, then all of the second.
ITEMIDLIST* JoinIdLists(const ITEMIDLIST* first, const ITEMIDLIST* second);
void FreeIdList(ITEMIDLIST* list);
// Raise EOleError when the shell fails.
std::shared_ptr<shell::IShellFolder> DesktopFolderIntf();
ITEMIDLIST* DesktopIdList();

class TskShellFolder {
public:
  TskShellFolder(TskShellFolder* parent, std::shared_ptr<shell::IShellFolder> folder, const ITEMIDLIST* relative);
  virtual ~TskShellFolder();
  TskShellFolder(const TskShellFolder&) = delete;
  TskShellFolder& operator=(const TskShellFolder&) = delete;

  const ITEMIDLIST* RelativeIdList() const { return relative_; }
  const ITEMIDLIST* FullIdList() const { return full_; }
  TskShellFolder* Parent() const { return parent_; }
  shell::IShellFolder* Folder() const { return folder_.get(); }
  int32_t Level() const { return level_; }
  rtl::TStringList* Names() const { return names_.get(); }

private:
  ITEMIDLIST* relative_ = nullptr;
  ITEMIDLIST* full_ = nullptr;
  TskShellFolder* parent_ = nullptr;
  std::shared_ptr<shell::IShellFolder> folder_;
  int32_t level_ = 0;
  std::unique_ptr<rtl::TStringList> names_;
};

// The desktop folder object of the unit; null before the unit starts, and
// when the shell had no desktop list then.
TskShellFolder* DesktopShellFolder();
// The unit's start and end; only the first start and the last end act.
void ShellFolderUnitStartup();
void ShellFolderUnitShutdown();

}  // namespace skins
