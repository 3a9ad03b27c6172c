/* Replacing a file only by a complete result: the new contents are written
 * to a new file beside it, which is then renamed over it. */
#ifndef PANOWEAVE_METADATA_REPLACE_FILE_H
#define PANOWEAVE_METADATA_REPLACE_FILE_H

#include <cstdint>
#include <vector>

/* A run of bytes of the new contents. */
struct FilePiece {
    const unsigned char* data;
    uint64_t size;
};

/* Writes the pieces in order to a new file beside path and renames it over
 * path (which need not exist). The new file gets the old one's permission
 * bits (0644 without one). 0; 5500 (cannot create it); 5505 (short write,
 * or the rename failed; the new file is removed and the old one stays). */
int pw_replaceFileWith(const char* path, const std::vector<FilePiece>& pieces);

#endif
