// What is drawn onto every frame of the main grabber: the shape, the text
// built from the parsed template, and the application's own drawing through
// the three overlay events. Runs on the streaming thread (and on the
// periodic work's thread for snapshots).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "capture/VcEngine.h"
#include "capture/VcProperties.h"
#include "capture/VidCap.h"
#include "platform/forms/Shape.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/win/Dc.h"
#include "platform/win/Font.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"

namespace capture {

namespace {

// The result is cut at 63 characters plus the terminator. The format must match the arguments'
// types, as with printf itself.
String Printf(const char* format, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// The drawing functions write 0 into the fourth byte of a 32-bit pixel,
// where the camera's picture holds 255. Readers that take that byte for
// alpha (the decoder of an RGB32 recording, the viewers of a 32-bit BMP
// snapshot) then showed the drawn text as holes: missing on a dark
// background, white on a light one. After the overlays every pixel is
// opaque again.
void MakeOpaque(win::HBITMAP Dib) {
  // GetObject fills a whole DIBSECTION only for a DIB section; for an ordinary bitmap it returns a
  // smaller size, and there are no pixels to reach directly.
  win::DIBSECTION s{};
  if (win::GetObject(Dib, sizeof s, &s) != static_cast<int>(sizeof s) || s.dsBm.bmBitsPixel != 32 || !s.dsBm.bmBits)
    return;
  const size_t stride = static_cast<size_t>(s.dsBm.bmWidthBytes);
  const int32_t height = s.dsBm.bmHeight < 0 ? -s.dsBm.bmHeight : s.dsBm.bmHeight;
  auto* bits = static_cast<uint8_t*>(s.dsBm.bmBits);
  // Only the few pixels drawn on lack their 255: the rest is read, not
  // written, so the frame's cache lines stay clean.
  constexpr uint64_t kAlpha = 0xFF000000FF000000ull;
  const int32_t width = s.dsBm.bmWidth;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + stride * static_cast<size_t>(y);
    int32_t x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
      auto* at = reinterpret_cast<__m128i*>(row + 4 * x);
      const __m128i v = _mm_loadu_si128(at);
      // Colour bytes are masked to 0 on both sides and so compare equal; a fourth byte matches
      // only at 255. The mask is therefore 0xFFFF just when all four pixels are opaque, and then
      // nothing is stored.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, alpha), alpha)) != 0xFFFF)
        _mm_storeu_si128(at, _mm_or_si128(v, alpha));
    }
#endif
    // Takes what the four-pixel loop left, or the whole row without SSE2. A row of 7 pixels goes
    // as 4, then 2 here, then the single one below.
    for (; x + 2 <= width; x += 2) {
      uint64_t pair;
      // Two pixels are read as one 64-bit value, their fourth bytes at bits 24 to 31 and 56 to 63.
      // memcpy keeps the access valid at any alignment.
      std::memcpy(&pair, row + 4 * x, sizeof pair);
      if ((pair & kAlpha) != kAlpha) {
        pair |= kAlpha;
        std::memcpy(row + 4 * x, &pair, sizeof pair);
      }
    }
    if (x < width) row[4 * x + 3] = 255;
  }
}

}  // namespace

// Joins the DV date and time into one value, whole days plus a fraction of a day: 06:00:00 adds
// 21,600,000 / 86,400,000 = 0.25. Value is untouched when a part is out of range.
bool DVDateTime(const TFrameInfo& Info, rtl::TDateTime& Value) {
  if (!Info.DVDateValid || Info.DVHour < 0 || Info.DVHour > 23 || Info.DVMinute < 0 || Info.DVMinute > 59 ||
      Info.DVSecond < 0 || Info.DVSecond > 59)
    return false;
  rtl::TDateTime date = 0;
  if (!rtl::TryEncodeDate(Info.DVYear, Info.DVMonth, Info.DVDay, date)) return false;
  Value = date + (Info.DVHour * 3'600'000.0 + Info.DVMinute * 60'000.0 + Info.DVSecond * 1'000.0) / 86'400'000.0;
  return true;
}

void DrawShape(win::HDC Dc, forms::TControl* Control) {
  auto* shape = dynamic_cast<forms::TShape*>(Control);
  // The cast gives null for a null control as well as for one that is not a shape, so both are
  // passed over here.
  if (!shape || !shape->Enabled()) return;
  win::HGDIOBJ oldBrush = win::SelectObject(Dc, shape->Brush()->Handle());
  win::HGDIOBJ oldPen = win::SelectObject(Dc, shape->Pen()->Handle());
  const int pw = shape->Pen()->Width();
  int x = shape->Left(), y = shape->Top();
  int w = shape->Width(), h = shape->Height();
  // A wide pen draws on both sides of the outline, so the box shrinks by the pen's width less one:
  // 100 wide with a pen of 5 becomes 96.
  if (pw != 0) {
    w = w - pw + 1;
    h = h - pw + 1;
  }
  const int s = std::min(w, h);
  const forms::TShapeType type = shape->Shape();
  // The equal-sided shapes take the shorter side and are centred in the box: at 100 x 60, s is 60
  // and x moves right by 20.
  if (type == forms::stSquare || type == forms::stRoundSquare || type == forms::stCircle) {
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  switch (type) {
    case forms::stRectangle:
    case forms::stSquare: win::Rectangle(Dc, x, y, x + w, y + h); break;
    case forms::stRoundRect:
    case forms::stRoundSquare: win::RoundRect(Dc, x, y, x + w, y + h, s / 4, s / 4); break;
    case forms::stEllipse:
    case forms::stCircle: win::Ellipse(Dc, x, y, x + w, y + h); break;
  }
  // The old objects go back before returning, so the control's pen and brush are not left selected
  // in a DC that outlives this call.
  win::SelectObject(Dc, oldPen);
  win::SelectObject(Dc, oldBrush);
}

// Fills Text from the current template's segments. The lock is held only to exchange the Reading
// and Writing flags, not while formatting. False means the template is being rewritten, and the
// caller then draws no text on this frame.
bool TVcFrameGrabbing::BuildOverlayText(const TFrameInfo& Info, String& Text) {
  TOverlayTemplate* t = nullptr;
  {
    std::lock_guard lock(e_.Settings().Sel.OverlayLock);
    t = &e_.Settings().Sel.Overlay[e_.Settings().Sel.CurrentOverlay.load()];
    if (t->Writing) return false;
    t->Reading = true;
  }
  Text.clear();
  const int32_t count = t->Count;
  for (int32_t i = 0; i < count; ++i) {
    const TOverlaySegment& s = t->Segments[i];
    switch (s.Kind) {
      case 0: Text += s.Text; break;
      // Without a valid timecode the segment adds nothing, and the text around it closes up. An
      // invalid DV date is treated the same way in case 7.
      case 1:
        if (Info.DVTimecodeValid)
          Text += Printf("%.2u:%.2u:%.2u:%.2u", static_cast<unsigned>(Info.DVTimecodeHours),
                         static_cast<unsigned>(Info.DVTimecodeMinutes), static_cast<unsigned>(Info.DVTimecodeSeconds),
                         static_cast<unsigned>(Info.DVTimecodeFrames));
        break;
      case 2: Text += std::to_string(Info.FrameNumber); break;
      // The raw frame time, in units of 100 nanoseconds.
      case 3: Text += std::to_string(Info.FrameTime); break;
      case 4: Text += Printf("%lld.%.2d", static_cast<long long>(Info.TotalSeconds), Info.Hundredths); break;
      case 5: Text += Printf("%.2d:%.2d:%.2d %.2d", Info.Hours, Info.Minutes, Info.Seconds, Info.Hundredths); break;
      // Here and in case 7 the segment's Text is the date format, not text to be shown.
      case 6: Text += rtl::FormatDateTime(s.Text, rtl::Now()); break;
      case 7: {
        rtl::TDateTime dv = 0;
        if (DVDateTime(Info, dv)) Text += rtl::FormatDateTime(s.Text, dv);
        break;
      }
      default:
        // Kinds 8 to 17 select custom texts 0 to 9, so kind 12 shows CustomText[4]. Other unknown
        // kinds add nothing.
        if (s.Kind >= 8 && s.Kind <= 17) Text += e_.Settings().Sel.CustomText[s.Kind - 8];
        break;
    }
  }
  std::lock_guard lock(e_.Settings().Sel.OverlayLock);
  // t is still the template marked at the start, even if CurrentOverlay has moved on since, so the
  // right flag is cleared.
  t->Reading = false;
  return true;
}

TVcFrameGrabbing::~TVcFrameGrabbing() {
  if (overlayFont_) win::DeleteObject(overlayFont_);
}

// The font's size is what the control shows at its own 320 x 240; on a
// larger frame, which the display shrinks into its window, text of that
// size came out a few pixels high. It grows with the frame's height.
int32_t TVcFrameGrabbing::OverlayFontHeight(int32_t FontHeight, int32_t FrameHeight) {
  constexpr int32_t kReferenceLines = 240;
  // Small frames keep the size unchanged; the text is never shrunk. Above 240 lines it grows in
  // proportion, sign included: -12 on 576 lines gives -28.8, rounded to -29.
  if (FrameHeight <= kReferenceLines) return FontHeight;
  return static_cast<int32_t>(std::lround(static_cast<double>(FontHeight) * FrameHeight / kReferenceLines));
}

// Keeps one scaled font and remakes it when the source font or the frame height changes. The
// handle stays owned by this object, and a later call may delete it, so callers hold
// overlayFontLock_ while it is selected.
win::HFONT TVcFrameGrabbing::ScaledOverlayFont(forms::TFont* Font, int32_t FrameHeight) {
  win::LOGFONTA lf{};
  if (win::GetObject(Font->Handle(), sizeof lf, &lf) != static_cast<int>(sizeof lf)) return nullptr;
  const win::LOGFONTA& was = overlayFontMadeFrom_;
  const bool same = lf.lfHeight == was.lfHeight && lf.lfWidth == was.lfWidth && lf.lfWeight == was.lfWeight &&
                    lf.lfItalic == was.lfItalic && lf.lfUnderline == was.lfUnderline &&
                    lf.lfStrikeOut == was.lfStrikeOut && lf.lfCharSet == was.lfCharSet &&
                    std::strncmp(lf.lfFaceName, was.lfFaceName, sizeof lf.lfFaceName) == 0;
  if (overlayFont_ && FrameHeight == overlayFontFrameHeight_ && same) return overlayFont_;
  if (overlayFont_) win::DeleteObject(overlayFont_);
  // The description is saved before its height is scaled, because the next call compares it with
  // the control's unscaled font. Saved afterwards, it would differ on larger frames and the font
  // would be remade each time.
  overlayFontMadeFrom_ = lf;
  overlayFontFrameHeight_ = FrameHeight;
  lf.lfHeight = OverlayFontHeight(lf.lfHeight, FrameHeight);
  overlayFont_ = win::CreateFontIndirect(&lf);
  return overlayFont_;
}

// Draws the shape first, the text over it, and lets the application's DC handler draw last, all
// through one memory DC with the frame selected into it.
void TVcFrameGrabbing::DrawOverlays(const TFrameInfo& Info, win::HBITMAP Dib) {
  win::HDC dc = win::CreateCompatibleDC(nullptr);
  if (!dc) return;
  win::HGDIOBJ oldBitmap = win::SelectObject(dc, Dib);
  if (oldBitmap) {
    if (e_.Settings().ShapeOverlayEnabled && e_.Settings().ShapeOverlay) DrawShape(dc, e_.Settings().ShapeOverlay);
    String text;
    if (e_.Settings().TextOverlay_Enabled && BuildOverlayText(Info, text)) {
      // The text wraps at the right edge, while the bottom is the largest int, so the number of
      // lines is not limited by the rectangle.
      win::RECT r{e_.Settings().TextOverlay_Left, e_.Settings().TextOverlay_Top, e_.Settings().TextOverlay_Right,
                  2147483647};
      const int oldMode = win::SetBkMode(dc, e_.Settings().TextOverlay_Transparent ? win::TRANSPARENT : win::OPAQUE);
      const win::COLORREF oldBk = win::SetBkColor(dc, forms::ColorToRGB(e_.Settings().TextOverlay_BkColor));
      forms::TFont* font = e_.Settings().Sel.TextOverlayFont.get();
      const win::COLORREF oldText = win::SetTextColor(dc, forms::ColorToRGB(font ? font->Color() : forms::clWhite));
      win::BITMAP frame{};
      win::GetObject(Dib, sizeof frame, &frame);
      // Held to the end of this block, past the point where the old font is selected back, so
      // another thread cannot delete the scaled font while this DC uses it.
      std::lock_guard fontLock(overlayFontLock_);
      win::HFONT scaled = font ? ScaledOverlayFont(font, std::abs(frame.bmHeight)) : nullptr;
      // If the scaled font could not be made, the control's own font is used at its own size; with
      // no font at all the DC's default stays.
      win::HGDIOBJ oldFont = font ? win::SelectObject(dc, scaled ? scaled : font->Handle()) : nullptr;
      win::UINT flags = win::DT_NOCLIP | win::DT_WORDBREAK;
      if (e_.Settings().TextOverlay_Align == tf_Center) flags |= win::DT_CENTER;
      if (e_.Settings().TextOverlay_Align == tf_Right) flags |= win::DT_RIGHT;
      win::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
      if (oldFont) win::SelectObject(dc, oldFont);
      win::SetTextColor(dc, oldText);
      win::SetBkColor(dc, oldBk);
      win::SetBkMode(dc, oldMode);
    }
  }
  TVidCap* c = e_.Owner();
  if (c && e_.CanRaiseEvent(c->OnFrameOverlayUsingDC())) {
    // The DC is published before the flag is raised and withdrawn after it is lowered, so the flag
    // is not up without a DC to go with it.
    grab_.DCOverlayDc = dc;
    grab_.DCOverlayRunning = true;
    c->OnFrameOverlayUsingDC()(c, Info, dc);
    grab_.DCOverlayRunning = false;
    grab_.DCOverlayDc = nullptr;
  }
  // The frame must leave the DC before the DC is deleted, so that it can be selected elsewhere
  // again.
  if (oldBitmap) win::SelectObject(dc, oldBitmap);
  win::DeleteDC(dc);
  // GDI may batch its drawing; the flush completes it before MakeOpaque reads and writes the
  // pixels directly.
  win::GdiFlush();
  MakeOpaque(Dib);
}

// The built-in drawing and the DC event come first, then the two events that hand out the pixels,
// so those handlers see the finished shape and text.
void TVcFrameGrabbing::RaiseOverlays(const TFrameInfo& Info, win::HBITMAP Dib, win::DIBSECTION& Section) {
  if (e_.Destroying()) return;
  if (e_.Settings().Sel.OverlayActive) DrawOverlays(Info, Dib);
  TVidCap* c = e_.Owner();
  if (!c) return;
  if (e_.CanRaiseEvent(c->OnFrameOverlayUsingDIB)) c->OnFrameOverlayUsingDIB(c, Info, &Section);
  if (e_.CanRaiseEvent(c->OnFrameOverlayUsingVIDEOHDR)) {
    TVideoHdr hdr;
    // The header points at the frame's own pixels, not a copy, so what the handler writes there
    // lands in the frame.
    hdr.lpData = static_cast<uint8_t*>(Section.dsBm.bmBits);
    hdr.dwBufferLength = hdr.dwBytesUsed = Section.dsBmih.biSizeImage;
    // From 100-nanosecond units to milliseconds: 400,000 becomes 40. A negative time is sent as 0,
    // since converting a negative double to an unsigned integer is undefined.
    hdr.dwTimeCaptured =
        Info.FrameTime < 0 ? 0 : static_cast<uint32_t>(std::nearbyint(static_cast<double>(Info.FrameTime) / 10'000.0));
    c->OnFrameOverlayUsingVIDEOHDR(c, Info, hdr);
  }
}

}  // namespace capture
