/*
 * Fuses two or three same-sized 8-bit BGR exposures into one picture of frame 0's size.
 * HDR_Process checks the request and, in fusion mode 3, may append a brightened copy of frame 0 as
 * a third exposure; fuseValidated then runs HDR_PyramidFusion_LCS and sharpens the result. The
 * fusion weights each exposure per pixel, normalises the weights across exposures, blends frames 0
 * and 1 into a colour base, and sums weighted Laplacian pyramids of the greys into a fixed-point
 * luminance. That luminance is grafted onto the base colour through HSV, with a saturation step
 * chosen by the shared bParvex flag, which HDR_Process4Parvex sets for the span of one call.
 */
#include "photometric/VM_HDR.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/enhance.h"
#include "imagecore/large_pictures.h"
#include "photometric/hdr_kernels.h"
#include "photometric/hdr_overflow.h"
#include "photometric/night_scene.h"
#include "photometric/row_loops.h"

// Read only by HDR_Process, which maps frame 0 through it with HDR_CurveCorrect to make frame 2.
const unsigned char lut4LightUp[256] = {
    0,   14,  22,  30,  36,  41,  46,  51,  56,  60,  65,  69,  73,  77,  81,  85,  89,  93,  96,  100, 103, 106,
    109, 112, 115, 118, 121, 124, 127, 129, 132, 135, 137, 140, 142, 144, 147, 149, 151, 153, 155, 158, 160, 162,
    164, 166, 167, 169, 171, 173, 175, 177, 178, 180, 182, 184, 185, 187, 188, 190, 192, 193, 195, 196, 198, 199,
    200, 202, 203, 205, 206, 207, 209, 210, 211, 212, 214, 215, 216, 217, 218, 219, 220, 222, 223, 224, 225, 226,
    227, 228, 229, 229, 230, 231, 232, 233, 234, 235, 235, 236, 237, 238, 238, 239, 240, 240, 241, 241, 242, 243,
    243, 244, 244, 245, 245, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 250, 250, 250, 251, 251, 251,
    251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Process-wide: a HDR_Process that reaches its saturation step while a HDR_Process4Parvex call is
// running also takes the colour-variant step.
std::atomic<bool> bParvex{false};

// Defaults pass every mode-3 check in HDR_Process except frames, which stays null, so a request is
// rejected with HDR_ERR_FRAME_COUNT until a two-frame vector is set.
HDRParameters::HDRParameters()
    : reserved(nullptr),
      frames(nullptr),
      frameCount(2),
      frameSize(0, 0),
      channels(3),
      spare(1),
      pyramidDepthOption(0),
      fusionMode(3),
      method(1),
      exposureTime(0.0f) {}

namespace {

// Per-pixel weights of all exposures are normalised to sum to about this, so each one fits in a
// byte.
const int kWeightTotal = 200;
// Fixed-point factor of the fused luminance: a grey of 255 becomes 25500 in the short accumulator,
// below its 32767 limit.
const int kFusionScale = 100;
// Equals FLT_EPSILON; it guards the division by the base colour's largest channel and, with
// integer channels, makes the hue test mean any nonzero spread.
const float kFltEpsilon = 1.1920929e-7f;

void report(HdrProgressFn progress, int percent) {
    if (progress) progress(percent);
}

/* Checks the exposures before any work: every frame non-empty, at least
 * 8 x 8, of frame 0's size, and 8-bit three-channel. */
int validateExposures(const std::vector<cv::Mat>& frames) {
    // There is no upper bound on the count here; HDR_Process sets it. Every frame's shape is
    // checked before any frame's type, so a frame both mis-sized and not CV_8UC3 yields
    // HDR_ERR_FRAME_COUNT, and an empty frame 0 fails the minimum-side test first.
    if (frames.size() < 2) return HDR_ERR_FRAME_COUNT;
    const cv::Size size = frames[0].size();
    if (size.width < HDR_MIN_FRAME_SIDE || size.height < HDR_MIN_FRAME_SIDE) return HDR_ERR_FRAME_COUNT;
    for (const cv::Mat& f : frames)
        if (f.empty() || f.dims != 2 || f.size() != size) return HDR_ERR_FRAME_COUNT;
    for (const cv::Mat& f : frames)
        if (f.type() != CV_8UC3) return HDR_ERR_CHANNELS;
    return HDR_OK;
}

/* Weight from local contrast (the byte already in the weight picture), colour
 * spread and well-exposedness; weights of all frames sum to about `total`. */
class WeightCalcInvoker : public cv::ParallelLoopBody {
public:
    WeightCalcInvoker(const cv::Mat& src, cv::Mat& weight, int total, const float* table)
        : src_(src), weight_(weight), total_(total), table_(table) {}
    // Example: a grey pixel b = g = r = 100 has spread 0; with contrast byte 50 and a table
    // product of 0, v = 50 * 200 / 255 + 1 = 40.2, stored as 40. The added 1 keeps a flat pixel at
    // weight 1 rather than 0; values over 255 clamp.
    void operator()(const cv::Range& range) const override {
        const float k = total_ / 255.0f;
        const int cn = src_.channels();
        for (int y = range.start; y < range.end; ++y) {
            const uchar* s = src_.ptr<uchar>(y);
            uchar* w = weight_.ptr<uchar>(y);
            for (int x = 0; x < src_.cols; ++x, s += cn) {
                float v;
                if (cn == 3) {
                    const int b = s[0], g = s[1], r = s[2];
                    const int mu = (b + g + r) / 3;
                    const int sq = (b - mu) * (b - mu) + (g - mu) * (g - mu) + (r - mu) * (r - mu);
                    // spread is the population standard deviation of the three channels around
                    // their truncated integer mean.
                    const float spread = std::sqrt(sq / 3.0f);
                    // A small table entry for any one channel shrinks the whole product, and with
                    // it the pixel's exposure term.
                    const float e = table_[b] * table_[g] * table_[r] * 255.0f;
                    v = (spread + e + w[x]) * k + 1.0f;
                } else {
                    v = (table_[s[0]] + w[x] / 255.0f) * total_ + 1.0f;
                }
                w[x] = cv::saturate_cast<uchar>(v);
            }
        }
    }

private:
    // The invoker keeps references, so src and weight must outlive the parallel loop; table must
    // hold 256 entries since it is indexed by byte.
    const cv::Mat& src_;
    cv::Mat& weight_;
    int total_;
    const float* table_;
};

/* Scales the weights of each pixel to sum to `total`. */
class WeightNormInvoker : public cv::ParallelLoopBody {
public:
    WeightNormInvoker(std::vector<cv::Mat>* weights, int total) : weights_(weights), total_(total) {}
    void operator()(const cv::Range& range) const override {
        std::vector<cv::Mat>& ws = *weights_;
        const size_t n = ws.size();
        // With fewer than two pictures, or any multi-channel one, every row is left unchanged.
        if (n < 2) return;
        for (const cv::Mat& w : ws)
            if (w.channels() != 1) return;
        std::vector<uchar*> rows(n);
        for (int y = range.start; y < range.end; ++y) {
            // Each range owns distinct rows, so rewriting the weights in place needs no locking
            // across threads.
            for (size_t j = 0; j < n; ++j) rows[j] = ws[j].ptr<uchar>(y);
            for (int x = 0; x < ws[0].cols; ++x) {
                // The tiny start value avoids division by zero where every weight is 0. Example:
                // weights 40 and 60 become 80 and 120; three weights of 255 become 66.67 each,
                // rounded to 67, summing to 201 rather than 200.
                float sum = 0.000001f;
                for (size_t j = 0; j < n; ++j) sum += rows[j][x];
                for (size_t j = 0; j < n; ++j) rows[j][x] = cv::saturate_cast<uchar>(rows[j][x] / sum * total_);
            }
        }
    }

private:
    std::vector<cv::Mat>* weights_;
    int total_;
};

/* Colour base from frames 0 and 1: frame 0 where its grey is at most 128,
 * frame 1 where both are bright, a well-exposedness blend in between. The
 * share of frame 0 depends only on the two greys, so it is tabulated. */
class NaiveFusionInvoker : public cv::ParallelLoopBody {
public:
    // Fills all 65536 share entries once per construction, indexed as g0 * 256 + g1, so the
    // per-pixel loop does no well-exposedness arithmetic.
    NaiveFusionInvoker(std::vector<cv::Mat>& frames, std::vector<cv::Mat>& greys, cv::Mat& base, const float* table)
        : frames_(frames), greys_(greys), base_(base), share0_(256 * 256) {
        for (int g0 = 0; g0 < 256; ++g0)
            for (int g1 = 0; g1 < 256; ++g1) share0_[g0 * 256 + g1] = frame0Share(g0, g1, table);
    }

    void operator()(const cv::Range& range) const override {
        for (int y = range.start; y < range.end; ++y) {
            const uchar* g0 = greys_[0].ptr<uchar>(y);
            const uchar* g1 = greys_[1].ptr<uchar>(y);
            const uchar* f1 = frames_[1].ptr<uchar>(y);
            uchar* b = base_.ptr<uchar>(y);  // frame 0's pixels, rewritten in place
            for (int x = 0; x < base_.cols; ++x) {
                // Because base shares frame 0's buffer, the blend overwrites frame 0 itself; frame
                // 1 and both greys are only read.
                const float w0 = share0_[g0[x] * 256 + g1[x]], w1 = 1.0f - w0;
                for (int c = 0; c < 3; ++c)
                    b[3 * x + c] = cv::saturate_cast<uchar>(w0 * b[3 * x + c] + w1 * f1[3 * x + c]);
            }
        }
    }

private:
    // Example: g0 = 134, g1 = 120 take the middle branch with slope 0.5 / 12; a0 = 1 - 6 * slope =
    // 0.75, a1 = 0.25, b1 = 0.5 + 4 * slope ≈ 0.667, b0 ≈ 0.333, so w0 = 0.25 * table[134] and w1
    // ≈ 0.167 * table[120].
    static float frame0Share(int g0, int g1, const float* table) {
        float a0 = 0.5f, a1 = 0.5f, b0 = 0.5f, b1 = 0.5f, e0, e1;
        if (g0 <= 128) {
            e0 = 1.0f;
            e1 = 0.0f;
        } else if (g1 >= 128) {
            e0 = 0.0f;
            e1 = 1.0f;
        } else {
            e0 = table[g0];
            e1 = table[g1];
            const float slope = (1.0f - 0.5f) / 12.0f;
            // Above 140, and for g1 below 116, the ramps stay at one half, so only the table terms
            // decide.
            if (g0 <= 140) {
                a0 = 1.0f - slope * (g0 - 128);
                a1 = 1.0f - a0;
            }
            if (g1 >= 116) {
                b1 = 0.5f + slope * (g1 - 116);
                b0 = 1.0f - b1;
            }
        }
        const float w0 = e0 * a0 * b0, w1 = e1 * a1 * b1;
        // If both products are 0, the epsilon makes the share 0, giving the pixel to frame 1.
        return w0 / (0.000001f + w0 + w1);
    }

    std::vector<cv::Mat>& frames_;
    std::vector<cv::Mat>& greys_;
    cv::Mat& base_;
    std::vector<float> share0_;
};

/* Adds the weighted Laplacian level (level minus expanded next level, or the
 * level itself at the top) in fixed point to the accumulator level. */
class WeightMulImg : public cv::ParallelLoopBody {
public:
    WeightMulImg(cv::Mat& level, cv::Mat& expanded, const cv::Mat& weight, cv::Mat& acc, int total, int scale,
                 bool hasExpanded)
        : level_(level),
          expanded_(expanded),
          weight_(weight),
          acc_(acc),
          total_(total),
          scale_(scale),
          hasExpanded_(hasExpanded) {}
    void operator()(const cv::Range& range) const override {
        const float total = static_cast<float>(total_), scale = static_cast<float>(scale_);
        for (int y = range.start; y < range.end; ++y) {
            const uchar* s = level_.ptr<uchar>(y);
            const uchar* u = hasExpanded_ ? expanded_.ptr<uchar>(y) : nullptr;
            const uchar* w = weight_.ptr<uchar>(y);
            short* a = acc_.ptr<short>(y);
            for (int x = 0; x < acc_.cols; ++x) {
                // d ranges from -255 to 255. Example: d = 20, weight 100, total 200 and scale 100
                // add 1000; the top level adds the grey itself, about 255 * 100 = 25500 once the
                // weights of all exposures are summed.
                const float d = static_cast<float>(u ? s[x] - u[x] : s[x]);
                // Only the added term is saturated to the short range; the sum is narrowed with a
                // plain cast.
                a[x] = static_cast<short>(a[x] + cv::saturate_cast<short>(d * w[x] / total * scale));
            }
        }
    }

private:
    cv::Mat& level_;
    // Left unread when hasExpanded_ is false, as at the top level, so an empty picture may be
    // passed.
    cv::Mat& expanded_;
    const cv::Mat& weight_;
    cv::Mat& acc_;
    int total_;
    int scale_;
    bool hasExpanded_;
};

/* Shifts the base colour to the fused luminance and converts it to full-range
 * HSV; a shifted colour that leaves the byte range keeps its hue and value 1
 * and takes the saturation at which it has the fused luminance. */
class BGR2HSVInvoker : public cv::ParallelLoopBody {
public:
    BGR2HSVInvoker(cv::Mat& fusedGrey, cv::Mat& base, cv::Mat& hsv) : grey_(fusedGrey), base_(base), hsv_(hsv) {}
    void operator()(const cv::Range& range) const override {
        for (int y = range.start; y < range.end; ++y) {
            const uchar* g = grey_.ptr<uchar>(y);
            const uchar* b = base_.ptr<uchar>(y);
            uchar* o = hsv_.ptr<uchar>(y);
            for (int x = 0; x < base_.cols; ++x, b += 3, o += 3) convertPixel(g[x], b[0], b[1], b[2], o);
        }
    }

private:
    // BT.601 luma weights in 14-bit fixed point; they sum to 16384 and 8192 rounds, so r = g = b =
    // 100 gives exactly 100.
    static int luma14(int r, int g, int b) { return (4899 * r + 9617 * g + 1868 * b + 8192) >> 14; }

    /* V - L1 for the fully saturated colour of hue H (degrees) and value V. */
    static double valueMinusSaturatedLuma(float H, float V) {
        // Because the three weights sum to 1, V minus the luma equals the weighted sum of V minus
        // each channel: 0 for the largest channel, V for the smallest and V * t for the middle
        // one; each row gives the index into values for B, G and R. Example: H = 30, V = 1 gives t
        // = 0.5 and 0.114 + 0.587 * 0.5 = 0.4075.
        static const int rows[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        const float h = fmodf(H / 60.0f, 6.0f);
        const int sector = static_cast<int>(std::floor(h));
        const float frac = h - sector;
        const float t = sector % 2 ? frac : 1.0f - frac;
        const float values[3] = {0.0f, V * t, V};
        const int* row = rows[std::min(std::max(sector, 0), 5)];
        return 0.114 * values[row[0]] + 0.587 * values[row[1]] + 0.299 * values[row[2]];
    }

    static void convertPixel(int y8, int B, int G, int R, uchar* out) {
        // d is the fused luminance minus the base's, so adding it to every channel moves the base
        // to the fused luminance while keeping channel differences, and hence hue.
        const int d = y8 - luma14(R, G, B);
        const int b = B + d, g = G + d, r = R + d;
        // Y is taken after clamping to bytes, while H, S and V below use the unclamped shifted
        // channels.
        const float Y =
            luma14(cv::saturate_cast<uchar>(r), cv::saturate_cast<uchar>(g), cv::saturate_cast<uchar>(b)) / 255.0f;
        const int vmax = std::max(b, std::max(g, r)), vmin = std::min(b, std::min(g, r));
        const float diff = static_cast<float>(vmax - vmin);
        float H = 0.0f, S = 0.0f;
        if (vmax > 0) S = diff / vmax;
        const float V = std::min(vmax / 255.0f, 1.0f);
        if (diff > kFltEpsilon) {
            const float k = 60.0f / diff;
            // Ties go to red, then green, in the order the channels are tested.
            if (vmax == r)
                H = (g - b) * k;
            else if (vmax == g)
                H = (b - r) * k + 120.0f;
            else
                H = (r - g) * k + 240.0f;
            if (H < 0.0f) H += 360.0f;
        }
        // A colour of value V and saturation S has luma V - S * (V - L1), so this S gives luma Y
        // at V = 1. Example: base (B, G, R) = (100, 200, 240) has luma 201; a fused grey of 231
        // shifts it to (130, 230, 270) with clamped luma 226, Y ≈ 0.886, H ≈ 42.9, and S ≈ 0.114 /
        // 0.282 ≈ 0.40.
        if (vmax > 255) S = static_cast<float>((V - Y) / valueMinusSaturatedLuma(H, V));
        // Hue is stored on the full 0..255 scale that COLOR_HSV2BGR_FULL expects when
        // HDR_PyramidFusion_LCS converts back.
        out[0] = cv::saturate_cast<uchar>(H / 360.0f * 255.0f);
        out[1] = cv::saturate_cast<uchar>(S * 255.0f);
        out[2] = cv::saturate_cast<uchar>(V * 255.0f);
    }

    cv::Mat& grey_;
    cv::Mat& base_;
    cv::Mat& hsv_;
};

/* Restores saturation lost to the luminance shift, at most to the larger of
 * the base colour's own spread and the current saturation. */
template <bool parvex>
class SaturationStep : public cv::ParallelLoopBody {
public:
    SaturationStep(cv::Mat& hsv, cv::Mat& base, cv::Mat& weight1, int total)
        : hsv_(hsv), base_(base), weight1_(weight1), total_(total) {}
    void operator()(const cv::Range& range) const override {
        const float total = static_cast<float>(total_);
        for (int y = range.start; y < range.end; ++y) {
            uchar* o = hsv_.ptr<uchar>(y);
            const uchar* b = base_.ptr<uchar>(y);
            const uchar* w1 = weight1_.ptr<uchar>(y);
            for (int x = 0; x < hsv_.cols; ++x, o += 3, b += 3) {
                const float s = o[1] / 255.0f;
                // r is the share of the pixel's normalised weight not held by frame 1, from 0 to 1
                // for weights up to total.
                const float r = (total - w1[x]) / total;
                const int mx = std::max(b[0], std::max(b[1], b[2])), mn = std::min(b[0], std::min(b[1], b[2]));
                // sigma is the base colour's own saturation; cap is never below s and both gains
                // are at least 1, so the step never lowers saturation.
                const float sigma = (mx - mn) / (mx + kFltEpsilon);
                float cap = std::max(sigma, s);
                const float gain = parvex ? parvexGain(s, r, cap) : plainGain(s, r);
                o[1] = cv::saturate_cast<uchar>(std::min(gain * s, cap) * 255.0f);
            }
        }
    }

private:
    // Example: s = 0.15, r = 0.9 give low = 1.1 and gain 1.2 - 0.5 * 0.1 = 1.15; the gain is 1.2
    // at r = 0.8 and slides to low at r = 1, which is 1 for s at most 0.1.
    static float plainGain(float s, float r) {
        if (!(r > 0.8f && s < 0.2f)) return 1.2f;
        const float low = s <= 0.1f ? 1.0f : 1.0f + ((1.2f - 1.0f) / (0.2f - 0.1f)) * (s - 0.1f);
        return 1.2f - ((1.2f - low) / (1.0f - 0.8f)) * (r - 0.8f);
    }

    /* Stretches cap in place and returns the colour-variant gain. */
    static float parvexGain(float s, float r, float& cap) {
        // The stretch is continuous and never lowers cap: (0.2, 0.45] maps onto (0.2, 0.6] and
        // (0.45, 0.65) onto (0.6, 0.65).
        if (cap > 0.2f && cap <= 0.45f)
            cap = static_cast<float>(0.2 + 1.6 * (cap - 0.2));
        else if (cap > 0.45f && cap < 0.65f)
            cap = static_cast<float>(0.6 + 0.25 * (cap - 0.45));
        float g1;
        // g1 rises from 1.3 at r = 0.5 to 1.5 at r = 0.8, then for saturations up to 0.2 falls
        // toward low at r = 1, as in plainGain.
        if (r <= 0.5f)
            g1 = 1.3f;
        else if (r <= 0.8f)
            g1 = 1.3f + 0.666667f * (r - 0.5f);
        else if (s > 0.2f)
            g1 = 1.5f;
        else {
            const float low = s <= 0.1f ? 1.0f : 1.0f + ((1.5f - 1.0f) / (0.2f - 0.1f)) * (s - 0.1f);
            g1 = 1.5f + ((low - 1.5f) / (1.0f - 0.8f)) * (r - 0.8f);
        }
        float g2;
        // Example: s = 0.3, r = 0.6 give g1 ≈ 1.367 and g2 = 1.4, so the gain is 1.4.
        if (s < 0.25f)
            g2 = g1;
        else if (s < 0.35f)
            g2 = static_cast<float>(1.3 + 2.0 * (s - 0.25));
        else
            g2 = 1.5f;
        return std::max(g1, g2);
    }

    cv::Mat& hsv_;
    cv::Mat& base_;
    cv::Mat& weight1_;
    int total_;
};
// HDR_PyramidFusion_LCS picks one of the two at run time from bParvex.
typedef SaturationStep<false> SatEnhancementInvoker;
typedef SaturationStep<true> SatEnhancementInvoker4Parvex;

class CorrectLookupInvoker : public cv::ParallelLoopBody {
public:
    CorrectLookupInvoker(const cv::Mat& src, cv::Mat& dst, const unsigned char* table)
        : src_(src), dst_(dst), table_(table) {}
    void operator()(const cv::Range& range) const override {
        // Rows are handled as cols * channels bytes, so any 8-bit channel count works; src and dst
        // may be the same picture, since each byte is read before it is written.
        const int n = src_.cols * src_.channels();
        for (int y = range.start; y < range.end; ++y) {
            const uchar* s = src_.ptr<uchar>(y);
            uchar* d = dst_.ptr<uchar>(y);
            for (int x = 0; x < n; ++x) d[x] = table_[s[x]];
        }
    }

private:
    const cv::Mat& src_;
    cv::Mat& dst_;
    const unsigned char* table_;
};

/* Contrast weight of one exposure: |Laplacian| of its grey, then the weight. */
cv::Mat exposureWeight(const cv::Mat& frame, const cv::Mat& grey, const float* table) {
    cv::Mat lap, weight;
    createLargePicture(lap, grey.size(), CV_16SC1);
    // Aperture 1, scale 1 and no delta; reflected borders keep edge pixels inside the grey.
    // convertScaleAbs then stores |Laplacian| saturated to 0..255, the contrast byte
    // WeightCalcInvoker reads.
    cv::Laplacian(grey, lap, CV_16S, 1, 1, 0, cv::BORDER_REFLECT_101);
    createLargePicture(weight, grey.size(), CV_8UC1);
    cv::convertScaleAbs(lap, weight);
    forAllRows(frame.rows, WeightCalcInvoker(frame, weight, kWeightTotal, table));
    return weight;
}

/* Adds exposure i's weighted Laplacian pyramid into the accumulator. Its grey
 * and weight pictures are released once their pyramids exist. */
void accumulateExposure(cv::Mat& grey, cv::Mat& weight, int top, int scale, std::vector<cv::Mat>& acc) {
    // Releasing each picture as soon as its pyramid exists, and each level after use, frees memory
    // early; the caller's copies in weight1 and referenceGrey keep frame 1's buffers alive.
    std::vector<cv::Mat> weightPyr, greyPyr;
    HDR_buildPyramid(weight, weightPyr, top);
    weight.release();
    HDR_buildPyramid(grey, greyPyr, top);
    grey.release();
    for (int l = 0; l <= top; ++l) {
        cv::Mat up;
        // The top level gets no expanded picture, so it carries the coarsest grey itself rather
        // than a difference.
        if (l < top) HDR_PyrUp(greyPyr[l + 1], up, greyPyr[l].size());
        // The first exposure allocates each accumulator level as zeros; later exposures add onto
        // it.
        if (acc[l].empty()) acc[l] = zeroLargePicture(greyPyr[l].size(), CV_16SC1);
        forAllRows(acc[l].rows, WeightMulImg(greyPyr[l], up, weightPyr[l], acc[l], kWeightTotal, scale, l < top));
        greyPyr[l].release();
        weightPyr[l].release();
    }
}

int fuseValidated(HDRParameters* request, cv::Mat& out, HdrProgressFn progress) {
    report(progress, 5);
    // Progress runs 5, then 20 to 85 inside the fusion, then 100 after sharpening.
    const int r = HDR_PyramidFusion_LCS(progress, *request->frames, out, kFusionScale, request->pyramidDepthOption);
    if (r != HDR_OK) return r;
    En_UnsharpMasking(out, 20.0f, 0.5f);
    // Checked after sharpening, so an output left empty by either step is reported.
    if (out.empty()) return HDR_ERR_EMPTY_OUTPUT;
    report(progress, 100);
    return HDR_OK;
}

}  // namespace

int HDR_PyramidTopLevel(cv::Size size, int levelOption) {
    const int m = std::min(size.width, size.height);
    // An empty size gives level 0.
    if (m < 1) return 0;
    // Floor of log2 of the shorter side, less one unless levelOption is 1; only the width is then
    // walked, halving with rounding up while the next width stays at least 4. Example: 10 x 10
    // gives top 2, widths 10 then 5, and (5 + 1) / 2 = 3 stops at level 1.
    int top = static_cast<int>(logf(static_cast<float>(m)) / logf(2.0f));
    if (levelOption != 1) top -= 1;
    int width = size.width;
    int level = 0;
    while (level < top && (width + 1) / 2 >= 4) {
        width = (width + 1) / 2;
        ++level;
    }
    return std::max(level, 0);
}

void HDR_CurveCorrect(const cv::Mat& src, cv::Mat& dst, const unsigned char* table) {
    // An existing dst of the wrong size or type, or a non-8-bit src, makes CV_Assert throw
    // cv::Exception.
    if (dst.empty()) createLargePicture(dst, src.size(), src.type());
    CV_Assert(dst.size() == src.size() && dst.type() == src.type() && src.depth() == CV_8U);
    forAllRows(src.rows, CorrectLookupInvoker(src, dst, table));
}

int HDR_PyramidFusion_LCS(HdrProgressFn progress, std::vector<cv::Mat>& frames, cv::Mat& out, int scale,
                          int levelOption) {
    const int checked = validateExposures(frames);
    if (checked != HDR_OK) return checked;
    const int n = static_cast<int>(frames.size());
    const cv::Size size = frames[0].size();
    float table[256];
    // Fills the 256-entry float table that both the weight step and frame0Share index by grey or
    // channel byte.
    HDR_ExpLUT4Exp(table, 128);
    std::vector<cv::Mat> greys(n), weights(n);

    // Frames past index 1 are released as soon as their weight exists, since only frames 0 and 1
    // are read later.
    for (int i = n - 1; i >= 0; --i) {
        cv::Mat grey;
        createLargePicture(grey, size, CV_8UC1);
        cv::cvtColor(frames[i], grey, cv::COLOR_BGR2GRAY);
        weights[i] = exposureWeight(frames[i], grey, table);
        greys[i] = grey;
        if (i >= 2) frames[i].release();
    }
    // Normalisation must finish before weights[1] is copied and before any pyramid is built from
    // the weights.
    forAllRows(size.height, WeightNormInvoker(&weights, kWeightTotal));
    report(progress, 20);

    // weight1 and base share the buffers of weights[1] and frames[0], so they outlive the releases
    // in accumulateExposure and the frames.clear() that leaves the caller's vector empty.
    cv::Mat weight1 = weights[1];
    cv::Mat base = frames[0];
    forAllRows(size.height, NaiveFusionInvoker(frames, greys, base, table));
    frames.clear();
    report(progress, 30);

    // Keeps frame 1's grey for HDR_MSFHistOpti after accumulateExposure releases greys[1].
    cv::Mat referenceGrey = greys[1];
    const int top = HDR_PyramidTopLevel(size, levelOption);
    std::vector<cv::Mat> acc(top + 1);
    for (int i = 0; i < n; ++i) {
        accumulateExposure(greys[i], weights[i], top, scale, acc);
        // Progress reaches 75 after the last exposure: 52 and 75 for two exposures, 45, 60 and 75
        // for three.
        report(progress, 30 + (45 * i + 45) / n);
    }
    collapsePyramid(acc);
    HDR_MSFHistOpti(acc[0], referenceGrey, scale);
    referenceGrey.release();
    cv::Mat fusedGrey;
    createLargePicture(fusedGrey, size, CV_8UC1);
    // Divides the fixed-point luminance by scale and saturates to a byte, so 25500 becomes 255.
    acc[0].convertTo(fusedGrey, CV_8U, 1.0 / scale);
    acc.clear();
    report(progress, 85);

    cv::Mat hsv;
    createLargePicture(hsv, size, CV_8UC3);
    forAllRows(size.height, BGR2HSVInvoker(fusedGrey, base, hsv));
    fusedGrey.release();
    // bParvex is read once here, so one fusion never mixes the two saturation steps.
    if (bParvex.load())
        forAllRows(size.height, SatEnhancementInvoker4Parvex(hsv, base, weight1, kWeightTotal));
    else
        forAllRows(size.height, SatEnhancementInvoker(hsv, base, weight1, kWeightTotal));
    base.release();
    weight1.release();
    createLargePicture(out, size, CV_8UC3);
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR_FULL);
    return HDR_OK;
}

int HDR_Process(HDRParameters* request, cv::Mat& out, HdrProgressFn progress) {
    if (!request) return HDR_ERR_NULL_REQUEST;
    // Mode 3 takes exactly two exposures; the checks run in this order, so a request with several
    // faults reports the first failing one.
    if (request->fusionMode == 3) {
        if (request->frameCount != 2) return HDR_ERR_FRAME_COUNT;
        if (request->channels != 3) return HDR_ERR_CHANNELS;
        if (request->method != 1) return HDR_ERR_METHOD;
        if (!request->frames || request->frames->size() != 2) return HDR_ERR_FRAME_COUNT;
        const int checked = validateExposures(*request->frames);
        if (checked != HDR_OK) return checked;
        std::vector<cv::Mat>& frames = *request->frames;
        // Unless SD_DarkNightScene returns true, frame 0 is mapped through lut4LightUp into an
        // appended third frame, which HDR_CurveCorrect allocates because the new Mat is empty.
        if (!SD_DarkNightScene(frames[0], request->exposureTime)) {
            frames.emplace_back();
            HDR_CurveCorrect(frames[0], frames[2], lut4LightUp);
        }
        return fuseValidated(request, out, progress);
    }
    if (request->fusionMode == 4) {
        // Mode 4 uses the frames as given: the vector's size must equal frameCount, which must be
        // two or three.
        if (request->frameCount != 2 && request->frameCount != 3) return HDR_ERR_FRAME_COUNT;
        if (!request->frames || static_cast<int>(request->frames->size()) != request->frameCount)
            return HDR_ERR_FRAME_COUNT;
        if (request->channels != 3) return HDR_ERR_CHANNELS;
        if (request->method != 1) return HDR_ERR_METHOD;
        const int checked = validateExposures(*request->frames);
        if (checked != HDR_OK) return checked;
        return fuseValidated(request, out, progress);
    }
    return HDR_ERR_FUSION_MODE;
}

int HDR_Process4Parvex(HDRParameters* request, cv::Mat& out, HdrProgressFn progress) {
    // The destructor stores false even if HDR_Process throws, but does not restore an earlier
    // value, so overlapping calls share one flag.
    struct ColourVariantScope {
        ColourVariantScope() { bParvex.store(true); }
        ~ColourVariantScope() { bParvex.store(false); }
    } scope;
    return HDR_Process(request, out, progress);
}
