/*
 * Holds a process-wide table of filter registrations and a list of device providers, both behind
 * one mutex, and answers lookups from them. Filters are found by class id, by role in merit order
 * or by file extension, and are created through the function stored in their registration. Device
 * enumeration turns registrations and provider answers into monikers, each with its own property
 * bag and a function that creates the filter. Lookups copy what they need under the lock and run
 * foreign code after releasing it. A separate mutex guards the function that shows property pages.
 */
#include "platform/mg/Devices.h"

#include <algorithm>
#include <cctype>

#include "platform/mg/OverlayMixer.h"
#include "platform/mg/SystemFilters.h"

namespace mg {

namespace {

struct Registry {
  // Guards both lists and is not recursive: code holding it must not call a function here that
  // locks it again.
  std::mutex mutex;
  std::vector<FilterRegistration> filters;  // in registration order
  std::vector<std::shared_ptr<DeviceProvider>> providers;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

// The last dot counts only when it comes after the last slash. "/a/Clip.AVI" gives ".avi", while
// "/a.b/clip" gives an empty string.
std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// ---- ClassFactory -----------------------------------------------------------------------

namespace {
// A class id registered again takes the new registration in the old one's
// place.
void RegisterInternal(FilterRegistration registration) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto& f : r.filters)
    if (f.clsid == registration.clsid) {
      f = std::move(registration);
      return;
    }
  r.filters.push_back(std::move(registration));
}
}  // namespace

// The system filters go in first, so a backend's registration always
// lands after them.
void ClassFactory::Register(FilterRegistration registration) {
  RegisterSystemFilters();
  RegisterInternal(std::move(registration));
}

void ClassFactory::Unregister(const CLSID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Filters already created are not touched; only later lookups miss the class.
  std::erase_if(r.filters, [&](const FilterRegistration& f) { return f.clsid == clsid; });
}

bool ClassFactory::Find(const CLSID& clsid, FilterRegistration* out) {
  RegisterSystemFilters();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto& f : r.filters)
    if (f.clsid == clsid) {
      // A null `out` just asks whether the class is registered. Otherwise the caller gets a copy,
      // which stays valid when the table changes.
      if (out) *out = f;
      return true;
    }
  return false;
}

HRESULT ClassFactory::CreateInstance(const CLSID& clsid, std::shared_ptr<BaseFilter>* filter) {
  if (!filter) return E_POINTER;
  // Cleared first, so the caller holds no old filter after a failure.
  filter->reset();
  FilterRegistration reg;
  // Find has released the registry lock by the time it returns, so the create function may use the
  // class table itself.
  if (!Find(clsid, &reg) || !reg.create) return REGDB_E_CLASSNOTREG;
  *filter = reg.create();
  return *filter ? S_OK : E_FAIL;
}

std::vector<FilterRegistration> ClassFactory::ByRole(FilterRole role) {
  RegisterSystemFilters();
  Registry& r = TheRegistry();
  std::vector<FilterRegistration> list;
  {
    std::lock_guard lock(r.mutex);
    for (auto& f : r.filters)
      if (f.role == role) list.push_back(f);
  }
  // The sort must be stable: equal merits keep the table's order, which is the order of
  // registration.
  std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.merit > b.merit; });
  return list;
}

// Takes the first source in merit order that lists the extension or "*". Merit outranks an exact
// match: a "*" source at 0x800000 wins over an ".avi" source at 0x600000. A path without an
// extension can still be taken by a "*" source.
bool ClassFactory::FindSourceFor(const std::string& path, FilterRegistration* out) {
  const std::string ext = LowerExtension(path);
  for (auto& reg : ByRole(FilterRole::Source))
    if (std::find(reg.extensions.begin(), reg.extensions.end(), ext) != reg.extensions.end() ||
        std::find(reg.extensions.begin(), reg.extensions.end(), "*") != reg.extensions.end()) {
      if (out) *out = reg;
      return true;
    }
  return false;
}

void RegisterSystemFilters() {
  static std::once_flag once;
  // Concurrent first callers wait here until the whole set is in the table, so none of them sees
  // it half filled.
  std::call_once(once, [] {
    auto add = [](const CLSID& clsid, const char* name, uint32_t merit, FilterRole role,
                  std::function<std::shared_ptr<BaseFilter>()> create, std::vector<std::pair<GUID, GUID>> inputs = {}) {
      FilterRegistration reg;
      reg.clsid = clsid;
      reg.name = name;
      reg.merit = merit;
      reg.role = role;
      reg.create = std::move(create);
      reg.inputTypes = std::move(inputs);
      // This must not be ClassFactory::Register, which calls RegisterSystemFilters and would enter
      // the same call_once from inside its own callback.
      RegisterInternal(std::move(reg));
    };
    add(CLSID_SmartTee, "Smart Tee", MERIT_DO_NOT_USE, FilterRole::Other, [] { return std::make_shared<SmartTee>(); });
    add(CLSID_InfTee, "Infinite Pin Tee Filter", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<InfTee>(); });
    add(CLSID_NullRenderer, "Null Renderer", MERIT_DO_NOT_USE, FilterRole::Renderer,
        [] { return std::make_shared<NullRenderer>(); });
    add(CLSID_SampleGrabber, "SampleGrabber", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<SampleGrabber>(); });
    add(CLSID_ColorSpaceConverter, "Color Space Converter", MERIT_UNLIKELY, FilterRole::Transform,
        [] { return std::make_shared<ColorSpaceConverter>(); }, {{MEDIATYPE_Video, GUID_NULL}});
    // At 0x800001 this ranks just above MERIT_PREFERRED, so ByRole lists it ahead of the other
    // renderers added here, which sit at 0x200000.
    add(CLSID_VideoRenderer, "Video Renderer", MERIT_PREFERRED + 1, FilterRole::Renderer,
        [] { return std::make_shared<VideoRenderer>(CLSID_VideoRenderer); });
    add(CLSID_VideoMixingRenderer, "Video Mixing Renderer Filter", MERIT_DO_NOT_USE, FilterRole::Renderer,
        [] { return std::make_shared<VideoRenderer>(CLSID_VideoMixingRenderer); });
    add(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE, FilterRole::Renderer,
        [] { return std::make_shared<VideoRenderer>(CLSID_VideoMixingRenderer9); });
    // Asked for by class only: an intelligent connection never puts it in.
    add(CLSID_OverlayMixer, "Overlay Mixer", MERIT_DO_NOT_USE, FilterRole::Other,
        [] { return std::make_shared<OverlayMixer>(); });
  });
}

// ---- property bags and monikers ----------------------------------------------------------------

HRESULT PropertyBag::Read(const std::string& name, PropertyValue* value) const {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  // An unknown name leaves `value` as it was.
  if (it == values_.end()) return E_INVALIDARG;
  *value = it->second;
  return S_OK;
}

HRESULT PropertyBag::Read(const std::string& name, std::string* value) const {
  if (!value) return E_POINTER;
  PropertyValue v;
  // The lock is taken and released inside this call; holding mutex_ here as well would lock it
  // twice.
  const HRESULT hr = Read(name, &v);
  if (FAILED(hr)) return hr;
  if (auto* s = std::get_if<std::string>(&v))
    *value = *s;
  else
    *value = std::to_string(std::get<int32_t>(v));
  // A number is handed out as decimal text, so a stored 7 reads as "7".
  return S_OK;
}

HRESULT PropertyBag::Write(const std::string& name, PropertyValue value) {
  std::lock_guard lock(mutex_);
  // Writing an existing name replaces its value, and the new value may be of the other type.
  values_[name] = std::move(value);
  return S_OK;
}

Moniker::Moniker(std::string displayName, std::function<std::shared_ptr<BaseFilter>()> bind)
    : displayName_(std::move(displayName)), bag_(std::make_shared<PropertyBag>()), bind_(std::move(bind)) {}

HRESULT Moniker::GetDisplayName(std::string* name) const {
  if (!name) return E_POINTER;
  *name = displayName_;
  return S_OK;
}

HRESULT Moniker::BindToStorage(std::shared_ptr<PropertyBag>* bag) const {
  if (!bag) return E_POINTER;
  *bag = bag_;
  // The caller shares the moniker's own bag, so a later write through either one is seen by both.
  return S_OK;
}

HRESULT Moniker::BindToObject(std::shared_ptr<BaseFilter>* filter) const {
  if (!filter) return E_POINTER;
  *filter = bind_ ? bind_() : nullptr;
  // A moniker without a bind function and one whose function returns null both end in E_FAIL with
  // a null filter.
  return *filter ? S_OK : E_FAIL;
}

std::shared_ptr<Moniker> MakeFilterMoniker(const GUID& category, const FilterRegistration& reg) {
  // The lambda keeps its own copy of the create function, so the moniker still binds after the
  // registration is replaced or removed.
  auto create = reg.create;
  auto m = std::make_shared<Moniker>("@device:sw:" + category.ToString() + "\\" + reg.clsid.ToString(),
                                     [create] { return create ? create() : nullptr; });
  m->Properties().Write("FriendlyName", reg.name);
  m->Properties().Write("CLSID", reg.clsid.ToString());
  // Stored as a number, so the text form of Read gives it in decimal: 0x600000 comes back as
  // "6291456".
  m->Properties().Write("Merit", static_cast<int32_t>(reg.merit));
  return m;
}

// ---- the system device enumerator ---------------------------------------------------------------

void SystemDeviceEnum::AddProvider(std::shared_ptr<DeviceProvider> provider) {
  // Null is refused here because the enumeration loops call each provider without a check.
  if (!provider) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.providers.push_back(std::move(provider));
}

void SystemDeviceEnum::RemoveProvider(const std::shared_ptr<DeviceProvider>& provider) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Compares pointers, so the caller must pass the same provider object it added.
  std::erase(r.providers, provider);
}

void SystemDeviceEnum::ClearProviders() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.providers.clear();
}

// Gathers registered filters first, for the legacy category only, and then the monikers of the
// providers in the order they were added. Providers are asked for each category, the legacy one
// included.
HRESULT SystemDeviceEnum::CreateClassEnumerator(const GUID& category, IEnumMoniker* e, DWORD) {
  if (!e) return E_POINTER;
  std::vector<std::shared_ptr<Moniker>> list;
  if (category == CLSID_LegacyAmFilterCategory) {
    RegisterSystemFilters();
    Registry& r = TheRegistry();
    std::vector<FilterRegistration> regs;
    {
      std::lock_guard lock(r.mutex);
      // Copied so that the monikers are built without the registry lock held.
      regs = r.filters;
    }
    for (auto& reg : regs) list.push_back(MakeFilterMoniker(category, reg));
  }
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The copied shared pointers keep each provider alive through the loop, even if another thread
    // removes it meanwhile.
    providers = r.providers;
  }
  // Providers are asked without the registry lock: they may open devices.
  for (auto& p : providers)
    for (auto& m : p->Enumerate(category))
      if (m) list.push_back(std::move(m));
  *e = IEnumMoniker(std::move(list));
  // The enumerator is assigned even when empty. S_FALSE is a success code, so a caller that tests
  // only FAILED has to expect an empty list.
  return e->Items().empty() ? S_FALSE : S_OK;
}

std::string VfwDriverDescription(int index) {
  if (index < 0 || index > 9) return {};
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    providers = r.providers;
  }
  // The first provider with a name for this index wins, so the order in which providers were added
  // decides between two that answer.
  for (auto& p : providers)
    if (std::string name = p->VfwDriverName(index); !name.empty()) return name;
  return {};
}

// ---- property frames ----------------------------------------------------------------------------

namespace {
std::mutex presenterMutex;
PropertyFramePresenter& Presenter() {
  static PropertyFramePresenter p;
  return p;
}
}  // namespace

void SetPropertyFramePresenter(PropertyFramePresenter presenter) {
  std::lock_guard lock(presenterMutex);
  Presenter() = std::move(presenter);
}

// Joins the pages of the objects in order and hands them to the presenter in one call. An object
// without ISpecifyPropertyPages, or whose GetPages fails, adds nothing; E_NOINTERFACE means that
// no page was found at all.
HRESULT OleCreatePropertyFrame(win::HWND parent, const std::string& caption,
                               const std::vector<std::shared_ptr<Object>>& objects) {
  std::vector<PropertyPage> pages;
  for (auto& o : objects) {
    auto spec = mg::QueryInterface<ISpecifyPropertyPages>(o);
    if (!spec) continue;
    std::vector<PropertyPage> some;
    if (SUCCEEDED(spec->GetPages(&some))) pages.insert(pages.end(), some.begin(), some.end());
  }
  if (pages.empty()) return E_NOINTERFACE;
  PropertyFramePresenter presenter;
  {
    std::lock_guard lock(presenterMutex);
    // Called from a copy, outside the lock, so a frame that stays open does not block
    // SetPropertyFramePresenter.
    presenter = Presenter();
  }
  // With no presenter set the result is S_FALSE: pages exist, but nothing was shown.
  return presenter ? presenter(parent, caption, pages) : S_FALSE;
}

}  // namespace mg
