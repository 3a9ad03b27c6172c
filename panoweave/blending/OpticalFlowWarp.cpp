// Optical-flow seam warp: the flow between the two strips around the overlap
// is spread over the pair frame (left picture at column 0, right picture at
// column w2), both pictures are warped halfway along it and cross-faded or
// handed back for the caller's blend. The flow of a seam can be stored for
// the later exposure sets of a shot and read back.
//
// The pair field and the mirrored extension of each picture to the pair width
// are never built as pictures: each row band of the output computes its field
// rows and samples the picture with a mirrored border, which gives the same
// pixels with far less memory for the 8000-row polar seam.
#include "blending/OpticalFlowWarp.h"
#include "blending/novel_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"

namespace {

constexpr double kBlendPosition = 0.5;
constexpr int kRowsPerStripe = 64;

bool validInputs(const cv::Mat* left, const cv::Mat* right, int w2, int w3, const cv::Mat* out, bool singleForm,
                 const cv::Mat* leftOut, const cv::Mat* rightOut) {
    if (left == nullptr || right == nullptr) return false;
    if (left->type() != CV_8UC3 || right->type() != CV_8UC3) return false;
    if (w2 < 1 || w3 < 1 || left->rows < 1 || left->rows != right->rows) return false;
    if (left->cols != w2 + w3 || right->cols != w3 + w2) return false;
    return singleForm ? out != nullptr : (leftOut != nullptr && rightOut != nullptr);
}

// Warps a band of rows of both pictures: the left one by t, the right one by
// -(1 - t). Single-picture form: left own part | cross-faded overlap | right
// own part into out; two-picture form: the warped pictures into their outputs.
class SeamWarpInvoker : public cv::ParallelLoopBody {
public:
    SeamWarpInvoker(const cv::Mat& left, const cv::Mat& right, const PairField& field, int w2, int w3, cv::Mat* out,
                    cv::Mat* leftOut, cv::Mat* rightOut)
        : left_(left),
          right_(right),
          field_(field),
          w2_(w2),
          w3_(w3),
          weights_(crossFadeWeights(w3)),
          out_(out),
          leftOut_(leftOut),
          rightOut_(rightOut) {}

    void operator()(const cv::Range& stripe) const override {
        const cv::Range rows(stripe.start * kRowsPerStripe, std::min(stripe.end * kRowsPerStripe, left_.rows));
        const cv::Range leftColumns(0, w2_ + w3_), rightColumns(w2_, field_.width());
        if (out_ == nullptr) {
            cv::Mat leftDst = leftOut_->rowRange(rows), rightDst = rightOut_->rowRange(rows);
            generateNovelViewSimpleCvRemap(left_, 0, field_, kBlendPosition, rows, leftColumns, leftDst);
            generateNovelViewSimpleCvRemap(right_, w2_, field_, -(1.0 - kBlendPosition), rows, rightColumns, rightDst);
            return;
        }
        cv::Mat warpedLeft, warpedRight;
        generateNovelViewSimpleCvRemap(left_, 0, field_, kBlendPosition, rows, leftColumns, warpedLeft);
        generateNovelViewSimpleCvRemap(right_, w2_, field_, -(1.0 - kBlendPosition), rows, rightColumns, warpedRight);
        crossFadeOverlap(warpedLeft, warpedRight, weights_, w2_, out_->rowRange(rows));
    }

private:
    const cv::Mat& left_;
    const cv::Mat& right_;
    const PairField& field_;
    int w2_, w3_;
    std::vector<double> weights_;
    cv::Mat* out_;
    cv::Mat* leftOut_;
    cv::Mat* rightOut_;
};

// Strip flow of the seam: read back from the slot (zero when nothing fitting
// is stored), or computed and, in the storing mode, handed to a saver thread
// that the caller joins. The saver shares the flow, which is only read.
cv::Mat seamFlow(const cv::Mat& left, const cv::Mat& right, const SeamGeometry& g, int slot, FlowMode flowMode,
                 const char* folder, bool useFile, ForkedJob& saver) {
    cv::Mat flow;
    if (flowMode == FLOW_READ_SAVED) {
        if (!readFlowField(slot, cv::Size(g.stripWidth, g.rows), flow, folder, useFile))
            flow = cv::Mat::zeros(g.rows, g.stripWidth, CV_32FC2);
        return flow;
    }
    cv::Mat leftStrip, rightStrip;
    buildSeamStrips(left, right, g, leftStrip, rightStrip);
    computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 1, 1);
    if (flowMode == FLOW_COMPUTE_AND_SAVE)
        saver.start([slot, folder, useFile, flow] { saveFlowField(slot, flow, folder, useFile); });
    return flow;
}

}  // namespace

void generateNovelViewSimpleCvRemap(const cv::Mat& picture, int origin, const PairField& field, double t,
                                    cv::Range rows, cv::Range columns, cv::Mat& dst) {
    const float lastX = static_cast<float>(field.width() - 1);
    const float lastY = static_cast<float>(picture.rows - 1);
    std::vector<cv::Vec2f> fieldRow(field.width());
    cv::Mat map(rows.size(), columns.size(), CV_32FC2);
    for (int y = rows.start; y < rows.end; ++y) {
        field.row(y, fieldRow.data());
        cv::Vec2f* m = map.ptr<cv::Vec2f>(y - rows.start);
        for (int x = columns.start; x < columns.end; ++x) {
            const cv::Vec2f f = fieldRow[x];
            const float mx = std::min(std::max(static_cast<float>(x + f[0] * t), 0.f), lastX);
            const float my = std::min(std::max(static_cast<float>(y + f[1] * t), 0.f), lastY);
            m[x - columns.start] = cv::Vec2f(static_cast<float>(static_cast<double>(mx) - origin), my);
        }
    }
    cv::remap(picture, dst, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
}

std::vector<double> crossFadeWeights(int w3) {
    std::vector<double> weights(static_cast<size_t>(w3), 0.0);
    for (int k = 0; k < w3 && w3 > 1; ++k) weights[k] = static_cast<float>(k / (w3 - 1.0));
    return weights;
}

void crossFadeOverlap(const cv::Mat& warpedLeft, const cv::Mat& warpedRight, const std::vector<double>& weights, int w2,
                      cv::Mat dst) {
    const int w3 = static_cast<int>(weights.size());
    const size_t ownBytes = static_cast<size_t>(w2) * 3;
    for (int y = 0; y < dst.rows; ++y) {
        const uchar* l = warpedLeft.ptr<uchar>(y);
        const uchar* r = warpedRight.ptr<uchar>(y);
        uchar* o = dst.ptr<uchar>(y);
        std::memcpy(o, l, ownBytes);
        std::memcpy(o + (w2 + w3) * 3, r + w3 * 3, ownBytes);
        for (int k = 0; k < w3; ++k) {
            const double a = weights[k];
            const int x = w2 + k;
            for (int c = 0; c < 3; ++c)
                o[3 * x + c] = static_cast<uchar>(static_cast<int>(l[3 * x + c] * (1.0 - a) + r[3 * k + c] * a));
        }
    }
}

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

void buildSeamStrips(const cv::Mat& leftBgr, const cv::Mat& rightBgr, const SeamGeometry& g, cv::Mat& leftStrip,
                     cv::Mat& rightStrip) {
    const int span = g.w3 + g.ext;
    for (cv::Mat* strip : {&leftStrip, &rightStrip}) {
        onLargePictures(*strip).create(g.rows, g.stripWidth, CV_8UC4);
        strip->setTo(0);
    }
    cv::Mat leftPart = leftStrip.colRange(0, span), rightPart = rightStrip.colRange(g.ext, g.stripWidth);
    cv::cvtColor(leftBgr.colRange(g.w2 - g.ext, g.w2 + g.w3), leftPart, cv::COLOR_BGR2BGRA);
    cv::cvtColor(rightBgr.colRange(0, span), rightPart, cv::COLOR_BGR2BGRA);
}

int OpticalFlowWarp_simple(cv::Mat* left, cv::Mat* right, int w2, int w3, cv::Mat* out, bool useBand, int slot,
                           FlowMode flowMode, const char* folder, bool useFile, bool singleForm, cv::Mat* leftOut,
                           cv::Mat* rightOut) {
    if (!validInputs(left, right, w2, w3, out, singleForm, leftOut, rightOut)) return SEAMWARP_BAD_INPUT;
    try {
        // The call owns the pictures from here; the caller's matrices are emptied.
        const cv::Mat leftPicture = *left, rightPicture = *right;
        left->release();
        right->release();
        const SeamGeometry g = seamGeometry(leftPicture.rows, w2, w3);

        ForkedJob saver;
        cv::Mat flow = seamFlow(leftPicture, rightPicture, g, slot, flowMode, folder, useFile, saver);
        int start = g.stripStart;
        if (useBand) {
            flow = g.bandWidth > 0 ? flow.colRange(g.bandStartInStrip, g.bandStartInStrip + g.bandWidth).clone()
                                   : cv::Mat();
            start = g.bandStart;
        }
        const PairField field(flow, start, g.pairWidth);
        flow.release();

        cv::Mat single, leftHalf, rightHalf;
        if (singleForm) {
            onLargePictures(single).create(g.rows, g.pairWidth, CV_8UC3);
        } else {
            onLargePictures(leftHalf).create(g.rows, w2 + w3, CV_8UC3);
            onLargePictures(rightHalf).create(g.rows, w3 + w2, CV_8UC3);
        }
        const SeamWarpInvoker body(leftPicture, rightPicture, field, w2, w3, singleForm ? &single : nullptr, &leftHalf,
                                   &rightHalf);
        cv::parallel_for_(cv::Range(0, (g.rows + kRowsPerStripe - 1) / kRowsPerStripe), body);
        saver.join();  // a failed store only leaves the slot without a flow
        if (singleForm) {
            *out = single;
        } else {
            *leftOut = leftHalf;
            *rightOut = rightHalf;
        }
        return SEAMWARP_OK;
    } catch (...) {
        return SEAMWARP_FAILED;
    }
}
