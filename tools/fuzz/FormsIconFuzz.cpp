// libFuzzer driver for the class library's icon picture and the drawing
// layer's icon file loader. The bytes are an ICO (or CUR) file, read by
// TIcon from a stream and, as a file, by LoadImage as an icon or a cursor
// (by the first byte's lowest bit) at its own size or the system size
// (the second bit). A picture that loads is drawn and turned into an icon
// handle. Whatever the bytes, nothing may crash, over-read or allocate
// more than the file can describe; bad data raises EInvalidGraphic and
// nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/forms/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  ++data;
  --size;
  rtl::TMemoryStream stream;
  if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  forms::TIcon icon;
  try {
    icon.LoadFromStream(&stream);
    if (icon.Empty()) std::abort();
    forms::TBitmap target;
    target.SetSize(8, 8);
    target.Canvas()->StretchDraw(forms::Rect(0, 0, 8, 8), &icon);
    (void)icon.Handle();
  } catch (const forms::EInvalidGraphic&) {
  }

  const int fd = ::memfd_create("ico", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const win::UINT type = (op & 1) ? win::IMAGE_CURSOR : win::IMAGE_ICON;
    const win::UINT flags = win::LR_LOADFROMFILE | ((op & 2) ? win::LR_DEFAULTSIZE : 0u);
    if (win::HANDLE h = win::LoadImageA(nullptr, path.c_str(), type, 0, 0, flags))
      win::DestroyIcon(static_cast<win::HICON>(h));
  }
  ::close(fd);
  return 0;
}
