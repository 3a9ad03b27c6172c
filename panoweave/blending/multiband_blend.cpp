// Multiband blending: the Laplacian levels of two pictures, each weighted by
// the Gaussian-reduced copy of a hard 0/255 seam mask, are summed into one
// signed 16-bit pyramid that is collapsed into the joined picture. The
// pyramid is deep enough that its coarsest level is as coarse as the
// overlap is wide.
#include "blending/multiband_blend.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"

namespace {

constexpr int kMaxLevels = 19;  // the bottom list holds 20 entries
constexpr int kBandUnits = 5;   // mode 1: band of b through the pyramids, in coarsest units
constexpr int kBandExtra = 10;
constexpr int kCopyUnits = 2;  // mode 1: result columns taken from the blend beyond a

// Smallest L with 2^L >= width: ceil(log2(width)), exact for powers of two.
int levelCount(int width) {
    int levels = 0;
    while ((1 << levels) < width) ++levels;
    return levels;
}

int roundUpTo(int x, int unit) { return x + ((unit - x % unit) % unit); }

// Adds one picture level's mask-weighted Laplacian into the accumulator:
// acc += (image - expanded next level) * mask / 255, truncated, 16-bit wrap.
class WeightMulImgInvoker : public cv::ParallelLoopBody {
public:
    WeightMulImgInvoker(cv::Mat& img, cv::Mat& up, cv::Mat& mask, cv::Mat& dst, int firstRow, int endRow, int firstCol,
                        int endCol)
        : img_(&img),
          up_(&up),
          mask_(&mask),
          dst_(&dst),
          firstRow_(firstRow),
          endRow_(endRow),
          firstCol_(firstCol),
          endCol_(endCol) {}

    void operator()(const cv::Range& rows) const override {
        const int cn = img_->channels();
        const int width = endCol_ - firstCol_;
        const bool hasUp = !up_->empty();
        for (int y = rows.start; y < rows.end; ++y) {
            const int yy = y - firstRow_;
            const uchar* img = img_->ptr<uchar>(yy);
            const uchar* up = hasUp ? up_->ptr<uchar>(yy) : nullptr;
            const uchar* mask = mask_->ptr<uchar>(mask_->rows == 1 ? 0 : yy);
            short* acc = dst_->ptr<short>(y) + firstCol_ * cn;
            // The weighted value d * m / 255, formed in single precision and
            // truncated, equals the truncating integer quotient: |d * m| <= 65025
            // is exact in single precision and the quotient's rounding cannot
            // cross an integer.
            if (cn == 1 && hasUp) {  // the common case, written so that it vectorises
                for (int x = 0; x < width; ++x)
                    acc[x] = static_cast<short>(acc[x] +
                                                (static_cast<int>(img[x]) - static_cast<int>(up[x])) * mask[x] / 255);
                continue;
            }
            for (int xx = 0; xx < width; ++xx) {
                const int m = mask[xx];
                for (int c = 0; c < cn; ++c) {
                    const int i = xx * cn + c;
                    const int d = hasUp ? static_cast<int>(img[i]) - static_cast<int>(up[i]) : img[i];
                    acc[i] = static_cast<short>(acc[i] + d * m / 255);
                }
            }
        }
    }

private:
    cv::Mat* img_;
    cv::Mat* up_;
    cv::Mat* mask_;
    cv::Mat* dst_;
    int firstRow_, endRow_, firstCol_, endCol_;
};

void reduceLevel(const cv::Mat& src, cv::Mat& dst, int wrapRows, int mode) {
    if (mode == 0)
        cv::pyrDown(src, dst);
    else
        pyrDown2(src, dst, wrapRows);
}

void expandLevel(const cv::Mat& src, cv::Mat& dst, cv::Size size, int wrapRows, int mode) {
    if (mode == 0)
        cv::pyrUp(src, dst, size);
    else
        pyrUp2(src, dst, size, wrapRows);
}

// Pads a picture (or one channel of it, channel >= 0) by border (top,
// bottom, left, right): rows beyond the picture by rowBorder, columns
// mirrored with the edge pixel repeated; rows are filled in parallel so the
// fresh buffer is first touched by many threads.
void padPicture(const cv::Mat& src, int channel, cv::Mat& dst, const int* border, int rowBorder) {
    const int cn = src.channels(), outCn = channel < 0 ? cn : 1, first = channel < 0 ? 0 : channel;
    onLargePictures(dst).create(src.rows + border[0] + border[1], src.cols + border[2] + border[3], CV_8UC(outCn));
    std::vector<int> columns(static_cast<size_t>(dst.cols));
    for (int x = 0; x < dst.cols; ++x)
        columns[x] = cv::borderInterpolate(x - border[2], src.cols, cv::BORDER_REFLECT) * cn;
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* s = src.ptr<uchar>(cv::borderInterpolate(y - border[0], src.rows, rowBorder)) + first;
            uchar* d = dst.ptr<uchar>(y);
            if (outCn == 1) {
                for (int x = 0; x < dst.cols; ++x) d[x] = s[columns[x]];
            } else {
                for (int x = 0; x < dst.cols; ++x)
                    for (int c = 0; c < outCn; ++c) d[x * outCn + c] = s[columns[x] + c];
            }
        }
    });
}

// The padded hard seam mask of a picture of cols columns: 0 in its columns
// zeroFrom to zeroTo - 1, 255 elsewhere, the edge columns repeated into the
// padding. Its rows are all alike, and so are the rows of every level
// reduced from it, so one row stands for the whole mask.
cv::Mat paddedSeamMaskRow(int cols, int zeroFrom, int zeroTo, const int* border, int paddedWidth) {
    cv::Mat row(1, paddedWidth, CV_8U);
    for (int x = 0; x < paddedWidth; ++x) {
        const int column = std::clamp(x - border[2], 0, cols - 1);
        row.at<uchar>(0, x) = column >= zeroFrom && column < zeroTo ? 0 : 255;
    }
    return row;
}

// Where one picture lies in the work region.
struct PicturePlace {
    int border[4];  // top, bottom, left, right padding
    cv::Point tl, br;
};

// Level buffers shared by the two pictures of a blend (their pyramids are
// built one after the other) and kept over the channels of mode 1: fresh
// memory is costly at the polar join's size. Each picture works in views of
// its own size.
struct LevelBuffers {
    std::vector<cv::Mat> image;     // level 0 is the padded picture
    std::vector<cv::Mat> expanded;  // the next level expanded back, levels 0..L-1

    void allocate(cv::Size padded, int type, int levels) {
        image.resize(levels + 1);
        expanded.resize(levels);
        for (int k = 0; k <= levels; ++k) {
            const cv::Size size(padded.width >> k, padded.height >> k);
            onLargePictures(image[k]).create(size, type);
            if (k < levels) onLargePictures(expanded[k]).create(size, type);
        }
    }
};

// A picture's reduced seam masks, one row per level.
std::vector<cv::Mat> maskPyramid(const cv::Mat& row, int levels) {
    std::vector<cv::Mat> masks{row};
    for (int k = 1; k <= levels; ++k) {
        cv::Mat reduced;
        cv::pyrDown(masks.back(), reduced);
        masks.push_back(reduced);
    }
    return masks;
}

// Pads the picture (mode 0: all channels, rows mirrored; mode 1: the given
// channel, rows wrapped around), builds its pyramid level by level and adds
// the mask-weighted Laplacian levels into pyr.
void createMergePyr(const cv::Mat& img, int channel, const std::vector<cv::Mat>& masks, LevelBuffers& buffers,
                    std::vector<cv::Mat>& pyr, const PicturePlace& place, const int* bottomList, int levels,
                    cv::Rect roi, int mode) {
    const cv::Size padded(place.br - place.tl);
    auto view = [&padded](cv::Mat& buffer, int k) {
        return buffer(cv::Rect(0, 0, padded.width >> k, padded.height >> k));
    };
    cv::Mat current = view(buffers.image[0], 0);
    padPicture(img, mode == 0 ? -1 : channel, current, place.border, mode == 0 ? cv::BORDER_REFLECT : cv::BORDER_WRAP);
    int firstRow = place.tl.y - roi.y, endRow = place.br.y - roi.y;
    int firstCol = place.tl.x - roi.x, endCol = place.br.x - roi.x;
    for (int k = 0; k <= levels; ++k) {
        cv::Mat reduced, expanded;
        if (k < levels) {
            reduced = view(buffers.image[k + 1], k + 1);
            expanded = view(buffers.expanded[k], k);
            reduceLevel(current, reduced, bottomList[k], mode);
            expandLevel(reduced, expanded, current.size(), bottomList[k + 1], mode);
        }
        cv::Mat mask = masks[k];
        WeightMulImgInvoker body(current, expanded, mask, pyr[k], firstRow, endRow, firstCol, endCol);
        cv::parallel_for_(cv::Range(firstRow, endRow), body, cv::getNumThreads());
        firstRow /= 2;
        endRow /= 2;
        firstCol /= 2;
        endCol /= 2;
        current = reduced;
    }
}

// Collapses the accumulation pyramid in place into pyr[0]: each level
// expanded and added into the next finer one with saturation.
void restoreImageFromLaplacePyr(std::vector<cv::Mat>& pyr, const int* bottomList, int mode) {
    for (int k = static_cast<int>(pyr.size()) - 1; k >= 1; --k) {
        if (mode == 1) {
            pyrUp2Add(pyr[k], pyr[k - 1], bottomList[k]);
            continue;
        }
        cv::Mat expanded;
        cv::pyrUp(pyr[k], expanded, pyr[k - 1].size());
        cv::add(pyr[k - 1], expanded, pyr[k - 1]);
    }
}

bool validGeometry(const cv::Mat& a, const cv::Mat& b, cv::Point pos, int width, int mode) {
    if (width < 2 || width > std::min(a.cols, b.cols) || width > (1 << kMaxLevels)) return false;
    if (a.depth() != CV_8U || a.type() != b.type() || a.rows != b.rows) return false;
    if (pos != cv::Point(a.cols - width, 0)) return false;
    if (mode == 1) {
        // Every reduced level must keep at least two distinct rows of the cycle.
        const int levels = levelCount(width);
        if (a.channels() != 3 || a.rows <= (1 << (levels - 1))) return false;
    }
    return true;
}

// Everything one blend needs, reused over the channels of mode 1.
struct BlendWork {
    int levels = 0;
    cv::Rect roi, crop;
    PicturePlace placeA, placeB;
    int bottomList[kMaxLevels + 1];
    std::vector<cv::Mat> masksA, masksB;
    LevelBuffers buffers;
    std::vector<cv::Mat> pyr;

    // Joins picture a at (0, 0) and picture b at its place (mode 1: their
    // given channel) through one accumulation pyramid; returns the signed
    // 16-bit result over the crop.
    cv::Mat blend(const cv::Mat& pictureA, const cv::Mat& pictureB, int channel, int mode) {
        const int cn = mode == 0 ? pictureA.channels() : 1;
        if (buffers.image.empty()) {
            const cv::Size sizeA(placeA.br - placeA.tl), sizeB(placeB.br - placeB.tl);
            buffers.allocate(cv::Size(std::max(sizeA.width, sizeB.width), std::max(sizeA.height, sizeB.height)),
                             CV_8UC(cn), levels);
        }
        pyr.resize(levels + 1);
        cv::Size size = roi.size();
        for (cv::Mat& level : pyr) {
            onLargePictures(level).create(size, CV_16SC(cn));
            cv::parallel_for_(cv::Range(0, level.rows),
                              [&level](const cv::Range& rows) { level.rowRange(rows).setTo(0); });
            size = cv::Size((size.width + 1) / 2, (size.height + 1) / 2);
        }
        createMergePyr(pictureA, channel, masksA, buffers, pyr, placeA, bottomList, levels, roi, mode);
        createMergePyr(pictureB, channel, masksB, buffers, pyr, placeB, bottomList, levels, roi, mode);
        restoreImageFromLaplacePyr(pyr, bottomList, mode);
        return pyr[0](crop);
    }
};

// Saturating copy of the first columns of a 16-bit blend result into one
// channel of an 8-bit picture.
void writeChannel(const cv::Mat& blended, int columns, cv::Mat& out, int channel) {
    const int cn = out.channels();
    cv::parallel_for_(cv::Range(0, blended.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const short* src = blended.ptr<short>(y);
            uchar* dst = out.ptr<uchar>(y) + channel;
            for (int x = 0; x < columns; ++x) dst[x * cn] = cv::saturate_cast<uchar>(src[x]);
        }
    });
}

}  // namespace

void calExpandValue(cv::Point pos, cv::Rect roi, int levels, int cols, int rows, int* border, int* bottomList,
                    cv::Point& tl, cv::Point& br) {
    const int gap = 3 * (1 << levels);
    const int unit = 1 << levels;
    tl = cv::Point(std::max(roi.x, pos.x - gap), std::max(roi.y, pos.y - gap));
    br = cv::Point(std::min(roi.x + roi.width, pos.x + cols + gap), std::min(roi.y + roi.height, pos.y + rows + gap));
    tl.x = roi.x + (((tl.x - roi.x) >> levels) << levels);
    tl.y = roi.y + (((tl.y - roi.y) >> levels) << levels);
    br = tl + cv::Point(roundUpTo(br.x - tl.x, unit), roundUpTo(br.y - tl.y, unit));
    const cv::Point excess(std::max(br.x - (roi.x + roi.width), 0), std::max(br.y - (roi.y + roi.height), 0));
    tl -= excess;
    br -= excess;
    border[0] = pos.y - tl.y;
    border[1] = br.y - pos.y - rows;
    border[2] = pos.x - tl.x;
    border[3] = br.x - pos.x - cols;
    bottomList[0] = border[1];
    for (int k = 1; k <= levels; ++k) bottomList[k] = bottomList[k - 1] / 2;
}

int vemoMultibandBlend(cv::Mat& a, cv::Mat& b, cv::Mat& out, cv::Point pos, int width, int mode) {
    if (a.empty() || b.empty()) return MULTIBAND_EMPTY_INPUT;
    if (mode != 0 && mode != 1) return MULTIBAND_BAD_MODE;
    if (!validGeometry(a, b, pos, width, mode)) return MULTIBAND_BAD_GEOMETRY;

    BlendWork work;
    work.levels = levelCount(width);
    const int unit = 1 << work.levels;
    const int rows = a.rows;
    const int rest = b.cols - width;
    // Mode 1 sends only a band of b through the pyramids (read in place).
    const int bandExtra = std::min(kBandUnits * unit + kBandExtra, rest);
    const cv::Mat bPart = mode == 0 ? b : b.colRange(0, width + bandExtra);
    const int blendedWidth = a.cols + bPart.cols - width;
    work.roi = cv::Rect(0, 0, roundUpTo(blendedWidth, unit), roundUpTo(rows, unit));
    work.crop = cv::Rect(0, 0, blendedWidth, rows);

    PicturePlace& placeA = work.placeA;
    PicturePlace& placeB = work.placeB;
    calExpandValue(cv::Point(0, 0), work.roi, work.levels, a.cols, rows, placeA.border, work.bottomList, placeA.tl,
                   placeA.br);
    calExpandValue(pos, work.roi, work.levels, bPart.cols, rows, placeB.border, work.bottomList, placeB.tl, placeB.br);
    // Hard seam in the middle of the overlap: a owns the columns left of
    // a.cols - width / 2, b the columns from there on.
    work.masksA = maskPyramid(
        paddedSeamMaskRow(a.cols, a.cols - width / 2, a.cols, placeA.border, placeA.br.x - placeA.tl.x), work.levels);
    work.masksB = maskPyramid(
        paddedSeamMaskRow(bPart.cols, 0, width - width / 2, placeB.border, placeB.br.x - placeB.tl.x), work.levels);

    if (mode == 0) {
        cv::Mat blended;
        work.blend(a, bPart, -1, 0).convertTo(onLargePictures(blended), CV_8U);
        out = blended;
        return MULTIBAND_OK;
    }
    // Mode 1, channel by channel. When b is wider than the band, only the
    // result columns that do not feel the band's cut edge come from the blend
    // and the rest of b is copied unchanged.
    const bool whole = bandExtra == rest;
    const int taken = whole ? blendedWidth : a.cols + kCopyUnits * unit + 1;
    cv::Mat result;
    onLargePictures(result).create(rows, a.cols + b.cols - width, b.type());
    for (int c = 0; c < a.channels(); ++c) writeChannel(work.blend(a, bPart, c, 1), taken, result, c);
    if (!whole) b.colRange(taken - a.cols + width, b.cols).copyTo(result.colRange(taken, result.cols));
    out = result;
    return MULTIBAND_OK;
}
