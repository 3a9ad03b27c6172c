// Paging files of the ring panorama open (see paging_files.h).
#include "stitchers/paging_files.h"

#include <cstdio>

#include "metadata/whole_file.h"
#include "metadata/work_paths.h"

namespace {

// The path of the file of (tag, index); false when it does not fit.
bool pagingPath(char (&path)[kWorkPathSize], const char* folder, const char* tag, int index) {
    if (folder == nullptr || tag == nullptr) return false;
    return pw_formatPath(path, sizeof path, "%sTempBuffer%s%d.data", folder, tag, index);
}

}  // namespace

bool SaveTempBuffer(const char* folder, const void* buffer, size_t bytes, int index, const char* tag) {
    char path[kWorkPathSize];
    if (buffer == nullptr || !pagingPath(path, folder, tag, index)) return false;
    return pw_writeWholeFile(path, buffer, bytes) == FileIoResult::kOk;
}

bool ReadTempBuffer(const char* folder, void* buffer, size_t bytes, int index, const char* tag) {
    char path[kWorkPathSize];
    if (buffer == nullptr || !pagingPath(path, folder, tag, index)) return false;
    return pw_readExactFile(path, buffer, bytes) == FileIoResult::kOk;
}

void DeleteTempBuffer(const char* folder, int index, const char* tag) {
    char path[kWorkPathSize];
    if (pagingPath(path, folder, tag, index)) std::remove(path);
}
