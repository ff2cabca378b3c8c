/*
 * Keeps wide menu captions, hints and shortcut texts in step with the class library's 8-bit ones
 * and gets them onto the screen. A change to a wide item reaches MenuChanged, which lets the class
 * library act first and then rewrites the menu texts of the subtree through UpdateMenuCaptions.
 * Owner-drawn items take another path: MeasureItem corrects the class library's width, and
 * AdvancedDrawItem has it paint an item without text before adding the wide text. The marker
 * routines serve both comparison of captions and the carrying over of automatic hot keys. The
 * popup list turns menu selection messages into the application's wide hint.
 */
#include "controls/uc/UcMenus.h"

#include "controls/uc/UcActnList.h"
#include "controls/uc/UcControls.h"
#include "controls/uc/UcForms.h"
#include "controls/uc/UcSysUtils.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "platform/win/Api.h"
#include "platform/win/Input.h"

namespace controls {

using namespace forms;

bool IsFarEastLocale() {
  const uint32_t cp = rtl::GetAnsiCodePage();
  return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

bool IsMiddleEastLocale() {
  const uint32_t cp = rtl::GetAnsiCodePage();
  return cp == 1255 || cp == 1256;
}

namespace {

// A Far-East marker "(&X)" whose ampersand is at `i`.
bool IsFarEastGroup(const WideString& s, size_t i) {
  // The bounds are tested before the neighbours are read: in "(&F)" i is 1, and the closing
  // parenthesis at index 3 must lie inside the text.
  return IsFarEastLocale() && s[i] == u'&' && i >= 1 && s[i - 1] == u'(' && i + 2 < s.size() && s[i + 2] == u')';
}

// Copies the markers of `ansiCaption` (an 8-bit caption read as wide) into
// the wide caption, whose text without markers matches it.
void SyncHotKeyPosition(const WideString& ansiCaption, WideString& wide) {
  // Walks the 8-bit caption for the markers and takes the other characters from the stripped wide
  // text, si being the next one unused. With "S&ave" and the wide text "Save" the result is
  // "S&ave", spelled with the wide characters.
  const WideString stripped = WideStripHotkey(wide);
  WideString result;
  size_t si = 0;
  auto next = [&] {
    if (si < stripped.size()) result += stripped[si++];
  };
  for (size_t i = 0; i < ansiCaption.size(); ++i) {
    const char16_t c = ansiCaption[i];
    if (c == u'(' && i + 1 < ansiCaption.size() && IsFarEastGroup(ansiCaption, i + 1)) {
      // The group is absent from the stripped text, so all four characters are copied and si stays
      // put.
      result += ansiCaption.substr(i, 4);
      i += 3;
    } else if (c == u'&' && i + 1 < ansiCaption.size() && ansiCaption[i + 1] == u'&') {
      result += u"&&";
      ++si;  // the literal ampersand the pair stands for
      ++i;
    } else if (c == u'&') {
      result += u'&';
      // Skips the marked 8-bit character, since next() supplies its wide counterpart.
      ++i;
      next();
    } else {
      next();
    }
  }
  if (si < stripped.size()) result += stripped.substr(si);
  // The merged caption must convert back to the same 8-bit text. The caller's string is assigned
  // only after this check, so it is unchanged when the exception leaves.
  const rtl::String a = rtl::WideToAnsi(ansiCaption), b = rtl::WideToAnsi(result);
  if (a != b) throw EUcInternalError("Internal Error: SyncHotKeyPosition Failed (\"" + a + "\" <> \"" + b + "\").");
  wide = result;
}

bool IsTopLevelOfMainMenu(const TMenuItem* item) {
  const TMenuItem* parent = item->Parent();
  // The parent without a parent of its own is the menu's root, so its children are the items on
  // the bar.
  return parent && !parent->Parent() && dynamic_cast<TMainMenu*>(parent->GetParentMenu());
}

// Drawn by the program: the wide text is then the drawing's to show,
// never the menu text's.
bool HasDrawingEvent(const TMenuItem* item) { return item->OnDrawItem || item->OnAdvancedDrawItem; }

}  // namespace

WideString WideStripHotkey(const WideString& caption) {
  WideString out;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char16_t c = caption[i];
    // In a Far-East locale "File(&F)" becomes "File"; elsewhere only the ampersand goes, leaving
    // "File(F)". A lone ampersand at the end is dropped too.
    if (c != u'&') {
      out += c;
      continue;
    }
    if (i + 1 < caption.size() && caption[i + 1] == u'&') {
      out += u'&';
      ++i;
    } else if (IsFarEastGroup(caption, i)) {
      out.pop_back();  // the opening parenthesis
      i += 2;
    }
  }
  return out;
}

int WideHotkeyPos(const WideString& caption) {
  int pos = 0;
  const size_t n = caption.size();
  // The bound leaves out a final ampersand, which marks nothing. In "A&&B&C" the pair at 1 is
  // skipped and the ampersand at 4 gives position 6, the C. A later marker overwrites an earlier
  // one.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (caption[i] != u'&') continue;
    // A doubled ampersand is a literal one: skip it as a pair.
    if (caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    pos = static_cast<int>(i) + 2;
  }
  return pos;
}

WideString WideHotkey(const WideString& caption) {
  const int pos = WideHotkeyPos(caption);
  return pos == 0 ? WideString() : caption.substr(static_cast<size_t>(pos - 1), 1);
}

bool WideSameCaption(const WideString& a, const WideString& b) {
  return rtl::WideSameText(WideStripHotkey(a), WideStripHotkey(b));
}

bool WideSameCaptionStr(const WideString& a, const WideString& b) { return WideStripHotkey(a) == WideStripHotkey(b); }

WideString WideMenuItemHint(const TMenuItem* item) {
  // The cast of a null item is null as well, so null falls through to the empty text below.
  if (auto* wide = dynamic_cast<const TUcMenuItem*>(item)) return wide->Hint();
  return item ? rtl::AnsiToWide(item->Hint()) : WideString();
}

WideString ShortCutToWideText(TShortCut shortCut) {
  // The low byte is the virtual key; the modifiers are in the bits above it.
  const unsigned key = shortCut & 0xFF;
  const bool fixedName = key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || (key >= 0x20 && key <= 0x28) ||
                         key == 0x2D || key == 0x2E || (key >= 0x70 && key <= 0x87);
  if (!IsUnicodePlatform() || fixedName) return rtl::AnsiToWide(ShortCutToText(shortCut));
  WideString name;
  if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) || (key >= 0x60 && key <= 0x69)) {
    // Mapping type 2 gives the key's unshifted character. The mask drops the high bit that flags a
    // dead key.
    if (const win::UINT ch = win::MapVirtualKeyW(key, 2)) name = WideString(1, static_cast<char16_t>(ch & 0xFFFF));
  } else if (const win::UINT scan = win::MapVirtualKeyW(key, 0)) {
    char16_t buffer[256] = {};
    // GetKeyNameTextW expects the scan code from bit 16 up, as in the lParam of a key message.
    const int n = win::GetKeyNameTextW(static_cast<win::LONG>(scan << 16), buffer, 256);
    name.assign(buffer, static_cast<size_t>(std::max(n, 0)));
  }
  // A key without a name gives no text at all, rather than modifiers with nothing after them.
  if (name.empty()) return {};
  WideString text;
  if (shortCut & scShift) text += rtl::AnsiToWide("Shift+");
  if (shortCut & scCtrl) text += rtl::AnsiToWide("Ctrl+");
  if (shortCut & scAlt) text += rtl::AnsiToWide("Alt+");
  return text + name;
}

void UpdateMenuItemCaption(TMenuItem* item, TMenu* menu) {
  if (!IsUnicodePlatform() || !item || !menu || !item->Parent() || !item->Visible()) return;
  if (item->ComponentState().Contains(csReading) || item->ComponentState().Contains(csDestroying)) return;
  // Separators and owner-drawn items have no text to rewrite: the latter
  // draw the wide caption themselves.
  if (item->IsLine() || item->IsOwnerDraw()) return;
  auto* wide = dynamic_cast<TUcMenuItem*>(item);
  // The qualified call reads the 8-bit caption of an item that has no wide one.
  WideString caption = wide ? wide->Caption() : rtl::AnsiToWide(item->TMenuItem::Caption());
  if (item->Count() == 0 && item->ShortCut() && !IsTopLevelOfMainMenu(item))
    caption += u'\t' + ShortCutToWideText(item->ShortCut());
  // Writing only on a difference keeps repeated updates of an unchanged item from touching the
  // menu.
  if (item->MenuText() != caption) item->SetMenuText(caption);
}

void UpdateMenuCaptions(TMenuItem* item, TMenu* menu) {
  if (!item || item->ComponentState().Contains(csReading) || item->ComponentState().Contains(csDestroying)) return;
  for (int i = item->Count() - 1; i >= 0; --i) UpdateMenuCaptions(item->Items(i), menu);
  // Items of the class library keep their text, but the walk still goes through them to reach wide
  // items below.
  if (dynamic_cast<TUcMenuItem*>(item)) UpdateMenuItemCaption(item, menu);
}

void RefreshRightToLeftMenu(TMenu* menu) {
  if (!IsMiddleEastLocale() || !menu || menu->Items()->Count() == 0) return;
  TMenuItem* first = menu->Items()->Items(0);
  if (dynamic_cast<TUcMenuItem*>(first)) UpdateMenuItemCaption(first, menu);
}

// ---- TUcMenuItem ----

WideString TUcMenuItem::Caption() const {
  // Reading can also write: caption_ is mutable and takes over new markers here. That happens only
  // when the two captions differ in their markers alone; another text is left to ReadSyncedWide.
  const rtl::String ansi = TMenuItem::Caption();
  const WideString ansiWide = rtl::AnsiToWide(ansi);
  // The class library put markers into the 8-bit caption (automatic hot
  // keys): the wide caption takes them at the same places.
  if (rtl::WideToAnsi(caption_) != ansi && WideSameCaptionStr(rtl::AnsiToWide(rtl::WideToAnsi(caption_)), ansiWide))
    SyncHotKeyPosition(ansiWide, caption_);
  return ReadSyncedWide(caption_, ansi);
}

// Reading the caption first brings caption_ up to date with the 8-bit one, so the write starts
// from a matching pair.
void TUcMenuItem::SetCaption(const WideString& caption) {
  (void)Caption();
  WriteSyncedWide(caption, caption_, TMenuItem::Caption(), [this](const rtl::String& s) { TMenuItem::SetCaption(s); });
}

// Hints have no hot-key markers, so they need no marker step before the read.
WideString TUcMenuItem::Hint() const { return ReadSyncedWide(hint_, TMenuItem::Hint()); }

void TUcMenuItem::SetHint(const WideString& hint) {
  WriteSyncedWide(hint, hint_, TMenuItem::Hint(), [this](const rtl::String& s) { TMenuItem::SetHint(s); });
}

bool TUcMenuItem::IsCaptionStored() const {
  TActionLink* link = GetActionLink();
  return !(link && link->Action() && link->IsCaptionLinked());
}

bool TUcMenuItem::IsHintStored() const {
  TActionLink* link = GetActionLink();
  return !(link && link->Action() && link->IsHintLinked());
}

void TUcMenuItem::MenuChanged(bool rebuild) {
  // Set while AdvancedDrawItem blanks the item. Returning before the inherited call keeps the
  // class library from seeing the temporary caption and shortcut.
  if (suppressMenuChange_) return;
  // The inherited work comes first so that the wide texts are written last.
  TMenuItem::MenuChanged(rebuild);
  TMenu* menu = GetParentMenu();
  UpdateMenuCaptions(this, menu);
  RefreshRightToLeftMenu(menu);
}

void TUcMenuItem::Loaded() {
  TMenuItem::Loaded();
  // UpdateMenuItemCaption skips items still being read, so the text is brought up to date here.
  UpdateMenuItemCaption(this, GetParentMenu());
}

void TUcMenuItem::AdvancedDrawItem(TCanvas* canvas, const TRect& rect, TOwnerDrawState state, bool topLevel) {
  // Here any item with a drawing event is owner-drawn, whatever its menu:
  // the event draws it.
  if (!IsUnicodePlatform() || IsLine() || HasDrawingEvent(this)) {
    TMenuItem::AdvancedDrawItem(canvas, rect, state, topLevel);
    return;
  }
  // The class library draws all but the text: it gets no caption and no
  // shortcut for the while, and the item does not count that as a change.
  const WideString caption = Caption();
  const TShortCut shortCut = ShortCut();
  // Stays set until caption and shortcut are back, on the exception path too, so that neither the
  // blanking nor the restoring counts as a change.
  suppressMenuChange_ = true;
  try {
    SetCaption(WideString());
    SetShortCut(0);
    TMenuItem::AdvancedDrawItem(canvas, rect, state, topLevel);
  } catch (...) {
    SetCaption(caption);
    SetShortCut(shortCut);
    suppressMenuChange_ = false;
    throw;
  }
  SetCaption(caption);
  SetShortCut(shortCut);
  suppressMenuChange_ = false;
  const WideString keys = shortCut && Count() == 0 ? ShortCutToWideText(shortCut) : WideString();
  MenuItemDrawTexts(canvas, this, caption, keys, rect, state, topLevel);
  canvas->Font()->SetStyle({});
}

void TUcMenuItem::MeasureItem(TCanvas* canvas, int& width, int& height) {
  if (!IsUnicodePlatform() || IsLine()) {
    TMenuItem::MeasureItem(canvas, width, height);
    return;
  }
  auto textWidth = [&](const WideString& text, win::UINT format) {
    TRect r = Rect(0, 0, 0, 0);
    // DT_CALCRECT only sizes the rectangle and draws nothing.
    MenuItemDrawText(canvas, this, text, r, false, format | win::DT_SINGLELINE | win::DT_CALCRECT);
    canvas->Font()->SetStyle({});
    return r.right - r.left;
  };
  // The class library measures its 8-bit texts; the event sees the sum.
  TMenuMeasureItemEvent event = std::move(OnMeasureItem);
  OnMeasureItem = nullptr;
  try {
    TMenuItem::MeasureItem(canvas, width, height);
  } catch (...) {
    // The handler was moved out of the item, so it must be put back before the exception goes on.
    OnMeasureItem = std::move(event);
    throw;
  }
  OnMeasureItem = std::move(event);
  // Swaps the 8-bit text's share of the width for the wide one: a width of 60 with an 8-bit
  // caption of 30 and a wide one of 42 becomes 72. The height stays as the class library gave it.
  width += textWidth(Caption(), 0) - textWidth(rtl::AnsiToWide(TMenuItem::Caption()), 0);
  if (ShortCut() && Count() == 0)
    width += textWidth(ShortCutToWideText(ShortCut()), win::DT_NOPREFIX) -
             textWidth(rtl::AnsiToWide(ShortCutToText(ShortCut())), win::DT_NOPREFIX);
  // Runs after the correction, so the handler has the last word on both sizes.
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

// ---- TUcPopupList ----

void TUcPopupList::WndProc(TMessage& m) {
  if (m.Msg == win::WM_MENUSELECT) {
    const win::WORD command = win::LOWORD(m.WParam);
    const win::WORD flags = win::HIWORD(m.WParam);
    // As a wide form does: closing the menu (flags $FFFF, no item) clears
    // the hint; an item of one of this list's menus gives its long hint.
    TMenuItem* found = nullptr;
    if (!(flags == 0xFFFF && command == 0))
      for (int i = 0; i < Count() && !found; ++i) found = Items(i)->FindItem(command);
    // A command found in none of the menus clears the hint as well.
    UcApplication()->SetHint(found ? WideLongHint(WideMenuItemHint(found)) : WideString());
  } else if (m.Msg == win::WM_ENTERMENULOOP) {
    SetPopupList(saved_);
    for (int i = 0; i < Count(); ++i) RefreshRightToLeftMenu(Items(i));
  }
  TPopupList::WndProc(m);
}

TUcPopupList* UcPopupList() {
  // The list is constructed by the first call, which therefore fixes which class library list it
  // remembers.
  static TUcPopupList list;
  return &list;
}

std::shared_ptr<TActionLink> TUcMenuItem::CreateActionLink() { return std::make_shared<TUcMenuActionLink>(this); }

}  // namespace controls
