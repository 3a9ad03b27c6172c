/* Second-generation exposure weights and weighted pyramid levels: per-pixel
 * weights from contrast, colourfulness and exposedness, their normalisation
 * over all exposures, and the fixed-point weighted Laplacian level. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_WEIGHTS_V20_H
#define PANOWEAVE_PHOTOMETRIC_HDR_WEIGHTS_V20_H

#include <cstddef>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

/* table[v] = exp(-(v - 128)^2 / 5202) for v = 0..255. */
void Util_ExpLUT4Exp_v20(float* table);

/* Weight of each pixel of an 8-bit picture (3 channels; 1 channel uses the
 * exposedness of its sample) from its contrast (CV_16S |Laplacian|). */
class WeightCalcInvoker_v20 : public cv::ParallelLoopBody {
public:
    WeightCalcInvoker_v20(const cv::Mat& picture, const cv::Mat& contrast, cv::Mat& weight, int weightMax,
                          const float* table)
        : picture_(picture), contrast_(contrast), weight_(weight), weightMax_(weightMax), table_(table) {}
    void operator()(const cv::Range& range) const override;

private:
    const cv::Mat& picture_;
    const cv::Mat& contrast_;
    cv::Mat& weight_;
    int weightMax_;
    const float* table_;
};

/* sum += weight (CV_16U, wrapping). */
class WeightSumInvoker_v20 : public cv::ParallelLoopBody {
public:
    WeightSumInvoker_v20(cv::Mat& weight, cv::Mat& sum) : weight_(weight), sum_(sum) {}
    void operator()(const cv::Range& range) const override;

private:
    cv::Mat& weight_;
    cv::Mat& sum_;
};

/* weight = weight / sum * weightMax (+0.5, rounded). */
class WeightNormInvoker_v20 : public cv::ParallelLoopBody {
public:
    WeightNormInvoker_v20(cv::Mat& weight, const cv::Mat& sum, int weightMax)
        : weight_(weight), sum_(sum), weightMax_(weightMax) {}
    void operator()(const cv::Range& range) const override;

private:
    cv::Mat& weight_;
    const cv::Mat& sum_;
    int weightMax_;
};

/* accumulator += (level - expanded) * weight / weightMax * scale (+0.5,
 * rounded, saturated), or level * weight ... at the top of the pyramid. */
class WeightMulImg_v20 : public cv::ParallelLoopBody {
public:
    WeightMulImg_v20(const cv::Mat& level, const cv::Mat& expanded, const cv::Mat& weight, cv::Mat& accumulator,
                     int weightMax, int scale, bool hasExpanded)
        : level_(level),
          expanded_(expanded),
          weight_(weight),
          accumulator_(accumulator),
          weightMax_(weightMax),
          scale_(scale),
          hasExpanded_(hasExpanded) {}
    void operator()(const cv::Range& range) const override;

private:
    const cv::Mat& level_;
    const cv::Mat& expanded_;
    const cv::Mat& weight_;
    cv::Mat& accumulator_;
    int weightMax_;
    int scale_;
    bool hasExpanded_;
};

/* plane(y, x) = picture(y, x * C + channel). */
class ExtractImgChannel_v20 : public cv::ParallelLoopBody {
public:
    ExtractImgChannel_v20(const cv::Mat& picture, cv::Mat& plane, int channel)
        : picture_(picture), plane_(plane), channel_(channel) {}
    void operator()(const cv::Range& range) const override;

private:
    const cv::Mat& picture_;
    cv::Mat& plane_;
    int channel_;
};

/* Normalised weight maps (CV_8U, about weightMax per pixel over all maps) of
 * 8-bit three-channel pictures of one size: per picture the |Laplacian|
 * (aperture 1, reflected border) of its grey made by cv::cvtColor with
 * greyConversion, weighted by WeightCalcInvoker_v20; then the sum and the
 * normalisation over all maps. pictureDone(i), when given, runs as soon as
 * the weight map of picture i exists. */
std::vector<cv::Mat> normalisedWeights_v20(const std::vector<cv::Mat>& pictures, int greyConversion, int weightMax,
                                           const float* table,
                                           const std::function<void(size_t)>& pictureDone = nullptr);

#endif
