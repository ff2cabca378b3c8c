// Wide menu items: the text the menu shows, hot keys the class library adds,
// and the hot-key and shortcut-text routines.
#include <gtest/gtest.h>

#include <string>

#include "controls/tests/UcTestUtil.h"
#include "controls/uc/UcMenus.h"
#include "platform/forms/Menus.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Text.h"
#include "platform/win/Input.h"

using namespace controls;

namespace {

// Checks the wide text a menu item hands to its menu, and the routines that strip hot-key markers
// and spell out shortcuts. Marker stripping runs under a code page chosen for each case, because
// the result depends on it; the menu tests stay on 1252, where Cyrillic has no 8-bit form. Items
// get their caption and shortcut first and then join a parent, and their place in the menu decides
// whether MenuText carries the shortcut.
constexpr forms::TShortCut kCtrlQ = forms::scCtrl | 'Q';

// The item has no owner, so only Add ties it to a menu. A shortCut of 0 leaves it without a
// shortcut.
TUcMenuItem* AddItem(forms::TMenuItem* parent, const char16_t* caption, forms::TShortCut shortCut = 0) {
  auto* item = new TUcMenuItem(nullptr);
  item->SetCaption(caption);
  item->SetShortCut(shortCut);
  parent->Add(item);
  return item;
}

TEST(UcMenuHotkeys, StrippingTheMarkers) {
  struct Case {
    uint32_t codePage;
    const char16_t* caption;
    const char16_t* stripped;
  } cases[] = {
      {1252, u"E&xit", u"Exit"},         {1252, u"Fish && &Chips", u"Fish & Chips"},
      {1252, u"trailing&", u"trailing"}, {1252, u"File(&F)", u"File(F)"},
      {936, u"File(&F)", u"File"},       {936, u"\u6587\u4ef6(&F)...", u"\u6587\u4ef6..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.caption) + " in " + std::to_string(c.codePage));
    // Set inside the loop so that each row runs under its own page: "File(&F)" gives "File(F)"
    // under 1252, but under 936 the bracketed hot key goes as a whole and leaves "File".
    uctest::AnsiCodePage cp(c.codePage);
    EXPECT_EQ(WideStripHotkey(c.caption), c.stripped);
  }
  EXPECT_TRUE(WideSameCaption(u"&\u0424\u0430\u0439\u043b", u"\u0444\u0410\u0419\u041b"));
  // The same pair as above, which differs in letter case as well as in the marker: this comparison
  // ignores only the marker.
  EXPECT_FALSE(WideSameCaptionStr(u"&\u0424\u0430\u0439\u043b", u"\u0444\u0410\u0419\u041b"));
  EXPECT_TRUE(WideSameCaptionStr(u"&Exit", u"E&xit"));
}

TEST(UcMenuHotkeys, ShortcutTextsUseTheKeysOwnCharacter) {
  struct Case {
    forms::TShortCut shortCut;
    const char16_t* text;
  } cases[] = {
      {forms::scCtrl | forms::scShift | win::VK_F5, u"Shift+Ctrl+F5"},
      {forms::scCtrl | 'A', u"Ctrl+A"},
      {kCtrlQ, u"Ctrl+Q"},
      {forms::scAlt | '5', u"Alt+5"},
      // Modifiers of a key named by its character come Shift, Ctrl, Alt.
      {forms::scAlt | forms::scCtrl | forms::scShift | 'A', u"Shift+Ctrl+Alt+A"},
      {forms::scAlt | forms::scCtrl | '5', u"Ctrl+Alt+5"},
      {win::VK_DELETE, u"Del"},
      {forms::scShift | win::VK_RETURN, u"Shift+Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.text));
    // The modifiers are bits, so their order in the table has no effect: scAlt | scCtrl | '5'
    // still reads "Ctrl+Alt+5".
    EXPECT_EQ(ShortCutToWideText(c.shortCut), c.text);
  }
}

class UcMenusTest : public formstest::FormsFixture {};

TEST_F(UcMenusTest, TheShortcutShowsAfterATabBelowTheMenuBarOnly) {
  uctest::AnsiCodePage cp1252(1252);
  forms::TMainMenu mainMenu(nullptr);
  forms::TPopupMenu popup(nullptr);
  // This item and the one below the menu bar share caption and shortcut, so only their place can
  // explain different texts.
  TUcMenuItem* top = AddItem(mainMenu.Items(), u"E&xit", kCtrlQ);
  TUcMenuItem* file = AddItem(mainMenu.Items(), u"&\u0424\u0430\u0439\u043b");
  TUcMenuItem* sub = AddItem(file, u"E&xit", kCtrlQ);
  TUcMenuItem* inPopup = AddItem(popup.Items(), u"E&xit", kCtrlQ);
  TUcMenuItem* wide = AddItem(popup.Items(), u"\u0412\u044b&\u0445\u043e\u0434", kCtrlQ);
  struct Case {
    const char* name;
    TUcMenuItem* item;
    std::u16string text;
  } cases[] = {
      {"menu bar", top, u"E&xit"},
      {"menu bar with sub-items", file, u"&\u0424\u0430\u0439\u043b"},
      {"below the menu bar", sub, u"E&xit\tCtrl+Q"},
      {"popup", inPopup, u"E&xit\tCtrl+Q"},
      {"outside the code page", wide, u"\u0412\u044b&\u0445\u043e\u0434\tCtrl+Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.item->MenuText(), c.text);
  }
  // A separator keeps the menu's own (empty) text, and so do owner-drawn
  // items, which draw their wide caption themselves.
  TUcMenuItem* line = AddItem(popup.Items(), u"-", kCtrlQ);
  EXPECT_EQ(line->MenuText(), u"");
  forms::TPopupMenu drawn(nullptr);
  drawn.SetOwnerDraw(true);
  auto* own = new TUcMenuItem(nullptr);
  // An empty handler is enough here, since nothing is drawn. The next item has no handler and
  // shows that the menu's owner-draw setting alone decides.
  own->OnAdvancedDrawItem = [](forms::TObject*, forms::TCanvas*, forms::TRect, forms::TOwnerDrawState) {};
  own->SetCaption(u"\u0416");
  drawn.Items()->Add(own);
  // U+0416 has no character in page 1252, so "?" proves that the text came from the 8-bit caption.
  EXPECT_EQ(own->MenuText(), u"?");
  TUcMenuItem* plain = AddItem(drawn.Items(), u"\u0416");
  EXPECT_EQ(plain->MenuText(), u"?");
}

TEST_F(UcMenusTest, AutomaticHotkeysFollowIntoTheWideCaption) {
  uctest::AnsiCodePage cp1252(1252);
  struct Case {
    const char16_t* caption;
    const char16_t* after;
  } cases[] = {
      {u"Open", u"&Open"},
      {u"\u0416\u0443\u043a Save", u"\u0416\u0443\u043a &Save"},
      {u"Fish && chips", u"&Fish && chips"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::WideToUtf8(c.caption));
    forms::TPopupMenu popup(nullptr);
    TUcMenuItem* item = AddItem(popup.Items(), c.caption);
    // The marker has to land at the matching place in the wide caption: the Cyrillic word offers
    // no hot key under 1252, so the S of "Save" gets it. A doubled ampersand is a literal one and
    // does not count as an existing hot key.
    popup.Items()->RethinkHotkeys();
    EXPECT_EQ(item->Caption(), c.after);
    EXPECT_EQ(item->MenuText(), c.after);
  }
}

}  // namespace
