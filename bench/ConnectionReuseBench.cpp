// What kept connections save a run of commands on a distant server: 100 game commands, one after another,
// through a relay on loopback that holds every chunk 25 ms in each direction, once over kept connections and
// once with a connection of its own for every command, as the client worked before. On loopback the kernel
// completes a connection's handshake at once, so the relay also holds a new connection for one round trip
// before its first chunk goes on, as a real network would.
//
//   ConnectionReuseBench [COMMANDS [DELAY_MS]]     (defaults 100 and 25)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "net/WebClient.h"

namespace mossbell {
namespace {

using TClock = std::chrono::steady_clock;

bool SendAll(int nSocket, const std::string& szData) {
    std::size_t nSent = 0;
    while (nSent < szData.size()) {
        const ssize_t n = ::send(nSocket, szData.data() + nSent, szData.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nSent += static_cast<std::size_t>(n);
    }
    return true;
}

int SetNoDelay(int nSocket) {
    const int nOne = 1;
    ::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    return nSocket;
}

// One direction of a relayed connection: what is read from one socket is written to the other at its due
// time, the moment it came plus the delay (and no earlier than tpNotBefore). Reading and writing are threads
// of their own, so chunks that follow each other closely are held at once, not one after the other.
class TDelayedPipe {
  public:
    TDelayedPipe(int nFrom, int nTo, TClock::duration Delay, TClock::time_point tpNotBefore)
        : F_nFrom(nFrom), F_nTo(nTo), F_delay(Delay), F_tpNotBefore(tpNotBefore) {
        F_reader = std::thread([this] { Read(); });
        F_writer = std::thread([this] { Write(); });
    }
    ~TDelayedPipe() {
        F_reader.join();
        F_writer.join();
    }

  private:
    void Read() {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::recv(F_nFrom, buffer.data(), buffer.size(), 0);
            std::lock_guard lock(F_mutex);
            if (n <= 0) {
                F_bEnded = true;
                F_changed.notify_all();
                return;
            }
            F_chunks.emplace_back(std::max(TClock::now(), F_tpNotBefore) + F_delay, std::string(buffer.data(), n));
            F_changed.notify_all();
        }
    }

    void Write() {
        for (;;) {
            std::pair<TClock::time_point, std::string> chunk;
            {
                std::unique_lock lock(F_mutex);
                F_changed.wait(lock, [this] { return F_bEnded || !F_chunks.empty(); });
                if (F_chunks.empty()) {
                    break;
                }
                chunk = std::move(F_chunks.front());
                F_chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.first);
            if (!SendAll(F_nTo, chunk.second)) {
                ::shutdown(F_nFrom, SHUT_RDWR);  // the other side is gone: so is this one
                break;
            }
        }
        ::shutdown(F_nTo, SHUT_WR);
    }

    const int F_nFrom;
    const int F_nTo;
    const TClock::duration F_delay;
    const TClock::time_point F_tpNotBefore;
    std::mutex F_mutex;
    std::condition_variable F_changed;
    std::deque<std::pair<TClock::time_point, std::string>> F_chunks;
    bool F_bEnded = false;
    std::thread F_reader;
    std::thread F_writer;
};

// A TCP relay on 127.0.0.1 in front of a server on another loopback port; it counts the connections it
// accepts.
class TDelayRelay {
  public:
    TDelayRelay(int nTargetPort, TClock::duration Delay) : F_nTargetPort(nTargetPort), F_delay(Delay) {
        F_nListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address = Loopback(0);
        socklen_t nLength = sizeof Address;
        if (F_nListener < 0 || ::bind(F_nListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
            ::listen(F_nListener, 64) != 0 ||
            ::getsockname(F_nListener, reinterpret_cast<sockaddr*>(&Address), &nLength) != 0) {
            throw std::runtime_error("cannot listen on a loopback port");
        }
        F_nPort = ntohs(Address.sin_port);
        F_acceptor = std::thread([this] { Accept(); });
    }

    ~TDelayRelay() {
        {
            std::lock_guard lock(F_mutex);
            F_bStopping = true;
            for (const int nSocket : F_sockets) {
                ::shutdown(nSocket, SHUT_RDWR);
            }
        }
        ::shutdown(F_nListener, SHUT_RDWR);
        F_acceptor.join();
        for (std::thread& connection : F_connections) {
            connection.join();
        }
        ::close(F_nListener);
    }

    int Port() const { return F_nPort; }
    int Accepted() const { return F_nAccepted.load(); }

  private:
    static sockaddr_in Loopback(int nPort) {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Address.sin_port = htons(static_cast<std::uint16_t>(nPort));
        return Address;
    }

    void Accept() {
        for (;;) {
            const int nClient = ::accept(F_nListener, nullptr, nullptr);
            if (nClient < 0) {
                return;
            }
            const TClock::time_point tpAccepted = TClock::now();
            ++F_nAccepted;
            const int nServer = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in Target = Loopback(F_nTargetPort);
            if (nServer < 0 || ::connect(nServer, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) != 0) {
                ::close(nClient);
                if (nServer >= 0) {
                    ::close(nServer);
                }
                continue;
            }
            std::lock_guard lock(F_mutex);
            if (F_bStopping) {
                ::close(nClient);
                ::close(nServer);
                return;
            }
            F_sockets.push_back(SetNoDelay(nClient));
            F_sockets.push_back(SetNoDelay(nServer));
            F_connections.emplace_back([this, nClient, nServer, tpAccepted] {
                {
                    // The handshake's round trip: nothing the client sends goes on before it is over.
                    TDelayedPipe Up(nClient, nServer, F_delay, tpAccepted + 2 * F_delay);
                    TDelayedPipe Down(nServer, nClient, F_delay, tpAccepted);
                }
                std::lock_guard lock(F_mutex);
                std::erase(F_sockets, nClient);
                std::erase(F_sockets, nServer);
                ::close(nClient);
                ::close(nServer);
            });
        }
    }

    const int F_nTargetPort;
    const TClock::duration F_delay;
    int F_nListener = -1;
    int F_nPort = 0;
    std::atomic<int> F_nAccepted{0};
    std::thread F_acceptor;
    std::mutex F_mutex;
    bool F_bStopping = false;
    std::vector<int> F_sockets;
    std::vector<std::thread> F_connections;
};

struct RRun {
    double dSeconds = 0;
    int nConnections = 0;
};

// nCommands game commands one after another, each with a client of its own as the engine sends them.
RRun SendCommands(const std::string& szUrl, int nCommands, const TDelayRelay& Relay) {
    const int nAccepted = Relay.Accepted();
    const TClock::time_point tpStart = TClock::now();
    for (int i = 0; i < nCommands; ++i) {
        auto pClient = CreateWebClient(true);
        pClient->SetSameOriginRedirects(true);
        pClient->SetReferer("http://game.test/Main.swf");
        pClient->SetContentType("application/x-www-form-urlencoded");
        const std::string szReply = pClient->Post(szUrl, fmt::format("userid=123&sid=s3ss10n&t=5007&n={}", i));
        if (szReply != R"({"ret":0})") {
            throw std::runtime_error("unexpected reply: " + szReply);
        }
    }
    return {std::chrono::duration<double>(TClock::now() - tpStart).count(), Relay.Accepted() - nAccepted};
}

int Main(int argc, char** argv) {
    const int nCommands = argc > 1 ? std::atoi(argv[1]) : 100;
    const int nDelayMs = argc > 2 ? std::atoi(argv[2]) : 25;
    if (nCommands <= 0 || nDelayMs < 0) {
        std::fprintf(stderr, "usage: ConnectionReuseBench [COMMANDS [DELAY_MS]]\n");
        return 2;
    }

    httplib::Server Service;
    Service.set_tcp_nodelay(true);
    Service.set_keep_alive_max_count(1u << 30);
    Service.Post("/service/main.ashx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ret":0})", "application/json; charset=utf-8");
    });
    const int nServicePort = Service.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { Service.listen_after_bind(); });
    while (!Service.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    RRun Kept;
    RRun Fresh;
    {
        TDelayRelay Relay(nServicePort, std::chrono::milliseconds(nDelayMs));
        const std::string szUrl = fmt::format("http://127.0.0.1:{}/service/main.ashx", Relay.Port());
        SetConnectionReuse(true);
        Kept = SendCommands(szUrl, nCommands, Relay);
        SetConnectionReuse(false);  // also closes the kept connection
        Fresh = SendCommands(szUrl, nCommands, Relay);
    }
    Service.stop();
    serving.join();

    const auto Line = [](const char* szWhat, const RRun& Run) {
        std::printf("%-28s %7.3f s, %d connection%s\n", szWhat, Run.dSeconds, Run.nConnections,
                    Run.nConnections == 1 ? "" : "s");
    };
    std::printf("%d commands, %d ms each way\n", nCommands, nDelayMs);
    Line("kept connections:", Kept);
    Line("one connection per command:", Fresh);
    std::printf("ratio kept / one per command: %.3f\n", Kept.dSeconds / Fresh.dSeconds);
    return 0;
}

}  // namespace
}  // namespace mossbell

int main(int argc, char** argv) {
    try {
        return mossbell::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ConnectionReuseBench: %s\n", e.what());
        return 1;
    }
}
