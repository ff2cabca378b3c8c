/*
 * Decodes item lists, works out what each one stands for (a place in the shell's tree, a local
 * path or something on a server) and answers questions about names, attributes, order and children
 * from that meaning. A share mounted here becomes a local path and is read with ordinary file
 * calls; one that is not goes through NetworkClient. The mount table is shared only within the
 * outermost NetworkMountsReadOnce of a thread; bookmarks are read anew on each use. Lists handed
 * out are the caller's to free with ShellFree.
 */
#include "platform/shell/ShellNamespace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/SpecialFolders.h"
#include "platform/shell/NetworkClient.h"
#include "platform/shell/NetworkLogon.h"
#include "platform/win/Kernel.h"

namespace shell {

namespace {

constexpr uint32_t kErrorFileNotFound = win::ERROR_FILE_NOT_FOUND;
constexpr uint32_t kErrorPathNotFound = win::ERROR_PATH_NOT_FOUND;
constexpr uint32_t kErrorAccessDenied = win::ERROR_ACCESS_DENIED;
constexpr uint32_t kErrorBadNetPath = win::ERROR_BAD_NETPATH;
constexpr uint32_t kErrorInvalidParameter = win::ERROR_INVALID_PARAMETER;
// A file of an unmounted share: it exists, and is nothing the other bits say.
constexpr uint32_t SFGAO_CANCOPY = 0x1;

const uint8_t* Bytes(const ITEMIDLIST* list) { return reinterpret_cast<const uint8_t*>(list); }
// Read byte by byte, since an item of odd length leaves the next one's size at an odd address.
uint16_t Size(const uint8_t* p) { return rtl::LeU16(p); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() != '/') return folder + "/" + name;
  return folder + name;
}

// What a list stands for once the shortcuts are followed. A mounted share
// and what lies below it mean their path in the mount folder.
struct Meaning {
  // The kind stays Invalid until a list has been checked to its end, so an early return refuses
  // the whole list even when some fields are already filled. The order of the kinds is also the
  // order in which CompareIDLists sorts lists of different kinds.
  enum Kind { Invalid, Desktop, MyComputer, Path, Network, NetDomain, NetServer, NetObject } kind = Invalid;
  std::string path;
  std::string domain, server, share;  // NetDomain; NetServer and NetObject
  std::vector<std::string> names;     // NetObject: below the share
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Names are joined into paths and network URLs, where a slash or a dot name would lead to another
// folder than the one the list describes.
bool IsPlainName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

std::atomic<uint64_t> g_mountTableReads{0};
// The outermost scope alive on this thread, or null. Being per thread it needs no lock, but a
// worker thread does not see the table its starter has read.
thread_local NetworkMountsReadOnce* t_mountsRead = nullptr;

// The shares mounted here, read once per scope of NetworkMountsReadOnce.
std::vector<NetworkMount> MountsNow() {
  // Under an outer scope this borrows that scope's table; otherwise it is the outermost itself and
  // the table is read anew. The result is a copy because `once` ends with the call.
  NetworkMountsReadOnce once;
  return once.Mounts();
}

// The first match wins, so a mount from the mount table comes before a user mount of the same
// share. The port is part of the server's name here: "host:1445" does not match "host".
std::string MountFolderOf(const std::string& server, const std::string& share) {
  for (const NetworkMount& m : MountsNow())
    if (SameName(m.server, server) && SameName(m.share, share)) return m.folder;
  return {};
}

// Accepts the network item, then an optional workgroup, a server, a share and plain names, in that
// order. Network, server "nas", share "docs", name "a" becomes the object "a" below nas/docs, or
// the path "/mnt/docs/a" when that share is mounted on /mnt/docs.
Meaning NetworkMeaningOf(const std::vector<ShellItem>& items) {
  Meaning m;
  size_t i = 1;
  if (items.size() == 1) {
    m.kind = Meaning::Network;
    return m;
  }
  if (items[i].kind == kItemNetDomain) {
    if (items[i].name.empty()) return m;
    m.domain = items[i++].name;
    if (i == items.size()) {
      m.kind = Meaning::NetDomain;
      return m;
    }
  }
  // There is an item at `i`: a list ending at the network or at the workgroup has returned above.
  if (items[i].kind != kItemNetServer || !IsPlainName(items[i].name)) return m;
  m.server = items[i++].name;
  if (i == items.size()) {
    m.kind = Meaning::NetServer;
    return m;
  }
  if (items[i].kind != kItemNetShare || !IsPlainName(items[i].name)) return m;
  m.share = items[i++].name;
  for (; i < items.size(); ++i) {
    if (items[i].kind != kItemName || !IsPlainName(items[i].name)) return m;
    m.names.push_back(items[i].name);
  }
  m.kind = Meaning::NetObject;
  const std::string folder = MountFolderOf(m.server, m.share);
  // Server, share and names stay filled when the kind turns to Path, which is how NetworkPathOf
  // can still give the UNC name of a mounted object.
  if (!folder.empty()) {
    m.kind = Meaning::Path;
    m.path = folder;
    for (const std::string& n : m.names) m.path = JoinPath(m.path, n);
  }
  return m;
}

Meaning MeaningOf(const std::vector<ShellItem>& items) {
  Meaning m;
  if (items.empty()) {
    m.kind = Meaning::Desktop;
    return m;
  }
  if (items[0].kind == kItemNetwork) return NetworkMeaningOf(items);
  if (items[0].kind != kItemMyComputer) return m;
  if (items.size() == 1) {
    m.kind = Meaning::MyComputer;
    return m;
  }
  // A user folder's item holds a whole absolute path, not one name: "/home/ann/Music" followed by
  // the name "a" means "/home/ann/Music/a". The root's item counts by its kind alone.
  if (items[1].kind == kItemFileSystemRoot)
    m.path = "/";
  else if (items[1].kind == kItemUserFolder && !items[1].name.empty() && items[1].name[0] == '/')
    m.path = items[1].name;
  else
    return m;
  for (size_t i = 2; i < items.size(); ++i) {
    const std::string& n = items[i].name;
    if (items[i].kind != kItemName || n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return m;
    m.path = JoinPath(m.path, n);
  }
  m.kind = Meaning::Path;
  return m;
}

std::vector<std::string> UserFolders() {
  std::vector<std::string> out;
  for (rtl::TUserFolder f :
       {rtl::TUserFolder::Desktop, rtl::TUserFolder::Documents, rtl::TUserFolder::Download, rtl::TUserFolder::Music,
        rtl::TUserFolder::Pictures, rtl::TUserFolder::Videos, rtl::TUserFolder::Templates}) {
    const std::string p = rtl::UserFolder(f);
    struct stat st {};
    // Unset and missing folders are left out, and "/" too, which My Computer lists already as the
    // root. Folders set to the same path are listed once, at the first one's place.
    if (p.empty() || p == "/" || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

bool IsFolderPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as one; a path that cannot be read counts as
  // no folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ITEMIDLIST* OneItem(uint8_t kind, const std::string& name) { return EncodeIDList({ShellItem{kind, name}}); }

// One smb:// line of the file manager's bookmarks; the share may be
// empty, and so may the label the user gave it.
struct BookmarkedPlace {
  std::string server, share, label;
};
std::vector<BookmarkedPlace> BookmarkedPlaces();

// The spelling added first stays: after "NAS" from browsing, "nas" from a bookmark is dropped. The
// order in which NetworkPlaces adds its sources therefore decides which spelling is shown.
void AddOnce(std::vector<std::string>& servers, const std::string& server) {
  if (server.empty()) return;
  for (const std::string& s : servers)
    if (SameName(s, server)) return;
  servers.push_back(server);
}

// The network's workgroups and servers: those of `browsed`, the servers of
// the shares mounted here and of the bookmarks, then the bookmarked shares.
void NetworkPlaces(const std::vector<NetworkEntry>& browsed, std::vector<ITEMIDLIST*>& children) {
  // Workgroups come first, then servers, each sorted by bytes, then the bookmarked shares in the
  // order of their file. A bookmarked share is a list of two items relative to the network, a
  // shape DisplayNameIn looks for.
  std::vector<std::string> groups, servers;
  for (const NetworkEntry& e : browsed) {
    if (e.kind == NetworkEntry::Workgroup) AddOnce(groups, e.name);
    if (e.kind == NetworkEntry::Server) AddOnce(servers, e.name);
  }
  for (const NetworkMount& mount : MountsNow()) AddOnce(servers, mount.server);
  const auto places = BookmarkedPlaces();
  for (const BookmarkedPlace& place : places) AddOnce(servers, place.server);
  std::sort(groups.begin(), groups.end());
  std::sort(servers.begin(), servers.end());
  for (const std::string& g : groups) children.push_back(OneItem(kItemNetDomain, g));
  for (const std::string& s : servers) children.push_back(OneItem(kItemNetServer, s));
  // A bookmarked share stands here too, with its server.
  for (const BookmarkedPlace& place : places)
    if (!place.share.empty())
      children.push_back(EncodeIDList({{kItemNetServer, place.server}, {kItemNetShare, place.share}}));
}

// 0 or the errno value of the listing that failed.
int EnumNetwork(const Meaning& m, uint32_t flags, std::vector<ITEMIDLIST*>& children, const NetworkCredentials* login,
                std::vector<uint32_t>* found) {
  const bool folders = flags & SHCONTF_FOLDERS, others = flags & SHCONTF_NONFOLDERS;
  std::vector<NetworkEntry> entries;
  // False sorts before true, so with the flag meaning "not a folder" the folder "z" comes ahead of
  // the file "a". Workgroups and servers list one kind only and leave the flag false.
  std::vector<std::pair<bool, std::string>> sorted;
  switch (m.kind) {
    case Meaning::Network: {
      if (!folders) return 0;
      // Workgroups come from the network's browse master; a network
      // without one (or without SMB1 browsing) lists none.
      ListNetworkFolder("smb://", entries);
      // The result of browsing is not looked at: mounted and bookmarked places are still worth
      // showing when it fails, so this level answers 0 either way.
      NetworkPlaces(entries, children);
      return 0;
    }
    case Meaning::NetDomain:
      if (const int error = ListNetworkFolder("smb://" + m.domain, entries)) return error;
      for (const NetworkEntry& e : entries)
        if (e.kind == NetworkEntry::Server && folders && IsPlainName(e.name)) sorted.emplace_back(false, e.name);
      std::sort(sorted.begin(), sorted.end());
      for (const auto& [unused, name] : sorted) children.push_back(OneItem(kItemNetServer, name));
      return 0;
    case Meaning::NetServer:
      if (const int error = ListNetworkFolder(NetworkUrl(m.server), entries, login)) return error;
      // Administrative shares ("C$", "ADMIN$") are no places to browse.
      for (const NetworkEntry& e : entries)
        if (e.kind == NetworkEntry::Share && folders && IsPlainName(e.name) && e.name.back() != '$')
          sorted.emplace_back(false, e.name);
      std::sort(sorted.begin(), sorted.end());
      for (const auto& [unused, name] : sorted) children.push_back(OneItem(kItemNetShare, name));
      return 0;
    default: break;
  }
  // Only a NetObject gets here, the share itself when `names` is empty; ListChildren sends no
  // other kinds than the four network ones.
  if (const int error = ListNetworkFolder(NetworkUrl(m.server, m.share, m.names), entries, login)) return error;
  for (const NetworkEntry& e : entries) {
    if (!IsPlainName(e.name) || (e.name[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN))) continue;
    const bool isFolder = e.kind == NetworkEntry::Folder;
    if (isFolder ? folders : others) sorted.emplace_back(!isFolder, e.name);
  }
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [notFolder, name] : sorted) {
    children.push_back(OneItem(kItemName, name));
    // Runs in step with `children`, one value for each, taken from the listing itself so that the
    // caller need not ask the server about every child. For other kinds of folder `found` stays
    // empty.
    if (found) found->push_back(notFolder ? SFGAO_CANCOPY : SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
  }
  return 0;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits are checked before stoi, which would throw on anything else. "%20" becomes
    // character 32, a space; a stray percent sign, as in "50%", is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<BookmarkedPlace> BookmarkedPlaces() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A set and non-empty XDG_CONFIG_HOME wins over HOME's .config. With neither there are no
  // places, and a bookmarks file that cannot be opened gives none either, as the loop then reads
  // no line.
  const std::string folder = config && *config ? config : home ? std::string(home) + "/.config" : std::string();
  std::vector<BookmarkedPlace> places;
  if (folder.empty()) return places;
  std::ifstream in(folder + "/gtk-3.0/bookmarks");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "smb://") != 0) continue;
    const size_t space = line.find(' ');
    std::string uri = line.substr(6, space == std::string::npos ? std::string::npos : space - 6);
    BookmarkedPlace place;
    // The label is the rest of the line, spaces and all.
    if (space != std::string::npos) place.label = line.substr(space + 1);
    if (!place.label.empty() && place.label.back() == '\r') place.label.pop_back();
    const size_t slash = uri.find('/');
    place.server = uri.substr(0, slash);
    // The user name goes before the server is unescaped, so that an escaped "@" is not taken for
    // the separator.
    if (const size_t at = place.server.rfind('@'); at != std::string::npos) place.server.erase(0, at + 1);
    if (slash != std::string::npos) place.share = Unescape(uri.substr(slash + 1, uri.find('/', slash + 1) - slash - 1));
    place.server = Unescape(place.server);
    // Checked after unescaping, which can bring a slash into a name.
    if (IsPlainName(place.server) && (place.share.empty() || IsPlainName(place.share)))
      places.push_back(std::move(place));
  }
  return places;
}

// mountinfo writes a space, tab, newline and backslash as \ooo.
std::string Unoctal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      // "My\040Files" becomes "My Files": 040 in base 8 is 32, a space. Together with the loop's
      // own step, i moves past all four characters.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "smb-share:server=host,share=name,port=1445,user=me" of a user mount.
bool ParseUserMountName(const std::string& name, NetworkMount& mount) {
  if (name.compare(0, 10, "smb-share:") != 0) return false;
  std::string port;
  std::istringstream fields(name.substr(10));
  for (std::string field; std::getline(fields, field, ',');) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos) continue;
    // Values are unescaped only after the split at commas, so an escaped comma stays inside its
    // value. Keys not asked for below, such as "user", are passed over.
    const std::string key = field.substr(0, eq), value = Unescape(field.substr(eq + 1));
    if (key == "server") mount.server = value;
    if (key == "share") mount.share = value;
    if (key == "port") port = value;
  }
  // 445 is the standard SMB port and is left out, so the mount matches a server named without a
  // port. Another one becomes part of the name, "host:1445", the form the network URLs use.
  if (!port.empty() && port != "445") mount.server += ":" + port;
  return IsPlainName(mount.server) && IsPlainName(mount.share);
}

}  // namespace

// The zeroed memory matters: EncodeIDList and ConcatIDLists do not write the end mark of a list
// but rely on the zeros at its end.
void* ShellAlloc(size_t bytes) { return bytes ? std::calloc(1, bytes) : nullptr; }
void ShellFree(void* block) { std::free(block); }

// An item is a two-byte size that counts itself, one byte of kind, then the name without a
// terminator. Only a size of zero ends the walk, so the list must carry that end mark. A null list
// decodes like the empty one, which means the desktop.
std::vector<ShellItem> DecodeIDList(const ITEMIDLIST* list) {
  std::vector<ShellItem> items;
  if (!list) return items;
  for (const uint8_t* p = Bytes(list); Size(p) != 0; p += Size(p)) {
    const uint16_t n = Size(p);
    ShellItem item;
    // An item too short to hold a kind still adds a default item, so it is not skipped silently
    // between its neighbours.
    if (n >= 3) {
      item.kind = p[2];
      item.name.assign(reinterpret_cast<const char*>(p + 3), n - 3);
    }
    items.push_back(std::move(item));
  }
  return items;
}

ITEMIDLIST* EncodeIDList(const std::vector<ShellItem>& items) {
  size_t total = 2;
  for (const ShellItem& item : items) {
    // The size has 16 bits and includes the three bytes ahead of the name, so a name can have at
    // most 65532 bytes.
    if (item.name.size() + 3 > 0xFFFF) return nullptr;
    total += item.name.size() + 3;
  }
  auto* out = static_cast<uint8_t*>(ShellAlloc(total));
  if (!out) return nullptr;
  uint8_t* p = out;
  for (const ShellItem& item : items) {
    // The name "etc" makes an item of 6 bytes: 6, 0, the kind and three letters. With the end mark
    // the list then takes 8 bytes.
    const size_t n = item.name.size() + 3;
    p[0] = static_cast<uint8_t>(n & 0xFF);
    p[1] = static_cast<uint8_t>(n >> 8);
    p[2] = item.kind;
    std::memcpy(p + 3, item.name.data(), item.name.size());
    p += n;
  }
  return reinterpret_cast<ITEMIDLIST*>(out);
}

// Counts the end mark, so the empty list has 2 bytes while null has 0; ConcatIDLists takes 2 off
// for the mark and must not do so for null.
size_t IDListBytes(const ITEMIDLIST* list) {
  if (!list) return 0;
  size_t total = 0;
  for (const uint8_t* p = Bytes(list); Size(p) != 0; p += Size(p)) total += Size(p);
  return total + 2;
}

ITEMIDLIST* ParsePath(const std::string& path, uint32_t& error) {
  error = 0;
  if (path.empty() || path[0] != '/') {
    error = kErrorInvalidParameter;
    return nullptr;
  }
  struct stat st {};
  // lstat does not follow a final link, so a broken link still parses as an existing object.
  if (lstat(path.c_str(), &st) != 0) {
    // A missing last name in a folder that exists is a missing file;
    // anything else is a missing path, as the shell tells them apart.
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    // The search for the slash starts before the last character, so one trailing slash is passed
    // over: for "/a/b/" the slash found is at index 2 and the parent is "/a".
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    // errno is tested first because the stat in IsFolderPath can overwrite it.
    error = (errno == ENOENT && IsFolderPath(parent)) ? kErrorFileNotFound : kErrorPathNotFound;
    return nullptr;
  }
  std::vector<ShellItem> items{{kItemMyComputer, ""}, {kItemFileSystemRoot, "/"}};
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // The two leading items stand for the root and are not removed, so "/../etc" gives the same
      // list as "/etc".
      if (items.size() > 2) items.pop_back();
    } else if (!part.empty() && part != ".") {
      items.push_back({kItemName, part});
    }
    start = end + 1;
  }
  ITEMIDLIST* list = EncodeIDList(items);
  if (!list) error = kErrorInvalidParameter;
  return list;
}

std::string PathOfIDList(const ITEMIDLIST* list) {
  if (!list) return {};
  const Meaning m = MeaningOf(DecodeIDList(list));
  // The desktop is the top of the tree and no path by its items, but it answers with the user's
  // desktop folder. What has no local path, such as a share not mounted, answers empty.
  if (m.kind == Meaning::Desktop) return rtl::DesktopFolder();
  return m.kind == Meaning::Path ? m.path : std::string();
}

std::string DisplayNameOf(const ITEMIDLIST* list) {
  const std::vector<ShellItem> items = DecodeIDList(list);
  if (items.empty()) return "Desktop";
  const ShellItem& last = items.back();
  switch (last.kind) {
    case kItemMyComputer: return "My Computer";
    case kItemFileSystemRoot: return "/";
    case kItemNetwork: return "Network";
    case kItemUserFolder: {
      // The item holds a whole path, of which the last part is shown: "/home/ann/Music" appears as
      // "Music".
      const size_t slash = last.name.find_last_of('/');
      return slash == std::string::npos ? last.name : last.name.substr(slash + 1);
    }
    default: return last.name;
  }
}

std::string DisplayNameIn(const ITEMIDLIST* folder, const ITEMIDLIST* relative) {
  const std::vector<ShellItem> parent = DecodeIDList(folder), child = DecodeIDList(relative);
  // Only a bookmark lists a share straight in the network, with its server.
  if (parent.size() == 1 && parent[0].kind == kItemNetwork && child.size() == 2 && child[0].kind == kItemNetServer &&
      child[1].kind == kItemNetShare) {
    // The label the user gave wins, the server and share being matched without regard to case.
    // Without one the name reads "docs on nas", since the share alone would not tell where it is.
    for (const BookmarkedPlace& place : BookmarkedPlaces())
      if (!place.label.empty() && SameName(place.server, child[0].name) && SameName(place.share, child[1].name))
        return place.label;
    return child[1].name + " on " + child[0].name;
  }
  std::vector<ShellItem> full = parent;
  full.insert(full.end(), child.begin(), child.end());
  ITEMIDLIST* list = EncodeIDList(full);
  std::string name = list ? DisplayNameOf(list) : std::string();
  ShellFree(list);
  return name;
}

uint32_t AttributesOf(const ITEMIDLIST* list) {
  const Meaning m = MeaningOf(DecodeIDList(list));
  switch (m.kind) {
    case Meaning::Invalid: return 0;
    case Meaning::Desktop: return SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
    case Meaning::MyComputer: return SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
    // The network, its workgroups and servers hold no file-system object
    // themselves, nor do shares not mounted here.
    case Meaning::Network:
    case Meaning::NetDomain:
    case Meaning::NetServer: return SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
    case Meaning::NetObject: {
      // A share is taken to be a folder without asking its server. Only objects below it cost a
      // network call, which can wait up to the network timeout, and that call goes out with the
      // remembered login since none is passed.
      if (m.names.empty()) return SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
      bool isFolder = false;
      // Any failure, a refused login or a silent server included, gives no attributes, and
      // BindToObject then treats the object as no folder.
      if (StatNetworkObject(NetworkUrl(m.server, m.share, m.names), isFolder) != 0) return 0;
      return isFolder ? SFGAO_FOLDER | SFGAO_HASSUBFOLDER : SFGAO_CANCOPY;
    }
    case Meaning::Path: break;
  }
  struct stat link {};
  // lstat looks at the link itself, so a broken link keeps its file-system and link bits.
  // Subfolders are promised for each folder without looking inside, which would cost a listing.
  if (lstat(m.path.c_str(), &link) != 0) return 0;
  uint32_t attributes = SFGAO_FILESYSTEM;
  if (S_ISLNK(link.st_mode)) attributes |= SFGAO_LINK;
  // A link to a folder is a folder; a broken or looping link is a file.
  if (IsFolderPath(m.path)) attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER;
  return attributes;
}

int CompareIDLists(const ITEMIDLIST* a, const ITEMIDLIST* b) {
  const Meaning ma = MeaningOf(DecodeIDList(a));
  const Meaning mb = MeaningOf(DecodeIDList(b));
  // Lists are compared by what they mean, not by their bytes: Music reached as a user folder
  // equals the same path reached from the root, and a mounted share equals its mount folder.
  if (ma.kind != mb.kind) return ma.kind < mb.kind ? -1 : 1;
  if (ma.kind == Meaning::Invalid) {
    // Malformed lists are told apart by their bytes.
    const size_t na = IDListBytes(a), nb = IDListBytes(b);
    if (na != nb) return na < nb ? -1 : 1;
    const int c = na ? std::memcmp(a, b, na) : 0;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (ma.kind == Meaning::Path) {
    const int c = ma.path.compare(mb.path);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Network names ignore case; a server is the same in a workgroup or not.
  std::vector<std::string> ka{ma.path, Lower(ma.domain), Lower(ma.server), Lower(ma.share)};
  std::vector<std::string> kb{mb.path, Lower(mb.domain), Lower(mb.server), Lower(mb.share)};
  if (ma.kind != Meaning::NetDomain) ka[1] = kb[1] = "";
  // Names below the share keep their case, unlike server and share. They follow four fixed keys,
  // so a folder sorts before what lies below it.
  for (const std::string& n : ma.names) ka.push_back(n);
  for (const std::string& n : mb.names) kb.push_back(n);
  return ka < kb ? -1 : kb < ka ? 1 : 0;
}

void KnownNetworkChildren(uint32_t flags, std::vector<ITEMIDLIST*>& children) {
  children.clear();
  // Passing no browsed entries leaves out the workgroups and the wait for browsing: the places
  // come from the mounts and bookmarks alone.
  if (flags & SHCONTF_FOLDERS) NetworkPlaces({}, children);
}

int ListChildren(const ITEMIDLIST* folder, uint32_t flags, std::vector<ITEMIDLIST*>& children,
                 const NetworkCredentials* login, std::vector<uint32_t>* found) {
  // Opened before MeaningOf so that finding the mount folder and, for the network, listing the
  // mounted servers use one reading of the mount table.
  const NetworkMountsReadOnce mountsRead;
  // Clearing frees nothing, so lists from an earlier call must have been freed by the caller
  // before it passes the vector again.
  children.clear();
  if (found) found->clear();
  const std::vector<ShellItem> items = DecodeIDList(folder);
  const Meaning m = MeaningOf(items);
  const bool folders = flags & SHCONTF_FOLDERS, others = flags & SHCONTF_NONFOLDERS;
  switch (m.kind) {
    case Meaning::Invalid: return EINVAL;
    case Meaning::Desktop:
      if (folders) {
        children.push_back(OneItem(kItemMyComputer, ""));
        children.push_back(OneItem(kItemNetwork, ""));
      }
      return 0;
    case Meaning::MyComputer:
      if (folders) {
        children.push_back(OneItem(kItemFileSystemRoot, "/"));
        for (const std::string& p : UserFolders()) children.push_back(OneItem(kItemUserFolder, p));
      }
      return 0;
    case Meaning::Network:
    case Meaning::NetDomain:
    case Meaning::NetServer:
    case Meaning::NetObject: return EnumNetwork(m, flags, children, login, found);
    case Meaning::Path: break;
  }
  DIR* dir = opendir(m.path.c_str());
  // Zero would mean success, so EIO stands in should errno hold none.
  if (!dir) return errno ? errno : EIO;
  std::vector<std::pair<bool, std::string>> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !(flags & SHCONTF_INCLUDEHIDDEN)) continue;
    // Costs a stat for each entry, but follows links: a link to a folder is listed and sorted
    // among the folders.
    const bool isFolder = IsFolderPath(JoinPath(m.path, name));
    if (isFolder ? folders : others) names.emplace_back(!isFolder, name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [notFolder, name] : names) children.push_back(OneItem(kItemName, name));
  return 0;
}

bool EnumChildren(const ITEMIDLIST* folder, uint32_t flags, std::vector<ITEMIDLIST*>& children,
                  bool mayAskCredentials) {
  // A listing that failed handed out no children.
  const auto attempt = [&](const NetworkCredentials* login) { return ListChildren(folder, flags, children, login); };
  // Local folders and workgroups give an empty server name, for which no login is ever asked;
  // their first answer is final.
  return AttemptWithLogin(NetworkServerOf(folder), mayAskCredentials, attempt) == 0;
}

std::string NetworkServerOf(const ITEMIDLIST* list) {
  const Meaning m = MeaningOf(DecodeIDList(list));
  // A mounted share has become a Path and answers empty: it is read through the file system, where
  // a login typed here would have no effect.
  return m.kind == Meaning::NetServer || m.kind == Meaning::NetObject ? m.server : std::string();
}

bool ListsOverNetwork(const ITEMIDLIST* list) {
  // The same four kinds that ListChildren hands to EnumNetwork, so the two must change together. A
  // mounted share counts as local.
  switch (MeaningOf(DecodeIDList(list)).kind) {
    case Meaning::Network:
    case Meaning::NetDomain:
    case Meaning::NetServer:
    case Meaning::NetObject: return true;
    default: return false;
  }
}

std::string SymlinkTarget(const std::string& path) {
  // Trailing slashes are taken off because lstat on "link/" would look at the folder behind the
  // link.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (p.empty() || lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  std::string target(4096, '\0');
  const ssize_t n = readlink(p.c_str(), target.data(), target.size());
  // readlink cuts a long target without an error, so a buffer filled to the end counts as a target
  // too long to trust.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  if (target[0] == '/') return target;
  const size_t slash = p.find_last_of('/');
  // A relative target counts from the link's own folder: "/a/b/l" pointing to "../c" gives
  // "/a/b/../c". One link is followed, and the dots are left in.
  return JoinPath(slash == 0 ? "/" : p.substr(0, slash), target);
}

ITEMIDLIST* ParseNetworkPath(const std::string& unc, uint32_t& error, bool mayAskCredentials) {
  error = 0;
  if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\') {
    error = kErrorInvalidParameter;
    return nullptr;
  }
  std::vector<std::string> parts;
  std::istringstream in(unc.substr(2));
  for (std::string part; std::getline(in, part, '\\');)
    if (!part.empty()) parts.push_back(part);
  for (const std::string& part : parts)
    if (!IsPlainName(part)) {
      error = kErrorPathNotFound;
      return nullptr;
    }
  // Empty parts were dropped above, so doubled and trailing backslashes do no harm, but a name of
  // backslashes alone leaves nothing and ends here.
  if (parts.empty()) {
    error = kErrorBadNetPath;
    return nullptr;
  }
  // A server named alone gets its list without being contacted; only a path with a share is
  // checked for existence. No workgroup is put in, which does not matter to CompareIDLists.
  std::vector<ShellItem> items{{kItemNetwork, ""}, {kItemNetServer, parts[0]}};
  if (parts.size() > 1) {
    items.push_back({kItemNetShare, parts[1]});
    const std::vector<std::string> names(parts.begin() + 2, parts.end());
    for (const std::string& n : names) items.push_back({kItemName, n});
    // A mounted share is checked with lstat in its mount folder, so neither a login box nor a
    // helper call is needed.
    const std::string mounted = MountFolderOf(parts[0], parts[1]);
    if (!mounted.empty()) {
      std::string path = mounted;
      for (const std::string& n : names) path = JoinPath(path, n);
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) error = kErrorPathNotFound;
    } else {
      const std::string url = NetworkUrl(parts[0], parts[1], names);
      // Only the errno value counts; whether the object is a folder is asked again by AttributesOf
      // when needed.
      const int failure = AttemptWithLogin(parts[0], mayAskCredentials, [&](const NetworkCredentials* login) {
        bool isFolder = false;
        return StatNetworkObject(url, isFolder, login);
      });
      switch (NetworkFailureOf(failure)) {
        case NetworkFailure::None: break;
        case NetworkFailure::LoginRefused: error = kErrorAccessDenied; break;
        case NetworkFailure::NotFound: error = kErrorPathNotFound; break;
        // No answer and all other failures look the same to the caller: the network path could not
        // be reached.
        default: error = kErrorBadNetPath;
      }
    }
    if (error) return nullptr;
  }
  ITEMIDLIST* list = EncodeIDList(items);
  if (!list) error = kErrorInvalidParameter;
  return list;
}

std::string NetworkNameOf(const ITEMIDLIST* list) {
  const Meaning m = MeaningOf(DecodeIDList(list));
  if (m.kind == Meaning::NetServer) return "\\\\" + m.server;
  if (m.kind == Meaning::NetDomain) return m.domain;
  return {};
}

std::string NetworkPathOf(const ITEMIDLIST* list) {
  const Meaning m = MeaningOf(DecodeIDList(list));
  // The share is filled for mounted objects too, so both kinds give a UNC name. A list that
  // reaches the mount folder from the root has no share and answers empty.
  if (m.share.empty()) return {};
  std::string unc = "\\\\" + m.server + "\\" + m.share;
  for (const std::string& n : m.names) unc += "\\" + n;
  return unc;
}

std::vector<NetworkMount> ParseNetworkMounts(const std::string& mountinfo, std::vector<std::string>& userMounts) {
  std::vector<NetworkMount> mounts;
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    // A varying number of optional fields stands before the dash, so type, source and options are
    // counted from it, while the mount folder is the fifth field. "36 25 0:50 / /mnt/docs rw
    // shared:1 - cifs //nas/docs rw,port=1445" gives the folder "/mnt/docs", the server "nas:1445"
    // and the share "docs".
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
    const std::string folder = Unoctal(fields[4]), type = dash[1], source = Unoctal(dash[2]);
    const std::string options = dash + 3 < fields.end() ? dash[3] : std::string();
    if (type == "fuse.gvfsd-fuse") {
      // This folder holds one subfolder per mounted share rather than being a share, so
      // NetworkMounts looks inside it later.
      userMounts.push_back(folder);
      continue;
    }
    if (type != "cifs" && type != "smb3") continue;
    // "//server/share"; a mount of a folder inside a share is no share.
    if (source.size() < 5 || source.compare(0, 2, "//") != 0) continue;
    const size_t slash = source.find('/', 2);
    if (slash == std::string::npos) continue;
    NetworkMount mount;
    mount.server = source.substr(2, slash - 2);
    // Takes all that follows the server: "//nas/docs/sub" gives "docs/sub", which IsPlainName
    // turns away below for its slash.
    mount.share = source.substr(slash + 1);
    while (!mount.share.empty() && mount.share.back() == '/') mount.share.pop_back();
    std::istringstream opts(options);
    for (std::string o; std::getline(opts, o, ',');)
      if (o.compare(0, 5, "port=") == 0 && o != "port=445") mount.server += ":" + o.substr(5);
    mount.folder = folder;
    if (IsPlainName(mount.server) && IsPlainName(mount.share)) mounts.push_back(mount);
  }
  return mounts;
}

// Only the outermost scope registers itself and holds the table; inner ones pass their questions
// on to it. Scopes must therefore end on the thread that opened them, in reverse order.
NetworkMountsReadOnce::NetworkMountsReadOnce() : outer_(t_mountsRead) {
  if (!outer_) t_mountsRead = this;
}

NetworkMountsReadOnce::~NetworkMountsReadOnce() {
  if (!outer_) t_mountsRead = nullptr;
}

const std::vector<NetworkMount>& NetworkMountsReadOnce::Mounts() {
  if (outer_) return outer_->Mounts();
  // Read at the first question, so a scope that is never asked costs no reading.
  if (!read_) {
    // Read apart from the scope, which NetworkMounts would ask again.
    t_mountsRead = nullptr;
    // With the pointer still set, NetworkMounts would come back here while read_ is false and
    // recurse without end.
    mounts_ = NetworkMounts();
    t_mountsRead = this;
    read_ = true;
  }
  return mounts_;
}

uint64_t NetworkMountTableReads() { return g_mountTableReads.load(); }

std::vector<NetworkMount> NetworkMounts() {
  if (t_mountsRead) return t_mountsRead->Mounts();
  // Counts real readings over all threads; an answer taken from a scope has returned above.
  ++g_mountTableReads;
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> userMounts;
  std::vector<NetworkMount> mounts = ParseNetworkMounts(text.str(), userMounts);
  // Added only when the mount table did not name it already, which keeps its shares from being
  // listed twice.
  const std::string places = NetworkPlacesFolder();
  if (!places.empty() && std::find(userMounts.begin(), userMounts.end(), places) == userMounts.end())
    userMounts.push_back(places);
  for (const std::string& folder : userMounts) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      NetworkMount mount;
      if (!ParseUserMountName(e->d_name, mount)) continue;
      mount.folder = JoinPath(folder, e->d_name);
      if (IsFolderPath(mount.folder)) mounts.push_back(mount);
    }
    closedir(dir);
  }
  return mounts;
}

std::string NetworkPlacesFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime folder that is not absolute is ignored. For user id 1000 the fallback is
  // "/run/user/1000/gvfs", and a folder that does not exist gives an empty answer.
  const std::string folder =
      (runtime && *runtime == '/' ? std::string(runtime) : "/run/user/" + std::to_string(getuid())) + "/gvfs";
  return IsFolderPath(folder) ? folder : std::string();
}

}  // namespace shell
