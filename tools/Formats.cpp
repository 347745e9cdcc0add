#include "Formats.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "DumpText.h"
#include "JsonRecord.h"

namespace zdump {
using namespace zhost;
namespace {

// The number of elements of a text of Exif integers: at least two, each an
// optional '-' and decimal digits, separated by single ';' (the texts of
// BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG and UNDEFINED values of more than
// one element). 0 for any other text.
size_t CountListElements(std::string_view text) {
    size_t elements = 1;
    bool digits = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '-' && (i == 0 || text[i - 1] == ';')) {
            continue;
        } else if (c == ';' && digits) {
            ++elements;
            digits = false;
        } else {
            return 0;
        }
    }
    return digits && elements >= 2 ? elements : 0;
}

// An integer list of more than shown elements, shortened as byte arrays
// are: "<N elements> " and the first shown ones, then " ...". Any other
// text, or shown 0, as it is.
std::string ShortenedList(const std::string& text, size_t shown) {
    const size_t elements = CountListElements(text);
    if (shown == 0 || elements <= shown) return text;
    size_t end = 0;
    for (size_t i = 0; i < shown; ++i) end = text.find(';', end) + 1;
    return "<" + std::to_string(elements) + " elements> " + text.substr(0, end - 1) + " ...";
}

// The name in UTF-8: ZarvoRead's are, the exports' are 8-bit text.
std::string Utf8Name(const Item& item, bool compat) { return compat ? AnsiToUtf8(item.rawName) : item.rawName; }

std::string ShownName(const Item& item, bool compat, bool showGroup) {
    std::string name;
    if (showGroup && !item.group.empty()) {
        AppendDisplayText(name, item.group);
        name += ':';
    }
    AppendDisplayText(name, Utf8Name(item, compat));
    return name;
}

std::string ShownBytes(const Item& item, size_t shownBytes) {
    std::string value = "<" + std::to_string(item.byteCount) + " bytes>";
    size_t shown = item.bytes.size();
    if (shownBytes != 0) shown = std::min(shown, shownBytes);
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", item.bytes[i]);
        value += hex;
    }
    if (shown < item.byteCount) value += " ...";
    return value;
}

// The stored value as shown, then the reading in parentheses (the
// default output), or the reading in its place (-n), where there is one.
std::string ShownValue(const Item& item, bool exif, size_t shownBytes, Reading reading) {
    std::string value;
    if (reading == Reading::Numbers && !item.reading.empty()) {
        AppendDisplayText(value, item.reading);
        return value;
    }
    if (item.isBytes && !item.decoded) {
        value = ShownBytes(item, shownBytes);
    } else {
        AppendDisplayText(value, exif && !item.isBytes ? ShortenedList(item.text, shownBytes) : item.text);
    }
    if (reading == Reading::Beside && !item.reading.empty()) {
        if (!value.empty()) value += ' ';
        value += '(';
        AppendDisplayText(value, item.reading);
        value += ')';
    }
    return value;
}

// Whether the item's text is an Exif value: every item of a compat Exif
// read, the items of ZarvoRead's Exif groups.
bool IsExifItem(const Item& item, const FileResult& result) {
    return result.compat ? result.exif : item.group.compare(0, 3, "ID3") != 0;
}

// The record of a kept item of ZarvoRead, for its JSON object.
ItemRecord RecordOf(const Item& item) {
    ItemRecord record = ReadRecord(item, item.group, item.rawName);
    record.isText = !item.isBytes;
    record.utf8 = item.text;
    record.bytes = item.bytes.data();
    record.byteCount = item.bytes.size();
    record.dataSize = item.byteCount;
    return record;
}

}  // namespace

std::string JsonObject(const FileTask& task, const FileResult& result) {
    const Reader reader = result.reader;
    if (!result.compat) {
        JsonRecord record(task.shownPath, reader, result.result, result.status, result.toolError);
        for (const Item& item : result.items) record.AddItem(RecordOf(item));
        return record.TakeOpen();
    }
    JsonRecord record(task.shownPath, reader, result.result, result.toolError);
    for (const Item& item : result.items) {
        if (item.isBytes) {
            record.AddBytes(Utf8Name(item, true), item.bytes.data(), item.bytes.size());
        } else {
            record.AddText(Utf8Name(item, true), item.text);
        }
    }
    return record.TakeOpen();
}


std::string FormatBlock(const FileTask& task, const FileResult& result, size_t shownBytes, bool showGroup,
                        Reading reading) {
    std::string out;
    AppendDisplayText(out, task.shownPath);
    out += '\n';
    std::vector<std::string> names;
    names.reserve(result.items.size());
    size_t width = 0;
    for (const Item& item : result.items) {
        names.push_back(ShownName(item, result.compat, showGroup));
        width = std::max(width, CountCodePoints(names.back()));
    }
    for (size_t i = 0; i < result.items.size(); ++i) {
        out += "  ";
        out += names[i];
        const std::string value = ShownValue(result.items[i], IsExifItem(result.items[i], result), shownBytes, reading);
        if (!value.empty()) {
            out.append(width - CountCodePoints(names[i]) + 2, ' ');
            out += value;
        }
        out += '\n';
    }
    return out;
}

std::string JsonArray::Add(const std::string& object) {
    std::string out = open_ ? std::string(JsonRecord::kClosing) + ",\n" : "";
    open_ = true;
    return out + object;
}

std::string JsonArray::End() const { return open_ ? std::string(JsonRecord::kClosing) + "\n]\n" : "]\n"; }

// A failure of ZarvoRead: the status's message, or the code's.
std::string ReadFailureMessage(const FileTask& task, const FileResult& result) {
    const std::string message = result.status.message[0] != '\0' ? result.status.message : ZarvoMessage(result.result);
    std::string line = task.shownPath + ": " + (message.empty() ? "failed" : message) + " (result " +
                       std::to_string(result.result) + ")";
    if (result.toolError != nullptr) line += ": " + std::string(result.toolError);
    if (result.result == ZARVO_E_DIRECTORY) line += "; -r walks it";
    return line;
}

std::string FailureMessage(const FileTask& task, const FileResult& result) {
    if (!result.compat && result.result != 0) return ReadFailureMessage(task, result);
    if (result.result != ZARVO_OK) {
        const std::string message = LibraryMessage(result.result);
        std::string line = task.shownPath + ": " + (message.empty() ? "failed" : message) + " (result " +
                           std::to_string(result.result) + ")";
        if (result.toolError != nullptr) line += ": " + std::string(result.toolError);
        if (task.isDirectory) line += "; it is a directory (-r walks it)";
        return line;
    }
    return result.toolError != nullptr ? task.shownPath + ": " + result.toolError : std::string();
}

std::string WarningMessage(const FileTask& task, const FileResult& result) {
    if (result.compat || result.result != 0 || result.status.warnings == 0) return std::string();
    const uint32_t count = result.status.warnings;
    return task.shownPath + ": " + std::to_string(count) + (count == 1 ? " damaged part" : " damaged parts") +
           " skipped, the rest read: " + result.status.message;
}

std::string RefusedMessage(const FileTask& task, const FileResult& result) {
    return task.shownPath + ": " + NoReaderText(result.compat, result.kind) +
           " (see --help); --exif or --id3 reads it all the same";
}

void SkippedFiles::Add(const FileResult& result) {
    ++total_;
    compat_ = result.compat;
    const std::string kind = result.kind != nullptr ? result.kind : "";
    for (auto& [name, count] : kinds_) {
        if (name == kind) {
            ++count;
            return;
        }
    }
    kinds_.emplace_back(kind, 1);
}

std::string SkippedFiles::Message() const {
    std::string line = std::to_string(total_) + (total_ == 1 ? " file" : " files") + " below the directories skipped: ";
    if (compat_) return line + "neither JPEG nor MP3 (--exif or --id3 reads them)";
    std::vector<std::pair<std::string, size_t>> kinds = kinds_;
    // Most first; the files of no kind known last.
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
        if (a.first.empty() != b.first.empty()) return b.first.empty();
        return a.second > b.second;
    });
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i != 0) line += ", ";
        line += std::to_string(kinds[i].second) + " " + (kinds[i].first.empty() ? "of no kind known" : kinds[i].first);
    }
    return line + " (--exif or --id3 reads them)";
}

}  // namespace zdump
