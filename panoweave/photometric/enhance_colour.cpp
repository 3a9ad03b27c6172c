/* HLS conversions and the saturation boost of the exported enhancements. */
#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>

#include "imagecore/large_pictures.h"
#include "photometric/enhance.h"
#include "photometric/row_loops.h"

namespace {

/* Boosts the saturation of rows of source into destination, pixel by pixel
 * with the adaptive rule (each pixel is copied before it is written, so the
 * destination may be the source). */
class SaturateAdjustInvoker : public cv::ParallelLoopBody {
public:
    // Holds references only, so src, dst and factor must stay alive until forAllRows returns; the
    // caller has already checked for CV_8UC3, which the fixed three-byte reads below assume.
    SaturateAdjustInvoker(const cv::Mat& source, cv::Mat& destination, float factor)
        : source_(source), destination_(destination), factor_(factor) {}

    void operator()(const cv::Range& range) const override {
        const int step = source_.channels();
        const int n = source_.cols * step;
        for (int y = range.start; y < range.end; ++y) {
            const uchar* in = source_.ptr<uchar>(y);
            uchar* out = destination_.ptr<uchar>(y);
            for (int offset = 0; offset < n; offset += step) {
                // The pixel is copied into a local array before Apply4AS writes at the same
                // offset, so an in-place call (destination sharing source's pixels) still converts
                // the original colour.
                uchar pixel[3] = {in[offset], in[offset + 1], in[offset + 2]};
                En_SaturateAdjust_Apply4AS(pixel, out, factor_, offset);
            }
        }
    }

private:
    const cv::Mat& source_;
    cv::Mat& destination_;
    float factor_;
};

}  // namespace

float hueOf(float r, float g, float b) {
    const float high = std::max(r, std::max(g, b));
    const float delta = high - std::min(r, std::min(g, b));
    float hue = 0.0f;
    if (delta != 0.0f) {
        if (high == r)
            hue = 60.0f * (g - b) / delta + (g < b ? 360.0f : 0.0f);
        else if (high == g)
            hue = 60.0f * (b - r) / delta + 120.0f;
        else
            hue = 60.0f * (r - g) / delta + 240.0f;
    }
    // Only the red branch can go negative or past 360 through rounding, so these two steps keep
    // the result within 0 .. 360.
    if (hue < 0.0f) hue += 360.0f;
    if (hue > 360.0f) hue = 360.0f;
    return hue;
}

float* Util_RGB2HLS(unsigned char* pixel, float* hls) {
    // The pixel is read in B, G, R order, so R comes from byte 2.
    const float r = pixel[2] / 255.0f, g = pixel[1] / 255.0f, b = pixel[0] / 255.0f;
    const float high = std::max(r, std::max(g, b));
    const float low = std::min(r, std::min(g, b));
    const float delta = high - low;
    const float lightness = (high + low) / 2.0f;
    float saturation = 0.0f;
    // HSL saturation: pure red (1, 0, 0) has lightness 0.5 and saturation 1 / (1 - 0) = 1; black
    // and greys keep 0, which avoids dividing by 0.
    if (delta != 0.0f && lightness != 0.0f) saturation = delta / (1.0f - std::fabs(2.0f * lightness - 1.0f));
    hls[0] = hueOf(r, g, b);
    hls[1] = lightness;
    hls[2] = saturation;
    return hls;
}

void Util_HLS2RGB(float* hls, unsigned char* dst, int offset) {
    const float hue = hls[0], lightness = hls[1], saturation = hls[2];
    if (!(hue >= 0.0f && hue < 360.0f)) return;  // no sector (also keeps NaN out of the int conversions)
    const float chroma = saturation * (1.0f - std::fabs(2.0f * lightness - 1.0f));
    const float m = static_cast<float>(lightness - chroma / 2.0);
    // The hue in hundredths of a 60-degree sector; q weights the middle channel.
    const int hundredths = static_cast<int>(hue / 60.0f * 100.0f);
    const float q = std::fabs(static_cast<float>(hundredths % 200) / 100.0f - 1.0f);
    const int sector = static_cast<int>(hue / 60.0f);
    if (sector > 5) return;
    const uchar p = cv::saturate_cast<uchar>((chroma + m) * 255.0f);
    const uchar mid = cv::saturate_cast<uchar>((chroma * (1.0f - q) + m) * 255.0f);
    const uchar n = cv::saturate_cast<uchar>(255.0f * m);
    static const int kOrder[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    const uchar levels[3] = {p, mid, n};  // R, G, B take levels[kOrder[sector][0 .. 2]]
    dst[offset + 2] = levels[kOrder[sector][0]];
    dst[offset + 1] = levels[kOrder[sector][1]];
    dst[offset] = levels[kOrder[sector][2]];
}

// Hue 15 with factor 0.6 gives k = 0.6 * 15 / 30 = 0.3. Hue 0, which covers pure red and every
// grey, gives k = 0.
float adaptiveSaturationGain(float hue, float saturation, float factor) {
    float k = factor;
    if (360.0f - hue < 30.0f)
        k = static_cast<float>(k * (360.0 - hue) / 30.0);
    else if (360.0f - hue > 330.0f)
        k = static_cast<float>(k * static_cast<double>(hue) / 30.0);
    // With saturation 0.06 and k 0.3: 0.3 * 0.5 = 0.15, squared 0.0225. Squaring makes nearly grey
    // colours receive very little boost.
    if (saturation < 0.12) {
        k = static_cast<float>(k * (saturation / 0.12));
        k = k * k;
    }
    return k;
}

void En_SaturateAdjust_Apply4AS(unsigned char* pixel, unsigned char* dst, float factor, int offset) {
    float hls[3];
    Util_RGB2HLS(pixel, hls);
    const float k = adaptiveSaturationGain(hls[0], hls[2], factor);
    // Saturation 0.5 with k 0.3 becomes 0.65. The cap at 1 keeps the conversion back inside the
    // HLS range.
    hls[2] = std::min(hls[2] * (1.0f + k), 1.0f);
    Util_HLS2RGB(hls, dst, offset);
}

void En_SaturateAdjust_apply(unsigned char* pixel, unsigned char* dst, float factor, int offset) {
    float hls[3];
    Util_RGB2HLS(pixel, hls);
    hls[2] = std::min(hls[2] * factor, 1.0f);
    Util_HLS2RGB(hls, dst, offset);
}

int En_SaturateAdjust(cv::Mat& src, cv::Mat& dst, int mode, float factor) {
    if (src.empty() || src.type() != CV_8UC3) return kEnhanceBadPicture;
    // dst is prepared before the mode is tested, so it is sized for every mode, even though only
    // mode 2 writes pixels.
    createLargePicture(dst, src.size(), src.type());
    if (mode == 2) forAllRows(src.rows, SaturateAdjustInvoker(src, dst, factor));
    return kEnhanceOk;
}
