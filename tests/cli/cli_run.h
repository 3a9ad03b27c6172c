// Running the command-line drivers and exiftool from the tests.
#ifndef PANOWEAVE_TESTS_CLI_CLI_RUN_H
#define PANOWEAVE_TESTS_CLI_CLI_RUN_H

#include <cstdint>
#include <string>
#include <vector>

namespace pwtest {

struct CommandRun {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output
    std::string errors;  // standard error (runCommand only)
};

// Runs the program with the arguments (no shell), in workingDir when one is
// given.
CommandRun runCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = std::string());

// Runs panoweave-cli.
CommandRun runCli(const std::vector<std::string>& args);

// A run of panoweave-cli in a mount namespace of its own, in which a folder
// is a fresh file system (tmpfs) of a given size: a disk that fills up. The
// file system and what is on it go with the run.
struct SmallDiskRun {
    bool mounted = false;           // false: this machine allows no such mount
    CommandRun run;                 // the driver's run (when mounted)
    std::vector<std::string> left;  // what the run left on the small disk, relative paths, sorted
};

// Why a SmallDiskRun could not mount, for a test's skip message.
extern const char* const kNoSmallDiskReason;

// Mounts a tmpfs of `bytes` bytes on the existing folder `mountPoint` and runs
// panoweave-cli with the arguments there.
SmallDiskRun runCliOnSmallDisk(const std::string& mountPoint, std::uint64_t bytes,
                               const std::vector<std::string>& args);

// The last line of a text (without its line end).
std::string lastLine(const std::string& text);

// exiftool's value of a tag ("" when it has none); exiftoolFound() first.
bool exiftoolFound();
std::string exifValue(const std::string& file, const std::string& tag);

}  // namespace pwtest

#endif
