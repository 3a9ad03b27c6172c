/*
 * Implements pyramid reduction and expansion as two row-parallel loop bodies. Each stripe of
 * output rows keeps its own small ring of horizontally filtered source rows in a wider working
 * type, combines ring rows vertically and narrows the sum through a cast functor. Reduction
 * filters with 1 4 6 4 1 in both directions, so its sums carry weight 256 and are cast with shift
 * 8. Expansion's taps sum to 8 in each direction, hence shift 6. Depth dispatch picks the
 * instantiation; HDR_buildPyramid chains reductions, collapsePyramid chains expansions with
 * additions, and opencvGaussianPyramid fills preallocated large buffers through OpenCV's
 * reduction.
 */
#include "photometric/hdr_kernels.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"

namespace {

/* Fixed-point division of a kernel sum by 2^shift with rounding. */
template <typename T, int shift>
struct FixPtCast {
    typedef int type1;
    typedef T rtype;
    // Adding 2^(shift-1) before shifting rounds half up; with shift 8 a sum of 384 becomes (384 +
    // 128) >> 8 = 2.
    T operator()(int v) const { return (T)((v + (1 << (shift - 1))) >> shift); }
};

template <typename T, int shift>
struct FltCast {
    typedef T type1;
    typedef T rtype;
    // Floating depths scale by 1 / 2^shift with no rounding, so the same kernel sums serve them.
    T operator()(T v) const { return v * (T)(1.0 / (1 << shift)); }
};

/* Column p wrapped into [0, width). */
inline int wrapColumn(int p, int width) { return cv::borderInterpolate(p, width, cv::BORDER_WRAP); }

/* Destination pixel X of a reduced row crossing the pole lands at this pixel:
 * the row is turned by s = (w + 1) / 2, the middle pixel of an odd row stays. */
inline int poleReducedPosition(int x, int width) {
    // For width 5, s = 3 sends pixels 0,1,2,3,4 to 3,4,2,0,1; for width 4, s = 2 swaps the two
    // halves.
    const int s = (width + 1) / 2;
    if (x < width - s) return x + s;
    if (x < s) return x;
    return x - s;
}

/* ---------------------------------------------------------------- reduction */

template <class CastOp>
class HDR_PyrDownInvoker : public cv::ParallelLoopBody {
public:
    typedef typename CastOp::rtype T;
    typedef typename CastOp::type1 WT;

    HDR_PyrDownInvoker(const cv::Mat& src, cv::Mat& dst, const int* right, const int* left, int width0)
        : right_(right), left_(left), width0_(width0), src_(&src), dst_(&dst) {}

    void operator()(const cv::Range& range) const override {
        const int cn = src_->channels();
        const int dcols = dst_->cols * cn;
        const int rowLen = static_cast<int>(cv::alignSize(dcols, 16));
        // Five filtered source rows; source row sy lives in slot (sy + 2) mod 5 taken
        // non-negative, so rows -2 and -1 land in valid slots.
        std::vector<WT> ring(5 * rowLen, WT(0));
        std::vector<WT> poleTmp(dcols);
        WT* rows[5];
        // Each stripe starts its ring from scratch two rows above its first output, so stripes
        // share no state and can run in any order.
        int nextSrcRow = range.start * 2 - 2;
        CastOp cast;
        for (int y = range.start; y < range.end; ++y) {
            // Destination row y needs source rows 2y - 2 .. 2y + 2; rows filtered for earlier
            // outputs stay in the ring, so within a stripe each source row is filtered once.
            for (; nextSrcRow <= 2 * y + 2; ++nextSrcRow)
                horizontal(nextSrcRow, &ring[((nextSrcRow + 2) % 5 + 5) % 5 * rowLen], poleTmp.data());
            // rows[k] is the slot of source row 2y - 2 + k, found with the same slot formula as
            // the fill.
            for (int k = 0; k < 5; ++k) rows[k] = &ring[((2 * y - 2 + k + 2) % 5 + 5) % 5 * rowLen];
            T* d = dst_->ptr<T>(y);
            const WT *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
            for (int x = 0; x < dcols; ++x) d[x] = cast(r0[x] + r1[x] * 4 + r2[x] * 6 + r3[x] * 4 + r4[x]);
        }
    }

private:
    /* Filters source row sy (reflected into range) into work row out; rows
     * beyond the poles are stored turned by half a turn. */
    void horizontal(int sy, WT* out, WT* poleTmp) const {
        const int H = src_->rows;
        const int cn = src_->channels();
        const int dw = dst_->cols;
        // Rows -1 and H read their reflected rows 1 and H - 2, but are flagged as crossing a pole.
        const bool pole = sy < 0 || sy >= H;
        const T* s = src_->ptr<T>(cv::borderInterpolate(sy, H, cv::BORDER_REFLECT_101));
        WT* row = pole ? poleTmp : out;
        // Output column 0 needs source columns -2 .. 2, taken wrapped through left_.
        for (int c = 0; c < cn; ++c)
            row[c] = s[left_[c]] + s[left_[cn + c]] * 4 + s[left_[2 * cn + c]] * 6 + s[left_[3 * cn + c]] * 4 +
                     s[left_[4 * cn + c]];
        // Columns 1 .. width0 - 1 have all five taps inside the row and index it directly; the
        // remaining columns read wrapped offsets from right_.
        if (dw > 1) {
            const int midEnd = width0_ * cn;
            if (cn == 1) {
                for (int x = 1; x < midEnd; ++x) {
                    const T* p = s + 2 * x;
                    row[x] = p[-2] + p[-1] * 4 + p[0] * 6 + p[1] * 4 + p[2];
                }
            } else {
                for (int x = cn; x < midEnd; ++x) {
                    // Element x belongs to pixel x / cn and channel x % cn and is centred on
                    // source pixel 2 (x / cn).
                    const T* p = s + (x / cn) * 2 * cn + x % cn;
                    row[x] = p[-2 * cn] + p[-cn] * 4 + p[0] * 6 + p[cn] * 4 + p[2 * cn];
                }
            }
            for (int x = midEnd; x < dw * cn; ++x) {
                // right_ starts at source column 2 width0 - 2, so destination column width0 + j
                // reads entries 2j .. 2j + 4.
                const int j = x / cn - width0_, c = x % cn;
                const int* t = right_ + 2 * j * cn + c;
                row[x] = s[t[0]] + s[t[cn]] * 4 + s[t[2 * cn]] * 6 + s[t[3 * cn]] * 4 + s[t[4 * cn]];
            }
        }
        // The pole row is filtered unturned into poleTmp, then written into the ring pixel by
        // pixel at its turned position.
        if (pole) {
            for (int x = 0; x < dw; ++x)
                std::memcpy(out + poleReducedPosition(x, dw) * cn, row + x * cn, sizeof(WT) * cn);
        }
    }

    const int* right_;
    const int* left_;
    int width0_;
    const cv::Mat* src_;
    cv::Mat* dst_;
};

template <class CastOp>
void HDR_pyrDown_(const cv::Mat& src, cv::Mat& dst) {
    const cv::Size ssize = src.size();
    const cv::Size dsize((ssize.width + 1) / 2, (ssize.height + 1) / 2);
    if (!(ssize.width > 0 && ssize.height > 0 && std::abs(dsize.width * 2 - ssize.width) <= 2 &&
          std::abs(dsize.height * 2 - ssize.height) <= 2))
        cv::error(cv::Error::StsAssert,
                  "ssize.width > 0 && ssize.height > 0 && std::abs(dsize.width * 2 - ssize.width) <= 2 && "
                  "std::abs(dsize.height * 2 - ssize.height) <= 2",
                  "HDR_pyrDown_", __FILE__, __LINE__);
    createLargePicture(dst, dsize, src.type());
    const int cn = src.channels();
    const int W = ssize.width;
    // Example: W = 7 gives width0 = 3, so column 0 uses left_, columns 1 and 2 stay inside the
    // row, and column 3 reads right_ = source columns 4,5,6,0,1,2,3.
    const int width0 = std::min((W - 3) / 2 + 1, dsize.width);
    std::vector<int> left(7 * cn), right(7 * cn);
    for (int k = 0; k < 7; ++k)
        for (int c = 0; c < cn; ++c) {
            // The tables hold element offsets (column * cn + channel), so the filter indexes the
            // source row directly.
            left[k * cn + c] = wrapColumn(k - 2, W) * cn + c;
            right[k * cn + c] = wrapColumn(k + 2 * width0 - 2, W) * cn + c;
        }
    HDR_PyrDownInvoker<CastOp> body(src, dst, right.data(), left.data(), width0);
    cv::parallel_for_(cv::Range(0, dsize.height), body, cv::getNumThreads());
}

/* ---------------------------------------------------------------- expansion */

template <class CastOp>
class vmPyrUpInvoker : public cv::ParallelLoopBody {
public:
    typedef typename CastOp::rtype T;
    typedef typename CastOp::type1 WT;

    vmPyrUpInvoker(const cv::Mat* src, cv::Mat* dst) : src_(src), dst_(dst) {}

    void operator()(const cv::Range& range) const override {
        const int cn = src_->channels();
        const int dcols = dst_->cols * cn;
        const int dh = dst_->rows;
        // Room for dst cols + 1 pixels, because horizontal always writes 2w outputs, one more than
        // a destination of width 2w - 1 holds.
        const int rowLen = static_cast<int>(cv::alignSize((dst_->cols + 1) * cn, 16));
        std::vector<WT> ring(3 * rowLen, WT(0));
        // Source row y needs rows y - 1 .. y + 1; slot (sy + 1) mod 3 puts row -1 in slot 0.
        int nextSrcRow = range.start - 1;
        CastOp cast;
        for (int y = range.start; y < range.end; ++y) {
            for (; nextSrcRow <= y + 1; ++nextSrcRow) horizontal(nextSrcRow, &ring[(nextSrcRow + 1) % 3 * rowLen]);
            // r0, r1 and r2 are source rows y - 1, y and y + 1.
            const WT* r0 = &ring[y % 3 * rowLen];
            const WT* r1 = &ring[(y + 1) % 3 * rowLen];
            const WT* r2 = &ring[(y + 2) % 3 * rowLen];
            // The odd row is written first: with 2h - 1 destination rows, odd row 2h - 1 does not
            // exist and clamps onto row 2h - 2, which the even pass then overwrites with its
            // proper value.
            T* odd = dst_->ptr<T>(std::min(2 * y + 1, dh - 1));
            T* even = dst_->ptr<T>(2 * y);
            // Vertical weights 4 + 4 and 1 + 6 + 1 both sum to 8; with the horizontal 8 that makes
            // the 64 the cast divides by.
            for (int x = 0; x < dcols; ++x) odd[x] = cast((r1[x] + r2[x]) * 4);
            for (int x = 0; x < dcols; ++x) even[x] = cast(r0[x] + r1[x] * 6 + r2[x]);
        }
    }

private:
    /* Filters source row sy into work row R (2w or 2w + 1 pixels): even
     * outputs S(X-1) + 6 S(X) + S(X+1), odd outputs 4 (S(X) + S(X+1)), with
     * wrap-around; rows -1 and h cross the pole on the row turned by half. */
    void horizontal(int sy, WT* R) const {
        const int h = src_->rows, w = src_->cols, cn = src_->channels();
        // The row index is doubled before reflecting and halved after, so sy = -1 reads row 1 and
        // sy = h reads row h - 1.
        const T* S = src_->ptr<T>(cv::borderInterpolate(2 * sy, 2 * h, cv::BORDER_REFLECT_101) / 2);
        if (w == 1) {
            // A single column is its own neighbour on both sides, so both outputs are 8 S.
            for (int c = 0; c < cn; ++c) R[c] = R[cn + c] = S[c] * 8;
        } else if (sy < 0 || sy >= h) {
            const int s = (w + 1) / 2;
            // at folds indices past the end back by 2s and clamps negatives to 0; for even w, 2s =
            // w makes it plain wrap-around, e.g. w = 4, s = 2, X = 2 gives m = at(4) = 0.
            auto at = [&](int i) { return i >= w ? std::max(i - 2 * s, 0) : std::max(i, 0); };
            for (int X = 0; X < w; ++X) {
                int l, m, r;
                if (X == 0) {
                    l = at(w - 1 - s);
                    m = at(s);
                    r = at(s + 1);
                } else if (X == w - 1) {
                    l = at(w - 2 - s);
                    m = at(w - 1 - s);
                    r = at(s);
                } else {
                    l = at(X - 1 + s);
                    m = at(X + s);
                    r = at(X + 1 + s);
                }
                for (int c = 0; c < cn; ++c) {
                    const WT sl = S[l * cn + c], sm = S[m * cn + c], sr = S[r * cn + c];
                    R[2 * X * cn + c] = sl + sm * 6 + sr;
                    R[(2 * X + 1) * cn + c] = (sm + sr) * 4;
                }
            }
        } else if (cn == 1) {
            R[0] = S[w - 1] + S[0] * 6 + S[1];
            R[1] = (S[0] + S[1]) * 4;
            for (int X = 1; X < w - 1; ++X) {
                R[2 * X] = S[X - 1] + S[X] * 6 + S[X + 1];
                R[2 * X + 1] = (S[X] + S[X + 1]) * 4;
            }
            R[2 * w - 2] = S[w - 2] + S[w - 1] * 6 + S[0];
            R[2 * w - 1] = (S[w - 1] + S[0]) * 4;
        } else {
            for (int X = 0; X < w; ++X) {
                const int l = X == 0 ? w - 1 : X - 1, r = X == w - 1 ? 0 : X + 1;
                for (int c = 0; c < cn; ++c) {
                    const WT sl = S[l * cn + c], sm = S[X * cn + c], sr = S[r * cn + c];
                    R[2 * X * cn + c] = sl + sm * 6 + sr;
                    R[(2 * X + 1) * cn + c] = (sm + sr) * 4;
                }
            }
        }
        // An odd destination width 2w + 1 takes its last column from the last odd output, column
        // 2w - 1.
        if (dst_->cols > 2 * w)
            for (int c = 0; c < cn; ++c) R[(dst_->cols - 1) * cn + c] = R[(2 * (w - 1) + 1) * cn + c];
    }

    const cv::Mat* src_;
    cv::Mat* dst_;
};

/* Pole-row fixes after an expansion: an extra last row mirrors row 2h - 2;
 * above 8 rows the first and last rows take their first pixel's value. */
void fixExpandedPoleRows(cv::Mat& dst, int srcRows) {
    const size_t pixelBytes = dst.elemSize();
    // The expansion loop writes rows up to 2h - 1 only, so the extra row 2h is filled here.
    if (dst.rows > 2 * srcRows) dst.row(2 * srcRows - 2).copyTo(dst.row(2 * srcRows));
    if (dst.rows <= 8) return;
    for (int y : {0, dst.rows - 1}) {
        uchar* row = dst.ptr(y);
        for (int x = 1; x < dst.cols; ++x) std::memcpy(row + x * pixelBytes, row, pixelBytes);
    }
}

template <class CastOp>
void HDR_PyrUp_(const cv::Mat& src, cv::Mat& dst) {
    const cv::Size ssize = src.size(), dsize = dst.size();
    // An even destination side must be exactly twice the source side, an odd one twice plus or
    // minus one; the types must also match.
    if (!(std::abs(dsize.width - ssize.width * 2) == dsize.width % 2 &&
          std::abs(dsize.height - ssize.height * 2) == dsize.height % 2) ||
        ssize.area() == 0 || dst.type() != src.type())
        cv::error(cv::Error::StsAssert,
                  "std::abs(dsize.width - ssize.width * 2) == dsize.width % 2 && "
                  "std::abs(dsize.height - ssize.height * 2) == dsize.height % 2",
                  "operator()", __FILE__, __LINE__);
    vmPyrUpInvoker<CastOp> body(&src, &dst);
    // Stripes run over source rows, and each source row writes destination rows 2y and 2y + 1.
    cv::parallel_for_(cv::Range(0, src.rows), body, cv::getNumThreads());
    fixExpandedPoleRows(dst, src.rows);
}

void reduce(const cv::Mat& src, cv::Mat& dst) {
    switch (src.depth()) {
        case CV_8U:
            HDR_pyrDown_<FixPtCast<uchar, 8>>(src, dst);
            break;
        case CV_16S:
            HDR_pyrDown_<FixPtCast<short, 8>>(src, dst);
            break;
        case CV_16U:
            HDR_pyrDown_<FixPtCast<ushort, 8>>(src, dst);
            break;
        case CV_32F:
            HDR_pyrDown_<FltCast<float, 8>>(src, dst);
            break;
        case CV_64F:
            HDR_pyrDown_<FltCast<double, 8>>(src, dst);
            break;
        default:
            // Any other depth leaves dst untouched.
            break;
    }
}

bool reducible(int depth) {
    return depth == CV_8U || depth == CV_16S || depth == CV_16U || depth == CV_32F || depth == CV_64F;
}

}  // namespace

void HDR_buildPyramid(cv::Mat& source, std::vector<cv::Mat>& pyramid, int levels) {
    // A negative level count gives a single entry.
    pyramid.assign(std::max(levels, 0) + 1, cv::Mat());
    // A header copy: level 0 shares the source's data by reference counting.
    pyramid[0] = source;
    if (!reducible(source.depth())) return;
    for (int i = 1; i <= levels; ++i) reduce(pyramid[i - 1], pyramid[i]);
}

void HDR_PyrUp(const cv::Mat& source, cv::Mat& destination, const cv::Size& size) {
    // target is used only when destination is empty; a destination holding data is expanded to its
    // own size, whatever size says.
    const cv::Size target = size.width > 0 && size.height > 0 ? size : cv::Size(source.cols * 2, source.rows * 2);
    if (destination.empty()) createLargePicture(destination, target, source.type());
    switch (source.depth()) {
        case CV_8U:
            HDR_PyrUp_<FixPtCast<uchar, 6>>(source, destination);
            break;
        case CV_16S:
            HDR_PyrUp_<FixPtCast<short, 6>>(source, destination);
            break;
        case CV_16U:
            HDR_PyrUp_<FixPtCast<ushort, 6>>(source, destination);
            break;
        case CV_32F:
            HDR_PyrUp_<FltCast<float, 6>>(source, destination);
            break;
        case CV_64F:
            HDR_PyrUp_<FltCast<double, 6>>(source, destination);
            break;
        default:
            break;
    }
}

void HDR_PyrUp_v20(const cv::Mat& source, cv::Mat& target, const cv::Size& size) { HDR_PyrUp(source, target, size); }

void collapsePyramid(std::vector<cv::Mat>& levels) {
    for (int l = static_cast<int>(levels.size()) - 1; l >= 1; --l) {
        // up is fresh each round, so HDR_PyrUp creates it at the size of level l - 1.
        cv::Mat up;
        HDR_PyrUp(levels[l], up, levels[l - 1].size());
        levels[l].release();
        // cv::add saturates to the depth of level l - 1, which then carries the running sum.
        cv::add(levels[l - 1], up, levels[l - 1]);
    }
}

std::vector<cv::Mat> opencvGaussianPyramid(const cv::Mat& source, int levels) {
    std::vector<cv::Mat> pyramid(levels + 1);
    pyramid[0] = source;
    for (int l = 1; l <= levels; ++l) {
        const cv::Size above = pyramid[l - 1].size();
        // Preallocated with the size cv::pyrDown would choose, so its create keeps this
        // large-picture buffer instead of allocating its own.
        createLargePicture(pyramid[l], cv::Size((above.width + 1) / 2, (above.height + 1) / 2), source.type());
        cv::pyrDown(pyramid[l - 1], pyramid[l], pyramid[l].size(), cv::BORDER_REFLECT_101);
    }
    return pyramid;
}
