/*
 * The C host whose output every binding's CheckBinding must equal, line for
 * line, when run with the same arguments:
 *
 *   reference --layout       the size of ZarvoRead's records, the offset of
 *                            each member, and the value of each constant
 *   reference --read FILE... ZarvoMessage's text of each code from -12 to
 *                            1, then each file read through ZarvoRead in
 *                            four ways (see ReadModes below): every item
 *                            and the status
 *
 * Built natively against libzarvo.so and, with MinGW-w64, for 32-bit
 * Windows against Zarvo.dll, so that each binding is compared with the
 * numbers of the platform it runs on. The file names reach ZarvoRead as
 * UTF-8 on both (on Windows from the wide command line).
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "Zarvo.h"

#if defined(_WIN32)
#  include <shellapi.h>
#  include <stdlib.h>
#endif

#define SIZE(type) printf("sizeof %s %u\n", #type, (unsigned)sizeof(type))
#define OFFSET(type, member) printf("offsetof %s.%s %u\n", #type, #member, (unsigned)offsetof(type, member))
#define CONSTANT(name) printf("const %s %lld\n", #name, (long long)(name))
#define UNSIGNED(name) printf("const %s %llu\n", #name, (unsigned long long)(name))

static void print_layout(void)
{
    SIZE(ZarvoOptions);
    OFFSET(ZarvoOptions, size);
    OFFSET(ZarvoOptions, reader);
    OFFSET(ZarvoOptions, max_value_bytes);

    SIZE(ZarvoItem);
    OFFSET(ZarvoItem, size);
    OFFSET(ZarvoItem, flags);
    OFFSET(ZarvoItem, group);
    OFFSET(ZarvoItem, name);
    OFFSET(ZarvoItem, tag);
    OFFSET(ZarvoItem, type);
    OFFSET(ZarvoItem, byte_order);
    OFFSET(ZarvoItem, count);
    OFFSET(ZarvoItem, reserved);
    OFFSET(ZarvoItem, data);
    OFFSET(ZarvoItem, data_size);
    OFFSET(ZarvoItem, offset);
    OFFSET(ZarvoItem, text);
    OFFSET(ZarvoItem, text_size);

    SIZE(ZarvoStatus);
    OFFSET(ZarvoStatus, size);
    OFFSET(ZarvoStatus, code);
    OFFSET(ZarvoStatus, system_error);
    OFFSET(ZarvoStatus, warnings);
    OFFSET(ZarvoStatus, offset);
    OFFSET(ZarvoStatus, message);

    CONSTANT(ZARVO_E_ARGUMENT);
    CONSTANT(ZARVO_E_NOT_FOUND);
    CONSTANT(ZARVO_E_DIRECTORY);
    CONSTANT(ZARVO_E_ACCESS);
    CONSTANT(ZARVO_E_NOT_FILE);
    CONSTANT(ZARVO_E_IO);
    CONSTANT(ZARVO_E_UNKNOWN_KIND);
    CONSTANT(ZARVO_E_DAMAGED);
    CONSTANT(ZARVO_E_LIMIT);
    CONSTANT(ZARVO_E_NO_MEMORY);
    CONSTANT(ZARVO_E_CALLBACK);
    CONSTANT(ZARVO_READER_AUTO);
    CONSTANT(ZARVO_READER_EXIF);
    CONSTANT(ZARVO_READER_ID3);
    CONSTANT(ZARVO_ORDER_NONE);
    CONSTANT(ZARVO_ORDER_LITTLE);
    CONSTANT(ZARVO_ORDER_BIG);
    UNSIGNED(ZARVO_ITEM_FRAME_FLAGS);
    UNSIGNED(ZARVO_ITEM_NOT_READ);
    UNSIGNED(ZARVO_ITEM_ENCRYPTED);
    UNSIGNED(ZARVO_ITEM_INFLATED);
    UNSIGNED(ZARVO_ITEM_UNSYNCHRONISED);
    UNSIGNED(ZARVO_ALL_VALUE_BYTES);
    UNSIGNED(ZARVO_MAX_INFLATED_BYTES);
}

/* The ways each file is read: with the defaults (null options); with values
 * over 64 bytes left unread; with the Exif reader forced; with the callback
 * answering stop at the second item. */
enum { SHOWN_BYTES = 16, LIMITED_BYTES = 64, STOP_AT = 2, FIRST_MESSAGE = -12, LAST_MESSAGE = 1 };
enum { READ_DEFAULTS, READ_LIMITED, READ_EXIF, READ_STOP, READ_MODES };
static const char *const ReadModes[READ_MODES] = {"defaults", "limited", "exif", "stop"};

static int items_seen;
static int stop_at;

static void print_item(const ZarvoItem *item)
{
    uint64_t shown = item->data_size < SHOWN_BYTES ? item->data_size : SHOWN_BYTES;
    printf("item %s:%s tag=%u type=%u order=%u count=%u flags=%u size=%llu offset=%lld data=",
           item->group, item->name, item->tag, item->type, item->byte_order, item->count, item->flags,
           (unsigned long long)item->data_size, (long long)item->offset);
    if (item->data == NULL) {
        printf("-");
    } else {
        for (uint64_t i = 0; i < shown; ++i)
            printf("%02X", item->data[i]);
    }
    if (item->text == NULL)
        printf(" text=-\n");
    else
        printf(" text[%llu]=%s\n", (unsigned long long)item->text_size, item->text);
}

static int ZARVO_CALL on_item(const ZarvoItem *item, void *user)
{
    (void)user;
    print_item(item);
    ++items_seen;
    return items_seen != stop_at;
}

static void read_file(const char *path, int mode)
{
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    ZarvoStatus status;
    memset(&status, 0, sizeof status);
    status.size = sizeof status;
    if (mode == READ_LIMITED)
        options.max_value_bytes = LIMITED_BYTES;
    if (mode == READ_EXIF)
        options.reader = ZARVO_READER_EXIF;
    items_seen = 0;
    stop_at = mode == READ_STOP ? STOP_AT : -1;

    printf("read %s\n", ReadModes[mode]);
    int32_t result = ZarvoRead(path, mode == READ_DEFAULTS ? NULL : &options, on_item, NULL, &status);
    printf("result %d code=%d system_error=%d warnings=%u offset=%lld message=%s\n", result, status.code,
           status.system_error, status.warnings, (long long)status.offset, status.message);
    printf("message %s\n", ZarvoMessage(result));
}

#if defined(_WIN32)
/* The arguments in UTF-8: the ANSI argv cannot hold every name. */
static char **utf8_arguments(int *argc)
{
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), argc);
    char **arguments = calloc((size_t)*argc + 1, sizeof *arguments);
    for (int i = 0; wide != NULL && arguments != NULL && i < *argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        arguments[i] = malloc((size_t)size);
        if (arguments[i] == NULL)
            exit(3);
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arguments[i], size, NULL, NULL);
    }
    if (wide == NULL || arguments == NULL)
        exit(3);
    return arguments;
}
#endif

int main(int argc, char **argv)
{
#if defined(_WIN32)
    argv = utf8_arguments(&argc);
#endif
    if (argc == 2 && strcmp(argv[1], "--layout") == 0) {
        print_layout();
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--read") == 0) {
        for (int code = FIRST_MESSAGE; code <= LAST_MESSAGE; ++code)
            printf("message of %d: %s\n", code, ZarvoMessage(code));
        for (int i = 2; i < argc; ++i)
            for (int mode = 0; mode < READ_MODES; ++mode)
                read_file(argv[i], mode);
        return 0;
    }
    fprintf(stderr, "usage: reference --layout | --read FILE...\n");
    return 2;
}
