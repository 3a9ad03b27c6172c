// libFuzzer target: the readers of a sphere rig's table files on arbitrary
// bytes. The input's first 4 bytes become the blend table's count file
// "NumOfLinerRH.reld" and the rest its data file "DataOfLinerRH.reld". The
// exposure state file "ExpoSate.xml" is either the whole input, or (input
// starting with '*') a state written by the library's own writer from the
// input's first bytes and then damaged by the rest: a cut and byte edits,
// so that the reader meets near-sound documents that random bytes seldom
// form. A blend table that is read holds exactly the data file's records; a
// state read gives one map per camera, each empty or of two 16-bit
// channels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tables/chart_tools_api.h"
#include "tables/exposure_state_file.h"
#include "tables/sphere_blend_table.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void readBlendTable(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const size_t countBytes = size < 4 ? size : 4;
    if (!writeFile(folder + "NumOfLinerRH.reld", data, countBytes) ||
        !writeFile(folder + "DataOfLinerRH.reld", data + countBytes, size - countBytes))
        return;
    _SphereRHAndInt table{nullptr, 0};
    readSphereRHAndInt_t(folder.c_str(), &table);
    if (table.count < 0 || static_cast<size_t>(table.count) * sizeof(_SphereRH) != size - countBytes) {
        if (table.count != 0 || table.records != nullptr) std::abort();
        return;
    }
    if (table.count > 0 && std::memcmp(table.records, data + countBytes, size - countBytes) != 0) std::abort();
    delete[] table.records;
}

// Takes bytes from the front of the input, zero once it is used up.
struct InputBytes {
    const uint8_t* data;
    size_t size;

    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    size_t nextPosition(size_t length) { return length == 0 ? 0 : (next() << 8 | next()) % length; }
};

// A sound state of up to 4 entries with small maps, written by the library.
std::string soundStateText(InputBytes& in) {
    const std::string folder = scratchFolder();
    std::vector<unsigned char> cameras;
    std::vector<cv::Mat> maps;
    for (int i = in.next() % 5; i > 0; --i) {
        cameras.push_back(in.next());
        cv::Mat map(in.next() % 4, 1 + in.next() % 3, CV_16SC2);
        for (int r = 0; r < map.rows; ++r)
            for (int c = 0; c < map.cols; ++c)
                map.at<cv::Vec2s>(r, c) = cv::Vec2s(static_cast<short>(in.next() - 128), in.next());
        maps.push_back(map);
    }
    if (!writeExposureStateFile(folder.c_str(), cameras, maps)) std::abort();
    FILE* file = std::fopen((folder + "ExpoSate.xml").c_str(), "rb");
    std::string text;
    char block[4096];
    size_t n;
    while (file && (n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    if (file) std::fclose(file);
    return text;
}

// The sound text cut at one place and with byte edits from the input.
std::string damagedStateText(const uint8_t* data, size_t size) {
    InputBytes in{data, size};
    std::string text = soundStateText(in);
    if (in.next() % 2) text.resize(in.nextPosition(text.size() + 1));
    while (in.size >= 3 && !text.empty()) {
        const size_t at = in.nextPosition(text.size());
        text[at] = static_cast<char>(in.next());
    }
    return text;
}

void readExposureState(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const std::string damaged = size > 0 && data[0] == '*' ? damagedStateText(data + 1, size - 1) : std::string();
    if (!damaged.empty()) {
        data = reinterpret_cast<const uint8_t*>(damaged.data());
        size = damaged.size();
    }
    if (!writeFile(folder + "ExpoSate.xml", data, size)) return;
    std::vector<unsigned char> cameras;
    std::vector<cv::Mat> maps;
    ReadExpoSate(cameras, maps, folder.c_str());
    if (cameras.size() != maps.size()) std::abort();
    for (const cv::Mat& map : maps) {
        if (map.empty()) continue;
        if (map.type() != CV_16SC2) std::abort();
        // Every element is there: touch the last.
        volatile short last = map.at<cv::Vec2s>(map.rows - 1, map.cols - 1)[1];
        (void)last;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    readBlendTable(data, size);
    readExposureState(data, size);
    return 0;
}
