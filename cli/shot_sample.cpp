// Writes the camera file of a synthetic shot (a generated scene rendered
// through the four lenses, one to three exposures per lens):
//   panoweave-shot-sample OUT.jpg [--pictures N] [--hdr-mode M] [--full-size] [--high-dynamic-range]
//   panoweave-shot-sample -h | --help
// Exit status 0 when written, 1 when the file cannot be written, 2 for a
// usage error (named on standard error).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "testsupport/shot_camera_file.h"

namespace {

const char kUsage[] =
    "usage: panoweave-shot-sample OUT.jpg [--pictures N] [--hdr-mode M] [--full-size] [--high-dynamic-range]\n"
    "       panoweave-shot-sample -h | --help\n"
    "  --pictures N          lens pictures: 4 (one exposure per lens), 8 or 12 (two or three); default 4\n"
    "  --hdr-mode M          the maker note's HDR mode: 0 (none), 3 or 4 (the two fusions);\n"
    "                        default 4 for 12 pictures, else 0\n"
    "  --full-size           4032 x 3024 lens pictures of an 8000 x 4000 scene (default 1008 x 756 of 2000 x 1000)\n"
    "  --high-dynamic-range  a bright sky and deep shade beyond the middle exposure's range\n"
    "  -h, --help            this text\n";

constexpr int kUsageError = 2;

struct SampleRequest {
    std::string file;
    int pictures = 4;
    int hdrMode = -1;  // -1: the default of the picture count
    bool fullSize = false;
    bool highDynamicRange = false;
};

bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") return true;
    }
    return false;
}

// The whole text as a number, or false.
bool parseNumber(const char* text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < -1000000 || number > 1000000) return false;
    value = static_cast<int>(number);
    return true;
}

// Reads the arguments; on a usage error `problem` names what is wrong.
bool parseRequest(int argc, char** argv, SampleRequest& request, std::string& problem) {
    // An option in the place of the file name is a mistake, not a name.
    if (argc < 2 || argv[1][0] == '-') {
        problem = argc < 2 ? "no output file" : std::string("an output file comes first, not ") + argv[1];
        return false;
    }
    request.file = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--full-size") {
            request.fullSize = true;
        } else if (a == "--high-dynamic-range") {
            request.highDynamicRange = true;
        } else if (a == "--pictures" || a == "--hdr-mode") {
            if (i + 1 >= argc) {
                problem = "option " + a + " needs a value";
                return false;
            }
            int& value = a == "--pictures" ? request.pictures : request.hdrMode;
            if (!parseNumber(argv[++i], value)) {
                problem = "option " + a + " needs a number, not " + argv[i];
                return false;
            }
        } else {
            problem = "unknown option " + a;
            return false;
        }
    }
    if (request.pictures != 4 && request.pictures != 8 && request.pictures != 12) {
        problem = "the picture count must be 4, 8 or 12";
        return false;
    }
    if (request.hdrMode < 0) request.hdrMode = request.pictures == 12 ? 4 : 0;
    if (request.hdrMode != 0 && request.hdrMode != 3 && request.hdrMode != 4) {
        problem = "the HDR mode must be 0, 3 or 4";
        return false;
    }
    return true;
}

int writeSample(const SampleRequest& request) {
    const auto hdrMode = static_cast<uint32_t>(request.hdrMode);
    pwtest::ShotFileOptions options =
        request.fullSize ? pwtest::fullSizeShotOptions(request.pictures, hdrMode) : pwtest::ShotFileOptions();
    options.pictures = request.pictures;
    options.hdrMode = hdrMode;
    options.highDynamicRange = request.highDynamicRange;
    try {
        const pwtest::BuiltCameraFile built = pwtest::writeCameraFile(pwtest::makeShotFile(options).spec, request.file);
        std::printf("wrote %s: %zu bytes, %d lens pictures, HDR mode %d\n", request.file.c_str(), built.bytes.size(),
                    request.pictures, request.hdrMode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    SampleRequest request;
    std::string problem;
    if (!parseRequest(argc, argv, request, problem)) {
        std::fprintf(stderr, "panoweave-shot-sample: %s\n%s", problem.c_str(), kUsage);
        return kUsageError;
    }
    return writeSample(request);
}
