// TagLib: an MPEG file opened with its tags (audio properties not read),
// then the ID3v1 tag's seven values and every ID3v2 frame rendered to bytes.
#include <id3v1tag.h>
#include <id3v2frame.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tdebuglistener.h>

#include "Readers.h"

namespace bench {
namespace {

class Quiet : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void TouchString(const TagLib::String& text) { Touch(text.toCWString(), text.size()); }

}  // namespace

void QuietTagLib() {
    static Quiet quiet;
    TagLib::setDebugListener(&quiet);
}

bool TagLibRead(const char* path) {
    TagLib::MPEG::File file(path, false);
    if (!file.isValid()) return false;
    if (TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false)) {
        TouchString(v1->title());
        TouchString(v1->artist());
        TouchString(v1->album());
        const unsigned int year = v1->year();
        Touch(&year, 1);
        TouchString(v1->comment());
        TouchString(v1->genre());
        const unsigned int genre = v1->genreNumber();
        Touch(&genre, 1);
    }
    if (TagLib::ID3v2::Tag* v2 = file.ID3v2Tag(false)) {
        for (const TagLib::ID3v2::Frame* frame : v2->frameList()) {
            const TagLib::ByteVector bytes = frame->render();
            TouchBytes(bytes.data(), bytes.size());
        }
    }
    return true;
}

}  // namespace bench
