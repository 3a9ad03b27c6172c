/* The lens-angle optimisers of the two-, four- and five-lens rigs: a plain
 * grid search over offsets of the yaw and roll stored in the plain lens
 * files. Every candidate maps the stored point pairs of neighbouring lenses
 * into their corrected pictures and is scored by how badly the pairs
 * disagree; the first candidate of the lowest score is kept and written as
 * the optimised lens files.
 *
 * A candidate differs from the one before it only in the angles of the
 * innermost loops, so the mapped points of every lens are kept and only
 * those of the lenses whose angles moved are mapped again: the scores are
 * the ones a full mapping of every candidate gives, at a fraction of the
 * mappings. */
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "calibration/calibration_folders.h"
#include "calibration/point_pair_file.h"
#include "calibration/ring_rig.h"
#include "metadata/replace_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMaxLenses = 5;
constexpr int kMaxPairs = 3;  // point pairs a lens
constexpr int kMaxAngles = 2 * kMaxLenses;
constexpr double kNoScore = 1e20;

// How the pairs of one neighbour pair (i, j) are scored.
enum class PairScore {
    kLineUp,         // first points' rows, the later points' offsets from the first, their rows
    kIntegerOffset,  // the second point's whole column offset from the first, its row
};

/* One loop of the grid: offsets from first by float addition of step while
 * not above last, added to the angles of the listed slots (slot 2i is lens
 * i's yaw, 2i + 1 its roll). */
struct GridLoop {
    float first, step, last;
    std::vector<int> slots;
};

std::vector<float> loopOffsets(const GridLoop& loop) {
    std::vector<float> offsets;
    for (float v = loop.first; v <= loop.last; v += loop.step) offsets.push_back(v);
    return offsets;
}

// The optimiser's rig: the lens records, the point pairs and, per neighbour
// pair, its points mapped into the two corrected pictures.
class OptimisedRig {
public:
    OptimisedRig(int lensCount, const LensModelRequest& model, PairScore score)
        : count_(lensCount), model_(model), score_(score) {}

    // The point pairs and the plain lens files of the folder; false when
    // either is missing.
    bool read(const char* folder, PointPairLayout layout) {
        if (pairs_.read(folder, layout) != 0) return false;
        CCalibration_r reader;
        return reader.calibration_5VR_readParameters(folder, lenses_.data(), count_, false) == 1;
    }

    // The stored angles in degrees, (yaw, roll) a lens.
    std::vector<float> storedAngles() const {
        std::vector<float> angles(2 * count_);
        for (int i = 0; i < count_; ++i) {
            angles[2 * i] = static_cast<float>(lenses_[i].yaw * 180 / kPi);
            angles[2 * i + 1] = static_cast<float>(lenses_[i].roll * 180 / kPi);
        }
        return angles;
    }

    // Lens i takes the angles (degrees) and its points are mapped again.
    void setLens(int i, const float* angles) {
        lenses_[i].yaw = angles[2 * i] * kPi / 180;
        lenses_[i].roll = angles[2 * i + 1] * kPi / 180;
        const int before = (i + count_ - 1) % count_;
        for (int k = 0; k < pairs_.pairsPerLens(); ++k) {
            const LensPointPair& own = pairs_.pair(i, k);
            const LensPointPair& partner = pairs_.pair(before, k);
            from_[i][k] = correctedLensPoint(lenses_[i], model_, own.x0, own.y0);
            to_[before][k] = correctedLensPoint(lenses_[i], model_, partner.x1, partner.y1);
        }
    }

    void setAll(const float* angles) {
        for (int i = 0; i < count_; ++i) setLens(i, angles);
    }

    double score() const {
        double sum = 0;
        for (int i = 0; i < count_; ++i) sum += pairScore(from_[i].data(), to_[i].data());
        return sum;
    }

    // The first 72 bytes of each record as "fc_yh_%d.fc", stopping at the
    // first file that cannot be written.
    void writeOptimised(const char* folder) const {
        const WorkFolder work(folder);
        for (int i = 0; i < count_; ++i) {
            const WorkPath path = work.lensRecord(i, true);
            const FilePiece head{reinterpret_cast<const unsigned char*>(&lenses_[i]), kFisheyeHeadBytes};
            if (!path.fits() || pw_replaceFileWith(path.c_str(), {head}) != 0) return;
        }
    }

    int count() const { return count_; }

private:
    static double whole(double v) { return static_cast<double>(static_cast<int>(v)); }

    // a: the pairs' points in lens i, b: the same scene points in lens j.
    double pairScore(const cv::Point2d* a, const cv::Point2d* b) const {
        if (score_ == PairScore::kIntegerOffset) {
            const int offsetA = static_cast<int>(a[1].x - whole(a[0].x));
            const int offsetB = static_cast<int>(b[1].x - whole(b[0].x));
            return std::abs(offsetA - offsetB) + std::fabs(b[1].y - a[1].y);
        }
        double score = std::fabs(whole(b[0].y) - whole(a[0].y));
        for (int k = 1; k < pairs_.pairsPerLens(); ++k) {
            score += std::fabs((a[k].x - whole(a[0].x)) - (b[k].x - whole(b[0].x)));
            score += std::fabs((a[k].y - whole(a[0].y)) - (b[k].y - whole(b[0].y)));
            score += std::fabs(b[k].y - a[k].y);
        }
        return score;
    }

    int count_;
    LensModelRequest model_;
    PairScore score_;
    LensPointPairs pairs_;
    std::array<fisheyeC_t, kMaxLenses> lenses_{};
    std::array<std::array<cv::Point2d, kMaxPairs>, kMaxLenses> from_{}, to_{};
};

// The positions of the grid's loops, counted like an odometer: the last
// loop turns fastest and carries into the one before it.
class GridOdometer {
public:
    explicit GridOdometer(const std::vector<std::vector<float>>& offsets) : offsets_(offsets), at_(offsets.size(), 0) {}

    float offset(size_t loop) const { return offsets_[loop][at_[loop]]; }
    // The next candidate: the outermost loop that moved (every loop after
    // it moved too), or -1 after the last candidate.
    int advance() {
        for (size_t l = at_.size(); l-- > 0;) {
            if (++at_[l] < offsets_[l].size()) return static_cast<int>(l);
            at_[l] = 0;
        }
        return -1;
    }

private:
    const std::vector<std::vector<float>>& offsets_;
    std::vector<size_t> at_;
};

/* The first candidate of the lowest score over the grid (the first loop
 * outermost), each candidate start + offsets. The rig is left at an
 * arbitrary candidate. */
std::vector<float> searchGrid(OptimisedRig& rig, const std::vector<float>& start, const std::vector<GridLoop>& loops) {
    std::vector<std::vector<float>> offsets;
    for (const GridLoop& loop : loops) {
        offsets.push_back(loopOffsets(loop));
        if (offsets.back().empty()) return start;
    }
    GridOdometer odometer(offsets);
    std::vector<float> candidate = start, best = start;
    std::array<bool, kMaxLenses> moved{};
    // Loops from the first that moved take their new offsets.
    const auto place = [&](size_t first) {
        for (size_t l = first; l < loops.size(); ++l)
            for (int slot : loops[l].slots) {
                candidate[slot] = start[slot] + odometer.offset(l);
                moved[slot / 2] = true;
            }
    };
    place(0);
    rig.setAll(candidate.data());
    double bestScore = kNoScore;
    for (;;) {
        const double score = rig.score();
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
        }
        const int first = odometer.advance();
        if (first < 0) return best;
        moved = {};
        place(first);
        for (int i = 0; i < rig.count(); ++i)
            if (moved[i]) rig.setLens(i, candidate.data());
    }
}

struct OptimiserRequest {
    int lensCount;
    LensModelRequest model;
    PairScore score;
    PointPairLayout layout;
    std::vector<std::vector<GridLoop>> passes;  // each pass starts from the best of the one before
};

void optimise(const OptimiserRequest& request, float* best, float* initial, const char* folder) {
    OptimisedRig rig(request.lensCount, request.model, request.score);
    if (!rig.read(folder, request.layout)) return;
    std::vector<float> angles = rig.storedAngles();
    if (initial != nullptr) std::copy(angles.begin(), angles.end(), initial);
    for (const std::vector<GridLoop>& loops : request.passes) angles = searchGrid(rig, angles, loops);
    if (best != nullptr) std::copy(angles.begin(), angles.end(), best);
    rig.setAll(angles.data());
    rig.writeOptimised(folder);
}

// One loop a slot, in slot order.
std::vector<GridLoop> loopPerAngle(const std::vector<GridLoop>& loops) {
    std::vector<GridLoop> out = loops;
    for (size_t slot = 0; slot < out.size(); ++slot) out[slot].slots = {static_cast<int>(slot)};
    return out;
}

// u moves every yaw, v every roll.
std::vector<GridLoop> commonYawAndRoll(int lensCount, float first, float step, float last) {
    GridLoop yaw{first, step, last, {}}, roll{first, step, last, {}};
    for (int i = 0; i < lensCount; ++i) {
        yaw.slots.push_back(2 * i);
        roll.slots.push_back(2 * i + 1);
    }
    return {yaw, roll};
}

}  // namespace

void CCalibration_r::yh_2_vr_KeBianDianShu(double* inverseCoefficients, int fieldAngle, float* best, float* initial,
                                           char* folder) {
    const GridLoop yaw{-3, 1, 3, {}}, fixedRoll{0, 1, 0, {}}, roll{-3, 1, 3, {}};
    const OptimiserRequest request{2,
                                   {LensProjection::kSphereBand, nullptr, inverseCoefficients, fieldAngle / 2},
                                   PairScore::kLineUp,
                                   PointPairLayout::kThreePairs,
                                   {loopPerAngle({yaw, fixedRoll, yaw, roll})}};
    optimise(request, best, initial, folder);
}

void CCalibration_r::yh_k4_vr_KeBianDianShu(double* inverseCoefficients, int fieldAngle, float* best, float* initial,
                                            char* folder) {
    const OptimiserRequest request{4,
                                   {LensProjection::kSphereBand, nullptr, inverseCoefficients, fieldAngle / 2},
                                   PairScore::kIntegerOffset,
                                   PointPairLayout::kTwoPairs,
                                   {commonYawAndRoll(4, -15, 0.2f, 15), commonYawAndRoll(4, -0.2f, 0.01f, 0.2f)}};
    optimise(request, best, initial, folder);
}

void CCalibration_r::yh_5_vr_KeBianDianShu(double* inverseCoefficients, float* best, float* initial, int /*unused*/) {
    const GridLoop yaw{-1, 1, 1, {}}, firstRoll{-0.5f, 0.5f, 0.5f, {}}, roll{-2, 1, 2, {}};
    const OptimiserRequest request{5,
                                   {LensProjection::kHemisphere, nullptr, inverseCoefficients, 0},
                                   PairScore::kLineUp,
                                   PointPairLayout::kTwoPairs,
                                   {loopPerAngle({yaw, firstRoll, yaw, roll, yaw, roll, yaw, roll, yaw, roll})}};
    optimise(request, best, initial, PW_FIVE_LENS_FOLDER);
}
