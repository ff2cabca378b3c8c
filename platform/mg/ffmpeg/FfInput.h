#pragma once
// Opening a media file on disk for libavformat, after making sure its
// headers ask the demuxer for no more memory than the file can hold.
#include <string>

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

}  // namespace mg::ff
