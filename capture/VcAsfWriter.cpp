// The ASF writer's configuration: the media runtime, the profile chosen by
// index, file or the writer's own, edited as XML with the user's values,
// the writer's input settings, and the network or push sink.
#include <atomic>
#include <thread>

#include "capture/VcAsfXml.h"
#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/mg/Interfaces.h"
#include "platform/mg/WmProfiles.h"
#include "platform/mg/WmSinks.h"
#include "platform/forms/Forms.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Messages.h"

namespace capture {

namespace {
std::atomic<bool> runtimePresent{true};
std::atomic<bool> runtimeLoaded{false};
}  // namespace

void SetWMFormatRuntimePresent(bool Present) {
  runtimePresent = Present;
  if (!Present) runtimeLoaded = false;
}

bool TVcEngine::BindWMFormatRuntime() {
  if (runtimeLoaded) return true;
  // The runtime is linked in; what can be missing is taken away on purpose.
  if (runtimePresent) {
    runtimeLoaded = true;
    return true;
  }
  ReportIf(true, SEV_ERROR, "wmvcore.dll not found. Install the Media Player 9.", e_library_not_found);
  return false;
}

void TVcEngine::ReleaseAsfSinks() {
  // A push that broke off just before the end is told all the same.
  TellPushBrokenOff();
  if (auto net = std::dynamic_pointer_cast<mg::wm::NetworkSink>(Recorder().AsfNetworkSink())) net->Close();
  if (auto push = std::dynamic_pointer_cast<mg::wm::PushSink>(asfPushSink_)) push->Disconnect();
  Recorder().SetAsfNetworkSink(nullptr);
  asfPushSink_.reset();
}

namespace {
// The writer's advanced interface, reached through its service; null when
// the writer does not offer it.
std::shared_ptr<mg::IWMWriterAdvanced2> AsfWriterAdvancedOf(const std::shared_ptr<mg::BaseFilter>& Writer) {
  std::shared_ptr<mg::Object> service;
  auto provider = mg::QueryInterface<mg::IServiceProvider>(Writer);
  if (!provider || provider->QueryService(mg::GUID{}, &service) != mg::S_OK || !service) return nullptr;
  return mg::QueryInterface<mg::IWMWriterAdvanced2>(service);
}
}  // namespace

bool TVcEngine::LoadAsfProfile(mg::wm::ProfileManager& Manager, mg::IConfigAsfWriter& Config, std::string& Text,
                               std::string& Name) {
  std::shared_ptr<mg::wm::Profile> profile;
  if (!ASFProfileFromCustomFile.empty()) {
    // A file that cannot be read is a profile that did not load.
    String text;
    if (LoadFileIntoStream(ASFProfileFromCustomFile, text)) Manager.LoadProfileByData(text, &profile);
  } else if (ASFProfile == -1) {
    mg::WMProfile current;
    if (Config.GetCurrentProfile(&current) == mg::S_OK) Manager.LoadProfileByData(current.text, &profile);
  } else {
    mg::DWORD count = 0;
    Manager.GetSystemProfileCount(&count);
    if (ASFProfile < 0 || static_cast<mg::DWORD>(ASFProfile) >= count) {
      ReportIf(true, SEV_ERROR, "ASF profile index out of range", e_index_out_of_range);
      return false;
    }
    if (Manager.LoadSystemProfile(static_cast<mg::DWORD>(ASFProfile), &profile) == mg::S_OK && profile) {
      std::string name;
      profile->GetName(&name);
      ReportIf(true, SEV_INFO, "using ASF profile: \"" + name + "\"", i_using_ASF_Profile);
    }
  }
  if (!profile) {
    ReportIf(true, SEV_ERROR, "failed to load ASF profile", e_failed_to_load_ASF_profile);
    return false;
  }
  Manager.SaveProfile(profile, &Text);
  profile->GetName(&Name);
  return true;
}

void TVcEngine::EditAsfProfile(mg::wm::ProfileManager& Manager, mg::IConfigAsfWriter& Config, const std::string& Text,
                               const std::string& Name) {
  TASFXML xml;
  xml.Parse(Text);
  if (!xml.SelectStreams(true, latched_.AudioRecording)) return;
  auto decimal = [](int64_t v) { return std::to_string(v); };
  if (ASFAudioBitRate != -1) xml.SetValue("BitRate", decimal(ASFAudioBitRate), 2);
  if (ASFAudioChannels == 1 || ASFAudioChannels == 2) xml.SetValue("nChannels", decimal(ASFAudioChannels), 2);
  if (ASFVideoBitRate != -1) {
    xml.SetValue("BitRate", decimal(ASFVideoBitRate), 1);
    xml.SetValue("dwBitRate", decimal(ASFVideoBitRate), 1);
  }
  if (ASFVideoWidth >= 0 && ASFVideoHeight >= 0) {
    xml.SetValue("biwidth", decimal(ASFVideoWidth), 1);
    xml.SetValue("right", decimal(ASFVideoWidth), 1);
    xml.SetValue("biheight", decimal(ASFVideoHeight), 1);
    xml.SetValue("bottom", decimal(ASFVideoHeight), 1);
  }
  if (ASFVideoQuality != -1) xml.SetValue("Quality", decimal(ASFVideoQuality), 1);
  if (ASFVideoMaxKeyFrameSpacing != -1) xml.SetValue("MaxKeyFrameSpacing", decimal(ASFVideoMaxKeyFrameSpacing), 1);
  if (!xml.Generate()) return;
  std::shared_ptr<mg::wm::Profile> edited;
  // An edit the writer cannot take (a size it cannot encode) leaves it
  // with the profile it had.
  if (Manager.LoadProfileByData(xml.GetText(), &edited) != mg::S_OK || !edited ||
      Config.ConfigureFilterUsingProfile({Name, xml.GetText()}) != mg::S_OK)
    ReportIf(true, SEV_ERROR, "failed to load ASF profile", e_failed_to_load_ASF_profile);
}

void TVcEngine::ApplyAsfInputSettings(mg::IWMWriterAdvanced2& Advanced) {
  if (latched_.RecordingMethod != rm_ASF) {
    mg::DWORD sinks = 0;
    while (Advanced.GetSinkCount(&sinks) == mg::S_OK && sinks > 0) {
      std::shared_ptr<mg::Object> sink;
      if (Advanced.GetSink(0, &sink) != mg::S_OK || Advanced.RemoveSink(sink) != mg::S_OK) break;
    }
  }
  Advanced.SetLiveSource(1);
  if (ASFDeinterlaceMode != adm_NotInterlaced) {
    const uint32_t mode = static_cast<uint32_t>(ASFDeinterlaceMode);
    Advanced.SetInputSetting(0, "DeinterlaceMode", mg::WMT_TYPE_DWORD, reinterpret_cast<const uint8_t*>(&mode), 4);
  }
  const uint32_t fixed = ASFFixedFrameRate != 0 ? 1 : 0;
  Advanced.SetInputSetting(0, "FixedFrameRate", mg::WMT_TYPE_BOOL, reinterpret_cast<const uint8_t*>(&fixed), 4);
}

namespace {
// How often a wait for a publishing point off the GUI thread looks again
// whether it is over; on the GUI thread the connection's end wakes it.
constexpr win::DWORD kServerWaitPollMs = 20;
}  // namespace

bool TVcEngine::CancelServerWait() {
  std::lock_guard lock(serverWaitLock_);
  if (!connectingPush_) return false;
  serverWaitCancelled_ = true;
  connectingPush_->CancelConnect();
  return true;
}

mg::HRESULT TVcEngine::ConnectPushSinkWaiting(const std::shared_ptr<mg::wm::PushSink>& Push, const String& Point) {
  {
    std::lock_guard lock(serverWaitLock_);
    connectingPush_ = Push;
    serverWaitCancelled_ = false;
    awaitingServer_ = true;
  }
  // A server may take the connection and then say nothing until its time
  // runs out: the GUI thread does not stand still meanwhile, and a stop
  // (or the program's end) gives the wait up.
  const bool pump = rtl::IsMainThread() && forms::Application;
  const win::DWORD waiter = win::GetCurrentThreadId();
  std::atomic<bool> done{false};
  mg::HRESULT hr = mg::E_FAIL;
  std::thread connector([&] {
    hr = Push->Connect(Point, "", 1);
    done = true;
    // Wakes the loop below from its wait for the next message.
    if (pump) win::PostThreadMessage(waiter, win::WM_NULL, 0, 0);
  });
  if (pump) {
    while (!done) {
      if (forms::Application->Terminated()) CancelServerWait();
      forms::Application->HandleMessage();
    }
  } else {
    win::WaitHandlingSentMessages([&] { return done.load(); }, kServerWaitPollMs);
  }
  connector.join();
  bool cancelled = false;
  {
    std::lock_guard lock(serverWaitLock_);
    cancelled = serverWaitCancelled_;
    connectingPush_.reset();
    awaitingServer_ = false;
  }
  // Given up just as the server answered: the start is given up all the
  // same.
  if (cancelled && hr == mg::S_OK) {
    Push->Disconnect();
    hr = mg::E_ABORT;
  }
  return hr;
}

void TVcEngine::TellPushBrokenOff() {
  auto push = std::dynamic_pointer_cast<mg::wm::PushSink>(asfPushSink_);
  if (!push || pushEndTold_ || !push->BrokenOff()) return;
  pushEndTold_ = true;
  ReportIf(
      true, SEV_ERROR,
      "the push to publishing point \"" + mg::wm::PushAddressForDisplay(pushPoint_) + "\" ended: " + push->LastError(),
      e_failed_to_connect_to_server);
}

bool TVcEngine::ConnectAsfPushSink(mg::IWMWriterAdvanced2& Advanced) {
  std::shared_ptr<mg::wm::PushSink> push;
  if (mg::wm::WMCreateWriterPushSink(&push) != mg::S_OK || !push) return true;
  const mg::HRESULT hr = ConnectPushSinkWaiting(push, ASFMediaServerPublishingPoint);
  const bool ok = hr == mg::S_OK && Advanced.AddSink(push) == mg::S_OK;
  if (ok) {
    asfPushSink_ = push;
    pushPoint_ = ASFMediaServerPublishingPoint;
    pushEndTold_ = false;
    ReportIf(true, SEV_INFO, "streaming to \"" + mg::wm::PushAddressForDisplay(ASFMediaServerPublishingPoint) + "\"",
             i_streaming_to_publishing_point);
    return true;
  }
  push->Disconnect();
  // The server's reason (or why it could not be reached) follows.
  std::string why = push->LastError();
  if (hr == mg::E_ABORT) why = mg::wm::kPushConnectCancelled;
  ReportIf(true, SEV_ERROR,
           "failed to connect to publishing point \"" + mg::wm::PushAddressForDisplay(ASFMediaServerPublishingPoint) +
               "\"" + (why.empty() ? "" : ": " + why),
           e_failed_to_connect_to_server);
  return false;
}

bool TVcEngine::OpenAsfNetworkSink(mg::IWMWriterAdvanced2& Advanced) {
  std::shared_ptr<mg::wm::NetworkSink> net;
  mg::DWORD port = ASFNetworkPort < 0 ? 0 : static_cast<mg::DWORD>(ASFNetworkPort);
  std::string url;
  bool ok = mg::wm::WMCreateWriterNetworkSink(&net) == mg::S_OK && net &&
            net->SetNetworkProtocol(mg::wm::WMT_PROTOCOL_HTTP) == mg::S_OK &&
            net->SetMaximumClients(static_cast<mg::DWORD>(std::max(0, ASFNetworkMaxUsers))) == mg::S_OK &&
            net->Open(&port) == mg::S_OK;
  if (ok) ASFNetworkPort = static_cast<int32_t>(port);
  ok = ok && Advanced.AddSink(net) == mg::S_OK && net->GetHostURL(&url) == mg::S_OK;
  if (!ok) {
    if (net) net->Close();
    ReportIf(true, SEV_ERROR, "failed to setup network streaming", e_failed_to_setup_network_streaming);
    return false;
  }
  Recorder().SetAsfNetworkSink(net);
  PublishAsfHostUrl(url);
  return true;
}

void TVcEngine::PublishAsfHostUrl(const std::string& Url) {
  eventData_.HostUrl = Url;
  if (!Url.starts_with("http")) return;
  const String rest = Url.size() > 7 ? Url.substr(7) : String();
  eventData_.HostUrl = "mms://" + rest;
  if (const size_t colon = rest.find(':'); colon != String::npos) {
    eventData_.HostName = rest.substr(0, colon);
    // The number after the colon; anything else is no port.
    const String digits = rest.substr(colon + 1);
    eventData_.HostPort = 0;
    if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == String::npos)
      eventData_.HostPort = std::stoi(digits);
  }
}

bool TVcEngine::ConfigureASFWriter() {
  eventData_.HostPort = 0;
  eventData_.HostName.clear();
  bool result = true;
  // Posted on every way out that succeeds with a port.
  struct PostUrl {
    TVcEngine& e;
    bool& result;
    ~PostUrl() {
      if (result && e.eventData_.HostPort > 0) e.PostEvent(qe_DirectNetworkStreamingHostUrl);
    }
  } postUrl{*this, result};

  if (!Recorder().AsfWriter() || !BindWMFormatRuntime()) return true;
  std::shared_ptr<mg::wm::ProfileManager> manager;
  if (mg::wm::WMCreateProfileManager(&manager) != mg::S_OK || !manager) return true;
  manager->SetSystemProfileVersion(mg::WMT_VER_8_0);
  auto config = mg::QueryInterface<mg::IConfigAsfWriter>(Recorder().AsfWriter());
  if (!config) return true;
  std::string text, name;
  if (!LoadAsfProfile(*manager, *config, text, name)) return true;
  EditAsfProfile(*manager, *config, text, name);

  auto advanced = AsfWriterAdvancedOf(Recorder().AsfWriter());
  if (!advanced) return true;
  ApplyAsfInputSettings(*advanced);
  if (latched_.NetworkStreaming == ns_ASFStreamingToPublishingPoint)
    result = ConnectAsfPushSink(*advanced);
  else if (latched_.NetworkStreaming == ns_ASFDirectNetworkStreaming)
    result = OpenAsfNetworkSink(*advanced);
  return result;
}

}  // namespace capture
