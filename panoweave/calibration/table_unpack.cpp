/* Table unpack from stored calibration: a camera's calibration, unpacked
 * into a work folder as lens files, an alignment file and the lens
 * parameters, is turned back into its stitching tables by rerunning the
 * rig's calibration in mode 0 (no picture, window or key). */
#include <cmath>
#include <cstdio>
#include <string>

#include "calibration/ring_rig.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"
#include "stitchers/paging_files.h"
#include "tables/calibration_r.h"
#include "tables/param_files.h"

namespace {

// Thirteen doubles, 104 bytes: six forward coefficients at 0 to 5, six inverse ones from
// kInverseOffset, then the field angle at index 12.
constexpr int kLenParaValues = 13;
constexpr int kFieldAngleIndex = 12;
constexpr int kInverseOffset = 6;
// Unpack return codes: 1 to lenses name the first missing lens file, then 5 alignment missing, 6
// right-eye match missing, 7 unusable lens parameters, 8 lens files not copied and 9 work folder
// not removed. With at most four lenses, the file codes stay below 5.
constexpr int kAlignmentMissing = 5;
constexpr int kLenParaUnusable = 7;
constexpr int kTwoLenses = 2;
constexpr int kFourLenses = 4;
constexpr int kLensFileNotCopied = 8;
constexpr int kWorkFolderNotRemoved = 9;
constexpr int kRightEyeMatchMissing = 6;

// A path whose fits() is false counts as missing, so the unpack reports it with the same code as
// an absent file.
bool fileExists(const WorkPath& path) { return path.fits() && CCalibration_r::PathFileExists_reld_c(path.c_str()); }

// The lens parameters: forward coefficients, inverse coefficients, field angle.
struct StoredLens {
    double values[kLenParaValues];
    double* forward() { return values; }
    double* inverse() { return values + kInverseOffset; }
    // Truncates toward zero, so 184.7 gives 184. readStoredLens keeps the magnitude under 1e9, so
    // the conversion stays within int.
    int fieldAngle() const { return static_cast<int>(values[kFieldAngleIndex]); }
};

// "LenPara.para": its 104 bytes, every value finite (the field angle also
// within the int range).
bool readStoredLens(const WorkFolder& work, StoredLens* lens) {
    const WorkPath path = work.lensParameters();
    // Any read result other than kOk rejects the file, and the caller then returns
    // kLenParaUnusable.
    if (!path.fits() || pw_readFileHead(path.c_str(), lens->values, sizeof lens->values) != FileIoResult::kOk)
        return false;
    for (double v : lens->values)
        if (!std::isfinite(v)) return false;
    // 1e9 is below the int limit of about 2.1e9, which keeps the later static_cast in fieldAngle
    // defined.
    return std::fabs(lens->values[kFieldAngleIndex]) < 1e9;
}

/* The checks every unpack makes before its rebuild: the lens files, the
 * alignment file and the lens parameters. 0 or the unpack's code. */
int checkStoredFiles(const WorkFolder& work, int lenses, bool useStored, const WorkPath& alignment, StoredLens* lens) {
    // Lens files are checked in order, so the lowest missing index wins: with lens 0 present and
    // lens 1 missing the result is 2, even if the alignment is gone too.
    for (int i = 0; i < lenses; ++i)
        if (!fileExists(work.lensRecord(i, useStored))) return i + 1;
    if (!fileExists(alignment)) return kAlignmentMissing;
    return readStoredLens(work, lens) ? 0 : kLenParaUnusable;
}

// The progress int of an unpack: the caller's, or a local one.
struct UnpackProgress {
    // With a null given, target points at the member local, so every later storeProgress has
    // somewhere to write; progress starts at 0.
    explicit UnpackProgress(int* given) : target(given != nullptr ? given : &local) { storeProgress(target, 0); }
    int finish(int code) {
        // Only success sets 100; a failing code leaves the last milestone stored, which shows how
        // far the unpack got.
        if (code == 0) storeProgress(target, 100);
        return code;
    }
    int local = 0;
    int* target;
};

// ---- Stereo rigs ----------------------------------------------------------

// Generation 1: each eye a two-lens ring; generation 2: each eye all four
// sensors, cut to one side of their pictures.
enum class StereoGeneration { kTwoLensEyes, kHalfPictureEyes };

int eyeLenses(StereoGeneration g) { return g == StereoGeneration::kTwoLensEyes ? kTwoLenses : kFourLenses; }

// Unlike checkStoredFiles, this always needs four non-stored lens records and two numbered match
// files, 0 for the left eye and 1 for the right, each with its own code.
int checkStereoFiles(const WorkFolder& work, StoredLens* lens) {
    for (int i = 0; i < kFourLenses; ++i)
        if (!fileExists(work.lensRecord(i, false))) return i + 1;
    if (!fileExists(work.numberedMatchParameters(0))) return kAlignmentMissing;
    if (!fileExists(work.numberedMatchParameters(1))) return kRightEyeMatchMissing;
    return readStoredLens(work, lens) ? 0 : kLenParaUnusable;
}

// Generation 1 writes both eyes' lens files in one call; generation 2 copies all four lens files
// into each eye. Any nonzero result becomes kLensFileNotCopied.
int copyLensFiles(StereoGeneration g, const char* folder, const char* left, const char* right) {
    CCalibration_r calib;
    if (g == StereoGeneration::kTwoLensEyes)
        return calib.read_and_write_fc_file(folder, left, right) == 0 ? 0 : kLensFileNotCopied;
    const bool copied =
        calib.copy_fc_file(kFourLenses, folder, left) == 0 && calib.copy_fc_file(kFourLenses, folder, right) == 0;
    return copied ? 0 : kLensFileNotCopied;
}

// One eye's set rebuilt in its work folder; keptSide 1 the right part of
// each picture, 0 the left (generation 2).
int rebuildEye(StereoGeneration g, StoredLens& lens, std::string& eye, int keptSide) {
    CCalibration_r calib;
    // The calibration call takes a writable char*, so the string's own buffer is passed; the eye
    // folder is both the input and the output of the rebuild.
    char* folder = &eye[0];
    if (g == StereoGeneration::kTwoLensEyes)
        return calib.Calibration_360_VR_2TouVersion(0, true, lens.forward(), lens.inverse(), lens.fieldAngle(), nullptr,
                                                    false, nullptr, kTwoLenses, folder, folder, 0, true, true);
    // keptSide goes first; the call's nonzero result is returned unchanged as the unpack's code.
    return calib.Calibration_360_4Tou_clip(keptSide, 0, true, lens.forward(), lens.inverse(), lens.fieldAngle(),
                                           nullptr, false, nullptr, kFourLenses, folder, folder, 0, false, true);
}

void removeFile(const WorkPath& path) {
    if (path.fits()) std::remove(path.c_str());
}

/* Removes what the unpack wrote into an eye's work folder (lens files,
 * "Match.pa", the head, the charts and any paging file), then the folder:
 * false when it is not gone (a file of someone else's stays in it). */
bool removeWorkFolder(const std::string& eye, int lenses) {
    // The results of the single removals are ignored; only the directory deletion decides the
    // return value.
    const WorkFolder work(eye.c_str());
    removeFile(work.matchParameters());
    removeFile(work.chartSetHead());
    for (int i = 0; i < lenses; ++i) {
        removeFile(work.lensRecord(i, false));
        removeFile(work.bilinearChartHeader(i));
        removeFile(work.bilinearChartData(i));
        DeleteTempBuffer(eye.c_str(), i, kPagedComposedCoordinates);
        DeleteTempBuffer(eye.c_str(), i, kPagedComposedFractions);
    }
    DeleteTempBuffer(eye.c_str(), 0, kPagedFisheyeMap);
    // DeleteDirectory gets the folder without its last character, the trailing separator of the
    // eye path.
    const std::string withoutSeparator = eye.substr(0, eye.size() - 1);
    return CCalibration_r::DeleteDirectory(withoutSeparator.c_str());
}

int joinEyes(StereoGeneration g, const std::string& left, const std::string& right, const char* out) {
    CCalibration_r calib;
    return g == StereoGeneration::kTwoLensEyes
               ? calib.ThreeDimentionChartUnion(left.c_str(), right.c_str(), out)
               : calib.ThreeDimentionChartUnion_shengji_4tou(left.c_str(), right.c_str(), out);
}

// Progress climbs through 2, 5, 7, 50, 80 and 100 as the steps succeed; the first nonzero code of
// any step is returned at once.
int unpackStereo(StereoGeneration g, int* progress, const char* folder, const char* out) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    if (const int code = checkStereoFiles(work, &lens)) return code;
    storeProgress(p.target, 2);
    const WorkFolder output(out);
    const WorkPath leftPath = output.leftEyeWorkFolder(), rightPath = output.rightEyeWorkFolder();
    // An eye path that does not fit is reported as kLensFileNotCopied, since nothing can be copied
    // there.
    if (!leftPath.fits() || !rightPath.fits()) return kLensFileNotCopied;
    std::string left = leftPath.c_str(), right = rightPath.c_str();
    CCalibration_r::CreateNecessaryFolder(left.c_str());
    CCalibration_r::CreateNecessaryFolder(right.c_str());
    storeProgress(p.target, 5);
    if (const int code = copyLensFiles(g, folder, left.c_str(), right.c_str())) return code;
    const int lenses = eyeLenses(g);
    // Numbered match file 0 goes to the left eye and 1 to the right, in the same order as the
    // check in checkStereoFiles.
    if (const int code = CopyMatchPa_From_NumFile(folder, left.c_str(), 0, lenses)) return code;
    if (const int code = CopyMatchPa_From_NumFile(folder, right.c_str(), 1, lenses)) return code;
    storeProgress(p.target, 7);
    // The left eye keeps the right part of each picture (keptSide 1) and the right eye the left
    // part; the generation 1 branch of rebuildEye does not pass keptSide.
    if (const int code = rebuildEye(g, lens, left, 1)) return code;
    storeProgress(p.target, 50);
    if (const int code = rebuildEye(g, lens, right, 0)) return code;
    storeProgress(p.target, 80);
    // Both stereo set folders under out exist before joinEyes runs on it.
    CCalibration_r::CreateNecessaryFolder(output.stereoLeftSet().c_str());
    CCalibration_r::CreateNecessaryFolder(output.stereoRightSet().c_str());
    if (const int code = joinEyes(g, left, right, out)) return code;
    // The copies of generation 1 hold two lens files, those of generation 2 four.
    const bool removed = removeWorkFolder(left, kFourLenses) & removeWorkFolder(right, kFourLenses);
    return p.finish(removed ? 0 : kWorkFolderNotRemoved);
}

}  // namespace

int CCalibration_r::v1_neibu_JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out) {
    return unpackStereo(StereoGeneration::kTwoLensEyes, progress, folder, out);
}

int CCalibration_r::v2_neibu_JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out) {
    return unpackStereo(StereoGeneration::kHalfPictureEyes, progress, folder, out);
}

int cppInterface::JieYaBiaoGe_4Sensors3D_v1(int* progress, char* folder, char* out) {
    CCalibration_r calib;
    return calib.v1_neibu_JieYaBiaoGe_4Sensors3D(progress, folder, out);
}

int cppInterface::JieYaBiaoGe_4Sensors3D_v2(int* progress, char* folder, char* out) {
    CCalibration_r calib;
    return calib.v2_neibu_JieYaBiaoGe_4Sensors3D(progress, folder, out);
}

int cppInterface::JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out) {
    // The unversioned entry runs generation 1, the two-lens eyes.
    return JieYaBiaoGe_4Sensors3D_v1(progress, folder, out);
}

int CCalibration_r::neibu_jieya_2tou_pinjie_WAY_2(bool useStored, int* progress, char* folder, char* resultFolder) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    // WAY_2 checks the new match parameters file as its alignment and hands p.target on, so the
    // calibration call can also write progress.
    if (const int code = checkStoredFiles(work, kTwoLenses, useStored, work.newMatchParameters(), &lens)) return code;
    return p.finish(Calibration_360_VR_2TouVersion_NewWay(0, nullptr, kTwoLenses, lens.forward(), lens.inverse(),
                                                          lens.fieldAngle(), p.target, useStored, folder, resultFolder,
                                                          true));
}

int CCalibration_r::neibu_jieya_2tou_pinjie_WAY_1(bool useStored, int* progress, char* folder, char* resultFolder) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    // WAY_1 checks the plain match parameters file instead of the new one and reruns
    // Calibration_360_VR_2TouVersion.
    if (const int code = checkStoredFiles(work, kTwoLenses, useStored, work.matchParameters(), &lens)) return code;
    return p.finish(Calibration_360_VR_2TouVersion(0, true, lens.forward(), lens.inverse(), lens.fieldAngle(), p.target,
                                                   useStored, nullptr, kTwoLenses, folder, resultFolder, 1, true,
                                                   true));
}

int CCalibration_r::neibu_jieya_k4tou_pinjie(bool useStored, int* progress, char* folder, char* /*unused*/) {
    UnpackProgress p(progress);
    const WorkFolder work(folder);
    StoredLens lens{};
    // Four lens files are required. The four-lens rebuild must return 0 before the two-lens
    // For2Mu_ding_PinJieXiuFu run, whose code becomes the result. The fourth parameter is not
    // used.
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
    // topLensAngleDeg is refreshed after the run, whatever code the run returned.
    topLensAngleDeg = CCalibration_r::Read_g_dingANGLE_bet_2_cams();
    return code;
}
