/*
 * Reads and writes headerless arrays of doubles, point lists and shift records in calibration
 * folders. Each public function picks a path from WorkFolder and hands it to writeDoublesTo or
 * readDoublesFrom. These check the count, the pointer and the path, then go through writeBytes or
 * pw_readFileHead. Reads go through a scratch buffer so a short file changes nothing, and match
 * copies read the whole source before writing the destination. Points are stored as pairs of
 * doubles.
 */
#include "tables/param_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

namespace {

// A point file larger than this is not read (it would hold 2^27 points).
constexpr uint64_t kMaxPointFileBytes = uint64_t(1) << 31;

// Returns -1 for a negative count, missing values or a path that does not fit. A count of 0 with
// null values is allowed and writes an empty file.
int writeDoublesTo(const WorkPath& path, const double* values, int n) {
    if (n < 0 || (n > 0 && !values) || !path.fits()) return -1;
    return writeBytes(path.c_str(), values, static_cast<size_t>(n) * sizeof(double));
}

// Reads n doubles through a scratch buffer, so a short file changes nothing.
int readDoublesFrom(const WorkPath& path, double* values, int n) {
    if (n < 0 || (n > 0 && !values) || !path.fits()) return kParamFileNotOpened;
    // The buffer holds exactly n doubles, so the request is n * 8 bytes.
    std::vector<double> scratch(static_cast<size_t>(n));
    switch (pw_readFileHead(path.c_str(), scratch.data(), scratch.size() * sizeof(double))) {
        case FileIoResult::kOk:
            break;
        // The file held fewer bytes than asked; the caller's values stay as they were.
        case FileIoResult::kShort:
            return kParamFileShort;
        default:
            return kParamFileNotOpened;
    }
    // Guarded because values may be null when n is 0.
    if (n > 0) std::memcpy(values, scratch.data(), scratch.size() * sizeof(double));
    return 0;
}

int copyMatchValues(const WorkPath& source, const WorkPath& destination, int lenses) {
    if (lenses < 0 || lenses > kMaxMatchLenses) return -1;
    // Sized for the largest allowed lens count, 9 x 16 = 144 doubles; 4 lenses copy 36.
    double values[9 * kMaxMatchLenses] = {};
    const int read = readDoublesFrom(source, values, 9 * lenses);
    // A failed read returns before the write, so the destination is left as it was.
    if (read != 0) return read;
    return writeDoublesTo(destination, values, 9 * lenses);
}

}  // namespace

// Collapses every write failure into -1.
int writeBytes(const char* path, const void* data, size_t bytes) {
    return pw_writeWholeFile(path, data, bytes) == FileIoResult::kOk ? 0 : -1;
}

int Write_double(const double* values, int n, const char* folder) {
    return writeDoublesTo(WorkFolder(folder).matchParameters(), values, n);
}

int Read_double(double* values, int n, const char* folder) {
    return readDoublesFrom(WorkFolder(folder).matchParameters(), values, n);
}

int Write_doubleNewWay(const double* values, int n, const char* folder) {
    return writeDoublesTo(WorkFolder(folder).newMatchParameters(), values, n);
}

int Read_doubleNewWay(double* values, int n, const char* folder) {
    return readDoublesFrom(WorkFolder(folder).newMatchParameters(), values, n);
}

int Write_double_with_xuhao(const double* values, int n, const char* folder, int number) {
    return writeDoublesTo(WorkFolder(folder).numberedMatchParameters(number), values, n);
}

int Read_double_with_xuhao(double* values, int n, const char* folder, int number) {
    return readDoublesFrom(WorkFolder(folder).numberedMatchParameters(number), values, n);
}

int Write_double_Filename(const double* values, int n, const char* folder, const char* name) {
    return writeDoublesTo(WorkFolder(folder).parameterFile(name), values, n);
}

int Write_vector_Filename(const std::vector<cv::Point2f>& points, const char* folder, const char* name) {
    // Returns 0 without creating or touching the file.
    if (points.empty()) return 0;
    std::vector<double> values;
    values.reserve(points.size() * 2);
    for (const cv::Point2f& p : points) {
        // The floats are widened to doubles: three points become 6 doubles, 48 bytes.
        values.push_back(p.x);
        values.push_back(p.y);
    }
    return Write_double_Filename(values.data(), static_cast<int>(values.size()), folder, name);
}

void Read_vector_Filename(std::vector<cv::Point2f>& points, const char* folder, const char* name) {
    const WorkPath path = WorkFolder(folder).parameterFile(name);
    if (!path.fits()) return;
    std::vector<unsigned char> bytes;
    const FileIoResult read = pw_readWholeFile(path.c_str(), kMaxPointFileBytes, bytes);
    // Only an unopenable file leaves the list alone. Any other failure, such as a file above the
    // size cap, gives zero values and empties the list.
    if (read == FileIoResult::kNotOpened) return;
    // A trailing partial double is dropped: 50 bytes give 6 doubles.
    std::vector<double> values(read == FileIoResult::kOk ? bytes.size() / sizeof(double) : 0);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    points.clear();
    // An odd count drops the last lone value: 7 doubles give 3 points.
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        points.emplace_back(static_cast<float>(values[i]), static_cast<float>(values[i + 1]));
}

// The numbered file of srcFolder is copied into the plain match file of dstFolder; the next
// function copies the other way.
int CopyMatchPa_From_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses) {
    return copyMatchValues(WorkFolder(srcFolder).numberedMatchParameters(number),
                           WorkFolder(dstFolder).matchParameters(), lenses);
}

int CopyMatchPa_To_NumFile(const char* srcFolder, const char* dstFolder, int number, int lenses) {
    return copyMatchValues(WorkFolder(srcFolder).matchParameters(),
                           WorkFolder(dstFolder).numberedMatchParameters(number), lenses);
}

int WriteP_X_para(const PYW_* records, int n, const char* folder) {
    const WorkPath path = WorkFolder(folder).shiftRecords();
    // A count of 0 writes an empty file.
    if (n < 0 || (n > 0 && !records) || !path.fits()) return -1;
    return writeBytes(path.c_str(), records, static_cast<size_t>(n) * sizeof(PYW_));
}

bool ReadP_X_para(PYW_* records, int n, const char* folder) {
    const WorkPath path = WorkFolder(folder).shiftRecords();
    if (n < 0 || (n > 0 && !records) || !path.fits()) return false;
    // Reads straight into records with no scratch buffer, unlike readDoublesFrom; true only for a
    // full read.
    return pw_readFileHead(path.c_str(), records, static_cast<size_t>(n) * sizeof(PYW_)) == FileIoResult::kOk;
}
