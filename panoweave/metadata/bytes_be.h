/* Big-endian reading and writing of 16- and 32-bit numbers in byte buffers,
 * the byte order of the camera's EXIF, maker note and trailers. */
#ifndef PANOWEAVE_METADATA_BYTES_BE_H
#define PANOWEAVE_METADATA_BYTES_BE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t pw_be16(const unsigned char* p) { return (uint16_t)((p[0] << 8) | p[1]); }

inline uint32_t pw_be32(const unsigned char* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline void pw_put_be16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

inline void pw_put_be32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* Converts count units of unitSize bytes between big-endian and host
 * order (src and dst may not overlap): units of 1 byte are copied, 2-byte
 * units swapped as 16-bit values, larger units as 32-bit words (a rational
 * is two of them). The permutation is its own inverse, so reading and
 * writing share it. */
inline void pw_swapBigEndianUnits(unsigned char* dst, const unsigned char* src, unsigned int count,
                                  unsigned int unitSize) {
    if (unitSize == 1) {
        memcpy(dst, src, count);
        return;
    }
    const unsigned int word = unitSize == 2 ? 2 : 4;
    const size_t words = (size_t)count * unitSize / word;
    for (size_t w = 0; w < words; ++w) {
        const unsigned char* s = src + w * word;
        unsigned char* d = dst + w * word;
        if (word == 2) {
            const uint16_t v = pw_be16(s);
            memcpy(d, &v, 2);
        } else {
            const uint32_t v = pw_be32(s);
            memcpy(d, &v, 4);
        }
    }
}

#endif
