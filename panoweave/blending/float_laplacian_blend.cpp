/* Laplacian-pyramid blending of float pictures: the record and class forms
 * and the 8-bit half-and-half front ends. */
#include "blending/float_laplacian_blend.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "blending/float_blend_api.h"
#include "imagecore/large_pictures.h"

namespace {

// Scale from 8-bit values to the 0 to 1 float range; the front end multiplies by 255 when it
// converts back.
constexpr double kByteToUnit = 1.0 / 255;

// The mask in three channels, to weigh three-channel levels.
cv::Mat_<cv::Vec3f> threeChannels(const cv::Mat& mask) {
    cv::Mat out;
    // Gray to BGR copies the one-channel mask into all three channels, so weighed can walk mask
    // values in step with picture values.
    cv::cvtColor(mask, onLargePictures(out), cv::COLOR_GRAY2BGR);
    return out;
}

// left x mask + right x (1 - mask), element by element, in one pass over
// row stripes (no temporaries of the picture's size).
cv::Mat_<cv::Vec3f> weighed(const cv::Mat_<cv::Vec3f>& left, const cv::Mat_<cv::Vec3f>& right,
                            const cv::Mat_<cv::Vec3f>& mask) {
    cv::Mat_<cv::Vec3f> out;
    createLargePicture(out, left.size(), CV_32FC3);
    // Each row is handled as cols x 3 consecutive floats; mask must be three-channel and the same
    // size as both pictures. Example: l 0.8, r 0.2, m 0.25 gives 0.2 + 0.15 = 0.35.
    const int values = left.cols * 3;
    // Rows are split into as many stripes as OpenCV has threads; each stripe writes only its own
    // rows of out.
    cv::parallel_for_(
        cv::Range(0, left.rows),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const float* l = left[y][0].val;
                const float* r = right[y][0].val;
                const float* m = mask[y][0].val;
                float* o = out[y][0].val;
                for (int i = 0; i < values; ++i) o[i] = l[i] * m[i] + r[i] * (1.0f - m[i]);
            }
        },
        cv::getNumThreads());
    return out;
}

// Runs a blend step; OpenCV's errors and a lack of memory give the failed
// value (false, or an empty picture).
template <class Step>
auto guarded(Step step) -> decltype(step()) {
    try {
        // Only cv::Exception and std::bad_alloc are caught; any other exception passes to the
        // caller.
        return step();
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // A value-initialised result: false for a bool step, an empty picture for a Mat step.
    return decltype(step())();
}

}  // namespace

bool floatBlendUsable(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels) {
    // left being non-empty, together with the size checks, means right and mask are non-empty too.
    return !left.empty() && left.type() == CV_32FC3 && right.type() == CV_32FC3 && mask.type() == CV_32FC1 &&
           left.size() == right.size() && left.size() == mask.size() && levels >= 1 && levels <= kMaxFloatBlendLevels;
}

void buildLaplacianPyramid_cInterface(int levels, const cv::Mat& picture, FloatPyramid& pyramid, cv::Mat& smallest) {
    pyramid.clear();
    cv::Mat current = picture;
    for (int l = 0; l < levels; ++l) {
        cv::Mat down, level;
        cv::pyrDown(current, onLargePictures(down));
        // pyrUp is given the size of current, so odd sizes still line up. Example: 101 columns go
        // down to 51, and back up to 101, before the subtraction.
        cv::pyrUp(down, onLargePictures(level), current.size());
        cv::subtract(current, level, level);
        pyramid.push_back(level);
        // The next level starts from the reduced picture; after the loop current is the coarsest
        // Gaussian level.
        current = down;
    }
    copyToLargePicture(current, smallest);
}

bool buildGaussianPyramid_cInterface(LaplacianBlending_* in_struct) {
    // The usability check already enforces levels >= 1, so with that check in place the left
    // pyramid has at least one entry.
    if (in_struct->leftLapPyr.empty()) return false;
    FloatPyramid& masks = in_struct->maskGaussianPyramid;
    masks.clear();
    masks.push_back(threeChannels(in_struct->blendMask));
    cv::Mat current = in_struct->blendMask;
    for (int l = 1; l <= in_struct->levels; ++l) {
        // For l below the level count, mask level l takes the size of left Laplacian level l; the
        // last one takes the smallest level's size. Example: 3 levels, 100 columns: masks of 100,
        // 50, 25 and 13 columns.
        const cv::Size size = l < static_cast<int>(in_struct->leftLapPyr.size()) ? in_struct->leftLapPyr[l].size()
                                                                                 : in_struct->leftSmallestLevel.size();
        cv::Mat down;
        // An explicit size keeps each mask level exactly as large as the picture level it weighs.
        cv::pyrDown(current, onLargePictures(down), size);
        masks.push_back(threeChannels(down));
        current = down;
    }
    return true;
}

bool buildPyramids_cInterface(LaplacianBlending_* in_struct) {
    buildLaplacianPyramid_cInterface(in_struct->levels, in_struct->left, in_struct->leftLapPyr,
                                     in_struct->leftSmallestLevel);
    buildLaplacianPyramid_cInterface(in_struct->levels, in_struct->right, in_struct->rightLapPyr,
                                     in_struct->rightSmallestLevel);
    return buildGaussianPyramid_cInterface(in_struct);
}

void blendLapPyrs_cInterface(LaplacianBlending_* in_struct) {
    LaplacianBlending_& s = *in_struct;
    // The smallest levels are weighed with the last, coarsest mask level.
    s.resultSmallestLevel = weighed(s.leftSmallestLevel, s.rightSmallestLevel, s.maskGaussianPyramid.back());
    s.resultLapPyr.clear();
    for (int l = 0; l < s.levels; ++l)
        s.resultLapPyr.push_back(weighed(s.leftLapPyr[l], s.rightLapPyr[l], s.maskGaussianPyramid[l]));
}

cv::Mat_<cv::Vec3f> reconstructImgFromLapPyramid_cInterface(LaplacianBlending_* in_struct) {
    cv::Mat current = in_struct->resultSmallestLevel;
    // Collapse from coarse to fine: enlarge to the next Laplacian level's size and add its detail
    // back.
    for (int l = in_struct->levels - 1; l >= 0; --l) {
        cv::Mat up;
        cv::pyrUp(current, onLargePictures(up), in_struct->resultLapPyr[l].size());
        cv::add(up, in_struct->resultLapPyr[l], up);
        current = up;
    }
    return current;
}

cv::Mat_<cv::Vec3f> LaplacianBlend_cInterface(const cv::Mat_<cv::Vec3f>& left, const cv::Mat_<cv::Vec3f>& right,
                                              const cv::Mat_<float>& mask, int levels) {
    // Unusable inputs are refused before anything is allocated.
    if (!floatBlendUsable(left, right, mask, levels)) return cv::Mat_<cv::Vec3f>();
    return guarded([&] {
        LaplacianBlending_ record;
        record.left = left;
        record.right = right;
        record.blendMask = mask;
        record.levels = levels;
        if (!buildPyramids_cInterface(&record)) return cv::Mat_<cv::Vec3f>();
        blendLapPyrs_cInterface(&record);
        return reconstructImgFromLapPyramid_cInterface(&record);
    });
}

LaplacianBlending::LaplacianBlending(const cv::Mat_<cv::Vec3f>& _left, const cv::Mat_<cv::Vec3f>& _right,
                                     const cv::Mat_<float>& _blendMask, int levels) {
    // On refusal ready_ stays false, so blend() returns an empty picture.
    if (!floatBlendUsable(_left, _right, _blendMask, levels)) return;
    state_.left = _left;
    state_.right = _right;
    state_.blendMask = _blendMask;
    state_.levels = levels;
    // ready_ is false when building the pyramids threw or returned false.
    ready_ = guarded([this] {
        if (!buildPyramids()) return false;
        blendLapPyrs();
        return true;
    });
}

cv::Mat_<cv::Vec3f> LaplacianBlending::blend() {
    if (!ready_) return cv::Mat_<cv::Vec3f>();
    return guarded([this] { return reconstructImgFromLapPyramid(); });
}

bool LaplacianBlending::buildPyramids() {
    buildLaplacianPyramid(state_.left, state_.leftLapPyr, state_.leftSmallestLevel);
    buildLaplacianPyramid(state_.right, state_.rightLapPyr, state_.rightSmallestLevel);
    return buildGaussianPyramid();
}

void LaplacianBlending::buildLaplacianPyramid(const cv::Mat& picture, FloatPyramid& pyramid, cv::Mat& smallest) {
    buildLaplacianPyramid_cInterface(state_.levels, picture, pyramid, smallest);
}

bool LaplacianBlending::buildGaussianPyramid() { return buildGaussianPyramid_cInterface(&state_); }

void LaplacianBlending::blendLapPyrs() { blendLapPyrs_cInterface(&state_); }

cv::Mat_<cv::Vec3f> LaplacianBlending::reconstructImgFromLapPyramid() {
    return reconstructImgFromLapPyramid_cInterface(&state_);
}

cv::Mat_<cv::Vec3f> LaplacianBlend_useCLASS(const cv::Mat_<cv::Vec3f>& left, const cv::Mat_<cv::Vec3f>& right,
                                            const cv::Mat_<float>& mask, int levels) {
    // Failures in both the construction and the blend come back as an empty picture.
    return guarded([&] { return LaplacianBlending(left, right, mask, levels).blend(); });
}

cv::Mat_<float> halfAndHalfMask(int rows, int cols) {
    cv::Mat_<float> mask = zeroLargePicture(cv::Size(cols, rows), CV_32F);
    // Columns 0 to cols/2 - 1 take the left picture. Example: 11 columns give 5 left columns (0 to
    // 4) and 6 right columns.
    mask.colRange(0, cols / 2).setTo(1.0f);
    return mask;
}

int halfAndHalfLevels(int cols, int levels) {
    // Guards log2 against zero or negative widths.
    if (cols <= 0) return 0;
    // Example: 40 columns give log2(8) = 3, so at most 3 levels. Widths below 10 give a log2 below
    // 1, hence 0 levels, which the caller refuses.
    return std::min(levels, static_cast<int>(std::trunc(std::log2(cols / 5.0))));
}

void DuoFenBianlvRongHe_2_cInterface(cv::Mat& a, cv::Mat& b, cv::Mat& out, int levels) {
    // The level count is derived from a's width before the type and size checks, so L < 1 refuses
    // narrow pictures together with mismatched ones.
    const int L = halfAndHalfLevels(a.cols, levels);
    if (a.type() != CV_8UC3 || b.type() != CV_8UC3 || a.size() != b.size() || L < 1) {
        out.release();
        return;
    }
    const cv::Mat_<cv::Vec3f> result = guarded([&] {
        cv::Mat fa, fb;
        a.convertTo(onLargePictures(fa), CV_32F, kByteToUnit);
        b.convertTo(onLargePictures(fb), CV_32F, kByteToUnit);
        // LaplacianBlend_cInterface returns an empty picture on its own refusal or failure, and
        // the check below handles both cases.
        return LaplacianBlend_cInterface(fa, fb, halfAndHalfMask(a.rows, a.cols), L);
    });
    if (result.empty()) {
        out.release();
        return;
    }
    // Scaling back by 255 into CV_8U saturates, so blend overshoots outside 0 to 1 end up clamped
    // to 0 or 255.
    result.convertTo(out, CV_8U, 255);
}

void DuoFenBianlvRongHe_cInterface(cv::Mat& a, cv::Mat& b, int pad, cv::Mat& out, int levels) {
    // Only pad, type and size are checked here; the width check happens in the inner function on
    // the padded width.
    if (pad < 0 || a.type() != CV_8UC3 || b.type() != CV_8UC3 || a.size() != b.size()) {
        out.release();
        return;
    }
    cv::Mat paddedA, paddedB;
    const bool padded = guarded([&] {
        // a gains pad mirrored columns on its right and b gains pad on its left, so both become
        // cols + pad wide and the half-and-half split falls at (cols + pad) / 2.
        cv::copyMakeBorder(a, onLargePictures(paddedA), 0, 0, 0, pad, cv::BORDER_REFLECT_101);
        cv::copyMakeBorder(b, onLargePictures(paddedB), 0, 0, pad, 0, cv::BORDER_REFLECT_101);
        return true;
    });
    // A failed padding step leaves out empty rather than keeping an earlier result.
    if (!padded) {
        out.release();
        return;
    }
    DuoFenBianlvRongHe_2_cInterface(paddedA, paddedB, out, levels);
}
