/* The older SDK's previews (Stitch_NTSDK.h): process-wide handles that
 * write into buffers of their own, which the caller reads between calls. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"

namespace {

constexpr int kBytesPerPixel = 3;

// A zeroed buffer of width x height packed BGR pixels; null when either is
// not positive or there is no memory.
unsigned char* newPictureBuffer(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return static_cast<unsigned char*>(
        std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), kBytesPerPixel));
}

void setSize(int* size, int width, int height) {
    if (size == nullptr) return;
    size[0] = width;
    size[1] = height;
}

}  // namespace

// The correct preview's handle and its corrected picture (outWidth x
// outHeight x 3 bytes), null while no preview is open.
_FisheyeCorrect g_native_123_correct = {};
unsigned char* g_123_correct_buffer = nullptr;

namespace {

void releaseCorrectPreview() {
    CloseFCHandle_rr(&g_native_123_correct);
    std::free(g_123_correct_buffer);
    g_123_correct_buffer = nullptr;
}

int openCorrectPreview(const char* folder, int* outSize, int* inSize) {
    releaseCorrectPreview();
    int code = OpenFCHandle_rr(&g_native_123_correct, folder);
    if (code == 0) {
        g_123_correct_buffer = newPictureBuffer(g_native_123_correct.outWidth, g_native_123_correct.outHeight);
        if (g_123_correct_buffer == nullptr) code = PARVEX_INTERNAL;
    }
    if (code != 0) {
        releaseCorrectPreview();
        setSize(outSize, 0, 0);
        setSize(inSize, 0, 0);
        return code;
    }
    setSize(outSize, g_native_123_correct.outWidth, g_native_123_correct.outHeight);
    setSize(inSize, g_native_123_correct.srcWidth, g_native_123_correct.srcHeight);
    return 0;
}

}  // namespace

int InitCorrectPreview_NTSDK(const char* folder, int* outSize, int* inSize) {
    return guardedCode([&] { return openCorrectPreview(folder, outSize, inSize); });
}

unsigned char* CorrectPreviewProcess_NTSDK(unsigned char* picture) {
    if (g_123_correct_buffer == nullptr) return nullptr;
    const _FisheyeCorrect& fc = g_native_123_correct;
    const int64_t srcStride = int64_t{kBytesPerPixel} * fc.srcWidth, outStride = int64_t{kBytesPerPixel} * fc.outWidth;
    if (srcStride <= INT32_MAX && outStride <= INT32_MAX)
        doFC_rr(&g_native_123_correct, picture, static_cast<int>(srcStride), g_123_correct_buffer,
                static_cast<int>(outStride));
    return g_123_correct_buffer;
}

void ReleaseCorrectPreview_NTSDK() { guardedVoid(releaseCorrectPreview); }
