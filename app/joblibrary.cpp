/*
 * Binds the record's stitch, extract and cancel entries to libPanoweave's functions.
 */
#include "joblibrary.h"

JobLibrary panoweaveLibrary() {
    return JobLibrary{&Parvex_mosaic_base, &Parvex_FutionForPCTool_base, &ExitCurrentStitching};
}
