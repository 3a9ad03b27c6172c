#include "pipeline8k/quarter_turn.h"

#include "imagecore/large_pictures.h"

namespace {

constexpr int kTurnStripeRows = 64;  // output rows per stripe

// Output rows [r0, r1) of the turned picture come from a block of source
// columns: its transpose, flipped about the x axis (anticlockwise: output
// row r shows source column W-1-r) or the y axis (clockwise: output row r
// shows source column r, read bottom-up).
class QuarterTurnInvoker : public cv::ParallelLoopBody {
public:
    QuarterTurnInvoker(const cv::Mat& src, cv::Mat& dst, bool clockwise)
        : src_(src), dst_(dst), clockwise_(clockwise) {}

    void operator()(const cv::Range& stripes) const override {
        const int r0 = stripes.start * kTurnStripeRows;
        const int r1 = std::min(stripes.end * kTurnStripeRows, dst_.rows);
        const cv::Mat columns = clockwise_ ? src_.colRange(r0, r1) : src_.colRange(src_.cols - r1, src_.cols - r0);
        cv::Mat block;
        cv::transpose(columns, block);
        cv::Mat out = dst_.rowRange(r0, r1);
        cv::flip(block, out, clockwise_ ? 1 : 0);
    }

private:
    const cv::Mat& src_;
    cv::Mat& dst_;
    bool clockwise_;
};

void turnParallel(cv::Mat& picture, bool clockwise) {
    if (picture.empty()) return;
    cv::Mat turned;
    onLargePictures(turned).create(picture.cols, picture.rows, picture.type());
    const int stripes = (turned.rows + kTurnStripeRows - 1) / kTurnStripeRows;
    cv::parallel_for_(cv::Range(0, stripes), QuarterTurnInvoker(picture, turned, clockwise));
    picture = turned;
}

}  // namespace

void turnAnticlockwiseParallel(cv::Mat& picture) { turnParallel(picture, false); }

void turnClockwiseParallel(cv::Mat& picture) { turnParallel(picture, true); }
