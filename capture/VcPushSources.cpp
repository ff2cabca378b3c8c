// The push source and what answers it: bitmaps from the application's two
// events, the set-of-bitmaps file, a multiplexed master's frames, and the
// external source, which has nothing to give.
#include "capture/VcPushSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/VcEngine.h"
#include "capture/VcFormatHelpers.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/mg/Guids.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win/GdiObject.h"
#include "platform/win/PenBrush.h"

namespace capture {

namespace {

// Feeds a graph with video that no device captures. The engine picks the callbacks for the chosen
// source and passes them in a context to the push source, which asks for the stream type once,
// while it is constructed, and then calls Fill for each frame it is told to push. Whatever the
// type callback reads, such as the open images file, must therefore exist before the source is
// made. Fill's result and its end flag are separate answers: false means try again at the next
// frame time, while true with the flag set ends the stream.
constexpr size_t kFileHeader = 14;
// A record is a whole picture; no frame the component handles comes near.
constexpr uint32_t kMaxRecord = 512u << 20;

}  // namespace

// ---- the set-of-bitmaps file ------------------------------------------------

bool TImagesFile::Open(const rtl::String& Path) {
  // Closing first means a failed open leaves the reader closed rather than still on the previous
  // file.
  Close();
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  return f && Attach(f);
}

// Ownership passes at once: the stream is closed here even when attaching fails. A file shorter
// than the 4-byte header fails, because Rewind cannot read it.
bool TImagesFile::Attach(std::FILE* File) {
  Close();
  file_ = File;
  if (!file_) return false;
  // The size is measured once, here, and ReadRecord checks every record length against it. Rewind
  // then undoes the seek to the end.
  if (std::fseek(file_, 0, SEEK_END) != 0 || (size_ = std::ftell(file_)) < 0 || !Rewind()) {
    Close();
    return false;
  }
  return true;
}

void TImagesFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  header_ = 0;
  record_.clear();
}

// Leaves the position at byte 4, just past the header, where the first record's length begins.
bool TImagesFile::Rewind() {
  if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  uint8_t h[4];
  if (std::fread(h, 1, 4, file_) != 4) return false;
  header_ = rtl::LeU32(h);
  return true;
}

// Needs an open file; Format and NextFrame make sure of that before calling. The record replaces
// the previous one in record_.
bool TImagesFile::ReadRecord(bool& Bad) {
  Bad = false;
  uint8_t l[4];
  const size_t got = std::fread(l, 1, 4, file_);
  // Nothing at all read is the regular end, so Bad stays false. One to three bytes are a cut-off
  // length and count as bad below.
  if (got == 0) return false;
  // The position is now just after the length field, so size_ - at is what the record may use. In
  // a file of 108 bytes the first record starts at 8 and may be at most 100 long.
  const long at = std::ftell(file_);
  const uint32_t length = rtl::LeU32(l);
  // A length that runs past the file is not trusted with an allocation.
  if (got != 4 || at < 0 || length > kMaxRecord || static_cast<int64_t>(length) > size_ - at) {
    Bad = true;
    return false;
  }
  record_.resize(length);
  if (length && std::fread(record_.data(), 1, length, file_) != length) {
    Bad = true;
    return false;
  }
  return true;
}

bool TImagesFile::Format(std::vector<uint8_t>& Format) {
  Format.clear();
  if (!Rewind()) return false;
  bool bad = false;
  const bool ok = ReadRecord(bad);
  // ReadRecord has moved past the first record; without this step the stream would start with the
  // second picture. record_ keeps its bytes, so they can still be parsed.
  Rewind();
  if (!ok || record_.size() < kFileHeader) return false;
  // Byte 10 of a BMP file holds the offset of its pixels. An offset of 54 gives 54 - 14 = 40 bytes
  // here, a bare bitmap header with no colour table.
  const uint32_t offBits = rtl::LeU32(record_.data() + 10);
  if (offBits < kFileHeader + sizeof(mg::BITMAPINFOHEADER) || offBits > record_.size()) return false;
  Format.assign(record_.begin() + kFileHeader, record_.begin() + offBits);
  return true;
}

// Any outcome but rd_Frame leaves Buffer untouched. Bytes beyond Length in a record are ignored,
// so a larger picture is accepted.
TImagesFile::TRead TImagesFile::NextFrame(uint8_t* Buffer, int32_t Length) {
  if (!file_ || Length < 0) return rd_Bad;
  bool bad = false;
  if (!ReadRecord(bad)) {
    if (bad) return rd_Bad;
    return Rewind() ? rd_End : rd_Bad;
  }
  if (record_.size() < kFileHeader) return rd_Bad;
  // Held in 64 bits so that adding Length cannot wrap round and pass the check. With an offset of
  // 54 and a Length of 230400 the record needs at least 230454 bytes.
  const uint64_t offBits = rtl::LeU32(record_.data() + 10);
  // Pixels start after the two headers and end inside the record.
  if (offBits < kFileHeader + sizeof(mg::BITMAPINFOHEADER) || offBits + static_cast<uint64_t>(Length) > record_.size())
    return rd_Bad;
  if (Length) std::memcpy(Buffer, record_.data() + offBits, static_cast<size_t>(Length));
  return rd_Frame;
}

// ---- the push source filter -------------------------------------------------

bool VideoTypeOfBitmapHeader(const uint8_t* Header, size_t Size, int64_t FrameDuration, mg::AM_MEDIA_TYPE& Type) {
  if (!Header || Size < sizeof(mg::BITMAPINFOHEADER)) return false;
  mg::BITMAPINFOHEADER h;
  // Copied out because the bytes come from a plain buffer with no promise of alignment. The height
  // is widened before its sign is dropped, as the lowest 32-bit value has no positive 32-bit
  // counterpart.
  std::memcpy(&h, Header, sizeof h);
  // The frame is made as the header claims, before any record is read.
  if ((h.biBitCount != 24 && h.biBitCount != 32) || !mg::PictureWithinBound(h.biWidth, std::abs(int64_t{h.biHeight})))
    return false;
  Type = mg::MakeVideoType(h.biBitCount == 24 ? mg::MEDIASUBTYPE_RGB24 : mg::MEDIASUBTYPE_RGB32, h.biWidth,
                           std::abs(h.biHeight), FrameDuration);
  return true;
}

namespace {

const mg::CLSID CLSID_VcPushSource = mg::GUID::FromText("{5E1A4C0B-7F3D-4E52-9C61-2B8D0A9E7C14}");

// Offers exactly one media type, settled in the constructor, and produces one sample per PushOne
// call. If no type could be had, the pin offers nothing and refuses every type.
class TPushSource : public mg::BaseFilter, public mg::StreamSource {
public:
  // Runs the context's type callback right here, so whatever that callback uses must be ready
  // beforehand. MediaType wins when both callbacks are set.
  explicit TPushSource(TPushSourceContext Context) : BaseFilter(CLSID_VcPushSource), context_(std::move(Context)) {
    AddPin(std::make_shared<mg::ControlledOutputPin>(this, "Output"));
    bool flag = false;
    if (context_.MediaType) {
      haveType_ = context_.MediaType(type_, flag);
    } else if (context_.FormatBlock) {
      std::vector<uint8_t> format;
      haveType_ = context_.FormatBlock(format) &&
                  VideoTypeOfBitmapHeader(format.data(), format.size(), context_.FrameDuration, type_);
    }
    // Fill is asked for at most lSampleSize bytes, so a type that leaves it at zero takes the
    // image size from its bitmap header.
    if (haveType_ && type_.lSampleSize == 0)
      if (const mg::BITMAPINFOHEADER* h = type_.BitmapHeader()) type_.lSampleSize = h->biSizeImage;
  }

  // S_FALSE says the stream is over and VFW_E_WRONG_STATE that the filter is stopped. Passing
  // obstacles, such as an unconnected pin or no free buffer, give S_OK so that the source keeps
  // asking.
  mg::HRESULT PushOne(mg::REFERENCE_TIME t) override {
    auto out = PinAt(0);
    if (State() == mg::State_Stopped) return mg::VFW_E_WRONG_STATE;
    if (ended_) return mg::S_FALSE;
    if (!out->IsConnected() || !context_.Fill) return mg::S_OK;
    std::shared_ptr<mg::MediaSample> sample;
    if (mg::FAILED(out->Allocator().GetBuffer(sample))) return mg::S_OK;
    const int32_t length = static_cast<int32_t>(std::min<uint32_t>(type_.lSampleSize, sample->GetSize()));
    bool eos = false;
    // No data for now: the source asks again at the next frame time.
    if (!context_.Fill(sample->GetPointer(), length, eos)) return mg::S_OK;
    // The end goes downstream instead of the sample, so anything Fill wrote in this same call is
    // dropped.
    if (eos) {
      ended_ = true;
      out->DeliverEndOfStream();
      return mg::S_FALSE;
    }
    sample->SetActualDataLength(length);
    mg::REFERENCE_TIME start = t, stop = t + context_.FrameDuration;
    sample->SetTime(&start, &stop);
    // Media time counts frames, not clock units: the first sample spans 0 to 1, the second 1 to 2.
    const int64_t mediaStart = frames_, mediaStop = frames_ + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(frames_ == 0);
    ++frames_;
    const mg::HRESULT hr = out->Deliver(*sample);
    // Other delivery failures are swallowed, so one refused sample does not end the pushing.
    return hr == mg::VFW_E_WRONG_STATE ? hr : mg::S_OK;
  }
  mg::REFERENCE_TIME FramePeriod() const override { return context_.FrameDuration; }
  // The whole format block must match, not just the subtype, because Fill writes frames in that
  // one layout and cannot convert.
  mg::HRESULT CheckMediaType(const mg::Pin& pin, const mg::AM_MEDIA_TYPE& mt) const override {
    if (pin.Direction() != mg::PINDIR_OUTPUT || !haveType_) return mg::S_FALSE;
    return mt.majortype == type_.majortype && mt.subtype == type_.subtype && mt.formattype == type_.formattype &&
                   mt.format == type_.format
               ? mg::S_OK
               : mg::S_FALSE;
  }
  std::vector<mg::AM_MEDIA_TYPE> GetMediaTypes(const mg::Pin& pin) const override {
    if (pin.Direction() != mg::PINDIR_OUTPUT || !haveType_) return {};
    return {type_};
  }
  mg::HRESULT Stop() override {
    const mg::HRESULT hr = BaseFilter::Stop();
    // The next run numbers its frames from 0 again, and its first sample is marked as a
    // discontinuity.
    frames_ = 0;
    return hr;
  }

private:
  TPushSourceContext context_;
  mg::AM_MEDIA_TYPE type_;
  bool haveType_ = false;
  bool ended_ = false;
  int64_t frames_ = 0;
};

}  // namespace

std::shared_ptr<mg::BaseFilter> CreatePushSource(TPushSourceContext Context) {
  return std::make_shared<TPushSource>(std::move(Context));
}

// ---- the engine's answers ---------------------------------------------------

namespace {

// The DIB section behind a bitmap handle the application gave; false for
// anything else.
bool ReadSection(win::HBITMAP Handle, win::DIBSECTION& Section) {
  Section = win::DIBSECTION{};
  // GetObject returns the number of bytes it filled in. For a bitmap that is not a DIB section it
  // fills only the shorter BITMAP part, so the size comparison turns such handles away.
  return Handle && win::GetObject(Handle, sizeof Section, &Section) == static_cast<int>(sizeof Section) &&
         Section.dsBm.bmBits;
}

}  // namespace

// Succeeds even without a usable bitmap, describing RGB24 with an empty header. FormatValid then
// stays false, and NextBitmapFrame ends the stream at its first call.
bool TVcEngine::BitmapMediaType(mg::AM_MEDIA_TYPE& MediaType, bool& Flag) {
  if (destroying_) return false;
  MediaType = mg::AM_MEDIA_TYPE{};
  MediaType.majortype = mg::MEDIATYPE_Video;
  MediaType.subtype = mg::MEDIASUBTYPE_RGB24;
  MediaType.bFixedSizeSamples = true;
  MediaType.formattype = mg::FORMAT_VideoInfo;
  MediaType.format.assign(sizeof(mg::VIDEOINFOHEADER), 0);
  auto* vih = MediaType.FormatAs<mg::VIDEOINFOHEADER>();
  recordingFromBitmap_.FormatValid = false;
  bool valid = false;
  if (owner_->OnVideoFromBitmaps_FormatNeeded) {
    win::HBITMAP handle = nullptr;
    owner_->OnVideoFromBitmaps_FormatNeeded(owner_, handle);
    win::DIBSECTION& ds = recordingFromBitmap_.DIBSection;
    if (ReadSection(handle, ds)) {
      const int32_t w = ds.dsBmih.biWidth, h = std::abs(ds.dsBmih.biHeight);
      vih->rcSource = {0, 0, w, h};
      vih->rcTarget = vih->rcSource;
      static_assert(sizeof vih->bmiHeader == sizeof ds.dsBmih);
      std::memcpy(static_cast<void*>(&vih->bmiHeader), &ds.dsBmih, sizeof vih->bmiHeader);
      vih->bmiHeader.biSize = sizeof(mg::BITMAPINFOHEADER);
      // Computed afresh rather than copied, since an uncompressed bitmap's header may carry an
      // image size of zero.
      vih->bmiHeader.biSizeImage = static_cast<uint32_t>(DibImageSize(&vih->bmiHeader));
      MediaType.lSampleSize = vih->bmiHeader.biSizeImage;
      if (ds.dsBmih.biBitCount == 32) MediaType.subtype = mg::MEDIASUBTYPE_RGB32;
      valid = ds.dsBmih.biBitCount == 24 || ds.dsBmih.biBitCount == 32;
    }
    // The handle belongs to the engine once the event returns it, used or not. The pixel pointer
    // kept in DIBSection is dead after this, so only the dimensions and format there may be read
    // later.
    if (handle) win::DeleteObject(handle);
  } else {
    vih->rcSource = {0, 0, 320, 240};
    vih->rcTarget = vih->rcSource;
  }
  recordingFromBitmap_.FormatValid = valid;
  vih->dwBitRate = 4'000'000;
  vih->AvgTimePerFrame = 333'667;
  Flag = true;
  return true;
}

// Once the engine is not being destroyed this returns true: a missing or unsuitable picture ends
// the stream instead of being asked for again.
bool TVcEngine::NextBitmapFrame(uint8_t* Buffer, int32_t Length, bool& EndOfStream) {
  if (destroying_) return false;
  EndOfStream = false;
  bool copied = false;
  if (recordingFromBitmap_.FormatValid && owner_->OnVideoFromBitmaps_NextFrameNeeded) {
    win::HBITMAP handle = nullptr;
    owner_->OnVideoFromBitmaps_NextFrameNeeded(owner_, handle, EndOfStream);
    win::DIBSECTION ds;
    // Only a picture of exactly the frame's size is taken: its image size
    // is what its own header says, checked against the bytes it holds.
    if (ReadSection(handle, ds) && Length >= 0 && ds.dsBmih.biSizeImage == static_cast<uint32_t>(Length) &&
        static_cast<int64_t>(ds.dsBm.bmWidthBytes) * std::abs(static_cast<int64_t>(ds.dsBm.bmHeight)) >= Length) {
      std::memcpy(Buffer, ds.dsBm.bmBits, static_cast<size_t>(Length));
      copied = true;
    }
    // Deleted after every frame, so the application has to hand over a fresh bitmap each time.
    if (handle) win::DeleteObject(handle);
  }
  if (!copied) EndOfStream = true;
  if (!EndOfStream && latched_.FrameGrabber == fg_Disabled) {
    // The counter's -1 stands for nothing delivered yet and jumps straight to 1 with the first
    // frame; any other value just goes up by one.
    int32_t expected = -1;
    if (!deliveredFrames_.compare_exchange_strong(expected, 1)) ++deliveredFrames_;
  }
  return true;
}

bool TVcEngine::ImagesFileFormat(std::vector<uint8_t>& Format) {
  if (!imagesFile_ || !imagesFile_->IsOpen()) return false;
  return imagesFile_->Format(Format);
}

bool TVcEngine::NextImagesFileFrame(uint8_t* Buffer, int32_t Length, bool& EndOfStream) {
  EndOfStream = false;
  if (!imagesFile_ || !imagesFile_->IsOpen()) return false;
  TImagesFile::TRead read = imagesFile_->NextFrame(Buffer, Length);
  if (read == TImagesFile::rd_End) {
    if (!VideoFromImages_RepeatIndefinitely) {
      EndOfStream = true;
      return true;
    }
    // The reader is already back at the first record. There is only one retry, so a file with a
    // header and no records gives rd_End again and ends below as an error instead of looping
    // forever.
    read = imagesFile_->NextFrame(Buffer, Length);
  }
  if (read != TImagesFile::rd_Frame) {
    // A record too short for a frame (or cut off by the end of the file)
    // is never read past: the stream ends there.
    ReportIf(true, SEV_ERROR, "images file: record too short for a frame of " + std::to_string(Length) + " bytes",
             e_failed_to_load_set_of_bitmaps);
    EndOfStream = true;
  }
  return true;
}

bool TVcEngine::SlaveMediaType(mg::AM_MEDIA_TYPE& MediaType, bool& Flag) {
  const mg::AM_MEDIA_TYPE* type = master_ ? master_->Grabbing().GrabberMediaType() : nullptr;
  if (destroying_ || !type) return false;
  MediaType = *type;
  Flag = false;
  return true;
}

// False only skips this frame time. The frame has been taken by then, so one that proves too short
// is dropped, not kept for the next call.
bool TVcEngine::NextSlaveFrame(uint8_t* Buffer, int32_t Length) {
  std::vector<uint8_t> frame;
  if (destroying_ || !Grabbing().TakeSlaveFrame(frame)) return false;
  // The master's frame may be of another size than the slave's buffer: a
  // short frame is refused, never read past.
  if (Length < 0 || frame.size() < static_cast<size_t>(Length)) return false;
  std::memcpy(Buffer, frame.data(), static_cast<size_t>(Length));
  return true;
}

// Having no type leaves the push source's pin without any format to connect with.
bool TVcEngine::ExternalMediaType(mg::AM_MEDIA_TYPE&, bool&) { return false; }

bool TVcEngine::AddPushSource(std::shared_ptr<mg::Pin>& Pin, TPushSourceContext Context) {
  const int32_t rate100 =
      MultiplexedRole == mr_MultiplexedSlave ? latched_.MultiplexedSlaveFrameRate100 : Formats().ActiveFrameRate();
  // The rate is in hundredths of a frame per second and the duration in 100-ns units: 2500 gives
  // 400000 and 2997 gives 333667. It must be set before the source is made, because the
  // constructor may build it into the media type.
  Context.FrameDuration = rate100 > 0 ? static_cast<int64_t>(std::nearbyint(1e9 / rate100)) : 400'000;
  std::shared_ptr<mg::BaseFilter> source = capture::CreatePushSource(std::move(Context));
  if (!Builder().AddFilterToGraph(source, "PushSrc")) return false;
  Pin = FirstFreePin(source, mg::PINDIR_OUTPUT);
  return Pin != nullptr;
}

bool TVcEngine::CreatePushedSourceGraph() {
  if (latched_.VideoSource == vs_VideoFromImages) {
    TraceLine(CF_DEFAULT, "vs_VideoFromImages begin create graph");
    if (imagesFile_ && imagesFile_->IsOpen()) return false;
    if (!Builder().CreateFilterGraph() || !rtl::FileExists(VideoFromImages_TemporaryFile)) return false;
    auto file = std::make_unique<TImagesFile>();
    if (!file->Open(VideoFromImages_TemporaryFile)) return false;
    // Must come before AddPushSource, whose new filter calls ImagesFileFormat at once and would
    // find no file.
    imagesFile_ = std::move(file);
    TPushSourceContext c;
    // The callbacks hold a bare pointer to the engine, so the filter must not call them once the
    // engine is gone.
    c.FormatBlock = [this](std::vector<uint8_t>& f) { return ImagesFileFormat(f); };
    c.Fill = [this](uint8_t* b, int32_t l, bool& eos) { return NextImagesFileFrame(b, l, eos); };
    if (!AddPushSource(Builder().MainBranchPin(), std::move(c))) return false;
    Builder().AddAudioSource();
    TraceLine(CF_DEFAULT, "vs_VideoFromImages end create graph");
    return true;
  }
  if (!Builder().CreateFilterGraph()) return false;
  TPushSourceContext c;
  if (latched_.VideoSource == vs_VideoFromBitmaps) {
    c.MediaType = [this](mg::AM_MEDIA_TYPE& t, bool& f) { return BitmapMediaType(t, f); };
    c.Fill = [this](uint8_t* b, int32_t l, bool& eos) { return NextBitmapFrame(b, l, eos); };
  } else {
    c.MediaType = [this](mg::AM_MEDIA_TYPE& t, bool& f) { return ExternalMediaType(t, f); };
    c.Fill = [this](uint8_t* b, int32_t l, bool& eos) { return NextExternalFrame(b, l, eos); };
  }
  return AddPushSource(Builder().MainBranchPin(), std::move(c));
}

// Leaves the end flag alone, so the answer is no data for now rather than the end of the stream.
bool TVcEngine::NextExternalFrame(uint8_t*, int32_t, bool&) { return false; }

}  // namespace capture
