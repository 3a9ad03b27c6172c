/* Big-endian reading and writing of 16- and 32-bit numbers in byte buffers,
 * the byte order of the camera's EXIF, maker note and trailers. */
#ifndef PANOWEAVE_METADATA_BYTES_BE_H
#define PANOWEAVE_METADATA_BYTES_BE_H

#include <cstdint>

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

#endif
