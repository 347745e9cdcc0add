// exiv2: the image opened and its metadata read, then every Exif datum as
// text and the thumbnail's bytes.
#include <exception>
#include <string>

#include <exiv2/exiv2.hpp>

#include "Readers.h"

namespace bench {

void QuietExiv2() { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); }

bool Exiv2Read(const char* path) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (image.get() == nullptr) return false;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : exif) {
            const std::string text = datum.toString();
            Touch(text.data(), text.size());
        }
        const Exiv2::ExifThumbC thumbnail(exif);
        const Exiv2::DataBuf bytes = thumbnail.copy();
        if (bytes.pData_ != nullptr && bytes.size_ > 0) TouchBytes(bytes.pData_, static_cast<size_t>(bytes.size_));
        return !exif.empty();
    } catch (const std::exception&) {  // Exiv2::AnyError derives from it
        return false;
    }
}

}  // namespace bench
