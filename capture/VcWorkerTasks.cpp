// The engine's side of the notification worker: the task queue and the
// task table, the event queue and its dispatcher, the worker's cycle and
// the notification settings.
#include <algorithm>

#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VcWorker.h"
#include "capture/VidCap.h"

namespace capture {

// ---------------------------------------------------------------------------
// The worker's cycle

void TTaskThread::Cycle(TVcEngine* e, bool EventFirst) {
  if (EventFirst) {
    if (e->QueuedEventCount() > 0) e->RaiseNextEvent();
    if (e->QueuedTaskCount() > 0) e->RunNextTask();
  } else {
    if (e->QueuedTaskCount() > 0) e->RunNextTask();
    if (e->QueuedEventCount() > 0) e->RaiseNextEvent();
  }
  if (e->ClaimSyncStart()) e->ActivateGraph();
  if (e->GraphActive()) {
    e->PeriodicWork();
    if (e->HasDVTransport()) e->PollDVTransport();
  }
}

void TTaskThread::SafeCycle(TVcEngine* e, bool EventFirst) {
  // An exception from a handler must neither end the worker thread for good
  // nor leave the cycle lock or InTimer set, which would silence the worker
  // as surely. On the GUI thread it goes where the application's
  // exceptions go; on the worker thread it can only be traced.
  try {
    Cycle(e, EventFirst);
  } catch (...) {
    if (EventFirst && forms::Application) {
      forms::Application->HandleException(Owner);
    } else {
      try {
        throw;
      } catch (const std::exception& x) {
        TraceLine(CF_RED, String("worker: ") + x.what());
      } catch (...) {
        TraceLine(CF_RED, "worker: unknown exception");
      }
    }
  }
}

void TTaskThread::Execute() {
  while (PausePoint()) {
    if (BeginThreadCycle()) {
      TVcEngine* e = Owner->Engine();
      if (!e || e->Destroying())
        Terminate();
      else
        SafeCycle(e, /*EventFirst=*/false);
      EndCycle();
    }
    SleepPeriod();
  }
}

void TTaskThread::TimerTick(forms::TObject*) {
  if (InTimer()) return;
  SetInTimer(true);
  TVcEngine* e = Owner->Engine();
  if (!e || e->Destroying()) {
    if (Timer()) Timer()->SetEnabled(false);
  } else if (e->AwaitingServer()) {
    // A build on this thread that waits for a server serves the timer
    // meanwhile; the cycle lock it holds would let this cycle into its
    // half-made graph, so the tick is skipped.
  } else if (TryBeginTimerCycle()) {
    SafeCycle(e, /*EventFirst=*/true);
    EndCycle();
  }
  SetInTimer(false);
}

// ---------------------------------------------------------------------------
// Worker lifetime and settings

void TVcEngine::StartWorker() {
  notificationPeriod_ = EffectiveNotificationPeriod(NotificationSleepTime);
  worker_ = std::make_unique<TTaskThread>("task", NotificationMethod, owner_, notificationPeriod_);
  worker_->SetPriority(NotificationPriority);
  worker_->Start();
}

void TVcEngine::EndWorker() {
  // The scan's step thread ends first: its steps run in the worker's
  // cycle lock. Then the worker; only then the queues are emptied, without
  // running what they hold.
  Tuner().EndStepThread();
  worker_.reset();
  DropQueuedTasks();
  DropQueuedEvents();
}

void TVcEngine::SetNotificationMethod(TNotificationMethod Value) {
  NotificationMethod = Value;
  if (!DesignTime() && worker_) worker_->SetMode(Value);
}

void TVcEngine::SetNotificationPriority(rtl::TThreadPriority Value) {
  NotificationPriority = Value;
  if (!DesignTime() && worker_) worker_->SetPriority(Value);
}

void TVcEngine::SetNotificationSleepTime(int32_t Value) {
  if (!IsValidNotificationSleepTime(Value)) return;
  NotificationSleepTime = Value;
  notificationPeriod_ = EffectiveNotificationPeriod(Value);
  ApplyNotificationPeriod();
}

void TVcEngine::ApplyNotificationPeriod() {
  const TNotificationPeriod p = NotificationPeriodFor(state_, notificationPeriod_);
  if (worker_) worker_->SetPeriod(p.Period);
  Player().SetStepInterval(p.PlayerStepInterval);
}

void SetBusyCursor(TVcEngine* Engine, bool Busy) {
  const int count = StepBusyCursor(Busy, Engine->Settings().BusyCursor, Engine->Settings().NormalCursor);
  TraceLine(CF_DEFAULT, String(Busy ? "cursor + " : "cursor - ") + std::to_string(count));
  if (Busy)
    Engine->SetBusy(true);
  else if (count == 0)
    Engine->SetBusy(false);
}

// ---------------------------------------------------------------------------
// Tasks

void TVcEngine::PostTask(int32_t Code) {
  if (Code >= 5)
    RunTaskInCycle(Code);
  else if (Code >= 0)
    taskQueue_.Add(Code);
}

void TVcEngine::RunTaskInCycle(int32_t Code) {
  // These tasks build, run and tear down the graph that the worker's cycle
  // reads and changes (the periodic work, the queued tasks); in thread mode
  // that cycle runs on the worker thread, so the task waits for the
  // cycle's end and keeps the next one out until it is done.
  TTaskThread* worker = worker_.get();
  if (!worker) {
    RunTask(Code);
    return;
  }
  worker->EnterCycle();
  struct Leave {
    TTaskThread& w;
    ~Leave() { w.LeaveCycle(); }
  } leave{*worker};
  RunTask(Code);
}

bool TVcEngine::TaskQueued(int32_t Code) {
  taskQueue_.Lock();
  const auto& tasks = taskQueue_.Items();
  const bool queued = std::find(tasks.begin(), tasks.end(), Code) != tasks.end();
  taskQueue_.Unlock();
  return queued;
}

bool TVcEngine::RunNextTask() {
  if (taskBusy_) return false;
  taskBusy_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{taskBusy_};
  int32_t code = 0;
  const bool took = taskQueue_.TakeFirst(code);
  if (took) RunTask(code);
  return took;
}

void TVcEngine::RunTask(int32_t Code) {
  // Run from the messages a build serves while it waits for a server:
  // nothing may run into its half-made graph. A stop has given the wait
  // up already (StopAll), and the build clears what it made.
  if (awaitingServer_) return;
  if (Code >= 9 && owner_ && !owner_->Parent() && !owner_->ParentWindow()) {
    // Graph work needs a window handle: a control that has no parent gets
    // the device manager's hidden window.
    if (forms::TWinControl* hidden = DeviceManagerForm()) owner_->SetParent(hidden);
  }
  switch (Code) {
    case TASK_DEVICE_LOST:
      if (graphActive_) EndGraphActivity();
      previewPending_ = true;
      PostEvent(qe_DeviceLost);
      break;
    case TASK_START_CHANNEL_SCAN: Tuner().StartChannelScan(); break;
    case TASK_STEP_CHANNEL_SCAN: Tuner().StepChannelScan(); break;
    case TASK_END_ACTIVITY:
      if (graphActive_) EndGraphActivity();
      break;
    case TASK_START_PREVIEW:
      if (RestartGraph(es_Preview)) PostEvent(qe_PreviewStarted);
      break;
    case TASK_START_RECORDING: RestartGraph(es_Recording); break;
    case TASK_GRAPH_NOTIFICATIONS: HandleGraphNotifications(); break;
    case TASK_STOP_PLAYER:  // the clip player
      if (state_ == es_PlayerOpen) Player().PausePlayerStep(true);
      break;
    case TASK_SEEK_PLAYER:
      if (state_ == es_PlayerOpen) Player().SeekPlayerToFrame(Player().TrackBarPosition());
      break;
    case TASK_PLAYER_STEP:
      if (state_ == es_PlayerOpen && Player().SteppedPlayback()) Player().PlayerStep(true);
      break;
    case TASK_OPEN_PLAYER: Player().OpenPlayerTask(); break;
    default:  // 1, 2, 12 and above 13 are no tasks
      break;
  }
}

// ---------------------------------------------------------------------------
// Events

// Asked on the posting thread while the GUI thread may be setting the
// handler, so only the handler's assigned flag is read here; RaiseEvent
// tests the handler itself again before it calls it.
bool TVcEngine::EventHandlerAssigned(TVcQueuedEvent Event) const {
  const TVidCap* c = owner_;
  if (!c) return false;
  switch (Event) {
    case qe_RecordingStarted: return c->OnRecordingStarted.Assigned();
    case qe_PreviewStarted: return c->OnPreviewStarted.Assigned();
    case qe_DeviceLost: return c->OnDeviceLost.Assigned();
    case qe_PlayerOpened: return c->OnPlayerOpened.Assigned();
    case qe_CopyPreallocDataProgress: return c->OnCopyPreallocDataProgress.Assigned();
    case qe_ReencodingProgress: return c->OnReencodingProgress.Assigned();
    case qe_ReencodingStarted: return c->OnReencodingStarted.Assigned();
    case qe_Inactive: return c->OnInactive.Assigned();
    case qe_TVChannelSelected: return c->OnTVChannelSelected.Assigned();
    case qe_TVChannelScanStarted: return c->OnTVChannelScanStarted.Assigned();
    case qe_RecordingCompleted: return c->OnRecordingCompleted.Assigned();
    case qe_ReencodingCompleted: return c->OnReencodingCompleted.Assigned();
    case qe_CopyPreallocDataCompleted: return c->OnCopyPreallocDataCompleted.Assigned();
    case qe_VideoDeviceSelected: return c->OnVideoDeviceSelected.Assigned();
    case qe_AudioDeviceSelected: return c->OnAudioDeviceSelected.Assigned();
    case qe_CreatePreallocFileStarted: return c->OnCreatePreallocFileStarted.Assigned();
    case qe_CreatePreallocFileCompleted: return c->OnCreatePreallocFileCompleted.Assigned();
    case qe_DiskFull: return c->OnDiskFull.Assigned();
    case qe_CopyPreallocDataStarted: return c->OnCopyPreallocDataStarted.Assigned();
    case qe_NoVideoDevices: return c->OnNoVideoDevices.Assigned();
    case qe_DirectNetworkStreamingHostUrl: return c->OnDirectNetworkStreamingHostUrl.Assigned();
    case qe_Reinitializing: return c->OnReinitializing.Assigned();
  }
  return false;
}

void TVcEngine::PostEvent(TVcQueuedEvent Event) {
  if (!DeviceManagerExists()) return;  // lost, as before the first control
  const TVcEventRecord record{Event, EventHandlerAssigned(Event), this, false, String()};
  if (EventNotificationSynchrone)
    RaiseEvent(record);
  else
    eventQueue_.Add(record);
}

void TVcEngine::PostRecordingEvent(TVcQueuedEvent Event, const String& FileName) {
  if (!DeviceManagerExists()) return;
  TVcEventRecord record{Event, EventHandlerAssigned(Event), this, false, String()};
  record.HasFileName = true;
  record.FileName = FileName;
  if (EventNotificationSynchrone)
    RaiseEvent(record);
  else
    eventQueue_.Add(record);
}

bool TVcEngine::RaiseNextEvent() {
  TVcEventRecord record;
  if (!eventQueue_.TakeFirst(record)) return false;
  RaiseEvent(record);
  return true;
}

void TVcEngine::RaiseEvent(const TVcEventRecord& Record) {
  TVidCap* c = owner_;
  if (!Record.HandlerAssigned || !c) return;
  // The full guard also wants the control's window; the device events and
  // the device-lost event only a handler and an engine that lives on.
  auto full = [&](const auto& h) { return CanRaiseEvent(h); };
  auto light = [&](const auto& h) { return CanRaiseEventLight(h); };
  switch (Record.Event) {
    case qe_RecordingStarted:
      if (full(c->OnRecordingStarted))
        c->OnRecordingStarted(c, Record.HasFileName ? Record.FileName : eventData_.CurrentRecordingFile);
      break;
    case qe_PreviewStarted:
      if (full(c->OnPreviewStarted)) c->OnPreviewStarted(c);
      break;
    case qe_DeviceLost:
      if (light(c->OnDeviceLost)) c->OnDeviceLost(c);
      break;
    case qe_PlayerOpened:
      if (full(c->OnPlayerOpened)) c->OnPlayerOpened(c);
      break;
    case qe_CopyPreallocDataProgress:
      if (full(c->OnCopyPreallocDataProgress)) c->OnCopyPreallocDataProgress(c, eventData_.ProgressInfo);
      break;
    case qe_ReencodingProgress:
      if (full(c->OnReencodingProgress)) c->OnReencodingProgress(c, eventData_.ProgressInfo);
      break;
    case qe_ReencodingStarted:
      if (full(c->OnReencodingStarted)) c->OnReencodingStarted(c, eventData_.CopySourceFile, eventData_.CopyDestFile);
      break;
    case qe_Inactive:
      if (full(c->OnInactive)) c->OnInactive(c);
      break;
    case qe_TVChannelSelected:
      if (full(c->OnTVChannelSelected)) c->OnTVChannelSelected(c, Tuner().ChannelInfo());
      break;
    case qe_TVChannelScanStarted:
      if (full(c->OnTVChannelScanStarted))
        c->OnTVChannelScanStarted(c, Tuner().ScanMinChannel(), Tuner().ScanMaxChannel());
      break;
    case qe_RecordingCompleted:
      if (full(c->OnRecordingCompleted))
        c->OnRecordingCompleted(c, Record.HasFileName ? Record.FileName : eventData_.CurrentRecordingFile,
                                eventData_.RecordingSuccess);
      break;
    case qe_ReencodingCompleted:
      if (full(c->OnReencodingCompleted))
        c->OnReencodingCompleted(c, eventData_.CopySourceFile, eventData_.CopyDestFile, eventData_.CopySuccess);
      break;
    case qe_CopyPreallocDataCompleted:
      if (full(c->OnCopyPreallocDataCompleted))
        c->OnCopyPreallocDataCompleted(c, eventData_.CopySourceFile, eventData_.CopyDestFile, eventData_.CopySuccess);
      break;
    case qe_VideoDeviceSelected:
      if (light(c->OnVideoDeviceSelected)) c->OnVideoDeviceSelected(c);
      break;
    case qe_AudioDeviceSelected:
      if (light(c->OnAudioDeviceSelected)) c->OnAudioDeviceSelected(c);
      break;
    case qe_CreatePreallocFileStarted:
      if (full(c->OnCreatePreallocFileStarted)) c->OnCreatePreallocFileStarted(c, eventData_.PreallocFileName);
      break;
    case qe_CreatePreallocFileCompleted:
      if (full(c->OnCreatePreallocFileCompleted))
        c->OnCreatePreallocFileCompleted(c, eventData_.PreallocFileName, eventData_.PreallocFileCreated);
      break;
    case qe_DiskFull:
      if (full(c->OnDiskFull)) c->OnDiskFull(c);
      break;
    case qe_CopyPreallocDataStarted:
      if (full(c->OnCopyPreallocDataStarted))
        c->OnCopyPreallocDataStarted(c, eventData_.CopySourceFile, eventData_.CopyDestFile);
      break;
    case qe_NoVideoDevices:
      if (full(c->OnNoVideoDevices)) c->OnNoVideoDevices(c);
      break;
    case qe_DirectNetworkStreamingHostUrl:
      if (full(c->OnDirectNetworkStreamingHostUrl))
        c->OnDirectNetworkStreamingHostUrl(c, eventData_.HostUrl, eventData_.HostName, eventData_.HostPort);
      break;
    case qe_Reinitializing:
      if (full(c->OnReinitializing)) c->OnReinitializing(c);
      break;
  }
}

}  // namespace capture
