// The shared library's export list and version, and the command-line
// driver: usage errors, a stitch with its panorama and metadata, a refused
// photo count, an extraction.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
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
    EXPECT_NE(run.output.find("result: -5 "), std::string::npos) << run.output;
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

}  // namespace
