/* Table unpack from stored calibration: a camera's calibration, unpacked
 * into a work folder as lens files, an alignment file and the lens
 * parameters, is turned back into its stitching tables by rerunning the
 * rig's calibration in mode 0 (no picture, window or key). */
#include <cmath>

#include "calibration/ring_rig.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"

namespace {

constexpr int kLenParaValues = 13;
constexpr int kFieldAngleIndex = 12;
constexpr int kInverseOffset = 6;
constexpr int kAlignmentMissing = 5;
constexpr int kLenParaUnusable = 7;
constexpr int kTwoLenses = 2;
constexpr int kFourLenses = 4;

bool fileExists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

// The lens parameters: forward coefficients, inverse coefficients, field angle.
struct StoredLens {
    double values[kLenParaValues];
    double* forward() { return values; }
    double* inverse() { return values + kInverseOffset; }
    int fieldAngle() const { return static_cast<int>(values[kFieldAngleIndex]); }
};

// "LenPara.para": its 104 bytes, every value finite (the field angle also
// within the int range).
bool readStoredLens(const WorkFolder& work, StoredLens* lens) {
    const WorkPath path = work.lensParameters();
    if (!path.fits() || pw_readFileHead(path.c_str(), lens->values, sizeof lens->values) != FileIoResult::kOk)
        return false;
    for (double v : lens->values)
        if (!std::isfinite(v)) return false;
    return std::fabs(lens->values[kFieldAngleIndex]) < 1e9;
}

/* The checks every unpack makes before its rebuild: the lens files, the
 * alignment file and the lens parameters. 0 or the unpack's code. */
int checkStoredFiles(const WorkFolder& work, int lenses, bool useStored, const WorkPath& alignment, StoredLens* lens) {
    for (int i = 0; i < lenses; ++i)
        if (!fileExists(work.lensRecord(i, useStored))) return i + 1;
    if (!fileExists(alignment)) return kAlignmentMissing;
    return readStoredLens(work, lens) ? 0 : kLenParaUnusable;
}

// The progress int of an unpack: the caller's, or a local one.
struct UnpackProgress {
    explicit UnpackProgress(int* given) : target(given != nullptr ? given : &local) { storeProgress(target, 0); }
    int finish(int code) {
        if (code == 0) storeProgress(target, 100);
        return code;
    }
    int local = 0;
    int* target;
};

}  // namespace

int CCalibration_r::neibu_jieya_2tou_pinjie_WAY_2(bool useStored, int* progress, char* folder, char* resultFolder) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    if (const int code = checkStoredFiles(work, kTwoLenses, useStored, work.newMatchParameters(), &lens)) return code;
    return p.finish(Calibration_360_VR_2TouVersion_NewWay(0, nullptr, kTwoLenses, lens.forward(), lens.inverse(),
                                                          lens.fieldAngle(), p.target, useStored, folder, resultFolder,
                                                          true));
}

int CCalibration_r::neibu_jieya_2tou_pinjie_WAY_1(bool useStored, int* progress, char* folder, char* resultFolder) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    if (const int code = checkStoredFiles(work, kTwoLenses, useStored, work.matchParameters(), &lens)) return code;
    return p.finish(Calibration_360_VR_2TouVersion(0, true, lens.forward(), lens.inverse(), lens.fieldAngle(), p.target,
                                                   useStored, nullptr, kTwoLenses, folder, resultFolder, 1, true,
                                                   true));
}

int CCalibration_r::neibu_jieya_k4tou_pinjie(bool useStored, int* progress, char* folder, char* /*unused*/) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    if (const int code = checkStoredFiles(work, kFourLenses, useStored, work.matchParameters(), &lens)) return code;
    if (const int code =
            Calibration_360_VR_3TouVersion(0, true, lens.forward(), lens.inverse(), lens.fieldAngle(), p.target,
                                           useStored, nullptr, kFourLenses, folder, nullptr, 1, true, true))
        return code;
    return p.finish(For2Mu_ding_PinJieXiuFu(0, true, lens.forward(), lens.inverse(), lens.fieldAngle(), nullptr,
                                            useStored, nullptr, kTwoLenses, folder));
}

int cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_1(bool useStored, int* progress, char* folder, char* resultFolder) {
    CCalibration_r calib;
    return calib.neibu_jieya_2tou_pinjie_WAY_1(useStored, progress, folder, resultFolder);
}

int cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_2(bool useStored, int* progress, char* folder, char* resultFolder) {
    CCalibration_r calib;
    return calib.neibu_jieya_2tou_pinjie_WAY_2(useStored, progress, folder, resultFolder);
}

int cppInterface::jieya_k4tou_pinjie(bool useStored, char* folder, int* progress) {
    CCalibration_r calib;
    const int code = calib.neibu_jieya_k4tou_pinjie(useStored, progress, folder, nullptr);
    topLensAngleDeg = CCalibration_r::Read_g_dingANGLE_bet_2_cams();
    return code;
}
