/*
 * Implements the parts of a DV camcorder filter that do not depend on where the tape comes from.
 * Mode, signal, time code and the PAL choice are asked of other members, and the answers are put
 * into the form the control interfaces return. Frames go out through DeliverFrame, which copies,
 * stamps and delivers them and keeps the counts that the statistics calls read under countsMutex_.
 */
#include "platform/mg/DvCamcorder.h"

#include <cstring>

#include "platform/mg/DvFrames.h"

namespace mg {

DvCamcorderFilter::DvCamcorderFilter(const CLSID& clsid) : BaseFilter(clsid) {}

// In units of 100 ns: 400,000 is 40 ms, or 25 frames a second, and 333,667 is about 33.37 ms, or
// 29.97 a second.
REFERENCE_TIME DvCamcorderFilter::FramePeriod() const { return Pal() ? 400'000 : 333'667; }

AM_MEDIA_TYPE DvCamcorderFilter::InterleavedDvType(bool pal, const DVINFO& info) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Interleaved;
  mt.subtype = MEDIASUBTYPE_dvsd;
  mt.lSampleSize = DvFrameBytes(pal);
  mt.SetFormat(FORMAT_DvInfo, info);
  return mt;
}

// ---- the tape ------------------------------------------------------------------------------------

HRESULT DvCamcorderFilter::get_Mode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = CurrentMode();
  return S_OK;
}

HRESULT DvCamcorderFilter::GetTransportBasicParameters(LONG param, LONG* value, std::string* data) {
  // Cleared before the parameter is checked, so `data` is empty on failure too.
  if (data) data->clear();
  if (param != ED_TRANSBASIC_INPUT_SIGNAL) return E_NOTIMPL;
  if (!value) return E_POINTER;
  return ReadSignal(value);
}

// This and the calls below that return E_NOTIMPL leave their output arguments unwritten.
HRESULT DvCamcorderFilter::SetTransportBasicParameters(LONG, LONG, const std::string&) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::GetCapability(LONG, LONG*, double*) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::put_MediaState(LONG) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::get_MediaState(LONG*) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::put_LocalControl(LONG) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::get_LocalControl(LONG*) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::GetStatus(LONG, LONG*) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::put_Rate(double) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::get_Rate(double*) { return E_NOTIMPL; }

// ---- time code -----------------------------------------------------------------------------------

HRESULT DvCamcorderFilter::GetTCRMode(LONG, LONG*) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::SetTCRMode(LONG, LONG) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::put_VITCLine(LONG) { return E_NOTIMPL; }
HRESULT DvCamcorderFilter::get_VITCLine(LONG*) { return E_NOTIMPL; }

HRESULT DvCamcorderFilter::GetTimecode(TIMECODE_SAMPLE* s) {
  if (!s) return E_POINTER;
  uint32_t bcd = 0;
  int64_t tick = 0;
  const HRESULT hr = ReadTimecode(&bcd, &tick);
  // On failure the caller's structure is left untouched.
  if (FAILED(hr)) return hr;
  s->qwTick = tick;
  s->timecode.wFrameRate = Pal() ? ED_FORMAT_SMPTE_25 : ED_FORMAT_SMPTE_30;
  s->timecode.wFrameFract = 0;
  s->timecode.dwFrames = bcd;
  return S_OK;
}

// ---- frames and their counts ---------------------------------------------------------------------

HRESULT DvCamcorderFilter::DeliverFrame(Pin& pin, const std::vector<uint8_t>& frame, REFERENCE_TIME t) {
  // An unconnected pin is no error and counts neither as delivered nor as dropped.
  if (!pin.IsConnected()) return S_OK;
  std::shared_ptr<MediaSample> sample;
  if (FAILED(pin.Allocator().GetBuffer(sample)) || static_cast<size_t>(sample->GetSize()) < frame.size()) {
    // CountDropped locks countsMutex_ itself, so it must not be called with that lock held. S_OK
    // lets the caller carry on with the next frame.
    CountDropped();
    return S_OK;
  }
  std::memcpy(sample->GetPointer(), frame.data(), frame.size());
  sample->SetActualDataLength(static_cast<LONG>(frame.size()));
  // Each stop time is the start of the next frame when `t` advances by FramePeriod.
  REFERENCE_TIME start = t, stop = t + FramePeriod();
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  const HRESULT hr = pin.Deliver(*sample);
  // The one failure passed back to the caller, and it changes no count.
  if (hr == VFW_E_WRONG_STATE) return hr;
  // Taken only after Deliver returns, so reading the counts does not wait for the filters
  // downstream.
  std::lock_guard lock(countsMutex_);
  if (FAILED(hr)) {
    ++dropped_;
  } else {
    ++delivered_;
    bytes_ += static_cast<int64_t>(frame.size());
  }
  return S_OK;
}

void DvCamcorderFilter::CountDropped() {
  std::lock_guard lock(countsMutex_);
  ++dropped_;
}

void DvCamcorderFilter::ResetCounts() {
  std::lock_guard lock(countsMutex_);
  delivered_ = dropped_ = bytes_ = 0;
}

LONG DvCamcorderFilter::AverageDeliveredBytes() const {
  std::lock_guard lock(countsMutex_);
  // Returns 0 before the first delivery, which also avoids dividing by zero. Two frames totalling
  // 288,000 bytes give 144,000.
  return delivered_ ? static_cast<LONG>(bytes_ / delivered_) : 0;
}

HRESULT DvCamcorderFilter::GetNumDropped(LONG* n) {
  if (!n) return E_POINTER;
  std::lock_guard lock(countsMutex_);
  *n = static_cast<LONG>(dropped_);
  return S_OK;
}

HRESULT DvCamcorderFilter::GetNumNotDropped(LONG* n) {
  if (!n) return E_POINTER;
  std::lock_guard lock(countsMutex_);
  *n = static_cast<LONG>(delivered_);
  return S_OK;
}

}  // namespace mg
