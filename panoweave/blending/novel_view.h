/* Pieces the seam warps of this folder share: the flow spread over the pair
 * frame (left picture at column 0, right picture at column w2), the
 * resampling of one picture along a multiple of it, the cross-fade of the
 * overlap, and parallel bodies that keep their exceptions. Internal: not
 * part of the library's exports. */
#ifndef PANOWEAVE_BLENDING_NOVEL_VIEW_H
#define PANOWEAVE_BLENDING_NOVEL_VIEW_H

#include <algorithm>
#include <atomic>
#include <vector>

#include <opencv2/core.hpp>

/* How a ramp value is rounded: the seam warps scale the edge vector by the
 * weight x / D; the older seam warp multiplies first and divides the product
 * by D. The two differ in the last bit. */
enum class RampArithmetic { kWeightFirst, kProductFirst };

/* The flow over the whole pair frame: the strip flow from column start, and
 * ramps that rise from zero at the pair's first column to the flow's first
 * column and fall from its last column back to zero; columns beyond the
 * right ramp (an odd pair with the band) keep zero. An empty flow is the
 * zero field. Rows are formed on demand, so the field is never held whole. */
class PairField {
public:
    PairField(cv::Mat flow, int start, int pairWidth, RampArithmetic ramp = RampArithmetic::kWeightFirst)
        : flow_(std::move(flow)),
          start_(start),
          pairWidth_(pairWidth),
          divisor_(static_cast<float>(static_cast<double>(start - 1) + 0.000001)),
          ramp_(ramp) {}

    int width() const { return pairWidth_; }

    /* Field row y into out (width() vectors). */
    void row(int y, cv::Vec2f* out) const {
        std::fill(out, out + pairWidth_, cv::Vec2f(0.f, 0.f));
        if (flow_.empty()) return;
        const int flowWidth = flow_.cols;
        const cv::Vec2f* flow = flow_.ptr<cv::Vec2f>(y);
        std::copy(flow, flow + flowWidth, out + start_);
        const cv::Vec2f first = flow[0], last = flow[flowWidth - 1];
        for (int x = 0; x < start_; ++x) {
            out[x] = rampValue(first, static_cast<float>(x));
            out[start_ + flowWidth + x] = rampValue(last, static_cast<float>(start_ - 1 - x));
        }
    }

private:
    cv::Vec2f rampValue(const cv::Vec2f& edge, float steps) const {
        if (ramp_ == RampArithmetic::kProductFirst)
            return cv::Vec2f(steps * edge[0] / divisor_, steps * edge[1] / divisor_);
        return edge * (steps / divisor_);
    }

    cv::Mat flow_;
    int start_, pairWidth_;
    float divisor_;
    RampArithmetic ramp_;
};

/* Samples a picture that sits at column origin of the pair frame along t
 * times the field, for the given pair rows and columns, into dst (rows x
 * columns, the picture's type). Positions are clamped to the pair frame;
 * beyond the picture's own columns it is mirrored without repeating the edge
 * pixel, as if extended to the pair width. */
void generateNovelViewSimpleCvRemap(const cv::Mat& picture, int origin, const PairField& field, double t,
                                    cv::Range rows, cv::Range columns, cv::Mat& dst);

/* Cross-fade weights of the overlap columns, from the left picture only (0)
 * to the right picture only (1); a one-column overlap takes the left picture. */
std::vector<double> crossFadeWeights(int w3);

/* Left own part | cross-faded overlap | right own part of 8-bit BGR rows:
 * warpedLeft covers pair columns 0 to w2 + w3 - 1, warpedRight pair columns
 * w2 to the end; dst is rows x (2 w2 + w3). */
void crossFadeOverlap(const cv::Mat& warpedLeft, const cv::Mat& warpedRight, const std::vector<double>& weights, int w2,
                      cv::Mat dst);

/* Runs a parallel body over range on OpenCV's pool. An exception inside a
 * stripe is caught in that stripe; false is returned when any stripe failed. */
inline bool parallelForGuarded(const cv::Range& range, const cv::ParallelLoopBody& body) {
    std::atomic<bool> failed{false};
    cv::parallel_for_(range, [&body, &failed](const cv::Range& stripe) {
        try {
            body(stripe);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    return !failed.load(std::memory_order_relaxed);
}

#endif
