// libFuzzer target: the camera-file reader and split on arbitrary bytes.
// Reads the maker note, splits the file into a scratch folder (pictures and
// "MergeThumb.vm"), reads the thumbnail trailer back, strips the EXIF of the
// bytes taken as one picture, and frees everything.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "metadata/makernote.h"
#include "metadata/mergetrailer.h"
#include "scratch_folder.h"

namespace {

void readThumbnailTrailer(const std::string& folder) {
    unsigned char* data = nullptr;
    unsigned int len = 0;
    if (readFileToStr((folder + "MergeThumb.vm").c_str(), &data, &len) != 0) return;
    tagMergeNote* note = static_cast<tagMergeNote*>(calloc(1, sizeof(tagMergeNote)));
    unsigned int trailer = 0;
    if (note) ParseMergeTagInfo(data, len, note, &trailer);
    FreeMergeNoteParam(note);
    free(data);
    unlink((folder + "MergeThumb.vm").c_str());
}

// The bytes as a lens picture whose EXIF is stripped.
void stripExif(const uint8_t* data, size_t size, const std::string& folder) {
    const std::string picture = folder + "0.jpg", stripped = folder + "IMG_1.jpg";
    FILE* f = fopen(picture.c_str(), "wb");
    if (!f) return;
    const bool written = fwrite(data, 1, size, f) == size;
    if (fclose(f) == 0 && written) savePicWithOutExif(picture.c_str(), stripped.c_str());
    unlink(picture.c_str());
    unlink(stripped.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    std::vector<unsigned char> buf(data, data + size);
    tagMarkerNote* record = nullptr;
    if (getMarkerInfoFromPic(buf.data(), unsigned(buf.size()), &record) == 0) {
        int count = 0;
        if (getPhotosFromPic(buf.data(), unsigned(buf.size()), scratchFolder().c_str(), &count) == 0)
            readThumbnailTrailer(scratchFolder());
    }
    vmFreeMakerNoteParam(&record);
    tagMarkerNote* app = getMarkerInfoForApp(data, unsigned(size));
    vmFreeMakerNoteParam(&app);
    stripExif(data, size, scratchFolder());
    return 0;
}
