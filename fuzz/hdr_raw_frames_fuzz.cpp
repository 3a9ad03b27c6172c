// libFuzzer target: the second fusion generation on raw frame files of any
// length and content. The first bytes choose a small frame size, the mode and
// the reference index (2 is refused); the rest is split into the two frame
// files at a point the fourth byte chooses. When a bit of the third byte is
// set, the bytes are instead repeated over a fused picture of 24000 pixels
// and its reference, which go through the overflow optimisation, the dimming
// and the scaling: their histograms need more pixels than small frames give,
// and such pictures take far longer than the small fusions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "photometric/VM_HDR_V20.h"
#include "photometric/hdr_overflow_v20.h"
#include "photometric/hdr_tone_v20.h"
#include "scratch_folder.h"

namespace {

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void fuseRawFrames(const uint8_t* data, size_t size) {
    const cv::Size frameSize(1 + data[0] % 24, 1 + data[1] % 12);
    HDRParameters_v20 request;
    request.mode = data[2] & 1;
    request.referenceIndex = (data[2] >> 1) % 3;
    request.frameSize = frameSize;
    const uint8_t* pixels = data + 4;
    const size_t count = size - 4, split = count * data[3] / 255;
    char paths[2][512];
    for (int i = 0; i < 2; ++i) std::snprintf(paths[i], sizeof paths[i], "%sframe%d.raw", scratchFolder().c_str(), i);
    writeFile(paths[0], pixels, split);
    writeFile(paths[1], pixels + split, count - split);
    request.paths = paths;
    cv::Mat out;
    const int r = HDR_Process_v20(&request, out, nullptr);
    if (r == 0 && (out.size() != frameSize || out.type() != CV_8UC3)) std::abort();
    if (r != 0 && !out.empty()) std::abort();
}

/* A picture of the given size and type filled by repeating the bytes. */
cv::Mat repeated(const uint8_t* data, size_t size, cv::Size pictureSize, int type) {
    cv::Mat m(pictureSize, type);
    const size_t total = m.total() * m.elemSize();
    for (size_t i = 0; i < total; ++i) m.data[i] = data[i % size];
    return m;
}

void optimiseFusedPicture(const uint8_t* data, size_t size) {
    const cv::Size pictureSize(160, 150);
    cv::Mat fused = repeated(data, size, pictureSize, CV_16SC3);
    cv::Mat reference = repeated(data + size / 2, size - size / 2, pictureSize, CV_8UC3);
    cv::Mat variant = fused.clone();
    MSFHistOpti_v20(fused, reference, 100);
    HDR_HistOpti_MSF_v20(variant, reference, 100);
    HDR_BrightnessOpti_v20(fused, 100, 0);
    cv::Mat out;
    Util_ImgScale_v20(fused, out, 100);
    if (out.size() != pictureSize || out.type() != CV_8UC3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::setNumThreads(0);  // small pictures: the pool's start-up would dominate
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 16)) return 0;
    if (data[2] & 4)
        optimiseFusedPicture(data, size);
    else
        fuseRawFrames(data, size);
    return 0;
}
