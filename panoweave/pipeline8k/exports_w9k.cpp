// The application-facing exports of the 8K road: stitch, extraction,
// cancel, switches, log sink and version.
#include "pipeline8k/Parvex_w9k.h"

#include "pipeline8k/extraction.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_driver.h"

// A null folder is refused before any job runs. The JobCleanup is built with kCamera | kPanorama
// kept, so those two files are never removed. Its construction clears what an earlier job left. A
// failed stitch returns its code without the success removal. On success, kExportSucceeded lists
// kEarlierPictures | kCamera | kPanorama; after the caller's mask only the earlier lens pictures
// go, and PARVEX_OK is returned.
int Parvex_mosaic_base(char* workFolder, ParvexProgressFn progress, int levelling) {
    if (workFolder == nullptr) return PARVEX_SPLIT_FAILED;
    return runJobGuarded([&] {
        const WorkFolder work(workFolder);
        // The caller put the camera file there and collects the panorama.
        JobCleanup cleanup(work, kCamera | kPanorama);
        const int result = Server_run_8k(work, progress, levelling, cleanup);
        if (result != PARVEX_OK) return result;
        return cleanup.at(JobMoment::kExportSucceeded, PARVEX_OK);
    });
}

int Parvex_FutionForPCTool_base(char* workFolder, ParvexProgressFn progress) {
    return runJobGuarded([&] { return FutionForPCTool_base(workFolder, progress); });
}

// Only stores 1 in the shared flag; nothing here clears it again.
void ExitCurrentStitching(void) { g_ExitMosaic_w9k.store(1); }

// Only exactly 1 switches multi-band on and returns 1; any other value, 2 for example, stores
// false and returns 0. The two setters below store the same way but always return 1.
int SetAppUseMultiBand_w9k(int on) {
    G_isAppUseMultiBand_w9k.store(on == 1);
    return on == 1 ? 1 : 0;
}

int SetUseRemoveAJ_w9k(int on) {
    G_isRemoveAnJiao_w9k.store(on == 1);
    return 1;
}

int SetSaveMiddlePic_w9k(int on) {
    G_isSaveJPGMiddle.store(on == 1);
    return 1;
}

void Set_Print_w9k(ParvexPrintFn sink) { gPrint_w9k.store(sink); }

// The sink is loaded once, so one call uses a single sink even if Set_Print_w9k runs meanwhile;
// with a null sink or null text nothing is printed.
void Print_w9k(const char* text) {
    const ParvexPrintFn sink = gPrint_w9k.load();
    if (sink != nullptr && text != nullptr) sink(text);
}

int GetsdkVersion_w9k(char** out) { return GetsdkVersion_NTSDK(out); }
