/* Plain 8-bit images (plain_image.h). */
#include "pipeline360/plain_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void kaCreateSMatUChar(__SMatUChar* m, int step, int width, int height, int channels) {
    if (m == nullptr) return;
    m->step = step;
    m->width = width;
    m->height = height;
    m->channels = channels;
    m->data = nullptr;
    // Computes the row length in 64 bits, so width x channels cannot overflow int before it is
    // compared with step.
    const int64_t rowBytes = static_cast<int64_t>(width) * channels;
    // A step shorter than a row is rejected: width 100 with 3 channels needs 300 bytes, so a step
    // of 298 leaves data null.
    if (width < 0 || height < 0 || channels < 0 || step < rowBytes) return;
    const int64_t bytes = static_cast<int64_t>(step) * height;
    // A zero-byte image, such as height 0, asks for one byte.
    m->data = static_cast<unsigned char*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
}

void kaFreeSMatUChar(__SMatUChar* m) {
    if (m != nullptr && m->data != nullptr) std::free(m->data);
}

void kaIplImageToSMatUChar(IplImage* img, __SMatUChar* m) {
    if (m == nullptr) return;
    // Cleared first, so an early return never leaves a stale pointer.
    m->data = nullptr;
    if (img == nullptr || img->imageData == nullptr || img->depth != IPL_DEPTH_8U) return;
    kaCreateSMatUChar(m, img->widthStep, img->width, img->height, img->nChannels);
    if (m->data == nullptr) return;
    // Only the pixel bytes of each row are copied, and any padding up to step stays uninitialised.
    const size_t rowBytes = static_cast<size_t>(img->width) * static_cast<size_t>(img->nChannels);
    for (int y = 0; y < img->height; ++y)
        std::memcpy(m->data + static_cast<size_t>(y) * static_cast<size_t>(m->step),
                    img->imageData + static_cast<size_t>(y) * static_cast<size_t>(img->widthStep), rowBytes);
}
