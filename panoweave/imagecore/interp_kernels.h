/* Fixed-point pixel interpolation kernels on 8-bit planes: bicubic with
 * weights in 1/128, bilinear in 1/128 and in 1/15, nearest of four.
 * (x, y) is the integer top-left sample; the caller keeps the neighbourhood
 * inside the plane (bicubic: one sample above/left, two below/right). */
#ifndef PANOWEAVE_IMAGECORE_INTERP_KERNELS_H
#define PANOWEAVE_IMAGECORE_INTERP_KERNELS_H

#include <cstdint>

// Cubic convolution kernel with a = -1.
double getInterpCoeff(double t);
// Corrects four weights so that they sum to 128.
void formatInterpCoeff(int8_t* w);
// Column weights w[0..3] and row weights w[4..7] of the point (x, y).
void GetCoeff(int8_t* w, double x, double y);

uint8_t interpPix(const uint8_t* plane, int stride, short x, short y, const int8_t* w);
uint8_t interpPix(const uint8_t* plane, int stride, short x, short y, int8_t w0, int8_t w1, int8_t w2, int8_t w3,
                  int8_t w4, int8_t w5, int8_t w6, int8_t w7);
uint8_t interpPix_BiLinear(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy);
uint8_t interpPix_BiLinear_16(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy);
// Bilinear with 4-bit fractions (0..15) of a bilinear chart entry: the four
// products summed, then divided by 225.
int interpPix_BiLinear_15(const uint8_t* plane, int stride, int x, int y, int xfrac, int yfrac);
uint8_t interpPix_ZuiJinLin(const uint8_t* plane, int stride, short x, short y, uint8_t fx, uint8_t fy);

#endif
