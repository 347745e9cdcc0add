#include "JsonRecord.h"

#include <utility>

#include "DumpText.h"

namespace zhost {
namespace {

void AppendMember(std::string& out, const char* name) {
    out += ", \"";
    out += name;
    out += "\": ";
}

void AppendNumberOrNull(std::string& out, const char* name, bool known, int64_t value) {
    AppendMember(out, name);
    out += known ? std::to_string(value) : std::string("null");
}

bool IsId3Group(std::string_view group) { return group.compare(0, 3, "ID3") == 0; }

}  // namespace

std::string NoReaderMessage(bool compat, std::string_view statusMessage) {
    return (compat ? NoReaderText(true, nullptr) : std::string(statusMessage)) +
           "; reader='exif' or 'id3' reads it all the same";
}

void JsonRecord::Begin(std::string_view path, Reader reader, int32_t result, std::string_view message) {
    out_ = "  {\n    \"path\": ";
    AppendJsonString(out_, path);
    const char* name = ReaderName(reader);
    out_ += ",\n    \"reader\": ";
    out_ += name != nullptr ? "\"" + std::string(name) + "\"" : std::string("null");
    out_ += ",\n    \"result\": ";
    out_ += name != nullptr ? std::to_string(result) : std::string("null");
    out_ += ",\n    \"message\": ";
    // No reader: the default reading's status names the kind; a compat
    // read has no message of the library's.
    if (name != nullptr) {
        AppendJsonString(out_, message);
    } else {
        AppendJsonString(out_, NoReaderMessage(message.empty(), message));
    }
}

void JsonRecord::End(const char* toolError) {
    if (toolError != nullptr && *toolError != '\0') {
        out_ += ",\n    \"error\": ";
        AppendJsonString(out_, toolError);
    }
    out_ += ",\n    \"items\": [";
}

JsonRecord::JsonRecord(std::string_view path, Reader reader, int32_t result, const char* toolError) {
    Begin(path, reader, result, LibraryMessage(result));
    End(toolError);
}

JsonRecord::JsonRecord(std::string_view path, Reader reader, int32_t result, const ZarvoStatus& status,
                       const char* toolError) {
    const std::string_view message = status.message[0] != '\0' ? std::string_view(status.message)
                                                                : std::string_view(ZarvoMessage(result));
    Begin(path, reader, result, message);
    out_ += ",\n    \"warnings\": " + std::to_string(status.warnings);
    End(toolError);
}

void JsonRecord::StartItem(std::string_view name) {
    out_ += items_++ == 0 ? "\n      {\"name\": " : ",\n      {\"name\": ";
    AppendJsonString(out_, name);
}

void JsonRecord::AddText(std::string_view name, std::string_view text) {
    StartItem(name);
    out_ += ", \"text\": ";
    AppendJsonString(out_, text);
    out_ += "}";
}

void JsonRecord::AddBytes(std::string_view name, const uint8_t* bytes, size_t count) {
    StartItem(name);
    out_ += ", \"bytes\": \"" + Base64(bytes, count) + "\"}";
}

void JsonRecord::AddItem(const ItemRecord& item) {
    out_ += items_++ == 0 ? "\n      {\"group\": " : ",\n      {\"group\": ";
    AppendJsonString(out_, item.group);
    AppendMember(out_, "name");
    AppendJsonString(out_, item.name);
    // Only Exif entries have a type and count; ID3v1 fields and the MPEG
    // properties have no tag either.
    const bool exif = !IsId3Group(item.group) && item.group != "MPEG";
    AppendNumberOrNull(out_, "tag", exif || IsId3v2Group(item.group), item.tag);
    AppendNumberOrNull(out_, "type", exif, item.type);
    AppendNumberOrNull(out_, "count", exif, item.count);
    AppendNumberOrNull(out_, "offset", item.offset >= 0, item.offset);
    if (item.isText) {
        AppendMember(out_, "text");
        AppendJsonString(out_, item.utf8);
        if ((item.flags & ZARVO_ITEM_ESTIMATED) != 0) out_ += ", \"estimated\": true";
    } else {
        AppendMember(out_, "bytes");
        out_ += item.NotRead() ? std::string("null") : "\"" + Base64(item.bytes, item.byteCount) + "\"";
        AppendNumberOrNull(out_, "size", true, static_cast<int64_t>(item.dataSize));
    }
    out_ += "}";
}

std::string JsonRecord::TakeOpen() {
    out_ += items_ == 0 ? "]\n" : "\n    ]\n";
    return std::move(out_);
}

}  // namespace zhost
