// The section table: "Options.dat" with its PARENTCLASS inheritance, a
// stored skin taken as stored, and the manager's common sections.
#include <set>

#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kUtils.h"

namespace skins {

namespace {

// The range test relies on cbNone and cbLoweredHard being the first and last enumerators. Integers
// read from a file and the bevels of a stored skin both pass through here before they enter a
// record.
TkControlBevel BevelOf(int32_t value) {
  // Ordinals outside the enumeration mean nothing the painting knows.
  return value >= cbNone && value <= cbLoweredHard ? static_cast<TkControlBevel>(value) : cbNone;
}

// Ignores case and nothing else: "true" and "True" count, while "1", "yes" or "TRUE" with a
// trailing blank are false.
bool IsTrue(const String& text) { return rtl::UpperCase(text) == "TRUE"; }

// A single blank is the default GRADIENTDATA and stands for no gradient, so it empties the stops
// instead of going to the parser. Other text is parsed and may raise there.
void ParseUnlessBlank(const String& text, TkGradArray& stops) {
  if (text == " ")
    stops.clear();
  else
    ParseGradientData(text, stops);
}

// Walks a section and its parents in the skin file: `read` answers the
// value of the section it is given, or nothing. A parent naming itself, a
// missing parent and a chain that comes back to a section already read all
// end the walk.
template <typename Value, typename Read>
bool ReadInherited(const rtl::TMemIniFile& ini, const String& section, Read read, Value& out) {
  // Holds upper-cased names, so a chain that returns to a section under different letter case is
  // still recognised.
  std::set<String> seen;
  String current = section;
  for (;;) {
    // The section itself is asked before its parents, so the nearest value wins. A failed read may
    // still have overwritten `out`, which callers therefore use only when the result is true.
    if (read(current, out)) return true;
    seen.insert(rtl::UpperCase(current));
    // Read from the section reached so far, not from the starting one, which is what lets the walk
    // climb more than one level.
    const String parent = ini.ReadString(current, "PARENTCLASS", "?");
    if (parent.empty() || parent == "?" || parent == current) return false;
    // With A naming B and B naming "a", the set holds A and B when "a" comes up; its upper-cased
    // form is found and the walk ends.
    if (seen.count(rtl::UpperCase(parent))) return false;
    current = parent;
  }
}

// Here -1 means "not present": a section that stores -1 itself is passed over and its parent is
// asked, just as if the key were missing.
int32_t InheritedInt(const rtl::TMemIniFile& ini, const String& section, const String& key, int32_t def) {
  int32_t value = def;
  const bool found = ReadInherited(
      ini, section,
      [&](const String& s, int32_t& v) {
        v = ini.ReadInteger(s, key, -1);
        return v != -1;
      },
      value);
  // After a failed walk `value` holds the -1 of the last read, so the default has to be returned
  // explicitly.
  return found ? value : def;
}

// The textual twin of InheritedInt, with "?" as the mark of a missing key. An entry that is
// present but empty counts as found and stops the walk.
String InheritedText(const rtl::TMemIniFile& ini, const String& section, const String& key, const String& def) {
  String value;
  const bool found = ReadInherited(
      ini, section,
      [&](const String& s, String& v) {
        v = ini.ReadString(s, key, "?");
        return v != "?";
      },
      value);
  return found ? value : def;
}

// Resolves a system colour to the RGB value it has at load time; a plain RGB colour comes back
// unchanged.
TColor Rgb(int32_t color) { return static_cast<TColor>(forms::ColorToRGB(color)); }

// Resolves inheritance once, at load time, so that readers of the table find complete records. If
// a section lacks SHADOWBLUR and its parent stores 10, the record gets 10; if no section in the
// chain has the key, it gets 6.
TkGeneralData SectionFromFile(const rtl::TMemIniFile& ini, const String& s) {
  TkGeneralData d;
  auto integer = [&](const char* key, int32_t def) { return InheritedInt(ini, s, key, def); };
  auto text = [&](const char* key, const String& def) { return InheritedText(ini, s, key, def); };
  auto flag = [&](const char* key) { return IsTrue(text(key, "FALSE")); };
  // Taken from the section alone and kept as text, because the picture lookups walk the parents
  // again through this field.
  d.ParentClass = ini.ReadString(s, "PARENTCLASS", "");
  d.SectionName = s;
  d.Color = Rgb(integer("COLOR", 0x00FFFFFF));
  d.Bevel = BevelOf(integer("BEVEL", cbNone));
  d.FontColor = integer("FONTCOLOR", 0);
  d.TCLeft = integer("TCLEFT", -1);
  d.TCTop = integer("TCTOP", -1);
  d.TCRight = integer("TCRIGHT", -1);
  d.TCBottom = integer("TCBOTTOM", -1);
  d.HotFontColor = integer("HOTFONTCOLOR", 0);
  d.HotTCLeft = integer("HOTTCLEFT", -1);
  d.HotTCTop = integer("HOTTCTOP", -1);
  d.HotTCRight = integer("HOTTCRIGHT", -1);
  d.HotTCBottom = integer("HOTTCBOTTOM", -1);
  d.ReservedBoolean = flag("RESERVEDBOOLEAN");
  d.ShadowBlur = integer("SHADOWBLUR", 6);
  // The shadow colour belongs to its own section alone.
  d.ShadowColor = ini.ReadInteger(s, "SHADOWCOLOR", 0);
  d.ShadowEnabled = flag("SHADOWENABLED");
  d.ShadowOffset = integer("SHADOWOFFSET", 3);
  d.ShadowTransparency = integer("SHADOWTRANSPARENCY", 50);
  d.Transparency = integer("TRANSPARENCY", 0);
  d.GradientPercent = integer("GRADIENTPERCENT", 0);
  d.GradientData = text("GRADIENTDATA", " ");
  // Parses the text after inheritance has settled it, so a section that inherits its gradient text
  // gets stops of its own.
  ParseUnlessBlank(d.GradientData, d.GradientArray);
  d.ImagePercent = integer("IMAGEPERCENT", 0);
  d.ShowFocus = flag("SHOWFOCUS");
  d.FadingEnabled = flag("FADINGENABLED");
  d.FadingIntervalIn = integer("FADINGINTERVALIN", 5);
  d.FadingIntervalOut = integer("FADINGINTERVALOUT", 5);
  d.FadingIterations = integer("FADINGITERATIONS", 5);
  d.HotColor = integer("HOTCOLOR", 0x00FFFFFF);
  d.HotTransparency = integer("HOTTRANSPARENCY", 0);
  d.HotBevel = BevelOf(integer("HOTBEVEL", cbNone));
  d.HotGradientPercent = integer("HOTGRADIENTPERCENT", 0);
  d.HotGradientData = text("HOTGRADIENTDATA", "");
  ParseUnlessBlank(d.HotGradientData, d.HotGradientArray);
  d.HotImagePercent = integer("HOTIMAGEPERCENT", 0);
  d.BorderColor1 = integer("BORDERCOLOR1", 0);
  d.BorderColor2 = integer("BORDERCOLOR2", 0);
  return d;
}

void LoadGlobalsFromFile(const rtl::TMemIniFile& ini, TkSkinData& data) {
  // A copy with a fixed decimal point, so that "1.5" reads the same on a system whose separator is
  // a comma.
  rtl::TFormatSettings dot = rtl::FormatSettings();
  dot.DecimalSeparator = '.';
  data.Version = rtl::StrToFloatDef(ini.ReadString(kGlobalInfo, "VERSION", "0"), 0, dot);
  data.Author = ini.ReadString(kGlobalInfo, "AUTHOR", "");
  data.Description = ini.ReadString(kGlobalInfo, "DESCRIPTION", "");
  // Read as text and then converted, so a missing key gives the default but a value that is no
  // integer raises. VERSION above is more lenient and falls back to 0.
  data.Shadow1Color = rtl::StrToInt(ini.ReadString(kGlobalInfo, "SHADOW1COLOR", "0"));
  data.Shadow1Offset = rtl::StrToInt(ini.ReadString(kGlobalInfo, "SHADOW1OFFSET", "0"));
  data.Shadow1Blur = rtl::StrToInt(ini.ReadString(kGlobalInfo, "SHADOW1BLUR", "-1"));
  data.Shadow1Transparency = rtl::StrToInt(ini.ReadString(kGlobalInfo, "SHADOW1TRANSPARENCY", "0"));
}

// "FontColor" of a stored section: exactly five blank-separated numbers,
// the colour and its four contours; anything else gives 0 and no contours.
void FiveColors(const String& text, TColor& color, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  const TSysCharSet blank(" ");
  // For example "255 -1 -1 -1 -1" gives colour 255 without contours, while "255" alone has one
  // word and gives colour 0.
  if (CountWords(text, blank) != 5) {
    color = 0;
    left = top = right = bottom = -1;
    return;
  }
  // All five words are converted before the first result is assigned, so a word that is no number
  // raises with the outputs untouched. NthWord counts from 1, hence i + 1.
  int32_t v[5];
  for (int i = 0; i < 5; ++i) v[i] = rtl::StrToInt(NthWord(i + 1, text, blank));
  color = v[0];
  left = v[1];
  top = v[2];
  right = v[3];
  bottom = v[4];
}

// Copies the item without looking at its parents: a value the stored section leaves at its initial
// state is not filled from ParentClass.
void FillFromStored(const TkSkinGeneral& g, TkGeneralData& d) {
  d.SectionName = g.SectionName();
  d.ParentClass = g.ParentClass();
  d.Color = g.Color();
  d.Bevel = BevelOf(g.Bevel());
  d.ShadowBlur = g.ShadowBlur();
  d.ShadowOffset = g.ShadowOffset();
  d.ShadowColor = g.ShadowColor();
  d.ShadowTransparency = g.ShadowTransparency();
  d.ShadowEnabled = g.ShadowEnabled();
  d.ReservedBoolean = g.ReservedBoolean();
  d.Transparency = g.Transparency();
  d.GradientPercent = g.GradientPercent();
  d.ImagePercent = g.ImagePercent();
  d.GradientData = g.GradientData();
  d.ShowFocus = g.ShowFocus();
  d.FadingEnabled = g.FadingEnabled();
  d.FadingIntervalIn = g.FadingIntervalIn();
  d.FadingIntervalOut = g.FadingIntervalOut();
  d.FadingIterations = g.FadingIterations();
  d.HotColor = g.HotColor();
  d.HotTransparency = g.HotTransparency();
  d.HotBevel = BevelOf(g.HotBevel());
  d.HotGradientPercent = g.HotGradientPercent();
  d.HotGradientData = g.HotGradientData();
  d.HotImagePercent = g.HotImagePercent();
  d.BorderColor1 = g.BorderColor1();
  d.BorderColor2 = g.BorderColor2();
  // The steps that can raise come after the plain copies. If the first gradient is malformed, the
  // copied values stay, but the hot gradient and both font colours keep the record's defaults.
  ParseGradientData(d.GradientData, d.GradientArray);
  ParseGradientData(d.HotGradientData, d.HotGradientArray);
  FiveColors(g.FontColor(), d.FontColor, d.TCLeft, d.TCTop, d.TCRight, d.TCBottom);
  FiveColors(g.HotFontColor(), d.HotFontColor, d.HotTCLeft, d.HotTCTop, d.HotTCRight, d.HotTCBottom);
}

// A common section: every key it lacks comes from its parent entry, or
// from the defaults when it names none.
TkGeneralData CommonSection(const TkIniSections& split, const String& name, const TkGeneralDataArray& table) {
  TkGeneralData d;
  // Upper-cased for the comparison below. Without the key the field keeps the text "-1".
  d.ParentClass = rtl::UpperCase(ReadListIniText(split, name, "-1", "PARENTCLASS"));
  const TkGeneralData* parent = nullptr;
  // The table already holds the skin's sections and the common sections appended so far, so a
  // parent must come earlier than its child. The first match wins. One step is enough, since the
  // parent's record has its own inherited values filled in.
  for (const TkGeneralData& entry : table)
    if (rtl::UpperCase(entry.SectionName) == d.ParentClass) {
      parent = &entry;
      break;
    }
  const TkGeneralData defaults;
  // Refers into the table without copying, which holds as long as the table does not grow before
  // this function returns.
  const TkGeneralData& base = parent ? *parent : defaults;
  // The member pointer names the same field in the new record and in the base. A stored -1 counts
  // as missing: with TCLEFT=-1 and a parent holding 128, the result is 128.
  auto integer = [&](const char* key, int32_t TkGeneralData::*field) {
    const int32_t v = ReadListIniInt(split, name, -1, key);
    d.*field = v != -1 ? v : base.*field;
  };
  // Only a value read from the text needs the range check; the base already holds a valid bevel.
  auto bevel = [&](const char* key, TkControlBevel TkGeneralData::*field) {
    const int32_t v = ReadListIniInt(split, name, -1, key);
    d.*field = v != -1 ? BevelOf(v) : base.*field;
  };
  auto text = [&](const char* key, String TkGeneralData::*field) {
    const String v = ReadListIniText(split, name, "?", key);
    d.*field = v != "?" ? v : base.*field;
  };
  // Any text other than "?" overrides the base, so a section can switch off a flag that its parent
  // has on.
  auto flag = [&](const char* key, bool TkGeneralData::*field) {
    const String v = ReadListIniText(split, name, "?", key);
    d.*field = v != "?" ? IsTrue(v) : base.*field;
  };
  d.SectionName = name;
  integer("COLOR", &TkGeneralData::Color);
  bevel("BEVEL", &TkGeneralData::Bevel);
  integer("FONTCOLOR", &TkGeneralData::FontColor);
  integer("TCLEFT", &TkGeneralData::TCLeft);
  integer("TCTOP", &TkGeneralData::TCTop);
  integer("TCRIGHT", &TkGeneralData::TCRight);
  integer("TCBOTTOM", &TkGeneralData::TCBottom);
  integer("HOTFONTCOLOR", &TkGeneralData::HotFontColor);
  integer("HOTTCLEFT", &TkGeneralData::HotTCLeft);
  integer("HOTTCTOP", &TkGeneralData::HotTCTop);
  integer("HOTTCRIGHT", &TkGeneralData::HotTCRight);
  integer("HOTTCBOTTOM", &TkGeneralData::HotTCBottom);
  flag("RESERVEDBOOLEAN", &TkGeneralData::ReservedBoolean);
  integer("SHADOWBLUR", &TkGeneralData::ShadowBlur);
  integer("SHADOWCOLOR", &TkGeneralData::ShadowColor);
  flag("SHADOWENABLED", &TkGeneralData::ShadowEnabled);
  integer("SHADOWOFFSET", &TkGeneralData::ShadowOffset);
  integer("SHADOWTRANSPARENCY", &TkGeneralData::ShadowTransparency);
  integer("TRANSPARENCY", &TkGeneralData::Transparency);
  integer("GRADIENTPERCENT", &TkGeneralData::GradientPercent);
  text("GRADIENTDATA", &TkGeneralData::GradientData);
  integer("IMAGEPERCENT", &TkGeneralData::ImagePercent);
  flag("SHOWFOCUS", &TkGeneralData::ShowFocus);
  flag("FADINGENABLED", &TkGeneralData::FadingEnabled);
  integer("FADINGINTERVALIN", &TkGeneralData::FadingIntervalIn);
  integer("FADINGINTERVALOUT", &TkGeneralData::FadingIntervalOut);
  integer("FADINGITERATIONS", &TkGeneralData::FadingIterations);
  integer("HOTCOLOR", &TkGeneralData::HotColor);
  integer("HOTTRANSPARENCY", &TkGeneralData::HotTransparency);
  bevel("HOTBEVEL", &TkGeneralData::HotBevel);
  integer("HOTGRADIENTPERCENT", &TkGeneralData::HotGradientPercent);
  text("HOTGRADIENTDATA", &TkGeneralData::HotGradientData);
  integer("HOTIMAGEPERCENT", &TkGeneralData::HotImagePercent);
  integer("BORDERCOLOR1", &TkGeneralData::BorderColor1);
  integer("BORDERCOLOR2", &TkGeneralData::BorderColor2);
  // The stops are not taken from the base. They are parsed from whichever text was chosen above,
  // which keeps text and stops in agreement.
  ParseUnlessBlank(d.GradientData, d.GradientArray);
  ParseUnlessBlank(d.HotGradientData, d.HotGradientArray);
  return d;
}

}  // namespace

// An open skin file takes precedence and the stored skins are then not consulted. With neither,
// the table consists of the common sections alone.
void TkSkinTables::LoadAllGeneralData(const TkSkinSource& source) {
  Sections.clear();
  if (const rtl::TMemIniFile* ini = SkinData.SkinFile.get()) {
    LoadGlobalsFromFile(*ini, SkinData);
    rtl::TStringList names;
    ini->ReadSections(names);
    // An exception is not caught here, so a malformed section ends the load with the earlier
    // sections already in the table.
    for (int32_t i = 0; i < names.Count(); ++i) Sections.push_back(SectionFromFile(*ini, names.Get(i)));
  } else if (source.StoredSkins) {
    const int32_t index = source.StoredSkins->IndexOfSkin(source.SkinName);
    // An unknown name adds no sections and leaves the global values as they were before the call.
    if (index >= 0) {
      const TkStoredSkin& stored = *source.StoredSkins->Items(index);
      SkinData.Version = stored.Version();
      SkinData.Author = stored.Author();
      SkinData.Description = stored.Description();
      SkinData.Shadow1Color = stored.Shadow1Color();
      SkinData.Shadow1Offset = stored.Shadow1Offset();
      SkinData.Shadow1Blur = stored.Shadow1Blur();
      SkinData.Shadow1Transparency = stored.Shadow1Transparency();
      for (int32_t i = 0; i < stored.GeneralData()->Count(); ++i) {
        // The record is appended before it is filled, so an item that raises still occupies its
        // place and the indexes follow the stored order.
        Sections.emplace_back();
        // One bad item costs only its own remaining fields.
        try {
          FillFromStored(*stored.GeneralData()->Items(i), Sections.back());
        } catch (const rtl::Exception&) {
        }
      }
    }
  }
  if (source.CommonSections && source.CommonSections->Count() > 0) {
    TkIniSections split;
    SplitIniSections(*source.CommonSections, split);
    // The new record is complete before push_back can move the table, so the reference held inside
    // CommonSection stays valid. After ten skin sections, the first common section gets index 10
    // and may serve as parent to the second.
    for (int32_t i = 0; i < split.Count(); ++i) Sections.push_back(CommonSection(split, split.Names(i), Sections));
  }
}

// Since common sections are appended last, a skin's own section hides a common one of the same
// name. Letter case matters here, unlike in the parent search of CommonSection.
int32_t TkSkinTables::FindSectionIndex(const String& name) const {
  for (size_t i = 0; i < Sections.size(); ++i)
    if (Sections[i].SectionName == name) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace skins
