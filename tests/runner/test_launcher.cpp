// pw_test_launcher PROGRAM [ARGUMENTS...]
//
// CTest runs every case of a library test program through this launcher.
// It asks the program's fork server (fork_protocol.h) to run the case in a
// freshly forked copy of the program, starting the server when none answers,
// and ends the way the case ended: the same exit code, or the same signal.
// When the server cannot be used, and for listing the cases, it runs the
// program itself. PW_TEST_FORK_SERVER=0 turns the server off.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fork_protocol.h"

namespace {

using pwtestrunner::CaseRequest;

// How long a starting server may take to load (longer under the sanitizers
// on a busy machine); after that the launcher runs the program itself.
constexpr int kServerStartMilliseconds = 120000;

[[noreturn]] void runProgramItself(char** arguments) {
    execv(arguments[0], arguments);
    std::fprintf(stderr, "pw_test_launcher: cannot run %s: %s\n", arguments[0], std::strerror(errno));
    std::exit(127);
}

bool serverWanted(const std::vector<std::string>& arguments) {
    const char* setting = std::getenv("PW_TEST_FORK_SERVER");
    if (setting && std::strcmp(setting, "0") == 0) return false;
    for (const auto& argument : arguments)
        if (argument == "--gtest_list_tests" || argument.rfind(pwtestrunner::kServeOption, 0) == 0) return false;
    return true;
}

// Starts the server detached from this launcher (its own session, no
// terminal, the root folder) so that CTest neither waits for it nor kills it
// with the case. True once it listens.
bool startServer(const std::string& program, const std::string& name) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    const pid_t starter = fork();
    if (starter == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        const int nothing = open("/dev/null", O_RDWR);
        for (int stream = 0; stream < 3; ++stream) dup2(nothing, stream);
        dup2(ready[1], pwtestrunner::kReadyDescriptor);  // dup2 clears close-on-exec
        if (chdir("/") != 0) _exit(1);
        const std::string option = pwtestrunner::kServeOption + name;
        execl(program.c_str(), program.c_str(), option.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (starter > 0) waitpid(starter, nullptr, 0);
    pollfd answer{ready[0], POLLIN, 0};
    char byte = 0;
    const bool listening =
        starter > 0 && poll(&answer, 1, kServerStartMilliseconds) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return listening;
}

// A connection the server has accepted, or -1.
int connectToServer(const std::string& program, const std::string& name) {
    int connection = pwtestrunner::connectTo(name);
    if (connection < 0 && startServer(program, name)) connection = pwtestrunner::connectTo(name);
    if (connection < 0) return -1;
    char accepted = 0;
    if (!pwtestrunner::readAll(connection, &accepted, 1) || accepted != pwtestrunner::kAcceptedByte) {
        close(connection);
        return -1;
    }
    return connection;
}

std::string workingFolder() {
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? folder : "/";
}

mode_t fileCreationMask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Ends this process the way the case ended.
[[noreturn]] void endLikeTheCase(int status) {
    if (WIFSIGNALED(status)) {
        const int caseSignal = WTERMSIG(status);
        std::fprintf(stderr, "pw_test_launcher: the case ended on signal %d (%s)\n", caseSignal, strsignal(caseSignal));
        std::signal(caseSignal, SIG_DFL);
        raise(caseSignal);
        std::exit(128 + caseSignal);
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pw_test_launcher PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    CaseRequest request;
    request.arguments.assign(argv + 1, argv + argc);
    if (!serverWanted(request.arguments)) runProgramItself(argv + 1);

    request.environment = pwtestrunner::currentEnvironment();
    const std::string program = request.arguments[0];
    const std::string name = pwtestrunner::serverName(program, request.environment);
    const int connection = name.empty() ? -1 : connectToServer(program, name);
    if (connection < 0) runProgramItself(argv + 1);

    request.workingFolder = workingFolder();
    request.fileCreationMask = fileCreationMask();
    const int streams[3] = {0, 1, 2};
    if (!pwtestrunner::sendRequest(connection, request, streams)) {
        close(connection);
        runProgramItself(argv + 1);
    }
    int status = 0;
    if (!pwtestrunner::readAll(connection, &status, sizeof status)) {
        std::fprintf(stderr, "pw_test_launcher: the fork server of %s went away during the case\n", program.c_str());
        return 1;
    }
    endLikeTheCase(status);
}
