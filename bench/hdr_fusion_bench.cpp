// Exposure fusion at the real sizes: the three-exposure 8000 x 4000 panorama
// fusion next to Debian's enfuse on the same three frames, the second
// generation's fusion of two 8000 x 4000 raw frames of that scene, and the
// lens-picture fusion of a whole shot (four lenses, two 4000 x 3000
// exposures each).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "photometric/VM_HDR.h"
#include "photometric/VM_HDR_V20.h"
#include "photometric/pc_fusion.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace {

namespace fs = std::filesystem;

const cv::Size kPanorama(8000, 4000);
const cv::Size kLensPicture(4000, 3000);

/* The three panorama exposures in the order the stitch passes them:
 * normal, darker reference, brighter. */
const std::vector<cv::Mat>& panoramaExposures() {
    // Built once on the first call: one radiance map from seed 21, rendered at offsets 0, -2 and
    // 2.
    static const std::vector<cv::Mat> frames = [] {
        const cv::Mat logRadiance = hdrtest::radianceMap(kPanorama, 21);
        return std::vector<cv::Mat>{hdrtest::renderExposure(logRadiance, 0), hdrtest::renderExposure(logRadiance, -2),
                                    hdrtest::renderExposure(logRadiance, 2)};
    }();
    return frames;
}

/* Scratch folder removed at exit. */
const fs::path& scratch() {
    static const fs::path dir = [] {
        // mkdtemp rewrites the six X characters in place, so the pattern needs the writable buffer
        // of a std::string; if it fails, the run aborts.
        std::string pattern = (fs::temp_directory_path() / "hdr_fusion_bench_XXXXXX").string();
        if (!mkdtemp(&pattern[0])) std::abort();
        // Cleanup is registered once, during the static's first initialisation.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return fs::path(pattern);
    }();
    return dir;
}

/* Resident-set figures of this process from /proc (kB). */
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // rfind(key, 0) == 0 is a prefix test, and atol skips the spaces after the key, so a line
    // "VmHWM:   123456 kB" gives 123456. The function returns -1 if no line matches or the file
    // cannot be read.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}
// Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size, so the next
// reading shows the peak from this point on.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_HdrThreeFramePanorama(benchmark::State& state) {
    const std::vector<cv::Mat>& source = panoramaExposures();
    long peakKb = 0;
    for (auto _ : state) {
        std::vector<cv::Mat> frames;
        // Fresh copies are made each iteration, so every run starts from the same three frames
        // whatever HDR_Process does with them.
        for (const cv::Mat& f : source) frames.push_back(f.clone());
        HDRParameters request;
        request.frames = &frames;
        request.frameCount = 3;
        request.fusionMode = 4;
        request.frameSize = kPanorama;
        cv::Mat out;
        // The reset comes just before the call, but the peak still includes what the process
        // already holds, such as the source frames.
        resetPeakRss();
        const auto start = std::chrono::steady_clock::now();
        const int result = HDR_Process(&request, out, nullptr);
        const auto stop = std::chrono::steady_clock::now();
        // Keeps the largest peak over all iterations.
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        if (result != 0) state.SkipWithError("fusion failed");
        // Manual time covers only HDR_Process, not the clones or the /proc reads.
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024.0;
}
BENCHMARK(BM_HdrThreeFramePanorama)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_EnfuseThreeFramePanorama(benchmark::State& state) {
    const std::vector<cv::Mat>& source = panoramaExposures();
    std::string inputs;
    for (size_t i = 0; i < source.size(); ++i) {
        const fs::path p = scratch() / ("exposure" + std::to_string(i) + ".tif");
        cv::imwrite(p.string(), source[i]);
        // Each path is quoted and preceded by a space, so the command reads enfuse -o 'out' 'a'
        // 'b' 'c'.
        inputs += " '" + p.string() + "'";
    }
    // Output and errors go to /dev/null; the TIFF inputs are written before the loop and are not
    // timed.
    const std::string command =
        "enfuse -o '" + (scratch() / "enfused.tif").string() + "'" + inputs + " >/dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const auto stop = std::chrono::steady_clock::now();
        // A nonzero status covers both an enfuse run that fails and a shell that cannot find
        // enfuse.
        if (rc != 0) state.SkipWithError("enfuse failed or is not installed");
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    rusage usage{};
    // RUSAGE_CHILDREN reports the largest resident size among waited-for children, in kB on Linux.
    // This figure is therefore the peak of the child processes, not of this process.
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_EnfuseThreeFramePanorama)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

/* The normal and the darker panorama exposure as raw frame files (BGR rows,
 * no header), in a path table. */
const std::vector<char>& rawPanoramaPaths() {
    static const std::vector<char> table = [] {
        // Two zero-filled 512-byte slots; snprintf stops at 511 characters, so each slot stays
        // null-terminated.
        std::vector<char> paths(2 * 512, '\0');
        for (int i = 0; i < 2; ++i) {
            const cv::Mat& frame = panoramaExposures()[i];
            const fs::path p = scratch() / ("hdr20_pano_img" + std::to_string(i) + ".data");
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(frame.data), static_cast<std::streamsize>(frame.total() * 3));
            std::snprintf(&paths[512 * i], 512, "%s", p.string().c_str());
        }
        return paths;
    }();
    return table;
}

void BM_HdrV20TwoRawFramePanorama(benchmark::State& state) {
    // The table is viewed as rows of 512 chars, so paths[1] points at the second slot, 512 bytes
    // in.
    const auto* paths = reinterpret_cast<const char(*)[512]>(rawPanoramaPaths().data());
    long peakKb = 0;
    for (auto _ : state) {
        HDRParameters_v20 request;
        request.paths = paths;
        request.frameSize = kPanorama;
        cv::Mat out;
        resetPeakRss();
        const long beforeKb = statusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const int result = HDR_Process_v20(&request, out, nullptr);
        const auto stop = std::chrono::steady_clock::now();
        // For example, VmRSS of 400000 kB before the call and VmHWM of 650000 kB after it records
        // 250000 kB for this iteration.
        peakKb = std::max(peakKb, statusKb("VmHWM:") - beforeKb);
        if (result != 0) state.SkipWithError("fusion failed");
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    // The fusion's own peak: the process's peak less what it held before.
    state.counters["fusion_peak_MiB"] = peakKb / 1024.0;
}
BENCHMARK(BM_HdrV20TwoRawFramePanorama)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

/* Two exposures per lens written as camera-like JPEG files. */
std::vector<std::vector<char>> lensPathTables() {
    std::vector<std::vector<char>> tables;
    for (int lens = 0; lens < 4; ++lens) {
        // Each lens gets a separate scene from seeds 100 to 103, each rendered at -1 and +1.
        const cv::Mat logRadiance = hdrtest::radianceMap(kLensPicture, 100 + lens);
        std::vector<char> table(2 * 512, '\0');
        for (int e = 0; e < 2; ++e) {
            const fs::path p = scratch() / ("lens" + std::to_string(lens) + "_" + std::to_string(e) + ".jpg");
            cv::imwrite(p.string(), hdrtest::renderExposure(logRadiance, e == 0 ? -1.0f : 1.0f));
            std::snprintf(&table[512 * e], 512, "%s", p.string().c_str());
        }
        tables.push_back(table);
    }
    return tables;
}

void BM_ExtractionFusionOfAShot(benchmark::State& state) {
    // Static, so the eight JPEG files are written once, on the first call and before the loop
    // starts.
    static const std::vector<std::vector<char>> tables = lensPathTables();
    for (auto _ : state) {
        for (int lens = 0; lens < 4; ++lens) {
            // The outputs IMG_1.jpg to IMG_4.jpg are overwritten on each iteration.
            const std::string out = (scratch() / ("IMG_" + std::to_string(lens + 1) + ".jpg")).string();
            const auto* paths = reinterpret_cast<const char(*)[512]>(tables[lens].data());
            // Passes two exposure paths per lens.
            if (ImageFusion_PC(paths, 2, out.c_str()) != 0) state.SkipWithError("lens fusion failed");
        }
    }
}
BENCHMARK(BM_ExtractionFusionOfAShot)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
