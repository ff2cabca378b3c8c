#pragma once
// Skins a manager carries inside itself, so that a program needs no skin
// folder: each stored skin holds what a skin folder holds (its global
// values, its sections, its pictures cut from a master bitmap or of their
// own, and its JPEG patterns). They are plain data holders; the loaders of
// the section and picture tables read them when no skin file exists for the
// skin asked for.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/Graphics.h"
#include "platform/forms/Jpeg.h"
#include "skins/kConst.h"

namespace skins {

// A collection of items it creates and owns, that remembers the object
// owning it. Assigning copies only an empty collection: the items cannot
// copy themselves, so assigning one that holds items raises EConvertError
// and leaves this collection as it was.
template <typename Item>
class TkCollection : public forms::TPersistent {
public:
  explicit TkCollection(forms::TPersistent* owner) : owner_(owner) {}
  ~TkCollection() override { owner_ = nullptr; }

  forms::TPersistent* Owner() const { return owner_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  Item* Items(int32_t index) const { return items_.at(static_cast<size_t>(index)).get(); }
  Item* Add() {
    items_.push_back(std::make_unique<Item>());
    return items_.back().get();
  }
  void Delete(int32_t index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }

  void Assign(forms::TPersistent* source) override {
    auto* other = dynamic_cast<TkCollection*>(source);
    if (other && other->Count() == 0) {
      Clear();
      return;
    }
    forms::TPersistent::Assign(source);
  }

private:
  forms::TPersistent* owner_;
  std::vector<std::unique_ptr<Item>> items_;
};

// Published properties of the plain holders: a getter and a setter that
// only stores.
#define VORIX_SKIN_PROP(Type, Name, Init)                   \
public:                                                     \
  Type Name() const { return f##Name##_; }                  \
  void Set##Name(const Type& value) { f##Name##_ = value; } \
                                                            \
private:                                                    \
  Type f##Name##_ = Init;

// One section of a stored skin. FontColor and HotFontColor hold five
// numbers separated by blanks: the font colour and the contour colours
// left, top, right and bottom.
class TkSkinGeneral : public forms::TPersistent {
  VORIX_SKIN_PROP(String, Name, {})
  VORIX_SKIN_PROP(String, SectionName, {})
  VORIX_SKIN_PROP(String, ParentClass, {})
  VORIX_SKIN_PROP(TColor, Color, 0)
  VORIX_SKIN_PROP(TkControlBevel, Bevel, cbNone)
  VORIX_SKIN_PROP(String, FontColor, {})
  VORIX_SKIN_PROP(String, HotFontColor, {})
  VORIX_SKIN_PROP(int32_t, Transparency, 0)
  VORIX_SKIN_PROP(int32_t, GradientPercent, 0)
  VORIX_SKIN_PROP(String, GradientData, {})
  VORIX_SKIN_PROP(int32_t, ImagePercent, 0)
  VORIX_SKIN_PROP(bool, ShowFocus, false)
  VORIX_SKIN_PROP(bool, FadingEnabled, false)
  VORIX_SKIN_PROP(int32_t, FadingIntervalIn, 0)
  VORIX_SKIN_PROP(int32_t, FadingIntervalOut, 0)
  VORIX_SKIN_PROP(int32_t, FadingIterations, 0)
  VORIX_SKIN_PROP(TColor, HotColor, 0)
  VORIX_SKIN_PROP(int32_t, HotTransparency, 0)
  VORIX_SKIN_PROP(TkControlBevel, HotBevel, cbNone)
  VORIX_SKIN_PROP(int32_t, HotGradientPercent, 0)
  VORIX_SKIN_PROP(String, HotGradientData, {})
  VORIX_SKIN_PROP(int32_t, HotImagePercent, 0)
  VORIX_SKIN_PROP(TColor, BorderColor1, 0)
  VORIX_SKIN_PROP(TColor, BorderColor2, 0)
  VORIX_SKIN_PROP(int32_t, ShadowBlur, 0)
  VORIX_SKIN_PROP(TColor, ShadowColor, 0)
  // Kept for old stored skins; nothing reads it.
  VORIX_SKIN_PROP(bool, ShadowDontUse, false)
  VORIX_SKIN_PROP(bool, ShadowEnabled, false)
  VORIX_SKIN_PROP(int32_t, ShadowOffset, 0)
  VORIX_SKIN_PROP(int32_t, ShadowTransparency, 0)
  VORIX_SKIN_PROP(bool, ReservedBoolean, false)
};

// One picture: a piece of the master bitmap (Left, Top, Right, Bottom), or
// a picture of its own in Image when Name is not empty.
class TkSkinImage : public forms::TPersistent {
public:
  TkSkinImage() : image_(std::make_unique<forms::TBitmap>()) {}
  forms::TBitmap* Image() const { return image_.get(); }
  // Copies the picture.
  void SetImage(forms::TBitmap* image) { image_->Assign(image); }

  VORIX_SKIN_PROP(String, Name, {})
  VORIX_SKIN_PROP(String, SectionName, {})
  VORIX_SKIN_PROP(String, PropertyName, {})
  VORIX_SKIN_PROP(int32_t, Left, 0)
  VORIX_SKIN_PROP(int32_t, Top, 0)
  VORIX_SKIN_PROP(int32_t, Right, 0)
  VORIX_SKIN_PROP(int32_t, Bottom, 0)
  VORIX_SKIN_PROP(int32_t, ImageCount, 0)
  VORIX_SKIN_PROP(int32_t, MaskType, 0)
  VORIX_SKIN_PROP(int32_t, BorderWidth, 0)
  VORIX_SKIN_PROP(int32_t, StretchMode, 0)
  VORIX_SKIN_PROP(TskImgType, ImgType, itisaBorder)
  // Border margins, kept for old stored skins; the loader does not read them.
  VORIX_SKIN_PROP(int32_t, WL, 0)
  VORIX_SKIN_PROP(int32_t, WR, 0)
  VORIX_SKIN_PROP(int32_t, WT, 0)
  VORIX_SKIN_PROP(int32_t, WB, 0)

private:
  std::unique_ptr<forms::TBitmap> image_;
};

// One JPEG texture; patterns with equal names share one picture.
class TkSkinPattern : public forms::TPersistent {
public:
  TkSkinPattern() : image_(std::make_unique<forms::TJPEGImage>()) {}
  forms::TJPEGImage* Image() const { return image_.get(); }
  void SetImage(forms::TJPEGImage* image) { image_->Assign(image); }

  VORIX_SKIN_PROP(String, Name, {})
  VORIX_SKIN_PROP(String, SectionName, {})
  VORIX_SKIN_PROP(String, PropertyName, {})

private:
  std::unique_ptr<forms::TJPEGImage> image_;
};

class TkSkinGenerals : public TkCollection<TkSkinGeneral> {
  using TkCollection::TkCollection;
};
class TkSkinImages : public TkCollection<TkSkinImage> {
  using TkCollection::TkCollection;
};
class TkSkinPatterns : public TkCollection<TkSkinPattern> {
  using TkCollection::TkCollection;
};

class TkStoredSkin : public forms::TPersistent {
public:
  TkStoredSkin()
      : generals_(std::make_unique<TkSkinGenerals>(this)),
        images_(std::make_unique<TkSkinImages>(this)),
        patterns_(std::make_unique<TkSkinPatterns>(this)),
        master_(std::make_unique<forms::TBitmap>()) {}

  TkSkinGenerals* GeneralData() const { return generals_.get(); }
  void SetGeneralData(TkSkinGenerals* value) { generals_->Assign(value); }
  TkSkinImages* Images() const { return images_.get(); }
  void SetImages(TkSkinImages* value) { images_->Assign(value); }
  TkSkinPatterns* Patterns() const { return patterns_.get(); }
  void SetPatterns(TkSkinPatterns* value) { patterns_->Assign(value); }
  forms::TBitmap* MasterBitmap() const { return master_.get(); }
  void SetMasterBitmap(forms::TBitmap* value) { master_->Assign(value); }

  VORIX_SKIN_PROP(String, Name, {})
  VORIX_SKIN_PROP(TColor, Shadow1Color, 0)
  VORIX_SKIN_PROP(int32_t, Shadow1Offset, 0)
  VORIX_SKIN_PROP(int32_t, Shadow1Blur, -1)
  VORIX_SKIN_PROP(int32_t, Shadow1Transparency, 0)
  VORIX_SKIN_PROP(double, Version, 0)
  VORIX_SKIN_PROP(String, Author, {})
  VORIX_SKIN_PROP(String, Description, {})

private:
  std::unique_ptr<TkSkinGenerals> generals_;
  std::unique_ptr<TkSkinImages> images_;
  std::unique_ptr<TkSkinPatterns> patterns_;
  std::unique_ptr<forms::TBitmap> master_;
};

#undef VORIX_SKIN_PROP

class TkStoredSkins : public TkCollection<TkStoredSkin> {
public:
  using TkCollection::TkCollection;
  // The first stored skin whose Name equals `name` exactly, or -1.
  int32_t IndexOfSkin(const String& name) const;
};

}  // namespace skins
