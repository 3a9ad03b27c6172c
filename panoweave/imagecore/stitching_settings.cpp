// Process-wide stitching settings (see stitching_settings.h).
#include "imagecore/stitching_settings.h"

// As globals they start zero-initialised, so each folder reads as empty before its setter runs.
char tempFolderSaveSelfImage_LIMITMEMORY[kWorkPathSize];
char _8kMosaicHandlePath[kWorkPathSize];
char _8kMosaicHandlePath_stitch[kWorkPathSize];
int ReldDPAnalyze = 0;
std::vector<int> memory_collect_for_debug;

namespace {

void setFolder(char* setting, const char* path) {
    // A failed pw_formatPath is treated like a null path: only the first character is cleared,
    // which makes the setting read as empty.
    if (!path || !pw_formatPath(setting, kWorkPathSize, "%s", path)) setting[0] = '\0';
}

}  // namespace

void OfferAFolderForProgramUse_LIMITMEMORYcore(const char* folder) {
    setFolder(tempFolderSaveSelfImage_LIMITMEMORY, folder);
}

void caliChartSavePathGlobal_stitch(const char* path) { setFolder(_8kMosaicHandlePath_stitch, path); }

int Set_DINGBU_OPFUSIONdebug(int on) {
    // Any non-zero value switches saving on; it is stored as given, not reduced to 1.
    ReldDPAnalyze = on;
    return on;
}

void clear_memory_collect_for_debug() { memory_collect_for_debug.clear(); }

void copy_memory_collect_for_debug(std::vector<int>* out) {
    if (out) *out = memory_collect_for_debug;
}
