// Writes the camera file of a synthetic shot (a generated scene rendered
// through the four lenses, one to three exposures per lens):
//   panoweave-shot-sample OUT.jpg [--pictures N] [--hdr-mode M] [--full-size] [--high-dynamic-range]
//   panoweave-shot-sample -h | --help
// N: lens pictures, a multiple of 4 (default 4); M: maker-note HDR mode
// (default 4 for 12 pictures, else 0); --full-size renders 4032 x 3024 lens
// pictures of an 8000 x 4000 scene (default 1008 x 756 of 2000 x 1000).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "testsupport/shot_camera_file.h"

namespace {

const char kUsage[] =
    "usage: panoweave-shot-sample OUT.jpg [--pictures N] [--hdr-mode M] [--full-size] [--high-dynamic-range]\n"
    "       panoweave-shot-sample -h | --help\n";

bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option in the place of the file name is a mistake, not a name.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int pictures = 4, hdrMode = -1;
    bool fullSize = false, highDynamicRange = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pictures" && i + 1 < argc)
            pictures = std::atoi(argv[++i]);
        else if (a == "--hdr-mode" && i + 1 < argc)
            hdrMode = std::atoi(argv[++i]);
        else if (a == "--full-size")
            fullSize = true;
        else if (a == "--high-dynamic-range")
            highDynamicRange = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (pictures <= 0 || pictures % 4 != 0) {
        std::fputs("the picture count must be a positive multiple of 4\n", stderr);
        return 2;
    }
    if (hdrMode < 0) hdrMode = pictures == 12 ? 4 : 0;
    pwtest::ShotFileOptions options =
        fullSize ? pwtest::fullSizeShotOptions(pictures, static_cast<uint32_t>(hdrMode)) : pwtest::ShotFileOptions();
    options.pictures = pictures;
    options.hdrMode = static_cast<uint32_t>(hdrMode);
    options.highDynamicRange = highDynamicRange;
    try {
        const pwtest::BuiltCameraFile built = pwtest::writeCameraFile(pwtest::makeShotFile(options).spec, argv[1]);
        std::printf("wrote %s: %zu bytes, %d lens pictures, HDR mode %d\n", argv[1], built.bytes.size(), pictures,
                    hdrMode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
