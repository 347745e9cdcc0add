// The files of the generated sets, one by its index in the set.
#pragma once

#include <filesystem>

namespace bench {

// A JPEG of 2 to 8 MiB with a camera's Exif segment and a 10 KiB thumbnail,
// little-endian for even indexes, big-endian for odd ones.
bool WriteCameraJpeg(const std::filesystem::path& path, int index);

enum class Mp3Kind { Typical, Cover, Untagged };

// An MP3 of MPEG audio frames: with an ID3v2.3 tag and an ID3v1 trailer
// (the tag holding a 5 MiB picture for Cover), or without either.
bool WriteMp3(const std::filesystem::path& path, int index, Mp3Kind kind);

// Builds the pool of noise the files are cut from, once, before writers on
// several threads share it.
void PrepareNoise();

}  // namespace bench
