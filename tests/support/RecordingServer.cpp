#include "support/RecordingServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <set>
#include <stdexcept>
#include <string_view>

namespace mossbell::test {

namespace {

// The connection a worker serves at the moment, for a handler that hangs up.
thread_local int t_nServing = -1;

constexpr int kIoTimeoutMs = 5000;  // a read or write that waits longer fails, as in httplib's own loop
constexpr int kIdleMs = 5000;       // a connection idle this long is closed

bool WaitFor(int nSocket, short nEvents, int nTimeoutMs) {
    pollfd Poll{nSocket, nEvents, 0};
    int n = 0;
    do {
        n = ::poll(&Poll, 1, nTimeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

template <class F>
void AddressOf(F fnName, int nSocket, std::string& szIp, int& nPort) {
    sockaddr_in Address{};
    socklen_t nLength = sizeof Address;
    char szText[INET_ADDRSTRLEN] = {};
    if (fnName(nSocket, reinterpret_cast<sockaddr*>(&Address), &nLength) == 0 &&
        ::inet_ntop(AF_INET, &Address.sin_addr, szText, sizeof szText) != nullptr) {
        szIp = szText;
        nPort = ntohs(Address.sin_port);
    }
}

class SocketStream final : public httplib::Stream {
  public:
    explicit SocketStream(int nSocket) : F_nSocket(nSocket) {}

    bool is_readable() const override { return WaitFor(F_nSocket, POLLIN, kIoTimeoutMs); }
    bool is_writable() const override { return WaitFor(F_nSocket, POLLOUT, kIoTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        ssize_t n = 0;
        do {
            n = ::recv(F_nSocket, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    // All or nothing, as on a blocking socket.
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t nSent = 0;
        while (nSent < size) {
            if (!is_writable()) {
                return -1;
            }
            const ssize_t n = ::send(F_nSocket, ptr + nSent, size - nSent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return -1;
            }
            nSent += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getpeername, F_nSocket, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getsockname, F_nSocket, ip, port);
    }
    socket_t socket() const override { return F_nSocket; }

  private:
    int F_nSocket;
};

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// httplib's own connection loop ends a connection after five requests, and a server that stops waits until
// every idle kept-alive connection has run out its five seconds. This loop serves a connection for as long as
// the client keeps it, counts the connections, and on Shutdown closes every one at once, as a server that goes
// away would.
class KeepAliveHttpServer : public httplib::Server {
  public:
    KeepAliveHttpServer() {
        // A kept connection holds a worker while it is open: enough of them for the runs a test starts at once.
        new_task_queue = [] { return new httplib::ThreadPool(32); };
        set_keep_alive_max_count(1u << 30);  // only named in the replies' Keep-Alive header
    }

    // httplib listens with a queue of five. A test that starts a hundred runs at once overflows it, and the
    // kernel then answers some of them with a reset (SYN cookies): a server listens with the system's queue.
    void ListenWithFullQueue() { ::listen(svr_sock_.load(), SOMAXCONN); }

    std::size_t Accepted() const {
        std::lock_guard lock(F_mutex);
        return F_nAccepted;
    }
    void SetCloseAfterReply(bool bClose) { F_bCloseAfterReply = bClose; }

    // Stops listening and ends every connection, idle or in the middle of a request.
    void Shutdown() {
        {
            std::lock_guard lock(F_mutex);
            F_bStopping = true;
            for (const int nSocket : F_open) {
                ::shutdown(nSocket, SHUT_RDWR);
            }
        }
        stop();
    }

  private:
    bool process_and_close_socket(socket_t nSocket) override {
        bool bServe = false;
        {
            std::lock_guard lock(F_mutex);
            ++F_nAccepted;
            bServe = !F_bStopping;
            if (bServe) {
                F_open.insert(nSocket);
            }
        }
        if (bServe) {
            // A reply goes out in several writes; without this, each but the first waits for the client's
            // delayed acknowledgement on a kept connection.
            const int nOne = 1;
            ::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
            SocketStream Stream(nSocket);
            t_nServing = nSocket;
            bool bOpen = true;
            while (bOpen && WaitFor(nSocket, POLLIN, kIdleMs)) {
                const bool bClose = F_bCloseAfterReply.load();
                bool bClosed = false;
                bOpen = process_request(Stream, bClose, bClosed, nullptr) && !bClosed && !bClose;
            }
            t_nServing = -1;
            std::lock_guard lock(F_mutex);
            F_open.erase(nSocket);
        }
        ::shutdown(nSocket, SHUT_RDWR);
        ::close(nSocket);
        return true;
    }

    mutable std::mutex F_mutex;
    std::set<int> F_open;  // connections being served
    std::size_t F_nAccepted = 0;
    bool F_bStopping = false;
    std::atomic<bool> F_bCloseAfterReply{false};
};

std::string RRecordedRequest::Header(const std::string& szName) const {
    for (const auto& [name, value] : Headers) {
        if (SameName(name, szName)) {
            return value;
        }
    }
    return {};
}

bool RRecordedRequest::HasHeader(const std::string& szName) const {
    return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return SameName(h.first, szName); });
}

std::string RRecordedRequest::Field(const std::string& szName) const {
    std::string_view rest = szBody;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == szName) {
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        }
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return {};
}

int RRecordedRequest::Cmd() const {
    const std::string t = Field("t");
    int n = 0;
    std::from_chars(t.data(), t.data() + t.size(), n);
    return n;
}

RecordingServer::RecordingServer(int nPort) : F_server(std::make_unique<KeepAliveHttpServer>()) {
    SetCommandReplies({});
    auto route = [this](const httplib::Request& in, httplib::Response& out) {
        RRecordedRequest req;
        req.szMethod = in.method;
        req.szPath = in.path;
        req.szVersion = in.version;
        req.szBody = in.body;
        for (const auto& [name, value] : in.headers) {
            // httplib adds these on its own side; they were not sent.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                req.Headers.emplace(name, value);
            }
        }
        for (const auto& [name, file] : in.files) {
            req.Parts.emplace(name, RRecordedRequest::RPart{file.filename, file.content_type, file.content});
        }
        RReply reply;
        Serve(req, reply);
        if (reply.bHangUp) {
            ::shutdown(t_nServing, SHUT_RDWR);  // the reply httplib writes next goes nowhere
        }
        out.status = reply.nStatus;
        for (const auto& [name, value] : reply.Headers) {
            out.set_header(name, value);
        }
        out.set_content(reply.szBody, reply.szContentType);
    };
    F_server->Get(".*", route);
    F_server->Post(".*", route);
    if (nPort == 0) {
        F_nPort = F_server->bind_to_any_port("127.0.0.1");
    } else {
        F_nPort = F_server->bind_to_port("127.0.0.1", nPort) ? nPort : -1;
    }
    if (F_nPort <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    F_server->ListenWithFullQueue();
    F_thread = std::thread([this] { F_server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs; wait for it so that a short-lived server stops cleanly.
    while (!F_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RecordingServer::~RecordingServer() {
    ReleaseStalled();
    F_server->Shutdown();
    F_thread.join();
}

std::string RecordingServer::Url(const std::string& szPath) const {
    return "http://127.0.0.1:" + std::to_string(F_nPort) + szPath;
}

void RecordingServer::SetHandler(Handler fn) {
    std::lock_guard lock(F_mutex);
    F_handler = std::move(fn);
}

void RecordingServer::SetCommandReplies(std::map<int, std::string> Replies) {
    Replies.emplace(1001, R"({"ret":0,"data":{"username":"Hero"}})");
    SetHandler([Replies = std::move(Replies)](const RRecordedRequest& req) {
        RReply reply;
        const auto it = Replies.find(req.Cmd());
        reply.szBody = it != Replies.end() ? it->second : R"({"ret":99})";
        return reply;
    });
}

void RecordingServer::Serve(const RRecordedRequest& req, RReply& reply) {
    Handler handler;
    {
        std::lock_guard lock(F_mutex);
        F_requests.push_back(req);
        F_changed.notify_all();
        handler = F_handler;
    }
    reply = handler(req);
    if (reply.bStall) {
        std::unique_lock lock(F_mutex);
        F_changed.wait(lock, [&] { return F_bReleaseStalled; });
    }
}

std::vector<RRecordedRequest> RecordingServer::Requests() const {
    std::lock_guard lock(F_mutex);
    return F_requests;
}

std::vector<int> RecordingServer::Commands() const {
    std::vector<int> commands;
    for (const RRecordedRequest& req : Requests()) {
        if (req.szMethod == "POST") {
            commands.push_back(req.Cmd());
        }
    }
    return commands;
}

bool RecordingServer::WaitForRequests(std::size_t nCount, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(F_mutex);
    return F_changed.wait_for(lock, timeout, [&] { return F_requests.size() >= nCount; });
}

std::size_t RecordingServer::Connections() const {
    return F_server->Accepted();
}

void RecordingServer::SetCloseAfterReply(bool bClose) {
    F_server->SetCloseAfterReply(bClose);
}

void RecordingServer::ReleaseStalled() {
    std::lock_guard lock(F_mutex);
    F_bReleaseStalled = true;
    F_changed.notify_all();
}

}  // namespace mossbell::test
