/* The older SDK's thin exports over services of other parts (Stitch_NTSDK.h):
 * chart folder rescaling, the six-picture sphere stitch, the caller's
 * version texts, gyro levelling and logo position of a panorama file, and
 * the information block of a panorama. */
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "imagecore/gyro_correct_api.h"
#include "metadata/attitude.h"
#include "metadata/exif_summary.h"
#include "metadata/makernote.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline8k/finishing.h"
#include "stitchers/six_picture_stitch.h"
#include "tables/calibration_r.h"

namespace {

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};

// A block of malloc, freed when it goes.
template <class T>
using MallocBlock = std::unique_ptr<T, FreeBlock>;

// The result of getInfoFromMosicaImgByData for a null pointer.
constexpr int kInfoNullPointer = 5506;

/* Copies text into a version buffer, cut to its size less the terminator;
 * the characters kept. A null text leaves the buffer as it was. */
int storeVersionText(char (&buffer)[kCallerVersionSize], const char* text) {
    if (text == nullptr) return 0;
    const int length = std::snprintf(buffer, sizeof buffer, "%s", text);
    return length < 0 ? 0 : std::min(length, static_cast<int>(sizeof buffer) - 1);
}

}  // namespace

int UseOriginImgPj_2k(const char* srcDir, const char* dstDir, int width) {
    return guardedCode([&] { return cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution(srcDir, dstDir, width); });
}

int OptimalSphere_NTSDK(void (*progress)(int), char* inDir, char* outDir, int outWidth, bool parkPictures) {
    return guardedCode([&] { return OptimalSphere_ForGlOutputXinxi(progress, inDir, outDir, outWidth, parkPictures); });
}

int Input_sdkVer_NTSDK(const char* text) { return storeVersionText(g_sdkVer_z, text); }

int Input_appVer_NTSDK(const char* text) { return storeVersionText(g_appVer_z, text); }

int GyroCorrect_NTSDK(const char* in, const char* out, double threshold) {
    return guardedCode([&] { return GyroCorrect(in, out, threshold); });
}

int GyroAntiCorrect_NTSDK(const char* in, const char* out) {
    return guardedCode([&] { return GyroAntiCorrect(in, out); });
}

int GetLogoPos_NTSDK(const char* path, double* uv) {
    return guardedCode([&] { return GetLogoPos(path, uv); });
}

int GetImgGyroCorrectState_NTSDK(const char* path, double limit) {
    return guardedCode([&] { return GetImgGyroCorrectState(path, limit); });
}

int getInfoFromMosicaImgByData_NTSDK(const char* data, std::string* out, unsigned int len, int infoType) {
    return guardedCode([&] {
        if (out == nullptr) return kInfoNullPointer;
        char* text = nullptr;
        const int code = getInfoFromMosicaImgByData(reinterpret_cast<const unsigned char*>(data), len, infoType, &text);
        const MallocBlock<char> json(text);
        if (code == 0 && json) out->assign(json.get());
        return code;
    });
}

int getInfoFromMosicaImgByFile_NTSDK(const char* path, std::string* out, int infoType) {
    return guardedCode([&] {
        unsigned char* bytes = nullptr;
        unsigned int len = 0;
        const int read = readFileToStr(path, &bytes, &len);
        const MallocBlock<unsigned char> data(bytes);
        if (read != 0) return read;
        return getInfoFromMosicaImgByData_NTSDK(reinterpret_cast<const char*>(data.get()), out, len, infoType);
    });
}
