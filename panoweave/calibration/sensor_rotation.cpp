/* Chart sets of rigs whose sensors are mounted on their side, taken from
 * their fixed calibration folders: the cylinder rig's 180-degree cut and
 * the five-lens rig's turned and trimmed text charts. */
#include <vector>

#include "calibration/alignment_file.h"
#include "calibration/calibration_folders.h"
#include "calibration/five_lens_trimming.h"
#include "calibration/owned_charts.h"
#include "tables/calibration_r.h"
#include "tables/chart_files.h"
#include "tables/chart_surgery.h"
#include "tables/interface_heads.h"

namespace {

bool readChart(_FinalChart_t* chart, const char* folder, int index) {
    return read_pfinalChart(chart, folder, index) == 0;
}

bool readChart(_FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index) {
    return read_pfinalChart(chart, folder, index, 1) == 0;
}

template <class Chart>
bool readCharts(const char* folder, OwnedCharts<Chart>& set) {
    for (int k = 0; k < set.size(); ++k)
        if (!readChart(&set[k], folder, k)) return false;
    return true;
}

void writeText(const _FinalChart_t& chart, const char* folder, int index) {
    CCalibration_r::WriteTxt_YS(reinterpret_cast<const short*>(chart.entries), folder, index, chart.width_origin,
                                chart.height_origin, chart.width_out, chart.height_out);
}

void writeText(const _FinalChartXiShuAndZuoBiao_t& chart, const char* folder, int index) {
    CCalibration_r::WriteTxt_YS(chart.entries, folder, index, chart.width_origin, chart.height_origin, chart.width_out,
                                chart.height_out);
}

// The five-lens set of inFolder trimmed into text charts of outFolder;
// nothing written unless the alignment names five cameras and every step
// succeeds.
template <class Chart>
void trimFiveLensFolder(const char* inFolder, const char* outFolder) {
    std::vector<int> seams;
    if (!readChartAlignment(inFolder, &seams) || ringCameraCount(seams) != kFiveLensCameras) return;
    OwnedCharts<Chart> set(kFiveLensCameras);
    std::vector<Chart> trimmed;
    if (!readCharts(inFolder, set) || !trimFiveLensSet(seams, set.data(), &trimmed)) return;
    for (int k = 0; k < static_cast<int>(trimmed.size()); ++k) writeText(trimmed[k], outFolder, k);
    FreefinalChart(trimmed.data(), static_cast<int>(trimmed.size()));
}

}  // namespace

void CCalibration_r::Cyc180SensorShunRotate90() {
    std::vector<int> seams;
    if (!readChartAlignment(PW_CYLINDER_CALIBRATION_FOLDER, &seams)) return;
    const int cameras = stripCameraCount(seams);
    if (cameras < 2 || cameras > kMaxChartCameras) return;
    OwnedCharts<_FinalChart_t> set(cameras), cut(cameras);
    if (readCharts(PW_CYLINDER_CALIBRATION_FOLDER, set)) TiquPart_180(cameras, seams, set.data(), cut.data());
}

void CCalibration_r::Fish360SensorShunRotate90_ZuiJinLin() {
    trimFiveLensFolder<_FinalChart_t>(PW_FIVE_LENS_FOLDER, PW_FIVE_LENS_NEAREST_TEXT_FOLDER);
}

void CCalibration_r::Fish360SensorShunRotate90_ShuanXianXing() {
    trimFiveLensFolder<_FinalChartXiShuAndZuoBiao_t>(PW_FIVE_LENS_BILINEAR_FOLDER, PW_FIVE_LENS_BILINEAR_TEXT_FOLDER);
}
