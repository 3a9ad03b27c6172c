// Locally adaptive gamma contrast and the HSL saturation change.
#include "photometric/contrast.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

unsigned char n_y_duibiduTiShengSLR_200[256];
unsigned char n_y_duibiduTiShengSLR210[256];

namespace {

std::once_flag g_table200Once;
std::once_flag g_table210Once;

unsigned char truncateToByte(double value) {
    if (value <= 0.0) return 0;
    if (value >= 255.0) return 255;
    return static_cast<unsigned char>(value);
}

// Lower half: 127 * (i / 127)^lowerPower; upper half: the mirror image of
// 127 * (i / 127)^1.2 through (127.5, 127.5), so entry 128 is 128 and entry
// 255 is 255. The 200 table computes its powers in single precision, the
// 210 table in double precision.
template <typename Real>
void fillContrastTable(unsigned char table[256], Real lowerPower) {
    for (int i = 0; i < 128; ++i) {
        const Real t = static_cast<Real>(i) / static_cast<Real>(127);
        const Real low = static_cast<Real>(127) * std::pow(t, lowerPower);
        const Real mid = static_cast<Real>(127) * std::pow(t, static_cast<Real>(1.2));
        table[i] = truncateToByte(low);
        table[255 - i] = truncateToByte(std::fabs(mid - static_cast<Real>(127)) + 128);
    }
}

struct ContrastSettings {
    double sigma;
    int wrapMargin;  // trunc(sigma * 2.5): the blur kernel is 2 * margin + 1 wide
    void (*initTable)();
    const unsigned char* table;
    float (*pivot)(float meanGrey);
};

float pivot200(float m) { return std::min(0.0268f * m * m - 6.4366f * m + 442.055f, 128.0f); }

float pivot210(float m) {
    if (m <= 87.0f) return std::min(0.0056f * m * m - 1.6352f * m + 184.3218f, 110.0f);
    return 0.0268f * m * m - 6.4366f * m + 442.055f;
}

const ContrastSettings kSettings200{5.0, 12, init_gamma200, n_y_duibiduTiShengSLR_200, pivot200};
const ContrastSettings kSettings210{1.0, 2, init_gamma210, n_y_duibiduTiShengSLR210, pivot210};

// Turns the grey picture, in place, into the blurred inverse grey picture:
// each pixel's darkness of surroundings (0 = bright, 255 = dark). The blur
// wraps horizontally. Reusing the grey buffer spares two picture-size
// buffers (the inverse and the mask).
void turnIntoSurroundingDarkness(cv::Mat& grey, const ContrastSettings& settings) {
    const cv::Size reduced(std::max(grey.cols / 4, 1), std::max(grey.rows / 4, 1));
    cv::Mat small, padded, blurred;
    cv::bitwise_not(grey, grey);  // 255 - grey
    cv::resize(grey, small, reduced, 0, 0, cv::INTER_LINEAR);
    const int p = settings.wrapMargin;
    cv::copyMakeBorder(small, padded, 0, 0, p, p, cv::BORDER_WRAP);
    cv::GaussianBlur(padded, blurred, cv::Size(2 * p + 1, 2 * p + 1), settings.sigma, settings.sigma);
    cv::resize(blurred(cv::Rect(p, 0, reduced.width, reduced.height)), grey, grey.size(), 0, 0, cv::INTER_LINEAR);
}

// Base gamma from the mean grey, at least 1.25.
float baseGamma(double meanGrey) {
    const double g =
        meanGrey < 128.0 ? std::log(meanGrey / 255.0) / std::log(0.5) : std::log(0.5) / std::log(meanGrey / 255.0);
    const float gamma = static_cast<float>(g);
    return gamma < 1.25f ? 1.25f : gamma;
}

// toneTable[v * 256 + Y]: the contrast-table value of grey Y after the gamma
// of surroundings v. Holds every per-pixel power of the picture, so the
// pixel loop only reads tables.
std::vector<unsigned char> buildToneTable(double meanGrey, const ContrastSettings& settings) {
    const float g0 = baseGamma(meanGrey);
    const float pivot = settings.pivot(static_cast<float>(meanGrey));
    std::vector<unsigned char> toneTable(256 * 256);
    for (int v = 0; v < 256; ++v) {
        const float gamma = std::pow(g0, (pivot - static_cast<float>(v)) / pivot);
        // Black stays black even where a black picture's infinite base gamma
        // makes the gamma 0 (0^0 would give white).
        toneTable[v * 256] = settings.table[0];
        for (int y = 1; y < 256; ++y) {
            const float adjusted = 255.0f * std::pow(static_cast<float>(y) / 255.0f, gamma);
            const int k = cvRound(std::min(std::max(adjusted, 0.0f), 255.0f));
            toneTable[v * 256 + y] = settings.table[k];
        }
    }
    return toneTable;
}

// ratioTable[v * 256 + Y]: half the ratio of the tone-table value to grey Y
// (the division of every pixel, done once per pair of values).
std::vector<double> buildRatioTable(const std::vector<unsigned char>& toneTable) {
    std::vector<double> ratioTable(toneTable.size());
    for (size_t i = 0; i < toneTable.size(); ++i) {
        const int grey = static_cast<int>(i % 256);
        const double target = toneTable[i];
        ratioTable[i] = 0.5 * (target / (grey + 0.000001));
    }
    return ratioTable;
}

// Moves each pixel's channels along with its grey change, row by row. The
// grey values are converted again per row, so the grey buffer can hold the
// mask meanwhile.
class EnhancementInvoker : public cv::ParallelLoopBody {
public:
    EnhancementInvoker(const cv::Mat* mask, const double* ratioTable, cv::Mat* picture)
        : mask_(mask), ratioTable_(ratioTable), picture_(picture) {}

    void operator()(const cv::Range& rows) const override {
        cv::Mat greyRow;
        for (int y = rows.start; y < rows.end; ++y) {
            cv::cvtColor(picture_->row(y), greyRow, cv::COLOR_BGR2GRAY);
            const uchar* greyValues = greyRow.ptr<uchar>();
            const uchar* maskRow = mask_->ptr<uchar>(y);
            uchar* pixel = picture_->ptr<uchar>(y);
            for (int x = 0; x < picture_->cols; ++x, pixel += 3) {
                const int grey = greyValues[x];
                const double ratio = ratioTable_[maskRow[x] * 256 + grey];
                for (int c = 0; c < 3; ++c)
                    pixel[c] = cv::saturate_cast<uchar>(ratio * (pixel[c] + grey) + pixel[c] - grey);
            }
        }
    }

private:
    const cv::Mat* mask_;
    const double* ratioTable_;
    cv::Mat* picture_;
};

void enhanceContrast(cv::Mat& bgr, const ContrastSettings& settings) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return;
    settings.initTable();
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const std::vector<double> ratioTable = buildRatioTable(buildToneTable(cv::mean(grey)[0], settings));
    cv::Mat& mask = grey;
    turnIntoSurroundingDarkness(mask, settings);
    cv::parallel_for_(cv::Range(0, bgr.rows), EnhancementInvoker(&mask, ratioTable.data(), &bgr));
}

}  // namespace

void init_gamma200() {
    std::call_once(g_table200Once, [] { fillContrastTable(n_y_duibiduTiShengSLR_200, 1.8f); });
}

void init_gamma210() {
    std::call_once(g_table210Once, [] { fillContrastTable(n_y_duibiduTiShengSLR210, 2.2); });
}

void vemoContrastEnhancementPS(cv::Mat& bgr) { enhanceContrast(bgr, kSettings200); }

void vemoContrastEnhancementPS210(cv::Mat& bgr) { enhanceContrast(bgr, kSettings210); }

void TiShengBaoHeDu(cv::Mat& src, cv::Mat& dst, float increment) {
    if (src.empty() || src.type() != CV_8UC3) return;
    // Below -1 the colours would invert; at 1 and beyond the boost of grey
    // pixels is unbounded.
    increment = std::min(std::max(increment, -1.0f), std::nextafter(1.0f, 0.0f));
    const cv::Mat input = src;  // src and dst may be the same picture
    cv::Mat output(input.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, input.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* in = input.ptr<uchar>(y);
            uchar* out = output.ptr<uchar>(y);
            for (int x = 0; x < input.cols * 3; x += 3) {
                const float b = in[x], g = in[x + 1], r = in[x + 2];
                const float mx = std::max(b, std::max(g, r)), mn = std::min(b, std::min(g, r));
                const float delta = (mx - mn) / 255.0f;
                const float lightness = (mx + mn) / 2.0f / 255.0f;
                // A grey pixel has no saturation (and black or white would divide by 0).
                const float sat =
                    delta == 0.0f ? 0.0f : std::max(delta / 2.0f / lightness, delta / 2.0f / (1.0f - lightness));
                const float grey = 255.0f * lightness;
                const float boost = increment > 0.0f ? 1.0f / std::max(sat, 1.0f - increment) - 1.0f : 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float channel = in[x + c];
                    const float changed = increment > 0.0f ? channel + (channel - grey) * boost
                                                           : grey + (channel - grey) * (1.0f + increment);
                    out[x + c] = cv::saturate_cast<uchar>(changed);
                }
            }
        }
    });
    dst = output;
}
