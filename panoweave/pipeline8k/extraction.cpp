#include "pipeline8k/extraction.h"

#include <cstdio>
#include <cstring>

#include "imagecore/strict_decode.h"
#include "metadata/camera_codes.h"
#include "metadata/mergetrailer.h"
#include "metadata/work_folder.h"
#include "photometric/pc_fusion.h"
#include "photometric/picture_batches.h"
#include "pipeline8k/Parvex_w9k.h"
#include "tables/chart_files.h"

namespace {

constexpr int kLenses = 4;
constexpr int kMaxExposures = kMergeMaxPictures / kLenses;

void report(StitchProgressFn progress, int percent) {
    if (progress != nullptr) progress(percent);
}

// Owns the record of one extraction and frees it on every path.
struct LocalRecord {
    tagMarkerNote* record = nullptr;
    ~LocalRecord() { vmFreeMakerNoteParam(&record); }
};

// What one form does with the pictures of a one-exposure shot (lens i in,
// output i out): 0 or its code.
typedef int (*SinglePictureWriter)(const char* source, const char* output);

int writeWithoutExif(const char* source, const char* output) {
    return savePicWithOutExif(source, output) ? PARVEX_OK : PARVEX_PICTURE_WRITE;
}

struct ExtractionForm {
    SinglePictureWriter writeSingle;
    int progressAfterSingle[kLenses];  // reported after each single picture (0: nothing)
    int progressBeforeSingles;         // reported before the single pictures (0: nothing)
    int fusedExposures;                // exposures fused per lens; 0: all of them
};

const ExtractionForm kWorkFolderForm{writeWithoutExif, {0, 0, 0, 0}, 80, 2};
const ExtractionForm kOlderForm{ReldCopyFileBaseCLangue, {25, 50, 75, 0}, 0, 0};

// The outputs are written under staged names beside their final ones and
// take their names only once all four are written and checked: a failed
// extraction leaves no output of its own, and an earlier one stays whole.
class StagedOutputs {
public:
    explicit StagedOutputs(const WorkFolder& output) : output_(output) {}
    ~StagedOutputs() {
        if (placed_) return;
        for (int number = 1; number <= kLenses; ++number) {
            const WorkPath staged = output_.stagedExtractedPicture(number);
            if (staged.fits()) std::remove(staged.c_str());
        }
    }
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // The staged name of output `number` (1 to 4).
    WorkPath staged(int number) const { return output_.stagedExtractedPicture(number); }

    // Gives the four staged pictures their names: 0, or 5521.
    int place() {
        for (int number = 1; number <= kLenses; ++number) {
            const WorkPath staged = output_.stagedExtractedPicture(number), picture = output_.extractedPicture(number);
            if (!staged.fits() || !picture.fits() || std::rename(staged.c_str(), picture.c_str()) != 0)
                return PARVEX_PICTURE_WRITE;
        }
        placed_ = true;
        return PARVEX_OK;
    }

private:
    const WorkFolder& output_;
    bool placed_ = false;
};

// The lens pictures of a one-exposure shot are handed on unread, so each
// one written is decoded here, all four at once: damaged coded data gives
// 5517 rather than a picture no reader shows whole.
int checkStagedPictures(const StagedOutputs& outputs) {
    bool clean[kLenses] = {};
    runInBatches(kLenses, kLenses, [&outputs, &clean](int lens) {
        clean[lens] = jpegFileDecodesCleanly(outputs.staged(lens + 1).c_str());
    });
    for (bool c : clean)
        if (!c) return kCameraBadPicture;
    return PARVEX_OK;
}

int writeSinglePictures(const ExtractionForm& form, const WorkFolder& work, const StagedOutputs& outputs,
                        StitchProgressFn progress) {
    if (form.progressBeforeSingles != 0) report(progress, form.progressBeforeSingles);
    for (int i = 0; i < kLenses; ++i) {
        const WorkPath source = work.lensPicture(i), picture = outputs.staged(i + 1);
        if (!source.fits() || !picture.fits()) return PARVEX_PICTURE_WRITE;
        const int result = form.writeSingle(source.c_str(), picture.c_str());
        if (result != PARVEX_OK) return result;
        if (form.progressAfterSingle[i] != 0) report(progress, form.progressAfterSingle[i]);
    }
    return checkStagedPictures(outputs);
}

int fuseExposures(const ExtractionForm& form, int photoCount, const WorkFolder& work, const StagedOutputs& outputs,
                  StitchProgressFn progress) {
    const int exposures = photoCount / kLenses;
    const int fused = form.fusedExposures > 0 ? form.fusedExposures : exposures;
    if (fused > kMaxExposures) return PARVEX_EXTRACT_COUNT;
    report(progress, 20);
    for (int lens = 0; lens < kLenses; ++lens) {
        char paths[kMaxExposures][kWorkPathSize];
        for (int e = 0; e < fused; ++e) {
            const WorkPath exposure = work.lensPicture(lens, e);
            if (!exposure.fits()) return PARVEX_PICTURE_WRITE;
            std::memcpy(paths[e], exposure.c_str(), kWorkPathSize);
        }
        const WorkPath picture = outputs.staged(lens + 1);
        if (!picture.fits()) return PARVEX_PICTURE_WRITE;
        const int result = ImageFusion_PC(paths, fused, picture.c_str());
        if (result != 0) return result;
        report(progress, 40 + 20 * lens);
    }
    return PARVEX_OK;
}

int extract(const ExtractionForm& form, const char* mergedFile, const WorkFolder& work, const WorkFolder& output,
            StitchProgressFn progress) {
    report(progress, 0);
    LocalRecord local;
    int photoCount = 0;
    const int split = parseMergeOneToPhotos(mergedFile, work.path(), &local.record, &photoCount);
    if (split != 0) return split;
    if (photoCount % kLenses != 0) return PARVEX_EXTRACT_COUNT;
    StagedOutputs outputs(output);
    int result;
    if (photoCount == kLenses)
        result = writeSinglePictures(form, work, outputs, progress);
    else if (photoCount >= 2 * kLenses && local.record != nullptr)
        result = fuseExposures(form, photoCount, work, outputs, progress);
    else
        return PARVEX_NOTHING_TO_EXTRACT;
    if (result == PARVEX_OK) result = outputs.place();
    if (result != PARVEX_OK) return result;
    report(progress, 100);
    return PARVEX_OK;
}

}  // namespace

int FutionForPCTool_base(const char* folder, StitchProgressFn progress) {
    const WorkFolder work(folder);
    const WorkPath mergedFile = work.mergedCamera();
    if (!mergedFile.fits()) return kCameraFileIo;
    return extract(kWorkFolderForm, mergedFile.c_str(), work, work, progress);
}

int FutionForPCTool(const char* mergedFile, const char* workFolder, const char* outputFolder,
                    StitchProgressFn progress) {
    const WorkFolder work(workFolder), output(outputFolder);
    if (mergedFile == nullptr || !work.valid() || !output.valid()) return kCameraFileIo;
    return extract(kOlderForm, mergedFile, work, output, progress);
}
