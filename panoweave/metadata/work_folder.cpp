// The folder a job works in (see work_folder.h).
#include "metadata/work_folder.h"

#include <cstring>

WorkFolder::WorkFolder(const char* path) {
    if (path == nullptr || path[0] == '\0') return;
    // Indexing with strlen - 1 cannot underflow because an empty path returned above; "dir"
    // becomes "dir/".
    const bool endsInSeparator = path[std::strlen(path) - 1] == '/';
    valid_ = pw_formatPath(path_, sizeof(path_), endsInSeparator ? "%s" : "%s/", path);
}

WorkPath WorkFolder::file(const char* name) const {
    if (name == nullptr || name[0] == '\0') return WorkPath();
    return formatted("%s", name);
}

WorkPath WorkFolder::formatted(const char* nameFormat, ...) const {
    WorkPath result;
    if (!valid_) return result;
    const size_t folderLength = std::strlen(path_);
    // The folder prefix is copied first, and the name is then formatted into the room left after
    // it.
    std::memcpy(result.text_, path_, folderLength);
    va_list args;
    va_start(args, nameFormat);
    result.fits_ = pw_vformatPath(result.text_ + folderLength, sizeof(result.text_) - folderLength, nameFormat, args);
    va_end(args);
    // A path that overflows is cleared to empty text and keeps fits_ false.
    if (!result.fits_) {
        result.text_[0] = '\0';
        return result;
    }
    // nameStart_ points just past the folder prefix, which is where name() begins.
    result.nameStart_ = static_cast<unsigned short>(folderLength);
    return result;
}
