// The older seam warps of the chart-based pipelines. They share the strip
// geometry of the seam warp, but estimate the flow with the steadied
// estimator and the seam's state slot, keep a stored flow in files only, and
// hand back both warped pictures pair-frame wide. The zenith-strip form cuts
// the flow to the centred band of the overlap and always keeps the state.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "blending/older_flow.h"

namespace {

constexpr double kOlderBlendPosition = 0.5;
constexpr int kOlderRowsPerStripe = 64;

// One call of an older seam warp, as the two entry points ask for it.
struct OlderSeamRequest {
    int slot = 0;
    int w2 = 0, w3 = 0;
    OlderFlowMode mode = OLDFLOW_COMPUTE;
    const char* folder = nullptr;
    bool dumpFlow = false;
    bool keepState = false;
    bool handBackWarped = false;  // fill the two warped outputs
    bool useBand = false;         // cut the flow to the centred band of the overlap
    RampArithmetic ramp = RampArithmetic::kWeightFirst;
};

bool validRequest(const OlderSeamRequest& r, const cv::Mat& left, const cv::Mat& right) {
    if (r.slot < 0 || r.slot >= FLOW_STATE_SLOT_COUNT) return false;
    if (r.mode != OLDFLOW_COMPUTE && r.mode != OLDFLOW_READ && r.mode != OLDFLOW_SAVE) return false;
    if (left.type() != CV_8UC3 || right.type() != CV_8UC3) return false;
    if (r.w2 < 1 || r.w3 < 1 || left.rows < 1 || left.rows != right.rows) return false;
    return left.cols == r.w2 + r.w3 && right.cols == r.w3 + r.w2;
}

// Bytes of a flow field as the flow files count them, or -1 when they do
// not fit the store's int count.
int fieldBytes(const cv::Mat& flow) {
    const int64_t bytes = static_cast<int64_t>(flow.step[0]) * flow.rows;
    return bytes <= INT_MAX ? static_cast<int>(bytes) : -1;
}

// The strip flow of the seam: read from the slot's file (zero when it is
// missing or of another length), or estimated with the slot's state and, in
// the storing mode, written to the slot's file.
cv::Mat olderSeamFlow(const OlderSeamRequest& r, const cv::Mat& left, const cv::Mat& right, const SeamGeometry& g) {
    if (r.mode == OLDFLOW_READ) {
        cv::Mat flow = cv::Mat::zeros(g.rows, g.stripWidth, CV_32FC2);
        const int bytes = fieldBytes(flow);
        if (bytes > 0) ReadFlowPureData(r.slot, flow.data, r.folder, bytes, true);
        return flow;
    }
    cv::Mat leftStrip, rightStrip, flow;
    buildSeamStrips(left, right, g, leftStrip, rightStrip);
    _MyStructMemory& state = myMemory[r.slot];
    computeOpticalFlow(rightStrip, leftStrip, state.prevFlow, state.prevI0, state.prevI1, flow, DIRECTION_DOWN);
    const int bytes = fieldBytes(flow);
    if (r.mode == OLDFLOW_SAVE && bytes > 0 && flow.isContinuous())
        SaveFlowPureData(r.slot, flow.data, r.folder, bytes, true);
    return flow;
}

int warpOlderSeam(const OlderSeamRequest& r, const cv::Mat& left, const cv::Mat& right, cv::Mat& out,
                  cv::Mat& leftWarped, cv::Mat& rightWarped) {
    if (!validRequest(r, left, right)) return SEAMWARP_BAD_INPUT;
    try {
        const SeamGeometry g = seamGeometry(left.rows, r.w2, r.w3);
        cv::Mat flow = olderSeamFlow(r, left, right, g);
        if (!r.keepState) init_mem_single(r.slot);
        if (r.dumpFlow) fnSaveWeiYi(flow);
        int start = g.stripStart;
        if (r.useBand) {
            flow = g.bandWidth > 0 ? flow.colRange(g.bandStartInStrip, g.bandStartInStrip + g.bandWidth).clone()
                                   : cv::Mat();
            start = g.bandStart;
        }
        const PairField field(flow, start, g.pairWidth, r.ramp);
        flow.release();
        cv::Mat view, leftView, rightView;
        if (!generateNovelView(kOlderBlendPosition, view, r.handBackWarped ? &leftView : nullptr,
                               r.handBackWarped ? &rightView : nullptr, left, right, field, r.w2, r.w3))
            return SEAMWARP_FAILED;
        out = view;
        leftWarped = leftView;
        rightWarped = rightView;
        return SEAMWARP_OK;
    } catch (...) {
        return SEAMWARP_FAILED;
    }
}

// Warps a band of rows of both pictures over the whole pair frame and
// cross-fades the band of the novel view.
class NovelViewInvoker : public cv::ParallelLoopBody {
public:
    NovelViewInvoker(double t, const cv::Mat& left, const cv::Mat& right, const PairField& field, int w2, int w3,
                     cv::Mat& out, cv::Mat* leftWarped, cv::Mat* rightWarped)
        : t_(t),
          left_(left),
          right_(right),
          field_(field),
          w2_(w2),
          weights_(crossFadeWeights(w3)),
          out_(out),
          leftWarped_(leftWarped),
          rightWarped_(rightWarped) {}

    void operator()(const cv::Range& stripe) const override {
        const cv::Range rows(stripe.start * kOlderRowsPerStripe,
                             std::min(stripe.end * kOlderRowsPerStripe, left_.rows));
        const cv::Range columns(0, field_.width());
        cv::Mat leftBand, rightBand;
        if (leftWarped_ != nullptr) leftBand = leftWarped_->rowRange(rows);
        if (rightWarped_ != nullptr) rightBand = rightWarped_->rowRange(rows);
        generateNovelViewSimpleCvRemap(left_, 0, field_, t_, rows, columns, leftBand);
        generateNovelViewSimpleCvRemap(right_, w2_, field_, -(1.0 - t_), rows, columns, rightBand);
        crossFadeOverlap(leftBand, rightBand.colRange(w2_, columns.end), weights_, w2_, out_.rowRange(rows));
    }

private:
    double t_;
    const cv::Mat& left_;
    const cv::Mat& right_;
    const PairField& field_;
    int w2_;
    std::vector<double> weights_;
    cv::Mat& out_;
    cv::Mat* leftWarped_;
    cv::Mat* rightWarped_;
};

}  // namespace

bool generateNovelView(double t, cv::Mat& out, cv::Mat* leftWarped, cv::Mat* rightWarped, const cv::Mat& left,
                       const cv::Mat& right, const PairField& field, int w2, int w3) {
    const cv::Size size(field.width(), left.rows);
    out.create(size, CV_8UC3);
    for (cv::Mat* warped : {leftWarped, rightWarped})
        if (warped != nullptr) warped->create(size, CV_8UC3);
    const NovelViewInvoker body(t, left, right, field, w2, w3, out, leftWarped, rightWarped);
    return parallelForGuarded(cv::Range(0, (left.rows + kOlderRowsPerStripe - 1) / kOlderRowsPerStripe), body);
}

int kaOpticalFlowWarp_Base_useAllGL(int slot, const cv::Mat& left, const cv::Mat& right, int w2, int w3, cv::Mat& out,
                                    cv::Mat& leftWarped, cv::Mat& rightWarped, int dump, int twoPictures, int keepState,
                                    OlderFlowMode mode, const char* folder) {
    OlderSeamRequest request{slot, w2, w3, mode, folder, dump == 1};
    request.keepState = keepState == 1;
    request.handBackWarped = twoPictures == 1;
    request.ramp = RampArithmetic::kProductFirst;
    return warpOlderSeam(request, left, right, out, leftWarped, rightWarped);
}

int kaOpticalFlowWarp_top(int slot, const cv::Mat& left, const cv::Mat& right, int w2, int w3, cv::Mat& out,
                          cv::Mat& leftWarped, cv::Mat& rightWarped, int dump, OlderFlowMode mode, const char* folder) {
    OlderSeamRequest request{slot, w2, w3, mode, folder, dump == 1};
    request.keepState = true;
    request.handBackWarped = true;
    request.useBand = true;
    return warpOlderSeam(request, left, right, out, leftWarped, rightWarped);
}
