// The older SDK's stitch dispatcher on a four-picture camera file at
// 8000 x 4000 beside the 8K export on a real-size camera file, in the same
// run: stage times from progress and peak resident memory of both. The
// dispatcher's chart folder is the synthetic four-lens rig with its zenith
// at the panorama's size (opened before timing); its camera file carries
// that rig's lens pictures, since the dispatcher needs pictures of its
// charts' source size. Each call gets a fresh work folder holding only the
// camera file.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/real_size_shot.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline8k/Parvex_w9k.h"
#include "bench/real_size_rig.h"

namespace {

using namespace benchshot;

struct DispatchRig {
    pwtest::TempDir charts;
    pwtest::Bytes cameraFile;
    DispatchRig() {
        const pwtest::SyntheticRig rig = makeRealSizeZenithRig(charts.folder());
        pwtest::TempDir stored;
        const std::vector<std::string> names = {"0.png", "1.png", "2.png", "3.png"};
        pwtest::writeStoredLensPictures(rig, stored.folder(), names);
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4);
        spec.lensPictures.clear();
        for (const std::string& name : names) spec.lensPictures.push_back(pwtest::readFileBytes(stored.file(name)));
        spec.maker.firmwareVersion = "3.0.1";
        cameraFile = pwtest::buildCameraFile(spec).bytes;
    }
};

DispatchRig& dispatchRig() {
    static DispatchRig rig;
    return rig;
}

// The 8K export's camera file: a rendered real-size shot with its chart.
const pwtest::Bytes& exportCameraFile() {
    static const pwtest::Bytes bytes = [] {
        pwtest::SceneOptions scene;
        scene.width = 8000;
        scene.height = 4000;
        const pwtest::FourLensShot shot = pwtest::makeFourLensShot(pwtest::makeEquirectScene(scene));
        return pwtest::buildCameraFile(pwtest::shotCameraFileSpec(shot)).bytes;
    }();
    return bytes;
}

template <class Call>
void runOnFreshFolder(benchmark::State& state, const char* title, const pwtest::Bytes& cameraFile, Call&& call) {
    std::map<int, double> stageSeconds;
    long peakKiB = 0;
    for (auto _ : state) {
        pwtest::TempDir work;
        pwtest::writeFileBytes(work.file("HE.jpg"), cameraFile);
        std::string dir = work.folder();
        if (measuredCall([&] { return call(dir); }, stageSeconds, peakKiB) != 0) state.SkipWithError("stitch failed");
    }
    printStages(title, stageSeconds, static_cast<double>(state.iterations()), peakKiB);
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}

void BM_StitchAllNtsdk(benchmark::State& state) {
    DispatchRig& rig = dispatchRig();
    if (InitStitch_NTSDK(rig.charts.folder().c_str()) != 0) state.SkipWithError("open failed");
    std::string cali = rig.charts.folder();
    runOnFreshFolder(state, "StitchAPic_All_NTSDK, four pictures", rig.cameraFile, [&](std::string& dir) {
        return StitchAPic_All_NTSDK(markProgress, dir.data(), cali.data(), 1, 0, 0, nullptr, 0, 1);
    });
    ReleaseStitch_NTSDK();
}
BENCHMARK(BM_StitchAllNtsdk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MosaicBaseBeside(benchmark::State& state) {
    runOnFreshFolder(state, "Parvex_mosaic_base, four pictures", exportCameraFile(),
                     [](std::string& dir) { return Parvex_mosaic_base(dir.data(), markProgress, 0); });
}
BENCHMARK(BM_MosaicBaseBeside)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
