/*
 * Runs the command-line driver for the tests, either directly or in a mount namespace of its own
 * where an existing folder becomes a size-limited tmpfs. runCliOnSmallDisk builds the mount
 * details and the shell's argument vector before it forks. The child unshares, mounts, writes the
 * mounted marker to the report pipe, then runs /bin/sh with kRunAndList. That script runs the
 * driver and appends its listing of leftover files to the same pipe through descriptor 3. The
 * parent reads both pipes to their end, then reaps the child and splits the report into the mount
 * flag and the sorted leftovers.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace pwtest {
namespace {

// True only when a single write puts all of text into the existing file; a short write counts as a
// failure.
bool writeWhole(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

// What a forked child needs to mount the small disk, prepared before the
// fork so the child only makes system calls.
struct SmallDiskMount {
    std::string mountPoint;
    std::string options;
    bool root = geteuid() == 0;
    // Maps id 0 inside the new user namespace to the caller's effective id, one id wide; for
    // example euid 1000 gives "0 1000 1".
    std::string uidMap = "0 " + std::to_string(geteuid()) + " 1";
    std::string gidMap = "0 " + std::to_string(getegid()) + " 1";

    // A mount namespace of the child's own (inside a user namespace of its
    // own when it is not root), its mounts private, the tmpfs on top.
    bool mountInChild() const {
        if (root) {
            if (unshare(CLONE_NEWNS) != 0) return false;
        } else {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this
            // comes first; its own result is not checked.
            writeWhole("/proc/self/setgroups", "deny");
            if (!writeWhole("/proc/self/uid_map", uidMap) || !writeWhole("/proc/self/gid_map", gidMap)) return false;
        }
        // Recursively private mounts keep the tmpfs from propagating back to the parent's
        // namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
};

// Runs the driver, then lists what is left on the small disk to descriptor
// 3, and exits with the driver's status.
constexpr const char kRunAndList[] =
    "disk=$1; shift\n"
    "\"$@\"\n"
    "status=$?\n"
    "cd \"$disk\" && find . -mindepth 1 -printf '%P\\n' >&3\n"
    "exit $status\n";

// Sent without its terminating NUL (sizeof minus 1) as the report's first line.
constexpr char kMounted[] = "mounted\n";

}  // namespace

const char* const kNoSmallDiskReason =
    "a size-limited tmpfs cannot be mounted here (needs root or unprivileged user namespaces)";

CommandRun runCli(const std::vector<std::string>& args) { return runCommand(PANOWEAVE_CLI_FILE, args); }

SmallDiskRun runCliOnSmallDisk(const std::string& mountPoint, std::uint64_t bytes,
                               const std::vector<std::string>& args) {
    SmallDiskRun result;
    SmallDiskMount disk;
    disk.mountPoint = mountPoint;
    disk.options = "size=" + std::to_string(bytes);
    // "sh" becomes $0 and mountPoint becomes $1, which the script shifts off, so "$@" is the
    // driver followed by args.
    std::vector<std::string> shellArgs{"-c", kRunAndList, "sh", mountPoint, PANOWEAVE_CLI_FILE};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const std::string shell = "/bin/sh";
    std::vector<char*> argv = execArguments(shell, shellArgs);

    int output[2], report[2];
    // Any setup failure returns with mounted still false, which the tests turn into a skip.
    if (pipe(output) != 0) return result;
    if (pipe(report) != 0) {
        close(output[0]);
        close(output[1]);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(output[0]);
        close(report[0]);
        // Exiting before the marker is written leaves the report empty, so the parent sees mounted
        // false.
        if (!disk.mountInChild()) _exit(127);
        if (write(report[1], kMounted, sizeof kMounted - 1) != sizeof kMounted - 1) _exit(127);
        redirectOutput(output[1]);
        // Descriptor 3 is where the script's find listing goes, after the marker.
        dup2(report[1], 3);
        execv(shell.c_str(), argv.data());
        _exit(127);
    }
    // The parent's write ends must be closed, or the reads below would never see end of file.
    close(output[1]);
    close(report[1]);
    if (pid < 0) {
        close(output[0]);
        close(report[0]);
        return result;
    }
    result.run.output = readToEnd(output[0]);
    std::istringstream listing(readToEnd(report[0]));
    result.run.status = exitStatus(pid);
    std::string line;
    // Only the exact marker as the first line counts as mounted; every later line is a leftover
    // path.
    result.mounted = std::getline(listing, line) && line + "\n" == kMounted;
    while (std::getline(listing, line)) result.left.push_back(line);
    std::sort(result.left.begin(), result.left.end());
    return result;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    // When no newline is left, rfind gives npos and npos + 1 wraps to 0, so the whole text is
    // returned. For example "a\nb\n\n" is trimmed to "a\nb" and gives "b", and empty text gives
    // "".
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

}  // namespace pwtest
