// The component's work beyond single format filters: the parameters dialog,
// the hand-over of acquired images and the image written as program source.
#include <cmath>
#include <cstdio>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitio.h"
#include "platform/rtl/FilePaths.h"

namespace imaging {

std::atomic<TIKPreviewsDialogProc> IKPreviewsDialog{nullptr};

forms::TFont* TImgKitIO::PreviewFont() {
  if (!previewFont_) {
    previewFont_ = std::make_unique<forms::TFont>();
    previewFont_->SetName("MS Sans Serif");
    previewFont_->SetHeight(-11);
  }
  return previewFont_.get();
}

void TImgKitIO::SetPreviewFont(forms::TFont* font) {
  if (font) PreviewFont()->Assign(font);
}

bool TImgKitIO::DoPreviews(uint16_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  if (!CheckBitmap()) return false;
  const TIKPixelFormat format = ikBitmap_->PixelFormat();
  if (format != ikRGB24 && format != ikMono1) ikBitmap_->SetPixelFormat(ikRGB24);
  // Without the views library there is no dialog to confirm.
  const TIKPreviewsDialogProc dialog = IKPreviewsDialog.load();
  const bool confirmed = dialog && dialog(*this, pages);
  UpdateAttached();
  return confirmed;
}

void TImgKitIO::DoAcquireBitmap(TIKBitmap* bitmap, TIOParamsVals& paramsOut) {
  if (!CheckBitmap() || !bitmap) return;
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
  if (handled) return;
  paramsOut.Assign(*params_);
  ikBitmap_->Assign(bitmap);
  if (autoAdjustDPI_) AdjustDPI();
  UpdateAttached();
}

namespace {

String HexByte(const char* prefix, uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02X", prefix, value);
  return text;
}

}  // namespace

void TImgKitIO::ExportImageAsSourceText(const String& fileName, int32_t formatId, int32_t mode) {
  rtl::TFileStream out(fileName, rtl::fmCreate);
  if (!CheckBitmap()) return;
  if (mode == 3) {
    if (ikBitmap_->PixelFormat() != ikRGB24) return;
    // Darkest first; pure white (index 9) takes the last, blank, character.
    static const char kShades[] = "W@#*+:., ";
    for (int32_t y = 0; y < ikBitmap_->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(ikBitmap_->ScanLine(y));
      String line(static_cast<size_t>(ikBitmap_->Width()), ' ');
      for (int32_t x = 0; x < ikBitmap_->Width(); ++x) {
        const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        const int32_t gray = (GrayWeightRed * r + GrayWeightGreen * g + GrayWeightBlue * b) / 100;
        const int32_t index = std::min(8, static_cast<int32_t>(std::trunc(gray / 255.0 * 9)));
        line[static_cast<size_t>(x)] = kShades[index];
      }
      WriteLineCRLF(out, line);
    }
    params_->FileName = fileName;
    return;
  }
  if (mode < 0 || mode > 3) return;

  rtl::TMemoryStream encoded;
  SaveToStream(encoded, formatId);
  // A failed encoding is not passed off as the picture.
  if (Aborting) return;
  const auto* bytes = static_cast<const uint8_t*>(encoded.Memory());
  const int64_t count = encoded.Size();
  String identifier = rtl::ExtractFileName(fileName);
  if (const size_t dot = identifier.find('.'); dot != String::npos) identifier[dot] = '_';
  const String sizeIdentifier = identifier + "_Size";

  if (mode == 2) {
    std::string text;
    char group[4];
    for (int64_t i = 0; i < count; i += 3) {
      Base64Encode3(bytes + i, group, static_cast<int32_t>(std::min<int64_t>(3, count - i)));
      text.append(group, 4);
    }
    if (count > 0) WriteBase64Lines(&out, text, 76);
  } else {
    const bool typed = mode == 0;
    if (typed) {
      WriteLineCRLF(out, "const");
      WriteLineCRLF(out, "  " + sizeIdentifier + " = " + std::to_string(count) + ";");
      WriteLineCRLF(out, "  " + identifier + " : array [0.." + sizeIdentifier + "-1] of byte = (");
    } else {
      WriteLineCRLF(out, "\\\\ Size=" + std::to_string(count));
    }
    const char* prefix = typed ? "$" : "0x";
    const String indent = typed ? "    " : "";
    String pending;
    for (int64_t i = 0; i < count; ++i) {
      if (i == count - 1) {
        WriteLineCRLF(out, indent + pending + HexByte(prefix, bytes[i]) + (typed ? ");" : ""));
        break;
      }
      pending += HexByte(prefix, bytes[i]) + ",";
      if (pending.size() > 70) {
        WriteLineCRLF(out, indent + pending);
        pending.clear();
      }
    }
  }
  params_->FileName = fileName;
}

}  // namespace imaging
