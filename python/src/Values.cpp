/*
 * Turns the items kept of a file read into Python objects. RecordOf rebuilds a host record from an
 * ItemRef, and the host's code decodes that record into a value, a printed text, an ID3v2 frame or
 * common fields. The helpers of the first unnamed namespace then make the Python objects.
 * TypedValueObject and PrintObject follow the C API convention of a new reference, or null with an
 * error set, while CommonFieldsObject lets C++ exceptions pass to its caller. The imported classes
 * and the registered picture class are state shared by all calls, so the package must register its
 * class before covers can come out as pictures.
 */
#include "Values.h"

#include <string>

#include "CommonFields.h"
#include "Composite.h"
#include "Id3Frames.h"
#include "ItemValues.h"

namespace zpy {
namespace {

// The Python classes the values are made of, imported on first use and
// kept for the process.
struct ValueClasses {
    py::object fraction, datetime, timezone, timedelta;
};

// Allocated once and never freed, so no Python reference is dropped by a static destructor after
// the interpreter has ended. If an import throws, the static stays uninitialised and the next call
// tries again.
const ValueClasses& Classes() {
    static const ValueClasses* classes = [] {
        auto* made = new ValueClasses;
        made->fraction = py::module_::import("fractions").attr("Fraction");
        const py::module_ datetime = py::module_::import("datetime");
        made->datetime = datetime.attr("datetime");
        made->timezone = datetime.attr("timezone");
        made->timedelta = datetime.attr("timedelta");
        return made;
    }();
    return *classes;
}

PyObject* g_pictureClass = nullptr;  // zarvo.Picture, set by the package; kept for the process

py::str Str(const std::string& text) {
    // Malformed UTF-8 becomes U+FFFD instead of raising, so a badly encoded tag still gives a str.
    PyObject* object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (object == nullptr) throw py::error_already_set();
    // The decoder returned a new reference; stealing it leaves the count right.
    return py::reinterpret_steal<py::str>(object);
}

py::bytes Bytes(const uint8_t* data, size_t size) {
    return py::bytes(reinterpret_cast<const char*>(data), size);
}

// Recurses for lists, so a list within a list becomes a tuple within a tuple.
py::object FromValue(const zhost::Value& value) {
    using Kind = zhost::Value::Kind;
    switch (value.kind()) {
        case Kind::None: return py::none();
        case Kind::Unsigned: return py::int_(value.AsUnsigned());
        case Kind::Signed: return py::int_(value.AsSigned());
        case Kind::Fraction: {
            // No Fraction has a denominator of 0: such a value reads as none.
            const zhost::Rational& fraction = value.AsFraction();
            if (fraction.denominator == 0) return py::none();
            return Classes().fraction(fraction.numerator, fraction.denominator);
        }
        case Kind::Real: return py::float_(value.AsReal());
        case Kind::Text: return Str(value.AsText());
        case Kind::Bytes: return Bytes(value.AsBytes().data(), value.AsBytes().size());
        case Kind::List: {
            const std::vector<zhost::Value>& list = value.AsList();
            py::tuple out(list.size());
            for (size_t i = 0; i < list.size(); ++i) out[i] = FromValue(list[i]);
            return std::move(out);
        }
    }
    return py::none();
}

// UTC wins over an offset. An offset of 330 minutes gives a timezone of +05:30, and with neither
// the datetime is naive. Parts that datetime refuses, such as a month of 13, raise ValueError,
// which arrives here as py::error_already_set.
py::object DateTimeObject(const zhost::DateTimeParts& parts) {
    const ValueClasses& classes = Classes();
    py::object zone = py::none();
    if (parts.utc) {
        zone = classes.timezone.attr("utc");
    } else if (parts.offsetMinutes) {
        zone = classes.timezone(classes.timedelta(py::arg("minutes") = *parts.offsetMinutes));
    }
    return classes.datetime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second,
                            parts.Microseconds(), zone);
}

// The Exif tags whose text is a date and time: ModifyDate, DateTimeOriginal, CreateDate.
bool IsExifDateTag(uint32_t tag) { return tag == 0x0132 || tag == 0x9003 || tag == 0x9004; }

// compare cuts its range to the group's length, so a group shorter than five characters is merely
// unequal and nothing throws. "ID3v2.3" and "ID3v2.4" both match.
bool IsId3v2Group(std::string_view group) { return group.compare(0, 5, "ID3v2") == 0; }

}  // namespace

zhost::ItemRecord RecordOf(const FileItems& file, const ItemRef& item) {
    const zhost::ItemMeta meta{item.tag, item.type, item.count, item.offset, item.flags, item.byteOrder};
    zhost::ItemRecord record = zhost::ReadRecord(meta, std::string_view(file.At(item.group), item.group.size),
                                                 std::string_view(file.At(item.name), item.name.size));
    // Set by the kind and not by the length, so an empty text stays distinct from no text.
    record.isText = item.text.kind != ValueKind::None;
    record.utf8 = std::string_view(file.At(item.text), item.text.size);
    // Only a Bytes item sets the record's pointer and count; dataSize below is copied in either
    // case, so the size is known even where the bytes are not held.
    if (item.data.kind == ValueKind::Bytes) {
        record.bytes = reinterpret_cast<const uint8_t*>(file.At(item.data));
        record.byteCount = item.data.size;
    }
    record.dataSize = item.dataSize;
    return record;
}

// The cases go from special to general: no decoded value, an Exif date, a single-valued ID3v2
// frame, then the plain conversion.
PyObject* TypedValueObject(const FileItems& file, const ItemRef& item) {
    try {
        const zhost::ItemRecord record = RecordOf(file, item);
        const zhost::ItemView view = zhost::ViewOf(record);
        const zhost::ItemReading reading = zhost::ReadItem(view);
        const zhost::Value& value = reading.value;
        if (value.empty()) {
            // With no decoded value the raw bytes are the answer, if the view has them; None is
            // left for items with neither.
            if (view.data == nullptr) Py_RETURN_NONE;
            return Bytes(view.data, view.size).release().ptr();
        }
        zhost::DateTimeParts parts;
        // A date that does not parse falls through and is returned as its text, so the words in
        // the file are not lost.
        if (zhost::IsExifItem(view) && IsExifDateTag(view.tag) && value.kind() == zhost::Value::Kind::Text &&
            zhost::ParseExifDateTime(value.AsText(), parts)) {
            return DateTimeObject(parts).release().ptr();
        }
        // Only a list of exactly one is unwrapped: one text gives "Rock", two give ("Rock",
        // "Pop"). Lists of other groups stay tuples even with one entry.
        if (IsId3v2Group(view.group) && value.kind() == zhost::Value::Kind::List && value.AsList().size() == 1) {
            return FromValue(value.AsList().front()).release().ptr();
        }
        return FromValue(value).release().ptr();
    } catch (py::error_already_set& error) {
        // Puts the caught exception back as Python's current error, which the null returned below
        // requires.
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

PyObject* PrintObject(const FileItems& file, const ItemRef& item) {
    try {
        const zhost::ItemRecord record = RecordOf(file, item);
        const zhost::ItemReading reading = zhost::ReadItem(zhost::ViewOf(record));
        // An absent print gives None; an empty one still gives an empty str.
        if (!reading.print) Py_RETURN_NONE;
        return Str(*reading.print).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// The result holds indexes into file.items in file order, and is empty when nothing matches. With
// firstOnly it holds one at most.
std::vector<size_t> FramesKeyed(const FileItems& file, std::string_view key, bool firstOnly) {
    std::vector<size_t> found;
    for (size_t i = 0; i < file.items.size(); ++i) {
        const ItemRef& item = file.items[i];
        // The cheap test of the group comes first, so records are built and frames decoded for
        // ID3v2 items alone.
        if (!IsId3v2Group(std::string_view(file.At(item.group), item.group.size))) continue;
        const zhost::ItemRecord record = RecordOf(file, item);
        const std::optional<zhost::Id3Frame> frame = zhost::DecodeId3Frame(zhost::ViewOf(record));
        if (!frame || frame->key != key) continue;
        found.push_back(i);
        if (firstOnly) break;
    }
    return found;
}

namespace {

// An absent value leaves its key out of the dict; it is not stored as None. The other setters keep
// this rule too.
template <class T>
void SetIf(py::dict& out, const char* name, const std::optional<T>& value) {
    if (value) out[name] = *value;
}

// Separate from SetIf because pybind11's own conversion of a std::string raises on malformed
// UTF-8, where Str replaces it.
void SetText(py::dict& out, const char* name, const std::optional<std::string>& value) {
    if (value) out[name] = Str(*value);
}

void SetTexts(py::dict& out, const char* name, const std::vector<std::string>& values) {
    if (values.empty()) return;
    py::tuple texts(values.size());
    for (size_t i = 0; i < values.size(); ++i) texts[i] = Str(values[i]);
    out[name] = std::move(texts);
}

void AddPhoto(py::dict& out, const zhost::PhotoFields& photo) {
    SetText(out, "make", photo.make);
    SetText(out, "model", photo.model);
    SetText(out, "lens", photo.lens);
    if (photo.takenAt) out["taken_at"] = DateTimeObject(*photo.takenAt);
    if (photo.position) {
        const zhost::GpsPosition& at = *photo.position;
        // Two numbers or three: the tuple's length tells whether an altitude is known.
        out["position"] = at.altitude ? py::make_tuple(at.latitude, at.longitude, *at.altitude)
                                      : py::make_tuple(at.latitude, at.longitude);
    }
    SetIf(out, "width", photo.width);
    SetIf(out, "height", photo.height);
    SetIf(out, "orientation", photo.orientation);
    // Fraction raises ZeroDivisionError for a denominator of 0, which would lose the whole dict;
    // the key is left out instead.
    if (photo.exposureTime && photo.exposureTime->denominator != 0) {
        out["exposure_time"] = Classes().fraction(photo.exposureTime->numerator, photo.exposureTime->denominator);
    }
    SetIf(out, "f_number", photo.fNumber);
    SetIf(out, "iso", photo.iso);
    SetIf(out, "focal_length", photo.focalLength);
}

void AddSong(py::dict& out, const zhost::SongFields& song) {
    SetText(out, "title", song.title);
    SetTexts(out, "artists", song.artists);
    SetText(out, "album", song.album);
    SetText(out, "album_artist", song.albumArtist);
    SetIf(out, "track", song.track);
    SetIf(out, "track_total", song.trackTotal);
    SetIf(out, "disc", song.disc);
    SetIf(out, "disc_total", song.discTotal);
    SetText(out, "date", song.date);
    SetTexts(out, "genres", song.genres);
    SetText(out, "comment", song.comment);
    SetIf(out, "duration", song.duration);
    if (song.cover) {
        const zhost::Picture& cover = *song.cover;
        const py::bytes data = Bytes(cover.data.data(), cover.data.size());
        // Until a class is registered the cover is the bare bytes, without its type or
        // description. The borrow takes a reference of its own, so the global one survives the
        // call.
        out["cover"] = g_pictureClass != nullptr
                           ? py::reinterpret_borrow<py::object>(g_pictureClass)(Str(cover.mime), cover.type,
                                                                                Str(cover.description), data)
                           : py::object(data);
    }
}

}  // namespace

namespace {

// Both the JSON and the dict start from here, so they rest on the same items, added in file order.
zhost::CommonFields CommonFieldsOf(const FileItems& file) {
    zhost::CommonFields fields;
    for (const ItemRef& item : file.items) {
        const zhost::ItemRecord record = RecordOf(file, item);
        fields.Add(zhost::ViewOf(record));
    }
    return fields;
}

}  // namespace

std::string CommonFieldsJson(const FileItems& file, const zhost::JsonForm& form) { return CommonFieldsOf(file).Json(form); }

py::dict CommonFieldsObject(const FileItems& file) {
    const zhost::CommonFields fields = CommonFieldsOf(file);
    py::dict out;
    // Both parts may fill the same dict, as their keys do not overlap. A file with neither kind of
    // item gives an empty dict.
    if (fields.HasPhotoItems()) AddPhoto(out, fields.Photo());
    if (fields.HasSongItems()) AddSong(out, fields.Song());
    return out;
}

// Takes over the reference cls holds and drops that of a class registered earlier, so calling
// again replaces the class.
void RegisterPictureClass(py::object cls) {
    Py_XDECREF(g_pictureClass);
    g_pictureClass = cls.release().ptr();
}

}  // namespace zpy
