/*
 * Converts between planar YUV 4:2:0 frames and 8-bit three-channel IplImages in B, G, R order, and
 * loads and saves pictures through OpenCV. The conversions read lookup tables that call_once
 * builds on first use, and chroma is indexed at half resolution in both directions. File writes go
 * to a temporary name beside the target, which is renamed into place only after a successful
 * write.
 */
#include "imagecore/iplimage_frame_conv.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "metadata/work_folder.h"

namespace {

/* BT.601 studio range in 6-bit fixed point; entry i as the conversion
 * formulas give (truncation toward zero). */
struct YuvToBgrTables {
    int16_t y[256], u0[256], u1[256], v0[256], v1[256];
};
struct BgrToYuvTables {
    int16_t r257[256], g504[256], b098[256], r148[256], g291[256], c439[256], g368[256], b071[256];
};

int16_t fixedPoint(double value) { return static_cast<int16_t>(static_cast<int>(value)); }

const YuvToBgrTables& yuvToBgr() {
    static YuvToBgrTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 256; ++i) {
            // Y = 235 with U = V = 128 gives 219 * 1.164 * 64 + 32 = 16346 and zero chroma terms,
            // so every channel is 16346 >> 6 = 255. Y = 16 gives 32 >> 6 = 0.
            t.y[i] = fixedPoint((i - 16) * 1.164 * 64 + 32);
            t.u0[i] = fixedPoint((i - 128) * 0.391 * 64);
            t.u1[i] = fixedPoint((i - 128) * 2.018 * 64);
            t.v0[i] = fixedPoint((i - 128) * 1.596 * 64);
            t.v1[i] = fixedPoint((i - 128) * 0.813 * 64);
        }
    });
    return t;
}

const BgrToYuvTables& bgrToYuv() {
    static BgrToYuvTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 256; ++i) {
            // 1024 is the luma offset 16 * 64, and the extra 32 makes the shift round. g291 and
            // b071 carry -8192 = -128 * 64 because they are subtracted, which adds the chroma
            // offset 128. White gives Y = 15074 >> 6 = 235 and U = (7196 - 2415 + 3442) >> 6 =
            // 128.
            t.r257[i] = fixedPoint(i * 0.257 * 64 + 1024 + 32);
            t.g504[i] = fixedPoint(i * 0.504 * 64);
            t.b098[i] = fixedPoint(i * 0.098 * 64);
            t.r148[i] = fixedPoint(i * 0.148 * 64);
            t.g291[i] = fixedPoint(i * 0.291 * 64 - 8192);
            t.c439[i] = fixedPoint(i * 0.439 * 64 + 32);
            t.g368[i] = fixedPoint(i * 0.368 * 64);
            t.b071[i] = fixedPoint(i * 0.071 * 64 - 8192);
        }
    });
    return t;
}

/* Floor division by 64 of a fixed-point sum, limited to a byte. */
inline uint8_t clampShift(int sum) { return static_cast<uint8_t>(std::min(255, std::max(0, sum >> 6))); }

bool isBgrImageOfFrame(const IplImage* img, const frame_t* f) {
    return img && f && img->imageData && img->nChannels == 3 && img->depth == IPL_DEPTH_8U && img->width == f->width &&
           img->height == f->height;
}

/* Memory row of image row r (from the frame's top) given bottom-up filling. */
unsigned char* imageRow(const IplImage* img, int r, bool bottomUp) {
    // With a bottom-left origin, frame row 0 is the last memory row.
    const int memoryRow = bottomUp ? img->height - 1 - r : r;
    return reinterpret_cast<unsigned char*>(img->imageData) + static_cast<size_t>(memoryRow) * img->widthStep;
}

/* Extension of path including its dot, or "" when there is none. */
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "dir.v/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

}  // namespace

int Frame2IplImage(IplImage* dst, const frame_t* src) {
    if (!isBgrImageOfFrame(dst, src)) return -1;
    const YuvToBgrTables& t = yuvToBgr();
    const bool bottomUp = dst->origin == IPL_ORIGIN_BL;
    // Only the even part is converted; with an odd size, the last column or row of dst is not
    // written.
    const int evenW = src->width & ~1, evenH = src->height & ~1;
    for (int y = 0; y < evenH; ++y) {
        const unsigned char* yRow = src->Y + static_cast<size_t>(y) * src->strideY;
        const unsigned char* uRow = src->U + static_cast<size_t>(y / 2) * src->strideUV;
        const unsigned char* vRow = src->V + static_cast<size_t>(y / 2) * src->strideUV;
        unsigned char* out = imageRow(dst, y, bottomUp);
        for (int x = 0; x < evenW; ++x) {
            // Each chroma sample serves a 2 x 2 block of luma samples.
            const int u = uRow[x / 2], v = vRow[x / 2];
            const int yt = t.y[yRow[x]];
            out[3 * x + 0] = clampShift(yt + t.u1[u]);
            out[3 * x + 1] = clampShift(yt - t.u0[u] - t.v1[v]);
            out[3 * x + 2] = clampShift(yt + t.v0[v]);
        }
    }
    return 0;
}

int IplImage2Frame(frame_t* dst, const IplImage* src, int flip) {
    if (!isBgrImageOfFrame(src, dst)) return -1;
    const BgrToYuvTables& t = bgrToYuv();
    // flip inverts the origin's row order, so a bottom-left image with flip set is read top-down.
    const bool bottomUp = (src->origin == IPL_ORIGIN_BL) != (flip != 0);
    const int evenW = dst->width & ~1, evenH = dst->height & ~1;
    for (int y = 0; y < evenH; ++y) {
        const unsigned char* in = imageRow(src, y, bottomUp);
        unsigned char* yRow = dst->Y + static_cast<size_t>(y) * dst->strideY;
        unsigned char* uRow = dst->U + static_cast<size_t>(y / 2) * dst->strideUV;
        unsigned char* vRow = dst->V + static_cast<size_t>(y / 2) * dst->strideUV;
        for (int x = 0; x < evenW; ++x) {
            const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            yRow[x] = clampShift(t.r257[r] + t.g504[g] + t.b098[b]);
            // Chroma comes from the top-left pixel of each 2 x 2 block, not from an average of the
            // four.
            if ((y & 1) == 0 && (x & 1) == 0) {
                uRow[x / 2] = clampShift(t.c439[b] - t.r148[r] - t.g291[g]);
                vRow[x / 2] = clampShift(t.c439[r] - t.g368[g] - t.b071[b]);
            }
        }
    }
    return 0;
}

void InitCvtTable() {
    yuvToBgr();
    bgrToYuv();
}

IplImage MAT2IPLIMAGEHEADER(cv::Mat& m) {
    static const int kSupported[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F};
    const bool supported = std::find(std::begin(kSupported), std::end(kSupported), m.depth()) != std::end(kSupported);
    // Depths outside the list, empty matrices and more than two dimensions give an all-zero
    // header, whose imageData is null.
    if (!supported || m.empty() || m.dims != 2) {
        IplImage none;
        std::memset(&none, 0, sizeof none);
        return none;
    }
    // The header points at m's pixels, so m must outlive it.
    IplImage header = cvIplImage(m);
    header.align = 4;
    return header;
}

IplImage* cvLoadImage(const char* path, int flags) {
    if (!path) return nullptr;
    cv::Mat picture;
    try {
        picture = cv::imread(path, flags);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (picture.empty()) return nullptr;
    IplImage header = cvIplImage(picture);
    // picture releases its pixels on return, so the header is cloned into an IplImage that the
    // caller owns and frees with cvReleaseImage.
    return cvCloneImage(&header);
}

bool writeImageFile(const std::string& path, const cv::Mat& image) {
    if (path.empty() || image.empty()) return false;
    // The temporary keeps the target's extension so imwrite picks the same format: "out/a.jpg" is
    // first written as "out/a.jpg.part.jpg".
    const std::string temp = path + ".part" + extensionOf(path);
    bool written = false;
    try {
        written = cv::imwrite(temp, image);
    } catch (const cv::Exception&) {
        written = false;
    }
    // A failed write or rename removes the temporary and leaves any file already at path as it
    // was.
    if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

int cvSaveImage(const char* path, const IplImage* img, const int* /*params*/) {
    if (!path || !img || !img->imageData) return -1;
    // params is ignored; the matrix wraps img's pixels for the write.
    return writeImageFile(path, cv::cvarrToMat(img)) ? 0 : -1;
}

frame_t* ReadFrame(const char* path) {
    IplImage* picture = cvLoadImage(path, cv::IMREAD_COLOR);
    if (!picture) return nullptr;
    // IMREAD_COLOR yields three 8-bit channels, and the frame is allocated at the picture's size,
    // which is what IplImage2Frame checks. The caller owns the returned frame.
    frame_t* frame = allocframe(picture->width, picture->height, 1);
    if (frame) IplImage2Frame(frame, picture, 0);
    cvReleaseImage(&picture);
    return frame;
}

void saveFrameAsBmp(const frame_t* f, const char* name) {
    if (!f || !name) return;
    const size_t length = std::strlen(name);
    // length > 4 requires at least one character before ".bmp": "a.bmp" is kept as it is, and "a"
    // becomes "a.bmp".
    const bool hasBmp = length > 4 && std::strcmp(name + length - 4, ".bmp") == 0;
    char path[kWorkPathSize];
    if (!pw_formatPath(path, sizeof path, hasBmp ? "%s" : "%s.bmp", name)) return;
    cv::Mat bgr;
    try {
        bgr.create(f->height, f->width, CV_8UC3);
    } catch (const cv::Exception&) {
        return;
    }
    // The header shares bgr's pixels, so Frame2IplImage fills bgr itself.
    IplImage header = cvIplImage(bgr);
    if (Frame2IplImage(&header, f) == 0) writeImageFile(path, bgr);
}

void lib__Array2IplImage(const unsigned char* rgb, IplImage* img) {
    if (!rgb || !img || !img->imageData || img->nChannels != 3 || img->depth != IPL_DEPTH_8U) return;
    // Source rows are packed at width * 3 bytes while the image's rows are widthStep apart, so the
    // rows are copied one at a time.
    const size_t rowBytes = static_cast<size_t>(img->width) * 3;
    for (int r = 0; r < img->height; ++r) {
        std::memcpy(img->imageData + static_cast<size_t>(r) * img->widthStep, rgb + r * rowBytes, rowBytes);
    }
}

void Array2IplImage_stitchFile(const unsigned char* rgb, IplImage* img) { lib__Array2IplImage(rgb, img); }

void SaveImage_uint8_fileName(unsigned char* rgb, int width, int height, const char* name, const char* folder) {
    if (!rgb || !name || !folder || width < 1 || height < 1) return;
    const WorkPath path = WorkFolder(folder).file(name);
    if (!path.fits()) return;
    // The matrix wraps rgb without copying, with packed rows of width * 3 bytes.
    writeImageFile(path.c_str(), cv::Mat(height, width, CV_8UC3, rgb, static_cast<size_t>(width) * 3));
}

void SaveImage_uint8(const unsigned char* rgb, int width, int height, int a, int b, const char* prefix) {
    if (!rgb || !prefix || width < 1 || height < 1) return;
    char path[kWorkPathSize];
    // prefix "p" with a = 7 and b = 12 gives "p007_012.jpg".
    if (!pw_formatPath(path, sizeof path, "%s%03d_%03d.jpg", prefix, a, b)) return;
    const cv::Mat packed(height, width, CV_8UC3, const_cast<unsigned char*>(rgb), static_cast<size_t>(width) * 3);
    writeImageFile(path, packed.clone());
}
