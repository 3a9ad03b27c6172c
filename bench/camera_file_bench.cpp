// Reading and splitting a camera file at the camera's real size: twelve
// lens pictures of 4032 x 3024 (three exposures per lens).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "metadata/makernote.h"
#include "metadata/mergetrailer.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"

namespace {

const pwtest::Bytes& twelvePictureFile() {
    static const pwtest::Bytes file = [] {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(1, 4032, 3024);
        spec.lensPictures.resize(12, spec.lensPictures.front());
        spec.maker.littleChart.resize(40000, 0x5A);  // the APP1 segment holds 64 KiB
        spec.primaryJpeg = pwtest::encodeJpeg(pwtest::patternPicture(0, 1920, 960));
        return pwtest::buildCameraFile(spec).bytes;
    }();
    return file;
}

// The whole camera-file entry: read the file, its maker note, split it.
void BM_ParsePhoto12x4032(benchmark::State& state) {
    pwtest::TempDir dir;
    pwtest::writeFileBytes(dir.file("HE.jpg"), twelvePictureFile());
    for (auto _ : state) {
        tagMarkerNote* record = nullptr;
        int count = 0;
        if (ParsePhoto(dir.path().c_str(), "HE.jpg", &record, &count) != 0 || count != 12)
            state.SkipWithError("split failed");
        vmFreeMakerNoteParam(&record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(twelvePictureFile().size()));
}
BENCHMARK(BM_ParsePhoto12x4032)->Unit(benchmark::kMillisecond);

// Only the maker-note read of a file already in memory.
void BM_MakerNoteRecord(benchmark::State& state) {
    const pwtest::Bytes& file = twelvePictureFile();
    for (auto _ : state) {
        tagMarkerNote* record = nullptr;
        benchmark::DoNotOptimize(getMarkerInfoFromPic(file.data(), unsigned(file.size()), &record));
        vmFreeMakerNoteParam(&record);
    }
}
BENCHMARK(BM_MakerNoteRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
