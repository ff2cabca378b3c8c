#pragma once
// Wide actions and the links that show them. An action of the class library
// carries an 8-bit caption and hint; a wide action keeps wide ones in a
// companion and, while the class library tells its links of a change, says
// which value linked clients showed (the old one) and which they are to
// show (the new one).
#include <memory>

#include "platform/forms/Actions.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

// What makes an action a wide one (identity only).
class IWideCaptionAction {
public:
  virtual ~IWideCaptionAction() = default;
};

// A wide action's companion, owned by the action.
class TCustomActionHelper : public forms::TComponent {
public:
  explicit TCustomActionHelper(forms::TCustomAction* action) : forms::TComponent(action), action_(action) {}
  forms::TCustomAction* Action() const { return action_; }

  WideString caption;
  bool settingCaption = false;
  WideString oldCaption;
  rtl::String newAnsiCaption;
  WideString hint;
  bool settingHint = false;
  WideString oldHint;
  rtl::String newAnsiHint;

private:
  forms::TCustomAction* action_;
};

// Null for an action that is no wide action; raises on a null action.
TCustomActionHelper* FindActionHelper(forms::TBasicAction* action);
WideString GetActionWideCaption(forms::TCustomAction* action);
void SetActionWideCaption(forms::TCustomAction* action, const WideString& value);
// What a linked client is to show while the caption changes.
WideString GetNewActionCaption(forms::TCustomAction* action, const WideString& def);
WideString GetActionWideHint(forms::TCustomAction* action);
void SetActionWideHint(forms::TCustomAction* action, const WideString& value);
WideString GetNewActionHint(forms::TCustomAction* action, const WideString& def);

// A control's wide texts from a wide action: with `checkDefaults` only
// where the control has none of its own (a caption equal to its name is
// none).
void ControlActionChange(forms::TControl* control, forms::TBasicAction* action, bool checkDefaults);
// The wide link for the control's kind.
std::shared_ptr<forms::TActionLink> ControlActionLinkClass(forms::TControl* control);
// The wide texts of a copied action (or of a control) onto `action`.
void AssignWideActionTexts(forms::TCustomAction* action, forms::TPersistent* source);
// A wide action's assignment: from an action its properties as the class
// library copies them and its wide texts, from a control its wide texts.
// False for any other source, which the class library's assignment takes.
bool AssignWideAction(forms::TCustomAction* action, forms::TPersistent* source);

class TUcAction : public forms::TAction, public IWideCaptionAction {
public:
  explicit TUcAction(forms::TComponent* owner) : forms::TAction(owner) {}
  WideString Caption() { return GetActionWideCaption(this); }
  void SetCaption(const WideString& v) { SetActionWideCaption(this, v); }
  WideString Hint() { return GetActionWideHint(this); }
  void SetHint(const WideString& v) { SetActionWideHint(this, v); }
  void Assign(forms::TPersistent* source) override;
};

// A control linked to an action: its wide caption and hint follow the
// action's while they still show the action's.
class TUcControlActionLink : public forms::TControlActionLink {
public:
  using forms::TControlActionLink::TControlActionLink;
  bool IsCaptionLinked() const override;
  bool IsHintLinked() const override;
  void SetCaption(const rtl::String& value) override;
  void SetHint(const rtl::String& value) override;

protected:
  void ActionLinked() override;
};
class TUcWinControlActionLink : public TUcControlActionLink {
public:
  using TUcControlActionLink::TUcControlActionLink;
};
class TUcButtonActionLink : public TUcWinControlActionLink {
public:
  using TUcWinControlActionLink::TUcWinControlActionLink;
};

class TUcMenuItem;
class TUcMenuActionLink : public forms::TMenuActionLink {
public:
  explicit TUcMenuActionLink(TUcMenuItem* item);
  bool IsCaptionLinked() const override;
  bool IsHintLinked() const override;
  void SetCaption(const rtl::String& value) override;
  void SetHint(const rtl::String& value) override;

protected:
  void ActionLinked() override;

private:
  TUcMenuItem* item_;
};

}  // namespace controls
