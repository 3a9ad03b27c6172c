// Dense optical flow between two overlapping BGRA strips: a 0.9-step pyramid
// of the reduced grey levels, refined from the coarsest level down by
// propagation sweeps with one gradient-descent step per pixel on a cost of
// image-gradient agreement, smoothness and displacement size.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>
#include <exception>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"
#include "blending/flow_estimator_stages.h"
#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"

namespace {

constexpr float kPyramidScale = 0.9f;
constexpr int kSmallestLevelSide = 24;  // a level whose side would be this or less is not built
constexpr int kLevelCap = 1000;
constexpr float kValidAlpha = 0.9f;
constexpr float kSmoothnessWeight = 0.001f;
constexpr float kMagnitudeWeight = 0.01f;
constexpr float kDerivativeStep = 0.001f;
constexpr float kDescentRate = 0.5f;
constexpr float kInitialSearchBias = 0.8f;

// Flow pictures come from the large picture buffers: the seams run one
// after another and side by side, and reused pages spare the kernel clearing
// fresh ones for every level.
cv::Mat newFlowPicture(cv::Size size, int type) {
    cv::Mat m;
    createLargePicture(m, size, type);
    return m;
}

// Scratch pictures of one flow. Every level needs the same temporaries, none
// larger than at the finest level, so they are views of one buffer sized for
// that level: its pages are touched fresh once per flow instead of once per
// level, and being large it comes from the job's kept pages, reused by the
// next flow. A temporary shares an area with those whose users are done.
class FlowWorkspace {
public:
    enum class Use {
        kRawGradient,
        kGradient0,
        kGradient1,
        kBlurredFlow,
        kFlowBeforeSweep,
        kMedianChannel0,
        kMedianChannel1,
        kMedianFiltered0,
        kMedianFiltered1,
        kMedianStripes,
        kSmoothedFlow,
        kEnlargedFlow,
        kLevelFlow
    };

    // Areas hold a two-channel float picture of the finest level, rounded up
    // to whole cache lines.
    explicit FlowWorkspace(cv::Size finest)
        : areaBytes_(roundUpToLine(static_cast<int64_t>(finest.area()) * CV_ELEM_SIZE(CV_32FC2))) {
        CV_Assert(areaBytes_ <= INT_MAX);
        buffer_ = newFlowPicture(cv::Size(static_cast<int>(areaBytes_), kAreas), CV_8UC1);
    }

    // A picture of the given size and type in the use's place; it lives as
    // long as the workspace and until the next picture of a use sharing it.
    cv::Mat picture(Use use, cv::Size size, int type) {
        const Place place = placeOf(use);
        const int64_t room = place.half == Half::kNone ? areaBytes_ : areaBytes_ / 2;
        CV_Assert(static_cast<int64_t>(size.area()) * CV_ELEM_SIZE(type) <= room);
        uchar* start = buffer_.ptr(place.area) + (place.half == Half::kSecond ? areaBytes_ / 2 : 0);
        return cv::Mat(size, type, start);
    }

private:
    static constexpr int kAreas = 5;
    enum class Half { kNone, kFirst, kSecond };
    struct Place {
        int area;
        Half half;
    };

    static int64_t roundUpToLine(int64_t bytes) { return (bytes + 127) / 128 * 128; }

    // Raw gradients are done before the sweep copies the flow; gradients and
    // the blurred flow are done once the sweeps are; the median's channels
    // before the flow is smoothed and enlarged.
    static Place placeOf(Use use) {
        switch (use) {
            case Use::kRawGradient:
            case Use::kFlowBeforeSweep:
            case Use::kSmoothedFlow:
                return {0, Half::kNone};
            case Use::kGradient0:
            case Use::kEnlargedFlow:
                return {1, Half::kNone};
            case Use::kMedianChannel0:
                return {1, Half::kFirst};
            case Use::kMedianChannel1:
                return {1, Half::kSecond};
            case Use::kGradient1:
                return {2, Half::kNone};
            case Use::kMedianFiltered0:
                return {2, Half::kFirst};
            case Use::kMedianFiltered1:
                return {2, Half::kSecond};
            case Use::kBlurredFlow:
            case Use::kMedianStripes:
                return {3, Half::kNone};
            case Use::kLevelFlow:
                return {4, Half::kNone};
        }
        return {4, Half::kNone};
    }

    int64_t areaBytes_;
    cv::Mat buffer_;
};

using Use = FlowWorkspace::Use;

// Stripes of rows for a filter that reaches halo rows up and down.
int rowStripes(int rows, int halo) { return std::max(1, std::min(cv::getNumThreads(), rows / (8 * halo + 32))); }

// Applies a filter that reaches halo rows up and down to stripes of rows in
// parallel, into dst (the size and type of src). Each stripe is filtered
// together with its halo rows into its own rows of scratch (2 * halo rows
// more per stripe than src) and only its own rows are kept, so the result
// equals filtering the whole picture.
template <class Filter>
void filterInRowStripes(const cv::Mat& src, cv::Mat& dst, cv::Mat& scratch, int halo, const Filter& filter) {
    const int rows = src.rows;
    const int stripes = rowStripes(rows, halo);
    CV_Assert(scratch.rows >= rows + 2 * halo * stripes && scratch.cols == src.cols && scratch.type() == src.type());
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int first = rows * i / stripes, end = rows * (i + 1) / stripes;
            const int contextFirst = std::max(0, first - halo), contextEnd = std::min(rows, end + halo);
            // Stripe i's scratch rows end where stripe i + 1's begin at the latest.
            const int scratchFirst = contextFirst + 2 * halo * i;
            cv::Mat filtered = scratch.rowRange(scratchFirst, scratchFirst + contextEnd - contextFirst);
            filter(src.rowRange(contextFirst, contextEnd), filtered);
            filtered.rowRange(first - contextFirst, end - contextFirst).copyTo(dst.rowRange(first, end));
        }
    });
}

// Blurs stripes of rows in parallel straight into the result: a stripe
// taken as a view of the picture reads the rows beyond its edges from the
// picture itself (the border applies only at the picture's own edges), so
// the result equals blurring the whole picture without copying halo rows.
// A picture that is itself a view (a pyramid level, say) is blurred from a
// copy, so that its edges never read the pixels around it. blurred (the
// size and type of the picture) must not overlap it.
void gaussianInto(const cv::Mat& picture, cv::Mat& blurred, int size, double sigma) {
    const cv::Mat src = picture.isSubmatrix() ? picture.clone() : picture;
    const int rows = src.rows;
    const int stripes = std::max(1, std::min(cv::getNumThreads(), rows / (4 * size + 32)));
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const cv::Range own(rows * i / stripes, rows * (i + 1) / stripes);
            cv::Mat out = blurred.rowRange(own);
            cv::GaussianBlur(src.rowRange(own), out, cv::Size(size, size), sigma, sigma, cv::BORDER_REFLECT_101);
        }
    });
}

// The same into a new picture; dst may be the picture itself.
void gaussian(const cv::Mat& picture, cv::Mat& dst, int size, double sigma) {
    cv::Mat blurred = newFlowPicture(picture.size(), picture.type());
    gaussianInto(picture, blurred, size, sigma);
    dst = blurred;
}

// The images of one pyramid level as the stripe workers see them. Gradients
// are packed per pixel as (x, y) pairs so one bilinear lookup serves both.
struct _CalParam {
    cv::Mat A0, A1;
    cv::Mat grad0, grad1;  // CV_32FC2: (G0x, G0y) and (G1x, G1y)
    cv::Mat flow, blurredFlow;
    const cv::Mat* outsideRows = nullptr;  // flow before the sweep, for rows of other stripes
    int startRow = 0, rowCount = 0, width = 0;
};

// Bilinear lookup of both channels of a CV_32FC2 image, pulled into the
// picture: positions beyond the second-to-last column (row) take its values.
struct BilinearSampler {
    explicit BilinearSampler(const cv::Mat& image)
        : data(image.ptr<float>(0)),
          stride(image.step1()),
          maxX(static_cast<float>(image.cols - 2)),
          maxY(static_cast<float>(image.rows - 2)) {}
    const float* data;
    size_t stride;  // floats per row
    float maxX, maxY;
};

inline void getPixBilinear32FExtend(const BilinearSampler& image, float x, float y, float out[2]) {
    x = x > 0.f ? (x < image.maxX ? x : image.maxX) : 0.f;
    y = y > 0.f ? (y < image.maxY ? y : image.maxY) : 0.f;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float ax = x - static_cast<float>(ix), ay = y - static_cast<float>(iy);
    const float* top = image.data + image.stride * static_cast<size_t>(iy) + 2 * ix;
    const float* bottom = top + image.stride;
    for (int c = 0; c < 2; ++c) {
        const float a = top[c], b = top[2 + c], cc = bottom[c], d = bottom[2 + c];
        out[c] = a + (b - a) * ax + (cc - a) * ay + (a + d - b - cc) * ax * ay;
    }
}

// The cost of candidate displacements at one pixel (x, y): the distance of
// its gradient to the second picture's gradient at the matched place, plus
// the distance to the blurred flow and the size of the displacement.
class PixelCost {
public:
    PixelCost(const BilinearSampler& grad1, int x, int y, const float* ownGradient, const float* blurredFlow,
              float width)
        : grad1_(grad1),
          x_(static_cast<float>(x)),
          y_(static_cast<float>(y)),
          gx_(ownGradient[0]),
          gy_(ownGradient[1]),
          bx_(blurredFlow[0]),
          by_(blurredFlow[1]),
          width_(width) {}

    float errorFunction(float fx, float fy) const {
        float matched[2];
        getPixBilinear32FExtend(grad1_, x_ + fx, y_ + fy, matched);
        const float gx = gx_ - matched[0], gy = gy_ - matched[1];
        const float sx = bx_ - fx, sy = by_ - fy;
        return std::sqrt(gx * gx + gy * gy) + kSmoothnessWeight * std::sqrt(sx * sx + sy * sy) +
               kMagnitudeWeight * std::fabs(fy) / width_ + kMagnitudeWeight * std::fabs(fx) / width_;
    }

private:
    const BilinearSampler& grad1_;
    float x_, y_, gx_, gy_, bx_, by_, width_;
};

// Takes the candidate when it is strictly cheaper than the current flow.
inline void proposeFlowUpdate(const PixelCost& cost, float* flow, float& currentCost, const float* candidate) {
    const float cx = candidate[0], cy = candidate[1];
    const float candidateCost = cost.errorFunction(cx, cy);
    if (candidateCost < currentCost) {
        flow[0] = cx;
        flow[1] = cy;
        currentCost = candidateCost;
    }
}

// Forward-difference gradient of the cost at the present flow.
inline cv::Point2f errorGradient(const PixelCost& cost, const float* flow, float currentCost) {
    return cv::Point2f((cost.errorFunction(flow[0] + kDerivativeStep, flow[1]) - currentCost) / kDerivativeStep,
                       (cost.errorFunction(flow[0], flow[1] + kDerivativeStep) - currentCost) / kDerivativeStep);
}

// Flow row of a neighbour: the live flow inside the stripe, the flow as it
// stood before the sweep for a row of another stripe.
inline const float* neighbourRow(const _CalParam& p, int row, int firstOwnRow, int lastOwnRow) {
    const bool own = row >= firstOwnRow && row <= lastOwnRow;
    return (own || p.outsideRows == nullptr ? p.flow : *p.outsideRows).ptr<float>(row);
}

// One row of a sweep: forward (columns left to right, candidates from the
// left and upper neighbours) or backward (columns right to left, right and
// lower neighbours; across is the neighbouring row already swept, or null).
// Every pixel valid in both pictures tries the candidates and then takes one
// gradient-descent step. The gate lets a row wait for the row before it.
template <class Gate>
void sweepRow(_CalParam& p, const BilinearSampler& grad1, int y, bool backward, const float* across, Gate& gate) {
    const int width = p.width, step = backward ? -1 : 1;
    const float levelWidth = static_cast<float>(width);
    float* row = p.flow.ptr<float>(y);
    const float* a0 = p.A0.ptr<float>(y);
    const float* a1 = p.A1.ptr<float>(y);
    const float* grad0 = p.grad0.ptr<float>(y);
    const float* blurred = p.blurredFlow.ptr<float>(y);
    for (int i = 0; i < width; ++i) {
        const int x = backward ? width - 1 - i : i;
        if (a0[x] > kValidAlpha && a1[x] > kValidAlpha) {
            gate.reach(i);
            const PixelCost cost(grad1, x, y, grad0 + 2 * x, blurred + 2 * x, levelWidth);
            float* f = row + 2 * x;
            float current = cost.errorFunction(f[0], f[1]);
            if (i > 0) proposeFlowUpdate(cost, f, current, f - 2 * step);
            if (across != nullptr) proposeFlowUpdate(cost, f, current, across + 2 * x);
            const cv::Point2f g = errorGradient(cost, f, current);
            f[0] -= kDescentRate * g.x;
            f[1] -= kDescentRate * g.y;
        }
        gate.passed(i);
    }
    gate.finish();
}

struct NoGate {
    void reach(int) {}
    void passed(int) {}
    void finish() {}
};

// One sweep over the rows of a stripe: downwards from the start row, or
// upwards from it in the backward sweep.
void sweep(_CalParam& p, bool backward) {
    const int height = p.flow.rows;
    const int first = backward ? p.startRow - p.rowCount + 1 : p.startRow;
    const int last = backward ? p.startRow : p.startRow + p.rowCount - 1;
    const int step = backward ? -1 : 1;
    const BilinearSampler grad1(p.grad1);
    NoGate gate;
    for (int y = backward ? last : first; backward ? y >= first : y <= last; y += step) {
        const int neighbourY = y - step;
        const float* across =
            neighbourY >= 0 && neighbourY < height ? neighbourRow(p, neighbourY, first, last) : nullptr;
        sweepRow(p, grad1, y, backward, across, gate);
    }
}

void kaCalcOptical(_CalParam& p) { sweep(p, false); }
void kaCalcOpticalSecond(_CalParam& p) { sweep(p, true); }

// A one-stripe sweep shared by several workers as a wavefront: the rows are
// claimed in sweep order, and a pixel waits until the row before has passed
// its column. Every pixel thus sees exactly the neighbours of a single
// worker's sweep, so the flow is the same whatever the number of workers.
// Rows are claimed, not dealt out, so a worker alone (say one whose thread
// could not be started and ran inline) still sweeps every row.
class RowWavefront {
public:
    explicit RowWavefront(int rows) : progress_(static_cast<size_t>(rows)) {}

    int claimRow() { return next_.fetch_add(1, std::memory_order_relaxed); }

    // Waits until row k has passed at least `columns` columns; returns how far
    // it is. A short spin and a few yields cover a row just ahead; then the
    // worker sleeps until the row is kWakeLead columns further (or done), so a
    // worker whose predecessor lost its core does not burn the core it needs.
    int waitFor(int k, int columns) {
        Progress& row = progress_[k];
        for (int spins = 0; spins < kSpinsBeforeYield + kYieldsBeforeSleep; ++spins) {
            const int passed = row.columns.load(std::memory_order_acquire);
            if (passed >= columns) return passed;
            if (spins >= kSpinsBeforeYield) std::this_thread::yield();
        }
        const int wanted = columns + kWakeLead;
        for (;;) {
            row.wanted.store(wanted, std::memory_order_seq_cst);
            const int passed = row.columns.load(std::memory_order_seq_cst);
            if (passed >= columns) {
                row.wanted.store(kNobodyWaits, std::memory_order_relaxed);
                return passed;
            }
            futexWait(row.columns, passed);
        }
    }

    // Row k has passed `columns` columns (all of them once finished); wakes its
    // waiter when it asked for no more than that.
    void publish(int k, int columns, bool finished) {
        Progress& row = progress_[k];
        row.columns.store(columns, std::memory_order_seq_cst);
        const int wanted = row.wanted.load(std::memory_order_seq_cst);
        if (wanted != kNobodyWaits && (finished || columns >= wanted)) {
            row.wanted.store(kNobodyWaits, std::memory_order_relaxed);
            futexWakeAll(row.columns);
        }
    }

private:
    static constexpr int kSpinsBeforeYield = 64;
    static constexpr int kYieldsBeforeSleep = 64;
    static constexpr int kWakeLead = 64;
    static constexpr int kNobodyWaits = INT_MAX;
    struct alignas(64) Progress {
        std::atomic<int> columns{0};
        std::atomic<int> wanted{kNobodyWaits};  // the waiter's wake-up column
    };
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "futex word");

    // Sleeps while the word still holds `seen` (returns at once otherwise, or
    // on any wake-up; the caller re-checks).
    static void futexWait(std::atomic<int>& word, int seen) {
        syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
    static void futexWakeAll(std::atomic<int>& word) {
        syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    std::vector<Progress> progress_;
    std::atomic<int> next_{0};
};

class WavefrontGate {
public:
    WavefrontGate(RowWavefront& wave, int k, int width)
        : wave_(wave), k_(k), width_(width), previousPassed_(k == 0 ? width : 0) {}
    void reach(int i) {
        if (previousPassed_ <= i) previousPassed_ = wave_.waitFor(k_ - 1, i + 1);
    }
    void passed(int i) {
        if ((i & 7) == 7) wave_.publish(k_, i + 1, false);
    }
    void finish() { wave_.publish(k_, width_, true); }

private:
    RowWavefront& wave_;
    int k_, width_, previousPassed_;
};

// Sweeps the rows of p's stripe (all rows of the level for one stripe) that
// it claims. The first row of a stripe takes its candidates across the
// stripe's edge from the flow as it stood before the sweep.
void wavefrontWorker(_CalParam& p, RowWavefront& wave, bool backward) {
    const int height = p.flow.rows, step = backward ? -1 : 1;
    const BilinearSampler grad1(p.grad1);
    for (int k = wave.claimRow(); k < p.rowCount; k = wave.claimRow()) {
        const int y = p.startRow + step * k, neighbourY = y - step;
        const float* across = nullptr;
        if (k > 0)
            across = p.flow.ptr<float>(neighbourY);
        else if (p.outsideRows != nullptr && neighbourY >= 0 && neighbourY < height)
            across = p.outsideRows->ptr<float>(neighbourY);
        WavefrontGate gate(wave, k, p.width);
        sweepRow(p, grad1, y, backward, across, gate);
    }
}

void wavefrontSweep(_CalParam& stripe, int workers, bool backward) {
    RowWavefront wave(stripe.rowCount);
    std::vector<ForkedJob> helpers(static_cast<size_t>(workers - 1));
    for (ForkedJob& helper : helpers)
        helper.start([&stripe, &wave, backward] { wavefrontWorker(stripe, wave, backward); });
    wavefrontWorker(stripe, wave, backward);
    // A helper's failure is the sweep's failure: its rows are not swept.
    for (ForkedJob& helper : helpers) helper.join();
    for (ForkedJob& helper : helpers)
        if (helper.error()) std::rethrow_exception(helper.error());
}

// One stripe of a sweep: plainly with one worker, as a wavefront with more.
void sweepStripe(_CalParam& stripe, int workers, bool second) {
    if (workers > 1)
        wavefrontSweep(stripe, workers, second);
    else if (second)
        kaCalcOpticalSecond(stripe);
    else
        kaCalcOptical(stripe);
}

// Flows being computed at this moment in the process. Flows that run side by
// side (the lens seams) share the cores between them.
std::atomic<int> g_flowsRunning{0};

class RunningFlow {
public:
    RunningFlow() { g_flowsRunning.fetch_add(1, std::memory_order_relaxed); }
    ~RunningFlow() { g_flowsRunning.fetch_sub(1, std::memory_order_relaxed); }
    RunningFlow(const RunningFlow&) = delete;
    RunningFlow& operator=(const RunningFlow&) = delete;
};

// Workers for the sweeps of a level: one per 100,000 pixels, at most four
// per stripe, and no more than this flow's share of the cores; small levels
// and flows that run side by side stay on one thread per stripe. A waiting
// worker spins, so more workers than free cores would only burn the time of
// the others.
int wavefrontWorkers(const cv::Mat& level, int stripes) {
    const int flows = std::max(1, g_flowsRunning.load(std::memory_order_relaxed));
    const int coreShare = std::max(1, cv::getNumThreads()) / flows;
    return std::clamp(std::min(static_cast<int>(level.total() / 100000), coreShare), 1, 4 * stripes);
}

// Runs one sweep over the level. With two stripes, stripe i holds k = H / 2
// rows (the last one the rest) on a worker of its own and takes candidates
// from the other stripe's rows as they stood before the sweep; the second
// sweep numbers its stripes from the bottom. Each stripe is swept as a
// wavefront by its share of the sweepWorkers workers.
void runSweep(_CalParam& level, int stripes, int sweepWorkers, bool second, FlowWorkspace& workspace) {
    const int height = level.flow.rows;
    const int n = std::max(1, std::min(stripes, 2));
    if (n == 1) {
        level.startRow = second ? height - 1 : 0;
        level.rowCount = height;
        sweepStripe(level, sweepWorkers, second);
        return;
    }
    const int k = height / n;
    const int stripeWorkers = std::max(1, sweepWorkers / n);
    cv::Mat before = workspace.picture(Use::kFlowBeforeSweep, level.flow.size(), level.flow.type());
    level.flow.copyTo(before);
    std::vector<_CalParam> work(n, level);
    std::vector<ForkedJob> workers(n);
    for (int i = 0; i < n; ++i) {
        _CalParam& p = work[i];
        p.outsideRows = &before;
        p.rowCount = i == n - 1 ? height - (n - 1) * k : k;
        p.startRow = second ? height - 1 - i * k : i * k;
        if (p.rowCount <= 0) continue;
        workers[i].start([&p, stripeWorkers, second] { sweepStripe(p, stripeWorkers, second); });
    }
    for (ForkedJob& worker : workers) worker.join();
    for (ForkedJob& worker : workers)
        if (worker.error()) std::rethrow_exception(worker.error());
}

// Central differences (edge pixel repeated), packed as (dx, dy), smoothed.
cv::Mat gradients(const cv::Mat& grey, FlowWorkspace& workspace, Use use) {
    cv::Mat grad = workspace.picture(Use::kRawGradient, grey.size(), CV_32FC2);
    const int w = grey.cols, h = grey.rows;
    for (int y = 0; y < h; ++y) {
        const float* up = grey.ptr<float>(std::max(y - 1, 0));
        const float* mid = grey.ptr<float>(y);
        const float* down = grey.ptr<float>(std::min(y + 1, h - 1));
        float* out = grad.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            out[2 * x] = mid[std::min(x + 1, w - 1)] - mid[std::max(x - 1, 0)];
            out[2 * x + 1] = down[x] - up[x];
        }
    }
    cv::Mat smoothed = workspace.picture(use, grey.size(), CV_32FC2);
    gaussianInto(grad, smoothed, 3, 0.5);
    return smoothed;
}

void medianFilterFlow(cv::Mat& flow, FlowWorkspace& workspace) {
    constexpr int kHalo = 2;
    const cv::Size size = flow.size();
    cv::Mat parts[2] = {workspace.picture(Use::kMedianChannel0, size, CV_32FC1),
                        workspace.picture(Use::kMedianChannel1, size, CV_32FC1)};
    cv::Mat filtered[2] = {workspace.picture(Use::kMedianFiltered0, size, CV_32FC1),
                           workspace.picture(Use::kMedianFiltered1, size, CV_32FC1)};
    const cv::Size scratchSize(size.width, size.height + 2 * kHalo * rowStripes(size.height, kHalo));
    cv::Mat scratch = workspace.picture(Use::kMedianStripes, scratchSize, CV_32FC1);
    cv::split(flow, parts);
    for (int c = 0; c < 2; ++c)
        filterInRowStripes(parts[c], filtered[c], scratch, kHalo,
                           [](const cv::Mat& in, cv::Mat& out) { cv::medianBlur(in, out, 5); });
    cv::merge(filtered, 2, flow);
}

int computeSearchDistance() { return 0; }

cv::Rect computeSearchBox(DirectionHint hint) {
    const int d = computeSearchDistance();
    const int h = (d + 4) / 8;
    switch (hint) {
        case DIRECTION_RIGHT:
            return cv::Rect(0, -h, d + 1, 2 * h + 1);
        case DIRECTION_DOWN:
            return cv::Rect(-h, 0, 2 * h + 1, d + 1);
        case DIRECTION_LEFT:
            return cv::Rect(-d, -h, d + 1, 2 * h + 1);
        case DIRECTION_UP:
            return cv::Rect(-h, -d, 2 * h + 1, d + 1);
        default:
            return cv::Rect(0, 0, 1, 1);
    }
}

float computeIntensityRatio(const cv::Mat& G0, const cv::Mat& A0, const cv::Mat& G1, const cv::Mat& A1) {
    float sum0 = 0.f, sum1 = 0.f;
    for (int y = 0; y < G0.rows; ++y)
        for (int x = 0; x < G0.cols; ++x) {
            const float a = A0.at<float>(y, x) * A1.at<float>(y, x);
            sum0 += a * G0.at<float>(y, x);
            sum1 += a * G1.at<float>(y, x);
        }
    return sum0 / sum1;
}

float computePatchError(const cv::Mat& G0, const cv::Mat& A0, int x0, int y0, const cv::Mat& G1, const cv::Mat& A1,
                        int x1, int y1) {
    float diffSum = 0.f, alphaSum = 0.f;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x0 + dx, py = y0 + dy;
            if (px < 0 || py < 0 || px >= G0.cols || py >= G0.rows) continue;
            const int qx = std::clamp(x1 + dx, 0, G1.cols - 1), qy = std::clamp(y1 + dy, 0, G1.rows - 1);
            diffSum += std::fabs(G0.at<float>(py, px) - G1.at<float>(qy, qx));
            alphaSum += A0.at<float>(py, px) * A1.at<float>(qy, qx);
        }
    const double distance = std::hypot(static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
    return static_cast<float>(diffSum / alphaSum * (1.0 + distance / (computeSearchDistance() + 1e-30)));
}

// Initial search of the coarsest level: per valid pixel, the best match in
// the hint's search box, the zero displacement favoured by a bias.
void adjustInitialFlow(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1, cv::Mat& flow,
                       DirectionHint hint) {
    const cv::Mat scaledG1 = G1 * computeIntensityRatio(G0, A0, G1, A1);
    const cv::Rect box = computeSearchBox(hint);
    for (int y = 0; y < G0.rows; ++y)
        for (int x = 0; x < G0.cols; ++x) {
            if (!(A0.at<float>(y, x) > kValidAlpha)) continue;
            float best = kInitialSearchBias * computePatchError(G0, A0, x, y, scaledG1, A1, x, y);
            cv::Point bestPosition(x, y);
            for (int dy = box.y; dy < box.y + box.height; ++dy)
                for (int dx = box.x; dx < box.x + box.width; ++dx) {
                    const int px = x + dx, py = y + dy;
                    if (px < 0 || py < 0 || px >= G1.cols || py >= G1.rows) continue;
                    const float cost = computePatchError(G0, A0, x, y, scaledG1, A1, px, py);
                    if (best > cost) {
                        best = cost;
                        bestPosition = cv::Point(px, py);
                    }
                }
            flow.at<cv::Vec2f>(y, x) =
                cv::Vec2f(static_cast<float>(bestPosition.x - x), static_cast<float>(bestPosition.y - y));
        }
}

// Pixels outside either picture take the smoothed flow of their surroundings.
void lowAlphaFlowDiffusion(const cv::Mat& A0, const cv::Mat& A1, cv::Mat& flow, FlowWorkspace& workspace) {
    cv::Mat smoothed = workspace.picture(Use::kSmoothedFlow, flow.size(), flow.type());
    gaussianInto(flow, smoothed, 15, 8.0);
    for (int y = 0; y < flow.rows; ++y) {
        const float* a0 = A0.ptr<float>(y);
        const float* a1 = A1.ptr<float>(y);
        const float* s = smoothed.ptr<float>(y);
        float* f = flow.ptr<float>(y);
        for (int x = 0; x < flow.cols; ++x) {
            const float w = 1.f - a0[x] * a1[x];
            f[2 * x] = w * s[2 * x] + (1.f - w) * f[2 * x];
            f[2 * x + 1] = w * s[2 * x + 1] + (1.f - w) * f[2 * x + 1];
        }
    }
}

}  // namespace

std::vector<cv::Mat> buildPyramid(const cv::Mat& image) {
    std::vector<cv::Mat> pyramid{image};
    std::vector<cv::Size> sizes;
    int64_t pixels = 0;
    for (cv::Size level = image.size(); static_cast<int>(sizes.size()) + 1 < kLevelCap;) {
        level = cv::Size(static_cast<int>(static_cast<float>(level.width) * kPyramidScale + 0.5f),
                         static_cast<int>(static_cast<float>(level.height) * kPyramidScale + 0.5f));
        if (level.height <= kSmallestLevelSide || level.width <= kSmallestLevelSide) break;
        sizes.push_back(level);
        pixels += static_cast<int64_t>(level.area());
    }
    if (sizes.empty()) return pyramid;
    // The reduced levels are views of one buffer: one large block of the
    // job's kept pages instead of a fresh small allocation per level.
    const bool shared = pixels <= INT_MAX;
    cv::Mat storage;
    if (shared) storage = newFlowPicture(cv::Size(1, static_cast<int>(pixels)), image.type());
    int first = 0;
    for (const cv::Size& size : sizes) {
        cv::Mat next = shared ? storage.rowRange(first, first + size.area()).reshape(0, size.height)
                              : newFlowPicture(size, image.type());
        first += shared ? size.area() : 0;
        cv::resize(pyramid.back(), next, size, 0, 0, cv::INTER_LINEAR);
        pyramid.push_back(next);
    }
    return pyramid;
}

namespace {

void refineLevelIn(FlowWorkspace& workspace, const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1,
                   cv::Mat& flow, DirectionHint hint, int stripes, int sweepWorkers) {
    _CalParam level;
    level.A0 = A0;
    level.A1 = A1;
    level.grad0 = gradients(G0, workspace, Use::kGradient0);
    level.grad1 = gradients(G1, workspace, Use::kGradient1);
    level.width = G0.cols;
    if (flow.empty()) {
        flow = zeroLargePicture(G0.size(), CV_32FC2);
        if (hint >= DIRECTION_RIGHT && hint <= DIRECTION_UP) adjustInitialFlow(G0, G1, A0, A1, flow, hint);
    }
    level.blurredFlow = workspace.picture(Use::kBlurredFlow, flow.size(), flow.type());
    gaussianInto(flow, level.blurredFlow, 15, 8.0);
    level.flow = flow;
    const int workers = sweepWorkers > 0 ? sweepWorkers : wavefrontWorkers(G0, std::max(1, std::min(stripes, 2)));
    runSweep(level, stripes, workers, false, workspace);
    runSweep(level, stripes, workers, true, workspace);
    medianFilterFlow(flow, workspace);
    lowAlphaFlowDiffusion(A0, A1, flow, workspace);
}

}  // namespace

void refineFlowLevel(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1, cv::Mat& flow,
                     DirectionHint hint, int stripes, int sweepWorkers) {
    FlowWorkspace workspace(G0.size());
    refineLevelIn(workspace, G0, G1, A0, A1, flow, hint, stripes, sweepWorkers);
}

void patchMatchPropagationAndSearch(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1,
                                    cv::Mat& flow, DirectionHint hint, int stripes) {
    refineFlowLevel(G0, G1, A0, A1, flow, hint, stripes, 0);
}

cv::Size reducedFlowSize(cv::Size full, float factor) {
    return cv::Size(static_cast<int>(static_cast<float>(full.width) * factor),
                    static_cast<int>(static_cast<float>(full.height) * factor));
}

bool tooSmallForFlow(cv::Size reduced) { return reduced.width < 2 || reduced.height < 2; }

cv::Mat reduceForFlow(const cv::Mat& picture, cv::Size size) {
    cv::Mat reduced = newFlowPicture(size, picture.type());
    cv::resize(picture, reduced, size, 0, 0, cv::INTER_LINEAR);
    return reduced;
}

void greyAndAlpha(const cv::Mat& bgra, cv::Mat& grey, cv::Mat& alpha) {
    cv::Mat grey8 = newFlowPicture(bgra.size(), CV_8UC1), alpha8 = newFlowPicture(bgra.size(), CV_8UC1);
    cv::cvtColor(bgra, grey8, cv::COLOR_BGRA2GRAY);
    cv::extractChannel(bgra, alpha8, 3);
    grey = newFlowPicture(bgra.size(), CV_32FC1);
    alpha = newFlowPicture(bgra.size(), CV_32FC1);
    grey8.convertTo(grey, CV_32F, 1.0 / 255.0);
    alpha8.convertTo(alpha, CV_32F, 1.0 / 255.0);
    gaussian(grey, grey, 5, 0.25);
}

FlowPyramids flowPyramids(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1) {
    return FlowPyramids{buildPyramid(G0), buildPyramid(G1), buildPyramid(A0), buildPyramid(A1)};
}

cv::Mat refineFromCoarsest(FlowPyramids& p, DirectionHint hint, int stripes, const AfterLevel& afterLevel) {
    const RunningFlow running;
    FlowWorkspace workspace(p.G0[0].size());
    cv::Mat levelFlow;
    for (int l = static_cast<int>(p.G0.size()) - 1; l >= 0; --l) {
        refineLevelIn(workspace, p.G0[l], p.G1[l], p.A0[l], p.A1[l], levelFlow, hint, stripes, 0);
        if (afterLevel) afterLevel(l, levelFlow);
        p.G0[l].release();
        p.G1[l].release();
        p.A0[l].release();
        p.A1[l].release();
        if (l > 0) {
            // The flow of level 0 is the result and outlives the workspace.
            const cv::Size finer = p.G0[l - 1].size();
            cv::Mat enlarged = workspace.picture(Use::kEnlargedFlow, finer, levelFlow.type());
            cv::resize(levelFlow, enlarged, finer, 0, 0, cv::INTER_LINEAR);
            levelFlow = l == 1 ? newFlowPicture(finer, enlarged.type())
                               : workspace.picture(Use::kLevelFlow, finer, enlarged.type());
            enlarged.convertTo(levelFlow, levelFlow.type(), 1.0f / kPyramidScale);
        }
    }
    return levelFlow;
}

cv::Mat enlargeFlowToOutput(cv::Mat& levelFlow, cv::Size outputSize, float factor) {
    // Scaled in place: the full-size flow of a polar strip is large.
    cv::Mat result = newFlowPicture(outputSize, levelFlow.type());
    cv::resize(levelFlow, result, outputSize, 0, 0, cv::INTER_CUBIC);
    levelFlow.release();
    result.convertTo(result, CV_32FC2, 1.0f / factor);
    gaussian(result, result, 3, 1.0);
    return result;
}

void computeOpticalFlow_simplify(cv::Mat& I0, cv::Mat& I1, cv::Mat& flow, DirectionHint hint, int releaseInputs,
                                 int stripes) {
    CV_Assert(I0.type() == CV_8UC4 && I1.type() == CV_8UC4 && I0.size() == I1.size());
    const cv::Size outputSize = I0.size();
    const float factor = g_downscaleFactor;
    const cv::Size reducedSize = reducedFlowSize(outputSize, factor);
    const bool release = releaseInputs == 1;
    if (tooSmallForFlow(reducedSize)) {
        flow = cv::Mat::zeros(outputSize, CV_32FC2);
        if (release) {
            I0.release();
            I1.release();
        }
        return;
    }
    cv::Mat G0, A0, G1, A1;
    greyAndAlpha(reduceForFlow(I0, reducedSize), G0, A0);
    if (release) I0.release();
    greyAndAlpha(reduceForFlow(I1, reducedSize), G1, A1);
    if (release) I1.release();
    FlowPyramids pyramids = flowPyramids(G0, G1, A0, A1);
    G0.release();
    G1.release();
    A0.release();
    A1.release();
    cv::Mat levelFlow = refineFromCoarsest(pyramids, hint, stripes, AfterLevel());
    flow = enlargeFlowToOutput(levelFlow, outputSize, factor);
}
