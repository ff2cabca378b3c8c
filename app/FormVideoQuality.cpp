/*
 * Sets up a dialog of eight picture-property sliders on top of TDeviceControlsDialog, which is
 * handed the row table and the access to the device. The constructor then copies the controls
 * found in the base's rows into this class's named fields, and ApplyLanguageTexts supplies the
 * captions. Table, pointer arrays and captions are matched by position alone, so a row added or
 * moved in one must change in all.
 */
#include "app/FormVideoQuality.h"

#include "state/ResStr.h"

using namespace state;

namespace app {

namespace {

// The picture-control property numbers the capture control takes: white
// balance is 7 and gain 9 (6 and 8 are colour enable and backlight
// compensation, which the dialog does not offer).
const std::vector<TDeviceControlsDialog::TRowLayout> kQualityRows = {
    {"trkBrightness", "lblBrightness", "lblBrightnessPercent", 0},
    {"trkContrast", "lblContrast", "lblContrastPercent", 1},
    {"trkHue", "lblHue", "lblHuePercent", 2},
    {"trkSaturation", "lblSaturation", "lblSaturationPercent", 3},
    {"trkSharpness", "lblSharpness", "lblSharpnessPercent", 4},
    {"trkGamma", "lblGamma", "lblGammaPercent", 5},
    {"trkWhiteBal", "lblWhiteBal", "lblWhiteBalPercent", 7},
    {"trkGain", "lblGain", "lblGainPercent", 9},
};

}  // namespace

TfrmVideoQuality::TfrmVideoQuality(forms::TComponent* owner, capture::TVidCap* vidCap)
    : TfrmVideoQuality(owner, VideoQualityAccess(vidCap)) {}

TfrmVideoQuality::TfrmVideoQuality(forms::TComponent* owner, TDeviceControlAccess access)
    : TDeviceControlsDialog(owner, std::move(access), "frmVideoQuality", "grpVideoQuality", kQualityRows) {
  grpVideoQuality = Group;
  // Entry i must name the control of kQualityRows[i]. The index is not the property number: index
  // 6 is trkWhiteBal, property 7, and index 7 is trkGain, property 9.
  controls::TVxSlider** sliders[] = {&trkBrightness, &trkContrast, &trkHue,      &trkSaturation,
                                     &trkSharpness,  &trkGamma,    &trkWhiteBal, &trkGain};
  forms::TLabel** captions[] = {&lblBrightness, &lblContrast, &lblHue,      &lblSaturation,
                                &lblSharpness,  &lblGamma,    &lblWhiteBal, &lblGain};
  forms::TLabel** percents[] = {&lblBrightnessPercent, &lblContrastPercent, &lblHuePercent,      &lblSaturationPercent,
                                &lblSharpnessPercent,  &lblGammaPercent,    &lblWhiteBalPercent, &lblGainPercent};
  // The bound is the row count, so a ninth row without a ninth entry in each array would write
  // past their ends.
  for (size_t i = 0; i < rows_.size(); ++i) {
    *sliders[i] = rows_[i].slider;
    *captions[i] = rows_[i].caption;
    *percents[i] = rows_[i].percent;
  }
  // Runs once the named fields are set. Called from here and not from the base constructor,
  // virtual calls can reach this class's ApplyLanguageTexts.
  FormCreate(this);
}

void TfrmVideoQuality::ApplyLanguageTexts() {
  // The captions follow the row order, ending with white balance and gain.
  ApplyTexts(IDS_VIDEOQUALITY_TITLE(), IDS_VIDEOQUALITY_GROUP_VIDEOQUALITY(),
             {IDS_VIDEOQUALITY_LABEL_BRIGHTNESS(), IDS_VIDEOQUALITY_LABEL_CONTRAST(), IDS_VIDEOQUALITY_LABEL_HUE(),
              IDS_VIDEOQUALITY_LABEL_SATURATION(), IDS_VIDEOQUALITY_LABEL_SHARPNESS(), IDS_VIDEOQUALITY_LABEL_GAMMA(),
              IDS_VIDEOQUALITY_LABEL_WHITEBAR(), IDS_VIDEOQUALITY_LABEL_GAIN()},
             IDS_VIDEOQUALITY_CHECK_AUTO(), IDS_VIDEOQUALITY_BUTTON_DEFAULT(), IDS_VIDEOQUALITY_BUTTON_CLOSE());
}

}  // namespace app
