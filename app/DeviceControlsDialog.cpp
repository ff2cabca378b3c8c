/*
 * Shows a device's adjustable properties as a row of sliders with an Auto box and a Default
 * button. The dialog reaches the device through the functions of a TDeviceControlAccess, so one
 * class serves both camera controls and video quality. FormCreate loads the sliders from the
 * device, and a later move goes through SliderChange back to it. The slider's tag carries the
 * property index and direction between SetupSlider and SliderChange, and Ready_ keeps values being
 * loaded from the device from being written back.
 */
#include "app/DeviceControlsDialog.h"

#include <cstdlib>
#include <string>

using namespace state;

namespace app {

using namespace forms;
using controls::TVxSlider;

namespace {

constexpr int kColumnWidth = 72, kSliderHeight = 150, kGroupTop = 8;

}  // namespace

// The functions keep the bare pointer `v` and do not own it, so it must be non-null and outlive
// the dialog that holds them.
TDeviceControlAccess CameraControlAccess(capture::TVidCap* v) {
  TDeviceControlAccess a;
  a.IsAvailable = [v](int32_t i) { return v->IsCameraControlPropertyAvailable(i); };
  a.Min = [v](int32_t i) { return v->GetCameraControlMin(i); };
  a.Max = [v](int32_t i) { return v->GetCameraControlMax(i); };
  a.Step = [v](int32_t i) { return v->GetCameraControlStep(i); };
  a.Default = [v](int32_t i) { return v->GetCameraControlDefault(i); };
  a.Value = [v](int32_t i) { return v->GetCameraControlValue(i); };
  a.SetValue = [v](int32_t i, int32_t value) { return v->SetCameraControlValue(i, value); };
  a.GetAuto = [v] { return v->GetCameraControlAuto(); };
  a.SetAuto = [v](bool on) { v->SetCameraControlAuto(on); };
  return a;
}

// The same contract as CameraControlAccess, but an index here counts video quality properties, so
// a row layout must go with the access it was written for.
TDeviceControlAccess VideoQualityAccess(capture::TVidCap* v) {
  TDeviceControlAccess a;
  a.IsAvailable = [v](int32_t i) { return v->IsVideoQualityPropertyAvailable(i); };
  a.Min = [v](int32_t i) { return v->GetVideoQualityMin(i); };
  a.Max = [v](int32_t i) { return v->GetVideoQualityMax(i); };
  a.Step = [v](int32_t i) { return v->GetVideoQualityStep(i); };
  a.Default = [v](int32_t i) { return v->GetVideoQualityDefault(i); };
  a.Value = [v](int32_t i) { return v->GetVideoQualityValue(i); };
  a.SetValue = [v](int32_t i, int32_t value) { return v->SetVideoQualityValue(i, value); };
  a.GetAuto = [v] { return v->GetVideoQualityAuto(); };
  a.SetAuto = [v](bool on) { v->SetVideoQualityAuto(on); };
  return a;
}

// Moves the end that keeps the minimum below the maximum in between. From 0..10 to 20..50 the
// maximum goes first, as a minimum of 20 would pass the old maximum; from 50..100 to 0..10 the
// minimum goes first.
void SetSliderRange(TVxSlider* slider, int32_t min, int32_t max) {
  if (min >= slider->MaxValue()) {
    slider->SetMaxValue(max);
    slider->SetMinValue(min);
  } else {
    slider->SetMinValue(min);
    slider->SetMaxValue(max);
  }
}

TDeviceControlsDialog::TDeviceControlsDialog(TComponent* owner, TDeviceControlAccess access, const char* name,
                                             const char* groupName, const std::vector<TRowLayout>& rows)
    : TForm(owner), access_(std::move(access)) {
  // A new dialog opens per click under the same owner; each keeps a name
  // of its own there, as the class library names a second instance.
  String unique = name;
  // With "Dlg" and "Dlg_1" taken, the new dialog becomes "Dlg_2". Finding itself under the owner
  // does not count as taken, and without an owner the name stays as given.
  for (int n = 1; owner && owner->FindComponent(unique) && owner->FindComponent(unique) != this; ++n)
    unique = String(name) + "_" + std::to_string(n);
  SetName(unique);
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  const int columns = static_cast<int>(rows.size());
  // Three rows give a group 3 * 72 + 16 = 232 wide and a client area of 248.
  const int groupWidth = columns * kColumnWidth + 16;
  const int groupHeight = 20 + 18 + kSliderHeight + 24;
  SetClientWidth(groupWidth + 16);
  SetClientHeight(kGroupTop + groupHeight + 44);

  TDialogBuilder b(this);
  Group = b.Group(this, groupName, "", 8, kGroupTop, groupWidth, groupHeight);
  for (int i = 0; i < columns; ++i) {
    const TRowLayout& layout = rows[static_cast<size_t>(i)];
    const int x = 8 + i * kColumnWidth;
    TRow row{};
    row.caption = b.Label(Group, layout.caption, "", x, 20);
    row.slider = b.Slider(Group, layout.slider, x + 12, 38, 28, kSliderHeight, true);
    // As the form is designed: a smooth 0..10 at its top value until the
    // device's range comes in.
    row.slider->SetOptions(controls::TSliderOptions{controls::soShowFocus, controls::soSmooth});
    row.slider->SetMinValue(0);
    row.slider->SetMaxValue(10);
    row.slider->SetIncrement(1);
    row.slider->SetValue(10);
    // Attached after the design values are set, so that setting them does not reach SliderChange.
    row.slider->OnChange = [this](TObject* s) { SliderChange(s); };
    row.percent = b.Label(Group, layout.percent, "", x + 10, 38 + kSliderHeight + 4);
    row.index = layout.index;
    rows_.push_back(row);
  }
  const int buttonsTop = kGroupTop + groupHeight + 10;
  chkAuto = b.Check(this, "chkAuto", "Auto", 12, buttonsTop + 4, 90);
  chkAuto->OnClick = [this](TObject* s) { chkAutoClick(s); };
  btnClose = b.Button(this, "btnClose", "Close", ClientWidth() - 8 - 80, buttonsTop, 80);
  btnClose->SetCancel(true);
  btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };
  btnDefault = b.Button(this, "btnDefault", "Default", ClientWidth() - 8 - 2 * 86, buttonsTop, 80);
  btnDefault->SetDefault(true);
  btnDefault->OnClick = [this](TObject* s) { btnDefaultClick(s); };
}

void TDeviceControlsDialog::SetupSlider(TVxSlider* Slider, int32_t Index, bool Inverted, bool UseDefaults) {
  // The sign tells whether the slider is mirrored, and the one added lets index 0 carry a sign:
  // index 3 becomes -4 mirrored and 4 otherwise.
  Slider->SetTag(Inverted ? -(Index + 1) : Index + 1);
  if (!access_.IsAvailable(Index)) {
    Slider->SetEnabled(false);
    Slider->SetIncrement(1);
    SetSliderRange(Slider, 0, 1);
    // The mirror of 0 in the range 0..1 is 1.
    Slider->SetValue(Inverted ? 1 : 0);
  } else {
    // Loading the device's own values must not send them back.
    if (!UseDefaults) Ready_ = false;
    Slider->SetEnabled(true);
    const int32_t min = access_.Min(Index), max = access_.Max(Index);
    SetSliderRange(Slider, min, max);
    // A step the slider cannot take (none, or wider than the range) would
    // leave the whole dialog unopened; the finest step stands in for it.
    const int64_t range = static_cast<int64_t>(Slider->MaxValue()) - Slider->MinValue();
    const int32_t step = access_.Step(Index);
    // On a range of 0..100 a step of 10 is kept, while 0 or 200 becomes 1. The range is worked out
    // in 64 bits because the difference of two int32 ends may not fit in 32.
    Slider->SetIncrement(step >= 1 && step <= range ? step : 1);
    // With UseDefaults, Ready_ was not cleared above, so a change to the default goes on through
    // SliderChange to the device. Mirroring swaps the ends: on 0..255 a device value of 55 is
    // shown as 200.
    const int32_t value = UseDefaults ? access_.Default(Index) : access_.Value(Index);
    Slider->SetValue(
        Inverted ? static_cast<int32_t>(static_cast<int64_t>(Slider->MaxValue()) + Slider->MinValue() - value) : value);
    // With Auto ticked the slider shows the value but cannot be moved.
    Slider->SetEnabled(!chkAuto->Checked());
  }
  // Set again after each slider, so that later moves by the user are written.
  Ready_ = true;
}

void TDeviceControlsDialog::LoadSliders(bool UseDefaults) {
  for (const TRow& row : rows_) SetupSlider(row.slider, row.index, true, UseDefaults);
}

// Runs for moves by the user, for values set by SetupSlider, and by direct call from ApplyTexts.
void TDeviceControlsDialog::SliderChange(TObject* Sender) {
  auto* slider = dynamic_cast<TVxSlider*>(Sender);
  if (!slider) return;
  // Comes before the Ready_ test, so the percent and hint follow loaded values too.
  const String text = PercentText(SliderPercent(slider));
  for (const TRow& row : rows_)
    if (row.slider == slider) row.percent->SetCaption(text);
  slider->SetHint(text);
  if (!Ready_) return;
  const intptr_t tag = slider->Tag();
  // SetupSlider stores at least 1 or at most -1, so 0 means no property is tied to the slider yet.
  if (tag == 0) return;
  const int32_t index = static_cast<int32_t>(std::abs(tag) - 1);
  // Undoes the mirroring of SetupSlider: tag -4 on 0..255 with the slider at 200 writes 55 to
  // index 3. The sum of the ends may pass 32 bits, but the result lies within the range again.
  const int64_t value =
      tag < 0 ? static_cast<int64_t>(slider->MaxValue()) + slider->MinValue() - slider->Value() : slider->Value();
  access_.SetValue(index, static_cast<int32_t>(value));
}

// Ticking Auto by code runs the click handler as a click does, so the
// device's mode shows in the controls before the first load.
void TDeviceControlsDialog::FormCreate(TObject*) {
  chkAuto->SetChecked(access_.GetAuto());
  // Loads in either case, since a box already in the device's state need not have run the click
  // handler.
  LoadSliders(false);
  ApplyLanguageTexts();
}

void TDeviceControlsDialog::chkAutoClick(TObject*) {
  btnDefault->SetEnabled(!chkAuto->Checked());
  // Must come before the load, so that the values read back are those of the new mode.
  access_.SetAuto(chkAuto->Checked());
  LoadSliders(false);
}

void TDeviceControlsDialog::btnDefaultClick(TObject*) { LoadSliders(true); }

// Moves were written to the device as they happened, so mrCancel takes nothing back.
void TDeviceControlsDialog::btnCloseClick(TObject*) { SetModalResult(mrCancel); }

void TDeviceControlsDialog::ApplyTexts(const String& title, const String& group, const std::vector<String>& captions,
                                       const String& autoText, const String& defaultText, const String& closeText) {
  SetCaption(title);
  // Captions go by position in the order of the constructor's rows; a shorter list leaves the
  // remaining rows as they were, and extra entries are ignored.
  for (size_t i = 0; i < rows_.size() && i < captions.size(); ++i) rows_[i].caption->SetCaption(captions[i]);
  chkAuto->SetCaption(autoText);
  Group->SetCaption(group);
  btnDefault->SetCaption(defaultText);
  btnClose->SetCaption(closeText);
  for (const TRow& row : rows_) row.slider->SetShowHint(true);
  // Called directly because new captions move no slider, and the percent texts and hints would
  // otherwise not be renewed.
  for (const TRow& row : rows_) SliderChange(row.slider);
}

}  // namespace app
