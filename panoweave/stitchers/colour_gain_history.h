/* Colour-gain history of the real-time processes. Each processed set of
 * camera pictures yields one gain per camera and channel; the history keeps
 * the last 25 of them per camera and channel, and the processes use their
 * mean in place of the newest gain, so a gain that jumps for one frame does
 * not make the panorama flicker. Two histories exist, for integer and for
 * float gains (m_ColorSuanFaArray and m_f_ColorSuanFaArray, declared in
 * stitchers_api.h); entry 24 is the newest.
 *
 * The histories are process-wide: one real-time process runs at a time.
 * Gains are passed as arrays [3 channels][16 cameras]; a camera count is
 * taken as 0..16 (larger counts as 16, smaller as 0). */
#ifndef PANOWEAVE_STITCHERS_COLOUR_GAIN_HISTORY_H
#define PANOWEAVE_STITCHERS_COLOUR_GAIN_HISTORY_H

constexpr int kGainChannels = 3;
constexpr int kGainHistoryLength = 25;

// Float history to 1.0 in every slot, then the integer history to 0.
void initm_ColorSuanFaArray();
// Only the float history, to 1.0.
void initm_f_ColorSuanFaArray();

// For cameras 0..n-1 and every channel: drops the oldest entry and stores
// gains[channel][camera] as the newest. Null gains are ignored.
void Refreshm_ColorSuanFaArray(int (*gains)[16], int n);
void Refreshm_ColorSuanFaArray_Multi(float (*gains)[16], int n);

// Replaces gains[channel][camera] of cameras 0..n-1 by the mean of their 25
// history entries (integer division by 25, or float division by 25.0).
void lvbo(int (*gains)[16], int n);
void lvbo_Multi(float (*gains)[16], int n);

#endif
