#pragma once
// The skin link every skinned control and form provider owns: it ties its
// owner to a skin manager and one section of the loaded skin, keeps the
// section's indexes, the owner's off-screen cache bitmap and its hot, focus
// and painting-suspension marks, and answers the owner's share of the skin
// command message. Without a manager every "skinned" test is false and the
// owners paint as their standard counterparts, while the link still
// answers queries so that a tree of skinned controls stays consistent.
//
// TkBoundLabel is the caption label a skinned edit-like control can carry
// beside itself.
#include <cstdint>
#include <memory>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "skins/kConst.h"
#include "skins/kGraphUtils.h"

namespace skins {

class TkSkinManager;
class TkEditLabel;
struct TkGeneralData;

// The section a control kind takes when its SkinSection is empty; empty
// for kinds that take their owner's class name instead.
String DefaultSectionOf(int32_t controlKindCode);
// Kinds whose mouse-over look is not tracked.
bool KindHasNoHotState(int32_t controlKindCode);

// The process-wide show-through result of the last SMC_INVALIDATETREE.
extern bool InvalidateTreeShowsParent;

class TkCommonData : public forms::TPersistent {
public:
  // With `createCache`, a 24-bit device-independent cache bitmap is made
  // at once.
  TkCommonData(forms::TComponent* owner, bool createCache);
  ~TkCommonData() override;

  // Painting is suspended.
  bool UpdateLock = false;
  int32_t BorderImageIndex = -1;
  int32_t SectionIndex = -1;
  int32_t TextureIndex = -1;
  int32_t HotTextureIndex = -1;
  win::LPARAM ExtraData = 0;
  bool FormPainting = false;
  // The background must be painted again before the next copy.
  bool CacheStale = true;
  bool OutsideParent = true;
  // Set by the form skin provider while it paints.
  bool PaintingNow = false;
  int32_t ControlKindCode = 0;
  bool FocusMark = false;
  bool MouseOverMark = false;

  forms::TControl* OwnerControl() const { return ownerControl_; }
  forms::TComponent* OwnerObject() const { return ownerObject_; }
  forms::TBitmap* CacheBitmap() const { return cacheBitmap_.get(); }

  bool CustomColor() const { return customColor_; }
  void SetCustomColor(bool value);
  bool CustomFont() const { return customFont_; }
  void SetCustomFont(bool value);
  // The own manager, or the default one when none is chosen.
  TkSkinManager* SkinManager() const;
  // The own choice alone: null means "the default manager, whichever".
  TkSkinManager* OwnSkinManager() const { return skinManager_; }
  void SetSkinManager(TkSkinManager* value);
  const String& SkinSection() const { return skinSection_; }
  // An empty name is stored as "UNKNOWN".
  void SetSkinSection(const String& value);

  // The parent's cache image, or an invalid reference.
  TBgCacheRef QueryParentImage();
  void SetDefaultSection();
  void AfterLoad();
  void RefreshSectionIndexes();
  bool IsSkinActive(bool checkActive = true) const;
  bool IsControlHot() const;
  bool IsTransparent() const;
  void BeginUpdate() { UpdateLock = true; }
  void EndUpdate() { UpdateLock = false; }
  void SetUpdating(bool flag) { UpdateLock = flag; }
  bool PaintingSuspended() const;
  void EnsureCacheBitmap();
  void Invalidate();
  bool ShowsParent() const;
  bool ParentBgVariable() const;
  // The receiver side of the skin command message; true when the message
  // needs nothing more from the owner (the queries and the cache request).
  bool CommonSkinCmd(forms::TMessage& message);
  // Called first by the owner's window procedure; true: handled, not to be
  // passed on.
  bool HandleCommonMessage(forms::TMessage& message);
  // The section of SectionIndex, or null.
  const TkGeneralData* Section() const;
  // The owner takes its section's colour and font colour, except those the
  // user set on the control.
  void TakeSectionColours();

  // Whether a skin command came from the manager this control follows.
  bool ForThisManager(const forms::TMessage& message) const;

private:
  bool Skinned() const { return IsSkinActive(true); }
  void AdoptColors();
  void AnswerBgColor();
  void InvalidateTree(int argument);
  // SMC_REFRESH or SMC_REMOVESKIN to the owner, as `manager` now has a
  // section for it or not.
  void TellOwnerSkinChanged(TkSkinManager* manager);

  forms::TControl* ownerControl_ = nullptr;
  forms::TComponent* ownerObject_ = nullptr;
  std::unique_ptr<forms::TBitmap> cacheBitmap_;
  bool customColor_ = false;
  bool customFont_ = false;
  TkSkinManager* skinManager_ = nullptr;
  String skinSection_;
};

// Copies the part of the link's cache bitmap at the source point into
// `destination` of `dc`, leaving out the visible children that paint
// themselves over it (opaque or graphic ones, shifted by the child
// offset). `fillCorners` asks for the border corners to be filled from the
// parent first.
void CopyCacheToDC(forms::TWinControl* owner, TkCommonData* link, int32_t sourceX, int32_t sourceY,
                   int32_t childOffsetX, int32_t childOffsetY, bool fillCorners, win::HDC dc,
                   const forms::TRect& destination);

class TkBoundLabel : public forms::TPersistent {
public:
  explicit TkBoundLabel(TkCommonData* link);
  ~TkBoundLabel() override;

  bool Active() const { return label_ != nullptr; }
  void SetActive(bool value);
  const String& Caption() const { return caption_; }
  void SetCaption(const String& value);
  int32_t Indent() const { return indent_; }
  void SetIndent(int32_t value);
  forms::TFont* Font() const;
  void SetFont(forms::TFont* font);
  TkCaptionLayout Layout() const { return layout_; }
  void SetLayout(TkCaptionLayout value);
  int32_t MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int32_t value);
  // The label while active.
  TkEditLabel* Label() const { return label_; }
  // Puts the label beside the control again (after the control moved).
  void Place();

private:
  forms::TAlignment AlignmentOf() const;

  int32_t maxWidth_ = 0;
  String caption_;
  TkCaptionLayout layout_ = sclLeft;
  std::unique_ptr<forms::TFont> font_;
  int32_t indent_ = 0;
  // Owned by the control it labels, which frees it with itself.
  TkEditLabel* label_ = nullptr;
  TkCommonData* link_;
  // The label tells us when it goes with its owner.
  std::shared_ptr<TkBoundLabel*> self_ = std::make_shared<TkBoundLabel*>(this);
};

}  // namespace skins
