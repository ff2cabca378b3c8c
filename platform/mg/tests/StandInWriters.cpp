/*
 * Three filters that mimic the shape of DirectShow writers, and a scope object that swaps them
 * into the class table. The AVI filter counts and drops samples, so what it passes downstream
 * itself is the end of stream; the file filter puts bytes on disk between Pause and Stop; the ASF
 * filter has just typed pins and a name. Settings and paths sit behind a mutex in each object,
 * while the sample count is atomic.
 */
#include "platform/mg/tests/StandInWriters.h"

#include <functional>
#include <memory>

namespace mg::test {

// ---- AviMuxStandIn ----------------------------------------------------------------------

AviMuxStandIn::AviMuxStandIn() : BaseFilter(CLSID_AviDest) {
  // Must be added first: Output() finds this pin by position, as PinAt(0).
  AddPin(std::make_shared<Pin>(this, "AVI Out", PINDIR_OUTPUT));
  char name[16];
  std::snprintf(name, sizeof name, "Input %02d", nextIndex_++);
  AddPin(std::make_shared<ControlledInputPin>(this, name));
}

HRESULT AviMuxStandIn::SetMasterStream(LONG s) {
  std::lock_guard lock(settingsMutex_);
  master_ = s;
  return S_OK;
}
HRESULT AviMuxStandIn::GetMasterStream(LONG* s) {
  if (!s) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *s = master_;
  return S_OK;
}
HRESULT AviMuxStandIn::SetOutputCompatibilityIndex(BOOL old) {
  std::lock_guard lock(settingsMutex_);
  oldIndex_ = old;
  return S_OK;
}
HRESULT AviMuxStandIn::GetOutputCompatibilityIndex(BOOL* old) {
  if (!old) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *old = oldIndex_;
  return S_OK;
}
HRESULT AviMuxStandIn::put_Mode(InterleavingMode mode) {
  // The check relies on the enumerators being contiguous; a value outside them leaves the stored
  // mode as it was.
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  std::lock_guard lock(settingsMutex_);
  mode_ = mode;
  return S_OK;
}
HRESULT AviMuxStandIn::get_Mode(InterleavingMode* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  *mode = mode_;
  return S_OK;
}
// A null pointer means "leave this one alone", so either value can be set without touching the
// other.
HRESULT AviMuxStandIn::put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) {
  std::lock_guard lock(settingsMutex_);
  if (interleave) interleave_ = *interleave;
  if (preroll) preroll_ = *preroll;
  return S_OK;
}
HRESULT AviMuxStandIn::get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) {
  std::lock_guard lock(settingsMutex_);
  if (interleave) *interleave = interleave_;
  if (preroll) *preroll = preroll_;
  return S_OK;
}

// Refusal is S_FALSE, which passes SUCCEEDED(), so callers must compare the result with S_OK.
HRESULT AviMuxStandIn::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  if (pin.Direction() == PINDIR_OUTPUT)
    return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_Avi ? S_OK : S_FALSE;
  return mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_Audio || mt.majortype == MEDIATYPE_Interleaved
             ? S_OK
             : S_FALSE;
}

// Inputs propose nothing and leave the choice to the upstream pin; the output offers the one type
// that CheckMediaType accepts for it.
std::vector<AM_MEDIA_TYPE> AviMuxStandIn::GetMediaTypes(const Pin& pin) const {
  if (pin.Direction() != PINDIR_OUTPUT) return {};
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_Avi;
  mt.formattype = FORMAT_None;
  mt.bFixedSizeSamples = false;
  mt.lSampleSize = 1;
  return {mt};
}

// Keeps a free input available. When "Input 01" connects and no other input is free, "Input 02"
// appears; if an input is still free, nothing is added. This needs the pin to count as connected
// already when the call comes, or the loop would take it for the free one.
HRESULT AviMuxStandIn::OnConnect(Pin& pin) {
  if (pin.Direction() != PINDIR_INPUT) return S_OK;
  for (auto& p : Pins())
    if (p->Direction() == PINDIR_INPUT && !p->IsConnected()) return S_OK;
  char name[16];
  std::snprintf(name, sizeof name, "Input %02d", nextIndex_++);
  AddPin(std::make_shared<ControlledInputPin>(this, name));
  return S_OK;
}

HRESULT AviMuxStandIn::OnReceive(Pin&, MediaSample&) {
  // Inputs may be fed from different threads; the atomic add keeps one total for SamplesIn()
  // without a lock.
  samples_.fetch_add(1);
  return S_OK;
}

HRESULT AviMuxStandIn::OnEndOfStream(Pin&) {
  auto out = Output();
  return out->IsConnected() ? out->DeliverEndOfStream() : S_OK;
}

// ---- FileWriterStandIn -------------------------------------------------------------------------------

FileWriterStandIn::FileWriterStandIn() : BaseFilter(CLSID_FileWriter) {
  AddPin(std::make_shared<Pin>(this, "in", PINDIR_INPUT));
}

// Covers a filter destroyed without Stop; after Stop the pointer is null and nothing is closed
// twice.
FileWriterStandIn::~FileWriterStandIn() {
  if (file_) std::fclose(file_);
}

HRESULT FileWriterStandIn::SetFileName(const std::string& name, const AM_MEDIA_TYPE*) {
  if (name.empty()) return E_INVALIDARG;
  // The name is fixed while the filter is active, so path_ keeps naming the file that Pause
  // opened.
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard lock(fileMutex_);
  path_ = name;
  return S_OK;
}

HRESULT FileWriterStandIn::GetCurFile(std::string* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  std::lock_guard lock(fileMutex_);
  *name = path_;
  if (mt) *mt = AM_MEDIA_TYPE{};
  // With no name set, the caller gets E_FAIL and an empty string.
  return path_.empty() ? E_FAIL : S_OK;
}

HRESULT FileWriterStandIn::CheckMediaType(const Pin&, const AM_MEDIA_TYPE& mt) const {
  return mt.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

// Opens the file only when leaving the stopped state, before the base class changes state, so
// samples that follow find it open. Pausing from running keeps the same file and position. Mode
// "wb" truncates, so each new start after a Stop overwrites the earlier output.
HRESULT FileWriterStandIn::Pause() {
  if (State() == State_Stopped) {
    std::lock_guard lock(fileMutex_);
    if (path_.empty()) return E_FAIL;
    if (!file_) file_ = std::fopen(path_.c_str(), "wb");
    // Every open failure gives this code, a missing folder included, and the filter stays stopped.
    if (!file_) return E_ACCESSDENIED;
  }
  return BaseFilter::Pause();
}

HRESULT FileWriterStandIn::Stop() {
  BaseFilter::Stop();
  std::lock_guard lock(fileMutex_);
  if (file_) std::fclose(file_);
  // Makes a late sample fail with VFW_E_WRONG_STATE and the next Pause open the file anew.
  file_ = nullptr;
  return S_OK;
}

HRESULT FileWriterStandIn::OnReceive(Pin&, MediaSample& sample) {
  bool written = false;
  {
    std::lock_guard lock(fileMutex_);
    if (!file_) return VFW_E_WRONG_STATE;
    const size_t n = static_cast<size_t>(sample.GetActualDataLength());
    // With an element size of 1, fwrite returns bytes, so a short write shows as a smaller count;
    // an empty sample gives 0 == 0 and succeeds.
    written = std::fwrite(sample.GetPointer(), 1, n, file_) == n;
  }
  if (written) return S_OK;
  NotifyEvent(EC_ERRORABORT, E_FAIL, 0);  // outside the file lock, as the lock order asks
  return E_FAIL;
}

// ---- AsfWriterStandIn --------------------------------------------------------------------------

AsfWriterStandIn::AsfWriterStandIn() : BaseFilter(CLSID_WMAsfWriter) {
  AddPin(std::make_shared<ControlledInputPin>(this, "Audio Input 01"));
  AddPin(std::make_shared<ControlledInputPin>(this, "Video Input 01"));
}

HRESULT AsfWriterStandIn::CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const {
  // A prefix test: the pin's name alone decides its type, so the names given in the constructor
  // must keep "Audio" at the start.
  const bool audio = pin.Name().rfind("Audio", 0) == 0;
  return mt.majortype == (audio ? MEDIATYPE_Audio : MEDIATYPE_Video) ? S_OK : S_FALSE;
}

// No file is opened under this name, so the state is not checked.
HRESULT AsfWriterStandIn::SetFileName(const std::string& name, const AM_MEDIA_TYPE*) {
  if (name.empty()) return E_INVALIDARG;
  std::lock_guard lock(fileMutex_);
  path_ = name;
  return S_OK;
}

HRESULT AsfWriterStandIn::GetCurFile(std::string* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  std::lock_guard lock(fileMutex_);
  *name = path_;
  if (mt) *mt = AM_MEDIA_TYPE{};
  return path_.empty() ? E_FAIL : S_OK;
}

// ---- ScopedStandInWriters --------------------------------------------------------------------

ScopedStandInWriters::ScopedStandInWriters() {
  auto add = [this](const CLSID& clsid, const char* name, std::function<std::shared_ptr<BaseFilter>()> create) {
    Replaced r;
    r.clsid = clsid;
    r.had = ClassFactory::Find(clsid, &r.old);
    replaced_.push_back(std::move(r));
    FilterRegistration reg;
    reg.clsid = clsid;
    reg.name = name;
    reg.merit = MERIT_DO_NOT_USE;
    reg.role = FilterRole::Other;
    reg.create = std::move(create);
    ClassFactory::Register(std::move(reg));
  };
  add(CLSID_AviDest, "AVI Mux", [] { return std::make_shared<AviMuxStandIn>(); });
  add(CLSID_FileWriter, "File writer", [] { return std::make_shared<FileWriterStandIn>(); });
  add(CLSID_WMAsfWriter, "WM ASF Writer", [] { return std::make_shared<AsfWriterStandIn>(); });
}

// Scopes may nest if they end in reverse order: the inner one saved the outer's entries and puts
// those back.
ScopedStandInWriters::~ScopedStandInWriters() {
  for (auto& r : replaced_)
    if (r.had)
      ClassFactory::Register(std::move(r.old));
    else
      ClassFactory::Unregister(r.clsid);
}

}  // namespace mg::test
