/*
 * Answers the stitch job's queries on the process-wide maker-note record g_pMarkerNote and
 * finishes its panorama. It reads the exposure time and ISO gain, tells the camera family from the
 * first letter of the Wi-Fi name, fuses stitched exposure sets, and levels the panorama from the
 * gyro angles. Each query on the record returns a neutral value when no record is loaded.
 * Levelling marks the record, so a second call leaves the pixels alone. The metadata writers stamp
 * a software-version record built from the firmware, library and caller version texts.
 */
#include "pipeline8k/finishing.h"

#include <array>
#include <climits>
#include <cstring>

#include "imagecore/gyro_correct_api.h"
#include "imagecore/large_pictures.h"
#include "metadata/attitude.h"
#include "metadata/pano_metadata.h"
#include "metadata/work_folder.h"
#include "photometric/VM_HDR.h"

tagMarkerNote* g_pMarkerNote = nullptr;
char G_SDKVERSION[kSdkVersionSize] = "";
char g_sdkVer_z[kCallerVersionSize] = "";
char g_appVer_z[kCallerVersionSize] = "";

namespace {

const char kDefaultWifiName[] = "QZB";
const char kSdkVersionText[] = "1.9.0.3";
constexpr int kSdkVersionNumber = 247;
constexpr double kLevellingLimitDeg = 3.0;
constexpr unsigned kExposureTimeIndex = 2;  // exposure[2]: hundredths of a microsecond
constexpr unsigned kIsoGainIndex = 1;       // isoInfo[1]

}  // namespace

const char* g_WifiName = kDefaultWifiName;

namespace {

// The name g_WifiName points at once a camera's name is set: a copy, so it
// outlives the maker-note record it came from.
char wifiNameStore[kWifiNameStoreSize] = "";

}  // namespace

void setWifiName(const char* text, size_t size) {
    if (text == nullptr || size == 0) {
        g_WifiName = kDefaultWifiName;
        return;
    }
    // Keeps at most 63 bytes and stops early at a terminator. For example, size 100 is capped at
    // 63, so byte 63 ends the copy; text "ABC" with size 10 keeps 3 bytes.
    const size_t kept = strnlen(text, size < kWifiNameStoreSize ? size : kWifiNameStoreSize - 1);
    memcpy(wifiNameStore, text, kept);
    wifiNameStore[kept] = '\0';
    g_WifiName = wifiNameStore;
}

// A null pointer or an empty name gives '\0', which counts as the China family.
bool IsChinaCamera() {
    const char first = g_WifiName != nullptr ? g_WifiName[0] : '\0';
    return first != 'P' && first != 'p';
}

bool IsChinaCamera_w9k() {
    const MakerBlock* name = g_pMarkerNote != nullptr ? &g_pMarkerNote->wifiName : nullptr;
    // A record without a name text counts as the default name.
    if (name == nullptr)
        setWifiName(nullptr, 0);
    else
        setWifiName(reinterpret_cast<const char*>(name->data), name->size);
    return IsChinaCamera();
}

float getExpoTimeAnyScene_w9k() {
    if (g_pMarkerNote == nullptr) return 0.0f;
    // The field is in hundredths of a microsecond. For example, 1,000,000 becomes 10,000 µs, which
    // is 0.01 s.
    return static_cast<float>(g_pMarkerNote->exposure[kExposureTimeIndex]) / 100.0f / 1000000.0f;
}

int getISOGain() { return g_pMarkerNote != nullptr ? static_cast<int>(g_pMarkerNote->isoInfo[kIsoGainIndex]) : 0; }

void UpdateEulerVectInfo_w9k(const LensPositions positions) {
    if (g_pMarkerNote != nullptr) UpdateEulerVectInfo(g_pMarkerNote, positions);
}

int anysecne_all(std::vector<cv::Mat>& pictures, cv::Mat& out, int fusionOption, StitchProgressFn progress,
                 float exposureTime, int variant, int frameCount, int hdrMode) {
    HDRParameters request;
    request.channels = 3;
    request.frameCount = frameCount;
    request.pyramidDepthOption = fusionOption;
    request.exposureTime = exposureTime;
    request.fusionMode = hdrMode;
    request.frames = &pictures;
    // With no pictures, frameSize keeps its default and the empty set goes to the fusion as it is.
    if (!pictures.empty()) request.frameSize = pictures[0].size();
    // The fusion's intermediates take the pages of those it released before
    // them instead of fresh pages the kernel must clear.
    const LargePictureReuse reuse;
    return variant == kFusionColourVariant ? HDR_Process4Parvex(&request, out, progress)
                                           : HDR_Process(&request, out, progress);
}

int AntiShake_Tan(unsigned char* bgr, int stride, int width, int height, const LensPositions /*positions*/) {
    tagMarkerNote* record = g_pMarkerNote;
    if (record == nullptr) return 0;
    // State 1 means the panorama was already levelled, so 0 is returned and the pixels are
    // untouched; any state other than 0 or 1 is refused with 5520.
    if (record->gyroCorrectState == 1) return 0;
    if (record->gyroCorrectState != 0) return kLevellingRefused;
    double euler[3];
    const int read = GetEulerInfoFromMarkerNote(record, euler);
    if (read != 0) return read;
    // The Mat wraps the caller's buffer at its stride. The result goes into a separate Mat, so a
    // failing GyroCorrect leaves the caller's pixels as they were.
    cv::Mat panorama(height, width, CV_8UC3, bgr, static_cast<size_t>(stride));
    cv::Mat levelled(panorama.size(), panorama.type());
    const double lensPosition[2] = {static_cast<double>(record->logoPosition[0]),
                                    static_cast<double>(record->logoPosition[1])};
    const int result = GyroCorrect(panorama, levelled, euler, static_cast<enumRotSeq>(record->rotationSequence),
                                   kLevellingLimitDeg, lensPosition, RotSeq_ZYX);
    if (result != 0) return result;
    // This copies back into the caller's buffer; size and type match, so no reallocation takes
    // place.
    levelled.copyTo(panorama);
    // Marking the record stops a later call from levelling the panorama twice.
    record->gyroCorrectState = 1;
    return 0;
}

namespace {

// The software-version record of the camera's firmware, this library and
// its callers, as the panorama's metadata carries it.
std::array<unsigned char, kSoftwareVersionRecordSize> softwareVersionRecord() {
    // The record starts zeroed. firmware is null when no record is loaded.
    std::array<unsigned char, kSoftwareVersionRecordSize> software{};
    const char* firmware =
        g_pMarkerNote != nullptr ? reinterpret_cast<const char*>(g_pMarkerNote->firmwareVersion.data) : nullptr;
    produceSoftwareVersion_corvsdk(software.data(), firmware, G_SDKVERSION, g_sdkVer_z, g_appVer_z);
    return software;
}

}  // namespace

int MosaicPostProcessExifInfo_he(const char* folder, int width, int height) {
    const std::array<unsigned char, kSoftwareVersionRecordSize> software = softwareVersionRecord();
    const WorkFolder work(folder);
    return MosaicPostProcessExifInfo(folder, work.mosaic().name(), folder, work.mergedCamera().name(), g_pMarkerNote,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), software.data());
}

int writeMosaicWithExifInfo(const WorkFolder& work, const std::vector<unsigned char>& jpeg, int width, int height) {
    const std::array<unsigned char, kSoftwareVersionRecordSize> software = softwareVersionRecord();
    const WorkPath mosaic = work.mosaic();
    // Lengths above UINT_MAX are refused because the writer takes an unsigned byte count.
    if (!mosaic.fits() || jpeg.size() > UINT_MAX) return kCameraFileIo;
    return WritePanoramaWithExifInfo(mosaic.c_str(), jpeg.data(), static_cast<unsigned>(jpeg.size()), work.path(),
                                     work.mergedCamera().name(), g_pMarkerNote, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), software.data());
}

void vmFreeMakerNoteParam_w9k() { vmFreeMakerNoteParam(&g_pMarkerNote); }

int GetsdkVersion_NTSDK(char** out) {
    // sizeof counts the terminator, so 8 bytes go into the 16-byte buffer.
    std::memcpy(G_SDKVERSION, kSdkVersionText, sizeof(kSdkVersionText));
    if (out != nullptr) *out = G_SDKVERSION;
    return kSdkVersionNumber;
}
