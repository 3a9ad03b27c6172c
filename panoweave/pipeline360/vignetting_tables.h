/* Vignetting tables loaded for one stitch of the older SDK and released on
 * every way out of it. The tables are process-wide (photometric/vignetting.h),
 * so one such stitch runs at a time. */
#ifndef PANOWEAVE_PIPELINE360_VIGNETTING_TABLES_H
#define PANOWEAVE_PIPELINE360_VIGNETTING_TABLES_H

#include "metadata/attitude.h"
#include "photometric/vignetting.h"
#include "pipeline8k/stitching.h"

class VignettingTables {
public:
    /* When wanted, loads camera 0's tables of the model (kVignetting3Way or
     * kVignettingV4) from caliDir's "fc_yh_0.fc", for the chip of dir +
     * firstName. */
    VignettingTables(bool wanted, int model, const char* dir, const char* firstName, const char* caliDir)
        : model_(wanted ? model : 0) {
        if (model_ != kVignetting3Way && model_ != kVignettingV4) return;
        const int chip = GetChipType(dir, firstName, nullptr);
        if (model_ == kVignetting3Way) loaded_ = Anjiao_init_all_camera_3Way_CRF(caliDir, true, 1, chip);
        if (model_ == kVignettingV4) loaded_ = V4_Anjiao_init_all_camera_CRF(caliDir, true, 1, chip);
    }
    VignettingTables(const VignettingTables&) = delete;
    VignettingTables& operator=(const VignettingTables&) = delete;
    ~VignettingTables() { release(); }

    // true when every table was loaded (a failed load leaves pictures uncorrected).
    bool loaded() const { return loaded_; }

    void release() {
        if (model_ == kVignetting3Way) release_AnjiaoResource_3Way_crf();
        if (model_ == kVignettingV4) V4_release_AnjiaoResource_crf();
        model_ = 0;
        loaded_ = false;
    }

private:
    int model_;
    bool loaded_ = false;
};

#endif
