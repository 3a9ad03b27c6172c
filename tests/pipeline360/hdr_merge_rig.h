// A four-lens fisheye rig for the two-exposure HDR merge: a synthetic
// high-dynamic-range scene rendered through one fisheye lens model into four
// lens pictures 90 degrees apart, at two exposures; lens-row charts made
// from the same model (each chart is the lens's equirectangular band of 180
// degrees); and the lens files the merge's lens-to-panorama map reads. So
// the charts, the map and the pictures agree, as a calibrated camera's do.
//
// Geometry: the panorama W x H = 512 x 256 spans 360 x 180 degrees; each
// chart has W / 2 + 1 columns (180 degrees), column j of lens i's chart
// lies on panorama column 128 i + j - 64, and lens i's own band is chart
// columns [64, 192).
#ifndef PANOWEAVE_TESTS_PIPELINE360_HDR_MERGE_RIG_H
#define PANOWEAVE_TESTS_PIPELINE360_HDR_MERGE_RIG_H

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/defisheye.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/hdr_synthetic_scene.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int kRigLenses = 4;
constexpr int kRigPanoW = 512, kRigPanoH = 256;
constexpr int kRigChartW = kRigPanoW / 2 + 1;
constexpr int kRigBandFirst = 64, kRigBandEnd = 192;  // chart columns of each lens's own band
constexpr int kRigLensSide = 320;
constexpr double kRigFov = 180;
// Exposures of the scene: the bright one clips the sky, the dark one keeps it.
constexpr float kBrightEv = 0.5f, kDarkEv = -2.0f;

// Set names: exposure 0 then exposure 1 of lens i.
const std::vector<std::vector<std::string>> kFirstSetNames = {{"IMG_1_2.jpg", "IMG_1_1.jpg"},
                                                              {"IMG_2_2.jpg", "IMG_2_1.jpg"},
                                                              {"IMG_3_2.jpg", "IMG_3_1.jpg"},
                                                              {"IMG_4_2.jpg", "IMG_4_1.jpg"}};
const std::vector<std::vector<std::string>> kSecondSetNames = {
    {"0_1.jpg", "0_0.jpg"}, {"1_1.jpg", "1_0.jpg"}, {"2_1.jpg", "2_0.jpg"}, {"3_1.jpg", "3_0.jpg"}};

inline fisheyeC_t rigLens() {
    fisheyeC_t lens{};
    lens.srcWidth = lens.srcHeight = kRigLensSide;
    lens.width = kRigChartW;
    lens.height = kRigPanoH;
    lens.centerX = lens.centerY = kRigLensSide / 2;
    lens.radius = kRigLensSide / 2 - 12;
    return lens;
}

inline pwtest::Bytes bytesOf(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return pwtest::Bytes(p, p + size);
}

// The lens's band as a float map: chart pixel -> lens point (x < 0: none).
inline cv::Mat bandMap(const fisheyeC_t& lensHead, pwtest::LenPara para) {
    fisheyeC_t lens = lensHead;
    openFisheyeC_Non180(&lens, kLensPolynomial, para.data(), kRigFov / 2);
    cv::Mat map(lens.height, lens.width, CV_32FC2);
    for (int r = 0; r < map.rows; ++r)
        for (int c = 0; c < map.cols; ++c) {
            const float* p = lens.floatMap + 2 * (static_cast<size_t>(r) * lens.width + c);
            const bool inside = p[0] >= 0 && p[1] >= 0 && p[0] < lens.srcWidth - 1 && p[1] < lens.srcHeight - 1;
            map.at<cv::Vec2f>(r, c) = inside ? cv::Vec2f(p[0], p[1]) : cv::Vec2f(-1, -1);
        }
    closeFisheyeC(&lens);
    return map;
}

inline pwtest::TestChart chartOf(const cv::Mat& map) {
    pwtest::TestChart chart = pwtest::emptyTestChart(kRigLensSide, kRigLensSide, map.cols, map.rows);
    for (int r = 0; r < map.rows; ++r)
        for (int c = 0; c < map.cols; ++c) {
            const cv::Vec2f p = map.at<cv::Vec2f>(r, c);
            if (p[0] < 0) continue;
            const int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
            chart.at(r, c) = {x, y, static_cast<int>(std::lround((p[0] - x) * 15)),
                              static_cast<int>(std::lround((p[1] - y) * 15))};
        }
    return chart;
}

struct HdrMergeRig {
    fisheyeC_t lens = rigLens();
    pwtest::LenPara para = pwtest::makeLenPara(kRigFov);
    cv::Mat scene = hdrtest::radianceMap(cv::Size(kRigPanoW, kRigPanoH), 5);
    cv::Mat map = bandMap(lens, para);
    // pictures[e][i]: lens i at exposure e as the merge remaps it.
    std::vector<cv::Mat> pictures[2];
    pwtest::TempDir charts, work;

    HdrMergeRig() {
        const float evs[2] = {kBrightEv, kDarkEv};
        for (int e = 0; e < 2; ++e) {
            const cv::Mat exposure = hdrtest::renderExposure(scene, evs[e]);
            for (int i = 0; i < kRigLenses; ++i) {
                pwtest::RenderOptions options;
                // Lens i's axis on panorama column 128 i + 64 (the scene's middle at yaw 0).
                options.worldYaw = 2 * M_PI * (128.0 * i + 64 - kRigPanoW / 2) / kRigPanoW;
                const cv::Mat stored = pwtest::renderLensPicture(exposure, lens, para, options);
                pictures[e].push_back(pwtest::storedToStitchOrientation(stored));
            }
        }
        writeChartFolder();
    }

    void writeChartFolder() const {
        const pwtest::ChartFolderBuilder top(charts.folder());
        top.file("LenPara.para", bytesOf(para.data(), sizeof(double) * para.size()));
        top.file("fc_yh_0.fc", bytesOf(&lens, kFisheyeHeadBytes));
        std::filesystem::create_directories(charts.folder() + "HDRUSE");
        const pwtest::ChartFolderBuilder hdr(charts.folder() + "HDRUSE/");
        pwtest::TestCylinderHead head{kRigLenses, kRigPanoW, kRigPanoH, {}};
        const pwtest::TestChart chart = chartOf(map);
        for (int i = 0; i < kRigLenses; ++i) {
            head.seams.push_back({kRigBandEnd, kRigBandFirst});
            hdr.chart(pwtest::TestChartForm::kBilinear, i, chart);
        }
        hdr.cylinderHead(head);
    }

    // Writes the pictures of exposure e losslessly under the set's names.
    void writePictures(const std::vector<std::vector<std::string>>& names, const std::string& folder) const {
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < kRigLenses; ++i) {
                std::vector<uint8_t> png;
                cv::imencode(".png", pwtest::stitchToStoredOrientation(pictures[e][i]), png,
                             {cv::IMWRITE_PNG_COMPRESSION, 1});
                pwtest::ChartFolderBuilder(folder).file(names[i][e], pwtest::Bytes(png.begin(), png.end()));
            }
    }

    // A lens picture (as the merge remaps it) through its chart.
    cv::Mat band(const cv::Mat& picture) const {
        cv::Mat out;
        cv::remap(picture, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        return out;
    }
};

}  // namespace

#endif
