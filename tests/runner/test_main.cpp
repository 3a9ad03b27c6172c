// main() of every library test program. Run plainly it is GoogleTest's own
// main. Run with --pw-fork-server=NAME (by pw_test_launcher) it becomes the
// fork server of fork_protocol.h: it listens on NAME and forks one process
// per test case asked for, so the program's libraries load only once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "fork_protocol.h"

namespace {

using pwtestrunner::CaseRequest;

// A server that waits this long without a request ends.
constexpr int kIdleMilliseconds = 30000;

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// In the forked case: become the program as the launcher would have run it,
// then run GoogleTest. Never returns.
[[noreturn]] void runCase(CaseRequest& request, const int streams[3]) {
    setpgid(0, 0);  // the case and whatever it starts can be stopped as one
    for (int stream = 0; stream < 3; ++stream) dup2(streams[stream], stream);
    for (int stream = 0; stream < 3; ++stream)
        if (streams[stream] > 2) close(streams[stream]);
    if (chdir(request.workingFolder.c_str()) != 0) {
        std::fprintf(stderr, "fork server: cannot enter %s: %s\n", request.workingFolder.c_str(), std::strerror(errno));
        _exit(127);
    }
    umask(request.fileCreationMask);
    clearenv();
    for (auto& variable : request.environment) putenv(&variable[0]);
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);

    std::vector<char*> arguments;
    for (auto& argument : request.arguments) arguments.push_back(&argument[0]);
    arguments.push_back(nullptr);
    int argumentCount = static_cast<int>(request.arguments.size());
    testing::InitGoogleTest(&argumentCount, arguments.data());
    std::exit(RUN_ALL_TESTS());
}

// Waits until the case ends or the launcher goes away (CTest's timeout kills
// the launcher); in the second case the case is killed. Returns the case's
// wait status, or -1 if the launcher is gone.
int awaitCase(pid_t casePid, int connection) {
    const int caseHandle = static_cast<int>(syscall(SYS_pidfd_open, casePid, 0));
    for (;;) {
        pollfd watched[2] = {{connection, POLLIN, 0}, {caseHandle, POLLIN, 0}};
        // Without process handles (old kernels) the case is polled for.
        const int ready = poll(watched, caseHandle >= 0 ? 2 : 1, caseHandle >= 0 ? -1 : 5);
        if (ready < 0 && errno != EINTR) break;
        int status = 0;
        if (waitpid(casePid, &status, WNOHANG) == casePid) return status;
        if (watched[0].revents != 0) break;  // the launcher closed or sent more
    }
    kill(-casePid, SIGKILL);
    kill(casePid, SIGKILL);
    waitpid(casePid, nullptr, 0);
    return -1;
}

// One connection, in a process of its own: check the peer, take the request,
// fork the case, report its end. Never returns.
[[noreturn]] void serveConnection(int connection) {
    std::signal(SIGCHLD, SIG_DFL);
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != getuid()) _exit(1);
    if (!pwtestrunner::writeAll(connection, &pwtestrunner::kAcceptedByte, 1)) _exit(1);

    CaseRequest request;
    int streams[3] = {-1, -1, -1};
    if (!pwtestrunner::receiveRequest(connection, request, streams)) _exit(1);
    const pid_t casePid = fork();
    if (casePid == 0) {
        close(connection);
        runCase(request, streams);
    }
    for (int stream : streams) close(stream);  // the streams end when the case does
    if (casePid < 0) _exit(1);
    const int status = awaitCase(casePid, connection);
    if (status != -1) pwtestrunner::writeAll(connection, &status, sizeof status);
    _exit(0);
}

void tellStarter(bool serving) {
    if (serving) pwtestrunner::writeAll(pwtestrunner::kReadyDescriptor, "1", 1);
    close(pwtestrunner::kReadyDescriptor);
}

int serveForks(const std::string& name) {
    // Only a process with one thread can be forked safely: a lock held by
    // another thread would stay locked in every case.
    if (threadCount() != 1) {
        tellStarter(false);
        return 1;
    }
    const int listener = pwtestrunner::listenOn(name);
    // Another server may have taken the name first: the launcher can use it.
    tellStarter(listener >= 0 || errno == EADDRINUSE);
    if (listener < 0) return 0;
    std::signal(SIGCHLD, SIG_IGN);  // connection processes are reaped by the kernel

    for (;;) {
        pollfd waiting{listener, POLLIN, 0};
        const int ready = poll(&waiting, 1, kIdleMilliseconds);
        if (ready == 0) _exit(0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            _exit(1);
        }
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A failed fork drops the connection; the launcher then runs the
        // program itself.
        if (fork() == 0) {
            close(listener);
            serveConnection(connection);
        }
        close(connection);
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
/* The leak check at a case's end reads the dynamic TLS of every thread as
 * recorded by the runtime's hook on __tls_get_addr. With glibc 2.36 that
 * record goes wrong once OpenCV's codec library (and the hundred libraries
 * under it, some with thread-local data) is loaded after start, as the
 * library's codec stand-ins do at the first encode or decode: the check
 * then reads a bogus range and dies ("Tracer caught signal 11"). Without
 * the hook the check skips that record: scanning less can only report more
 * leaks, never hide one, and the whole suite reports none. ASAN_OPTIONS
 * given at run time still apply. */
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv) {
    const size_t optionLength = std::strlen(pwtestrunner::kServeOption);
    if (argc == 2 && std::strncmp(argv[1], pwtestrunner::kServeOption, optionLength) == 0)
        return serveForks(argv[1] + optionLength);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
