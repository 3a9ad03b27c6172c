/* First-generation exposure fusion of 360-degree panoramas: the HDR request,
 * its driver, the pyramid merge of two or three exposures and the brightening
 * lookup that synthesises a third exposure. */
#ifndef PANOWEAVE_PHOTOMETRIC_VM_HDR_H
#define PANOWEAVE_PHOTOMETRIC_VM_HDR_H

#include <atomic>
#include <vector>

#include <opencv2/core.hpp>

/* Result codes of the fusion request. */
enum HdrResult {
    HDR_OK = 0,
    HDR_ERR_NULL_REQUEST = 5000, /* request pointer is null */
    HDR_ERR_REQUEST = 5001,      /* second generation: no path table, a reference index or frame size it cannot use */
    HDR_ERR_FRAME_COUNT = 5002,  /* wrong number of exposures, or an empty, too small or mismatched frame */
    HDR_ERR_FRAME_FILE = 5003,   /* second generation: a raw frame file cannot be opened or is too short */
    HDR_ERR_CHANNELS = 5004,     /* channels is not 3, or a frame is not 8-bit BGR */
    HDR_ERR_EMPTY_OUTPUT = 5005, /* the fusion left no picture (second generation: also a failure inside it) */
    HDR_ERR_FUSION_MODE = 5006,  /* fusion mode is neither 3 nor 4 */
    HDR_ERR_METHOD = 5007        /* unsupported fusion method */
};

/* Smallest frame side the pyramid merge accepts. */
enum { HDR_MIN_FRAME_SIDE = 8 };

typedef void (*HdrProgressFn)(int percent);

/* Request of one first-generation fusion. The caller owns the record and the
 * frames vector; the fusion consumes the frames (the vector is left empty). */
struct HDRParameters {
    void* reserved;               /* neither set nor read by this generation */
    std::vector<cv::Mat>* frames; /* 8-bit BGR exposures of one size; [0] base, [1] reference */
    int frameCount;               /* 2 or 3 */
    cv::Size frameSize;           /* informational; the fusion uses frame 0's size */
    int channels;                 /* must be 3 */
    int spare;                    /* not read */
    int pyramidDepthOption;       /* 1: one more pyramid level */
    int fusionMode;               /* 3: two exposures + synthesised bright one; 4: as given */
    int method;                   /* 1 is the only fusion method */
    float exposureTime;           /* seconds; read in fusion mode 3 only */

    HDRParameters();
};

/* Brightening curve that makes the synthesised exposure from frame 0. */
extern const unsigned char lut4LightUp[256];

/* Colour-variant flag: true only while HDR_Process4Parvex runs. */
extern std::atomic<bool> bParvex;

/* Fuses the request's exposures into out (8-bit BGR, frame 0's size).
 * Returns 0 or one of the HdrResult codes. */
int HDR_Process(HDRParameters* request, cv::Mat& out, HdrProgressFn progress);

/* HDR_Process with the alternative colour treatment. */
int HDR_Process4Parvex(HDRParameters* request, cv::Mat& out, HdrProgressFn progress);

/* Weighted-pyramid merge of two or three exposures (frames are consumed; frame
 * 0's pixel buffer is reused for the colour base). scale is the fixed-point
 * factor of the fused luminance, levelOption 1 adds one pyramid level.
 * Returns 0, HDR_ERR_FRAME_COUNT or HDR_ERR_CHANNELS. */
int HDR_PyramidFusion_LCS(HdrProgressFn progress, std::vector<cv::Mat>& frames, cv::Mat& out, int scale,
                          int levelOption);

/* Maps every byte of src through the 256-entry table into dst. An empty dst is
 * created with src's size and type; otherwise it must already match. */
void HDR_CurveCorrect(const cv::Mat& src, cv::Mat& dst, const unsigned char* table);

/* Number of pyramid levels above level 0 used for a frame of the given size:
 * log2 of the shorter side less one (or not, with levelOption 1), lowered until
 * every level is at least 4 pixels wide. */
int HDR_PyramidTopLevel(cv::Size size, int levelOption);

#endif
