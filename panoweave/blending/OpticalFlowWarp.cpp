// Optical-flow seam warp: the flow between the two strips around the overlap
// is spread over the pair frame, both pictures are warped halfway along it
// and cross-faded (or handed back for the caller's blend). The flow of a seam
// can be stored for the later exposure sets of a shot and read back.
#include "blending/OpticalFlowWarp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "blending/worker_thread.h"

namespace {

constexpr double kBlendPosition = 0.5;

bool validInputs(const cv::Mat* left, const cv::Mat* right, int w2, int w3, const cv::Mat* out,
                 bool singleForm, const cv::Mat* leftOut, const cv::Mat* rightOut) {
  if (left == nullptr || right == nullptr) return false;
  if (left->type() != CV_8UC3 || right->type() != CV_8UC3) return false;
  if (w2 < 1 || w3 < 1 || left->rows < 1 || left->rows != right->rows) return false;
  if (left->cols != w2 + w3 || right->cols != w3 + w2) return false;
  return singleForm ? out != nullptr : (leftOut != nullptr && rightOut != nullptr);
}

// The pair field: the strip flow at column start, ramps that rise from zero
// at the pair's first column to the flow's first column and fall from its
// last column back to zero at the pair's last column.
cv::Mat buildPairField(const cv::Mat& flow, int start, int rows, int pairWidth) {
  cv::Mat field = cv::Mat::zeros(rows, pairWidth, CV_32FC2);
  if (flow.empty()) return field;
  const int flowWidth = flow.cols;
  flow.copyTo(field.colRange(start, start + flowWidth));
  const float divisor = static_cast<float>(static_cast<double>(start - 1) + 0.000001);
  for (int y = 0; y < rows; ++y) {
    const cv::Vec2f first = flow.at<cv::Vec2f>(y, 0);
    const cv::Vec2f last = flow.at<cv::Vec2f>(y, flowWidth - 1);
    cv::Vec2f* row = field.ptr<cv::Vec2f>(y);
    for (int x = 0; x < start; ++x) {
      row[x] = first * (static_cast<float>(x) / divisor);
      row[start + flowWidth + x] = last * (static_cast<float>(start - 1 - x) / divisor);
    }
  }
  return field;
}

cv::Mat toBgr(const cv::Mat& bgra) {
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

// Strip flow of the seam: read back from the slot, or computed (and then
// stored by a saver thread, which the caller joins).
cv::Mat seamFlow(const cv::Mat& leftBgra, const cv::Mat& rightBgra, const SeamGeometry& g, int slot,
                 int flowMode, const char* folder, bool useFile, ForkedJob& saver, cv::Mat& savedCopy) {
  cv::Mat flow;
  if (flowMode == FLOW_READ_SAVED) {
    flow = cv::Mat::zeros(g.rows, g.stripWidth, CV_32FC2);
    readFlowField(slot, flow, folder, useFile);  // nothing stored: zero flow, plain cross-fade
    return flow;
  }
  cv::Mat leftStrip, rightStrip;
  buildSeamStrips(leftBgra, rightBgra, g, leftStrip, rightStrip);
  computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 1, 1);
  if (flowMode == FLOW_COMPUTE_AND_SAVE) {
    savedCopy = flow.clone();
    saver.start([slot, folder, useFile, &savedCopy] { saveFlowField(slot, savedCopy, folder, useFile); });
  }
  return flow;
}

}  // namespace

SeamGeometry seamGeometry(int rows, int w2, int w3) {
  SeamGeometry g;
  g.rows = rows;
  g.w2 = w2;
  g.w3 = w3;
  g.ext = std::min(static_cast<int>(w3 * 1.5 * 0.7), static_cast<int>(w2 * 0.7));
  g.stripWidth = w3 + 2 * g.ext;
  g.stripStart = w2 - g.ext;
  g.pairWidth = w2 + w3 + w2;
  g.bandWidth = (static_cast<int>(w3 * 0.3) + 1) & ~1;
  g.bandStartInStrip = (g.stripWidth - g.bandWidth) / 2;
  g.bandStart = (w3 + 2 * w2 - g.bandWidth) / 2;
  return g;
}

void buildSeamStrips(const cv::Mat& leftBgra, const cv::Mat& rightBgra, const SeamGeometry& g,
                     cv::Mat& leftStrip, cv::Mat& rightStrip) {
  const int span = g.w3 + g.ext;
  leftStrip = cv::Mat::zeros(g.rows, g.stripWidth, CV_8UC4);
  rightStrip = cv::Mat::zeros(g.rows, g.stripWidth, CV_8UC4);
  leftBgra.colRange(g.w2 - g.ext, g.w2 + g.w3).copyTo(leftStrip.colRange(0, span));
  rightBgra.colRange(0, span).copyTo(rightStrip.colRange(g.ext, g.stripWidth));
}

cv::Mat generateNovelViewSimpleCvRemap(const cv::Mat& picture, const cv::Mat& field, double t) {
  CV_Assert(field.type() == CV_32FC2 && field.size() == picture.size());
  const float lastX = static_cast<float>(picture.cols - 1), lastY = static_cast<float>(picture.rows - 1);
  cv::Mat map(picture.size(), CV_32FC2);
  for (int y = 0; y < picture.rows; ++y) {
    const cv::Vec2f* f = field.ptr<cv::Vec2f>(y);
    cv::Vec2f* m = map.ptr<cv::Vec2f>(y);
    for (int x = 0; x < picture.cols; ++x) {
      const float mx = static_cast<float>(x + f[x][0] * t);
      const float my = static_cast<float>(y + f[x][1] * t);
      m[x][0] = std::min(std::max(mx, 0.f), lastX);
      m[x][1] = std::min(std::max(my, 0.f), lastY);
    }
  }
  cv::Mat warped;
  cv::remap(picture, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return warped;
}

void generateNovelView_simplify(double t, cv::Mat& out, cv::Mat& left, cv::Mat& right, cv::Mat& field,
                                int w2, int w3) {
  cv::Mat warpedLeft = generateNovelViewSimpleCvRemap(left, field, t);
  left.release();
  cv::Mat warpedRight = generateNovelViewSimpleCvRemap(right, field, -(1.0 - t));
  right.release();
  field.release();

  // One weight per overlap column, from the left picture only (0) to the
  // right picture only (1); a one-column overlap takes the left picture.
  std::vector<double> weights(static_cast<size_t>(w3), 0.0);
  for (int k = 0; k < w3 && w3 > 1; ++k) weights[k] = static_cast<float>(k / (w3 - 1.0));

  cv::Mat blended(warpedLeft.size(), CV_8UC4);
  const size_t ownBytes = static_cast<size_t>(w2) * 4;
  const size_t rightBytes = static_cast<size_t>(blended.cols - (w2 + w3)) * 4;
  for (int y = 0; y < blended.rows; ++y) {
    const uchar* l = warpedLeft.ptr<uchar>(y);
    const uchar* r = warpedRight.ptr<uchar>(y);
    uchar* o = blended.ptr<uchar>(y);
    std::memcpy(o, l, ownBytes);
    std::memcpy(o + (w2 + w3) * 4, r + (w2 + w3) * 4, rightBytes);
    for (int x = w2; x < w2 + w3; ++x) {
      const double a = weights[x - w2];
      for (int c = 0; c < 3; ++c)
        o[4 * x + c] = static_cast<uchar>(static_cast<int>(l[4 * x + c] * (1.0 - a) + r[4 * x + c] * a));
      o[4 * x + 3] = 255;
    }
  }
  out = blended;
}

int OpticalFlowWarp_simple(cv::Mat* left, cv::Mat* right, int w2, int w3, cv::Mat* out, bool useBand,
                           int slot, int flowMode, const char* folder, bool useFile, bool singleForm,
                           cv::Mat* leftOut, cv::Mat* rightOut) {
  if (!validInputs(left, right, w2, w3, out, singleForm, leftOut, rightOut)) return SEAMWARP_BAD_INPUT;
  try {
    const SeamGeometry g = seamGeometry(left->rows, w2, w3);
    cv::Mat leftBgra, rightBgra;
    cv::cvtColor(*left, leftBgra, cv::COLOR_BGR2BGRA);
    cv::cvtColor(*right, rightBgra, cv::COLOR_BGR2BGRA);
    left->release();
    right->release();

    ForkedJob saver;
    cv::Mat savedCopy;
    cv::Mat flow = seamFlow(leftBgra, rightBgra, g, slot, flowMode, folder, useFile, saver, savedCopy);
    int start = g.stripStart;
    if (useBand) {
      flow = g.bandWidth > 0 ? flow.colRange(g.bandStartInStrip, g.bandStartInStrip + g.bandWidth).clone()
                             : cv::Mat();
      start = g.bandStart;
    }
    cv::Mat field = buildPairField(flow, start, g.rows, g.pairWidth);
    flow.release();
    saver.join();
    savedCopy.release();

    cv::Mat leftExtended, rightExtended;
    cv::copyMakeBorder(leftBgra, leftExtended, 0, 0, 0, g.pairWidth - leftBgra.cols, cv::BORDER_REFLECT_101);
    leftBgra.release();
    cv::copyMakeBorder(rightBgra, rightExtended, 0, 0, g.pairWidth - rightBgra.cols, 0, cv::BORDER_REFLECT_101);
    rightBgra.release();

    if (singleForm) {
      cv::Mat blended;
      generateNovelView_simplify(kBlendPosition, blended, leftExtended, rightExtended, field, w2, w3);
      *out = toBgr(blended);
    } else {
      cv::Mat warped = generateNovelViewSimpleCvRemap(leftExtended, field, kBlendPosition);
      leftExtended.release();
      cv::Mat leftResult = toBgr(warped.colRange(0, w2 + w3));
      warped = generateNovelViewSimpleCvRemap(rightExtended, field, -(1.0 - kBlendPosition));
      rightExtended.release();
      *rightOut = toBgr(warped.colRange(w2, g.pairWidth));
      *leftOut = leftResult;
    }
    return SEAMWARP_OK;
  } catch (...) {
    return SEAMWARP_FAILED;
  }
}
