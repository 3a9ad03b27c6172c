// libFuzzer target: the strict JPEG decoder on arbitrary bytes. The full
// decode and the check at an eighth of the size must both end without a
// fault and agree on whether a JPEG decodes cleanly.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>

#include "imagecore/strict_decode.h"

namespace {

// Pictures above this are left out: each would allocate gigabytes; the
// unit tests cover the size limit.
constexpr uint64_t kMaxFuzzPixels = uint64_t(1) << 24;

bool asksForAHugePicture(const uint8_t* data, size_t size) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    const bool huge = handle != nullptr &&
                      tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                          &colourSpace) == 0 &&
                      uint64_t(width) * uint64_t(height) > kMaxFuzzPixels;
    if (handle != nullptr) tjDestroy(handle);
    return huge;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8 || asksForAHugePicture(data, size)) return 0;
    const cv::Mat picture = decodeColourPicture(data, size);
    if (picture.empty() == jpegDecodesCleanly(data, size)) std::abort();
    return 0;
}
