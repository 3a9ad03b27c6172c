// Pyramid reduction and expansion with the 1-4-6-4-1 kernel for pictures
// whose rows are cyclic: the last e rows of a source repeat its first e rows,
// and rows beyond either edge come from the other end of the cycle. Columns
// are mirrored as by cv::pyrDown / cv::pyrUp; integer types work in fixed
// point with rounding.
#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "blending/multiband_blend.h"

namespace {

// Work-type sum back to the element type: add half, shift, truncate to the
// width of T (no saturation).
template <typename T, int shift>
struct FixPtCastAJ {
    typedef int type1;
    typedef T rtype;
    rtype operator()(type1 v) const { return static_cast<T>((v + (1 << (shift - 1))) >> shift); }
};

template <typename T, int shift>
struct FltCastAJ {
    typedef T type1;
    typedef T rtype;
    rtype operator()(type1 v) const { return v * static_cast<T>(1.0 / (1 << shift)); }
};

// Row of a cyclic source of height rows whose last e rows repeat its first.
inline int cyclicRow(int sy, int rows, int e) {
    if (sy < 0) return rows - e + sy;
    if (sy >= rows) return e + (sy - rows);
    return sy;
}

// Rows of filtered source kept per stripe, keyed by the unwrapped source row,
// so consecutive destination rows reuse the rows they share.
template <typename WT>
class FilteredRows {
public:
    FilteredRows(int count, int step)
        : count_(count), step_(step), data_(static_cast<size_t>(count) * step), keys_(count, INT32_MIN) {}
    // The buffer row for source row sy; fill is true when it must be computed.
    WT* row(int sy, bool& fill) {
        const int slot = ((sy % count_) + count_) % count_;
        fill = keys_[slot] != sy;
        keys_[slot] = sy;
        return data_.data() + static_cast<size_t>(slot) * step_;
    }

private:
    int count_, step_;
    std::vector<WT> data_;
    std::vector<int> keys_;
};

int alignUp16(int n) { return (n + 15) & ~15; }

template <class Cast>
class PyrDown2Invoker : public cv::ParallelLoopBody {
public:
    typedef typename Cast::rtype T;
    typedef typename Cast::type1 WT;

    PyrDown2Invoker(const cv::Mat& src, cv::Mat& dst, int e) : src_(&src), dst_(&dst), e_(e) {}

    void operator()(const cv::Range& range) const override {
        if (src_->empty()) CV_Error(cv::Error::StsAssert, "!_src->empty()");
        const int cn = src_->channels();
        const int sw = src_->cols, sh = src_->rows, dw = dst_->cols, dh = dst_->rows;
        if (!(sw > 0 && sh > 0 && std::abs(dw * 2 - sw) <= 2 && std::abs(dh * 2 - sh) <= 2))
            CV_Error(cv::Error::StsAssert,
                     "ssize.width > 0 && ssize.height > 0 && std::abs(dsize.width * 2 - ssize.width) <= 2 && "
                     "std::abs(dsize.height * 2 - ssize.height) <= 2");
        const int width0 = std::min((sw - 3) / 2 + 1, dw);
        // Source element offsets of the five taps of the first destination pixel
        // (left table) and of the pixels from width0 on (right table).
        std::vector<int> tabL(7 * cn), tabR(7 * cn);
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < cn; ++k) {
                tabL[x * cn + k] = cn * cv::borderInterpolate(x - 2, sw, cv::BORDER_REFLECT_101) + k;
                tabR[x * cn + k] = cn * cv::borderInterpolate(x + 2 * width0 - 2, sw, cv::BORDER_REFLECT_101) + k;
            }
        FilteredRows<WT> rows(5, alignUp16(dw * cn));
        const Cast cast;
        for (int y = range.start; y < range.end; ++y) {
            const WT* r[5];
            for (int i = 0; i < 5; ++i) {
                const int sy = 2 * y - 2 + i;
                bool fill;
                WT* row = rows.row(sy, fill);
                if (fill) filterRow(src_->ptr<T>(cyclicRow(sy, sh, e_)), row, cn, dw, width0, tabL, tabR);
                r[i] = row;
            }
            T* out = dst_->ptr<T>(y);
            for (int x = 0; x < dw * cn; ++x) out[x] = cast(r[2][x] * 6 + (r[1][x] + r[3][x]) * 4 + r[0][x] + r[4][x]);
        }
    }

private:
    static void filterRow(const T* s, WT* row, int cn, int dw, int width0, const std::vector<int>& tabL,
                          const std::vector<int>& tabR) {
        for (int k = 0; k < cn; ++k)
            row[k] = WT(s[tabL[2 * cn + k]]) * 6 + (WT(s[tabL[cn + k]]) + WT(s[tabL[3 * cn + k]])) * 4 +
                     WT(s[tabL[k]]) + WT(s[tabL[4 * cn + k]]);
        if (cn == 1) {  // the common case, written so that it vectorises
            for (int x = 1; x < width0; ++x)
                row[x] =
                    WT(s[2 * x]) * 6 + (WT(s[2 * x - 1]) + WT(s[2 * x + 1])) * 4 + WT(s[2 * x - 2]) + WT(s[2 * x + 2]);
        } else {
            for (int x = 1; x < width0; ++x)
                for (int k = 0; k < cn; ++k) {
                    const T* c = s + 2 * x * cn + k;
                    row[x * cn + k] = WT(c[0]) * 6 + (WT(c[-cn]) + WT(c[cn])) * 4 + WT(c[-2 * cn]) + WT(c[2 * cn]);
                }
        }
        for (int x = std::max(width0, 1); x < dw; ++x) {
            const int* tab = tabR.data() + 2 * (x - width0) * cn;
            for (int k = 0; k < cn; ++k)
                row[x * cn + k] = WT(s[tab[2 * cn + k]]) * 6 + (WT(s[tab[cn + k]]) + WT(s[tab[3 * cn + k]])) * 4 +
                                  WT(s[tab[k]]) + WT(s[tab[4 * cn + k]]);
        }
    }

    const cv::Mat* src_;
    cv::Mat* dst_;
    int e_;
};

// Expansion body. With Accumulate the expanded values are added into the
// destination with saturation instead of stored (collapsing a pyramid
// without a scratch level).
template <class Cast, bool Accumulate = false>
class PyrUp2Invoker : public cv::ParallelLoopBody {
public:
    typedef typename Cast::rtype T;
    typedef typename Cast::type1 WT;

    PyrUp2Invoker(const cv::Mat& src, cv::Mat& dst, int e, int** table)
        : src_(&src), dst_(&dst), e_(e), table_(table) {}

    void operator()(const cv::Range& range) const override {
        const int cn = src_->channels();
        const int sw = src_->cols, sh = src_->rows, dw = dst_->cols, dh = dst_->rows;
        if (!(std::abs(dw - sw * 2) == dw % 2 && std::abs(dh - sh * 2) == dh % 2))
            CV_Error(cv::Error::StsAssert,
                     "std::abs(dsize.width - ssize.width * 2) == dsize.width % 2 && "
                     "std::abs(dsize.height - ssize.height * 2) == dsize.height % 2");
        FilteredRows<WT> rows(3, alignUp16((dw + 1) * cn));
        const Cast cast;
        for (int y = range.start; y < range.end; ++y) {
            const WT* r[3];
            for (int i = 0; i < 3; ++i) {
                const int sy = y - 1 + i;
                bool fill;
                WT* row = rows.row(sy, fill);
                if (fill) spreadRow(src_->ptr<T>(cyclicRow(sy, sh, e_)), row, cn, sw, dw);
                r[i] = row;
            }
            // The last source row of an odd destination height has no odd row:
            // the even formula stands there.
            T* even = dst_->ptr<T>(2 * y);
            for (int x = 0; x < dw * cn; ++x) put(even[x], cast(r[0][x] + r[1][x] * 6 + r[2][x]));
            if (2 * y + 1 < dh) {
                T* odd = dst_->ptr<T>(2 * y + 1);
                for (int x = 0; x < dw * cn; ++x) put(odd[x], cast((r[1][x] + r[2][x]) * 4));
            }
        }
    }

private:
    static void put(T& dst, T value) {
        if (Accumulate)
            dst = cv::saturate_cast<T>(dst + value);
        else
            dst = value;
    }

    // Each source element becomes two buffer elements (t at its table entry,
    // u one pixel further).
    void spreadRow(const T* s, WT* row, int cn, int sw, int dw) const {
        const int* dtab = *table_;
        const int last = (sw - 1) * cn;
        for (int k = 0; k < cn; ++k) {
            if (sw == 1) {
                row[dtab[k]] = row[dtab[k] + cn] = WT(s[k]) * 8;
                continue;
            }
            row[dtab[k]] = WT(s[k]) * 6 + WT(s[k + cn]) * 2;
            row[dtab[k] + cn] = (WT(s[k]) + WT(s[k + cn])) * 4;
            row[dtab[last + k]] = WT(s[last - cn + k]) + WT(s[last + k]) * 7;
            row[dtab[last + k] + cn] = WT(s[last + k]) * 8;
        }
        if (cn == 1) {  // the table maps element x to 2x
            for (int x = 1; x < last; ++x) {
                row[2 * x] = WT(s[x - 1]) + WT(s[x]) * 6 + WT(s[x + 1]);
                row[2 * x + 1] = (WT(s[x]) + WT(s[x + 1])) * 4;
            }
        } else {
            for (int x = cn; x < last; ++x) {
                row[dtab[x]] = WT(s[x - cn]) + WT(s[x]) * 6 + WT(s[x + cn]);
                row[dtab[x] + cn] = (WT(s[x]) + WT(s[x + cn])) * 4;
            }
        }
        // An odd width beyond twice the source repeats its left neighbour.
        for (int k = 0; dw > 2 * sw && k < cn; ++k) row[2 * sw * cn + k] = row[(2 * sw - 1) * cn + k];
    }

    const cv::Mat* src_;
    cv::Mat* dst_;
    int e_;
    int** table_;
};

template <class Cast>
void pyrDown2_(const cv::Mat& src, cv::Mat& dst, int e) {
    PyrDown2Invoker<Cast> body(src, dst, e);
    cv::parallel_for_(cv::Range(0, dst.rows), body, cv::getNumThreads());
}

template <class Cast, bool Accumulate = false>
void pyrUp2_(const cv::Mat& src, cv::Mat& dst, int e) {
    const int cn = src.channels();
    std::vector<int> columns(static_cast<size_t>(src.cols) * cn);
    for (size_t x = 0; x < columns.size(); ++x) columns[x] = static_cast<int>((x / cn) * 2 * cn + x % cn);
    int* table = columns.data();
    PyrUp2Invoker<Cast, Accumulate> body(src, dst, e, &table);
    cv::parallel_for_(cv::Range(0, src.rows), body, cv::getNumThreads());
}

// Creates an empty destination; a given one must have the source's type,
// since the kernels write elements of that type.
void prepareDestination(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
    CV_Assert(!src.empty());
    if (dst.empty())
        dst.create(size, src.type());
    else
        CV_Assert(dst.type() == src.type());
}

// The row cycle must hold every row the kernel reaches beyond the top
// (topReach rows) and the bottom (bottomReach rows), or the wrapped rows
// would fall outside the source.
void checkCycle(int rows, int e, int topReach, int bottomReach) {
    CV_Assert(e >= 0 && rows - e >= topReach && e + std::max(bottomReach, 0) <= rows);
}

template <bool Accumulate>
void expandInto(const cv::Mat& src, cv::Mat& dst, int e) {
    switch (src.depth()) {
        case CV_8U:
            pyrUp2_<FixPtCastAJ<uchar, 6>, Accumulate>(src, dst, e);
            break;
        case CV_16S:
            pyrUp2_<FixPtCastAJ<short, 6>, Accumulate>(src, dst, e);
            break;
        case CV_16U:
            pyrUp2_<FixPtCastAJ<ushort, 6>, Accumulate>(src, dst, e);
            break;
        case CV_32F:
            pyrUp2_<FltCastAJ<float, 6>, Accumulate>(src, dst, e);
            break;
        case CV_64F:
            pyrUp2_<FltCastAJ<double, 6>, Accumulate>(src, dst, e);
            break;
        default:
            break;
    }
}

}  // namespace

void pyrDown2(const cv::Mat& src, cv::Mat& dst, int e) {
    prepareDestination(src, dst, cv::Size((src.cols + 1) / 2, (src.rows + 1) / 2));
    checkCycle(src.rows, e, 2, 2 * dst.rows - src.rows + 1);
    switch (src.depth()) {
        case CV_8U:
            pyrDown2_<FixPtCastAJ<uchar, 8>>(src, dst, e);
            break;
        case CV_16S:
            pyrDown2_<FixPtCastAJ<short, 8>>(src, dst, e);
            break;
        case CV_16U:
            pyrDown2_<FixPtCastAJ<ushort, 8>>(src, dst, e);
            break;
        case CV_32F:
            pyrDown2_<FltCastAJ<float, 8>>(src, dst, e);
            break;
        case CV_64F:
            pyrDown2_<FltCastAJ<double, 8>>(src, dst, e);
            break;
        default:
            break;
    }
}

void pyrUp2(const cv::Mat& src, cv::Mat& dst, const cv::Size& dsize, int e) {
    const cv::Size size = dsize.width >= 1 && dsize.height >= 1 ? dsize : cv::Size(src.cols * 2, src.rows * 2);
    prepareDestination(src, dst, size);
    checkCycle(src.rows, e, 1, 1);
    expandInto<false>(src, dst, e);
}

void pyrUp2Add(const cv::Mat& src, cv::Mat& dst, int e) {
    CV_Assert(!src.empty() && !dst.empty() && dst.type() == src.type());
    checkCycle(src.rows, e, 1, 1);
    expandInto<true>(src, dst, e);
}
