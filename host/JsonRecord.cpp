#include "JsonRecord.h"

#include <utility>

#include "DumpText.h"

namespace zhost {

JsonRecord::JsonRecord(std::string_view path, Reader reader, int32_t result, const char* toolError) {
    out_ = "  {\n    \"path\": ";
    AppendJsonString(out_, path);
    const char* name = ReaderName(reader);
    out_ += ",\n    \"reader\": ";
    out_ += name != nullptr ? "\"" + std::string(name) + "\"" : std::string("null");
    out_ += ",\n    \"result\": ";
    out_ += name != nullptr ? std::to_string(result) : std::string("null");
    out_ += ",\n    \"message\": ";
    AppendJsonString(out_, name != nullptr ? LibraryMessage(result) : std::string(kNoReaderMessage));
    if (toolError != nullptr && *toolError != '\0') {
        out_ += ",\n    \"error\": ";
        AppendJsonString(out_, toolError);
    }
    out_ += ",\n    \"items\": [";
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

std::string JsonRecord::TakeOpen() {
    out_ += items_ == 0 ? "]\n" : "\n    ]\n";
    return std::move(out_);
}

}  // namespace zhost
