#pragma once
// The recording part of an engine: the storage folder and the names of
// the recordings (chosen, dated or numbered), the output file a graph's
// writer gets with its capture file and preallocation, the switch to a new
// file, the hold points and stream control of a held recording, and the
// AVI multiplexer's settings. The writers are filters of the engine's
// graph that this part holds for the graph's life, with the file a
// recording goes to and what the build decided about it.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/mg/Graph.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Types.h"

namespace capture {

using rtl::String;
class TVcEngine;
class TDevices;

// The stamp after the prefix of a name the component makes for a recording
// or a picture: the date and time "yymmdd_hhnnss_zzz", or a sequence number
// written with six digits at least (zeros before a shorter one).
String DateTimeFileStamp(rtl::TDateTime When);
String SequenceFileStamp(int32_t Number);
// Whether Stamp is one of those and nothing else: a date and time a clock
// can show, or a sequence number above 0 with no zero before it but to
// fill six digits. What the program finds named so in its folders after a
// crash is taken for its own.
bool IsAutoFileStamp(std::string_view Stamp);

class TVcRecorder {
public:
  explicit TVcRecorder(TVcEngine& Engine) : e_(Engine) {}
  TVcRecorder(const TVcRecorder&) = delete;
  TVcRecorder& operator=(const TVcRecorder&) = delete;

  String StorageFolder();
  String RecordingExtension() const;
  void MakeAutoFileName(int32_t Kind, const String& Extension, String& Path, int32_t& KeyIndex);
  bool PrepareRecordingFile(String& OutPath);
  // The capture file that goes with a recording's final file: its name with
  // ".rec" in place of its extension.
  static String CaptureFileNameFor(const String& RecordingPath);
  bool PreallocateCaptureFile(const String& Path);
  // What the next recording's capture file takes of the disk before its
  // first frame, in MB (1048576 bytes): 0 when none is set aside.
  int64_t CaptureFileReserveMB() const;
  // False when the renewal was refused or the new file could not be made.
  bool StartNewRecordingFile();
  void EndStoppedRecording();
  bool InsertControlTee(const String& FilterName, std::shared_ptr<mg::Pin>& ControlPin);
  void PlaceHoldPoints();
  bool SwitchStream(const std::shared_ptr<mg::Pin>& Pin, const String& Name, bool Start);
  void ConfigureAviMux(bool CapturesAudio);

  // The file the graph's writer gets; set by PrepareOutputFile.
  const String& OutputFile() const { return outputPath_; }
  void SetOutputFile(const String& Path) { outputPath_ = Path; }
  bool PrepareOutputFile() { return PrepareRecordingFile(outputPath_); }
  // The storage path changed: the next name looks at its folder afresh.
  void StorageFolderMayHaveChanged() { storageFolderChanged_ = true; }
  // The recording being built is compressed after it ends.
  bool CompressAfterRecording() const { return compressAfterRecordingPending_; }
  void SetCompressAfterRecording(bool Value) { compressAfterRecordingPending_ = Value; }
  // 1 audio reached the AVI mux, 2 none did or native DV (1 after teardown).
  int32_t MasterStreamKind() const { return aviMasterStreamKind_; }
  void SetMasterStreamKind(int32_t Kind) { aviMasterStreamKind_ = Kind; }
  // The writers of a recording: the AVI multiplexer with the file writer's
  // sink, or the ASF writer with its own; the compressors before them; the
  // ASF writer's network sink while it streams. Null while the graph has
  // none.
  const std::shared_ptr<mg::BaseFilter>& AviMux() const { return aviMux_; }
  const std::shared_ptr<mg::IFileSinkFilter>& FileSink() const { return fileSink_; }
  const std::shared_ptr<mg::BaseFilter>& AsfWriter() const { return asfWriter_; }
  const std::shared_ptr<mg::IFileSinkFilter>& AsfFileSink() const { return asfFileSink_; }
  const std::shared_ptr<mg::BaseFilter>& VideoCompressorFilter() const { return videoCompressorFilter_; }
  const std::shared_ptr<mg::BaseFilter>& AudioCompressorFilter() const { return audioCompressorFilter_; }
  const std::shared_ptr<mg::Object>& AsfNetworkSink() const { return asfNetworkSink_; }
  // The writer of the subtype (ASF or AVI) with its sink, writing to File,
  // added to the graph by its capture graph builder.
  mg::HRESULT CreateWriter(const mg::GUID& Subtype, const String& File);
  // The compressor at Index of List, bound and added to the graph.
  bool BindVideoCompressor(TDevices* List, int32_t& Index);
  bool BindAudioCompressor(TDevices* List, int32_t& Index);
  void SetAsfNetworkSink(std::shared_ptr<mg::Object> Sink) { asfNetworkSink_ = std::move(Sink); }
  // The teardown lets the writers and then the compressors go.
  void ReleaseWriters() {
    aviMux_.reset();
    fileSink_.reset();
    asfWriter_.reset();
    asfFileSink_.reset();
  }
  void ReleaseCompressors() {
    videoCompressorFilter_.reset();
    audioCompressorFilter_.reset();
  }
  // The sequence number the recording's name took, -1 when it took none;
  // the teardown gives back one a recording never used.
  int32_t SequenceNumber() const { return sequenceNumber_; }
  void ForgetSequenceNumber() { sequenceNumber_ = -1; }
  // A recording that took Number, for a test of what the teardown does
  // with it without naming a file first.
  void StageSequenceNumberForTest(int32_t Number) { sequenceNumber_ = Number; }

private:
  TVcEngine& e_;
  String outputPath_;
  bool storageFolderChanged_ = true;
  bool compressAfterRecordingPending_ = false;
  bool preallocResult_ = false;
  int32_t aviMasterStreamKind_ = 1;
  int32_t sequenceNumber_ = -1;
  std::shared_ptr<mg::BaseFilter> aviMux_;
  std::shared_ptr<mg::IFileSinkFilter> fileSink_;
  std::shared_ptr<mg::BaseFilter> asfWriter_;
  std::shared_ptr<mg::IFileSinkFilter> asfFileSink_;
  std::shared_ptr<mg::BaseFilter> videoCompressorFilter_;
  std::shared_ptr<mg::BaseFilter> audioCompressorFilter_;
  std::shared_ptr<mg::Object> asfNetworkSink_;
};

}  // namespace capture
