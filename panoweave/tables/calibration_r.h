/* The calibration class and the calibration package: the little chart
 * carried in every camera file, unpacked into per-lens lens files, the match
 * parameters and the lens parameters, and packed back; reading lens files
 * into lens records; small file and folder operations. The file names are
 * WorkFolder's. */
#ifndef PANOWEAVE_TABLES_CALIBRATION_R_H
#define PANOWEAVE_TABLES_CALIBRATION_R_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include "imagecore/defisheye.h"
#include "pw_export.h"

struct _FinalChart_t;
struct _FinalChartXiShuAndZuoBiao_t;
struct _Int16_2_uint8;
struct CyclinderPanorama_t;
struct _FinalChartImgIndex_f_t;
struct commYSChart;
struct Distortion_Trans;
struct _fisheye2CommonImage_t;
struct frame_t;
struct ReldRect;

// One point pair: x in the first picture, x in the second, y in the first,
// y in the second.
struct _PairPoint {
    float x1;
    float x2;
    float y1;
    float y2;
};

// Two int32 values compared as a unit (an operator's pair of point indices).
struct _ReldPair {
    int32_t first;
    int32_t second;
};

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
// Result codes of the stereo union.
constexpr int kUnionBadCameraCount = 8812;
constexpr int kUnionLeftWider = 8813;
constexpr int kUnionRightWider = 8814;
constexpr int kUnionTooLow = 8888;
// Bytes of a lens file copy.
constexpr size_t kLensFileCopyBytes = 96;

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

    /* Stereo union: makes the two halves of a stereo pair, two sets of
     * bilinear charts under cylinder heads (leftFolder and rightFolder), the
     * same size, and writes them to outFolder + "l/" and "r/". The wider
     * set loses (width difference / cameras) columns per chart, spread
     * between 1/8 and 7/8 of the chart, and each of its seam ends drops as
     * much; then a set higher than half the common width loses its extra
     * rows, spread between row 10 and its height - 10. Codes besides the
     * chart readers' and writers': kUnionBadCameraCount, kUnionLeftWider /
     * kUnionRightWider (width difference not divisible by the camera
     * count), kUnionTooLow (a set lower than half the common width),
     * kHeadShort (a set of no width); nothing is written then. The first
     * form joins two-camera sets, the second four-camera sets. */
    int ThreeDimentionChartUnion(const char* leftFolder, const char* rightFolder, const char* outFolder);
    int ThreeDimentionChartUnion_shengji_4tou(const char* leftFolder, const char* rightFolder, const char* outFolder);

    /* Copies the lens files "fc_%d.fc" 0 .. n - 1 of srcFolder to dstFolder
     * as blocks of kLensFileCopyBytes (a shorter file padded with zeros): 0;
     * 1 a source cannot be opened; 2 a destination cannot be written (copies
     * made before stay). */
    int copy_fc_file(int n, const char* srcFolder, const char* dstFolder);
    /* Splits a four-lens folder into two two-lens folders: lenses 0 and 2
     * to folder1's 0 and 1, lenses 1 and 3 to folder2's 0 and 1, in this
     * order, each copied as by copy_fc_file. 0, or for the k-th copy (k = 0
     * .. 3) 221 + 2k when its source cannot be opened and 222 + 2k when its
     * destination cannot be written; the first failure ends it. */
    int read_and_write_fc_file(const char* srcFolder, const char* folder1, const char* folder2);
    /* The picture resized bicubically to its width by half its width
     * (integer division); a picture narrower than 2 pixels is left alone. */
    void Resize_gaodu_2_half_of_width(cv::Mat& picture);
    // The same for a picture pointer: *picture is replaced by the resized
    // copy and released; nothing for a null or narrower picture.
    void Resize_gaodu_2_half_of_width(IplImage** picture);
    // Hooks of a homography store that this library does not keep: they do nothing.
    void ReadHM(double* homography, int* count);
    void SaveHM(const double* homography, int count);

    /* Chart files of a calibration (calibration/chart_writers.cpp). Files
     * that cannot be created are passed over; every file is written through
     * a new file renamed into place.
     * The nearest chart as "YSChart%03d.hdr" and ".raw" of the folder, the
     * data only once the header was written; with text first its text form
     * "YSChart%03d.txt", whose failure suppresses the binary pair. Nothing
     * for a null chart, a size of 0 or less or no table. */
    static void write_chartDlg(const _FinalChart_t* chart, const char* folder, int index, bool withText);
    /* The text form of a bare nearest table (x, y pairs) or bilinear table
     * of width x height entries under the given header. */
    static void WriteTxt_YS(const short* table, const char* folder, int index, int srcWidth, int srcHeight, int width,
                            int height);
    static void WriteTxt_YS(const _Int16_2_uint8* table, const char* folder, int index, int srcWidth, int srcHeight,
                            int width, int height);
    /* "YSChartAligin.txt" of the folder (calibration/alignment_file.h, with
     * its reader): per seam element of the handle's chain its seam end and
     * seam start, one value a line. A strip writes count - 1 elements, a
     * ring count; either stops at a null link. */
    static void writeAliginment(const char* folder, const CyclinderPanorama_t* strip);
    static void writeAliginment360(const char* folder, const CyclinderPanorama_t* ring);

    /* Quarter turns of charts (calibration/chart_rotation.cpp); out gets a
     * new table and its old one is not freed. false, out untouched, for a
     * chart of no size or table, or no memory.
     * NiRotate90: the grid turned anticlockwise: out(r, c) = in(c, width -
     * 1 - r), width and height swapped, the source size kept. */
    static bool NiRotate90(const _FinalChart_t* in, _FinalChart_t* out);
    static bool NiRotate90(const _FinalChartXiShuAndZuoBiao_t* in, _FinalChartXiShuAndZuoBiao_t* out);
    /* NiImageRotate90: the same grid pointing into the source picture
     * turned anticlockwise (source width and height swapped): a source
     * position (x, y) becomes (y, source width - 1 - x), exactly also for
     * the bilinear fractions. */
    static bool NiImageRotate90(const _FinalChart_t* in, _FinalChart_t* out);
    static bool NiImageRotate90(const _FinalChartXiShuAndZuoBiao_t* in, _FinalChartXiShuAndZuoBiao_t* out);
    /* Chart sets of rigs whose sensors lie on their side, in the fixed
     * folders under "../RELDLib/" (calibration/sensor_rotation.cpp). */
    static void Cyc180SensorShunRotate90();
    static void Fish360SensorShunRotate90_ZuiJinLin();
    static void Fish360SensorShunRotate90_ShuanXianXing();

    /* Index-chart repair (calibration/index_chart_repair.cpp).
     * view = 255 where the chart's pixel has a source, else 0 ((re)made at
     * the chart's height x width, 8-bit); badColumns = the columns with no
     * source in at least height / 2 rows, in order. */
    static void ViewNoUsePoints(const _FinalChartImgIndex_f_t* chart, cv::Mat& view, std::vector<int>& badColumns);
    /* Each listed column takes the coordinates and cameras of its
     * replacement column (return_a_exchange_lie), when it has one. */
    static void FixNoUsePoints(_FinalChartImgIndex_f_t* chart, const std::vector<int>& badColumns);
    /* Points the index chart straight into the lens picture: each pixel's
     * warp position looked up in the float chart (ReturnTheUnoinCordinate);
     * the source size becomes the float chart's. Nothing when the float
     * chart's map size is not the index chart's source size. */
    static void UsedIn_OptimalMosaic2ChartUnion(const commYSChart* chart, _FinalChartImgIndex_f_t* index);

    /* Masks of remap handles (calibration/remap_masks.cpp): 8-bit, output
     * height x width, 255 where the handle has a source; mode 1 all 255.
     * The distortion handle is tested by its 16-bit map, else its float
     * map; the fisheye view by its 16-bit map only. No map: all 0; a null
     * handle or one of no size: an empty matrix. */
    static cv::Mat DistortionMaskQM(int mode, const Distortion_Trans* handle);
    static cv::Mat DistortionMaskAxis(int mode, const _fisheye2CommonImage_t* handle);
    // Clears the quarter discs of the radius at the two lower corners.
    static void MakeBothSide_0(cv::Mat& mask, int radius);

    /* Stored point pairs and values (calibration/point_pairs.cpp).
     * Points as an n x 2 float matrix (x, y a row), and back (a matrix that
     * is not one channel of at least 2 columns gives no points). */
    static cv::Mat pointArray2Mat(const std::vector<cv::Point2f>& points);
    static void Mat2pointArray(std::vector<cv::Point2f>& points, const cv::Mat& matrix);
    /* An OpenCV storage file (format by extension) with "left", "righ" and
     * "homo" for the arguments that are not null. */
    static void WriteFileStorage(const char* path, const std::vector<cv::Point2f>* left,
                                 const std::vector<cv::Point2f>* right, const cv::Mat* homography);
    /* Slot files "%d.xml" of "../RELDLib/filestorage/". The reader gives
     * false, the arguments untouched, for a slot that is missing or
     * damaged; a missing key reads as empty. */
    static void Senior_WriteFileStorage(int slot, const std::vector<cv::Point2f>& left,
                                        const std::vector<cv::Point2f>& right, const cv::Mat& homography);
    static bool Senior_ReadFileStorage(int slot, std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                       cv::Mat& homography);
    // Some of the first count pairs equals pair.
    static bool Belong2Array(_ReldPair pair, const _ReldPair* pairs, int count);
    /* Int arrays as text, one "%d\r\n" a line. The reader fills count
     * values from the first count lines (as by atoi; missing lines give
     * 0); false for a null path, a negative count or a file not opened. */
    static void writeIntArray(const char* path, const int* values, int count);
    static bool readIntArray(const char* path, int* values, int count);
    /* Checks of the two-channel 16-bit storage in
     * "../RELDLib/calib_img_data_5cams_360sphere/": TestMat2S writes a 4 x 4
     * matrix of (2025, 1127) as "Mat2S" of "TestSaveMat2s.xml"; readMat2S
     * reads the first element of "map-0" of "ExpoSate.xml". */
    static void TestMat2S();
    static void readMat2S();

    /* Ring-rig calibration (calibration/rig_calibration.cpp): the lens
     * pictures are corrected through their lens records, each lens's offset
     * to its right-hand neighbour (the last lens's to lens 0) is found, and
     * a 360 cylinder ring built from the offsets is written as "IF.if" and
     * one chart per lens, with "Match.pa" (lens count x 9 doubles) and a
     * result panorama when there were pictures. Codes: calibration_codes.h,
     * with the match reader's (8801, 8802) and the head and chart writers'
     * (14444, 13333); 9401 for a lens count outside 2 .. 16 and 9405 for a
     * field angle outside 1 .. 359 come before anything is read.
     * The VR driver: mode 0 takes the offsets from "Match.pa" and loads no
     * picture; mode 1 loads the lens pictures of picturePaths and takes the
     * offsets from "Points_2.memory" (three pairs a lens) with the
     * optimised lens files, else from the operator (9402 when cancelled).
     * The lens files, "Match.pa", "IF.if" and the charts are the folder's,
     * the result pictures the result folder's. With heightConstraint every
     * chart is made half the panorama width high. */
    int Calibration_360_VR_2TouVersion(int mode, bool translationOnly, double* forwardCoefficients,
                                       double* inverseCoefficients, int fieldAngle, int* progress,
                                       bool optimisedLensFiles, char** picturePaths, int lensCount, char* folder,
                                       char* resultFolder, int heightConstraint, bool showResult, bool bilinearCharts);
    /* The one-lens-model ring: lens 0's map corrects every lens picture
     * and is composed into every element of the ring (in mode 0 through its
     * paging file "TempBufferfish0.data" of the folder, which, like the
     * ring's own paging files, is gone when the call returns); point pairs
     * two a lens. Bilinear charts are filled at all four edges. Lens counts
     * 1 .. 16; a missing picture of any lens gives 2222. The result
     * pictures are "标定_VR360_多头" of the result folder. */
    PW_EXPORT int Calibration_360_VR_3TouVersion(int mode, bool translationOnly, double* forwardCoefficients,
                                                 double* inverseCoefficients, int fieldAngle, int* progress,
                                                 bool optimisedLensFiles, char** picturePaths, int lensCount,
                                                 char* folder, char* resultFolder, int heightConstraint,
                                                 bool showResult, bool bilinearCharts);
    /* The half-picture ring: each lens its own map, cut to the columns of
     * one side (clipSide 1 the right, else the left): trunc(((F - 180) / 2
     * x width) / F + width / 2) columns rounded up to even; point pairs
     * three a lens. With pictures each corrected lens picture is saved as
     * "QHalfPureFishImage%02d.jpg" of the folder. Lens counts 1 .. 16. The
     * result pictures are "标定_VR360_4头" of the result folder. */
    PW_EXPORT int Calibration_360_4Tou_clip(int clipSide, int mode, bool translationOnly, double* forwardCoefficients,
                                            double* inverseCoefficients, int fieldAngle, int* progress,
                                            bool optimisedLensFiles, char** picturePaths, int lensCount, char* folder,
                                            char* resultFolder, int heightConstraint, bool showResult,
                                            bool bilinearCharts);

    /* Table unpack from stored calibration (calibration/table_unpack.cpp):
     * the folder's lens files ("fc_yh_%d.fc" when useStored, else
     * "fc_%d.fc"), alignment file and "LenPara.para" are checked, then the
     * rig's tables are rebuilt in mode 0 (no picture, window or key) with
     * the stored lens parameters. Codes: i + 1 for the first missing lens
     * file i; 5 alignment file missing; 7 "LenPara.para" missing, shorter
     * than 104 bytes or holding a value that is not finite; else the
     * rebuild's code unchanged. progress (may be null) is stored atomically
     * and ends at 100 on success; it stays 0 on a failure before the
     * rebuild.
     * Two lenses: WAY_2 over "MatchNew.pa" (the rectangle calibration),
     * WAY_1 over "Match.pa" (the VR driver, charts half the panorama width
     * high). Four lenses: "Match.pa", the one-lens-model ring and then the
     * zenith repair from lenses 0 and 2; the last argument is not read. */
    int neibu_jieya_2tou_pinjie_WAY_2(bool useStored, int* progress, char* folder, char* resultFolder);
    int neibu_jieya_2tou_pinjie_WAY_1(bool useStored, int* progress, char* folder, char* resultFolder);
    int neibu_jieya_k4tou_pinjie(bool useStored, int* progress, char* folder, char* unused);
    /* Stereo rigs of four sensors: "fc_0.fc" .. "fc_3.fc", "Match0.pa"
     * (left eye), "Match1.pa" (right eye) and "LenPara.para" of the folder
     * give one chart set per eye, rebuilt in out + "LLCaliFile/" and
     * "RRCaliFile/" and joined into out + "l/" and "r/"; the work folders
     * are emptied of what the unpack wrote and removed. Generation 1: each
     * eye a two-lens ring (sensors 0 and 2 left, 1 and 3 right); generation
     * 2: each eye all four sensors, the left eye the right part of every
     * picture, the right eye the left part. Codes: 1 .. 4 a lens file
     * missing, 5 "Match0.pa", 6 "Match1.pa", 7 "LenPara.para" (missing,
     * short or not finite), 8 a lens file not copied, 9 a work folder that
     * cannot be removed (a foreign file stays in it), else the rebuild's or
     * the union's code. progress: 0, 2, 5, 7, 50, 80, 100. */
    int v1_neibu_JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out);
    int v2_neibu_JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out);

    /* Zenith repair of a four-lens ring (calibration/zenith_calibration.cpp):
     * lenses 0 and 2 of the folder's lens files, seen straight up, become two
     * square top views joined at their middle column; writes "IF_DB.if"
     * (the 44-byte zenith head) and the top charts "YSChart_DB_B_000" and
     * "001" beside the ring's "IF.if" and charts, sets
     * g_dingANGLE_bet_2_cams and sectorWidthsDeg, and prints one line. Mode
     * 1 also loads the two pictures and saves "Ding%02d.jpg",
     * "DingbuHe_Average.jpg" and "DingbuHeJinwei.jpg". Codes: 9401 for a
     * picture count other than 2, 9405 for a field angle not between 180 and
     * 360, 1111, the head reader's (4444, 3333; 3333 also for a ring other
     * than four lenses or seams that span nothing), 2221 (chart 0's header),
     * 2222 / 3333 / 1155 for the pictures, the writers' (14444, 13333),
     * 9407 when a top view cannot be built. */
    int For2Mu_ding_PinJieXiuFu(int mode, bool unusedOnlyMove, double* forwardCoefficients, double* unusedInverse,
                                int fieldAngle, int* unusedProgress, bool optimisedLensFiles, char** picturePaths,
                                int pictureCount, char* folder);
    // g_dingANGLE_bet_2_cams.
    static double Read_g_dingANGLE_bet_2_cams();
    /* Key points of the top: lens 0's plain lens file gives a top view of
     * 15 degrees round the zenith; each of the pictures (at most two) is
     * carried into it, and its key point is the red target's centre
     * (automatic: -1 when it has fewer than 300 red pixels) or the point the
     * operator picks (9402 when cancelled). The points' source positions go
     * to "Points_ding_k4_keyP.memory" of the folder (-2 when it cannot be
     * written) and, divided by 4, to the same name in the rig test folder
     * (-3). With saveAndWait the top views are saved as
     * "PointFromDing%02d.jpg". Codes otherwise as the zenith repair's. */
    int XuanDingTop_k4_core(char** picturePaths, int pictureCount, char* folder, double* forwardCoefficients,
                            double* unusedInverse, int fieldAngle, int saveAndWait, int redMargin, bool automatic);
    /* The coverage of an opened lens record: red where its float map has a
     * source, a green line down the middle column, handed to the window. */
    static void SeeFishCorrectEffectAndWuXiao(fisheyeC_t* lens, const char* window);

    /* The five-lens rig of the fixed test folders (calibration_folders.h),
     * 180-degree lens charts; a failure ends it with a line on standard
     * error. */
    void Calibration_360_VR_5TouVersion(bool translationOnly, double* forwardCoefficients, double* inverseCoefficients,
                                        int* progress, bool fromPointPairs, bool bilinearCharts);
    /* The cylinder ring of the four fixed test pictures (undistorted,
     * projected on a cylinder, joined by the operator's shifts): nearest
     * charts with their text form, "IF.if" and the alignment file in the
     * cylinder ring folder, the content of the panorama saved and shown
     * (calibration_folders.h). Both arguments are not used; a failure ends
     * it with a line on standard error. */
    void Calibration_cyclinder360(bool unused, int unusedToo);
    /* "Match.pa" of the folder from its "Points_2.memory" (two pairs a
     * lens) when fromPointPairs, without pictures; without the flag nothing
     * is written. A translation-only run keeps the truncated vertical offset
     * of every pair for Get_para_CalcMatch_pa. 0, 1111, 4444 or a code as
     * above. */
    int CalcMatch_pa(bool translationOnly, double* unused, double* inverseCoefficients, int fieldAngle, int* progress,
                     bool fromPointPairs, int lensCount, char* folder);
    // out = the vertical offsets of the last translation-only CalcMatch_pa.
    static void Get_para_CalcMatch_pa(std::vector<int>& out);
    /* Two lenses in the rectangle projection (calibration/
     * rectangle_calibration.cpp), joined at one seam column each: mode 1
     * corrects and saves the two pictures and lets the operator pick the
     * seam point, mode 0 takes the seams from "MatchNew.pa". Writes
     * "MatchNew.pa" (mode 1), the 28-byte "IF.if" and two bilinear charts. */
    int Calibration_360_VR_2TouVersion_NewWay(int mode, char** picturePaths, int lensCount, double* forwardCoefficients,
                                              double* unusedInverse, int fieldAngle, int* unusedProgress,
                                              bool optimisedLensFiles, char* folder, char* unusedResultFolder,
                                              bool unusedShow);

    /* Lens-angle optimisation (calibration/lens_optimisation.cpp): the yaw
     * and roll of the plain lens files are searched on a grid so that the
     * point pairs of "Points_2.memory" line up between neighbouring lenses,
     * and written as "fc_yh_%d.fc" (72 bytes each; the first of equal scores
     * wins). best and initial (yaw and roll in degrees a lens, may be null)
     * receive the result and the angles as read. Without the point file or a
     * lens file nothing is written.
     * Two lenses, three pairs a lens: each yaw -3 .. 3 degrees, lens 1's
     * roll -3 .. 3, step 1. */
    static void yh_2_vr_KeBianDianShu(double* inverseCoefficients, int fieldAngle, float* best, float* initial,
                                      char* folder);
    /* Four lenses, two pairs a lens: one offset for every yaw and one for
     * every roll, -15 .. 15 by 0.2, then -0.2 .. 0.19 by 0.01 around the
     * best of that. */
    static void yh_k4_vr_KeBianDianShu(double* inverseCoefficients, int fieldAngle, float* best, float* initial,
                                       char* folder);
    /* Five 180-degree lenses, two pairs a lens, in the five-lens rig's
     * folder (calibration_folders.h): each yaw -1 .. 1 by 1, lens 0's roll
     * -0.5 .. 0.5 by 0.5, the other rolls -2 .. 2 by 1. The last argument is
     * not used. */
    static void yh_5_vr_KeBianDianShu(double* inverseCoefficients, float* best, float* initial, int unused);
    /* The turn (radians) between the top views of lenses 0 and 2 of a ring
     * of n lenses whose corrected pictures span fieldAngle over lens 0's
     * output width, from the seam columns the translation-only offsets of
     * the point pairs (two pairs a lens, values 8i .. 8i + 7 for lens i)
     * give; the working homography is left as the last pair's. 0.0 when the
     * seams span nothing or an input is missing or out of range. */
    double QiuRotateYCam2(double* inverseCoefficients, int fieldAngle, fisheyeC_t* lenses, int* pointPairs,
                          int lensCount);
    /* "YHMatric.txt" in the four-lens rig's test folder (calibration_folders.h):
     * each row's values as "%d " (at most as many as the first row has), a
     * "\n\r" after each row, then the axis note. Nothing for an empty
     * matrix or first row, or when the file cannot be written. */
    static void SaveVectorVectorMatrix(std::vector<std::vector<int>>& matrix);
    /* The sensor model files of a folder (calibration/sensor_model_files.cpp),
     * text read line by line (at most 1024 characters a line): the field
     * angle from the first line of "A.txt" (as atoi), six coefficients from
     * the lines of "xs.txt" or "xs_inv.txt" (as atof; missing lines leave
     * their values). A missing file leaves the outputs as they were;
     * ReadXS_map then gives false. */
    static void ReadAngleForFishSensors(const char* folder, int* angle);
    static bool ReadXS_map(const char* folder, double* coefficients);
    static void ReadXS_INVmap(const char* folder, double* coefficients);

    /* Operator choosing of matching points (calibration/manual_choosers.cpp).
     * The picks go through the picking windows (calibration_api.h); a chooser
     * whose window is cancelled returns false and leaves the working
     * homography and its outputs as they were.
     * Side by side: the right half of the left picture beside the left half
     * of the right picture. OnlyMove: one pair, a pure shift; Rotate: two
     * pairs picked 1-2-1-2, a least-squares similarity; ManualChoose2Point:
     * the pair as left x, left y, right x, right y. */
    bool ManualChoose_OnlyMove(frame_t* left, frame_t* right);
    bool ManualChoose_Rotate(frame_t* left, frame_t* right);
    bool ManualChoose2Point(frame_t* left, frame_t* right, int* pair);
    /* Stacked (top above bottom, same width, else false at once): the top
     * row, the bottom row and the wrapped horizontal offset of one pair; the
     * top row grows by 1 when bottom height + top row - bottom row is odd. */
    bool ManualChooseVertical_OnlyMove(frame_t* top, frame_t* bottom, int* topRow, int* bottomRow, int* offset);
    bool ManualChooseVertical_OnlyMove(IplImage* top, IplImage* bottom, int* topRow, int* bottomRow, int* offset);
    // n pairs picked top, bottom, top, bottom ...
    bool ChooseVertical_SeveralPoint(IplImage* top, IplImage* bottom, int n, CvPoint* topPoints, CvPoint* bottomPoints);
    /* n pairs picked (Homography) or moved from the given lists
     * (MovePoint_Homography) on the two pictures side by side, then solved:
     * 1 pair a shift, 2 (or 3 when moving) a similarity over all pairs, 4 a
     * similarity over pairs 0 and 3 (over the farthest pair when moving).
     * The result, also written to the working homography and to out when
     * given; the lists receive the pairs. An empty matrix, nothing changed,
     * for pictures of different widths, a count that cannot be solved or a
     * cancelled window. */
    cv::Mat ManualChoose_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, IplImage* a,
                                    IplImage* b, int n, double* out);
    cv::Mat ManualChoose_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, cv::Mat& a,
                                    cv::Mat& b, int n, double* out);
    cv::Mat ManualChoose_MovePoint_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                              IplImage* a, IplImage* b, int n, double* out);
    cv::Mat ManualChoose_MovePoint_Homography(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right,
                                              cv::Mat& a, cv::Mat& b, int n, double* out);
    // Working homography = the shift from the first to the second point.
    void SimpleWaySolveHomograph(const _PairPoint* pair);
    // Copies n doubles; returns n.
    static int H_copy(const double* src, double* dst, int n);
    // First row += a; rows = (rows - a - b) down to a multiple of 8.
    static void Adjust_rect(int a, int b, ReldRect* rect);

    /* Viewers and picture tools (calibration/viewers.cpp). */
    // The display copy of ReldShowImage_same (caller releases).
    static IplImage* ReldShowImage(IplImage* img, int useLimits, int maxW, int maxH);
    // The size ReldShowImage gives in the 1000 x 500 box.
    static void CalcWidthAndHeight_InReldShowImage(float width, float height, int* shownWidth, int* shownHeight);
    /* The 360 viewer: the fitted picture, rolled by the operator's drags,
     * until 's' or a cancel; the fitted size is reported when asked. */
    static void ReldShowImage_360_dragon(IplImage* img, char* title, int* shownWidth, int* shownHeight);
    static void ReldShowImage_360_dragon(cv::Mat& img, char* title, int* shownWidth, int* shownHeight);
    /* Point displays: square marks of the points, colour i mod 24. 0 shown,
     * 1 widths differ, 2 heights differ. The one-picture form writes the
     * caption and waits for a key. */
    static int show_2_img_and_VectorPoint(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, cv::Mat& a,
                                          cv::Mat& b, char* window);
    static int show_1_img_and_VectorPoint(std::vector<cv::Point2f>& points, cv::Mat& img, char* window, char* caption,
                                          CvScalar captionColour);
    // Shows the pair (xa, ya) on a and (xb, yb) on b and waits for a key.
    static void reld_2019315_dis_inv_map(frame_t* a, int xa, int ya, frame_t* b, int xb, int yb);
    // Saves the frame with the green rectangle and the red cross when given.
    static void SaveFrameAsJPG(frame_t* frame, const char* path, const ReldRect* rect, const CvPoint* cross);
    // Saves the frame at the top left of a black (2 x height) x height canvas.
    static void SaveFrameAsJPG_2_1(frame_t* frame, const char* path);
    // New bicubic picture of trunc(size x factor); img is released.
    static IplImage* ChangeSize_Reld(IplImage* img, float factor);
    // The colour picture of the file turned by angleDeg (anticlockwise).
    static IplImage* ReadImageWithRotate(const char* path, double angleDeg);
    // New picture of img turned by angleDeg (anticlockwise); img is released.
    static IplImage* ReldRotate(IplImage* img, double angleDeg);
    // Paints columns width / 2 - halfWidth .. width / 2 + halfWidth red.
    static void DrawRedrectangle(IplImage* img, int halfWidth);

    /* Calibration-room targets (calibration/room_targets.cpp): red dots
     * and green boxes found by fixed colour tests on 8-bit BGR pictures
     * (strict comparisons of the bytes B, G, R). A picture of any other kind
     * holds no target. Centroids are integer means of the kept pixels.
     * FindRedDot: marks every dot-red pixel (R > B + 30, R > G + 40, R > 65)
     * green, keeps the largest 4-connected blob (marked red); size gets the
     * side of a square of its area. False, with the picture centre, when no
     * blob is left or it has fewer than minCount pixels. folder is not used. */
    static bool FindRedDot(IplImage* picture, CvPoint* result, int show, char* folder, int* size, int minCount);
    // Centroid of all dot-green pixels (G > B + 20, G > R + 20); false and the centre without any.
    static bool FindGreenDot(IplImage* picture, CvPoint* result);
    /* True when both a red (R > B + 20, R > G + 20) and a dot-green area are
     * present (the box between their centroids drawn red, result not
     * written); else false and the picture centre. */
    static bool FindBlackPointwithRedGreenDot(IplImage* picture, CvPoint* result);
    /* The largest blob of room-red pixels (R > B + margin, R > G + margin)
     * into the mask (8-bit one channel, the picture's size), with the sums
     * of its columns and rows (saturated to the int range) and its count;
     * -1, -1 and 0 when there is none. Null outputs are skipped. */
    static void Find_Red_OfCaliRoom(int margin, const IplImage* picture, IplImage* mask, int* sumX, int* sumY,
                                    int* count, int show);
    /* All room-green pixels (G > B + margin, G > R + margin) set to 255 in
     * the mask (not cleared first), with their sums and count. */
    static void FindGreenOfCaliRoom(int margin, const IplImage* picture, IplImage* mask, int* sumX, int* sumY,
                                    int* count);
    // Paints the picture green under the mask's pixels above 200, the mask placed at (x0, y0); clipped.
    static void SetImgLvWithMask(IplImage* picture, int x0, int y0, cv::Mat& mask);

    /* Point finders of the calibration room (calibration/room_point_finders.cpp).
     * The red-dot pair of a calibration-room picture file, turned a quarter
     * anticlockwise: the means of the left and of the right dot pairs in
     * sphere-band chart coordinates. Nothing is written when the file cannot
     * be read, a quarter holds no dot, or the lens or coefficients are
     * missing. */
    static void ReadRedPointInCaliRommEnv(fisheyeC_t* lens, double* coeffs, int fieldAngle, char* path, int pause,
                                          int* leftX, int* leftY, int* rightX, int* rightY);
    /* Four red dots on the pair picture of two neighbouring lenses, written
     * as (A upper, B upper, A lower, B lower) column-row pairs: false at the
     * first quarter without a dot (later values untouched), and false with
     * all eight written when the fourth dot lies outside the window of 120
     * half-size pixels round the parallelogram's prediction. gap is not
     * used. */
    static bool AutoChoosePoint_4points_K4(frame_t* a, frame_t* b, int* points, int gap, int debug);
    static bool AutoChoosePoint_4points_K4_ipl(IplImage* a, IplImage* b, int* points, int gap, int debug);
    static bool AutoChoosePoint_4points_K4_Mat(cv::Mat& a, cv::Mat& b, int* points, int gap, int debug);
    /* The operator picks valueCount / 2 rectangles on the pair picture
     * (with blob analysis when blobMode is 1); each couple fills four values
     * (A column, A row, B column, B row). False, points untouched, when the
     * window is cancelled or there is nothing to pick. */
    static bool ManualChoosePoint_KeBianDianShu(frame_t* a, frame_t* b, int* points, int valueCount, int blobMode);
    /* One rectangle picked by the operator; (0, 0, 0, 0) when cancelled.
     * chosen, when given, tells which. */
    static CvRect ChooseARect(frame_t* picture, bool* chosen = nullptr);
    /* Working homography = the column shift 2o - width of the rig's fixed
     * geometry, o = width (fieldAngle - 180) / fieldAngle / 2; left alone
     * for a field angle of 0. */
    void UseGuDingStructureInfo(int width, int fieldAngle);

    /* Factory inspection of lens pictures (calibration/lens_inspection.cpp).
     * Each loads the picture file (false when it cannot), writes its verdict
     * onto it and, on failure with both failFolder and name given, saves it
     * as failFolder + "(不合格)<check>_" + name (GBK). pause 0 waits 30 ms
     * after the last display, else for a key.
     * Cover: the first three samples of a short diagonal near the lower
     * right corner must be darker than the brightest sample less tolerance.
     * A picture too small for the line fails. */
    static bool JudgeTheMianZhao(char* path, char* failFolder, int pause, double tolerance, char* name, char* note);
    /* Sharpness: the focus chart in the green box by each quarter's red dot
     * must score above minScore (panduan_duijioaban_isClear). */
    static bool MeasureTheQXD_core(char* path, char* failFolder, int pause, double minScore, char* name, char* note,
                                   int greenMargin);
    /* Tilt: the line through the middles of the inner top and bottom red
     * dot pairs must stand within maxAngle degrees of the vertical; angle
     * and ok (may be null) are written unless a dot is missing. */
    static bool MeasureTheVerticalAngle(char* path, double* angle, char* note, int pause, double maxAngle, int* ok,
                                        char* failFolder, char* name);
    /* Score of the hole inside the largest green region of the crop: false
     * (score -1) when there are no more than minGreen green pixels or the
     * region encloses no hole; boxMask receives that region. */
    static bool calc_LvBlock_Gradient(const IplImage* crop, int minGreen, int show, double* score, cv::Mat& boxMask,
                                      int greenMargin);

    /* Movement matching of two pictures of one scene
     * (calibration/movement_matching.cpp). A shift is (dx, dy) of b's
     * content against a; (10000, 10000) marks a failed measurement.
     * Measures b against a and, for a shift below 8 in both axes, moves b
     * back onto a: true; false, b unchanged, for a larger shift. No shift
     * and a failed measurement give true without a move. */
    bool Move_img_match_anotherOne_k4(cv::Mat& a, cv::Mat& b);
    // The shift in the centred half-size region (written to region when given).
    void calc_movement_Fisheye_k4(cv::Mat& a, cv::Mat& b, int& dx, int& dy, cv::Rect* region);
    // Content moved by (dx, dy) in place; uncovered pixels become black.
    static void Img_move(cv::Mat& picture, const int& dx, const int& dy);
    void calc_movement_orb(cv::Mat& a, cv::Mat& b, int& dx, int& dy);
    /* The mean displacement of the best 15% of ORB matches (L2 distance)
     * that move less than 20 pixels in both axes; at least 10 of them. */
    void calc_movement_orb_Core_test(cv::Mat& a, cv::Mat& b, int& dx, int& dy);
    // Placeholders: the first leaves dx and dy alone, the second returns flag.
    void calc_movement_surf(cv::Mat& a, cv::Mat& b, int& dx, int& dy);
    bool find_homograph_GG_part(cv::Mat& a, cv::Mat& b, bool flag);
    /* The offset (within radius, rows outer) of pointB whose window best
     * correlates with pointA's; ties keep the first; bestDx and bestDy are
     * left alone when no score exceeds 0. */
    static void Cor_point_with_box(cv::Point& pointA, cv::Mat& pictureA, cv::Point& pointB, cv::Mat& pictureB,
                                   int window, int radius, int& bestDx, int& bestDy, double& bestScore);
    /* The check view: a and b side by side with the quadrilateral the
     * working homography carries a's frame to; nothing for frames of
     * different sizes. */
    void DrawManualMatch(frame_t* a, frame_t* b);
    static cv::Point pointAdd(const cv::Point2f& p, const cv::Point2f& q);
    // The nine values as text, one a line (not shown).
    static void ShowHomodialog(double* matrix);

    /* Developer test and display helpers (calibration/test_tools.cpp).
     * A two-picture test join of "Ding00.jpg" and "Ding01.jpg" of
     * "../RELDLib/test.data/": halved, warped onto a cylinder, seam points
     * chosen by the operator (ManualChoose_Rotate), joined and shown. Without
     * both pictures it says so on standard error and returns. */
    PW_EXPORT void ping4zhang();
    // The homography finder of this library computes nothing: the flag.
    PW_EXPORT bool findHomography_me(cv::Mat& a, cv::Mat& b, bool flag);
    PW_EXPORT void findHomography_me(IplImage* a, IplImage* b, bool flag);
    PW_EXPORT void findHomography_me(frame_t* a, frame_t* b, bool flag);
    /* Packed BGR pixels (rows of width x 3 bytes) into the image's rows;
     * nothing for an image that is not 8-bit 3-channel with its pixels. */
    PW_EXPORT void Array2IplImage(uint8_t* pixels, IplImage* image);
    /* Display copies (the 1000 x 500 box) handed to the window layer; the
     * shown size is reported through the pointers that are not null. */
    PW_EXPORT void showimage_uint8(uint8_t* pixels, int width, int height, char* window, short frame, short frames,
                                   int* shownWidth, int* shownHeight);
    PW_EXPORT void showimage_uint8_With360Drag(uint8_t* pixels, int width, int height, int* shownWidth,
                                               int* shownHeight);
    PW_EXPORT void showimage_ipl(IplImage* image, char* window);
    PW_EXPORT void showimage_Mat(cv::Mat& m, char* window);

    /* Cylinder and sphere calibration drivers (calibration/
     * cylinder_calibration.cpp, sphere_calibration.cpp). Each loads its rig's
     * test pictures from "../RELDLib/test.data/", corrects and projects them,
     * joins the neighbours (the operator's picks, a shift when onlyMove is
     * set, else a similarity; the ring by pair registration from the working
     * homography), and writes the charts, "IF.if" and the result picture.
     * A picture that cannot be read, a remap or panorama that cannot be
     * opened, or a cancelled operator window ends a run with a line on
     * standard error and nothing written after that point.
     * Two lenses ("yu_left.jpg", "yu_right.jpg") into
     * "../RELDLib/calib_img_data180/", charts with their text form and the
     * alignment file. */
    PW_EXPORT void Calibration_cyclinder180(bool onlyMove, int unused);
    /* The four-lens micro camera, each corrected picture shown first; the
     * _KTR form instead lets the operator turn and shift each lens
     * ("P_X.pa" of the calibration folder, read at the start, written when
     * the operator ends with 's'). */
    PW_EXPORT void Calibration_cyclinder180_5640(bool onlyMove, int unused);
    PW_EXPORT void Calibration_cyclinder180_5640_KTR(bool onlyMove, int unused);
    // Does nothing: returns flag.
    PW_EXPORT bool Calibration_cyclinder180_KTR(bool flag, int unused, int* unusedOut);
    /* Three lenses onto the sphere's plane, joined by shifts the operator
     * picks, into "../RELDLib/calib_img_data180sphere/"; sixteen pictures
     * registered in a ring (flag passed to the registration, waitMs of key
     * wait after each pair) into "../RELDLib/calib_img_data360sphere/".
     * Charts without text form; the plane pictures saved in
     * "../RELDLib/SaveSphereImage/". */
    PW_EXPORT void Calibration_Sphere180(bool unused, int unusedWait);
    PW_EXPORT void Calibration_Sphere360(bool flag, int waitMs);

    static void CreateNecessaryFolder(const char* path);
    static bool IsDirectoryExists(const char* path);
    static bool PathFileExists_reld(const std::string& path);
    static bool PathFileExists_reld_c(const char* path);
    // Removes the folder when it is empty: whether it is gone afterwards
    // (false for a null path).
    static bool DeleteDirectory(const char* path);
    static bool IsDirectory(const char* path);

    void* workPointer;                 // null after construction
    double workingHomography[9];       // 3x3, row order; zero after construction
    double cameraHomographies[16][9];  // per camera, zero after construction
    // Angular widths (degrees) of the four sectors between the seams of the
    // ring the last zenith repair read; zero after construction.
    double sectorWidthsDeg[4];
};

// The vertical offsets (truncated y shift of each neighbour pair, lens 0
// first) of the last translation-only CalcMatch_pa; empty at load.
extern std::vector<int32_t> vect_yChaYi_g_fromautoCalcpa;

// Facade: each operation makes a local CCalibration_r, calls one method and
// returns its result. Only the four-lens unpack keeps something: the angle
// between the two top lenses it found.
class cppInterface {
public:
    /* The table unpacks of CCalibration_r (neibu_jieya_*); the four-lens
     * form then stores Read_g_dingANGLE_bet_2_cams() in topLensAngleDeg,
     * whatever the code. */
    PW_EXPORT static int JieYaBiaoGe_2Sensors_2Mu_WAY_1(bool useStored, int* progress, char* folder,
                                                        char* resultFolder);
    PW_EXPORT static int JieYaBiaoGe_2Sensors_2Mu_WAY_2(bool useStored, int* progress, char* folder,
                                                        char* resultFolder);
    PW_EXPORT int jieya_k4tou_pinjie(bool useStored, char* folder, int* progress);
    // The stereo unpacks; the last form is generation 1.
    PW_EXPORT static int JieYaBiaoGe_4Sensors3D_v1(int* progress, char* folder, char* out);
    PW_EXPORT static int JieYaBiaoGe_4Sensors3D_v2(int* progress, char* folder, char* out);
    PW_EXPORT static int JieYaBiaoGe_4Sensors3D(int* progress, char* folder, char* out);

    // The top-lens angle (degrees) of the last four-lens unpack of this object.
    double topLensAngleDeg = 0;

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
