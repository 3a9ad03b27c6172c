/* Laplacian-pyramid blending of two equally sized three-channel float
 * pictures under a float mask (1 takes the left picture, 0 the right one),
 * with OpenCV's pyrDown and pyrUp (reflect-101 borders).
 *
 * Two equal forms: the record LaplacianBlending_ with the free functions
 * ending in _cInterface, and the class LaplacianBlending, which runs the
 * same functions on a record of its own. On top sit the 8-bit half-and-half
 * front ends (float_blend_api.h exports one of them).
 *
 * Inputs that cannot be blended (empty pictures, sizes that differ, a level
 * count outside 1 .. kMaxFloatBlendLevels) give an empty result; nothing
 * here ends the process. */
#ifndef PANOWEAVE_BLENDING_FLOAT_LAPLACIAN_BLEND_H
#define PANOWEAVE_BLENDING_FLOAT_LAPLACIAN_BLEND_H

#include <vector>

#include <opencv2/core.hpp>

constexpr int kMaxFloatBlendLevels = 32;

using FloatPyramid = std::vector<cv::Mat_<cv::Vec3f>>;

/* One blend: the inputs (sharing the caller's data), the Laplacian pyramids
 * finest first, the smallest (coarsest Gaussian) levels, and the mask
 * pyramid, one entry more than the level count. */
struct LaplacianBlending_ {
    cv::Mat_<cv::Vec3f> left;
    cv::Mat_<cv::Vec3f> right;
    cv::Mat_<float> blendMask;
    FloatPyramid leftLapPyr;
    FloatPyramid rightLapPyr;
    FloatPyramid resultLapPyr;
    cv::Mat leftSmallestLevel;
    cv::Mat rightSmallestLevel;
    cv::Mat resultSmallestLevel;
    FloatPyramid maskGaussianPyramid;
    int levels = 0;
};

/* true when the three inputs can be blended over levels levels. */
bool floatBlendUsable(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels);

/* pyramid = levels differences current - pyrUp(pyrDown(current)), finest
 * first; smallest = the last pyrDown. picture: three-channel float. */
void buildLaplacianPyramid_cInterface(int levels, const cv::Mat& picture, FloatPyramid& pyramid, cv::Mat& smallest);
/* The mask pyramid of the record: the mask in three channels, then reduced
 * to the size of each further left Laplacian level and of the smallest
 * level. false (pyramid left empty) when the left pyramid is empty. */
bool buildGaussianPyramid_cInterface(LaplacianBlending_* in_struct);
/* Both Laplacian pyramids and the mask pyramid; false when they cannot be
 * built. */
bool buildPyramids_cInterface(LaplacianBlending_* in_struct);
/* The result pyramid: every level left x mask + right x (1 - mask). */
void blendLapPyrs_cInterface(LaplacianBlending_* in_struct);
/* Collapses the result pyramid. */
cv::Mat_<cv::Vec3f> reconstructImgFromLapPyramid_cInterface(LaplacianBlending_* in_struct);
/* The whole blend on a record of its own; empty when the inputs cannot be
 * blended. */
cv::Mat_<cv::Vec3f> LaplacianBlend_cInterface(const cv::Mat_<cv::Vec3f>& left, const cv::Mat_<cv::Vec3f>& right,
                                              const cv::Mat_<float>& mask, int levels);

/* The same blend as a class: construct, then blend(). */
class LaplacianBlending {
public:
    LaplacianBlending(const cv::Mat_<cv::Vec3f>& _left, const cv::Mat_<cv::Vec3f>& _right,
                      const cv::Mat_<float>& _blendMask, int levels);
    /* The blended picture; empty when the constructor's inputs could not be
     * blended. */
    cv::Mat_<cv::Vec3f> blend();

private:
    bool buildPyramids();
    void buildLaplacianPyramid(const cv::Mat& picture, FloatPyramid& pyramid, cv::Mat& smallest);
    bool buildGaussianPyramid();
    void blendLapPyrs();
    cv::Mat_<cv::Vec3f> reconstructImgFromLapPyramid();

    LaplacianBlending_ state_;
    bool ready_ = false;
};

/* The half-and-half mask of a front end: 1 in columns 0 .. cols/2 - 1. */
cv::Mat_<float> halfAndHalfMask(int rows, int cols);
/* The levels a front end uses for cols columns: min(levels,
 * trunc(log2(cols / 5))). */
int halfAndHalfLevels(int cols, int levels);

/* Blends two 8-bit three-channel pictures of one size, the left half from a
 * and the right half from b, into out (8-bit, three channels). out is left
 * empty for pictures of different sizes or types, or narrower than 10
 * columns (no pyramid level). */
void DuoFenBianlvRongHe_2_cInterface(cv::Mat& a, cv::Mat& b, cv::Mat& out, int levels);

#endif
