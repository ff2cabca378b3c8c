// The fixture skin (made by make_test_skin.py) loaded into the tables: its
// sections with their inheritance, its pictures, patterns and common
// sections, checked against what ImageMagick and djpeg read from the same
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "skins/kBorders.h"
#include "skins/kGraphUtils.h"
#include "skins/kSkinFiles.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace {

// Fixture holding one set of tables and the source they are read from. The tables start empty, so
// a test calls Load first; the helpers index into the tables and throw on an empty one.
class SkinTablesTest : public ::testing::Test {
protected:
  // `commonLines` is a member because `source` keeps only a bare pointer to it: the lines must
  // still be there when a test calls LoadAll again with the same source. With `common` false the
  // pointer is null and only the sections of the skin file are read.
  void Load(bool common) {
    UseFixtureSkinFile(tables);
    commonLines = FixtureCommonSections();
    source.CommonSections = common ? commonLines.get() : nullptr;
    LoadAll(tables, source);
  }
  // An unknown name is reported as a failed expectation, yet a reference has to be returned, so -1
  // is raised to 0 and the caller goes on with the first section. Later failures of the same test
  // may then come from the wrong section.
  const TkGeneralData& Section(const char* name) {
    const int32_t i = tables.FindSectionIndex(name);
    EXPECT_GE(i, 0) << name;
    return tables.Sections.at(static_cast<size_t>(std::max(i, 0)));
  }
  // A lookup that found nothing passes -1, which becomes a huge size_t, so at() throws and the
  // test fails instead of reading outside the vector.
  const TkMaskData& Mask(int32_t index) { return tables.Masks.at(static_cast<size_t>(index)); }
  // Passes the section's index along with its name, so the search may go on to the parent
  // sections. Tests that want a section's own entry and nothing else call FindMaskIndexExact.
  int32_t MaskIn(const char* section, const char* item) {
    return tables.FindMaskIndex(tables.FindSectionIndex(section), section, item);
  }

  TkSkinTables tables;
  TkSkinSource source;
  std::unique_ptr<rtl::TStringList> commonLines;
};

// The order matters beyond this test: others pass the positions directly, such as 1 for BUTTON and
// 2 for PANEL, and count the common sections from 9.
TEST_F(SkinTablesTest, SectionsOfTheFileInOrderWithTheirGlobals) {
  Load(false);
  const char* names[] = {"GLOBALINFO", "BUTTON", "PANEL", "EDIT", "LOWER", "CYCLEA", "CYCLEB", "SELF", "OUTSIDE"};
  ASSERT_EQ(tables.Sections.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(tables.Sections[i].SectionName, names[i]);
  EXPECT_DOUBLE_EQ(tables.SkinData.Version, 4.71);
  EXPECT_EQ(tables.SkinData.Author, "Vorix tests");
  EXPECT_EQ(tables.SkinData.Shadow1Color, 8421504);
  EXPECT_EQ(tables.SkinData.Shadow1Offset, 2);
  EXPECT_EQ(tables.SkinData.Shadow1Blur, 3);
  EXPECT_EQ(tables.SkinData.Shadow1Transparency, 40);
  EXPECT_EQ(tables.FindSectionIndex("button"), -1) << "section names compare exactly";
}

// BUTTON gives the values, PANEL names it as parent, and EDIT reaches it through PANEL, so an
// inherited value is checked over one step and over two.
TEST_F(SkinTablesTest, KeysInheritThroughParentClass) {
  Load(false);
  const TkGeneralData& button = Section("BUTTON");
  EXPECT_EQ(button.Color, 0xD0D0D0);
  EXPECT_EQ(button.FontColor, 255);
  // Colours keep red in the low byte, so 255 above is pure red and 0xFF0000 here is pure blue.
  EXPECT_EQ(button.TCLeft, 0xFF0000);
  EXPECT_EQ(button.TCTop, -1);
  EXPECT_EQ(button.Bevel, cbRaisedHard);
  EXPECT_EQ(button.HotBevel, cbNone) << "a bevel outside the enumeration";
  EXPECT_TRUE(button.ShadowEnabled);
  ASSERT_EQ(button.GradientArray.size(), 2u);
  EXPECT_EQ(button.GradientArray[1].Color2, 0xFFFFFF);

  // One row for each way a value can come about. PANEL and EDIT show BUTTON's colour, blur and two
  // gradient stops. GLOBALINFO, CYCLEA and SELF get no blur from anywhere and show the default 6,
  // and the two cyclic sections also show the default colour, white.
  struct Case {
    const char* section;
    TColor color;
    int32_t shadowColor, shadowBlur, transparency, gradientStops;
    bool shadowEnabled;
  } cases[] = {
      // COLOR=-1 counts as absent; SHADOWCOLOR is the section's own.
      {"PANEL", 0xD0D0D0, 0, 4, 50, 2, true},
      {"EDIT", 0xD0D0D0, 0, 4, 50, 2, true},
      {"GLOBALINFO", 0xC0C0C0, 0, 6, 0, 0, false},
      // Sections naming each other or themselves end the walk with defaults.
      {"CYCLEA", 0xFFFFFF, 0, 6, 0, 0, false},
      {"SELF", 0xFFFFFF, 0, 6, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const TkGeneralData& d = Section(c.section);
    EXPECT_EQ(d.Color, c.color);
    EXPECT_EQ(d.ShadowColor, c.shadowColor);
    EXPECT_EQ(d.ShadowBlur, c.shadowBlur);
    EXPECT_EQ(d.Transparency, c.transparency);
    EXPECT_EQ(d.GradientArray.size(), static_cast<size_t>(c.gradientStops));
    EXPECT_EQ(d.ShadowEnabled, c.shadowEnabled);
  }
  // A section without a gradient holds a single blank as its gradient text, not an empty string,
  // and its stop list is empty.
  EXPECT_EQ(Section("GLOBALINFO").GradientData, " ");
  EXPECT_EQ(Section("PANEL").ParentClass, "BUTTON");
  EXPECT_EQ(Section("EDIT").FadingIterations, 5);
  EXPECT_EQ(Section("EDIT").ShadowOffset, 3);
}

// Follows each written form of a picture value to the entry it makes: pieces of the master bitmap
// have only a source rectangle and no OwnBitmap, while a value that names a file carries its own
// picture.
TEST_F(SkinTablesTest, PictureValuesBecomeEntries) {
  Load(false);
  ASSERT_TRUE(tables.MasterBitmap);
  EXPECT_EQ(tables.MasterBitmap->Width(), 64);
  EXPECT_EQ(tables.MasterBitmap->PixelFormat(), forms::pf24bit);
  EXPECT_EQ(tables.MasterBitmap->TransparentColor(), forms::clFuchsia);

  const TkMaskData& glyph = Mask(MaskIn("GLOBALINFO", "BOXCHECKED"));
  EXPECT_EQ(glyph.ImageKind, itisaGlyph);
  EXPECT_EQ(glyph.SourceRect, forms::Rect(0, 0, 15, 13));
  EXPECT_EQ(glyph.StateCount, 3);
  EXPECT_EQ(glyph.MaskMode, 1);

  const TkMaskData& border = Mask(MaskIn("BUTTON", "BORDERSMASK"));
  EXPECT_EQ(border.ImageKind, itisaBorder);
  EXPECT_EQ(border.SourceRect, forms::Rect(10, 20, 30, 40));
  EXPECT_EQ(border.MarginLeft, 4);
  EXPECT_EQ(border.MarginTop, 4);
  EXPECT_EQ(border.MarginRight, 4);
  EXPECT_EQ(border.MarginBottom, 4);
  EXPECT_EQ(border.StateCount, 3);
  EXPECT_EQ(border.MaskMode, 1);
  EXPECT_EQ(border.StretchMode, 0);
  EXPECT_EQ(border.CornerLimit, 6);
  EXPECT_EQ(border.OwnBitmap, nullptr);

  // BUTTON also has a texture of its own under PATTERN. The lookup test relies on that when it
  // expects EDIT to stop at PANEL's.
  const TkMaskData& texture = Mask(tables.FindTextureIndex(1, "BUTTON", "PATTERN"));
  EXPECT_EQ(texture.SourceRect, forms::Rect(40, 0, 60, 20));
  EXPECT_EQ(texture.StretchMode, 1);
  EXPECT_EQ(texture.MaskMode, 1) << "a 25-character value has its mask digit";
  const TkMaskData& shortTexture = Mask(MaskIn("EDIT", "ITEMTEXTURE"));
  EXPECT_EQ(shortTexture.StretchMode, 2);
  EXPECT_EQ(shortTexture.MaskMode, 0) << "a 23-character value has none";

  // For a picture with its own bitmap the source rectangle is the whole bitmap, right and bottom
  // being its width and height.
  const TkMaskData& own = Mask(MaskIn("EDIT", "GLYPHMASK"));
  ASSERT_TRUE(own.OwnBitmap);
  EXPECT_EQ(own.ImageKind, itisaGlyph);
  EXPECT_EQ(own.SourceRect, forms::Rect(0, 0, 30, 20));
  EXPECT_EQ(own.OwnBitmap->PixelFormat(), forms::pf24bit);

  // A file-name value is upper-cased and found; a "!" value whose name is
  // in lower case is not an own bitmap at all.
  const TkMaskData& byName = Mask(MaskIn("LOWER", "BORDERSMASK"));
  ASSERT_TRUE(byName.OwnBitmap);
  EXPECT_EQ(byName.StateCount, 3);
  EXPECT_EQ(byName.MaskMode, 1);
  EXPECT_EQ(tables.FindMaskIndexExact("LOWER", "GLYPHMASK"), -1);
  // A piece reaching outside the master bitmap is refused.
  EXPECT_EQ(tables.FindMaskIndexExact("OUTSIDE", "BORDERSMASK"), -1);
  for (const TkMaskData& e : tables.Masks) EXPECT_EQ(e.OwnerManager, tables.Owner());
}

// The two pictures differ by one pixel of width, which pins the limit: 300 x 300 goes to Patterns
// and 299 x 300 to Masks, as a texture with one state and a 24-bit bitmap of its own.
TEST_F(SkinTablesTest, JpegsBecomePatternsOrTextures) {
  Load(false);
  ASSERT_EQ(tables.Patterns.size(), 1u);
  EXPECT_EQ(tables.Patterns[0].SectionName, "BUTTON");
  EXPECT_EQ(tables.Patterns[0].ItemName, "HOTPATTERN");
  EXPECT_EQ(tables.Patterns[0].Image->Width(), 300) << "300 x 300 stays a pattern";
  const int32_t small = tables.FindTextureIndex(2, "PANEL", "PATTERN");
  ASSERT_GE(small, 0) << "299 x 300 becomes a texture";
  EXPECT_EQ(Mask(small).SourceRect, forms::Rect(0, 0, 299, 300));
  EXPECT_EQ(Mask(small).StateCount, 1);
  EXPECT_EQ(Mask(small).OwnBitmap->PixelFormat(), forms::pf24bit);
}

// The same lookups with and without a section index. The index is what lets a search climb to the
// parent; the name alone matches just the entries stored under it.
TEST_F(SkinTablesTest, LookupsFallBackToParentsAndEnd) {
  Load(false);
  // The exact lookup gives the index of BUTTON's own entry. Getting this same index for PANEL and
  // EDIT shows that they share the entry and hold no copy.
  const int32_t border = tables.FindMaskIndexExact("BUTTON", "BORDERSMASK");
  ASSERT_GE(border, 0);
  EXPECT_EQ(MaskIn("PANEL", "BORDERSMASK"), border);
  EXPECT_EQ(MaskIn("EDIT", "BORDERSMASK"), border);
  EXPECT_EQ(tables.FindPatternIndex(tables.FindSectionIndex("EDIT"), "EDIT", "HOTPATTERN"), 0);
  // The nearest section wins: EDIT has no PATTERN, its parent PANEL has one, and the search stops
  // there although BUTTON has one too.
  EXPECT_EQ(tables.FindTextureIndex(tables.FindSectionIndex("EDIT"), "EDIT", "PATTERN"),
            tables.FindTextureIndex(2, "PANEL", "PATTERN"));
  // Two sections naming each other: the search ends instead of recursing.
  EXPECT_EQ(MaskIn("CYCLEA", "BORDERSMASK"), -1);
  EXPECT_EQ(tables.FindPatternIndex(tables.FindSectionIndex("CYCLEB"), "CYCLEB", "X"), -1);
  EXPECT_EQ(MaskIn("SELF", "BORDERSMASK"), -1);
  // Without a section index only the section's own entries count.
  EXPECT_EQ(tables.FindMaskIndex(-1, "BUTTON", "BORDERSMASK"), border);
  EXPECT_EQ(tables.FindMaskIndex(-1, "PANEL", "BORDERSMASK"), -1);
  // A valid index does not make up for an empty name: 1 is BUTTON, which has the item, and still
  // nothing is found.
  EXPECT_EQ(tables.FindMaskIndex(1, "", "BORDERSMASK"), -1);
  // The file gives nine sections, 0 to 8, so 9 is the first index past the end.
  EXPECT_FALSE(tables.IsSectionIndexValid(9));
  EXPECT_TRUE(tables.IsImageIndexValid(0));
}

// The file's nine sections keep positions 0 to 8 and the three common ones follow at 9, 10 and 11,
// so indexes into the file's sections stay valid with or without common sections.
TEST_F(SkinTablesTest, CommonSectionsAreAppendedAfterTheFile) {
  Load(true);
  ASSERT_EQ(tables.Sections.size(), 12u);
  const TkGeneralData& common = tables.Sections[9];
  EXPECT_EQ(common.SectionName, "COMMONBTN");
  EXPECT_EQ(common.ParentClass, "BUTTON");
  EXPECT_EQ(common.FontColor, 31);
  EXPECT_EQ(common.Color, 0xD0D0D0) << "absent keys come from the parent entry";
  EXPECT_EQ(common.ShadowColor, 123);
  EXPECT_EQ(common.GradientArray.size(), 2u);
  // A common section named like a file section is there but never found.
  EXPECT_EQ(tables.Sections[10].SectionName, "BUTTON");
  EXPECT_EQ(tables.Sections[10].Color, 0);
  // The search returns the first match, so the file's BUTTON at 1 hides the common one at 10.
  EXPECT_EQ(tables.FindSectionIndex("BUTTON"), 1);
  // A section that names no parent holds "-1" here, and its blur is the default 6.
  EXPECT_EQ(tables.Sections[11].ParentClass, "-1");
  EXPECT_EQ(tables.Sections[11].ShadowBlur, 6);

  const TkMaskData& hash = Mask(tables.FindMaskIndexExact("COMMONBTN", "BORDERSMASK"));
  EXPECT_EQ(hash.SourceRect, forms::Rect(0, 0, 16, 16));
  EXPECT_EQ(hash.StateCount, 3);
  EXPECT_EQ(hash.MaskMode, 1);
  EXPECT_EQ(hash.CornerLimit, 2);
  EXPECT_EQ(hash.StretchMode, 1);
  EXPECT_EQ(hash.ImageKind, itisaBorder);
  const TkMaskData& hashPattern = Mask(tables.FindMaskIndexExact("COMMONBTN", "PATTERN"));
  EXPECT_EQ(hashPattern.ImageKind, itisaTexture);
  EXPECT_EQ(hashPattern.StretchMode, 0);
  EXPECT_GE(tables.FindMaskIndexExact("COMMONPAT", "OWNFILE"), 0);
  // The one pattern of the file comes first, then the one of the common sections.
  ASSERT_EQ(tables.Patterns.size(), 2u);
  EXPECT_EQ(tables.Patterns[1].SectionName, "COMMONPAT");
}

// Pixels as another reader sees them: ImageMagick's text dump of a BMP,
// djpeg's PPM of a JPEG.
std::vector<TColor> ImageMagickPixels(const std::string& file, int& w, int& h) {
  // The dump starts with a header line giving the size, followed by one line for each pixel with
  // its position and its channels.
  std::istringstream in(Output("convert '" + file + "' txt:-"));
  std::string line;
  std::getline(in, line);
  std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &w, &h);
  // Filled with -1, which no 24-bit colour can equal, so a pixel missing from the dump shows up as
  // a mismatch and does not pass as black.
  std::vector<TColor> px(static_cast<size_t>(w) * static_cast<size_t>(h), -1);
  while (std::getline(in, line)) {
    int x, y, r, g, b;
    // Lines that do not give all five numbers are skipped and their pixels stay -1. The channels
    // are packed with red lowest, as in TColor: 255,0,255 becomes 0xFF00FF.
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &r, &g, &b) == 5)
      px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = r | g << 8 | b << 16;
  }
  return px;
}

// Compares a bitmap with a reference listed row by row from the top. The size is checked first,
// because the reference is indexed with the bitmap's width and height.
void ExpectSamePixels(forms::TBitmap* bitmap, const std::vector<TColor>& reference, int w, int h) {
  TskFast24 fast;
  ASSERT_TRUE(fast.BindBitmap(bitmap));
  ASSERT_EQ(fast.Width(), w);
  ASSERT_EQ(fast.Height(), h);
  // Every differing pixel is counted, but only the first three are reported one by one; the final
  // check gives the total. The counter goes up only when the colours differ, as the && skips it
  // otherwise.
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (fast.PixelAt(x, y) != reference[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] &&
          ++mismatches <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(mismatches, 0);
}

// Covers the three ways a picture gets into the tables: the master bitmap, an own bitmap and a
// JPEG texture. Each goes through a different loader, so each is compared with an outside reader.
TEST_F(SkinTablesTest, LoadedPixelsMatchOtherReaders) {
  Load(false);
  int w = 0, h = 0;
  auto master = ImageMagickPixels(FixtureSkinFolder() + "/master.bmp", w, h);
  ExpectSamePixels(tables.MasterBitmap.get(), master, w, h);
  EXPECT_EQ(master[0], forms::clFuchsia);
  auto own = ImageMagickPixels(FixtureSkinFolder() + "/own.bmp", w, h);
  ExpectSamePixels(Mask(MaskIn("EDIT", "GLYPHMASK")).OwnBitmap.get(), own, w, h);

  forms::testutil::ScratchDir scratch;
  const std::string ppm = scratch / "small.ppm";
  ASSERT_TRUE(Shell("djpeg -ppm -outfile '" + ppm + "' '" + FixtureSkinFolder() + "/small.jpg'"));
  forms::testutil::Pnm pnm;
  ASSERT_TRUE(pnm.Read(ppm));
  std::vector<TColor> jpeg;
  // The PPM data is three bytes for each pixel, red first. The `i + 2` bound keeps the last read
  // inside the data.
  for (size_t i = 0; i + 2 < pnm.data.size(); i += 3)
    jpeg.push_back(pnm.data[i] | pnm.data[i + 1] << 8 | pnm.data[i + 2] << 16);
  ExpectSamePixels(Mask(tables.FindTextureIndex(2, "PANEL", "PATTERN")).OwnBitmap.get(), jpeg, pnm.width, pnm.height);
}

// If a load added to what was there, the second one would leave 24 sections and four patterns in
// place of 12 and two.
TEST_F(SkinTablesTest, ReloadingReplacesEverything) {
  Load(true);
  const size_t masks = tables.Masks.size();
  LoadAll(tables, source);
  EXPECT_EQ(tables.Masks.size(), masks);
  EXPECT_EQ(tables.Sections.size(), 12u);
  EXPECT_EQ(tables.Patterns.size(), 2u);
}

// A stored skin built in code, the way a program that carries its skins
// inside itself would hold one.
class StoredSkinTablesTest : public ::testing::Test {
protected:
  // Builds two skins, with the wanted one second, so the load has to go by name and cannot just
  // take the first. The values mix good and bad ones, and each bad one is checked for how much it
  // costs.
  void SetUp() override {
    TkStoredSkin* other = skins_.Add();
    other->SetName("Other");
    stored_ = skins_.Add();
    stored_->SetName("Stored");
    stored_->SetVersion(4.5);
    stored_->SetAuthor("code");
    stored_->SetShadow1Color(77);
    forms::TBitmap master;
    master.LoadFromFile(FixtureSkinFolder() + "/master.bmp");
    stored_->SetMasterBitmap(&master);

    TkSkinGeneral* button = stored_->GeneralData()->Add();
    button->SetSectionName("BUTTON");
    button->SetColor(forms::clBtnFace);
    // The first number is the font colour and the other four are the TC values, the fifth being
    // TCBottom. The next call gives only four, and that whole value is dropped.
    button->SetFontColor("1 2 3 4 5");
    button->SetHotFontColor("1 2 3 4");
    // Five numbers make one gradient stop.
    button->SetGradientData("255;0;100;0;0");
    button->SetShadowColor(9);
    TkSkinGeneral* broken = stored_->GeneralData()->Add();
    // The transparency is good and the gradient is not, so the test can tell the fields read
    // before the gradient from those after it.
    broken->SetSectionName("BROKEN");
    broken->SetTransparency(30);
    broken->SetGradientData("x;0;100;0;0");
    TkSkinGeneral* child = stored_->GeneralData()->Add();
    child->SetSectionName("CHILD");
    child->SetParentClass("BUTTON");

    // The section and property names are in lower case here but are looked up in upper case after
    // loading. No image count is set, so the loader has to supply the number of states.
    TkSkinImage* own = stored_->Images()->Add();
    own->SetName("glyph");
    own->SetSectionName("button");
    own->SetPropertyName("glyphmask");
    forms::TBitmap small;
    small.SetSize(8, 6);
    own->SetImage(&small);
    // Adds a piece of the master bitmap. All pieces share the same count, border width and stretch
    // mode, so any difference after loading comes from the item name, the type or the rectangle.
    auto piece = [&](const char* item, TskImgType type, int32_t l, int32_t t, int32_t r, int32_t b) {
      TkSkinImage* p = stored_->Images()->Add();
      p->SetSectionName("BUTTON");
      p->SetPropertyName(item);
      p->SetLeft(l);
      p->SetTop(t);
      p->SetRight(r);
      p->SetBottom(b);
      p->SetImageCount(2);
      p->SetMaskType(0);
      p->SetBorderWidth(5);
      p->SetStretchMode(7);
      p->SetImgType(type);
    };
    piece("PATTERN", itisaTexture, 10, 20, 30, 40);
    piece("HOTPATTERN", itisaBorder, 10, 20, 30, 40);
    // This piece reaches the right edge of the 64-pixel-wide master bitmap and is accepted. The
    // next one goes one column further, to 65, and must be refused.
    piece("BORDERSMASK", itisaGlyph, 0, 0, 64, 48);
    piece("OUTSIDE", itisaBorder, 0, 0, 65, 48);

    auto pattern = [&](const char* name, const char* item, bool withPicture) {
      TkSkinPattern* p = stored_->Patterns()->Add();
      p->SetName(name);
      p->SetSectionName("button");
      p->SetPropertyName(item);
      if (withPicture) p->Image()->LoadFromFile(FixtureSkinFolder() + "/small.jpg");
    };
    pattern("P", "PATTERN", false);  // shares the picture of the next one
    pattern("P", "HOTPATTERN", true);
    pattern("Q", "EMPTY", false);  // nothing to share: dropped

    source_.StoredSkins = &skins_;
    source_.SkinName = "Stored";
  }

  TkStoredSkins skins_{nullptr};
  // Points into `skins_`, which owns the skin.
  TkStoredSkin* stored_ = nullptr;
  TkSkinSource source_;
  TkSkinTables tables_;
};

// A stored skin follows other rules than a file: colours are not resolved, values are not
// inherited, and a bad number does not stop the load.
TEST_F(StoredSkinTablesTest, LoadsAsStored) {
  LoadAll(tables_, source_);
  EXPECT_DOUBLE_EQ(tables_.SkinData.Version, 4.5);
  EXPECT_EQ(tables_.SkinData.Author, "code");
  EXPECT_EQ(tables_.SkinData.Shadow1Color, 77);
  ASSERT_EQ(tables_.Sections.size(), 3u);
  const TkGeneralData& button = tables_.Sections[0];
  EXPECT_EQ(button.Color, forms::clBtnFace) << "stored colours are taken as they are";
  EXPECT_EQ(button.FontColor, 1);
  EXPECT_EQ(button.TCBottom, 5);
  EXPECT_EQ(button.HotFontColor, 0) << "four numbers are not five";
  EXPECT_EQ(button.HotTCLeft, -1);
  EXPECT_EQ(button.GradientArray.size(), 1u);
  // The bad gradient costs that section the fields after it, no more.
  EXPECT_EQ(tables_.Sections[1].SectionName, "BROKEN");
  EXPECT_EQ(tables_.Sections[1].Transparency, 30);
  EXPECT_TRUE(tables_.Sections[1].GradientArray.empty());
  EXPECT_EQ(tables_.Sections[2].ShadowColor, 0) << "no inheritance in a stored skin";

  ASSERT_TRUE(tables_.MasterBitmap);
  EXPECT_EQ(tables_.MasterBitmap->PixelFormat(), forms::pf24bit);
  const TkMaskData& own = tables_.Masks.at(static_cast<size_t>(tables_.FindMaskIndexExact("BUTTON", "GLYPHMASK")));
  ASSERT_TRUE(own.OwnBitmap);
  EXPECT_EQ(own.SourceRect, forms::Rect(0, 0, 8, 6));
  EXPECT_EQ(own.StateCount, 3) << "no image count: three states over a mask";
  EXPECT_EQ(own.MaskMode, 1);
  const TkMaskData& pattern = tables_.Masks.at(static_cast<size_t>(tables_.FindMaskIndexExact("BUTTON", "PATTERN")));
  EXPECT_EQ(pattern.ImageKind, itisaTexture);
  EXPECT_EQ(pattern.StretchMode, 7);
  EXPECT_EQ(pattern.StateCount, 2);
  EXPECT_EQ(pattern.CornerLimit, 5);
  // Stored as a border with stretch mode 7, but the item name HOTPATTERN makes it a texture with
  // stretch mode 0. PATTERN, stored as a texture, keeps its 7.
  const TkMaskData& hot = tables_.Masks.at(static_cast<size_t>(tables_.FindMaskIndexExact("BUTTON", "HOTPATTERN")));
  EXPECT_EQ(hot.ImageKind, itisaTexture);
  EXPECT_EQ(hot.StretchMode, 0);
  const TkMaskData& border = tables_.Masks.at(static_cast<size_t>(tables_.FindMaskIndexExact("BUTTON", "BORDERSMASK")));
  EXPECT_EQ(border.ImageKind, itisaGlyph);
  EXPECT_EQ(border.StretchMode, 7);
  EXPECT_EQ(tables_.FindMaskIndexExact("BUTTON", "OUTSIDE"), -1);
  // CHILD took no values from its parent, yet picture lookups still climb through its ParentClass:
  // index 2 is CHILD and the entry found is BUTTON's.
  EXPECT_EQ(tables_.FindMaskIndex(2, "CHILD", "BORDERSMASK"), tables_.FindMaskIndexExact("BUTTON", "BORDERSMASK"));

  ASSERT_EQ(tables_.Patterns.size(), 2u);
  EXPECT_EQ(tables_.Patterns[0].SectionName, "BUTTON");
  // The picture is 299 pixels wide and still a pattern: the size limit that turns a small JPEG of
  // a skin file into a texture does not apply to stored skins.
  EXPECT_EQ(tables_.Patterns[0].Image->Width(), 299) << "an empty pattern takes its namesake's picture";
  EXPECT_EQ(tables_.Patterns[1].ItemName, "HOTPATTERN");
}

// A name that matches no stored skin raises nothing. The tables get no pictures and no master
// bitmap, but the common sections are still added, here as the only section.
TEST_F(StoredSkinTablesTest, NoSkinOfThatNameLoadsNothingButCommonSections) {
  source_.SkinName = "stored";  // names compare exactly
  rtl::TStringList common;
  common.SetText("[EXTRA]\nCOLOR=$FF\n");
  source_.CommonSections = &common;
  LoadAll(tables_, source_);
  ASSERT_EQ(tables_.Sections.size(), 1u);
  EXPECT_EQ(tables_.Sections[0].Color, 0xFF);
  EXPECT_TRUE(tables_.Masks.empty());
  EXPECT_TRUE(tables_.Patterns.empty());
  EXPECT_FALSE(tables_.MasterBitmap);
}

TEST(StoredSkinsTest, NewSkinAndCollections) {
  TkStoredSkins skins(nullptr);
  TkStoredSkin* a = skins.Add();
  EXPECT_EQ(a->Shadow1Blur(), -1);
  // The bitmap object exists from the start and is empty, so the getter does not return null for a
  // new skin.
  EXPECT_TRUE(a->MasterBitmap()->Empty());
  EXPECT_EQ(a->GeneralData()->Count(), 0);
  EXPECT_EQ(a->Images()->Count(), 0);
  EXPECT_EQ(a->Patterns()->Count(), 0);
  EXPECT_EQ(a->GeneralData()->Owner(), a);
  a->SetName("Blue");
  EXPECT_EQ(skins.IndexOfSkin("Blue"), 0);
  EXPECT_EQ(skins.IndexOfSkin("blue"), -1);

  TkStoredSkin* b = skins.Add();
  b->GeneralData()->Add()->SetSectionName("KEEP");
  // One item is enough to make the assignment fail, since each item would have to be copied.
  TkSkinGenerals full(nullptr);
  full.Add();
  // Items cannot copy themselves: the assignment is refused and what was
  // there stays.
  EXPECT_THROW(b->SetGeneralData(&full), rtl::EConvertError);
  ASSERT_EQ(b->GeneralData()->Count(), 1);
  EXPECT_EQ(b->GeneralData()->Items(0)->SectionName(), "KEEP");
  TkSkinGenerals empty(nullptr);
  // An empty collection has no item to copy, so this assignment succeeds and clears the target.
  b->SetGeneralData(&empty);
  EXPECT_EQ(b->GeneralData()->Count(), 0);
}

// Skin folders written for one test each, most of them with files that
// lie: each broken picture is left out and the rest of the skin loads;
// numbers that are not numbers stop the load with a conversion error.
class SkinFolderTest : public ::testing::Test {
protected:
  // Binary mode keeps the bytes as given, which the picture headers and the \r\n texts need. The
  // stream is a temporary and closes at the end of the statement, so the file is complete before
  // anything reads it.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // The file has to be written before the TMemIniFile is made, because that reads it on
  // construction. A test may call this repeatedly: each call overwrites Options.dat and loads into
  // the same tables.
  void LoadOptions(const std::string& text) {
    Write("Options.dat", text);
    tables_.SkinData.SkinFile = std::make_unique<rtl::TMemIniFile>(dir_ / "Options.dat");
    tables_.SkinData.SkinPath = NormalDir(dir_ / "");
    LoadAll(tables_, source_);
  }
  void SetUp() override {
    ASSERT_TRUE(Shell("cp '" + FixtureSkinFolder() + "/master.bmp' '" + (dir_ / "master.bmp") + "'"));
    // A bitmap header claiming a picture far larger than its data, and a
    // JPEG cut short after its header.
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    // Width and height are little-endian, so the two 0x7f bytes make each 32639. At 24 bits that
    // claims about 3.2 GB of pixels, while the file ends right after its 54 header bytes.
    bmp[18] = bmp[19] = bmp[22] = bmp[23] = '\x7f';
    bmp[26] = 1;
    bmp[28] = 24;
    Write("bad.bmp", bmp);
    std::ifstream jpeg(FixtureSkinFolder() + "/large.jpg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(jpeg)), {});
    Write("cut.jpg", bytes.substr(0, 200));
  }
  forms::testutil::ScratchDir dir_;
  TkSkinTables tables_;
  TkSkinSource source_;
};

TEST_F(SkinFolderTest, BrokenPicturesAreLeftOut) {
  // Each value but GOOD has its own reason to be dropped: a broken or missing file, an own bitmap
  // ending in 7, a rectangle whose right side (0010) is left of its left side (0030), and one
  // reaching to 9999. DESCRIPTION holds '#' and brackets, as piece values do, but must be read as
  // plain text.
  LoadOptions(
      "[GLOBALINFO]\nMASTERBITMAP=MASTER.BMP\nDESCRIPTION=look #2 (blue)\n"
      "[A]\nBORDERSMASK=BAD.BMP\nGLYPHMASK=!bad.BMP!3!1!0\nKIND=!MASTER.BMP!1!0!7\nHOTPATTERN=cut.jpg\n"
      "PATTERN=missing.jpg\nINVERTED=^0030 0020 0010 0040 0004 0004 0004 0004 3 1 0 6\n"
      "FAR=#(0,0,9999,10)(1,0)\nGOOD=@0000 0000 0010 0010 1 0\n");
  // GOOD is the only entry, at index 0. The entries dropped before it leave no gaps, and
  // MASTERBITMAP makes no entry of its own.
  EXPECT_EQ(tables_.Masks.size(), 1u);
  EXPECT_EQ(tables_.FindMaskIndexExact("A", "GOOD"), 0);
  EXPECT_TRUE(tables_.Patterns.empty());
  EXPECT_EQ(tables_.Sections.size(), 2u);
}

TEST_F(SkinFolderTest, AnOwnBitmapWithANegativeMaskModeHasNoMask) {
  LoadOptions("[A]\nGLYPHMASK=!MASTER.BMP!3!-1!2\n");
  ASSERT_EQ(tables_.Masks.size(), 1u);
  EXPECT_EQ(tables_.Masks[0].MaskMode, 0);
  // Painting it divides by the mask mode plus one.
  auto b = Bitmap24(30, 30, 0);
  // With the mode stored as 0 the divisor is 1; a -1 kept from the file would make it 0. Nothing
  // is compared afterwards: the check is that the call returns.
  DrawStateImage(b.get(), forms::Point(0, 0), 1, tables_.Masks[0], 1);
}

TEST_F(SkinFolderTest, OnlyPlainFilesArePictures) {
  // A pipe under a picture's name would block the loader for ever.
  ASSERT_TRUE(Shell("mkfifo '" + (dir_ / "pipe.bmp") + "' && mkdir '" + (dir_ / "dir.bmp") + "'"));
  // The names differ in case from the files on disk, so the search that ignores case has to find
  // the pipe and the folder and then refuse them for what they are.
  LoadOptions("[A]\nX=PIPE.BMP\nY=dir.bmp\nZ=!pipe.BMP!1!0!0\nP=PIPE.BMP.JPG\n");
  EXPECT_TRUE(tables_.Masks.empty());
  EXPECT_TRUE(tables_.Patterns.empty());
}

TEST(SkinFilesTest, NamesAsSkinsWriteThem) {
  forms::testutil::ScratchDir dir;
  ASSERT_TRUE(Shell("mkdir -p '" + (dir / "Skin/Sub") + "' && touch '" + (dir / "Skin/Sub/pic.bmp") + "' '" +
                    (dir / "Skin/Top.Bmp") + "'"));
  const std::string skin = dir / "Skin";
  // `found` is the path expected back, with the spelling used on disk; an empty string means not
  // found. The rows vary the separator, a trailing separator and the case of folder and file.
  struct Case {
    std::string folder, name, found;
  } cases[] = {
      {skin + "\\", "SUB\\PIC.BMP", skin + "/Sub/pic.bmp"},
      {skin, "sub/PIC.bmp", skin + "/Sub/pic.bmp"},
      {skin + "/", "TOP.BMP", skin + "/Top.Bmp"},
      {"/nowhere", skin + "/top.bmp", skin + "/Top.Bmp"},  // a leading '/' is absolute
      {skin, "SUB", ""},                                   // a folder is no picture
      {skin, "missing.bmp", ""},
      {skin, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSkinFile(c.folder, c.name), c.found) << c.folder << " | " << c.name;
  // A drive letter or a leading backslash makes a name absolute; a backslash further in only
  // separates folders.
  EXPECT_TRUE(IsAbsoluteSkinName("c:\\Skins\\x.bmp"));
  EXPECT_TRUE(IsAbsoluteSkinName("\\x.bmp"));
  EXPECT_FALSE(IsAbsoluteSkinName("x\\y.bmp"));
}

// The GOOD value is the one that loads when there is a master bitmap. Without one there is nothing
// to cut it from, while OWN brings its own file and still loads.
TEST_F(SkinFolderTest, NoMasterBitmapNoPieces) {
  LoadOptions("[A]\nGOOD=@0000 0000 0010 0010 1 0\nOWN=master.bmp\n");
  EXPECT_FALSE(tables_.MasterBitmap);
  ASSERT_EQ(tables_.Masks.size(), 1u);
  EXPECT_EQ(tables_.Masks[0].ItemName, "OWN");
}

// The same number is written for both colours: COLOR is turned into the actual RGB value, while
// HOTCOLOR keeps the system colour constant. The \r\n line ends must not become part of the
// values, and both $ and 0x mark hexadecimal.
TEST_F(SkinFolderTest, SystemColoursResolveOnlyInColor) {
  LoadOptions("[A]\r\nCOLOR=$FF00000F\r\nHOTCOLOR=$FF00000F\r\nFONTCOLOR=0x0000FF\r\nSHOWFOCUS=True\r\n");
  ASSERT_EQ(tables_.Sections.size(), 1u);
  const TkGeneralData& a = tables_.Sections[0];
  EXPECT_EQ(a.Color, static_cast<TColor>(forms::ColorToRGB(forms::clBtnFace)));
  EXPECT_EQ(a.HotColor, forms::clBtnFace);
  EXPECT_EQ(a.FontColor, 0xFF);
  EXPECT_TRUE(a.ShowFocus);
}

TEST_F(SkinFolderTest, NumbersThatAreNotNumbersRaise) {
  const std::string master = "[GLOBALINFO]\nMASTERBITMAP=master.bmp\n";
  // Missing numbers count like bad ones: "@12" is too short, the "^" value stops after its
  // rectangle, and one "#" value has three coordinates. SHADOW1BLUR lands in GLOBALINFO, the
  // section `master` leaves open. The gradient has ten numbers, two stops of five, with the bad
  // one in the second stop.
  const std::string texts[] = {
      master + "[A]\nX=@00x0 0000 0010 0010 1 0\n",
      master + "[A]\nX=@12\n",
      master + "[A]\nX=^0000 0000 0010 0010\n",
      master + "[A]\nX=!master.BMP!three!1!0\n",
      master + "[A]\nX=#(0,0,ten,10)(1,0)\n",
      master + "[A]\nX=#(0,0,10)(1,0)\n",
      master + "SHADOW1BLUR=soft\n",
      master + "[A]\nGRADIENTDATA=1;2;3;4;5;6;7;8;nine;10\n",
  };
  // The same tables are used for all the texts, so a load that raised must leave them fit for the
  // next one.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LoadOptions(text), rtl::EConvertError);
  }
}

}  // namespace
