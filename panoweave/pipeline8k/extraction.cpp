#include "pipeline8k/extraction.h"

#include "metadata/mergetrailer.h"
#include "metadata/work_paths.h"
#include "photometric/pc_fusion.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/work_files.h"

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

int writeSinglePictures(const ExtractionForm& form, const char* workFolder, const char* outputFolder,
                        StitchProgressFn progress) {
    if (form.progressBeforeSingles != 0) report(progress, form.progressBeforeSingles);
    for (int i = 0; i < kLenses; ++i) {
        char source[kWorkPathSize], output[kWorkPathSize];
        if (!pw_formatPath(source, sizeof(source), "%s%d.jpg", workFolder, i) ||
            !pw_formatPath(output, sizeof(output), "%sIMG_%d.jpg", outputFolder, i + 1))
            return PARVEX_PICTURE_WRITE;
        const int result = form.writeSingle(source, output);
        if (result != PARVEX_OK) return result;
        if (form.progressAfterSingle[i] != 0) report(progress, form.progressAfterSingle[i]);
    }
    return PARVEX_OK;
}

int fuseExposures(const ExtractionForm& form, int photoCount, const char* workFolder, const char* outputFolder,
                  StitchProgressFn progress) {
    const int exposures = photoCount / kLenses;
    const int fused = form.fusedExposures > 0 ? form.fusedExposures : exposures;
    if (fused > kMaxExposures) return PARVEX_EXTRACT_COUNT;
    report(progress, 20);
    for (int lens = 0; lens < kLenses; ++lens) {
        char paths[kMaxExposures][kWorkPathSize];
        char output[kWorkPathSize];
        for (int e = 0; e < fused; ++e)
            if (!pw_formatPath(paths[e], kWorkPathSize, "%s%d_%d.jpg", workFolder, lens, e))
                return PARVEX_PICTURE_WRITE;
        if (!pw_formatPath(output, sizeof(output), "%sIMG_%d.jpg", outputFolder, lens + 1)) return PARVEX_PICTURE_WRITE;
        const int result = ImageFusion_PC(paths, fused, output);
        if (result != 0) return result;
        report(progress, 40 + 20 * lens);
    }
    return PARVEX_OK;
}

int extract(const ExtractionForm& form, const char* mergedFile, const char* workFolder, const char* outputFolder,
            StitchProgressFn progress) {
    report(progress, 0);
    LocalRecord local;
    int photoCount = 0;
    const int split = parseMergeOneToPhotos(mergedFile, workFolder, &local.record, &photoCount);
    if (split != 0) return split;
    if (photoCount % kLenses != 0) return PARVEX_EXTRACT_COUNT;
    int result;
    if (photoCount == kLenses)
        result = writeSinglePictures(form, workFolder, outputFolder, progress);
    else if (photoCount >= 2 * kLenses && local.record != nullptr)
        result = fuseExposures(form, photoCount, workFolder, outputFolder, progress);
    else
        return PARVEX_NOTHING_TO_EXTRACT;
    if (result != PARVEX_OK) return result;
    report(progress, 100);
    return PARVEX_OK;
}

}  // namespace

int FutionForPCTool_base(const char* folder, StitchProgressFn progress) {
    char workFolder[kWorkPathSize], mergedFile[kWorkPathSize];
    if (!pw_folderWithSeparator(workFolder, sizeof(workFolder), folder) ||
        !pw_formatPath(mergedFile, sizeof(mergedFile), "%sHE.jpg", workFolder))
        return kCameraFileIo;
    return extract(kWorkFolderForm, mergedFile, workFolder, workFolder, progress);
}

int FutionForPCTool(const char* mergedFile, const char* workFolder, const char* outputFolder,
                    StitchProgressFn progress) {
    char work[kWorkPathSize], output[kWorkPathSize];
    if (mergedFile == nullptr || !pw_folderWithSeparator(work, sizeof(work), workFolder) ||
        !pw_folderWithSeparator(output, sizeof(output), outputFolder))
        return kCameraFileIo;
    return extract(kOlderForm, mergedFile, work, output, progress);
}
