/* Spherical projector, sphere warp and panorama levelling bodies. */
#include "stitchers/sphere_projector.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imagecore/spline.h"
#include "stitchers/stitchers_api.h"

double yacos[kArccosTableSize];

namespace {

constexpr int kArccosSteps = kArccosTableSize - 1;
constexpr float kThreeHalvesPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.1415927f;

void copyMatrix(const cv::Mat& m, float* out) {
    for (int i = 0; i < 9; ++i) out[i] = m.at<float>(i / 3, i % 3);
}

/* Bilinear sample of channel ch with weights of `bits` bits. */
inline int bilinear(const uchar* p00, const uchar* p01, const uchar* p10, const uchar* p11, int ch, int fx, int fy,
                    int one) {
    return p00[ch] * (one - fx) * (one - fy) + p01[ch] * fx * (one - fy) + p10[ch] * (one - fx) * fy +
           p11[ch] * fx * fy;
}

}  // namespace

// Fills every field that mapBackward reads. Any size or type other than the asserted ones stops
// here, before any field is written.
void ProjectorReld::setCameraParams(float s, cv::InputArray K, cv::InputArray R, cv::InputArray T) {
    const cv::Mat kMat = K.getMat(), rMat = R.getMat(), tMat = T.getMat();
    CV_Assert(kMat.size() == cv::Size(3, 3) && kMat.type() == CV_32F);
    CV_Assert(rMat.size() == cv::Size(3, 3) && rMat.type() == CV_32F);
    CV_Assert((tMat.size() == cv::Size(1, 3) || tMat.size() == cv::Size(3, 1)) && tMat.type() == CV_32F);
    scale = s;
    copyMatrix(kMat, k);
    // rinv holds R transposed. The loop copies it row by row, like the other matrices.
    copyMatrix(rMat.t(), rinv);
    copyMatrix(rMat * kMat.inv(), r_kinv);
    // k_rinv = K·Rᵀ. mapBackward multiplies a sphere direction by this matrix to get homogeneous
    // lens-picture coordinates.
    copyMatrix(kMat * rMat.t(), k_rinv);
    // reshape(1, 3) turns both a 1 x 3 and a 3 x 1 T into three rows, so the loop reads at(i, 0)
    // for either shape.
    const cv::Mat t3 = tMat.reshape(1, 3);
    for (int i = 0; i < 3; ++i) t[i] = t3.at<float>(i, 0);
}

// u / scale is the longitude and v / scale the polar angle. Since Y = cos(π − v) = −cos v, row v =
// 0 looks along −Y. Example: u = 0 and v = scale·π/2 give (0, 0, 1), the +Z direction.
void ProjectorReld::mapBackward(float u, float v, float& x, float& y) const {
    u /= scale;
    v /= scale;
    const float s = std::sin(static_cast<float>(CV_PI) - v);
    const float X = s * std::sin(u);
    const float Y = std::cos(static_cast<float>(CV_PI) - v);
    const float Z = s * std::cos(u);
    x = k_rinv[0] * X + k_rinv[1] * Y + k_rinv[2] * Z;
    y = k_rinv[3] * X + k_rinv[4] * Y + k_rinv[5] * Z;
    const float z = k_rinv[6] * X + k_rinv[7] * Y + k_rinv[8] * Z;
    // A direction with z ≤ 0 has no image in front of the camera. The result (−1, −1) fails the
    // invoker's bounds test, so that pixel becomes black with mask 0.
    if (z > 0) {
        x /= z;
        y /= z;
    } else {
        x = y = -1;
    }
}

sphere12InterpInvoker::sphere12InterpInvoker(ProjectorReld* projector, cv::Point* corner, cv::Mat* source,
                                             cv::Mat* warped, cv::Mat* lensMask, cv::Mat* warpedMask)
    : projector_(projector),
      corner_(corner),
      source_(source),
      warped_(warped),
      lensMask_(lensMask),
      warpedMask_(warpedMask) {}

// Warped pixel (c, r) is panorama pixel (c + corner.x, r + corner.y). Each stripe writes only its
// own rows, so threads never share an output row. The source must be CV_8UC3, and the lens mask
// must be at least as large as it.
void sphere12InterpInvoker::operator()(const cv::Range& rows) const {
    const cv::Mat& src = *source_;
    for (int r = rows.start; r < rows.end; ++r) {
        uchar* out = warped_->ptr<uchar>(r);
        uchar* outMask = warpedMask_->ptr<uchar>(r);
        for (int c = 0; c < warped_->cols; ++c, out += 3) {
            float x, y;
            projector_->mapBackward(static_cast<float>(c + corner_->x), static_cast<float>(r + corner_->y), x, y);
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            if (ix < 0 || ix >= src.cols || iy < 0 || iy >= src.rows) {
                out[0] = out[1] = out[2] = 0;
                outMask[c] = 0;
                continue;
            }
            // A position in (-1, 0) truncates to 0 and reads the first column
            // or row alone: a negative weight would extrapolate past it.
            const int fx = std::max(0, static_cast<int>((x - ix) * 32));
            const int fy = std::max(0, static_cast<int>((y - iy) * 32));
            // On the last column or row, the neighbour repeats the same pixel, so the read never
            // leaves the picture.
            const int right = ix + 1 < src.cols ? ix + 1 : ix;
            const int below = iy + 1 < src.rows ? iy + 1 : iy;
            const uchar* row0 = src.ptr<uchar>(iy);
            const uchar* row1 = src.ptr<uchar>(below);
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = static_cast<uchar>(
                    bilinear(row0 + 3 * ix, row0 + 3 * right, row1 + 3 * ix, row1 + 3 * right, ch, fx, fy, 32) / 1024);
            // The mask is not interpolated: it takes the truncated (top-left) source position.
            outMask[c] = lensMask_->at<uchar>(iy, ix);
        }
    }
}

ImgCorrect_reld_Invoker::ImgCorrect_reld_Invoker(const cv::Mat& pano, cv::Mat& out, double* R, float* cosTable,
                                                 float* sinTable)
    : pano_(pano), out_(out), R_(R), cosTable_(cosTable), sinTable_(sinTable) {}

// Output row r has polar angle π/2 − π(r − H/2)/H. Example: H = 1000, r = 250 gives 3π/4. Row 0 is
// near π, the last row near 0. The rotated direction's polar angle a gives y: a = π → 0, a = 0 →
// rows − 1.
void ImgCorrect_reld_Invoker::operator()(const cv::Range& rows) const {
    const int H = out_.rows, W = out_.cols;
    // The clamps stop at cols − 2 and rows − 2, so the right and lower neighbours stay inside the
    // panorama.
    const int maxX = pano_.cols - 2, maxY = pano_.rows - 2;
    for (int r = rows.start; r < rows.end; ++r) {
        const double theta = std::clamp(CV_PI / 2 - CV_PI * (r - H / 2) / H, 0.0, CV_PI);
        const double ct = std::cos(theta), st = std::sin(theta);
        uchar* out = out_.ptr<uchar>(r);
        for (int c = 0; c < W; ++c, out += 3) {
            const double p[3] = {st * cosTable_[c], ct, st * sinTable_[c]};
            double q[3];
            Rotation_left(R_, p, q);
            const float a = static_cast<float>(arccosShun(q[1]));
            float f = static_cast<float>(GetFia(q[0], q[2]));
            // A longitude above 3π/2 drops a full turn, so columns count down from 3π/2. f = 3π/2
            // gives x = 0, and f = −π/2 gives x = cols − 1.
            if (f > kThreeHalvesPi) f -= kTwoPi;
            const float x = (pano_.cols - 1) * (f - kThreeHalvesPi) / -kTwoPi;
            const float y = (pano_.rows - 1) * (a - kPiF) / -kPiF;
            int ix = static_cast<int>(x), iy = static_cast<int>(y);
            // These are 7-bit fractions. The weights sum to 128·128 = 16384 = 2^14, which the
            // shift by 14 removes.
            const int fx = static_cast<int>((x - ix) * 128), fy = static_cast<int>((y - iy) * 128);
            ix = std::clamp(ix, 0, maxX);
            iy = std::clamp(iy, 0, maxY);
            const uchar* row0 = pano_.ptr<uchar>(iy) + 3 * ix;
            const uchar* row1 = pano_.ptr<uchar>(iy + 1) + 3 * ix;
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = static_cast<uchar>(bilinear(row0, row0 + 3, row1, row1 + 3, ch, fx, fy, 128) >> 14);
        }
    }
}

int GyroCorrect_reld_12k_base_LM(const cv::Mat& pano, cv::Mat& out, double* R) {
    CV_Assert(pano.type() == CV_8UC3 && out.type() == CV_8UC3 && pano.cols >= 2 && pano.rows >= 2);
    const int n = out.cols;
    std::vector<float> cosTable(n, 0.0f), sinTable(n, 0.0f);
    // For one column, last = 1 avoids a division by zero, and that column gets t = 3π/2.
    const double last = std::max(n - 1, 1);
    for (int c = 0; c < n; ++c) {
        // t falls linearly from 3π/2 at column 0 to −π/2 at column n − 1. Example: n = 5, c = 2
        // gives π/2.
        const double t = std::clamp(3 * CV_PI / 2 + (-CV_PI / 2 - 3 * CV_PI / 2) * c / last, -CV_PI / 2, 3 * CV_PI / 2);
        cosTable[c] = static_cast<float>(std::cos(t));
        sinTable[c] = static_cast<float>(std::sin(t));
    }
    // The table is filled here, before any stripe of the body can look it up.
    init_accerate_acos();
    // The body keeps references to pano and out and pointers into both tables. parallel_for_
    // returns only after every stripe has finished, so these stay valid.
    cv::parallel_for_(cv::Range(0, out.rows), ImgCorrect_reld_Invoker(pano, out, R, cosTable.data(), sinTable.data()),
                      cv::getNumThreads());
    return 0;
}

// call_once fills the table exactly once. Concurrent first callers wait until it is full.
void init_accerate_acos() {
    static std::once_flag filled;
    std::call_once(filled, [] {
        // Entry 0 holds π, entry 25000 holds π/2 and entry 50000 holds 0. Entries are 0.00004
        // apart in cosine.
        for (int i = 0; i <= kArccosSteps; ++i) yacos[i] = std::acos(2.0 * i / kArccosSteps - 1.0);
    });
}

double arccosShun(double v) {
    init_accerate_acos();
    // Rounding can carry a cosine just past +-1; the index stays inside the table.
    v = std::isnan(v) ? 1.0 : std::clamp(v, -1.0, 1.0);
    // The index is truncated. Example: v = 0 gives index 25000, that is π/2, and v = 1 gives the
    // last entry. A NaN reads as 1 and returns 0.
    return yacos[static_cast<int>((1.0 + v) * kArccosSteps / 2)];
}

bool IsInFanWei(double v, double low, double high) { return low < v && v < high; }

// i % 4 == 0 selects entries 0, 4 and 8, the diagonal of a row-major 3 x 3 matrix. Because the
// bounds are strict, an entry of exactly 1.0001 fails.
bool IsDanWeiMatrix(double* m) {
    for (int i = 0; i < 9; ++i) {
        const bool diagonal = i % 4 == 0;
        if (!IsInFanWei(m[i], diagonal ? 0.9999 : -0.0001, diagonal ? 1.0001 : 0.0001)) return false;
    }
    return true;
}

// Mask pixel (c, r) lands on big at (c + corner.x − roi.x, r + corner.y − roi.y). Example: corner
// (100, 50) with roi at (80, 40) puts mask pixel (0, 0) at (20, 10). Positions off big are
// skipped.
void AddAMask2BigMask(cv::Mat& big, const cv::Mat& mask, cv::Point corner, cv::Rect roi) {
    CV_Assert(mask.type() == CV_8U);
    CV_Assert(big.type() == CV_8U);
    for (int r = 0; r < mask.rows; ++r) {
        const int br = r + corner.y - roi.y;
        if (br < 0 || br >= big.rows) continue;  // outside the panorama: nothing to count
        const uchar* m = mask.ptr<uchar>(r);
        uchar* b = big.ptr<uchar>(br);
        for (int c = 0; c < mask.cols; ++c) {
            const int bc = c + corner.x - roi.x;
            if (m[c] && bc >= 0 && bc < big.cols) b[bc] = static_cast<uchar>(b[bc] + 1);
        }
    }
}

// Example: a count of 2 becomes 60 and 8 becomes 240, but 9 wraps to 270 − 256 = 14.
void threshold_mask(cv::Mat& mask_big) {
    CV_Assert(mask_big.type() == CV_8U);
    for (int r = 0; r < mask_big.rows; ++r) {
        uchar* p = mask_big.ptr<uchar>(r);
        for (int c = 0; c < mask_big.cols; ++c) p[c] = static_cast<uchar>(p[c] * 30);
    }
}
