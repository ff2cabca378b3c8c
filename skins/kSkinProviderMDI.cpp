// The skinned form's part in documents: the frame's provider keeps the
// skinned client handler, and a document's provider keeps the frame's menu
// line, frame and client scroll bars in step with its window state.
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "skins/kMDIForm.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinMenus.h"
#include "skins/kSkinProvider.h"

namespace skins {

using namespace forms;

namespace {

TkSkinProvider* g_activeMdiProvider = nullptr;

}  // namespace

TkSkinProvider* ActiveMdiProvider() { return g_activeMdiProvider; }

void TkSkinProvider::SetMDIHelper(bool on) {
  if (on) {
    if (mdiForm_) return;
    g_activeMdiProvider = this;
    mdiForm_ = std::make_unique<TkMDIForm>(this);
  } else {
    mdiForm_.reset();
  }
}

void TkSkinProvider::ForgetMDI() {
  mdiForm_.reset();
  if (g_activeMdiProvider == this) g_activeMdiProvider = nullptr;
}

TkSkinProvider* TkSkinProvider::ParentProvider() const {
  TkSkinProvider* parent = g_activeMdiProvider;
  if (!MDIChild() || !parent || parent == this || !parent->form_ || IsDestroying(parent->form_)) return nullptr;
  return parent;
}

TkMDIForm* TkSkinProvider::ParentMDIForm() const {
  TkSkinProvider* parent = ParentProvider();
  return parent ? parent->mdiForm_.get() : nullptr;
}

void TkSkinProvider::SkinDocumentMenu(TCustomForm* doc, bool active) {
  TkSkinManager* m = Manager();
  TMainMenu* menu = doc ? doc->Menu() : nullptr;
  if (!menu || IsDestroying(doc) || Designing() || !m || !m->SkinableMenus()) return;
  TkSkinableMenus* menus = m->SkinableMenus();
  menus->HookMainMenu(menu, active);
  for (int i = 0; i < menu->Items()->Count(); ++i) menus->HookAllMenuItems(menu->Items()->Items(i), active);
}

void TkSkinProvider::RefreshMenuLine() {
  menuRowCount_ = -1;
  if (form_ && form_->HandleAllocated() && form_->Visible()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
}

void TkSkinProvider::RefreshMDIParent() {
  TkSkinProvider* parent = g_activeMdiProvider;
  if (!parent || !parent->form_) return;
  Application->ProcessMessages();
  parent->MarkChanged();
  if (parent->mdiForm_) parent->mdiForm_->UpdateMenu();
  parent->skinData_->UpdateLock = false;
  if (parent->form_->HandleAllocated()) {
    win::SendMessage(parent->form_->Handle(), win::WM_NCPAINT, 0, 0);
    if (win::HWND client = parent->form_->ClientHandle()) win::SendMessage(client, win::WM_NCPAINT, 0, 0);
  }
}

void TkSkinProvider::ChildSysCommand(TMessage& m, win::WPARAM command) {
  TkSkinProvider* parent = ParentProvider();
  const bool leavingMax = Maximized() && command != win::SC_MAXIMIZE;
  if (leavingMax && parent) parent->skinData_->UpdateLock = true;
  auto updateBars = [this] {
    if (TkMDIForm* handler = ParentMDIForm()) handler->UpdateScrollBars();
  };
  switch (command) {
    case win::SC_MINIMIZE:
      PassOn(m);
      if (leavingMax) RefreshMDIParent();
      updateBars();
      if (systemMenu_) systemMenu_->UpdateItems();
      titleCache_.reset();
      MarkChanged();
      if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
      break;
    case win::SC_MAXIMIZE:
      PassOn(m);
      if (parent) parent->menuRowCount_ = -1;
      if (TkMDIForm* handler = ParentMDIForm()) {
        handler->UpdateMenu();
        handler->UpdateScrollBars();
      }
      if (systemMenu_) systemMenu_->UpdateItems();
      break;
    case win::SC_CLOSE:
      PassOn(m);
      if (ParentMDIForm()) {
        if (leavingMax) RefreshMDIParent();
        updateBars();
      }
      break;
    case win::SC_RESTORE: {
      skinData_->UpdateLock = true;
      PassOn(m);
      MarkChanged();
      skinData_->UpdateLock = false;
      if (form_->HandleAllocated()) win::SendMessage(form_->Handle(), win::WM_NCPAINT, 0, 0);
      if (leavingMax) RefreshMDIParent();
      if (parent && parent->form_->HandleAllocated())
        for (int i = 0; i < parent->form_->MDIChildCount(); ++i) {
          TCustomForm* other = parent->form_->MDIChildren(i);
          if (other != form_ && other->HandleAllocated()) win::SendMessage(other->Handle(), win::WM_NCPAINT, 0, 0);
        }
      Application->ProcessMessages();
      updateBars();
      if (systemMenu_) systemMenu_->UpdateItems();
      break;
    }
    case win::SC_KEYMENU:
      // The frame's menu takes the keyboard; the document's default
      // handling would open a menu of its own.
      if (parent) parent->skinData_->UpdateLock = false;
      break;
    default:
      PassOn(m);
      if (parent) parent->skinData_->UpdateLock = false;
      break;
  }
}

}  // namespace skins
