// SIGINT and SIGTERM to a running full-size stitch of the command-line
// driver: it cancels the stitch, removes its temporary work folder, writes
// no panorama and exits with 128 + the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace {

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

// A running driver whose standard error (its timed progress lines) the
// test reads; TMPDIR points at a folder of the test's own.
class RunningStitch {
public:
    RunningStitch(const std::string& camera, const std::string& out, const std::string& tmp) {
        int errors[2];
        if (pipe(errors) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(errors[0]);
            dup2(errors[1], STDERR_FILENO);
            std::freopen("/dev/null", "w", stdout);
            setenv("TMPDIR", tmp.c_str(), 1);
            execl(PANOWEAVE_CLI_FILE, PANOWEAVE_CLI_FILE, "stitch", camera.c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        close(errors[1]);
        errors_ = fdopen(errors[0], "r");
    }
    ~RunningStitch() {
        if (errors_) std::fclose(errors_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Reads progress lines until one reports at least `percent`; false at
    // the end of the output.
    bool waitForProgress(int percent) {
        char line[256];
        while (errors_ && std::fgets(line, sizeof line, errors_)) {
            int seen = -1;
            if (std::sscanf(line, "progress %d%%", &seen) == 1 && seen >= percent) return true;
        }
        return false;
    }

    // Sends the signal and waits for the end: the exit status, -1 when the
    // driver did not exit by itself.
    int stopWith(int signal) {
        kill(pid_, signal);
        char line[256];
        while (errors_ && std::fgets(line, sizeof line, errors_)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* errors_ = nullptr;
    bool waited_ = false;
};

const std::string& fullSizeShot() {
    static const pwtest::TempDir dir;
    static const std::string camera = [] {
        pwtest::writeCameraFile(pwtest::makeShotFile(pwtest::fullSizeShotOptions(4)).spec, dir.file("shot.jpg"));
        return dir.file("shot.jpg");
    }();
    return camera;
}

class CommandLineStopSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CommandLineStopSignals, CancelRemoveTheWorkFolderAndExit) {
    const SignalCase& c = GetParam();
    pwtest::TempDir tmp, out;
    RunningStitch stitch(fullSizeShot(), out.path(), tmp.path());
    // Inside the stitch core, which polls the cancel.
    ASSERT_TRUE(stitch.waitForProgress(5));
    EXPECT_EQ(stitch.stopWith(c.signal), c.status);
    EXPECT_TRUE(tmp.fileNames().empty()) << tmp.fileNames().front();
    EXPECT_TRUE(out.fileNames().empty()) << out.fileNames().front();
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandLineStopSignals,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130}, SignalCase{"Terminate", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
