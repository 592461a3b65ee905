#include "remote/RemoteServer.h"

#include "httpserver/BoundedHttpServer.h"
#include "httpserver/DescriptorLimit.h"
#include "text/TextDecode.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace mossbell {

namespace {

// Bounds of one client: the API takes tiny bodies, the page is a few files, one player asks.
RHttpLimits StatusLimits() {
    RHttpLimits Limits;
    Limits.nMaxBodyBytes = 64 * 1024;
    Limits.nMaxChunkFramingBytes = 4 * 1024;
    Limits.nIdleMs = 5000;
    Limits.nRequestMs = 5000;
    Limits.nWorkers = 4;
    // The descriptors are the process's: the game's connections, the records and the log come first. At
    // the usual limit of 1024, 128 connections wait at most, and none is taken past descriptor 512.
    const std::size_t nDescriptors = DescriptorLimit();
    Limits.nMaxWaitingConnections = std::clamp<std::size_t>(nDescriptors / 8, 16, 256);
    Limits.nMaxConnections = Limits.nMaxWaitingConnections + Limits.nWorkers + 16;
    Limits.nReservedDescriptors = nDescriptors / 2;
    return Limits;
}

RRemoteRequest Head(const httplib::Request& req) {
    return {req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("Content-Type"), ""};
}

void Answer(const RRemoteResponse& Response, httplib::Response& res) {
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
    : F_szBind(Setup.szBind),
      F_router(Setup.szToken, std::move(pUi)),
      F_pServer(std::make_unique<TBoundedHttpServer>(StatusLimits())) {
    TBoundedHttpServer& Server = *F_pServer;
    // Quick restarts may take the port again, but a second server may not share it (the library's default
    // socket options would let it, and then half the requests would go to the other program).
    Server.set_socket_options([](socket_t Socket) {
        const int nYes = 1;
        ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
    });
    // Called once the head has come, before the body is read: a request without the token ends here.
    Server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const bool bBody =
            req.has_header("Transfer-Encoding") || req.get_header_value<std::uint64_t>("Content-Length") > 0;
        const std::optional<RRemoteResponse> Refusal = F_router.Refusal(Head(req), bBody);
        if (!Refusal) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        Answer(*Refusal, res);
        if (bBody) {
            // The body stays unread, and the connection ends with the reply.
            res.set_header("Connection", "close");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    const auto Handler = [this](const httplib::Request& req, httplib::Response& res) {
        RRemoteRequest Request = Head(req);
        Request.szBody = req.body;
        Answer(F_router.Handle(Request), res);
    };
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
    F_router.Stop();
    F_pServer->stop();
}

std::string TRemoteServer::Url() const {
    const bool bV6 = F_szBind.find(':') != std::string::npos;
    return "http://" + (bV6 ? "[" + F_szBind + "]" : F_szBind) + ":" + std::to_string(F_nPort) + "/";
}

std::optional<std::string> TRemoteServer::ListenLogLine() const {
    if (Loopback()) {
        return std::nullopt;
    }
    // "http://ADDR:PORT/" without its scheme and slash.
    const std::string szUrl = Url();
    return "[SYSTEM]远程状态页监听 " + WithoutControls(szUrl.substr(7, szUrl.size() - 8)) + "，需要令牌";
}

}  // namespace mossbell
