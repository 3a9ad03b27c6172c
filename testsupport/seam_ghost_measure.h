// Ghosting along the vertical seams of a stitched panorama, against what
// each lens alone shows there: a seam that joins two lenses which disagree
// (parallax, a turned lens) should show one of them, or a view between them,
// but not both at once.
#ifndef PANOWEAVE_TESTSUPPORT_SEAM_GHOST_MEASURE_H
#define PANOWEAVE_TESTSUPPORT_SEAM_GHOST_MEASURE_H

#include <opencv2/core.hpp>

#include <vector>

namespace pwtest {

// Where the seams of a panorama lie and what each lens shows there.
struct SeamGhostLayout {
    // Per lens, its picture placed where the stitch puts it in the panorama
    // (panorama size, BGR, black where the lens has no pixel).
    std::vector<cv::Mat> lenses;
    // Seam j joins lens j and lens (j + 1) mod count, centred on this column.
    std::vector<int> seamColumns;
    int halfBand = 0;  // half the blended band of a seam, panorama columns
    cv::Range rows;    // the panorama rows measured
};

class SeamGhostMeasure {
public:
    explicit SeamGhostMeasure(SeamGhostLayout layout);

    // Mean over 16 x 16 tiles in the middle half of the blended bands (the
    // layout's rows) of the best PSNR of the tile against either lens of its
    // seam, each shifted by up to maxShift pixels. Only tiles where the two
    // lenses differ count: elsewhere a ghost cannot show. Seams whose tiles
    // would reach past the panorama when shifted are left out.
    double tilePsnr(const cv::Mat& panorama, int maxShift = 8) const;

    // The panorama with the blended bands of the seams replaced by a plain
    // cross-fade of the two lenses: the ghosting reference.
    cv::Mat crossFadedSeams(const cv::Mat& panorama) const;

private:
    cv::Rect seamRegion(int seam, int halfWidth) const;

    SeamGhostLayout layout_;
};

}  // namespace pwtest

#endif
