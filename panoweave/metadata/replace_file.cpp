// Replacing a file only by a complete result (see replace_file.h).
#include "metadata/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "metadata/camera_codes.h"

int pw_replaceFileWith(const char* path, const std::vector<FilePiece>& pieces) {
    if (!path) return kCameraFileIo;
    // mkstemp replaces the six X's in place, so the temporary file sits beside path and the later
    // rename stays inside one folder.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) return kCameraFileIo;
    struct stat old;
    // The mask 07777 keeps the old file's permission, setuid, setgid and sticky bits; when stat
    // fails, for example because path does not exist yet, 0644 is used.
    fchmod(fd, stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp.c_str());
        return kCameraFileIo;
    }
    uint64_t expected = 0, written = 0;
    for (const FilePiece& piece : pieces) {
        expected += piece.size;
        if (piece.size) written += fwrite(piece.data, 1, piece.size, f);
    }
    const bool closed = fclose(f) == 0;
    // On a failed close, a byte count below the pieces' total or a failed rename, the temporary
    // file is removed and path keeps its old contents.
    if (!closed || written != expected || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return kCameraWriteShort;
    }
    return kCameraOk;
}
