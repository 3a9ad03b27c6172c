// A call run in a forked child (see child_call.h).
#include "testsupport/child_call.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pwtest {

namespace {

// ru_maxrss is the whole process's peak so far, in kilobytes on Linux, so only its rise across the
// call is meaningful.
long residentPeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeAll(int fd, const void* data, size_t size) { return write(fd, data, size) == static_cast<ssize_t>(size); }

}  // namespace

// A failing pipe or fork returns the default outcome with reported false.
ChildCall callInChild(const std::function<int()>& call) {
    ChildCall outcome;
    int channel[2];
    if (pipe(channel) != 0) return outcome;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const long before = residentPeakKiB();
        ChildCall report;
        // The ChildCall is sent as raw bytes, which the parent can read because both sides are the
        // same program after fork.
        report.result = call();
        report.peakGrowthKiB = residentPeakKiB() - before;
        report.reported = true;
        // _exit skips the copied test process's exit handlers and destructors.
        _exit(writeAll(channel[1], &report, sizeof report) ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0) {
        ChildCall report;
        // A short read leaves outcome at its default, reported false.
        if (read(channel[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) outcome = report;
        int status = 0;
        waitpid(child, &status, 0);
        // A non-zero or abnormal exit clears reported even when a report arrived.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome.reported = false;
    }
    close(channel[0]);
    return outcome;
}

}  // namespace pwtest
