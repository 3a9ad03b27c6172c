#include "pipeline8k/quarter_turn.h"

#include <cstring>

#include "imagecore/large_pictures.h"

namespace {

constexpr int kTurnTile = 64;  // output rows per stripe and output columns per tile

// Output rows [r0, r1) of the turned picture written straight from the
// source, a square tile at a time so that the source columns a tile reads
// stay in the cache: anticlockwise, output pixel (r, c) is source pixel
// (c, W-1-r); clockwise, it is source pixel (H-1-c, r).
class QuarterTurnInvoker : public cv::ParallelLoopBody {
public:
    QuarterTurnInvoker(const cv::Mat& src, cv::Mat& dst, bool clockwise)
        : src_(src), dst_(dst), clockwise_(clockwise) {}

    void operator()(const cv::Range& stripes) const override {
        const int r0 = stripes.start * kTurnTile;
        const int r1 = std::min(stripes.end * kTurnTile, dst_.rows);
        switch (src_.elemSize()) {
            case 1:
                return turnRows<1>(r0, r1);
            case 2:
                return turnRows<2>(r0, r1);
            case 3:
                return turnRows<3>(r0, r1);
            case 4:
                return turnRows<4>(r0, r1);
            case 8:
                return turnRows<8>(r0, r1);
            default:
                return turnRowsAnySize(r0, r1);
        }
    }

private:
    // The source pixel output pixel (r, c) shows.
    const uchar* sourceOf(int r, int c) const {
        const int y = clockwise_ ? src_.rows - 1 - c : c;
        const int x = clockwise_ ? r : src_.cols - 1 - r;
        return src_.ptr(y) + x * src_.elemSize();
    }

    // Pixels of N bytes: a copy of constant size the compiler turns into
    // plain moves.
    template <size_t N>
    void turnRows(int r0, int r1) const {
        const ptrdiff_t step = static_cast<ptrdiff_t>(src_.step[0]) * (clockwise_ ? -1 : 1);
        for (int c0 = 0; c0 < dst_.cols; c0 += kTurnTile) {
            const int c1 = std::min(c0 + kTurnTile, dst_.cols);
            for (int r = r0; r < r1; ++r) {
                uchar* out = dst_.ptr(r);
                const uchar* in = sourceOf(r, c0);
                for (int k = 0; k < c1 - c0; ++k) std::memcpy(out + (c0 + k) * N, in + k * step, N);
            }
        }
    }

    void turnRowsAnySize(int r0, int r1) const {
        const size_t size = src_.elemSize();
        for (int r = r0; r < r1; ++r)
            for (int c = 0; c < dst_.cols; ++c) std::memcpy(dst_.ptr(r) + c * size, sourceOf(r, c), size);
    }

    const cv::Mat& src_;
    cv::Mat& dst_;
    bool clockwise_;
};

bool turnInto(const cv::Mat& picture, cv::Mat dst, bool clockwise) {
    if (dst.rows != picture.cols || dst.cols != picture.rows || dst.type() != picture.type()) return false;
    const int stripes = (dst.rows + kTurnTile - 1) / kTurnTile;
    cv::parallel_for_(cv::Range(0, stripes), QuarterTurnInvoker(picture, dst, clockwise));
    return true;
}

void turnParallel(cv::Mat& picture, bool clockwise) {
    if (picture.empty()) return;
    cv::Mat turned;
    onLargePictures(turned).create(picture.cols, picture.rows, picture.type());
    turnInto(picture, turned, clockwise);
    picture = turned;
}

}  // namespace

void turnAnticlockwiseParallel(cv::Mat& picture) { turnParallel(picture, false); }

void turnClockwiseParallel(cv::Mat& picture) { turnParallel(picture, true); }

bool turnAnticlockwiseInto(const cv::Mat& picture, cv::Mat dst) { return turnInto(picture, dst, false); }

bool turnClockwiseInto(const cv::Mat& picture, cv::Mat dst) { return turnInto(picture, dst, true); }
