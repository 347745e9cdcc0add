/* Counts the items of a file and prints its first text item: enough to show
 * that the installed header and library work together in a C host, linked
 * to the shared or to the static library. */
#include <stdio.h>

#include "Zarvo.h"

struct Seen {
    int items;
    char firstText[64];
};

static unsigned char ZARVO_CALL OnItem(const char *name, VARIANT value, int64_t userData) {
    struct Seen *seen = (struct Seen *)(intptr_t)userData;
    ++seen->items;
    if (value.vt == VT_BSTR && seen->firstText[0] == '\0') {
        uint32_t length = SysStringLen(value.bstrVal);
        int at = snprintf(seen->firstText, sizeof seen->firstText, "%s=", name);
        uint32_t i;
        for (i = 0; i < length && at >= 0 && (size_t)at + 1 < sizeof seen->firstText; ++i)
            seen->firstText[at++] = (char)(value.bstrVal[i] < 0x80 ? value.bstrVal[i] : '?');
        if (at >= 0 && (size_t)at < sizeof seen->firstText) seen->firstText[at] = '\0';
    }
    return 1;
}

int main(int argc, char **argv) {
    struct Seen seen = {0, {0}};
    char message[45] = {0};
    EnumResult result;
    if (argc != 2) return 2;
    result = EnumID3Tags(argv[1], OnItem, (int64_t)(intptr_t)&seen);
    ErrCodeToString(ZARVO_NO_FILE, message, (int32_t)sizeof message);
    printf("result %d, %d items, %s\nmessage of 1: %s\n", (int)result, seen.items, seen.firstText, message);
    return result == ZARVO_OK ? 0 : 1;
}
