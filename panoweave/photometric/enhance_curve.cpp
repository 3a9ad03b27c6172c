/* Contrast curves of the exported enhancements: natural cubic splines
 * through five or six control points, solved as one linear system, and the
 * mapping of a picture through such a curve. */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "imagecore/large_pictures.h"
#include "metadata/replace_file.h"
#include "photometric/enhance.h"
#include "photometric/row_loops.h"

namespace {

const int kLevels = 256;
const float kQuarterPi = 0.78539815f;
const float kMaxBendAngle = 0.15707963f;  // pi / 20 at strength 1
const float kDiagonalThreeQuarters = 191.25f;
const ControlPoint kFiveBase[5] = {{0, 0}, {63.75f, 63.75f}, {127.5f, 127.5f}, {191.25f, 191.25f}, {255, 255}};
const ControlPoint kBrighteningCurve[6] = {{0, 0}, {16, 54}, {48, 130}, {122, 216}, {176, 245}, {255, 255}};

/* Maps rows of source through the curve into destination; pixels of
 * saturation S below 0.1 get curve[v] - (curve[v] - v) (1 - (S / 0.1)^2), so
 * grey pixels keep their value. Black and white give S = 0 / 0, which fails
 * the test and takes the full curve. */
class ContrastAdjustInvoker : public cv::ParallelLoopBody {
public:
    ContrastAdjustInvoker(const cv::Mat& source, cv::Mat& destination, const int* curve, float unused)
        : source_(source), destination_(destination), curve_(curve), unused_(unused) {}

    void operator()(const cv::Range& range) const override {
        const int n = source_.cols * 3;
        for (int y = range.start; y < range.end; ++y) {
            const uchar* in = source_.ptr<uchar>(y);
            uchar* out = destination_.ptr<uchar>(y);
            for (int x = 0; x < n; x += 3) {
                const int high = std::max(in[x], std::max(in[x + 1], in[x + 2]));
                const int low = std::min(in[x], std::min(in[x + 1], in[x + 2]));
                const float saturation =
                    static_cast<float>(high - low) / static_cast<float>(255 - std::abs(high + low - 255));
                if (saturation < 0.1) {
                    const double f = saturation / 0.1;
                    const float k = static_cast<float>(1.0 - f * f);
                    for (int c = 0; c < 3; ++c) {
                        const int v = in[x + c];
                        const float mapped = static_cast<float>(curve_[v]);
                        out[x + c] = cv::saturate_cast<uchar>(mapped - (mapped - static_cast<float>(v)) * k);
                    }
                } else {
                    for (int c = 0; c < 3; ++c) out[x + c] = cv::saturate_cast<uchar>(curve_[in[x + c]]);
                }
            }
        }
    }

private:
    const cv::Mat& source_;
    cv::Mat& destination_;
    const int* curve_;
    float unused_;  // carried for the caller's argument; the mapping does not read it
};

/* The second control point for a strength of the given sign bent by theta:
 * below the diagonal for positive strength, mirrored above it otherwise. */
ControlPoint shadowPoint(bool positive, float theta) {
    const float radius = std::sqrt(130050.0f) / 4.0f;  // distance of (63.75, 63.75) from the origin
    const double angle = kQuarterPi - static_cast<double>(theta);
    const double along = radius * std::cos(angle) / static_cast<double>(std::cos(theta));
    const double across = radius * std::sin(angle) / static_cast<double>(std::cos(theta));
    if (positive) return {static_cast<float>(along), static_cast<float>(across)};
    return {static_cast<float>(across), static_cast<float>(along)};
}

/* The control points of a curve type for a non-zero strength; false for a
 * type without a curve (outside 1 .. 5, or type 3 with a negative strength
 * or a blend of 0). */
bool contrastPoints(float strength, int type, float blend, std::vector<ControlPoint>& points) {
    if (type == 5) {
        points.assign(std::begin(kBrighteningCurve), std::end(kBrighteningCurve));
        return true;
    }
    const bool positive = strength > 0;
    if (type < 1 || type > 5 || (type == 3 && (!positive || blend == 0))) return false;
    const float theta = static_cast<float>(std::min(std::fabs(strength), 1.0f) * static_cast<double>(kMaxBendAngle));
    const ControlPoint p1 = shadowPoint(positive, theta);
    ControlPoint p3 = {255.0f - p1.x, 255.0f - p1.y};
    const ControlPoint threeQuarters = {kDiagonalThreeQuarters, kDiagonalThreeQuarters};
    points.assign(std::begin(kFiveBase), std::end(kFiveBase));
    if (type == 2 || (type == 3 && blend == 1)) {
        p3 = threeQuarters;
    } else if (type == 3) {
        const float dist = static_cast<float>(
            std::sqrt(static_cast<double>(p3.x - kDiagonalThreeQuarters) * (p3.x - kDiagonalThreeQuarters) +
                      static_cast<double>(p3.y - kDiagonalThreeQuarters) * (p3.y - kDiagonalThreeQuarters)));
        const float e = static_cast<float>((blend * dist) / std::sqrt(2.0));
        p3 = {p3.x + e, p3.y - e};
    } else if (type == 4 && positive) {
        // Six points: the midtone point halfway between (127.5, 127.5) and
        // (191.25, 191.25), lifted by half the shadow point's bend.
        const double bend = std::sqrt(static_cast<double>(p1.x - 63.75f) * (p1.x - 63.75f) +
                                      static_cast<double>(p1.y - 63.75f) * (p1.y - 63.75f));
        const float e = static_cast<float>(0.5 * bend / std::sqrt(2.0));
        const float mid = 0.5f * (kDiagonalThreeQuarters + 127.5f);
        points = {{0, 0}, p1, {127.5f, 127.5f}, {mid - e, mid + e}, threeQuarters, {255, 255}};
        return true;
    }
    points[1] = p1;
    points[3] = p3;
    return true;
}

/* The equations of the natural cubic spline through the n points, one row
 * of 4 (n - 1) coefficients (a, b, c, d of each piece, in absolute x) and the
 * right-hand side: values at both ends of each piece, equal first and second
 * derivatives at the inner points, zero second derivative at both ends. */
std::vector<std::vector<double>> splineSystem(const ControlPoint* points, int n) {
    const int unknowns = 4 * (n - 1);
    std::vector<std::vector<double>> rows;
    auto row = [&rows, unknowns]() -> std::vector<double>& {
        rows.emplace_back(unknowns + 1, 0.0);
        return rows.back();
    };
    for (int i = 0; i < n - 1; ++i)
        for (int end = 0; end < 2; ++end) {
            const double x = points[i + end].x;
            std::vector<double>& r = row();
            r[4 * i] = x * x * x;
            r[4 * i + 1] = x * x;
            r[4 * i + 2] = x;
            r[4 * i + 3] = 1.0;
            r[unknowns] = points[i + end].y;
        }
    for (int i = 0; i < n - 2; ++i) {
        const double x = points[i + 1].x;
        std::vector<double>& r = row();
        const double slope[3] = {3 * x * x, 2 * x, 1};
        for (int k = 0; k < 3; ++k) {
            r[4 * i + k] = slope[k];
            r[4 * (i + 1) + k] = -slope[k];
        }
    }
    for (int i = 0; i < n - 2; ++i) {
        const double x = points[i + 1].x;
        std::vector<double>& r = row();
        r[4 * i] = 6 * x;
        r[4 * i + 1] = 2;
        r[4 * (i + 1)] = -6 * x;
        r[4 * (i + 1) + 1] = -2;
    }
    std::vector<double>& first = row();
    first[0] = 6.0f * points[0].x;
    first[1] = 2;
    std::vector<double>& last = row();
    last[4 * (n - 2)] = 6.0f * points[n - 1].x;
    last[4 * (n - 2) + 1] = 2;
    return rows;
}

bool increasingPoints(const ControlPoint* points, int n) {
    for (int i = 1; i < n; ++i)
        if (!(points[i].x > points[i - 1].x)) return false;
    return true;
}

}  // namespace

void Util_Reduced_row_echelon_form(double** matrix, int rows, int columns) {
    int lead = 0;
    for (int r = 0; r < rows; ++r) {
        if (lead >= columns) return;
        int i = r;
        while (matrix[i][lead] == 0) {
            if (++i == rows) {
                i = r;
                if (++lead == columns) return;
            }
        }
        std::swap_ranges(matrix[i], matrix[i] + columns, matrix[r]);
        const double pivot = matrix[r][lead];
        for (int c = 0; c < columns; ++c) matrix[r][c] /= pivot;
        for (int k = 0; k < rows; ++k) {
            if (k == r) continue;
            const double factor = matrix[k][lead];
            for (int c = 0; c < columns; ++c) matrix[k][c] -= factor * matrix[r][c];
        }
        ++lead;
    }
}

double Util_Clamp(double value, double low, double high) {
    if (value > high) return high;
    if (value < low) return low;
    return value;
}

void Util_CurveGen(ControlPoint* points, int n, int* curve, int length) {
    if (!points || !curve || n < 2 || length < 1 || !increasingPoints(points, n)) return;
    std::vector<std::vector<double>> system = splineSystem(points, n);
    std::vector<double*> rowPointers;
    for (std::vector<double>& r : system) rowPointers.push_back(r.data());
    const int unknowns = 4 * (n - 1);
    Util_Reduced_row_echelon_form(rowPointers.data(), unknowns, unknowns + 1);
    int piece = 0;
    for (int x = 0; x < length; ++x) {
        while (piece < n - 2 && static_cast<float>(x) > points[piece + 1].x) ++piece;
        const double a = system[4 * piece][unknowns], b = system[4 * piece + 1][unknowns];
        const double c = system[4 * piece + 2][unknowns], d = system[4 * piece + 3][unknowns];
        const double t = x;
        curve[x] = static_cast<int>(Util_Clamp(a * t * t * t + b * t * t + c * t + d + 0.5, 0.0, 255.0));
    }
}

void Util_SaveCurve(int* curve, int count) {
    std::string text;
    for (int i = 0; curve && i < count; ++i) text += std::to_string(curve[i]) + ", ";
    pw_replaceFileWith("out.txt", {FilePiece{reinterpret_cast<const unsigned char*>(text.data()), text.size()}});
}

int En_ContrastAdjust(const cv::Mat& src, cv::Mat& dst, float strength, float unused, int type, float blend) {
    if (src.empty() || src.type() != CV_8UC3) return kEnhanceBadPicture;
    std::vector<ControlPoint> points;
    if (strength == 0 || !contrastPoints(strength, type, blend, points)) {
        if (dst.size() != src.size() || dst.type() != src.type()) onLargePictures(dst);
        src.copyTo(dst);
        return strength == 0 ? kEnhanceOk : kEnhanceBadPicture;
    }
    int curve[kLevels];
    Util_CurveGen(points.data(), static_cast<int>(points.size()), curve, kLevels);
    createLargePicture(dst, src.size(), src.type());
    forAllRows(src.rows, ContrastAdjustInvoker(src, dst, curve, unused));
    return kEnhanceOk;
}
