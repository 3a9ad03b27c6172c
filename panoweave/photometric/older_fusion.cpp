/*
 * Older exposure fusion: per-pixel weights for 8-bit BGR exposures and two ways of blending with
 * them. vemoCalWeight_int gives one exposure's float raw weight and detail map. vemoBlurWeight_int
 * runs it over all exposures, divides each weight by their sum, smooths it through repeated blur
 * and halving, enlarges it back, evens out the side edges in panorama mode and stores it as CV_8U.
 * vemoHDRReld blends any number of exposures on the calling thread. vemoHDRReldMultiCore splits
 * two or three exposures into row bands, sums each band on its own worker into a 16-bit buffer,
 * and narrows that buffer to 8 bits once all workers are joined.
 */
#include "photometric/older_fusion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/forked_job.h"
#include "imagecore/large_pictures.h"
#include "photometric/row_loops.h"

namespace {

const int kMaxBands = 16;
const cv::Size kBlurKernel(11, 11);
const double kBlurSigma = 3.0;
/* Columns over which mode 2 evens out the weights of the two edges. */
const int kEdgeRamp = 200;
/* Weight smoothing stops this many halvings short of a one-pixel picture. */
const int kLevelsBelowLog2 = 5;

bool knownMode(int mode) { return mode == kWeightPlain || mode == kWeightPanorama; }

/* The weight blur: replicated borders, or in panorama mode the picture
 * mirrored at its edges (edge pixel repeated). The kernel reaches 5 pixels,
 * so mirroring while blurring gives what blurring a copy extended by 6
 * mirrored pixels and cutting the middle out gives. The picture's own
 * pixels only: a view into a larger picture does not see its surroundings. */
void blurWeight(const cv::Mat& src, cv::Mat& dst, int mode) {
    onLargePictures(dst);
    const int border = mode == kWeightPanorama ? cv::BORDER_REFLECT : cv::BORDER_REPLICATE;
    cv::GaussianBlur(src, dst, kBlurKernel, kBlurSigma, kBlurSigma, border | cv::BORDER_ISOLATED);
}

/* Bilinear reduction to half size; a side of 1 stays 1 (halving would give
 * an empty picture). */
void halve(const cv::Mat& src, cv::Mat& dst) {
    // For example, 5 x 1 becomes 2 x 1 rather than 2 x 0.
    onLargePictures(dst);
    if (src.rows >= 2 && src.cols >= 2)
        cv::resize(src, dst, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    else
        cv::resize(src, dst, cv::Size(std::max(1, src.cols / 2), std::max(1, src.rows / 2)), 0, 0, cv::INTER_LINEAR);
}

/* Well-exposedness factor of one 8-bit level: exp(-(v / 255 - 0.5)^2 / (2 0.25^2)). */
struct ExposednessTable {
    // v = 128 gives about 1, and v = 0 or v = 255 gives exp(-2), about 0.135.
    float factor[256];
    ExposednessTable() {
        for (int v = 0; v < 256; ++v) {
            const float d = v / 255.0f - 0.5f;
            factor[v] = std::exp(-d * d / 2.0f / 0.25f / 0.25f);
        }
    }
};

/* Raw weight and detail of rows of one exposure:
 * weight = |laplacian| / 255 + sqrt(colour spread) / 255 + exposedness
 *          + sqrt(spread of the blurred colours) / 255. */
class RawWeightInvoker : public cv::ParallelLoopBody {
public:
    RawWeightInvoker(const cv::Mat& exposure, const cv::Mat& grey, const cv::Mat& blurred, const cv::Mat& twice,
                     const cv::Mat& laplacian, cv::Mat& weight, cv::Mat& detail, const ExposednessTable& table)
        : exposure_(exposure),
          grey_(grey),
          blurred_(blurred),
          twice_(twice),
          laplacian_(laplacian),
          weight_(weight),
          detail_(detail),
          table_(table) {}

    // detail is the per-channel distance between the exposure and twice (its blur halved and
    // enlarged back), so it keeps the fine structure that round trip loses. Colour spread is
    // measured from the pixel's grey value, blurred spread from the truncated integer mean of the
    // blurred channels. A flat pixel of 128 has both spreads at 0 and exposedness near 1, so its
    // weight is about 1 + |laplacian| / 255.
    void operator()(const cv::Range& range) const override {
        for (int y = range.start; y < range.end; ++y) {
            const uchar* e = exposure_.ptr<uchar>(y);
            const uchar* g = grey_.ptr<uchar>(y);
            const uchar* b = blurred_.ptr<uchar>(y);
            const uchar* t = twice_.ptr<uchar>(y);
            const short* lap = laplacian_.ptr<short>(y);
            float* w = weight_.ptr<float>(y);
            uchar* d = detail_.ptr<uchar>(y);
            for (int x = 0; x < exposure_.cols; ++x, e += 3, b += 3, t += 3, d += 3) {
                const int mean = (b[0] + b[1] + b[2]) / 3;
                int spread = 0, blurredSpread = 0;
                float exposedness = 1.0f;
                for (int c = 0; c < 3; ++c) {
                    d[c] = static_cast<uchar>(std::abs(e[c] - t[c]));
                    spread += (e[c] - g[x]) * (e[c] - g[x]);
                    blurredSpread += (b[c] - mean) * (b[c] - mean);
                    exposedness *= table_.factor[e[c]];
                }
                w[x] = static_cast<float>(std::abs(lap[x])) / 255.0f + std::sqrt(static_cast<float>(spread)) / 255.0f +
                       exposedness + std::sqrt(static_cast<float>(blurredSpread)) / 255.0f;
            }
        }
    }

private:
    const cv::Mat& exposure_;
    const cv::Mat& grey_;
    const cv::Mat& blurred_;
    const cv::Mat& twice_;
    const cv::Mat& laplacian_;
    cv::Mat& weight_;
    cv::Mat& detail_;
    const ExposednessTable& table_;
};

/* Scales the first and last ramp columns of each row so that both edge
 * columns take the mean of the two edge weights and the ramps fade to the
 * unchanged weight (ramps of 200 columns, or half the width of a narrower
 * picture). Rows with an edge weight of 0 are left alone. */
void evenOutEdges(cv::Mat& w) {
    // With edge weights 2 and 4, mid is 3, ra is 0.5 and rb is -0.25. Column 0 is multiplied by
    // 1.5 and the factor falls to 1 at column ramp - 1, while the right factor falls from 1 to
    // 0.75 at the last column, so both edges get 3.
    const int cols = w.cols;
    const int ramp = std::min(kEdgeRamp, cols / 2);
    const float span = static_cast<float>(std::max(ramp - 1, 1));
    for (int y = 0; y < w.rows; ++y) {
        float* row = w.ptr<float>(y);
        const float a = row[0], b = row[cols - 1];
        // Skipping these rows avoids dividing by a zero edge weight.
        if (a == 0.0f || b == 0.0f) continue;
        const float mid = (a + b) / 2.0f;
        const float ra = (mid - a) / a, rb = (mid - b) / b;
        for (int x = 0; x < ramp; ++x) row[x] *= 1.0f + ra - static_cast<float>(x) * ra / span;
        for (int x = cols - ramp; x < cols; ++x) row[x] *= 1.0f + static_cast<float>(x - (cols - ramp)) * rb / span;
        row[0] = row[cols - 1] = mid;  // what the ramps give, without their rounding
    }
}

/* One normalised weight smoothed over levels halvings and enlarged back. */
cv::Mat smoothedWeight(const cv::Mat& normalised, int levels, cv::Size size, int mode) {
    // Each level blurs and then halves; with zero or fewer levels the loop does nothing and the
    // map is copied unchanged. Enlarging is one resize to full size, and edges are evened out only
    // afterwards, on the full map.
    cv::Mat w = normalised;
    for (int level = 0; level < levels; ++level) {
        cv::Mat blurred, half;
        blurWeight(w, blurred, mode);
        halve(blurred, half);
        w = half;
    }
    cv::Mat full;
    if (w.size() == size)
        copyToLargePicture(w, full);
    else
        cv::resize(w, onLargePictures(full), size, 0, 0, cv::INTER_LINEAR);
    if (mode == kWeightPanorama) evenOutEdges(full);
    return full;
}

bool sameSizeAndType(const std::vector<cv::Mat>& pictures, size_t count, cv::Size size, int type) {
    if (pictures.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (pictures[i].size() != size || pictures[i].type() != type) return false;
    return true;
}

/* Exposures and weight maps fit for a fusion of count pictures. */
bool fusionInputs(const std::vector<cv::Mat>& exposures, const std::vector<cv::Mat>& weights, size_t count) {
    // weights must hold at least count maps; entries past count in either vector are ignored.
    if (count < 1 || exposures.size() < count || exposures[0].empty()) return false;
    const cv::Size size = exposures[0].size();
    return sameSizeAndType(exposures, count, size, CV_8UC3) && sameSizeAndType(weights, count, size, CV_8UC1);
}

/* The banded sum of one job: (sum over the exposures of weight x level) >> 8. */
void hdr_hecheng_for_thread(const hdrcalc_data__y& job) {
    // Failed assertions throw cv::Exception, which ThreadProc_hecheng_hdr turns into the job's
    // failed flag. Weights are out of 255 and the total is shifted by 8: weights 128 and 127 at
    // level 200 give 51000 >> 8 = 199. Three weights of 255 at level 255 reach 762, within ushort.
    CV_Assert(job.output && job.output->type() == CV_16UC3 && (job.count == 2 || job.count == 3));
    const cv::Mat* exposures[3] = {job.first, job.second, job.third};
    const cv::Mat* weights[3] = {job.firstWeight, job.secondWeight, job.thirdWeight};
    for (int k = 0; k < job.count; ++k)
        CV_Assert(exposures[k] && weights[k] && exposures[k]->size() == job.output->size() &&
                  weights[k]->size() == job.output->size() && exposures[k]->type() == CV_8UC3 &&
                  weights[k]->type() == CV_8UC1);
    // The band must lie inside the output, though a job may have zero rows.
    CV_Assert(job.firstRow >= 0 && job.rows >= 0 && job.rows <= job.output->rows - job.firstRow);
    const int cols = job.output->cols;
    for (int y = job.firstRow; y < job.firstRow + job.rows; ++y) {
        ushort* out = job.output->ptr<ushort>(y);
        const uchar* e[3] = {};
        const uchar* w[3] = {};
        for (int k = 0; k < job.count; ++k) {
            e[k] = exposures[k]->ptr<uchar>(y);
            w[k] = weights[k]->ptr<uchar>(y);
        }
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < job.count; ++k) sum += w[k][x] * e[k][3 * x + c];
                out[3 * x + c] = static_cast<ushort>(sum >> 8);
            }
    }
}

}  // namespace

void vemoCalWeight_int(cv::Mat& exposure, cv::Mat& weight, cv::Mat& detail, int mode) {
    // Both outputs are released first, so rejected input leaves them empty.
    weight.release();
    detail.release();
    if (exposure.empty() || exposure.type() != CV_8UC3 || !knownMode(mode)) return;
    cv::Mat grey, blurred, half, twice, laplacian;
    cv::cvtColor(exposure, onLargePictures(grey), cv::COLOR_BGR2GRAY);
    blurWeight(exposure, blurred, mode);
    halve(blurred, half);
    // twice is the blurred picture halved and enlarged back to its own size; it is used for
    // detail.
    cv::resize(half, onLargePictures(twice), blurred.size(), 0, 0, cv::INTER_LINEAR);
    cv::Laplacian(grey, onLargePictures(laplacian), CV_16S, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
    weight = zeroLargePicture(exposure.size(), CV_32FC1);
    detail = zeroLargePicture(exposure.size(), CV_8UC3);
    // The table is built once, on the first call, and is only read after that.
    static const ExposednessTable table;
    forAllRows(exposure.rows, RawWeightInvoker(exposure, grey, blurred, twice, laplacian, weight, detail, table));
}

void vemoBlurWeight_int(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, std::vector<cv::Mat>& details,
                        int mode) {
    weights.clear();
    details.clear();
    if (exposures.empty() || exposures[0].empty() || !knownMode(mode) ||
        !sameSizeAndType(exposures, exposures.size(), exposures[0].size(), CV_8UC3))
        return;
    const cv::Size size = exposures[0].size();
    cv::Mat sum = zeroLargePicture(size, CV_32FC1);
    for (cv::Mat& exposure : exposures) {
        cv::Mat raw, detail;
        vemoCalWeight_int(exposure, raw, detail, mode);
        sum += raw;
        weights.push_back(raw);
        details.push_back(detail);
    }
    // levels is floor(log2 of the shorter side) minus 5: 4096 x 2048 gives 11 - 5 = 6 halvings,
    // and a shorter side under 64 gives no smoothing.
    const int levels = static_cast<int>(std::floor(std::log2(std::min(size.width, size.height)))) - kLevelsBelowLog2;
    for (cv::Mat& weight : weights) {
        cv::Mat normalised;
        // Each raw weight is divided by the per-pixel sum of all of them, so the maps add to 1
        // before smoothing. convertTo then scales them to 0..255 with rounding and saturation.
        cv::divide(weight, sum, onLargePictures(normalised));
        cv::Mat map;
        smoothedWeight(normalised, levels, size, mode).convertTo(onLargePictures(map), CV_8U, 255.0);
        weight = map;
    }
}

// Each product is shifted before adding, while the banded path shifts the total. Weights 129 and
// 127 at level 201 give 101 + 99 = 200 here, against 201 there. Unfit input returns without
// touching out.
void vemoHDRReld(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, cv::Mat& out) {
    if (exposures.size() != weights.size() || !fusionInputs(exposures, weights, exposures.size())) return;
    const size_t n = exposures.size();
    cv::Mat fused;
    createLargePicture(fused, exposures[0].size(), CV_8UC3);
    std::vector<const uchar*> e(n), w(n);
    for (int y = 0; y < fused.rows; ++y) {
        for (size_t k = 0; k < n; ++k) {
            e[k] = exposures[k].ptr<uchar>(y);
            w[k] = weights[k].ptr<uchar>(y);
        }
        uchar* o = fused.ptr<uchar>(y);
        for (int x = 0; x < fused.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (size_t k = 0; k < n; ++k) sum += (w[k][x] * e[k][3 * x + c]) >> 8;
                o[3 * x + c] = cv::saturate_cast<uchar>(sum);
            }
    }
    out = fused;
}

// Any exception from the band is caught and recorded in the job, so it never leaves the worker. A
// null job does nothing.
void* ThreadProc_hecheng_hdr(void* job) {
    if (!job) return nullptr;
    hdrcalc_data__y& band = *static_cast<hdrcalc_data__y*>(job);
    try {
        hdr_hecheng_for_thread(band);
    } catch (...) {
        band.failed = true;
    }
    return nullptr;
}

int vemoHDRReldMultiCore(std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights, cv::Mat& out, int threads,
                         int count) {
    if ((count != 2 && count != 3) || !fusionInputs(exposures, weights, static_cast<size_t>(count)))
        return kOlderFusionBadCount;
    const cv::Size size = exposures[0].size();
    // threads is clamped to between 1 and min(16, height), so there is never more than one worker
    // per row.
    threads = std::max(1, std::min({threads, kMaxBands, size.height}));
    const int band = (size.height / threads + 1) & ~1;  // rounded up to an even number
    cv::Mat sums;
    createLargePicture(sums, size, CV_16UC3);
    // jobs and workers live in this stack frame and each worker holds a pointer into jobs, so
    // every worker is joined below before returning, even after a failure.
    hdrcalc_data__y jobs[kMaxBands];
    ForkedJob workers[kMaxBands];
    for (int j = 0; j < threads; ++j) {
        // Height 1000 with 3 threads gives bands of 334 starting at rows 0, 334 and 668, the last
        // taking the remaining 332. Height 5 with 5 threads gives bands of 2, so the last two jobs
        // start at row 5 with 0 rows.
        const int firstRow = std::min(j * band, size.height);
        const int rest = size.height - firstRow;
        jobs[j] = {&exposures[0],
                   &exposures[1],
                   count == 3 ? &exposures[2] : nullptr,
                   firstRow,
                   j < threads - 1 ? std::min(band, rest) : rest,
                   &weights[0],
                   &weights[1],
                   count == 3 ? &weights[2] : nullptr,
                   &sums,
                   count,
                   false};
        workers[j].start([job = &jobs[j]] { ThreadProc_hecheng_hdr(job); });
    }
    bool failed = false;
    for (int j = 0; j < threads; ++j) {
        workers[j].join();
        failed = failed || jobs[j].failed;
    }
    if (failed) return kOlderFusionBandFailed;
    // out is reused when it already has the right size and type, and convertTo saturates 16-bit
    // sums above 255.
    if (out.size() != size || out.type() != CV_8UC3) onLargePictures(out);
    sums.convertTo(out, CV_8U);
    return kOlderFusionOk;
}
