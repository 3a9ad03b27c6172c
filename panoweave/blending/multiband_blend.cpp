// Multiband blending: the Laplacian levels of two pictures, each weighted by
// the Gaussian-reduced copy of a hard 0/255 seam mask, are summed into one
// signed 16-bit pyramid that is collapsed into the joined picture. The
// pyramid is deep enough that its coarsest level is as coarse as the
// overlap is wide.
#include "blending/multiband_blend.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kMaxLevels = 19;     // the bottom list holds 20 entries
constexpr int kBandUnits = 5;      // mode 1: band of b through the pyramids, in coarsest units
constexpr int kBandExtra = 10;
constexpr int kCopyUnits = 2;      // mode 1: result columns taken from the blend beyond a

// Smallest L with 2^L >= width: ceil(log2(width)), exact for powers of two.
int levelCount(int width) {
  int levels = 0;
  while ((1 << levels) < width) ++levels;
  return levels;
}

int roundUpTo(int x, int unit) { return x + ((unit - x % unit) % unit); }

// Adds one picture level's mask-weighted Laplacian into the accumulator:
// acc += (image - expanded next level) * mask / 255, truncated, 16-bit wrap.
class WeightMulImgInvoker : public cv::ParallelLoopBody {
 public:
  WeightMulImgInvoker(cv::Mat& img, cv::Mat& up, cv::Mat& mask, cv::Mat& dst, int firstRow, int endRow,
                      int firstCol, int endCol)
      : img_(&img), up_(&up), mask_(&mask), dst_(&dst), firstRow_(firstRow), endRow_(endRow),
        firstCol_(firstCol), endCol_(endCol) {}

  void operator()(const cv::Range& rows) const override {
    const int cn = img_->channels();
    const int width = endCol_ - firstCol_;
    const bool hasUp = !up_->empty();
    for (int y = rows.start; y < rows.end; ++y) {
      const int yy = y - firstRow_;
      const uchar* img = img_->ptr<uchar>(yy);
      const uchar* up = hasUp ? up_->ptr<uchar>(yy) : nullptr;
      const uchar* mask = mask_->ptr<uchar>(yy);
      short* acc = dst_->ptr<short>(y) + firstCol_ * cn;
      for (int xx = 0; xx < width; ++xx) {
        const int m = mask[xx];
        if (m == 0) continue;  // adds 0
        for (int c = 0; c < cn; ++c) {
          const int i = xx * cn + c;
          const int d = hasUp ? static_cast<int>(img[i]) - static_cast<int>(up[i]) : img[i];
          // d * 255 / 255 is exactly d in single precision.
          const int v = m == 255 ? d
                                 : static_cast<int>(static_cast<float>(d) * static_cast<float>(m) / 255.0f);
          acc[i] = static_cast<short>(acc[i] + v);
        }
      }
    }
  }

 private:
  cv::Mat* img_;
  cv::Mat* up_;
  cv::Mat* mask_;
  cv::Mat* dst_;
  int firstRow_, endRow_, firstCol_, endCol_;
};

void reduceLevel(const cv::Mat& src, cv::Mat& dst, int wrapRows, int mode) {
  if (mode == 0)
    cv::pyrDown(src, dst);
  else
    pyrDown2(src, dst, wrapRows);
}

void expandLevel(const cv::Mat& src, cv::Mat& dst, cv::Size size, int wrapRows, int mode) {
  if (mode == 0)
    cv::pyrUp(src, dst, size);
  else
    pyrUp2(src, dst, size, wrapRows);
}

// Pads one picture and its mask, builds their pyramids level by level and
// adds the mask-weighted Laplacian levels into pyr.
void createMergePyr(cv::Mat& img, cv::Mat& mask, std::vector<cv::Mat>& pyr, const int* border,
                    const int* bottomList, cv::Point tl, cv::Point br, int levels, cv::Rect roi, int mode) {
  const int top = border[0], bottom = border[1], left = border[2], right = border[3];
  cv::Mat current;
  if (mode == 0) {
    cv::copyMakeBorder(img, current, top, bottom, left, right, cv::BORDER_REFLECT);
  } else {
    cv::Mat wrapped;
    cv::copyMakeBorder(img, wrapped, top, bottom, 0, 0, cv::BORDER_WRAP);
    cv::copyMakeBorder(wrapped, current, 0, 0, left, right, cv::BORDER_REFLECT);
  }
  img.release();

  int firstRow = tl.y - roi.y, endRow = br.y - roi.y, firstCol = tl.x - roi.x, endCol = br.x - roi.x;
  cv::Mat maskLevel;
  cv::Size accSize = roi.size();
  for (int k = 0; k <= levels; ++k) {
    if (pyr[k].empty()) pyr[k] = cv::Mat::zeros(accSize, CV_16SC(current.channels()));
    cv::Mat reduced, expanded;
    if (k < levels) {
      reduceLevel(current, reduced, bottomList[k], mode);
      expandLevel(reduced, expanded, current.size(), bottomList[k + 1], mode);
    }
    if (k == 0)
      maskLevel = mask;
    else
      cv::pyrDown(cv::Mat(maskLevel), maskLevel);
    WeightMulImgInvoker body(current, expanded, maskLevel, pyr[k], firstRow, endRow, firstCol, endCol);
    cv::parallel_for_(cv::Range(firstRow, endRow), body, cv::getNumThreads());
    if (k < levels) {
      firstRow /= 2;
      endRow /= 2;
      firstCol /= 2;
      endCol /= 2;
      current = reduced;
      accSize = cv::Size((accSize.width + 1) / 2, (accSize.height + 1) / 2);
    }
  }
}

// Collapses the accumulation pyramid in place into pyr[0].
void restoreImageFromLaplacePyr(std::vector<cv::Mat>& pyr, const int* bottomList, int mode) {
  for (int k = static_cast<int>(pyr.size()) - 1; k >= 1; --k) {
    cv::Mat expanded;
    expandLevel(pyr[k], expanded, pyr[k - 1].size(), bottomList[k], mode);
    cv::add(pyr[k - 1], expanded, pyr[k - 1]);
  }
}

bool validGeometry(const cv::Mat& a, const cv::Mat& b, cv::Point pos, int width, int mode) {
  if (width < 2 || width > std::min(a.cols, b.cols) || width > (1 << kMaxLevels)) return false;
  if (a.depth() != CV_8U || a.type() != b.type() || a.rows != b.rows) return false;
  if (pos != cv::Point(a.cols - width, 0)) return false;
  if (mode == 1) {
    // Every reduced level must keep at least two distinct rows of the cycle.
    const int levels = levelCount(width);
    if (a.channels() != 3 || a.rows <= (1 << (levels - 1))) return false;
  }
  return true;
}

// One blend: picture a at (0, 0), picture bPart at pos, through one
// accumulation pyramid; the result cropped to the blended size, 16-bit.
struct BlendLayout {
  int levels;
  cv::Rect roi, crop;
  int borderA[4], borderB[4], bottomList[kMaxLevels + 1];
  cv::Point tlA, brA, tlB, brB;
  cv::Mat maskA, maskB;  // padded
};

cv::Mat blendOnce(cv::Mat a, cv::Mat bPart, const BlendLayout& layout, int mode) {
  std::vector<cv::Mat> pyr(layout.levels + 1);
  cv::Mat maskA = layout.maskA, maskB = layout.maskB;
  createMergePyr(a, maskA, pyr, layout.borderA, layout.bottomList, layout.tlA, layout.brA, layout.levels,
                 layout.roi, mode);
  createMergePyr(bPart, maskB, pyr, layout.borderB, layout.bottomList, layout.tlB, layout.brB, layout.levels,
                 layout.roi, mode);
  restoreImageFromLaplacePyr(pyr, layout.bottomList, mode);
  return pyr[0](layout.crop);
}

}  // namespace

void calExpandValue(cv::Point pos, cv::Rect roi, int levels, int cols, int rows, int* border, int* bottomList,
                    cv::Point& tl, cv::Point& br) {
  const int gap = 3 * (1 << levels);
  const int unit = 1 << levels;
  tl = cv::Point(std::max(roi.x, pos.x - gap), std::max(roi.y, pos.y - gap));
  br = cv::Point(std::min(roi.x + roi.width, pos.x + cols + gap), std::min(roi.y + roi.height, pos.y + rows + gap));
  tl.x = roi.x + (((tl.x - roi.x) >> levels) << levels);
  tl.y = roi.y + (((tl.y - roi.y) >> levels) << levels);
  br = tl + cv::Point(roundUpTo(br.x - tl.x, unit), roundUpTo(br.y - tl.y, unit));
  const cv::Point excess(std::max(br.x - (roi.x + roi.width), 0), std::max(br.y - (roi.y + roi.height), 0));
  tl -= excess;
  br -= excess;
  border[0] = pos.y - tl.y;
  border[1] = br.y - pos.y - rows;
  border[2] = pos.x - tl.x;
  border[3] = br.x - pos.x - cols;
  bottomList[0] = border[1];
  for (int k = 1; k <= levels; ++k) bottomList[k] = bottomList[k - 1] / 2;
}

int vemoMultibandBlend(cv::Mat& a, cv::Mat& b, cv::Mat& out, cv::Point pos, int width, int mode) {
  if (a.empty() || b.empty()) return MULTIBAND_EMPTY_INPUT;
  if (mode != 0 && mode != 1) return MULTIBAND_BAD_MODE;
  if (!validGeometry(a, b, pos, width, mode)) return MULTIBAND_BAD_GEOMETRY;

  BlendLayout layout;
  layout.levels = levelCount(width);
  const int unit = 1 << layout.levels;
  const int rows = a.rows;
  const int rest = b.cols - width;
  const int bandExtra = std::min(kBandUnits * unit + kBandExtra, rest);
  const cv::Mat bPart = mode == 0 ? b : b.colRange(0, width + bandExtra).clone();
  const int blendedWidth = a.cols + bPart.cols - width;
  layout.roi = cv::Rect(0, 0, roundUpTo(blendedWidth, unit), roundUpTo(rows, unit));
  layout.crop = cv::Rect(0, 0, blendedWidth, rows);

  // Hard seam in the middle of the overlap: a owns the columns left of
  // a.cols - width / 2, b the columns from there on.
  cv::Mat maskA(a.size(), CV_8U, cv::Scalar(255)), maskB(bPart.size(), CV_8U, cv::Scalar(255));
  maskA.colRange(a.cols - width / 2, a.cols).setTo(0);
  maskB.colRange(0, width - width / 2).setTo(0);
  calExpandValue(cv::Point(0, 0), layout.roi, layout.levels, a.cols, rows, layout.borderA, layout.bottomList,
                 layout.tlA, layout.brA);
  calExpandValue(pos, layout.roi, layout.levels, bPart.cols, rows, layout.borderB, layout.bottomList, layout.tlB,
                 layout.brB);
  cv::copyMakeBorder(maskA, layout.maskA, layout.borderA[0], layout.borderA[1], layout.borderA[2],
                     layout.borderA[3], cv::BORDER_REPLICATE);
  cv::copyMakeBorder(maskB, layout.maskB, layout.borderB[0], layout.borderB[1], layout.borderB[2],
                     layout.borderB[3], cv::BORDER_REPLICATE);

  cv::Mat blended16;
  if (mode == 0) {
    blended16 = blendOnce(a, bPart, layout, 0);
  } else {
    std::vector<cv::Mat> channelsA, channelsB, results;
    cv::split(a, channelsA);
    cv::split(bPart, channelsB);
    for (size_t c = 0; c < channelsA.size(); ++c) {
      results.push_back(blendOnce(channelsA[c], channelsB[c], layout, 1));
      channelsA[c].release();
      channelsB[c].release();
    }
    cv::merge(results, blended16);
  }
  cv::Mat blended;
  blended16.convertTo(blended, CV_8U);
  blended16.release();

  if (mode == 0 || bandExtra == rest) {
    out = blended;
    return MULTIBAND_OK;
  }
  // Only the columns that do not feel the cut edge of the band come from the
  // blend; the rest of b is copied unchanged.
  const int copyBoundary = kCopyUnits * unit + 1;
  cv::Mat result(rows, a.cols + b.cols - width, b.type());
  blended.colRange(0, a.cols + copyBoundary).copyTo(result.colRange(0, a.cols + copyBoundary));
  b.colRange(width + copyBoundary, b.cols).copyTo(result.colRange(a.cols + copyBoundary, result.cols));
  out = result;
  return MULTIBAND_OK;
}
