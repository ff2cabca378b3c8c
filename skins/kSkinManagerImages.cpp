// The picture table, the master bitmap and the JPEG patterns of a skin:
// the picture values of "Options.dat", of a stored skin and of the common
// sections, and the lookups with their parent fallback.
#include <set>

#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "skins/kGraphUtils.h"
#include "skins/kSkinFiles.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kUtils.h"

namespace skins {

using forms::TBitmap;
using forms::TJPEGImage;

namespace {

// Characters `count` from 1-based position `pos`, as much as there is.
String Mid(const String& s, size_t pos, size_t count) {
  // Positions count from 1, so Mid("abc", 3, 4) gives "c". The range test comes first because
  // substr throws once its start lies beyond the end of the text.
  if (pos == 0 || pos > s.size()) return String();
  return s.substr(pos - 1, count);
}

int32_t Number(const String& s, size_t pos, size_t count) { return rtl::StrToInt(Mid(s, pos, count)); }

// Case counts here, so callers that accept any spelling pass upper-cased text.
bool Contains(const String& s, const char* part) { return s.find(part) != String::npos; }

// Expects an upper-cased name; "Pattern" as written would not match.
bool IsPatternItem(const String& upperItem) { return upperItem == "PATTERN" || upperItem == "HOTPATTERN"; }

// Keys of "GLOBALINFO" that hold the skin's own description and shadow;
// their text is never a picture (a description may well hold a '#').
bool IsGlobalValueKey(const String& section, const String& key) {
  if (!rtl::SameText(section, kGlobalInfo)) return false;
  static const char* const keys[] = {"MASTERBITMAP", "VERSION",       "AUTHOR",      "DESCRIPTION",
                                     "SHADOW1COLOR", "SHADOW1OFFSET", "SHADOW1BLUR", "SHADOW1TRANSPARENCY"};
  for (const char* k : keys)
    if (rtl::SameText(key, k)) return true;
  return false;
}

// Entries built from files, stored pictures and small JPEGs arrive in differing formats; this
// brings them to one device-independent 24-bit layout.
void MakeSkinBitmap(TBitmap& bitmap) {
  bitmap.SetHandleType(forms::bmDIB);
  bitmap.SetPixelFormat(forms::pf24bit);
}

// The master bitmap as painting reads it: 24 bits, rows reachable, the
// fuchsia key.
std::unique_ptr<TBitmap> MasterFrom(std::unique_ptr<TBitmap> master) {
  MakeSkinBitmap(*master);
  master->SetTransparent(true);
  master->SetTransparentColor(kSkinKeyColor);
  return master;
}

// A picture file of the skin (a TBitmap or a TJPEGImage); null when it is
// missing, cannot be read (a damaged file counts as a missing one) or is
// empty.
template <typename Picture>
std::unique_ptr<Picture> LoadPictureFile(const String& folder, const String& name) {
  const String path = FindSkinFile(folder, name);
  if (path.empty()) return nullptr;
  auto picture = std::make_unique<Picture>();
  try {
    // A failed read leaves by the catch below, and unique_ptr frees the half-read picture on the
    // way. Exceptions of other types still reach the caller.
    picture->LoadFromFile(path);
  } catch (const rtl::Exception&) {
    return nullptr;
  }
  // This test also guarantees that Own, which takes its SourceRect from the picture size, gets a
  // rectangle with some area for pictures loaded here.
  if (picture->Width() < 1 || picture->Height() < 1) return nullptr;
  return picture;
}

std::unique_ptr<TBitmap> LoadBitmapFile(const String& folder, const String& name) {
  return LoadPictureFile<TBitmap>(folder, name);
}

std::unique_ptr<TJPEGImage> LoadJpegFile(const String& folder, const String& name) {
  return LoadPictureFile<TJPEGImage>(folder, name);
}

// Turns text values into entries appended to the tables' Masks. Entries come about in two ways:
// Piece records a rectangle of the master bitmap, Own takes over a separate bitmap. The master
// bitmap must therefore be in place before values that use Piece are read. It keeps a reference to
// the tables, so it must not outlive them.
class MaskLoader {
public:
  MaskLoader(TkSkinTables& tables, String folder) : t_(tables), folder_(std::move(folder)) {}

  // One value of the skin file: an entry by the form its first character
  // (or a '#', or a ".BMP") gives it, or nothing.
  void FromFileValue(const String& section, const String& item, const String& value) {
    if (value.empty()) return;
    // The first character decides before anything else in the text does, so a value starting with
    // '!' is read as an own file even if a '#' follows later.
    switch (value[0]) {
      case '!': OwnFile(section, item, value); return;
      case '@': Glyph(section, item, value); return;
      case '^': Border(section, item, value); return;
      case '~': Texture(section, item, value); return;
      default: break;
    }
    // The '#' may stand anywhere, so a name such as BACK#1.BMP takes this branch and not the
    // file-name one. A lone "#" makes no entry.
    if (Contains(value, "#")) {
      if (value != "#") Hash(section, item, value);
      return;
    }
    FileName(section, item, value);
  }

  // One value of the common sections: only the file-name form, or the '#'
  // form when there is a master bitmap to cut it from.
  void FromCommonValue(const String& section, const String& item, const String& value) {
    // Without a master bitmap even a value with a '#' is tried as a file name; FileName then drops
    // it unless it holds ".BMP".
    if (!t_.MasterBitmap || !Contains(value, "#"))
      FileName(section, item, value);
    else if (value != "#")
      Hash(section, item, value);
  }

  void FileName(const String& section, const String& item, const String& value) {
    const String name = rtl::UpperCase(value);
    // The whole value serves as the file name, and text without the extension is ignored. That is
    // how the "-" that stands for an absent common value drops out.
    if (!Contains(name, ".BMP")) return;
    auto bitmap = LoadBitmapFile(folder_, name);
    if (!bitmap) return;
    MakeSkinBitmap(*bitmap);
    TkMaskData& e = Own(rtl::UpperCase(section), rtl::UpperCase(item), std::move(bitmap));
    // This form carries no numbers of its own, so three states and mask mode 1 are fixed here.
    // ImageKind keeps the default of TkMaskData.
    e.StateCount = 3;
    e.MaskMode = 1;
  }

  // A piece of the master bitmap: refused unless it lies within the master
  // bitmap, so no entry ever sends the painting outside the picture.
  TkMaskData* Piece(const String& section, const String& item, const forms::TRect& r) {
    const TBitmap* master = t_.MasterBitmap.get();
    // Right and bottom are exclusive. With a 100 by 50 master bitmap, (0,0,100,50) is accepted,
    // while (90,0,101,50) is refused because 101 exceeds the width. The null test stands first
    // because the later ones read the master's size, and a refusal comes before anything is
    // appended.
    if (!master || r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > master->Width() ||
        r.bottom > master->Height())
      return nullptr;
    TkMaskData& e = t_.Masks.emplace_back();
    e.SectionName = section;
    e.ItemName = item;
    e.SourceRect = r;
    e.OwnerManager = t_.Owner();
    return &e;
  }

  TkMaskData& Own(const String& section, const String& item, std::unique_ptr<TBitmap> bitmap) {
    TkMaskData& e = t_.Masks.emplace_back();
    e.SectionName = section;
    e.ItemName = item;
    // The size has to be read before the next line moves the bitmap away, after which the local
    // pointer is null.
    e.SourceRect = forms::Rect(0, 0, bitmap->Width(), bitmap->Height());
    e.OwnBitmap = std::move(bitmap);
    e.OwnerManager = t_.Owner();
    return e;
  }

private:
  static forms::TRect RectAt(const String& v) {
    // Fixed columns: the mark stands in column 1, then come four numbers of four characters
    // starting at 2, 7, 12 and 17. Columns 6, 11 and 16 are separators and are not looked at.
    return forms::Rect(Number(v, 2, 4), Number(v, 7, 4), Number(v, 12, 4), Number(v, 17, 4));
  }

  void OwnFile(const String& section, const String& item, const String& value) {
    const TSysCharSet bang("!");
    // Splits "!NAME.BMP!states!mask!kind" at the marks. The leading '!' makes no word, so the name
    // is word 1 and the kind word 4.
    const String name = NthWord(1, value, bang);
    const int32_t states = rtl::StrToInt(NthWord(2, value, bang));
    const int32_t mask = rtl::StrToInt(NthWord(3, value, bang));
    const int32_t kind = rtl::StrToInt(NthWord(4, value, bang));
    // Only the upper-case extension marks an own bitmap; an image kind
    // the format does not know is refused rather than guessed.
    if (!Contains(name, ".BMP") || kind < itisaBorder || kind > itisaGlyph) return;
    auto bitmap = LoadBitmapFile(folder_, name);
    if (!bitmap) return;
    bitmap->SetHandleType(forms::bmDIB);
    // A texture keeps the pixel format of its file; borders and glyphs are brought to 24 bits.
    if (kind != itisaTexture) bitmap->SetPixelFormat(forms::pf24bit);
    // Section and item are stored as the skin file spells them, and so they are in the '@', '^'
    // and '~' forms; FileName and Hash store them in upper case.
    TkMaskData& e = Own(section, item, std::move(bitmap));
    e.StateCount = static_cast<int16_t>(states);
    // Every painter divides by the mask mode plus one: a negative one is
    // taken as "no mask", as the '#' form already does.
    e.MaskMode = static_cast<int16_t>(mask < 0 ? 0 : mask);
    e.ImageKind = static_cast<TskImgType>(kind);
  }

  void Glyph(const String& section, const String& item, const String& v) {
    const forms::TRect r = RectAt(v);
    // One column each, after the rectangle and a separator: states in column 22, mask mode in
    // column 24.
    const int32_t states = Number(v, 22, 1);
    const int32_t mask = Number(v, 24, 1);
    if (TkMaskData* e = Piece(section, item, r)) {
      e->StateCount = static_cast<int16_t>(states);
      e->MaskMode = static_cast<int16_t>(mask);
      e->ImageKind = itisaGlyph;
    }
  }

  void Border(const String& section, const String& item, const String& v) {
    const forms::TRect r = RectAt(v);
    // Four margins of four characters in the order left, top, right, bottom. The single-character
    // fields follow from column 42, with a separator between neighbours.
    const int32_t margins[4] = {Number(v, 22, 4), Number(v, 27, 4), Number(v, 32, 4), Number(v, 37, 4)};
    const int32_t states = Number(v, 42, 1);
    const int32_t mask = Number(v, 44, 1);
    const int32_t stretch = Number(v, 46, 1);
    const int32_t corner = Number(v, 48, 1);
    if (TkMaskData* e = Piece(section, item, r)) {
      e->MarginLeft = static_cast<int16_t>(margins[0]);
      e->MarginTop = static_cast<int16_t>(margins[1]);
      e->MarginRight = static_cast<int16_t>(margins[2]);
      e->MarginBottom = static_cast<int16_t>(margins[3]);
      e->StateCount = static_cast<int16_t>(states);
      e->MaskMode = static_cast<int16_t>(mask);
      e->StretchMode = static_cast<int16_t>(stretch);
      e->CornerLimit = static_cast<int16_t>(corner);
      e->ImageKind = itisaBorder;
    }
  }

  void Texture(const String& section, const String& item, const String& v) {
    const forms::TRect r = RectAt(v);
    const int32_t stretch = Number(v, 22, 2);
    // The mask column is optional: a value that ends before column 25 means mask mode 0. The
    // stretch mode takes columns 22 and 23.
    const int32_t mask = v.size() >= 25 ? Number(v, 25, 1) : 0;
    if (TkMaskData* e = Piece(section, item, r)) {
      e->StretchMode = static_cast<int16_t>(stretch);
      e->MaskMode = static_cast<int16_t>(mask);
      e->StateCount = 1;
      e->ImageKind = itisaTexture;
    }
  }

  // "#(left,top,right,bottom)(states,mask,corner,stretch)".
  void Hash(const String& section, const String& item, const String& value) {
    // For "#(0,0,60,20)(3,1)" the outer words are "#", "0,0,60,20" and "3,1", which is why the
    // rectangle is word 2 and the rest word 3. A blank is an outer delimiter too, so the numbers
    // inside a bracket must follow each other without blanks.
    const TSysCharSet outer(" ()");
    const TSysCharSet inner(" ,");
    const String rect = NthWord(2, value, outer);
    const String rest = NthWord(3, value, outer);
    const forms::TRect r = forms::Rect(rtl::StrToInt(NthWord(1, rect, inner)), rtl::StrToInt(NthWord(2, rect, inner)),
                                       rtl::StrToInt(NthWord(3, rect, inner)), rtl::StrToInt(NthWord(4, rect, inner)));
    // Numbers left off the end take defaults: "(3,1)" gives 3 states, mask 1, corner 0 and stretch
    // 1. With no second bracket at all there is 1 state and no mask.
    auto optional = [&](int32_t n, int32_t missing) {
      const String word = NthWord(n, rest, inner);
      return word.empty() ? missing : rtl::StrToInt(word);
    };
    const int32_t states = optional(1, 1);
    const int32_t mask = optional(2, 0);
    const int32_t corner = optional(3, 0);
    const int32_t stretch = optional(4, 1);
    const String upperItem = rtl::UpperCase(item);
    if (TkMaskData* e = Piece(rtl::UpperCase(section), upperItem, r)) {
      // Counts below 1 become 1 and a negative mask or corner becomes 0, so later arithmetic on
      // the entry gets no zero state count or negative mask mode from this form.
      e->StateCount = static_cast<int16_t>(states < 1 ? 1 : states);
      e->MaskMode = static_cast<int16_t>(mask < 0 ? 0 : mask);
      e->CornerLimit = static_cast<int16_t>(corner < 0 ? 0 : corner);
      // A pattern item becomes a texture with stretch mode 0 whatever the fourth number says; any
      // other item becomes a border and keeps that number.
      if (IsPatternItem(upperItem)) {
        e->ImageKind = itisaTexture;
        e->StretchMode = 0;
      } else {
        e->ImageKind = itisaBorder;
        e->StretchMode = static_cast<int16_t>(stretch);
      }
    }
  }

  TkSkinTables& t_;
  String folder_;
};

// The common sections read as INI text.
std::unique_ptr<rtl::TMemIniFile> CommonIni(const TkSkinSource& source) {
  // Null tells the callers that there is nothing to merge, and they skip the common step.
  if (!source.CommonSections || source.CommonSections->Count() == 0) return nullptr;
  auto ini = std::make_unique<rtl::TMemIniFile>(String());
  ini->SetStrings(*source.CommonSections);
  return ini;
}

// Calls `each(section, key, value)` for every key of every section, in
// file order.
template <typename Each>
void ForEachValue(const rtl::TMemIniFile& ini, const String& def, Each each) {
  // The names are collected into lists first and the values read one by one. A return inside the
  // callback ends that one value, not the walk.
  rtl::TStringList sections;
  ini.ReadSections(sections);
  for (int32_t s = 0; s < sections.Count(); ++s) {
    const String section = sections.Get(s);
    rtl::TStringList keys;
    ini.ReadSection(section, keys);
    for (int32_t k = 0; k < keys.Count(); ++k) each(section, keys.Get(k), ini.ReadString(section, keys.Get(k), def));
  }
}

// The result still belongs to the stored skins and is not to be freed. Null means that no stored
// skins were given or none has the wanted name.
const TkStoredSkin* StoredSkinOf(const TkSkinSource& source) {
  if (!source.StoredSkins) return nullptr;
  const int32_t index = source.StoredSkins->IndexOfSkin(source.SkinName);
  return index >= 0 ? source.StoredSkins->Items(index) : nullptr;
}

}  // namespace

void TkSkinTables::FreeAllMasks() {
  // Entries and master bitmap go together, because a piece's rectangle means nothing without the
  // picture it was cut from.
  Masks.clear();
  MasterBitmap.reset();
}

void TkSkinTables::FreeAllPatterns() { Patterns.clear(); }

// An open skin file wins, and a stored skin is consulted when there is none. Common values are
// appended last; since the lookups return the first match, the skin's own entry beats a common one
// of the same section and item. This must run before LoadAllPatterns, which adds small pictures to
// the Masks that are emptied here.
void TkSkinTables::LoadAllMasks(const TkSkinSource& source) {
  FreeAllMasks();
  MaskLoader loader(*this, SkinData.SkinPath);
  if (const rtl::TMemIniFile* ini = SkinData.SkinFile.get()) {
    const String masterName = ini->ReadString(kGlobalInfo, "MASTERBITMAP", "");
    if (!masterName.empty()) {
      // Has to precede the walk over the values, since Piece measures against this bitmap. If it
      // cannot be loaded, pieces are refused while values naming their own files still load.
      if (auto master = LoadBitmapFile(SkinData.SkinPath, masterName)) MasterBitmap = MasterFrom(std::move(master));
    }
    ForEachValue(*ini, String(), [&](const String& section, const String& key, const String& value) {
      if (IsGlobalValueKey(section, key)) return;
      loader.FromFileValue(section, key, value);
    });
  } else if (const TkStoredSkin* stored = StoredSkinOf(source)) {
    if (!stored->MasterBitmap()->Empty()) {
      auto master = std::make_unique<TBitmap>();
      // Works on a copy, so the format and transparency set by MasterFrom are not set on the
      // stored skin's own object.
      master->Assign(stored->MasterBitmap());
      MasterBitmap = MasterFrom(std::move(master));
    }
    for (int32_t i = 0; i < stored->Images()->Count(); ++i) {
      const TkSkinImage& item = *stored->Images()->Items(i);
      const String section = rtl::UpperCase(item.SectionName());
      const String name = rtl::UpperCase(item.PropertyName());
      TkMaskData* e = nullptr;
      // A stored image with a name brings its own picture; one without a name is a rectangle of
      // the master bitmap and is dropped when Piece refuses it.
      if (!item.Name().empty()) {
        if (item.Image()->Width() < 1 || item.Image()->Height() < 1) continue;
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(item.Image());
        MakeSkinBitmap(*copy);
        e = &loader.Own(section, name, std::move(copy));
      } else {
        e = loader.Piece(section, name, forms::Rect(item.Left(), item.Top(), item.Right(), item.Bottom()));
        if (!e) continue;
      }
      e->StateCount = static_cast<int16_t>(item.ImageCount());
      e->MaskMode = static_cast<int16_t>(item.MaskType());
      // An image count of 0 means the numbers were not given; the pair just stored is replaced by
      // the same 3 states and mask mode 1 that FileName uses.
      if (item.ImageCount() == 0) {
        e->MaskMode = 1;
        e->StateCount = 3;
      }
      e->CornerLimit = static_cast<int16_t>(item.BorderWidth());
      if (IsPatternItem(name)) {
        e->ImageKind = itisaTexture;
        // The kind is forced to texture for a pattern item, but its stretch mode counts only if
        // the stored image was already a texture; otherwise it is 0.
        e->StretchMode = static_cast<int16_t>(item.ImgType() == itisaTexture ? item.StretchMode() : 0);
      } else {
        e->ImageKind = item.ImgType();
        e->StretchMode = static_cast<int16_t>(item.StretchMode());
      }
    }
  }
  if (auto common = CommonIni(source)) {
    ForEachValue(*common, "-", [&](const String& section, const String& key, const String& value) {
      // The whole global section is passed over here, whereas the skin file loses just its
      // descriptive keys.
      if (rtl::UpperCase(section) == kGlobalInfo) return;
      loader.FromCommonValue(section, key, value);
    });
  }
}

// Large JPEGs of a skin file end up in Patterns and small ones in Masks, so a caller may have to
// ask both FindPatternIndex and FindTextureIndex. Masks is added to, not emptied.
void TkSkinTables::LoadAllPatterns(const TkSkinSource& source) {
  FreeAllPatterns();
  MaskLoader loader(*this, SkinData.SkinPath);
  auto jpegName = [](const String& upper) { return Contains(upper, ".JPG") || Contains(upper, ".JPEG"); };
  auto addPattern = [&](const String& section, const String& item, std::unique_ptr<TJPEGImage> image) {
    TkPatternData& p = Patterns.emplace_back();
    p.Image = std::move(image);
    p.SectionName = rtl::UpperCase(section);
    p.ItemName = rtl::UpperCase(item);
  };
  if (const rtl::TMemIniFile* ini = SkinData.SkinFile.get()) {
    ForEachValue(*ini, "-", [&](const String& section, const String& key, const String& value) {
      const String name = rtl::UpperCase(value);
      if (!jpegName(name)) return;
      auto jpeg = LoadJpegFile(SkinData.SkinPath, name);
      if (!jpeg) return;
      // The product is taken in 64 bits: 50000 by 50000 is 2,500,000,000, more than a 32-bit int
      // holds. A picture exactly at the limit counts as large.
      if (int64_t{jpeg->Width()} * jpeg->Height() >= kLargePatternPixels) {
        addPattern(section, key, std::move(jpeg));
        return;
      }
      // A small picture is drawn into a bitmap once and tiled from there.
      auto bitmap = std::make_unique<TBitmap>();
      MakeSkinBitmap(*bitmap);
      // The bitmap needs its size before the draw, as there is no surface to paint on until then.
      bitmap->SetSize(jpeg->Width(), jpeg->Height());
      bitmap->Canvas()->Draw(0, 0, jpeg.get());
      TkMaskData& e = loader.Own(rtl::UpperCase(section), rtl::UpperCase(key), std::move(bitmap));
      // Marked as a texture so that FindTextureIndex, which filters by kind, can find it.
      e.ImageKind = itisaTexture;
      e.StateCount = 1;
    });
  } else if (const TkStoredSkin* stored = StoredSkinOf(source)) {
    const TkSkinPatterns& items = *stored->Patterns();
    for (int32_t i = 0; i < items.Count(); ++i) {
      const TkSkinPattern& item = *items.Items(i);
      const TkSkinPattern* from = &item;
      // A stored pattern without a picture borrows that of the first other pattern with the same
      // name. If item 0 and item 1 are both called "A" and only item 0 has a picture, item 1 gets
      // a copy of it.
      if (item.Image()->Empty()) {
        from = nullptr;
        for (int32_t j = 0; j < items.Count() && !from; ++j)
          if (j != i && items.Items(j)->Name() == item.Name() && !items.Items(j)->Image()->Empty())
            from = items.Items(j);
      }
      // A pattern with no picture to be had would paint nothing.
      if (!from) continue;
      auto copy = std::make_unique<TJPEGImage>();
      copy->Assign(from->Image());
      if (copy->Width() <= 0) continue;
      // Section and property come from the item itself, not from the one that lent the picture.
      addPattern(item.SectionName(), item.PropertyName(), std::move(copy));
    }
  }
  if (auto common = CommonIni(source)) {
    ForEachValue(*common, "-", [&](const String& section, const String& key, const String& value) {
      const String name = rtl::UpperCase(value);
      if (!jpegName(name)) return;
      // Common patterns are not split by size: a small one stays a JPEG in Patterns too.
      if (auto jpeg = LoadJpegFile(SkinData.SkinPath, name)) addPattern(section, key, std::move(jpeg));
    });
  }
}

// Runs match on the section, then on its parent, and so on upwards until one answers 0 or more.
// For a "CHILD" whose ParentClass is "BASE", match sees "CHILD" and then "BASE". skinIndex should
// be the index of section itself, because the first parent is read from there; with an invalid
// index just the section is tried.
template <typename Match>
int32_t TkSkinTables::FindWithParents(int32_t skinIndex, const String& section, Match match) const {
  if (section.empty()) return -1;
  std::set<int32_t> searched;
  int32_t index = skinIndex;
  String name = section;
  for (;;) {
    const int32_t found = match(name);
    if (found >= 0) return found;
    // A chain of parents that comes back to a section already searched
    // would search for ever.
    if (!IsSectionIndexValid(index) || !searched.insert(index).second) return -1;
    const String parent = Sections[static_cast<size_t>(index)].ParentClass;
    if (parent.empty() || parent == name) return -1;
    const int32_t parentIndex = FindSectionIndex(parent);
    // A parent name without a section of its own ends the search, and match is not asked about it.
    if (parentIndex < 0) return -1;
    index = parentIndex;
    name = parent;
  }
}

int32_t TkSkinTables::FindMaskIndexExact(const String& section, const String& item) const {
  if (section.empty()) return -1;
  // A linear search whose first hit wins, so the order in which entries were appended decides
  // between duplicates.
  for (size_t i = 0; i < Masks.size(); ++i)
    if (Masks[i].SectionName == section && Masks[i].ItemName == item) return static_cast<int32_t>(i);
  return -1;
}

int32_t TkSkinTables::FindMaskIndex(int32_t skinIndex, const String& section, const String& item) const {
  return FindWithParents(skinIndex, section, [&](const String& s) { return FindMaskIndexExact(s, item); });
}

int32_t TkSkinTables::FindTextureIndex(int32_t skinIndex, const String& section, const String& item) const {
  return FindWithParents(skinIndex, section, [&](const String& s) {
    for (size_t i = 0; i < Masks.size(); ++i)
      if (Masks[i].ImageKind == itisaTexture && Masks[i].SectionName == s && Masks[i].ItemName == item)
        return static_cast<int32_t>(i);
    return -1;
  });
}

int32_t TkSkinTables::FindPatternIndex(int32_t skinIndex, const String& section, const String& item) const {
  return FindWithParents(skinIndex, section, [&](const String& s) {
    // The result is an index into Patterns and must not be used on Masks.
    for (size_t i = 0; i < Patterns.size(); ++i)
      if (Patterns[i].SectionName == s && Patterns[i].ItemName == item) return static_cast<int32_t>(i);
    return -1;
  });
}

}  // namespace skins
