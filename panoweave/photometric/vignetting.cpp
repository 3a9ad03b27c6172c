// Vignetting removal of fisheye lens pictures (three-way and V4 generations).
#include "photometric/vignetting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include <opencv2/core.hpp>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "photometric/raw_picture.h"
#include "photometric/response_curves.h"

// Per-camera tables. Distances are whole pixels from the circle centre
// (16-bit, saturated at 65535); row d of the map holds the corrected value of
// every input value at distance d; the dither tile holds uniform values in
// [0, 1) and repeats over the picture. The tile is small (a picture-size
// dither image would cost 4 bytes per pixel to build at every
// initialisation) and kept per camera, so it fits every picture size.
static cv::Mat g_AnJiaoRemove_Distance[kVignettingCameraSlots];
static cv::Mat g_AnJiaoRemove_map[kVignettingCameraSlots];
static cv::Mat g_AnJiaoRemove_noise[kVignettingCameraSlots];

namespace {

constexpr int kVignetteLensRecordBytes = 36;
constexpr int kMaxLensDimension = 65535;
constexpr int kDitherTileSize = 256;  // power of two: pixel (x, y) reads (x & 255, y & 255)

// Lens falloff at distance d of a circle of radius R; relative exposure that
// reaches the sensor compared with the centre.
using FalloffFunction = double (*)(int distance, int radius);

struct VignettingGeneration {
    FalloffFunction falloff;
    const double* curveHardware1;
    const double* curveOtherHardware;
    // The falloff never exceeds 1, so the inverse lookup of input value v may
    // start its search at v.
    bool searchFromInputValue;
};

// Degree-6 polynomial in d / R; slightly above 1 near the centre.
double threeWayFalloff(int distance, int radius) {
    const double x = static_cast<float>(distance) / static_cast<float>(radius);
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x, x6 = x5 * x;
    return 6.41331656208177 * x6 - 20.13281696306645 * x5 + 23.175401258307886 * x4 - 12.718828575245455 * x3 +
           3.010153418406742 * x2 - 0.24098941339254615 * x + 1.0124387761033904;
}

// Degree-3 polynomial in (d / 2016)^2, independent of the circle radius.
double v4Falloff(int distance, int /*radius*/) {
    const float squared = static_cast<float>(static_cast<int64_t>(distance) * distance);
    const double x = squared / 4064256.0f;
    const double x2 = x * x, x3 = x2 * x;
    return -0.42366659 * x3 + 0.25033918 * x2 - 0.32372894 * x + 1.0;
}

const VignettingGeneration kThreeWay{threeWayFalloff, G_CRF_377_SV_195_hiV100, G_CRF_377_SV_195_hiV200, false};
const VignettingGeneration kV4{v4Falloff, V4_G_CRF_377_SV_195_hiV100, V4_G_CRF_377_SV_195_hiV200, true};

struct CircleInfo {
    int width, height;
    float centreX, centreY;
    int radius;
};

uint32_t readLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// splitmix64: small, fast generator with good statistics, private to the
// initialisation.
struct DitherRandom {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1): 24 random bits scaled exactly into a float.
    float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
};

// Fills the distance image of one camera, row by row.
class CalDistance : public cv::ParallelLoopBody {
public:
    CalDistance(cv::Mat* distance, float centreX, float centreY)
        : distance_(distance), centreX_(centreX), centreY_(centreY) {}

    void operator()(const cv::Range& rows) const override {
        for (int y = rows.start; y < rows.end; ++y) {
            uint16_t* distanceRow = distance_->ptr<uint16_t>(y);
            const float dy = static_cast<float>(y) - centreY_;
            for (int x = 0; x < distance_->cols; ++x) {
                const float dx = static_cast<float>(x) - centreX_;
                const float root = std::sqrt(dy * dy + dx * dx);
                // Saturate instead of wrapping, so a far pixel never looks central.
                distanceRow[x] = root >= static_cast<float>(kMaxLensDimension)
                                     ? static_cast<uint16_t>(kMaxLensDimension)
                                     : static_cast<uint16_t>(root);
            }
        }
    }

private:
    cv::Mat* distance_;
    float centreX_, centreY_;
};

// Applies one camera's map rows and dither to a picture, row by row.
class VignettingCorrectionInvoker : public cv::ParallelLoopBody {
public:
    VignettingCorrectionInvoker(const cv::Mat* distance, const cv::Mat* map, const cv::Mat* noise, cv::Mat* picture)
        : distance_(distance), map_(map), noise_(noise), picture_(picture) {}

    void operator()(const cv::Range& rows) const override {
        const int channels = picture_->channels();
        const int mapRows = map_->rows;
        for (int y = rows.start; y < rows.end; ++y) {
            const uint16_t* distanceRow = distance_->ptr<uint16_t>(y);
            const float* ditherRow = noise_->ptr<float>(y & (kDitherTileSize - 1));
            uchar* pixel = picture_->ptr<uchar>(y);
            for (int x = 0; x < picture_->cols; ++x, pixel += channels) {
                const int d = distanceRow[x];
                if (d >= mapRows) continue;
                const float* correction = map_->ptr<float>(d);
                const float dither = ditherRow[x & (kDitherTileSize - 1)];
                for (int c = 0; c < 3; ++c) pixel[c] = cv::saturate_cast<uchar>(correction[pixel[c]] + dither);
            }
        }
    }

private:
    const cv::Mat* distance_;
    const cv::Mat* map_;
    const cv::Mat* noise_;
    cv::Mat* picture_;
};

bool validCamera(int camera) { return camera >= 0 && camera < kVignettingCameraSlots; }

void clearCamera(int camera) {
    g_AnJiaoRemove_Distance[camera].release();
    g_AnJiaoRemove_map[camera].release();
    g_AnJiaoRemove_noise[camera].release();
}

// Number of map rows: the circle radius, cut at the first distance where the
// falloff is no longer positive (pixels from there on stay unchanged).
int correctionRowCount(const VignettingGeneration& generation, int radius) {
    for (int d = 0; d < radius; ++d)
        if (!(generation.falloff(d, radius) > 0.0)) return d;
    return radius;
}

cv::Mat buildCorrectionMap(const VignettingGeneration& generation, const double* curve, int radius) {
    cv::Mat map(correctionRowCount(generation, radius), 256, CV_32FC1);
    for (int d = 0; d < map.rows; ++d) {
        const double falloff = generation.falloff(d, radius);
        float* row = map.ptr<float>(d);
        for (int v = 0; v < 256; ++v) {
            const double energy = curve[v] / falloff;
            row[v] =
                static_cast<float>(generation.searchFromInputValue ? Look_bright_from_energy_double(curve, energy, v)
                                                                   : Look_bright_from_energy_double(curve, energy));
        }
    }
    return map;
}

cv::Mat buildDistanceImage(const CircleInfo& circle) {
    cv::Mat distance(circle.height, circle.width, CV_16UC1);
    cv::parallel_for_(cv::Range(0, circle.height), CalDistance(&distance, circle.centreX, circle.centreY));
    return distance;
}

// A fixed dither seed, when a test asked for one; else the clock's seconds.
std::atomic<bool> g_ditherSeedFixed{false};
std::atomic<uint64_t> g_fixedDitherSeed{0};

uint64_t ditherSeed() {
    return g_ditherSeedFixed.load() ? g_fixedDitherSeed.load() : static_cast<uint64_t>(std::time(nullptr));
}

cv::Mat buildDitherTile(int camera) {
    DitherRandom random{ditherSeed() * 0x100000001B3ull + static_cast<uint64_t>(camera)};
    cv::Mat tile(kDitherTileSize, kDitherTileSize, CV_32FC1);
    for (auto it = tile.begin<float>(); it != tile.end<float>(); ++it) *it = random.uniform();
    return tile;
}

bool readCameraCircle(const char* dir, bool useYhFiles, int camera, CircleInfo* circle) {
    const WorkPath path = WorkFolder(dir).lensRecord(camera, useYhFiles);
    int info[5];
    if (!path.fits() || ReadCircleInfo(path.c_str(), info) != 0) return false;
    *circle = CircleInfo{info[0], info[1], static_cast<float>(info[2]), static_cast<float>(info[3]), info[4]};
    return true;
}

bool initCamera(const VignettingGeneration& generation, const char* dir, bool useYhFiles, int camera, int hwVersion) {
    if (!validCamera(camera)) return false;
    CircleInfo circle{};
    if (!readCameraCircle(dir, useYhFiles, camera, &circle)) return false;
    try {
        g_AnJiaoRemove_Distance[camera] = buildDistanceImage(circle);
        g_AnJiaoRemove_noise[camera] = buildDitherTile(camera);
        const double* curve = hwVersion == 1 ? generation.curveHardware1 : generation.curveOtherHardware;
        g_AnJiaoRemove_map[camera] = buildCorrectionMap(generation, curve, circle.radius);
    } catch (...) {
        clearCamera(camera);
        return false;
    }
    return true;
}

bool initCameras(const VignettingGeneration& generation, const char* dir, bool useYhFiles, int cameraCount,
                 int hwVersion) {
    for (int camera = 0; camera < cameraCount; ++camera)
        if (!initCamera(generation, dir, useYhFiles, camera, hwVersion)) return false;
    return true;
}

void correctPicture(IplImage* bgr, int camera) {
    if (!validCamera(camera)) return;
    const cv::Mat& distance = g_AnJiaoRemove_Distance[camera];
    const cv::Mat& map = g_AnJiaoRemove_map[camera];
    const cv::Mat& noise = g_AnJiaoRemove_noise[camera];
    if (distance.empty() || map.empty() || noise.empty()) return;
    cv::Mat picture = photometric::wrapIplImage(bgr);
    if (picture.empty() || picture.channels() < 3 || picture.size() != distance.size()) return;
    cv::parallel_for_(cv::Range(0, picture.rows), VignettingCorrectionInvoker(&distance, &map, &noise, &picture));
}

void releaseAllCameras() {
    for (int camera = 0; camera < kVignettingCameraSlots; ++camera) clearCamera(camera);
}

}  // namespace

void fixVignettingDitherSeed(uint64_t seed) {
    g_fixedDitherSeed.store(seed);
    g_ditherSeedFixed.store(true);
}

void seedVignettingDitherWithTime() { g_ditherSeedFixed.store(false); }

const char* cvtAnJiaoVersion(int way) {
    if (way == 2) return "2.0.1";
    if (way == 3) return "3.0.1";
    return "null";
}

int ReadCircleInfo(const char* lensFilePath, int out[5]) {
    if (lensFilePath == nullptr || out == nullptr) return 1;
    unsigned char record[kVignetteLensRecordBytes];
    if (pw_readFileHead(lensFilePath, record, sizeof record) != FileIoResult::kOk) return 1;
    const int width = static_cast<int32_t>(readLittleEndian32(record + 0));
    const int height = static_cast<int32_t>(readLittleEndian32(record + 4));
    const int centreX = static_cast<int32_t>(readLittleEndian32(record + 24));
    const int centreY = static_cast<int32_t>(readLittleEndian32(record + 28));
    const int radius = static_cast<int32_t>(readLittleEndian32(record + 32));
    const auto inRange = [](int v) { return v > 0 && v <= kMaxLensDimension; };
    if (!inRange(width) || !inRange(height) || !inRange(radius)) return 1;
    out[0] = width;
    out[1] = height;
    out[2] = centreX;
    out[3] = centreY;
    out[4] = radius;
    return 0;
}

double Look_bright_from_energy_double(const double* crf, double energy) {
    return Look_bright_from_energy_double(crf, energy, 0);
}

double Look_bright_from_energy_double(const double* crf, double energy, int start) {
    if (energy > crf[255]) return 255.0;
    start = std::min(std::max(start, 0), 255);
    // The curve is increasing, so the first entry at or above the energy is
    // found by bisection.
    const int i = static_cast<int>(std::lower_bound(crf + start, crf + 256, energy) - crf);
    if (i > 255) return 255.0;
    if (i == 0) return 0.0;
    const double step = crf[i] - crf[i - 1];
    if (std::fabs(step) < 1e-8) return i;
    return (energy - crf[i - 1]) / step + (i - 1);
}

bool Anjiao_init_a_camera_CRF_Way(const char* dir, bool useYhFiles, int camera, int hwVersion) {
    return initCamera(kThreeWay, dir, useYhFiles, camera, hwVersion);
}

bool V4_Anjiao_init_a_camera_CRF(const char* dir, bool useYhFiles, int camera, int hwVersion) {
    return initCamera(kV4, dir, useYhFiles, camera, hwVersion);
}

bool Anjiao_init_all_camera_3Way_CRF(const char* dir, bool useYhFiles, int cameraCount, int hwVersion) {
    return initCameras(kThreeWay, dir, useYhFiles, cameraCount, hwVersion);
}

bool V4_Anjiao_init_all_camera_CRF(const char* dir, bool useYhFiles, int cameraCount, int hwVersion) {
    return initCameras(kV4, dir, useYhFiles, cameraCount, hwVersion);
}

void anjiao_correct_fast_Ipl_3Way(IplImage* bgr, int camera) { correctPicture(bgr, camera); }

void V4_anjiao_correct_fast_Ipl(IplImage* bgr, int camera) { correctPicture(bgr, camera); }

void release_AnjiaoResource_3Way_crf() { releaseAllCameras(); }

void V4_release_AnjiaoResource_crf() { releaseAllCameras(); }
