/* The six-picture spherical stitch: six lens pictures of one shot are
 * undistorted through one chart and masked by one lens mask, projected onto
 * the sphere with their cameras, joined by four ring seams and two seams to
 * the top and bottom pictures (dense-flow band warps on threads), levelled
 * by the horizon rotation and written as "mosaic.jpg" in the picture
 * folder. */
#ifndef PANOWEAVE_STITCHERS_SIX_PICTURE_STITCH_H
#define PANOWEAVE_STITCHERS_SIX_PICTURE_STITCH_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

struct Distortion_Trans;

/* Result codes of the stitch besides 0 (the horizon file gives 8801, a
 * failed write of "mosaic.jpg" PARVEX_PICTURE_WRITE, 5521). */
enum SixPictureStitchResult : int {
    kSixPictureMissing = 12,        // a lens picture is missing or unreadable
    kSixLensMaskMissing = 17,       // "mask_removeDistor.jpg" missing or unreadable
    kSixPicturesDoNotOverlap = 18,  // two pictures that a seam joins have no common pixel
    kSixCameraFileUnreadable = 19,  // a camera file is missing, short or holds unusable numbers
    kSixLensMaskNotGrey = 20,       // the lens mask is not 8-bit one-channel
    kSixChartHeaderUnreadable = 1111,
    kSixChartDataUnreadable = 1113,
};

/* One seam: its two slots (6 is the panorama), the overlap rectangle's
 * top-left in each slot's warped picture, and its size. */
struct _ReldPairZB {
    int32_t first, second;
    int32_t firstX, firstY;
    int32_t secondX, secondY;
    int32_t width, height;
};

/* Stitches "0.JPG" to "5.JPG" of pictureFolder with the lens mask, camera
 * files, chart and horizon file of calibFolder (both prefixes end in a
 * separator) into an outWidth x outWidth / 2 "mosaic.jpg". parkPictures
 * keeps two undistorted pictures in raw files ("0.J", "1.J") until they are
 * projected. progress (may be null) receives 22 values from 0 to 100. The
 * process-wide flow scale is 0.4 while the stitch runs and is restored on
 * return. 0, or a code above. */
int OptimalSphere_ForGlOutputXinxi(void (*progress)(int), char* calibFolder, char* pictureFolder, int outWidth,
                                   bool parkPictures);

/* Reads "YSChartDistor.hdr" (four int32: source and output width and
 * height) into dt (cleared first) and "YSChartDistorFloat.raw" (output
 * width x height float pairs: source x, y) into map (CV_32FC2). 0; 1111 when
 * the header is missing, short or holds a size outside 1 .. 32767; 1113 when
 * the table is missing or does not hold exactly the header's pairs. */
int Read_mat_removeDis(char* folder, Distortion_Trans* dt, cv::Mat& map);

/* Overlap of two warped masks placed at their corners: the bounding box of
 * the pixels above 254 in both, in A's coordinates (first) and B's (second).
 * Without a common pixel width and height are -999999. rectA and rectB, when
 * given, receive the two rectangles. */
void Find_JiaoJi(cv::Mat* maskA, cv::Point cornerA, cv::Mat* maskB, cv::Point cornerB, _ReldPairZB* pair,
                 cv::Rect* rectA, cv::Rect* rectB);

/* One seam: the band is where both mask crops hold content; the four crops
 * are warped towards each other (side by side, or one above the other when
 * vertical) and released, and the result is pasted into pano at the pair's
 * first rectangle (first slot's corner minus roi's top-left). Pastes of
 * seams running at the same time are serialised. */
void GLRH_SP_12k(int seam, cv::Mat* pano, cv::Mat* maskA, cv::Mat* maskB, cv::Mat* pictureA, cv::Mat* pictureB,
                 _ReldPairZB* pair, cv::Point corner, cv::Rect roi, int vertical);

/* Pastes src into dst and/or srcMask into dstMask (either target may be
 * empty) where srcMask is non-zero, at corner - roi's top-left; returns the
 * rectangle (the size of src, or of srcMask when src is empty). */
cv::Rect copyIMgae_reld_12k(cv::Mat& dst, cv::Mat& dstMask, const cv::Mat& src, const cv::Mat& srcMask,
                            cv::Point corner, cv::Rect roi);
/* Copies the whole of src into dst at (corner - roi's top-left) + (x, y). */
void copy_rh_IMgae_reld_12k(cv::Mat& dst, cv::Mat& src, cv::Point corner, int x, int y, cv::Rect roi);
/* a and b become views (no copy) of the pair's rectangle in its two
 * pictures. */
void GetTwoMat_12k(std::vector<cv::Mat>& pictures, _ReldPairZB& pair, cv::Mat& a, cv::Mat& b);
/* Zeroes the first and last row and column. */
void SetBoardBlack(cv::Mat& m);
/* Writes m as "<folder><name><n>.jpg" for inspection. */
void SaveMat_12k(char* folder, cv::Mat& m, int n, char* name);
/* Accepts every mask: returns 1 and changes nothing. */
int CheckMatMask(cv::Mat& m, int a, int b);

#endif
