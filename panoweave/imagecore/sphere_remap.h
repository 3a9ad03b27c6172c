/* Sphere-band remap map of the panorama road: a two-channel float map that
 * carries a (turned) lens picture onto a band of 2·halfFov degrees of
 * longitude and 180 degrees of latitude, built from a lens record and the
 * lens polynomial, with a process-wide cache shared by the exposure sets of
 * one shot. */
#ifndef PANOWEAVE_IMAGECORE_SPHERE_REMAP_H
#define PANOWEAVE_IMAGECORE_SPHERE_REMAP_H

#include <opencv2/core.hpp>

#include "imagecore/defisheye.h"

// Caching modes, the stitch's flow modes.
enum RemapMapMode {
    kRemapBuild = 0,          // single exposure: build, cache left empty
    kRemapBuildAndCache = 1,  // first set of an HDR shot: build and cache a copy
    kRemapReuse = 2,          // later sets: a copy of the cached map (empty when none)
};

// Mode 2: *out becomes a copy of the cached map (empty when nothing is cached);
// the record is not touched. Other modes: the cache is released and the map
// (record height x width, CV_32FC2, lens-picture x then y) is built into *out;
// mode 1 then caches a copy. coeffs: at least the six forward polynomial
// coefficients. A record of fewer than 2 columns or 1 row gives an empty map.
void openFisheyeC_Non180_Forremap(fisheyeC_t* fc, double* coeffs, double halfFovDeg, cv::Mat* out, int mode);
// Releases the cached map.
void SF_openFisheyeC_Non180_Forremap_ZY();

// Rows [row0, row1) of the map; M is GenerateMatrix of the record's angles.
void openFisheyeC_Non180_Forremap_ipt(double* M, fisheyeC_t* fc, double* coeffs, cv::Mat* out, double a, double b,
                                      int row0, int row1);
// Repairs the bottom of columns [col0, col1) whose last entry lies outside
// the lens picture by repeating the 70 rows above the lowest valid entry;
// returns col1.
int AdjustChart_Down_FangzhiTuzhang_w9k(cv::Mat* map, fisheyeC_t* fc, int col0, int col1);
// Whole-width variant: fills below the lowest valid entry with that entry.
void AdjustChart_Down_w9k(cv::Mat* map, fisheyeC_t* fc);

// Applies one band map to the lens pictures of a set, as the stitch does:
// bilinear, constant black border, the same result as cv::remap through the
// float map. Works in stripes of band rows: each stripe of the map is turned
// into OpenCV's fixed-point form once, while it is in cache, and serves every
// picture of the set.
class LensBandRemap {
public:
    explicit LensBandRemap(const cv::Mat& map);
    bool empty() const { return map_.empty(); }
    // Replaces picture with its band (map size); an empty map leaves it alone.
    void apply(cv::Mat& picture) const;
    // The band of picture into band (map size); an empty map copies nothing.
    void remap(const cv::Mat& picture, cv::Mat& band) const;
    // Bands of `count` pictures at once; a band sharing its picture's pixels
    // gets pixels of its own.
    void remapAll(const cv::Mat* pictures, cv::Mat* bands, int count) const;

private:
    cv::Mat map_;
};

#endif
