/* Parking files and the horizon file of the six-picture stitch. */
#include "stitchers/six_picture_files.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "metadata/whole_file.h"

namespace {

/* Bytes of a width x height three-channel picture; 0 for a size below 1. */
size_t pictureBytes(int width, int height) {
    // A size below 1 gives 0 so callers refuse it before touching data; the product is taken in
    // size_t, e.g. 12000 x 6000 x 3 = 216,000,000 bytes, so large pictures do not overflow int.
    if (width < 1 || height < 1) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

}  // namespace

bool WriteFinalImage_pano(unsigned char* data, int width, int height, char* folder, char* name) {
    const size_t bytes = pictureBytes(width, height);
    if (!data || !folder || !name || bytes == 0) return false;
    // The path is folder and name joined as they are, so folder must carry its own trailing
    // separator.
    return pw_writeWholeFile((std::string(folder) + name).c_str(), data, bytes) == FileIoResult::kOk;
}

bool ReadFinalImage_pano(unsigned char* data, int width, int height, char* folder, char* name, bool remove) {
    const size_t bytes = pictureBytes(width, height);
    if (!data || !folder || !name || bytes == 0) return false;
    const std::string path = std::string(folder) + name;
    if (pw_readExactFile(path.c_str(), data, bytes) != FileIoResult::kOk) return false;
    // The file is deleted only after a complete read; a failed read returns first and leaves it in
    // place.
    if (remove) std::remove(path.c_str());
    return true;
}

int Read_double_Filename(double* values, int count, char* folder, const char* name) {
    if (!values || !folder || !name || count < 0) return kHorizonFileUnreadable;
    const std::string path = std::string(folder) + name + ".pa";
    // Only the first count doubles are read, so any further values in the file are ignored.
    return pw_readFileHead(path.c_str(), values, static_cast<size_t>(count) * sizeof(double)) == FileIoResult::kOk
               ? 0
               : kHorizonFileUnreadable;
}
