// The five-lens angle optimiser (3^6 x 5^4 candidates of ten angles, each
// scored from 20 mapped points) against a reference of the same number of
// lens-point mappings, 20 a candidate, in a plain loop. Target: the
// optimiser within 1.3 times the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "calibration/calibration_folders.h"
#include "imagecore/inverse_lens.h"
#include "tables/calibration_r.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/working_folder.h"

namespace {

constexpr int kLenses = 5;
constexpr long kCandidates = 729L * 625L;  // 3^6 x 5^4
constexpr int kPointsACandidate = 20;

fisheyeC_t benchLens(int i) {
    fisheyeC_t lens{};
    lens.srcWidth = lens.srcHeight = 1600;
    lens.centerX = lens.centerY = 800;
    lens.radius = 780;
    lens.width = lens.height = 1600;
    lens.yaw = 0.01 * i;
    lens.roll = -0.02 * i;
    return lens;
}

// Two point pairs a lens near the right and left edges of its circle.
std::vector<int32_t> benchPairs() {
    std::vector<int32_t> values;
    for (int i = 0; i < kLenses; ++i)
        for (int k = 0; k < 2; ++k)
            values.insert(values.end(), {1450 + 20 * k, 700 + 200 * k, 150 - 20 * k, 710 + 200 * k});
    return values;
}

// The five-lens rig's folder with its lens and point files, in a scratch
// working folder for the benchmark's life.
class FiveLensFolder {
public:
    FiveLensFolder() {
        std::filesystem::create_directories(PW_FIVE_LENS_FOLDER);
        for (int i = 0; i < kLenses; ++i) {
            const fisheyeC_t lens = benchLens(i);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&lens);
            pwtest::writeFileBytes(PW_FIVE_LENS_FOLDER "fc_" + std::to_string(i) + ".fc",
                                   pwtest::Bytes(bytes, bytes + kFisheyeHeadBytes));
        }
        const std::vector<int32_t> pairs = benchPairs();
        pwtest::Bytes bytes(pairs.size() * sizeof(int32_t));
        std::memcpy(bytes.data(), pairs.data(), bytes.size());
        pwtest::writeFileBytes(PW_FIVE_LENS_FOLDER "Points_2.memory", bytes);
    }

private:
    pwtest::ScopedWorkingFolder working_;
};

pwtest::LenPara& lensParameters() {
    static pwtest::LenPara para = pwtest::makeLenPara(180);
    return para;
}

void BM_FiveLensOptimiser(benchmark::State& state) {
    FiveLensFolder folder;
    float best[2 * kLenses];
    for (auto _ : state) {
        CCalibration_r::yh_5_vr_KeBianDianShu(lensParameters().data() + 6, best, nullptr, 0);
        benchmark::DoNotOptimize(best);
    }
}

void BM_FiveLensMappingsPlainLoop(benchmark::State& state) {
    const std::vector<int32_t> pairs = benchPairs();
    std::vector<fisheyeC_t> lenses;
    for (int i = 0; i < kLenses; ++i) lenses.push_back(benchLens(i));
    const double* inverse = lensParameters().data() + 6;
    for (auto _ : state) {
        double sum = 0;
        for (long c = 0; c < kCandidates; ++c)
            for (int p = 0; p < kPointsACandidate; ++p) {
                const int32_t* point = &pairs[2 * p];
                double column = 0, row = 0;
                GetMapCordinateFisheye(&lenses[p % kLenses], 5, inverse, point[0], point[1], &column, &row);
                sum += column + row;
            }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_FiveLensOptimiser)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_FiveLensMappingsPlainLoop)->Apply(wallTimeWithFastestRun)->Iterations(1)->Repetitions(3);

}  // namespace
