// The reader probe (cli/ReaderProbe.h) for a batch's threads. A probe forks
// the tool; a fork copies the page tables of every model the other threads
// hold and stalls their page faults meanwhile, so that the probes of a batch
// would take more time the more threads run. Instead each thread gets a
// probe server, a process forked before any model is read, which forks the
// probes from its own small address space.
#pragma once

#include <string>
#include <sys/types.h>

#include "cli/ReaderProbe.h"

namespace hullsmith {

class ProbeServer {
public:
    ProbeServer() = default;
    ProbeServer(const ProbeServer&) = delete;
    ProbeServer& operator=(const ProbeServer&) = delete;
    ~ProbeServer();  // ends the server

    // Forks the server; false when it cannot (the probes then fork the tool).
    // Start the servers while the tool has one thread: from the main thread,
    // before any other starts.
    bool Start();

    // ProbeAssimpRead through the server.
    ReaderVerdict Probe(const std::string& path, std::string& why);

    // Makes server the calling thread's (null: probe directly).
    static void UseOnThisThread(ProbeServer* server);

private:
    pid_t mPid = -1;
    int mSocket = -1;  // the tool's end
};

// ProbeAssimpRead, through the calling thread's server when it has one.
ReaderVerdict ProbeRead(const std::string& path, std::string& why);

}  // namespace hullsmith
