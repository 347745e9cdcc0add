/* The public header seen from C: every type, constant and export used from
 * a C program, with the exports' signatures checked by assignment to
 * pointers of the documented types. Exits with 0 when all checks hold. */
#include "Zarvo.h"

#include <stdio.h>
#include <string.h>

/* 16 bytes, but 24 in a 64-bit Windows process, whose VARIANT holds a
 * record's two pointers. */
#if defined(_WIN64)
_Static_assert(sizeof(VARIANT) == 24, "a VARIANT is 24 bytes in a 64-bit Windows process");
#else
_Static_assert(sizeof(VARIANT) == 16, "a VARIANT is 16 bytes");
#endif
/* The size checks on this and the neighbouring lines stop the compile, so a layout that differs
   from the documented one never reaches the run-time checks in main. */
_Static_assert(sizeof(EnumResult) == 4, "EnumResult is 32 bits");
_Static_assert(sizeof(OLECHAR) == 2, "OLECHAR is one UTF-16 code unit");
_Static_assert(sizeof(SAFEARRAYBOUND) == 8, "SAFEARRAYBOUND is 8 bytes");

/* CHECK adds to this and main turns it into the exit status, so one run can show several failed
   checks. */
static int failures = 0;

/* A failed check prints its own text and the run goes on, so code that depends on the checked
   value still needs its own guard. The condition is evaluated exactly once, which lets calls with
   side effects stand inside it. The do/while wrapper makes the macro a single statement. */
#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* The structure holds pointers, so its size follows the pointer width: 80 bytes with 8-byte
   pointers, otherwise 72. ZarvoStatus below has one size for both. */
_Static_assert(sizeof(ZarvoItem) == (sizeof(void *) == 8 ? 80 : 72), "ZarvoItem: 80 bytes on 64-bit builds, 72 in Zarvo.dll");
_Static_assert(sizeof(ZarvoStatus) == 280, "ZarvoStatus is 280 bytes on every build");
_Static_assert(sizeof(ZarvoOptions) == 16, "ZarvoOptions is 16 bytes");

/* Shared by both callbacks and never reset. main compares it with 0 after the calls without a
   file, with 2 after its two direct calls, and with 2 again at the end. */
static int calls = 0;

/* Answers 1 only for a named value that is a string or a byte array, the two types main passes in
   when it calls this through the pointer. */
static unsigned char ZARVO_CALL Callback(const char *name, VARIANT value, int64_t userData) {
    (void)userData;
    ++calls;
    return (unsigned char)(name != NULL && (value.vt == VT_BSTR || value.vt == (VARTYPE)(VT_ARRAY | VT_UI1)));
}

/* Serves mainly to prove that a C function fits ZarvoItemCallback. The ZarvoRead calls in main are
   expected to fail before any item, so a call to this would show up in the last check of calls. */
static int ZARVO_CALL ItemCallback(const ZarvoItem *item, void *user) {
    (void)user;
    ++calls;
    return item->size == sizeof(ZarvoItem) && (item->flags & ZARVO_ITEM_NOT_READ) == 0;
}

int main(void) {
    /* The exports with the signatures the header documents. */
    EnumResult (ZARVO_CALL *enumId3)(const char *, TagEnumCallback, int64_t) = EnumID3Tags;
    /* The user data is 32 bits wide here but 64 bits in EnumID3Tags, although both take the same
       callback type. */
    EnumResult (ZARVO_CALL *enumExif)(const char *, TagEnumCallback, int32_t) = EnumExifTags;
    void (ZARVO_CALL *errCodeToString)(int32_t, char *, int32_t) = ErrCodeToString;
    void (ZARVO_CALL *synSafeToNormal)(void *, uint8_t) = SynSafeToNormal;
    void (ZARVO_CALL *normalToSynSafe)(void *, uint8_t) = NormalToSynSafe;
    void (ZARVO_CALL *motoIntelRev)(void *, uint16_t) = MotoIntelRev;
    void (ZARVO_CALL *utf16Rev)(uint16_t *) = Utf16Rev;
    TagEnumCallback callback = Callback;

    /* The order matters, because a later check expects ZARVO_ERROR at index 5 with the value -1. */
    const int codes[] = {ZARVO_OK, ZARVO_NO_FILE, ZARVO_NOT_JPEG, ZARVO_NO_EXIF, ZARVO_BAD_EXIF_HEADER, ZARVO_ERROR};
    const VARTYPE types[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_I1,
                             VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_ARRAY};
    const HRESULT results[] = {S_OK, E_UNEXPECTED, E_OUTOFMEMORY, E_INVALIDARG,
                               DISP_E_BADVARTYPE, DISP_E_BADINDEX, DISP_E_ARRAYISLOCKED};
    char message[45];
    uint8_t number[4] = {0x01, 0x01, 0x00, 0x00};
    uint8_t bytes[3] = {1, 2, 3};
    uint16_t text[3] = {0x0041, 0x0042, 0};
    OLECHAR wide[2] = {'h', 'i'};
    BSTR bstr;
    SAFEARRAYBOUND bound;
    SAFEARRAY *array;
    VARIANT value;
    VARIANTARG copy;
    void *data = NULL;
    HRESULT hr;
#if defined(_WIN32)
    /* The bound functions take a pointer to LONG, which is a long on Windows and so a different
       type from int32_t there. Starting at -1 exposes a call that succeeds without writing, since
       the expected bounds are 0 and 2. */
    LONG lower = -1, upper = -1;
#else
    int32_t lower = -1, upper = -1;
#endif

    CHECK(sizeof codes / sizeof codes[0] == 6 && codes[5] == -1);
    CHECK(types[13] == 0x2000);
    CHECK(SUCCEEDED(results[0]) && FAILED(results[1]) && FAILED(results[6]));

    /* The expected text takes 25 bytes with its terminator, so it fits the 45-byte buffer uncut. */
    errCodeToString(ZARVO_NO_FILE, message, (int32_t)sizeof message);
    CHECK(strcmp(message, "Could not find the file.") == 0);
    /* Both conversions work in place, so the second call starts from the result of the first: 01
       01 becomes 01 02 and then 01 01 again. */
    synSafeToNormal(number, 4);
    CHECK(number[0] == 0x01 && number[1] == 0x02 && number[2] == 0 && number[3] == 0);
    normalToSynSafe(number, 4);
    CHECK(number[0] == 0x01 && number[1] == 0x01);
    motoIntelRev(bytes, 3);
    CHECK(bytes[0] == 3 && bytes[2] == 1);
    /* No length is passed, so the zero unit at the end of the text is what marks where to stop. */
    utf16Rev(text);
    CHECK(text[0] == 0x4100 && text[1] == 0x4200 && text[2] == 0);

    /* A null path and an empty one give the same answer, and neither may reach the callback. */
    CHECK(enumId3(NULL, callback, 0) == ZARVO_NO_FILE);
    CHECK(enumExif("", callback, -1) == ZARVO_NO_FILE);
    CHECK(calls == 0);

    /* The value functions a host uses to read and keep values. */
    bstr = SysAllocStringLen(wide, 2);
    CHECK(bstr != NULL && SysStringLen(bstr) == 2);
    VariantInit(&value);
    CHECK(value.vt == VT_EMPTY);
    value.vt = VT_BSTR;
    value.bstrVal = bstr;
    /* The shifted value needs more than 32 bits, so it only fits because the callback's user data
       is an int64_t. */
    CHECK(callback("Title", value, (int64_t)1 << 40) == 1);
    VariantInit(&copy);
    /* The copy must own a string of its own, hence the test for a different pointer. VariantClear
       frees that one and SysFreeString the original. */
    CHECK(VariantCopy(&copy, &value) == S_OK && copy.vt == VT_BSTR && copy.bstrVal != bstr);
    CHECK(VariantClear(&copy) == S_OK && copy.vt == VT_EMPTY);
    /* From here value still holds the freed pointer, so it must not be cleared or read until the
       array replaces its contents below. */
    SysFreeString(bstr);

    /* Three elements counted from 0 give the upper bound 2 that is checked below. */
    bound.cElements = 3;
    bound.lLbound = 0;
    array = SafeArrayCreate(VT_UI1, 1, &bound);
    CHECK(array != NULL);
    /* CHECK does not leave main, so this guard keeps a failed allocation away from the calls that
       follow. */
    if (array != NULL) {
        CHECK(SafeArrayGetLBound(array, 1, &lower) == S_OK && lower == 0);
        CHECK(SafeArrayGetUBound(array, 1, &upper) == S_OK && upper == 2);
        /* The array has one dimension and dimensions count from 1, so 2 is out of range. */
        CHECK(SafeArrayGetUBound(array, 2, &upper) == DISP_E_BADINDEX);
        CHECK(SafeArrayAccessData(array, &data) == S_OK && data != NULL);
        /* The array is still locked by SafeArrayAccessData, so destroying it must be refused and
           leave it usable. The first unaccess then releases the lock, and the second finds none
           and fails. */
        hr = SafeArrayDestroy(array);
        CHECK(hr == DISP_E_ARRAYISLOCKED);
        CHECK(SafeArrayUnaccessData(array) == S_OK);
        CHECK(SafeArrayUnaccessData(array) == E_UNEXPECTED);
        value.vt = (VARTYPE)(VT_ARRAY | VT_UI1);
        /* value takes over the array here, and the VariantClear below destroys it. That works only
           because the lock has been released by then. */
        value.parray = array;
        CHECK(callback("APIC", value, 0) == 1);
        CHECK(VariantClear(&value) == S_OK);
    }
    CHECK(calls == 2);

    /* The second interface. */
    {
        int32_t (ZARVO_CALL *zarvoRead)(const char *, const ZarvoOptions *, ZarvoItemCallback, void *,
                                        ZarvoStatus *) = ZarvoRead;
        const char *(ZARVO_CALL *zarvoMessage)(int32_t) = ZarvoMessage;
        int32_t (ZARVO_CALL *zarvoReadBatch)(const ZarvoBatch *) = ZarvoReadBatch;
        /* The size is filled in but paths and source stay null, so the call below gets past no
           more than its argument check. */
        const ZarvoBatch batch = {sizeof(ZarvoBatch), 0, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL};
        const ZarvoOptions options = ZARVO_OPTIONS_INIT;
        /* Listed in numeric order, because the loop below expects entry i to be -(i + 1): from -1
           for ZARVO_E_ARGUMENT to -11 for ZARVO_E_CALLBACK. */
        const int32_t readCodes[] = {ZARVO_E_ARGUMENT, ZARVO_E_NOT_FOUND, ZARVO_E_DIRECTORY, ZARVO_E_ACCESS,
                                     ZARVO_E_NOT_FILE, ZARVO_E_IO, ZARVO_E_UNKNOWN_KIND, ZARVO_E_DAMAGED,
                                     ZARVO_E_LIMIT, ZARVO_E_NO_MEMORY, ZARVO_E_CALLBACK};
        const int32_t readers[] = {ZARVO_READER_AUTO, ZARVO_READER_EXIF, ZARVO_READER_ID3};
        /* These continue the numbering of the readers above, so entry i must be i + 3, from 3 to
           9. */
        const int32_t containerReaders[] = {ZARVO_READER_TIFF, ZARVO_READER_RAF, ZARVO_READER_HEIF, ZARVO_READER_CR3,
                                            ZARVO_READER_PNG, ZARVO_READER_WEBP, ZARVO_READER_JXL};
        const int orders[] = {ZARVO_ORDER_NONE, ZARVO_ORDER_LITTLE, ZARVO_ORDER_BIG};
        const uint32_t flags = ZARVO_ITEM_FRAME_FLAGS | ZARVO_ITEM_NOT_READ | ZARVO_ITEM_ENCRYPTED |
                               ZARVO_ITEM_INFLATED | ZARVO_ITEM_UNSYNCHRONISED;
        ZarvoItemCallback itemCallback = ItemCallback;
        ZarvoStatus status;
        size_t i;

        CHECK(options.size == sizeof(ZarvoOptions) && options.reader == ZARVO_READER_AUTO &&
              options.max_value_bytes == ZARVO_ALL_VALUE_BYTES);
        /* Together the item flags fill exactly the low 20 bits. ZARVO_ITEM_ESTIMATED is the next
           bit up and must not overlap them. */
        CHECK(readers[2] == 2 && orders[2] == 2 && flags == 0x000FFFFFu);
        CHECK(ZARVO_MAX_INFLATED_BYTES == 64u * 1024u * 1024u);
        for (i = 0; i < sizeof containerReaders / sizeof containerReaders[0]; ++i) {
            CHECK(containerReaders[i] == (int32_t)(i + 3));
        }
        CHECK(ZARVO_ITEM_ESTIMATED == 0x00100000u && (ZARVO_ITEM_ESTIMATED & flags) == 0);
        for (i = 0; i < sizeof readCodes / sizeof readCodes[0]; ++i) {
            CHECK(readCodes[i] == -(int32_t)(i + 1));
            CHECK(zarvoMessage(readCodes[i])[0] != '\0');
        }
        CHECK(zarvoMessage(0)[0] == '\0');
        /* The caller sets the size before the call; the other fields are left for ZarvoRead to
           fill. */
        status.size = (uint32_t)sizeof status;
        CHECK(zarvoRead("no such file, surely", &options, itemCallback, NULL, &status) == ZARVO_E_NOT_FOUND);
        CHECK(status.code == ZARVO_E_NOT_FOUND && status.offset == -1 && status.warnings == 0);
        CHECK(strcmp(status.message, zarvoMessage(ZARVO_E_NOT_FOUND)) == 0);
        CHECK(zarvoRead(NULL, NULL, itemCallback, NULL, NULL) == ZARVO_E_ARGUMENT);
        CHECK(zarvoReadBatch(&batch) == ZARVO_E_ARGUMENT); /* neither paths nor a source */
        CHECK(ZARVO_BATCH_MAX_THREADS > 0);
        CHECK(calls == 2);
    }

    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
