// Prints what host/'s value decoders read from ZarvoRead's items, one JSON
// object a file, one a line, for the comparison with exiftool and mutagen:
//
//   zarvo_values_dump FILE...
//
//   {"path": ..., "result": 0, "items": [{"group": "ExifIFD", "name": "FNumber",
//     "tag": 33437, "type": 5, "value": 2.8, "print": "2.8"}, {"group": "ID3v2_4",
//     "name": "TIT2", ..., "value": ["Song"], "data": "0053...", "frame": {"id": "TIT2", ...}}, ...],
//    "composite": {"latitude": ..., "taken": "2003-12-04T06:46:52.50+01:00", ...},
//    "common": {"make": ..., ...}}
#include <cstdio>
#include <cstring>
#include <string>

#include "CommonFields.h"
#include "DumpText.h"
#include "Id3Frames.h"
#include "ItemValues.h"
#include "ItemView.h"
#include "Zarvo.h"

namespace {

// Turns each file named on the command line into one line of JSON. ZarvoRead calls AppendItem for
// each item; it writes the item's JSON to items and also feeds the same view to common. Only after
// the read does main ask common for the composite and common objects, since these draw on the
// items added so far. Each file gets a new Listing, so nothing carries over from one file to the
// next.
struct Listing {
    std::string items;
    zhost::CommonFields common;
};

int ZARVO_CALL AppendItem(const ZarvoItem* item, void* user) {
    Listing& listing = *static_cast<Listing*>(user);
    const zhost::ItemView view = zhost::ViewOf(*item);
    std::string& out = listing.items;
    // Empty text means no item has been written yet, so no separate flag is needed for the comma.
    out += out.empty() ? "{" : ", {";
    out += "\"group\": ";
    zhost::AppendJsonString(out, std::string(view.group));
    out += ", \"name\": ";
    zhost::AppendJsonString(out, std::string(view.name));
    out += ", \"tag\": " + std::to_string(view.tag) + ", \"type\": " + std::to_string(view.type) + ", ";
    out += zhost::ItemReadingJson(zhost::ReadItem(view));
    // Compares the first five characters only, so "ID3v2_4" matches and "ID3v1" does not; a
    // shorter group name simply fails to match.
    if (view.group.substr(0, 5) == "ID3v2") {
        // The frame's bytes, for the peer to read them with its own classes.
        out += ", \"data\": " + (view.data == nullptr ? std::string("null") : zhost::HexJson(view.data, view.size));
    }
    // Tried for every item whatever its group; an empty result leaves the "frame" key out.
    if (const std::optional<zhost::Id3Frame> frame = zhost::DecodeId3Frame(view)) {
        out += ", \"frame\": " + zhost::Id3FrameJson(*frame);
    }
    out += '}';
    listing.common.Add(view);
    return 1;
}

// An absent number leaves out its key and comma altogether, rather than writing null. out must
// already hold the opening brace: a size of 1 means no member has been written, so with no
// latitude the longitude follows the brace directly.
void Number(std::string& out, const char* key, const std::optional<double>& number) {
    if (!number) return;
    out += out.size() > 1 ? ", " : "";
    out += "\"" + std::string(key) + "\": " + zhost::ShortestDouble(*number);
}

// Follows the same rule for the brace and comma as Number, so the two can be mixed in any order on
// one object.
void Text(std::string& out, const char* key, const std::optional<std::string>& text) {
    if (!text) return;
    out += out.size() > 1 ? ", " : "";
    out += "\"" + std::string(key) + "\": ";
    zhost::AppendJsonString(out, *text);
}

// Passes absence on, so that Text drops the key for a date that was not found.
std::optional<std::string> IsoOf(const std::optional<zhost::DateTimeParts>& parts) {
    if (!parts) return std::nullopt;
    return parts->Iso();
}

std::string CompositeJson(const zhost::PhotoComposites& photo) {
    std::string out = "{";
    Number(out, "latitude", photo.Latitude());
    Number(out, "longitude", photo.Longitude());
    Number(out, "altitude", photo.Altitude());
    Text(out, "gps_time", IsoOf(photo.GpsTime()));
    Text(out, "taken", IsoOf(photo.Taken()));
    Text(out, "digitized", IsoOf(photo.Digitized()));
    Text(out, "modified", IsoOf(photo.Modified()));
    // Number takes an optional double, so the dimension is unwrapped and converted first; an
    // absent one is skipped here.
    if (const auto width = photo.Width()) Number(out, "width", static_cast<double>(*width));
    if (const auto height = photo.Height()) Number(out, "height", static_cast<double>(*height));
    Text(out, "lens_make", photo.LensMake());
    Text(out, "lens_model", photo.LensModel());
    // Both ends come from one optional range, so without it neither focal key is written.
    if (const auto range = photo.FocalRange()) {
        Number(out, "focal_min", range->first);
        Number(out, "focal_max", range->second);
    }
    return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: zarvo_values_dump FILE...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        Listing listing;
        // Runs with null for both options and status, so the returned result is all that main
        // reports about the read itself.
        const int32_t result = ZarvoRead(argv[i], nullptr, AppendItem, &listing, nullptr);
        std::string line = "{\"path\": ";
        // Argument bytes need not be valid UTF-8, so the path is repaired before it goes into the
        // JSON.
        zhost::AppendJsonString(line, zhost::RepairUtf8(reinterpret_cast<const uint8_t*>(argv[i]), std::strlen(argv[i])));
        line += ", \"result\": " + std::to_string(result) + ", \"items\": [" + listing.items + "]";
        line += ", \"composite\": " + CompositeJson(listing.common.Composites());
        line += ", \"common\": " + listing.common.Json() + "}\n";
        // The line is written whatever the result was, and the loop goes on to the next file; the
        // exit code stays 0, so a caller has to look at "result".
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
