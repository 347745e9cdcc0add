// The MPEG audio properties of an MP3 file (see MpegAudio.cpp).
#pragma once

namespace zarvo {

class FileReader;
class ItemSink;

// Hands the properties of the file's first MPEG audio frame to sink as the
// group "MPEG"; nothing when no frame is found within the bound searched.
// False when the host answered stop.
bool ReadMpegAudio(FileReader& file, ItemSink& sink);

}  // namespace zarvo
