#pragma once
// Opening a media file on disk for libavformat, after making sure its
// headers ask the demuxer for no more memory than the file can hold, and
// reading its streams with decoders that make no picture larger than the
// program shows.
#include <string>

struct AVCodecContext;
struct AVFormatContext;

namespace mg::ff {

// Whether the file's headers fit in it: false for a RIFF file (a WAVE
// sound or an AVI clip) with a header chunk or INFO tag, among those its
// demuxer reads, that claims more bytes than follow it in the file; for
// one whose walk cannot be finished (more chunks than a header has, a
// chunk the demuxer steps over otherwise than its size says); and for a
// file in RIFF's shape of another form libavformat reads by its chunks'
// sizes. The payload (a sound's data, a clip's frames and their index)
// may run past the end, as in a recording cut short.
bool HeadersFitFile(const std::string& path);

// avformat_open_input of the file with the format found from its bytes,
// among those the program plays (none that opens other files or addresses
// its bytes name), reading that one file; AVERROR_INVALIDDATA, without
// asking libavformat, when its headers do not fit it. `*fmt` is null on
// failure, as libavformat leaves it.
int OpenInputFile(AVFormatContext** fmt, const std::string& path);

// False when a video stream's picture, as the container claims it so far,
// is larger than PictureWithinBound (MediaType.h) admits; a cover picture
// is not the clip's.
bool PicturesWithinBound(const AVFormatContext* fmt);

// Holds a decoder to pictures within PictureWithinBound (MediaType.h):
// one that claims more is an error of its packet, refused before the
// decoder makes a frame for it. Set before avcodec_open2.
void BoundPictures(AVCodecContext* ctx);

// How opening a clip for its streams ended.
enum class ClipOpening {
  Opened,
  NotOpened,      // the file is not one libavformat opens (OpenInputFile)
  StreamsUnread,  // its streams cannot be read as the program shows them
};

// Opens the file (OpenInputFile) and reads its streams
// (avformat_find_stream_info), every video stream held to
// PictureWithinBound however its container makes it: one claiming more in
// its headers is refused before any decoding, and each decoder the reading
// opens, a stream's made while reading included, makes no picture past the
// bound. A stream made while reading whose pictures no such decoder shows
// is refused with the file, and so is a file with no stream at all. A
// container whose streams are made from packets keeps one more stream, of
// no kind, never read and without packets, behind its own, for readers to
// pass over. `*fmt` is null unless Opened; `openError`, when given,
// receives OpenInputFile's error. With `stillsHeldElsewhere`, a picture
// file's picture (a still format or a GIF) is left to the picture reader's
// bound.
ClipOpening OpenClip(AVFormatContext** fmt, const std::string& path, int* openError = nullptr,
                     bool stillsHeldElsewhere = false);

// The demuxers of single pictures ("jpeg_pipe", "bmp_pipe", ... and the
// numbered-file "image2").
bool IsStillPicture(const AVFormatContext* fmt);

// Whether the file, opened as OpenClip opens it, holds a video stream of
// its own (a sound's cover picture is none): a sound named as a clip, or a
// clip that cannot be opened, has no picture to take.
bool ClipHoldsPictures(const std::string& path);

}  // namespace mg::ff
