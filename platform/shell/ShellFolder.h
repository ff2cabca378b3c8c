#pragma once
// Folder objects of the shell's namespace (ShellNamespace.h): a folder is
// bound to its absolute item list and lists, names and opens its children.
// The desktop is the folder of the empty list.
#include <memory>
#include <vector>

#include "platform/shell/ShellNamespace.h"
#include "platform/win/ComInit.h"
#include "platform/win/Types.h"

namespace shell {

inline constexpr win::HRESULT E_FAIL = static_cast<win::HRESULT>(0x80004005u);
inline constexpr win::HRESULT E_INVALIDARG = static_cast<win::HRESULT>(0x80070057u);
inline constexpr win::HRESULT E_OUTOFMEMORY = static_cast<win::HRESULT>(0x8007000Eu);

inline constexpr int CSIDL_DESKTOP = 0x0000;

class IShellFolder {
public:
  // Takes a copy of the absolute list.
  explicit IShellFolder(const ITEMIDLIST* absolute);
  ~IShellFolder();
  IShellFolder(const IShellFolder&) = delete;
  IShellFolder& operator=(const IShellFolder&) = delete;

  const ITEMIDLIST* AbsoluteIDList() const { return absolute_; }
  // The children as one-item relative lists, which the caller frees with
  // ShellFree; E_FAIL when this folder is no folder (any more).
  win::HRESULT EnumObjects(uint32_t flags, std::vector<ITEMIDLIST*>& children) const;
  // The folder a relative list below this one names.
  win::HRESULT BindToObject(const ITEMIDLIST* relative, std::shared_ptr<IShellFolder>& folder) const;
  // The display name of a child's last item.
  std::string GetDisplayNameOf(const ITEMIDLIST* relative) const;

private:
  ITEMIDLIST* absolute_ = nullptr;
};

win::HRESULT SHGetDesktopFolder(std::shared_ptr<IShellFolder>& folder);
// The list of a special folder, which the caller frees with ShellFree.
// Only the desktop is known; other numbers answer E_INVALIDARG.
win::HRESULT SHGetSpecialFolderLocation(win::HWND owner, int csidl, ITEMIDLIST** list);

// The concatenation of two lists, allocated with ShellAlloc (null lists
// count as empty); null when out of memory.
ITEMIDLIST* ConcatIDLists(const ITEMIDLIST* first, const ITEMIDLIST* second);

}  // namespace shell
