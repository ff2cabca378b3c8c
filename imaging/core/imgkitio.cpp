#include "imaging/core/imgkitio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "imaging/core/ikmetafile.h"
#include "imaging/core/ikutils.h"
#include "imaging/metafile/MetafileFormat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitioThread.h"
#include "imaging/core/ikds.h"
#include "imaging/core/imgkitioVideo.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/core/iktwain.h"
#include "imaging/core/ikwia.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"

namespace imaging {

namespace {

void WriteToStderr(const char* text) { std::fprintf(stderr, "%s\n", text); }

// Set while an operation must finish on the calling thread, such as a
// load from a caller's memory block that is gone once the call returns.
thread_local int syncOnlyDepth = 0;

struct SyncOnlyScope {
  SyncOnlyScope() { ++syncOnlyDepth; }
  ~SyncOnlyScope() { --syncOnlyDepth; }
  SyncOnlyScope(const SyncOnlyScope&) = delete;
  SyncOnlyScope& operator=(const SyncOnlyScope&) = delete;
};

// Whether the format with the id is known and has the flag.
bool FormatHas(int32_t formatId, uint32_t flag) {
  const TIKFormatDescriptor* format = FindFormatDescriptor(formatId);
  return format && format->Has(flag);
}

}  // namespace

std::atomic<TIKDebugOutputProc> IKDebugOutput{WriteToStderr};

// ---------------------------------------------------------------------------
// construction and attachment

TImgKitIO::TImgKitIO(forms::TComponent* owner) : forms::TComponent(owner) {
  NewOwnBuffer();
  params_ = std::make_unique<TIOParamsVals>(this);
  twainParams_ = std::make_unique<TIKTWainParams>(this);
  printPreviewParams_ = std::make_unique<TIOPrintPreviewParams>();
}

TImgKitIO::~TImgKitIO() {
  WaitForIOThreads(false);
  CloseMediaFile();
  CloseAVIFile();
  RemoveViewObserver();
  params_.reset();
  twainParams_.reset();
  printPreviewParams_.reset();
  FreeOwnBuffer();
  wia_.reset();
  directShow_.reset();
}

TIKWia* TImgKitIO::GetWia() {
  if (!wia_) {
    wia_ = std::make_unique<TIKWia>(this);
    wia_->ProgressCallback = [this](int32_t percent) {
      DoProgress(this, percent);
      return !Aborting.load();
    };
  }
  return wia_.get();
}

TIKDirectShow* TImgKitIO::GetDirectShow() {
  if (!directShow_) {
    directShow_ = std::make_unique<TIKDirectShow>();
    if (attachedView_) directShow_->SetNotifyWindow(attachedView_->ViewHandle(), IKMSG_DSHOWFRAME, IKMSG_DSHOWEVENT);
  }
  return directShow_.get();
}

void TImgKitIO::UpdateDShowNotifyWindow() {
  if (!attachedView_ || !directShow_) return;
  const win::HWND window = attachedView_->ViewHandle();
  if (window != directShow_->NotifyWindow()) directShow_->SetNotifyWindow(window, IKMSG_DSHOWFRAME, IKMSG_DSHOWEVENT);
}

void TImgKitIO::ResetWorkValue() { workValue_ = 0; }

void TImgKitIO::NewOwnBuffer() {
  FreeOwnBuffer();
  ownBuffer_ = std::make_unique<TIKBitmap>();
  ikBitmap_ = ownBuffer_.get();
  ownsBuffer_ = true;
}

void TImgKitIO::FreeOwnBuffer() {
  if (ownsBuffer_) ikBitmap_ = nullptr;
  ownBuffer_.reset();
  ownsBuffer_ = false;
}

void TImgKitIO::RemoveViewObserver() {
  if (attachedView_ && observerHandle_ != -1) attachedView_->RemoveObserver(observerHandle_);
  observerHandle_ = -1;
}

void TImgKitIO::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TComponent::Notification(component, operation);
  if (operation != forms::opRemove) return;
  // Compared with the component noted at attachment: the view's other
  // parts are already gone when its component part reports removal.
  if (attachedView_ && component == attachedViewComponent_) {
    RemoveViewObserver();
    AttachedViewChanged(1);
  }
  if (component == attachedImage_) {
    attachedImage_ = nullptr;
    // The control's bitmap goes with it; the buffer must not keep
    // wrapping it.
    workBitmap_ = nullptr;
    if (ownsBuffer_) NewOwnBuffer();
  }
}

void TImgKitIO::SetAttachedImgKit(TIKViewLink* view) {
  RemoveViewObserver();
  attachedView_ = view;
  if (!view) {
    // The view's bitmap (and a buffer that wrapped it) go with the view.
    workBitmap_ = nullptr;
    NewOwnBuffer();
    return;
  }
  FreeOwnBuffer();
  workBitmap_ = view->GetCurrentBitmap();
  ikBitmap_ = view->GetCurrentIKBitmap();
  if (!ikBitmap_) {
    NewOwnBuffer();
    ikBitmap_->EncapsulateTBitmap(workBitmap_, true);
  } else {
    workBitmap_ = nullptr;
  }
  attachedViewComponent_ = view->ViewComponent();
  attachedViewComponent_->FreeNotification(this);
  attachedImage_ = nullptr;
  observerHandle_ = view->RegisterObserver([this](int32_t change) { AttachedViewChanged(change); });
}

void TImgKitIO::AttachedViewChanged(int32_t change) {
  if (!attachedView_) return;
  if (change == 1) {
    // The view is going: its observer list goes with it.
    observerHandle_ = -1;
    SetAttachedImgKit(nullptr);
    return;
  }
  if (change != 0) return;
  workBitmap_ = attachedView_->GetCurrentBitmap();
  if (ownsBuffer_) {
    ikBitmap_->EncapsulateTBitmap(workBitmap_, true);
  } else {
    ikBitmap_ = attachedView_->GetCurrentIKBitmap();
    if (ikBitmap_) workBitmap_ = nullptr;
  }
  params_->SetDpiX(attachedView_->DpiX());
  params_->SetDpiY(attachedView_->DpiY());
}

void TImgKitIO::SetAttachedTImage(forms::TImage* image) {
  RemoveViewObserver();
  attachedImage_ = image;
  if (image) {
    // A buffer borrowed from a view stays the view's: the image control
    // gets a buffer of its own.
    if (!ownsBuffer_) NewOwnBuffer();
    workBitmap_ = image->Picture()->Bitmap();
    ikBitmap_->EncapsulateTBitmap(workBitmap_, true);
    image->FreeNotification(this);
    attachedView_ = nullptr;
  } else {
    if (ikBitmap_) ikBitmap_->FreeImage(true);
    workBitmap_ = nullptr;
  }
}

void TImgKitIO::ReplaceIKBitmap(TIKBitmap* bitmap) {
  workBitmap_ = nullptr;
  FreeOwnBuffer();
  ownsBuffer_ = false;
  ikBitmap_ = bitmap;
}

void TImgKitIO::AttachIKBitmap(TIKBitmap* bitmap) {
  RemoveViewObserver();
  if (!bitmap && (attachedView_ || attachedImage_)) return;
  ReplaceIKBitmap(bitmap);
  if (bitmap) {
    attachedView_ = nullptr;
    attachedImage_ = nullptr;
  }
}

forms::TBitmap* TImgKitIO::GetTBitmap() {
  if (ikBitmap_ && ikBitmap_->Location() == ikTBitmap) return ikBitmap_->GetTBitmap();
  return workBitmap_;
}

forms::TColor TImgKitIO::Background() { return attachedView_ ? attachedView_->Background() : ownBackground_; }

void TImgKitIO::SetBackground(forms::TColor color) {
  if (!attachedView_) {
    ownBackground_ = color;
  } else if (!attachedView_->IsThumbnailView() && ChangeBackground) {
    attachedView_->SetBackground(color);
  }
}

void TImgKitIO::SetNativePixelFormat(bool value) {
  if (params_) params_->NativePixelFormat = value;
}

void TImgKitIO::SetDefaultDitherMethod(uint8_t value) {
  defaultDitherMethod_ = value;
  if (ikBitmap_) ikBitmap_->SetDitherMethod(value);
}

bool TImgKitIO::PlatformBitmapSize(int32_t& width, int32_t& height) {
  forms::TBitmap* bitmap = GetTBitmap();
  if (!bitmap) return false;
  width = bitmap->Width();
  height = bitmap->Height();
  return true;
}

void TImgKitIO::ViewSetDPIX(int32_t dpi) {
  if (attachedView_) attachedView_->SetDPIX(dpi);
}

void TImgKitIO::ViewSetDPIY(int32_t dpi) {
  if (attachedView_) attachedView_->SetDPIY(dpi);
}

// ---------------------------------------------------------------------------
// shared steps

bool TImgKitIO::CheckBitmap() {
  if (!ikBitmap_) {
    // Nothing can be read into or written from a missing buffer: the
    // caller must not take the operation for a success.
    Aborting = true;
    return false;
  }
  if (workBitmap_) ikBitmap_->EncapsulateTBitmap(workBitmap_, false);
  return true;
}

void TImgKitIO::UpdateAttached() {
  if (workBitmap_) ikBitmap_->RemoveAlphaChannel();
  if (attachedView_) {
    if (IsOwnIOThread()) {
      if (attachedView_->HasParentWindow()) win::PostMessage(attachedView_->ViewHandle(), IKMSG_UPDATE, 0, 0);
    } else {
      attachedView_->Update();
    }
    attachedView_->ImageChanged();
  } else if (workBitmap_) {
    workBitmap_->SetModified(true);
  }
}

void TImgKitIO::ApplyDefaultDpi() {
  if (params_->DpiX() < 2) params_->SetDpiX(DefaultDpiX.load());
  if (params_->DpiY() < 2) params_->SetDpiY(DefaultDpiY.load());
}

int32_t TImgKitIO::IOThreadCount() {
  std::lock_guard lock(ioThreadLock_);
  return static_cast<int32_t>(ioThreads_.size());
}

bool TImgKitIO::IsOwnIOThread() {
  const uint32_t me = rtl::GetCurrentThreadId();
  std::lock_guard lock(ioThreadLock_);
  for (TIKIOThread* t : ioThreads_)
    if (t->ThreadID() == me) return true;
  return false;
}

void TImgKitIO::WaitForIOThreads(bool abort) {
  std::unique_lock lock(ioThreadLock_);
  for (;;) {
    if (abort) Aborting = true;
    if (ioThreads_.empty()) return;
    // With abort the flag is set again on every pass, since an operation
    // starting on a thread clears it.
    if (abort)
      ioThreadsChanged_.wait_for(lock, std::chrono::milliseconds(1));
    else
      ioThreadsChanged_.wait(lock);
  }
}

void TImgKitIO::RegisterIOThread(TIKIOThread* thread) {
  std::lock_guard lock(ioThreadLock_);
  ioThreads_.push_back(thread);
}

void TImgKitIO::UnregisterIOThread(TIKIOThread* thread) {
  std::lock_guard lock(ioThreadLock_);
  std::erase(ioThreads_, thread);
  // Notified under the lock: the owner may be destroyed the moment it sees
  // the list empty.
  ioThreadsChanged_.notify_all();
}

bool TImgKitIO::MovedToThread(uint8_t kind, std::function<void()> operation) {
  if (ownsBuffer_ || !AsyncMode || syncOnlyDepth > 0 || IsOwnIOThread()) return false;
  TIKIOThread::Launch(this, kind, std::move(operation));
  return true;
}

void TImgKitIO::DoProgress(forms::TObject* sender, int32_t per) {
  if (!OnProgress) return;
  if (attachedView_ && attachedView_->HasParentWindow() && IsOwnIOThread()) {
    win::PostMessage(attachedView_->ViewHandle(), IKMSG_PROGRESS, static_cast<win::WPARAM>(per), 0);
  } else {
    OnProgress(sender, per);
  }
}

void TImgKitIO::DoFinishWork() {
  DoProgress(this, 100);
  if (!OnFinishWork) return;
  if (attachedView_ && attachedView_->HasParentWindow() && IsOwnIOThread()) {
    win::PostMessage(attachedView_->ViewHandle(), IKMSG_FINISHWORK, 0, 0);
  } else {
    OnFinishWork(this);
  }
}

void TImgKitIO::ProgressThunk(void* data, forms::TObject* sender, int32_t percent) {
  static_cast<TImgKitIO*>(data)->DoProgress(sender, percent);
}

TProgressRec TImgKitIO::MakeProgress(bool withCallback) {
  TProgressRec progress;
  progress.Callback = withCallback ? &TImgKitIO::ProgressThunk : nullptr;
  progress.CallbackData = this;
  progress.Sender = this;
  progress.AbortFlag = &Aborting;
  return progress;
}

std::unique_ptr<TIKFileReadStream> TImgKitIO::OpenForLoad(const String& fileName) {
  try {
    return std::make_unique<TIKFileReadStream>(fileName);
  } catch (...) {
    DoFinishWork();
    throw;
  }
}

void TImgKitIO::FailUnsupported() {
  Aborting = true;
  DoFinishWork();
}

void TImgKitIO::FailUnreadFile(const String& fileName, std::function<void()> again) {
  if (MovedToThread(iotkFileName, std::move(again))) return;
  Aborting = true;
  // A file that is not there, or cannot be opened, is told as every file
  // load tells it: by the platform's error, after the completion.
  OpenForLoad(fileName);
  params_->ResetLoadInfo();
  params_->FileName.clear();
  params_->FileType = 0;
  DoFinishWork();
}

void TImgKitIO::FailUnreadStream(rtl::TStream& stream, int64_t position, std::function<void()> again) {
  if (MovedToThread(iotkStream, std::move(again))) return;
  // The caller reads on from where its picture would have begun.
  stream.SetPosition(position);
  params_->ResetLoadInfo();
  params_->FileName.clear();
  params_->FileType = 0;
  FailUnsupported();
}

// ---------------------------------------------------------------------------
// built-in formats

int32_t TImgKitIO::LoadFileBuiltIn(const String& fileName, int32_t formatId) {
  const uint8_t kind = FormatHas(formatId, ikfCountsImages) ? iotkFileNameResult : iotkFileName;
  if (MovedToThread(kind, [this, fileName, formatId] { LoadFileBuiltIn(fileName, formatId); })) return -1;
  if (!FormatReader(formatId)) {
    FailUnsupported();
    return 0;
  }
  // Set until the file is open, so that a file that cannot be opened
  // leaves it set.
  Aborting = true;
  std::unique_ptr<TIKFileReadStream> file = OpenForLoad(fileName);
  if (file->Size() == 0) {
    // No format has an empty file; a reader would only report "nothing
    // decoded" in its own way, so the component says it once for all.
    FailUnsupported();
    return 0;
  }
  Aborting = false;
  return LoadSkeleton(*file, formatId, fileName);
}

int32_t TImgKitIO::LoadStreamBuiltIn(rtl::TStream& stream, int32_t formatId) {
  const uint8_t kind = FormatHas(formatId, ikfCountsImages) ? iotkStreamResult : iotkStream;
  if (MovedToThread(kind, [this, s = &stream, formatId] { LoadStreamBuiltIn(*s, formatId); })) return -1;
  if (!FormatReader(formatId)) {
    FailUnsupported();
    return 0;
  }
  Aborting = false;
  return LoadSkeleton(stream, formatId, String());
}

void TImgKitIO::LoadFromStreamRAW(rtl::TStream& s) { LoadStreamByIdOrExtension(s, ioRAW); }

void TImgKitIO::LoadStreamByIdOrExtension(rtl::TStream& stream, int32_t formatId) {
  // An extension taken over by a format added at run time goes there.
  const TIKFormatDescriptor* format = FindFormatDescriptor(formatId);
  if (format && format->StreamLoadExtension) {
    const TFormatRegistryRecord* record = FindFormatByExtension(format->StreamLoadExtension);
    if (record && record->FormatId != formatId) {
      LoadFromStreamFormat(stream, record->FormatId);
      return;
    }
  }
  LoadStreamBuiltIn(stream, formatId);
}

int32_t TImgKitIO::LoadSkeleton(rtl::TStream& stream, int32_t formatId, const String& fileName) {
  if (!CheckBitmap()) {
    DoFinishWork();
    return 0;
  }
  const bool fromFile = !fileName.empty();
  params_->ResetLoadInfo();
  TProgressRec progress = MakeProgress(true);
  ikBitmap_->RemoveAlphaChannel();

  TIKFilterReadArgs args;
  args.Stream = &stream;
  args.Bitmap = ikBitmap_;
  args.Params = params_.get();
  args.Progress = &progress;
  bool finished = false;
  try {
    // Both were there when the load began; a format removed since cannot
    // be read.
    const TIKFormatDescriptor* found = FindFormatDescriptor(formatId);
    const TIKFilterReadProc reader = FormatReader(formatId);
    TIKDataStart start;
    start.FromFile = fromFile;
    start.StreamHeaders = streamHeaders_;
    if (!found || !reader || (found->FindDataStart && !found->FindDataStart(*found, stream, start, args))) {
      Aborting = true;
      finished = true;
      DoFinishWork();
      return 0;
    }
    const TIKFormatDescriptor& format = *found;

    if (format.Has(ikfComposesFrames))
      args.ImageCount = ComposeFrames(args, reader);
    else
      reader(args);

    if (start.EndAfter >= 0) stream.SetPosition(start.EndAfter);
    if (!format.Has(ikfNoDefaultDpi)) ApplyDefaultDpi();
    if (args.Mask) ikBitmap_->GetAlphaChannel()->CopyFromTIKMask(args.Mask.get());
    args.Mask.reset();
    if (autoAdjustDPI_ && !format.Has(ikfNoAdjustDpi)) AdjustDPI();
    if (attachedView_ && (format.Has(ikfViewDpi) || (fromFile && format.Has(ikfViewDpiFromFile))))
      attachedView_->SetDPI(params_->DpiX(), params_->DpiY());
    params_->FileName = fileName;
    params_->FileType = formatId;
    UpdateAttached();
  } catch (...) {
    if (!finished) DoFinishWork();
    throw;
  }
  DoFinishWork();
  return args.ImageCount;
}

void TImgKitIO::SaveFileBuiltIn(const String& fileName, int32_t formatId) {
  // Checked before any move to a thread: this failure has no completion
  // event, and a caller waiting for one would wait for ever.
  if (!FormatWriter(formatId)) {
    // Nothing to write with: the file is left as it is.
    Aborting = true;
    return;
  }
  if (MovedToThread(iotkFileName, [this, fileName, formatId] { SaveFileBuiltIn(fileName, formatId); })) return;
  // Without a buffer an existing file is not emptied for nothing.
  if (!CheckBitmap()) {
    DoFinishWork();
    return;
  }
  Aborting = true;
  std::unique_ptr<rtl::TFileStream> file;
  try {
    file = std::make_unique<rtl::TFileStream>(fileName, rtl::fmCreate);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  Aborting = false;
  try {
    SaveSkeleton(*file, formatId);
    params_->FileName = fileName;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImgKitIO::SaveStreamBuiltIn(rtl::TStream& stream, int32_t formatId) {
  if (!FormatWriter(formatId)) {
    Aborting = true;
    return;
  }
  if (MovedToThread(iotkStream, [this, s = &stream, formatId] { SaveStreamBuiltIn(*s, formatId); })) return;
  Aborting = false;
  if (!CheckBitmap()) {
    DoFinishWork();
    return;
  }
  try {
    const TIKFormatDescriptor* format = FindFormatDescriptor(formatId);
    if (format && format->Has(ikfTruncatesStream)) stream.SetSize(0);
    const char* tag = streamHeaders_ && format ? format->StreamHeaderTag : nullptr;
    const int64_t h = stream.Position();
    // A placeholder now, the real header once the length is known, so the
    // image is encoded once and never buffered.
    if (tag) WriteStreamHeader(stream, "", 0);
    SaveSkeleton(stream, formatId);
    if (tag && (!format->Has(ikfHeaderOnlyWhenWritten) || !Aborting)) {
      const int64_t e = stream.Position();
      stream.SetPosition(h);
      WriteStreamHeader(stream, tag, static_cast<uint32_t>(e - h - IKStreamHeaderSize));
      stream.SetPosition(e);
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImgKitIO::SaveSkeleton(rtl::TStream& stream, int32_t formatId) {
  // Both were there when the save began; a format removed since cannot be
  // written.
  const TIKFormatDescriptor* found = FindFormatDescriptor(formatId);
  const TIKFilterWriteProc writer = FormatWriter(formatId);
  if (!found || !writer) {
    Aborting = true;
    return;
  }
  const TIKFormatDescriptor& format = *found;
  if (format.Has(ikfWrites24Bit)) {
    const TIKPixelFormat pf = ikBitmap_->PixelFormat();
    if (pf != ikRGB24 && pf != ikMono1) ikBitmap_->SetPixelFormat(ikRGB24);
  }
  std::unique_ptr<TIKMask> mask;
  if (format.Has(ikfWriterTakesMask) && ikBitmap_->HasAlphaChannel()) {
    mask = std::make_unique<TIKMask>();
    ikBitmap_->GetAlphaChannel()->CopyToTIKMask(mask.get());
  }
  if (format.PrepareWrite) format.PrepareWrite(*params_);
  TProgressRec progress = MakeProgress(true);
  TIKFilterWriteArgs args;
  args.Stream = &stream;
  args.Bitmap = ikBitmap_;
  args.Params = params_.get();
  args.Progress = &progress;
  args.Mask = mask.get();
  writer(args);
}

// ---------------------------------------------------------------------------
// formats added at run time

void TImgKitIO::LoadPlugin(rtl::TStream* stream, const String& fileName, const TFormatRegistryRecord& record,
                           bool catchReaderErrors) {
  params_->ResetLoadInfo();
  params_->FileName.clear();
  params_->FileType = 0;
  if (!record.ReadFunction) {
    FailUnsupported();
    return;
  }
  std::unique_ptr<rtl::TFileStream> file;
  if (!stream) {
    Aborting = true;
    try {
      file = std::make_unique<rtl::TFileStream>(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite | rtl::fmRegularOnly);
    } catch (...) {
      DoFinishWork();
      throw;
    }
    stream = file.get();
    if (file->Size() == 0) {
      FailUnsupported();
      return;
    }
  }
  Aborting = false;
  if (!CheckBitmap()) {
    DoFinishWork();
    return;
  }
  params_->FileName = fileName;
  params_->FileType = record.FormatId;
  TProgressRec progress = MakeProgress(true);
  ikBitmap_->RemoveAlphaChannel();
  try {
    try {
      record.ReadFunction(*stream, ikBitmap_, *params_, false, progress);
    } catch (...) {
      if (!catchReaderErrors) throw;
      Aborting = true;
    }
    ApplyDefaultDpi();
    const bool good = !catchReaderErrors || !Aborting;
    if (good && autoAdjustDPI_) AdjustDPI();
    if (good && attachedView_) attachedView_->SetDPI(params_->DpiX(), params_->DpiY());
    UpdateAttached();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImgKitIO::SavePlugin(rtl::TStream* stream, const String& fileName, const TFormatRegistryRecord& record) {
  if (!CheckBitmap()) {
    DoFinishWork();
    return;
  }
  std::unique_ptr<rtl::TFileStream> file;
  if (!stream) {
    Aborting = true;
    try {
      file = std::make_unique<rtl::TFileStream>(fileName, rtl::fmCreate);
    } catch (...) {
      DoFinishWork();
      throw;
    }
    stream = file.get();
  }
  Aborting = false;
  try {
    const TIKPixelFormat pf = ikBitmap_->PixelFormat();
    if (pf != ikRGB24 && pf != ikMono1) ikBitmap_->SetPixelFormat(ikRGB24);
    TProgressRec progress = MakeProgress(true);
    record.WriteFunction(*stream, ikBitmap_, *params_, progress);
    params_->FileType = record.FormatId;
    if (file) params_->FileName = fileName;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---------------------------------------------------------------------------
// dispatchers

void TImgKitIO::LoadFromFile(const String& fileName) {
  const int32_t id = DetectFileFormat(fileName, false);
  if (id != 0)
    LoadFromFileFormat(fileName, id);
  else
    LoadImageByFileName(fileName);
}

void TImgKitIO::LoadFromFileFormat(const String& fileName, int32_t formatId) {
  // Video files have no registry record, yet detection names them: their
  // frames are read whatever the file is called.
  if (FormatHas(formatId, ikfVideoFrames)) {
    LoadAviByFileName(fileName);
    return;
  }
  const TFormatRegistryRecord* record = FindFormatById(formatId);
  if (!record) {
    // Raw pixel data has no record: it is read only when asked for by id.
    if (FormatHas(formatId, ikfLoadsByIdOnly))
      LoadFileBuiltIn(fileName, formatId);
    else
      FailUnreadFile(fileName, [this, fileName, formatId] { LoadFromFileFormat(fileName, formatId); });
    return;
  }
  if (record->BuiltIn) {
    if (FormatHas(formatId, ikfLoads))
      LoadFileBuiltIn(fileName, formatId);
    else if (FormatHas(formatId, ikfMetafile))
      ImportMetafile(fileName, -1, true, -1);
    else
      LoadImageByFileName(fileName);
    return;
  }
  if (MovedToThread(iotkFileNameFormat, [this, fileName, formatId] { LoadFromFileFormat(fileName, formatId); })) return;
  LoadPlugin(nullptr, fileName, *record, false);
}

void TImgKitIO::LoadImageByFileName(const String& fileName) {
  if (!ikBitmap_) {
    FailUnsupported();
    return;
  }
  if (rtl::LowerCase(fileName.substr(0, 7)) == "http://") {
    LoadImageFromHttp(fileName);
    return;
  }
  const String ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
  const TIKFormatDescriptor* unregistered = FindUnregisteredFormatByExtension(ext);
  if (unregistered && unregistered->Has(ikfVideoFrames)) {
    LoadAviByFileName(fileName);
    return;
  }
  const TFormatRegistryRecord* record = FindFormatByExtension(ext);
  if (!record) {
    // Neither the content nor the name is one a reader takes: the load
    // gives no picture, and the caller must hear so as from any failed one.
    FailUnreadFile(fileName, [this, fileName] { LoadImageByFileName(fileName); });
    return;
  }
  if (record->BuiltIn) {
    const int32_t id = record->FormatId;
    if (FormatHas(id, ikfLoads))
      LoadFileBuiltIn(fileName, id);
    else if (FormatHas(id, ikfMetafile))
      ImportMetafile(fileName, -1, true, -1);
    else
      FailUnsupported();  // PostScript and PDF are written, never read
    return;
  }
  if (MovedToThread(iotkFileName, [this, fileName] { LoadImageByFileName(fileName); })) return;
  LoadPlugin(nullptr, fileName, *record, true);
}

void TImgKitIO::LoadFromStream(rtl::TStream& stream) {
  const int64_t p = stream.Position();
  const int32_t id = DetectStreamFormat(stream);
  const TFormatRegistryRecord* record = FindFormatById(id);
  auto again = [this, s = &stream] { LoadFromStream(*s); };
  if (!record) {
    FailUnreadStream(stream, p, again);
    return;
  }
  stream.SetPosition(p);
  if (record->BuiltIn) {
    // Metafiles are imported from files only.
    if (FormatHas(id, ikfLoads) && !FormatHas(id, ikfStreamLoadNeedsId))
      LoadStreamBuiltIn(stream, id);
    else
      FailUnreadStream(stream, p, again);
    return;
  }
  if (MovedToThread(iotkStream, again)) return;
  LoadPlugin(&stream, String(), *record, false);
}

void TImgKitIO::LoadFromStreamFormat(rtl::TStream& stream, int32_t formatId) {
  const TFormatRegistryRecord* record = FindFormatById(formatId);
  auto again = [this, s = &stream, formatId] { LoadFromStreamFormat(*s, formatId); };
  if (!record) {
    if (FormatHas(formatId, ikfLoadsByIdOnly))
      LoadStreamBuiltIn(stream, formatId);
    else
      FailUnreadStream(stream, stream.Position(), again);
    return;
  }
  if (record->BuiltIn) {
    if (FormatHas(formatId, ikfLoads))
      LoadStreamByIdOrExtension(stream, formatId);
    else
      FailUnreadStream(stream, stream.Position(), again);
    return;
  }
  if (MovedToThread(iotkStreamFormat, again)) return;
  LoadPlugin(&stream, String(), *record, false);
}

void TImgKitIO::LoadFromBuffer(const void* buffer, int64_t size, int32_t formatId) {
  // The block is the caller's and may be gone once this returns, so the
  // load never moves to a background thread.
  SyncOnlyScope syncOnly;
  TIKMemStream stream(buffer, size);
  if (formatId != 0)
    LoadFromStreamFormat(stream, formatId);
  else
    LoadFromStream(stream);
}

void TImgKitIO::SaveImageByFileName(const String& fileName) {
  if (fileName.empty()) return;
  const String ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
  if (const TIKFormatDescriptor* format = FindFormatDescriptorForSaving(ext)) {
    SaveFileBuiltIn(fileName, format->Id);
    return;
  }
  const TFormatRegistryRecord* record = FindFormatByExtension(ext);
  if (record && record->BuiltIn) {
    // Extensions a built-in format reads but has no saver for (".xif",
    // ".pix"): writing them would leave an empty file, so they are refused
    // before the file is touched.
    Aborting = true;
    throw EIKError("Cannot save \"" + fileName + "\": there is no writer for the file type \"" + ext + "\"");
  }
  if (!record || !record->WriteFunction) {
    Aborting = true;
    return;
  }
  if (MovedToThread(iotkFileName, [this, fileName] { SaveImageByFileName(fileName); })) return;
  SavePlugin(nullptr, fileName, *record);
}

void TImgKitIO::SaveToStream(rtl::TStream& stream, int32_t formatId) {
  if (FormatHas(formatId, ikfWrites)) {
    SaveStreamBuiltIn(stream, formatId);
    return;
  }
  const TFormatRegistryRecord* record = FindFormatById(formatId);
  if (!record || !record->WriteFunction) {
    Aborting = true;
    return;
  }
  if (MovedToThread(iotkStreamFormat, [this, s = &stream, formatId] { SaveToStream(*s, formatId); })) return;
  SavePlugin(&stream, String(), *record);
}

void TImgKitIO::ParamsSkeleton(rtl::TStream& stream, int32_t formatId) {
  TProgressRec progress = MakeProgress(false);
  try {
    const TFormatRegistryRecord* record = FindFormatById(formatId);
    if (record && !record->BuiltIn) {
      if (record->ReadFunction)
        record->ReadFunction(stream, ikBitmap_, *params_, true, progress);
      else
        Aborting = true;
    } else if (TIKFilterReadProc reader = FormatHas(formatId, ikfLoads) ? FormatReader(formatId) : nullptr) {
      TIKFilterReadArgs args;
      args.Stream = &stream;
      args.Bitmap = ikBitmap_;
      args.Params = params_.get();
      args.ParamsOnly = true;
      args.Progress = &progress;
      reader(args);
    } else {
      // No reader here for the id: the parameters cannot be known.
      Aborting = true;
    }
  } catch (...) {
    params_->FileType = 0;
  }
  if (Aborting) params_->FileType = 0;
}

void TImgKitIO::ParamsFromFileFormat(const String& fileName, int32_t formatId) {
  params_->FileType = formatId;
  params_->ResetLoadInfo();
  Aborting = true;
  std::unique_ptr<rtl::TFileStream> file;
  try {
    file = std::make_unique<rtl::TFileStream>(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite | rtl::fmRegularOnly);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  Aborting = false;
  ParamsSkeleton(*file, formatId);
  params_->FileName = fileName;
  file.reset();
  DoFinishWork();
}

void TImgKitIO::ParamsFromFile(const String& fileName) {
  try {
    ParamsFromFileFormat(fileName, DetectFileFormat(fileName, true));
  } catch (...) {
    params_->FileType = 0;
  }
}

void TImgKitIO::ParamsFromStreamFormat(rtl::TStream& stream, int32_t formatId) {
  params_->FileType = formatId;
  params_->ResetLoadInfo();
  Aborting = false;
  ParamsSkeleton(stream, formatId);
  params_->FileName.clear();
  DoFinishWork();
}

void TImgKitIO::ParamsFromStream(rtl::TStream& stream) { ParamsFromStreamFormat(stream, DetectStreamFormat(stream)); }

// ---------------------------------------------------------------------------
// work of other modules

void TImgKitIO::ImportMetafile(const String& fileName, int32_t width, bool withAlpha, int32_t height) {
  if (MovedToThread(iotkMetafile,
                    [this, fileName, width, withAlpha, height] { ImportMetafile(fileName, width, withAlpha, height); }))
    return;
  Aborting = false;
  if (width == 0 || height == 0) {
    DoFinishWork();
    return;
  }
  if (!CheckBitmap()) {
    DoFinishWork();
    return;
  }
  params_->ResetLoadInfo();
  std::vector<uint8_t> bytes;
  TIKMetafileInfo info;
  // Every way the import can fail ends as a failed load with the reason in
  // the log; no reader's exception leaves it.
  auto refuse = [&](const std::string& reason) {
    IKDebugOutput.load()(("Metafile " + fileName + " not imported: " + reason).c_str());
    FailUnsupported();
  };
  try {
    rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmRegularOnly);
    const int64_t size = file.Size();
    if (size > 0 && size <= metafile::kMaxMetafileBytes) {
      bytes.resize(static_cast<size_t>(size));
      if (file.Read(bytes.data(), size) != size) bytes.clear();
    }
  } catch (const std::exception&) {
    bytes.clear();
  }
  if (bytes.empty() || !ReadMetafileInfo(bytes.data(), bytes.size(), info)) {
    refuse("no metafile, or one of a size no picture has");
    return;
  }
  params_->MetafileOriginalWidth = info.Width;
  params_->MetafileOriginalHeight = info.Height;
  int64_t w = info.Width, h = info.Height;
  if (width >= 0 && height >= 0) {
    w = width;
    h = height;
  } else if (width < 0 && height >= 0) {
    w = info.Height ? int64_t{height} * info.Width / info.Height : 0;
    h = height;
  } else if (height < 0 && width >= 0) {
    h = info.Width ? int64_t{width} * info.Height / info.Width : 0;
    w = width;
  }
  if (w <= 0 || h <= 0) {
    refuse("an empty picture");
    return;
  }
  if (w > metafile::kMaxSide || h > metafile::kMaxSide) {
    if (w >= h) {
      h = h * metafile::kMaxSide / w;
      w = metafile::kMaxSide;
    } else {
      w = w * metafile::kMaxSide / h;
      h = metafile::kMaxSide;
    }
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
  }
  // At its own size a metafile is drawn with at most kMostOwnSizePixels,
  // its shape kept: a few bytes may claim 16000 pixels a side, which the
  // helper would spend most of a minute drawing. Params keep the size drawn
  // (Width, Height) and the size claimed (MetafileOriginal...).
  if (width < 0 && height < 0 && w * h > metafile::kMostOwnSizePixels) {
    const double scale = std::sqrt(static_cast<double>(metafile::kMostOwnSizePixels) / static_cast<double>(w * h));
    w = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(w) * scale), 1);
    h = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(h) * scale), 1);
  }
  // A thumbnail needs no more than twice its box: the helper draws that,
  // not the gigabyte a large claim would cost, and the browser reduces it.
  const int64_t fitW = int64_t{params_->MetafileFitWidth} * 2, fitH = int64_t{params_->MetafileFitHeight} * 2;
  if (width < 0 && height < 0 && fitW > 0 && fitH > 0 && (w > fitW || h > fitH)) {
    if (w * fitH >= h * fitW) {
      h = std::max<int64_t>(h * fitW / w, 1);
      w = fitW;
    } else {
      w = std::max<int64_t>(w * fitH / h, 1);
      h = fitH;
    }
  }
  // The size drawn meets the caller's cap (a thumbnail's is far below a
  // view's) before anything is drawn: the picture and its mask. A claim the
  // reductions above bring within it is drawn as they give it.
  const int64_t cap = TIKRasterCap::Current();
  if (BitmapRowLength(w, 24, 32) * h > cap || (withAlpha && w * h > cap)) {
    refuse("a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is more than this load allows");
    return;
  }
  TIKBitmap drawn;
  const forms::TColor back = Background();
  const win::COLORREF c = forms::ColorToRGB(back);
  std::string reason;
  // Drawn once: where the picture drew comes with the drawing.
  std::vector<uint8_t> drawnOn;
  if (!DrawMetafile(bytes.data(), bytes.size(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                    CreateRGB(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)),
                    drawn, &reason, withAlpha ? &drawnOn : nullptr)) {
    refuse(reason);
    return;
  }
  try {
    params_->FileName = fileName;
    params_->FileType = info.Enhanced ? ioEMF : ioWMF;
    params_->BitsPerSample = 8;
    params_->SamplesPerPixel = 3;
    params_->Width = drawn.Width();
    params_->Height = drawn.Height();
    params_->SetDpiX(DefaultDpiX.load());
    params_->SetDpiY(DefaultDpiY.load());
    params_->SetPalette(nullptr, 0);
    if (attachedView_) attachedView_->SetDPI(params_->DpiX(), params_->DpiY());
    ikBitmap_->Assign(&drawn);
    ikBitmap_->RemoveAlphaChannel();
    if (withAlpha) {
      TIKBitmap* alpha = ikBitmap_->GetAlphaChannel();
      const int32_t dw = drawn.Width();
      bool full = true;
      for (int32_t y = 0; y < drawn.Height(); ++y) {
        const uint8_t* in = drawnOn.data() + static_cast<size_t>(y) * static_cast<size_t>(dw);
        auto* out = static_cast<uint8_t*>(alpha->ScanLine(y));
        for (int32_t x = 0; x < dw; ++x) {
          out[x] = in[x];
          full = full && in[x] == 255;
        }
      }
      alpha->SetFull(full);
    }
  } catch (const std::exception& e) {
    refuse(e.what());
    return;
  }
  UpdateAttached();
  DoFinishWork();
}

TIKBitmap* AdjustBitmapDPI(TIKBitmap* bitmap, TIOParamsVals& params, bool filtered) {
  const int32_t dpiX = params.DpiX(), dpiY = params.DpiY();
  if (!bitmap || bitmap->IsEmpty() || dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return bitmap;
  int32_t w = bitmap->Width(), h = bitmap->Height();
  // A resolution pair far apart would ask for a picture no buffer holds;
  // such an image keeps its pixels.
  constexpr double kMaxSide = 65535;
  if (h < w) {
    const double nh = std::trunc(h / static_cast<double>(dpiY) * dpiX);
    if (nh < 1 || nh > kMaxSide) return bitmap;
    h = static_cast<int32_t>(nh);
    params.SetDpiY(dpiX);
  } else {
    const double nw = std::trunc(w / static_cast<double>(dpiX) * dpiY);
    if (nw < 1 || nw > kMaxSide) return bitmap;
    w = static_cast<int32_t>(nw);
    params.SetDpiX(dpiY);
  }
  params.Width = w;
  params.Height = h;
  auto result = std::make_unique<TIKBitmap>();
  if (filtered) {
    TIKBitmap rgb;
    TIKBitmap* source = bitmap;
    if (bitmap->PixelFormat() != ikRGB24) {
      rgb.AssignImage(bitmap);
      rgb.SetPixelFormat(ikRGB24);
      source = &rgb;
    }
    result->Allocate(w, h, ikRGB24);
    Resample24(source, result.get(), rfFastLinear);
  } else {
    result->Allocate(w, h, bitmap->PixelFormat());
    for (int32_t i = 0; i < bitmap->PaletteLength() && i < result->PaletteLength(); ++i)
      result->SetPaletteColor(i, bitmap->GetPaletteColor(i));
    StretchIKBitmap(bitmap, result.get(), nullptr, {});
  }
  return result.release();
}

void TImgKitIO::AdjustDPI() {
  if (!CheckBitmap() || ikBitmap_->IsEmpty()) return;
  TIKBitmap* image = ikBitmap_;
  std::unique_ptr<TIKBitmap> alpha;
  if (image->HasAlphaChannel()) {
    alpha = std::make_unique<TIKBitmap>();
    alpha->Assign(image->GetAlphaChannel());
  }
  TIKBitmap* adjusted = AdjustBitmapDPI(image, *params_, filteredAdjustDPI_);
  if (adjusted == image) return;
  std::unique_ptr<TIKBitmap> owned(adjusted);
  image->Assign(owned.get());
  if (alpha) {
    TIKBitmap* plane = image->GetAlphaChannel();
    StretchIKBitmap(alpha.get(), plane, nullptr, {});
    plane->SetFull(alpha->Full());
  }
}

}  // namespace imaging
