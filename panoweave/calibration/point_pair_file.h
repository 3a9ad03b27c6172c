/* The point pairs between neighbouring lenses of a rig, "Points_2.memory":
 * int32 values, native little-endian, four a pair: x and y in lens i's
 * uncorrected picture, then x and y of the same scene point in the next
 * lens's picture (the last lens's partner is lens 0). Lens i's pairs follow
 * those of lens i - 1. Two layouts are in use, three pairs a lens (768
 * bytes, 16 lenses) and two pairs a lens (512 bytes); the reader takes the
 * layout's bytes from the start of the file, and a shorter file reads as
 * zeros past its end. */
#ifndef PANOWEAVE_CALIBRATION_POINT_PAIR_FILE_H
#define PANOWEAVE_CALIBRATION_POINT_PAIR_FILE_H

#include <array>
#include <cstdint>

enum class PointPairLayout { kThreePairs = 3, kTwoPairs = 2 };

// One pair: a point of lens i's picture and the same scene point in lens i + 1's.
struct LensPointPair {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

constexpr int kPointPairMaxLenses = 16;

class LensPointPairs {
public:
    // The layout's pairs of the folder's "Points_2.memory": 0, or
    // kCalibPointFileMissing (the pairs then all zero) when it cannot be
    // opened or its path does not fit.
    int read(const char* folder, PointPairLayout layout);

    int pairsPerLens() const { return pairsPerLens_; }
    // Pair k (0 .. pairsPerLens() - 1) of lens 0 .. 15.
    const LensPointPair& pair(int lens, int k) const { return pairs_[lens * pairsPerLens_ + k]; }

private:
    int pairsPerLens_ = 0;
    std::array<LensPointPair, kPointPairMaxLenses * 3> pairs_{};
};

#endif
