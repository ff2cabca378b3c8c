#pragma once
// Shared pieces of the class library's window tests: a fixture that leaves
// no form, capture, pressed key or reading order behind, a message-box
// presenter that records the boxes and answers them, and the ink a control
// shows beside the ink DrawText leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/win/Bitmap.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Dc.h"
#include "platform/win/Display.h"
#include "platform/win/Font.h"
#include "platform/win/GdiObject.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"
#include "platform/win/Surface.h"
#include "platform/win/Window.h"

namespace formstest {

// The clipboard's text, as a program pasting it would get it.
inline std::string ClipboardText() {
  std::string s;
  if (!win::OpenClipboard(nullptr)) return s;
  if (win::HANDLE mem = win::GetClipboardData(win::CF_TEXT)) {
    s = static_cast<const char*>(win::GlobalLock(mem));
    win::GlobalUnlock(mem);
  }
  win::CloseClipboard();
  return s;
}

// Ink as a mask, row by row: 1 where a pixel is darker than mid-grey.
struct InkMask {
  int width = 0, height = 0;
  std::vector<uint8_t> on;
  bool operator==(const InkMask&) const = default;
  bool Any() const { return std::find(on.begin(), on.end(), 1) != on.end(); }
  // A failed comparison shows the masks as pictures.
  friend void PrintTo(const InkMask& m, std::ostream* os) {
    *os << m.width << "x" << m.height;
    for (int y = 0; y < m.height; ++y) {
      *os << "\n";
      for (int x = 0; x < m.width; ++x) *os << (m.on[static_cast<size_t>(y * m.width + x)] ? '#' : '.');
    }
  }
};

inline bool IsInk(uint32_t rgb) { return ((rgb >> 8) & 0xFF) < 128; }

// The ink of a shown control's area as its form's window shows it.
inline InkMask ControlInk(forms::TControl* control) {
  InkMask ink;
  forms::TCustomForm* form = control->GetParentForm();
  if (!form) return ink;
  auto shot = win::CaptureWindow(form->Handle());
  if (!shot) return ink;
  win::RECT window;
  win::GetWindowRect(form->Handle(), &window);
  const win::POINT origin = control->ClientToScreen(forms::Point(0, 0));
  ink.width = control->Width();
  ink.height = control->Height();
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      ink.on.push_back(IsInk(shot->Pixel(origin.x - window.left + x, origin.y - window.top + y)));
  return ink;
}

// The ink DrawTextW leaves of `text` in a width × height box, in black on
// `background`, with `font` and `flags`.
inline InkMask DrawTextInk(win::HFONT font, std::u16string_view text, int width, int height, win::UINT flags,
                           win::COLORREF background) {
  InkMask ink;
  ink.width = width;
  ink.height = height;
  win::BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 32;
  win::HDC dc = win::CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  win::HBITMAP bitmap = win::CreateDIBSection(dc, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
  win::HGDIOBJ oldBitmap = win::SelectObject(dc, bitmap);
  win::HGDIOBJ oldFont = win::SelectObject(dc, font);
  win::HBRUSH brush = win::CreateSolidBrush(background);
  win::RECT r{0, 0, width, height};
  win::FillRect(dc, &r, brush);
  win::DeleteObject(brush);
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, win::RGB(0, 0, 0));
  win::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, flags);
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i) ink.on.push_back(IsInk(pixels[i]));
  win::SelectObject(dc, oldFont);
  win::SelectObject(dc, oldBitmap);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
  return ink;
}

// `r` as a right-to-left layout places it in a client area `width` wide.
inline forms::TRect Mirrored(const forms::TRect& r, int width) {
  return forms::Rect(width - r.right, r.top, width - r.left, r.bottom);
}

// A shown label's ink is `text` as DrawText draws it right-aligned and
// wrapped in right-to-left reading order with `font` on `background`,
// which shows otherwise than left-to-right reading.
inline void ExpectDrawnRightToLeft(forms::TControl* label, win::HFONT font, std::u16string_view text,
                                   win::COLORREF background) {
  const InkMask shown = ControlInk(label);
  auto drawn = [&](win::UINT flags) {
    return DrawTextInk(font, text, label->Width(), label->Height(),
                       win::DT_WORDBREAK | win::DT_EXPANDTABS | win::DT_RIGHT | flags, background);
  };
  ASSERT_TRUE(shown.Any());
  EXPECT_EQ(shown, drawn(win::DT_RTLREADING));
  EXPECT_NE(shown, drawn(0));
}

struct RecordedBox {
  std::string text;
  std::string caption;
  win::UINT flags;
};

class RecordingPresenter : public forms::TMessageBoxPresenter {
public:
  int MessageBox(win::HWND, const forms::String& text, const forms::String& caption, win::UINT flags) override {
    boxes.push_back({text, caption, flags});
    return answer;
  }
  std::vector<RecordedBox> boxes;
  int answer = forms::IDOK;
};

class FormsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    win::ResetInputState();
    Pump();
  }
  void TearDown() override {
    forms::Application->SetMainForm(nullptr);
    while (forms::Screen->FormCount() > 0) delete forms::Screen->Forms(0);
    forms::Application->OnException = nullptr;
    forms::Application->OnIdle = nullptr;
    forms::Application->OnMessage = nullptr;
    forms::Screen->SetCursor(forms::crDefault);
    forms::Application->SetBiDiMode(forms::bdLeftToRight);
    win::ResetInputState();
    Pump();
  }
  static void Pump() { forms::Application->ProcessMessages(); }
  // The screen position of a control's client point.
  static win::POINT At(forms::TControl* c, int x, int y) { return c->ClientToScreen(forms::Point(x, y)); }
  static void Click(forms::TControl* c, int x, int y) {
    win::POINT p = At(c, x, y);
    win::InjectClick(p.x, p.y);
    Pump();
  }
  static void MoveTo(forms::TControl* c, int x, int y) {
    win::POINT p = At(c, x, y);
    win::InjectMouseMove(p.x, p.y);
    Pump();
  }
  static void Key(win::UINT vk) {
    win::InjectKeyPress(vk);
    Pump();
  }
};

}  // namespace formstest
