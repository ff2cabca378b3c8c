/*
 * Builds, measures and joins shell item lists in memory from the shell's allocator, and keeps the
 * counted start and end of the unit around one shared desktop folder object. A folder object
 * clones its relative list, joins it to its parent's full list, or to the desktop's when no parent
 * is given, and frees both in its destructor. The first ShellFolderUnitStartup makes the desktop
 * object, which later folders without a parent take as theirs, and the last
 * ShellFolderUnitShutdown drops it.
 */
#include "skins/kShellFolder.h"

#include <cstring>
#include <mutex>

#include "platform/rtl/ByteOrder.h"
#include "platform/win/ComInit.h"

namespace skins {

namespace {

int g_shellUnitCount = 0;
std::unique_ptr<TskShellFolder> g_desktop;
// Set while the desktop object itself is being made: it has no parent.
bool g_makingDesktop = false;
// The unit's lock, kept for the shell-browsing controls that share the
// desktop object.
std::unique_ptr<std::recursive_mutex> g_unitLock;
bool g_oleStarted = false;

void Check(win::HRESULT hr) {
  if (!win::SUCCEEDED(hr)) throw EOleError("The shell call failed", hr);
}

uint16_t ItemBytes(const uint8_t* p) { return rtl::LeU16(p); }

}  // namespace

ITEMIDLIST* AllocIdList(int32_t size) {
  if (size <= 0) return nullptr;
  void* block = shell::ShellAlloc(static_cast<size_t>(size));
  if (!block) Check(shell::E_OUTOFMEMORY);
  return static_cast<ITEMIDLIST*>(block);
}

ITEMIDLIST* NextIdItem(const ITEMIDLIST* list) {
  auto* p = reinterpret_cast<const uint8_t*>(list);
  return reinterpret_cast<ITEMIDLIST*>(const_cast<uint8_t*>(p + ItemBytes(p)));
}

int32_t IdListSize(const ITEMIDLIST* list) {
  if (!list) return 0;
  int32_t size = 2;
  // Two items of 20 and 30 bytes give 2 + 20 + 30 = 52; a list that is only its terminator gives
  // 2.
  for (auto* p = reinterpret_cast<const uint8_t*>(list); ItemBytes(p) != 0; p += ItemBytes(p)) size += ItemBytes(p);
  return size;
}

ITEMIDLIST* CloneIdList(const ITEMIDLIST* list) {
  const int32_t size = IdListSize(list);
  ITEMIDLIST* copy = AllocIdList(size);
  if (copy) std::memcpy(copy, list, static_cast<size_t>(size));
  return copy;
}

ITEMIDLIST* JoinIdLists(const ITEMIDLIST* first, const ITEMIDLIST* second) {
  // The first list loses its two-byte terminator, so that the second one's ends the result: sizes
  // 22 and 32 give 20 + 32 = 52. A null first list adds nothing.
  const int32_t a = first ? IdListSize(first) - 2 : 0;
  const int32_t b = IdListSize(second);
  ITEMIDLIST* out = AllocIdList(a + b);
  if (!out) return nullptr;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  if (a > 0) std::memcpy(bytes, first, static_cast<size_t>(a));
  if (b > 0) std::memcpy(bytes + a, second, static_cast<size_t>(b));
  return out;
}

void FreeIdList(ITEMIDLIST* list) { shell::ShellFree(list); }

std::shared_ptr<shell::IShellFolder> DesktopFolderIntf() {
  std::shared_ptr<shell::IShellFolder> folder;
  Check(shell::SHGetDesktopFolder(folder));
  return folder;
}

ITEMIDLIST* DesktopIdList() {
  ITEMIDLIST* list = nullptr;
  Check(shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DESKTOP, &list));
  return list;
}

// The parent is kept as a plain pointer and is not owned, so it has to outlive this object.
TskShellFolder::TskShellFolder(TskShellFolder* parent, std::shared_ptr<shell::IShellFolder> folder,
                               const ITEMIDLIST* relative)
    : parent_(parent), folder_(std::move(folder)), names_(std::make_unique<rtl::TStringList>()) {
  relative_ = CloneIdList(relative);
  try {
    if (parent_) {
      full_ = JoinIdLists(parent_->full_, relative);
    } else {
      ITEMIDLIST* desktop = DesktopIdList();
      try {
        full_ = JoinIdLists(desktop, relative);
      } catch (...) {
        FreeIdList(desktop);
        throw;
      }
      FreeIdList(desktop);
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the clone is freed here.
    FreeIdList(relative_);
    throw;
  }
  // Set only after the lists are joined. The level walk below starts from the argument, not from
  // this default, so a folder made without a parent stays on level 0.
  if (!parent_ && !g_makingDesktop) parent_ = g_desktop.get();
  // The ancestors of the given parent: a child of the desktop object is on
  // level 0.
  for (TskShellFolder* p = parent ? parent->parent_ : nullptr; p; p = p->parent_) ++level_;
}

TskShellFolder::~TskShellFolder() {
  FreeIdList(full_);
  FreeIdList(relative_);
}

TskShellFolder* DesktopShellFolder() { return g_desktop.get(); }

void ShellFolderUnitStartup() {
  if (g_shellUnitCount++ != 0) return;
  ITEMIDLIST* list = nullptr;
  shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DESKTOP, &list);
  if (list) {
    g_makingDesktop = true;
    try {
      g_desktop = std::make_unique<TskShellFolder>(nullptr, DesktopFolderIntf(), list);
    } catch (const rtl::Exception&) {
      // Without a desktop object, folders made without a parent have none.
    }
    g_makingDesktop = false;
    FreeIdList(list);
  }
  g_unitLock = std::make_unique<std::recursive_mutex>();
  g_oleStarted = win::SUCCEEDED(win::CoInitialize(nullptr));
}

void ShellFolderUnitShutdown() {
  if (g_shellUnitCount == 0 || --g_shellUnitCount != 0) return;
  // The desktop object holds a shell interface, so it goes before COM is shut down; CoUninitialize
  // then pairs only with a CoInitialize that succeeded.
  g_desktop.reset();
  g_unitLock.reset();
  if (g_oleStarted) win::CoUninitialize();
  g_oleStarted = false;
}

}  // namespace skins
