// Command-line helper around the test camera-file builder and the library's
// camera-file reader: the fuzz runs take their seed corpus from it, and a
// sample file can be written and split by hand.
//   camera_file_tool sample <file> [pictures]   write a sample camera file
//   camera_file_tool split <file> <folder>      split it and list what was found
//   camera_file_tool seeds <folder>             write small camera files as fuzz seeds
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/mergetrailer.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/two_image_picture.h"

namespace {

int writeSample(const std::string& path, int pictures) {
    // Sample pictures are 1008 by 756. A picture count that atoi cannot parse arrives here as 0.
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 1008, 756);
    const pwtest::BuiltCameraFile built = pwtest::writeCameraFile(spec, path);
    std::printf("wrote %s: %zu bytes, %d lens pictures\n", path.c_str(), built.bytes.size(), pictures);
    return 0;
}

void printText(const char* label, const MakerBlock& block) {
    // The block's data is printed as a C string, so it must be NUL-terminated. A null pointer
    // prints "-".
    std::printf("  %-16s %s\n", label, block.data ? reinterpret_cast<const char*>(block.data) : "-");
}

int splitFile(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    // Joining an empty component appends a separator, so "out" becomes "out/" for the reader's
    // output folder argument.
    const std::string work = (fs::path(folder) / "").string();
    tagMarkerNote* record = nullptr;
    int count = 0;
    // On success, count holds the number of lens pictures and record may point to a parsed maker
    // note. This function releases it on both the failure and the success path.
    const int rc = parseMergeOneToPhotos(path.c_str(), work.c_str(), &record, &count);
    if (rc != 0) {
        std::fprintf(stderr, "split of %s failed: code %d\n", path.c_str(), rc);
        vmFreeMakerNoteParam(&record);
        return 1;
    }
    std::printf("%s: %d lens pictures\n", path.c_str(), count);
    std::vector<fs::path> files;
    // Every entry in the folder is listed, including any that existed before the split. Sorting by
    // path keeps the listing stable.
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        std::printf("  %-16s %ju bytes\n", file.filename().c_str(), static_cast<uintmax_t>(fs::file_size(file)));
    if (record) {
        std::printf("maker note (%u entries):\n", record->entryCount);
        printText("firmware", record->firmwareVersion);
        printText("Wi-Fi name", record->wifiName);
        printText("photo info", record->photoInfo);
        std::printf("  %-16s %u\n", "exposure mode", record->exposureMode);
        // exposure[2] is scaled by 1/100 and then by 1/1e6 for display in seconds: a stored
        // 1000000 prints as 0.010000 s.
        std::printf("  %-16s %.6f s\n", "exposure time", record->exposure[2] / 100.0 / 1e6);
        std::printf("  %-16s %u\n", "ISO gain", record->isoInfo[1]);
        std::printf("  %-16s %u bytes\n", "little chart", record->littleChart.size);
        std::printf("  %-16s %u\n", "gyro state", record->gyroCorrectState);
    } else {
        std::printf("no maker note\n");
    }
    vmFreeMakerNoteParam(&record);
    return 0;
}

// Small files keep the fuzzer fast: tiny pictures and thumbnails, a short chart.
pwtest::CameraFileSpec seedSpec(int pictures) {
    pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 16, 16);
    for (int i = 0; i < pictures; ++i)
        spec.thumbnails.push_back(pwtest::encodeJpeg(pwtest::patternPicture(i, 8, 8), 50));
    spec.maker.littleChart.resize(48);
    return spec;
}

int writeSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    int written = 0;
    // Counts files as they are written so the final message can report them. A write that throws
    // ends the command before the count is printed.
    auto write = [&](const std::string& name, const pwtest::CameraFileSpec& spec) {
        pwtest::writeCameraFile(spec, folder + "/" + name);
        ++written;
    };
    // Four intact files, with 1, 4, 8 and 12 lens pictures.
    for (int pictures : {1, 4, 8, 12}) write("camera_" + std::to_string(pictures) + ".jpg", seedSpec(pictures));
    // Each damaged variant starts from a fresh four-picture spec, so it carries exactly one
    // change.
    pwtest::CameraFileSpec spec = seedSpec(4);
    spec.damage.omitMakerNote = true;
    write("no_maker_note.jpg", spec);
    spec = seedSpec(4);
    spec.damage.trailerVersion = {1, 1};
    write("trailer_version.jpg", spec);
    spec = seedSpec(4);
    spec.damage.makerNoteLengthDelta = -1;
    write("note_short.jpg", spec);
    spec = seedSpec(4);
    spec.primaryExif = pwtest::completePrimaryExif();
    write("complete_exif.jpg", spec);
    // Two-image lens pictures of the earlier camera form, for the tail reader.
    for (int32_t shotType : {1, 2}) {
        const pwtest::TwoImagePicture picture =
            pwtest::makeTwoImagePicture(pwtest::patternPicture(1, 16, 16), pwtest::patternPicture(2, 16, 16), shotType);
        pwtest::writeFileBytes(folder + "/two_image_" + std::to_string(shotType) + ".jpg",
                               pwtest::assembleTwoImageFile(picture.parts));
        ++written;
    }
    std::printf("wrote %d seeds into %s\n", written, folder.c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: camera_file_tool sample <file> [pictures]\n"
                 "       camera_file_tool split <file> <folder>\n"
                 "       camera_file_tool seeds <folder>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Only exact argument counts select a command. Anything else prints usage and exits with
        // 2, and any exception ends with 1.
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "sample" && (argc == 3 || argc == 4))
            return writeSample(argv[2], argc == 4 ? std::atoi(argv[3]) : 4);
        if (command == "split" && argc == 4) return splitFile(argv[2], argv[3]);
        if (command == "seeds" && argc == 3) return writeSeeds(argv[2]);
        return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camera_file_tool: %s\n", e.what());
        return 1;
    }
}
