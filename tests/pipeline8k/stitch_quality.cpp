/*
 * Measures a stitched panorama against the scene it was rendered from: the panorama is brought to
 * the scene's size and its colours matched per channel, then scored by PSNR over the zenith cap,
 * the band and the nadir cap, and by a least-squares shift. Seam ghosting is judged with panoramas
 * made from each lens alone through the same layout. The two expect functions stitch a lossless
 * work folder with a global flag cleared and hold these measures to fixed floors.
 */
#include "stitch_quality.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imagecore/sphere_remap.h"
#include "pipeline8k/stitching.h"
#include "stitch_layout.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace pwtest {
namespace {

double psnrOfRows(const cv::Mat& a, const cv::Mat& b, int first, int end) {
    return cv::PSNR(a.rowRange(first, end), b.rowRange(first, end));
}

cv::Mat remappedLensBand(const StitchWorkFolder& work, int lens) {
    cv::Mat picture = work.turnedLensPicture(lens);
    fisheyeC_t record = work.shot().lens;
    LenPara para = work.shot().lenPara;
    cv::Mat map;
    // The band map is built from the shot's lens record and parameters, then applied to the turned
    // lens picture in place.
    openFisheyeC_Non180_Forremap(&record, para.data(), static_cast<int>(para[12]) / 2, &map, kRemapBuild);
    LensBandRemap(map).apply(picture);
    return picture;
}

// The panorama at the scene's size: low-passed, then sampled where the
// scene's pixels look (pixel index proportional to the angle in both, row 0
// at the pole and column 0 at the same longitude).
cv::Mat atSceneSize(const cv::Mat& panorama, cv::Size size) {
    // Returns the panorama itself, not a copy, when the sizes already agree.
    if (panorama.size() == size) return panorama;
    const double fx = static_cast<double>(panorama.cols) / size.width;
    const double fy = static_cast<double>(panorama.rows) / size.height;
    cv::Mat blurred, sampled;
    cv::GaussianBlur(panorama, blurred, cv::Size(), fx / 2, fy / 2);
    const cv::Matx23d toPanorama(fx, 0, 0, 0, fy, 0);
    // The blur's sigma is half the reduction; with the inverse map each scene pixel (x, y) reads
    // the blurred panorama at (fx x, fy y), so a panorama four times larger is read at every
    // fourth pixel.
    cv::warpAffine(blurred, sampled, toPanorama, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
    return sampled;
}

// Displacement d that makes a, read at (x + d), agree best with b in the
// least-squares sense (Gauss-Newton on the grey levels, a few steps, the
// outer tenth of each side left out). Phase correlation was not used: on
// an exactly aligned picture enlarged four times and brought back it
// reported half a pixel vertically.
cv::Point2d leastSquaresShift(const cv::Mat& a, const cv::Mat& b) {
    // Both inputs must be single-channel float of the same size; 100 columns, for example, keep
    // columns 10 to 89.
    const cv::Rect inner(a.cols / 10, a.rows / 10, a.cols * 8 / 10, a.rows * 8 / 10);
    cv::Mat baseX(a.size(), CV_32F), baseY(a.size(), CV_32F);
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            baseX.at<float>(y, x) = static_cast<float>(x);
            baseY.at<float>(y, x) = static_cast<float>(y);
        }
    cv::Point2d d(0, 0);
    for (int step = 0; step < 4; ++step) {
        cv::Mat moved, gx, gy;
        cv::remap(a, moved, baseX + static_cast<float>(d.x), baseY + static_cast<float>(d.y), cv::INTER_LINEAR,
                  cv::BORDER_REFLECT);
        // The 1/8 scale turns the 3x3 Sobel sum into a per-pixel derivative.
        cv::Sobel(moved, gx, CV_32F, 1, 0, 3, 1.0 / 8);
        cv::Sobel(moved, gy, CV_32F, 0, 1, 3, 1.0 / 8);
        const cv::Mat e = moved(inner) - b(inner), x = gx(inner), y = gy(inner);
        const double xx = x.dot(x), xy = x.dot(y), yy = y.dot(y), xe = x.dot(e), ye = y.dot(e);
        const double det = xx * yy - xy * xy;
        // The 2x2 normal equations are solved by Cramer's rule; flat or one-directional gradients
        // give a determinant of zero, and d is returned as it stands.
        if (det <= 0) break;
        d.x -= (yy * xe - xy * ye) / det;
        d.y -= (xx * ye - xy * xe) / det;
    }
    return d;
}

}  // namespace

// Expects 8-bit pictures with three channels; each channel's values are remapped so that its
// cumulative histogram follows the reference's.
cv::Mat matchHistograms(const cv::Mat& picture, const cv::Mat& reference) {
    std::vector<cv::Mat> in, ref, out(3);
    cv::split(picture, in);
    cv::split(reference, ref);
    for (int c = 0; c < 3; ++c) {
        double cdfIn[256] = {}, cdfRef[256] = {};
        for (auto [plane, cdf] : {std::pair{&in[c], cdfIn}, std::pair{&ref[c], cdfRef}}) {
            for (auto it = plane->begin<uchar>(); it != plane->end<uchar>(); ++it) cdf[*it] += 1;
            for (int v = 1; v < 256; ++v) cdf[v] += cdf[v - 1];
            for (int v = 0; v < 256; ++v) cdf[v] /= cdf[255];
        }
        cv::Mat lut(1, 256, CV_8U);
        int r = 0;
        for (int v = 0; v < 256; ++v) {
            while (r < 255 && cdfRef[r] < cdfIn[v]) ++r;
            lut.at<uchar>(v) = static_cast<uchar>(r);
        }
        cv::LUT(in[c], lut, out[c]);
    }
    cv::Mat matched;
    cv::merge(out, matched);
    return matched;
}

SceneMatch matchScene(const cv::Mat& panorama, const cv::Mat& scene) {
    const cv::Mat resized = atSceneSize(panorama, scene.size());
    const cv::Mat matched = matchHistograms(resized, scene);
    // The outer sixth at each end is scored as a cap: 1024 rows give caps of 170 rows and a band
    // of rows 170 to 853.
    const int rows = scene.rows, cap = rows / 6;
    SceneMatch m;
    m.zenithPsnr = psnrOfRows(matched, scene, 0, cap);
    m.bandPsnr = psnrOfRows(matched, scene, cap, rows - cap);
    m.nadirPsnr = psnrOfRows(matched, scene, rows - cap, rows);
    cv::Mat a, b;
    cv::cvtColor(matched.rowRange(cap, rows - cap), a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scene.rowRange(cap, rows - cap), b, cv::COLOR_BGR2GRAY);
    a.convertTo(a, CV_32F);
    b.convertTo(b, CV_32F);
    // The shift is measured in grey over the band only, after histogram matching, in scene pixels.
    m.shift = leastSquaresShift(a, b);
    return m;
}

cv::Mat singleLensPanorama(const StitchWorkFolder& work, int lens) {
    const StitchLayout layout(work.shot());
    const cv::Mat band = remappedLensBand(work, lens);
    // The map is separable, so one row of columns and one column of rows are built and repeated;
    // points beyond the lens's band come out black.
    cv::Mat mapX(1, kPanoramaWidth, CV_32F), mapY(kPanoramaHeight, 1, CV_32F);
    for (int u = 0; u < kPanoramaWidth; ++u)
        mapX.at<float>(u) = static_cast<float>(layout.lensColumn(lens, layout.panoramaToAssembled(u)));
    for (int v = 0; v < kPanoramaHeight; ++v) mapY.at<float>(v) = static_cast<float>(layout.panoramaRowToBand(v));
    cv::Mat fullX, fullY, placed;
    cv::repeat(mapX, kPanoramaHeight, 1, fullX);
    cv::repeat(mapY, 1, kPanoramaWidth, fullY);
    cv::remap(band, placed, fullX, fullY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return placed;
}

SeamGhostLayout seamGhostLayout(const StitchWorkFolder& work) {
    const StitchLayout layout(work.shot());
    SeamGhostLayout ghosts;
    // Half the seam band in panorama columns, halved on integers first: a band of 201 and a scale
    // of 0.5 give 200.
    ghosts.halfBand = static_cast<int>(layout.seamBand() / 2 / layout.panoramaScale());
    for (int k = 0; k < 4; ++k) {
        ghosts.lenses.push_back(singleLensPanorama(work, k));
        ghosts.seamColumns.push_back(static_cast<int>(layout.seamPanoramaColumn(k)));
    }
    ghosts.rows = cv::Range(960, 3104);  // band rows, clear of the polar seam and the nadir
    return ghosts;
}

namespace {

constexpr int kLossless = 0;  // the measures are of the stitch, not of the picture codec

cv::Mat stitchWithoutVignetting(const StitchWorkFolder& work) {
    // The flag is cleared for this stitch and its old value put back before the result is checked,
    // so later stitches see it unchanged.
    const bool previous = G_isRemoveAnJiao_w9k.exchange(false);
    cv::Mat out;
    LensPositions positions{};
    const int result = server_make_caliHandle(out, FLOW_COMPUTE, work.names(), WorkFolder(work.folder().c_str()),
                                              positions, nullptr, true, kVignettingV4);
    G_isRemoveAnJiao_w9k = previous;
    // Non-fatal: the callers also assert that the panorama is not empty.
    EXPECT_EQ(result, kStitchOk);
    return out;
}

}  // namespace

void expectMatchesScene(const StitchShotSize& size) {
    const StitchWorkFolder work(size, ShotOptions(), kLossless);
    const cv::Mat panorama = stitchWithoutVignetting(work);
    ASSERT_FALSE(panorama.empty());
    const SceneMatch m = matchScene(panorama, work.scene());
    std::printf("band %.2f dB, zenith %.2f dB, nadir %.2f dB, shift (%.3f, %.3f)\n", m.bandPsnr, m.zenithPsnr,
                m.nadirPsnr, m.shift.x, m.shift.y);
    EXPECT_GE(m.bandPsnr, 30);
    EXPECT_GE(m.zenithPsnr, 25);
    EXPECT_GE(m.nadirPsnr, 25);
    // The shift is in scene pixels and must stay within half a pixel in any direction.
    EXPECT_LE(std::hypot(m.shift.x, m.shift.y), 0.5);
}

void expectNoGhosts(const StitchShotSize& size) {
    ShotOptions options;
    // Only lens 1 is rendered 0.3 degrees off in yaw, so the calibration misplaces it at its two
    // seams.
    options.worldYawErrorDeg = {0, 0.3, 0, 0};
    const StitchWorkFolder work(size, options, kLossless);
    const cv::Mat panorama = stitchWithoutVignetting(work);
    ASSERT_FALSE(panorama.empty());
    const SeamGhostMeasure ghosts(seamGhostLayout(work));
    const double tilePsnr = ghosts.tilePsnr(panorama);
    // A plain cross-fade of the two lenses over the same band, which leaves
    // two copies, scores clearly lower on the same measure.
    const double crossFadePsnr = ghosts.tilePsnr(ghosts.crossFadedSeams(panorama));
    std::printf("mean seam tile PSNR %.2f dB (cross-fade %.2f dB)\n", tilePsnr, crossFadePsnr);
    EXPECT_GE(tilePsnr, 35);
    EXPECT_GE(tilePsnr, crossFadePsnr + 5);
}

}  // namespace pwtest
