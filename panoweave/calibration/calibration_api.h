/* Operator-tool exports of the calibration subsystem: display copies and
 * file shims for the window tools, blob labelling and thinning for the
 * picking windows, the point correlation of two grey windows, and the ORB
 * shift estimate between two overlapping pictures. Windows go through the
 * library's window layer (imagecore/window.h), which shows nothing unless a
 * live or scripted backend is chosen. */
#ifndef PANOWEAVE_CALIBRATION_CALIBRATION_API_H
#define PANOWEAVE_CALIBRATION_CALIBRATION_API_H

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pw_export.h"

struct frame_t; /* YUV 4:2:0 frame (imagecore/frame.h) */
struct PYW_;    /* per-lens shift and turn record (tables/param_files.h) */

/* The angle in degrees between the two top views of the last zenith repair
 * (CCalibration_r::For2Mu_ding_PinJieXiuFu); 0 at load. */
PW_EXPORT extern double g_dingANGLE_bet_2_cams;

/* ---- Display copies and file shims -------------------------------------- */

/* New image (caller releases) that fits a maxW x maxH box when useLimits is
 * non-zero, else a 1000 x 500 box: a clone when img already fits, else a
 * bilinear copy touching the box from inside (same depth and channels).
 * Null for a missing or empty image or a box without area. */
PW_EXPORT IplImage* ReldShowImage_same(IplImage* img, int useLimits, int maxW, int maxH);
/* The same for a matrix, returned as a new matrix (empty when refused). */
PW_EXPORT cv::Mat ReldShowImage_mat(cv::Mat& m, int useLimits, int maxW, int maxH);
/* New image (caller releases): img padded with black on the right and at
 * the bottom to at least 1000 x 500. Null for a missing image. */
PW_EXPORT IplImage* kuochong_width_height(const IplImage* img);
/* dst = src rolled right by shift columns (any shift; it is taken modulo the
 * width, negative rolls left). src and dst may be the same image. Nothing
 * happens when they differ in size, depth or channels. */
PW_EXPORT void HorizonMoveImage(IplImage* src, IplImage* dst, int shift);
/* A copy of m rolled right by shift columns. */
PW_EXPORT cv::Mat HorizonMoveImage(cv::Mat& m, int shift);
/* cvLoadImage and cvSaveImage of the image layer under the names the
 * calibration tools use (the save goes through a temporary file; 0, or -1
 * when nothing was written). */
PW_EXPORT IplImage* cvLoadImageReld(const char* path, int flags);
PW_EXPORT int cvSaveImageReld(const char* path, const IplImage* img, const int* params);

/* ---- Blob labelling -------------------------------------------------------
 * Labels (CV_32SC1): 0 background, 1 foreground of the outer pixel ring
 * (never numbered), 2 and up the 4-connected components of the interior
 * foreground (every non-zero pixel of bw), each named by its first
 * provisional label in row order. */

/* Labels of bw (CV_8UC1); labels is emptied for any other input. */
PW_EXPORT void Two_PassNew(const cv::Mat& bw, cv::Mat& labels);
/* Integer centroid (column, row) of the component with the most pixels (on
 * a tie the smaller label) and, when maxLabel is given, its label; 0, 0 and
 * label 0 when there is no component. Nothing is written for labels that
 * are empty or not CV_32SC1. */
PW_EXPORT void BlobMaxAreaCenter_x_y(const cv::Mat& labels, int& cx, int& cy, int* maxLabel);
/* Rewrites bw (CV_8UC1) to 255 on its largest component and 0 elsewhere
 * (all 0 when it has none); with show non-zero the colour labels are shown.
 * Any other input is left alone. */
PW_EXPORT void OnlyBaoLiuMaxArea(cv::Mat& bw, int show);
/* CV_8UC3 display of a label image: black below label 2, one random colour
 * per label. Nothing happens for labels that are empty or not CV_32SC1. */
PW_EXPORT void LabelColor(const cv::Mat& labels, cv::Mat& colour);
/* A colour of three rand() draws, each mapped to 0 .. 254: (B, G, R, 0). */
PW_EXPORT cv::Scalar GetRandomColor();
/* Centre of the largest dark blob of an 8-bit BGR crop (adaptive threshold,
 * then labelling); centre is left alone for a missing or other picture. */
PW_EXPORT void CenterCircle(cv::Mat* bgr, cv::Point* centre, int show);

/* ---- Thinning, correlation and small pixel helpers ----------------------- */

/* Two-subiteration parallel thinning (Zhang and Suen) of a 0/1 CV_8UC1
 * image: at most maxIterations passes (-1 = until a subiteration removes
 * nothing). Empty for any other input. */
PW_EXPORT cv::Mat thinImage(const cv::Mat& src, int maxIterations);
/* Normalised correlation coefficient of the (2r + 1) x (2r + 1) windows
 * around p1 in a and p2 in b (CV_8UC1). 0 when a window leaves its picture,
 * a window is uniform, or the input is of another kind. */
PW_EXPORT double Ostrandcor(cv::Point2f& p1, cv::Point2f& p2, cv::Mat& a, cv::Mat& b, int r);
/* Byte row * widthStep + col of the image; 0 outside it. */
PW_EXPORT uchar GetPixelValueGray(IplImage* img, int row, int col);
/* x + 0.5 truncated toward zero, saturated to the int range (NaN gives 0). */
PW_EXTERN_C PW_EXPORT int round1(double x);
/* True when every byte of every row of m is 255 (an empty m included). */
PW_EXPORT bool IfIsAll255(cv::Mat& m);

/* ---- ORB shift estimate ---------------------------------------------------
 * The displacement of B against A (B minus A) as the mean over the best 15%
 * of ORB matches that move less than maxDx columns and maxDy rows; 10000 in
 * both axes when there are at most minCount such matches. The result is the
 * number of matches accepted. */

/* The full form: also shows the matches and saves two diagnostic pictures,
 * "<index>_orb(big img).jpg" and "<index>_orb(small img).jpg", into the
 * fusion debug folder (imagecore/debug_folders.h) when it exists. */
PW_EXPORT double calc_movement_orb_Core(int index, cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                                        double minCount);
/* The quiet form that accepts only matches moving up (B's point higher) and
 * appends each accepted pair to pointsA and pointsB. */
PW_EXPORT double TeDingcalc_movement_orb_Core(cv::Mat& A, cv::Mat& B, int& dx, int& dy, double maxDx, double maxDy,
                                              double minCount, std::vector<cv::Point2f>& pointsA,
                                              std::vector<cv::Point2f>& pointsB);
/* A and B side by side with a line per point pair, written as name in the
 * fusion debug folder. Nothing is drawn or written for lists of different
 * lengths or a B of another size or type than A. */
PW_EXPORT void DrawMatchPoints(cv::Mat& A, cv::Mat& B, std::vector<cv::Point2f>& pointsLeft,
                               std::vector<cv::Point2f>& pointsRight, std::string name);
/* Normalised camera point ((x - cx) / fx, (y - cy) / fy) of pixel p for the
 * camera matrix K (CV_64FC1, at least 2 x 3); NaN for any other K. */
PW_EXPORT cv::Point2f pixel2cam(const cv::Point2d& p, const cv::Mat& K);

/* ---- Operator picking windows ---------------------------------------------
 * The operator marks rectangles, points or rows on a picture shrunk to fit
 * the screen (scale _SacleYinZi), with a magnified detail window beside it;
 * a mark is drawn red while pending, green once confirmed with 's' ('q'
 * discards it). Results come back in full-size pixels (truncated). The tools
 * return true when all n marks were confirmed; a key wait that gives Escape
 * (no operator, or the operator gave up) ends them with false and their
 * outputs as on entry. One picking window at a time: the loop and its mouse
 * callback share the globals below. */

PW_EXPORT extern CvRect _lib_box;             /* rectangle being drawn; (-1, -1, 0, 0) when none */
PW_EXPORT extern bool drawing_box;            /* left button held while drawing or dragging */
PW_EXPORT extern bool isRectDrawn;            /* a mark is complete and waits for 's' or 'q' */
PW_EXPORT extern bool mouse_move_detialImage; /* the mouse moved: redraw the detail window */
PW_EXPORT extern int x__detialImage;          /* last mouse position, display pixels */
PW_EXPORT extern int y__detialImage;
PW_EXPORT extern bool drawing_line;      /* a row follows the mouse */
PW_EXPORT extern int _chooseHang;        /* row under the mouse, -1 at start */
PW_EXPORT extern int suoding_chooseHang; /* row fixed by the last click */
PW_EXPORT extern float _SacleYinZi;      /* display scale of the current tool */

/* n rectangles (a click without drag gives a 0 x 0 point) into out[0..n-1]. */
PW_EXPORT bool ChooseRect(IplImage* img, int n, CvRect* out, char* title);
PW_EXPORT bool ChooseRect(cv::Mat& img, int n, CvRect* out, char* title);
/* n points, each the centre of the largest dark blob in the dragged box. */
PW_EXPORT bool ChooseRect_withBlobAnalyze(const IplImage* img, int n, CvRect* out, char* title);
PW_EXPORT bool ChooseRect_withBlobAnalyze(cv::Mat& img, int n, CvRect* out, char* title);
/* n picture rows into rows[0..n-1]; the frame form converts YUV to BGR. */
PW_EXPORT bool ChooseLine(const IplImage* img, int n, int* rows, char* title);
PW_EXPORT bool ChooseLine(frame_t* frame, int n, int* rows, char* title);
PW_EXPORT bool ChooseLine(cv::Mat& img, int n, int* rows, char* title);

/* Mouse callbacks of the three tools; param is the tool's working image. */
PW_EXPORT void reld_mouse_callback_ChooseRect(int event, int x, int y, int flags, void* param);
PW_EXPORT void reld_mouse_callback_ChooseRect_withBlobAnalyze(int event, int x, int y, int flags, void* param);
PW_EXPORT void reld_mouse_callback_ChooseLine(int event, int x, int y, int flags, void* param);
/* Mouse callback of the 360 viewer (CCalibration_r::ReldShowImage_360_dragon):
 * a left press starts a drag at x, moves follow it, the release ends it. */
PW_EXPORT void reld_mouse_callback_dragon(int event, int x, int y, int flags, void* param);
/* (x, y, 0, 0): the centre of the largest dark blob of the part of r inside
 * img; r's corner as a point when that part is empty. */
PW_EXPORT CvRect blobanalyzeInUIChoosePointCallBack(IplImage* img, const CvRect* r);
/* Outlines from (x, y) to (x + width, y + height), rows across the width and
 * a cross of arm len at ((width - 1) / 2, (width - 1) / 2); thickness 1. */
PW_EXPORT void draw_box_red(IplImage* img, CvRect r);
PW_EXPORT void draw_box_green(IplImage* img, CvRect r);
PW_EXPORT void draw_line_red(IplImage* img, int row);
PW_EXPORT void draw_line_green(IplImage* img, int row);
PW_EXPORT void crossReld(IplImage* img, int len);
/* Display scale: 1 up to 1520 x 880, else the factor that fits the longer
 * side (relative to 1520 x 880) into that box. 1 for a missing image. */
PW_EXPORT float decide_sacle(const IplImage* img);

/* ---- Rectangle nudging and lens tuning ----------------------------------- */

struct CvRect_float {
    float x; /* upper-left corner, pixels */
    float y;
    int32_t width;
    int32_t height;
};
PW_EXPORT extern int g_nPoint;                  /* rectangles of MoveRect_UI */
PW_EXPORT extern CvRect_float* g_pOutRect;      /* the caller's rectangles (display pixels while it runs) */
PW_EXPORT extern int NowIndex;                  /* selected rectangle or lens, -1 = none */
PW_EXPORT extern int g_UserInputDirectionValue; /* 0 up, 1 down, 2 left, 3 right */
PW_EXPORT extern bool g_bUserInputDirection;    /* a nudge is pending */
PW_EXPORT extern int mCBKTR_cma_num;            /* lens pictures in the strip of Decide_PX */

/* The operator drags rectangle corners ('i', 'k', 'j', 'l' nudge the
 * selected one by a display pixel) until 's'; rects in full-size pixels.
 * False, rects untouched, for no rectangle or on Escape. */
PW_EXPORT bool MoveRect_UI(const IplImage* img, int n, CvRect_float* rects, char* title);
PW_EXPORT void reld_mouse_callback_MoveRect(int event, int x, int y, int flags, void* param);
/* Selects (NowIndex) the rectangle whose corner is nearest to (x, y) when
 * nearer than the width of rectangle 0; false when none is. */
PW_EXPORT bool IsSelectARectangle(double x, double y);
/* Outlines the rectangles of g_pOutRect pair by pair, one colour a pair. */
PW_EXPORT void draw_Many_box_(IplImage* img);
/* The operator turns ('j' / left arrow, 'l' / right arrow, 0.2 degrees) and
 * moves ('i' / up, 'k' / down, 2 rows) the selected lens of the strip of n
 * corrected pictures until 's'; params[0..n-1] hold the result. False,
 * params untouched, for n outside 1 .. 32, missing input, or on Escape. */
PW_EXPORT bool Decide_PX(frame_t** frames, int n, PYW_* params, int w, int h, short* chart);
/* Left button up: the lens whose strip share holds x strictly inside
 * becomes NowIndex; param points to the strip's display width (int). */
PW_EXPORT void mouse_callback_KTR(int event, int x, int y, int flags, void* param);
/* Source position of each pixel of a w x h grid shifted by (dx, dy) and
 * turned by angleDeg about the centre, into map (2 floats a pixel, 1e35 for
 * positions outside [1, w - 2] x [1, h - 2]) and/or the pixels of src into
 * dst (cleared first). */
PW_EXPORT void PX_progress(IplImage* src, IplImage* dst, int w, int h, int dx, int dy, float angleDeg, float* map);
/* dst (cleared) pixel k takes src at (chart[2k], chart[2k + 1]) when that
 * lies in src. */
PW_EXPORT void queryChart_progress(IplImage* src, IplImage* dst, short* chart);
/* imgs[0..n-1] side by side into big, with red seam marks when seams. */
PW_EXPORT void Put_n_img_2_big_img(IplImage** imgs, IplImage* big, int n, bool seams);
/* Guide lines: rows at a third, half and two thirds; n column centres. */
PW_EXPORT void DrawAsistantLines(IplImage* img, int n, bool rows, bool columns);

/* ---- Calibration function interface ----------------------------------
 * Free functions through which a calibration tool outside the library
 * drives a two- or four-lens calibration. Each works on files of the folder
 * it is given (a prefix ending in a separator, names appended as they
 * stand) and on the process-wide sensor model. Codes: the calibration codes
 * (calibration/calibration_codes.h). */

// The image circle of one lens, in pixels of its lens picture.
struct _circle_caliAPI {
    int32_t centerX;
    int32_t centerY;
    int32_t radius;
};

// The sensor model: the two coefficient sets (null until a model is
// loaded) and the field angle in degrees.
struct FishModel_caliAPI {
    double* forward;
    double* inverse;
    int32_t fieldAngle;
};
PW_EXTERN_C PW_EXPORT FishModel_caliAPI FishModelInMem;
// Forward (viewing angle to lens radius) and inverse (lens pixel to viewing
// angle) polynomial coefficients of the loaded model.
PW_EXTERN_C PW_EXPORT double calibration_APIpoli_xs_Several[6];
PW_EXTERN_C PW_EXPORT double calibration_APIpoli_inv_xs_Several[6];

/* Loads "xs.txt", "xs_inv.txt" and "A.txt" of the folder into the model
 * (a missing file leaves its part as it was) and points the model at the
 * coefficient arrays. */
PW_EXTERN_C PW_EXPORT void LoadFile_SomethingAboutSensor(const char* folder);
/* The lens files "fc_%d.fc" (96 bytes) of n lenses: each its own circle,
 * all the source size, the yaw and roll (degrees) and an output of
 * 2 trunc(R 0.95 A / 180) x 2R, R = 540 with fixedRadius, else trunc(1.1 x
 * the mean radius), A the model's field angle. 0 (n of 0 or less writes
 * nothing); 1111 a file not written (those before it stay); 9406 no
 * circles; 9404 no model. */
PW_EXTERN_C PW_EXPORT int SaveCircleInfo(const _circle_caliAPI* circles, int n, double yawDeg, double rollDeg,
                                         bool fixedRadius, const char* folder, int srcHeight, int srcWidth);
// "LenPara.para" of the model (13 doubles); nothing without a model.
PW_EXTERN_C PW_EXPORT void Save_LenPara(const char* folder);
/* "Points_2.memory": the two-lens form is 768 bytes, the count values then
 * zeros; the four-lens form the count values alone. 0; 1111 not written;
 * 9406 (nothing written) for null values, a negative count or, in the
 * two-lens form, more than 192 values. */
PW_EXTERN_C PW_EXPORT int SavePaitPoints_For_2Tou(const int* values, const char* folder, int count);
PW_EXTERN_C PW_EXPORT int SavePaitPoints_For_4Tou3Dv1(const int* values, const char* folder, int count);
/* "Match0.pa" (lenses 0 and 2) and "Match1.pa" (lenses 1 and 3), each two
 * pure shifts, from the four point pairs of the four-lens form mapped
 * through the plain lens files. 0; 1111 point file or a lens file missing
 * (before any match file); 2222 fewer than 64 bytes of points; 9404 no
 * model. */
PW_EXTERN_C PW_EXPORT int CalcMatch_4TouV13D(const char* folder);
/* Toggles the table head: a plain "IF.if" is scrambled into "IFJM.if" and
 * removed once the new file reads back right; without "IF.if" the
 * scrambled head is restored into it ("IFJM.if" stays). 0, or 9403 with
 * both files as they were (a missing or short source, a failed write). */
PW_EXTERN_C PW_EXPORT int if_2_ifJIA(const char* folder);
/* The whole two-lens calibration: the lens angles optimised from the point
 * pairs, the ring calibration from the lens pictures (translation only,
 * optimised lens files, the folder for files and results), then the head
 * scrambled. 0, 9404 without a model, the calibration's code (the folder as
 * it left it) or 9403. */
PW_EXTERN_C PW_EXPORT int API_Cali_2Tou(int* progress, char** picturePaths, int lensCount, char* folder,
                                        int heightConstraint, bool showResult, bool bilinearCharts);
/* The calibrated set of src at a new output width in dst: the head is
 * restored, the set rescaled, and the plain head of src removed again. 0,
 * 9403, the rescaler's code (the plain head then stays), or 99999. */
PW_EXTERN_C PW_EXPORT int FinalStep_suofangChart2D(const char* src, const char* dst, int newWidth);

#endif
