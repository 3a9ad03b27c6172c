/* The older SDK's stitch state and its open, query and close (Stitch_NTSDK.h). */
#include "pipeline360/Stitch_NTSDK.h"

#include "metadata/makernote.h"
#include "pipeline360/export_guard.h"
#include "pipeline8k/finishing.h"

Stitching360 g_native_ifa = {};
char g_camera_firmware = '0';

int InitStitch_NTSDK(const char* folder) {
    return guardedCode([&] {
        GetsdkVersion_NTSDK(nullptr);
        // Frees the earlier camera file's maker note before opening, so none carries into the new
        // stitch.
        vmFreeMakerNoteParam(&g_pMarkerNote);
        return open360Stitching_BiLinear(&g_native_ifa, folder, 1, 1);
    });
}

void QueryStitch_WidthHeight_NTSDK(int* wh) {
    if (wh == nullptr) return;
    // Before Init or after Release both sizes read as zero, because the handle is all zero then.
    wh[0] = g_native_ifa.panoWidth;
    wh[1] = g_native_ifa.panoHeight;
}

void ReleaseStitch_NTSDK() { close360Stitching_BiLinear(&g_native_ifa); }
