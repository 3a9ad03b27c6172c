// Checked whole-file reads and writes (see whole_file.h).
#include "metadata/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace {

// Closes the file on every path out.
struct OpenFile {
    // Owns the stream; copying is deleted so the stream is closed exactly once.
    explicit OpenFile(std::FILE* opened) : file(opened) {}
    ~OpenFile() {
        if (file != nullptr) std::fclose(file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* file;
};

// Bytes of an open plain file; false for anything else (a folder, a pipe).
bool plainFileSize(std::FILE* file, uint64_t* size) {
    struct stat info;
    // fstat on the stream's own descriptor describes the file that was actually opened; S_ISREG
    // turns away folders, pipes and devices.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// A size of 0 succeeds without calling fread, so data may be null for an empty read.
bool readAll(std::FILE* file, void* data, size_t size) { return size == 0 || std::fread(data, 1, size, file) == size; }

}  // namespace

FileIoResult pw_fileHolds(const char* path, uint64_t size) {
    OpenFile in(path != nullptr ? std::fopen(path, "rb") : nullptr);
    uint64_t length = 0;
    if (in.file == nullptr || !plainFileSize(in.file, &length)) return FileIoResult::kNotOpened;
    // Only the length from fstat is compared; no byte is read.
    return length < size ? FileIoResult::kShort : FileIoResult::kOk;
}

FileIoResult pw_readFileHead(const char* path, void* data, size_t size) {
    OpenFile in(path != nullptr ? std::fopen(path, "rb") : nullptr);
    // There is no plain-file check here, so a short read from any kind of stream gives kShort.
    if (in.file == nullptr) return FileIoResult::kNotOpened;
    return readAll(in.file, data, size) ? FileIoResult::kOk : FileIoResult::kShort;
}

FileIoResult pw_readExactFile(const char* path, void* data, size_t size) {
    OpenFile in(path != nullptr ? std::fopen(path, "rb") : nullptr);
    uint64_t length = 0;
    if (in.file == nullptr || !plainFileSize(in.file, &length)) return FileIoResult::kNotOpened;
    // Both length checks come before the read, so data is not touched when the length differs from
    // size.
    if (length < size) return FileIoResult::kShort;
    if (length > size) return FileIoResult::kTooLarge;
    return readAll(in.file, data, size) ? FileIoResult::kOk : FileIoResult::kShort;
}

FileIoResult pw_allocateAndReadFileHead(const char* path, uint64_t size,
                                        const std::function<unsigned char*(size_t bytes)>& allocate) {
    OpenFile in(path != nullptr ? std::fopen(path, "rb") : nullptr);
    uint64_t length = 0;
    if (in.file == nullptr || !plainFileSize(in.file, &length)) return FileIoResult::kNotOpened;
    if (length < size) return FileIoResult::kShort;
    // The length checks come before allocate, so nothing is allocated on kShort; a size too big
    // for size_t is reported as kNoMemory.
    if (size > SIZE_MAX) return FileIoResult::kNoMemory;
    unsigned char* data = allocate(static_cast<size_t>(size));
    // A null pointer is accepted only for size 0, which readAll then reads without touching it.
    if (data == nullptr && size > 0) return FileIoResult::kNoMemory;
    return readAll(in.file, data, static_cast<size_t>(size)) ? FileIoResult::kOk : FileIoResult::kShort;
}

FileIoResult pw_readWholeFile(const char* path, uint64_t maxBytes,
                              const std::function<unsigned char*(size_t bytes)>& allocate) {
    OpenFile in(path != nullptr ? std::fopen(path, "rb") : nullptr);
    uint64_t length = 0;
    if (in.file == nullptr || !plainFileSize(in.file, &length)) return FileIoResult::kNotOpened;
    // The length is checked against both maxBytes and size_t before anything is allocated.
    if (length > maxBytes || length > SIZE_MAX) return FileIoResult::kTooLarge;
    unsigned char* data = allocate(static_cast<size_t>(length));
    if (data == nullptr && length > 0) return FileIoResult::kNoMemory;
    return readAll(in.file, data, static_cast<size_t>(length)) ? FileIoResult::kOk : FileIoResult::kShort;
}

FileIoResult pw_readWholeFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes) {
    return pw_readWholeFile(path, maxBytes, [&bytes](size_t size) -> unsigned char* {
        try {
            // bad_alloc becomes null, which the caller maps to kNoMemory; an empty file resizes
            // the vector to 0 and reads nothing.
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return bytes.data();
    });
}

FileIoResult pw_writeWholeFile(const char* path, const void* data, size_t size) {
    std::FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (file == nullptr) return FileIoResult::kNotOpened;
    uint64_t ignored = 0;
    // This is checked while the file is still open, because after fclose there is no descriptor
    // left to pass to fstat.
    const bool plainFile = plainFileSize(file, &ignored);
    const bool written = size == 0 || (data != nullptr && std::fwrite(data, 1, size, file) == size);
    // The result of fclose counts, because buffered bytes can still fail to reach the file when it
    // is closed.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return FileIoResult::kOk;
    // Only a plain file is removed: a device written to stays.
    if (plainFile) std::remove(path);
    return FileIoResult::kShort;
}
