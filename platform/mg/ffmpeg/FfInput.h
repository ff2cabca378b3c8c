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

// avformat_open_input of the file with the format found from its bytes;
// AVERROR_INVALIDDATA, without asking libavformat, when its headers do not
// fit it. `*fmt` is null on failure, as libavformat leaves it.
int OpenInputFile(AVFormatContext** fmt, const std::string& path);

// False when a video stream's picture, as the container claims it so far,
// is larger than PictureWithinBound (MediaType.h) admits; a cover picture
// is not the clip's.
bool PicturesWithinBound(const AVFormatContext* fmt);

// Holds a decoder to pictures within PictureWithinBound (MediaType.h):
// one that claims more is an error of its packet, refused before the
// decoder makes a frame for it. Set before avcodec_open2.
void BoundPictures(AVCodecContext* ctx);

// avformat_find_stream_info with the decoders it tries held so: a stream
// whose pictures claim more than the bound is left without a size.
int FindStreamInfo(AVFormatContext* fmt);

}  // namespace mg::ff
