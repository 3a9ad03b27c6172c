#include "tables/param_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPathBytes = 512;

int writeDoublesTo(const char* folder, const char* name, const double* values, int n) {
    char path[kPathBytes];
    if (n < 0 || (n > 0 && !values) || !formatFolderPath(path, sizeof path, folder, name)) return -1;
    return writeBytes(path, values, static_cast<size_t>(n) * sizeof(double));
}

// Reads n doubles through a scratch buffer, so a short file changes nothing.
int readDoublesFrom(const char* folder, const char* name, double* values, int n) {
    char path[kPathBytes];
    if (n < 0 || (n > 0 && !values) || !formatFolderPath(path, sizeof path, folder, name)) return kParamFileNotOpened;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return kParamFileNotOpened;
    std::vector<double> scratch(static_cast<size_t>(n));
    const size_t got = std::fread(scratch.data(), sizeof(double), scratch.size(), fp);
    std::fclose(fp);
    if (got != scratch.size()) return kParamFileShort;
    if (n > 0) std::memcpy(values, scratch.data(), scratch.size() * sizeof(double));
    return 0;
}

bool numberedName(char* out, size_t size, const char* pattern, int number) {
    const int len = std::snprintf(out, size, pattern, number);
    return len >= 0 && static_cast<size_t>(len) < size;
}

int copyMatchValues(const char* srcFolder, const char* srcName, const char* dstFolder, const char* dstName,
                    int lenses) {
    if (lenses < 0 || lenses > kMaxMatchLenses) return -1;
    double values[9 * kMaxMatchLenses] = {};
    const int read = readDoublesFrom(srcFolder, srcName, values, 9 * lenses);
    if (read != 0) return read;
    return writeDoublesTo(dstFolder, dstName, values, 9 * lenses);
}

}  // namespace

int writeBytes(const char* path, const void* data, size_t bytes) {
    FILE* fp = std::fopen(path, "wb");
    if (!fp) return -1;
    const bool wrote = bytes == 0 || std::fwrite(data, 1, bytes, fp) == bytes;
    const bool closed = std::fclose(fp) == 0;
    return wrote && closed ? 0 : -1;
}

bool formatFolderPath(char* out, size_t size, const char* folder, const char* name) {
    if (!out || size == 0 || !folder || !name) return false;
    const int len = std::snprintf(out, size, "%s%s", folder, name);
    return len >= 0 && static_cast<size_t>(len) < size;
}

int Write_double(const double* values, int n, const char* folder) {
    return writeDoublesTo(folder, "Match.pa", values, n);
}

int Read_double(double* values, int n, const char* folder) { return readDoublesFrom(folder, "Match.pa", values, n); }

int Write_doubleNewWay(const double* values, int n, const char* folder) {
    return writeDoublesTo(folder, "MatchNew.pa", values, n);
}

int Read_doubleNewWay(double* values, int n, const char* folder) {
    return readDoublesFrom(folder, "MatchNew.pa", values, n);
}

int Write_double_with_xuhao(const double* values, int n, const char* folder, int number) {
    char name[32];
    if (!numberedName(name, sizeof name, "Match%d.pa", number)) return -1;
    return writeDoublesTo(folder, name, values, n);
}

int Read_double_with_xuhao(double* values, int n, const char* folder, int number) {
    char name[32];
    if (!numberedName(name, sizeof name, "Match%d.pa", number)) return kParamFileNotOpened;
    return readDoublesFrom(folder, name, values, n);
}

int Write_double_Filename(const double* values, int n, const char* folder, const char* name) {
    char file[kPathBytes];
    if (!formatFolderPath(file, sizeof file, name ? name : "", ".pa") || !name) return -1;
    return writeDoublesTo(folder, file, values, n);
}

int Write_vector_Filename(const std::vector<cv::Point2f>& points, const char* folder, const char* name) {
    if (points.empty()) return 0;
    std::vector<double> values;
    values.reserve(points.size() * 2);
    for (const cv::Point2f& p : points) {
        values.push_back(p.x);
        values.push_back(p.y);
    }
    return Write_double_Filename(values.data(), static_cast<int>(values.size()), folder, name);
}

void Read_vector_Filename(std::vector<cv::Point2f>& points, const char* folder, const char* name) {
    char file[kPathBytes], path[kPathBytes];
    if (!name || !formatFolderPath(file, sizeof file, name, ".pa") ||
        !formatFolderPath(path, sizeof path, folder, file))
        return;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return;
    std::vector<double> values;
    if (fseeko(fp, 0, SEEK_END) == 0) {
        const long long length = ftello(fp);
        if (length > 0 && fseeko(fp, 0, SEEK_SET) == 0) {
            values.resize(static_cast<size_t>(length / 8));
            if (std::fread(values.data(), sizeof(double), values.size(), fp) != values.size()) values.clear();
        }
    }
    std::fclose(fp);
    points.clear();
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        points.emplace_back(static_cast<float>(values[i]), static_cast<float>(values[i + 1]));
}

int CopyMatchPa_From_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses) {
    char name[32];
    if (!numberedName(name, sizeof name, "Match%d.pa", number)) return kParamFileNotOpened;
    return copyMatchValues(srcFolder, name, dstFolder, "Match.pa", lenses);
}

int CopyMatchPa_To_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses) {
    char name[32];
    if (!numberedName(name, sizeof name, "Match%d.pa", number)) return -1;
    return copyMatchValues(srcFolder, "Match.pa", dstFolder, name, lenses);
}

int WriteP_X_para(const PYW_* records, int n, const char* folder) {
    char path[kPathBytes];
    if (n < 0 || (n > 0 && !records) || !formatFolderPath(path, sizeof path, folder, "P_X.pa")) return -1;
    return writeBytes(path, records, static_cast<size_t>(n) * sizeof(PYW_));
}

bool ReadP_X_para(PYW_* records, int n, const char* folder) {
    char path[kPathBytes];
    if (n < 0 || (n > 0 && !records) || !formatFolderPath(path, sizeof path, folder, "P_X.pa")) return false;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return false;
    const size_t got = std::fread(records, sizeof(PYW_), static_cast<size_t>(n), fp);
    std::fclose(fp);
    return got == static_cast<size_t>(n);
}
