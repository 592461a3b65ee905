#include "httpserver/BoundedHttpServer.h"

#include "httpserver/DescriptorLimit.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace mossbell {

namespace {

using TClock = std::chrono::steady_clock;

// A refused or finished connection's input is read and dropped for this long and up to this much.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr std::size_t kMaxLingerBytes = 4 * 1024 * 1024;
constexpr std::size_t kReadBytes = 16 * 1024;
// How long a new connection waits for one of the open ones to close when all are open that may be.
constexpr std::chrono::milliseconds kAdmissionWait{250};

TClock::time_point After(std::int64_t nMs) {
    return TClock::now() + std::chrono::milliseconds(nMs);
}

// Milliseconds to wait in poll() for a deadline, rounded up so that a wait never ends just before it.
int PollMs(TClock::time_point tpDeadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(tpDeadline - TClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

// Waits until the socket has the events; false when the deadline comes first or the wait fails.
bool WaitFor(int nSocket, short nEvents, TClock::time_point tpDeadline) {
    for (;;) {
        pollfd pfd{nSocket, nEvents, 0};
        const int nReady = poll(&pfd, 1, PollMs(tpDeadline));
        if (nReady > 0) {
            return true;
        }
        if (nReady < 0 && errno != EINTR) {
            return false;
        }
        if (nReady == 0 && TClock::now() >= tpDeadline) {
            return false;
        }
    }
}

bool SendAll(int nSocket, std::string_view szData, TClock::time_point tpDeadline) {
    while (!szData.empty()) {
        if (!WaitFor(nSocket, POLLOUT, tpDeadline)) {
            return false;
        }
        const ssize_t nSent = send(nSocket, szData.data(), szData.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nSent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        szData.remove_prefix(nSent > 0 ? static_cast<std::size_t>(nSent) : 0);
    }
    return true;
}

std::string_view ReasonOf(int nStatus) {
    switch (nStatus) {
        case 400:
            return "Bad Request";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Not Implemented";
    }
}

// A refusal written by the connection itself, for a request httplib never sees (or sees only in part).
void SendRefusal(int nSocket, int nStatus, TClock::time_point tpDeadline) {
    const std::string szBody = std::string(ReasonOf(nStatus)) + "\n";
    const std::string szReply = "HTTP/1.1 " + std::to_string(nStatus) + " " + std::string(ReasonOf(nStatus)) +
                                "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                std::to_string(szBody.size()) + "\r\n\r\n" + szBody;
    SendAll(nSocket, szReply, tpDeadline);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// How the body of a request comes, read from its head as httplib will read it: a header line is one that ends
// in CR LF, its name is what stands before the colon.
struct RBodyFraming {
    int nRefusal = 0;  // the status to refuse the request with; 0: it is served
    bool bChunked = false;
    std::uint64_t nLength = 0;  // Content-Length, 0 without one
};

RBodyFraming BodyFraming(std::string_view szHead, const RHttpLimits& Limits) {
    std::optional<std::uint64_t> nLength;
    std::size_t nCodings = 0;
    bool bChunked = false;
    std::size_t nPos = szHead.find('\n') + 1;
    while (nPos < szHead.size()) {
        const std::size_t nEnd = szHead.find('\n', nPos);
        std::string_view line = szHead.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        if (line.empty() || line.back() != '\r') {
            continue;
        }
        line.remove_suffix(1);
        const std::size_t nColon = line.find(':');
        if (nColon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, nColon);
        const std::string_view value = TrimBlanks(line.substr(nColon + 1));
        if (EqualsNoCase(name, "Content-Length")) {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
                (nLength && *nLength != n)) {
                return {400};
            }
            nLength = n;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            ++nCodings;
            bChunked = EqualsNoCase(value, "chunked");
        }
    }
    if (nCodings > 0) {
        // httplib decodes "chunked" alone; with it a Content-Length means nothing.
        return nCodings == 1 && bChunked ? RBodyFraming{0, true, 0} : RBodyFraming{501};
    }
    if (nLength.value_or(0) > Limits.nMaxBodyBytes) {
        return {413};
    }
    return {0, false, nLength.value_or(0)};
}

}  // namespace

// One client connection. Owned by the waiting room or by a worker's turn, never both; the socket is closed when
// the last owner lets go.
struct TBoundedHttpServer::RConnection {
    RConnection(int nSocketIn, ROpenCount& OpenIn) : nSocket(nSocketIn), Open(OpenIn) {
        std::lock_guard lock(Open.mutex);
        ++Open.n;
    }
    ~RConnection() {
        close(nSocket);
        {
            std::lock_guard lock(Open.mutex);
            --Open.n;
        }
        Open.changed.notify_all();
    }
    RConnection(const RConnection&) = delete;
    RConnection& operator=(const RConnection&) = delete;

    const int nSocket;
    ROpenCount& Open;     // the server's count of open connections
    std::string szInput;  // received, not yet served: the next request's head as far as it has come
    TClock::time_point tpDeadline;
    std::size_t nRequests = 0;
    // The head scan so far, so that a head arriving in pieces is not scanned again from its start.
    std::size_t nScanLine = 0;
    std::size_t nScanHeaders = 0;
    bool bLingering = false;
    std::size_t nDropped = 0;  // bytes read and dropped while lingering
};

// The request as httplib reads it: the head from the connection's input, then the body from the input and
// the socket, never more than its allowance. Reads and writes end at the request's deadline.
class TBoundedHttpServer::TRequestStream : public httplib::Stream {
  public:
    TRequestStream(RConnection& Conn, std::size_t nHeadEnd, std::uint64_t nBodyBytes, bool bChunked,
                   TClock::time_point tpDeadline)
        : F_conn(Conn), F_nHeadEnd(nHeadEnd), F_nBodyLeft(nBodyBytes), F_bChunked(bChunked), F_tpDeadline(tpDeadline) {}

    bool is_readable() const override {
        return F_nPos < F_conn.szInput.size() || WaitFor(F_conn.nSocket, POLLIN, F_tpDeadline);
    }
    bool is_writable() const override { return !F_bRefused && WaitFor(F_conn.nSocket, POLLOUT, F_tpDeadline); }

    ssize_t read(char* ptr, size_t size) override {
        std::string& input = F_conn.szInput;
        if (F_nPos < F_nHeadEnd) {
            return Take(ptr, std::min(size, F_nHeadEnd - F_nPos));
        }
        if (F_nBodyLeft == 0) {
            if (!F_bChunked) {
                return 0;  // the body has ended (a request without a length has none)
            }
            // A chunked body past its allowance: refused here, as httplib would take it all.
            SendRefusal(F_conn.nSocket, 413, F_tpDeadline);
            F_bRefused = true;
            return -1;
        }
        if (F_nPos == input.size() && !Receive()) {
            return -1;
        }
        const std::size_t nTaken = Take(ptr, std::min<std::uint64_t>({size, input.size() - F_nPos, F_nBodyLeft}));
        F_nBodyLeft -= nTaken;
        return static_cast<ssize_t>(nTaken);
    }

    // All or nothing, as on a blocking socket: httplib takes a short write of a reply body for the whole.
    ssize_t write(const char* ptr, size_t size) override {
        if (F_bRefused || F_bBroken || !SendAll(F_conn.nSocket, std::string_view(ptr, size), F_tpDeadline)) {
            F_bBroken = !F_bRefused;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(getsockname, ip, port); }
    socket_t socket() const override { return F_conn.nSocket; }

    // Whether httplib read the head to its end; it stops early at a request line it cannot parse.
    bool HeadRead() const { return F_nPos >= F_nHeadEnd; }
    // Leaves in the connection's input only what follows the request.
    void Finish() {
        F_conn.szInput.erase(0, F_nPos);
        F_conn.nScanLine = 0;
        F_conn.nScanHeaders = 0;
    }
    // The client went away, or the deadline passed, in the middle of the request.
    bool Broken() const { return F_bBroken; }
    // The stream answered the request itself (413), and httplib's own reply was not sent.
    bool Refused() const { return F_bRefused; }
    // Whether the body of a request with a length was read to its end.
    bool BodyRead() const { return F_bChunked || F_nBodyLeft == 0; }

  private:
    std::size_t Take(char* ptr, std::size_t n) {
        std::memcpy(ptr, F_conn.szInput.data() + F_nPos, n);
        F_nPos += n;
        return n;
    }

    // Replaces the input, all served, with what arrives next of the body; never past the body's allowance, so
    // that the next request stays in the socket.
    bool Receive() {
        std::string& input = F_conn.szInput;
        input.clear();
        F_nPos = 0;
        F_nHeadEnd = 0;
        while (WaitFor(F_conn.nSocket, POLLIN, F_tpDeadline)) {
            input.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, F_nBodyLeft)));
            const ssize_t nRead = recv(F_conn.nSocket, input.data(), input.size(), MSG_DONTWAIT);
            input.resize(nRead > 0 ? static_cast<std::size_t>(nRead) : 0);
            if (nRead > 0) {
                return true;
            }
            if (nRead == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
        }
        F_bBroken = true;
        return false;
    }

    void Address(int (*pName)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t nLen = sizeof addr;
        char host[NI_MAXHOST] = "";
        char serv[NI_MAXSERV] = "";
        if (pName(F_conn.nSocket, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&addr), nLen, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }

    RConnection& F_conn;
    std::size_t F_nPos = 0;
    std::size_t F_nHeadEnd;
    std::uint64_t F_nBodyLeft;
    const bool F_bChunked;
    const TClock::time_point F_tpDeadline;
    bool F_bBroken = false;
    bool F_bRefused = false;
};

// Every open connection that waits for bytes: a request to come (then a worker takes it) or, lingering, its
// client to stop sending. Each is closed at its deadline; when too many wait, the longest waiting goes first.
class TBoundedHttpServer::TWaitingRoom {
  public:
    TWaitingRoom(TBoundedHttpServer& Server, std::size_t nMaxWaiting)
        : F_server(Server), F_nMaxWaiting(nMaxWaiting), F_nWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (F_nWake < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        F_thread = std::thread([this] { Run(); });
    }
    ~TWaitingRoom() {
        Stop();
        close(F_nWake);
    }
    TWaitingRoom(const TWaitingRoom&) = delete;
    TWaitingRoom& operator=(const TWaitingRoom&) = delete;

    // Takes the connection; once stopped, closes it.
    void Add(std::shared_ptr<RConnection> pConn) {
        {
            std::lock_guard lock(F_mutex);
            if (F_bStopped) {
                return;
            }
            F_incoming.push_back(std::move(pConn));
        }
        Wake();
    }

    // Closes every waiting connection and ends the loop.
    void Stop() {
        {
            std::lock_guard lock(F_mutex);
            F_bStopped = true;
        }
        Wake();
        if (F_thread.joinable()) {
            F_thread.join();
        }
    }

  private:
    void Wake() {
        const std::uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t nWritten = ::write(F_nWake, &nOne, sizeof nOne);
    }

    void Run() {
        std::vector<std::shared_ptr<RConnection>> waiting;
        std::vector<std::shared_ptr<RConnection>> kept;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(F_mutex);
                if (F_bStopped) {
                    return;
                }
                std::move(F_incoming.begin(), F_incoming.end(), std::back_inserter(waiting));
                F_incoming.clear();
            }
            if (waiting.size() > F_nMaxWaiting) {
                const auto cut = waiting.begin() + static_cast<std::ptrdiff_t>(waiting.size() - F_nMaxWaiting);
                std::nth_element(waiting.begin(), cut, waiting.end(),
                                 [](const auto& a, const auto& b) { return a->tpDeadline < b->tpDeadline; });
                waiting.erase(waiting.begin(), cut);
            }

            fds.assign(1, pollfd{F_nWake, POLLIN, 0});
            TClock::time_point tpNext = After(60'000);
            for (const auto& pConn : waiting) {
                fds.push_back(pollfd{pConn->nSocket, POLLIN, 0});
                tpNext = std::min(tpNext, pConn->tpDeadline);
            }
            if (poll(fds.data(), fds.size(), PollMs(tpNext)) < 0 && errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of memory for poll: try again
                continue;
            }
            if (fds[0].revents != 0) {
                std::uint64_t nWakes = 0;
                [[maybe_unused]] const ssize_t nRead = ::read(F_nWake, &nWakes, sizeof nWakes);
            }

            const TClock::time_point tpNow = TClock::now();
            kept.clear();
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                std::shared_ptr<RConnection>& pConn = waiting[i];
                if (fds[i + 1].revents != 0) {
                    if (!pConn->bLingering) {
                        F_server.Dispatch(std::move(pConn));
                        continue;
                    }
                    if (!Drop(*pConn)) {
                        continue;
                    }
                }
                if (tpNow < pConn->tpDeadline) {
                    kept.push_back(std::move(pConn));
                }
            }
            waiting.swap(kept);
            kept.clear();  // closes the connections that were dropped or timed out
        }
    }

    // Reads and drops what a lingering client sends; false once it is done or has sent enough.
    static bool Drop(RConnection& Conn) {
        char buf[kReadBytes];
        for (int i = 0; i < 4; ++i) {
            const ssize_t nRead = recv(Conn.nSocket, buf, sizeof buf, MSG_DONTWAIT);
            if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return true;
            }
            if (nRead <= 0) {
                return false;
            }
            Conn.nDropped += static_cast<std::size_t>(nRead);
            if (Conn.nDropped > kMaxLingerBytes) {
                return false;
            }
        }
        return true;
    }

    TBoundedHttpServer& F_server;
    const std::size_t F_nMaxWaiting;
    const int F_nWake;  // eventfd: new connections or the stop
    std::mutex F_mutex;
    std::vector<std::shared_ptr<RConnection>> F_incoming;
    bool F_bStopped = false;
    std::thread F_thread;
};

// The task queue httplib's accept loop asks for: new connections go straight to the waiting room, and the end
// of the accept loop ends the serving.
class TBoundedHttpServer::TAdmission : public httplib::TaskQueue {
  public:
    explicit TAdmission(TBoundedHttpServer& Server) : F_server(Server) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { F_server.StopServing(); }

  private:
    TBoundedHttpServer& F_server;
};

TBoundedHttpServer::TBoundedHttpServer(const RHttpLimits& Limits) : F_limits(Limits) {
    set_payload_max_length(F_limits.nMaxBodyBytes);
    // Only named in the Keep-Alive header of replies; the waiting room closes idle connections.
    set_keep_alive_timeout(std::max<std::int64_t>(1, (F_limits.nIdleMs + 999) / 1000));
    new_task_queue = [this] {
        StartServing();
        return new TAdmission(*this);
    };
}

TBoundedHttpServer::~TBoundedHttpServer() {
    StopServing();
}

void TBoundedHttpServer::StartServing() {
    {
        std::lock_guard lock(F_mutex);
        F_bStopping = false;
    }
    // httplib listens with a backlog of 5: when a burst of connections fills it, the system drops the next
    // ones' handshakes and their clients try again only a second later (then 3, 7, ...), however soon the
    // accept loop has room. A second listen() on the bound socket widens it.
    ::listen(svr_sock_, SOMAXCONN);
    F_pWorkers = std::make_unique<httplib::ThreadPool>(F_limits.nWorkers);
    F_pRoom = std::make_unique<TWaitingRoom>(*this, F_limits.nMaxWaitingConnections);
}

void TBoundedHttpServer::StopServing() {
    {
        std::lock_guard lock(F_mutex);
        F_bStopping = true;
        for (const int nSocket : F_serving) {
            shutdown(nSocket, SHUT_RDWR);
        }
    }
    if (F_pRoom) {
        F_pRoom->Stop();
    }
    if (F_pWorkers) {
        F_pWorkers->shutdown();
    }
    F_pRoom.reset();
    F_pWorkers.reset();
}

bool TBoundedHttpServer::process_and_close_socket(socket_t nSocket) {
    // Past the bounds the connection is closed before anything is read: the descriptors left belong to the
    // rest of the process. When all connections are open that may be, the waiting room is given a moment to
    // close the longest waiting ones (a flood comes faster than its turns), so that the newest connection,
    // likely the player's, still gets in.
    if (F_limits.nReservedDescriptors != 0 &&
        static_cast<std::size_t>(nSocket) + F_limits.nReservedDescriptors >= DescriptorLimit()) {
        close(nSocket);
        return true;
    }
    if (F_limits.nMaxConnections != 0) {
        std::unique_lock lock(F_open.mutex);
        if (!F_open.changed.wait_for(lock, kAdmissionWait, [&] { return F_open.n < F_limits.nMaxConnections; })) {
            lock.unlock();
            close(nSocket);
            return true;
        }
    }
    // httplib writes a reply's head and body apart; on a kept connection the body would otherwise wait for the
    // client's delayed acknowledgement of the head.
    const int nOne = 1;
    setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    auto pConn = std::make_shared<RConnection>(nSocket, F_open);
    pConn->tpDeadline = After(F_limits.nIdleMs);
    Wait(std::move(pConn));
    return true;
}

void TBoundedHttpServer::Wait(std::shared_ptr<RConnection> pConn) {
    if (F_pRoom) {
        F_pRoom->Add(std::move(pConn));
    }
}

void TBoundedHttpServer::Dispatch(std::shared_ptr<RConnection> pConn) {
    F_pWorkers->enqueue([this, pConn] { Serve(pConn); });
}

void TBoundedHttpServer::Linger(std::shared_ptr<RConnection> pConn) {
    shutdown(pConn->nSocket, SHUT_WR);
    pConn->bLingering = true;
    pConn->tpDeadline = TClock::now() + kLingerTime;
    Wait(std::move(pConn));
}

void TBoundedHttpServer::Serve(const std::shared_ptr<RConnection>& pConn) {
    {
        std::lock_guard lock(F_mutex);
        if (F_bStopping) {
            return;
        }
        F_serving.insert(pConn->nSocket);
    }
    ENext eNext = ENext::Close;
    try {
        eNext = ServeTurn(*pConn);
    } catch (const std::exception&) {
        // Out of memory in httplib, say: the connection goes, the server stays.
    }
    {
        std::lock_guard lock(F_mutex);
        F_serving.erase(pConn->nSocket);
    }
    switch (eNext) {
        case ENext::Wait:
            Wait(pConn);
            break;
        case ENext::Serve:
            Dispatch(pConn);
            break;
        case ENext::Linger:
            Linger(pConn);
            break;
        case ENext::Close:
            break;
    }
}

TBoundedHttpServer::ENext TBoundedHttpServer::ServeTurn(RConnection& Conn) {
    // What has come of the head, up to the end of its blank line or a limit.
    std::string& input = Conn.szInput;
    std::size_t nHeadEnd = 0;
    int nRefusal = 0;
    while (nHeadEnd == 0 && nRefusal == 0) {
        const std::size_t nNewline = input.find('\n', Conn.nScanLine);
        const std::size_t nLineBytes = (nNewline == std::string::npos ? input.size() : nNewline + 1) - Conn.nScanLine;
        const bool bRequestLine = Conn.nScanLine == 0;
        if (bRequestLine && nLineBytes > F_limits.nMaxRequestLineBytes) {
            nRefusal = 414;
        } else if (!bRequestLine && nLineBytes > F_limits.nMaxHeaderLineBytes) {
            nRefusal = 431;
        } else if (nNewline != std::string::npos) {
            if (nNewline + 1 > F_limits.nMaxHeadBytes) {
                nRefusal = 431;
            } else if (!bRequestLine && nLineBytes == 2 && input[Conn.nScanLine] == '\r') {
                nHeadEnd = nNewline + 1;
            } else if (!bRequestLine && ++Conn.nScanHeaders > F_limits.nMaxHeaderCount) {
                nRefusal = 431;
            }
            Conn.nScanLine = nNewline + 1;
        } else if (input.size() > F_limits.nMaxHeadBytes) {
            nRefusal = 431;
        } else {
            char buf[kReadBytes];
            const std::size_t nRoom = std::min(sizeof buf, F_limits.nMaxHeadBytes + 1 - input.size());
            const ssize_t nRead = recv(Conn.nSocket, buf, nRoom, MSG_DONTWAIT);
            if (nRead > 0) {
                input.append(buf, static_cast<std::size_t>(nRead));
            } else if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return ENext::Wait;  // the rest of the head is still to come, by the same deadline
            } else if (nRead == 0 || errno != EINTR) {
                return ENext::Close;
            }
        }
    }

    const TClock::time_point tpDeadline = After(F_limits.nRequestMs);
    const RBodyFraming framing =
        nRefusal != 0 ? RBodyFraming{nRefusal} : BodyFraming(std::string_view(input).substr(0, nHeadEnd), F_limits);
    if (framing.nRefusal != 0) {
        SendRefusal(Conn.nSocket, framing.nRefusal, tpDeadline);
        return ENext::Linger;
    }

    const std::uint64_t nBodyBytes =
        framing.bChunked ? F_limits.nMaxBodyBytes + F_limits.nMaxChunkFramingBytes : framing.nLength;
    TRequestStream stream(Conn, nHeadEnd, nBodyBytes, framing.bChunked, tpDeadline);
    // Where a chunked body ends is known only to httplib's reader, so such a request is its connection's last.
    const bool bLast = framing.bChunked || Conn.nRequests + 1 >= keep_alive_max_count_;
    bool bClientClosing = false;
    const bool bServed = process_request(stream, bLast, bClientClosing, nullptr);
    // What is left of a request httplib did not read to its end must not be taken for the next request.
    const bool bWhole = stream.HeadRead() && stream.BodyRead();
    stream.Finish();
    ++Conn.nRequests;
    if (stream.Broken()) {
        return ENext::Close;
    }
    if (!bServed || stream.Refused() || bLast || bClientClosing || !bWhole) {
        return ENext::Linger;
    }
    Conn.tpDeadline = After(F_limits.nIdleMs);
    return input.empty() ? ENext::Wait : ENext::Serve;
}

}  // namespace mossbell
