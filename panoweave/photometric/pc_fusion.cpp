/*
 * Fuses exposures of one size into one picture: luminance by blending weighted Laplacian pyramids,
 * chroma by per-pixel weighted averages. HDR_PyramidFusion_YUV_PC first computes normalised
 * weights. It then splits each picture into Y, U and V planes and releases the BGR source. U and V
 * are fused in place into picture 0's planes. Each luminance pyramid, scaled by its weight, is
 * added into one shared CV_16SC1 pyramid, which is collapsed and converted back to BGR.
 * ImageFusion_PC wraps this with an output-versus-input check, parallel decoding and an
 * all-or-nothing write.
 */
#include "photometric/pc_fusion.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "metadata/replace_file.h"
#include "photometric/hdr_kernels.h"
#include "photometric/hdr_weights_v20.h"
#include "photometric/picture_batches.h"
#include "photometric/row_loops.h"

namespace {

// The same weight ceiling goes to normalisedWeights_v20 and to WeightMulImg_v20.
const int kFusionWeightMax = 200;
// Fixed-point factor of the accumulated pyramid; result[0] is divided by it when converted back to
// 8 bits.
const int kScale = 100;
/* Pictures decoded at the same time. */
const int kDecodeBatch = 4;

/* Fuses the U and V planes of all pictures per pixel under weights from each
 * picture's own luminance; writes into the output planes (which share picture
 * 0's planes: every value of a pixel is read before it is written). */
class HDR_UV_FusionInvoker_PC : public cv::ParallelLoopBody {
public:
    // table maps a luminance byte to a weight and must hold 256 entries.
    HDR_UV_FusionInvoker_PC(std::vector<std::vector<cv::Mat>>* planes, std::vector<cv::Mat>* output, const float* table)
        : planes_(planes), output_(output), table_(table) {}

    void operator()(const cv::Range& range) const override {
        const std::vector<std::vector<cv::Mat>>& planes = *planes_;
        const size_t n = planes.size();
        std::vector<const uchar*> lum(n), chroma(n);
        std::vector<float> w(n);
        for (int y = range.start; y < range.end; ++y)
            for (int channel = 1; channel <= 2; ++channel) {
                for (size_t j = 0; j < n; ++j) {
                    lum[j] = planes[j][0].ptr<uchar>(y);
                    chroma[j] = planes[j][channel].ptr<uchar>(y);
                }
                uchar* out = (*output_)[channel].ptr<uchar>(y);
                const int cols = (*output_)[channel].cols;
                for (int x = 0; x < cols; ++x) {
                    float s = 0.0f;
                    // Each picture's weight comes from its own Y byte at x. Example: weights 0.2
                    // and 0.6 with U values 100 and 140 give 0.25*100 + 0.75*140 = 130.
                    for (size_t j = 0; j < n; ++j) s += (w[j] = table_[lum[j][x]]);
                    float acc = 0.0f;
                    for (size_t j = 0; j < n; ++j) acc += (w[j] / s) * chroma[j][x];
                    // For picture 0 this overwrites its chroma at x only after every chroma value
                    // of x has been read, and no other pixel reads x.
                    out[x] = cv::saturate_cast<uchar>(acc);
                }
            }
    }

private:
    std::vector<std::vector<cv::Mat>>* planes_;
    std::vector<cv::Mat>* output_;
    const float* table_;
};

/* OpenCV's 8-bit BT.601 YUV conversion (14-bit fixed point), written as one
 * pass between an interleaved BGR picture and three planes. */
inline int descale14(int v) { return (v + (1 << 13)) >> 14; }

class BGR2YUVPlanesInvoker : public cv::ParallelLoopBody {
public:
    BGR2YUVPlanesInvoker(const cv::Mat& bgr, std::vector<cv::Mat>& planes) : bgr_(bgr), planes_(planes) {}
    void operator()(const cv::Range& range) const override {
        // Adds the 128 chroma offset in 14-bit fixed point before rounding.
        const int delta = 128 << 14;
        for (int y = range.start; y < range.end; ++y) {
            const uchar* p = bgr_.ptr<uchar>(y);
            uchar* Y = planes_[0].ptr<uchar>(y);
            uchar* U = planes_[1].ptr<uchar>(y);
            uchar* V = planes_[2].ptr<uchar>(y);
            for (int x = 0; x < bgr_.cols; ++x, p += 3) {
                const int b = p[0], g = p[1], r = p[2];
                // The three coefficients sum to 16384, so grey stays grey: for b = g = r = 255 the
                // luma is 255, and U and V are both 128.
                const int luma = descale14(b * 1868 + g * 9617 + r * 4899);
                Y[x] = static_cast<uchar>(luma);
                U[x] = cv::saturate_cast<uchar>(descale14((b - luma) * 8061 + delta));
                V[x] = cv::saturate_cast<uchar>(descale14((r - luma) * 14369 + delta));
            }
        }
    }

private:
    const cv::Mat& bgr_;
    std::vector<cv::Mat>& planes_;
};

// Inverse of the conversion above: with U = V = 128, u and v are 0 and each of B, G and R equals
// Y.
class YUVPlanes2BGRInvoker : public cv::ParallelLoopBody {
public:
    YUVPlanes2BGRInvoker(const std::vector<cv::Mat>& planes, cv::Mat& bgr) : planes_(planes), bgr_(bgr) {}
    void operator()(const cv::Range& range) const override {
        for (int y = range.start; y < range.end; ++y) {
            const uchar* Y = planes_[0].ptr<uchar>(y);
            const uchar* U = planes_[1].ptr<uchar>(y);
            const uchar* V = planes_[2].ptr<uchar>(y);
            uchar* p = bgr_.ptr<uchar>(y);
            for (int x = 0; x < bgr_.cols; ++x, p += 3) {
                const int u = U[x] - 128, v = V[x] - 128;
                p[0] = cv::saturate_cast<uchar>(Y[x] + descale14(u * 33292));
                p[1] = cv::saturate_cast<uchar>(Y[x] + descale14(u * -6472 + v * -9519));
                p[2] = cv::saturate_cast<uchar>(Y[x] + descale14(v * 18678));
            }
        }
    }

private:
    const std::vector<cv::Mat>& planes_;
    cv::Mat& bgr_;
};

// An empty list passes; the caller rejects it first.
bool sameShape(const std::vector<cv::Mat>& pictures) {
    for (const cv::Mat& p : pictures)
        if (p.empty() || p.dims != 2 || p.type() != CV_8UC3 || p.size() != pictures[0].size()) return false;
    return true;
}

/* Adds the weighted Laplacian pyramid of one luminance plane into result. */
void accumulateLuminance(cv::Mat& luminance, cv::Mat& weight, int top, std::vector<cv::Mat>& result) {
    std::vector<cv::Mat> weightPyr = opencvGaussianPyramid(weight, top);
    weight.release();
    std::vector<cv::Mat> lumPyr = opencvGaussianPyramid(luminance, top);
    luminance.release();
    for (int l = 0; l <= top; ++l) {
        cv::Mat up;
        if (l < top) {
            createLargePicture(up, lumPyr[l].size(), lumPyr[l].type());
            cv::pyrUp(lumPyr[l + 1], up, lumPyr[l].size(), cv::BORDER_DEFAULT);
        }
        // The first picture allocates and zeroes each level; later pictures add into it.
        if (result[l].empty()) result[l] = zeroLargePicture(lumPyr[l].size(), CV_16SC1);
        forAllRows(result[l].rows,
                   WeightMulImg_v20(lumPyr[l], up, weightPyr[l], result[l], kFusionWeightMax, kScale, l < top));
        lumPyr[l].release();
        weightPyr[l].release();
    }
}

/* True when outputPath is an existing file that is also one of the inputs,
 * which the fusion must not replace. */
bool namesAnInput(const char* outputPath, const char (*paths)[kWorkPathSize], int count) {
    // Device and inode are compared, so a different spelling of an input's path still matches. A
    // missing output file cannot be an input.
    struct stat out;
    if (stat(outputPath, &out) != 0) return false;
    for (int k = 0; k < count; ++k) {
        struct stat in;
        // Entries without a terminator are skipped here; readPictures rejects them afterwards.
        if (std::memchr(paths[k], '\0', kWorkPathSize) && stat(paths[k], &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return true;
    }
    return false;
}

/* Decodes the pictures of the path table a few at a time, each on a thread
 * of its own. False, with nothing kept, when an entry is not a terminated
 * path or a picture cannot be read. */
bool readPictures(const char (*paths)[kWorkPathSize], int count, std::vector<cv::Mat>& pictures) {
    pictures.clear();
    // A count of 0 gives an empty list, which the fusion then reports as PC_FUSION_ERR_INPUT.
    if (count < 1) return true;
    for (int k = 0; k < count; ++k)
        if (!std::memchr(paths[k], '\0', kWorkPathSize)) return false;
    pictures.assign(count, cv::Mat());
    runInBatches(count, kDecodeBatch, [&pictures, paths](int k) {
        try {
            pictures[k] = readColourPicture(paths[k]);
        } catch (...) {
            pictures[k].release();
        }
    });
    for (const cv::Mat& p : pictures)
        if (p.empty()) {
            pictures.clear();
            return false;
        }
    return true;
}

/* Writes the encoded picture to a temporary file beside path and renames it
 * over path once complete, so a failed write leaves nothing behind. */
bool writePictureAtomically(const char* path, const cv::Mat& picture) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    // The last dot must follow the last slash, so "out/a.b/c" is refused. The dot and its suffix,
    // such as ".jpg", select the encoder.
    if (!dot || (slash && dot < slash)) return false;
    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(dot, picture, encoded)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return pw_replaceFileWith(path, {FilePiece{encoded.data(), encoded.size()}}) == 0;
}

}  // namespace

int HDR_PyramidFusion_YUV_PC(std::vector<cv::Mat>& pictures, cv::Mat& out) {
    const size_t n = pictures.size();
    if (n < 1 || !sameShape(pictures)) return PC_FUSION_ERR_INPUT;
    if (n == 1) {
        out = pictures[0];
        return PC_FUSION_OK;
    }
    const cv::Size size = pictures[0].size();
    float table[256];
    // The same table drives the luminance weights and the chroma weights.
    Util_ExpLUT4Exp_v20(table);
    std::vector<cv::Mat> weights = normalisedWeights_v20(pictures, cv::COLOR_BGR2GRAY, kFusionWeightMax, table);

    std::vector<std::vector<cv::Mat>> planes(n);
    for (size_t i = 0; i < n; ++i) {
        planes[i].resize(3);
        for (cv::Mat& plane : planes[i]) createLargePicture(plane, size, CV_8UC1);
        forAllRows(size.height, BGR2YUVPlanesInvoker(pictures[i], planes[i]));
        // Releasing each BGR source right after its split limits the extra memory to about one
        // picture at a time.
        pictures[i].release();
    }
    std::vector<cv::Mat> output(3);
    // The outputs alias picture 0's chroma planes, which the chroma fusion overwrites in place.
    output[1] = planes[0][1];
    output[2] = planes[0][2];
    forAllRows(size.height, HDR_UV_FusionInvoker_PC(&planes, &output, table));
    for (auto& p : planes) {
        // For picture 0, output still holds references to these planes, so the fused chroma
        // survives the release.
        p[1].release();
        p[2].release();
    }

    // top is floor(log2(shorter side)). Example: 4000x3000 gives log2(3000) ≈ 11.55, so top is 11
    // and the pyramid has 12 levels.
    const int top = static_cast<int>(logf(static_cast<float>(std::min(size.width, size.height))) / logf(2.0f));
    std::vector<cv::Mat> result(top + 1);
    for (size_t i = 0; i < n; ++i) accumulateLuminance(planes[i][0], weights[i], top, result);
    // Collapses from the coarsest level: each level is expanded and added into the next finer one.
    for (int l = top; l >= 1; --l) {
        cv::Mat up;
        createLargePicture(up, result[l - 1].size(), CV_16SC1);
        cv::pyrUp(result[l], up, result[l - 1].size(), cv::BORDER_DEFAULT);
        cv::add(result[l - 1], up, result[l - 1]);
        result[l].release();
    }
    createLargePicture(output[0], size, CV_8UC1);
    // Divides by kScale and saturates to 0..255.
    result[0].convertTo(output[0], CV_8U, 1.0 / kScale);
    result.clear();
    createLargePicture(out, size, CV_8UC3);
    forAllRows(size.height, YUVPlanes2BGRInvoker(output, out));
    return PC_FUSION_OK;
}

int ImageFusion_PC(const char (*paths)[kWorkPathSize], int count, const char* outputPath) {
    if (!paths || !outputPath) return PC_FUSION_ERR_NULL_ARGUMENT;
    // Checked before any decoding, so a refused output costs no reading.
    if (namesAnInput(outputPath, paths, count)) return PC_FUSION_ERR_WRITE;
    std::vector<cv::Mat> pictures;
    if (!readPictures(paths, count, pictures)) return PC_FUSION_ERR_INPUT;
    cv::Mat fused;
    const int r = HDR_PyramidFusion_YUV_PC(pictures, fused);
    if (r != PC_FUSION_OK) return r;
    return writePictureAtomically(outputPath, fused) ? PC_FUSION_OK : PC_FUSION_ERR_WRITE;
}
