/*
 * Builds the JSON object of one file in a single growing string. A constructor writes the head, up
 * to the opening bracket of the items array; the Add calls append elements, and TakeOpen closes
 * the array and hands the string over without the object's closing brace. The count of items so
 * far picks the separators. AppendItemJson uses none of that state: it writes an item to the
 * string and in the form it is given.
 */
#include "JsonRecord.h"

#include <utility>

#include "DumpText.h"
#include "ItemValues.h"

namespace zhost {
namespace {

// Starts with the separator, so it can only follow a member already written. The name goes out
// unescaped and has to be free of quotes and backslashes.
void AppendMember(std::string& out, const char* name, const JsonForm& form) {
    out += form.comma;
    out += '"';
    out += name;
    out += '"';
    out += form.colon;
}

void AppendNumberOrNull(std::string& out, const char* name, bool known, int64_t value, const JsonForm& form) {
    AppendMember(out, name, form);
    if (known) {
        out += std::to_string(value);
    } else {
        out += "null";
    }
}

bool IsId3Group(std::string_view group) { return group.compare(0, 3, "ID3") == 0; }

}  // namespace

std::string NoReaderMessage(bool compat, std::string_view statusMessage) {
    return (compat ? NoReaderText(true, nullptr) : std::string(statusMessage)) +
           "; reader='exif' or 'id3' reads it all the same";
}

// The view borrows the status's text when there is one, so it must not outlive the status.
std::string_view ReadMessage(int32_t result, const ZarvoStatus& status) {
    return status.message[0] != '\0' ? std::string_view(status.message) : std::string_view(ZarvoMessage(result));
}

// Whether the reader has a name settles three members at once: without one, reader and result are
// null and the message is NoReaderMessage's. An empty message then stands for a compat read.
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
    // No line break follows the bracket, so that an array without items closes as "[]".
    out_ += ",\n    \"items\": [";
}

JsonRecord::JsonRecord(std::string_view path, Reader reader, int32_t result, const char* toolError) {
    Begin(path, reader, result, LibraryMessage(result));
    End(toolError);
}

JsonRecord::JsonRecord(std::string_view path, Reader reader, int32_t result, const ZarvoStatus& status,
                       const char* toolError) {
    Begin(path, reader, result, ReadMessage(result, status));
    // The warnings stand between message and error, which is why the head is written in two steps.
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

void AppendItemJson(std::string& out, const ItemRecord& item, const JsonForm& form) {
    // Written by hand because AppendMember would put a comma before the first member.
    out += "{\"group\"";
    out += form.colon;
    form.appendString(out, item.group);
    AppendMember(out, "name", form);
    form.appendString(out, item.name);
    // Only Exif entries have a type and count; ID3v1 fields and the MPEG
    // properties have no tag either.
    const bool exif = !IsId3Group(item.group) && item.group != "MPEG";
    AppendNumberOrNull(out, "tag", exif || IsId3v2Group(item.group), item.tag, form);
    AppendNumberOrNull(out, "type", exif, item.type, form);
    AppendNumberOrNull(out, "count", exif, item.count, form);
    AppendNumberOrNull(out, "offset", item.offset >= 0, item.offset, form);
    if (item.isText) {
        AppendMember(out, "text", form);
        form.appendString(out, item.utf8);
        if ((item.flags & ZARVO_ITEM_ESTIMATED) != 0) {
            AppendMember(out, "estimated", form);
            out += "true";
        }
    } else {
        AppendMember(out, "bytes", form);
        // Null tells a value that was not read from an empty one, which gives "". The size follows
        // in both cases.
        if (item.NotRead()) {
            out += "null";
        } else {
            // Base64 needs no escapes: its alphabet is written as it is.
            out += '"';
            AppendBase64(out, item.bytes, item.byteCount);
            out += '"';
        }
        AppendNumberOrNull(out, "size", true, static_cast<int64_t>(item.dataSize), form);
    }
    out += form.comma;
    AppendItemReadingJson(out, ReadItem(ViewOf(item)), form);
    out += '}';
}

void JsonRecord::AddItem(const ItemRecord& item) {
    // StartItem does not fit here, as these objects begin with the group instead of the name.
    out_ += items_++ == 0 ? "\n      " : ",\n      ";
    AppendItemJson(out_, item, HostJsonForm());
}

std::string JsonRecord::TakeOpen() {
    out_ += items_ == 0 ? "]\n" : "\n    ]\n";
    // Moves the text out, so nothing can be added to the record after this call.
    return std::move(out_);
}

}  // namespace zhost
