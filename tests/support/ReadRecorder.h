// Records what ZarvoRead hands to its host, for tests: every item copied
// out of its callback, the result and the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace zarvo_test {

// One item as the callback received it.
struct ReadItem {
    uint32_t size = 0;
    uint32_t flags = 0;
    std::string group;
    std::string name;
    uint32_t tag = 0;
    uint16_t type = 0;
    uint16_t byteOrder = 0;
    uint32_t count = 0;
    uint32_t reserved = 0;
    bool hasData = false;
    Bytes data;
    uint64_t dataSize = 0;
    int64_t offset = 0;
    bool hasText = false;
    std::string text;
    uint64_t textSize = 0;

    bool NotRead() const noexcept { return (flags & ZARVO_ITEM_NOT_READ) != 0; }
    // "group:name=text", "group:name=<n bytes>" for an item without text,
    // "group:name=<n bytes not read>" for one whose value was not read.
    std::string Line() const {
        const std::string head = group + ":" + name + "=";
        if (NotRead()) return head + "<" + std::to_string(dataSize) + " bytes not read>";
        if (hasText) return head + text;
        return head + "<" + std::to_string(dataSize) + " bytes>";
    }
};

struct ReadRun {
    int32_t result = 0;
    ZarvoStatus status{};
    std::vector<ReadItem> items;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const ReadItem& item : items) lines.push_back(item.Line());
        return lines;
    }
    // "group:name" of every item.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const ReadItem& item : items) names.push_back(item.group + ":" + item.name);
        return names;
    }
    // The first item named name in any group; throws when there is none.
    const ReadItem& Named(const std::string& name) const {
        for (const ReadItem& item : items) {
            if (item.name == name) return item;
        }
        throw std::runtime_error("no item " + name);
    }
    // The first item of group and name, null when there is none.
    const ReadItem* Find(const std::string& group, const std::string& name) const {
        for (const ReadItem& item : items) {
            if (item.group == group && item.name == name) return &item;
        }
        return nullptr;
    }
};

// A copy of what an item holds, made during the callback.
inline ReadItem CopyOf(const ZarvoItem& item) {
    ReadItem copy;
    copy.size = item.size;
    copy.flags = item.flags;
    copy.group = item.group != nullptr ? item.group : "(null)";
    copy.name = item.name != nullptr ? item.name : "(null)";
    copy.tag = item.tag;
    copy.type = item.type;
    copy.byteOrder = item.byte_order;
    copy.count = item.count;
    copy.reserved = item.reserved;
    copy.hasData = item.data != nullptr;
    if (copy.hasData) copy.data.assign(item.data, item.data + item.data_size);
    copy.dataSize = item.data_size;
    copy.offset = item.offset;
    copy.hasText = item.text != nullptr;
    if (copy.hasText) copy.text.assign(item.text, static_cast<size_t>(item.text_size));
    copy.textSize = item.text_size;
    return copy;
}

class ReadRecorder {
public:
    static constexpr size_t kNever = static_cast<size_t>(-1);

    // Answers stop at the item of index stopAt (counted from 0).
    explicit ReadRecorder(size_t stopAt = kNever) : stopAt_(stopAt) {}

    ReadRun Read(const std::string& path, const ZarvoOptions* options) {
        ReadRun run;
        run.status.size = sizeof run.status;
        run.result = ZarvoRead(path.c_str(), options, &Record, this, &run.status);
        run.items = std::move(items_);
        items_.clear();
        return run;
    }

private:
    static int ZARVO_CALL Record(const ZarvoItem* item, void* user) {
        auto& self = *static_cast<ReadRecorder*>(user);
        ReadItem copy = CopyOf(*item);
        self.items_.push_back(std::move(copy));
        return self.items_.size() - 1 == self.stopAt_ ? 0 : 1;
    }

    size_t stopAt_;
    std::vector<ReadItem> items_;
};

// Writes the bytes to a file and reads it through ZarvoRead with the given
// reader and max_value_bytes.
inline ReadRun ReadFile(const Bytes& file, int32_t reader = ZARVO_READER_AUTO,
                        uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES, size_t stopAt = ReadRecorder::kNever) {
    const TempFile temp(file, "sample.jpg");
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = reader;
    options.max_value_bytes = maxValueBytes;
    ReadRecorder recorder(stopAt);
    return recorder.Read(temp.Name(), &options);
}

}  // namespace zarvo_test
