#include "ExtractNames.h"

namespace zdump {
namespace {

constexpr size_t kFilePartLength = 100;
constexpr size_t kItemPartLength = 64;
constexpr size_t kNameLength = 255;

bool IsKept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

void TrimDots(std::string& text) {
    size_t start = 0;
    while (start < text.size() && text[start] == '.') ++start;
    size_t end = text.size();
    while (end > start && text[end - 1] == '.') --end;
    text = text.substr(start, end - start);
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices on Windows, with any
// extension after them.
bool IsDeviceName(std::string_view name) {
    const std::string stem = LowerCase(name.substr(0, name.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

}  // namespace

std::string SafeNamePart(std::string_view raw, size_t maxLength, std::string_view fallback) {
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        const char kept = IsKept(c) ? c : '_';
        if (kept == '.' && !out.empty() && out.back() == '.') continue;  // no run of dots
        out += kept;
    }
    TrimDots(out);
    if (out.size() > maxLength) {
        out = out.substr(out.size() - maxLength);
        TrimDots(out);
    }
    if (out.empty()) out = std::string(fallback);
    return out;
}

std::string SafeFilePart(std::string_view path) {
    std::string joined;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != "." && component != "..") {
            if (!joined.empty()) joined += '_';
            joined.append(component.data(), component.size());
        }
        start = end + 1;
    }
    std::string part = SafeNamePart(joined, kFilePartLength, "file");
    if (IsDeviceName(part)) part.insert(0, "_");
    return part;
}

std::string ExtractNamer::FileKey(std::string_view path) {
    const std::string base = SafeFilePart(path);
    std::string key = base;
    // Bounded: each pass tries a new suffix, and at most one per earlier file is taken.
    for (size_t n = 2; usedKeys_.count(LowerCase(key)) != 0; ++n) key = base + "-" + std::to_string(n);
    usedKeys_.insert(LowerCase(key));
    return key;
}

std::string ExtractNamer::ItemName(const std::string& fileKey, size_t itemNumber, std::string_view itemName) {
    // No dot in the item part: the name then splits back into file key,
    // number and item one way only, so different items never share a name.
    std::string item = SafeNamePart(itemName, kItemPartLength, "item");
    for (char& c : item) {
        if (c == '.') c = '_';
    }
    return fileKey + "." + std::to_string(itemNumber) + "." + item + ".bin";
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kNameLength || name.front() == '.') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsKept(name[i])) return false;
        if (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '.') return false;
    }
    return !IsDeviceName(name);
}

}  // namespace zdump
