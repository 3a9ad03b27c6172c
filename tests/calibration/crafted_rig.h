// A ring rig of crafted lens records in a working folder, for the ring
// calibration tests, with readers of what the drivers write.
#ifndef PANOWEAVE_TESTS_CALIBRATION_CRAFTED_RIG_H
#define PANOWEAVE_TESTS_CALIBRATION_CRAFTED_RIG_H

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration_pictures.h"
#include "imagecore/inverse_lens.h"
#include "operator_script.h"
#include "rig_lens_records.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/working_folder.h"

namespace {

namespace fs = std::filesystem;

using pwtest::pathExists;

// A rig of crafted lens records in the working folder: lens pictures of
// 200 x 200 with the circle in the middle, sphere bands of 160 columns.
class CraftedRig {
public:
    explicit CraftedRig(int bandRows = 100, int lenses = 2) : lenses_(lenses), lens_(smallRigLens(bandRows)) {
        fs::create_directories(folder_);
    }

    std::string& folder() { return folder_; }
    std::string file(const std::string& name) const { return folder_ + name; }
    const fisheyeC_t& lens() const { return lens_; }
    fisheyeC_t& lens() { return lens_; }
    double* forward() { return para_.data(); }
    double* inverse() { return para_.data() + 6; }
    int fieldAngle() const { return static_cast<int>(para_[12]); }

    void writeLenses(bool optimised) const { writeLensRecords(folder_, lenses_, optimised, lens_); }
    // "Match.pa": every neighbour pair a shift by dx columns.
    void writeShiftMatch(double dx) const {
        std::vector<double> values;
        for (int i = 0; i < lenses_; ++i) values.insert(values.end(), {1, 0, dx, 0, 1, 0, 0, 0, 1});
        writeDoubles("Match.pa", values);
    }
    void writeDoubles(const std::string& name, const std::vector<double>& values) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        pwtest::writeFileBytes(file(name), pwtest::Bytes(bytes, bytes + values.size() * sizeof(double)));
    }
    // Lens pictures "lens<i>.png" of the records' source size.
    std::vector<std::string> writePictures(int width = 200, int height = 200) const {
        std::vector<std::string> paths;
        for (int i = 0; i < lenses_; ++i) {
            paths.push_back(file("lens" + std::to_string(i) + ".png"));
            cv::imwrite(paths.back(), texturedPicture(width, height, 7 + i));
        }
        return paths;
    }

    // The VR driver; paths empty for none.
    int run(int mode, bool optimised, std::vector<std::string> paths, int heightConstraint = 0, bool bilinear = true,
            int lensCount = 0, int fieldAngle = 0) {
        std::vector<char*> pointers;
        for (std::string& p : paths) pointers.push_back(&p[0]);
        progress = -1;
        char** list = pointers.empty() ? nullptr : pointers.data();
        const int n = lensCount != 0 ? lensCount : lenses_;
        const int angle = fieldAngle != 0 ? fieldAngle : this->fieldAngle();
        switch (driver) {
            case RigDriver::kOneLensModel:
                return calib.Calibration_360_VR_3TouVersion(mode, true, forward(), inverse(), angle, &progress,
                                                            optimised, list, n, &folder_[0], &folder_[0],
                                                            heightConstraint, true, bilinear);
            case RigDriver::kKeepLeft:
            case RigDriver::kKeepRight:
                return calib.Calibration_360_4Tou_clip(driver == RigDriver::kKeepRight ? 1 : 0, mode, true, forward(),
                                                       inverse(), angle, &progress, optimised, list, n, &folder_[0],
                                                       &folder_[0], heightConstraint, true, bilinear);
            case RigDriver::kVr:
                break;
        }
        return calib.Calibration_360_VR_2TouVersion(mode, true, forward(), inverse(), angle, &progress, optimised, list,
                                                    n, &folder_[0], &folder_[0], heightConstraint, true, bilinear);
    }

    // The driver run() calls.
    enum class RigDriver { kVr, kOneLensModel, kKeepLeft, kKeepRight };
    RigDriver driver = RigDriver::kVr;

    CCalibration_r calib;
    int progress = -1;

private:
    pwtest::ScopedWorkingFolder working_;
    std::string folder_ = fs::current_path().string() + "/rig/";
    int lenses_;
    fisheyeC_t lens_{};
    pwtest::LenPara para_ = pwtest::makeLenPara(190);
};

// Header sizes of the charts 0 .. n - 1 of a folder; a chart that cannot
// be read whole gives a size of -1.
struct ChartSize {
    int srcWidth, width, height;
};
inline std::vector<ChartSize> readChartSizes(const std::string& folder, int n, bool bilinear) {
    std::vector<ChartSize> sizes;
    for (int i = 0; i < n; ++i) {
        _FinalChartXiShuAndZuoBiao_t b{};
        _FinalChart_t nearest{};
        const int code =
            bilinear ? read_pfinalChart(&b, folder.c_str(), i, 1) : read_pfinalChart(&nearest, folder.c_str(), i);
        if (bilinear)
            sizes.push_back(code == 0 ? ChartSize{b.width_origin, b.width_out, b.height_out} : ChartSize{-1, -1, -1});
        else
            sizes.push_back(code == 0 ? ChartSize{nearest.width_origin, nearest.width_out, nearest.height_out}
                                      : ChartSize{-1, -1, -1});
        FreefinalChart(&b, 1);
        FreefinalChart(&nearest, 1);
    }
    return sizes;
}

// Nothing of a chart set in the folder.
inline void expectNoChartSet(const CraftedRig& rig) {
    EXPECT_FALSE(pathExists(rig.file("IF.if")));
    EXPECT_FALSE(pathExists(rig.file("YSChart_B_000.hdr")));
    EXPECT_FALSE(pathExists(rig.file("YSChart000.hdr")));
}

// "Points_2.memory" of the given int32 values, zero-padded to the layout.
inline void writePointFile(const CraftedRig& rig, const std::vector<int32_t>& values) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    pwtest::writeFileBytes(rig.file("Points_2.memory"), pwtest::Bytes(bytes, bytes + values.size() * 4));
}

// The mean shift of the pairs of lens i in corrected-picture coordinates.
inline cv::Point2d meanMappedShift(CraftedRig& rig, const std::vector<int32_t>& values, int lens, int pairs) {
    cv::Point2d sum;
    for (int k = 0; k < pairs; ++k) {
        const int32_t* p = values.data() + 4 * (pairs * lens + k);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GetMapCordinateFisheye_Non180(&rig.lens(), 1, rig.inverse(), p[0], p[1], &x0, &y0, rig.fieldAngle() / 2);
        GetMapCordinateFisheye_Non180(&rig.lens(), 1, rig.inverse(), p[2], p[3], &x1, &y1, rig.fieldAngle() / 2);
        sum += cv::Point2d(x1 - x0, y1 - y0);
    }
    return sum / pairs;
}

inline std::vector<double> readMatch(const CraftedRig& rig) {
    const pwtest::Bytes bytes = pwtest::readFileBytes(rig.file("Match.pa"));
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// Two picks of the side-by-side chooser: (140, 50) in the left band and
// (40, 50) in the right one, a shift of -100 columns.
// Each chooser takes the first key of its own set-up wait.
inline std::vector<pwwindow::ScriptedInput> operatorPicks(int seams) {
    const OperatorMouse mouse{kOnlyMovePrompt};
    std::vector<pwwindow::ScriptedInput> all;
    for (int s = 0; s < seams; ++s) {
        all.push_back(noKey());
        for (const cv::Point& p : {cv::Point(60, 50), cv::Point(120, 50)})
            for (const auto& in : {mouse.down(p.x, p.y), mouse.up(p.x, p.y), key('s')}) all.push_back(in);
    }
    return all;
}

}  // namespace

#endif
