// libFuzzer driver for the class library's bitmap reader and the drawing
// layer's BMP file loaders under it. The bytes are a BMP file, read by
// TBitmap from a stream (inside a larger stream when the first byte is
// odd, so the header's file size decides where it ends), and as a file by
// LoadImage (as a DIB section or a device bitmap by the second bit).
// Whatever the bytes, nothing may crash, over-read or allocate more than
// the file can describe; bad data raises EInvalidGraphic and nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/forms/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/win/GdiObject.h"
#include "platform/win/Icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  ++data;
  --size;
  rtl::TMemoryStream stream;
  const int64_t lead = (op & 1) ? 3 : 0;
  if (lead) stream.WriteBuffer("abc", lead);
  if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
  if (lead) stream.WriteBuffer("tail", 4);
  stream.SetPosition(lead);
  forms::TBitmap bitmap;
  try {
    bitmap.LoadFromStream(&stream);
    // The stream stops inside what was there.
    if (stream.Position() < lead || stream.Position() > stream.Size()) std::abort();
    if (!bitmap.Empty()) {
      (void)bitmap.Canvas()->Pixels(bitmap.Width() - 1, 0);
      (void)bitmap.ScanLine(bitmap.Height() - 1);
      rtl::TMemoryStream out;
      bitmap.SaveToStream(&out);
    }
  } catch (const forms::EInvalidGraphic&) {
  }

  const int fd = ::memfd_create("bmp", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const win::UINT flags = win::LR_LOADFROMFILE | ((op & 2) ? win::LR_CREATEDIBSECTION : 0u);
    if (win::HANDLE h = win::LoadImageA(nullptr, path.c_str(), win::IMAGE_BITMAP, 0, 0, flags))
      win::DeleteObject(static_cast<win::HGDIOBJ>(h));
  }
  ::close(fd);
  return 0;
}
