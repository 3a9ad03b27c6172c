/*
 * Carries one case request from launcher to fork server over a Unix stream socket in the abstract
 * namespace, named by serverName. sendRequest sends the payload's 8-byte size together with the
 * three stream descriptors in one sendmsg, then the payload as plain bytes. receiveRequest reads
 * in the same order. The payload is encode's byte layout, which decode parses strictly. Both sides
 * refuse sizes above kMaxRequestBytes before any payload is read.
 */
#include "fork_protocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pwtestrunner {
namespace {

constexpr uint64_t kMaxRequestBytes = 16u << 20;

class Fnv1aHash {
public:
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Each byte is XORed in and then multiplied, with 64-bit wrap-around; the order of the
        // bytes changes the result.
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 1099511628211ull;
    }
    // The terminator is hashed too, so the strings "ab","c" and "a","bc" give different values.
    void add(const std::string& text) { add(text.c_str(), text.size() + 1); }
    template <typename T>
    void addValue(const T& value) {
        add(&value, sizeof value);
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ull;
};

// An address in the abstract namespace: no file to clean up, gone with the
// last descriptor.
bool abstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    // One byte of sun_path is reserved for the leading zero that memset leaves at sun_path[0];
    // that zero selects the abstract namespace.
    if (name.empty() || name.size() + 1 > sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length counts only the bytes used, because an abstract name has no terminator and any
    // trailing bytes would become part of the name.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

void appendNumber(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

bool takeNumber(const std::string& in, size_t& at, uint32_t& value) {
    // This relies on at never exceeding in.size(), which every take function keeps.
    if (in.size() - at < sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

bool takeString(const std::string& in, size_t& at, std::string& value) {
    // A string runs to the next NUL; without one the payload is rejected.
    const size_t end = in.find('\0', at);
    if (end == std::string::npos) return false;
    value.assign(in, at, end - at);
    at = end + 1;
    return true;
}

bool takeStrings(const std::string& in, size_t& at, uint32_t count, std::vector<std::string>& values) {
    values.assign(count, std::string());
    for (auto& value : values)
        if (!takeString(in, at, value)) return false;
    return true;
}

// The message that carries the request's size and the three stream
// descriptors.
struct StreamsMessage {
    explicit StreamsMessage(uint64_t& size) : part{&size, sizeof size} {
        // The single iovec points at the caller's size, so sendmsg sends those 8 bytes and recvmsg
        // writes into them.
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    // Copying is deleted because message points into this object's own part and control members; a
    // copy would point at the original's.
    StreamsMessage(const StreamsMessage&) = delete;
    StreamsMessage& operator=(const StreamsMessage&) = delete;

    iovec part;
    // Aligned for cmsghdr so the header that CMSG_FIRSTHDR returns sits on a valid boundary. It is
    // sized for exactly three ints.
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    msghdr message{};
};

std::string encode(const CaseRequest& request) {
    std::string out;
    // Layout: the mask, the argument count and the environment count as native-order uint32s, then
    // the NUL-terminated working folder, arguments and variables.
    appendNumber(out, static_cast<uint32_t>(request.fileCreationMask));
    appendNumber(out, static_cast<uint32_t>(request.arguments.size()));
    appendNumber(out, static_cast<uint32_t>(request.environment.size()));
    auto appendString = [&out](const std::string& text) { out.append(text.c_str(), text.size() + 1); };
    appendString(request.workingFolder);
    for (const auto& argument : request.arguments) appendString(argument);
    for (const auto& variable : request.environment) appendString(variable);
    return out;
}

bool decode(const std::string& in, CaseRequest& request) {
    size_t at = 0;
    uint32_t mask = 0, argumentCount = 0, environmentCount = 0;
    if (!takeNumber(in, at, mask) || !takeNumber(in, at, argumentCount) || !takeNumber(in, at, environmentCount))
        return false;
    // Every string takes at least its terminator, which bounds the counts.
    if (uint64_t{argumentCount} + environmentCount > in.size() || argumentCount == 0) return false;
    // Only the permission bits of the mask are kept.
    request.fileCreationMask = static_cast<mode_t>(mask & 0777);
    return takeString(in, at, request.workingFolder) && takeStrings(in, at, argumentCount, request.arguments) &&
           takeStrings(in, at, environmentCount, request.environment) && at == in.size();
}

}  // namespace

std::string serverName(const std::string& program, const std::vector<std::string>& environment) {
    // Resolving the path means two spellings of one program give one name. A missing file yields
    // the empty name.
    char* resolved = realpath(program.c_str(), nullptr);
    if (!resolved) return {};
    const std::string path(resolved);
    std::free(resolved);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};

    Fnv1aHash hash;
    hash.add(path);
    hash.addValue(info.st_dev);
    hash.addValue(info.st_ino);
    hash.addValue(info.st_size);
    // The change time, size and inode differ for a rebuilt file, so a new build gets its own
    // server.
    hash.addValue(info.st_ctim.tv_sec);
    hash.addValue(info.st_ctim.tv_nsec);
    hash.addValue(getuid());
    std::vector<std::string> sorted = environment;
    // Sorting makes the name independent of the order of the variables.
    std::sort(sorted.begin(), sorted.end());
    for (const auto& variable : sorted) hash.add(variable);

    char name[40];
    // 13 prefix characters plus 16 hex digits fit in the 40-byte buffer.
    std::snprintf(name, sizeof name, "pw-test-fork-%016llx", static_cast<unsigned long long>(hash.value()));
    return name;
}

int listenOn(const std::string& name) {
    sockaddr_un address;
    socklen_t length;
    if (!abstractAddress(name, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::string& name) {
    sockaddr_un address;
    socklen_t length;
    if (!abstractAddress(name, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        // An interrupted call is retried; a short write continues from where it stopped.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        // A 0 from read means the peer closed before size bytes arrived, and this counts as
        // failure.
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The payload's size travels with the three descriptors in one message, the
// payload follows as plain bytes.
bool sendRequest(int socket, const CaseRequest& request, const int streams[3]) {
    const std::string payload = encode(request);
    uint64_t size = payload.size();
    // The same limit is checked on receipt, so the two sides agree.
    if (size > kMaxRequestBytes) return false;

    StreamsMessage envelope(size);
    msghdr& message = envelope.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(3 * sizeof(int));
    std::memcpy(CMSG_DATA(header), streams, 3 * sizeof(int));

    ssize_t sent;
    // MSG_NOSIGNAL makes a closed peer show up as an error return rather than SIGPIPE.
    do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof size) && writeAll(socket, payload.data(), payload.size());
}

bool receiveRequest(int socket, CaseRequest& request, int streams[3]) {
    uint64_t size = 0;
    StreamsMessage envelope(size);
    msghdr& message = envelope.message;

    ssize_t got;
    // MSG_CMSG_CLOEXEC gives the received descriptors close-on-exec.
    do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(3 * sizeof(int)))
        return false;
    // The descriptors are copied out before the size and truncation checks, so streams holds them
    // even when this returns false afterwards.
    std::memcpy(streams, CMSG_DATA(header), 3 * sizeof(int));
    if (got != static_cast<ssize_t>(sizeof size) || (message.msg_flags & MSG_CTRUNC) || size > kMaxRequestBytes)
        return false;

    std::string payload(size, '\0');
    return readAll(socket, &payload[0], payload.size()) && decode(payload, request);
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> variables;
    // environ may be null, and the loop then yields an empty list.
    for (char** variable = environ; variable && *variable; ++variable) variables.emplace_back(*variable);
    return variables;
}

}  // namespace pwtestrunner
