// libFuzzer target: the array-image temp-file reader on arbitrary bytes. The
// input is a temp-file slot; what reads back is written to a second slot and
// read again, which must give the same picture. The final-picture reader
// reads the input as a small headerless picture.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "scratch_folder.h"

namespace {

constexpr uint64_t kRoundTripLimit = 1u << 20;  // larger pictures are read, not written again
constexpr uint64_t kReadLimit = 64u << 20;

/* Inputs whose header asks for a picture of more than 64 MiB that the reader
 * accepts (up to 2 GiB) are left out: each would map and poison gigabytes and
 * slow the run to a crawl; the unit tests read such headers. */
bool asksForAHugePicture(const uint8_t* data, size_t size) {
    if (size < 8) return false;
    int32_t width, height;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    const uint64_t bytes = static_cast<uint64_t>(static_cast<int64_t>(width) * height) * 3;
    return width > 0 && height > 0 && bytes > kReadLimit && bytes <= (uint64_t(1) << 31);
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void roundTrip(const _ArrayImage& a) {
    const uint64_t bytes = static_cast<uint64_t>(a.width) * a.height * 3;
    // The buffer holds the whole picture: both its ends are readable.
    volatile uint8_t ends = a.data[0] ^ a.data[bytes - 1];
    (void)ends;
    if (bytes > kRoundTripLimit) return;
    WriteArrayImage_core_LIMITMEMORY(&a, 1);
    _ArrayImage back{0, 0, nullptr};
    if (ReadArrayImage_core_LIMITMEMORY(&back, 1) != 0 || back.width != a.width || back.height != a.height ||
        std::memcmp(back.data, a.data, bytes) != 0)
        std::abort();
    ReleaseArrayImage_core(&back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool folderSet = (OfferAFolderForProgramUse_LIMITMEMORYcore(scratchFolder().c_str()), true);
    (void)folderSet;
    if (size > (1u << 24) || asksForAHugePicture(data, size)) return 0;
    const std::string slot = scratchFolder() + "Temp0.arrayData", final = scratchFolder() + "TempFinal.data";
    if (!writeFile(slot, data, size) || !writeFile(final, data, size)) return 0;
    _ArrayImage a{0, 0, nullptr};
    if (ReadArrayImage_core_LIMITMEMORY(&a, 0) == 0) {
        roundTrip(a);
        ReleaseArrayImage_core(&a);
    }
    const int side = size ? 1 + data[0] % 16 : 1;
    std::free(ReadFinalImage_LIMITMEMORY(side, side));
    DeleteTempFileInHardDisk_LIMITMEMORY_core(2);
    return 0;
}
