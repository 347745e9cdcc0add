// One item of ZarvoRead as the value decoders of host/ read it: the fields
// of ZarvoItem that say what the item holds, as views. A host fills one
// from its own record of the item (ViewOf does it from a ZarvoItem); the
// views must live as long as the call that reads them.
#ifndef ZARVO_HOST_ITEM_VIEW_H
#define ZARVO_HOST_ITEM_VIEW_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Zarvo.h"

namespace zhost {

struct ItemView {
    std::string_view group;           // "IFD0", "ExifIFD", "GPS", "ID3v2_3", "ID3v1", ...
    std::string_view name;            // tag name, or the ID3v2 frame identifier
    uint32_t tag = 0;                 // Exif tag number
    uint16_t type = 0;                // Exif field type (1 to 13); 0 for ID3
    uint16_t order = ZARVO_ORDER_NONE;  // ZARVO_ORDER_LITTLE or _BIG for Exif numbers
    uint32_t count = 0;               // Exif count as stored
    const uint8_t* data = nullptr;    // the value's bytes; null when not read
    size_t size = 0;                  // bytes at data (0 when not read)
    const char* text = nullptr;       // the library's text of the item, or null
    size_t textSize = 0;
};

// The view of a ZarvoItem, valid during the library's callback.
inline ItemView ViewOf(const ZarvoItem& item) {
    ItemView view;
    view.group = item.group != nullptr ? std::string_view(item.group) : std::string_view();
    view.name = item.name != nullptr ? std::string_view(item.name) : std::string_view();
    view.tag = item.tag;
    view.type = item.type;
    view.order = item.byte_order;
    view.count = item.count;
    const bool read = item.data != nullptr && (item.flags & ZARVO_ITEM_NOT_READ) == 0;
    view.data = read ? item.data : nullptr;
    view.size = read && item.data_size <= SIZE_MAX ? static_cast<size_t>(item.data_size) : 0;
    view.text = item.text;
    view.textSize = item.text != nullptr && item.text_size <= SIZE_MAX ? static_cast<size_t>(item.text_size) : 0;
    return view;
}

// Whether the item comes from an Exif directory: IFD0, IFD1 and the
// further directories of the chain, ExifIFD, GPS, InteropIFD.
inline bool IsExifItem(const ItemView& item) {
    const std::string_view group = item.group;
    return group == "ExifIFD" || group == "GPS" || group == "InteropIFD" ||
           (group.size() > 3 && group.substr(0, 3) == "IFD" && group[3] >= '0' && group[3] <= '9');
}

}  // namespace zhost

#endif  // ZARVO_HOST_ITEM_VIEW_H
