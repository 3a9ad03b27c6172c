#include "photometric/pc_fusion.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/hdr_weights_v20.h"

namespace {

const int kWeightMax = 200;
const int kScale = 100;
const size_t kPathSize = 512;

/* Fuses the U and V planes of all pictures per pixel under weights from each
 * picture's own luminance; writes into the output planes (which share picture
 * 0's planes: every value of a pixel is read before it is written). */
class HDR_UV_FusionInvoker_PC : public cv::ParallelLoopBody {
 public:
  HDR_UV_FusionInvoker_PC(std::vector<std::vector<cv::Mat>>* planes, std::vector<cv::Mat>* output,
                          const float* table)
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
          for (size_t j = 0; j < n; ++j) s += (w[j] = table_[lum[j][x]]);
          float acc = 0.0f;
          for (size_t j = 0; j < n; ++j) acc += (w[j] / s) * chroma[j][x];
          out[x] = cv::saturate_cast<uchar>(acc);
        }
      }
  }

 private:
  std::vector<std::vector<cv::Mat>>* planes_;
  std::vector<cv::Mat>* output_;
  const float* table_;
};

void forAllRows(int rows, const cv::ParallelLoopBody& body) {
  cv::parallel_for_(cv::Range(0, rows), body, cv::getNumThreads());
}

bool sameShape(const std::vector<cv::Mat>& pictures) {
  for (const cv::Mat& p : pictures)
    if (p.empty() || p.dims != 2 || p.type() != CV_8UC3 || p.size() != pictures[0].size()) return false;
  return true;
}

/* Normalised weight maps of all pictures (they sum to about kWeightMax). */
std::vector<cv::Mat> normalisedWeights(const std::vector<cv::Mat>& pictures, const float* table) {
  const cv::Size size = pictures[0].size();
  std::vector<cv::Mat> weights(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    cv::Mat contrast;
    {
      cv::Mat grey;
      cv::cvtColor(pictures[i], grey, cv::COLOR_BGR2GRAY);
      cv::Laplacian(grey, contrast, CV_16S, 1, 1, 0, cv::BORDER_DEFAULT);
    }
    contrast = cv::abs(contrast);
    weights[i].create(size, CV_8UC1);
    forAllRows(size.height, WeightCalcInvoker_v20(pictures[i], contrast, weights[i], kWeightMax, table));
  }
  cv::Mat sum = cv::Mat::zeros(size, CV_16UC1);
  for (cv::Mat& w : weights) forAllRows(size.height, WeightSumInvoker_v20(w, sum));
  for (cv::Mat& w : weights) forAllRows(size.height, WeightNormInvoker_v20(w, sum, kWeightMax));
  return weights;
}

/* Adds the weighted Laplacian pyramid of one luminance plane into result. */
void accumulateLuminance(cv::Mat& luminance, cv::Mat& weight, int top, std::vector<cv::Mat>& result) {
  std::vector<cv::Mat> weightPyr, lumPyr;
  cv::buildPyramid(weight, weightPyr, top, cv::BORDER_DEFAULT);
  weight.release();
  cv::buildPyramid(luminance, lumPyr, top, cv::BORDER_DEFAULT);
  luminance.release();
  for (int l = 0; l <= top; ++l) {
    cv::Mat up;
    if (l < top) cv::pyrUp(lumPyr[l + 1], up, lumPyr[l].size(), cv::BORDER_DEFAULT);
    if (result[l].empty()) result[l] = cv::Mat::zeros(lumPyr[l].size(), CV_16SC1);
    forAllRows(result[l].rows, WeightMulImg_v20(lumPyr[l], up, weightPyr[l], result[l], kWeightMax, kScale, l < top));
    lumPyr[l].release();
    weightPyr[l].release();
  }
}

/* Writes the encoded picture to a temporary file beside path and renames it
 * over path once complete, so a failed write leaves nothing behind. */
bool writePictureAtomically(const char* path, const cv::Mat& picture) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  if (!dot || (slash && dot < slash)) return false;
  std::vector<uchar> encoded;
  try {
    if (!cv::imencode(dot, picture, encoded)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    std::remove(temp.c_str());
    return false;
  }
  const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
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
  Util_ExpLUT4Exp_v20(table);
  std::vector<cv::Mat> weights = normalisedWeights(pictures, table);

  std::vector<std::vector<cv::Mat>> planes(n);
  for (size_t i = 0; i < n; ++i) {
    cv::cvtColor(pictures[i], pictures[i], cv::COLOR_BGR2YUV);
    cv::split(pictures[i], planes[i]);
    pictures[i].release();
  }
  std::vector<cv::Mat> output(3);
  output[1] = planes[0][1];
  output[2] = planes[0][2];
  forAllRows(size.height, HDR_UV_FusionInvoker_PC(&planes, &output, table));
  for (auto& p : planes) {
    p[1].release();
    p[2].release();
  }

  const int top = static_cast<int>(logf(static_cast<float>(std::min(size.width, size.height))) / logf(2.0f));
  std::vector<cv::Mat> result(top + 1);
  for (size_t i = 0; i < n; ++i) accumulateLuminance(planes[i][0], weights[i], top, result);
  for (int l = top; l >= 1; --l) {
    cv::Mat up;
    cv::pyrUp(result[l], up, result[l - 1].size(), cv::BORDER_DEFAULT);
    cv::add(result[l - 1], up, result[l - 1]);
    result[l].release();
  }
  result[0].convertTo(output[0], CV_8U, 1.0 / kScale);
  result.clear();
  cv::merge(output, out);
  cv::cvtColor(out, out, cv::COLOR_YUV2BGR);
  return PC_FUSION_OK;
}

int ImageFusion_PC(const char (*paths)[512], int count, const char* outputPath) {
  if (!paths || !outputPath) return PC_FUSION_ERR_NULL_ARGUMENT;
  std::vector<cv::Mat> pictures;
  for (int k = 0; k < count; ++k) {
    if (!std::memchr(paths[k], '\0', kPathSize)) return PC_FUSION_ERR_INPUT;  // unterminated entry
    cv::Mat picture = cv::imread(paths[k], cv::IMREAD_COLOR);
    if (picture.empty()) return PC_FUSION_ERR_INPUT;
    pictures.push_back(picture);
  }
  cv::Mat fused;
  const int r = HDR_PyramidFusion_YUV_PC(pictures, fused);
  if (r != PC_FUSION_OK) return r;
  return writePictureAtomically(outputPath, fused) ? PC_FUSION_OK : PC_FUSION_ERR_WRITE;
}
