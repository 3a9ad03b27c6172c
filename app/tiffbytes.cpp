/*
 * Reads 12-byte big-endian directory entries and finds where their values lie, copies big-endian
 * unit arrays into host order, and loads the head of a file into a byte vector.
 */
#include "tiffbytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace parvex {

LocatedEntry locateEntry(const unsigned char* entry, uint32_t unitSize, const unsigned char* base, size_t baseLen) {
    LocatedEntry e;
    e.tag = readBe16(entry);
    e.type = readBe16(entry + 2);
    e.count = readBe32(entry + 4);
    e.field = readBe32(entry + 8);
    // Computed in 64 bits so a large count cannot wrap: unitSize 8 with count 0x20000000 gives 4
    // GiB, not 0.
    e.size = uint64_t(unitSize) * e.count;
    if (e.size <= 4)
        e.value = entry + 8;
    else
        e.value = uint64_t(e.field) + e.size <= baseLen ? base + e.field : nullptr;
    return e;
}

int ReadTagInfo(unsigned char* dst, uint32_t count, uint32_t unitSize, uint64_t size, const unsigned char* src) {
    if (count == 0 || size == 0) return -1;
    if (unitSize == 1) {
        // Single bytes need no reordering, so the whole size is copied at once.
        std::memcpy(dst, src, size_t(size));
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i, src += unitSize, dst += unitSize) {
        if (unitSize == 2) {
            const uint16_t v = readBe16(src);
            std::memcpy(dst, &v, 2);
        } else if (unitSize == 4) {
            const uint32_t v = readBe32(src);
            std::memcpy(dst, &v, 4);
        } else {
            const uint32_t v[2] = {readBe32(src), readBe32(src + 4)};
            std::memcpy(dst, v, 8);
        }
    }
    return 0;
}

bool readFileHead(const char* path, size_t limit, std::vector<unsigned char>* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) return false;
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0) return false;
    // The buffer is first sized to the smaller of the file size and limit. fread may return fewer
    // bytes, and the second resize trims the vector to what was read.
    out->resize(std::min<uint64_t>(uint64_t(info.st_size), limit));
    out->resize(std::fread(out->data(), 1, out->size(), file.get()));
    return true;
}

}  // namespace parvex
