/* Geometry of a lens row, shared by every lens-row process: the panorama
 * is cut into one strip per lens and one seam band per seam, tiled from
 * left to right.
 *
 * With N lenses, seam pair i (seamA in lens i's chart, seamB in lens
 * i + 1's, the last wrapping to lens 0), w the half blend width and e the
 * margin, starting at s = seamB[N-1] + w + e in lens 0's chart and output
 * column d = 0, lens i gives
 * - a strip of sw = seamA[i] - w - e - s columns from its chart column s to
 *   output column d, then d += sw;
 * - a seam band 2w + 2e wide at d, side A lens i from chart column
 *   seamA[i] - w - e, side B lens i + 1 from chart column seamB[i] - w, each
 *   over 2w + e columns; then d += 2(w + e) and s = seamB[i] + w + e.
 * The output starts w + e columns right of the wrap seam; with w = e = 0
 * the bands vanish and the strips run from seam to seam. */
#ifndef PANOWEAVE_PIPELINE360_LENS_ROW_GEOMETRY_H
#define PANOWEAVE_PIPELINE360_LENS_ROW_GEOMETRY_H

#include <array>

#include "pipeline360/two_strip_fusion.h"
#include "tables/chart_colour_remap.h"
#include "tables/stitch_handles.h"

// Half blend width w and margin e of the seam bands.
struct LensRowBands {
    int halfWidth = 0;
    int margin = 0;
};

// The pictures of a lens-row process: one per lens, and the output.
struct LensRowPictures {
    unsigned char** pictures = nullptr;
    int* strides = nullptr;
    unsigned char* output = nullptr;
    int outputStride = 0;
};

// Channel gains of every lens, 1.0 unless a colour match sets them.
struct LensRowGains {
    LensRowGains();
    float gain[3][kMaxChartCameras];
};

struct LensRowJobs {
    int lensCount = 0;
    std::array<_Get_Part_ImgData_bilinear, kMaxChartCameras> strips{};
    std::array<_RH_Data_struct_bilinear, kMaxChartCameras> seams{};
};

/* The strip and seam jobs of an opened record; false, jobs untouched, for
 * a record that is not opened, a lens count outside 1..16, a negative w or
 * e, a strip of negative width (seams out of order) or strips and bands
 * wider together than the panorama. Seam jobs sample after
 * g_bilinear_chazhi_fangfa and take flow slot i. */
bool buildLensRowJobs(_interface_rgb_bilinear& record, const LensRowBands& bands, const LensRowPictures& io,
                      const LensRowGains& gains, LensRowJobs* jobs);

// Every shared colour table back to identity (entry v holds v).
void resetSharedColourTables();

#endif
