#pragma once
// The shell's namespace over the real file system and the SMB network. Its
// root is the desktop (the empty item list); the desktop holds "My
// Computer" and "Network". My Computer holds the file system's root "/"
// and, as shortcuts, the user's XDG folders (desktop, documents, downloads,
// music, pictures, videos, templates) that exist. Below "/" every item is
// one name of a path.
//
// The network (NetworkClient.h) holds the workgroups and servers the
// machine can browse, the servers of the user's network places (shares
// mounted here, smb:// bookmarks of the file manager) and the bookmarked
// shares themselves; a workgroup holds servers, a server its shares. A
// share mounted on this machine (cifs, or the desktop's user mounts under
// $XDG_RUNTIME_DIR/gvfs) stands for its mount folder and everything below
// it is a file-system object; any other server or share is a virtual
// object without a file-system path.
//
// Item lists keep the shell's byte layout: each item begins with its 16-bit
// size (the size included), then one kind byte and the item's UTF-8 name;
// a 16-bit zero ends the list. Lists handed out are allocated with
// ShellAlloc and freed with ShellFree by the caller.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Types.h"
#include "platform/shell/NetworkClient.h"

namespace win {
struct ITEMIDLIST;
}

namespace shell {

using ITEMIDLIST = win::ITEMIDLIST;

// The task allocator of item lists: zero-filled, null on failure.
void* ShellAlloc(size_t bytes);
void ShellFree(void* block);

// Item kinds (the byte after an item's size).
inline constexpr uint8_t kItemMyComputer = 1;
inline constexpr uint8_t kItemFileSystemRoot = 2;
inline constexpr uint8_t kItemName = 3;
inline constexpr uint8_t kItemUserFolder = 4;  // name: the folder's absolute path
inline constexpr uint8_t kItemNetwork = 5;
inline constexpr uint8_t kItemNetDomain = 6;  // name: a workgroup or domain
inline constexpr uint8_t kItemNetServer = 7;  // name: "host" or "host:port"
inline constexpr uint8_t kItemNetShare = 8;   // name: a share of the server before it;
                                              // below it, kItemName items

// Attribute bits of GetAttributesOf.
inline constexpr uint32_t SFGAO_LINK = 0x00010000;
inline constexpr uint32_t SFGAO_FILESYSANCESTOR = 0x10000000;
inline constexpr uint32_t SFGAO_FOLDER = 0x20000000;
inline constexpr uint32_t SFGAO_FILESYSTEM = 0x40000000;
inline constexpr uint32_t SFGAO_HASSUBFOLDER = 0x80000000;

// EnumObjects flags.
inline constexpr uint32_t SHCONTF_FOLDERS = 0x20;
inline constexpr uint32_t SHCONTF_NONFOLDERS = 0x40;
inline constexpr uint32_t SHCONTF_INCLUDEHIDDEN = 0x80;

// One decoded item.
struct ShellItem {
  uint8_t kind = 0;
  std::string name;  // UTF-8
};

// Building and reading lists.
std::vector<ShellItem> DecodeIDList(const ITEMIDLIST* list);
// Null when an item's name does not fit in one item.
ITEMIDLIST* EncodeIDList(const std::vector<ShellItem>& items);
size_t IDListBytes(const ITEMIDLIST* list);  // items plus the terminator; 0 for null

// The list of an absolute native path ("/" included), or null with the
// error code (ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND,
// ERROR_INVALID_PARAMETER) when the path is not absolute or not there.
ITEMIDLIST* ParsePath(const std::string& path, uint32_t& error);
// The file-system path of a list, "" for a virtual item (My Computer) or a
// malformed list. The desktop is the user's desktop folder.
std::string PathOfIDList(const ITEMIDLIST* list);
// The display name of a list's last item: "Desktop", "My Computer", "/",
// or the last name of the path.
std::string DisplayNameOf(const ITEMIDLIST* list);
// The display name of `relative` as its folder shows it. The same share
// stands in the network as a bookmark and under its server with one list;
// in the network it is named by the bookmark's label, else "share on
// server", so that bookmarks of like-named shares of two servers differ.
// Anywhere else, DisplayNameOf of the whole list.
std::string DisplayNameIn(const ITEMIDLIST* folder, const ITEMIDLIST* relative);
// SFGAO_ bits of the item a list names (0 when it does not exist).
uint32_t AttributesOf(const ITEMIDLIST* list);
// 0 when both lists name the same item, else -1 or 1 in a stable order.
int CompareIDLists(const ITEMIDLIST* a, const ITEMIDLIST* b);
// The children of a folder's list as relative lists (each owned by the
// caller; one item each, but for a bookmarked share in the network, which
// comes with its server), folders first and then by name; false when the
// list names no folder or its server cannot be reached. With
// `mayAskCredentials`, a server that turns the login away asks the user
// for one and is tried once more with it (the rule of NetworkLogon.h).
bool EnumChildren(const ITEMIDLIST* folder, uint32_t flags, std::vector<ITEMIDLIST*>& children,
                  bool mayAskCredentials = false);
// The network's children that need no network, at once: the servers of
// the shares mounted here and of the user's bookmarks, and the bookmarked
// shares, each as ListChildren lists them. ListChildren on the network
// adds what the network's browse master announces.
void KnownNetworkChildren(uint32_t flags, std::vector<ITEMIDLIST*>& children);
// The same listing without asking anyone, so any thread may make it: 0, or
// the errno value of the failure (EINVAL for a list that names no folder;
// for the network as ListNetworkFolder answers). `login` is tried on the
// list's server in place of the remembered one.
// `found`, when given, gets each child's attributes (as AttributesOf) where
// the listing itself told them, the folders and files of a share not
// mounted here, so that none is asked of its server once more; it is left
// empty for any other listing.
int ListChildren(const ITEMIDLIST* folder, uint32_t flags, std::vector<ITEMIDLIST*>& children,
                 const NetworkCredentials* login = nullptr, std::vector<uint32_t>* found = nullptr);
// The server a network object belongs to ("host" or "host:port"), "" for a
// workgroup, the network itself and anything outside it.
std::string NetworkServerOf(const ITEMIDLIST* list);
// True when listing the object asks the network (the network, a workgroup,
// a server, a share not mounted here and what lies in it): such a listing
// may wait the network timeout.
bool ListsOverNetwork(const ITEMIDLIST* list);
// A symlink's target as an absolute path, "" when the path is no symlink.
std::string SymlinkTarget(const std::string& path);

// The list of a UNC name (UTF-8, backslashes): "\\server" names the server
// without asking it; "\\server\share\names" is looked up (in the mount
// folder of a mounted share, else on the server). Null on failure, with
// ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (the
// server wants a login) or ERROR_BAD_NETPATH (no answer in time). With
// `mayAskCredentials`, a server that refuses the login asks the user for one
// as EnumChildren does.
ITEMIDLIST* ParseNetworkPath(const std::string& unc, uint32_t& error, bool mayAskCredentials = false);
// "\\server" for a server, the name of a workgroup or domain, else "".
std::string NetworkNameOf(const ITEMIDLIST* list);
// The UNC name of a share or of an object below one, else "".
std::string NetworkPathOf(const ITEMIDLIST* list);

// A share mounted on this machine and the folder it is mounted on.
struct NetworkMount {
  std::string server;  // "host", or "host:port" off the usual port
  std::string share;
  std::string folder;
};
// The cifs and smb3 mounts of a /proc/self/mountinfo text; `userMounts`
// gets the mount points of the desktop's user mounts (gvfs's FUSE folder).
std::vector<NetworkMount> ParseNetworkMounts(const std::string& mountinfo, std::vector<std::string>& userMounts);
// The shares mounted here now: cifs and smb3 mounts, and the
// "smb-share:server=...,share=..." folders of the desktop's user mounts.
std::vector<NetworkMount> NetworkMounts();
// While one lives on a thread, every lookup of the shares mounted here
// that the thread makes (a network item's meaning, NetworkMounts) uses one
// reading of the mount table, made at the first: a listing of a server of
// a thousand shares looks each one up, and reading the table for each held
// the window for seconds. A scope within another uses the outer's reading.
class NetworkMountsReadOnce {
public:
  NetworkMountsReadOnce();
  ~NetworkMountsReadOnce();
  NetworkMountsReadOnce(const NetworkMountsReadOnce&) = delete;
  NetworkMountsReadOnce& operator=(const NetworkMountsReadOnce&) = delete;
  const std::vector<NetworkMount>& Mounts();

private:
  NetworkMountsReadOnce* outer_;
  bool read_ = false;
  std::vector<NetworkMount> mounts_;
};
// How often this process has read the mount table, for those who bound it.
uint64_t NetworkMountTableReads();
// The folder of the user's own network places: where the desktop mounts
// the network shares the user opens ($XDG_RUNTIME_DIR/gvfs), "" when it
// is not there.
std::string NetworkPlacesFolder();

}  // namespace shell
