// The shared library's export list and version, and the command-line
// drivers: help and usage errors, a stitch with its panorama and metadata, a
// refused photo count, an extraction, and full disks under the output and
// the work folder.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "imagecore/strict_decode.h"
#include "pipeline8k/Parvex_w9k.h"
#include "testsupport/damaged_jpeg.h"
#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::lastLine;
using pwtest::runCli;
using pwtest::TempDir;

// Identifiers in the demangled dynamic symbols the library defines.
std::set<std::string> exportedIdentifiers() {
    const pwtest::CommandRun nm = pwtest::runCommand("nm", {"-D", "--defined-only", "-C", PANOWEAVE_LIBRARY_FILE});
    EXPECT_EQ(nm.status, 0);
    std::set<std::string> identifiers;
    std::string word;
    for (char c : nm.output + "\n") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            identifiers.insert(word);
            word.clear();
        }
    }
    return identifiers;
}

// Every dynamic symbol libPanoweave.so defines, as nm prints it (C++ names
// mangled). This list and panoweave/libPanoweave.map change together: a
// name added to one must be added to the other.
const std::set<std::string> kExportedSymbols = {
    // Application-facing exports of the 8K road
    "Parvex_mosaic_base",
    "Parvex_FutionForPCTool_base",
    "ExitCurrentStitching",
    "SetAppUseMultiBand_w9k",
    "SetUseRemoveAJ_w9k",
    "SetSaveMiddlePic_w9k",
    "Set_Print_w9k",
    "Print_w9k",
    "GetsdkVersion_w9k",
    "g_ExitMosaic_w9k",
    "G_isRemoveAnJiao_w9k",
    // Older stitch export, logo exports and picture saving
    "Parvex_mosaic",
    "Parvex_FutionForPCTool",
    "GenerateLogo_vm_w9k",
    "AddLogo2Img_file_w9k",
    "AddLogo2Img_NTSDK",
    "AddLogo2Img_file_NTSDK",
    "SaveImage_uint8_fileName_native",
    // Gyro correction: the file forms and the picture forms
    "GyroCorrect",
    "GyroAntiCorrect",
    "GetLogoPos",
    "_Z11GyroCorrectRKN2cv3MatERS0_PKd10enumRotSeqdS5_S6_",      // GyroCorrect(cv::Mat const&, cv::Mat&, ...)
    "_Z15GyroAntiCorrectRKN2cv3MatERS0_PKd10enumRotSeqdS5_S6_",  // GyroAntiCorrect(cv::Mat const&, cv::Mat&, ...)
    // Window layer
    "Panoweave_SetWindowBackend",
    // Post-processing, saturation, purple fringe and vignetting
    "HouQiProcess",
    "HouQiProcess_LC200",
    "HouQiProcess_LC_210",
    "ApplyColorMapEqualizeHist",
    "RemoveZibian_if",
    "RemoveZibian_MultiImg",
    "cvtAnJiaoVersion",
    "_Z14TiShengBaoHeDuRN2cv3MatES1_f",                // TiShengBaoHeDu(cv::Mat&, cv::Mat&, float)
    "_Z28vemoRemovePurpleFringing_kvxRN2cv3MatES1_i",  // vemoRemovePurpleFringing_kvx(cv::Mat&, cv::Mat&, int)
    // Optical flow
    "g_downscaleFactor",
    "Set_g_downscaleFactor",
    "ReleaseGL_resources",
    // computeOpticalFlowAndTiQUMiddle(cv::Mat const&, cv::Mat const&, cv::Mat&, int, int)
    "_Z31computeOpticalFlowAndTiQUMiddleRKN2cv3MatES2_RS0_ii",
    // TiQu_y_fromFlow(cv::Mat&, cv::Mat const&, bool, float)
    "_Z15TiQu_y_fromFlowRN2cv3MatERKS0_bf",
    // CalcMovexMoveyFromFlow(cv::Mat&, float, int&, int&)
    "_Z22CalcMovexMoveyFromFlowRN2cv3MatEfRiS2_",
    // featherAlphaChannel(cv::Mat const&, int)
    "_Z19featherAlphaChannelRKN2cv3MatEi",
    // Exposure-compensation samples of a sphere rig: the recompute record and
    // the six tools
    "BuLianXuCalcSphereExpoComp",
    // MakeExpoureCompesateSelf(cv::Mat const&, int, std::vector<cv::Point> const&, ...)
    "_Z24MakeExpoureCompesateSelfRKN2cv3MatEiRKSt6vectorINS_6Point_IiEESaIS5_EERKS3_INS_5Size_IiEESaI"
    "SB_EERKS3_IS0_SaIS0_EENS_5Rect_IiEESJ_SJ_PK11commYSChartPKcRSH_",
    // MakeExpoureCompesateSelfEverywhere(unsigned char const*, int, std::vector<cv::Point> const&, ...)
    "_Z34MakeExpoureCompesateSelfEverywherePKhiRKSt6vectorIN2cv6Point_IiEESaIS4_EERKS1_INS2_5Size_IiE"
    "ESaISA_EERKS1_INS2_3MatESaISF_EENS2_5Rect_IiEESJ_SJ_PK11commYSChartPKc",
    // MakeExpoureCompesateSelfALLOver(unsigned char const*, int, std::vector<cv::Point> const&, ...)
    "_Z31MakeExpoureCompesateSelfALLOverPKhiRKSt6vectorIN2cv6Point_IiEESaIS4_EERKS1_INS2_5Size_IiEESa"
    "ISA_EERKS1_INS2_3MatESaISF_EENS2_5Rect_IiEESJ_SJ_PK11commYSChartPKc",
    // ReadExpoSate(std::vector<unsigned char>&, std::vector<cv::Mat>&, char const*)
    "_Z12ReadExpoSateRSt6vectorIhSaIhEERS_IN2cv3MatESaIS4_EEPKc",
    // pointArray2Mat_uchar(std::vector<unsigned char> const&)
    "_Z20pointArray2Mat_ucharRKSt6vectorIhSaIhEE",
    // Mat2pointArray_uchar(std::vector<unsigned char>&, cv::Mat)
    "_Z20Mat2pointArray_ucharRSt6vectorIhSaIhEEN2cv3MatE",
    // Image circles of lens pictures
    "GetBoundsCircle",
    "CircleConvert",
    "DrawCircle",
    "FitCircle",
    "FitCircleBaseOnPoints",
    "AbandonSomePoints",
    "GetRnew",
    "RefineOTSU",
    "GetThreshValueOTSU",
    "GetThreshValueOTSUInter",
    "AvgPix",
    "SetColor",
    "Bresenhamcircle",
    "Bresenhamcircle2",
    "BresenhamDot",
    "Init_boundry_array",
    "draw_boundry",
    "calc_mean",
    "_Z16vemoCircleDetectRN2cv3MatEiiifRiS2_S2_",   // vemoCircleDetect(cv::Mat&, int, int, int, float, int&, ...)
    "_Z16vemoCircleDetectP9_IplImageiiifRiS1_S1_",  // vemoCircleDetect(_IplImage*, int, int, int, float, int&, ...)
    // Chart analysis for a hardware remapper
    "FPGA_Get_Max_Write",
    "FPGA_Get_Max_Diff",
    "FPGA_MakeZhengXiangYS_Chart",
    "CreateImageZhengXiangYS",
    // Half-sphere tools
    // Make180Chart(unsigned char const*, int, std::vector<cv::Point> const&, ...)
    "_Z12Make180ChartPKhiRKSt6vectorIN2cv6Point_IiEESaIS4_EERKS1_INS2_5Size_IiEESaISA_EERKS1_INS2_3MatESaISF_EENS2_5"
    "Rect_IiEESJ_SJ_PK11commYSChartiiPKc",
    // ClipTopBottomChart5CamAndFlip(_FinalChartImgIndex_t const*, _FinalChartImgIndex_t*, bool, int, int)
    "_Z29ClipTopBottomChart5CamAndFlipPK21_FinalChartImgIndex_tPS_bii",
    // DoFisheyeThroughJINGWEIImage(_IplImage const*, int)
    "_Z28DoFisheyeThroughJINGWEIImagePK9_IplImagei",
    // Laplacian-pyramid blends of float and 8-bit pictures
    // LaplacianBlend_useCLASS(cv::Mat_<cv::Vec3f> const&, cv::Mat_<cv::Vec3f> const&, cv::Mat_<float> const&, int)
    "_Z23LaplacianBlend_useCLASSRKN2cv4Mat_INS_3VecIfLi3EEEEES5_RKNS0_IfEEi",
    // DuoFenBianlvRongHe_cInterface(cv::Mat&, cv::Mat&, int, cv::Mat&, int)
    "_Z29DuoFenBianlvRongHe_cInterfaceRN2cv3MatES1_iS1_i",
    // Seam template search and panorama position search of the cylinder
    // stitcher
    "_Z10SearchRectP6rect_tS0_PsPi",
    "_Z17GetMosaicMatchPosP18perspectiveTrans_tPhiiiPiS1_iiiS2_",
    "_Z15GetMosaicLine_xP7match_tPhiiiPiS1_iiiS2_i",
    "_Z10match_imgsP7frame_tS0_P7match_ti",
    "_Z11GetRectHistPfiPhiii",
    "_Z23CalculateHistSimilarityPfS_i",
    "_Z14GetPanoramaPosPhiiiiii",
    "_Z15GetPanoramaPos2P7frame_tiiiii",
    // Side-by-side fusion, the real-time job tables and colour-gain history
    "InitRongHE",
    "ProcessRongHE",
    "ProcessRongHE_BAD",
    "CloseRongHE",
    "m_DataForThread",
    "m_DataForThreadYColor",
    "m_ColorSuanFaArray",
    "m_f_ColorSuanFaArray",
    // Enhancements: unsharp masking, saturation, contrast curves
    // En_UnsharpMasking(cv::Mat const&, cv::Mat&, int, float, float)
    "_Z17En_UnsharpMaskingRKN2cv3MatERS0_iff",
    // En_SaturateAdjust(cv::Mat&, cv::Mat&, int, float)
    "_Z17En_SaturateAdjustRN2cv3MatES1_if",
    // En_SaturateAdjust_apply(unsigned char*, unsigned char*, float, int)
    "_Z23En_SaturateAdjust_applyPhS_fi",
    // En_SaturateAdjust_Apply4AS(unsigned char*, unsigned char*, float, int)
    "_Z26En_SaturateAdjust_Apply4ASPhS_fi",
    // En_ContrastAdjust(cv::Mat const&, cv::Mat&, float, float, int, float)
    "_Z17En_ContrastAdjustRKN2cv3MatERS0_ffif",
    // Util_RGB2HLS(unsigned char*, float*)
    "_Z12Util_RGB2HLSPhPf",
    // Util_HLS2RGB(float*, unsigned char*, int)
    "_Z12Util_HLS2RGBPfPhi",
    // Util_CurveGen(ControlPoint*, int, int*, int)
    "_Z13Util_CurveGenP12ControlPointiPii",
    // Util_Reduced_row_echelon_form(double**, int, int)
    "_Z29Util_Reduced_row_echelon_formPPdii",
    // Util_Clamp(double, double, double)
    "_Z10Util_Clampddd",
    // Util_SaveCurve(int*, int)
    "_Z14Util_SaveCurvePii",
    // Sphere projection table and single-lens live correction
    "yacos",
    "_Z15InitSingleEyeJZiiPiS_PcPhiiiiid",
    "_Z28processSingleEyeJZ_KeepHorizPhS_iii",
    "_Z30yuv_nv12_RotationLeftAndResizePhiiS_ii",
    "_Z20ios_wujiabian_chazhiPhS_i",
    "_Z32ios_wujiabian_chazhi_step_middlePhS_",
    "_Z16CloseSingleEyeJZv",
    "tuoluo_yaw",
    "tuoluo_pitch",
    "tuoluo_roll",
    "_Z10NV12ResizePhiiS_ii",
    "_Z10NV21_T_RGBjjPhP9_IplImage",
    "_Z7y_2_RGBjjPhP9_IplImage",
    "_Z16kaMatrixMultiplyPA3_dS0_S0_",
};

// Markers the linker may add to any shared object's dynamic symbols.
const std::set<std::string> kLinkerMarkers = {"__bss_start", "_edata", "_end", "_init", "_fini"};

// The raw names (no demangling) of the dynamic symbols the library defines,
// the linker's markers left out.
std::set<std::string> definedDynamicSymbols() {
    const pwtest::CommandRun nm = pwtest::runCommand("nm", {"-D", "--defined-only", PANOWEAVE_LIBRARY_FILE});
    EXPECT_EQ(nm.status, 0);
    std::set<std::string> names;
    std::istringstream lines(nm.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        if (!name.empty() && !kLinkerMarkers.count(name)) names.insert(name);
    }
    return names;
}

std::vector<std::string> namesOnlyIn(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> only;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
    return only;
}

TEST(LibraryExports, ExactlyTheListedSymbols) {
    const std::set<std::string> exported = definedDynamicSymbols();
    for (const std::string& name : namesOnlyIn(kExportedSymbols, exported)) ADD_FAILURE() << name << " is not exported";
    for (const std::string& name : namesOnlyIn(exported, kExportedSymbols))
        ADD_FAILURE() << name << " is exported but not listed";
}

TEST(LibraryExports, ListsTheApplicationFacingExportsAndNoInternals) {
    const std::set<std::string> exported = exportedIdentifiers();
    for (const char* name :
         {"Parvex_mosaic_base", "Parvex_FutionForPCTool_base", "ExitCurrentStitching", "SetAppUseMultiBand_w9k",
          "SetUseRemoveAJ_w9k", "SetSaveMiddlePic_w9k", "Set_Print_w9k", "Print_w9k", "GetsdkVersion_w9k",
          "Parvex_mosaic", "Parvex_FutionForPCTool", "GenerateLogo_vm_w9k", "AddLogo2Img_file_w9k", "AddLogo2Img_NTSDK",
          "AddLogo2Img_file_NTSDK", "SaveImage_uint8_fileName_native"})
        EXPECT_TRUE(exported.count(name)) << name << " is not exported";
    for (const char* name : {"Server_run_8k",
                             "FenJie1to4",
                             "release_littlec_w9k",
                             "StitchAPic_LDR_w9k",
                             "StitchAPic_hdr20_w9k_2_IMAGE",
                             "StitchAPic_hdr20_w9k_3_IMAGE",
                             "w9k_setjindu_hdr20_0",
                             "w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2",
                             "Delete4Imgs",
                             "Delete8Imgs",
                             "Delete12Imgs",
                             "delete_xiao_chart_6",
                             "anysecne_all",
                             "AntiShake_Tan",
                             "MosaicPostProcessExifInfo_he",
                             "FutionForPCTool_base",
                             "FutionForPCTool",
                             "IsChinaCamera_w9k",
                             "getExpoTimeAnyScene_w9k",
                             "getISOGain",
                             "UpdateEulerVectInfo_w9k",
                             "vmFreeMakerNoteParam_w9k",
                             "GetsdkVersion_NTSDK",
                             "g_pMarkerNote",
                             "gPrint_w9k",
                             "server_make_caliHandle",
                             "ParsePhoto",
                             "runJobGuarded",
                             "writePictureFile",
                             "ReldCopyFileBaseCLangue",
                             "MainWindow",
                             "ReminderDialog",
                             "MyDialog",
                             "pwtest"})
        EXPECT_FALSE(exported.count(name)) << name << " must stay inside the library";
}

TEST(LibraryExports, VersionQuery) {
    char* version = nullptr;
    EXPECT_EQ(GetsdkVersion_w9k(&version), 247);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, "1.9.0.3");
    EXPECT_EQ(GetsdkVersion_w9k(nullptr), 247);
}

// A usage error of either driver: status 2, a first line on standard error
// that names the mistake, then the usage.
struct UsageCase {
    const char* program;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.program;
    for (const std::string& a : c.args) *os << " " << a;
}

class CommandLineUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsage, NamesTheMistakeAndWritesNothing) {
    const UsageCase& c = GetParam();
    TempDir dir;
    const std::string program = std::string(c.program) == "cli" ? PANOWEAVE_CLI_FILE : PANOWEAVE_SHOT_SAMPLE_FILE;
    const pwtest::CommandRun run = pwtest::runCommand(program, c.args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), c.message) << run.errors;
    EXPECT_NE(run.errors.find("usage: "), std::string::npos) << run.errors;
    EXPECT_TRUE(dir.fileNames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, CommandLineUsage,
    testing::Values(
        UsageCase{"cli", {}, "panoweave-cli: no command"},
        UsageCase{"cli", {"stitch"}, "panoweave-cli: a command takes CAMERA.jpg and OUT_DIR"},
        UsageCase{"cli", {"stitch", "a.jpg"}, "panoweave-cli: a command takes CAMERA.jpg and OUT_DIR"},
        UsageCase{"cli", {"extract", "a.jpg", "out", "more"}, "panoweave-cli: a command takes CAMERA.jpg and OUT_DIR"},
        UsageCase{"cli", {"merge", "a.jpg", "out"}, "panoweave-cli: unknown command merge"},
        UsageCase{"cli", {"stitch", "--foo", "a.jpg", "out"}, "panoweave-cli: unknown option --foo"},
        UsageCase{"cli", {"stitch", "-x", "a.jpg", "out"}, "panoweave-cli: unknown option -x"},
        UsageCase{"cli", {"stitch", "a.jpg", "out", "--work"}, "panoweave-cli: option --work needs a folder"},
        UsageCase{"sample", {}, "panoweave-shot-sample: no output file"},
        UsageCase{"sample", {"--pictures", "4"}, "panoweave-shot-sample: an output file comes first, not --pictures"},
        UsageCase{"sample", {"shot.jpg", "--fast"}, "panoweave-shot-sample: unknown option --fast"},
        UsageCase{"sample",
                  {"shot.jpg", "--pictures", "400000"},
                  "panoweave-shot-sample: the picture count must be 4, 8 or 12"},
        UsageCase{
            "sample", {"shot.jpg", "--pictures", "16"}, "panoweave-shot-sample: the picture count must be 4, 8 or 12"},
        UsageCase{"sample",
                  {"shot.jpg", "--pictures", "four"},
                  "panoweave-shot-sample: option --pictures needs a number, not four"},
        UsageCase{"sample", {"shot.jpg", "--pictures"}, "panoweave-shot-sample: option --pictures needs a value"},
        UsageCase{"sample", {"shot.jpg", "--hdr-mode"}, "panoweave-shot-sample: option --hdr-mode needs a value"},
        UsageCase{"sample", {"shot.jpg", "--hdr-mode", "2"}, "panoweave-shot-sample: the HDR mode must be 0, 3 or 4"},
        UsageCase{"sample",
                  {"shot.jpg", "--pictures", "8", "--hdr-mode", "7"},
                  "panoweave-shot-sample: the HDR mode must be 0, 3 or 4"}));

// Both drivers print their usage for -h and --help (the sample maker a line
// for each option) and write no file.
TEST(CommandLine, HelpWritesNothing) {
    TempDir dir;
    for (const char* help : {"-h", "--help"}) {
        const pwtest::CommandRun cli = pwtest::runCommand(PANOWEAVE_CLI_FILE, {help}, dir.path());
        EXPECT_EQ(cli.status, 0);
        EXPECT_EQ(cli.output.rfind("usage: panoweave-cli stitch", 0), 0u) << cli.output;
        const pwtest::CommandRun sample =
            pwtest::runCommand(PANOWEAVE_SHOT_SAMPLE_FILE, {"shot.jpg", help}, dir.path());
        EXPECT_EQ(sample.status, 0);
        EXPECT_EQ(sample.output.rfind("usage: panoweave-shot-sample OUT.jpg", 0), 0u) << sample.output;
        for (const char* option : {"\n  --pictures N ", "\n  --hdr-mode M ", "\n  --full-size ",
                                   "\n  --high-dynamic-range ", "\n  -h, --help "})
            EXPECT_NE(sample.output.find(option), std::string::npos) << option;
        EXPECT_EQ(pwtest::runCommand(PANOWEAVE_SHOT_SAMPLE_FILE, {help}, dir.path()).status, 0);
    }
    EXPECT_TRUE(dir.fileNames().empty());
}

// An ordinary photograph is refused with 5512, in words that say it may not
// be a camera file at all.
TEST(CommandLine, OrdinaryPhotographIsNotACameraFile) {
    TempDir dir;
    pwtest::writeFileBytes(dir.file("photo.jpg"), pwtest::encodeJpeg(pwtest::patternPicture(0, 640, 480)));
    const pwtest::CommandRun run = runCli({"extract", dir.file("photo.jpg"), dir.file("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastLine(run.output),
              "result: 5512 (the file is not a camera file of this camera, or its maker note is damaged)");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(CommandLine, MissingCameraFileOrBusyWorkFolderFails) {
    TempDir dir;
    EXPECT_EQ(runCli({"stitch", dir.file("none.jpg"), dir.path()}).status, 1);
    pwtest::writeCameraFile(pwtest::sampleCameraFileSpec(4, 64, 48), dir.file("0.jpg"));
    const pwtest::Bytes camera = pwtest::readFileBytes(dir.file("0.jpg"));
    EXPECT_EQ(runCli({"stitch", "--work", dir.path(), dir.file("0.jpg"), dir.path()}).status, 1);
    EXPECT_EQ(pwtest::readFileBytes(dir.file("0.jpg")), camera);
}

// The generated shot of options written into dir as name.
std::string writeShot(const TempDir& dir, const std::string& name, int pictures) {
    pwtest::ShotFileOptions options;
    options.pictures = pictures;
    pwtest::writeCameraFile(pwtest::makeShotFile(options).spec, dir.file(name));
    return dir.file(name);
}

TEST(CommandLine, StitchesAPanoramaWithTheCameraMetadata) {
    TempDir dir;
    const std::string camera = writeShot(dir, "shot.jpg", 4);
    const pwtest::CommandRun run = runCli({"stitch", camera, dir.file("out")});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("result: 0 (success)"), std::string::npos) << run.output;
    const std::string panorama = dir.file("out/shot_panorama.jpg");
    EXPECT_NE(run.output.find("panorama: " + panorama), std::string::npos) << run.output;
    EXPECT_EQ(cv::imread(panorama).size(), cv::Size(8000, 4000));
    if (!pwtest::exiftoolFound()) GTEST_SKIP() << "exiftool not installed";
    EXPECT_EQ(pwtest::exifValue(panorama, "ProjectionType"), "equirectangular");
    EXPECT_EQ(pwtest::exifValue(panorama, "Make"), "Parvex");
    EXPECT_EQ(pwtest::exifValue(panorama, "Model"), "pell2");
}

TEST(CommandLine, RefusedPhotoCountPrintsTheLibraryCode) {
    TempDir dir;
    const std::string camera = writeShot(dir, "sixteen.jpg", 16);
    const pwtest::CommandRun run = runCli({"stitch", camera, dir.file("out")});
    EXPECT_EQ(run.status, 1);
    // A roomy work disk is not blamed.
    EXPECT_EQ(lastLine(run.output), "result: -5 (the shot has other than 4, 8 or 12 pictures)") << run.output;
}

TEST(CommandLine, ExtractsTheLensPictures) {
    TempDir dir;
    const std::string camera = writeShot(dir, "shot.jpg", 4);
    const pwtest::CommandRun run = runCli({"extract", camera, dir.path()});
    EXPECT_EQ(run.status, 0) << run.output;
    for (int i = 1; i <= 4; ++i) {
        const std::string picture = dir.file("shot/IMG_" + std::to_string(i) + ".jpg");
        EXPECT_EQ(cv::imread(picture).size(), cv::Size(1008, 756)) << picture;
    }
}

// One four-picture shot for the full-disk and damage tests, made once.
const pwtest::CameraFileSpec& sharedShotSpec() {
    static const pwtest::CameraFileSpec spec = pwtest::makeShotFile(pwtest::ShotFileOptions()).spec;
    return spec;
}

const std::string& sharedShot() {
    static const TempDir dir;
    static const std::string camera = [] {
        pwtest::writeCameraFile(sharedShotSpec(), dir.file("shot.jpg"));
        return dir.file("shot.jpg");
    }();
    return camera;
}

// A full disk under the output folder: the library's success is followed
// by a last line that names the failed write, and no result, whole or
// partial, is left there.
TEST(CommandLineFullDisk, FullOutputDiskIsTheLastLine) {
    TempDir dir;
    const std::string& camera = sharedShot();
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    // Into a folder the job makes: it goes again with the failure.
    const std::string album = out + "/album";
    const pwtest::SmallDiskRun stitch = pwtest::runCliOnSmallDisk(out, 1 << 20, {"stitch", camera, album});
    if (!stitch.mounted) GTEST_SKIP() << pwtest::kNoSmallDiskReason;
    EXPECT_EQ(stitch.run.status, 1);
    EXPECT_NE(stitch.run.output.find("result: 0 (success)\n"), std::string::npos) << stitch.run.output;
    EXPECT_EQ(lastLine(stitch.run.output)
                  .rfind("failed: cannot write " + album + "/shot_panorama.jpg: the disk is full: ", 0),
              0u)
        << stitch.run.output;
    EXPECT_TRUE(stitch.left.empty()) << stitch.left.front();

    // Room for the first lens picture only: the second one's write fails,
    // and the first goes with it.
    const pwtest::SmallDiskRun extract = pwtest::runCliOnSmallDisk(out, 300 << 10, {"extract", camera, out});
    EXPECT_EQ(extract.run.status, 1);
    EXPECT_EQ(
        lastLine(extract.run.output).rfind("failed: cannot write " + out + "/shot/IMG_2.jpg: the disk is full: ", 0),
        0u)
        << extract.run.output;
    EXPECT_TRUE(extract.left.empty()) << extract.left.front();
}

// A full disk under the work folder: the result line gives the library's
// code with its words and says that the disk is full; nothing is filed.
struct WorkDiskCase {
    const char* name;
    const char* command;
    double diskPerCameraFile;   // the work disk's size in camera-file sizes
    std::string lastLineStart;  // "{work}" stands for the work folder
};

void PrintTo(const WorkDiskCase& c, std::ostream* os) { *os << c.name; }

class CommandLineFullWorkDisk : public testing::TestWithParam<WorkDiskCase> {};

TEST_P(CommandLineFullWorkDisk, ResultLineSaysTheDiskIsFull) {
    const WorkDiskCase& c = GetParam();
    TempDir dir;
    const std::string& camera = sharedShot();
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    const std::string work = disk + "/work";
    const auto bytes = static_cast<std::uint64_t>(std::filesystem::file_size(camera) * c.diskPerCameraFile);
    const pwtest::SmallDiskRun run =
        pwtest::runCliOnSmallDisk(disk, bytes, {c.command, "--work", work, camera, dir.file("out")});
    if (!run.mounted) GTEST_SKIP() << pwtest::kNoSmallDiskReason;
    EXPECT_EQ(run.run.status, 1);
    std::string expected = c.lastLineStart;
    if (const size_t at = expected.find("{work}"); at != std::string::npos) expected.replace(at, 6, work);
    EXPECT_EQ(lastLine(run.run.output).rfind(expected, 0), 0u) << run.run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFullWorkDisk,
    testing::Values(
        WorkDiskCase{"CameraFileCopy", "stitch", 0.5, "failed: cannot write {work}/HE.jpg: the disk is full: "},
        WorkDiskCase{"StitchSplit", "stitch", 1.4,
                     "result: -1 (the camera file could not be read or split; the work folder's disk is full: "},
        WorkDiskCase{"Extraction", "extract", 1.4,
                     "result: 5505 (a file was read or written short; the work folder's disk is full: "}),
    [](const testing::TestParamInfo<WorkDiskCase>& info) { return std::string(info.param.name); });

// A panorama and the lens pictures of the shared shot, as a successful
// stitch and extraction left them in one output folder.
struct GoodResults {
    TempDir dir;
    std::string out = dir.file("out");
    std::map<std::string, pwtest::Bytes> files;  // relative path -> bytes
};

std::map<std::string, pwtest::Bytes> filesUnder(const std::string& folder) {
    std::map<std::string, pwtest::Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[std::filesystem::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? pwtest::readFileBytes(entry.path().string()) : pwtest::Bytes();
    return files;
}

const GoodResults& goodResults() {
    static const std::unique_ptr<GoodResults> results = [] {
        auto good = std::make_unique<GoodResults>();
        EXPECT_EQ(runCli({"stitch", sharedShot(), good->out}).status, 0);
        EXPECT_EQ(runCli({"extract", sharedShot(), good->out}).status, 0);
        good->files = filesUnder(good->out);
        return good;
    }();
    return *results;
}

// Every picture a successful job writes decodes without a warning, in the
// library's strict decoder and in djpeg.
TEST(DamagedLensPicturesGoodShot, ResultsDecodeCleanly) {
    ASSERT_TRUE(pwtest::djpegFound()) << "djpeg missing: install libjpeg-turbo-progs";
    const GoodResults& good = goodResults();
    ASSERT_EQ(good.files.size(), 6u);  // the panorama, the folder and its four pictures
    for (const auto& file : good.files) {
        if (file.second.empty()) continue;
        const std::string path = good.out + "/" + file.first;
        EXPECT_TRUE(jpegFileDecodesCleanly(path.c_str())) << path;
        EXPECT_TRUE(pwtest::djpegDecodesCleanly(path)) << path;
    }
}

// The shot again with a damaged lens picture, into the same output folder:
// each command gives its code and leaves the earlier results byte for byte.
class DamagedLensPicturesCommandLine : public testing::TestWithParam<pwtest::CodedDataDamage> {};

TEST_P(DamagedLensPicturesCommandLine, GivesItsCodeAndKeepsTheEarlierResults) {
    const GoodResults& good = goodResults();
    TempDir dir;
    pwtest::CameraFileSpec spec = sharedShotSpec();
    pwtest::damageLensPicture(spec, 2, GetParam());
    pwtest::writeCameraFile(spec, dir.file("shot.jpg"));
    const pwtest::CommandRun stitch = runCli({"stitch", dir.file("shot.jpg"), good.out});
    EXPECT_EQ(stitch.status, 1);
    EXPECT_EQ(lastLine(stitch.output), "result: 12 (a lens picture could not be read)");
    const pwtest::CommandRun extract = runCli({"extract", dir.file("shot.jpg"), good.out});
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(lastLine(extract.output), "result: 5517 (a lens picture in the camera file is damaged)");
    EXPECT_TRUE(filesUnder(good.out) == good.files);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLensPicturesCommandLine, testing::ValuesIn(pwtest::allCodedDataDamages()),
                         [](const testing::TestParamInfo<pwtest::CodedDataDamage>& info) {
                             return std::string(pwtest::damageName(info.param));
                         });

}  // namespace
