#pragma once

// A raw HTTP client on 127.0.0.1 for tests of servers under hostile clients: requests sent piece by piece
// (chunked bodies of any size among them) while the reply is read, so that a server that refuses early is not
// made to read the rest, and helpers for holding many connections.

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace mossbell::test {

using TRawClock = std::chrono::steady_clock;

struct RRawReply {
    int nStatus = 0;  // 0: no complete reply came
    std::string szHead;
    std::string szBody;
};

// A request handed out piece by piece; an empty piece ends it.
using TRequestPieces = std::function<std::string()>;

inline TRequestPieces Whole(std::string szRequest) {
    return [szRequest, bGiven = false]() mutable { return std::exchange(bGiven, true) ? std::string() : szRequest; };
}

// A chunked body of nBytes (the letter a) after the head, in chunks of nChunk bytes whose size lines carry
// szExtension; up to 64 KiB of it a piece.
inline TRequestPieces Chunked(std::string szHead, std::size_t nBytes, std::size_t nChunk,
                              std::string szExtension = {}) {
    return [=, nGiven = std::size_t{0}, bHeadGiven = false, bDone = false]() mutable -> std::string {
        if (!std::exchange(bHeadGiven, true)) {
            return szHead;
        }
        std::string piece;
        while (!bDone && piece.size() < 64 * 1024 && nGiven < nBytes) {
            const std::size_t n = std::min(nChunk, nBytes - nGiven);
            piece += fmt::format("{:x}{}\r\n{}\r\n", n, szExtension, std::string(n, 'a'));
            nGiven += n;
        }
        if (!bDone && nGiven == nBytes) {
            piece += "0\r\n\r\n";
            bDone = true;
        }
        return piece;
    };
}

// A client connection to the server on 127.0.0.1, closed when it goes.
class TClientSocket {
  public:
    explicit TClientSocket(int nPort) : F_nSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (F_nSocket < 0 || connect(F_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            const int nError = errno;
            close(F_nSocket);
            throw std::system_error(nError, std::generic_category(), "connect to 127.0.0.1");
        }
        const int yes = 1;
        setsockopt(F_nSocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~TClientSocket() { close(F_nSocket); }
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // Sends the request while reading, and stops sending once a reply has come, so that a server that refuses
    // early is not made to read the rest. The reply, read to its end.
    RRawReply Exchange(const TRequestPieces& Next, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
        const auto tpDeadline = TRawClock::now() + Timeout;
        std::string pending = Next();
        while (TRawClock::now() < tpDeadline) {
            if (auto reply = TakeReply()) {
                return *reply;
            }
            pollfd pfd{F_nSocket, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
            if (poll(&pfd, 1, 100) < 0 && errno != EINTR) {
                break;
            }
            if ((pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                if (!Receive()) {
                    break;
                }
            } else if ((pfd.revents & POLLOUT) != 0) {
                const ssize_t nSent = send(F_nSocket, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (nSent < 0 && errno != EAGAIN && errno != EINTR) {
                    pending.clear();  // refused and reset: read what came
                    continue;
                }
                F_nSent += static_cast<std::size_t>(std::max<ssize_t>(nSent, 0));
                pending.erase(0, static_cast<std::size_t>(std::max<ssize_t>(nSent, 0)));
                if (pending.empty()) {
                    pending = Next();
                }
            }
        }
        return TakeReply().value_or(RRawReply{});
    }

    // The next reply, when more than one request went out at once.
    RRawReply Read() {
        return Exchange([] { return std::string(); });
    }

    // Whether the server ends the connection (end of stream or reset) before the time is up.
    bool ClosedByServer(std::chrono::milliseconds Timeout = std::chrono::seconds(5)) {
        const auto tpDeadline = TRawClock::now() + Timeout;
        while (!F_bEnded && TRawClock::now() < tpDeadline) {
            pollfd pfd{F_nSocket, POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0) {
                Receive();
            }
        }
        return F_bEnded;
    }

    int Fd() const { return F_nSocket; }
    // Bytes of the request that the server took in.
    std::size_t Sent() const { return F_nSent; }
    // Reads what has come; false once the stream has ended.
    bool Receive() {
        char buf[64 * 1024];
        const ssize_t nRead = recv(F_nSocket, buf, sizeof buf, MSG_DONTWAIT);
        if (nRead > 0) {
            F_szIn.append(buf, static_cast<std::size_t>(nRead));
        } else if (nRead == 0 || (errno != EAGAIN && errno != EINTR)) {
            F_bEnded = true;
        }
        return !F_bEnded;
    }

  private:
    std::optional<RRawReply> TakeReply() {
        const std::size_t nHeadEnd = F_szIn.find("\r\n\r\n");
        if (nHeadEnd == std::string::npos) {
            return std::nullopt;
        }
        RRawReply reply;
        reply.szHead = F_szIn.substr(0, nHeadEnd + 4);
        reply.nStatus = std::atoi(reply.szHead.c_str() + std::string_view("HTTP/1.1 ").size());
        std::string lower = reply.szHead;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t nLengthAt = lower.find("\r\ncontent-length:");
        const std::size_t nLength = nLengthAt == std::string::npos
                                        ? 0
                                        : std::stoul(lower.substr(nLengthAt + 17, lower.find('\r', nLengthAt + 2)));
        if (F_szIn.size() < reply.szHead.size() + nLength) {
            return std::nullopt;
        }
        reply.szBody = F_szIn.substr(reply.szHead.size(), nLength);
        F_szIn.erase(0, reply.szHead.size() + nLength);
        return reply;
    }

    const int F_nSocket;
    std::string F_szIn;
    std::size_t F_nSent = 0;
    bool F_bEnded = false;
};

// Lets this process hold nFiles descriptors; false when the system allows fewer.
inline bool AllowOpenFiles(rlim_t nFiles) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return false;
    }
    if (lim.rlim_cur >= nFiles) {
        return true;
    }
    if (lim.rlim_max < nFiles) {
        return false;
    }
    lim.rlim_cur = nFiles;
    return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

// How many of the connections the server ends before the deadline; stops counting at nEnough.
inline std::size_t CountClosedByServer(std::vector<std::unique_ptr<TClientSocket>>& Sockets, std::size_t nEnough,
                                       TRawClock::time_point tpDeadline) {
    std::vector<TClientSocket*> open;
    for (auto& pSocket : Sockets) {
        open.push_back(pSocket.get());
    }
    std::size_t nClosed = 0;
    std::vector<pollfd> fds;
    while (nClosed < nEnough && !open.empty() && TRawClock::now() < tpDeadline) {
        fds.clear();
        for (TClientSocket* pSocket : open) {
            fds.push_back(pollfd{pSocket->Fd(), POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        std::vector<TClientSocket*> still;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (fds[i].revents != 0 && !open[i]->Receive()) {
                ++nClosed;
            } else {
                still.push_back(open[i]);
            }
        }
        open.swap(still);
    }
    return nClosed;
}

}  // namespace mossbell::test
