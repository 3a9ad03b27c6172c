/* Gyro levelling of equirectangular panoramas: public entry points.
 *
 * A panorama shot with a tilted camera is turned on the sphere so that its
 * horizon becomes level (GyroCorrect), turned back to the camera's attitude
 * (GyroAntiCorrect), and the camera's nadir is located in a levelled
 * panorama (GetLogoPos). The file forms read the attitude from the
 * panorama's maker note and write a new JPEG with the source's EXIF (gyro
 * state updated) and thumbnail trailer; the image forms work on cv::Mat.
 *
 * Result codes: 0 done; 5601 both tilts below the threshold (nothing done);
 * 5602 no Euler angles; 5603 source or destination picture empty, smaller
 * than 2 x 2 or of another size or type; 5604 invalid rotation sequence;
 * 5605 invalid logo rotation sequence; 5606 file access; 5607 the file's
 * gyro-correction state forbids the operation. Codes of the metadata layer
 * are passed on unchanged. */
#ifndef PANOWEAVE_IMAGECORE_GYRO_CORRECT_API_H
#define PANOWEAVE_IMAGECORE_GYRO_CORRECT_API_H

#include "pw_export.h"

/* Order in which the three elementary rotations apply, first letter first. */
typedef enum enumRotSeq {
    RotSeq_ZYX = 0,
    RotSeq_ZXY = 1,
    RotSeq_YXZ = 2,
    RotSeq_YZX = 3,
    RotSeq_XYZ = 4,
    RotSeq_XZY = 5
} enumRotSeq;

#ifdef __cplusplus
extern "C" {
#endif

/* Levels the panorama file inPath (gyro state 0) into outPath (state 1).
 * Nothing is written when both stored tilts are below |threshold| (5601). */
PW_EXPORT int GyroCorrect(const char* inPath, const char* outPath, double threshold);

/* Turns a levelled panorama file (state 1) back to the camera's attitude
 * and writes it to outPath with state 0. */
PW_EXPORT int GyroAntiCorrect(const char* inPath, const char* outPath);

/* Normalised position (u across, v down, 0..1) of the camera's nadir in the
 * panorama file; (0.5, 1.0) when the panorama was never levelled. */
PW_EXPORT int GetLogoPos(const char* panoPath, double uv[2]);

#ifdef __cplusplus
}

#include <opencv2/core.hpp>

/* Image form of levelling: dst must have the size and type of src (8 bits
 * per channel, at least 2 x 2); euler holds three angles in degrees, of
 * which the second (about Y) and third (about X) are used; logo points to
 * the logo column and row ((0, 0) or the picture centre for none). dst is
 * written only when the result is 0. */
PW_EXPORT int GyroCorrect(const cv::Mat& src, cv::Mat& dst, const double* euler, enumRotSeq seq, double threshold,
                          const double* logo, enumRotSeq logoSeq);

/* Exact inverse of the image form of GyroCorrect with the same arguments. */
PW_EXPORT int GyroAntiCorrect(const cv::Mat& src, cv::Mat& dst, const double* euler, enumRotSeq seq, double threshold,
                              const double* logo, enumRotSeq logoSeq);
#endif

#endif
