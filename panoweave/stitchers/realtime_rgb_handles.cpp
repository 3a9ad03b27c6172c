/* Opens and closes of the real-time RGB handles (realtime_rgb_handles.h). */
#include "stitchers/realtime_rgb_handles.h"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <cstring>

#include "imagecore/iplimage_frame_conv.h"
#include "stitchers/colour_gain_history.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_files.h"

namespace {

// What every RGB open does first.
template <class Handle>
void startOpen(Handle* h) {
    // The record is zeroed after the tables are warmed, so a close after a failed open finds only
    // null pointers.
    InitCvtTable();
    initm_ColorSuanFaArray();
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
}

// Reads charts 0..count-1 with read(chart, index); on the first failure
// frees them all and returns its code.
template <class Chart, class Read>
int readCharts(Chart* charts, int count, Read read) {
    for (int i = 0; i < count; ++i) {
        // On the first non-zero code all count charts are freed, including ones not read yet,
        // which startOpen left zeroed.
        const int rc = read(&charts[i], i);
        if (rc != 0) {
            FreefinalChart(charts, count);
            return rc;
        }
    }
    return 0;
}

// The pointer is reset to null so a second close does not delete the same matrix again.
void deleteMat(cv::Mat*& m) {
    delete m;
    m = nullptr;
}

}  // namespace

int OpenCylinderRTMosaic_RGB(interFaceCyc__RGB_t* h, const char* folder) {
    if (h == nullptr) return kHeadNotOpened;
    startOpen(h);
    CylinderHead head{};
    // The head is read into a local and copied into the handle only after every chart has been
    // read, so a failed open leaves the count, size and opened flag at zero.
    int rc = readCylinderHead(folder, &head);
    if (rc != 0) return rc;
    rc = readCharts(h->charts, head.count,
                    [folder](_FinalChart_t* chart, int i) { return read_pfinalChart(chart, folder, i); });
    if (rc != 0) return rc;
    h->count = head.count;
    h->width = head.width;
    h->height = head.height;
    std::memcpy(h->seams, head.seams, sizeof h->seams);
    h->opened = 1;
    return 0;
}

// Charts are freed over all kMaxChartCameras slots; only the opened flag is cleared, and the count
// and size stay.
void CloseCylinderRTMosaic_RGB(interFaceCyc__RGB_t* h) {
    if (h == nullptr) return;
    FreefinalChart(h->charts, kMaxChartCameras);
    h->opened = 0;
}

int OpenCylinderRTMosaic_RGB_bilinear(_interface_rgb_bilinear* h, const char* folder) {
    if (h == nullptr) return kHeadNotOpened;
    startOpen(h);
    CylinderHead head{};
    int rc = readCylinderHead(folder, &head);
    if (rc != 0) return rc;
    // A 3840-wide panorama loads its bilinear tables now; a 4096-wide one reads chart headers
    // only.
    const int loadTables = head.width < kHeaderOnlyPanoramaWidth ? 1 : 0;
    rc = readCharts(h->charts, head.count, [folder, loadTables](_FinalChartXiShuAndZuoBiao_t* chart, int i) {
        return read_pfinalChart(chart, folder, i, loadTables);
    });
    if (rc != 0) return rc;
    h->head = head;
    h->opened = 1;
    return 0;
}

void CloseCylinderRTMosaic_RGB_bilinear(_interface_rgb_bilinear* h) {
    if (h == nullptr) return;
    FreefinalChart(h->charts, kMaxChartCameras);
    ReleaseGongRH(&h->gongRH);
    CloseDingBuXiuFu(&h->topRepair);
    h->opened = 0;
}

int OpenRT_DingBu_RGB_bilinear(_interface_rgb_Only2Tou* h, const char* folder) {
    if (h == nullptr) return kHeadNotOpened;
    startOpen(h);
    TwoLensHead head{};
    int rc = readTwoLensHead(folder, &head);
    if (rc != 0) return rc;
    // The two-lens layout always has exactly two charts, both read with their tables (last
    // argument 1).
    rc = readCharts(h->charts, 2, [folder](_FinalChartXiShuAndZuoBiao_t* chart, int i) {
        return read_pfinalChart(chart, folder, i, 1);
    });
    if (rc != 0) return rc;
    h->head = head;
    h->opened = 1;
    return 0;
}

void CloseCylinderRTMosaic_RGB_bilinear_DingBu(_interface_rgb_Only2Tou* h) {
    if (h == nullptr) return;
    FreefinalChart(h->charts, 2);
    deleteMat(h->topImage);
    deleteMat(h->mapX);
    deleteMat(h->mapY);
    h->mapsReady = 0;
    h->opened = 0;
}

void ReleaseGongRH(_gong_zi_rh* g) {
    if (g == nullptr) return;
    // free on a null pointer does nothing, so unset buffers are passed as they are; the memset
    // afterwards keeps a second release from freeing them again.
    for (uint8_t*& picture : g->pCamRGB) std::free(picture);
    std::free(g->pBandIdx);
    std::free(g->pBandCoeff);
    std::free(g->pBandWeight);
    std::free(g->pGongIdx);
    std::free(g->pGongCoeff);
    std::free(g->pGongImgA);
    std::free(g->pGongImgB);
    std::memset(static_cast<void*>(g), 0, sizeof(*g));
}
