/* Parameter files of the calibration: raw little-endian dumps without header
 * (".pa" match files, point lists, per-camera shift records). The length of a
 * file alone gives the number of values. */
#ifndef PANOWEAVE_TABLES_PARAM_FILES_H
#define PANOWEAVE_TABLES_PARAM_FILES_H

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kParamFileNotOpened = 8801;  // the file could not be opened (or its path formed)
constexpr int kParamFileShort = 8802;      // the file holds fewer values than asked; values untouched
constexpr int kMaxMatchLenses = 16;        // lenses the match-file copies handle

// Per-camera shift record of the cylinder calibration, 12 bytes.
struct PYW_ {
    int32_t x;       // x shift in pixels
    int32_t y;       // y shift in pixels
    float rotation;  // degrees
};
static_assert(sizeof(PYW_) == 12, "shift record is 12 bytes");

// Writes bytes to a new file; 0 or -1 (not created, short write or close
// failure; an incomplete file is removed).
int writeBytes(const char* path, const void* data, size_t bytes);

// Writers: 0 on success, -1 when the file cannot be created, the path does
// not fit or the write comes short. Readers: 0, kParamFileNotOpened, or
// kParamFileShort (the values are then left untouched).
int Write_double(const double* values, int n, const char* folder);
int Read_double(double* values, int n, const char* folder);
int Write_doubleNewWay(const double* values, int n, const char* folder);
int Read_doubleNewWay(double* values, int n, const char* folder);
int Write_double_with_xuhao(const double* values, int n, const char* folder, int number);
int Read_double_with_xuhao(double* values, int n, const char* folder, int number);
int Write_double_Filename(const double* values, int n, const char* folder, const char* name);
// An empty list writes nothing.
int Write_vector_Filename(const std::vector<cv::Point2f>& points, const char* folder, const char* name);
// The list is replaced by the file's points (emptied when the file cannot be
// read whole); left unchanged when the file cannot be opened.
void Read_vector_Filename(std::vector<cv::Point2f>& points, const char* folder, const char* name);

// Copy 9 x lenses match values between "Match%d.pa" and "Match.pa". 0 on
// success; -1 for a lens count outside 0..16; the reader's code when the
// source is missing or short, in which case nothing is written.
int CopyMatchPa_From_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses);
int CopyMatchPa_To_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses);

int WriteP_X_para(const PYW_* records, int n, const char* folder);
// True only when exactly n records were read (records read stay filled).
bool ReadP_X_para(PYW_* records, int n, const char* folder);

#endif
