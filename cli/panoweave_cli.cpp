// Command-line driver over libPanoweave's exports. Like the desktop program
// it makes a work folder, copies the camera file in as "HE.jpg", calls the
// library and copies the results out:
//   panoweave-cli stitch  [--work DIR] CAMERA.jpg OUT_DIR   -> OUT_DIR/<name>_panorama.jpg
//   panoweave-cli extract [--work DIR] CAMERA.jpg OUT_DIR   -> OUT_DIR/<name>/IMG_1.jpg .. IMG_4.jpg
// --work uses the given folder (made when missing, refused unless empty) as
// the work folder and keeps it; otherwise
// a temporary work folder is made and removed. Progress goes to standard
// error: a bar on a terminal, else one line per step with the time since
// the start. Exit status 0 on success, 1 on any failure (the library's code
// is printed), 2 for a usage error.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pipeline8k/Parvex_w9k.h"
#include "result_words.h"

namespace fs = std::filesystem;

namespace {

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

const char kUsage[] =
    "usage: panoweave-cli stitch  [--work DIR] CAMERA.jpg OUT_DIR\n"
    "       panoweave-cli extract [--work DIR] CAMERA.jpg OUT_DIR\n";

// Progress display: a bar on a terminal, one timed line per step otherwise.
struct ProgressDisplay {
    static bool terminal;
    static int last;
    static std::chrono::steady_clock::time_point start;

    static void begin() {
        terminal = isatty(STDERR_FILENO) != 0;
        last = -1;
        start = std::chrono::steady_clock::now();
    }
    static void show(int percent) {
        if (percent == last) return;
        last = percent;
        if (!terminal) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "progress %3d%% %.3f s\n", percent, seconds);
            return;
        }
        const int width = 40, filled = std::max(0, std::min(width, percent * width / 100));
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), percent);
        std::fflush(stderr);
    }
    static void end() {
        if (terminal && last >= 0) std::fputc('\n', stderr);
    }
};
bool ProgressDisplay::terminal = false;
int ProgressDisplay::last = -1;
std::chrono::steady_clock::time_point ProgressDisplay::start;

struct Arguments {
    bool stitch = true;
    std::string camera, outDir, work;
};

bool parseArguments(int argc, char** argv, Arguments& args) {
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--work" && i + 1 < argc)
            args.work = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return false;
        else
            rest.push_back(a);
    }
    if (rest.size() != 3 || (rest[0] != "stitch" && rest[0] != "extract")) return false;
    args.stitch = rest[0] == "stitch";
    args.camera = rest[1];
    args.outDir = rest[2];
    return true;
}

// A work folder for one job; a temporary one is removed at the end.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& given) : keep_(!given.empty()) {
        if (keep_) {
            // A folder of its own: the job writes and removes files there.
            std::error_code ec;
            fs::create_directories(given, ec);
            if (fs::is_directory(given, ec) && fs::is_empty(given, ec)) path_ = fs::path(given);
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "panoweave-cli-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ec;
        if (!keep_ && !path_.empty()) fs::remove_all(path_, ec);
    }
    bool usable() const { return !path_.empty() && fs::is_directory(path_); }
    // The path with a trailing separator, as the library wants it.
    std::string folder() const { return (path_ / "").string(); }
    fs::path file(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
    bool keep_;
};

// Copies through a temporary file renamed into place, so a failed copy
// never leaves a half-written destination.
bool copyInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path partial = to.string() + ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        fs::remove(partial, ec);
        std::fprintf(stderr, "cannot copy %s to %s\n", from.c_str(), to.c_str());
        return false;
    }
    return true;
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// Where the results of the job go.
std::vector<std::pair<std::string, fs::path>> resultFiles(const Arguments& args) {
    const std::string stem = fs::path(args.camera).stem().string();
    const fs::path out(args.outDir);
    if (args.stitch) return {{"mosaic.jpg", out / (stem + "_panorama.jpg")}};
    std::vector<std::pair<std::string, fs::path>> files;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        files.emplace_back(name, out / stem / name);
    }
    return files;
}

int runJob(const Arguments& args) {
    if (!fs::is_regular_file(args.camera)) {
        std::fprintf(stderr, "no camera file %s\n", args.camera.c_str());
        return kExitFailed;
    }
    const auto results = resultFiles(args);
    for (const auto& result : results)
        if (samePath(result.second, args.camera)) {
            std::fprintf(stderr, "the result %s would replace the camera file\n", result.second.c_str());
            return kExitFailed;
        }
    WorkFolder work(args.work);
    if (!work.usable()) {
        std::fprintf(stderr, "no work folder (a given one must be empty)\n");
        return kExitFailed;
    }
    if (!copyInto(args.camera, work.file("HE.jpg"))) return kExitFailed;

    std::string folder = work.folder();
    ProgressDisplay::begin();
    const int code = args.stitch ? Parvex_mosaic_base(folder.data(), ProgressDisplay::show, 0)
                                 : Parvex_FutionForPCTool_base(folder.data(), ProgressDisplay::show);
    ProgressDisplay::end();
    std::printf("result: %d (%s)\n", code, resultWords(code, args.stitch).c_str());
    if (code != PARVEX_OK) return kExitFailed;

    std::error_code ec;
    fs::create_directories(results.front().second.parent_path(), ec);
    for (const auto& result : results)
        if (!copyInto(work.file(result.first), result.second)) return kExitFailed;
    std::printf("%s: %s\n", args.stitch ? "panorama" : "pictures",
                (args.stitch ? results.front().second : results.front().second.parent_path()).c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parseArguments(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    try {
        return runJob(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return kExitFailed;
    }
}
