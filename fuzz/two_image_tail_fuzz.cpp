// libFuzzer target: the two-image lens-picture tail reader and split on
// arbitrary bytes. The input is lens picture "0.jpg" of a scratch folder:
// its work information is read, it is split (when it is a version-1
// picture whose records hold), and the split files are removed again. The
// same bytes also go through the position-record readers and, as a
// panorama, through the EXIF summary and app-info text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "metadata/exif_summary.h"
#include "metadata/photo_positions.h"
#include "metadata/two_image_pictures.h"
#include "scratch_folder.h"

namespace {

void splitAsLensPicture(const uint8_t* data, size_t size) {
    const std::string& folder = scratchFolder();
    const std::string picture = folder + "0.jpg";
    FILE* f = std::fopen(picture.c_str(), "wb");
    if (!f) return;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && written) {
        _st_VmWorkInfo info{};
        release_1_img(folder.c_str(), 0, &info);
        release_2_img(folder.c_str(), 0, &info, 0);
    }
    for (const char* name : {"0.jpg", "0_0.jpg", "0_1.jpg"}) unlink((folder + name).c_str());
}

void readPositions(const std::vector<unsigned char>& bytes) {
    _st_stPhotoExifInfo record{};
    parseFrom(nullptr, bytes.data(), unsigned(bytes.size()), &record);
    parse_Encode_info(bytes.data(), unsigned(bytes.size()), &record);
}

void readAppInfo(const std::vector<unsigned char>& bytes) {
    char* text = nullptr;
    if (getInfoFromMosicaImgByData(bytes.data(), unsigned(bytes.size()), 2, &text) == 0) std::free(text);
    FreeExifParam(getExifInfoForApp(bytes.data(), unsigned(bytes.size())));
}

}  // namespace

// The summary reader tells skipped entries on standard output; libFuzzer
// reports on standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    const std::vector<unsigned char> bytes(data, data + size);
    splitAsLensPicture(data, size);
    readPositions(bytes);
    readAppInfo(bytes);
    return 0;
}
