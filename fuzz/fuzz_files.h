// Small helpers of the fuzz targets: whole files written and read back, and
// the input taken byte by byte to build sound documents that the rest of
// the input then damages.
#ifndef PANOWEAVE_FUZZ_FUZZ_FILES_H
#define PANOWEAVE_FUZZ_FUZZ_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes size bytes as the whole file; false when it cannot be written.
inline bool writeFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// The whole file; empty when it cannot be read.
inline std::string fuzzFileText(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    char block[4096];
    size_t n;
    while (file && (n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    if (file) std::fclose(file);
    return text;
}

// Takes bytes from the front of the input, zero once it is used up.
struct InputBytes {
    const uint8_t* data;
    size_t size;

    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    size_t nextPosition(size_t length) { return length == 0 ? 0 : (next() << 8 | next()) % length; }
};

// text cut at one place (when the input asks) and with byte edits, one per
// three bytes left in the input.
inline void damageText(InputBytes& in, std::string* text) {
    if (in.next() % 2) text->resize(in.nextPosition(text->size() + 1));
    while (in.size >= 3 && !text->empty()) {
        const size_t at = in.nextPosition(text->size());
        (*text)[at] = static_cast<char>(in.next());
    }
}

#endif
