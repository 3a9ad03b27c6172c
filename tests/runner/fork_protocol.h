// The fork server of the test programs and its launcher share this protocol.
//
// Starting one test program costs far more than most of its cases: the
// dynamic loader maps and relocates OpenCV's image codecs with the hundred
// libraries they pull in, and the static initialisers of all of them run.
// CTest starts the program once per case. The launcher (pw_test_launcher)
// therefore asks a server, a copy of the test program that has loaded once
// and then waits on a Unix socket, to fork a fresh process for each case.
// The forked case gets the launcher's standard streams, working folder,
// environment and arguments, so to CTest it looks like the program itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pwtestrunner {

// The program argument that turns a test program into a fork server.
constexpr const char kServeOption[] = "--pw-fork-server=";

// The server tells its starter it is ready (or gone) on this descriptor.
constexpr int kReadyDescriptor = 3;

// The byte a connection's runner sends once it has checked the peer.
constexpr char kAcceptedByte = 'A';

// Everything a forked case needs of the launcher besides its streams.
struct CaseRequest {
    std::string workingFolder;
    std::vector<std::string> arguments;  // arguments[0] is the program
    std::vector<std::string> environment;
    mode_t fileCreationMask = 022;
};

// The socket name of the server for `program` run with `environment`: a hash
// of the program file's identity (path, device, inode, size, change time),
// the user and the sorted environment, so a rebuilt program or another
// environment gets a server of its own. Empty if the program is not there.
std::string serverName(const std::string& program, const std::vector<std::string>& environment);

// A stream socket bound (server) or connected (launcher) to `name` in the
// abstract namespace; -1 on failure.
int listenOn(const std::string& name);
int connectTo(const std::string& name);

// The request with standard input, output and error (three descriptors).
// A request larger than 16 MiB is refused by both sides.
bool sendRequest(int socket, const CaseRequest& request, const int streams[3]);
bool receiveRequest(int socket, CaseRequest& request, int streams[3]);

bool writeAll(int fd, const void* data, size_t size);
bool readAll(int fd, void* data, size_t size);

std::vector<std::string> currentEnvironment();

}  // namespace pwtestrunner
