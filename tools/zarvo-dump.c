/*
 * zarvo-dump: prints every item Zarvo finds in the files named on the
 * command line, one line per item: the name, then the text (as UTF-8) or,
 * for bytes, their count and the first of them in hex.
 */
#include <stdio.h>
#include <string.h>

#include "Zarvo.h"

enum { kShownBytes = 16 };

static void PrintUtf8(const OLECHAR *units, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        /* The test of i + 1 comes before the read of the next unit, so a high surrogate at the end
           never reads past count. */
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            /* D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which goes out as F0 9F 98 80. */
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            putchar((int)c);
        } else if (c < 0x800) {
            putchar((int)(0xC0 | (c >> 6)));
            putchar((int)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            putchar((int)(0xE0 | (c >> 12)));
            putchar((int)(0x80 | ((c >> 6) & 0x3F)));
            putchar((int)(0x80 | (c & 0x3F)));
        } else {
            putchar((int)(0xF0 | (c >> 18)));
            putchar((int)(0x80 | ((c >> 12) & 0x3F)));
            putchar((int)(0x80 | ((c >> 6) & 0x3F)));
            putchar((int)(0x80 | (c & 0x3F)));
        }
    }
}

static void PrintBytes(SAFEARRAY *array) {
    /* These start values make count 0 if neither call below stores a bound. Bounds are inclusive,
       so 0 and 19 mean 20 bytes, of which 16 are shown, then the dots. */
    LONG lower = 0, upper = -1;
    unsigned char *bytes = NULL;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    const long count = (long)upper - (long)lower + 1;
    printf("<%ld bytes>", count);
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(array, (void **)&bytes))) {
        for (long i = 0; i < count && i < kShownBytes; ++i) printf(" %02X", bytes[i]);
        if (count > kShownBytes) printf(" ...");
        SafeArrayUnaccessData(array);
    }
}

static unsigned char ZARVO_CALL PrintItem(const char *name, VARIANT value, int64_t userData) {
    (void)userData;
    printf("  %-20s ", name);
    if (value.vt == VT_BSTR) {
        /* SysStringLen takes the stored length, so zeros inside the text do not end it, and a null
           BSTR counts as 0 units. */
        PrintUtf8(value.bstrVal, SysStringLen(value.bstrVal));
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        PrintBytes(value.parray);
    }
    putchar('\n');
    return 1;
}

/* Tests for FF D8, the marker that opens a JPEG. A file that cannot be opened or is shorter than
   two bytes gives 0, so main hands it to EnumID3Tags. */
static int StartsLikeJpeg(const char *path) {
    unsigned char start[2] = {0, 0};
    FILE *file = fopen(path, "rb");
    if (file == NULL) return 0;
    const size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return got == 2 && start[0] == 0xFF && start[1] == 0xD8;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zarvo-dump FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        printf("%s\n", argv[i]);
        const EnumResult result = StartsLikeJpeg(argv[i]) ? EnumExifTags(argv[i], PrintItem, 0)
                                                          : EnumID3Tags(argv[i], PrintItem, 0);
        /* A failing file is reported on stderr and the loop goes on; the exit status stays 1 even
           if later files succeed. */
        if (result != ZARVO_OK) {
            char message[45];
            ErrCodeToString(result, message, (int32_t)sizeof message);
            fprintf(stderr, "%s: %s (result %d)\n", argv[i], message, (int)result);
            status = 1;
        }
    }
    return status;
}
