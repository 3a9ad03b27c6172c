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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "pipeline8k/Parvex_w9k.h"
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
    // Calibration operator tools: display copies, blob analysis, ORB shift
    // ReldShowImage_same(_IplImage*, int, int, int)
    "_Z18ReldShowImage_sameP9_IplImageiii",
    // ReldShowImage_mat(cv::Mat&, int, int, int)
    "_Z17ReldShowImage_matRN2cv3MatEiii",
    // kuochong_width_height(_IplImage const*)
    "_Z21kuochong_width_heightPK9_IplImage",
    // HorizonMoveImage(_IplImage*, _IplImage*, int)
    "_Z16HorizonMoveImageP9_IplImageS0_i",
    // HorizonMoveImage(cv::Mat&, int)
    "_Z16HorizonMoveImageRN2cv3MatEi",
    // cvLoadImageReld(char const*, int)
    "_Z15cvLoadImageReldPKci",
    // cvSaveImageReld(char const*, _IplImage const*, int const*)
    "_Z15cvSaveImageReldPKcPK9_IplImagePKi",
    // Two_PassNew(cv::Mat const&, cv::Mat&)
    "_Z11Two_PassNewRKN2cv3MatERS0_",
    // BlobMaxAreaCenter_x_y(cv::Mat const&, int&, int&, int*)
    "_Z21BlobMaxAreaCenter_x_yRKN2cv3MatERiS3_Pi",
    // OnlyBaoLiuMaxArea(cv::Mat&, int)
    "_Z17OnlyBaoLiuMaxAreaRN2cv3MatEi",
    // LabelColor(cv::Mat const&, cv::Mat&)
    "_Z10LabelColorRKN2cv3MatERS0_",
    // GetRandomColor()
    "_Z14GetRandomColorv",
    // CenterCircle(cv::Mat*, cv::Point_<int>*, int)
    "_Z12CenterCirclePN2cv3MatEPNS_6Point_IiEEi",
    // thinImage(cv::Mat const&, int)
    "_Z9thinImageRKN2cv3MatEi",
    // Ostrandcor(cv::Point_<float>&, cv::Point_<float>&, cv::Mat&, cv::Mat&, int)
    "_Z10OstrandcorRN2cv6Point_IfEES2_RNS_3MatES4_i",
    // GetPixelValueGray(_IplImage*, int, int)
    "_Z17GetPixelValueGrayP9_IplImageii",
    "round1",
    // IfIsAll255(cv::Mat&)
    "_Z10IfIsAll255RN2cv3MatE",
    // calc_movement_orb_Core(int, cv::Mat&, cv::Mat&, int&, int&, double, double, double)
    "_Z22calc_movement_orb_CoreiRN2cv3MatES1_RiS2_ddd",
    // TeDingcalc_movement_orb_Core(cv::Mat&, cv::Mat&, int&, int&, double, double, double, std::vector<cv::Point2f>&,
    // std::vector<cv::Point2f>&)
    "_Z28TeDingcalc_movement_orb_CoreRN2cv3MatES1_RiS2_dddRSt6vectorINS_6Point_IfEESaIS5_EES8_",
    // DrawMatchPoints(cv::Mat&, cv::Mat&, std::vector<cv::Point2f>&, std::vector<cv::Point2f>&, std::string)
    "_Z15DrawMatchPointsRN2cv3MatES1_RSt6vectorINS_6Point_IfEESaIS4_EES7_NSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEE",
    // pixel2cam(cv::Point_<double> const&, cv::Mat const&)
    "_Z9pixel2camRKN2cv6Point_IdEERKNS_3MatE",
    // Calibration operator windows: picking, rectangle nudging, lens tuning
    // ChooseRect(_IplImage*, int, CvRect*, char*)
    "_Z10ChooseRectP9_IplImageiP6CvRectPc",
    // ChooseRect(cv::Mat&, int, CvRect*, char*)
    "_Z10ChooseRectRN2cv3MatEiP6CvRectPc",
    // ChooseRect_withBlobAnalyze(_IplImage const*, int, CvRect*, char*)
    "_Z26ChooseRect_withBlobAnalyzePK9_IplImageiP6CvRectPc",
    // ChooseRect_withBlobAnalyze(cv::Mat&, int, CvRect*, char*)
    "_Z26ChooseRect_withBlobAnalyzeRN2cv3MatEiP6CvRectPc",
    // ChooseLine(_IplImage const*, int, int*, char*)
    "_Z10ChooseLinePK9_IplImageiPiPc",
    // ChooseLine(frame_t*, int, int*, char*)
    "_Z10ChooseLineP7frame_tiPiPc",
    // ChooseLine(cv::Mat&, int, int*, char*)
    "_Z10ChooseLineRN2cv3MatEiPiPc",
    // reld_mouse_callback_ChooseRect(int, int, int, int, void*)
    "_Z30reld_mouse_callback_ChooseRectiiiiPv",
    // reld_mouse_callback_ChooseRect_withBlobAnalyze(int, int, int, int, void*)
    "_Z46reld_mouse_callback_ChooseRect_withBlobAnalyzeiiiiPv",
    // reld_mouse_callback_ChooseLine(int, int, int, int, void*)
    "_Z30reld_mouse_callback_ChooseLineiiiiPv",
    // blobanalyzeInUIChoosePointCallBack(_IplImage*, CvRect const*)
    "_Z34blobanalyzeInUIChoosePointCallBackP9_IplImagePK6CvRect",
    // draw_box_red(_IplImage*, CvRect)
    "_Z12draw_box_redP9_IplImage6CvRect",
    // draw_box_green(_IplImage*, CvRect)
    "_Z14draw_box_greenP9_IplImage6CvRect",
    // draw_line_red(_IplImage*, int)
    "_Z13draw_line_redP9_IplImagei",
    // draw_line_green(_IplImage*, int)
    "_Z15draw_line_greenP9_IplImagei",
    // crossReld(_IplImage*, int)
    "_Z9crossReldP9_IplImagei",
    // decide_sacle(_IplImage const*)
    "_Z12decide_saclePK9_IplImage",
    "_lib_box",
    "drawing_box",
    "isRectDrawn",
    "mouse_move_detialImage",
    "x__detialImage",
    "y__detialImage",
    "drawing_line",
    "_chooseHang",
    "suoding_chooseHang",
    "_SacleYinZi",
    // MoveRect_UI(_IplImage const*, int, CvRect_float*, char*)
    "_Z11MoveRect_UIPK9_IplImageiP12CvRect_floatPc",
    // reld_mouse_callback_MoveRect(int, int, int, int, void*)
    "_Z28reld_mouse_callback_MoveRectiiiiPv",
    // IsSelectARectangle(double, double)
    "_Z18IsSelectARectangledd",
    // draw_Many_box_(_IplImage*)
    "_Z14draw_Many_box_P9_IplImage",
    // Decide_PX(frame_t**, int, PYW_*, int, int, short*)
    "_Z9Decide_PXPP7frame_tiP4PYW_iiPs",
    // mouse_callback_KTR(int, int, int, int, void*)
    "_Z18mouse_callback_KTRiiiiPv",
    // PX_progress(_IplImage*, _IplImage*, int, int, int, int, float, float*)
    "_Z11PX_progressP9_IplImageS0_iiiifPf",
    // queryChart_progress(_IplImage*, _IplImage*, short*)
    "_Z19queryChart_progressP9_IplImageS0_Ps",
    // Put_n_img_2_big_img(_IplImage**, _IplImage*, int, bool)
    "_Z19Put_n_img_2_big_imgPP9_IplImageS0_ib",
    // DrawAsistantLines(_IplImage*, int, bool, bool)
    "_Z17DrawAsistantLinesP9_IplImageibb",
    "g_nPoint",
    "g_pOutRect",
    "NowIndex",
    "g_UserInputDirectionValue",
    "g_bUserInputDirection",
    "mCBKTR_cma_num",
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

TEST(CommandLine, UsageErrorsGiveStatusTwo) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"stitch"},
                                               {"stitch", "a.jpg"},
                                               {"merge", "a.jpg", "out"},
                                               {"stitch", "--fast", "a.jpg", "out"},
                                               {"extract", "a.jpg", "out", "more"}})
        EXPECT_EQ(runCli(args).status, 2);
}

// Both drivers print their usage for -h and --help, and an option where a
// file name belongs is a usage error; neither writes a file.
TEST(CommandLine, HelpAndUnknownOptionsWriteNothing) {
    TempDir dir;
    for (const char* help : {"-h", "--help"}) {
        const pwtest::CommandRun cli = pwtest::runCommand(PANOWEAVE_CLI_FILE, {help}, dir.path());
        EXPECT_EQ(cli.status, 0);
        EXPECT_EQ(cli.output.rfind("usage: panoweave-cli stitch", 0), 0u) << cli.output;
        const pwtest::CommandRun sample =
            pwtest::runCommand(PANOWEAVE_SHOT_SAMPLE_FILE, {"shot.jpg", help}, dir.path());
        EXPECT_EQ(sample.status, 0);
        EXPECT_EQ(sample.output.rfind("usage: panoweave-shot-sample OUT.jpg", 0), 0u) << sample.output;
        EXPECT_EQ(pwtest::runCommand(PANOWEAVE_SHOT_SAMPLE_FILE, {help}, dir.path()).status, 0);
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--pictures", "4"}, {"-x"}, {"shot.jpg", "--fast"}})
        EXPECT_EQ(pwtest::runCommand(PANOWEAVE_SHOT_SAMPLE_FILE, args, dir.path()).status, 2);
    EXPECT_EQ(runCli({"stitch", "-x", "a.jpg", "out"}).status, 2);
    EXPECT_TRUE(dir.fileNames().empty());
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

// One four-picture shot for the full-disk tests, written once.
const std::string& sharedShot() {
    static const TempDir dir;
    static const std::string camera = writeShot(dir, "shot.jpg", 4);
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
    const pwtest::SmallDiskRun stitch = pwtest::runCliOnSmallDisk(out, 1 << 20, {"stitch", camera, out});
    if (!stitch.mounted) GTEST_SKIP() << pwtest::kNoSmallDiskReason;
    EXPECT_EQ(stitch.run.status, 1);
    EXPECT_NE(stitch.run.output.find("result: 0 (success)\n"), std::string::npos) << stitch.run.output;
    EXPECT_EQ(
        lastLine(stitch.run.output).rfind("failed: cannot write " + out + "/shot_panorama.jpg: the disk is full: ", 0),
        0u)
        << stitch.run.output;
    EXPECT_TRUE(stitch.left.empty()) << stitch.left.front();

    // Room for the first lens picture only: the second one's write fails.
    const pwtest::SmallDiskRun extract = pwtest::runCliOnSmallDisk(out, 300 << 10, {"extract", camera, out});
    EXPECT_EQ(extract.run.status, 1);
    EXPECT_EQ(
        lastLine(extract.run.output).rfind("failed: cannot write " + out + "/shot/IMG_2.jpg: the disk is full: ", 0),
        0u)
        << extract.run.output;
    EXPECT_EQ(extract.left, (std::vector<std::string>{"shot", "shot/IMG_1.jpg"}));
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

}  // namespace
