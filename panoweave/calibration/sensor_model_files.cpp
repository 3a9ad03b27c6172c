/* The sensor model files of the calibration interface: short text files of
 * one value a line. */
#include <cstdio>
#include <cstdlib>

#include "metadata/work_folder.h"
#include "tables/calibration_r.h"

namespace {

constexpr int kLineLimit = 1024;
constexpr int kSensorModelCoefficients = 6;

// Reads the first lines of the file (up to count) into the store callback;
// false when the file cannot be opened.
template <class Store>
bool readLines(const WorkPath& path, int count, Store store) {
    std::FILE* file = path.fits() ? std::fopen(path.c_str(), "r") : nullptr;
    if (file == nullptr) return false;
    char line[kLineLimit + 1];
    for (int k = 0; k < count && std::fgets(line, sizeof line, file) != nullptr; ++k) store(k, line);
    std::fclose(file);
    return true;
}

bool readCoefficients(const WorkPath& path, double* coefficients) {
    if (coefficients == nullptr) return false;
    return readLines(path, kSensorModelCoefficients,
                     [&](int k, const char* line) { coefficients[k] = std::atof(line); });
}

}  // namespace

void CCalibration_r::ReadAngleForFishSensors(const char* folder, int* angle) {
    if (angle == nullptr) return;
    readLines(WorkFolder(folder).sensorFieldAngle(), 1, [&](int, const char* line) { *angle = std::atoi(line); });
}

bool CCalibration_r::ReadXS_map(const char* folder, double* coefficients) {
    return readCoefficients(WorkFolder(folder).sensorCoefficients(), coefficients);
}

void CCalibration_r::ReadXS_INVmap(const char* folder, double* coefficients) {
    readCoefficients(WorkFolder(folder).sensorInverseCoefficients(), coefficients);
}
