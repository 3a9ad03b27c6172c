/* The calibration class and the calibration package: the little chart
 * carried in every camera file, unpacked into per-lens lens files, the match
 * parameters and the lens parameters, and packed back; reading lens files
 * into lens records; small file and folder operations. The file names are
 * WorkFolder's. */
#ifndef PANOWEAVE_TABLES_CALIBRATION_R_H
#define PANOWEAVE_TABLES_CALIBRATION_R_H

#include <cstddef>
#include <string>

#include "imagecore/defisheye.h"

// Little chart of n lenses: n lens records (72 bytes each), n match records
// (9 doubles each), then the 104-byte lens-parameter block.
constexpr int kLittleChartMaxLenses = 34;  // 144 * 34 + 104 = 5000 bytes
constexpr size_t kLensRecordBytes = kFisheyeHeadBytes;
constexpr size_t kMatchRecordBytes = 9 * sizeof(double);
constexpr size_t kLenParaBytes = 13 * sizeof(double);
constexpr size_t littleChartBytes(int n) { return (kLensRecordBytes + kMatchRecordBytes) * n + kLenParaBytes; }

// Result codes of the unpacking (besides 1 .. n for a lens file not written).
constexpr int kUnpackChartMissing = 1;
constexpr int kUnpackMatchNotWritten = 20;
constexpr int kUnpackLenParaNotWritten = 30;
constexpr int kUnpackChartNotOpened = 40;
constexpr int kUnpackChartShort = 41;     // fewer than 144n + 104 bytes; nothing written
constexpr int kLittleChartBadCount = 42;  // lens count outside 0 .. 34 (both directions)
// Result codes of the packing (besides 1 .. n missing, 28 .. 27+n unreadable lens file).
constexpr int kPackMatchMissing = 25;
constexpr int kPackLenParaMissing = 27;
constexpr int kPackLensNotOpenedBase = 28;
constexpr int kPackChartNotWritten = 100;

class CCalibration_r {
public:
    CCalibration_r();
    ~CCalibration_r();

    // Unpacks the folder's little chart into the lens files (the optimised
    // set when yh, else the plain set), the match and the lens parameters;
    // 0 or a code.
    int ShiFangXiaoBiaoGe_neibu(const char* folder, bool yh, int n);
    // Packs those files back into folder + "littleChart.vm"; 0 or a code.
    int HeBingXiaoBiaoGe_neibu(const char* folder, bool yh, int n);
    // Reads the first 72 bytes of n lens files into cams[0 .. n-1] (their
    // table pointers untouched). 1 when all were read; 0 at the first that
    // cannot be opened or holds fewer than 72 bytes.
    int calibration_5VR_readParameters(const char* folder, fisheyeC_t* cams, int n, bool yh);

    /* Resolution changes of chart sets (chart_set_resolution.h for the sets
     * and their codes). The output resolution of a set with a cylinder
     * head, then the top view between the same folders when that succeeded
     * (the top view's result is not looked at): the first call's code. */
    int SuoF2DStitchC_2_cam_outReso(const char* src, const char* dst, int newWidth);
    /* Both resolutions: the output resolution from src into dst +
     * "tempFolderRELD/" (created when missing, left in place), then the
     * input resolution from there into dst; the first code other than 0. The
     * forms: a set with a cylinder head (with its top view), a two-lens set,
     * a stereo pair. */
    int AnyInputOutputResolutionChange_2D(const char* src, const char* dst, int srcWidth, int srcHeight, int newWidth);
    int AnyInputOutputResolutionChange_2DWay2(const char* src, const char* dst, int srcWidth, int srcHeight,
                                              int newWidth);
    int AnyInputOutputResolutionChange_3D(const char* src, const char* dst, int srcWidth, int srcHeight, int newWidth);
    /* A stereo pair: src + "l/" and src + "r/" checked for their files
     * (kStereoLeftFileMissing ..), dst + "l/" and dst + "r/" created when
     * missing, then "l/" and, when that succeeded, "r/" changed. The output
     * form refuses a width below kStereoMinimumWidth (kChartSetBadSize). Both
     * refusals come before anything is created or written. */
    int SuoFang3DStitchChart_outPUTResolution(const char* src, const char* dst, int newWidth);
    int SuoFang3DStitchChart_inPUTResolution(const char* src, const char* dst, int srcWidth, int srcHeight);

    static void CreateNecessaryFolder(const char* path);
    static bool IsDirectoryExists(const char* path);
    static bool PathFileExists_reld(const std::string& path);
    static bool PathFileExists_reld_c(const char* path);
    static bool DeleteDirectory(const char* path);
    static bool IsDirectory(const char* path);

    void* workPointer;                 // null after construction
    double workingHomography[9];       // 3x3, row order; zero after construction
    double cameraHomographies[16][9];  // per camera, zero after construction
};

// Stateless facade: each operation makes a local CCalibration_r, calls one
// method and returns its result.
class cppInterface {
public:
    static int ShiFangXiaoBiaoGe(const char* folder, bool yh, int n);
    static int HeBingXiaoBiaoGe(const char* folder, bool yh, int n);
    static void CreateNecessaryFolder(const char* path);
    // Deletes folder + "IF.if", then for each camera i < n its bilinear chart
    // header and data ("YSChart_B_%03d.hdr", ".raw"), stopping at the first
    // file that cannot be removed (files removed before stay removed): 0; 1
    // "IF.if" not removed; 20 + i camera i's header, 30 + i its data.
    static int Delete_big_chart(const char* folder, int n);

    // Resolution changes of chart sets, each through CCalibration_r's method.
    static int SuoFang_2D_StitchChart_OUTPUTResolution(const char* src, const char* dst, int newWidth);
    // SuoFang2TouChart_outReso_Way2 itself.
    static int SuoFang_2D_StitchChart_OUTPUTResolution_WAY_2(const char* src, const char* dst, int newWidth);
    static int AnyInputOutputResolutionChange_2D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                 int newWidth);
    static int AnyInputOutputResolutionChange_2D_WAY_2(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                       int newWidth);
    static int AnyInputOutputResolutionChange_3D(const char* src, const char* dst, int srcWidth, int srcHeight,
                                                 int newWidth);
    // The same as AnyInputOutputResolutionChange_3D.
    static int AnyInputOutputResolutionChange(const char* src, const char* dst, int srcWidth, int srcHeight,
                                              int newWidth);
    static int SuoFang3DStitchChart_outPUTResolution(const char* src, const char* dst, int newWidth);
    static int SuoFang3DStitchChart_inPUTResolution(const char* src, const char* dst, int srcWidth, int srcHeight);
};

#endif
