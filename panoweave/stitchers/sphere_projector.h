/* Per-pixel work of the six-picture spherical stitch: the spherical
 * projector that maps a panorama pixel back into a lens picture, the
 * parallel body that warps a lens picture and its mask onto the sphere, the
 * levelling of a finished equirectangular panorama through a fixed 3 x 3
 * rotation with a table-driven arccosine, and small matrix and mask
 * utilities. */
#ifndef PANOWEAVE_STITCHERS_SPHERE_PROJECTOR_H
#define PANOWEAVE_STITCHERS_SPHERE_PROJECTOR_H

#include <opencv2/core.hpp>

/* Spherical projector; layout and meaning equal cv::detail::ProjectorBase. */
struct ProjectorReld {
    float scale;
    float k[9];     // camera matrix K, row-major
    float rinv[9];  // R transposed
    float r_kinv[9];
    float k_rinv[9];
    float t[3];

    /* K and R 3 x 3 CV_32F, T 3 x 1 or 1 x 3 CV_32F; anything else raises
     * OpenCV's assertion error. */
    void setCameraParams(float scale, cv::InputArray K, cv::InputArray R, cv::InputArray T);
    /* Panorama pixel (u, v) to a lens picture position; (-1, -1) when the
     * sphere point lies behind the camera. */
    void mapBackward(float u, float v, float& x, float& y) const;
};

/* Warps an 8-bit three-channel lens picture and its 8-bit mask onto the
 * sphere with 5-bit bilinear weights; the caller allocates the warped
 * picture and mask at the warped size and runs the body over their rows. */
class sphere12InterpInvoker : public cv::ParallelLoopBody {
public:
    sphere12InterpInvoker(ProjectorReld* projector, cv::Point* corner, cv::Mat* source, cv::Mat* warped,
                          cv::Mat* lensMask, cv::Mat* warpedMask);
    void operator()(const cv::Range& rows) const override;

private:
    ProjectorReld* projector_;
    cv::Point* corner_;
    cv::Mat* source_;
    cv::Mat* warped_;
    cv::Mat* lensMask_;
    cv::Mat* warpedMask_;
};

/* Levels an equirectangular panorama: each output pixel takes the panorama
 * at its direction turned by the row-major rotation R, with 7-bit bilinear
 * weights. cosTable and sinTable hold the longitude terms of the output
 * columns. */
class ImgCorrect_reld_Invoker : public cv::ParallelLoopBody {
public:
    ImgCorrect_reld_Invoker(const cv::Mat& pano, cv::Mat& out, double* R, float* cosTable, float* sinTable);
    void operator()(const cv::Range& rows) const override;

private:
    const cv::Mat& pano_;
    cv::Mat& out_;
    const double* R_;
    const float* cosTable_;
    const float* sinTable_;
};

/* Fills the allocated 8-bit three-channel out (any size) from pano turned
 * by R (nine doubles, row-major); returns 0. */
int GyroCorrect_reld_12k_base_LM(const cv::Mat& pano, cv::Mat& out, double* R);

/* Fills yacos; arccosShun does so once by itself before its first lookup. */
void init_accerate_acos();
/* Arccosine from the table; v is clamped into [-1, 1]. */
double arccosShun(double v);

/* True when m (3 x 3, row-major) is the identity within 0.0001. */
bool IsDanWeiMatrix(double* m);
/* low < v < high. */
bool IsInFanWei(double v, double low, double high);

/* Adds 1 (wrapping at 256) to big at every non-zero pixel of the 8-bit mask
 * placed at corner, big's origin being roi's top-left; so big counts the
 * masks covering each panorama pixel. */
void AddAMask2BigMask(cv::Mat& big, const cv::Mat& mask, cv::Point corner, cv::Rect roi);
/* Multiplies every value of the 8-bit picture by 30, keeping the low 8
 * bits: mask counts become visible grey levels. */
void threshold_mask(cv::Mat& m);

#endif
