/* Fixed folders of the calibration tools, relative to the process's working
 * folder, each ending in '/'. Chinese names are GBK bytes. */
#ifndef PANOWEAVE_CALIBRATION_CALIBRATION_FOLDERS_H
#define PANOWEAVE_CALIBRATION_CALIBRATION_FOLDERS_H

// Test pictures and result pictures of the calibration drivers.
#define PW_TEST_DATA_FOLDER "../RELDLib/test.data/"
// The chart set of a cylinder calibration.
#define PW_CYLINDER_CALIBRATION_FOLDER "../RELDLib/calib_img_data180/"
// The five-lens fisheye rig ("纯 鱼眼_5Tou"): its nearest set, its bilinear
// set, and the trimmed text charts made of each ("最近邻..." nearest,
// "双线性..." bilinear).
#define PW_FIVE_LENS_FOLDER                \
    "../RELDLib/\xB4\xBF \xD3\xE3\xD1\xDB" \
    "_5Tou/"
#define PW_FIVE_LENS_BILINEAR_FOLDER PW_FIVE_LENS_FOLDER "BiLinear_hdrRaw/"
#define PW_FIVE_LENS_NEAREST_TEXT_FOLDER \
    PW_FIVE_LENS_FOLDER                  \
    "\xD7\xEE\xBD\xFC\xC1\xDA"           \
    "OutPutFile_XiuZ_ZuiJinL_CreateByCpp/"
#define PW_FIVE_LENS_BILINEAR_TEXT_FOLDER \
    PW_FIVE_LENS_FOLDER                   \
    "\xCB\xAB\xCF\xDF\xD0\xD4"            \
    "OutPutFile_XiuZ_BiLinear_CreateByCpp/"
// The four-lens fisheye rig's test folder ("纯 鱼眼_4Tou").
#define PW_FOUR_LENS_FOLDER                \
    "../RELDLib/\xB4\xBF \xD3\xE3\xD1\xDB" \
    "_4Tou/"
// The chart sets of the three-lens and the sixteen-picture sphere
// calibrations, and the sphere pictures they save.
#define PW_SPHERE180_CALIBRATION_FOLDER "../RELDLib/calib_img_data180sphere/"
#define PW_SPHERE360_CALIBRATION_FOLDER "../RELDLib/calib_img_data360sphere/"
#define PW_SPHERE_PICTURE_FOLDER "../RELDLib/SaveSphereImage/"
// Test data of the rig calibrations: the five-lens rig's lens pictures
// "Clip_R_0.jpg" .. "Clip_R_4.jpg" and its result pictures
// ("标定_VR360_5头" and its 2:1 copy).
#define PW_RIG_TEST_DATA_FOLDER "../RELDLib/test.data/"
#define PW_FIVE_LENS_PICTURE_FOLDER PW_RIG_TEST_DATA_FOLDER "VR  5tou VeMo/"
#define PW_FIVE_LENS_RESULT_PICTURE "\xB1\xEA\xB6\xA8_VR360_5\xCD\xB7.jpg"
#define PW_FIVE_LENS_HALF_WIDTH_PICTURE "\xB1\xEA\xB6\xA8_VR360_5\xCD\xB7_HalfWidth.jpg"
// The cylinder ring calibration: its chart set, and its result picture
// ("标定_柱面360") in the test data folder beside its test pictures
// "00P.bmp" .. "33P.bmp".
#define PW_CYLINDER_RING_FOLDER "../RELDLib/calib_img_data360/"
#define PW_CYLINDER_RING_RESULT_PICTURE \
    "\xB1\xEA\xB6\xA8_\xD6\xF9\xC3\xE6" \
    "360.jpg"
// Operator point-pair slots.
#define PW_POINT_PAIR_FOLDER "../RELDLib/filestorage/"
// The five-camera sphere rig's calibration.
#define PW_SPHERE_RIG_FOLDER "../RELDLib/calib_img_data_5cams_360sphere/"

// The fisheye lens-model folder ("鱼眼模型参数20161029起") and the automatic
// point choosers' debug folder in it.
#define PW_FISHEYE_MODEL_FOLDER                                   \
    "../RELDLib/\xD3\xE3\xD1\xDB\xC4\xA3\xD0\xCD\xB2\xCE\xCA\xFD" \
    "20161029"                                                    \
    "\xC6\xF0/"
#define PW_AUTO_CHOOSE_POINT_FOLDER PW_FISHEYE_MODEL_FOLDER "AutoChooPoint/"

#endif
