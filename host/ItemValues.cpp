/*
 * Reads a metadata item into a value and, where there is one, a printed form, and writes the
 * result as JSON or plain text. ReadItem picks the reader by the item's kind or group; what no
 * reader understands leaves the reading as it was default-made. The value keeps what is stored,
 * while the print holds its meaning, such as a genre name. ValueText and ReadingBesideText serve
 * text output, and Id3FrameJson writes a decoded frame with all its parts instead of a reading.
 */
#include "ItemValues.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "DumpText.h"
#include "ExifValues.h"

namespace zhost {
namespace {

// A single text still becomes a list of one, so the shape of the value doesn't depend on how many
// strings a frame holds.
Value TextList(const std::vector<std::string>& texts) {
    std::vector<Value> values;
    values.reserve(texts.size());
    for (const std::string& text : texts) values.push_back(Value::OfText(text));
    return Value::OfList(std::move(values));
}

std::string Joined(const std::vector<std::string>& texts, const char* separator) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += texts[i];
    }
    return joined;
}

// Description and language are not carried into the reading, and a picture yields only the name of
// its type. The remaining binary and rating frames give an empty reading, the same as a frame that
// can't be decoded.
ItemReading ReadId3v2(const ItemView& item) {
    ItemReading reading;
    const std::optional<Id3Frame> frame = DecodeId3Frame(item);
    if (!frame) return reading;
    switch (frame->kind) {
        case Id3FrameKind::Text:
        case Id3FrameKind::UserText:
        case Id3FrameKind::Comment:
        case Id3FrameKind::Lyrics:
            reading.value = TextList(frame->text);
            // The value keeps the texts as stored and the print names them: a TCON of "52" has the
            // value list "52" and the print "Electronic".
            if (frame->id == "TCON") reading.print = Joined(Id3Genres(frame->text), "; ");
            break;
        case Id3FrameKind::Url:
        case Id3FrameKind::UserUrl: reading.value = Value::OfText(frame->url); break;
        case Id3FrameKind::Picture:
            if (const char* name = PictureTypeName(frame->pictureType)) reading.print = name;
            break;
        default: break;
    }
    return reading;
}

ItemReading ReadId3v1(const ItemView& item) {
    ItemReading reading;
    const std::string text = item.text != nullptr ? std::string(item.text, item.textSize) : std::string();
    if (item.name == "Genre" || item.name == "Track") {
        const NumberAndTotal number = ParseNumberAndTotal(text);
        // Text that is no whole number leaves the value unset. Genre 255 still gets its number as
        // value, but no print, since it stands for no genre.
        if (number.number) reading.value = Value::OfUnsigned(*number.number);
        if (item.name == "Genre") reading.print = Id3v1GenreName(text);
        return reading;
    }
    reading.value = Value::OfText(text);
    return reading;
}

// An item of the MPEG audio properties: a whole number ("44100") as one,
// a decimal one ("0.52925", the duration in seconds) as a real, any other
// text ("Joint Stereo") as it is.
ItemReading ReadMpeg(const ItemView& item) {
    ItemReading reading;
    const std::string text = item.text != nullptr ? std::string(item.text, item.textSize) : std::string();
    if (text.empty()) return reading;
    // Nineteen digits always fit in 64 bits, so stoull can't throw here; a longer run of digits
    // falls through and becomes a real.
    if (text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos) {
        reading.value = Value::OfUnsigned(std::stoull(text));
        return reading;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The character test keeps out forms strtod would accept, such as "1e5", "inf" or "-3", and
    // the end test refuses "1.2.3", where strtod stops at the second dot. Both kinds stay text.
    const bool decimal = text.find_first_not_of("0123456789.") == std::string::npos && end != nullptr && *end == '\0';
    reading.value = decimal ? Value::OfReal(number) : Value::OfText(text);
    return reading;
}

// Starts with a comma, so the object must already hold a member.
void Member(std::string& out, const char* name, const std::string& text) {
    out += ", ";
    AppendJsonString(out, name);
    out += ": ";
    AppendJsonString(out, text);
}

}  // namespace

// Exif items are recognized before any group name is compared. The five-character prefix covers
// the groups of all three ID3v2 versions.
ItemReading ReadItem(const ItemView& item) {
    if (IsExifItem(item)) {
        ItemReading reading;
        reading.value = ExifValue(item);
        reading.print = ExifPrintOf(item, reading.value);
        return reading;
    }
    if (item.group == "ID3v1") return ReadId3v1(item);
    if (item.group.substr(0, 5) == "ID3v2") return ReadId3v2(item);
    if (item.group == "MPEG") return ReadMpeg(item);
    return {};
}

// Writes bare members without braces, so that a caller can place them among others in its own
// object. "print" is left out when absent, rather than written as null.
void AppendItemReadingJson(std::string& out, const ItemReading& reading, const JsonForm& form) {
    out += "\"value\"";
    out += form.colon;
    AppendValueJson(out, reading.value, form);
    if (reading.print) {
        out += form.comma;
        out += "\"print\"";
        out += form.colon;
        form.appendString(out, *reading.print);
    }
}

std::string ItemReadingJson(const ItemReading& reading) {
    std::string out;
    AppendItemReadingJson(out, reading, HostJsonForm());
    return out;
}

std::string ValueText(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Unsigned: return std::to_string(value.AsUnsigned());
        case Value::Kind::Signed: return std::to_string(value.AsSigned());
        case Value::Kind::Fraction: {
            const Rational& fraction = value.AsFraction();
            // Zero denominators are settled before the division: 0/0 reads "undef", any other
            // numerator over 0 reads "inf".
            if (fraction.denominator == 0) return fraction.numerator == 0 ? "undef" : "inf";
            return ShortestDouble(RoundedAsExiftool(fraction.ToDouble()));
        }
        case Value::Kind::Real: return ShortestDouble(value.AsReal());
        case Value::Kind::Text: return value.AsText();
        case Value::Kind::List: {
            std::string joined;
            for (const Value& element : value.AsList()) {
                // The blank depends on what has been joined so far, so empty elements at the front
                // leave no leading blank. Nested lists are flattened by the recursion.
                if (!joined.empty()) joined += ' ';
                joined += ValueText(element);
            }
            return joined;
        }
        case Value::Kind::Bytes:
        case Value::Kind::None: return "";
    }
    return "";
}

// Gives the reading's text only when it adds something to the stored text; the print, where set,
// takes the place of the value.
std::optional<std::string> ReadingBesideText(const ItemView& item, const ItemReading& reading) {
    const std::string stored = item.text != nullptr ? std::string(item.text, item.textSize) : std::string();
    std::string readingText = reading.print ? *reading.print : ValueText(reading.value);
    // An empty value text means there is nothing to show, as for bytes, whereas a print that is
    // set but empty goes on to the comparison.
    if (readingText.empty() && !reading.print) return std::nullopt;
    // A list's stored text has ";" between its elements where the value's has blanks.
    std::string storedAsValue = stored;
    for (char& c : storedAsValue) {
        if (c == ';') c = ' ';
    }
    // The form with blanks counts only against a value: stored "1;2;3" and value text "1 2 3" are
    // the same and give nothing, but a print must match the stored text exactly.
    if (readingText == stored || (!reading.print && readingText == storedAsValue)) return std::nullopt;
    return readingText;
}

// Two lowercase digits for each byte, high half first, so 0xAF becomes "af". With size 0 data is
// never read, and the result is an empty JSON string.
std::string HexJson(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(2 * size + 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out + '"';
}

// The identifier opens the object because every later member brings its own leading comma.
std::string Id3FrameJson(const Id3Frame& frame) {
    std::string out = "{\"id\": ";
    AppendJsonString(out, frame.id);
    Member(out, "key", frame.key);
    switch (frame.kind) {
        case Id3FrameKind::Text:
        case Id3FrameKind::UserText:
        case Id3FrameKind::Comment:
        case Id3FrameKind::Lyrics:
            if (frame.kind != Id3FrameKind::Text) Member(out, "desc", frame.description);
            if (frame.kind == Id3FrameKind::Comment || frame.kind == Id3FrameKind::Lyrics) {
                Member(out, "lang", frame.language);
            }
            out += ", \"text\": " + ValueJson(TextList(frame.text));
            // Genre names stand beside the raw texts, so a reader of the JSON can still see what
            // was stored.
            if (frame.id == "TCON") out += ", \"genres\": " + ValueJson(TextList(Id3Genres(frame.text)));
            break;
        case Id3FrameKind::Url:
        case Id3FrameKind::UserUrl:
            if (frame.kind == Id3FrameKind::UserUrl) Member(out, "desc", frame.description);
            Member(out, "url", frame.url);
            break;
        case Id3FrameKind::Picture:
            Member(out, "mime", frame.mime);
            out += ", \"type\": " + std::to_string(frame.pictureType);
            // A type without a name still shows its number; only "type_name" is missing.
            if (const char* name = PictureTypeName(frame.pictureType)) Member(out, "type_name", name);
            Member(out, "desc", frame.description);
            // The bytes are borrowed from the item the frame was decoded from, so that item's
            // memory must still be there.
            out += ", \"data\": " + HexJson(frame.data, frame.dataSize);
            break;
        case Id3FrameKind::Popularimeter:
            Member(out, "email", frame.owner);
            out += ", \"rating\": " + std::to_string(frame.rating);
            // An absent counter is left out, which keeps it distinct from a stored count of 0.
            if (frame.count) out += ", \"count\": " + std::to_string(*frame.count);
            break;
        case Id3FrameKind::UniqueId:
        case Id3FrameKind::Private:
            Member(out, "owner", frame.owner);
            out += ", \"data\": " + HexJson(frame.data, frame.dataSize);
            break;
    }
    out += '}';
    return out;
}

}  // namespace zhost
