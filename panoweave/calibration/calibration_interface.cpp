/* The calibration function interface: the sensor model, the lens, lens
 * parameter and point files a calibration tool saves, the four-lens match
 * files, the scrambled table head and the copy of a set at another width.
 * Every file is written through a new file renamed into place. */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calibration/calibration_api.h"
#include "calibration/calibration_codes.h"
#include "imagecore/inverse_lens.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"
#include "tables/chart_set_resolution.h"
#include "tables/interface_heads.h"
#include "tables/param_files.h"
#include "tables/scrambling.h"

// The sensor model the interface works from; its two coefficient pointers stay null until
// LoadFile_SomethingAboutSensor points them at the two arrays below, and modelLoaded() tests
// exactly that.
FishModel_caliAPI FishModelInMem = {nullptr, nullptr, 0};
// Six forward coefficients, read from a folder by ReadXS_map; the inverse set beside it is read by
// ReadXS_INVmap.
double calibration_APIpoli_xs_Several[6] = {};
double calibration_APIpoli_inv_xs_Several[6] = {};

namespace {

constexpr int kCoefficients = 6;
// Size of each lens record file; only the first kFisheyeHeadBytes hold the lens head, and the rest
// stay zero.
constexpr size_t kLensFileBytes = 96;
// 192 values of four bytes each give 768 bytes; SavePaitPoints_For_2Tou always writes that full
// size.
constexpr int kTwoLensPointValues = 192;  // the 768-byte two-lens point file
constexpr int kFourLensPairs = 4;
// Radius used in place of the circles' mean when the caller asks for a fixed radius.
constexpr int kFixedRadius = 540;
// The value is widened from float to double where it is used in the lens width, so it is slightly
// below 0.95.
constexpr float kOutputShare = 0.95f;  // of the field, held as a float

bool modelLoaded() { return FishModelInMem.forward != nullptr && FishModelInMem.inverse != nullptr; }

// False when the path does not fit its buffer or the single-chunk replace returns nonzero.
bool replaceWith(const WorkPath& path, const void* data, size_t size) {
    return path.fits() &&
           pw_replaceFileWith(path.c_str(), {{static_cast<const unsigned char*>(data), static_cast<uint64_t>(size)}}) ==
               0;
}

// The mean radius of the n circles times 1.1, truncated. For example, radii 500 and 520 give 510 ×
// 1.1 = 561. The caller must ensure n > 0.
int workingRadius(const _circle_caliAPI* circles, int n, bool fixedRadius) {
    if (fixedRadius) return kFixedRadius;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += circles[i].radius;
    return static_cast<int>(sum / n * 1.1);
}

// The shift of one four-lens pair: points (x, y) of lens a and lens b.
void pairShift(const fisheyeC_t* lenses, const int32_t* pair, int a, int b, double* matrix) {
    // Integer half of the field angle; for example, 190 gives 95.
    const int halfField = FishModelInMem.fieldAngle / 2;
    double xa = 0, ya = 0, xb = 0, yb = 0;
    GetMapCordinateFisheye_Non180(&lenses[a], 1, FishModelInMem.inverse, pair[0], pair[1], &xa, &ya, halfField);
    GetMapCordinateFisheye_Non180(&lenses[b], 1, FishModelInMem.inverse, pair[2], pair[3], &xb, &yb, halfField);
    // A row-major 3×3 translation that moves lens a's mapped point onto lens b's. For example, xa
    // 100 and xb 130 give a column shift of 30.
    const double shift[9] = {1, 0, xb - xa, 0, 1, yb - ya, 0, 0, 1};
    std::memcpy(matrix, shift, sizeof shift);
}

int writePoints(const char* folder, const int* values, size_t count, size_t bytes) {
    // The block starts zeroed, so values past count are written as zeros and the file always has
    // exactly `bytes` bytes.
    std::vector<unsigned char> block(bytes, 0);
    if (count > 0) std::memcpy(block.data(), values, count * sizeof(int32_t));
    return replaceWith(WorkFolder(folder).lensPointPairs(), block.data(), block.size()) ? 0 : kCalibInterfaceFileFailed;
}

// Reads the head at from, writes it converted at to and reads it back.
bool convertHead(const WorkPath& from, const WorkPath& to, void (*convert)(const uint8_t*, int, uint8_t*)) {
    uint8_t head[kCylinderHeadBytes], converted[kCylinderHeadBytes], back[kCylinderHeadBytes];
    if (!from.fits() || pw_readFileHead(from.c_str(), head, sizeof head) != FileIoResult::kOk) return false;
    convert(head, kCylinderHeadBytes, converted);
    // The converted head is written and then read back, and it must match byte for byte. This lets
    // if_2_ifJIA delete the plain head only after a verified copy exists.
    if (!replaceWith(to, converted, sizeof converted)) return false;
    return pw_readFileHead(to.c_str(), back, sizeof back) == FileIoResult::kOk &&
           std::memcmp(back, converted, sizeof back) == 0;
}

bool exists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

}  // namespace

// The two coefficient pointers are set whatever the reads do, so modelLoaded() becomes true after
// the first call. The current field angle is passed in, so whatever the angle reader leaves there
// becomes the model's angle.
void LoadFile_SomethingAboutSensor(const char* folder) {
    CCalibration_r::ReadXS_map(folder, calibration_APIpoli_xs_Several);
    CCalibration_r::ReadXS_INVmap(folder, calibration_APIpoli_inv_xs_Several);
    FishModelInMem.forward = calibration_APIpoli_xs_Several;
    FishModelInMem.inverse = calibration_APIpoli_inv_xs_Several;
    int angle = FishModelInMem.fieldAngle;
    CCalibration_r::ReadAngleForFishSensors(folder, &angle);
    FishModelInMem.fieldAngle = angle;
}

int SaveCircleInfo(const _circle_caliAPI* circles, int n, double yawDeg, double rollDeg, bool fixedRadius,
                   const char* folder, int srcHeight, int srcWidth) {
    // No circles means nothing is written, and the call counts as success.
    if (n <= 0) return 0;
    if (circles == nullptr) return kCalibBadPointValues;
    // The model's field angle sets each lens's output width.
    if (!modelLoaded()) return kCalibNoSensorModel;
    const int radius = workingRadius(circles, n, fixedRadius);
    const WorkFolder work(folder);
    for (int i = 0; i < n; ++i) {
        unsigned char record[kLensFileBytes] = {};
        fisheyeC_t lens{};
        lens.srcWidth = srcWidth;
        lens.srcHeight = srcHeight;
        // With radius 561 and field 190: 561 × 0.95 × 190 / 180 ≈ 562.56, truncated to 562, so the
        // width is 1124 and the height is 1122.
        lens.width = 2 * static_cast<int>(radius * static_cast<double>(kOutputShare) * FishModelInMem.fieldAngle / 180);
        lens.height = 2 * radius;
        lens.centerX = circles[i].centerX;
        lens.centerY = circles[i].centerY;
        lens.radius = circles[i].radius;
        lens.yaw = yawDeg * CV_PI / 180;
        lens.roll = rollDeg * CV_PI / 180;
        std::memcpy(record, &lens, kFisheyeHeadBytes);
        // Stops at the first lens whose file fails; records already written for earlier lenses
        // remain.
        if (!replaceWith(work.lensRecord(i, false), record, sizeof record)) return kCalibInterfaceFileFailed;
    }
    return 0;
}

// Writes 13 doubles: six forward coefficients, six inverse coefficients, then the field angle.
// With no model it writes nothing, and a failed write is not reported.
void Save_LenPara(const char* folder) {
    if (!modelLoaded()) return;
    double values[2 * kCoefficients + 1];
    std::memcpy(values, FishModelInMem.forward, kCoefficients * sizeof(double));
    std::memcpy(values + kCoefficients, FishModelInMem.inverse, kCoefficients * sizeof(double));
    values[2 * kCoefficients] = FishModelInMem.fieldAngle;
    replaceWith(WorkFolder(folder).lensParameters(), values, sizeof values);
}

int SavePaitPoints_For_2Tou(const int* values, const char* folder, int count) {
    if (values == nullptr || count < 0 || count > kTwoLensPointValues) return kCalibBadPointValues;
    return writePoints(folder, values, count, kTwoLensPointValues * sizeof(int32_t));
}

int SavePaitPoints_For_4Tou3Dv1(const int* values, const char* folder, int count) {
    // No upper bound applies here; the file holds exactly count values, so a count of 0 writes an
    // empty file.
    if (values == nullptr || count < 0) return kCalibBadPointValues;
    return writePoints(folder, values, count, static_cast<size_t>(count) * sizeof(int32_t));
}

// Reads four point pairs (xa, ya, xb, yb) and the four lens records, turns each pair into a shift,
// and writes two files of 18 doubles, numbered 0 and 1. Each file holds the two shifts of one set.
int CalcMatch_4TouV13D(const char* folder) {
    if (!modelLoaded()) return kCalibNoSensorModel;
    const WorkFolder work(folder);
    const WorkPath points = work.lensPointPairs();
    int32_t pairs[4 * kFourLensPairs];
    // A path that does not fit is handled like a file that cannot be opened.
    switch (points.fits() ? pw_readFileHead(points.c_str(), pairs, sizeof pairs) : FileIoResult::kNotOpened) {
        case FileIoResult::kOk:
            break;
        case FileIoResult::kShort:
            return kCalibInterfacePointsShort;
        default:
            return kCalibInterfaceFileFailed;
    }
    fisheyeC_t lenses[4] = {};
    CCalibration_r reader;
    // readParameters must return 1; any other result counts as a lens file failure.
    if (reader.calibration_5VR_readParameters(folder, lenses, 4, false) != 1) return kCalibInterfaceFileFailed;
    // Pairs: lens 0 to 2, 2 to 0 (first set), 1 to 3, 3 to 1 (second set).
    const int order[kFourLensPairs][2] = {{0, 2}, {2, 0}, {1, 3}, {3, 1}};
    double matrices[kFourLensPairs][9];
    for (int k = 0; k < kFourLensPairs; ++k) pairShift(lenses, pairs + 4 * k, order[k][0], order[k][1], matrices[k]);
    for (int set = 0; set < 2; ++set) {
        double both[18];
        std::memcpy(both, matrices[2 * set], sizeof(double) * 9);
        std::memcpy(both + 9, matrices[2 * set + 1], sizeof(double) * 9);
        Write_double_with_xuhao(both, 18, folder, set);
    }
    return 0;
}

// Flips the head's state on each call. If the plain head is missing, it is rebuilt from the
// scrambled copy, which is kept. Otherwise the plain head is scrambled into the copy and then
// deleted.
int if_2_ifJIA(const char* folder) {
    const WorkFolder work(folder);
    const WorkPath plain = work.chartSetHead(), scrambled = work.scrambledChartSetHead();
    if (!exists(plain)) return convertHead(scrambled, plain, JeimiArray) ? 0 : kCalibHeadNotToggled;
    // The scrambled copy must be in place before the plain head goes.
    if (!convertHead(plain, scrambled, JamiArray)) return kCalibHeadNotToggled;
    return std::remove(plain.c_str()) == 0 ? 0 : kCalibHeadNotToggled;
}

int API_Cali_2Tou(int* progress, char** picturePaths, int lensCount, char* folder, int heightConstraint,
                  bool showResult, bool bilinearCharts) {
    if (!modelLoaded()) return kCalibNoSensorModel;
    // Runs on the loaded inverse model and field angle before the calibration, with the same
    // folder.
    CCalibration_r::yh_2_vr_KeBianDianShu(FishModelInMem.inverse, FishModelInMem.fieldAngle, nullptr, nullptr, folder);
    CCalibration_r calib;
    const int code = calib.Calibration_360_VR_2TouVersion(
        1, true, FishModelInMem.forward, FishModelInMem.inverse, FishModelInMem.fieldAngle, progress, true,
        picturePaths, lensCount, folder, folder, heightConstraint, showResult, bilinearCharts);
    // A nonzero calibration code is returned as it stands. Only a successful run toggles the
    // folder's table head.
    return code != 0 ? code : if_2_ifJIA(folder);
}

// The first toggle makes the plain head available to SuoFang2TouChart_outReso when only the
// scrambled head is present. If the copy then fails, the code is returned and the plain head stays
// in the source folder.
int FinalStep_suofangChart2D(const char* src, const char* dst, int newWidth) {
    if (const int code = if_2_ifJIA(src)) return code;
    if (const int code = SuoFang2TouChart_outReso(src, dst, newWidth)) return code;
    const WorkPath plain = WorkFolder(src).chartSetHead();
    // After a successful copy the plain head is deleted, so the source folder is left with the
    // scrambled head.
    if (exists(plain) && std::remove(plain.c_str()) != 0) return kCalibHeadNotDeleted;
    return 0;
}
