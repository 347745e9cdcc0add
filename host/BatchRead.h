// Many files read through ZarvoReadBatch, each as ReadFile (FileRead.h)
// reads one through ZarvoRead: the same choice of reader before the read,
// the same items and the same FileRead, handed to the host file after file
// in the order of its paths, on the thread that called ReadBatch.
#ifndef ZARVO_HOST_BATCH_READ_H
#define ZARVO_HOST_BATCH_READ_H

#include <cstdint>
#include <string>

#include "FileRead.h"

namespace zhost {

// What a host of a batch gives it and takes from it. Every call comes on
// the thread that called ReadBatch; none may throw but AddItem.
class BatchHost {
public:
    // The next file: its path (the host's 8-bit name, as for ReadFile) and
    // a token the host knows it by; false at the end. May wait for paths.
    virtual bool NextFile(std::string& path, uint64_t& token) = 0;
    // Before the items of the file of token.
    virtual void StartFile(uint64_t token) = 0;
    // One item of the file started; may throw as ItemSink's Add does (the
    // file's later items are then dropped and the failure is its toolError).
    virtual void AddItem(const ItemRecord& item) = 0;
    // The end of the file of token (read.reader None: not read, as
    // ReadFile leaves such a file); false stops the batch.
    virtual bool EndFile(uint64_t token, const FileRead& read) = 0;

protected:
    ~BatchHost() = default;
};

// Reads every file host names through ZarvoReadBatch on threads worker
// threads (0: one a processor but one; at most ZARVO_BATCH_MAX_THREADS). request
// as for ReadFile, without compat. Returns ZarvoReadBatch's result, or
// ZARVO_E_NO_MEMORY when a path could not be kept. The files the host names
// ahead of the one being delivered are bounded by the batch itself.
int32_t ReadBatch(const ReadRequest& request, unsigned threads, BatchHost& host) noexcept;

}  // namespace zhost

#endif  // ZARVO_HOST_BATCH_READ_H
