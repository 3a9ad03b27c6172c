/*
 * Picture utilities. Quarter turns are done by a transpose plus a flip; any other angle is done by
 * turning an IplImage onto a canvas that holds it. Other tools turn a file into a file, join
 * pictures side by side or top to bottom, and convert between NV21-style YUV and BGR. Sharpness is
 * measured from gray-level differences, with a bar-gauge picture, a frame saved with an optional
 * rectangle, integers written as text, a file removed from a work folder, and a shared integer
 * setting. DefRto and DefRto_mask share toGray and sumGradient; the other functions stand alone.
 */
#include "imagecore/rotate.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imagecore/iplimage_frame_conv.h"
#include "metadata/work_folder.h"

// FileStitchSetPara sets this atomic value, which starts at 5.
std::atomic<int> universal_para_1{5};

namespace {

inline unsigned char clampByte(int v) { return static_cast<unsigned char>(std::min(255, std::max(0, v))); }

/* Mean over the gradient of the gray picture; selected(y, x) picks pixels,
 * term(dx, dy) is what each contributes. */
template <typename Selected, typename Term>
double sumGradient(const cv::Mat& gray, Selected selected, Term term) {
    double sum = 0.0;
    // These are forward differences. The last row and column have no neighbour and are skipped.
    // The function returns a plain sum; callers divide it. For example, a pixel of 10 with 13 to
    // its right and 14 below gives dx = 3 and dy = 4.
    for (int y = 0; y + 1 < gray.rows; ++y) {
        const unsigned char* row = gray.ptr<unsigned char>(y);
        const unsigned char* below = gray.ptr<unsigned char>(y + 1);
        for (int x = 0; x + 1 < gray.cols; ++x) {
            if (!selected(y, x)) continue;
            const double dx = row[x + 1] - row[x];
            const double dy = below[x] - row[x];
            sum += term(dx, dy);
        }
    }
    return sum;
}

/* 8-bit gray view of an 8-bit picture; empty for other depths or channel counts. */
cv::Mat toGray(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.depth() != CV_8U) return cv::Mat();
    cv::Mat gray;
    switch (bgr.channels()) {
        case 1:
            // A single-channel picture is returned as it is, sharing its data.
            gray = bgr;
            break;
        case 3:
            cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
            break;
        case 4:
            cv::cvtColor(bgr, gray, cv::COLOR_BGRA2GRAY);
            break;
        default:
            break;
    }
    return gray;
}

}  // namespace

namespace {

/* Transpose, then flip the new picture in place (one new buffer only). */
void transposeThenFlip(cv::Mat& picture, int flipCode) {
    if (picture.empty()) return;
    cv::Mat turned;
    cv::transpose(picture, turned);
    cv::flip(turned, turned, flipCode);
    // picture now refers to the new buffer; other Mats that shared the old buffer keep the old
    // pixels.
    picture = turned;
}

}  // namespace

// Transposing, then flipping rows, sends source (r, c) to (W - 1 - c, r). The top-right corner
// lands top-left, which is a turn of 90 degrees anticlockwise.
void myRotateAntiClockWise90(cv::Mat& picture) { transposeThenFlip(picture, 0); }

// Transposing, then flipping columns, sends (r, c) to (c, H - 1 - r), which is a turn of 90
// degrees clockwise.
void matRotateClockWise90(cv::Mat& picture) { transposeThenFlip(picture, 1); }

void matRotateClockWise180(cv::Mat& picture) {
    if (picture.empty()) return;
    cv::flip(picture, picture, -1);
}

// A turn of 270 degrees clockwise is the same as 90 degrees anticlockwise.
void matRotateClockWise270(cv::Mat& picture) { myRotateAntiClockWise90(picture); }

// The function takes ownership of src: src is released on every path except when it is null, so
// callers must not use it afterward.
IplImage* _ReldRotate(IplImage* src, double angleDeg) {
    if (!src) return nullptr;
    if (src->depth != IPL_DEPTH_8U || !src->imageData) {
        cvReleaseImage(&src);
        return nullptr;
    }
    const int W = src->width, H = src->height;
    const double a = angleDeg * CV_PI / 180.0;
    const double s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    // The new size is the bounding box of the turned picture. For example, 400 x 300 at 30 degrees
    // gives 150 + 346 = 496 by 200 + 259 = 459.
    const int newW = static_cast<int>(H * s + W * c);
    const int newH = static_cast<int>(W * s + H * c);
    cv::Mat M =
        cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(W / 2), static_cast<float>(H / 2)), angleDeg, 1.0);
    // The shift, in truncated whole pixels, moves the turned picture's centre to the centre of the
    // larger canvas.
    M.at<double>(0, 2) += (newW - W) / 2;
    M.at<double>(1, 2) += (newH - H) / 2;
    // Each side is kept at least 1 so that a truncated size of 0 still creates an image.
    IplImage* turned = cvCreateImage(cvSize(std::max(newW, 1), std::max(newH, 1)), IPL_DEPTH_8U, src->nChannels);
    cv::Mat target = cv::cvarrToMat(turned);
    // Canvas corners not covered by the turned picture are filled with zero.
    cv::warpAffine(cv::cvarrToMat(src), target, M, target.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    cvReleaseImage(&src);
    return turned;
}

int R_LoadRotateSave(const char* inPath, const char* outPath, int angle, int mirrored) {
    if (!inPath || !outPath) return kRotateInputNotLoaded;
    // Transposing alone gives the mirrored 90-degree turn. Flip 1 gives clockwise 90, flip 0 gives
    // anticlockwise 90 (270), and flip -1 gives the mirrored 270. Any other angle or mirror value
    // is refused.
    int flipCode;  // after the transpose; 2 = none
    if (angle == 90 && mirrored == 1) {
        flipCode = 2;
    } else if (angle == 270 && mirrored == 1) {
        flipCode = -1;
    } else if (angle == 90 && mirrored == 0) {
        flipCode = 1;
    } else if (angle == 270 && mirrored == 0) {
        flipCode = 0;
    } else {
        return kRotateUnknownTurn;
    }
    cv::Mat input;
    try {
        // IMREAD_COLOR loads 3-channel BGR whatever the file holds.
        input = cv::imread(inPath, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        input.release();
    }
    if (input.empty()) return kRotateInputNotLoaded;
    cv::Mat turned;
    try {
        cv::transpose(input, turned);
        if (flipCode != 2) cv::flip(turned, turned, flipCode);
    } catch (const cv::Exception&) {
        return kRotateOutputNotCreated;
    }
    return writeImageFile(outPath, turned) ? kRotateSaved : kRotateOutputNotWritten;
}

bool PutRight(cv::Mat& left, const cv::Mat& right) {
    if (left.empty()) {
        // An empty left side becomes a deep copy of right, so later joins never share right's
        // data.
        left = right.clone();
        return true;
    }
    // A side-by-side join needs the same type and row count; otherwise left is unchanged.
    if (left.type() != right.type() || left.rows != right.rows) return false;
    cv::Mat joined = cv::Mat::zeros(left.rows, left.cols + right.cols, left.type());
    left.copyTo(joined(cv::Rect(0, 0, left.cols, left.rows)));
    right.copyTo(joined(cv::Rect(left.cols, 0, right.cols, right.rows)));
    // left is replaced by the new, wider buffer.
    left = joined;
    return true;
}

bool Put_Down(cv::Mat& top, const cv::Mat& bottom) {
    if (top.empty()) {
        top = bottom.clone();
        return true;
    }
    // A top-to-bottom join needs the same type and column count; otherwise top is unchanged.
    if (top.type() != bottom.type() || top.cols != bottom.cols) return false;
    cv::Mat joined = cv::Mat::zeros(top.rows + bottom.rows, top.cols, top.type());
    top.copyTo(joined(cv::Rect(0, 0, top.cols, top.rows)));
    bottom.copyTo(joined(cv::Rect(0, top.rows, bottom.cols, bottom.rows)));
    top = joined;
    return true;
}

// The input is a w x h luma plane followed by one interleaved byte pair per 2 x 2 block. The first
// byte of each pair enters the B and G terms as U, and the second enters the R and G terms as V.
void NV21_T_RGB(unsigned w, unsigned h, const unsigned char* yuv, unsigned char* bgr) {
    if (!yuv || !bgr) return;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < h; ++i) {
        for (size_t j = 0; j < w; ++j) {
            const int Y = yuv[i * w + j];
            // The chroma row is i / 2, each w bytes long, and j - j % 2 is the even column that
            // starts the pair. For example, w = 4, h = 2, i = 1 and j = 3 give 8 + 0 + 2 = 10.
            const size_t pair = lumaBytes + (i / 2) * w + j - (j % 2);
            const int U = yuv[pair] - 128, V = yuv[pair + 1] - 128;
            // These integer coefficients in hundredths truncate toward zero. For example, V = 50
            // adds 70 to R.
            const int R = Y + V * 140 / 100;
            const int G = Y - U * 34 / 100 - V * 71 / 100;
            const int B = Y + U * 177 / 100;
            // Row i is written to row h - 1 - i, so the BGR output is upside down relative to the
            // input, packed w * 3 bytes a row.
            unsigned char* out = bgr + ((h - 1 - i) * static_cast<size_t>(w) + j) * 3;
            out[0] = clampByte(B);
            out[1] = clampByte(G);
            out[2] = clampByte(R);
        }
    }
}

// The source must be at least w x h. Only its top-left w x h pixels are read.
void RGB_2_NV21(unsigned w, unsigned h, unsigned char* yuv, const IplImage* bgr) {
    if (!yuv || !bgr || !bgr->imageData || bgr->nChannels != 3 || bgr->depth != IPL_DEPTH_8U) return;
    if (static_cast<unsigned>(bgr->width) < w || static_cast<unsigned>(bgr->height) < h) return;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < h; ++i) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(bgr->imageData) + i * bgr->widthStep;
        for (size_t j = 0; j < w; ++j) {
            const int B = row[3 * j], G = row[3 * j + 1], R = row[3 * j + 2];
            // The weights add up to 256, so the shift divides by 256. For example, white gives 255
            // * 256 >> 8 = 255.
            yuv[i * w + j] = clampByte((77 * R + 150 * G + 29 * B) >> 8);
            // Each chroma pair comes from the single top-left pixel of its 2 x 2 block, not from
            // an average. It is written in the layout that NV21_T_RGB reads.
            if (i % 2 == 0 && j % 2 == 0) {
                unsigned char* pair = yuv + lumaBytes + (i / 2) * w + j;
                pair[0] = clampByte(((-44 * R - 87 * G + 131 * B) >> 8) + 128);
                pair[1] = clampByte(((131 * R - 110 * G - 21 * B) >> 8) + 128);
            }
        }
    }
}

double DefRto(const cv::Mat& bgr, int* maxGray) {
    const cv::Mat gray = toGray(bgr);
    if (gray.empty()) return 0.0;
    if (maxGray) {
        double maxValue = 0.0;
        cv::minMaxLoc(gray, nullptr, &maxValue);
        *maxGray = static_cast<int>(maxValue);
    }
    // Each pixel adds its gradient magnitude plus |dx| + |dy|.
    const double sum = sumGradient(
        gray, [](int, int) { return true; },
        [](double dx, double dy) { return std::sqrt(dx * dx + dy * dy) + std::fabs(dx) + std::fabs(dy); });
    // The sum is divided by all pixels, including the last row and column that added nothing. For
    // example, a 3 x 3 picture sums 4 pixels and divides by 9.
    return sum / (static_cast<double>(gray.cols) * gray.rows);
}

double DefRto_mask(const cv::Mat& bgr, const cv::Mat& mask) {
    const cv::Mat gray = toGray(bgr);
    // The mask must be 8-bit, single channel and the size of the picture; otherwise the result is
    // 0.
    if (gray.empty() || mask.size() != gray.size() || mask.type() != CV_8UC1) return 0.0;
    long long count = 0;
    const auto selected = [&](int y, int x) { return mask.at<unsigned char>(y, x) >= 200; };
    // The term runs only for selected pixels, so count is the number of pixels that were averaged.
    const double sum = sumGradient(gray, selected, [&](double dx, double dy) {
        ++count;
        return std::sqrt(dx * dx + dy * dy);
    });
    // The result is 0 when no mask pixel is at least 200.
    return count ? sum / static_cast<double>(count) : 0.0;
}

cv::Mat ZhuZhuangtu(int width, int percent, int height, bool grid, CvScalar gridColour, int barWidthPercent,
                    CvScalar barColour) {
    if (width < 1 || height < 1) return cv::Mat();
    cv::Mat gauge = cv::Mat::zeros(height, width, CV_8UC3);
    if (grid) {
        const cv::Scalar colour(gridColour.val[0], gridColour.val[1], gridColour.val[2]);
        for (int i = 0; i <= 10; ++i) {
            // Eleven lines are drawn from 0% to 100%. i = 0 gives row height, clamped to the last
            // row; i = 10 gives row 0.
            const int y = std::min(height - 1, std::max(0, height - height * i / 10));
            gauge.row(y).setTo(colour);
        }
    }
    // The bar width is clamped to 0..width, and its height below to 1..height. For example, width
    // 200 at 50% gives a bar 100 wide starting at x = 50, and 30% of 100 rows fills rows 70..99.
    // The bar is drawn over the grid.
    const int bw = std::min(width, std::max(0, width * barWidthPercent / 100));
    const int bh = std::min(height, std::max(1, height * percent / 100));
    if (bw > 0) {
        gauge(cv::Rect((width - bw) / 2, height - bh, bw, bh))
            .setTo(cv::Scalar(barColour.val[0], barColour.val[1], barColour.val[2]));
    }
    return gauge;
}

void SaveFrameAsJPG_stitchFile(frame_t* frame, const char* path, const ReldRect* rect) {
    if (!frame || !path || frame->width < 1 || frame->height < 1) return;
    // The header points at bgr's zeroed pixels, so Frame2IplImage fills bgr itself. A nonzero
    // return leaves nothing written.
    cv::Mat bgr(frame->height, frame->width, CV_8UC3, cv::Scalar::all(0));
    IplImage header = cvIplImage(bgr);
    if (Frame2IplImage(&header, frame) != 0) return;
    if (rect) {
        // cv::rectangle clips the one-pixel green outline to the picture.
        cv::rectangle(bgr, cv::Rect(rect->x, rect->y, rect->width, rect->height), cv::Scalar(0, 255, 0), 1, cv::LINE_8);
    }
    writeImageFile(path, bgr);
}

int SaveIntVector(const std::vector<int>& values, const char* path) {
    if (!path) return -1;
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    bool wroteAll = true;
    // After the first failed write, short-circuiting skips the remaining fprintf calls.
    for (int v : values) wroteAll = wroteAll && std::fprintf(f, "%d\n", v) > 0;
    // The file is closed even after a failed write, and a failed close also makes the result -1.
    const bool closed = std::fclose(f) == 0;
    return (wroteAll && closed) ? 0 : -1;
}

void RemoveFile_path_name(const char* folder, const char* name) {
    const WorkPath path = WorkFolder(folder).file(name);
    // The file is removed only when fits() holds, and the result of remove is ignored.
    if (path.fits()) std::remove(path.c_str());
}

// The value is truncated toward zero before it is stored.
void FileStitchSetPara(double value) { universal_para_1 = static_cast<int>(value); }
