/* Synthetic high-dynamic-range scene for the exposure-fusion tests and
 * benchmarks: a radiance map with large bright and dark regions and texture
 * everywhere, rendered at a given exposure through a gamma curve with
 * clipping, plus the picture-quality measures the tests use. */
#ifndef PANOWEAVE_TESTSUPPORT_HDR_SYNTHETIC_SCENE_H
#define PANOWEAVE_TESTSUPPORT_HDR_SYNTHETIC_SCENE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace hdrtest {

/* log2 radiance per pixel and colour (CV_32FC3, BGR): from about -6 EV in the
 * shadows to +1.5 EV in a bright sky band, with multiplicative texture. */
inline cv::Mat radianceMap(cv::Size size, uint64_t seed = 1) {
    cv::Mat noise(size / 8, CV_32FC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.5);
    cv::Mat texture;
    cv::resize(noise, texture, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat fine(size, CV_32FC3);
    rng.fill(fine, cv::RNG::NORMAL, 0.0, 0.12);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.0);
    cv::Mat logRadiance(size, CV_32FC3);
    const float tint[3][3] = {{0.9f, 1.0f, 1.2f}, {1.1f, 1.0f, 0.8f}, {1.0f, 1.05f, 0.95f}};
    float logTint[3][3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) logTint[i][c] = std::log2(tint[i][c]);
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float v = static_cast<float>(y) / size.height;
            const cv::Vec3f* tex = texture.ptr<cv::Vec3f>(y);
            const cv::Vec3f* fin = fine.ptr<cv::Vec3f>(y);
            cv::Vec3f* out = logRadiance.ptr<cv::Vec3f>(y);
            for (int x = 0; x < size.width; ++x) {
                const float u = static_cast<float>(x) / size.width;
                float base = -5.0f + 4.5f * u;                               // dark left, bright right
                if (v < 0.3f) base = -0.5f + 1.0f * std::sin(3.14159f * u);  // bright sky band
                const float* t = logTint[(x * 3 / size.width) % 3];
                for (int c = 0; c < 3; ++c) out[x][c] = base + t[c] + tex[x][c] + fin[x][c];
            }
        }
    });
    return logRadiance;
}

/* 8-bit BGR picture of the scene at exposure ev (through the gamma, clipped):
 * 255 * 2^((logRadiance + ev) / gamma). */
inline cv::Mat renderExposure(const cv::Mat& logRadiance, float ev, float gamma = 2.2f) {
    cv::Mat linear;
    logRadiance.convertTo(linear, CV_32F, std::log(2.0) / gamma, ev * std::log(2.0) / gamma);
    cv::exp(linear, linear);
    cv::Mat out;
    linear.convertTo(out, CV_8U, 255.0);
    return out;
}

/* Mask of pixels with any channel at 255. */
inline cv::Mat clippedMask(const cv::Mat& bgr) {
    std::vector<cv::Mat> ch;
    cv::split(bgr, ch);
    cv::Mat mx = cv::max(ch[0], cv::max(ch[1], ch[2]));
    return mx >= 255;
}

inline double clippedFraction(const cv::Mat& bgr) {
    return static_cast<double>(cv::countNonZero(clippedMask(bgr))) / bgr.total();
}

/* High-pass of the grey picture: local structure without the slow shading. */
inline cv::Mat localStructure(const cv::Mat& bgr) {
    cv::Mat grey, blurred;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 2.0);
    return grey - blurred;
}

/* Mean over tiles of the correlation between the output's local structure and
 * that of the frame best exposed in the tile (mean grey nearest mid-grey and
 * almost nothing clipped). */
inline double structureCorrelation(const cv::Mat& out, const std::vector<cv::Mat>& frames, int tile = 64) {
    const cv::Mat so = localStructure(out);
    std::vector<cv::Mat> sf, greys;
    for (const cv::Mat& f : frames) {
        sf.push_back(localStructure(f));
        cv::Mat g;
        cv::cvtColor(f, g, cv::COLOR_BGR2GRAY);
        greys.push_back(g);
    }
    double sum = 0.0;
    int tiles = 0;
    for (int y = 0; y + tile <= out.rows; y += tile)
        for (int x = 0; x + tile <= out.cols; x += tile) {
            const cv::Rect r(x, y, tile, tile);
            int best = -1;
            double bestDistance = 1e9;
            for (size_t i = 0; i < frames.size(); ++i) {
                const double clipped = cv::countNonZero(clippedMask(frames[i](r))) / double(r.area());
                const double dark = cv::countNonZero(greys[i](r) <= 8) / double(r.area());
                if (clipped > 0.01 || dark > 0.01) continue;
                const double d = std::fabs(cv::mean(greys[i](r))[0] - 128.0);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(i);
                }
            }
            if (best < 0) continue;
            cv::Mat a = so(r).clone().reshape(1, 1), b = sf[best](r).clone().reshape(1, 1);
            cv::Scalar ma, sa, mb, sb;
            cv::meanStdDev(a, ma, sa);
            cv::meanStdDev(b, mb, sb);
            if (sa[0] < 1e-6 || sb[0] < 1e-6) continue;
            const double cov = cv::mean((a - ma[0]).mul(b - mb[0]))[0];
            sum += cov / (sa[0] * sb[0]);
            ++tiles;
        }
    return tiles ? sum / tiles : 0.0;
}

}  // namespace hdrtest

#endif
