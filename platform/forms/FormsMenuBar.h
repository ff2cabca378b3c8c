#pragma once
// The menu bar of a form: the visible top items of its main menu, laid out
// in rows at the top of the non-client area, under the caption. The form
// hands it the non-client messages; it widens the non-client area, answers
// HTMENU over itself, paints its items (the menu's owner-drawn items draw
// themselves), tracks the hot item and drops an item's popup on a click or
// an Alt+letter.
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"

namespace forms {

struct TMenuBarEntry {
  TMenuItem* item = nullptr;
  TRect rect;  // window coordinates
};

class TFormMenuBar {
public:
  explicit TFormMenuBar(TCustomForm* form) : form_(form) {}

  // Whether the form shows a bar now (a menu with a visible top item, a
  // window, and a border style that has one).
  bool Shown() const;
  // The items in their places, for a window of `width` whose bar starts at
  // `area` (its left, top and right are used).
  std::vector<TMenuBarEntry> Layout(const win::RECT& area) const;
  std::vector<TMenuBarEntry> Layout() const;
  // The height the bar takes above the client area: one pixel under rows
  // of menu height.
  int Height(const win::RECT& area) const;
  // Handles the non-client message when it concerns the bar; true then.
  bool Dispatch(TMessage& m);
  // The window's frame is measured and drawn again.
  void Changed();
  int HotIndex() const { return hot_; }
  int PressedIndex() const { return pressed_; }
  // Drops the popup of the item at `index` and runs the menu loop.
  void Track(int index);

private:
  // Where the bar starts: the default client rectangle's top, left and
  // right, in window coordinates.
  win::RECT Area() const;
  int ItemAt(win::POINT screen) const;
  void Paint(win::HDC dc);
  void PaintItem(win::HDC dc, const TMenuBarEntry& e, int index);
  void RepaintItem(int index);
  void SetHot(int index);

  TCustomForm* form_;
  int hot_ = -1;
  int pressed_ = -1;
};

// Runs the popup of a menu bar item with `owner` hearing the menu loop;
// the chosen item, or null.
TMenuItem* TrackMenuBarPopup(win::HWND owner, TMenuItem* item, int x, int y);

}  // namespace forms
