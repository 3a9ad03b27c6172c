// The band warps of the six-picture stitch. Both pictures of a pair get an
// alpha from their validity masks, the flow between them is estimated, and
// each output pixel is produced in one pass: left of (above) the band from
// the first picture, right of (below) it from the second, and inside the
// band from both, each sampled at its own place moved along the flow by its
// share of the band position, then cross-faded by that position. Pixels
// outside the band are taken with a zero move, so they stay unwarped.
#include "blending/band_warps_12k.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"
#include "blending/novel_view.h"
#include "imagecore/large_pictures.h"

namespace {

constexpr uchar kBandLevel = 128;     // seam mask: above marks the band
constexpr uchar kContentLevel = 128;  // validity mask: below marks no content

bool sameSizeOfType(const cv::Mat* m, cv::Size size, int type) {
    return m != nullptr && m->type() == type && m->size() == size;
}

bool validBandInputs(const cv::Mat* first, const cv::Mat* second, const cv::Mat* firstMask, const cv::Mat* secondMask,
                     const cv::Mat* seamMask, const cv::Mat* out) {
    if (first == nullptr || first->empty() || out == nullptr) return false;
    const cv::Size size = first->size();
    return sameSizeOfType(first, size, CV_8UC3) && sameSizeOfType(second, size, CV_8UC3) &&
           sameSizeOfType(firstMask, size, CV_8UC1) && sameSizeOfType(secondMask, size, CV_8UC1) &&
           sameSizeOfType(seamMask, size, CV_8UC1);
}

// The picture in BGRA with alpha 0 where its mask marks no content; the
// picture and the mask are emptied once used when asked.
cv::Mat maskedBgra(cv::Mat& picture, cv::Mat& mask, bool release) {
    cv::Mat bgra;
    createLargePicture(bgra, picture.size(), CV_8UC4);
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    if (release) picture.release();
    cutMaskOutOfAlphaChannel(bgra, mask);
    if (release) mask.release();
    return bgra;
}

// Rows of a transposed mask, each a column of the mask: the first row of the
// band searched from the bottom (mode 4) or from the top (mode 5).
cv::Point bandFromBottom(const uchar* column, int rows) {
    int end = rows - 1;
    while (end >= 0 && column[end] <= kBandLevel) --end;
    if (end < 0) return cv::Point(0, 0);
    int start = end;
    while (start > 0 && column[start - 1] >= kBandLevel) --start;
    return cv::Point(start, end);
}

cv::Point bandFromTop(const uchar* column, int rows) {
    int start = 0;
    while (start < rows && column[start] <= kBandLevel) ++start;
    if (start == rows) return cv::Point(rows - 1, rows - 1);
    int end = start;
    while (end + 1 < rows && column[end + 1] >= kBandLevel) ++end;
    return cv::Point(start, end);
}

inline cv::Vec3b blend(const cv::Vec3b& first, const cv::Vec3b& second, float a) {
    cv::Vec3b mixed;
    for (int c = 0; c < 3; ++c) mixed[c] = static_cast<uchar>(static_cast<int>(first[c] * (1.f - a) + second[c] * a));
    return mixed;
}

// Warps and cross-fades rows of the pair. At band position p the first
// picture moves by -p times the flow and the second by 1 - p times it.
class BandWarpInvoker : public cv::ParallelLoopBody {
public:
    BandWarpInvoker(const cv::Mat& first, const cv::Mat& second, const cv::Mat& flow,
                    const std::vector<cv::Point>& seams, BandAxis axis, cv::Mat& out)
        : first_(first), second_(second), flow_(flow), seams_(seams), axis_(axis), out_(out) {}

    void operator()(const cv::Range& rows) const override {
        const bool alongRows = axis_ == BandAxis::kAlongRows;
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec2f* flow = flow_.ptr<cv::Vec2f>(y);
            cv::Vec3b* out = out_.ptr<cv::Vec3b>(y);
            const float fy = static_cast<float>(y);
            for (int x = 0; x < out_.cols; ++x) {
                const cv::Point seam = seams_[alongRows ? y : x];
                const int position = alongRows ? x : y;
                const float fx = static_cast<float>(x);
                const cv::Vec2f f = flow[x];
                if (position < seam.x) {
                    const float factor = -0.f;
                    out[x] = sampleBilinear32(first_, fx + f[0] * factor, fy + f[1] * factor);
                } else if (position > seam.y) {
                    const float factor = 1.f - 1.f;
                    out[x] = sampleBilinear32(second_, fx + f[0] * factor, fy + f[1] * factor);
                } else {
                    const float p = static_cast<float>(position - seam.x) / (static_cast<float>(seam.y - seam.x) + 1.f);
                    const cv::Vec3b a = sampleBilinear32(first_, fx + f[0] * -p, fy + f[1] * -p);
                    const cv::Vec3b b = sampleBilinear32(second_, fx + f[0] * (1.f - p), fy + f[1] * (1.f - p));
                    out[x] = blend(a, b, p);
                }
            }
        }
    }

private:
    const cv::Mat& first_;
    const cv::Mat& second_;
    const cv::Mat& flow_;
    const std::vector<cv::Point>& seams_;
    BandAxis axis_;
    cv::Mat& out_;
};

int warpBandPair(BandAxis axis, int seamMode, cv::Mat* first, cv::Mat* second, cv::Mat* firstMask, cv::Mat* secondMask,
                 cv::Mat* seamMask, cv::Mat* out, int release) {
    if (!validBandInputs(first, second, firstMask, secondMask, seamMask, out)) return SEAMWARP_BAD_INPUT;
    try {
        const bool releaseInputs = release == 1;
        cv::Mat bgra0 = maskedBgra(*first, *firstMask, releaseInputs);
        cv::Mat bgra1 = maskedBgra(*second, *secondMask, releaseInputs);
        cv::Mat flow;
        const int stripes = axis == BandAxis::kAlongRows ? 1 : 2;
        computeOpticalFlow_simplify(bgra0, bgra1, flow, DIRECTION_DOWN, 0, stripes);
        const std::vector<cv::Point> seams =
            axis == BandAxis::kAlongRows ? horizontalSeamList(*seamMask) : verticalSeamList(seamMode, *seamMask);
        seamMask->release();
        cv::Mat result;
        if (!warpAcrossBand(bgra0, bgra1, flow, seams, axis, result)) return SEAMWARP_FAILED;
        *out = result;
        return SEAMWARP_OK;
    } catch (...) {
        return SEAMWARP_FAILED;
    }
}

}  // namespace

std::vector<cv::Point> horizontalSeamList(const cv::Mat& seamMask) {
    std::vector<cv::Point> seams(static_cast<size_t>(seamMask.rows), cv::Point(-1, -1));
    for (int y = 0; y < seamMask.rows; ++y) {
        const uchar* row = seamMask.ptr<uchar>(y);
        int start = 0, end = seamMask.cols - 1;
        while (start < seamMask.cols && row[start] <= kBandLevel) ++start;
        if (start == seamMask.cols) continue;
        while (row[end] <= kBandLevel) --end;
        seams[y] = cv::Point(start, end);
    }
    return seams;
}

std::vector<cv::Point> verticalSeamList(int seamMode, cv::Mat& seamMask) {
    std::vector<cv::Point> seams(static_cast<size_t>(seamMask.cols), cv::Point(0, 0));
    if (seamMode != BAND_SEAM_FROM_BOTTOM && seamMode != BAND_SEAM_FROM_TOP) return seams;
    cv::morphologyEx(seamMask, seamMask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::Mat columns;  // row c holds column c of the mask
    cv::transpose(seamMask, columns);
    for (int c = 0; c < columns.rows; ++c)
        seams[c] = seamMode == BAND_SEAM_FROM_BOTTOM ? bandFromBottom(columns.ptr<uchar>(c), columns.cols)
                                                     : bandFromTop(columns.ptr<uchar>(c), columns.cols);
    return seams;
}

void cutMaskOutOfAlphaChannel(cv::Mat& bgra, const cv::Mat& mask) {
    CV_Assert(bgra.type() == CV_8UC4 && mask.type() == CV_8UC1 && mask.size() == bgra.size());
    for (int y = 0; y < bgra.rows; ++y) {
        cv::Vec4b* pixel = bgra.ptr<cv::Vec4b>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x)
            if (m[x] < kContentLevel) pixel[x][3] = 0;
    }
}

cv::Vec3b sampleBilinear32(const cv::Mat& bgra, float x, float y) {
    const float cellX = std::floor(x), cellY = std::floor(y);
    // Written so that a position that is not a number is outside too.
    if (!(cellX >= 0.f && cellY >= 0.f && cellX < static_cast<float>(bgra.cols) &&
          cellY < static_cast<float>(bgra.rows)))
        return cv::Vec3b(0, 0, 0);
    const int cx = static_cast<int>(cellX), cy = static_cast<int>(cellY);
    const int wx = static_cast<int>((x - cellX) * 32.f), wy = static_cast<int>((y - cellY) * 32.f);
    const int nextX = cx + 1 < bgra.cols ? cx + 1 : cx;
    const int nextY = cy + 1 < bgra.rows ? cy + 1 : cy;
    const cv::Vec4b* top = bgra.ptr<cv::Vec4b>(cy);
    const cv::Vec4b* bottom = bgra.ptr<cv::Vec4b>(nextY);
    const int wTopLeft = (32 - wx) * (32 - wy), wTopRight = wx * (32 - wy);
    const int wBottomLeft = (32 - wx) * wy, wBottomRight = wx * wy;
    cv::Vec3b sample;
    for (int c = 0; c < 3; ++c)
        sample[c] = static_cast<uchar>((top[cx][c] * wTopLeft + top[nextX][c] * wTopRight +
                                        bottom[cx][c] * wBottomLeft + bottom[nextX][c] * wBottomRight) /
                                       1024);
    return sample;
}

bool warpAcrossBand(const cv::Mat& first, const cv::Mat& second, const cv::Mat& flow,
                    const std::vector<cv::Point>& seams, BandAxis axis, cv::Mat& out) {
    const size_t expectedSeams = static_cast<size_t>(axis == BandAxis::kAlongRows ? first.rows : first.cols);
    CV_Assert(first.type() == CV_8UC4 && second.type() == CV_8UC4 && flow.type() == CV_32FC2 &&
              second.size() == first.size() && flow.size() == first.size() && seams.size() == expectedSeams);
    createLargePicture(out, first.size(), CV_8UC3);
    return parallelForGuarded(cv::Range(0, first.rows), BandWarpInvoker(first, second, flow, seams, axis, out));
}

int OpticalFlowWarp_Hori(int seamMode, cv::Mat* first, cv::Mat* second, cv::Mat* firstMask, cv::Mat* secondMask,
                         cv::Mat* seamMask, cv::Mat* out, int release) {
    return warpBandPair(BandAxis::kAlongRows, seamMode, first, second, firstMask, secondMask, seamMask, out, release);
}

int OpticalFlowWarp_Vert(int seamMode, cv::Mat* first, cv::Mat* second, cv::Mat* firstMask, cv::Mat* secondMask,
                         cv::Mat* seamMask, cv::Mat* out, int release) {
    return warpBandPair(BandAxis::kAlongColumns, seamMode, first, second, firstMask, secondMask, seamMask, out,
                        release);
}
