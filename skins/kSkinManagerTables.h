#pragma once
// What a loaded skin consists of, and the loaders that fill it: the skin's
// global values, its section table (one record per section of "Options.dat"
// or of a stored skin, plus the manager's common sections), its picture
// entries, its JPEG patterns and its master bitmap, with the lookups every
// skinned control makes. The skin manager owns one of these and drives the
// loaders in the order images, patterns, sections.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "skins/kConst.h"
#include "skins/kGradient.h"
#include "skins/kMaskData.h"
#include "skins/kSkinManagerStored.h"

namespace skins {

// The section of a skin's global values.
inline constexpr const char* kGlobalInfo = "GLOBALINFO";

// One section of a skin.
struct TkGeneralData {
  String ParentClass;
  String SectionName;
  TColor Color = 0x00FFFFFF;
  TkControlBevel Bevel = cbNone;
  TColor FontColor = 0;
  // Text contour colours; -1 for none.
  int32_t TCLeft = -1, TCTop = -1, TCRight = -1, TCBottom = -1;
  TColor HotFontColor = 0;
  int32_t HotTCLeft = -1, HotTCTop = -1, HotTCRight = -1, HotTCBottom = -1;
  bool ReservedBoolean = false;
  int32_t ShadowBlur = 6;
  TColor ShadowColor = 0;
  bool ShadowEnabled = false;
  int32_t ShadowOffset = 3;
  int32_t ShadowTransparency = 50;
  int32_t Transparency = 0;
  int32_t GradientPercent = 0;
  String GradientData = " ";
  TkGradArray GradientArray;
  int32_t ImagePercent = 0;
  bool ShowFocus = false;
  bool FadingEnabled = false;
  int32_t FadingIntervalIn = 5;
  int32_t FadingIntervalOut = 5;
  int32_t FadingIterations = 5;
  TColor HotColor = 0x00FFFFFF;
  int32_t HotTransparency = 0;
  TkControlBevel HotBevel = cbNone;
  int32_t HotGradientPercent = 0;
  String HotGradientData;
  TkGradArray HotGradientArray;
  int32_t HotImagePercent = 0;
  TColor BorderColor1 = 0;
  TColor BorderColor2 = 0;
};
using TkGeneralDataArray = std::vector<TkGeneralData>;

// The loaded skin's file and global values.
struct TkSkinData {
  // "Options.dat" of a folder skin; null for a stored skin.
  std::unique_ptr<rtl::TMemIniFile> SkinFile;
  // The skin's folder with a closing '\'; empty for a stored skin.
  String SkinPath;
  bool Active = false;
  double Version = 0;
  String Author;
  String Description;
  int32_t Shadow1Color = 0;
  int32_t Shadow1Offset = 0;
  int32_t Shadow1Blur = -1;
  int32_t Shadow1Transparency = 0;
};

// Where the loaders read from besides the skin file: the stored skins, the
// name of the skin asked for (the stored skin used when there is no skin
// file) and the manager's common sections.
struct TkSkinSource {
  const TkStoredSkins* StoredSkins = nullptr;
  String SkinName;
  const rtl::TStrings* CommonSections = nullptr;
};

class TkSkinTables {
public:
  explicit TkSkinTables(TkSkinManager* owner = nullptr) : owner_(owner) {}

  TkSkinData SkinData;
  TkGeneralDataArray Sections;
  TkMaskArray Masks;
  TkPatternArray Patterns;
  // 24-bit, transparent with the fuchsia key; null when the skin has none.
  std::unique_ptr<forms::TBitmap> MasterBitmap;

  TkSkinManager* Owner() const { return owner_; }

  // Rebuilds the section table from the skin file, or from the stored skin
  // named in `source` when there is no skin file, then appends the common
  // sections. Raises EConvertError for shadow values of "GLOBALINFO" or
  // gradient words that are no integers.
  void LoadAllGeneralData(const TkSkinSource& source);
  // Frees the picture entries and the master bitmap and loads them again.
  // Raises EConvertError for a picture value whose numbers are no integers.
  void LoadAllMasks(const TkSkinSource& source);
  // Frees the patterns and loads them again; small JPEGs of the skin file
  // become texture entries of the picture table.
  void LoadAllPatterns(const TkSkinSource& source);
  void FreeAllMasks();
  void FreeAllPatterns();

  // Exact, case-sensitive comparison; the first match wins. -1 when absent.
  int32_t FindSectionIndex(const String& name) const;
  // The entry of `item` in `section`, else in its parent sections (by the
  // section table's ParentClass, starting at `skinIndex`), -1 when none.
  // A chain of parents that comes back to a section already searched ends.
  int32_t FindMaskIndex(int32_t skinIndex, const String& section, const String& item) const;
  // The same, for texture entries only.
  int32_t FindTextureIndex(int32_t skinIndex, const String& section, const String& item) const;
  // The same in the pattern table.
  int32_t FindPatternIndex(int32_t skinIndex, const String& section, const String& item) const;
  // The picture table without the parent fallback.
  int32_t FindMaskIndexExact(const String& section, const String& item) const;
  bool IsSectionIndexValid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(Sections.size()); }
  bool IsImageIndexValid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(Masks.size()); }

private:
  template <typename Match>
  int32_t FindWithParents(int32_t skinIndex, const String& section, Match match) const;
  TkSkinManager* owner_;
};

}  // namespace skins
