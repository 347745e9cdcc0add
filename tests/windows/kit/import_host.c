/*
 * A host of Zarvo.dll linked through an import library, using nothing but
 * the system's DLLs and Zarvo.dll: no C run-time, so that any linker
 * (lld-link with Zarvo.lib, or the MinGW linker) can make it. It prints the
 * items of a file the way examples/host.c does.
 *
 *   import-host id3|exif FILE
 *
 * The file name reaches it in UTF-16 and is handed on in the ANSI code page
 * (a character the code page lacks becomes '?'), as a Unicode program that
 * calls an ANSI interface does. Exit status: 0 when the enumeration ran to
 * its end, 1 on a failure, 2 on a usage error.
 */
#include "Zarvo.h"

#include <shellapi.h>

#define SHOWN_BYTES 16

static HANDLE gOut;

static void Write(HANDLE to, const char *bytes, DWORD count)
{
    DWORD written;
    while (count > 0 && WriteFile(to, bytes, count, &written, NULL) && written > 0) {
        bytes += written;
        count -= written;
    }
}

static void WriteText(HANDLE to, const char *text)
{
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    Write(to, text, length);
}

static void WriteNumber(HANDLE to, long number)
{
    char digits[16];
    int at = (int)sizeof digits;
    unsigned long magnitude = number < 0 ? 0ul - (unsigned long)number : (unsigned long)number;
    digits[--at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) digits[--at] = '-';
    WriteText(to, digits + at);
}

static void WriteUtf8(BSTR text)
{
    char utf8[1024];
    UINT units = SysStringLen(text);
    UINT done = 0;
    while (done < units) {
        /* Pieces of at most 256 units, never splitting a surrogate pair. */
        UINT piece = units - done < 256 ? units - done : 256;
        int size;
        if (piece < units - done && text[done + piece - 1] >= 0xD800 && text[done + piece - 1] < 0xDC00) --piece;
        size = WideCharToMultiByte(CP_UTF8, 0, text + done, (int)piece, utf8, (int)sizeof utf8, NULL, NULL);
        Write(gOut, utf8, size > 0 ? (DWORD)size : 0);
        done += piece;
    }
}

static void WriteBytes(SAFEARRAY *array)
{
    static const char hex[] = "0123456789ABCDEF";
    LONG lower = 0, upper = -1, count, i;
    unsigned char *bytes = NULL;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        WriteText(gOut, "<bounds unreadable>");
        return;
    }
    count = upper - lower + 1;
    WriteText(gOut, "<");
    WriteNumber(gOut, count);
    WriteText(gOut, " bytes>");
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(array, (void **)&bytes))) {
        for (i = 0; i < count && i < SHOWN_BYTES; ++i) {
            char shown[3] = {' ', hex[bytes[i] >> 4], hex[bytes[i] & 15]};
            Write(gOut, shown, 3);
        }
        if (count > SHOWN_BYTES) WriteText(gOut, " ...");
        SafeArrayUnaccessData(array);
    }
}

static unsigned char ZARVO_CALL PrintItem(const char *name, VARIANT value, int64_t userData)
{
    (void)userData;
    WriteText(gOut, name);
    WriteText(gOut, ": ");
    if (value.vt == VT_BSTR)
        WriteUtf8(value.bstrVal);
    else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != NULL)
        WriteBytes(value.parray);
    WriteText(gOut, "\n");
    return 1;
}

static int SameText(const wchar_t *a, const wchar_t *b)
{
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

static int Run(void)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    char name[MAX_PATH * 4];
    EnumResult result;
    int exif;

    if (argv == NULL || argc != 3 || (!SameText(argv[1], L"id3") && !SameText(argv[1], L"exif"))) {
        WriteText(err, "usage: import-host id3|exif FILE\n");
        return 2;
    }
    exif = SameText(argv[1], L"exif");
    if (WideCharToMultiByte(CP_ACP, 0, argv[2], -1, name, (int)sizeof name, NULL, NULL) <= 0) {
        WriteText(err, "the name is too long\n");
        return 2;
    }
    gOut = GetStdHandle(STD_OUTPUT_HANDLE);
    result = exif ? EnumExifTags(name, PrintItem, 0) : EnumID3Tags(name, PrintItem, 0);
    if (result != ZARVO_OK) {
        char message[64];
        ErrCodeToString(result, message, (int32_t)sizeof message - 1);
        message[sizeof message - 1] = '\0';
        WriteText(err, name);
        WriteText(err, ": ");
        WriteText(err, message);
        WriteText(err, " (result ");
        WriteNumber(err, result);
        WriteText(err, ")\n");
    }
    LocalFree(argv);
    return result == ZARVO_OK ? 0 : 1;
}

void HostMain(void)
{
    ExitProcess((UINT)Run());
}
