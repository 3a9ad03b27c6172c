/*
 * Runs external programs without a shell via fork and execvp, collecting standard output through a
 * pipe and standard error through a temporary file, and builds exiftool queries on top of that.
 * runCommand chains the exported pieces in order: argument vector before fork, redirection in the
 * child, reading output to its end, then waiting. Draining the pipe before waitpid keeps a program
 * with much output from blocking on a full pipe.
 */
#include "testsupport/command_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace pwtest {
namespace {

// The whole contents of a file opened for reading and writing.
std::string readBack(std::FILE* file) {
    std::string text;
    // The child's writes leave the shared file position at the end, so it is rewound before
    // reading.
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace

// The pointers point into program and args, so they stay valid only while those strings live
// unchanged; execvp takes non-const char pointers, hence the cast.
std::vector<char*> execArguments(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void redirectOutput(int stdoutFd, int stderrFd) {
    dup2(stdoutFd, STDOUT_FILENO);
    // With no descriptor given, standard error goes to /dev/null; if that cannot be opened, it
    // stays inherited.
    const int errors = stderrFd >= 0 ? stderrFd : open("/dev/null", O_WRONLY);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
}

std::string readToEnd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

int exitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandRun runCommand(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir) {
    CommandRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    // Standard error goes to a file, read once the program has ended, so a
    // program that writes much there never blocks on it.
    std::FILE* errors = std::tmpfile();
    std::vector<char*> argv = execArguments(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        redirectOutput(pipeFds[1], errors ? fileno(errors) : -1);
        close(pipeFds[0]);
        // A failed chdir or exec exits with 127, which cannot be told apart from the program
        // itself returning 127.
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its write end so readToEnd sees end of file once the child closes its copy.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        if (errors) std::fclose(errors);
        return run;
    }
    run.output = readToEnd(pipeFds[0]);
    run.status = exitStatus(pid);
    if (errors) {
        run.errors = readBack(errors);
        std::fclose(errors);
    }
    return run;
}

// True only when exiftool was found and "-ver" exited with 0; a failed exec gives 127.
bool exiftoolFound() { return runCommand("exiftool", {"-ver"}).status == 0; }

std::string exifValue(const std::string& file, const std::string& tag) {
    // "-s3" prints the bare value; the trailing line ends are stripped.
    std::string value = runCommand("exiftool", {"-s3", "-" + tag, file}).output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

std::map<std::string, std::string> exifTags(const std::string& file, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-s", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    std::map<std::string, std::string> tags;
    std::istringstream lines(runCommand("exiftool", args).output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        // Lines are split at the first ": "; lines without one are skipped, and a repeated name
        // keeps its last value.
        if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return tags;
}

}  // namespace pwtest
