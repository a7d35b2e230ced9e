#include "cli/ProbeServer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hullsmith {

namespace {

thread_local ProbeServer* tServer = nullptr;

// The tool's ends of the servers' sockets: a server started later closes
// them, so that each server sees its end of file when the tool closes it.
std::vector<int> gServerSockets;

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        // A server that died gives an error, not a SIGPIPE for the tool.
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteText(int fd, const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), size);
}

bool ReadText(int fd, std::string& text) {
    uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size > (1u << 20)) return false;
    text.resize(size);
    return size == 0 || ReadAll(fd, &text[0], size);
}

// The server: a path in, the verdict and the reader's message out, until the
// tool closes its end.
[[noreturn]] void Serve(int socket) {
    std::string path;
    while (ReadText(socket, path)) {
        std::string why;
        const uint8_t verdict = static_cast<uint8_t>(ProbeAssimpRead(path, why));
        if (!WriteAll(socket, &verdict, 1) || !WriteText(socket, why)) break;
    }
    _exit(0);
}

}  // namespace

bool ProbeServer::Start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        for (int fd : gServerSockets) close(fd);
        Serve(ends[1]);
    }
    close(ends[1]);
    mPid = pid;
    mSocket = ends[0];
    gServerSockets.push_back(mSocket);
    return true;
}

ProbeServer::~ProbeServer() {
    if (mPid < 0) return;
    close(mSocket);
    for (size_t i = 0; i < gServerSockets.size(); ++i) {
        if (gServerSockets[i] == mSocket) gServerSockets.erase(gServerSockets.begin() + static_cast<long>(i));
    }
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ReaderVerdict ProbeServer::Probe(const std::string& path, std::string& why) {
    uint8_t verdict = 0;
    if (mPid >= 0 && WriteText(mSocket, path) && ReadAll(mSocket, &verdict, 1) && ReadText(mSocket, why) &&
        verdict <= static_cast<uint8_t>(ReaderVerdict::TimedOut))
        return static_cast<ReaderVerdict>(verdict);
    // A server that went away: probe from here.
    return ProbeAssimpRead(path, why);
}

void ProbeServer::UseOnThisThread(ProbeServer* server) { tServer = server; }

ReaderVerdict ProbeRead(const std::string& path, std::string& why) {
    return tServer != nullptr ? tServer->Probe(path, why) : ProbeAssimpRead(path, why);
}

}  // namespace hullsmith
