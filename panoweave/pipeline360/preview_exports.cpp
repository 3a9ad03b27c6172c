/* The older SDK's previews (Stitch_NTSDK.h): process-wide handles that
 * write into buffers of their own, which the caller reads between calls. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imagecore/stitching_settings.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"

namespace {

constexpr int kBytesPerPixel = 3;

// A zeroed buffer of width x height packed BGR pixels; null when either is
// not positive or there is no memory.
unsigned char* newPictureBuffer(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return static_cast<unsigned char*>(
        std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), kBytesPerPixel));
}

// The row bytes of a packed BGR picture width pixels wide; false beyond the int range.
bool packedRowBytes(int width, int* bytes) {
    const int64_t rowBytes = int64_t{kBytesPerPixel} * width;
    if (rowBytes > INT32_MAX) return false;
    *bytes = static_cast<int>(rowBytes);
    return true;
}

void setSize(int* size, int width, int height) {
    if (size == nullptr) return;
    size[0] = width;
    size[1] = height;
}

}  // namespace

// The stitch preview's handle and its panorama (panoWidth x panoHeight x 3
// bytes), null while no preview is open.
Stitching360 g_native_ifa_preview = {};
unsigned char* g_pfOutPreview = nullptr;

namespace {

constexpr int kPreviewCameras = 4;  // the pointer slots a call fills one of

// The stitch preview's chart folder, for the chart tables of a wide panorama.
char previewChartFolder[kWorkPathSize] = {};

/* Points the drivers' on-demand chart reading at the preview's own folder
 * for one call. The preview's open does not remember its folder, so a wide
 * panorama would otherwise read the tables of whatever set another handle
 * remembered (the older stitch handle's). */
class PreviewChartFolder {
public:
    PreviewChartFolder() {
        std::memcpy(saved_, _8kMosaicHandlePath, sizeof saved_);
        std::memcpy(_8kMosaicHandlePath, previewChartFolder, sizeof saved_);
    }
    ~PreviewChartFolder() { std::memcpy(_8kMosaicHandlePath, saved_, sizeof saved_); }
    PreviewChartFolder(const PreviewChartFolder&) = delete;
    PreviewChartFolder& operator=(const PreviewChartFolder&) = delete;

private:
    char saved_[kWorkPathSize];
};

bool stitchPreviewIsOpen() { return g_pfOutPreview != nullptr; }

void releaseStitchPreview() {
    close360Stitching_BiLinear(&g_native_ifa_preview);
    std::free(g_pfOutPreview);
    g_pfOutPreview = nullptr;
    previewChartFolder[0] = '\0';
}

int openStitchPreview(const char* folder) {
    releaseStitchPreview();
    int code = open360Stitching_BiLinear(&g_native_ifa_preview, folder, 1, 0);
    Set_2Tou_NewWayColor_bilinear(0);
    if (code == 0 && !pw_formatPath(previewChartFolder, sizeof previewChartFolder, "%s", folder))
        code = kChartHeaderMissing;
    if (code == 0) {
        g_pfOutPreview = newPictureBuffer(g_native_ifa_preview.panoWidth, g_native_ifa_preview.panoHeight);
        if (g_pfOutPreview == nullptr) code = PARVEX_INTERNAL;
    }
    if (code != 0) releaseStitchPreview();
    return code;
}

/* Every pointer slot of the lens row (up to 16 cameras) null but camera's,
 * so a handle of more cameras than the preview's four reads no stray slot. */
void stitchOneCamera(unsigned char* picture, int camera) {
    int srcStride, outStride;
    if (!packedRowBytes(g_native_ifa_preview.srcWidth, &srcStride) ||
        !packedRowBytes(g_native_ifa_preview.panoWidth, &outStride))
        return;
    unsigned char* pictures[kMaxChartCameras] = {};
    int strides[kMaxChartCameras];
    for (int& stride : strides) stride = srcStride;
    pictures[camera] = picture;
    const PreviewChartFolder chartFolder;
    do360Stitching_FenCi_BiLinear(&g_native_ifa_preview, pictures, strides, g_pfOutPreview, outStride);
}

}  // namespace

int InitStitchPreview_NTSDK(const char* folder) {
    return guardedCode([&] { return openStitchPreview(folder); });
}

void Get_PartImg_width_NTSDK(int* widths) {
    if (g_native_ifa_preview.pHandle != nullptr) Get_PartImg_width(&g_native_ifa_preview, widths);
}

void QueryPreviewStitch_WidthHeight_NTSDK(int* wh) {
    setSize(wh, g_native_ifa_preview.panoWidth, g_native_ifa_preview.panoHeight);
}

void PreviewOutPutImgSetBlackColor_NTSDK() {
    if (stitchPreviewIsOpen())
        std::memset(
            g_pfOutPreview, 0,
            static_cast<size_t>(g_native_ifa_preview.panoWidth) * g_native_ifa_preview.panoHeight * kBytesPerPixel);
}

unsigned char* PreviewIMGStitch_NTSDK(unsigned char* picture, int camera) {
    if (!stitchPreviewIsOpen()) return nullptr;
    if (camera >= 0 && camera < kPreviewCameras) guardedVoid([&] { stitchOneCamera(picture, camera); });
    return g_pfOutPreview;
}

void ReleaseStitchPreview_NTSDK() { guardedVoid(releaseStitchPreview); }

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
    int srcStride, outStride;
    if (packedRowBytes(g_native_123_correct.srcWidth, &srcStride) &&
        packedRowBytes(g_native_123_correct.outWidth, &outStride))
        doFC_rr(&g_native_123_correct, picture, srcStride, g_123_correct_buffer, outStride);
    return g_123_correct_buffer;
}

void ReleaseCorrectPreview_NTSDK() { guardedVoid(releaseCorrectPreview); }
