// The MPEG audio properties of an MP3 file, as ZarvoRead's ID3 reader
// hands them over after the tags: group "MPEG", exiftool's names
// (MPEGAudioVersion, AudioLayer, SampleRate, ChannelMode, AudioBitrate,
// Duration), and the values mutagen's MPEGInfo gives.
//
// The first frame is found as mutagen finds it: after the ID3v2 tags at the
// start of the file (as many as follow each other), at a sync (FF and three
// set bits) from which four frames in a row have valid headers, or whose
// frames up to the first with a Xing, Info or VBRI header do; failing both,
// the first frame of the first run of two. At most kMaxSearchBytes from the
// end of the tags are searched, and at most kMaxSyncs syncs tried.
//
// A Xing or Info header gives the frame count: the duration is the frames'
// samples less a LAME header's encoder delay and padding (never below 0),
// and the bitrate the bytes after the first frame over those samples. A
// VBRI header gives the frames and the bytes likewise. Without a count, the
// duration is estimated from the bytes from the first frame to the end of
// the file and the first frame's bitrate, and both items carry
// ZARVO_ITEM_ESTIMATED. Where mutagen's rule is taken: Layer I frames are
// sized as ISO/IEC 11172-3 sizes them (4-byte slots, 12 slots a kbit/s per
// sample rate), where mutagen sizes them four times too large.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "ExifFormat.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "MpegAudio.h"

namespace zarvo {
namespace {

constexpr int64_t kMaxSearchBytes = 1024 * 1024;
constexpr int kMaxSyncs = 1500;
constexpr int kEnoughFrames = 4;
constexpr int kMinFrames = 2;
constexpr int kMaxId3Tags = 64;

// kbit/s by (version row, layer) and the header's index 1 to 14.
constexpr uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
};
constexpr uint32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
constexpr const char* kChannelModes[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
constexpr int kMono = 3;

enum class Version { One, Two, TwoAndHalf };

struct Frame {
    int64_t at = 0;
    Version version = Version::One;
    int layer = 3;
    int mode = 0;
    uint64_t bitrate = 0;  // bit/s: an average from a VBR header may be any size
    uint32_t sampleRate = 0;
    uint32_t samplesPerFrame = 0;
    uint32_t length = 0;  // bytes
    // From a Xing, Info or VBRI header.
    bool vbrHeader = false;
    std::optional<double> duration;
};

// The header at at, by mutagen's strict test: no reserved version or
// layer, no reserved sample rate, no free or bad bitrate.
std::optional<Frame> FrameHeaderAt(FileReader& file, int64_t at) {
    if (!file.Holds(at, 4)) return std::nullopt;
    uint8_t h[4];
    file.ReadAt(at, h, sizeof h);
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = h[1] >> 3 & 3;
    const int layerBits = h[1] >> 1 & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = h[2] >> 2 & 3;
    const int padding = h[2] >> 1 & 1;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 3 || bitrateIndex == 15 || bitrateIndex == 0) {
        return std::nullopt;
    }
    Frame frame;
    frame.at = at;
    frame.version = versionBits == 3 ? Version::One : versionBits == 2 ? Version::Two : Version::TwoAndHalf;
    frame.layer = 4 - layerBits;
    frame.mode = h[3] >> 6;
    const bool one = frame.version == Version::One;
    const int row = one ? frame.layer - 1 : frame.layer == 1 ? 3 : 4;
    frame.bitrate = uint64_t{kBitrates[row][bitrateIndex]} * 1000;
    frame.sampleRate = kSampleRates[static_cast<int>(frame.version)][rateIndex];
    if (frame.layer == 1) {
        frame.samplesPerFrame = 384;
        frame.length = static_cast<uint32_t>((12 * frame.bitrate / frame.sampleRate + padding) * 4);
    } else {
        frame.samplesPerFrame = !one && frame.layer == 3 ? 576 : 1152;
        frame.length = static_cast<uint32_t>(frame.samplesPerFrame / 8 * frame.bitrate / frame.sampleRate + padding);
    }
    return frame;
}

// ---- VBR headers ----

// A LAME version string's claim of the extended header after it, as
// mutagen's LAMEHeader.parse_version reads it.
bool HasLameHeader(const uint8_t (&text)[20]) {
    if (std::memcmp(text, "LAME", 4) != 0 && std::memcmp(text, "L3.99", 5) != 0) return false;
    size_t at = 0;
    while (at < sizeof text && std::strchr("EMAL", text[at]) != nullptr && text[at] != 0) ++at;
    if (at >= sizeof text || text[at] < '0' || text[at] > '9') return false;
    const int major = text[at++] - '0';
    while (at < sizeof text && text[at] == '.') ++at;
    int minor = 0;
    size_t digits = 0;
    for (; at < sizeof text && text[at] >= '0' && text[at] <= '9' && digits < 4; ++at, ++digits) {
        minor = minor * 10 + (text[at] - '0');
    }
    if (digits == 0) return false;
    const size_t rest = sizeof text - at;
    if (major < 3 || (major == 3 && minor < 90)) return false;
    if (major == 3 && minor == 90 && rest >= 11 && text[sizeof text - 11] == '(') return false;
    return rest >= 11;
}

struct LameGap {
    uint32_t delay = 0;
    uint32_t padding = 0;
};

// The encoder delay and padding of the LAME header at at (its version
// string); none where there is no LAME extended header of revision 0.
std::optional<LameGap> LameGapAt(FileReader& file, int64_t at) {
    uint8_t version[20];
    if (!file.Holds(at, sizeof version)) return std::nullopt;
    file.ReadAt(at, version, sizeof version);
    if (!HasLameHeader(version) || !file.Holds(at + 9, 27)) return std::nullopt;
    uint8_t extended[27];
    file.ReadAt(at + 9, extended, sizeof extended);
    if ((extended[0] >> 4) != 0) return std::nullopt;
    return LameGap{uint32_t{extended[12]} << 4 | extended[13] >> 4, (uint32_t{extended[13]} & 0x0Fu) << 8 | extended[14]};
}

// Where a Xing header stands after the frame's start: after the side
// information.
int64_t XingOffset(const Frame& frame) noexcept {
    if (frame.version == Version::One) return frame.mode != kMono ? 36 : 21;
    return frame.mode != kMono ? 21 : 13;
}

// Reads a Xing or Info header into frame; false where there is none.
bool ReadXing(FileReader& file, Frame& frame) {
    int64_t at = frame.at + XingOffset(frame);
    uint8_t head[8];
    if (!file.Holds(at, sizeof head)) return false;
    file.ReadAt(at, head, sizeof head);
    if (std::memcmp(head, "Xing", 4) != 0 && std::memcmp(head, "Info", 4) != 0) return false;
    const uint32_t flags = LoadU32(head + 4, ByteOrder::Big);
    at += 8;
    std::optional<uint32_t> frames;
    std::optional<uint32_t> bytes;
    const auto field = [&file, &at](uint64_t size) -> std::optional<uint32_t> {
        if (!file.Holds(at, size)) return std::nullopt;
        uint32_t value = 0;
        if (size == 4) value = file.U32At(at, ByteOrder::Big);
        at += static_cast<int64_t>(size);
        return value;
    };
    if (flags & 1) {
        if (!(frames = field(4))) return false;
    }
    if (flags & 2) {
        if (!(bytes = field(4))) return false;
    }
    if ((flags & 4) && !field(100)) return false;
    if ((flags & 8) && !field(4)) return false;
    frame.vbrHeader = true;
    if (!frames) return true;
    const uint64_t samples = uint64_t{frame.samplesPerFrame} * *frames;
    if (bytes && samples > 0) {
        const uint64_t audio = *bytes > frame.length ? *bytes - frame.length : 0;
        // At most 2^32 bytes * 8 * 48000 over 384 samples: well inside 64 bits.
        frame.bitrate = static_cast<uint64_t>(
            static_cast<double>(audio) * 8 * frame.sampleRate / static_cast<double>(samples) + 0.5);
    }
    int64_t kept = static_cast<int64_t>(samples);
    if (const std::optional<LameGap> gap = LameGapAt(file, at)) kept -= int64_t{gap->delay} + gap->padding;
    if (kept < 0) kept = 0;
    frame.duration = static_cast<double>(kept) / frame.sampleRate;
    return true;
}

// Reads a VBRI header (version 1, 36 bytes after the frame's start, with
// its table of contents in the file) into frame; false where there is none.
bool ReadVbri(FileReader& file, Frame& frame) {
    const int64_t at = frame.at + 36;
    uint8_t h[26];
    if (!file.Holds(at, sizeof h)) return false;
    file.ReadAt(at, h, sizeof h);
    if (std::memcmp(h, "VBRI", 4) != 0 || (h[4] << 8 | h[5]) != 1) return false;
    const uint32_t bytes = LoadU32(h + 10, ByteOrder::Big);
    const uint32_t frames = LoadU32(h + 14, ByteOrder::Big);
    const uint32_t entries = uint32_t{h[18]} << 8 | h[19];
    const uint32_t entrySize = uint32_t{h[22]} << 8 | h[23];
    if (!file.Holds(at + 26, uint64_t{entries} * entrySize) || (entries != 0 && entrySize != 2 && entrySize != 4)) {
        return false;
    }
    frame.vbrHeader = true;
    const double duration = static_cast<double>(uint64_t{frame.samplesPerFrame} * frames) / frame.sampleRate;
    frame.duration = duration;
    if (duration > 0) frame.bitrate = static_cast<uint64_t>(bytes * 8.0 / duration);  // below 2^43
    return true;
}

// A frame with its VBR header read, when it is Layer III.
std::optional<Frame> FrameAt(FileReader& file, int64_t at) {
    std::optional<Frame> frame = FrameHeaderAt(file, at);
    if (frame && frame->layer == 3 && !ReadXing(file, *frame)) ReadVbri(file, *frame);
    return frame;
}

// ---- Finding the first frame ----

// Where the audio starts: after the ID3v2 tags that follow each other from
// the start of the file, each as its header's size says.
int64_t AfterId3v2Tags(FileReader& file) {
    int64_t at = 0;
    for (int tags = 0; tags < kMaxId3Tags && file.Holds(at, 10); ++tags) {
        uint8_t h[10];
        file.ReadAt(at, h, sizeof h);
        const uint32_t size = DecodeSyncSafe32(h + 6);
        if (std::memcmp(h, "ID3", 3) != 0 || size == 0) break;
        at += 10 + int64_t{size};
    }
    return at;
}

// The next sync at or after at, before end: FF and a byte whose top three
// bits are set. -1 when there is none. The chunks are small: the sync
// mostly stands at the start, and the frames after it lie in the bytes
// read already, so that no read goes further than the frames.
int64_t NextSync(FileReader& file, int64_t at, int64_t end) {
    uint8_t chunk[512];
    while (end - at >= 2) {
        const size_t size = static_cast<size_t>(std::min<int64_t>(sizeof chunk, end - at));
        file.ReadAt(at, chunk, size);
        for (size_t i = 0; i + 1 < size; ++i) {
            if (chunk[i] == 0xFF && (chunk[i + 1] & 0xE0) == 0xE0) return at + static_cast<int64_t>(i);
        }
        at += static_cast<int64_t>(size) - 1;  // the last byte may start a sync
    }
    return -1;
}

std::optional<Frame> FindFirstFrame(FileReader& file) {
    const int64_t start = AfterId3v2Tags(file);
    if (start >= file.Size()) return std::nullopt;
    const int64_t end = start + std::min<int64_t>(kMaxSearchBytes, file.Size() - start);
    std::optional<Frame> fallback;
    int64_t at = start;
    for (int syncs = 1; syncs < kMaxSyncs; ++syncs) {
        const int64_t sync = NextSync(file, at, end);
        if (sync < 0) break;
        at = sync + 1;
        Frame frames[kEnoughFrames];
        int found = 0;
        for (int64_t next = sync; found < kEnoughFrames;) {
            const std::optional<Frame> frame = FrameAt(file, next);
            if (!frame) break;
            frames[found++] = *frame;
            if (frame->vbrHeader) break;
            next += frame->length;
        }
        if (found >= kMinFrames && !fallback) fallback = frames[0];
        if (found > 0 && frames[found - 1].vbrHeader) return frames[found - 1];
        if (found >= kEnoughFrames) return frames[0];
    }
    return fallback;
}

// ---- The items ----

bool DeliverProperty(ItemSink& sink, const Frame& frame, const char* name, const std::string& text, uint32_t flags) {
    ZarvoItem item{};
    item.group = "MPEG";
    item.name = name;
    item.flags = flags;
    item.offset = frame.at;
    item.text = text.c_str();
    item.text_size = text.size();
    return sink.Deliver(item);
}

const char* VersionText(Version version) noexcept {
    return version == Version::One ? "1" : version == Version::Two ? "2" : "2.5";
}

}  // namespace

bool ReadMpegAudio(FileReader& file, ItemSink& sink) {
    Frame frame;
    if (const std::optional<Frame> found = FindFirstFrame(file)) {
        frame = *found;
    } else {
        return true;
    }
    const bool estimated = !frame.duration;
    const double bits = 8.0 * static_cast<double>(file.Size() - frame.at);
    const double duration = frame.duration ? *frame.duration : bits / static_cast<double>(frame.bitrate);
    const uint32_t flags = estimated ? ZARVO_ITEM_ESTIMATED : 0;
    char number[exif::kFloatingTextCapacity + 1] = {};
    number[exif::WriteFloatingText(duration, number)] = '\0';
    return DeliverProperty(sink, frame, "MPEGAudioVersion", VersionText(frame.version), 0) &&
           DeliverProperty(sink, frame, "AudioLayer", std::to_string(frame.layer), 0) &&
           DeliverProperty(sink, frame, "SampleRate", std::to_string(frame.sampleRate), 0) &&
           DeliverProperty(sink, frame, "ChannelMode", kChannelModes[frame.mode], 0) &&
           DeliverProperty(sink, frame, "AudioBitrate", std::to_string(frame.bitrate), flags) &&
           DeliverProperty(sink, frame, "Duration", number, flags);
}

}  // namespace zarvo
