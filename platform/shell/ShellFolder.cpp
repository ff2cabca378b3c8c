/*
 * Wraps an absolute item list as a folder object whose children, names and attributes are worked
 * out from that list on each call by the functions of ShellNamespace.h. Each folder owns a copy of
 * its list, and binding to a child joins the two lists into a new folder.
 */
#include "platform/shell/ShellFolder.h"

#include <cstring>

namespace shell {

ITEMIDLIST* ConcatIDLists(const ITEMIDLIST* first, const ITEMIDLIST* second) {
  // The first list loses its two-byte end mark and the second keeps its own: 9 and 7 bytes join to
  // 14. Without a second list, ShellAlloc's zeroed bytes are the end mark.
  const size_t a = first ? IDListBytes(first) - 2 : 0;
  const size_t b = second ? IDListBytes(second) : 2;
  auto* out = static_cast<uint8_t*>(ShellAlloc(a + b));
  if (!out) return nullptr;
  if (a) std::memcpy(out, first, a);
  if (second) std::memcpy(out + a, second, b);
  return reinterpret_cast<ITEMIDLIST*>(out);
}

IShellFolder::IShellFolder(const ITEMIDLIST* absolute) : absolute_(ConcatIDLists(absolute, nullptr)) {}

IShellFolder::~IShellFolder() { ShellFree(absolute_); }

win::HRESULT IShellFolder::EnumObjects(uint32_t flags, std::vector<ITEMIDLIST*>& children) const {
  return EnumChildren(absolute_, flags, children) ? win::S_OK : E_FAIL;
}

win::HRESULT IShellFolder::BindToObject(const ITEMIDLIST* relative, std::shared_ptr<IShellFolder>& folder) const {
  folder.reset();
  ITEMIDLIST* full = ConcatIDLists(absolute_, relative);
  if (!full) return E_OUTOFMEMORY;
  const bool isFolder = (AttributesOf(full) & SFGAO_FOLDER) != 0;
  // The new folder copies `full`, so it is freed below in both cases.
  if (isFolder) folder = std::make_shared<IShellFolder>(full);
  ShellFree(full);
  return isFolder ? win::S_OK : E_INVALIDARG;
}

std::string IShellFolder::GetDisplayNameOf(const ITEMIDLIST* relative) const {
  return DisplayNameIn(absolute_, relative);
}

win::HRESULT SHGetDesktopFolder(std::shared_ptr<IShellFolder>& folder) {
  folder = std::make_shared<IShellFolder>(nullptr);
  return folder->AbsoluteIDList() ? win::S_OK : E_OUTOFMEMORY;
}

win::HRESULT SHGetSpecialFolderLocation(win::HWND, int csidl, ITEMIDLIST** list) {
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  if (csidl != CSIDL_DESKTOP) return E_INVALIDARG;
  *list = ConcatIDLists(nullptr, nullptr);
  return *list ? win::S_OK : E_OUTOFMEMORY;
}

}  // namespace shell
