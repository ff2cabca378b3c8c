#pragma once
// The skin manager: the one component that owns a loaded skin (its
// section table, pictures, patterns and master bitmap, and the indexes
// controls read instead of searching), finds skins in a folder of skin
// folders or among the skins stored inside it, loads one, re-colours it by
// hue and saturation, and tells every form and control through the skin
// command message that a skin arrived, left or must be repainted.
#include <cstdint>
#include <memory>

#include "platform/forms/Forms.h"
#include "platform/rtl/StringList.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinMenus.h"

namespace skins {

class TkSkinManager;

// The manager a skin link uses when it names none; null when there is no
// manager.
extern TkSkinManager* GlobalSkinManager;
// Set while a manager loads a skin (the form skin provider reads it).
extern bool SkinChanging;
// Set while a manager announces a new skin.
extern bool SkinAnnouncing;

// Private messages the skinned menus post to the application window.
inline constexpr win::UINT kMenuItemBorderMessage = 0xBCB3;
inline constexpr win::UINT kMenuWindowBorderMessage = 0xBCB4;

// Sets SkinChanging for its lifetime and clears it on every way out,
// thrown exceptions included.
class TkSkinChangingScope {
public:
  TkSkinChangingScope() { SkinChanging = true; }
  ~TkSkinChangingScope() { SkinChanging = false; }
  TkSkinChangingScope(const TkSkinChangingScope&) = delete;
  TkSkinChangingScope& operator=(const TkSkinChangingScope&) = delete;
};

// Section and picture indexes that controls read often, recomputed with
// every announcement; -1 where the skin has none.
struct TkConstantSkinData {
  int16_t IndexGlobalInfo = -1;
  int16_t CheckBoxChecked = -1, CheckBoxUnChecked = -1, CheckBoxGrayed = -1;
  int16_t RadioButtonChecked = -1, RadioButtonUnChecked = -1, RadioButtonGrayed = -1;
  int16_t SmallCheckBoxChecked = -1, SmallCheckBoxUnChecked = -1, SmallCheckBoxGrayed = -1;
  // Tabs: top, bottom, left, right.
  int16_t IndexTab[4] = {-1, -1, -1, -1};
  int16_t MaskTab[4] = {-1, -1, -1, -1};
  // Scroll buttons: top, bottom, left, right.
  int16_t IndexScrollButton[4] = {-1, -1, -1, -1};
  int16_t MaskScrollButton[4] = {-1, -1, -1, -1};
  int16_t TextureScrollButton[4] = {-1, -1, -1, -1};
  int16_t HotTextureScrollButton[4] = {-1, -1, -1, -1};
  int16_t GlyphScrollButton[4] = {-1, -1, -1, -1};
  // Sliders: vertical, horizontal.
  int16_t IndexSlider[2] = {-1, -1};
  int16_t MaskSlider[2] = {-1, -1};
  int16_t TextureSlider[2] = {-1, -1};
  int16_t HotTextureSlider[2] = {-1, -1};
  int16_t GlyphSlider[2] = {-1, -1};
  // Scroll bar tracks: 1H, 1V, 2H, 2V.
  int16_t IndexScrollBar[4] = {-1, -1, -1, -1};
  int16_t MaskScrollBar[4] = {-1, -1, -1, -1};
  int16_t TextureScrollBar[4] = {-1, -1, -1, -1};
  int16_t HotTextureScrollBar[4] = {-1, -1, -1, -1};
};

class TkSkinManager : public forms::TComponent {
public:
  explicit TkSkinManager(forms::TComponent* owner);
  ~TkSkinManager() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  rtl::TStringList* CommonSections() const { return commonSections_.get(); }
  // Copies the lines without their blanks (comment lines stay as they
  // are) and loads the current skin again.
  void SetCommonSections(rtl::TStrings* lines);
  int32_t HueOffset() const { return hueOffset_; }
  void SetHueOffset(int32_t value);
  int32_t Saturation() const { return saturation_; }
  void SetSaturation(int32_t value);
  TkStoredSkins* InternalSkins() const { return internalSkins_.get(); }
  void SetInternalSkins(TkStoredSkins* value) { internalSkins_->Assign(value); }
  // This manager is the process-wide default one.
  bool IsDefault() const { return isDefault_ && GlobalSkinManager == this; }
  void SetIsDefault(bool value);
  TskMenuSupport* MenuSupport() const { return menuSupport_.get(); }
  TkSkinableMenus* SkinableMenus() const { return skinableMenus_.get(); }
  // The loaded skin's version with a '.', or "N/A" while none is loaded.
  String SkinInfo() const;
  const String& SkinName() const { return skinName_; }
  // Loads the skin of that name (when Active).
  void SetSkinName(const String& value);
  const String& SkinDirectory() const { return skinDirectory_; }
  // Stores the folder; nothing is loaded again.
  void SetSkinDirectory(const String& value);
  bool SkinnedPopups() const { return skinnedPopups_; }
  void SetSkinnedPopups(bool value);
  String Version() const { return "4.71"; }

  forms::TNotifyEvent OnAfterChange;
  forms::TNotifyEvent OnBeforeChange;
  TskGetExtraLineData OnGetMenuExtraLineData;

  // The loaded skin.
  TkSkinData& SkinData() { return tables_.SkinData; }
  const TkSkinData& SkinData() const { return tables_.SkinData; }
  TkSkinTables& Tables() { return tables_; }
  const TkSkinTables& Tables() const { return tables_; }
  const TkGeneralDataArray& Sections() const { return tables_.Sections; }
  const TkMaskArray& Masks() const { return tables_.Masks; }
  const TkPatternArray& Patterns() const { return tables_.Patterns; }
  forms::TBitmap* MasterBitmap() const { return tables_.MasterBitmap.get(); }
  const TkConstantSkinData& ConstData() const { return constData_; }

  // SkinDirectory made absolute against the program's folder, ending in
  // the delimiter: "..\x" is x beside the program's folder, ".\x" and a
  // name without ':' are inside it.
  String GetFullSkinDirectory() const;
  // The names of the stored skins and of the folders of the skin
  // directory that hold "Options.dat", sorted; answers the first stored
  // skin's name, else the first folder found, else empty.
  String ListSkinNames(rtl::TStrings* list) const;
  forms::TColor GlobalSectionColor() const;
  forms::TColor GlobalSectionFontColor() const;
  // Exact, case-sensitive; -1 when absent.
  int32_t FindSectionIndex(const String& name) const;
  int32_t FindMaskIndex(int32_t skinIndex, const String& section, const String& item) const;
  int32_t FindTextureIndex(int32_t skinIndex, const String& section, const String& item) const;
  int32_t FindPatternIndex(int32_t skinIndex, const String& section, const String& item) const;
  bool IsSectionIndexValid(int32_t index) const { return tables_.IsSectionIndexValid(index); }
  bool IsImageIndexValid(int32_t index) const { return tables_.IsImageIndexValid(index); }
  // Announces the loaded skin: SMC_NEWSKIN, then RepaintForms.
  void SendNewSkin();
  // SMC_REMOVESKIN to everyone, then the tables are emptied.
  void SendRemoveSkin();
  // SMC_STOPFADE (outside design time) and SMC_REFRESH to everyone.
  void RepaintForms();

protected:
  void Loaded() override;
  void Notification(forms::TComponent* component, forms::TOperation operation) override;

private:
  void LoadSkin();
  // Images, patterns, sections, then the re-colouring; a load that throws
  // drops the skin as a whole before the error goes on.
  void LoadTables();
  // After a load that threw: no half-loaded skin stays behind.
  void DropFailedSkin();
  void Recolour();
  // The loaded skin read again and re-coloured with the current hue and
  // saturation.
  void ReloadRecoloured();
  void UpdateConstData();
  void Broadcast(int command, int argument = 0);
  void HookApplication();
  void UnhookApplication();
  bool HandleApplicationMessage(forms::TMessage& message);
  TkSkinSource Source() const;
  bool Designing() const { return ComponentState().Contains(forms::csDesigning); }

  String skinName_;
  String skinDirectory_;
  bool active_ = true;
  std::unique_ptr<TkStoredSkins> internalSkins_;
  std::unique_ptr<TkSkinableMenus> skinableMenus_;
  bool skinnedPopups_ = true;
  std::unique_ptr<rtl::TStringList> commonSections_;
  bool isDefault_ = false;
  std::unique_ptr<TskMenuSupport> menuSupport_;
  TkSkinTables tables_;
  TkConstantSkinData constData_;
  int32_t hueOffset_ = 0;
  int32_t saturation_ = 0;
  int hookId_ = 0;
};

}  // namespace skins
