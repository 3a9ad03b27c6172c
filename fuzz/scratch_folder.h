// The fuzz targets' scratch folder for the files they write: a fresh folder
// under $PW_FUZZ_TMP (else /tmp), made once per process, with a trailing '/'.
#ifndef PANOWEAVE_FUZZ_SCRATCH_FOLDER_H
#define PANOWEAVE_FUZZ_SCRATCH_FOLDER_H

#include <unistd.h>

#include <cstdlib>
#include <string>

inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* root = std::getenv("PW_FUZZ_TMP");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/pw-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern.data()) ? pattern + "/" : "/tmp/");
    }();
    return folder;
}

#endif
