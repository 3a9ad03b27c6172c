/*
 * Renders synthetic fisheye lens pictures of an equirectangular scene, along with their
 * calibration data, for the four-lens shot tests. makeLenPara builds a forward lens polynomial,
 * its least-squares inverse and the field of view. renderLensPicture averages the scene towards
 * the poles and pads it. In parallel stripes it then traces each supersampled lens pixel through
 * the inverse lens, the lens rotation and a world yaw to a scene point, and area-reduces the
 * result. makeFourLensShot renders four such pictures and packs lens heads, matches and parameters
 * into a littleChart blob. The band helpers map band pixels back to the scene to score a stitched
 * band.
 */
#include "testsupport/lens_renderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagecore/rotation_matrix.h"

namespace pwtest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kScenePad = 4;         // wrap/replicate border around the scene for interpolation
constexpr int kStripeRows = 32;      // output rows rendered per parallel stripe
constexpr int kInverseSteps = 4096;  // table of the inverse lens polynomial

// c[0..4] multiply t to t^5 and c[5] is the constant term, the same layout as the first six
// LenPara entries.
double forwardPoly(const double* c, double t) {
    return c[0] * t + c[1] * t * t + c[2] * t * t * t + c[3] * std::pow(t, 4) + c[4] * std::pow(t, 5) + c[5];
}

// The derivative of forwardPoly, used for Newton steps on the angle.
double forwardSlope(const double* c, double t) {
    return c[0] + 2 * c[1] * t + 3 * c[2] * t * t + 4 * c[3] * t * t * t + 5 * c[4] * std::pow(t, 4);
}

// Angle from the axis whose radius fraction is f: table lookup, then Newton.
class InverseLens {
public:
    // Builds angles for evenly spaced radius fractions from 0 to the fraction at maxAngle. Each
    // entry runs 30 Newton steps, starting from the previous entry's angle. c_ is kept as a
    // pointer, so the coefficient array must outlive this object.
    InverseLens(const double* forward, double maxAngle) : c_(forward), maxAngle_(maxAngle) {
        maxFraction_ = forwardPoly(c_, maxAngle_);
        table_.resize(kInverseSteps + 1);
        double a = 0;
        for (int i = 0; i <= kInverseSteps; ++i) {
            const double f = maxFraction_ * i / kInverseSteps;
            for (int k = 0; k < 30; ++k) a -= (forwardPoly(c_, a) - f) / forwardSlope(c_, a);
            table_[i] = a;
        }
    }
    double maxFraction() const { return maxFraction_; }
    double angle(double f) const {
        // Clamping and capping i at kInverseSteps - 1 keep table_[i + 1] valid even at f ==
        // maxFraction. For example, f = maxFraction / 2 gives pos 2048 and interpolation weight 0;
        // one Newton step then refines the interpolated angle.
        const double pos = std::clamp(f / maxFraction_, 0.0, 1.0) * kInverseSteps;
        const int i = std::min(static_cast<int>(pos), kInverseSteps - 1);
        double a = table_[i] + (table_[i + 1] - table_[i]) * (pos - i);
        a -= (forwardPoly(c_, a) - f) / forwardSlope(c_, a);
        return a;
    }

private:
    const double* c_;
    double maxAngle_;
    double maxFraction_ = 1;
    std::vector<double> table_;
};

// Scene coordinates (padded scene) of the world direction p of a lens
// turned by worldYaw.
cv::Point2f sceneOf(const double* p, double worldYaw, cv::Size scene) {
    // The angle from the +y axis is the polar angle; the clamp keeps rounding just beyond ±1 away
    // from acos.
    const double theta = std::acos(std::clamp(p[1], -1.0, 1.0));
    const double phiWorld = std::atan2(p[2], p[0]) - worldYaw;
    // Longitude pi/2 falls on the middle column, and columns grow as longitude falls. With width
    // 360 and phiWorld 0, u = 180 + 90 = 270. fmod and the correction wrap u into [0, width).
    double u = scene.width / 2.0 + (kPi / 2 - phiWorld) * scene.width / (2 * kPi);
    u = std::fmod(u, scene.width);
    if (u < 0) u += scene.width;
    // p[1] = -1 gives row 0 and p[1] = 1 gives row height; kScenePad then shifts both into the
    // padded scene.
    const double v = (kPi - theta) * scene.height / kPi;
    return cv::Point2f(static_cast<float>(u + kScenePad), static_cast<float>(v + kScenePad));
}

class RenderStripeInvoker : public cv::ParallelLoopBody {
public:
    RenderStripeInvoker(const cv::Mat& padded, cv::Size scene, const fisheyeC_t& lens, const InverseLens& inverse,
                        const double* M, const RenderOptions& options, cv::Mat& out)
        : padded_(padded), scene_(scene), lens_(lens), inverse_(inverse), M_(M), options_(options), out_(out) {}

    void operator()(const cv::Range& stripes) const override {
        // A supersample below 1 is treated as 1.
        const int s = std::max(1, options_.supersample);
        for (int stripe = stripes.start; stripe < stripes.end; ++stripe) {
            // The last stripe can be short: with 100 rows, stripe 3 starts at row 96 and has 4
            // rows.
            const int row0 = stripe * kStripeRows, rows = std::min(kStripeRows, out_.rows - row0);
            cv::Mat map(rows * s, out_.cols * s, CV_32FC2);
            for (int ys = 0; ys < map.rows; ++ys) {
                // Sub-sample centres in output pixel coordinates, where pixel centres are
                // integers: with s = 2, sub-rows 0 and 1 sit at row0 - 0.25 and row0 + 0.25.
                const double y = row0 + (ys + 0.5) / s - 0.5;
                cv::Point2f* m = map.ptr<cv::Point2f>(ys);
                for (int xs = 0; xs < map.cols; ++xs) m[xs] = sourceOf((xs + 0.5) / s - 0.5, y);
            }
            cv::Mat sampled, area;
            // Points beyond the circle map to (-1000, -1000), which the constant border turns
            // black.
            cv::remap(padded_, sampled, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
            // INTER_AREA averages each s-by-s block of samples into one output pixel.
            cv::resize(sampled, area, cv::Size(out_.cols, rows), 0, 0, cv::INTER_AREA);
            // Each stripe writes only its own rows of out_, so stripes run in parallel without
            // overlap.
            area.copyTo(out_.rowRange(row0, row0 + rows));
        }
    }

private:
    // Scene point seen by lens pixel (x, y); far outside when beyond the circle.
    cv::Point2f sourceOf(double x, double y) const {
        const double dx = x - lens_.centerX, dy = y - lens_.centerY;
        const double r = std::sqrt(dx * dx + dy * dy);
        // f is the distance as a fraction of the circle radius; fractions past the table's end are
        // sent outside the scene.
        const double f = r / lens_.radius;
        if (f > inverse_.maxFraction()) return cv::Point2f(-1000.f, -1000.f);
        const double alpha = inverse_.angle(f);
        const double sa = std::sin(alpha);
        // q is the unit ray in the lens frame with z along the lens axis; at the exact centre (r =
        // 0) it is (0, 0, 1).
        const double q[3] = {r > 0 ? sa * dx / r : 0.0, r > 0 ? sa * dy / r : 0.0, std::cos(alpha)};
        double p[3];
        // p = M q, with M in row-major order.
        for (int i = 0; i < 3; ++i) p[i] = M_[i * 3] * q[0] + M_[i * 3 + 1] * q[1] + M_[i * 3 + 2] * q[2];
        return sceneOf(p, options_.worldYaw, scene_);
    }

    const cv::Mat& padded_;
    cv::Size scene_;
    const fisheyeC_t& lens_;
    const InverseLens& inverse_;
    const double* M_;
    const RenderOptions& options_;
    cv::Mat& out_;
};

// Sums of one scene row over the continuous column range [0, x), per
// channel; x may run past either end, the row wraps round the sphere.
class WrappedRowSum {
public:
    explicit WrappedRowSum(const cv::Mat& row) : width_(row.cols), channels_(row.channels()) {
        row.convertTo(values_, CV_64F);
        // prefix_ entry x holds the sum of the first x pixels, per channel; entry width_ holds the
        // whole row.
        prefix_.assign(static_cast<size_t>(width_ + 1) * channels_, 0.0);
        const double* v = values_.ptr<double>();
        for (int x = 0; x < width_; ++x)
            for (int c = 0; c < channels_; ++c)
                prefix_[(x + 1) * channels_ + c] = prefix_[x * channels_ + c] + v[x * channels_ + c];
    }
    double upTo(double x, int c) const {
        // x is split into whole turns of the row plus a remainder, and a partial column counts in
        // proportion. Example: width 10 and x = -2.5 give turns -1 and rest 7.5, so the result is
        // prefix(7.5) minus the row sum, which is minus the sum over [7.5, 10). Differences of
        // upTo therefore give the right span sum across the seam.
        const double turns = std::floor(x / width_);
        const double rest = x - turns * width_;
        // The min guards against rest rounding up to exactly width_.
        const int whole = std::min(static_cast<int>(rest), width_ - 1);
        const double value = values_.ptr<double>()[whole * channels_ + c];
        const double partial = prefix_[whole * channels_ + c] + (rest - whole) * value;
        return turns * prefix_[width_ * channels_ + c] + partial;
    }

private:
    int width_, channels_;
    cv::Mat values_;
    std::vector<double> prefix_;
};

// A lens pixel sees an angle of about pixelAngle; towards the poles that
// angle spans ever more scene columns (1 / sin of the angle from the pole),
// far more than the few samples a pixel takes. Each scene row is therefore
// averaged along the longitude over the columns one lens pixel covers there,
// as the pixel's area would integrate it; rows where a pixel covers no more
// than one column stay as they are.
cv::Mat averageTowardsPoles(const cv::Mat& scene, double pixelAngle) {
    cv::Mat out = scene.clone();
    const double columnsPerRadian = scene.cols / (2 * kPi);
    for (int v = 0; v < scene.rows; ++v) {
        // Sine of the polar angle at the row centre; it is never 0 because rows are sampled at v +
        // 0.5.
        const double sinPole = std::sin(kPi * (v + 0.5) / scene.rows);
        // The number of columns one lens pixel spans here, capped at the full row. With 3600
        // columns and pixelAngle 0.001, this is about 0.57 at the equator, so the row is left
        // alone. Where sinPole is 0.05, it is about 11.5.
        const double width = std::min<double>(scene.cols, columnsPerRadian * pixelAngle / sinPole);
        if (width <= 1) continue;
        const WrappedRowSum sums(scene.row(v));
        cv::Mat averaged(1, scene.cols, CV_64FC(scene.channels()));
        double* a = averaged.ptr<double>();
        for (int u = 0; u < scene.cols; ++u) {
            // The window is centred on the column centre u + 0.5 and may run past either end,
            // which WrappedRowSum wraps.
            const double from = u + 0.5 - width / 2, to = u + 0.5 + width / 2;
            for (int c = 0; c < scene.channels(); ++c)
                a[u * scene.channels() + c] = (sums.upTo(to, c) - sums.upTo(from, c)) / width;
        }
        // Converting back to the scene's type rounds and saturates the averages.
        averaged.convertTo(out.row(v), scene.type());
    }
    return out;
}

// Least-squares fit of the inverse polynomial (radius fraction -> angle).
void fitInverse(const double* forward, double maxAngle, double* inverse) {
    // Samples angles evenly over [0, maxAngle] and fits angle as a polynomial in the forward
    // fraction, with columns f to f^5 and 1. These follow forwardPoly's coefficient order, so one
    // evaluator serves both directions; SVD solves the least squares.
    const int samples = 200;
    cv::Mat A(samples, 6, CV_64F), b(samples, 1, CV_64F), x;
    for (int i = 0; i < samples; ++i) {
        const double t = maxAngle * i / (samples - 1), f = forwardPoly(forward, t);
        for (int k = 0; k < 5; ++k) A.at<double>(i, k) = std::pow(f, k + 1);
        A.at<double>(i, 5) = 1;
        b.at<double>(i) = t;
    }
    cv::solve(A, b, x, cv::DECOMP_SVD);
    for (int k = 0; k < 6; ++k) inverse[k] = x.at<double>(k);
}

}  // namespace

LenPara makeLenPara(double fovDeg) {
    LenPara para{};
    const double maxAngle = fovDeg / 2 * kPi / 180;
    // k scales the forward polynomial k(t - 0.02 t^3) so the fraction is 1 at the field's edge.
    // For 180 degrees, maxAngle is about 1.5708 and k is about 1 / 1.4933, or 0.6697.
    const double k = 1 / (maxAngle - 0.02 * maxAngle * maxAngle * maxAngle);
    const double forward[6] = {k, 0, -0.02 * k, 0, 0, 0};
    std::copy(forward, forward + 6, para.begin());
    fitInverse(forward, maxAngle, para.data() + 6);
    // Layout: entries 0 to 5 hold the forward polynomial, 6 to 11 the inverse, and 12 the full
    // field of view in degrees.
    para[12] = fovDeg;
    return para;
}

cv::Point2d bandPixelToScene(const fisheyeC_t& lens, double halfFovDeg, double worldYaw, double row, double col,
                             cv::Size scene) {
    // Band columns run in longitude from b down to a, where a = 90 - halfFov in radians. For
    // halfFov 100, column 0 sits at 190 degrees and the last at -10 degrees, a span of 200.
    const double a = (90 - halfFovDeg) * kPi / 180, b = kPi - a;
    // The middle row is the horizon; the polar angle is clamped to [0, pi] for rows beyond the
    // band.
    const double theta = std::clamp(kPi / 2 - kPi * (row - lens.height / 2) / lens.height, 0.0, kPi);
    const double phi = b + (a - b) * col / (lens.width - 1);
    // Same column convention as sceneOf, but unwrapped; callers wrap u themselves.
    const double u = scene.width / 2.0 + (kPi / 2 - (phi - worldYaw)) * scene.width / (2 * kPi);
    const double v = (kPi - theta) * scene.height / kPi;
    return {u, v};
}

double bandPsnrAgainstScene(const cv::Mat& band, const cv::Mat& map, const fisheyeC_t& lens, double halfFovDeg,
                            double worldYaw, const cv::Mat& scene, double* coveredShare) {
    cv::Mat sceneMap(map.size(), CV_32FC2);
    cv::Mat mask(map.size(), CV_8U, cv::Scalar(0));
    for (int r = 0; r < map.rows; ++r) {
        for (int c = 0; c < map.cols; ++c) {
            cv::Point2d s = bandPixelToScene(lens, halfFovDeg, worldYaw, r, c, scene.size());
            // A double fmod wraps negative columns too: -5 with 100 columns gives 95.
            s.x = std::fmod(std::fmod(s.x, scene.cols) + scene.cols, scene.cols);
            sceneMap.at<cv::Point2f>(r, c) = cv::Point2f(static_cast<float>(s.x), static_cast<float>(s.y));
            const cv::Point2f p = map.at<cv::Point2f>(r, c);
            // Only pixels well inside the lens picture, within 97% of the circle radius, and away
            // from the scene's top and bottom rows are scored, so edge interpolation stays out of
            // the measure.
            const bool inPicture = p.x >= 2 && p.y >= 2 && p.x < lens.srcWidth - 3 && p.y < lens.srcHeight - 3;
            const bool inCircle = std::hypot(p.x - lens.centerX, p.y - lens.centerY) < lens.radius * 0.97;
            const bool inScene = s.y > 2 && s.y < scene.rows - 3;
            mask.at<uchar>(r, c) = inPicture && inCircle && inScene ? 255 : 0;
        }
    }
    cv::Mat expected, diff;
    // BORDER_WRAP lets columns next to the seam interpolate across it.
    cv::remap(scene, expected, sceneMap, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    if (coveredShare) *coveredShare = static_cast<double>(cv::countNonZero(mask)) / mask.total();
    cv::absdiff(band, expected, diff);
    diff.convertTo(diff, CV_64FC3);
    diff = diff.mul(diff);
    const cv::Scalar mse = cv::mean(diff, mask);
    const double m = (mse[0] + mse[1] + mse[2]) / 3;
    // PSNR over the 8-bit range. The floor of 1e-12 on the mean squared error keeps identical
    // pictures finite, at about 168 dB.
    return 10 * std::log10(255.0 * 255.0 / std::max(m, 1e-12));
}

bool scenePointInLens(const fisheyeC_t& lens, const LenPara& para, double worldYaw, cv::Point2d scenePoint,
                      cv::Size scene, cv::Point2d* pixel) {
    // The scene convention of sceneOf, run backwards into the lens's band frame.
    const double theta = kPi - kPi * scenePoint.y / scene.height;
    // Column and row back to longitude and polar angle, inverting the u and v formulas of sceneOf.
    const double phi = kPi / 2 - 2 * kPi * (scenePoint.x - scene.width / 2.0) / scene.width + worldYaw;
    const double p[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    double M[9], q[3];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    // Multiplies by the transpose of M, the inverse of a rotation, undoing the p = M q of the
    // renderer.
    for (int k = 0; k < 3; ++k) q[k] = M[k] * p[0] + M[3 + k] * p[1] + M[6 + k] * p[2];
    const double alpha = std::acos(std::clamp(q[2], -1.0, 1.0));
    // Beyond half the field of view the point is not seen, and *pixel is left untouched.
    if (alpha > para[12] / 2 * kPi / 180) return false;
    const double planar = std::hypot(q[0], q[1]);
    // rho is the distance from the circle centre in pixels; the pixel lies along the planar
    // direction (q0, q1), or at the centre for a ray on the axis.
    const double rho = lens.radius * forwardPoly(para.data(), alpha);
    *pixel = planar > 0 ? cv::Point2d(lens.centerX + q[0] / planar * rho, lens.centerY + q[1] / planar * rho)
                        : cv::Point2d(lens.centerX, lens.centerY);
    return true;
}

cv::Mat renderLensPicture(const cv::Mat& scene, const fisheyeC_t& lens, const LenPara& para,
                          const RenderOptions& options) {
    // Mean angle per pixel along the radius: half the field over the radius.
    const double pixelAngle = para[12] / 2 * kPi / 180 / std::max(1, lens.radius);
    cv::Mat padded;
    // Rows are padded by replication at the poles; the columns are then wrapped because longitude
    // is periodic, so the corners take their padding from the replicated rows.
    cv::copyMakeBorder(averageTowardsPoles(scene, pixelAngle), padded, kScenePad, kScenePad, 0, 0,
                       cv::BORDER_REPLICATE);
    cv::copyMakeBorder(padded, padded, 0, 0, kScenePad, kScenePad, cv::BORDER_WRAP);
    double M[9];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    // InverseLens keeps a pointer into para, which outlives the render.
    const InverseLens inverse(para.data(), para[12] / 2 * kPi / 180);
    // Rendering happens in stitch orientation with the lens's srcWidth by srcHeight, and is then
    // turned clockwise into stored orientation.
    cv::Mat turned(lens.srcHeight, lens.srcWidth, scene.type());
    // Rounded up: 100 rows give 4 stripes.
    const int stripes = (turned.rows + kStripeRows - 1) / kStripeRows;
    cv::parallel_for_(cv::Range(0, stripes),
                      RenderStripeInvoker(padded, scene.size(), lens, inverse, M, options, turned));
    return stitchToStoredOrientation(turned);
}

cv::Mat storedToStitchOrientation(const cv::Mat& stored) {
    cv::Mat turned;
    cv::rotate(stored, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    return turned;
}

cv::Mat stitchToStoredOrientation(const cv::Mat& turned) {
    cv::Mat stored;
    cv::rotate(turned, stored, cv::ROTATE_90_CLOCKWISE);
    return stored;
}

Bytes packLittleChart(const std::vector<fisheyeC_t>& lenses, const double* match, const LenPara& para) {
    const size_t n = lenses.size();
    // Layout: the first kFisheyeHeadBytes bytes of each lens, then 9 doubles per lens from match,
    // then all of para. match must hold 9 * n doubles.
    Bytes chart(n * (kFisheyeHeadBytes + 9 * sizeof(double)) + sizeof(double) * para.size());
    uint8_t* out = chart.data();
    for (const fisheyeC_t& lens : lenses) {
        std::memcpy(out, &lens, kFisheyeHeadBytes);
        out += kFisheyeHeadBytes;
    }
    std::memcpy(out, match, n * 9 * sizeof(double));
    out += n * 9 * sizeof(double);
    std::memcpy(out, para.data(), sizeof(double) * para.size());
    return chart;
}

FourLensShot makeFourLensShot(const cv::Mat& scene, const ShotOptions& options) {
    FourLensShot shot;
    shot.lenPara = makeLenPara(options.fovDeg);
    // Integer division: a 201-degree field gives 100.
    shot.halfFovDeg = static_cast<int>(shot.lenPara[12]) / 2;
    // The stored width scaled by 4000/4032 and rounded up to an even number: 4032 gives 4000, and
    // 1001 gives 993, which becomes 994.
    const int bandRows = (static_cast<int>(std::lround(options.storedWidth * 4000.0 / 4032)) + 1) & ~1;
    fisheyeC_t& lens = shot.lens;
    // Width and height are swapped because the lens is described in stitch orientation, the stored
    // picture turned a quarter.
    lens.srcWidth = options.storedHeight;
    lens.srcHeight = options.storedWidth;
    lens.height = bandRows;
    // 2 * bandRows columns span 360 degrees, so the band holds 2 * halfFov degrees of them. With
    // 4000 rows and halfFov 100, that is 4444 columns.
    lens.width = static_cast<int>(std::lround(2.0 * bandRows * 2 * shot.halfFovDeg / 360));
    lens.centerX = lens.srcWidth / 2;
    lens.centerY = lens.srcHeight / 2;
    lens.radius = static_cast<int>(options.radius > 0 ? options.radius : options.storedWidth / 2.0);
    lens.yaw = options.yaw;
    lens.pitch = options.pitch;
    lens.roll = options.roll;
    // The band column 90 degrees from its start. Each lens's match is a translation by minus this
    // column.
    shot.lensStartColumn = (lens.width - 1) * 90.0 / (2 * shot.halfFovDeg);
    for (int j = 0; j < 4; ++j) {
        double* group = shot.match.data() + 9 * j;
        const double translation[9] = {1, 0, -shot.lensStartColumn, 0, 1, 0, 0, 0, 1};
        std::copy(translation, translation + 9, group);
    }
    shot.littleChart = packLittleChart(std::vector<fisheyeC_t>(4, lens), shot.match.data(), shot.lenPara);
    for (int k = 0; k < 4; ++k) {
        RenderOptions render;
        // Lens k is turned by (k - 3) * 90 degrees plus its error: -270 degrees for lens 0 and 0
        // for lens 3.
        render.worldYaw = ((k - 3) * 90.0 + options.worldYawErrorDeg[k]) * kPi / 180;
        render.supersample = options.supersample;
        shot.storedPictures.push_back(renderLensPicture(scene, lens, shot.lenPara, render));
    }
    return shot;
}

CameraFileSpec shotCameraFileSpec(const FourLensShot& shot, int jpegQuality) {
    CameraFileSpec spec;
    for (const cv::Mat& picture : shot.storedPictures) spec.lensPictures.push_back(encodeJpeg(picture, jpegQuality));
    spec.maker.littleChart = shot.littleChart;
    return spec;
}

void writeShotWorkFolder(const FourLensShot& shot, const std::string& folder, int jpegQuality) {
    // The lens pictures are written as 0.jpg, 1.jpg and so on, so folder must end in '/'.
    for (size_t k = 0; k < shot.storedPictures.size(); ++k)
        writeFileBytes(folder + std::to_string(k) + ".jpg", encodeJpeg(shot.storedPictures[k], jpegQuality));
    writeFileBytes(folder + "littleChart.vm", shot.littleChart);
}

}  // namespace pwtest
