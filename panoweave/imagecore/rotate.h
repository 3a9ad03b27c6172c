/* Picture rotations and small image tools: quarter turns of a Mat in place,
 * rotation of an IplImage by any angle onto a canvas that holds the whole
 * turned picture, a file-to-file quarter-turn tool, side-by-side and stacked
 * joins, NV21-style YUV conversions, gradient sharpness measures, a one-bar
 * gauge picture and debug savers. */
#ifndef PANOWEAVE_IMAGECORE_ROTATE_H
#define PANOWEAVE_IMAGECORE_ROTATE_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <atomic>
#include <vector>

#include "imagecore/frame.h"
#include "imagecore/memory.h"

/* Quarter turns in place; the object receives the turned picture (new size
 * for 90 and 270 degrees); an empty picture is left alone. */
void myRotateAntiClockWise90(cv::Mat& picture);
void matRotateClockWise90(cv::Mat& picture);
void matRotateClockWise180(cv::Mat& picture);
void matRotateClockWise270(cv::Mat& picture);

/* New 8-bit image holding src turned by angleDeg (positive anticlockwise)
 * about its centre, sized to hold the whole turned picture. src is released:
 * the caller's pointer must not be used again. Null for a null src or one
 * that is not 8-bit (it is released all the same). */
IplImage* _ReldRotate(IplImage* src, double angleDeg);

/* Results of R_LoadRotateSave. */
enum RotateSaveResult {
    kRotateSaved = 0,
    kRotateInputNotLoaded = 1,
    kRotateOutputNotCreated = 2,
    kRotateUnknownTurn = 3,       // (angle, mirrored) outside the four known turns; nothing saved
    kRotateOutputNotWritten = 4,  // the turned picture could not be written
};
/* Loads inPath as colour, turns it by (angle 90/270, mirrored 0/1), saves it. */
int R_LoadRotateSave(const char* inPath, const char* outPath, int angle, int mirrored);

/* left becomes left and right side by side / top above bottom. false (left
 * or top unchanged) when types or rows (columns) differ. */
bool PutRight(cv::Mat& left, const cv::Mat& right);
bool Put_Down(cv::Mat& top, const cv::Mat& bottom);

/* NV21-style buffer (w x h luma, then interleaved Cb, Cr pairs) to packed
 * BGR with bottom-up rows, and an 8-bit BGR image to such a buffer. */
void NV21_T_RGB(unsigned w, unsigned h, const unsigned char* yuv, unsigned char* bgr);
void RGB_2_NV21(unsigned w, unsigned h, unsigned char* yuv, const IplImage* bgr);

/* Mean gradient sharpness; maxGray receives the brightest gray value. */
double DefRto(const cv::Mat& bgr, int* maxGray);
/* Mean gradient magnitude where the 8-bit mask is 200 or more; 0 when the
 * mask selects nothing or does not match the picture. */
double DefRto_mask(const cv::Mat& bgr, const cv::Mat& mask);

/* One-bar gauge picture, height x width, 8-bit BGR. */
cv::Mat ZhuZhuangtu(int width, int percent, int height, bool grid, CvScalar gridColour, int barWidthPercent,
                    CvScalar barColour);

/* Debug savers. SaveIntVector: 0, or -1 when the file cannot be written. */
void SaveFrameAsJPG_stitchFile(frame_t* frame, const char* path, const ReldRect* rect);
int SaveIntVector(const std::vector<int>& values, const char* path);
/* Deletes folder + name. */
void RemoveFile_path_name(const char* folder, const char* name);

/* Process-wide parameter (5 at load) that FileStitchSetPara sets. */
extern std::atomic<int> universal_para_1;
void FileStitchSetPara(double value);

#endif
