/*
 * A minimal 32-bit Windows host of Zarvo.dll: loads the DLL at run time,
 * enumerates the file named on the command line and prints every item.
 *
 *   host FILE
 *
 * A file that starts with the JPEG marker FF D8 is read for Exif entries,
 * any other for ID3 tags. Each item is printed on a line of its own: the
 * name, then the text in UTF-8, or "<N bytes>" and the first bytes in hex.
 * On failure the library's message goes to the standard error stream.
 * Exit status: 0 when the enumeration ran to its end, 1 on a failure, 2 on
 * a usage error or when the DLL cannot be loaded.
 */
#include <stdio.h>
#include <stdlib.h>

#include "Zarvo.h"

typedef EnumResult(ZARVO_CALL *EnumID3TagsFn)(const char *, TagEnumCallback, int64_t);
typedef EnumResult(ZARVO_CALL *EnumExifTagsFn)(const char *, TagEnumCallback, int32_t);
typedef void(ZARVO_CALL *ErrCodeToStringFn)(int32_t, char *, int32_t);

/* How many bytes of a byte-array value are shown. */
#define SHOWN_BYTES 16

static void PrintText(BSTR text)
{
    int units = (int)SysStringLen(text);
    int size;
    char *utf8;

    if (units == 0) {
        putchar('\n');
        return;
    }
    size = WideCharToMultiByte(CP_UTF8, 0, text, units, NULL, 0, NULL, NULL);
    utf8 = size > 0 ? (char *)malloc((size_t)size) : NULL;
    if (utf8 == NULL || WideCharToMultiByte(CP_UTF8, 0, text, units, utf8, size, NULL, NULL) != size) {
        printf("<text that does not convert>\n");
        free(utf8);
        return;
    }
    fwrite(utf8, 1, (size_t)size, stdout);
    putchar('\n');
    free(utf8);
}

static void PrintBytes(SAFEARRAY *array)
{
    LONG lower = 0;
    LONG upper = -1;
    LONG count;
    LONG i;
    unsigned char *bytes = NULL;

    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        printf("<bounds unreadable>\n");
        return;
    }
    count = upper - lower + 1;
    printf("<%ld bytes>", (long)count);
    /* A balanced lock of our own, as the library allows during the callback. */
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(array, (void **)&bytes))) {
        for (i = 0; i < count && i < SHOWN_BYTES; ++i) printf(" %02X", bytes[i]);
        if (count > SHOWN_BYTES) printf(" ...");
        SafeArrayUnaccessData(array);
    }
    putchar('\n');
}

static unsigned char ZARVO_CALL PrintItem(const char *name, VARIANT value, int64_t userData)
{
    (void)userData;
    printf("%s: ", name);
    if (value.vt == VT_BSTR)
        PrintText(value.bstrVal);
    else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != NULL)
        PrintBytes(value.parray);
    else
        printf("<value of type %u>\n", (unsigned)value.vt);
    return 1; /* go on */
}

/* True when the file starts with FF D8, the JPEG start-of-image marker. */
static int StartsLikeJpeg(const char *fileName)
{
    unsigned char start[2] = {0, 0};
    FILE *file = fopen(fileName, "rb");
    size_t got;

    if (file == NULL) return 0;
    got = fread(start, 1, sizeof start, file);
    fclose(file);
    return got == sizeof start && start[0] == 0xFF && start[1] == 0xD8;
}

int main(int argc, char **argv)
{
    HMODULE zarvo;
    EnumID3TagsFn enumId3;
    EnumExifTagsFn enumExif;
    ErrCodeToStringFn errCodeToString;
    EnumResult result;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    zarvo = LoadLibraryA("Zarvo.dll");
    if (zarvo == NULL) {
        fprintf(stderr, "Zarvo.dll cannot be loaded (error %lu)\n", (unsigned long)GetLastError());
        return 2;
    }
    /* Casting through FARPROC is how Win32 hands out function addresses. */
    enumId3 = (EnumID3TagsFn)(void (*)(void))GetProcAddress(zarvo, "EnumID3Tags");
    enumExif = (EnumExifTagsFn)(void (*)(void))GetProcAddress(zarvo, "EnumExifTags");
    errCodeToString = (ErrCodeToStringFn)(void (*)(void))GetProcAddress(zarvo, "ErrCodeToString");
    if (enumId3 == NULL || enumExif == NULL || errCodeToString == NULL) {
        fprintf(stderr, "Zarvo.dll lacks an export this host needs\n");
        FreeLibrary(zarvo);
        return 2;
    }

    if (StartsLikeJpeg(argv[1]))
        result = enumExif(argv[1], PrintItem, 0);
    else
        result = enumId3(argv[1], PrintItem, 0);

    if (result != ZARVO_OK) {
        char message[64];
        errCodeToString(result, message, (int32_t)sizeof message);
        message[sizeof message - 1] = '\0';
        fprintf(stderr, "%s: %s (result %ld)\n", argv[1], message, (long)result);
    }
    fflush(stdout);
    FreeLibrary(zarvo);
    return result == ZARVO_OK ? 0 : 1;
}
