/* Exported controls of the seam flow: the process-wide flow scale and the
 * release of the stored seam flows at the end of a shot. */
#ifndef PANOWEAVE_BLENDING_FLOW_API_H
#define PANOWEAVE_BLENDING_FLOW_API_H

#include "pw_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scale by which the flow estimation shrinks the strips (0.5 at load). Set it
 * only while no seam warp runs. */
PW_EXPORT extern float g_downscaleFactor;
PW_EXPORT void Set_g_downscaleFactor(float factor);

/* Frees all 32 in-memory flow slots and removes folder + "FLOWTEMP_%d.datatemp"
 * for slots 0 to 31 where present (folder ends in a separator; null skips the
 * files). */
PW_EXPORT void ReleaseGL_resources(const char* folder);

#ifdef __cplusplus
}
#endif

#endif
