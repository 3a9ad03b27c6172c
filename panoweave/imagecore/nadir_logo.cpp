/*
 * Turns a flat logo into an equirectangular strip and blends such a strip into the bottom rows of
 * a BGR panorama. GenerateLogo_reld loads the logo as 8-bit BGRA through readUnchanged and
 * logoWithAlpha, takes the strip's angular height from its width and height, builds remap tables
 * that send each strip pixel to a point on the logo plane, and writes the remapped strip.
 * AddLogo2Img reads a strip back, takes the same angle from its size to pick the band height,
 * resizes the strip to that band and blends it through blendBgraIntoBgr, which runs
 * AlphaBlendInvoker over row ranges in parallel. tuxiangAdd reaches the same blend for two
 * IplImages of equal size, and each _if function only forwards its arguments.
 */
#include "imagecore/nadir_logo.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "imagecore/iplimage_frame_conv.h"

namespace {

/* Angular height in whole degrees of a strip that spans 360 degrees across. */
int stripAngleDeg(int stripWidth, int stripHeight) {
    // The product is taken in long long so a tall strip cannot overflow int, and the division
    // truncates: a 4000 x 500 strip gives 500 * 360 / 4000 = 45 degrees.
    return static_cast<int>(static_cast<long long>(stripHeight) * 360 / stripWidth);
}

// Both ends are excluded because GenerateLogo_reld divides by tan of this angle, which is 0 at 0
// degrees and unbounded at 90.
bool isUsableStripAngle(int angleDeg) { return angleDeg >= 1 && angleDeg <= 89; }

cv::Mat readUnchanged(const char* path) {
    // A null path and any exception from imread both give an empty Mat, so callers only need to
    // test for empty.
    if (!path) return cv::Mat();
    try {
        return cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

/* The logo as 8-bit BGRA; empty when it has another depth or 2 channels. */
cv::Mat logoWithAlpha(const cv::Mat& logo) {
    // Only 8-bit logos are accepted; any other depth gives an empty result, which
    // GenerateLogo_reld treats as failure.
    if (logo.empty() || logo.depth() != CV_8U) return cv::Mat();
    cv::Mat bgra;
    switch (logo.channels()) {
        case 1:
            cv::cvtColor(logo, bgra, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(logo, bgra, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            // A 4-channel logo is used as it is and shares its pixel data.
            bgra = logo;
            break;
        // Any other channel count leaves bgra empty.
        default:
            break;
    }
    return bgra;
}

/* dst (BGR) = dst * (1 - alpha) + src * alpha, single precision, truncated,
 * over a range of rows. */
class AlphaBlendInvoker : public cv::ParallelLoopBody {
public:
    AlphaBlendInvoker(cv::Mat& dst, const cv::Mat& src) : dst_(dst), src_(src) {}

    void operator()(const cv::Range& rows) const override {
        for (int y = rows.start; y < rows.end; ++y) {
            unsigned char* d = dst_.ptr<unsigned char>(y);
            const unsigned char* s = src_.ptr<unsigned char>(y);
            // dst moves 3 bytes a pixel and src 4, so src must have at least dst's rows and
            // columns. AddLogo2Img resizes src to the band's exact size, and tuxiangAdd checks
            // that the sizes match.
            for (int x = 0; x < dst_.cols; ++x, d += 3, s += 4) {
                const float alpha = static_cast<float>(s[3] / 255.0);
                for (int c = 0; c < 3; ++c) {
                    // The result is truncated, not rounded. For example, with alpha 128 (0.502), d
                    // = 200 and s = 0 give 200 * 0.498 = 99.6, stored as 99.
                    d[c] = static_cast<unsigned char>(static_cast<int>(d[c] * (1.0f - alpha) + s[c] * alpha));
                }
            }
        }
    }

private:
    cv::Mat& dst_;
    const cv::Mat& src_;
};

void blendBgraIntoBgr(cv::Mat& dst, const cv::Mat& src) {
    // Each row belongs to exactly one range, so threads never write the same bytes.
    cv::parallel_for_(cv::Range(0, dst.rows), AlphaBlendInvoker(dst, src));
}

}  // namespace

bool GenerateLogo_reld(const char* logoPath, const char* stripPath, int W, int H) {
    // W and H of at least 2 keep the divisors W - 1 and H - 1 used below from being zero.
    if (!stripPath || W < 2 || H < 2) return false;
    const int angleDeg = stripAngleDeg(W, H);
    if (!isUsableStripAngle(angleDeg)) return false;
    const cv::Mat logo = logoWithAlpha(readUnchanged(logoPath));
    if (logo.empty()) return false;

    const float a = static_cast<float>(angleDeg * CV_PI / 180.0);
    // The scale is chosen so that row 0, at theta = a, reaches rho = max side / 2, the logo's
    // half-extent. For example, a 400 x 300 logo at 45 degrees gives 400 / (2 * 1) = 200.
    const int ringScale = static_cast<int>(std::max(logo.cols, logo.rows) / (2.0 * std::tan(a)));
    const float cx = static_cast<float>(logo.cols >> 1), cy = static_cast<float>(logo.rows >> 1);
    cv::Mat mapX(H, W, CV_32F), mapY(H, W, CV_32F);
    std::vector<float> cosPhi(W), sinPhi(W);
    for (int j = 0; j < W; ++j) {
        // phi runs from pi/2 at column 0 to pi/2 + 2 pi at column W - 1, so the first and last
        // columns sample the same direction. The sines and cosines are computed once per column
        // and reused for every row.
        const float phi = static_cast<float>(CV_PI / 2.0 + 2.0 * CV_PI * j / (W - 1));
        cosPhi[j] = std::cos(phi);
        sinPhi[j] = std::sin(phi);
    }
    for (int i = 0; i < H; ++i) {
        // theta falls from a at row 0 to 0 at row H - 1, so the bottom row maps to the logo centre
        // (rho = 0).
        const float theta = a - a * static_cast<float>(i) / static_cast<float>(H - 1);
        const float rho = static_cast<float>(ringScale) * std::tan(theta);
        float* mx = mapX.ptr<float>(i);
        float* my = mapY.ptr<float>(i);
        for (int j = 0; j < W; ++j) {
            mx[j] = cosPhi[j] * rho + cx;
            my[j] = sinPhi[j] * rho + cy;
        }
    }
    cv::Mat strip(H, W, CV_8UC4, cv::Scalar::all(0));
    // Strip points that map outside the logo get all four channels zero, so their alpha makes them
    // transparent when blended.
    cv::remap(logo, strip, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return writeImageFile(stripPath, strip);
}

bool GenerateLogo_reld_if(const char* logoPath, const char* stripPath, int W, int H) {
    return GenerateLogo_reld(logoPath, stripPath, W, H);
}

int AddLogo2Img(unsigned char* bgr, int w, int h, int step, const char* stripPath) {
    const cv::Mat strip = readUnchanged(stripPath);
    if (strip.empty()) return kLogoStripNotLoaded;
    if (strip.channels() != 4 || strip.depth() != CV_8U) return kLogoStripWithoutAlpha;
    // The step is compared in long long so that 3 * w cannot overflow. Every refusal happens
    // before the buffer is touched.
    if (!bgr || w < 1 || h < 1 || static_cast<long long>(step) < 3LL * w) return kLogoStripDoesNotFit;
    // This uses the same formula as GenerateLogo_reld, so a strip written for 45 degrees reads
    // back as 45 degrees.
    const int ratio = stripAngleDeg(strip.cols, strip.rows);
    // The panorama's height spans 180 degrees, so the band takes angle / 180 of it. For example, h
    // = 2000 at 45 degrees gives 500 rows.
    const int bandHeight = static_cast<int>(static_cast<long long>(h) * ratio / 180);
    if (!isUsableStripAngle(ratio) || bandHeight < 1) return kLogoStripDoesNotFit;

    cv::Mat resized;
    cv::resize(strip, resized, cv::Size(w, bandHeight), 0, 0, cv::INTER_LINEAR);
    // This wraps the caller's buffer without copying, so the blend writes straight into it.
    cv::Mat panorama(h, w, CV_8UC3, bgr, static_cast<size_t>(step));
    cv::Mat band = panorama(cv::Rect(0, h - bandHeight, w, bandHeight));
    blendBgraIntoBgr(band, resized);
    return kLogoBlended;
}

int AddLogo2Img_if(unsigned char* bgr, int w, int h, int step, const char* stripPath) {
    return AddLogo2Img(bgr, w, h, step, stripPath);
}

void tuxiangAdd(IplImage* dst, const IplImage* src) {
    if (!dst || !src || !dst->imageData || !src->imageData) return;
    // Anything other than an 8-bit 3-channel dst and an 8-bit 4-channel src of the same size is
    // silently ignored.
    if (dst->nChannels != 3 || src->nChannels != 4 || dst->depth != IPL_DEPTH_8U || src->depth != IPL_DEPTH_8U ||
        dst->width != src->width || dst->height != src->height) {
        return;
    }
    // cvarrToMat shares the IplImage data by default, so the blend changes dst's own pixels.
    cv::Mat target = cv::cvarrToMat(dst);
    blendBgraIntoBgr(target, cv::cvarrToMat(src));
}
