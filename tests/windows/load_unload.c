/*
 * A plug-in host's loop: load Zarvo.dll, read a file that reads and one
 * that fails through EnumID3Tags, EnumExifTags and ZarvoRead (the failing
 * one also on a thread of its own that ends before the DLL is freed), and
 * both through ZarvoReadBatch on the DLL's own worker threads, free the
 * DLL; ROUNDS times in one process. Each load must give back everything the
 * previous one took: the next free thread-local storage index and the
 * working set are measured after a few rounds (once the process's own
 * first-use costs are paid) and again at the end, and must not have grown.
 *
 *   zarvo-load-unload DLL GOOD_MP3 GOOD_JPEG SCRATCH_FILE [ROUNDS]
 *
 * The file that fails is written to SCRATCH_FILE: a JPEG whose Exif
 * directory claims more entries than the segment holds.
 *
 * Prints the measurements; exit status 0 when both stay flat, 1 when one
 * grew, 2 when the DLL cannot be loaded or a read gives the wrong result.
 */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Zarvo.h"

typedef EnumResult(ZARVO_CALL *EnumId3)(const char *, TagEnumCallback, int64_t);
typedef EnumResult(ZARVO_CALL *EnumExif)(const char *, TagEnumCallback, int32_t);
typedef int32_t(ZARVO_CALL *Read)(const char *, const ZarvoOptions *, ZarvoItemCallback, void *, ZarvoStatus *);
typedef int32_t(ZARVO_CALL *ReadBatch)(const ZarvoBatch *);

/* The worker threads of each round's batch. */
#define BATCH_THREADS 4

/* The rounds after which the first measurement is taken. */
#define WARM_UP_ROUNDS 20
/* What the working set may grow by from then on: the heap's own
 * fluctuation, far below one leaked page a round. */
#define WORKING_SET_SLACK (512u * 1024u)

/* Reads each text as a host does, through the host's own oleaut32, which
 * so stays loaded while Zarvo.dll comes and goes (Wine's oleaut32 keeps some
 * memory each time it is itself unloaded). */
static unsigned char ZARVO_CALL CountTag(const char *name, VARIANT value, int64_t user) {
    (void)name;
    if (value.vt == VT_BSTR) (void)SysStringLen(value.bstrVal);
    ++*(long *)(intptr_t)user;
    return 1;
}

static int ZARVO_CALL CountItem(const ZarvoItem *item, void *user) {
    (void)item;
    ++*(long *)user;
    return 1;
}

/* The index TlsAlloc hands out next. */
static DWORD NextTlsIndex(void) {
    DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
}

static SIZE_T WorkingSet(void) {
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

static const unsigned char kDamagedJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0, 0,
    'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x0F, 0x01, 0x02, 0x00,
    0xFF, 0xD9};

static int WriteDamagedJpeg(const char *path) {
    FILE *file = fopen(path, "wb");
    if (file == NULL) return 0;
    const int written = fwrite(kDamagedJpeg, 1, sizeof kDamagedJpeg, file) == sizeof kDamagedJpeg;
    return fclose(file) == 0 && written;
}

static int Expect(const char *what, long got, long want) {
    if (got == want) return 1;
    printf("%s gave %ld, expected %ld\n", what, got, want);
    return 0;
}

struct ThreadRead {
    Read read;
    const char *bad;
    int32_t result;
};

static DWORD WINAPI ReadOnAThread(void *argument) {
    struct ThreadRead *job = (struct ThreadRead *)argument;
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    long items = 0;
    job->result = job->read(job->bad, &options, CountItem, &items, NULL);
    return 0;
}

/* The failing read on a thread that ends (and so detaches) while the DLL is
 * loaded. */
static int32_t ReadOnAThreadOfItsOwn(Read read, const char *bad) {
    struct ThreadRead job = {read, bad, 1};
    HANDLE thread = CreateThread(NULL, 0, ReadOnAThread, &job, 0, NULL);
    if (thread == NULL) return 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return job.result;
}

/* The batch's files: the one that reads and the one that fails, twice, so
 * that every worker has a file. */
#define BATCH_FILES 4

struct BatchResults {
    long files;
    int32_t codes[BATCH_FILES];
};

static int ZARVO_CALL KeepFileResult(const ZarvoBatchFile *file, void *user) {
    struct BatchResults *results = (struct BatchResults *)user;
    if (file->index < BATCH_FILES) results->codes[file->index] = file->code;
    ++results->files;
    return 1;
}

/* The batch of both files on BATCH_THREADS threads; 1 when each file gave
 * what ZarvoRead gives it. */
static int ReadBoth(ReadBatch readBatch, const char *good, const char *bad) {
    const char *paths[BATCH_FILES] = {good, bad, good, bad};
    struct BatchResults results = {0, {1, 1, 1, 1}};
    ZarvoBatch batch;
    memset(&batch, 0, sizeof batch);
    batch.size = sizeof batch;
    batch.threads = BATCH_THREADS;
    batch.paths = paths;
    batch.path_count = BATCH_FILES;
    batch.file_end = KeepFileResult;
    batch.user = &results;
    int ok = Expect("ZarvoReadBatch", readBatch(&batch), 0) && Expect("ZarvoReadBatch's files", results.files, BATCH_FILES);
    for (int i = 0; ok && i < BATCH_FILES; ++i) {
        ok = Expect(i % 2 == 0 ? "ZarvoReadBatch(good)" : "ZarvoReadBatch(bad)", results.codes[i],
                    i % 2 == 0 ? 0 : ZARVO_E_DAMAGED);
    }
    return ok;
}

/* One load, the seven reads and the batch, one free. */
static int OneRound(const char *dll, const char *mp3, const char *jpeg, const char *bad) {
    HMODULE module = LoadLibraryA(dll);
    if (module == NULL) {
        printf("LoadLibrary(%s) failed with %lu\n", dll, (unsigned long)GetLastError());
        return 0;
    }
    EnumId3 enumId3 = (EnumId3)(void (*)(void))GetProcAddress(module, "EnumID3Tags");
    EnumExif enumExif = (EnumExif)(void (*)(void))GetProcAddress(module, "EnumExifTags");
    Read read = (Read)(void (*)(void))GetProcAddress(module, "ZarvoRead");
    ReadBatch readBatch = (ReadBatch)(void (*)(void))GetProcAddress(module, "ZarvoReadBatch");
    int ok = enumId3 != NULL && enumExif != NULL && read != NULL && readBatch != NULL;
    if (ok) {
        long items = 0;
        ZarvoOptions options = ZARVO_OPTIONS_INIT;
        ok = Expect("EnumID3Tags(good)", enumId3(mp3, CountTag, (int64_t)(intptr_t)&items), ZARVO_OK) &&
             Expect("EnumExifTags(good)", enumExif(jpeg, CountTag, (int32_t)(intptr_t)&items), ZARVO_OK) &&
             Expect("EnumExifTags(bad)", enumExif(bad, CountTag, (int32_t)(intptr_t)&items), ZARVO_ERROR) &&
             Expect("EnumID3Tags(bad)", enumId3(bad, CountTag, (int64_t)(intptr_t)&items), ZARVO_ERROR) &&
             Expect("ZarvoRead(good)", read(jpeg, &options, CountItem, &items, NULL), 0) &&
             Expect("ZarvoRead(bad)", read(bad, &options, CountItem, &items, NULL), ZARVO_E_DAMAGED) &&
             Expect("ZarvoRead(bad) on a thread", ReadOnAThreadOfItsOwn(read, bad), ZARVO_E_DAMAGED) &&
             ReadBoth(readBatch, jpeg, bad) && items > 0;
    } else {
        printf("%s lacks an export\n", dll);
    }
    FreeLibrary(module);
    return ok;
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s DLL GOOD_MP3 GOOD_JPEG SCRATCH_FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    if (!WriteDamagedJpeg(argv[4])) {
        printf("cannot write %s\n", argv[4]);
        return 2;
    }
    const long rounds = argc > 5 ? atol(argv[5]) : 2000;
    DWORD firstIndex = 0;
    SIZE_T firstSet = 0;
    for (long round = 1; round <= rounds; ++round) {
        if (!OneRound(argv[1], argv[2], argv[3], argv[4])) {
            printf("round %ld failed\n", round);
            return 2;
        }
        if (round == WARM_UP_ROUNDS) {
            firstIndex = NextTlsIndex();
            firstSet = WorkingSet();
        }
    }
    const DWORD lastIndex = NextTlsIndex();
    const SIZE_T lastSet = WorkingSet();
    printf("after %d rounds: next TLS index %lu, working set %lu KiB\n", WARM_UP_ROUNDS, (unsigned long)firstIndex,
           (unsigned long)(firstSet / 1024));
    printf("after %ld rounds: next TLS index %lu, working set %lu KiB\n", rounds, (unsigned long)lastIndex,
           (unsigned long)(lastSet / 1024));
    int flat = 1;
    if (lastIndex != firstIndex) {
        printf("FAIL: the loads kept %ld thread-local storage slots\n", (long)lastIndex - (long)firstIndex);
        flat = 0;
    }
    if (lastSet > firstSet + WORKING_SET_SLACK) {
        printf("FAIL: the working set grew by %lu KiB\n", (unsigned long)((lastSet - firstSet) / 1024));
        flat = 0;
    }
    return flat ? 0 : 1;
}
