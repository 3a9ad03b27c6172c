/*
 * Copies pictures by row stripes over the OpenCV thread pool and joins equal-height pieces left to
 * right into one new large-buffer picture, each piece copied into its own column range.
 */
#include "pipeline8k/picture_pieces.h"

#include "imagecore/large_pictures.h"

namespace {

class RowCopyInvoker : public cv::ParallelLoopBody {
public:
    RowCopyInvoker(const cv::Mat& src, cv::Mat& dst) : src_(src), dst_(dst) {}
    // Each stripe copies its own rows, and dst is a view, so writes land in the caller's picture.
    void operator()(const cv::Range& rows) const override { src_.rowRange(rows).copyTo(dst_.rowRange(rows)); }

private:
    const cv::Mat& src_;
    cv::Mat& dst_;
};

}  // namespace

// dst is taken by value because a cv::Mat header shares its pixels, so a column view passed here
// still writes into the larger picture.
void copyParallel(const cv::Mat& src, cv::Mat dst) {
    cv::parallel_for_(cv::Range(0, src.rows), RowCopyInvoker(src, dst), kCopyStripes);
}

cv::Mat joinSideBySide(std::initializer_list<cv::Mat> pieces) {
    int width = 0;
    for (const cv::Mat& piece : pieces) {
        // Any mismatch in rows or type gives an empty picture rather than a partial join.
        if (piece.rows != pieces.begin()->rows || piece.type() != pieces.begin()->type()) return cv::Mat();
        width += piece.cols;
    }
    cv::Mat joined;
    onLargePictures(joined).create(pieces.begin()->rows, width, pieces.begin()->type());
    int column = 0;
    for (const cv::Mat& piece : pieces) {
        copyParallel(piece, joined.colRange(column, column + piece.cols));
        column += piece.cols;
    }
    return joined;
}
