#include "app/MsgDlgCustomButtons.h"

#include <algorithm>
#include <memory>

#include "platform/win/Font.h"
#include "platform/win/Sound.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

constexpr int kMinButtonWidth = 88;
constexpr int kCaptionPadding = 16;
constexpr int kButtonGap = 12;
constexpr int kDialogMargin = 32;

win::UINT BeepOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return win::MB_ICONEXCLAMATION;
    case mtError: return win::MB_ICONHAND;
    case mtConfirmation: return win::MB_ICONQUESTION;
    default: return win::MB_OK;
  }
}

std::vector<TButton*> PushButtons(TCustomForm* dialog) {
  std::vector<TButton*> buttons;
  for (int i = 0; i < dialog->ControlCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(dialog->Controls(i))) buttons.push_back(b);
  return buttons;
}

// The width every button gets: the widest caption measured as one line,
// plus 16, and at least 88.
int WidthOn(TCanvas* canvas, const std::vector<String>& captions) {
  int w = 0;
  for (const String& caption : captions) {
    win::RECT r{0, 0, 0, 0};
    win::DrawTextA(canvas->Handle(), caption.c_str(), static_cast<int>(caption.size()), &r,
                   win::DT_CALCRECT | win::DT_SINGLELINE);
    w = std::max(w, static_cast<int>(r.right - r.left) + kCaptionPadding);
  }
  return std::max(w, kMinButtonWidth);
}

// The class library wraps a message at half the screen's width: on a wide
// screen a long message made a box wider than the main window it stands
// for. The text column is narrowed to this, the box taller instead; a
// word longer than that (a path) still keeps its line.
constexpr int kMostTextWidth = 440;

struct IconAndText {
  TLabel* message = nullptr;
  TControl* image = nullptr;
};

IconAndText IconAndTextOf(TCustomForm* dialog) {
  IconAndText found;
  for (int i = 0; i < dialog->ControlCount(); ++i) {
    TControl* c = dialog->Controls(i);
    if (c->Name() == "Message") found.message = dynamic_cast<TLabel*>(c);
    if (c->Name() == "Image") found.image = c;
  }
  return found;
}

// Right to left the icon stands at the box's right edge and the text
// column ends a gap before it: when the box changes width by `change`,
// they move with that edge (left to right nothing moves).
void KeepAtRightEdge(TCustomForm* dialog, std::initializer_list<TControl*> controls, int change) {
  if (!dialog->UseRightToLeftAlignment()) return;
  for (TControl* c : controls)
    if (c) c->SetLeft(c->Left() + change);
}

void NarrowText(TCustomForm* dialog, TCanvas* canvas) {
  const auto [message, image] = IconAndTextOf(dialog);
  if (!message || message->Width() <= kMostTextWidth) return;
  TRect r = Rect(0, 0, kMostTextWidth, 0);
  String text = message->Caption();
  // Measured in the order it is drawn: a line read right to left breaks
  // into other runs than read left to right and can be wider, and the
  // label shows a line wider than itself cut at its left edge.
  TTextFormat measure{tfCalcRect, tfWordBreak, tfExpandTabs, tfNoPrefix};
  if (message->UseRightToLeftReading()) measure.Include(tfRtlReading);
  canvas->TextRect(r, text, measure);
  if (r.right >= message->Width()) return;
  const int iconHeight = image && image->Visible() ? image->Height() : 0;
  const int before = std::max(message->Height(), iconHeight), after = std::max<int>(r.bottom, iconHeight);
  const int narrower = message->Width() - r.right;
  message->SetBounds(message->Left(), message->Top(), r.right, r.bottom);
  dialog->SetClientWidth(dialog->ClientWidth() - narrower);
  // The text column keeps its left edge, the box's right edge comes in.
  KeepAtRightEdge(dialog, {image}, -narrower);
  dialog->SetClientHeight(dialog->ClientHeight() + after - before);
  for (TButton* b : PushButtons(dialog)) b->SetTop(b->Top() + after - before);
  dialog->SetLeft((Screen->Width() - dialog->Width()) / 2);
  dialog->SetTop((Screen->Height() - dialog->Height()) / 2);
}

}  // namespace

int MessageDlgCustomButtons(const String& Msg, const String& Caption, TMsgDlgType DlgType,
                            const std::vector<String>& ButtonCaptions, TMsgDlgButtons Buttons) {
  try {
    std::unique_ptr<TMessageForm> dialog(CreateMessageDialog(Msg, DlgType, Buttons));
    dialog->SetCaption(Caption);

    TCanvas* canvas = dialog->Canvas();
    canvas->SetFont(dialog->Font());
    NarrowText(dialog.get(), canvas);
    const int w = WidthOn(canvas, ButtonCaptions);

    const std::vector<TButton*> buttons = PushButtons(dialog.get());
    const int count = static_cast<int>(buttons.size());
    if (ButtonCaptions.size() != buttons.size()) return 0;
    const int rowWidth = (w + kButtonGap) * count;
    if (const int wider = rowWidth + kDialogMargin - dialog->Width(); wider > 0) {
      dialog->SetWidth(rowWidth + kDialogMargin);
      const auto [message, image] = IconAndTextOf(dialog.get());
      KeepAtRightEdge(dialog.get(), {message, image}, wider);
    }
    for (int i = 0; i < count; ++i) {
      TButton* button = buttons[static_cast<size_t>(i)];
      button->SetWidth(w);
      button->SetCaption(ButtonCaptions[static_cast<size_t>(i)]);
      button->SetLeft((dialog->Width() - rowWidth) / 2 + (w + kButtonGap) * i);
    }

    win::MessageBeep(BeepOf(DlgType));
    return DialogPresenter()->ShowDialog(dialog.get());
  } catch (...) {
    return 0;
  }
}

}  // namespace app
