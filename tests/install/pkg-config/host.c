/* A C host compiled with the flags of `pkg-config --cflags --libs zarvo`:
 * prints the items of a file, text as ASCII, bytes by their count. */
#include <stdio.h>

#include "Zarvo.h"

static unsigned char ZARVO_CALL OnItem(const char *name, VARIANT value, int64_t userData) {
    (void)userData;
    if (value.vt == VT_BSTR) {
        uint32_t length = SysStringLen(value.bstrVal);
        uint32_t i;
        printf("%s: ", name);
        for (i = 0; i < length; ++i) putchar(value.bstrVal[i] < 0x80 ? (int)value.bstrVal[i] : '?');
        putchar('\n');
    } else {
        int32_t upper = -1;
        SafeArrayGetUBound(value.parray, 1, &upper);
        printf("%s: %d bytes\n", name, (int)(upper + 1));
    }
    return 1;
}

int main(int argc, char **argv) {
    EnumResult result;
    if (argc != 2) return 2;
    result = EnumID3Tags(argv[1], OnItem, 0);
    printf("result %d\n", (int)result);
    return result == ZARVO_OK ? 0 : 1;
}
