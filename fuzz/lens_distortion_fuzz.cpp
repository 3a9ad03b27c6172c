// libFuzzer target: the readers of a lens's distortion files on arbitrary
// bytes. The input's first 16 bytes become the distortion chart header and
// the rest its float table; a chart that loads is applied to a frame of its
// source size in both sampling modes. The whole input also becomes the lens
// distortion record, whose chart is built and written when its rectangle is
// small, and a camera parameter file.
#include <opencv2/stitching/detail/camera.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagecore/cylinder_distortion.h"
#include "scratch_folder.h"
#include "tables/lens_distortion_files.h"

namespace {

// Charts and frames larger than this are left out: each input would build
// them in full (the unit tests build such charts).
constexpr int64_t kMaxPixels = int64_t(1) << 14;

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void loadChart(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const size_t headerBytes = size < 16 ? size : 16;
    if (!writeFile(folder + "YSChartDistor.hdr", data, headerBytes) ||
        !writeFile(folder + "YSChartDistorFloat.raw", data + headerBytes, size - headerBytes))
        return;
    Distortion_Trans chart{};
    if (readCahrt_distorByPath_SameCali(&chart, folder.c_str()) == 0 && chart.width > 0 && chart.height > 0) {
        if (!chart.map || !chart.weights || !chart.fractions || !chart.floatMap) std::abort();
        if (static_cast<int64_t>(chart.srcWidth) * chart.srcHeight <= kMaxPixels) {
            frame_t* src = allocframe(chart.srcWidth + 1, chart.srcHeight + 1, 1);
            frame_t* dst = allocframe(chart.width + 1, chart.height + 1, 1);
            if (src && dst &&
                (processDistronTrans(&chart, src, dst, 1, 128) != 0 ||
                 processDistronTrans(&chart, src, dst, 0, 128) != 0))
                std::abort();
            freeframe(src);
            freeframe(dst);
        }
    }
    closeDistronTrans(&chart);
}

void buildRecordChart(const uint8_t* data, size_t size) {
    std::string folder = scratchFolder();
    if (!writeFile(folder + "little_remove_DISTORTION.xq", data, size)) return;
    _little_remove_DISTORTION record{};
    std::string name = "little_remove_DISTORTION.xq";
    if (readlittle_remove_DISTORTION(&record, folder.data(), name.data()) != 0) return;
    const int64_t w = int64_t(record.lastColumn) - record.firstColumn + 1;
    const int64_t h = int64_t(record.lastRow) - record.firstRow + 1;
    if (w * h > kMaxPixels) return;
    const int result = JieYa_littlechart_LenDistor(folder.data());
    if (result != 0 && result != 6612 && result != 6613 && result != 6614) std::abort();
}

void readCamera(const uint8_t* data, size_t size) {
    std::string folder = scratchFolder();
    if (!writeFile(folder + "0.OPScampara", data, size)) return;
    cv::detail::CameraParams camera;
    if (Read_a_cameraPara(&camera, 0, folder.data()) == 0 && (camera.R.rows != 3 || camera.R.cols != 3)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    loadChart(data, size);
    buildRecordChart(data, size);
    readCamera(data, size);
    return 0;
}
