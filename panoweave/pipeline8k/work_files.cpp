#include "pipeline8k/work_files.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "imagecore/jpeg_encode.h"
#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"

namespace {

// The extensions OpenCV's JPEG encoder answers to, in any case.
bool isJpegExtension(const char* dot) {
    return strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0 || strcasecmp(dot, ".jpe") == 0;
}

}  // namespace

bool encodePicture(const char* path, const cv::Mat& picture, std::vector<unsigned char>& encoded) {
    if (path == nullptr || picture.empty()) return false;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
    // A colour JPEG (the panoramas) through TurboJPEG, the same bytes
    // without loading OpenCV's codec library.
    if (isJpegExtension(dot) && picture.type() == CV_8UC3) return encodeBgrJpeg(picture, kDefaultJpegQuality, encoded);
    try {
        return cv::imencode(dot, picture, encoded);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool writePictureFile(const char* path, const cv::Mat& picture) {
    std::vector<unsigned char> encoded;
    if (!encodePicture(path, picture, encoded)) return false;
    return pw_replaceFileWith(path, {{encoded.data(), encoded.size()}}) == kCameraOk;
}

namespace {

// Canonical form without a trailing separator ("dir/" and "dir" are one).
std::filesystem::path canonicalForm(const char* path, std::error_code& ec) {
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p;
}

}  // namespace

bool samePath(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    std::error_code ea, eb;
    const std::filesystem::path pa = canonicalForm(a, ea), pb = canonicalForm(b, eb);
    if (ea || eb) return std::strcmp(a, b) == 0;
    return pa == pb;
}

namespace {

// The numbers written in a name, in order: false for more than two, or for
// one too long to be an index of the job's files.
bool numbersIn(const char* name, int numbers[2]) {
    int count = 0;
    for (const char* c = name; *c != '\0';) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) {
            ++c;
            continue;
        }
        if (count == 2) return false;
        long value = 0;
        for (int digits = 0; std::isdigit(static_cast<unsigned char>(*c)); ++c, ++digits) {
            if (digits == 9) return false;
            value = value * 10 + (*c - '0');
        }
        numbers[count++] = static_cast<int>(value);
    }
    return true;
}

// True when name is one the stitch job writes or removes in the folder:
// forming each of the job's files with the numbers the name holds gives
// the name back.
bool isStitchJobFileName(const WorkFolder& work, const char* name) {
    int n[2] = {0, 0};
    if (!numbersIn(name, n)) return false;
    const WorkPath jobFiles[] = {work.mergedCamera(),          work.mosaic(),          work.lensPicture(n[0]),
                                 work.lensPicture(n[0], n[1]), work.littleChart(),     work.thumbTrailer(),
                                 work.lensRecord(n[0], true),  work.matchParameters(), work.lensParameters(),
                                 work.flowFile(n[0])};
    for (const WorkPath& file : jobFiles)
        if (file.fits() && std::strcmp(file.name(), name) == 0) return true;
    return false;
}

}  // namespace

bool isJobFileOtherThan(const WorkFolder& work, const char* path, const WorkPath& allowed) {
    if (!work.valid() || path == nullptr) return false;
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name == allowed.name() || !isStitchJobFileName(work, name.c_str())) return false;
    const std::string parent = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    return samePath(parent.c_str(), work.path());
}
