// Zarvo.dll's version resource, read back as Explorer and installers read
// it: the fixed version numbers and the strings, all the project's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zarvo.h"

namespace {

// Widens byte by byte, which is right for ASCII only.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        // Finds the DLL only if the process has it loaded already, and takes no reference, so
        // there is nothing to free.
        HMODULE dll = GetModuleHandleW(L"Zarvo.dll");
        ASSERT_NE(dll, nullptr);
        wchar_t path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(dll, path, MAX_PATH), 0u);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        ASSERT_GT(size, 0u) << "no version resource: error " << GetLastError();
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data_.data()));
    }
    std::wstring String(const wchar_t* name) {
        void* value = nullptr;
        UINT length = 0;
        // The block is named by language 0409, US English, and code page 04B0, which is 1200 in
        // decimal, Unicode.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        // A missing or empty string becomes "(none)", so the comparison fails with a readable
        // text.
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0) return L"(none)";
        return std::wstring(static_cast<const wchar_t*>(value));
    }
    // VerQueryValueW returns pointers into this buffer, so it must not be resized while one is in
    // use.
    std::vector<unsigned char> data_;
};

TEST_F(VersionResource, HoldsTheProjectsVersion) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so version 2.5 gives 0x00020005: major above, minor
    // below.
    const DWORD high = MAKELONG(ZARVO_VERSION_MINOR, ZARVO_VERSION_MAJOR);
    // The patch number is the high word and the fourth number is 0, so patch 3 gives 0x00030000.
    const DWORD low = MAKELONG(0, ZARVO_VERSION_PATCH);
    EXPECT_EQ(fixed.dwFileVersionMS, high);
    EXPECT_EQ(fixed.dwFileVersionLS, low);
    EXPECT_EQ(fixed.dwProductVersionMS, high);
    EXPECT_EQ(fixed.dwProductVersionLS, low);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, HoldsTheNamesAndTheLicence) {
    EXPECT_EQ(String(L"FileVersion"), Wide(ZARVO_VERSION));
    EXPECT_EQ(String(L"ProductVersion"), Wide(ZARVO_VERSION));
    EXPECT_EQ(String(L"CompanyName"), L"Zarvo");
    EXPECT_EQ(String(L"OriginalFilename"), L"Zarvo.dll");
    EXPECT_NE(String(L"FileDescription").find(L"Zarvo"), std::wstring::npos);
    EXPECT_NE(String(L"LegalCopyright").find(L"The Zarvo developers"), std::wstring::npos);
    EXPECT_NE(String(L"LegalCopyright").find(L"MIT"), std::wstring::npos);
}

}  // namespace
