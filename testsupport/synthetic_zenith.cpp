/*
 * Extends a four-camera ring rig with a zenith for the four-picture stitch and writes its files.
 * addFourLensZenith fills the zenith head and renders the zenith plane by sampling the rig's
 * panorama at each plane pixel's cap position. It appends a black block of 2R rows under every
 * lens picture, copies the plane's left part into lens picture 0's block and its right part into
 * lens picture 2's, and builds the two top charts that point there. It changes the rig in place,
 * so folders, stored pictures and camera files written afterwards carry the zenith.
 */
#include "testsupport/synthetic_zenith.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

#include "testsupport/lens_renderer.h"

namespace pwtest {
namespace {

constexpr double kPi = 3.14159265358979323846;

void appendInt32(Bytes& out, int32_t v) {
    // Little-endian, low byte first; the unsigned cast gives negative words their two's-complement
    // bytes.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

// span / 360 of the width, rounded up to a multiple of four: span 30 and width 512 give 15360 /
// 360 = 42, then 44 rows.
int capRowsOf(int span, int width) { return (span * width / 360 + 3) / 4 * 4; }

/* Where plane pixel (column pc, row pr) lies on the cap: the inverse of the
 * sphere map, which puts cap pixel (x, y) at plane column R - r sin(az) and
 * plane row R - r cos(az), with az = 2 pi - x 2 pi / (W - 1) + heading and
 * r = R / tan(span) x tan(y span / (rows - 1)). */
cv::Point2d capPositionOf(const TestZenithHead& z, double pc, double pr) {
    const double R = z.halfSize;
    const double span = z.span * kPi / 180.0;
    const double dx = R - pr, dy = R - pc;
    const double radius = std::hypot(dx, dy);
    const double azimuth = std::atan2(dy, dx);
    const double heading = z.heading * kPi / 180.0;
    // The double fmod keeps the turn in [0, 2 pi) when heading - azimuth is negative. Example with
    // R = 400 and 44 cap rows: plane pixel (column 400, row 0) has radius 400 and azimuth 0, so x
    // = 0 and y = atan(tan(span)) / (span / 43) = 43, the last cap row. The plane centre gives row
    // 0, and the corners, farther than R, fall past the last row.
    const double turn = std::fmod(std::fmod(2 * kPi + heading - azimuth, 2 * kPi) + 2 * kPi, 2 * kPi);
    const double x = turn / (2 * kPi / (z.mapWidth - 1));
    const double y = std::atan(radius / (R / std::tan(span))) / (span / (z.mapHeight - 1));
    return {x, y};
}

cv::Mat renderPlane(const SyntheticRig& rig, const RigZenith& zenith) {
    const int side = 2 * zenith.head.halfSize;
    cv::Mat mapX(side, side, CV_32F), mapY(side, side, CV_32F);
    for (int pr = 0; pr < side; ++pr)
        for (int pc = 0; pc < side; ++pc) {
            const cv::Point2d cap = capPositionOf(zenith.head, pc, pr);
            // Cap column 0 shows panorama column capColumnShift, so the shift is added here,
            // before the columns are wrapped.
            mapX.at<float>(pr, pc) = static_cast<float>(cap.x + zenith.capColumnShift);
            mapY.at<float>(pr, pc) = static_cast<float>(cap.y);
        }
    // Wrap round the columns: a copy of the panorama with its first columns
    // appended, so every sample lies inside.
    const int width = rig.panorama.cols;
    cv::Mat wrapped;
    // The whole panorama is appended. Each x is wrapped below width, so only the copy's column 0
    // is read, by bilinear samples between the last column and the first. Rows are not wrapped,
    // and BORDER_REPLICATE handles rows past the panorama.
    cv::hconcat(rig.panorama, rig.panorama, wrapped);
    for (int pr = 0; pr < side; ++pr)
        for (int pc = 0; pc < side; ++pc) {
            float& x = mapX.at<float>(pr, pc);
            x = std::fmod(std::fmod(x, static_cast<float>(width)) + width, static_cast<float>(width));
        }
    cv::Mat plane;
    cv::remap(wrapped, plane, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return plane;
}

// Lens picture with `extra` black rows appended.
cv::Mat withRowsBelow(const cv::Mat& picture, int extra) {
    cv::Mat out = cv::Mat::zeros(picture.rows + extra, picture.cols, picture.type());
    picture.copyTo(out.rowRange(0, picture.rows));
    return out;
}

// Top chart: plane columns [first, first + width) from the block at row `top` of a lens picture.
TestChart topChart(const RigZenith& z, int srcWidth, int srcHeight, int first, int top) {
    const int side = 2 * z.head.halfSize, width = z.carriedColumns();
    TestChart chart = emptyTestChart(srcWidth, srcHeight, side, side);
    for (int r = 0; r < side; ++r)
        for (int c = first; c < first + width; ++c) chart.at(r, c) = {c - first, top + r, 0, 0};
    return chart;
}

}  // namespace

Bytes zenithHeadBytes(const TestZenithHead& h) {
    Bytes out;
    for (int v : {h.count, h.span, h.srcWidth, h.srcHeight, h.heading, h.mapWidth, h.mapHeight, h.span2, h.halfSize,
                  h.halfBand, h.margin})
        appendInt32(out, v);
    return out;
}

RigZenith addFourLensZenith(SyntheticRig& rig, const ZenithOptions& options) {
    if (rig.options.cameras != 4 || !rig.options.ring) throw std::invalid_argument("zenith: a four-camera ring only");
    RigZenith z;
    const int side = 2 * options.halfSize;
    // Read before the pictures grow: the row where the appended block starts.
    const int top = rig.lensPictures[0].rows;
    z.head.span = z.head.span2 = options.angleSpan;
    z.head.mapWidth = rig.panorama.cols;
    z.head.mapHeight = capRowsOf(options.angleSpan, rig.panorama.cols);
    z.head.halfSize = options.halfSize;
    z.head.halfBand = options.seamHalfBand;
    z.head.margin = options.seamMargin;
    z.capColumnShift = rig.head.seams.back().seamB;
    // Each lens picture must hold R + h plane columns: R = 400 and h = 20 need at least 420.
    if (z.carriedColumns() > rig.lensPictures[0].cols) throw std::invalid_argument("zenith: plane wider than lens");
    z.plane = renderPlane(rig, z);
    for (cv::Mat& picture : rig.lensPictures) picture = withRowsBelow(picture, side);
    const int carried = z.carriedColumns();
    // With R = 400 and h = 20, lens 0 carries plane columns 0..419 and lens 2 carries columns
    // 380..799. The two parts overlap by 2h = 40 columns centred on the plane's middle column 400.
    z.plane.colRange(0, carried).copyTo(rig.lensPictures[0](cv::Rect(0, top, carried, side)));
    z.plane.colRange(side - carried, side).copyTo(rig.lensPictures[2](cv::Rect(0, top, carried, side)));
    const int srcWidth = rig.lensPictures[0].cols, srcHeight = rig.lensPictures[0].rows;
    // Every lens picture grew by 2R rows, so every chart's source height follows, not only those
    // of lenses 0 and 2.
    for (TestChart& chart : rig.charts) chart.srcHeight = srcHeight;
    z.head.srcWidth = srcWidth;
    z.head.srcHeight = srcHeight;
    z.topCharts[0] = topChart(z, srcWidth, srcHeight, 0, top);
    z.topCharts[1] = topChart(z, srcWidth, srcHeight, side - carried, top);
    return z;
}

void writeZenithChartFolder(const SyntheticRig& rig, const RigZenith& zenith, const std::string& folder) {
    rig.writeChartFolder(folder);
    const ChartFolderBuilder builder(folder);
    for (int j = 0; j < 2; ++j) builder.chart(TestChartForm::kTopView, j, zenith.topCharts[j]);
    builder.file("IF_DB.if", zenithHeadBytes(zenith.head));
}

void writeStoredLensPictures(const SyntheticRig& rig, const std::string& folder,
                             const std::vector<std::string>& names) {
    // Only as many files are written as there are both names and lens pictures; any extra names or
    // pictures are skipped. Compression level 1 trades size for speed, and the PNG stays lossless.
    for (size_t i = 0; i < names.size() && i < rig.lensPictures.size(); ++i) {
        std::vector<uint8_t> png;
        cv::imencode(".png", stitchToStoredOrientation(rig.lensPictures[i]), png, {cv::IMWRITE_PNG_COMPRESSION, 1});
        ChartFolderBuilder(folder).file(names[i], Bytes(png.begin(), png.end()));
    }
}

CameraFileSpec rigCameraFileSpec(const SyntheticRig& rig, const std::vector<double>& gains, int jpegQuality) {
    const int pictureCount = static_cast<int>(rig.lensPictures.size() * gains.size());
    CameraFileSpec spec = sampleCameraFileSpec(pictureCount, 16, 16);
    spec.lensPictures.clear();
    for (const cv::Mat& picture : rig.lensPictures) {
        const cv::Mat stored = stitchToStoredOrientation(picture);
        for (double gain : gains) {
            cv::Mat exposed;
            // convertTo multiplies and saturates to 8 bits: 200 at gain 1.5 becomes 255, not 300.
            stored.convertTo(exposed, CV_8UC3, gain);
            spec.lensPictures.push_back(encodeJpeg(exposed, jpegQuality));
        }
    }
    return spec;
}

double psnrAfterColourLookUp(const cv::Mat& picture, const cv::Mat& truth) {
    // 32 bins of 8 levels per channel: the value 100 falls in bin 12, which holds values 96..103.
    constexpr int kBinLevels = 8, kBins = 256 / kBinLevels;
    CV_Assert(picture.size() == truth.size() && picture.type() == CV_8UC3 && truth.type() == CV_8UC3);
    double sums[3][kBins] = {}, counts[3][kBins] = {};
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const int bin = picture.at<cv::Vec3b>(y, x)[c] / kBinLevels;
                sums[c][bin] += truth.at<cv::Vec3b>(y, x)[c];
                counts[c][bin] += 1;
            }
    double squared = 0;
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const int bin = picture.at<cv::Vec3b>(y, x)[c] / kBinLevels;
                // Every bin read here was counted by this same pixel in the first pass, so its
                // count is never zero.
                const double d = sums[c][bin] / counts[c][bin] - truth.at<cv::Vec3b>(y, x)[c];
                squared += d * d;
            }
    const double mse = squared / (3.0 * picture.total());
    // An exact match after the look-up returns 99. A mean squared error of 1 gives 10
    // log10(65025), about 48.1 dB.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace pwtest
