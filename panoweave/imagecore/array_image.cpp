// Array images and their temp files (see array_image.h).
#include "imagecore/array_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imagecore/stitching_settings.h"
#include "metadata/replace_file.h"
#include "metadata/work_folder.h"

namespace {

// Each pixel takes three bytes, and the header stores width then height.
constexpr int kBytesPerPixel = 3;
constexpr int kHeaderBytes = 8;
// This cap bounds any buffer allocated from a header's sizes; a 1920 x 1920 picture needs
// 11,059,200 bytes and passes.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 31;  // 2 GiB

// unique_ptr calls this only for a non-null FILE, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

/* Bytes of a width x height picture, 0 when a side is not positive or the
 * pixels would take more than 2 GiB. */
uint64_t pixelBytes(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return 0;
    // Two int32 sides below 2^31, times 3, stay under 2^64, so the product cannot wrap before the
    // comparison.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kBytesPerPixel;
    return bytes <= kMaxPixelBytes ? bytes : 0;
}

// Writes the lowest byte first whatever the host byte order, so 640 becomes 0x80, 0x02, 0x00,
// 0x00.
void putLittleEndian32(unsigned char* out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(v >> (8 * k));
}

// Inverse of putLittleEndian32: bytes 0x80, 0x02, 0, 0 give 640, and a top bit set gives a
// negative value that pixelBytes refuses.
int32_t getLittleEndian32(const unsigned char* in) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(in[k]) << (8 * k);
    return static_cast<int32_t>(v);
}

// The widthStep test guarantees that each source row holds the width x 3 bytes that IplImage2Array
// copies.
bool isPackedColourImage(const IplImage* img) {
    return img && img->imageData && img->depth == IPL_DEPTH_8U && img->nChannels == 3 && img->width > 0 &&
           img->height > 0 && static_cast<int64_t>(img->widthStep) >= static_cast<int64_t>(img->width) * 3;
}

/* The temp files live in the temp folder set by the caller; with no folder
 * set every path fails to fit, so nothing is read, written or deleted. */
WorkFolder tempFolder() { return WorkFolder(tempFolderSaveSelfImage_LIMITMEMORY); }

void removeIfNamed(const WorkPath& path) {
    if (path.fits()) std::remove(path.c_str());
}

/* A new zeroed buffer of `bytes` filled from the open file at its current
 * position; a short file leaves the rest zero. Null when there is no memory. */
unsigned char* readPixels(FILE* f, uint64_t bytes) {
    // calloc zeroes the buffer and the fread count is not checked, which is why a short file
    // leaves trailing zeros.
    auto* data = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (data) std::fread(data, 1, bytes, f);
    return data;
}

}  // namespace

void IplImage2Array(unsigned char* dst, const IplImage* img) {
    if (!dst || !isPackedColourImage(img)) return;
    // Rows are copied one at a time to drop row padding: width 5 gives 15 bytes per row even when
    // widthStep is 16.
    const size_t rowBytes = static_cast<size_t>(img->width) * kBytesPerPixel;
    for (int y = 0; y < img->height; ++y)
        std::memcpy(dst + y * rowBytes, img->imageData + static_cast<size_t>(y) * img->widthStep, rowBytes);
}

void IplImage_2_ArrayImage_core(const IplImage* img, _ArrayImage* a) {
    if (!a) return;
    *a = _ArrayImage{0, 0, nullptr};
    if (!isPackedColourImage(img)) return;
    const uint64_t bytes = pixelBytes(img->width, img->height);
    auto* data = bytes ? static_cast<unsigned char*>(std::calloc(bytes, 1)) : nullptr;
    if (!data) return;
    IplImage2Array(data, img);
    *a = _ArrayImage{img->width, img->height, data};
}

void ReleaseArrayImage_core(_ArrayImage* a) {
    if (!a) return;
    std::free(a->data);
    // After the pointer is nulled, a second release calls free on null, which does nothing.
    a->data = nullptr;
}

void WriteArrayImage_core(const _ArrayImage* a, const char* path) {
    if (!a || !path || !a->data) return;
    const uint64_t bytes = pixelBytes(a->width, a->height);
    // A record of 0 x 5 pixels, or one over 2 GiB, is treated as inconsistent and writes nothing.
    if (!bytes) return;
    unsigned char header[kHeaderBytes];
    putLittleEndian32(header, a->width);
    putLittleEndian32(header + 4, a->height);
    pw_replaceFileWith(path, {{header, kHeaderBytes}, {a->data, bytes}});
}

int ReadArrayImage_core(_ArrayImage* a, const char* path) {
    if (!a || !path) return kArrayImageUnreadable;
    const File f(std::fopen(path, "rb"));
    if (!f) return kArrayImageUnreadable;
    unsigned char header[kHeaderBytes];
    // A file shorter than the 8-byte header is refused before any sizes are decoded.
    if (std::fread(header, 1, kHeaderBytes, f.get()) != kHeaderBytes) return kArrayImageUnreadable;
    const int32_t width = getLittleEndian32(header), height = getLittleEndian32(header + 4);
    const uint64_t bytes = pixelBytes(width, height);
    if (!bytes) return kArrayImageUnreadable;  // checked before anything is allocated
    unsigned char* data = readPixels(f.get(), bytes);
    if (!data) return kArrayImageUnreadable;
    *a = _ArrayImage{width, height, data};
    return 0;
}

void WriteArrayImage_core_LIMITMEMORY(const _ArrayImage* a, int i) {
    // path.fits() is false when no temp folder is set, so no file is written.
    const WorkPath path = tempFolder().arrayImageSlot(i);
    if (path.fits()) WriteArrayImage_core(a, path.c_str());
}

int ReadArrayImage_core_LIMITMEMORY(_ArrayImage* a, int i) {
    const WorkPath path = tempFolder().arrayImageSlot(i);
    return path.fits() ? ReadArrayImage_core(a, path.c_str()) : kArrayImageUnreadable;
}

void WriteArrayImage_HDR_LIMITMEMORY(const _ArrayImage* a, int i, int j) {
    const WorkPath path = tempFolder().hdrArrayImageSlot(i, j);
    if (path.fits()) WriteArrayImage_core(a, path.c_str());
}

int ReadArrayImage_HDR_LIMITMEMORY(_ArrayImage* a, int i, int j) {
    const WorkPath path = tempFolder().hdrArrayImageSlot(i, j);
    return path.fits() ? ReadArrayImage_core(a, path.c_str()) : kArrayImageUnreadable;
}

void WriteFinalImage_LIMITMEMORY(const unsigned char* rgb, int width, int height) {
    const uint64_t bytes = pixelBytes(width, height);
    const WorkPath path = tempFolder().finalPictureData();
    // This file has no header, so ReadFinalImage_LIMITMEMORY must be given the same width and
    // height.
    if (rgb && bytes && path.fits()) pw_replaceFileWith(path.c_str(), {{rgb, bytes}});
}

unsigned char* ReadFinalImage_LIMITMEMORY(int width, int height) {
    const uint64_t bytes = pixelBytes(width, height);
    const WorkPath path = tempFolder().finalPictureData();
    if (!bytes || !path.fits()) return nullptr;
    const File f(std::fopen(path.c_str(), "rb"));
    // The File closes the stream on return, after readPixels has finished with it.
    return f ? readPixels(f.get(), bytes) : nullptr;
}

void DeleteTempFileInHardDisk_LIMITMEMORY_core(int n) {
    const WorkFolder folder = tempFolder();
    // Only slots 0 .. n - 1 are removed; any slot at n or above stays on disk.
    for (int i = 0; i < n; ++i) removeIfNamed(folder.arrayImageSlot(i));
    removeIfNamed(folder.finalPictureData());
}

void DeleteTempFile_HDR_InHardDisk(int a, int b) {
    const WorkFolder folder = tempFolder();
    // Every (i, j) pair of HDR slots is removed with j in the outer loop; pairs outside a x b are
    // kept.
    for (int j = 0; j < b; ++j)
        for (int i = 0; i < a; ++i) removeIfNamed(folder.hdrArrayImageSlot(i, j));
}
