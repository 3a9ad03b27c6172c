// The library entry points a job uses. The worker calls them through this
// record so that the window can be run against a stand-in library.
#ifndef PARVEX_JOBLIBRARY_H
#define PARVEX_JOBLIBRARY_H

#include "pipeline8k/Parvex_w9k.h"

struct JobLibrary {
    // Stitches work folder + "HE.jpg" into work folder + "mosaic.jpg".
    int (*stitch)(char* workFolder, ParvexProgressFn progress, int levelling);
    // Extracts work folder + "HE.jpg" into work folder + "IMG_1.jpg" .. "IMG_4.jpg".
    int (*extract)(char* workFolder, ParvexProgressFn progress);
    // Asks a running stitch to stop.
    void (*cancelStitch)();
};

// The entry points of libPanoweave.
JobLibrary panoweaveLibrary();

#endif
