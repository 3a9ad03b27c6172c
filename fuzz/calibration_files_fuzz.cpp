// libFuzzer target: the calibration tools' file readers on arbitrary bytes.
// The input becomes the seam alignment file "YSChartAligin.txt", an int
// array file, the lens point-pair file "Points_2.memory" (read in both
// layouts and as the four-lens point file), the sensor model files, the
// table head toggle and the point-pair slot "../RELDLib/filestorage/1.xml" (the
// process works in "work/" of the scratch folder, beside "RELDLib/").
// An input starting with '*' makes the slot from a sound slot written by
// the library, with points and a matrix from the input's first bytes, then
// cut and edited by the rest, so that the storage reader meets near-sound
// documents that random bytes seldom form. The readers must neither crash
// nor read out of bounds; what they return is checked for its promises.
// The zenith repair runs in mode 0 on sound lens files with the input as
// its ring head "IF.if" and chart 0 header (the first 140 bytes, then 16),
// and the table unpack reads the input as "LenPara.para".
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "calibration/alignment_file.h"
#include "calibration/calibration_api.h"
#include "calibration/calibration_codes.h"
#include "calibration/point_pair_file.h"
#include "fuzz_files.h"
#include "scratch_folder.h"
#include "tables/calibration_r.h"

namespace {

const std::string& workFolder() {
    static const std::string folder = [] {
        const std::string work = scratchFolder() + "work/";
        CCalibration_r::CreateNecessaryFolder(work.c_str());
        CCalibration_r::CreateNecessaryFolder((scratchFolder() + "RELDLib/").c_str());
        CCalibration_r::CreateNecessaryFolder((scratchFolder() + "RELDLib/filestorage/").c_str());
        if (chdir(work.c_str()) != 0) std::abort();
        return work;
    }();
    return folder;
}

void readAlignment(const uint8_t* data, size_t size) {
    if (!writeFuzzFile(workFolder() + "YSChartAligin.txt", data, size)) return;
    std::vector<int> seams;
    if (!readChartAlignment(workFolder().c_str(), &seams)) std::abort();
    for (int v : seams)
        if (v < 1) std::abort();
}

void readInts(const uint8_t* data, size_t size) {
    const std::string path = workFolder() + "ints.txt";
    if (!writeFuzzFile(path, data, size)) return;
    std::vector<int> values(1 + (size > 0 ? data[0] : 0), -7);
    if (!CCalibration_r::readIntArray(path.c_str(), values.data(), static_cast<int>(values.size()))) std::abort();
}

// Every pair of both layouts can be read; a file shorter than a layout
// reads as zeros past its end.
void readPointPairs(const uint8_t* data, size_t size) {
    if (!writeFuzzFile(workFolder() + "Points_2.memory", data, size)) return;
    for (PointPairLayout layout : {PointPairLayout::kThreePairs, PointPairLayout::kTwoPairs}) {
        LensPointPairs pairs;
        if (pairs.read(workFolder().c_str(), layout) != 0) std::abort();
        const int perLens = static_cast<int>(layout);
        for (int lens = 0; lens < kPointPairMaxLenses; ++lens)
            for (int k = 0; k < perLens; ++k) {
                const size_t at = (static_cast<size_t>(lens) * perLens + k) * sizeof(LensPointPair);
                const LensPointPair& p = pairs.pair(lens, k);
                // The bytes of the value the file holds, zeros past its end
                // (a value the end cuts keeps its first bytes).
                int32_t expected = 0;
                if (at < size) std::memcpy(&expected, data + at, std::min<size_t>(4, size - at));
                if (p.x0 != expected) std::abort();
            }
    }
}

// The sensor model readers on the input as each of their files.
void readSensorModel(const uint8_t* data, size_t size) {
    for (const char* name : {"xs.txt", "xs_inv.txt", "A.txt"})
        if (!writeFuzzFile(workFolder() + name, data, size)) return;
    double coefficients[6] = {};
    int angle = 0;
    CCalibration_r::ReadXS_map(workFolder().c_str(), coefficients);
    CCalibration_r::ReadXS_INVmap(workFolder().c_str(), coefficients);
    CCalibration_r::ReadAngleForFishSensors(workFolder().c_str(), &angle);
}

// The input as a plain head: scrambled and restored, the first 140 bytes
// come back; a shorter head is refused with both files as they were.
void toggleHead(const uint8_t* data, size_t size) {
    const std::string folder = workFolder() + "head/";
    CCalibration_r::CreateNecessaryFolder(folder.c_str());
    std::remove((folder + "IFJM.if").c_str());
    if (!writeFuzzFile(folder + "IF.if", data, size)) return;
    const int first = if_2_ifJIA(folder.c_str());
    if ((first == 0) != (size >= 140)) std::abort();
    if (first != 0) return;
    if (if_2_ifJIA(folder.c_str()) != 0) std::abort();
    const std::string back = fuzzFileText(folder + "IF.if");
    if (back.size() != 140 || std::memcmp(back.data(), data, 140) != 0) std::abort();
}

// The input as the four-lens point file of a rig with a loaded model.
void fourLensMatches(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        static double forward[6] = {1.1, 0, -0.02, 0, 0, 0}, inverse[6] = {0.9, 0, 0.01, 0, 0, 0};
        FishModelInMem = FishModel_caliAPI{forward, inverse, 190};
        const _circle_caliAPI circles[4] = {{100, 100, 95}, {100, 100, 95}, {100, 100, 95}, {100, 100, 95}};
        return SaveCircleInfo(circles, 4, 0, 0, false, workFolder().c_str(), 200, 200) == 0;
    }();
    if (!ready || !writeFuzzFile(workFolder() + "Points_2.memory", data, size)) return;
    const int code = CalcMatch_4TouV13D(workFolder().c_str());
    if (code != (size >= 64 ? 0 : kCalibInterfacePointsShort)) std::abort();
}

const char* const kSlot = "../RELDLib/filestorage/1.xml";

// A sound slot of up to 4 point pairs and a small matrix, then cut at one
// place and edited.
std::string damagedSlotText(const uint8_t* data, size_t size) {
    InputBytes in{data, size};
    std::vector<cv::Point2f> left, right;
    for (int i = in.next() % 5; i > 0; --i) {
        left.emplace_back(in.next() * 0.25f, in.next() - 128.f);
        right.emplace_back(in.next() * 1e3f, in.next() / 7.f);
    }
    cv::Mat homography(in.next() % 4, in.next() % 4, in.next() % 2 ? CV_64F : CV_16SC2);
    homography.setTo(cv::Scalar(in.next() / 3.0, -in.next()));
    CCalibration_r::Senior_WriteFileStorage(1, left, right, homography);
    std::string text = fuzzFileText(kSlot);
    damageText(in, &text);
    return text;
}

void readSlot(const uint8_t* data, size_t size) {
    const std::string damaged = size > 0 && data[0] == '*' ? damagedSlotText(data + 1, size - 1) : std::string();
    if (size > 0 && data[0] == '*') {
        data = reinterpret_cast<const uint8_t*>(damaged.data());
        size = damaged.size();
    }
    if (!writeFuzzFile(kSlot, data, size)) return;
    std::vector<cv::Point2f> left{{1.f, 2.f}}, right;
    cv::Mat homography = cv::Mat::eye(2, 2, CV_8U);
    if (!CCalibration_r::Senior_ReadFileStorage(1, left, right, homography)) {
        // Untouched on failure.
        if (left.size() != 1 || left[0].x != 1.f || !right.empty() || homography.rows != 2) std::abort();
        return;
    }
    // Every element of the homography is there: touch the last.
    if (!homography.empty()) {
        volatile uchar last = homography.ptr<uchar>(homography.rows - 1)[homography.cols * homography.elemSize() - 1];
        (void)last;
    }
}

}  // namespace

// A four-lens folder of small sound lens files (pictures 200 x 200, bands
// of 200 rows), "Match.pa" too short for its four matrices.
const std::string& zenithFolder() {
    static const std::string folder = [] {
        const std::string dir = workFolder() + "zenith/";
        CCalibration_r::CreateNecessaryFolder(dir.c_str());
        fisheyeC_t lens{};
        lens.srcWidth = lens.srcHeight = 200;
        lens.width = 160;
        lens.height = 200;
        lens.centerX = lens.centerY = 100;
        lens.radius = 95;
        for (int i = 0; i < 4; ++i)
            writeFuzzFile(dir + "fc_yh_" + std::to_string(i) + ".fc", reinterpret_cast<const uint8_t*>(&lens),
                          kFisheyeHeadBytes);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        writeFuzzFile(dir + "Match.pa", reinterpret_cast<const uint8_t*>(identity), sizeof identity);
        return dir;
    }();
    return folder;
}

bool oneOf(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (code == c) return true;
    return false;
}

void zenithRepair(const uint8_t* data, size_t size) {
    const std::string& dir = zenithFolder();
    const size_t head = std::min<size_t>(size, 140);
    if (!writeFuzzFile(dir + "IF.if", data, head) ||
        !writeFuzzFile(dir + "YSChart_B_000.hdr", data + head, std::min<size_t>(size - head, 16)))
        return;
    // An equidistant lens of 200 degrees.
    double coefficients[13] = {1 / (100 * 3.14159265358979 / 180)};
    CCalibration_r calib;
    std::string folder = dir;
    const int code = calib.For2Mu_ding_PinJieXiuFu(0, true, coefficients, coefficients + 6, 200, nullptr, true, nullptr,
                                                   2, &folder[0]);
    if (!oneOf(code, {0, 3333, 4444, 2221, kCalibTablesNotBuilt})) std::abort();
    if (!std::isfinite(CCalibration_r::Read_g_dingANGLE_bet_2_cams())) std::abort();
}

// The unpack refuses lens parameters that are short or not finite (7); sound
// ones reach the rebuild, which stops at the short "Match.pa".
void unpackLenPara(const uint8_t* data, size_t size) {
    const std::string& dir = zenithFolder();
    if (!writeFuzzFile(dir + "LenPara.para", data, size)) return;
    std::string folder = dir;
    CCalibration_r calib;
    int progress = -1;
    const int code = calib.neibu_jieya_2tou_pinjie_WAY_1(true, &progress, &folder[0], &folder[0]);
    if (!oneOf(code, {7, kCalibBadFieldAngle, kCalibTablesNotBuilt, 8802})) std::abort();
    if (code == 7 && progress != 0) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    readAlignment(data, size);
    readInts(data, size);
    readPointPairs(data, size);
    readSensorModel(data, size);
    toggleHead(data, size);
    fourLensMatches(data, size);
    readSlot(data, size);
    zenithRepair(data, size);
    unpackLenPara(data, size);
    return 0;
}
