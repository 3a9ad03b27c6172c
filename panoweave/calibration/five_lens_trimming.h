/* Trimming of the five-lens fisheye rig's chart sets for its remapper:
 * the five bands cut out of the calibrated charts are made a multiple of 8
 * in both directions, turned a quarter (grid and source, the sensors lie on
 * their side), shortened so that the joined panorama (bands overlapping by
 * 48) is at most 3456 wide, cut to 1728 columns and bounded in their row
 * spread. CCalibration_r::Fish360SensorShunRotate90_ZuiJinLin and
 * _ShuanXianXing run it on their fixed folders. */
#ifndef PANOWEAVE_CALIBRATION_FIVE_LENS_TRIMMING_H
#define PANOWEAVE_CALIBRATION_FIVE_LENS_TRIMMING_H

#include <vector>

#include "tables/chart_records.h"

constexpr int kFiveLensCameras = 5;
constexpr int kFiveLensOverlap = 48;
constexpr int kFiveLensPanoramaWidth = 3456;
constexpr int kFiveLensChartWidth = 1728;
// Lines kept clear at both ends when rows or columns are spread out.
constexpr int kRowSpreadMargin = 49;
constexpr int kColumnSpreadMargin = 24;

/* The lines (rows or columns) a chart of size lines loses to lose `lost`
 * of them, spread over margin .. size - margin: margin + k (size - 2
 * margin) / (lost - 1) for k = 0 .. lost - 1; a single line is the middle
 * one of that range; none for lost of 0 or less. */
std::vector<int> spreadLostLines(int size, int lost, int margin);

/* Rows each of the turned charts of these heights loses so that the
 * panorama, sum of heights - 48 per chart, is 3456 wide: nothing when it is
 * not wider; else d = (excess / 5 + 1) rounded up to a multiple of 8 for
 * every chart but the last, the rest of the excess for the last. false when
 * that rest is below zero. */
bool panoramaRowLosses(const std::vector<int>& heights, std::vector<int>* losses);

/* The trimmed set of the five charts with the given seam values (the
 * alignment file's): five new charts in out, owned by the caller
 * (FreefinalChart), all 1728 wide. false, out empty, when a step cannot be
 * done, the row losses fail or the width does not come out at 1728. */
bool trimFiveLensSet(const std::vector<int>& seams, const _FinalChart_t* charts, std::vector<_FinalChart_t>* out);
bool trimFiveLensSet(const std::vector<int>& seams, const _FinalChartXiShuAndZuoBiao_t* charts,
                     std::vector<_FinalChartXiShuAndZuoBiao_t>* out);

#endif
