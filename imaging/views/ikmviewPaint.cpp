// The thumbnail view's geometry and pixels: where cells go, how the view
// scrolls, what a point hits, and how the whole view and each cell paint.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsImageList.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/views/ikmview.h"
#include "imaging/views/ikutilsPalette.h"
#include "imaging/views/imgkitprocShadow.h"
#include "platform/forms/ControlMessages.h"
#include "platform/rtl/Text.h"
#include "platform/win/Blit.h"
#include "platform/win/Dc.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Paint.h"

namespace imaging {

using namespace forms;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

// Slots up to this many places before the first and after the last cell on screen keep their
// loaded images, so a short scroll back needs no new load.
constexpr int32_t kKeepDistance = 15;
// Columns kept clear at each side of a caption: a glyph's ink may reach a
// pixel past its advance, and the cell's frames and its neighbour's
// caption stand right beside the cell; a caption as wide as the cell lost
// its last glyph to them.
constexpr int32_t kCaptionMargin = 2;

bool HorizontalAllowed(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool VerticalAllowed(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

// The side of the box a picture `side` pixels long goes into with its
// shadow, which makes it `shadowed` long: `side`, unless the picture's
// share of it would round below one pixel; then as long as keeps it one
// pixel, within `room`.
int32_t ShadowedBoxSide(int32_t side, int32_t shadowed, int32_t room) {
  // In a box as long as itself the picture gets side * side / shadowed pixels. The test compares
  // without dividing, in 64 bits so that the square cannot overflow. With side 4 and shadowed 20
  // the share is 16 / 20, below one pixel, and the box has to grow. A side of zero or less comes
  // back unchanged.
  if (side <= 0 || static_cast<int64_t>(side) * side >= shadowed) return side;
  // Rounding shadowed / side up gives the shortest box that leaves the picture a pixel: side 4 and
  // shadowed 20 give 23 / 4 = 5, and 5 * 4 / 20 is 1. The box never gets shorter than side, even
  // when room is.
  return std::max(side, std::min((shadowed + side - 1) / side, std::max(room, side)));
}

}  // namespace

// Shortens a caption a character at a time until it fits with its ellipsis, at the end when
// ellipsisAt is 0 and at the front otherwise. The result can still be wider than width: the loop
// stops once a single character is left and returns that last try, and a one-character text comes
// back as it was.
rtl::WideString FitCaptionToWidth(TCanvas* canvas, const rtl::WideString& text, int32_t width, uint8_t ellipsisAt) {
  // The width is measured on the ANSI form because DrawCaptions converts the result the same way
  // before drawing it.
  auto fits = [&](const rtl::WideString& s) { return canvas->TextWidth(rtl::WideToAnsi(s)) <= width; };
  if (fits(text)) return text;
  const bool atEnd = ellipsisAt == 0;
  rtl::WideString base = text, result = text;
  // The first cut at the end takes two characters and later ones take one: "Holiday" is tried as
  // "Holid...", then "Holi...". At the front each cut takes one, so the first try is "...oliday".
  size_t cut = atEnd ? 2 : 1;
  while (base.size() >= 2 && cut < base.size()) {
    base = atEnd ? base.substr(0, base.size() - cut) : base.substr(cut);
    result = atEnd ? base + u"..." : u"..." + base;
    if (fits(result)) break;
    cut = 1;
  }
  return result;
}

// ---------------------------------------------------------------- layout

int32_t TImgKitMView::ColumnCount() {
  // A GridWidth of -1 means the columns follow from the client width; another value is the count
  // itself, with negatives taken as 0. A result of 0 is legal and makes ArrangeCells put the slots
  // in one endless row.
  if (GridWidth() != -1) return std::max(GridWidth(), 0);
  const int32_t step = HorizBorder() + ThumbWidth();
  if (step <= 0) return 0;
  // One gap is taken off first because a row has a gap before its first cell as well as after each
  // one. A client width of 500 with gaps of 10 and cells of 100 gives 490 / 110 = 4 columns.
  return std::max((ClientWidth() - HorizBorder()) / step, 0);
}

// With a column count of 0 this is just the column, which matches the single row ArrangeCells lays
// out in that case.
int32_t TImgKitMView::CellToIndex(int32_t row, int32_t column) { return column + row * ColumnCount(); }

// Gives each slot its row, column and position in content coordinates, which ignore scrolling;
// viewX_ and viewY_ are subtracted when a cell is drawn or hit. The content size is gathered on
// the way, so GetMaxView is right only after this has run for the current slots and sizes.
void TImgKitMView::ArrangeCells() {
  const int32_t columns = ColumnCount();
  int32_t c = 0, r = 0;
  contentWidth_ = 0;
  contentHeight_ = 0;
  for (auto& slot : slots_) {
    int32_t x = c * (ThumbWidth() + HorizBorder());
    int32_t y = r * (ThumbHeight() + VertBorder());
    if (DisplayMode() == mdGrid) {
      x += HorizBorder();
      y += VertBorder();
    }
    slot->CellX = x;
    slot->CellY = y;
    slot->Row = r;
    slot->Column = c;
    // Only the largest cell origin is kept here; the last cell's own size and the gap behind it
    // are added after the loop. Three columns of 100 with gaps of 10 have their last origin at 230
    // and a content width of 340.
    contentWidth_ = std::max(contentWidth_, x);
    contentHeight_ = std::max(contentHeight_, y);
    ++c;
    if (DisplayMode() == mdSingle) {
      // In single mode the slots all lie on top of each other at the origin, and PaintAll picks
      // the one to show.
      c = 0;
      r = 0;
    } else if (c == columns) {
      // The counter was just raised and is at least 1 here, so a column count of 0 never matches
      // and the row never breaks.
      c = 0;
      ++r;
    }
  }
  contentWidth_ += ThumbWidth() + HorizBorder();
  contentHeight_ += ThumbHeight() + VertBorder();
}

// The furthest scroll origin in each direction, which is 0 when the content fits the client area.
void TImgKitMView::GetMaxView(int32_t& maxX, int32_t& maxY) {
  maxX = std::max(contentWidth_ - ClientWidth(), 0);
  maxY = std::max(contentHeight_ - ClientHeight(), 0);
}

// Maps pixels onto a fixed scroll range of 0 to 65535 and stores the pixels per unit in scale,
// which SetViewX, SetViewY and HandleScroll use to convert back and forth. When there is nothing
// to scroll the bar is hidden and scale keeps its earlier value.
void TImgKitMView::SetUpScrollBar(int bar, int32_t max, int32_t clientSize, int32_t origin, double& scale) {
  const win::HWND h = Handle();
  const bool flat = FlatScrollBars();
  if (max < 1) {
    IKShowScrollBar(h, bar, false, flat);
    return;
  }
  // With a client size of 400 and a max of 601 the scale is 1000 / 65536. The page becomes 26214
  // units, about 40 percent of the range, and an origin of 300 becomes position 19660.
  scale = (static_cast<double>(clientSize) + max - 1) / 65536.0;
  IKSetScrollRange(h, bar, 0, 65535, flat, false);
  IKSetScrollPage(h, bar, static_cast<int>(std::trunc(clientSize / scale)), flat, true);
  IKSetScrollPos(h, bar, static_cast<int>(std::trunc(origin / scale)), flat, false);
  IKEnableScrollBar(h, bar, win::ESB_ENABLE_BOTH, flat);
  IKShowScrollBar(h, bar, true, flat);
}

void TImgKitMView::ArrangeLayout() {
  {
    Guard lock(IKGlobalLock());
    ArrangeCells();
  }
  // Done before the window test as well as at the end, so a view without a window has its visible
  // area worked out too.
  UpdateVisibleArea();
  // Scroll bars belong to the window; a view without one has only cells.
  if (!HandleAllocated() || !HasParentWindow()) return;
  // Showing or hiding one bar changes the client area and with it the need for the other bar. The
  // pass repeats until the client size stays the same, and the limit of nine keeps two bars that
  // switch each other on and off from looping forever.
  for (int iteration = 0; iteration < 9; ++iteration) {
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    int32_t maxX = 0, maxY = 0;
    GetMaxView(maxX, maxY);
    // Content that shrank, or a client area that grew, can leave the origin beyond the end. It is
    // pulled back before the bars are set so that they get a position within reach.
    if (viewX_ > maxX || viewY_ > maxY) {
      viewX_ = std::min(viewX_, maxX);
      viewY_ = std::min(viewY_, maxY);
      DoViewChange(0);
    }
    try {
      if (HorizontalAllowed(ScrollBars())) SetUpScrollBar(win::SB_HORZ, maxX, cw, viewX_, scaleX_);
      if (VerticalAllowed(ScrollBars())) SetUpScrollBar(win::SB_VERT, maxY, ch, viewY_, scaleY_);
    } catch (const std::exception&) {
      // A bar that cannot be set up leaves the view usable without it.
    }
    if (ClientWidth() == cw && ClientHeight() == ch) break;
  }
  UpdateVisibleArea();
}

void TImgKitMView::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  if (!HasParentWindow() || !HandleAllocated()) return;
  // Every bar goes first; the layout pass brings back the allowed ones that
  // are needed. A bar the new value forbids would otherwise stay on screen
  // with nothing to drive it.
  IKShowScrollBar(Handle(), win::SB_HORZ, false, FlatScrollBars());
  IKShowScrollBar(Handle(), win::SB_VERT, false, FlatScrollBars());
  UpdateEx(false);
}

void TImgKitMView::SetFlatScrollBars(bool value) {
  if (value == flatScrollBars_) return;
  flatScrollBars_ = value;
  if (!HandleAllocated()) return;
  if (value) {
    win::SetScrollRange(Handle(), win::SB_HORZ, 0, 65535, false);
    win::SetScrollRange(Handle(), win::SB_VERT, 0, 65535, false);
    IKShowScrollBar(Handle(), win::SB_HORZ, false, true);
    IKShowScrollBar(Handle(), win::SB_VERT, false, true);
  }
}

void TImgKitMView::SetDisplayMode(TIKMDisplayMode value) {
  // While playing, the new mode is only remembered and the mode in use stays as it is.
  if (playing_) {
    savedDisplayMode_ = value;
    return;
  }
  displayMode_ = value;
  Update();
}

void TImgKitMView::SetWallPaper(TPicture* picture) {
  // The picture object is created on first use; until then PaintAll hands DrawWallPaper a null
  // pointer.
  if (!wallPaper_) wallPaper_ = std::make_unique<TPicture>();
  wallPaper_->Assign(picture);
  Update();
}

// Clamps the origin to the content, so callers may pass a target beyond either end. An unchanged
// origin costs no repaint. The setter raises no view change event; HandleScroll and HandleWheel
// call DoViewChange themselves afterwards.
void TImgKitMView::SetViewX(int32_t value) {
  int32_t maxX = 0, maxY = 0;
  GetMaxView(maxX, maxY);
  value = std::clamp(value, 0, maxX);
  if (value == viewX_) return;
  viewX_ = value;
  UpdateVisibleArea();
  if (HandleAllocated()) {
    Invalidate();
    if (HorizontalAllowed(ScrollBars()))
      IKSetScrollPos(Handle(), win::SB_HORZ, static_cast<int>(std::trunc(viewX_ / scaleX_)), FlatScrollBars(), true);
  }
}

void TImgKitMView::SetViewY(int32_t value) {
  int32_t maxX = 0, maxY = 0;
  GetMaxView(maxX, maxY);
  value = std::clamp(value, 0, maxY);
  if (value == viewY_) return;
  viewY_ = value;
  UpdateVisibleArea();
  if (HandleAllocated()) {
    Invalidate();
    if (VerticalAllowed(ScrollBars()))
      IKSetScrollPos(Handle(), win::SB_VERT, static_cast<int>(std::trunc(viewY_ / scaleY_)), FlatScrollBars(), true);
  }
}

void TImgKitMView::SetViewXY(int32_t x, int32_t y) {
  SetViewX(x);
  SetViewY(y);
}

void TImgKitMView::DoViewChange(int32_t change) {
  // The event goes out only while userInteraction_ is set, so scrolling done by program code stays
  // silent.
  if (OnViewChange && userInteraction_) OnViewChange(this, change);
}

// Turns a scroll bar code into a new origin. Targets are worked out without limits, since the
// setter clamps them, and a code not listed leaves the origin where it was.
void TImgKitMView::HandleScroll(int bar, int code) {
  const bool horizontal = bar == win::SB_HORZ;
  const int32_t origin = horizontal ? viewX_ : viewY_;
  const double scale = horizontal ? scaleX_ : scaleY_;
  int32_t maxX = 0, maxY = 0;
  GetMaxView(maxX, maxY);
  const int32_t line = horizontal ? ThumbWidth() + HorizBorder() : ThumbHeight() + VertBorder();
  const int32_t page = horizontal ? ClientWidth() : ClientHeight();
  int32_t target = origin;
  switch (code) {
    case win::SB_LINEUP: target = origin - line; break;
    case win::SB_LINEDOWN: target = origin + line; break;
    case win::SB_PAGEUP: target = origin - page; break;
    case win::SB_PAGEDOWN: target = origin + page; break;
    case win::SB_THUMBPOSITION:
    case win::SB_THUMBTRACK: {
      win::SCROLLINFO info;
      // The position in the message has only 16 bits, so the 32-bit track position is asked for
      // instead. Multiplied by the scale it is pixels again: with a scale of 1000 / 65536, unit
      // 32768 is pixel 500.
      info.fMask = win::SIF_TRACKPOS;
      win::GetScrollInfo(Handle(), bar, &info);
      target = static_cast<int32_t>(std::trunc(info.nTrackPos * scale));
      break;
    }
    case win::SB_TOP: target = 0; break;
    case win::SB_BOTTOM: target = horizontal ? maxX : maxY; break;
    default: break;
  }
  if (horizontal)
    SetViewX(target);
  else
    SetViewY(target);
  DoViewChange(0);
}

void TImgKitMView::HandleWheel(int delta) {
  // The flag is raised around the move so that DoViewChange passes the event on.
  userInteraction_ = true;
  const int32_t row = ThumbHeight() + VertBorder();
  // Each wheel message moves one row, however large its delta; only the sign counts.
  SetViewY(delta > 0 ? viewY_ - row : viewY_ + row);
  DoViewChange(0);
  userInteraction_ = false;
}

// ---------------------------------------------------------------- hit tests

int32_t TImgKitMView::ImageAtPos(int32_t x, int32_t y) {
  const int32_t rowStep = VertBorder() + ThumbHeight(), colStep = HorizBorder() + ThumbWidth();
  if (rowStep <= 0 || colStep <= 0) return -1;
  const int32_t row = (y + viewY_) / rowStep;
  const int32_t column = (x + viewX_) / colStep;
  // A point right of the last column yields an index that belongs to a later row; the rectangle
  // test below rejects it.
  const int32_t index = CellToIndex(row, column);
  if (index < 0 || index >= GetImageCount()) return -1;
  const TIKMViewSlot* slot = slots_[index].get();
  const int32_t left = slot->CellX - viewX_, top = slot->CellY - viewY_;
  const int32_t right = left + ThumbWidth() - 1, bottom = top + ThumbHeight() - 1;
  if (x < left || x > right || y < top || y > bottom) return -1;
  return index;
}

// The edges passed on are inclusive, hence the - 1 on each far side.
bool TImgKitMView::IsCellVisible(int32_t index) {
  if (!IndexInRange(index)) return false;
  const TIKMViewSlot* slot = slots_[index].get();
  const int32_t left = slot->CellX - viewX_, top = slot->CellY - viewY_;
  return RectsOverlap(left, top, left + ThumbWidth() - 1, top + ThumbHeight() - 1, 0, 0, ClientWidth() - 1,
                      ClientHeight() - 1);
}

// Gives 0 for an index out of range and otherwise the class that ClassifySegmentInRect assigns to
// the cell within the client area.
int32_t TImgKitMView::IsImageVisible(int32_t index) {
  if (!IndexInRange(index)) return 0;
  const TIKMViewSlot* slot = slots_[index].get();
  const int32_t left = slot->CellX - viewX_, top = slot->CellY - viewY_;
  return ClassifySegmentInRect(0, 0, ClientWidth() - 1, ClientHeight() - 1, left, top, left + ThumbWidth() - 1,
                               top + ThumbHeight() - 1);
}

// ---------------------------------------------------------------- messages

void TImgKitMView::WndProc(TMessage& message) {
  switch (message.Msg) {
    case win::WM_ERASEBKGND:
      // Every pixel comes from the back buffer; erasing first would flicker.
      message.Result = 0;
      return;
    // Without this answer a dialog would take the arrow keys to move the focus between its
    // controls.
    case win::WM_GETDLGCODE: message.Result = win::DLGC_WANTARROWS; return;
    case win::WM_HSCROLL:
    case win::WM_VSCROLL:
      HandleScroll(message.Msg == win::WM_HSCROLL ? win::SB_HORZ : win::SB_VERT, win::LOWORD(message.WParam));
      message.Result = 0;
      return;
    case win::WM_TIMER:
      // Only timer 1 drives the playback; other timers go on to the base class.
      if (message.WParam == 1) {
        PlayStep();
        message.Result = 0;
        return;
      }
      break;
    case win::WM_LBUTTONDBLCLK:
      // The second press of a double click keeps what the first selected.
      doubleClick_ = true;
      break;
    case IKMSG_UPDATE:
      // A background load stored a thumbnail; its paint happens here.
      Invalidate();
      message.Result = 0;
      return;
    default: break;
  }
  TIKView::WndProc(message);
  switch (message.Msg) {
    // The high word holds a signed delta, so it is narrowed to 16 bits first: 0xFF88 has to read
    // as -120 and not 65416.
    case win::WM_MOUSEWHEEL: HandleWheel(static_cast<int16_t>(win::HIWORD(message.WParam))); break;
    case win::WM_SIZE: UpdateEx(false); break;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      // The selection frame is wider while the view has the focus.
      Invalidate();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- painting

void TImgKitMView::Paint() {
  // Draws the view into a 24-bit buffer and copies that to the screen in one go. The buffer is
  // kept between paints and resized only when the client size changes. A paint lock or an empty
  // client area skips the paint.
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (paintLock_ > 0 || cw <= 0 || ch <= 0) return;
  paintWindow_ = Handle();
  if (!backBuffer_) {
    backBuffer_ = std::make_unique<TBitmap>();
    backBuffer_->SetPixelFormat(pf24bit);
  }
  if (backBuffer_->Width() != cw || backBuffer_->Height() != ch) backBuffer_->SetSize(cw, ch);
  PaintAll(backBuffer_.get());
  const win::HDC screen = Canvas()->Handle();
  // Screens of fewer than 24 bits per pixel get the copy in halftone mode, which approximates
  // colours they lack. Remote sessions take the plain copy whatever their depth.
  if (win::GetDeviceCaps(screen, win::BITSPIXEL) >= 24 || IsRemoteSession()) {
    win::BitBlt(screen, 0, 0, cw, ch, backBuffer_->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  } else {
    win::SetStretchBltMode(screen, win::HALFTONE);
    win::StretchBlt(screen, 0, 0, cw, ch, backBuffer_->Canvas()->Handle(), 0, 0, cw, ch, win::SRCCOPY);
  }
}

// Paints background, wallpaper and then the cells on screen, loading missing pictures on the way.
// The pass also notes the first and last visible index for ReleaseFarImages and whether each
// visible cell had a picture, on which OnAllDisplayed depends.
void TImgKitMView::PaintAll(TBitmap* dest) {
  TCanvas* canvas = dest->Canvas();
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  TIKBackgroundParams background;
  background.Background = Background();
  background.Style = BackgroundStyle;
  PaintViewBackground(canvas, dest, background, 0, 0, cw, ch);
  DrawWallPaper(canvas, wallPaper_.get(), WallPaperStyle(), cw, ch);

  // Loader completions store into slots under the global lock; holding it
  // over the pass keeps every slot steady while it is looked at and drawn.
  Guard lock(IKGlobalLock());
  UpdateVisibleArea();
  bool previous = false;
  for (;;) {
    const int32_t count = GetImageCount();
    const int32_t n = (DisplayMode() == mdSingle && count > 0) ? 1 : count;
    int32_t first = 0;
    if (playing_ || DisplayMode() == mdSingle) {
      // The list may have shrunk since the index was set, so it is brought back into range before
      // use; an empty list gives 0.
      playIndex_ = std::clamp(playIndex_, 0, std::max(count - 1, 0));
      first = playIndex_;
    }
    previous = allShown_;
    allShown_ = true;
    int32_t f = -1, l = count - 1;
    bool restart = false;
    for (int32_t k = 0; k < n; ++k) {
      // The order wraps round from the starting slot: with 5 slots and a start at 3 it is 3, 4, 0,
      // 1, 2. With no slots the loop does not run, so the remainder by count is never taken by
      // zero.
      const int32_t i = (first + k) % count;
      if (OnDrawProgress && n > 1) OnDrawProgress(this, static_cast<int32_t>(std::trunc(k * 100.0 / n)), i);
      if (IsCellVisible(i)) {
        if (f == -1) f = i;
        TIKMViewSlot* slot = slots_[i].get();
        if (!slot->Image && !slot->Cache) {
          // A picture that had to be fetched means the display was not complete before, so the
          // event may fire again after this pass.
          previous = false;
          // The selected slot is loaded at once, and so is any slot the queue does not take. A
          // slot that was queued is painted without a picture now and again when IKMSG_UPDATE
          // arrives.
          if (i == selectedImage_ || ThreadPoolSize <= 0 || !QueueLoad(i)) {
            const bool ok = LoadSlotImage(i);
            if (!ok && RemoveCorrupted() && IndexInRange(i)) {
              DeleteSlot(i);
              // Deleting a slot shifts the indices and places of those after it, so the cells are
              // arranged anew and the pass starts over.
              ArrangeCells();
              restart = true;
              break;
            }
          }
        }
        // The index is tested and the slot fetched again so that drawing does not rest on a
        // pointer taken before the load.
        if (!IndexInRange(i)) continue;
        slot = slots_[i].get();
        const bool selected = i == selectedImage_ || (EnableMultiSelect() && IsImageSelected(i));
        if (!slot->Image && !slot->Cache) allShown_ = false;
        PaintCell(dest, *slot, i, selected && VisibleSelection() && DisplayMode() == mdGrid);
      } else if (f != -1 && l == count - 1) {
        // The first hidden slot after a visible one ends the range; if none follows, the range
        // runs to the last slot.
        l = i - 1;
      }
    }
    if (restart) continue;
    ReleaseFarImages(f, l);
    break;
  }
  if (Focused()) DrawFocusMark(canvas);
  if (OnDrawProgress && GetImageCount() > 1 && DisplayMode() != mdSingle) OnDrawProgress(this, 100, 0);
  if (allShown_ && !previous && OnAllDisplayed) OnAllDisplayed(this);
}

// The keyboard's place in the grid: the platform's dotted focus rectangle
// just inside the current slot's cell, or the first slot's while none is
// current (where Home and the arrows start). Without it a view reached by
// Tab with nothing selected shows no sign of the focus, and the selection
// frame's extra width alone is easily missed.
void TImgKitMView::DrawFocusMark(TCanvas* canvas) {
  if (DisplayMode() != mdGrid || playing_ || GetImageCount() == 0) return;
  const int32_t index = IndexInRange(selectedImage_) ? selectedImage_ : 0;
  if (!IsCellVisible(index)) return;
  const TIKMViewSlot& slot = *slots_[index];
  const int32_t x = slot.CellX - viewX_, y = slot.CellY - viewY_;
  // The right and bottom edges are exclusive, so the dotted line stays one pixel inside the cell
  // on each side.
  canvas->DrawFocusRect(Rect(x + 1, y + 1, x + ThumbWidth() - 1, y + ThumbHeight() - 1));
}

// Frees loaded images well outside the visible range. With 40 to 59 on screen, 25 to 74 are kept.
// Only images that can be fetched again, by file name or through an ID handler, are dropped, and a
// slot's cached thumbnail stays, so it can still be drawn without a reload. A first of -1 means
// nothing was visible and nothing is freed.
void TImgKitMView::ReleaseFarImages(int32_t first, int32_t last) {
  if (first == -1) return;
  for (int32_t i = 0; i < GetImageCount(); ++i) {
    if (i >= first - kKeepDistance && i <= last + kKeepDistance) continue;
    TIKMViewSlot* slot = slots_[i].get();
    const bool reloadable = slot->HasFileName || (slot->ImageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
    // The current slot's image may be lent out; it stays.
    if (!reloadable || !slot->Image || (i == selectedImage_ && currentBitmap_)) continue;
    ilist_->Delete(slot->Image);
    slot->Image = nullptr;
  }
}

// The highlight of a selected cell wins over the slot's own colour, and that one over the view's
// common colour.
void TImgKitMView::CellBackgroundParams(TIKBackgroundParams& p, TIKMViewSlot& slot, bool selected) {
  p.Style = ThumbnailsBackgroundStyle;
  if (selected && SelectionStyle() == ikssACD)
    p.Background = clHighlight;
  else if (DrawImageBackground())
    p.Background = slot.Background;
  else
    p.Background = ThumbnailsBackground();
}

// Draws the slot's picture centred in the cell area and reports its box in picture, in client
// coordinates. The first draw scales the loaded image, adds the shadow and may store the outcome
// in the cache; later draws copy the cached bitmap without scaling. A slot with no picture leaves
// an empty box at the top left, which PaintCell relies on.
void TImgKitMView::DrawCellPicture(TBitmap* dest, TIKMViewSlot& slot, int32_t x, int32_t y, int32_t cw, int32_t ah,
                                   int32_t tg, TRect& picture) {
  picture = Rect(x, y + tg, x, y + tg);
  if (!slot.Cache && slot.Image) {
    const int32_t sw = ilist_->GetImageWidth(slot.Image), sh = ilist_->GetImageHeight(slot.Image);
    if (sw < 1 || sh <= 0) return;
    TIKBitmap source;
    ilist_->CopyToBitmap(slot.Image, &source);
    int32_t w = 0, h = 0;
    FitSizeKeepingAspect(sw, sh, cw, ah, w, h);
    int32_t px = x + std::abs(cw - w) / 2, py = y + std::abs(ah - h) / 2 + tg;
    picture = Rect(px, py, px + w, py + h);
    const bool mono = source.PixelFormat() == ikMono1;
    // A one-bit picture that is shrunk is filtered into 24 bits, because averaged pixels need
    // shades the one-bit format cannot hold.
    const TResampleFilter filter = (mono && (w < sw || h < sh)) ? rfFastLinear : rfNone;
    TIKBitmap target;
    target.SetLocation(ikMemory);
    target.Allocate(w, h, filter == rfFastLinear ? ikRGB24 : source.PixelFormat());
    ResampleImage(&source, &target, filter, {}, nullptr);
    if (SoftShadow().Enabled) {
      TIKBitmap work;
      work.SetLocation(ikMemory);
      work.Assign(&target);
      if (work.PixelFormat() != ikRGB24) work.ConvertPixelFormat(ikRGB24);
      AddSoftShadow(&work, SoftShadow().OffsetX, SoftShadow().OffsetY, this, nullptr, nullptr, 0, true,
                    SoftShadow().Radius);
      // The picture's own size in the shadowed one.
      const int32_t pw = w, ph = h, vw = work.Width(), vh = work.Height();
      // The picture and its shadow shrink together into the fitted box: a
      // sliver (1 x 65524 fits as 1 x 60) would come to a tenth of a pixel
      // across and vanish, so the box grows until the picture keeps at
      // least a pixel each way.
      const int32_t grownW = ShadowedBoxSide(w, vw, cw), grownH = ShadowedBoxSide(h, vh, ah);
      if (grownW != w || grownH != h) {
        w = grownW;
        h = grownH;
        px = x + std::abs(cw - w) / 2;
        py = y + std::abs(ah - h) / 2 + tg;
        picture = Rect(px, py, px + w, py + h);
      }
      target.Allocate(w, h, ikRGB24);
      ResampleImage(&work, &target, rfNone, {}, nullptr);
      const double sx = static_cast<double>(w) / vw, sy = static_cast<double>(h) / vh;
      const int32_t dx = (vw - pw) / 2, dy = (vh - ph) / 2;
      // The picture's own part of the box, relative to the box's corner, with the margins taken as
      // equal on both sides. A picture 80 wide that is 100 with its shadow, shrunk into 80, has a
      // scale of 0.8 and a margin of 10: left is 8 and right is 72 + 1 = 73. PaintCell draws the
      // internal border there.
      slot.DrawnRect = Rect(static_cast<int32_t>(std::trunc(dx * sx)), static_cast<int32_t>(std::trunc(dy * sy)),
                            static_cast<int32_t>(std::trunc((pw + dx) * sx)) + 1,
                            static_cast<int32_t>(std::trunc((ph + dy) * sy)) + 1);
    } else {
      slot.DrawnRect = Rect(0, 0, w, h);
    }
    target.RenderToTBitmapEx(dest, nullptr, nullptr, px, py, w, h, 0, 0, w, h, EnableAlphaChannel, false, 255, filter,
                             true, 0);
    if (DisplayCacheEnabled()) {
      slot.Cache = icache_->AddImage(&target);
      if (slot.Cache) {
        // The cached bitmap has only thumbnail size, so the original dimensions are carried over
        // from the loaded image.
        icache_->SetOriginalWidth(slot.Cache, ilist_->GetOriginalWidth(slot.Image));
        icache_->SetOriginalHeight(slot.Cache, ilist_->GetOriginalHeight(slot.Image));
      }
    }
  } else if (slot.Cache) {
    const int32_t w = icache_->GetImageWidth(slot.Cache), h = icache_->GetImageHeight(slot.Cache);
    const int32_t px = x + std::abs(cw - w) / 2, py = y + std::abs(ah - h) / 2 + tg;
    picture = Rect(px, py, px + w, py + h);
    TIKBitmap copy;
    icache_->CopyToBitmap(slot.Cache, &copy);
    if (w > 0 && h > 0)
      copy.RenderToTBitmapEx(dest, nullptr, nullptr, px, py, w, h, 0, 0, w, h, true, false, 255, rfNone, true, 0);
  }
}

// Draws the three captions and returns in bh the height the bottom one takes, or 0 without one.
// PaintCell ends the cell's raised frame above that height.
void TImgKitMView::DrawCaptions(TCanvas* canvas, TIKMViewSlot& slot, int32_t x, int32_t y, int32_t cw, int32_t ch,
                                int32_t bg, int32_t ih, bool selected, int32_t& bh) {
  bh = 0;
  // Sets font and colours before the caption is fitted, because the width is measured with the
  // canvas's current font.
  auto prepare = [&](TIKMText& text) {
    canvas->SetFont(text.Font());
    canvas->Brush()->SetStyle(text.BackgroundStyle);
    if (selected && SelectionStyle() == ikssACD) {
      canvas->Font()->SetColor(clHighlightText);
      if (text.BackgroundStyle == bsSolid) canvas->Brush()->SetColor(clHighlight);
    } else if (text.BackgroundStyle == bsSolid) {
      canvas->Brush()->SetColor(text.Background);
    }
    return rtl::WideToAnsi(FitCaptionToWidth(canvas, text.Caption(), cw - 2 * kCaptionMargin, text.EllipsisAt));
  };
  auto fillStrip = [&](TIKMText& text, const TRect& strip) {
    if (text.BackgroundStyle != bsSolid) return;
    canvas->FillRect(strip);
  };
  if (!slot.TopText->Caption().empty()) {
    const String s = prepare(*slot.TopText);
    canvas->TextOut(x + (cw - canvas->TextWidth(s)) / 2, y, s);
  }
  if (!slot.InfoText->Caption().empty()) {
    const String s = prepare(*slot.InfoText);
    if (Style() == ikmsFlat) fillStrip(*slot.InfoText, Rect(x, y + ch - bg - ih, x + cw, y + ch - bg));
    canvas->Brush()->SetStyle(slot.InfoText->BackgroundStyle);
    canvas->TextOut(x + (cw - canvas->TextWidth(s)) / 2, y + ch - bg - ih, s);
  }
  if (!slot.BottomText->Caption().empty()) {
    const String s = prepare(*slot.BottomText);
    const int32_t th = canvas->TextHeight(s);
    fillStrip(*slot.BottomText, Rect(x, y + ch - th - 1, x + cw, y + ch));
    canvas->Brush()->SetStyle(slot.BottomText->BackgroundStyle);
    canvas->TextOut(x + (cw - (canvas->TextWidth(s) + 2)) / 2 + 1, y + ch - th - 1, s);
    // A text 13 high gives 16. PaintCell starts the caption's own frame at bh - 2 = 14 above the
    // cell's bottom, exactly where the filled strip begins.
    bh = th + 3;
  }
}

// Paints one cell in a fixed order: handlers, background, picture, captions, raised edges, the
// OnImageDraw handler and last the frames, so later parts lie over earlier ones. The lock is
// recursive, so taking it again inside PaintAll does not block.
void TImgKitMView::PaintCell(TBitmap* dest, TIKMViewSlot& slot, int32_t index, bool selected) {
  Guard lock(IKGlobalLock());
  TCanvas* canvas = dest->Canvas();
  int32_t x = slot.CellX - viewX_, y = slot.CellY - viewY_;
  int32_t cw = ThumbWidth(), ch = ThumbHeight();
  const int32_t tg = UpperGap(), bg = BottomGap();
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, index, x, y, canvas);
  if (OnBeforeImageDrawEx) {
    // The handler gets the cell relative to its own corner and may shrink or move it. Changing the
    // rectangle to 5, 5, 95, 95 moves the cell by 5 and makes it 90 by 90 for the steps that
    // follow.
    TRect r = Rect(0, 0, cw, ch);
    OnBeforeImageDrawEx(this, index, x, y, dest, r);
    cw = r.right - r.left;
    ch = r.bottom - r.top;
    x += r.left;
    y += r.top;
  }
  int32_t ih = 0;
  if (!slot.InfoText->Caption().empty()) {
    canvas->SetFont(slot.InfoText->Font());
    ih = canvas->TextHeight(rtl::WideToAnsi(slot.InfoText->Caption()));
  }
  // The height left for the picture: a cell of 120 with gaps of 5 and 15 and an info line of 13
  // leaves 87.
  const int32_t ah = ch - bg - tg - ih;

  TIKBackgroundParams cell;
  CellBackgroundParams(cell, slot, selected);
  if (FillCellBackground()) PaintViewBackground(canvas, dest, cell, x, y, cw, ch);

  TRect picture{};
  DrawCellPicture(dest, slot, x, y, cw, ah, tg, picture);
  const bool hasPicture = slot.Image || slot.Cache;
  const int32_t px = picture.left, py = picture.top, w = picture.right - picture.left, h = picture.bottom - picture.top;
  if (hasPicture) {
    if (ThumbnailsInternalBorder()) {
      canvas->Pen()->SetColor(ThumbnailsInternalBorderColor());
      canvas->Pen()->SetWidth(1);
      canvas->Pen()->SetStyle(psSolid);
      canvas->Brush()->SetStyle(bsClear);
      canvas->Rectangle(slot.DrawnRect.left + px, slot.DrawnRect.top + py, slot.DrawnRect.right + px,
                        slot.DrawnRect.bottom + py);
    }
    // The four strips around the picture are filled with the plain colour, so a styled background
    // remains only behind the picture itself, where transparent parts can show it. With an empty
    // picture box the strips together cover the whole cell.
    if (FillCellBackground()) {
      canvas->Brush()->SetStyle(bsSolid);
      canvas->Brush()->SetColor(cell.Background);
      canvas->FillRect(Rect(x, y, px, y + ch));
      canvas->FillRect(Rect(px + w, y, x + cw, y + ch));
      canvas->FillRect(Rect(px, y, px + w, py));
      canvas->FillRect(Rect(px, py + h, px + w, y + ch));
    }
  }

  int32_t bh = 0;
  DrawCaptions(canvas, slot, x, y, cw, ch, bg, ih, selected, bh);

  if (Style() == ikmsACD) {
    const TColor gray = static_cast<TColor>(win::RGB(128, 128, 128));
    if (hasPicture && w > 0 && h > 0) Draw3DRect(canvas, px, py, px + w - 1, py + h - 1, clWhite, gray);
    if (tg + bg > 0 || ih > 0) Draw3DRect(canvas, x, y, x + cw - 1, y + ch - bh - 1, clBlack, clWhite);
    if (!slot.BottomText->Caption().empty())
      Draw3DRect(canvas, x, y + ch - bh + 2, x + cw - 1, y + ch - 1, clWhite, gray);
  }
  if (OnImageDraw) OnImageDraw(this, index, x, y, canvas);

  auto frames = [&](TColor color, int32_t count) {
    canvas->Pen()->SetColor(color);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Brush()->SetStyle(bsClear);
    // Each frame lies one pixel further out than the last, starting just outside the cell, so wide
    // frames take up the gap between cells and run into the neighbours once they exceed it.
    for (int32_t i = 1; i <= count; ++i) canvas->Rectangle(x - i, y - i, x + cw + i, y + ch + i);
  };
  if (ThumbnailsBorderWidth() > 0) frames(ThumbnailsBorderColor(), ThumbnailsBorderWidth());
  if (selected && SelectionStyle() != ikssACD && !OnBeforeImageDrawEx)
    frames(SelectionColor(), Focused() ? SelectionWidth() : 1);
}

}  // namespace imaging
