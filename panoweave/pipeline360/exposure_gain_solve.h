/* Per-camera colour gains from the mean colours of overlap regions, shared
 * by the sphere stitch and the lens-row colour matching.
 *
 * Regions come in facing pairs (2s, 2s + 1) across seam s. Two ways turn
 * their means into gains: equalising the pairs along the seam chain, and a
 * least-squares solve in which every pair should look alike after gain. */
#ifndef PANOWEAVE_PIPELINE360_EXPOSURE_GAIN_SOLVE_H
#define PANOWEAVE_PIPELINE360_EXPOSURE_GAIN_SOLVE_H

#include <vector>

constexpr int kMaxGainCameras = 16;

/* Chain equalisation of one channel over count positions: work holds the
 * 2(count - 1) pair means and is rewritten; measured is the untouched copy.
 * Seam s scales both its regions to their average, and everything left of
 * it (and the next region) along with them; gains[k] is then the scale of
 * position k's region (the last position takes the last region). */
void propagateSeamGains(float* work, const float* measured, int count, float* gains);

/* Entry v of a gain's colour table: v x gain truncated, 0 below 1, 255 at
 * 255 or more. */
void fillGainColourTable(float gain, unsigned char table[256]);

// How the rows of a least-squares gain system are made.
struct GainSolveRows {
    bool normalise = true;  // one more row holding the gains' sum near the camera count
    // Pairs left out of the solve (their row stays zero); empty: all pairs take part.
    std::vector<bool> pairLeftOut;
};

/* Least-squares gains of one channel from the 2P region means: row i asks
 * means[2i] x g[regionCamera[2i]] - means[2i + 1] x g[regionCamera[2i + 1]]
 * to be small (0.1 + 0.0001 i with the normalising row, else 0.1^(i + 1)),
 * solved by singular value decomposition. False, gains untouched, for a
 * camera count outside 1..16, an odd or empty region list or a region
 * camera at or above the count. */
bool solveRegionGains(const float* means, const std::vector<unsigned char>& regionCamera, int cameraCount,
                      const GainSolveRows& rows, double* gains);

#endif
