#include "pipeline8k/work_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "metadata/camera_codes.h"
#include "metadata/replace_file.h"
#include "metadata/work_paths.h"

namespace {

// Name of the file a copy is written to before it is renamed into place.
std::string partialPath(const char* path) { return std::string(path) + ".partial"; }

bool renameIntoPlace(const std::string& partial, const char* path) {
    if (std::rename(partial.c_str(), path) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace

bool writePictureFile(const char* path, const cv::Mat& picture) {
    if (path == nullptr || picture.empty()) return false;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
    std::vector<unsigned char> encoded;
    try {
        if (!cv::imencode(dot, picture, encoded)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return pw_replaceFileWith(path, {{encoded.data(), encoded.size()}}) == kCameraOk;
}

int ReldCopyFileBaseCLangue(const char* source, const char* destination) {
    enum { kSourceNotOpened = 1, kDestinationNotWritten = 2, kBlock = 100 };
    if (source == nullptr || destination == nullptr)
        return source == nullptr ? kSourceNotOpened : kDestinationNotWritten;
    FILE* in = std::fopen(source, "rb");
    if (in == nullptr) return kSourceNotOpened;
    const std::string partial = partialPath(destination);
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return kDestinationNotWritten;
    }
    unsigned char block[kBlock];
    bool written = true;
    size_t n;
    while (written && (n = std::fread(block, 1, sizeof(block), in)) > 0) written = std::fwrite(block, 1, n, out) == n;
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    written = std::fclose(out) == 0 && written;
    if (readFailed || !written) {
        std::remove(partial.c_str());
        return readFailed ? kSourceNotOpened : kDestinationNotWritten;
    }
    return renameIntoPlace(partial, destination) ? 0 : kDestinationNotWritten;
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

bool isJobFileOtherThan(const char* folder, const char* path, const char* allowed) {
    if (folder == nullptr || path == nullptr) return false;
    static const std::regex kJobFileNames(
        R"(HE\.jpg|mosaic\.jpg|\d+\.jpg|\d+_\d+\.jpg|littleChart\.vm|MergeThumb\.vm|fc_yh_\d+\.fc|Match\.pa|)"
        R"(LenPara\.para|FLOWTEMP_\d+\.datatemp)");
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name == allowed || !std::regex_match(name, kJobFileNames)) return false;
    const std::string parent = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    return samePath(parent.c_str(), folder);
}

void removeWorkFile(const char* folder, const char* name) {
    char path[kWorkPathSize];
    if (folder != nullptr && pw_formatPath(path, sizeof(path), "%s%s", folder, name)) std::remove(path);
}

namespace {

void deleteExposurePictures(const char* folder, int exposures) {
    for (int lens = 0; lens < 4; ++lens)
        for (int exposure = exposures - 1; exposure >= 0; --exposure) {
            char name[32];
            std::snprintf(name, sizeof(name), "%d_%d.jpg", lens, exposure);
            removeWorkFile(folder, name);
        }
}

}  // namespace

void Delete4Imgs(const char* folder) {
    for (const char* name : {"0.jpg", "1.jpg", "2.jpg", "3.jpg"}) removeWorkFile(folder, name);
}

void Delete8Imgs(const char* folder) { deleteExposurePictures(folder, 2); }

void Delete12Imgs(const char* folder) { deleteExposurePictures(folder, 3); }

void delete_xiao_chart_6(const char* folder) {
    for (const char* name : {"fc_yh_0.fc", "fc_yh_1.fc", "fc_yh_2.fc", "fc_yh_3.fc", "Match.pa", "LenPara.para"})
        removeWorkFile(folder, name);
}
