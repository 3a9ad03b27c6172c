/* Thread entry of the many-picture vignetting correction: one thread per
 * picture, each correcting its picture in place with its camera's tables
 * of the three-way response model (photometric/vignetting.h). */
#ifndef PANOWEAVE_PIPELINE360_VIGNETTING_THREAD_H
#define PANOWEAVE_PIPELINE360_VIGNETTING_THREAD_H

#include <cstdint>

struct _IplImage;

/* One picture's job: the camera whose tables correct it, then the picture
 * (8-bit, three or more channels). */
struct AnjiaoRemoveJob {
    int32_t camera;
    _IplImage* picture;
};

/* Runs anjiao_correct_fast_Ipl_3Way(job->picture, job->camera). Every
 * exception is caught; a null job or picture does nothing. Returns null. */
void* ThreadProc_anjiaoREmove_3Way(void* job);

#endif
