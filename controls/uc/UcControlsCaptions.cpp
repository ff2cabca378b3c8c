// Wide captions and hints of any control: in the Unicode window when the
// control has one, otherwise in a holder kept in step with the 8-bit text.
#include <algorithm>
#include <memory>
#include <vector>

#include "controls/uc/UcControls.h"
#include "controls/uc/UcLasting.h"
#include "controls/uc/UcSysUtils.h"
#include "controls/uc/UcWindows.h"
#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/rtl/Text.h"
#include "platform/win/Window.h"

namespace controls {

using namespace forms;

namespace {

// Sorted by the address of each holder's control; it owns the holders.
// Windows and their controls belong to the GUI thread, and so does this.
std::vector<std::unique_ptr<TWideCaptionHolder>>& Holders() {
  return Lasting<std::vector<std::unique_ptr<TWideCaptionHolder>>>();
}

// Where the control's holder is or would go.
std::vector<std::unique_ptr<TWideCaptionHolder>>::iterator FindHolderIndex(const TControl* control, bool& found) {
  auto& list = Holders();
  auto it = std::lower_bound(list.begin(), list.end(), control, [](const auto& holder, const TControl* c) {
    // std::less orders unrelated addresses reliably, which the plain < operator does not promise.
    return std::less<const TControl*>()(holder->Control(), c);
  });
  found = it != list.end() && (*it)->Control() == control;
  // A holder whose control is gone should have left the list; its null address would break the
  // sorting the search relies on.
  if (it != list.end() && !found && (*it)->Control() == nullptr)
    throw EUcInternalError("UC Internal Error: FindWideCaptionHolderIndex failed.");
  return it;
}

TWinControl* AsWindowed(TControl* control) { return dynamic_cast<TWinControl*>(control); }

// False also for a null control and for one whose window is not made yet.
bool HasAnsiWindow(TWinControl* w) { return w && w->HandleAllocated() && !win::IsWindowUnicode(w->Handle()); }

}  // namespace

TWideCaptionHolder::TWideCaptionHolder(TControl* control) : TComponent(nullptr), control_(control) {
  // Asks the control to report its end, which arrives in Notification.
  control_->FreeNotification(this);
}

TWideCaptionHolder::~TWideCaptionHolder() {
  if (control_) control_->RemoveFreeNotification(this);
}

void TWideCaptionHolder::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component != control_) return;
  // Out of the list before the control's address can be taken again.
  bool found = false;
  auto it = FindHolderIndex(control_, found);
  // Cleared after the search, which needs the address, and before the erase, whose destructor
  // would otherwise call back into the dying control. Nothing after the erase may touch a member.
  control_ = nullptr;
  if (found) Holders().erase(it);  // frees this holder
}

TWideCaptionHolder* LookupWideCaptionHolder(TControl* control, bool create) {
  if (!control) return nullptr;
  bool found = false;
  auto it = FindHolderIndex(control, found);
  if (found) return it->get();
  if (!create) return nullptr;
  // Inserting at the found place keeps the list sorted. The list moves pointers and not holders,
  // so a holder's address stays valid when others come and go.
  return Holders().insert(it, std::make_unique<TWideCaptionHolder>(control))->get();
}

const WideString& ReadSyncedWide(WideString& wide, const rtl::String& ansi) {
  if (rtl::WideToAnsi(wide) != ansi) wide = rtl::AnsiToWide(ansi);
  return wide;
}

void WriteSyncedWide(const WideString& value, WideString& wide, const rtl::String& ansi,
                     const std::function<void(const rtl::String&)>& setter) {
  if (ReadSyncedWide(wide, ansi) == value) return;
  const rtl::String ansiValue = rtl::WideToAnsi(value);
  // Going from one Cyrillic letter to another under a western code page leaves the 8-bit text at
  // "?", and a setter that ignores equal text would do nothing. The empty string in between makes
  // it a change.
  if (rtl::AnsiToWide(ansiValue) != value && ansi == ansiValue) setter(rtl::String());
  // Assigned after the empty string, because a reader called during that step would have reset the
  // wide text. It is in place before the final setter, so that code reacting to the new 8-bit text
  // finds the match.
  wide = value;
  setter(ansiValue);
}

// The source depends on the control: the 8-bit caption off the Unicode platform or with an 8-bit
// window, the holder for a control without a window of its own, the window once it exists, and the
// stored text before that.
WideString GetControlWideText(TControl* control) {
  if (!control) return {};
  TWinControl* windowed = AsWindowed(control);
  if (!IsUnicodePlatform() || HasAnsiWindow(windowed)) return rtl::AnsiToWide(control->Caption());
  if (!windowed) {
    TWideCaptionHolder* holder = LookupWideCaptionHolder(control, false);
    return holder ? ReadSyncedWide(holder->WideCaption(), control->Caption()) : rtl::AnsiToWide(control->Caption());
  }
  if (windowed->HandleAllocated()) {
    const win::HWND hwnd = windowed->Handle();
    const int length = win::GetWindowTextLengthW(hwnd);
    // One more than the reported length, for the terminator that GetWindowTextW writes.
    WideString text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    const int got = win::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    // The reported length may exceed the real one: with 5 reported and 3 copied the text is cut to
    // 3 characters. A failed call gives an empty text.
    text.resize(static_cast<size_t>(std::clamp(got, 0, std::max(length, 0))));
    return text;
  }
  return GetControlStoredWideText(control, rtl::AnsiToWide(control->Caption()));
}

void SetControlWideText(TControl* control, const WideString& value) {
  if (!control) return;
  TWinControl* windowed = AsWindowed(control);
  if (!IsUnicodePlatform() || HasAnsiWindow(windowed)) {
    control->SetText(rtl::WideToAnsi(value));
  } else if (!windowed) {
    TWideCaptionHolder* holder = LookupWideCaptionHolder(control, true);
    WriteSyncedWide(value, holder->WideCaption(), control->Caption(),
                    [control](const rtl::String& s) { control->SetText(s); });
  } else if (windowed->HandleAllocated()) {
    // Equal text is not set again, which spares the control a needless change message.
    if (GetControlWideText(control) != value) {
      WSetWindowText(windowed->Handle(), value.c_str());
      // The text went straight to the window and not through the control's SetText, so the control
      // is told of the change here.
      control->Perform(CM_TEXTCHANGED, 0, 0);
    }
  } else {
    SetControlStoredWideText(control, value);
  }
}

WideString GetControlStoredWideText(TControl* control, const WideString& def) {
  TWideCaptionHolder* holder = LookupWideCaptionHolder(control, false);
  // Kept in step like any held text: an 8-bit caption set since (before
  // the window came) wins over a wide one it no longer matches.
  return holder ? ReadSyncedWide(holder->WideCaption(), control->Caption()) : def;
}

// Unlike WriteSyncedWide this calls SetText even for an unchanged value. The holder is filled
// first, so a read during SetText can already find the wide text.
void SetControlStoredWideText(TControl* control, const WideString& value) {
  TWideCaptionHolder* holder = LookupWideCaptionHolder(control, true);
  holder->WideCaption() = value;
  control->SetText(rtl::WideToAnsi(value));
}

// True unless a link with an action supplies the caption; a null control or one without a link
// also answers true.
bool IsControlCaptionStored(TControl* control) {
  TActionLink* link = control ? control->GetActionLink() : nullptr;
  return !(link && link->Action() && link->IsCaptionLinked());
}

bool IsControlHintStored(TControl* control) {
  TActionLink* link = control ? control->GetActionLink() : nullptr;
  return !(link && link->Action() && link->IsHintLinked());
}

// A window keeps no hint, so windowed controls use the holder too. Reading does not create a
// holder; without one the 8-bit hint is converted.
WideString GetControlWideHint(TControl* control) {
  if (!control) return {};
  if (IsUnicodePlatform())
    if (TWideCaptionHolder* holder = LookupWideCaptionHolder(control, false))
      return ReadSyncedWide(holder->WideHint(), control->Hint());
  return rtl::AnsiToWide(control->Hint());
}

void SetControlWideHint(TControl* control, const WideString& value) {
  if (!control) return;
  // The hint is a plain field of the control: written without a setter's
  // side effects.
  if (!IsUnicodePlatform()) {
    control->SetHint(rtl::WideToAnsi(value));
    return;
  }
  TWideCaptionHolder* holder = LookupWideCaptionHolder(control, true);
  WriteSyncedWide(value, holder->WideHint(), control->Hint(), [control](const rtl::String& s) { control->SetHint(s); });
}

// The walk starts at the control itself, and an empty hint passes the question on to the parent,
// so leaving a hint empty does not suppress the parent's.
WideString GetInheritedWideHint(TControl* control) {
  for (TControl* c = control; c; c = c->Parent()) {
    WideString hint = GetControlWideHint(c);
    if (!hint.empty()) return hint;
  }
  return {};
}

}  // namespace controls
