// libid3tag: the file opened (its ID3v1 and ID3v2 tags read and merged),
// then every field of every frame.
#include <id3tag.h>

#include "Readers.h"

namespace bench {
namespace {

// Counts the characters before the terminating zero, for the library's one-byte and four-byte text
// types alike; a null text has length 0.
template <typename Char>
size_t Length(const Char* text) {
    size_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0) ++length;
    }
    return length;
}

template <typename Char>
void TouchText(const Char* text) {
    Touch(text, Length(text));
}

// The field is a union, so its type decides which member may be read, and each case touches only
// the member or getter that belongs to that type. Numbers count as one element, texts as their
// characters without the final zero.
void TouchField(const union id3_field* field) {
    switch (id3_field_type(field)) {
    case ID3_FIELD_TYPE_TEXTENCODING:
    case ID3_FIELD_TYPE_INT8:
    case ID3_FIELD_TYPE_INT16:
    case ID3_FIELD_TYPE_INT24:
    case ID3_FIELD_TYPE_INT32:
        Touch(&field->number.value, 1);
        break;
    case ID3_FIELD_TYPE_LATIN1:
        TouchText(id3_field_getlatin1(field));
        break;
    case ID3_FIELD_TYPE_LATIN1FULL:
        TouchText(id3_field_getfulllatin1(field));
        break;
    case ID3_FIELD_TYPE_LATIN1LIST:
        // The list is read straight from the union, one text at a time.
        for (unsigned int i = 0; i < field->latin1list.nstrings; ++i) TouchText(field->latin1list.strings[i]);
        break;
    case ID3_FIELD_TYPE_STRING:
        TouchText(id3_field_getstring(field));
        break;
    case ID3_FIELD_TYPE_STRINGFULL:
        TouchText(id3_field_getfullstring(field));
        break;
    case ID3_FIELD_TYPE_STRINGLIST: {
        const unsigned int count = id3_field_getnstrings(field);
        for (unsigned int i = 0; i < count; ++i) TouchText(id3_field_getstrings(field, i));
        break;
    }
    case ID3_FIELD_TYPE_LANGUAGE:
    case ID3_FIELD_TYPE_DATE:
        // Language codes and dates are short texts stored inside the field itself, not behind a
        // pointer.
        TouchText(field->immediate.value);
        break;
    case ID3_FIELD_TYPE_FRAMEID:
        TouchText(id3_field_getframeid(field));
        break;
    case ID3_FIELD_TYPE_INT32PLUS:  // kept as bytes, like binary data
    case ID3_FIELD_TYPE_BINARYDATA:
        if (field->binary.data != nullptr) TouchBytes(field->binary.data, field->binary.length);
        break;
    }
}

}  // namespace

bool Id3tagRead(const char* path) {
    struct id3_file* file = id3_file_open(path, ID3_FILE_MODE_READONLY);
    if (file == nullptr) return false;
    // The tag belongs to the file object, so its frames have to be visited before id3_file_close.
    const struct id3_tag* tag = id3_file_tag(file);
    if (tag != nullptr) {
        for (unsigned int i = 0; i < tag->nframes; ++i) {
            const struct id3_frame* frame = tag->frames[i];
            for (unsigned int j = 0; j < frame->nfields; ++j) TouchField(id3_frame_field(frame, j));
        }
    }
    id3_file_close(file);
    // A file that opened counts as read even when it had no tag or no frames.
    return true;
}

}  // namespace bench
