#pragma once

// How much one client may make a server of this program read, keep and wait for. The local world and the
// status server run on a desktop next to a browser and the game; a page or a tool that misbehaves must not
// take their memory, their threads or the process's descriptors.

#include <cstddef>
#include <cstdint>

namespace mossbell {

struct RHttpLimits {
    // The request line: 414 beyond it.
    std::size_t nMaxRequestLineBytes = 8 * 1024;
    // One header line, the number of header lines and the whole head with the request line: 431 beyond them.
    std::size_t nMaxHeaderLineBytes = 8 * 1024;
    std::size_t nMaxHeaderCount = 100;
    std::size_t nMaxHeadBytes = 32 * 1024;
    // A body as the handler receives it, after chunked decoding: 413 beyond it. Chunk sizes, chunk extensions
    // and trailers may add nMaxChunkFramingBytes on the wire.
    std::size_t nMaxBodyBytes = 1024 * 1024;
    std::size_t nMaxChunkFramingBytes = 64 * 1024;
    // A connection has this long to send a complete request head, counted from its opening or from the end of
    // its last reply; then it is closed. Waiting connections hold no worker.
    std::int64_t nIdleMs = 5000;
    // Reading a request's body and writing its reply.
    std::int64_t nRequestMs = 10000;
    // Connections waiting for a request; when more come, the one that has waited longest is closed.
    std::size_t nMaxWaitingConnections = 1024;
    // Open connections, waiting or served: a new one beyond it is closed at once. 0: no bound but the above.
    std::size_t nMaxConnections = 0;
    // A new connection is closed at once when its descriptor comes within this many of the process's limit
    // of open descriptors, which the rest of the program needs. 0: none kept.
    std::size_t nReservedDescriptors = 0;
    // Threads that serve requests whose head has arrived.
    std::size_t nWorkers = 8;
};

}  // namespace mossbell
