// Running programs from the tests and benchmarks (no shell), and reading a
// picture's tags through exiftool.
#ifndef PANOWEAVE_TESTSUPPORT_COMMAND_RUN_H
#define PANOWEAVE_TESTSUPPORT_COMMAND_RUN_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace pwtest {

struct CommandRun {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs the program with the arguments (no shell), in workingDir when one is
// given.
CommandRun runCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = std::string());

// exiftool's value of a tag ("" when it has none); exiftoolFound() first.
bool exiftoolFound();
std::string exifValue(const std::string& file, const std::string& tag);
// exiftool's tags of a file by name, as its short form ("-s -s") prints
// them: options pick the tags and their form ("-n", "-EXIF:all", ...).
std::map<std::string, std::string> exifTags(const std::string& file, const std::vector<std::string>& options);

// The pieces of runCommand, for runners that fork a child of their own:
// - the exec arguments of a program: its path, the arguments, a null;
std::vector<char*> execArguments(const std::string& program, const std::vector<std::string>& args);
// - in the forked child: standard output to stdoutFd, standard error to
//   stderrFd (discarded when it is -1);
void redirectOutput(int stdoutFd, int stderrFd = -1);
// - everything a descriptor gives until its end (the descriptor is closed);
std::string readToEnd(int fd);
// - the child's exit status, -1 when it did not exit normally.
int exitStatus(pid_t pid);

}  // namespace pwtest

#endif
