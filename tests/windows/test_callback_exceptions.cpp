// Structured exceptions in the host's callback, on the real system: an
// exception that leaves the callback ends the enumeration with ZARVO_ERROR,
// after the callback's own unwind handlers ran, with every value released
// and the file closed; one the callback handles itself is no business of
// the library's.
//
// Values are counted with the system's own hook for task-allocator blocks,
// where BSTRs and arrays live: an IMallocSpy, with the BSTR cache off.
#include <gtest/gtest.h>

#include <intrin.h>
#include <objbase.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TempFile.h"
#include "Zarvo.h"

// Turns the BSTR cache off. No arguments, so the calling conventions agree;
// MinGW's import library names it undecorated.
extern "C" void SetOaNoCache(void);

namespace {

using zarvo_test::TempFile;

// ---- Counting the blocks of the task allocator ----

// Counts the blocks obtained and not yet freed, on every thread.
class BlockCounter final : public IMallocSpy {
public:
    LONG Live() const noexcept { return live_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
        if (actual != nullptr) InterlockedIncrement(&live_);
        return actual;
    }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL spyed) override {
        if (request != nullptr && spyed) InterlockedDecrement(&live_);
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override {
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    volatile LONG live_ = 0;
};

BlockCounter gBlocks;

// Registers the counter for the whole run, the BSTR cache off so that every
// freed BSTR goes back to the allocator at once.
class BlockCounting : public ::testing::Environment {
public:
    void SetUp() override {
        SetOaNoCache();
        ASSERT_EQ(CoRegisterMallocSpy(&gBlocks), S_OK);
    }
    void TearDown() override { CoRevokeMallocSpy(); }
};

const auto* const gBlockCounting = ::testing::AddGlobalTestEnvironment(new BlockCounting);

// ---- A frame of the host's own with an exception handler, inside the callback ----

// The thread's chain of exception registrations (x86); x64 has none, its
// handlers are found through the unwind tables.
EXCEPTION_REGISTRATION_RECORD* ExceptionList() {
#if defined(__i386__)
    return reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
#else
    return nullptr;
#endif
}

constexpr DWORD kMsvcCppException = 0xE06D7363;
constexpr DWORD kDelphiException = 0x0EEDFADE;
constexpr DWORD kHandledByTheHost = 0xE0000042;

// What one enumeration saw.
struct Seen {
    int calls = 0;
    int unwound = 0;        // the host registration's unwind handler ran (its "finally")
    int handledOwn = 0;     // the host registration handled the callback's own exception
    LONG liveInCallback = -1;
};

// What the host's handler does, on either width: it handles
// kHandledByTheHost by continuing after RaiseException, lets everything else
// go on searching, and counts the unwinds that pass it (its "finally").
EXCEPTION_DISPOSITION HostHandles(EXCEPTION_RECORD* exception, Seen* s) {
    if ((exception->ExceptionFlags & EXCEPTION_UNWINDING) != 0) {
        ++s->unwound;
        return ExceptionContinueSearch;
    }
    if (exception->ExceptionCode == kHandledByTheHost) {
        ++s->handledOwn;
        return ExceptionContinueExecution;
    }
    return ExceptionContinueSearch;
}

using HostBody = void (*)(Seen*);

#if defined(__i386__)
// An exception registration of the host's, linked while the body runs.
struct HostRegistration {
    EXCEPTION_REGISTRATION_RECORD record;
    Seen* seen;

    explicit HostRegistration(Seen* s) : seen(s) {
        record.Next = ExceptionList();
        record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&Handle);
        __writefsdword(0, reinterpret_cast<DWORD>(&record));
    }
    // Not run when the library unwinds the callback: the unwind handler
    // stands for it then.
    ~HostRegistration() { __writefsdword(0, reinterpret_cast<DWORD>(record.Next)); }

    static EXCEPTION_DISPOSITION __cdecl Handle(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*, void*) {
        return HostHandles(exception, static_cast<HostRegistration*>(establisher)->seen);
    }
};

void InHostFrame(Seen* seen, HostBody body) {
    HostRegistration registration(seen);
    body(seen);
}
#else
// The host's frame on x64: HostFrameCall, whose unwind data names
// HostFrameHandler for exceptions and unwinds, calls the body. The handler
// learns the current Seen from gHostSeen (one test runs at a time).
Seen* gHostSeen = nullptr;

extern "C" EXCEPTION_DISPOSITION HostFrameHandler(EXCEPTION_RECORD* exception, void*, CONTEXT*, void*) {
    return HostHandles(exception, gHostSeen);
}

extern "C" void HostFrameCall(HostBody body, Seen* seen);

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".def HostFrameCall; .scl 3; .type 32; .endef\n"
    ".seh_proc HostFrameCall\n"
    "HostFrameCall:\n"
    "    pushq %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    movq %rsp, %rbp\n"
    "    .seh_setframe %rbp, 0\n"
    "    subq $32, %rsp\n"
    "    .seh_stackalloc 32\n"
    "    .seh_endprologue\n"
    "    .seh_handler HostFrameHandler, @except, @unwind\n"
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    call *%rax\n"
    "    nop\n"
    "    addq $32, %rsp\n"
    "    popq %rbp\n"
    "    ret\n"
    ".seh_endproc\n");

void InHostFrame(Seen* seen, HostBody body) {
    gHostSeen = seen;
    HostFrameCall(body, seen);
}
#endif

// ---- The cases ----

enum class Raise { MsvcThrow, DelphiRaise, NullPointerWrite, HandledInside };

void RaiseIn(Raise how) {
    switch (how) {
        case Raise::MsvcThrow: {
            // As MSVC's _CxxThrowException raises it: magic number, object, type.
            const ULONG_PTR arguments[3] = {0x19930520, 0, 0};
            RaiseException(kMsvcCppException, EXCEPTION_NONCONTINUABLE, 3, arguments);
            break;
        }
        case Raise::DelphiRaise: {
            const ULONG_PTR arguments[7] = {};
            RaiseException(kDelphiException, EXCEPTION_NONCONTINUABLE, 7, arguments);
            break;
        }
        case Raise::NullPointerWrite: {
            // Both volatile, or the compiler drops a write it can prove goes nowhere.
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
            break;
        }
        case Raise::HandledInside:
            RaiseException(kHandledByTheHost, 0, 0, nullptr);
            break;
    }
}

struct Case {
    const char* label;
    Raise how;
    const char* sample;  // file of samples/
    int raiseAt;         // the item whose callback raises
    int items;           // the items of the file
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// The current case, for the callback (tests run one at a time).
const Case* gCase = nullptr;

unsigned char ZARVO_CALL RaisingCallback(const char*, VARIANT, int64_t userData) {
    auto* seen = reinterpret_cast<Seen*>(static_cast<intptr_t>(userData));
    InHostFrame(seen, [](Seen* s) {
        if (++s->calls == gCase->raiseAt) {
            s->liveInCallback = gBlocks.Live();
            RaiseIn(gCase->how);
        }
    });
    return 1;
}

unsigned char ZARVO_CALL CountingCallback(const char*, VARIANT, int64_t userData) {
    ++reinterpret_cast<Seen*>(static_cast<intptr_t>(userData))->calls;
    return 1;
}

std::vector<uint8_t> SampleBytes(const char* name) {
    std::ifstream in(std::filesystem::path(ZARVO_SAMPLES_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EnumResult Enumerate(const char* sample, const std::string& name, TagEnumCallback callback, Seen* seen) {
    const auto user = reinterpret_cast<intptr_t>(seen);
    return std::string(sample).find(".jpg") != std::string::npos
               ? EnumExifTags(name.c_str(), callback, static_cast<int32_t>(user))
               : EnumID3Tags(name.c_str(), callback, user);
}

class CallbackExceptionTest : public ::testing::TestWithParam<Case> {};

TEST_P(CallbackExceptionTest, EndsTheCallCleanlyUnlessTheCallbackHandlesIt) {
    const Case& c = GetParam();
    gCase = &c;
    const bool leaves = c.how != Raise::HandledInside;
    TempFile file(SampleBytes(c.sample), c.sample);
    EXCEPTION_REGISTRATION_RECORD* const chain = ExceptionList();
    const LONG liveBefore = gBlocks.Live();

    Seen seen;
    EXPECT_EQ(Enumerate(c.sample, file.Name(), RaisingCallback, &seen), leaves ? ZARVO_ERROR : ZARVO_OK);
    EXPECT_EQ(seen.calls, leaves ? c.raiseAt : c.items) << "callbacks made";
    EXPECT_EQ(seen.unwound, leaves ? 1 : 0) << "unwinds of the callback's own registration";
    EXPECT_EQ(seen.handledOwn, leaves ? 0 : 1);
    EXPECT_GT(seen.liveInCallback, liveBefore) << "the item's value is counted while the callback runs";
    EXPECT_EQ(gBlocks.Live(), liveBefore) << "values left unreleased";
    EXPECT_EQ(ExceptionList(), chain) << "the thread's exception chain changed";
    EXPECT_TRUE(file.Remove()) << "the file is still open";

    // The process goes on, and the library with it.
    TempFile again(SampleBytes(c.sample), c.sample);
    Seen after;
    EXPECT_EQ(Enumerate(c.sample, again.Name(), CountingCallback, &after), ZARVO_OK);
    EXPECT_EQ(after.calls, c.items);
    EXPECT_EQ(gBlocks.Live(), liveBefore);
}

// sample.mp3: seven ID3v1 texts, then seven ID3v2 frames (locked arrays);
// sample.jpg: 23 entry texts, then the thumbnail (item 24).
INSTANTIATE_TEST_SUITE_P(
    Raised, CallbackExceptionTest,
    ::testing::Values(Case{"MsvcThrowAtAnId3v1Text", Raise::MsvcThrow, "sample.mp3", 2, 14},
                      Case{"MsvcThrowAtAnId3v2Frame", Raise::MsvcThrow, "sample.mp3", 9, 14},
                      Case{"MsvcThrowAtTheThumbnail", Raise::MsvcThrow, "sample.jpg", 24, 24},
                      Case{"DelphiRaiseAtAnId3v2Frame", Raise::DelphiRaise, "sample.mp3", 9, 14},
                      Case{"DelphiRaiseAtAnExifText", Raise::DelphiRaise, "sample.jpg", 5, 24},
                      Case{"NullPointerWriteAtAnId3v1Text", Raise::NullPointerWrite, "sample.mp3", 1, 14},
                      Case{"NullPointerWriteAtTheThumbnail", Raise::NullPointerWrite, "sample.jpg", 24, 24},
                      Case{"HandledInsideAtAnId3v2Frame", Raise::HandledInside, "sample.mp3", 9, 14},
                      Case{"HandledInsideAtAnExifText", Raise::HandledInside, "sample.jpg", 3, 24}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

// An exception that leaves the callback of an enumeration started inside
// another's callback ends the inner one only.
unsigned char ZARVO_CALL StartsAnInnerEnumeration(const char*, VARIANT, int64_t userData) {
    auto* results = reinterpret_cast<std::vector<EnumResult>*>(static_cast<intptr_t>(userData));
    if (results->empty()) {
        static const Case inner{"Inner", Raise::NullPointerWrite, "sample.mp3", 3, 14};
        gCase = &inner;
        TempFile file(SampleBytes("sample.mp3"), "inner.mp3");
        Seen seen;
        results->push_back(EnumID3Tags(file.c_str(), RaisingCallback, reinterpret_cast<intptr_t>(&seen)));
        results->push_back(seen.calls);
    }
    return 1;
}

TEST(CallbackExceptionNesting, EndsOnlyTheEnumerationWhoseCallbackRaised) {
    TempFile file(SampleBytes("sample.jpg"), "outer.jpg");
    const LONG liveBefore = gBlocks.Live();
    std::vector<EnumResult> inner;
    EXPECT_EQ(EnumExifTags(file.c_str(), StartsAnInnerEnumeration, static_cast<int32_t>(reinterpret_cast<intptr_t>(&inner))),
              ZARVO_OK);
    EXPECT_EQ(inner, (std::vector<EnumResult>{ZARVO_ERROR, 3}));
    EXPECT_EQ(gBlocks.Live(), liveBefore);
    EXPECT_TRUE(file.Remove());
}

// ---- ZarvoRead ----
// The same containment for ZarvoRead's callback: an exception that leaves
// it gives ZARVO_E_CALLBACK after the callback's own unwind handlers ran,
// with the file closed; one it handles itself changes nothing.

int ZARVO_CALL RaisingItemCallback(const ZarvoItem*, void* user) {
    auto* seen = static_cast<Seen*>(user);
    InHostFrame(seen, [](Seen* s) {
        if (++s->calls == gCase->raiseAt) RaiseIn(gCase->how);
    });
    return 1;
}

int ZARVO_CALL CountingItemCallback(const ZarvoItem*, void* user) {
    ++static_cast<Seen*>(user)->calls;
    return 1;
}

int32_t ReadItems(const TempFile& file, ZarvoItemCallback callback, Seen* seen) {
    return ZarvoRead(file.Path().u8string().c_str(), nullptr, callback, seen, nullptr);
}

struct ItemCase {
    const char* label;
    Raise how;
    const char* sample;
    bool atLast;  // raise at the last item, else at the first
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.label; }

class ZarvoReadCallbackExceptionTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ZarvoReadCallbackExceptionTest, EndsTheCallWithACallbackErrorUnlessTheCallbackHandlesIt) {
    const ItemCase& c = GetParam();
    const bool leaves = c.how != Raise::HandledInside;
    TempFile file(SampleBytes(c.sample), c.sample);
    Seen clean;
    ASSERT_EQ(ReadItems(file, CountingItemCallback, &clean), 0);
    if (clean.calls == 0) GTEST_SKIP() << "the reader of " << c.sample << " delivers no items in this build";

    const Case raising{c.label, c.how, c.sample, c.atLast ? clean.calls : 1, clean.calls};
    gCase = &raising;
    EXCEPTION_REGISTRATION_RECORD* const chain = ExceptionList();
    Seen seen;
    EXPECT_EQ(ReadItems(file, RaisingItemCallback, &seen), leaves ? ZARVO_E_CALLBACK : 0);
    EXPECT_EQ(seen.calls, leaves ? raising.raiseAt : clean.calls) << "callbacks made";
    EXPECT_EQ(seen.unwound, leaves ? 1 : 0) << "unwinds of the callback's own frame";
    EXPECT_EQ(seen.handledOwn, leaves ? 0 : 1);
    EXPECT_EQ(ExceptionList(), chain) << "the thread's exception chain changed";
    EXPECT_TRUE(file.Remove()) << "the file is still open";
}

INSTANTIATE_TEST_SUITE_P(
    Raised, ZarvoReadCallbackExceptionTest,
    ::testing::Values(ItemCase{"MsvcThrowAtTheFirstId3Item", Raise::MsvcThrow, "sample.mp3", false},
                      ItemCase{"MsvcThrowAtTheLastExifItem", Raise::MsvcThrow, "sample.jpg", true},
                      ItemCase{"DelphiRaiseAtTheLastId3Item", Raise::DelphiRaise, "sample.mp3", true},
                      ItemCase{"NullPointerWriteAtTheFirstExifItem", Raise::NullPointerWrite, "sample.jpg", false},
                      ItemCase{"HandledInsideAtTheFirstId3Item", Raise::HandledInside, "sample.mp3", false}),
    [](const ::testing::TestParamInfo<ItemCase>& param) { return std::string(param.param.label); });

// ---- ZarvoReadBatch ----
// The same containment on the caller's thread of a batch: an exception that
// leaves the item callback ends the batch with ZARVO_E_CALLBACK after the
// callback's own unwind handlers ran, with every file closed and the
// threads joined.

class ZarvoReadBatchCallbackExceptionTest : public ::testing::TestWithParam<Raise> {};

TEST_P(ZarvoReadBatchCallbackExceptionTest, EndsTheBatchWithACallbackError) {
    const Raise how = GetParam();
    std::vector<std::unique_ptr<TempFile>> files;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        files.push_back(std::make_unique<TempFile>(SampleBytes("sample.jpg"), "sample.jpg"));
        names.push_back(files.back()->Path().u8string());
    }
    std::vector<const char*> paths;
    for (const std::string& name : names) paths.push_back(name.c_str());
    Seen clean;
    ASSERT_EQ(ReadItems(*files[0], CountingItemCallback, &clean), 0);
    if (clean.calls == 0) GTEST_SKIP() << "the Exif reader delivers no items in this build";

    const Case raising{"batch", how, "sample.jpg", clean.calls * 2 + 1, clean.calls};  // file 2's first item
    gCase = &raising;
    EXCEPTION_REGISTRATION_RECORD* const chain = ExceptionList();
    Seen seen;
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    batch.threads = 3;
    batch.paths = paths.data();
    batch.path_count = paths.size();
    batch.item_callback = RaisingItemCallback;
    batch.user = &seen;
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_CALLBACK);
    EXPECT_EQ(seen.calls, raising.raiseAt) << "callbacks made";
    EXPECT_EQ(seen.unwound, 1) << "unwinds of the callback's own frame";
    EXPECT_EQ(ExceptionList(), chain) << "the thread's exception chain changed";
    for (const auto& file : files) EXPECT_TRUE(file->Remove()) << "a file is still open";
}

INSTANTIATE_TEST_SUITE_P(Raised, ZarvoReadBatchCallbackExceptionTest,
                         ::testing::Values(Raise::MsvcThrow, Raise::NullPointerWrite),
                         [](const ::testing::TestParamInfo<Raise>& param) {
                             return std::string(param.param == Raise::MsvcThrow ? "MsvcThrow" : "NullPointerWrite");
                         });

}  // namespace
