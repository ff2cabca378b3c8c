#include "platform/shell/BrowseForFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "platform/rtl/Text.h"
#include "platform/shell/NetworkClient.h"
#include "platform/shell/NetworkLogon.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace shell {

using namespace forms;

namespace {

struct ListFree {
  void operator()(ITEMIDLIST* list) const { ShellFree(list); }
};
using List = std::unique_ptr<ITEMIDLIST, ListFree>;

List Concat(const ITEMIDLIST* folder, const ITEMIDLIST* item) {
  std::vector<ShellItem> items = DecodeIDList(folder);
  for (ShellItem& i : DecodeIDList(item)) items.push_back(std::move(i));
  return List(EncodeIDList(items));
}

List Truncated(const ITEMIDLIST* list, size_t count) {
  std::vector<ShellItem> items = DecodeIDList(list);
  if (items.size() > count) items.resize(count);
  return List(EncodeIDList(items));
}

std::atomic<int> g_listingsUnderWay{0};

// A folder of the network listed on a worker, so a server slow to answer,
// or silent, never holds the window: the worker fills the job and posts its
// id to the window, which takes the result only while it still waits for
// that job. A window given up (closed, the listing cancelled) clears
// `window` and drops the job; the worker's share keeps it alive to its end.
struct ListingJob {
  uint64_t id = 0;
  List folder;
  uint32_t what = 0;
  std::optional<NetworkCredentials> login;
  std::atomic<win::HWND> window{nullptr};
  // Set by the worker once the fields below are filled.
  std::atomic<bool> done{false};
  // Filled by the worker.
  int error = 0;
  std::vector<List> children;  // absolute lists
  std::vector<uint32_t> attributes;
};

constexpr win::UINT kListedMessage = win::WM_APP + 0x3741;

void RunListing(const std::shared_ptr<ListingJob>& job) {
  // Given up while it waits for the network behind another listing, it
  // never reaches its server.
  const NetworkCallsGivenUpWhen givenUp([window = &job->window] { return window->load() == nullptr; });
  // Each child's attributes look up the shares mounted here: one reading
  // of the mount table serves the listing.
  const NetworkMountsReadOnce mountsRead;
  std::vector<ITEMIDLIST*> children;
  // What the listing told of a share's folders and files is not asked of
  // the server again, a call per child, each up to the timeout.
  std::vector<uint32_t> found;
  job->error = ListChildren(job->folder.get(), job->what, children, job->login ? &*job->login : nullptr, &found);
  if (job->login) RememberLoginThatWorked(NetworkServerOf(job->folder.get()), *job->login, job->error);
  for (size_t i = 0; i < children.size(); ++i) {
    List owned(children[i]);
    List absolute = Concat(job->folder.get(), children[i]);
    job->attributes.push_back(i < found.size() ? found[i] : AttributesOf(absolute.get()));
    job->children.push_back(std::move(absolute));
  }
  job->done = true;
  if (const win::HWND window = job->window.load()) win::PostMessageW(window, kListedMessage, job->id, 0);
}

// A listing done within this long is shown at once, as a folder of the
// disk is, so keys typed ahead (a folder opened and stepped into) land on
// what it lists; a longer one goes on behind "Listing...". The window
// paints meanwhile; its input waits.
constexpr auto kListingGrace = std::chrono::milliseconds(1000);

void WaitPainting(const std::atomic<bool>& done) {
  // A deadline, on the real clock.
  const auto until = std::chrono::steady_clock::now() + kListingGrace;
  win::WaitHandlingSentMessages(
      [&] {
        win::MSG msg{};
        while (win::PeekMessageW(&msg, nullptr, win::WM_PAINT, win::WM_PAINT, win::PM_REMOVE))
          win::DispatchMessageW(&msg);
        return done.load() || std::chrono::steady_clock::now() >= until;
      },
      10);
}

// The browser's window. Each tree node carries the absolute list of its
// item in `lists_`; a folder's children are read when it first opens, and a
// folder of the network shows "Listing..." below it while a worker lists it.
class TBrowseForm : public TForm {
public:
  TBrowseForm(const ITEMIDLIST* root, const rtl::WideString& title, win::UINT flags)
      : TForm(Application), flags_(flags) {
    SetBorderStyle(bsDialog);
    SetColor(clBtnFace);
    SetCaption("Browse for Folder");
    SetClientWidth(320);
    SetClientHeight(340);
    titleLabel_ = Make<TLabel>("Title", 12, 10, 296, 30);
    titleLabel_->SetWordWrap(true);
    titleLabel_->SetCaption(rtl::WideToAnsi(title));
    tree_ = Make<TTreeView>("Folders", 12, 44, 296, 248);
    tree_->SetHideSelection(false);
    // The tree names folders, it does not rename them.
    tree_->SetReadOnly(true);
    // The picker opens with the keyboard in its tree: a folder is reached
    // by typing its name or walking with the arrows, without a click first.
    SetActiveControl(tree_);
    ok_ = Make<TButton>("OK", 152, 304, 75, 25);
    ok_->SetCaption("OK");
    ok_->SetDefault(true);
    ok_->SetModalResult(mrOk);
    auto* cancel = Make<TButton>("Cancel", 233, 304, 75, 25);
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    HandleNeeded();
    win::SetWindowLongPtr(ok_->Handle(), win::GWL_ID, kBrowseOkId);
    win::SetWindowLongPtr(cancel->Handle(), win::GWL_ID, kBrowseCancelId);
    win::SetWindowLongPtr(tree_->Handle(), win::GWL_ID, kBrowseTreeId);

    tree_->OnExpanding = [this](TObject*, TTreeNode* node, bool&) { Fill(node); };
    tree_->OnChange = [this](TObject*, TTreeNode* node) { SelectionChanged(node); };
    TTreeNode* top = AddNode(nullptr, List(root ? EncodeIDList(DecodeIDList(root)) : EncodeIDList({})));
    Fill(top);
    top->Expand(false);
    // Centred until the caller places it.
    const int w = Width(), h = Height();
    SetBounds(Screen->Width() / 2 - w / 2, Screen->Height() / 2 - h / 2, w, h);
  }

  ~TBrowseForm() override {
    for (auto& [id, pending] : pending_) pending.job->window = nullptr;
  }

  win::BFFCALLBACK callback = nullptr;
  win::LPARAM callbackData = 0;

  // The list of the chosen node (a copy), null when none is selected.
  ITEMIDLIST* Chosen() const {
    TTreeNode* node = tree_->Selected();
    return node && ListOf(node) ? EncodeIDList(DecodeIDList(ListOf(node))) : nullptr;
  }
  std::string ChosenName() const {
    TTreeNode* node = tree_->Selected();
    return node && ListOf(node) ? DisplayNameOf(ListOf(node)) : std::string();
  }

protected:
  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      case win::BFFM_ENABLEOK: ok_->SetEnabled(m.LParam != 0); return;
      case win::BFFM_SETSELECTIONA:
      case win::BFFM_SETSELECTIONW: m.Result = SetSelection(m) ? 1 : 0; return;
      case kListedMessage: Listed(static_cast<uint64_t>(m.WParam)); return;
      default: TForm::WndProc(m);
    }
  }

private:
  template <class T>
  T* Make(const char* name, int x, int y, int w, int h) {
    auto* c = new T(this);
    c->SetName(name);
    c->SetParent(this);
    c->SetBounds(x, y, w, h);
    return c;
  }

  static const ITEMIDLIST* ListOf(const TTreeNode* node) { return static_cast<const ITEMIDLIST*>(node->Data()); }

  // A node's name as its parent shows it: a bookmarked share in the
  // network has the list of the share under its server, but not its name.
  static std::string NameBelow(const TTreeNode* parent, const ITEMIDLIST* list) {
    const ITEMIDLIST* folder = parent ? ListOf(parent) : nullptr;
    if (!folder) return DisplayNameOf(list);
    const std::vector<ShellItem> above = DecodeIDList(folder), all = DecodeIDList(list);
    if (all.size() <= above.size()) return DisplayNameOf(list);
    List relative(
        EncodeIDList(std::vector<ShellItem>(all.begin() + static_cast<std::ptrdiff_t>(above.size()), all.end())));
    return relative ? DisplayNameIn(folder, relative.get()) : DisplayNameOf(list);
  }

  // A node of the network added without its attributes is taken for a
  // folder: asking would wait for its server here.
  TTreeNode* AddNode(TTreeNode* parent, List list, std::optional<uint32_t> attributes = std::nullopt) {
    if (!attributes) attributes = ListsOverNetwork(list.get()) ? SFGAO_FOLDER : AttributesOf(list.get());
    TTreeNode* node = tree_->Items()->AddChildObject(parent, NameBelow(parent, list.get()), list.get());
    node->SetHasChildren((*attributes & SFGAO_FOLDER) != 0);
    lists_.push_back(std::move(list));
    return node;
  }

  bool Filled(TTreeNode* node) const { return std::find(filled_.begin(), filled_.end(), node) != filled_.end(); }
  bool Listing(TTreeNode* node) const {
    return std::any_of(pending_.begin(), pending_.end(), [node](const auto& p) { return p.second.node == node; });
  }
  uint32_t What() const { return SHCONTF_FOLDERS | ((flags_ & BIF_BROWSEINCLUDEFILES) ? SHCONTF_NONFOLDERS : 0); }

  void Fill(TTreeNode* node) {
    if (Filled(node) || Listing(node)) return;
    const NetworkMountsReadOnce mountsRead;
    if (ListsOverNetwork(ListOf(node))) {
      AddKnownPlaces(node);
      StartListing(node, std::nullopt);
      return;
    }
    if (node->Count() > 0) return;
    std::vector<ITEMIDLIST*> children;
    if (!EnumChildren(ListOf(node), What(), children)) return;
    filled_.push_back(node);
    for (ITEMIDLIST* child : children) {
      List owned(child);
      AddNode(node, Concat(ListOf(node), child));
    }
    if (children.empty()) node->SetHasChildren(false);
  }

  // The network's servers known without it (bookmarked, or of shares
  // mounted here) stand at once; what the browse master announces joins
  // them when its listing ends, and a slow or silent server holds none.
  void AddKnownPlaces(TTreeNode* node) {
    const std::vector<ShellItem> items = DecodeIDList(ListOf(node));
    if (items.size() != 1 || items[0].kind != kItemNetwork) return;
    std::vector<ITEMIDLIST*> known;
    KnownNetworkChildren(What(), known);
    std::vector<List> absolute;
    for (ITEMIDLIST* child : known) {
      List owned(child);
      absolute.push_back(Concat(ListOf(node), child));
    }
    AddUnlisted(node, absolute, {});
  }

  // Adds the children not yet below the node: names the selection or the
  // known places added ahead of a listing stay as they are. Only those
  // compare, so a server of many shares is added in one pass.
  void AddUnlisted(TTreeNode* node, std::vector<List>& children, const std::vector<uint32_t>& attributes) {
    std::vector<const ITEMIDLIST*> ahead;
    for (TTreeNode* c = node->GetFirstChild(); c; c = c->getNextSibling())
      if (ListOf(c)) ahead.push_back(ListOf(c));
    tree_->Items()->BeginUpdate();
    for (size_t i = 0; i < children.size(); ++i) {
      const bool listed = std::any_of(ahead.begin(), ahead.end(),
                                      [&](const ITEMIDLIST* a) { return CompareIDLists(a, children[i].get()) == 0; });
      if (listed) continue;
      std::optional<uint32_t> known;
      if (i < attributes.size()) known = attributes[i];
      AddNode(node, std::move(children[i]), known);
    }
    tree_->Items()->EndUpdate();
  }

  void StartListing(TTreeNode* node, std::optional<NetworkCredentials> login) {
    auto job = std::make_shared<ListingJob>();
    job->id = ++lastJob_;
    job->folder = List(EncodeIDList(DecodeIDList(ListOf(node))));
    job->what = What();
    job->login = std::move(login);
    job->window = Handle();
    // Below what the node already shows (the network's known servers), so
    // keys typed ahead step onto those, not onto a line that is no item.
    if (!Placeholder(node)) tree_->Items()->AddChild(node, "Listing...");
    pending_[job->id] = PendingListing{node, job};
    ++g_listingsUnderWay;
    std::thread([job] {
      RunListing(job);
      --g_listingsUnderWay;
    }).detach();
    WaitPainting(job->done);
    if (job->done) Listed(job->id);
  }

  static TTreeNode* Placeholder(TTreeNode* node) {
    for (TTreeNode* c = node->GetFirstChild(); c; c = c->getNextSibling())
      if (!ListOf(c)) return c;
    return nullptr;
  }

  // The node's "Listing..." line goes; a selection on it moves to the node.
  void DropPlaceholder(TTreeNode* node) {
    TTreeNode* line = Placeholder(node);
    if (!line) return;
    if (tree_->Selected() == line) tree_->SetSelected(node);
    line->Delete();
  }

  void Listed(uint64_t id) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    const PendingListing done = found->second;
    pending_.erase(found);
    TTreeNode* node = done.node;
    ListingJob& job = *done.job;
    const NetworkMountsReadOnce mountsRead;
    if (job.error == 0) {
      DropPlaceholder(node);
      filled_.push_back(node);
      AddUnlisted(node, job.children, job.attributes);
      if (!node->GetFirstChild()) node->SetHasChildren(false);
      return;
    }
    // A server or share that turns the login away asks the user for
    // another, as opening it anywhere else does, and is listed again with
    // it; the box comes here, on the window's own thread.
    const std::string server = NetworkServerOf(ListOf(node));
    NetworkCredentials login;
    if (AskAgainAfterRefusal(server, job.error, true, login, job.login ? &*job.login : nullptr)) {
      StartListing(node, std::move(login));
      return;
    }
    // One not listed (the login cancelled or refused, the server away)
    // keeps its button to be tried again.
    DropPlaceholder(node);
    if (!node->GetFirstChild()) node->Collapse(false);
    node->SetHasChildren(true);
    if (!IsLoginRefused(job.error)) TellNotListed(node, job.error);
  }

  // A server that did not answer is said so, not shown empty.
  void TellNotListed(TTreeNode* node, int error) {
    std::string name = NetworkPathOf(ListOf(node));
    if (name.empty()) name = NetworkNameOf(ListOf(node));
    if (name.empty()) name = DisplayNameOf(ListOf(node));
    const std::string why = NetworkFailureOf(error) == NetworkFailure::NoAnswer
                                ? "The server did not answer."
                                : std::strerror(error) + std::string(".");
    MessageDlg(rtl::Utf8ToAnsi(name + " could not be opened.\n\n" + why), mtWarning, TMsgDlgButtons{mbOK}, 0);
  }

  // Opens the tree down to the list's item; false when it lies outside
  // the root.
  bool SelectList(const ITEMIDLIST* target) {
    TTreeNode* node = tree_->Items()->GetFirstNode();
    if (!node) return false;
    const size_t depth = DecodeIDList(ListOf(node)).size();
    const size_t wanted = DecodeIDList(target).size();
    const NetworkMountsReadOnce mountsRead;
    if (wanted < depth || CompareIDLists(Truncated(target, depth).get(), ListOf(node)) != 0) return false;
    for (size_t d = depth + 1; d <= wanted; ++d) {
      Fill(node);
      const List prefix = Truncated(target, d);
      TTreeNode* next = nullptr;
      for (TTreeNode* c = node->GetFirstChild(); c; c = c->getNextSibling())
        if (CompareIDLists(ListOf(c), prefix.get()) == 0) next = c;
      if (!next) {
        // A name the tree does not list (a hidden folder): add it.
        List item(EncodeIDList({DecodeIDList(target)[d - 1]}));
        next = AddNode(node, Concat(ListOf(node), item.get()));
      }
      node->Expand(false);
      node = next;
    }
    tree_->SetSelected(node);
    node->MakeVisible();
    return true;
  }

  bool SetSelection(const TMessage& m) {
    if (!m.WParam) return m.LParam && SelectList(reinterpret_cast<const ITEMIDLIST*>(m.LParam));
    if (!m.LParam) return false;
    const std::string path = m.Msg == win::BFFM_SETSELECTIONW
                                 ? rtl::WideToUtf8(reinterpret_cast<const char16_t*>(m.LParam))
                                 : rtl::AnsiToUtf8(reinterpret_cast<const char*>(m.LParam));
    uint32_t error = 0;
    const List list(ParsePath(path, error));
    return list && SelectList(list.get());
  }

  void SelectionChanged(TTreeNode* node) {
    if (!node) return;
    // "Listing..." is no item: nothing to choose.
    if (!ListOf(node)) {
      ok_->SetEnabled(false);
      return;
    }
    if (flags_ & BIF_RETURNONLYFSDIRS) ok_->SetEnabled(!PathOfIDList(ListOf(node)).empty());
    if (callback) callback(Handle(), win::BFFM_SELCHANGED, reinterpret_cast<win::LPARAM>(ListOf(node)), callbackData);
  }

  win::UINT flags_;
  TLabel* titleLabel_;
  TTreeView* tree_;
  TButton* ok_;
  struct PendingListing {
    TTreeNode* node;
    std::shared_ptr<ListingJob> job;
  };

  std::vector<List> lists_;
  std::vector<TTreeNode*> filled_;
  std::map<uint64_t, PendingListing> pending_;
  uint64_t lastJob_ = 0;
};

// Not carried by this shell: these report failure.
int SHFileOperationW(void*) {
  win::SetLastError(120);  // ERROR_CALL_NOT_IMPLEMENTED
  return 120;
}
uintptr_t SHGetFileInfoW(const win::WCHAR*, win::DWORD, void*, win::UINT, win::UINT) {
  win::SetLastError(120);
  return 0;
}

template <class Info, class Text>
win::ITEMIDLIST* Browse(Info* info, const rtl::WideString& title, Text* displayName,
                        void (*putName)(Text*, const std::string&)) {
  if (!info) return nullptr;
  std::unique_ptr<TBrowseForm> form(new TBrowseForm(info->pidlRoot, title, info->ulFlags));
  form->callback = info->lpfn;
  form->callbackData = info->lParam;
  if (info->hwndOwner)
    win::SetWindowLongPtr(form->Handle(), win::GWLP_HWNDPARENT, reinterpret_cast<win::LONG_PTR>(info->hwndOwner));
  if (info->lpfn) info->lpfn(form->Handle(), win::BFFM_INITIALIZED, 0, info->lParam);
  const bool chosen = form->ShowModal() == mrOk;
  ITEMIDLIST* result = chosen ? form->Chosen() : nullptr;
  if (displayName) putName(displayName, result ? form->ChosenName() : std::string());
  return result;
}

void PutWide(win::WCHAR* buffer, const std::string& name) {
  const rtl::WideString w = rtl::Utf8ToWide(name);
  const size_t n = std::min<size_t>(w.size(), win::MAX_PATH - 1);
  std::copy_n(w.begin(), n, buffer);
  buffer[n] = 0;
}

void PutAnsi(char* buffer, const std::string& name) {
  const rtl::String a = rtl::Utf8ToAnsi(name);
  const size_t n = std::min<size_t>(a.size(), win::MAX_PATH - 1);
  std::copy_n(a.begin(), n, buffer);
  buffer[n] = 0;
}

}  // namespace

win::ITEMIDLIST* SHBrowseForFolderW(win::BROWSEINFOW* info) {
  return Browse(info, info && info->lpszTitle ? rtl::WideString(info->lpszTitle) : rtl::WideString(),
                info ? info->pszDisplayName : nullptr, &PutWide);
}

win::ITEMIDLIST* SHBrowseForFolderA(win::BROWSEINFOA* info) {
  return Browse(info, info && info->lpszTitle ? rtl::AnsiToWide(info->lpszTitle) : rtl::WideString(),
                info ? info->pszDisplayName : nullptr, &PutAnsi);
}

win::BOOL SHGetPathFromIDListW(const win::ITEMIDLIST* list, win::WCHAR* path) {
  if (!path) return win::FALSE;
  path[0] = 0;
  const std::string p = PathOfIDList(list);
  if (p.empty()) return win::FALSE;
  const rtl::WideString w = rtl::Utf8ToWide(p);
  if (w.size() >= static_cast<size_t>(win::MAX_PATH)) return win::FALSE;
  std::copy(w.begin(), w.end(), path);
  path[w.size()] = 0;
  return win::TRUE;
}

int BrowseListingsUnderWay() { return g_listingsUnderWay.load(); }

void InstallShellModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto proc = [](auto* p) { return reinterpret_cast<win::FARPROC>(p); };
    win::RegisterModule("shell32.dll", {{"SHBrowseForFolderW", proc(&SHBrowseForFolderW)},
                                        {"SHBrowseForFolderA", proc(&SHBrowseForFolderA)},
                                        {"SHGetPathFromIDListW", proc(&SHGetPathFromIDListW)},
                                        {"SHFileOperationW", proc(&SHFileOperationW)},
                                        {"SHGetFileInfoW", proc(&SHGetFileInfoW)}});
  });
}

}  // namespace shell
