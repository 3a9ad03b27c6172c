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

#include "fuzz_files.h"
#include "scratch_folder.h"
#include "tables/chart_tools_api.h"
#include "tables/exposure_state_file.h"
#include "tables/sphere_blend_table.h"

namespace {

void readBlendTable(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const size_t countBytes = size < 4 ? size : 4;
    if (!writeFuzzFile(folder + "NumOfLinerRH.reld", data, countBytes) ||
        !writeFuzzFile(folder + "DataOfLinerRH.reld", data + countBytes, size - countBytes))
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
    return fuzzFileText(folder + "ExpoSate.xml");
}

// The sound text cut at one place and with byte edits from the input.
std::string damagedStateText(const uint8_t* data, size_t size) {
    InputBytes in{data, size};
    std::string text = soundStateText(in);
    damageText(in, &text);
    return text;
}

void readExposureState(const uint8_t* data, size_t size) {
    const std::string folder = scratchFolder();
    const std::string damaged = size > 0 && data[0] == '*' ? damagedStateText(data + 1, size - 1) : std::string();
    if (!damaged.empty()) {
        data = reinterpret_cast<const uint8_t*>(damaged.data());
        size = damaged.size();
    }
    if (!writeFuzzFile(folder + "ExpoSate.xml", data, size)) return;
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
