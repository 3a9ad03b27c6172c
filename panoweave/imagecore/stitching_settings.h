/* Process-wide settings shared by the stitching code: the folder of the
 * low-memory temp files, the chart folders of the 360 stitch handle, the
 * zenith fusion's debug switch and a debug list of ints. Plain values without
 * locking: they are set before a stitch starts. Empty or 0 at load. */
#ifndef PANOWEAVE_IMAGECORE_STITCHING_SETTINGS_H
#define PANOWEAVE_IMAGECORE_STITCHING_SETTINGS_H

#include <vector>

#include "metadata/work_paths.h"

/* Folder of the array-image temp files; ends in a separator. */
extern char tempFolderSaveSelfImage_LIMITMEMORY[kWorkPathSize];
/* Chart folder remembered by the 360 stitch handle's open. */
extern char _8kMosaicHandlePath[kWorkPathSize];
/* Chart folder of the low-memory optical-flow stitch. */
extern char _8kMosaicHandlePath_stitch[kWorkPathSize];
/* Non-zero: the zenith strip fusion saves its intermediate pictures. */
extern int ReldDPAnalyze;
/* Debug list of ints; nothing in the library adds to it. */
extern std::vector<int> memory_collect_for_debug;

/* The two folder setters copy the path (511 characters at most). A null path
 * or a longer one empties the setting rather than keep a cut path that
 * names another folder. */
void OfferAFolderForProgramUse_LIMITMEMORYcore(const char* folder);
void caliChartSavePathGlobal_stitch(const char* path);

/* Stores the switch ReldDPAnalyze and returns it. */
int Set_DINGBU_OPFUSIONdebug(int on);

void clear_memory_collect_for_debug();
/* Replaces the content of out with the debug list; null is ignored. */
void copy_memory_collect_for_debug(std::vector<int>* out);

#endif
