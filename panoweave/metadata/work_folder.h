/* The folder a job works in and the names of the files in it.
 *
 * A WorkFolder is made once from the path an entry point was given: a path
 * that does not end in '/' gets one, so "dir" and "dir/" name the same
 * files; a null or empty path makes a folder that is not valid. Its members
 * form the paths of the job's files in the library's fixed path buffers
 * (work_paths.h); a path that does not fit is reported by fits(), never cut
 * short, and every path of a folder that is not valid fails to fit.
 *
 * Every file name of the library's jobs is spelt once, below. A new file is
 * one more line: a member that returns formatted("its name") or, for a
 * numbered family, formatted("its name with %d", number). */
#ifndef PANOWEAVE_METADATA_WORK_FOLDER_H
#define PANOWEAVE_METADATA_WORK_FOLDER_H

#include "metadata/work_paths.h"

/* A file path formed from a folder and a name. */
class WorkPath {
public:
    /* false when the folder was not valid or the path does not fit; the
     * text is then empty. */
    bool fits() const { return fits_; }
    const char* c_str() const { return text_; }
    /* The name without the folder. */
    const char* name() const { return text_ + nameStart_; }

private:
    friend class WorkFolder;
    char text_[kWorkPathSize] = {};
    unsigned short nameStart_ = 0;
    bool fits_ = false;
};

class WorkFolder {
public:
    explicit WorkFolder(const char* path);

    bool valid() const { return valid_; }
    /* The folder ending in '/' ("" when not valid). */
    const char* path() const { return path_; }

    /* A file of the folder by its name (which must not be empty). */
    WorkPath file(const char* name) const;

    // Files of the stitch and extraction jobs.
    WorkPath mergedCamera() const { return formatted("HE.jpg"); }
    WorkPath mosaic() const { return formatted("mosaic.jpg"); }
    WorkPath lensPicture(int index) const { return formatted("%d.jpg", index); }
    WorkPath lensPicture(int lens, int exposure) const { return formatted("%d_%d.jpg", lens, exposure); }
    WorkPath extractedPicture(int number) const { return formatted("IMG_%d.jpg", number); }
    // An extracted picture before it is checked and takes its name.
    WorkPath stagedExtractedPicture(int number) const { return formatted(".IMG_%d.staged.jpg", number); }
    WorkPath thumbTrailer() const { return formatted("MergeThumb.vm"); }
    WorkPath flowFile(int slot) const { return formatted("FLOWTEMP_%d.datatemp", slot); }

    // Calibration: the little chart, the lens records it unpacks into (the
    // plain or the optimised set), and the parameter files.
    WorkPath littleChart() const { return formatted("littleChart.vm"); }
    WorkPath lensRecord(int lens, bool optimisedSet) const {
        return optimisedSet ? formatted("fc_yh_%d.fc", lens) : formatted("fc_%d.fc", lens);
    }
    WorkPath lensParameters() const { return formatted("LenPara.para"); }
    WorkPath matchParameters() const { return formatted("Match.pa"); }
    WorkPath numberedMatchParameters(int number) const { return formatted("Match%d.pa", number); }
    WorkPath newMatchParameters() const { return formatted("MatchNew.pa"); }
    WorkPath shiftRecords() const { return formatted("P_X.pa"); }
    // The lens sensor model of the calibration interface: forward and
    // inverse coefficients and the field angle; the scrambled table head.
    WorkPath sensorCoefficients() const { return formatted("xs.txt"); }
    WorkPath sensorInverseCoefficients() const { return formatted("xs_inv.txt"); }
    WorkPath sensorFieldAngle() const { return formatted("A.txt"); }
    WorkPath scrambledChartSetHead() const { return formatted("IFJM.if"); }
    // Point pairs between neighbouring lenses, picked or stored by the
    // calibration tools.
    WorkPath lensPointPairs() const { return formatted("Points_2.memory"); }
    // Result pictures of the rig calibrations (GBK names): the ring panorama
    // ("标定_VR360_2头") and its 2:1 copy; the corrected lens pictures of
    // the two-lens rectangle calibration ("PureFishImage_2头鱼眼NewWay%02d")
    // and its joined picture ("标定FinalImage2头鱼眼NewWay").
    WorkPath rigPanoramaPicture() const { return formatted("\xB1\xEA\xB6\xA8_VR360_2\xCD\xB7.jpg"); }
    WorkPath rigHalfWidthPicture() const { return formatted("\xB1\xEA\xB6\xA8_VR360_2\xCD\xB7_HalfWidth.jpg"); }
    // The same of the one-lens-model ring ("标定_VR360_多头") and of the
    // half-picture four-lens ring ("标定_VR360_4头"), whose corrected lens
    // pictures are kept as "QHalfPureFishImage%02d.jpg".
    WorkPath manyLensPanoramaPicture() const { return formatted("\xB1\xEA\xB6\xA8_VR360_\xB6\xE0\xCD\xB7.jpg"); }
    WorkPath manyLensHalfWidthPicture() const {
        return formatted("\xB1\xEA\xB6\xA8_VR360_\xB6\xE0\xCD\xB7_HalfWidth.jpg");
    }
    WorkPath fourLensPanoramaPicture() const { return formatted("\xB1\xEA\xB6\xA8_VR360_4\xCD\xB7.jpg"); }
    WorkPath fourLensHalfWidthPicture() const { return formatted("\xB1\xEA\xB6\xA8_VR360_4\xCD\xB7_HalfWidth.jpg"); }
    WorkPath halfLensPicture(int lens) const { return formatted("QHalfPureFishImage%02d.jpg", lens); }
    // The zenith repair: the key points of the two top views, the corrected
    // top views ("Ding%02d.jpg"), their join and the join carried onto the
    // panorama's top band.
    WorkPath topKeyPoints() const { return formatted("Points_ding_k4_keyP.memory"); }
    WorkPath topViewPicture(int view) const { return formatted("Ding%02d.jpg", view); }
    WorkPath topJoinedPicture() const { return formatted("DingbuHe_Average.jpg"); }
    WorkPath topBandPicture() const { return formatted("DingbuHeJinwei.jpg"); }
    WorkPath topKeyPointView(int view) const { return formatted("PointFromDing%02d.jpg", view); }
    WorkPath rectangleLensPicture(int lens) const {
        return formatted(
            "PureFishImage_2\xCD\xB7\xD3\xE3\xD1\xDB"
            "NewWay%02d.jpg",
            lens);
    }
    WorkPath rectangleJoinedPicture() const {
        return formatted(
            "\xB1\xEA\xB6\xA8"
            "FinalImage2\xCD\xB7\xD3\xE3\xD1\xDB"
            "NewWay.jpg");
    }
    WorkPath parameterFile(const char* stem) const { return stem ? formatted("%s.pa", stem) : WorkPath(); }

    // Chart sets: the set's head (a cylinder, two-lens or sphere-index head,
    // all named "IF.if"), the top-view head, and per camera a chart header
    // and data file of the nearest, bilinear or top-view form; the planes of
    // the sphere index chart.
    WorkPath chartSetHead() const { return formatted("IF.if"); }
    WorkPath topViewHead() const { return formatted("IF_DB.if"); }
    WorkPath nearestChartHeader(int camera) const { return formatted("YSChart%03d.hdr", camera); }
    WorkPath nearestChartData(int camera) const { return formatted("YSChart%03d.raw", camera); }
    WorkPath bilinearChartHeader(int camera) const { return formatted("YSChart_B_%03d.hdr", camera); }
    WorkPath bilinearChartData(int camera) const { return formatted("YSChart_B_%03d.raw", camera); }
    WorkPath topChartHeader(int camera) const { return formatted("YSChart_DB_B_%03d.hdr", camera); }
    WorkPath topChartData(int camera) const { return formatted("YSChart_DB_B_%03d.raw", camera); }
    // The text form of a nearest or bilinear chart, and the seam alignment
    // of a calibrated set (two seam columns per seam, one per line).
    WorkPath chartText(int camera) const { return formatted("YSChart%03d.txt", camera); }
    WorkPath chartAlignment() const { return formatted("YSChartAligin.txt"); }
    // A stored operator point-pair slot, and the test matrix of the
    // two-channel 16-bit storage.
    WorkPath pointPairSlot(int slot) const { return formatted("%d.xml", slot); }
    WorkPath storageTestMatrix() const { return formatted("TestSaveMat2s.xml"); }
    WorkPath indexChartCoordinates() const { return formatted("ZB.RAW"); }
    WorkPath indexChartCameras() const { return formatted("INDEX.RAW"); }
    // The two sets of a stereo pair (folders, ending in '/'), and the folder
    // a change of both resolutions leaves its intermediate set in.
    WorkPath stereoLeftSet() const { return formatted("l/"); }
    WorkPath stereoRightSet() const { return formatted("r/"); }
    WorkPath resolutionWorkFolder() const { return formatted("tempFolderRELD/"); }
    // The work folders of a stereo unpack, one per eye (folders, ending in '/').
    WorkPath leftEyeWorkFolder() const { return formatted("LLCaliFile/"); }
    WorkPath rightEyeWorkFolder() const { return formatted("RRCaliFile/"); }
    // The chart set rescaled for the output of the older HDR exports (a folder).
    WorkPath hdrChartSet() const { return formatted("HDRUSE/"); }
    // The sphere blend table: its record count and its records.
    WorkPath sphereBlendCount() const { return formatted("NumOfLinerRH.reld"); }
    WorkPath sphereBlendRecords() const { return formatted("DataOfLinerRH.reld"); }
    // The exposure-compensation samples of a sphere rig.
    WorkPath exposureState() const { return formatted("ExpoSate.xml"); }
    // A lens's fisheye undistortion: its record, the float chart built from
    // it (header and data), and the per-camera parameters of the six-picture
    // stitch (the index follows the folder directly).
    WorkPath lensDistortionRecord() const { return formatted("little_remove_DISTORTION.xq"); }
    WorkPath distortionChartHeader() const { return formatted("YSChartDistor.hdr"); }
    WorkPath distortionChartData() const { return formatted("YSChartDistorFloat.raw"); }
    // The mask of the pixels the distortion chart covers, the 16-bit chart
    // an older unpack left beside the float one, and the folder a new set is
    // built in before it replaces the old one.
    WorkPath distortionMask() const { return formatted("mask_removeDistor.jpg"); }
    WorkPath distortionInt16Chart() const { return formatted("YSChartDistorInt16.raw"); }
    WorkPath distortionStagingFolder() const { return formatted(".LenDistorStaging/"); }
    WorkPath cameraParameters(int camera) const { return formatted("%d.OPScampara", camera); }

    // Per source pixel of a chart, how many output pixels read it.
    WorkPath chartReaderCounts() const { return formatted("ShiYonglv.bmp"); }

    // Low-memory temp files: pictures parked as array images, by slot or by
    // HDR slot and exposure, and the final picture's pixels.
    WorkPath arrayImageSlot(int slot) const { return formatted("Temp%d.arrayData", slot); }
    WorkPath hdrArrayImageSlot(int slot, int exposure) const {
        return formatted("Temphdr%d_%d.arrayData", slot, exposure);
    }
    WorkPath finalPictureData() const { return formatted("TempFinal.data"); }

private:
    /* folder + the printf-style name. */
    WorkPath formatted(const char* nameFormat, ...) const __attribute__((format(printf, 2, 3)));

    char path_[kWorkPathSize] = {};
    bool valid_ = false;
};

#endif
