/* Reading and writing whole files, checked: every way a read or write can
 * fail is told apart, so each caller maps it to its own area's result code.
 * Work files are written in place; a result that must never be lost half
 * way goes through the replace-file writer (replace_file.h) instead. */
#ifndef PANOWEAVE_METADATA_WHOLE_FILE_H
#define PANOWEAVE_METADATA_WHOLE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class FileIoResult {
    kOk,
    kNotOpened,  // the file cannot be opened (or created), or is not a plain file
    kShort,      // fewer bytes than needed were read or written
    kTooLarge,   // the file holds more bytes than the reader takes
    kNoMemory,   // no room for the file's bytes
};

/* Whether the file holds at least size bytes, told from its length without
 * reading it: kOk; kShort when it holds fewer; kNotOpened as below. */
FileIoResult pw_fileHolds(const char* path, uint64_t size);

/* Reads the first size bytes of the file into data (a longer file is fine).
 * kShort when the file holds fewer; data may then be partly filled. */
FileIoResult pw_readFileHead(const char* path, void* data, size_t size);

/* Reads a file that holds exactly size bytes into data: kShort when it holds
 * fewer, kTooLarge when it holds more (data untouched in both cases). */
FileIoResult pw_readExactFile(const char* path, void* data, size_t size);

/* Reads the first size bytes of the file into the room allocate(size)
 * returns, asked for only once the file is known to hold that many (a longer
 * file is fine): kShort when it holds fewer, nothing allocated then;
 * kNoMemory when allocate gives null. */
FileIoResult pw_allocateAndReadFileHead(const char* path, uint64_t size,
                                        const std::function<unsigned char*(size_t bytes)>& allocate);

/* Reads the whole file into the room allocate(bytes) returns (null for a
 * non-empty file: kNoMemory); kTooLarge when it holds more than maxBytes
 * (nothing allocated then). */
FileIoResult pw_readWholeFile(const char* path, uint64_t maxBytes,
                              const std::function<unsigned char*(size_t bytes)>& allocate);
FileIoResult pw_readWholeFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes);

/* Writes size bytes as the whole new contents of path (created or
 * truncated). kShort when not every byte reached the file; an incomplete
 * plain file is then removed. */
FileIoResult pw_writeWholeFile(const char* path, const void* data, size_t size);

#endif
