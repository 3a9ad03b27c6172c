/* Nadir logo: a flat logo turned into an equirectangular strip (as the logo
 * would look lying flat under the camera), and such a strip blended with its
 * alpha into the bottom rows of a panorama. */
#ifndef PANOWEAVE_IMAGECORE_NADIR_LOGO_H
#define PANOWEAVE_IMAGECORE_NADIR_LOGO_H

#include <opencv2/core/types_c.h>

/* Results of AddLogo2Img. */
enum NadirLogoResult {
    kLogoBlended = 0,
    kLogoStripNotLoaded = 1,
    kLogoStripWithoutAlpha = 2,
    kLogoStripDoesNotFit = 3,  // strip angle outside 1..89 degrees, a band of no rows, or a bad panorama buffer
};

/* Writes the W x H BGRA strip of the logo to stripPath. false when the logo
 * cannot be loaded (or has 2 channels), when W or H is below 2, when the
 * strip angle trunc(H * 360 / W) is outside 1..89 degrees, or when the strip
 * cannot be written. */
bool GenerateLogo_reld(const char* logoPath, const char* stripPath, int W, int H);
bool GenerateLogo_reld_if(const char* logoPath, const char* stripPath, int W, int H);

/* Blends the strip into the bottom h * angle / 180 rows of the w x h BGR
 * panorama (rows step bytes apart), in place. NadirLogoResult codes; the
 * buffer is untouched unless the result is kLogoBlended. */
int AddLogo2Img(unsigned char* bgr, int w, int h, int step, const char* stripPath);
int AddLogo2Img_if(unsigned char* bgr, int w, int h, int step, const char* stripPath);

/* Alpha blend of a BGRA picture into a BGR picture of the same size, in
 * place in dst; nothing when the pictures do not match. */
void tuxiangAdd(IplImage* dst, const IplImage* src);

#endif
