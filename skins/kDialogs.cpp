// The skinned message dialog: layout and showing.
#include "skins/kDialogs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/forms/ExtCtrls.h"
#include "platform/win/Api.h"
#include "platform/win/Font.h"
#include "platform/win/Icons.h"
#include "platform/win/Metrics.h"
#include "skins/kBitBtn.h"
#include "skins/kLabel.h"
#include "skins/kSkinProvider.h"

namespace skins {

using namespace forms;
using namespace win;

namespace {

struct ButtonKind {
  const char* name;
  const char* caption;
  TModalResult result;
};
// clang-format off
constexpr ButtonKind kKinds[] = {
    {"Yes", "&Yes", mrYes}, {"No", "&No", mrNo}, {"OK", "OK", mrOk}, {"Cancel", "Cancel", mrCancel},
    {"Abort", "&Abort", mrAbort}, {"Retry", "&Retry", mrRetry}, {"Ignore", "&Ignore", mrIgnore},
    {"All", "&All", mrAll}, {"NoToAll", "N&o to All", mrNoToAll}, {"YesToAll", "Yes to &All", mrYesToAll},
    {"Help", "&Help", mrNone}};
constexpr const char* kTypeCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
constexpr uintptr_t kTypeIcons[] = {IDI_EXCLAMATION, IDI_HAND, IDI_ASTERISK, IDI_QUESTION, 0};
// clang-format on
constexpr int kKindCount = static_cast<int>(std::size(kKinds));
constexpr int32_t kIconSize = 32;

// The caption widths of the button kinds, measured once each (0: not yet).
std::array<int32_t, kKindCount> g_captionWidths{};

// Integer scaling with halves rounded away from zero.
int32_t ScaleRound(int32_t value, int32_t num, int32_t den) {
  const int64_t product = static_cast<int64_t>(value) * num;
  const int64_t half = std::llabs(static_cast<int64_t>(den)) / 2;
  const int64_t r = (product >= 0) == (den > 0) ? (std::llabs(product) + half) / std::llabs(den)
                                                : -((std::llabs(product) + half) / std::llabs(den));
  return static_cast<int32_t>(r);
}

// Measures with the form's font on a memory DC, so no window is needed.
class MeasureDC {
public:
  explicit MeasureDC(TFont* font) : dc_(CreateCompatibleDC(nullptr)) { old_ = SelectObject(dc_, font->Handle()); }
  ~MeasureDC() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

TkMessageForm::TkMessageForm(TComponent* owner) : TForm(owner) {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    Font()->SetHandle(CreateFontIndirect(&metrics.lfMessageFont));
  provider_ = new TkSkinProvider(this);
  provider_->SkinData()->SetSkinSection("DIALOG");
  // A message box carries no skin list in its system menu.
  provider_->SetMakeSkinMenu(false);
  SetAutoScroll(false);
}

TkMessageForm* CreateSkinMessageDialog(const String& caption, const String& msg, TMsgDlgType type,
                                       TMsgDlgButtons buttons) {
  auto* form = new TkMessageForm(Application);
  try {
    form->SetBiDiMode(Application->BiDiMode());
    form->SetBorderStyle(bsDialog);
    // The message is measured as drawn: right to left where the program
    // reads so.
    const UINT readingOrder = form->DrawTextBiDiModeFlagsReadingOnly();
    MeasureDC measure(form->Font());
    HDC dc = measure.dc();

    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint32A(dc, kLetters, 52, &extent);
    const int32_t cx = extent.cx / 52, cy = extent.cy;

    const int32_t horzMargin = ScaleRound(16, cx, 4), vertMargin = ScaleRound(12, cy, 8);
    const int32_t horzSpacing = ScaleRound(10, cx, 4), vertSpacing = ScaleRound(10, cy, 8);
    const int32_t buttonHeight = ScaleRound(14, cy, 8), buttonSpacing = ScaleRound(4, cx, 4);
    int32_t buttonWidth = ScaleRound(50, cx, 4);
    int32_t count = 0;
    for (int k = 0; k < kKindCount; ++k) {
      if (!buttons.Contains(static_cast<TMsgDlgBtn>(k))) continue;
      ++count;
      if (g_captionWidths[static_cast<size_t>(k)] == 0) {
        RECT r{0, 0, 0, 0};
        DrawTextA(dc, kKinds[k].caption, -1, &r, DT_CALCRECT | DT_LEFT | DT_SINGLELINE);
        g_captionWidths[static_cast<size_t>(k)] = r.right - r.left + 8;
      }
      buttonWidth = std::max(buttonWidth, g_captionWidths[static_cast<size_t>(k)]);
    }

    // The message wraps at half the screen's width.
    RECT textRect{0, 0, Screen->Width() / 2, 0};
    DrawTextA(dc, msg.c_str(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | readingOrder);
    const int32_t textWidth = textRect.right, textHeight = textRect.bottom;

    const uintptr_t iconId = kTypeIcons[type];
    int32_t iconTextWidth = textWidth, iconTextHeight = textHeight;
    if (iconId) {
      iconTextWidth += kIconSize + horzSpacing;
      iconTextHeight = std::max(iconTextHeight, kIconSize);
    }
    const int32_t groupWidth = count > 0 ? count * buttonWidth + (count - 1) * buttonSpacing : 0;
    form->SetClientWidth(std::max(iconTextWidth, groupWidth) + 2 * horzMargin);
    form->SetClientHeight(iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin);
    form->SetLeft(Screen->Width() / 2 - form->Width() / 2);
    form->SetTop(Screen->Height() / 2 - form->Height() / 2);

    if (!caption.empty())
      form->SetCaption(caption);
    else if (type == mtCustom)
      form->SetCaption(Application->Title());
    else
      form->SetCaption(kTypeCaptions[type]);

    if (iconId) {
      auto* image = new TImage(form);
      image->SetName("Image");
      image->SetParent(form);
      image->Picture()->Icon()->SetHandle(CopyIcon(LoadIconA(nullptr, MAKEINTRESOURCEA(iconId))));
      // Aligned from the right, the icon stands at the right as the
      // message does, so the mirrored message never lies over it.
      const int32_t iconLeft =
          form->UseRightToLeftAlignment() ? form->ClientWidth() - horzMargin - kIconSize : horzMargin;
      image->SetBounds(iconLeft, vertMargin, kIconSize, kIconSize);
    }

    auto* message = new TkLabel(form);
    message->SetName("Message");
    message->SetParent(form);
    message->SetWordWrap(true);
    message->SetCaption(msg);
    int32_t messageLeft = iconTextWidth - textWidth + horzMargin;
    if (message->UseRightToLeftAlignment()) messageLeft = form->ClientWidth() - messageLeft - textWidth;
    message->SetBounds(messageLeft, vertMargin, textWidth, textHeight);

    const TMsgDlgBtn defaultKind = buttons.Contains(mbOK) ? mbOK : buttons.Contains(mbYes) ? mbYes : mbRetry;
    const TMsgDlgBtn cancelKind = buttons.Contains(mbCancel) ? mbCancel : buttons.Contains(mbNo) ? mbNo : mbOK;
    int32_t x = (form->ClientWidth() - groupWidth) / 2;
    const int32_t y = iconTextHeight + vertMargin + vertSpacing;
    for (int k = 0; k < kKindCount; ++k) {
      const auto kind = static_cast<TMsgDlgBtn>(k);
      if (!buttons.Contains(kind)) continue;
      auto* button = new TkBitBtn(form);
      button->SetName(kKinds[k].name);
      button->SetParent(form);
      button->SetCaption(kKinds[k].caption);
      button->SetModalResult(kKinds[k].result);
      button->SetDefault(kind == defaultKind);
      button->SetCancel(kind == cancelKind);
      button->SetBounds(x, y, buttonWidth, buttonHeight);
      if (kind == defaultKind) form->SetActiveControl(button);
      if (kind == mbHelp) button->OnClick = [form](TObject*) { Application->HelpContext(form->HelpContext()); };
      x += buttonWidth + buttonSpacing;
    }
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

int32_t SkinMessageDlgPosHelp(const String& caption, const String& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                              int32_t helpCtx, int32_t x, int32_t y, const String& helpFile) {
  std::unique_ptr<TkMessageForm> form(CreateSkinMessageDialog(caption, msg, type, buttons));
  form->SetHelpContext(helpCtx);
  form->SetHelpFile(helpFile);
  if (x >= 0) form->SetLeft(x);
  if (y >= 0) form->SetTop(y);
  if (x < 0 && y < 0) form->SetPosition(poScreenCenter);
  return DialogPresenter()->ShowDialog(form.get());
}

int32_t SkinMessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int32_t helpCtx) {
  return SkinMessageDlgPosHelp("", msg, type, buttons, helpCtx, -1, -1, "");
}

void ShowError(const String& text) { SkinMessageDlg(text, mtError, TMsgDlgButtons{mbOK}, 0); }

}  // namespace skins
