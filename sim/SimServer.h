#pragma once

// The world served over HTTP on a loopback address: the portal pages, the game loader, the command service
// and two views for tests (/sim/state, /sim/requests).

#include "httpserver/HttpLimits.h"
#include "sim/World.h"

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace mossbell::sim {

// 127.0.0.0/8, ::1 and the name localhost.
bool IsLoopbackHost(std::string_view szHost);

// "host" as a URL writes it: IPv6 addresses in brackets.
std::string UrlHost(std::string_view szHost);

// A host as a URL writes it, and a port.
struct RAuthority {
    std::string szHost;
    int nPort = 0;

    std::string Text() const { return szHost + ":" + std::to_string(nPort); }
};

// The authority that absolute links of a reply name: the one the request was sent to when it is one of the
// loopback names this server answers on, else the address the server is bound to. A Host header can
// therefore never make the loader or the forum page send the client anywhere else.
RAuthority ServedAuthority(std::string_view szHostHeader, std::string_view szBoundHost, int nPort);

// The other loopback name of the same server, for a frame that must come from another origin.
std::string OtherLoopbackHost(std::string_view szHost);

class TSimServer {
  public:
    // Binds szHost (a loopback address) on nPort; 0 lets the system choose. Throws std::runtime_error when
    // the address cannot be bound, std::invalid_argument when it is not a loopback address. Limits: what one
    // client may make the server read, keep and wait for.
    TSimServer(std::shared_ptr<TSimWorld> pWorld, std::string szHost, int nPort, const RHttpLimits& Limits = {});
    ~TSimServer();
    TSimServer(const TSimServer&) = delete;
    TSimServer& operator=(const TSimServer&) = delete;

    int Port() const { return F_nPort; }
    // "http://host:port" followed by szPath.
    std::string Url(std::string_view szPath = "/") const;

    // Serves on a thread of its own; returns once requests are taken.
    void Start();
    // Stops serving and waits for the thread; also done by the destructor.
    void Stop();

  private:
    void Route();

    std::shared_ptr<TSimWorld> F_pWorld;
    std::string F_szHost;
    const RHttpLimits F_limits;
    std::unique_ptr<httplib::Server> F_pServer;
    int F_nPort = 0;
    std::thread F_thread;
};

}  // namespace mossbell::sim
