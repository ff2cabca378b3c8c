// The files of a recording: the folder and name it is written under
// (chosen or numbered), the space left where it goes, the preallocated
// capture file, the switch to a new file while recording, the points that
// hold a recording until the application releases it, and the AVI
// multiplexer's options.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/forms/Forms.h"
#include "platform/mg/DriveKinds.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// The blocks of 1 MB a capture file of `sizeMB` is written with: one more
// than asked for, as the file always had.
int64_t PreallocatedBlocks(int32_t sizeMB) { return static_cast<int64_t>(sizeMB) + 1; }

void ProcessMessagesSafely() {
  if (forms::Application && !forms::Application->Terminated()) forms::Application->ProcessMessages();
}

}  // namespace

String DateTimeFileStamp(rtl::TDateTime When) { return rtl::FormatDateTime("yymmdd_hhnnss_zzz", When); }

String SequenceFileStamp(int32_t Number) {
  String stamp = std::to_string(Number);
  if (stamp.size() < 6) stamp.insert(0, 6 - stamp.size(), '0');
  return stamp;
}

bool IsAutoFileStamp(std::string_view Stamp) {
  auto digits = [Stamp](size_t From, size_t Count) {
    return From + Count <= Stamp.size() && std::all_of(Stamp.begin() + static_cast<std::ptrdiff_t>(From),
                                                       Stamp.begin() + static_cast<std::ptrdiff_t>(From + Count),
                                                       [](char C) { return C >= '0' && C <= '9'; });
  };
  auto number = [Stamp](size_t From, size_t Count) {
    int n = 0;
    for (size_t i = From; i < From + Count; ++i) n = n * 10 + (Stamp[i] - '0');
    return n;
  };
  if (Stamp.size() == 17 && digits(0, 6) && Stamp[6] == '_' && digits(7, 6) && Stamp[13] == '_' && digits(14, 3)) {
    const int month = number(2, 2), day = number(4, 2), hour = number(7, 2), minute = number(9, 2),
              second = number(11, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
  }
  return Stamp.size() >= 6 && digits(0, Stamp.size()) && (Stamp.size() == 6 || Stamp[0] != '0') &&
         std::any_of(Stamp.begin(), Stamp.end(), [](char C) { return C != '0'; });
}

bool HasFreeSpace(const String& Path) {
  if (Path.empty()) return false;
  const int64_t free = rtl::DiskFree(Path);
  // Space that cannot be read does not stop a recording.
  if (free < 0) return true;
  return free >= kMinRecordingFreeBytes;
}

// 1 remote, 2 CD-ROM, 0 anything else.
int32_t DriveKind(const String& Path) {
  switch (mg::DriveKindFor(Path.empty() ? String(".") : Path)) {
    case rtl::TDriveKind::Remote: return 1;
    case rtl::TDriveKind::CDRom: return 2;
    default: return 0;
  }
}

String TVcRecorder::StorageFolder() {
  String folder = e_.Settings().StoragePath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (storageFolderChanged_) {
    storageFolderChanged_ = false;
    if (!folder.empty()) ForceFolders(folder);
    if (TSyncManager* manager = SyncManager()) {
      // Registers the folder's keys and reads the numbers its files took.
      int32_t index = -1;
      const int32_t next =
          manager->NextSequenceNumber(folder, e_.Settings().AutoFilePrefix, RecordingExtension(), index);
      if (index >= 0) manager->SetSequenceCount(index, next - 1);
    }
  }
  return folder;
}

String TVcRecorder::RecordingExtension() const {
  if (!e_.Settings().CaptureFileExt.empty() && e_.Settings().CaptureFileExt != "Default")
    return e_.Settings().CaptureFileExt;
  return e_.Settings().RecordingMethod == rm_ASF ? "asf" : "avi";
}

void TVcRecorder::MakeAutoFileName(int32_t Kind, const String& Extension, String& Path, int32_t& KeyIndex) {
  Path.clear();
  KeyIndex = -1;
  TSyncManager* manager = SyncManager();
  if (!manager) return;
  const String ext = Kind == 0 ? String("bmp") : Kind == 1 ? String("jpg") : Extension;
  const String folder = StorageFolder();
  const String stamp =
      e_.Settings().AutoFileName == fn_DateTime
          ? DateTimeFileStamp(rtl::Now())
          : SequenceFileStamp(manager->NextSequenceNumber(folder, e_.Settings().AutoFilePrefix, ext, KeyIndex));
  Path = folder + e_.Settings().AutoFilePrefix + stamp + "." + ext;
}

bool TVcRecorder::PrepareRecordingFile(String& OutPath) {
  TSyncManager* manager = SyncManager();
  if (!manager) return false;
  bool prealloc = e_.Latched().PreallocCapFileEnabled;
  if (prealloc) {
    if (e_.Settings().RecordingMethod != rm_AVI || e_.Builder().UsesMPEGSource()) {
      e_.ReportIf(true, SEV_WARNING, "the preallocated recording file is not compatible with ASF or MPEG2 recording",
                  i_preallocated_file_not_suitable);
      prealloc = false;
      e_.DisablePreallocatedFile();
    } else {
      // The capture file's own drive; before the first recording the
      // current folder's.
      const int32_t kind = DriveKind(e_.Settings().Sel.CaptureFilePath);
      if (e_.UsesCaptureDevice() && kind == 1)
        e_.ReportIf(true, SEV_WARNING,
                    "PreallocCapFile= " + e_.Settings().Sel.CaptureFilePath +
                        "\r\nNetwork drives or slow drives may produce high rate of dropped frames",
                    w_storage_path_on_network);
      else if (kind == 2)
        e_.ReportIf(true, SEV_ERROR,
                    "PreallocCapFile= " + e_.Settings().Sel.CaptureFilePath +
                        "\r\npreallocated recording file set on read-only drive",
                    e_storage_path_read_only);
    }
  }
  e_.Settings().Sel.FinalRecordingPath.clear();
  e_.Settings().Sel.CaptureFilePath.clear();
  // The recording's own name comes first: a capture file of its own is
  // named after it, so two recordings never write into one file (the next
  // one would destroy a capture still waiting for its re-encoding) and it
  // is never a hidden file named by the component alone.
  String named;
  int32_t keyIndex = -1;
  if (!e_.Settings().RecordingFileName.empty() && e_.Settings().RecordingFileName != "RENEW")
    named = e_.Settings().RecordingFileName;
  else
    MakeAutoFileName(2, RecordingExtension(), named, keyIndex);
  if ((prealloc && e_.Latched().RecordingMethod == rm_AVI) ||
      e_.Latched().CompressionMode == cm_CompressAfterRecording) {
    e_.Settings().Sel.CaptureFilePath =
        e_.Settings().PreallocCapFileName.empty() ? CaptureFileNameFor(named) : e_.Settings().PreallocCapFileName;
    if (!e_.Latched().PreallocCapFileCopiedAfterRecording)
      e_.Settings().Sel.FinalRecordingPath = e_.Settings().Sel.CaptureFilePath;
  }
  if (e_.Settings().Sel.FinalRecordingPath.empty()) e_.Settings().Sel.FinalRecordingPath = named;
  if (e_.Settings().Sel.CaptureFilePath.empty())
    e_.Settings().Sel.CaptureFilePath = e_.Settings().Sel.FinalRecordingPath;
  e_.Settings().Sel.SequenceKeyIndex = keyIndex;
  sequenceNumber_ = keyIndex >= 0 ? manager->GetSequenceCount(keyIndex) : -1;
  if (!HasFreeSpace(e_.Settings().Sel.FinalRecordingPath)) {
    e_.PostEvent(qe_DiskFull);
    e_.ReportIf(true, SEV_ERROR, "disk full!", e_disk_full);
    return false;
  }
  const int32_t kind = DriveKind(e_.Settings().Sel.FinalRecordingPath);
  if (e_.UsesCaptureDevice() && kind == 1)
    e_.ReportIf(
        true, SEV_WARNING,
        "StoragePath= " + StorageFolder() + "\r\nNetwork drives or slow drives may produce high rate of dropped frames",
        w_storage_path_on_network);
  else if (kind == 2)
    e_.ReportIf(true, SEV_ERROR, "StoragePath= " + StorageFolder() + "\r\nstorage set on read-only drive",
                e_storage_path_read_only);
  if (e_.Latched().CompressionMode == cm_CompressAfterRecording) compressAfterRecordingPending_ = true;
  if ((compressAfterRecordingPending_ || prealloc) && !PreallocateCaptureFile(e_.Settings().Sel.CaptureFilePath))
    return false;
  OutPath = e_.Settings().Sel.CaptureFilePath;
  e_.SetRecordingFile(e_.Settings().Sel.FinalRecordingPath);
  return true;
}

String TVcRecorder::CaptureFileNameFor(const String& RecordingPath) {
  const String rec = rtl::ChangeFileExt(RecordingPath, ".rec");
  // A recording the user named "*.rec" keeps that name for itself.
  return rtl::SameText(rec, RecordingPath) ? RecordingPath + ".rec" : rec;
}

bool TVcRecorder::PreallocateCaptureFile(const String& Path) {
  // Without a path, the capture file of the recording being prepared.
  const String file = Path.empty() ? e_.Settings().Sel.CaptureFilePath : Path;
  const int32_t n = e_.Settings().PreallocCapFileSizeInMB;
  const int64_t size = rtl::FileSize(file);
  bool ok = false;
  String failure;
  if (size >= 0 && size / 1048576 >= n) {
    e_.ReportIf(true, SEV_INFO, "prealloc. cap. file \"" + file + "\" large enough",
                i_preallocated_file_size_large_enough);
    ok = true;
  } else {
    e_.ReportIf(true, SEV_INFO, "resizing prealloc. cap. file \"" + file + "\"...", i_preallocated_file_size_changed);
    std::remove(file.c_str());
    // Made new: a link or a pipe put under the name since it was removed
    // fails the making instead of taking the blocks.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) failure = rtl::SysErrorMessage(errno);
    if (!f && fd >= 0) ::close(fd);
    if (f) {
      const std::vector<char> block(1048576, 0);
      int32_t lastPercent = -1;
      TProgressInfo progress;
      ok = true;
      for (int64_t k = 1; k <= PreallocatedBlocks(n); ++k) {
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
          failure = rtl::SysErrorMessage(errno);
          ok = false;
          break;
        }
        if (e_.CanRaiseEvent(e_.Owner()->OnCreatePreallocFileProgress)) {
          const int32_t percent = std::min<int32_t>(100, static_cast<int32_t>(std::nearbyint(k * 100.0 / n)));
          if (percent != lastPercent) {
            lastPercent = percent;
            progress = TProgressInfo{};
            progress.Percent = percent;
            progress.Position = k;
            progress.Duration = n;
            e_.Owner()->OnCreatePreallocFileProgress(e_.Owner(), progress);
          }
        }
        ProcessMessagesSafely();
      }
      if (ok && lastPercent >= 0 && lastPercent < 100 && e_.CanRaiseEvent(e_.Owner()->OnCreatePreallocFileProgress)) {
        progress.Percent = 100;
        progress.Position = progress.Duration;
        e_.Owner()->OnCreatePreallocFileProgress(e_.Owner(), progress);
      }
      if (std::fclose(f) != 0 && ok) {
        failure = rtl::SysErrorMessage(errno);
        ok = false;
      }
      // What was written of it holds no recording and, on a full drive,
      // the very space the user needs back; no recording will use it.
      if (!ok) std::remove(file.c_str());
    }
  }
  preallocResult_ = ok;
  e_.SetPreallocFile(file, ok);
  e_.PostEvent(qe_CreatePreallocFileCompleted);
  if (!ok)
    e_.ReportIf(true, SEV_ERROR,
                "failed to create preallocated file \"" + file + "\"" + (failure.empty() ? String() : ": " + failure),
                e_failed_to_allocate_recording_file);
  return ok;
}

int64_t TVcRecorder::CaptureFileReserveMB() const {
  // As the recording's file is prepared: AVI only, and not from an MPEG
  // source.
  const bool afterRecording =
      e_.Settings().CompressionMode == cm_CompressAfterRecording && e_.Settings().RecordingMethod == rm_AVI;
  const bool prealloc =
      e_.Settings().PreallocCapFileEnabled && e_.Settings().RecordingMethod == rm_AVI && !e_.Builder().UsesMPEGSource();
  if (!afterRecording && !prealloc) return 0;
  const int32_t n = e_.Settings().PreallocCapFileSizeInMB;
  // A named capture file is used as it is when large enough, else written
  // anew in its place; a recording's own is new each time.
  const int64_t existing =
      e_.Settings().PreallocCapFileName.empty() ? -1 : rtl::FileSize(e_.Settings().PreallocCapFileName);
  if (existing >= 0 && existing / 1048576 >= n) return 0;
  return std::max<int64_t>(0, PreallocatedBlocks(n) - std::max<int64_t>(0, existing) / 1048576);
}

bool TVcRecorder::StartNewRecordingFile() {
  InsertControlTee("VIDC", e_.Builder().VideoStreamControlPin());
  const bool aviSink = e_.Latched().RecordingMethod == rm_AVI && fileSink_;
  const bool asfSink = e_.Latched().RecordingMethod == rm_ASF && asfFileSink_;
  if (e_.State() != es_Recording || !(aviSink || asfSink)) return false;
  if (e_.Latched().PreallocCapFileEnabled) {
    e_.ReportIf(true, SEV_ERROR, "creating a new AVI file during recording not allowed when using a preallocated file",
                e_failed_to_create_file);
    return false;
  }
  if (e_.Latched().CompressionMode == cm_CompressAfterRecording) {
    e_.ReportIf(true, SEV_ERROR, "creating a new AVI file during Recording not allowed when reencoding after recording",
                e_failed_to_create_file);
    return false;
  }
  const int32_t graphState = e_.GraphState();
  // Stopping finishes the old file: its index is written before it is
  // announced.
  e_.SetGraphState(gs_Stopped, "ncfdac");
  e_.SetRecordingStarted(true);
  e_.SetRecordingSuccess(true);
  // The old file is announced under its own name, fixed now: the event is
  // raised after the new name has replaced it.
  const String oldFile = e_.Settings().Sel.FinalRecordingPath;
  e_.PostRecordingEvent(qe_RecordingCompleted, oldFile);
  const int32_t oldKey = e_.Settings().Sel.SequenceKeyIndex;
  const int32_t oldNumber = sequenceNumber_;
  String output;
  if (!PrepareRecordingFile(output)) {
    // No new file: the old one stays complete and nothing overwrites it.
    e_.Settings().Sel.FinalRecordingPath = e_.Settings().Sel.CaptureFilePath = oldFile;
    e_.Settings().Sel.SequenceKeyIndex = oldKey;
    sequenceNumber_ = oldNumber;
    e_.SetRecordingFile(oldFile);
    e_.ReportIf(true, SEV_ERROR, "failed to create a new recording file", e_failed_to_create_file);
    EndStoppedRecording();
    return false;
  }
  outputPath_ = output;
  mg::IFileSinkFilter* sink = aviSink ? fileSink_.get() : asfFileSink_.get();
  if (!e_.Report(sink->SetFileName(outputPath_, nullptr), SEV_ERROR, "set outputfilename (mux/sink",
                 e_set_output_file_name)) {
    EndStoppedRecording();
    return false;
  }
  e_.ResetPeriodicCounters();
  // The new file's frames count from 1 and its times from 0; the graph is
  // stopped, so no frame callback is using the records.
  e_.ResetFrameTimeBase();
  e_.Grabbing().ForgetPausedTime();
  if (graphState == gs_Running)
    e_.SetGraphState(gs_Running, "ncfdac2");
  else if (graphState == gs_Paused)
    e_.SetGraphState(gs_Paused, "ncfdac2");
  e_.PostRecordingEvent(qe_RecordingStarted, e_.Settings().Sel.FinalRecordingPath);
  return true;
}

// The graph was stopped for the switch, so the activity is no longer
// marked running; it still has to end with its teardown and its events.
void TVcRecorder::EndStoppedRecording() {
  e_.MarkGraphActive();
  e_.EndGraphActivity();
}

bool TVcRecorder::InsertControlTee(const String& FilterName, std::shared_ptr<mg::Pin>& ControlPin) {
  if (!e_.Graph().FilterGraph) return true;
  std::shared_ptr<mg::BaseFilter> filter;
  if (e_.Graph().FilterGraph->FindFilterByName(FilterName, &filter) < 0 || !filter) return true;
  std::shared_ptr<mg::Pin> input;
  for (const auto& p : filter->Pins())
    if (p->Direction() == mg::PINDIR_INPUT && p->IsConnected()) {
      input = p;
      break;
    }
  if (!input) return false;
  std::shared_ptr<mg::Pin> upstream = input->ConnectedTo();
  if (!upstream || e_.Graph().FilterGraph->Disconnect(upstream) < 0 || e_.Graph().FilterGraph->Disconnect(input) < 0)
    return false;
  std::shared_ptr<mg::Pin> preview, capture;
  if (!e_.Builder().InsertFilter2(mg::CLSID_SmartTee, UniqueFilterName("Smart Tee"), preview, capture, upstream))
    return false;
  if (!e_.Builder().ConnectPins(capture, input)) return false;
  ControlPin = capture;
  return true;
}

void TVcRecorder::PlaceHoldPoints() {
  InsertControlTee("VIDC", e_.Builder().VideoStreamControlPin());
  const std::shared_ptr<mg::BaseFilter> mux = e_.Latched().RecordingMethod == rm_ASF   ? asfWriter_
                                              : e_.Latched().RecordingMethod == rm_AVI ? aviMux_
                                                                                       : nullptr;
  if (!mux) return;
  InsertControlTee("AUDC", e_.Builder().AudioStreamControlPin());
  auto inputOf = [&](const mg::GUID& major) {
    std::shared_ptr<mg::Pin> pin;
    for (const auto& p : mux->Pins())
      if (p->Direction() == mg::PINDIR_INPUT && p->IsConnected() && mg::PinHasMajorType(*p, major)) pin = p;
    return pin;
  };
  if (!e_.Builder().VideoStreamControlPin()) e_.Builder().VideoStreamControlPin() = inputOf(mg::MEDIATYPE_Video);
  if (!e_.Builder().VideoStreamControlPin()) e_.Builder().VideoStreamControlPin() = inputOf(mg::MEDIATYPE_Interleaved);
  if (!e_.Builder().AudioStreamControlPin()) e_.Builder().AudioStreamControlPin() = inputOf(mg::MEDIATYPE_Audio);
}

bool TVcRecorder::SwitchStream(const std::shared_ptr<mg::Pin>& Pin, const String& Name, bool Start) {
  if (!Pin) return true;
  auto control = mg::QueryInterface<mg::IAMStreamControl>(Pin);
  if (!control) {
    e_.ReportIf(true, SEV_ERROR, "no stream control on " + Name + " pin", e_no_stream_control);
    return true;
  }
  const mg::REFERENCE_TIME never = mg::MAX_TIME;
  if (Start) {
    control->StopAt(&never, 1, 0);
    control->StartAt(nullptr, 0);
  } else {
    control->StartAt(&never, 0);
    control->StopAt(nullptr, 0, 0);
  }
  return true;
}

void TVcRecorder::ConfigureAviMux(bool CapturesAudio) {
  if (!aviMux_) return;
  if (auto config = mg::QueryInterface<mg::IConfigAviMux>(aviMux_)) {
    e_.Report(config->SetOutputCompatibilityIndex(e_.Settings().AVIFormatOpenDML ? 0 : 1), SEV_ERROR,
              "set output Compatibility Index", e_set_output_compatibility_index);
    if (CapturesAudio) {
      const mg::LONG master = aviMasterStreamKind_ == 1 ? 1 : aviMasterStreamKind_ == 2 ? -1 : 0;
      e_.Report(config->SetMasterStream(master), SEV_ERROR, "set master stream", e_set_master_stream);
    }
  } else {
    e_.ReportIf(true, SEV_TRACE_ONLY, "query config avi F_AVIFileMux", e_query_config_avi_mux);
  }
  if (e_.Latched().AudioRecording && e_.Latched().RecordingMethod == rm_AVI) {
    auto interleaving = mg::QueryInterface<mg::IConfigInterleaving>(aviMux_);
    const mg::HRESULT hr = interleaving ? interleaving->put_Mode(mg::INTERLEAVE_NONE) : mg::E_NOINTERFACE;
    e_.Report(hr, SEV_ERROR, "set interleaving mode", e_set_interleaving_mode);
  }
}

mg::HRESULT TVcRecorder::CreateWriter(const mg::GUID& Subtype, const String& File) {
  if (Subtype == mg::MEDIASUBTYPE_Asf)
    return e_.Graph().CaptureGraphBuilder->SetOutputFileName(&mg::MEDIASUBTYPE_Asf, File, &asfWriter_, &asfFileSink_);
  return e_.Graph().CaptureGraphBuilder->SetOutputFileName(&Subtype, File, &aviMux_, &fileSink_);
}

bool TVcRecorder::BindVideoCompressor(TDevices* List, int32_t& Index) {
  return e_.BindListEntry(e_.Graph().FilterGraph2, List, true, videoCompressorFilter_, "VIDC", Index);
}

bool TVcRecorder::BindAudioCompressor(TDevices* List, int32_t& Index) {
  return e_.BindListEntry(e_.Graph().FilterGraph2, List, true, audioCompressorFilter_, "AUDC", Index);
}

}  // namespace capture
