/* Brightness adjusters of the frame stitchers: the spread of a plane block
 * about a given mean, and three ways of moving a block's samples so that
 * the pictures either side of a seam agree in brightness (an offset, a
 * mean-and-spread mapping and a gain). Each works on one 8-bit plane block
 * (width x height samples, rows stride bytes apart) in place and maps the
 * samples through a 256-entry table. */
#ifndef PANOWEAVE_STITCHERS_BRIGHTNESS_ADJUST_H
#define PANOWEAVE_STITCHERS_BRIGHTNESS_ADJUST_H

/* Standard deviation of the block about mean: the square root of the mean
 * squared difference, truncated and kept to its low 8 bits; 0 for an empty
 * block. */
int getStdYuv(unsigned char* plane, int width, int height, int stride, int mean);

/* Every sample becomes sample - delta, clamped to 0..255. */
void AdjustYuv(unsigned char* plane, int width, int height, int stride, int delta);

/* Every sample becomes (sample - meanFrom) x stdTo / stdFrom + meanTo
 * (the product in integers, the division in double), clamped to 0..255 and
 * truncated. A block of spread 0 (stdFrom 0) is left unchanged: it has no
 * spread to scale. */
void AdjustYuv_std(unsigned char* plane, int width, int height, int stride, int meanFrom, int stdFrom, int meanTo,
                   int stdTo);

/* Every sample v becomes truncate(v x factor) clamped to 0..235; samples
 * of 230 and above become 235. */
void AdjustYuv_Multi(unsigned char* plane, int width, int height, int stride, float factor);

#endif
