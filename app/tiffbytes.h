// Byte-level helpers shared by the program's photo-information reader and
// EXIF rewriter: big-endian numbers, directory entries whose values are
// located and bounds-checked, and reading the head or the whole of a file.
#ifndef PARVEX_TIFFBYTES_H
#define PARVEX_TIFFBYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parvex {

inline uint16_t readBe16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

inline uint32_t readBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void putBe16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void putBe32(unsigned char* p, uint32_t v) {
    putBe16(p, uint16_t(v >> 16));
    putBe16(p + 2, uint16_t(v));
}

// Size of one directory entry: tag, type, count, value or offset.
constexpr size_t kEntrySize = 12;

// One directory entry with its value located inside a block.
struct LocatedEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t field;              // the 32-bit value-or-offset field
    uint64_t size;               // unit size times count
    const unsigned char* value;  // the value's bytes, null when they lie outside the block
};

// Reads the entry at `entry` (12 bytes that must be readable) and locates its
// value of unitSize x count bytes: in the entry's field when at most 4 bytes,
// else at the field's offset from `base`, which must leave it within the
// `baseLen` bytes from `base`.
LocatedEntry locateEntry(const unsigned char* entry, uint32_t unitSize, const unsigned char* base, size_t baseLen);

// Copies `count` big-endian units of `unitSize` bytes into host order:
// 1-byte units as they are, 2- and 4-byte units as one number, 8-byte units
// as two 32-bit numbers in their order. -1 when count or size is 0, else 0.
int ReadTagInfo(unsigned char* dst, uint32_t count, uint32_t unitSize, uint64_t size, const unsigned char* src);

// Reads up to `limit` bytes from the start of the file into `out`. False
// when the file cannot be opened or measured; a short file gives fewer bytes.
bool readFileHead(const char* path, size_t limit, std::vector<unsigned char>* out);

}  // namespace parvex

#endif
