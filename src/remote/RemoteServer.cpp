#include "remote/RemoteServer.h"

#include <httplib.h>

#include <chrono>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace mossbell {

namespace {

// Bounds of one client: the API takes tiny bodies, the page is a few files.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr int kIoSeconds = 5;
constexpr int kKeepAliveSeconds = 2;
constexpr std::size_t kWorkers = 4;

void Serve(TRemoteRouter& Router, const httplib::Request& req, httplib::Response& res) {
    RRemoteRequest Request{req.method,
                           req.path,
                           req.get_header_value("Authorization"),
                           req.get_header_value("Cookie"),
                           req.get_header_value("Content-Type"),
                           req.body};
    const RRemoteResponse Response = Router.Handle(Request);
    res.status = Response.nStatus;
    for (const auto& [szName, szValue] : Response.Headers) {
        res.set_header(szName, szValue);
    }
    res.set_content(Response.szBody, Response.szContentType);
}

}  // namespace

bool IsLoopbackAddress(std::string_view szBind) {
    if (szBind == "localhost") {
        return true;
    }
    const std::string szAddress(szBind);
    in_addr V4{};
    if (::inet_pton(AF_INET, szAddress.c_str(), &V4) == 1) {
        return (ntohl(V4.s_addr) >> 24) == 127;
    }
    in6_addr V6{};
    return ::inet_pton(AF_INET6, szAddress.c_str(), &V6) == 1 && IN6_IS_ADDR_LOOPBACK(&V6);
}

TRemoteServer::TRemoteServer(const RRemoteServerSetup& Setup, std::shared_ptr<UiThread> pUi)
    : F_szBind(Setup.szBind), F_router(Setup.szToken, std::move(pUi)), F_pServer(std::make_unique<httplib::Server>()) {
    httplib::Server& Server = *F_pServer;
    Server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    Server.set_payload_max_length(kMaxBodyBytes);
    Server.set_read_timeout(kIoSeconds, 0);
    Server.set_write_timeout(kIoSeconds, 0);
    // An idle kept connection holds a worker, and holds up the end of the server for as long.
    Server.set_keep_alive_timeout(kKeepAliveSeconds);
    // Quick restarts may take the port again, but a second server may not share it (the library's default
    // socket options would let it, and then half the requests would go to the other program).
    Server.set_socket_options([](socket_t Socket) {
        const int nYes = 1;
        ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
    });
    const auto Handler = [this](const httplib::Request& req, httplib::Response& res) { Serve(F_router, req, res); };
    // Every method reaches the router, which tells a wrong one from a wrong path.
    Server.Get(".*", Handler);
    Server.Post(".*", Handler);
    Server.Put(".*", Handler);
    Server.Patch(".*", Handler);
    Server.Delete(".*", Handler);
    Server.Options(".*", Handler);

    const bool bBound = Setup.nPort == 0 ? (F_nPort = Server.bind_to_any_port(F_szBind)) > 0
                                         : Server.bind_to_port(F_szBind, Setup.nPort);
    if (!bBound) {
        throw TRemoteServerError("cannot listen on " + F_szBind + ":" + std::to_string(Setup.nPort));
    }
    if (Setup.nPort != 0) {
        F_nPort = Setup.nPort;
    }
    F_thread = std::thread([pServer = F_pServer.get()] { pServer->listen_after_bind(); });
    // A stop() before the loop runs would be lost, and the loop would never end.
    while (!Server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TRemoteServer::~TRemoteServer() {
    Stop();
    if (F_thread.joinable()) {
        F_thread.join();
    }
}

void TRemoteServer::Stop() {
    F_router.SetHost(nullptr);
    F_pServer->stop();
}

std::string TRemoteServer::Url() const {
    const bool bV6 = F_szBind.find(':') != std::string::npos;
    return "http://" + (bV6 ? "[" + F_szBind + "]" : F_szBind) + ":" + std::to_string(F_nPort) + "/";
}

}  // namespace mossbell
