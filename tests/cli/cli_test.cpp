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
    // Calibration function interface
    "FishModelInMem",
    "calibration_APIpoli_xs_Several",
    "calibration_APIpoli_inv_xs_Several",
    "LoadFile_SomethingAboutSensor",
    "SaveCircleInfo",
    "Save_LenPara",
    "SavePaitPoints_For_2Tou",
    "SavePaitPoints_For_4Tou3Dv1",
    "CalcMatch_4TouV13D",
    "if_2_ifJIA",
    "FinalStep_suofangChart2D",
    "API_Cali_2Tou",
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
    // Plane geometry: points, segments and lines
    // dist(POINT2D, POINT2D)
    "_Z4dist7POINT2DS_",
    // equal_point(POINT2D, POINT2D)
    "_Z11equal_point7POINT2DS_",
    // multiply(POINT2D, POINT2D, POINT2D)
    "_Z8multiply7POINT2DS_S_",
    // dotmultiply(POINT2D, POINT2D, POINT2D)
    "_Z11dotmultiply7POINT2DS_S_",
    // relation(POINT2D, LINESEG)
    "_Z8relation7POINT2D7LINESEG",
    // perpendicular(POINT2D, LINESEG)
    "_Z13perpendicular7POINT2D7LINESEG",
    // ptolinesegdist(POINT2D, LINESEG, POINT2D&)
    "_Z14ptolinesegdist7POINT2D7LINESEGRS_",
    // ptoldist(POINT2D, LINESEG)
    "_Z8ptoldist7POINT2D7LINESEG",
    // ptopointset(int, POINT2D*, POINT2D, POINT2D&)
    "_Z11ptopointsetiP7POINT2DS_RS_",
    // rotate(POINT2D, double, POINT2D)
    "_Z6rotate7POINT2DdS_",
    // angle(POINT2D, POINT2D, POINT2D)
    "_Z5angle7POINT2DS_S_",
    // lsangle(LINESEG, LINESEG)
    "_Z7lsangle7LINESEGS_",
    // cosine(LINESEG, LINESEG)
    "_Z6cosine7LINESEGS_",
    // rotat(LINESEG, LINESEG)
    "_Z5rotat7LINESEGS_",
    // slope(LINE2D)
    "_Z5slope6LINE2D",
    // alpha(LINE2D)
    "_Z5alpha6LINE2D",
    // online(LINESEG, POINT2D)
    "_Z6online7LINESEG7POINT2D",
    // intersect(LINESEG, LINESEG)
    "_Z9intersect7LINESEGS_",
    // intersect_A(LINESEG, LINESEG)
    "_Z11intersect_A7LINESEGS_",
    // intersect_l(LINESEG, LINESEG)
    "_Z11intersect_l7LINESEGS_",
    // makeline(POINT2D, POINT2D)
    "_Z8makeline7POINT2DS_",
    // lineintersect(LINE2D, LINE2D, POINT2D&)
    "_Z13lineintersect6LINE2DS_R7POINT2D",
    // intersection(LINESEG, LINESEG, POINT2D&)
    "_Z12intersection7LINESEGS_R7POINT2D",
    // symmetry(LINE2D, POINT2D)
    "_Z8symmetry6LINE2D7POINT2D",
    // reflect(double, double, double, double, double, double, double&, double&, double&)
    "_Z7reflectddddddRdS_S_",
    // SameSide(POINT2D, POINT2D, LINE2D)
    "_Z8SameSide7POINT2DS_6LINE2D",
    // P2planeDist(double, double, double, double, double, double, double)
    "_Z11P2planeDistddddddd",
    // Floor measurement on a level panorama
    // CalcDistanceFromPanoWith2Point(CvRect*, int, int, double)
    "_Z30CalcDistanceFromPanoWith2PointP6CvRectiid",
    // CalcAngleBaseTheLawofCosines(POINT2D, POINT2D, POINT2D)
    "_Z28CalcAngleBaseTheLawofCosines7POINT2DS_S_",
    // calcPolyGonNeijiao(std::vector<POINT2D>&, std::vector<float>&)
    "_Z18calcPolyGonNeijiaoRSt6vectorI7POINT2DSaIS0_EERS_IfSaIfEE",
    // adjustAngle2_90Degree(std::vector<POINT2D>&)
    "_Z21adjustAngle2_90DegreeRSt6vectorI7POINT2DSaIS0_EE",
    // myreldComp(POINT2D, POINT2D)
    "_Z10myreldComp7POINT2DS_",
    // cvt_dingyi(std::vector<cv::Point>*, std::vector<POINT2D>*)
    "_Z10cvt_dingyiPSt6vectorIN2cv6Point_IiEESaIS2_EEPS_I7POINT2DSaIS6_EE",
    // Plane polygons and convex hulls
    // issimple(int, POINT2D*)
    "_Z8issimpleiP7POINT2D",
    // checkconvex(int, POINT2D*, bool*)
    "_Z11checkconvexiP7POINT2DPb",
    // isconvex(int, POINT2D*)
    "_Z8isconvexiP7POINT2D",
    // area_of_polygon(int, POINT2D*)
    "_Z15area_of_polygoniP7POINT2D",
    // isconterclock(int, POINT2D*)
    "_Z13isconterclockiP7POINT2D",
    // isccwize(int, POINT2D*)
    "_Z8isccwizeiP7POINT2D",
    // insidepolygon(int, POINT2D*, POINT2D)
    "_Z13insidepolygoniP7POINT2DS_",
    // InsideConvexPolygon(int, POINT2D*, POINT2D)
    "_Z19InsideConvexPolygoniP7POINT2DS_",
    // LinesegInsidePolygon(int, POINT2D*, LINESEG)
    "_Z20LinesegInsidePolygoniP7POINT2D7LINESEG",
    // CircleInsidePolygon(int, POINT2D, double, POINT2D*)
    "_Z19CircleInsidePolygoni7POINT2DdPS_",
    // cg_simple(int, POINT2D*)
    "_Z9cg_simpleiP7POINT2D",
    // gravitycenter(int, POINT2D*)
    "_Z13gravitycenteriP7POINT2D",
    // a_point_insidepoly(int, POINT2D*)
    "_Z18a_point_insidepolyiP7POINT2D",
    // pointtangentpoly(int, POINT2D*, POINT2D, POINT2D&, POINT2D&)
    "_Z16pointtangentpolyiP7POINT2DS_RS_S1_",
    // core_exist(int, POINT2D*, POINT2D&)
    "_Z10core_existiP7POINT2DRS_",
    // Graham_scan(POINT2D*, POINT2D*, int, int&)
    "_Z11Graham_scanP7POINT2DS0_iRi",
    // ConvexClosure(POINT2D*, POINT2D*, int, int&)
    "_Z13ConvexClosureP7POINT2DS0_iRi",
    // Plane circles and rectangles
    // point_in_circle(POINT2D, double, POINT2D)
    "_Z15point_in_circle7POINT2DdS_",
    // CircleRelation(POINT2D, double, POINT2D, double)
    "_Z14CircleRelation7POINT2DdS_d",
    // CircleRecRelation(POINT2D, double, POINT2D, POINT2D, POINT2D, POINT2D)
    "_Z17CircleRecRelation7POINT2DdS_S_S_S_",
    // cocircle(POINT2D, POINT2D, POINT2D, POINT2D&, double&)
    "_Z8cocircle7POINT2DS_S_RS_Rd",
    // incircle(POINT2D, POINT2D, POINT2D, POINT2D&, double&)
    "_Z8incircle7POINT2DS_S_RS_Rd",
    // rect4th(POINT2D, POINT2D, POINT2D)
    "_Z7rect4th7POINT2DS_S_",
    // r2inr1(double, double, double, double)
    "_Z6r2inr1dddd",
    // c2point(POINT2D, double, POINT2D, double, POINT2D&, POINT2D&)
    "_Z7c2point7POINT2DdS_dRS_S0_",
    // c2area(POINT2D, double, POINT2D, double)
    "_Z6c2area7POINT2DdS_d",
    // clpoint(POINT2D, double, double, double, double, POINT2D&, POINT2D&)
    "_Z7clpoint7POINT2DddddRS_S0_",
    // cutpoint(POINT2D, double, POINT2D, POINT2D&, POINT2D&)
    "_Z8cutpoint7POINT2DdS_RS_S0_",
    // line_circle(LINE2D, POINT2D, double, POINT2D&, POINT2D&)
    "_Z11line_circle6LINE2D7POINT2DdRS0_S1_",
    // The older SDK's previews
    "InitStitchPreview_NTSDK",
    "Get_PartImg_width_NTSDK",
    "QueryPreviewStitch_WidthHeight_NTSDK",
    "PreviewOutPutImgSetBlackColor_NTSDK",
    "PreviewIMGStitch_NTSDK",
    "ReleaseStitchPreview_NTSDK",
    "InitCorrectPreview_NTSDK",
    "CorrectPreviewProcess_NTSDK",
    "ReleaseCorrectPreview_NTSDK",
    // The older SDK's stitch state
    "g_native_ifa",
    "g_camera_firmware",
    "g_WifiName",
    "g_pMarkerNote",
    "InitStitch_NTSDK",
    "QueryStitch_WidthHeight_NTSDK",
    "ReleaseStitch_NTSDK",
    // The older SDK's buffer-based stitches
    "slow_StitchAPic_ldr_NTSDK",
    "StitchAPic_ldr_NTSDK",
    "StitchAPic_hdr10_NTSDK",
    "StitchAPic_hdr10_8IMGS",
    "slow_StitchAPic_hdr10_NTSDK",
    "Stitch_SimpleMosaic_NTSDK",
    "fast_Stitch_gong_NTSDK",
    // The older SDK's HDR stitches and stitch dispatcher
    "SetHDRWay_for_8pics",
    "StitchAPic_hdr20_2_IMAGE",
    "StitchAPic_anyscene_3_IMAGE",
    "fast_ldr_smallMemory",
    "StitchAPic_All_NTSDK_Must4Pics",
    "StitchAPic_All_NTSDK",
    // The older SDK's chart folder, version, gyro and query exports
    "UseOriginImgPj_2k",
    "OptimalSphere_NTSDK",
    "Input_sdkVer_NTSDK",
    "Input_appVer_NTSDK",
    "GyroCorrect_NTSDK",
    "GyroAntiCorrect_NTSDK",
    "GetLogoPos_NTSDK",
    "GetImgGyroCorrectState_NTSDK",
    // The older SDK's chart preparation and its progress
    "jieya_jindu_1",
    "jieya_jindu_2",
    "BiaoGeJiZhongDeal_NTSDK",
    "QueryJieYaChartProgress_NTSDK",
    // getInfoFromMosicaImgByFile_NTSDK(char const*, std::string*, int)
    "_Z32getInfoFromMosicaImgByFile_NTSDKPKcPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
    // getInfoFromMosicaImgByData_NTSDK(char const*, std::string*, unsigned int, int)
    "_Z32getInfoFromMosicaImgByData_NTSDKPKcPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEji",
    // Anti-shake levelling
    // AntiShake_rr(Stitching360*, double const*, unsigned char*, int, char const*)
    "_Z12AntiShake_rrP12Stitching360PKdPhiPKc",
    // kaAntiShakeThread(__SMatUChar const*, __SMatUChar*, double const*, int, int, int, int, char const*)
    "_Z17kaAntiShakeThreadPK11__SMatUCharPS_PKdiiiiPKc",
    // kaAntiShakeThreadBig(__SMatUChar const*, __SMatUChar*, double const*, int, int, int, int, char const*)
    "_Z20kaAntiShakeThreadBigPK11__SMatUCharPS_PKdiiiiPKc",
    // kaMatrixMultiplyAntiShake(double const (*) [3], double const (*) [3], double (*) [3])
    "_Z25kaMatrixMultiplyAntiShakePA3_KdS1_PA3_d",
    // Stitching360 handles: opens, closes, queries, switches and column geometry
    // open360Stitching_BiLinear(Stitching360*, char const*, int, int)
    "_Z25open360Stitching_BiLinearP12Stitching360PKcii",
    // open360Stitching_DingBu_BiLinear(Stitching360*, char const*, int)
    "_Z32open360Stitching_DingBu_BiLinearP12Stitching360PKci",
    "_Z25open5Cameras_360StitchingP12Stitching360PKc",      // open5Cameras_360Stitching(Stitching360*, char const*)
    "_Z18open360Stitching3DP15Stitching360_3DPKci",         // open360Stitching3D(Stitching360_3D*, char const*, int)
    "_Z26close360Stitching_BiLinearP12Stitching360",        // close360Stitching_BiLinear(Stitching360*)
    "_Z32close360Stitching_BiLinearDingBuP12Stitching360",  // close360Stitching_BiLinearDingBu(Stitching360*)
    "_Z26close5Cameras_360StitchingP12Stitching360",        // close5Cameras_360Stitching(Stitching360*)
    "_Z19close360Stitching3DP15Stitching360_3D",            // close360Stitching3D(Stitching360_3D*)
    "_Z17CalcInfoForMosaiciiiPiS_",                         // CalcInfoForMosaic(int, int, int, int*, int*)
    "_Z16GetInfoForMosaicP12Stitching360PiS1_S1_",          // GetInfoForMosaic(Stitching360*, int*, int*, int*)
    "_Z22GetInfoForMosaicDingBuP12Stitching360PiS1_S1_",    // GetInfoForMosaicDingBu(Stitching360*, int*, int*, int*)
    "_Z18GetInfoForMosaic3DP15Stitching360_3DPiS1_S1_",     // GetInfoForMosaic3D(Stitching360_3D*, int*, int*, int*)
    "_Z26GetmaxFusionWidth_BiLinearP12Stitching360",        // GetmaxFusionWidth_BiLinear(Stitching360*)
    // GetmaxFusionWidth_universal(_interface_rgb_bilinear*)
    "_Z27GetmaxFusionWidth_universalP23_interface_rgb_bilinear",
    "_Z18GetParaForGuangLiuiPiS_",  // GetParaForGuangLiu(int, int*, int*)
    // GetParaForGuangLiu_fact(Stitching360_3D*, int, int*, int*)
    "_Z23GetParaForGuangLiu_factP15Stitching360_3DiPiS1_",
    // GetOriginXandY(Stitching360*, int, int, PixelInfo_360Stitch*)
    "_Z14GetOriginXandYP12Stitching360iiP19PixelInfo_360Stitch",
    "_Z12GetAnJiaoWayv",                             // GetAnJiaoWay()
    "_Z17InitVideoMosaic3Dv",                        // InitVideoMosaic3D()
    "_Z29Set_2Tou_NewWayColor_bilineari",            // Set_2Tou_NewWayColor_bilinear(int)
    "_Z26SetHanshu_jishu_if_360PanoPFvvEPFvPcE",     // SetHanshu_jishu_if_360Pano(void (*)(), void (*)(char*))
    "_Z37OfferAFolderForProgramUse_LIMITMEMORYPKc",  // OfferAFolderForProgramUse_LIMITMEMORY(char const*)
    "_Z36DeleteTempFileInHardDisk_LIMITMEMORYi",     // DeleteTempFileInHardDisk_LIMITMEMORY(int)
    "_Z17Get_PartImg_widthP12Stitching360Pi",        // Get_PartImg_width(Stitching360*, int*)
    "_Z15Get_EVERY90_posP12Stitching360PA2_t",       // Get_EVERY90_pos(Stitching360*, unsigned short (*) [2])
    "_Z14Calc_lie_of_90P12Stitching360id",           // Calc_lie_of_90(Stitching360*, int, double)
    "_Z18FirstLieOfFirstCamP12Stitching360",         // FirstLieOfFirstCam(Stitching360*)
    // CalcMapFromJW2OriginImage(cv::Mat*, char const*, double*, int, int)
    "_Z25CalcMapFromJW2OriginImagePN2cv3MatEPKcPdii",
    // Fisheye correction through a chart and the lens-distortion charts of a folder
    "_Z15OpenFCHandle_rrP15_FisheyeCorrectPKc",  // OpenFCHandle_rr(_FisheyeCorrect*, char const*)
    // doFC_rr(_FisheyeCorrect*, unsigned char*, int, unsigned char*, int)
    "_Z7doFC_rrP15_FisheyeCorrectPhiS1_i",
    "_Z16CloseFCHandle_rrP15_FisheyeCorrect",  // CloseFCHandle_rr(_FisheyeCorrect*)
    "_Z24LensDistortionChartJieYaPKcS0_",      // LensDistortionChartJieYa(char const*, char const*)
    "_Z30on_JieYa_littlechart_LenDistorPKc",   // on_JieYa_littlechart_LenDistor(char const*)
    "_Z22delete_LenDistor_filesPKc",           // delete_LenDistor_files(char const*)
    // Stitching drivers of the Stitching360 handles
    // do360Stitching_BiLinear_ReldRHWay(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned char, int,
    // int)
    "_Z33do360Stitching_BiLinear_ReldRHWayP12Stitching360PPhPiS1_ihii",
    // do360Stitching_FenCi_BiLinear(Stitching360*, unsigned char**, int*, unsigned char*, int)
    "_Z29do360Stitching_FenCi_BiLinearP12Stitching360PPhPiS1_i",
    // Proc_A360_OpticalF_GongRH_addMemoryCtrl(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned
    // char, unsigned char, int, int, int*, int)
    "_Z39Proc_A360_OpticalF_GongRH_addMemoryCtrlP12Stitching360PPhPiS1_ihhiiS3_i",
    // do360StitchingBaseOpticalFlow_All(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned char, int,
    // int, int, void (*)(int))
    "_Z33do360StitchingBaseOpticalFlow_AllP12Stitching360PPhPiS1_ihiiiPFviE",
    // do360StitchingBaseOpticalFlow_K4Only(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned char,
    // int, int, void (*)(int))
    "_Z36do360StitchingBaseOpticalFlow_K4OnlyP12Stitching360PPhPiS1_ihiiPFviE",
    // do360Stitching_DingBu__neibu(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned char, unsigned
    // char, int, int, int)
    "_Z28do360Stitching_DingBu__neibuP12Stitching360PPhPiS1_ihhiii",
    // do360Stitching_BiLinearBaseOpticalFlow_DingBu(Stitching360*, unsigned char**, int*, unsigned char*, int,
    // unsigned char, unsigned char, int, int)
    "_Z45do360Stitching_BiLinearBaseOpticalFlow_DingBuP12Stitching360PPhPiS1_ihhii",
    // do360Stitching_BiLinearBaseFastWay_DingBu(Stitching360*, unsigned char**, int*, unsigned char*, int, unsigned
    // char, unsigned char, int, int)
    "_Z41do360Stitching_BiLinearBaseFastWay_DingBuP12Stitching360PPhPiS1_ihhii",
    // do360Stitching_BaseOpticalFlow_LIMITMEMORY(Stitching360*, int, int, int*, void (*)(int), int, char*)
    "_Z42do360Stitching_BaseOpticalFlow_LIMITMEMORYP12Stitching360iiPiPFviEiPc",
    // do5Cameras_360Stitching(Stitching360*, unsigned char**, unsigned char*, unsigned char, unsigned char, double)
    "_Z23do5Cameras_360StitchingP12Stitching360PPhS1_hhd",
    // do360Stitching3D(int, Stitching360_3D*, unsigned char**, int*, unsigned char*, int, int, int, int*, int)
    "_Z16do360Stitching3DiP15Stitching360_3DPPhPiS1_iiiS3_i",
    // do360Stitching3D_shengji_(int, Stitching360_3D*, unsigned char**, int*, unsigned char*, int, int, int, int*,
    // int, int)
    "_Z25do360Stitching3D_shengji_iP15Stitching360_3DPPhPiS1_iiiS3_ii",
    "_Z17huaiDianJiaoZhengPPhPiiii",  // huaiDianJiaoZheng(unsigned char**, int*, int, int, int)
    // The four-lens two-exposure HDR merge
    // K4_HDR_HECHEN_IMG_pro_2zhang(char*, char*, int, void (*)(int), cv::Mat*, int, int)
    "_Z28K4_HDR_HECHEN_IMG_pro_2zhangPcS_iPFviEPN2cv3MatEii",
    // anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(unsigned char**, int*, int, int, int, int*)
    "_Z43anjiao_correct_Pointer_w_h_ManyPic_3Way_crfPPhPiiiiS1_",
    // Frame stitching over stored match data and the motor rotation check
    "_Z13openStitchingPPciP4if_t",         // openStitching(char**, int, if_t*)
    "_Z11doDefisheyeP4if_tiP7frame_tS2_",  // doDefisheye(if_t*, int, frame_t*, frame_t*)
    "_Z11doStitchingP4if_tP7frame_tS2_",   // doStitching(if_t*, frame_t*, frame_t*)
    "_Z13ctrlStitchingP4if_ti",            // ctrlStitching(if_t*, int)
    "_Z14closeStitchingP4if_t",            // closeStitching(if_t*)
    "_Z14PicMatchCallbkiPdPA2_iPv",        // PicMatchCallbk(int, double*, int (*) [2], void*)
    "_ZN11save_data_tC1EPc",               // save_data_t::save_data_t(char*)
    "_ZN11save_data_tC2EPc",               // save_data_t::save_data_t(char*)
    "_ZN11save_data_t12loadfromfileEPc",   // save_data_t::loadfromfile(char*)
    "_Z19Getweiyi_aboutDuojiv",            // Getweiyi_aboutDuoji()
    // FenXiDuojiIsRotateRight(_interface_rgb_bilinear*, unsigned char**, int*, int, int)
    "_Z23FenXiDuojiIsRotateRightP23_interface_rgb_bilinearPPhPiii",
    // PLotLineAndWriteText(_interface_rgb_bilinear*, unsigned char*, int)
    "_Z20PLotLineAndWriteTextP23_interface_rgb_bilinearPhi",
    // Space geometry: vectors, lines, triangles, curves, polygons, hulls and circles
    // add(Point3D, Point3D)
    "_Z3add7Point3DS_",
    // sub(Point3D, Point3D)
    "_Z3sub7Point3DS_",
    // mul(Point3D, double)
    "_Z3mul7Point3Dd",
    // div(Point3D, double)
    "_Z3div7Point3Dd",
    // equal(Point3D, Point3D)
    "_Z5equal7Point3DS_",
    // distance(Point3D, Point3D)
    "_Z8distance7Point3DS_",
    // length(Point3D)
    "_Z6length7Point3D",
    // normalize(Point3D)
    "_Z9normalize7Point3D",
    // dotMultiply(Point3D, Point3D)
    "_Z11dotMultiply7Point3DS_",
    // dotMultiply(Point3D, Point3D, Point3D)
    "_Z11dotMultiply7Point3DS_S_",
    // multiply(Point3D, Point3D)
    "_Z8multiply7Point3DS_",
    // multiply(Point3D, Point3D, Point3D)
    "_Z8multiply7Point3DS_S_",
    // Cos(Point3D, Point3D)
    "_Z3Cos7Point3DS_",
    // Cos(Point3D, Point3D, Point3D)
    "_Z3Cos7Point3DS_S_",
    // Sin(Point3D, Point3D)
    "_Z3Sin7Point3DS_",
    // Sin(Point3D, Point3D, Point3D)
    "_Z3Sin7Point3DS_S_",
    // Tan(Point3D, Point3D)
    "_Z3Tan7Point3DS_",
    // Tan(Point3D, Point3D, Point3D)
    "_Z3Tan7Point3DS_S_",
    // Angle(Point3D, Point3D, Point3D, bool)
    "_Z5Angle7Point3DS_S_b",
    // Angle(Point3D, Point3D, bool)
    "_Z5Angle7Point3DS_b",
    // Point3f_2_Point3D(cv::Point3_<float>&)
    "_Z17Point3f_2_Point3DRN2cv7Point3_IfEE",
    // calcMouDianFromSpaceLine(Point3D&, Point3D&, float)
    "_Z24calcMouDianFromSpaceLineR7Point3DS0_f",
    // calcMouDianFromSpaceLine(cv::Point3_<float>&, cv::Point3_<float>&, float)
    "_Z24calcMouDianFromSpaceLineRN2cv7Point3_IfEES2_f",
    // ptolDistance(Point3D, Line)
    "_Z12ptolDistance7Point3D4Line",
    // ptolProjection(Point3D, Line)
    "_Z14ptolProjection7Point3D4Line",
    // ptolSymmetry(Point3D, Line)
    "_Z12ptolSymmetry7Point3D4Line",
    // isponl(Point3D, Line)
    "_Z6isponl7Point3D4Line",
    // isPointsCollinear(Point3D, Point3D, Point3D)
    "_Z17isPointsCollinear7Point3DS_S_",
    // isSegIntersect(Line, Line, Point3D&)
    "_Z14isSegIntersect4LineS_R7Point3D",
    // angleOfLines(Line, Line, bool)
    "_Z12angleOfLines4LineS_b",
    // isTriangle(Triangle)
    "_Z10isTriangle8Triangle",
    // isPointInTriangle(Triangle, Point3D, double&, double&)
    "_Z17isPointInTriangle8Triangle7Point3DRdS1_",
    // getUnitNormal(Triangle)
    "_Z13getUnitNormal8Triangle",
    // ptotProjection(Triangle, Point3D)
    "_Z14ptotProjection8Triangle7Point3D",
    // ptotDistance(Triangle, Point3D)
    "_Z12ptotDistance8Triangle7Point3D",
    // ltotInterPoint(Triangle, Line)
    "_Z14ltotInterPoint8Triangle4Line",
    // areaOfTriangle(Triangle)
    "_Z14areaOfTriangle8Triangle",
    // firstOrderBezier(Point3D, Point3D, int)
    "_Z16firstOrderBezier7Point3DS_i",
    // secondOrderBezier(Point3D, Point3D, Point3D, int)
    "_Z17secondOrderBezier7Point3DS_S_i",
    // thirdOrderBezier(Point3D, Point3D, Point3D, Point3D, int)
    "_Z16thirdOrderBezier7Point3DS_S_S_i",
    // checkConvex(std::vector<Point3D, std::allocator<Point3D> > const&, std::vector<bool, std::allocator<bool> >&)
    "_Z11checkConvexRKSt6vectorI7Point3DSaIS0_EERS_IbSaIbEE",
    // isConvex(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z8isConvexRKSt6vectorI7Point3DSaIS0_EE",
    // areaOfPolygon(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z13areaOfPolygonRKSt6vectorI7Point3DSaIS0_EE",
    // isConterClock(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z13isConterClockRKSt6vectorI7Point3DSaIS0_EE",
    // boxOfPolygon(std::vector<Point3D, std::allocator<Point3D> > const&, Point3D&, Point3D&)
    "_Z12boxOfPolygonRKSt6vectorI7Point3DSaIS0_EERS0_S5_",
    // isPointInPolygon(std::vector<Point3D, std::allocator<Point3D> > const&, Point3D)
    "_Z16isPointInPolygonRKSt6vectorI7Point3DSaIS0_EES0_",
    // isSegInPolygon(std::vector<Point3D, std::allocator<Point3D> > const&, Line)
    "_Z14isSegInPolygonRKSt6vectorI7Point3DSaIS0_EE4Line",
    // isCircleInPolygon(std::vector<Point3D, std::allocator<Point3D> > const&, Point3D, double)
    "_Z17isCircleInPolygonRKSt6vectorI7Point3DSaIS0_EES0_d",
    // centerOfPolygon(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z15centerOfPolygonRKSt6vectorI7Point3DSaIS0_EE",
    // pointInPolygon(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z14pointInPolygonRKSt6vectorI7Point3DSaIS0_EE",
    // findConvexGraham(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z16findConvexGrahamRKSt6vectorI7Point3DSaIS0_EE",
    // cmp(Point3D, Point3D)
    "_Z3cmp7Point3DS_",
    // findConvex(std::vector<Point3D, std::allocator<Point3D> > const&)
    "_Z10findConvexRKSt6vectorI7Point3DSaIS0_EE",
    // segToCircle(Point3D, double, Line)
    "_Z11segToCircle7Point3Dd4Line",
    // pointToCircle(Point3D, double, Point3D)
    "_Z13pointToCircle7Point3DdS_",
    // lineToCircle(Point3D, double, Line)
    "_Z12lineToCircle7Point3Dd4Line",
    // circleToCircle(Point3D, double, Point3D, double)
    "_Z14circleToCircle7Point3DdS_d",
    // Pinhole views of a panorama and two-view pose
    // CalcMapofWuJiBianToJW(fish2commView_T&)
    "_Z21CalcMapofWuJiBianToJWR15fish2commView_T",
    // CreateImage_Basefish2comm(fish2commView_T&, cv::Mat&)
    "_Z25CreateImage_Basefish2commR15fish2commView_TRN2cv3MatE",
    // CvtFromjw2CommView(cv::Point_<float>&, fish2commView_T&, cv::Point_<float>&)
    "_Z18CvtFromjw2CommViewRN2cv6Point_IfEER15fish2commView_TS2_",
    // CvtDisparity_jw_commImg(cv::Mat&, fish2commView_T&)
    "_Z23CvtDisparity_jw_commImgRN2cv3MatER15fish2commView_T",
    // pose_estimation_2d2dReld(std::vector<cv::Point2f>&, std::vector<cv::Point2f>&, int, fish2commView_T&, cv::Mat&, cv::Mat&)
    "_Z24pose_estimation_2d2dReldRSt6vectorIN2cv6Point_IfEESaIS2_EES5_iR15fish2commView_TRNS0_3MatES9_",
    // FilterVector(std::vector<cv::Point2f>&, std::vector<cv::Point2f>&, int)
    "_Z12FilterVectorRSt6vectorIN2cv6Point_IfEESaIS2_EES5_i",
    // isRotationMatrix(cv::Mat&)
    "_Z16isRotationMatrixRN2cv3MatE",
    // rotationMatrixToEulerAngles(cv::Mat&)
    "_Z27rotationMatrixToEulerAnglesRN2cv3MatE",
    // rotationMatrixToEulerAngles_float(cv::Mat&)
    "_Z33rotationMatrixToEulerAngles_floatRN2cv3MatE",
    // eulerAnglesToRotationMatrix(cv::Vec3f&)
    "_Z27eulerAnglesToRotationMatrixRN2cv3VecIfLi3EEE",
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
    // reld_mouse_callback_dragon(int, int, int, int, void*)
    "_Z26reld_mouse_callback_dragoniiiiPv",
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
    // Two-strip linear fusion and the plain lens-row processes
    // Fusion_with_TwoRect_Multi_Linear_biliner_V3(chart*, unsigned char*, int, ReldRect, chart*, unsigned char*,
    //   int, ReldRect, unsigned char*, int, ReldRect, float x 6, int, int, int, int)
    "_Z43Fusion_with_TwoRect_Multi_Linear_biliner_V3P28_FinalChartXiShuAndZuoBiao_tPhi8ReldRectS0_S1_iS2_S1_iS2_"
    "ffffffiiii",
    // Fusion_with_TwoRect_Multi_Linear_biliner_V2: the same without the sampling mode
    "_Z43Fusion_with_TwoRect_Multi_Linear_biliner_V2P28_FinalChartXiShuAndZuoBiao_tPhi8ReldRectS0_S1_iS2_S1_iS2_"
    "ffffffiii",
    // Fusion_with_TwoRect(_FinalChart_t*, unsigned char*, ReldRect, _FinalChart_t*, unsigned char*, ReldRect,
    //   unsigned char*, int, ReldRect, int x 6, unsigned char*)
    "_Z19Fusion_with_TwoRectP13_FinalChart_tPh8ReldRectS0_S1_S2_S1_iS2_iiiiiiS1_",
    // FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3(_RH_Data_struct_bilinear*)
    "_Z53FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3P24_RH_Data_struct_bilinear",
    "_Z10YS_a_ImagePhiiifff",                // YS_a_Image(unsigned char*, int, int, int, float, float, float)
    "_Z23YS_a_ImageMultiCore2019Phiiifffi",  // YS_a_ImageMultiCore2019(..., float, float, float, int)
    // PanDuanReld_RectIsInChart(ReldRect*, _FinalChart_t*, int, int)
    "_Z25PanDuanReld_RectIsInChartP8ReldRectP13_FinalChart_tii",
    "_Z25Set_SHUIPINGOPFUSIONdebugi",  // Set_SHUIPINGOPFUSIONdebug(int)
    // Proc_A360_Mul_Bil_ReldRH(_interface_rgb_bilinear*, unsigned char**, int*, unsigned char*, int, int, int, int*,
    //   int)
    "_Z24Proc_A360_Mul_Bil_ReldRHP23_interface_rgb_bilinearPPhPiS1_iiiS3_i",
    // Proc_A360_FenCi(_interface_rgb_bilinear*, unsigned char**, int*, unsigned char*, int)
    "_Z15Proc_A360_FenCiP23_interface_rgb_bilinearPPhPiS1_i",
    "_Z13GetAliginInfoP23_interface_rgb_bilinearPci",  // GetAliginInfo(_interface_rgb_bilinear*, char*, int)
    // CalcFirstColumnofFrontCamera_neibu(_interface_rgb_bilinear*, int, int, int)
    "_Z34CalcFirstColumnofFrontCamera_neibuP23_interface_rgb_bilineariii",
    "_Z28CalcFirstColumnofFrontCameraP12Stitching360iii",  // CalcFirstColumnofFrontCamera(Stitching360*, int, int, int)
    // perform_bottom_fix_if_need(_interface_rgb_bilinear*, unsigned char*, int)
    "_Z26perform_bottom_fix_if_needP23_interface_rgb_bilinearPhi",
    // Two-strip optical-flow fusion and the colour-matched lens-row processes
    // Fusion_with_TwoRect_OpticalFlow_biliner(chart*, unsigned char*, int, ReldRect, chart*, unsigned char*, int,
    //   ReldRect, unsigned char*, int, ReldRect, float x 6, int, int, int, int)
    "_Z39Fusion_with_TwoRect_OpticalFlow_bilinerP28_FinalChartXiShuAndZuoBiao_tPhi8ReldRectS0_S1_iS2_S1_iS2_ffffffiiii",
    // FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(_RH_Data_struct_bilinear*)
    "_Z49FenZhuang_Fusion_with_TwoRect_OpticalFlow_bilinerP24_RH_Data_struct_bilinear",
    // Process_A360_ReldRHWay(_interface_rgb_bilinear*, unsigned char**, int*, unsigned char*, int, unsigned char,
    //   int, int)
    "_Z22Process_A360_ReldRHWayP23_interface_rgb_bilinearPPhPiS1_ihii",
    // Proc_A360_OpticalF_Bil(_interface_rgb_bilinear*, unsigned char**, int*, unsigned char*, int, unsigned char,
    //   int, int, int*, int, int, int, double*)
    "_Z22Proc_A360_OpticalF_BilP23_interface_rgb_bilinearPPhPiS1_ihiiS3_iiiPd",
    // Proc_360_OpticalFlow_or_ReldRH_DingBu(_interface_rgb_Only2Tou*, unsigned char**, int*, unsigned char*, int,
    //   unsigned char, unsigned char, int, int, int*, int, int)
    "_Z37Proc_360_OpticalFlow_or_ReldRH_DingBuP23_interface_rgb_Only2TouPPhPiS1_ihhiiS3_ii",
    // Common fusion buffer and its lens-row process
    // InitGongRH(_interface_rgb_bilinear*, int, int, _gong_zi_rh*)
    "_Z10InitGongRHP23_interface_rgb_bilineariiP11_gong_zi_rh",
    "_Z24Reconstructor_gongRH_imgiiiP11_gong_zi_rh",  // Reconstructor_gongRH_img(int, int, int, _gong_zi_rh*)
    // Reconstructor_jw_from_RHPic(unsigned char*, int, ReldRect, _gong_zi_rh*, ReldRect, unsigned char*, int)
    "_Z27Reconstructor_jw_from_RHPicPhi8ReldRectP11_gong_zi_rhS0_S_i",
    "_Z10Gong_rh_doiiiiP11_gong_zi_rh",  // Gong_rh_do(int, int, int, int, _gong_zi_rh*)
    // Proc_A360_OpticalF_GongRH(_interface_rgb_bilinear*, unsigned char**, int*, unsigned char*, int, unsigned char,
    //   unsigned char, int, int, int*, int)
    "_Z25Proc_A360_OpticalF_GongRHP23_interface_rgb_bilinearPPhPiS1_ihhiiS3_i",
    "_Z19TogetherDoOpticalRHiiPi",                // TogetherDoOpticalRH(int, int, int*)
    "_Z36Set_2Tou_NewWay_stitchColor_biLineari",  // Set_2Tou_NewWay_stitchColor_biLinear(int)
    "_Z25Set_2Tou_InterpolationWayi",             // Set_2Tou_InterpolationWay(int)
    // Plane transforms: segment-to-segment matrices
    // Point2f_2_Point2D(cv::Point_<float>&)
    "_Z17Point2f_2_Point2DRN2cv6Point_IfEE",
    // Point2D_2_Point2f(POINT2D&)
    "_Z17Point2D_2_Point2fR7POINT2D",
    // FanZhuangLINESEG(LINESEG)
    "_Z16FanZhuangLINESEG7LINESEG",
    // PlaneCvtPOINT2D(POINT2D, double*)
    "_Z15PlaneCvtPOINT2D7POINT2DPd",
    // PlaneCvtLINESEG(LINESEG, double*)
    "_Z15PlaneCvtLINESEG7LINESEGPd",
    // matrixMul1_reld(double*, double*, int, int, int, double*, int, int, int)
    "_Z15matrixMul1_reldPdS_iiiS_iii",
    // CalcPlaneMatrix(LINESEG, LINESEG, double*)
    "_Z15CalcPlaneMatrix7LINESEGS_Pd",
    // Room layout and joining rooms through doors
    // CubeStructInit(_cubeStruct*, int)
    "_Z14CubeStructInitP11_cubeStructi",
    // calcCubeBaseSeveralPoints(std::vector<POINT2D, std::allocator<POINT2D> >*, POINT2D, std::vector<POINT2D, std::allocator<POINT2D> >*, int, int, double, _cubeStruct*)
    "_Z25calcCubeBaseSeveralPointsPSt6vectorI7POINT2DSaIS0_EES0_S3_iidP11_cubeStruct",
    // FindLINESEGInCubeStruct(_cubeStruct*, double&, double&)
    "_Z23FindLINESEGInCubeStructP11_cubeStructRdS1_",
    // CalcConnectMatrix(int*, int*, _cubeStruct*)
    "_Z17CalcConnectMatrixPiS_P11_cubeStruct",
    // Plan drawing
    // showPointsReld_dikaer_2_image(double, double, double)
    "_Z29showPointsReld_dikaer_2_imageddd",
    // showPointsReld_image_2_dikaer(double, cv::Point_<int>, double&, double&)
    "_Z29showPointsReld_image_2_dikaerdN2cv6Point_IiEERdS2_",
    // drawArrow(cv::Mat&, cv::Point_<int>, cv::Point_<int>, int, int, cv::Scalar_<double>&, int, int)
    "_Z9drawArrowRN2cv3MatENS_6Point_IiEES3_iiRNS_7Scalar_IdEEii",
    // showPointsReld(std::vector<POINT2D, std::allocator<POINT2D> >&, std::vector<POINT2D, std::allocator<POINT2D> >&, double&)
    "_Z14showPointsReldRSt6vectorI7POINT2DSaIS0_EES3_Rd",
    // showPointsReldMultiRoom(_cubeStruct*, int*, int)
    "_Z23showPointsReldMultiRoomP11_cubeStructPii",
    // showPointsReldMultiRoom(std::vector<std::vector<POINT2D, std::allocator<POINT2D> >, std::allocator<std::vector<POINT2D, std::allocator<POINT2D> > > >&, std::vector<std::vector<POINT2D, std::allocator<POINT2D> >, std::allocator<std::vector<POINT2D, std::allocator<POINT2D> > > >&, double&)
    "_Z23showPointsReldMultiRoomRSt6vectorIS_I7POINT2DSaIS0_EESaIS2_EES5_Rd",
    // Line mask, flow and length previews, point-cloud file
    // FindLines_useful(cv::Mat&)
    "_Z16FindLines_usefulRN2cv3MatE",
    // show_gl(cv::Mat&, cv::Mat&, int)
    "_Z7show_glRN2cv3MatES1_i",
    // SaveCP_with_rectReld(int, cv::Mat&, std::vector<cv::Point_<float>, std::allocator<cv::Point_<float> > >&, std::vector<cv::Point3_<double>, std::allocator<cv::Point3_<double> > >&)
    "_Z20SaveCP_with_rectReldiRN2cv3MatERSt6vectorINS_6Point_IfEESaIS4_EERS2_INS_7Point3_IdEESaIS9_EE",
    // fnSaveCP(std::vector<cloudPoint_r_T, std::allocator<cloudPoint_r_T> >&)
    "_Z8fnSaveCPRSt6vectorI14cloudPoint_r_TSaIS0_EE",
    // Three- and four-lens rig calibration and the zenith repair's angle
    // CCalibration_r::Calibration_360_VR_3TouVersion(int, bool, double*, double*, int, int*, bool, char**, int, char*, char*, int, bool, bool)
    "_ZN14CCalibration_r30Calibration_360_VR_3TouVersionEibPdS0_iPibPPciS2_S2_ibb",
    // CCalibration_r::Calibration_360_4Tou_clip(int, int, bool, double*, double*, int, int*, bool, char**, int, char*, char*, int, bool, bool)
    "_ZN14CCalibration_r25Calibration_360_4Tou_clipEiibPdS0_iPibPPciS2_S2_ibb",
    "g_dingANGLE_bet_2_cams",
    // Table unpack from stored calibration
    // cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_1(bool, int*, char*, char*)
    "_ZN12cppInterface30JieYaBiaoGe_2Sensors_2Mu_WAY_1EbPiPcS1_",
    // cppInterface::JieYaBiaoGe_2Sensors_2Mu_WAY_2(bool, int*, char*, char*)
    "_ZN12cppInterface30JieYaBiaoGe_2Sensors_2Mu_WAY_2EbPiPcS1_",
    // cppInterface::jieya_k4tou_pinjie(bool, char*, int*)
    "_ZN12cppInterface18jieya_k4tou_pinjieEbPcPi",
    // cppInterface::JieYaBiaoGe_4Sensors3D_v1(int*, char*, char*), its _v2 form and JieYaBiaoGe_4Sensors3D
    "_ZN12cppInterface25JieYaBiaoGe_4Sensors3D_v1EPiPcS1_",
    "_ZN12cppInterface25JieYaBiaoGe_4Sensors3D_v2EPiPcS1_",
    "_ZN12cppInterface22JieYaBiaoGe_4Sensors3DEPiPcS1_",
    // Calibration test and display helpers
    // CCalibration_r::ping4zhang()
    "_ZN14CCalibration_r10ping4zhangEv",
    // CCalibration_r::findHomography_me(cv::Mat&, cv::Mat&, bool)
    "_ZN14CCalibration_r17findHomography_meERN2cv3MatES2_b",
    // CCalibration_r::findHomography_me(_IplImage*, _IplImage*, bool)
    "_ZN14CCalibration_r17findHomography_meEP9_IplImageS1_b",
    // CCalibration_r::findHomography_me(frame_t*, frame_t*, bool)
    "_ZN14CCalibration_r17findHomography_meEP7frame_tS1_b",
    // CCalibration_r::Array2IplImage(unsigned char*, _IplImage*)
    "_ZN14CCalibration_r14Array2IplImageEPhP9_IplImage",
    // CCalibration_r::showimage_uint8(unsigned char*, int, int, char*, short, short, int*, int*)
    "_ZN14CCalibration_r15showimage_uint8EPhiiPcssPiS2_",
    // CCalibration_r::showimage_uint8_With360Drag(unsigned char*, int, int, int*, int*)
    "_ZN14CCalibration_r27showimage_uint8_With360DragEPhiiPiS1_",
    // CCalibration_r::showimage_ipl(_IplImage*, char*)
    "_ZN14CCalibration_r13showimage_iplEP9_IplImagePc",
    // CCalibration_r::showimage_Mat(cv::Mat&, char*)
    "_ZN14CCalibration_r13showimage_MatERN2cv3MatEPc",
    // Cylinder and sphere calibration drivers: CCalibration_r::Calibration_cyclinder180(bool, int), its _5640
    // and _5640_KTR forms, Calibration_cyclinder180_KTR(bool, int, int*), Calibration_Sphere180(bool, int) and
    // Calibration_Sphere360(bool, int)
    "_ZN14CCalibration_r24Calibration_cyclinder180Ebi",
    "_ZN14CCalibration_r29Calibration_cyclinder180_5640Ebi",
    "_ZN14CCalibration_r33Calibration_cyclinder180_5640_KTREbi",
    "_ZN14CCalibration_r28Calibration_cyclinder180_KTREbiPi",
    "_ZN14CCalibration_r21Calibration_Sphere180Ebi",
    "_ZN14CCalibration_r21Calibration_Sphere360Ebi",
    // lowe_color_2(float*, std::vector<unsigned char>&, int, double*) and lowe_color_1 of the same arguments
    "_Z12lowe_color_2PfRSt6vectorIhSaIhEEiPd",
    "_Z12lowe_color_1PfRSt6vectorIhSaIhEEiPd",
    "_Z6beta_idi",  // beta_i(double, int)
    // calcColorChartShun_BeiShuKeTiao(int*, int*, int, float*, float*, float, float)
    "_Z31calcColorChartShun_BeiShuKeTiaoPiS_iPfS0_ff",
    // ProcessCylinderRTMosaic_RGB_UNION_4Thread(interFaceCyc__RGB_t*, unsigned char**, unsigned char*, unsigned char)
    "_Z41ProcessCylinderRTMosaic_RGB_UNION_4ThreadP19interFaceCyc__RGB_tPPhS1_h",
    // SHITI_5Cameras_360ProcessWithExpoCompesate(_FinalChartImgIndex_t*, unsigned char**, unsigned char*,
    //   unsigned char, _ExposureCompesate_sphere*, int, _SphereRHAndInt*), and AllOver with a double more
    "_Z42SHITI_5Cameras_360ProcessWithExpoCompesateP21_FinalChartImgIndex_tPPhS1_hP25_ExposureCompesate_"
    "sphereiP15_SphereRHAndInt",
    "_Z49SHITI_5Cameras_360ProcessWithExpoCompesateAllOverP21_FinalChartImgIndex_tPPhS1_hP25_ExposureCompesate_"
    "sphereiP15_SphereRHAndIntd",
    // SHITI_5Cameras_360Process(_SphereRHAndInt*, int, _FinalChartImgIndex_t*, unsigned char**, unsigned char*,
    //   unsigned char, void*)
    "_Z25SHITI_5Cameras_360ProcessP15_SphereRHAndIntiP21_FinalChartImgIndex_tPPhS3_hPv",
    // Zenith fusion of the four-lens rig.
    "_Z17ForK4DingBuFusionPPhPiP19_ForDingBu2MuPinjieiPc",
    "_Z27ForK4DingBuFusionWithBigImgRKN2cv3MatERS0_P19_ForDingBu2MuPinjie",
    "_Z39ForK4DingBuFusionWithBigImg_LIMITMEMORYRKN2cv3MatEiiP19_ForDingBu2MuPinjieiPc",
    "_Z35Ave_shift_chonghe_sameAsOpticalFlowRN2cv3MatES1_iiS1_",
    "_Z52do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_FaseP23_interface_rgb_bilineariiPiPFviEiPc",
    // hdr21(char (*) [512], cv::Mat*, int, void (*)(int), int, int)
    "_Z5hdr21PA512_cPN2cv3MatEiPFviEii",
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
