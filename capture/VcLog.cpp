/*
 * Builds an RTF trace in memory and writes the whole of it to disk after each entry, and turns the
 * capture engine's result codes into trace entries, error counts and log events. Entries pass
 * through TraceLine, which does nothing while the trace is off and otherwise creates the shared
 * document on first use. The document's own lock then covers both the append and the save.
 */
#include "capture/VcLog.h"

#include <atomic>
#include <mutex>

#include "capture/VcEngine.h"
#include "capture/VidCap.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"

namespace capture {

namespace {

std::atomic<bool> traceOn{false};
std::unique_ptr<TLog> traceLog;
// Guards the creation of the document, so that two first lines from two
// threads cannot make two documents.
std::mutex creationMutex;

// The empty first entry of the colour table is colour 0, the default, so the CF_ constants depend
// on this order: CF_RED is \cf4, the fourth colour listed. The group opened here stays open in
// memory.
const char* const kHeader[] = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1036{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}",
    "{\\colortbl ;\\red128\\green128\\blue128;\\red0\\green0\\blue255;\\red0\\green128\\blue0;\\red255\\green0"
    "\\blue0;\\red128\\green0\\blue128;\\red255\\green255\\blue0;}",
    "\\viewkind4\\uc1\\pard\\b\\f0\\fs20",
};

const String kOpening = String("BEGIN TVidCap v") + kVidCapVersion + " process log";
const String kClosing = String("END TVidCap v") + kVidCapVersion + " process log";

// The caller must hold log.Lock. SaveTrace takes it again on the same thread, so the lock has to
// be re-entrant.
void AppendLocked(TLog& log, const String& Separator, const String& Colour, String Text) {
  const uint32_t previous = log.LastTick;
  const uint32_t now = rtl::GetTickCount();
  log.LastTick = now;
  // A LastTick of 0 means no earlier entry, so no elapsed time is shown. Ticks 1000 then 2500 give
  // the prefix "1.500 "; the unsigned subtraction stays right when the counter wraps.
  if (previous != 0) Text = rtl::FormatFloat("0.000", (now - previous) / 1000.0) + " " + Text;
  rtl::TStringList& lines = log.Lines();
  if (!Separator.empty()) {
    const String rule = String(CF_YELLOW) + String(70, Separator[0]) + "\\par";
    lines.Add("\\par");
    lines.Add(rule);
    lines.Add(Colour + Text + "\\par");
    lines.Add(rule);
    lines.Add("\\par");
  } else {
    lines.Add(Colour + Text + "\\par");
  }
  SaveTrace();
}

// The document, made with its header and opening block when missing.
TLog& Document() {
  std::lock_guard<std::mutex> guard(creationMutex);
  if (!traceLog) {
    traceLog = std::make_unique<TLog>();
    for (const char* line : kHeader) traceLog->Lines().Add(line);
    std::lock_guard<rtl::TCriticalSection> lock(traceLog->Lock);
    AppendLocked(*traceLog, "=", CF_DEFAULT, kOpening);
  }
  return *traceLog;
}

}  // namespace

TLog::TLog() = default;

bool TraceOn() { return traceOn.load(); }
void SetTraceOn() { traceOn.store(true); }
TLog* TraceLog() { return traceLog.get(); }

void TraceLine(const String& Separator, const String& Colour, const String& Text) {
  if (!TraceOn()) return;
  TLog& log = Document();
  std::lock_guard<rtl::TCriticalSection> lock(log.Lock);
  AppendLocked(log, Separator, Colour, Text);
}

bool TraceYesNo(bool Flag, const String& Colour, const String& Text) {
  TraceLine(Colour, Text + (Flag ? ": YES" : ": no"));
  return Flag;
}

bool SaveTrace() {
  TLog* log = traceLog.get();
  if (!log) return false;
  std::lock_guard<rtl::TCriticalSection> lock(log->Lock);
  rtl::TStringList& lines = log->Lines();
  // The brace is there only for the save; left in, later entries would land after the end of the
  // RTF group.
  lines.Add("}");
  bool ok = true;
  try {
    lines.SaveToFile(kTraceFileName);
  } catch (...) {
    ok = false;
  }
  lines.Delete(lines.Count() - 1);
  return ok;
}

void TraceClosingBlock() { TraceLine("=", CF_DEFAULT, kClosing); }

void FreeTraceLog() {
  std::lock_guard<std::mutex> guard(creationMutex);
  traceLog.reset();
}

void ResetTraceForTests() {
  FreeTraceLog();
  traceOn.store(false);
}

// Answers whether Hr is a success code, but false without an owner or before initialization,
// whatever Hr is.
bool TVcEngine::Report(mg::HRESULT Hr, int32_t Severity, const String& Msg, TLogType LogType) {
  if (!owner_ || !initialized_) return false;
  const bool success = Hr >= 0;
  String severityText;
  if (!success) severityText = Severity == SEV_INFO ? "INFO" : Severity == SEV_WARNING ? "WARNING" : "ERROR";
  if (TraceOn()) {
    const char* colour = success || Severity == SEV_INFO ? CF_DEFAULT : CF_RED;
    TraceLine(colour, rtl::IntToStr(static_cast<int32_t>(LogType)) + " " + severityText + ": " + Msg);
  }
  if (!success && Severity == SEV_ERROR) ++errorReports_;
  if (!success && Severity >= SEV_INFO && Severity <= SEV_ERROR && CanRaiseEvent(owner_->OnLog)) {
    owner_->OnLog(owner_, LogType, severityText, Msg);
  }
  return success;
}

void TVcEngine::NoteBuildFailure(const String& Cause) {
  TraceLine(CF_RED, "ERROR: " + Cause);
  // The first cause is kept; later ones are only traced.
  if (buildFailure_.empty()) buildFailure_ = Cause;
}

String TVcEngine::RecordingWriterName() const {
  return latched_.RecordingMethod == rm_AVI ? "the AVI writer" : "the ASF writer";
}

bool TVcEngine::ReportIf(bool Failed, int32_t Severity, const String& Msg, TLogType LogType) {
  return !Report(Failed ? mg::E_FAIL : mg::S_OK, Severity, Msg, LogType);
}

}  // namespace capture
