/* The older flow road of the chart-based pipelines: the flow estimator that
 * keeps a seam steady from one call to the next, and the two older seam
 * warps built on it, one for the seams between neighbouring cameras and one
 * for the zenith strip. Each seam has a state slot (0 to 15) in the per-seam
 * state pool and keeps its flow, when asked, in the slot's flow file. */
#ifndef PANOWEAVE_BLENDING_OLDER_FLOW_H
#define PANOWEAVE_BLENDING_OLDER_FLOW_H

#include <opencv2/core.hpp>

#include "blending/OpticalFlowWarp.h"
#include "blending/flow_store.h"
#include "blending/novel_view.h"

/* Dense flow from rgba0byte to rgba1byte (CV_8UC4, same size) into flow
 * (CV_32FC2, rgba0byte's size), pulled level by level towards prevFlow where
 * the second picture has not changed since prevI1. A prevFlow that is empty,
 * not CV_32FC2 or not of rgba0byte's size, or a prevI1 that is not a CV_8UC4
 * picture, counts as no previous flow; the estimate is then that of
 * computeOpticalFlow_simplify with one stripe. On return prevFlow shares the
 * new flow and prevI0, prevI1 share the two inputs. */
void computeOpticalFlow(const cv::Mat& rgba0byte, const cv::Mat& rgba1byte, cv::Mat& prevFlow, cv::Mat& prevI0,
                        cv::Mat& prevI1, cv::Mat& flow, DirectionHint hint);

/* flow = flow x change + prevFlow x (1 - change), per pixel (one level). */
void adjustFlowTowardPrevious(const cv::Mat& prevFlow, const cv::Mat& change, cv::Mat& flow);

/* Writes a CV_32FC2 flow as text files for inspection into the folder
 * "../RELDLib/SaveFusionPath-保存重合区域/" (GBK bytes) of the working
 * folder, which is not created. A file that cannot be written is skipped. */
void fnSaveWeiYi(const cv::Mat& flow);

/* The seam warp between neighbouring cameras. left and right are rows x
 * (w2 + w3) 8-bit BGR pictures overlapping in w3 columns; they are not
 * changed. out receives the pair (rows x (2 w2 + w3), BGR): warped left own
 * part, cross-faded overlap, warped right own part. With twoPictures 1,
 * leftWarped and rightWarped receive the two pictures warped halfway, both
 * pair-frame wide; otherwise they are emptied. The flow of a computing mode
 * uses and updates the state slot, which is reset afterwards unless
 * keepState is 1; OLDFLOW_SAVE stores it in folder's flow file of the slot,
 * OLDFLOW_READ reads it from there (zero flow when the file is missing or of
 * another length). dump 1 writes the flow with fnSaveWeiYi. Returns a
 * SeamWarpResult; on a refusal (slot outside 0 to 15, pictures or widths
 * that do not add up, unknown mode) nothing is changed. */
int kaOpticalFlowWarp_Base_useAllGL(int slot, const cv::Mat& left, const cv::Mat& right, int w2, int w3, cv::Mat& out,
                                    cv::Mat& leftWarped, cv::Mat& rightWarped, int dump, int twoPictures, int keepState,
                                    OlderFlowMode mode, const char* folder);

/* The zenith-strip warp: as above, with the flow cut to the centred band of
 * the overlap, the state slot always kept, and all three outputs filled. */
int kaOpticalFlowWarp_top(int slot, const cv::Mat& left, const cv::Mat& right, int w2, int w3, cv::Mat& out,
                          cv::Mat& leftWarped, cv::Mat& rightWarped, int dump, OlderFlowMode mode, const char* folder);

/* The novel view at t between left (at pair column 0) and right (at pair
 * column w2), 8-bit BGR: left warped by t, right by -(1 - t) along the
 * field, cross-faded over the overlap into out (rows x field width). The
 * warped pictures, pair-frame wide, go to leftWarped and rightWarped when
 * these are not null. Returns false when a parallel stripe failed. */
bool generateNovelView(double t, cv::Mat& out, cv::Mat* leftWarped, cv::Mat* rightWarped, const cv::Mat& left,
                       const cv::Mat& right, const PairField& field, int w2, int w3);

#endif
