// Command-line driver over libPanoweave's exports. Like the desktop program
// it makes a work folder, copies the camera file in as "HE.jpg", calls the
// library and copies the results out:
//   panoweave-cli stitch  [--work DIR] CAMERA.jpg OUT_DIR   -> OUT_DIR/<name>_panorama.jpg
//   panoweave-cli extract [--work DIR] CAMERA.jpg OUT_DIR   -> OUT_DIR/<name>/IMG_1.jpg .. IMG_4.jpg
//   panoweave-cli -h | --help
// --work uses the given folder (made when missing, refused unless empty) as
// the work folder and keeps it; otherwise a temporary work folder is made and
// removed. Progress goes to standard error: a bar on a terminal, else one
// line per step with the time since the start. Standard output carries the
// report: a "result: " line with the library's code once it has run, then
// the result's path on success; "failed: " and why when a step of the
// driver itself fails, "stopped: " and the signal when one ended the job.
// Exit status 0 on success, 1 on any failure, 2 for a usage error, 130 / 143
// when SIGINT / SIGTERM ended the job. Results appear whole or not at all:
// the lens pictures are written into a hidden folder beside theirs and moved
// into place once all four are written, and a failed or interrupted job
// removes what it wrote and the folders it made.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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
    "       panoweave-cli extract [--work DIR] CAMERA.jpg OUT_DIR\n"
    "       panoweave-cli -h | --help\n";

// Room a job needs in its work folder besides the camera file's copy and
// its split: a stitch writes the lens records, the flow files and the
// panorama twice over (the metadata is added through a second copy); an
// extraction writes about the camera file's size again.
constexpr std::uintmax_t kStitchRoom = std::uintmax_t(64) << 20;

// SIGINT and SIGTERM: the first one asks the running stitch to stop and
// makes the job end, without results, once the library returns; a second
// one ends the program at once.
std::atomic<int> g_signal{0};

void onStopSignal(int signal) {
    g_signal = signal;
    ExitCurrentStitching();
}

void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopAsked() { return g_signal != 0; }

// 128 + the signal, as a shell reports a program the signal ended.
int stoppedBySignal() {
    std::printf("stopped: %s\n", g_signal == SIGINT ? "interrupted (SIGINT)" : "terminated (SIGTERM)");
    return 128 + g_signal;
}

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
        // The library forgets a cancel given before its stitch starts: ask
        // again while it runs.
        if (g_signal != 0) ExitCurrentStitching();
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

enum class Command { Run, Help, UsageError };

// Reads the arguments; on a usage error `problem` names what is wrong.
Command parseArguments(int argc, char** argv, Arguments& args, std::string& problem) {
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") return Command::Help;
        if (a == "--work") {
            if (i + 1 >= argc) {
                problem = "option --work needs a folder";
                return Command::UsageError;
            }
            args.work = argv[++i];
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            problem = "unknown option " + a;
            return Command::UsageError;
        } else {
            rest.push_back(a);
        }
    }
    if (!rest.empty() && rest[0] != "stitch" && rest[0] != "extract") {
        problem = "unknown command " + rest[0];
        return Command::UsageError;
    }
    if (rest.size() != 3) {
        problem = rest.empty() ? "no command" : "a command takes CAMERA.jpg and OUT_DIR";
        return Command::UsageError;
    }
    args.stitch = rest[0] == "stitch";
    args.camera = rest[1];
    args.outDir = rest[2];
    return Command::Run;
}

// The report's last line on a failure.
int fail(const std::string& why) {
    std::printf("failed: %s\n", why.c_str());
    return kExitFailed;
}

// "<disk> is full: N KiB free" when the file system that holds folder has
// less than `needed` bytes free, else empty. A full disk shows up in a
// failed copy as a short write (EIO) and in the library as a failed step,
// so the free room is what tells it.
std::string fullDiskWords(const fs::path& folder, std::uintmax_t needed, const std::string& disk) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    if (ec || space.available >= needed) return std::string();
    return disk + " is full: " + std::to_string(space.available >> 10) + " KiB free";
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
    const fs::path& path() const { return path_; }
    // The path with a trailing separator, as the library wants it.
    std::string folder() const { return (path_ / "").string(); }
    fs::path file(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
    bool keep_;
};

// Copies through a temporary file renamed into place, so a failed copy
// never leaves a half-written destination. The copy's error, if any.
std::error_code copyInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path partial = to.string() + ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
    }
    return ec;
}

// The failure of writing `to` (named `shownAs` in the report).
int failedCopy(const fs::path& from, const fs::path& to, const std::error_code& ec, const fs::path& shownAs) {
    std::error_code sizeError;
    const std::uintmax_t bytes = fs::file_size(from, sizeError);
    std::string why = sizeError ? std::string() : fullDiskWords(to.parent_path(), bytes, "the disk");
    if (why.empty()) why = ec.message();
    return fail("cannot write " + shownAs.string() + ": " + why);
}

int failedCopy(const fs::path& from, const fs::path& to, const std::error_code& ec) {
    return failedCopy(from, to, ec, to);
}

// The folders a job makes for its results; unless kept, they are removed
// again at the end (those left empty: anything else put there stays).
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        std::error_code ignored;
        for (const fs::path& folder : made_) fs::remove(folder, ignored);
    }

    // Makes the folder and its missing parents.
    std::error_code make(const fs::path& folder) {
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            made_.push_back(p);
            if (p == p.parent_path()) break;
        }
        fs::create_directories(folder, ec);
        return ec;
    }
    void keep() { made_.clear(); }

private:
    std::vector<fs::path> made_;  // deepest first
};

// A hidden folder beside the folder of a shot's lens pictures, which they
// are written into first; removed with what is left in it.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& target) : target_(target) {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".partial-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        // mkdtemp makes the folder private; as the result it gets the mode
        // of any new folder.
        const mode_t mask = umask(0);
        umask(mask);
        std::error_code ignored;
        fs::permissions(path_, fs::perms::all & ~static_cast<fs::perms>(mask), ignored);
    }
    ~StagingFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool usable() const { return !path_.empty(); }
    fs::path file(const std::string& name) const { return path_ / name; }

    // Gives the pictures their place: the folder takes the target's name
    // when nothing has it, else each picture moves into the target folder
    // (whose other files stay).
    std::error_code place(const std::vector<std::string>& names) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target_, ec))) {
            fs::rename(path_, target_, ec);
            if (!ec) path_.clear();
            return ec;
        }
        for (const std::string& name : names) {
            fs::rename(path_ / name, target_ / name, ec);
            if (ec) return ec;
        }
        return ec;
    }

private:
    fs::path target_, path_;
};

// The library reports a failed write like any other failure of its step. A
// work folder whose file system has less room left than the job needs is
// the likely cause: then the words say so.
std::string fullWorkDiskNote(const WorkFolder& work, std::uintmax_t cameraBytes, bool stitch) {
    const std::uintmax_t needed = cameraBytes + (stitch ? kStitchRoom : cameraBytes);
    const std::string words = fullDiskWords(work.path(), needed, "the work folder's disk");
    return words.empty() ? words : "; " + words;
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// The name of the panorama, or of the folder of the lens pictures.
fs::path resultPath(const Arguments& args) {
    const std::string stem = fs::path(args.camera).stem().string();
    return fs::path(args.outDir) / (args.stitch ? stem + "_panorama.jpg" : stem);
}

std::vector<std::string> extractedPictureNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) names.push_back("IMG_" + std::to_string(i) + ".jpg");
    return names;
}

// Every file the job would write.
std::vector<fs::path> resultFiles(const Arguments& args) {
    const fs::path result = resultPath(args);
    if (args.stitch) return {result};
    std::vector<fs::path> files;
    for (const std::string& name : extractedPictureNames()) files.push_back(result / name);
    return files;
}

// Copies the panorama into place, or nothing.
int filePanorama(const WorkFolder& work, const fs::path& panorama) {
    if (stopAsked()) return stoppedBySignal();
    if (const std::error_code copied = copyInto(work.file("mosaic.jpg"), panorama))
        return failedCopy(work.file("mosaic.jpg"), panorama, copied);
    std::printf("panorama: %s\n", panorama.c_str());
    return kExitOk;
}

// Copies the four lens pictures into place together, or none of them.
int filePictures(const WorkFolder& work, const fs::path& folder) {
    StagingFolder staging(folder);
    if (!staging.usable()) return fail("cannot write " + folder.string() + ": " + std::strerror(errno));
    const std::vector<std::string> names = extractedPictureNames();
    for (const std::string& name : names) {
        if (stopAsked()) return stoppedBySignal();
        std::error_code ec;
        fs::copy_file(work.file(name), staging.file(name), ec);
        if (ec) return failedCopy(work.file(name), staging.file(name), ec, folder / name);
    }
    if (stopAsked()) return stoppedBySignal();
    if (const std::error_code placed = staging.place(names))
        return fail("cannot write " + folder.string() + ": " + placed.message());
    std::printf("pictures: %s\n", folder.c_str());
    return kExitOk;
}

int runJob(const Arguments& args) {
    std::error_code ec;
    if (!fs::is_regular_file(args.camera, ec)) return fail("no camera file " + args.camera);
    const std::uintmax_t cameraBytes = fs::file_size(args.camera, ec);
    for (const fs::path& file : resultFiles(args))
        if (samePath(file, args.camera)) return fail("the result " + file.string() + " would replace the camera file");
    WorkFolder work(args.work);
    if (!work.usable()) return fail("no work folder (a given one must be empty)");
    if (const std::error_code copied = copyInto(args.camera, work.file("HE.jpg")))
        return failedCopy(args.camera, work.file("HE.jpg"), copied);

    std::string folder = work.folder();
    ProgressDisplay::begin();
    const int code = args.stitch ? Parvex_mosaic_base(folder.data(), ProgressDisplay::show, 0)
                                 : Parvex_FutionForPCTool_base(folder.data(), ProgressDisplay::show);
    ProgressDisplay::end();
    std::string words = resultWords(code, args.stitch);
    if (code != PARVEX_OK && !stopAsked()) words += fullWorkDiskNote(work, cameraBytes, args.stitch);
    std::printf("result: %d (%s)\n", code, words.c_str());
    if (stopAsked()) return stoppedBySignal();
    if (code != PARVEX_OK) return kExitFailed;

    MadeFolders made;
    if (const std::error_code madeError = made.make(fs::path(args.outDir)))
        return fail("cannot make " + args.outDir + ": " + madeError.message());
    const int status = args.stitch ? filePanorama(work, resultPath(args)) : filePictures(work, resultPath(args));
    if (status == kExitOk) made.keep();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    std::string problem;
    switch (parseArguments(argc, argv, args, problem)) {
        case Command::Help:
            std::fputs(kUsage, stdout);
            return kExitOk;
        case Command::UsageError:
            std::fprintf(stderr, "panoweave-cli: %s\n%s", problem.c_str(), kUsage);
            return kExitUsage;
        case Command::Run:
            break;
    }
    catchStopSignals();
    try {
        return runJob(args);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
