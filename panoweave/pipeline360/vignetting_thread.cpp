/*
 * Thread entry that corrects one job's picture in place with its camera's three-way vignetting
 * tables and lets no exception escape.
 */
#include "pipeline360/vignetting_thread.h"

#include <opencv2/core/core_c.h>

#include "photometric/vignetting.h"

void* ThreadProc_anjiaoREmove_3Way(void* job) {
    const auto* correction = static_cast<const AnjiaoRemoveJob*>(job);
    // A null job or picture returns without work.
    if (correction == nullptr || correction->picture == nullptr) return nullptr;
    try {
        anjiao_correct_fast_Ipl_3Way(correction->picture, correction->camera);
    } catch (...) {
        // The picture keeps whatever the correction had written.
    }
    return nullptr;
}
