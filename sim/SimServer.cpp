/*
 * Puts a TSimWorld behind HTTP routes. The constructor checks the host, registers the handlers and
 * binds the port; Start then runs the accept loop on its own thread, and Stop ends that loop and
 * joins it. The handlers call the shared world and turn its answers into pages, JSON or redirects.
 * A login travels between requests as a token in a cookie, or as a ticket in the URL where a frame
 * sits under another host name.
 */
#include "sim/SimServer.h"

#include "httpserver/BoundedHttpServer.h"
#include "sim/Pages.h"
#include "sim/SimText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace mossbell::sim {

namespace {

constexpr std::string_view kLoginCookie = "mossbell_sim_login";

std::string Lowercase(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, so each byte passes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The value of a cookie the request carries; empty when it has none of that name.
std::string CookieValue(const httplib::Request& req, std::string_view szName) {
    const std::size_t nHeaders = req.get_header_value_count("Cookie");
    // A request may carry several Cookie headers; they are searched in order and the first pair
    // with the name wins.
    for (std::size_t i = 0; i < nHeaders; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::string_view rest = header;
        while (!rest.empty()) {
            const std::size_t nSemi = rest.find(';');
            std::string_view pair = rest.substr(0, nSemi);
            rest = nSemi == std::string_view::npos ? std::string_view() : rest.substr(nSemi + 1);
            while (!pair.empty() && pair.front() == ' ') {
                pair.remove_prefix(1);
            }
            // Only the first '=' splits name from value, so "k=a=b" gives "a=b" for k. A pair
            // without '=' is skipped.
            const std::size_t nEq = pair.find('=');
            if (nEq != std::string_view::npos && pair.substr(0, nEq) == szName) {
                return std::string(pair.substr(nEq + 1));
            }
        }
    }
    return {};
}

void SetLoginCookie(httplib::Response& res, std::string_view szToken) {
    res.set_header("Set-Cookie",
                   std::string(kLoginCookie) + "=" + std::string(szToken) + "; Path=/; HttpOnly; SameSite=Lax");
}

void SendHtml(httplib::Response& res, const std::string& szHtml, int nStatus = 200) {
    res.status = nStatus;
    // The pages depend on the login of the moment, so a stored copy could show another player's
    // state.
    res.set_header("Cache-Control", "no-store");
    res.set_content(szHtml, "text/html; charset=utf-8");
}

void SendJson(httplib::Response& res, const std::string& szJson, int nStatus = 200) {
    res.status = nStatus;
    res.set_header("Cache-Control", "no-store");
    res.set_content(szJson, "application/json; charset=utf-8");
}

void SendText(httplib::Response& res, const std::string& szText, int nStatus) {
    res.status = nStatus;
    res.set_content(szText + "\n", "text/plain; charset=utf-8");
}

// The body of a POST request, read up to nMaxBytes after chunked decoding, which httplib does not limit;
// nothing, with the refusal set in res, when it is longer or cannot be read.
std::optional<std::string> ReadBody(const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& Reader, std::size_t nMaxBytes) {
    // httplib hands out multipart bodies through a different overload of the reader, so they are
    // refused before the plain one is called.
    if (req.is_multipart_form_data()) {
        SendText(res, "multipart bodies are not taken here", 415);
        return std::nullopt;
    }
    std::string body;
    bool bTooLarge = false;
    const bool bRead = Reader([&](const char* pData, std::size_t nBytes) {
        // The body never grows past nMaxBytes, so this subtraction cannot wrap, while adding the
        // two sizes might. With a limit of 10 and 8 bytes held, a piece of 2 is taken and a piece
        // of 3 is refused.
        bTooLarge = nBytes > nMaxBytes - body.size();
        if (!bTooLarge) {
            body.append(pData, nBytes);
        }
        return !bTooLarge;
    });
    // Stopping the reader early makes bRead false as well, so this test must come first; otherwise
    // an oversized body would be answered with 400 instead of 413.
    if (bTooLarge) {
        SendText(res, "request body too large", 413);
        return std::nullopt;
    }
    if (!bRead) {
        SendText(res, "request body unreadable", 400);
        return std::nullopt;
    }
    return body;
}

}  // namespace

// Judges the text alone and looks up no names: apart from "localhost", only a literal address can
// pass. An IPv6 address must come without brackets, because inet_pton does not accept them.
bool IsLoopbackHost(std::string_view szHost) {
    if (Lowercase(szHost) == "localhost") {
        return true;
    }
    const std::string host(szHost);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Expects a bare host: "::1" becomes "[::1]", but a host already in brackets would get a second
// pair.
std::string UrlHost(std::string_view szHost) {
    return szHost.find(':') == std::string_view::npos ? std::string(szHost) : "[" + std::string(szHost) + "]";
}

RAuthority ServedAuthority(std::string_view szHostHeader, std::string_view szBoundHost, int nPort) {
    const RAuthority bound{UrlHost(szBoundHost), nPort};
    const std::size_t nColon = szHostHeader.rfind(':');
    // A last colon with a ']' after it lies inside an IPv6 address and starts no port.
    // "[::1]:8080" therefore splits into "[::1]" and 8080, while "[::1]" has no port.
    const bool bHasPort = nColon != std::string_view::npos && szHostHeader.find(']', nColon) == std::string_view::npos;
    const std::string host = Lowercase(bHasPort ? szHostHeader.substr(0, nColon) : szHostHeader);
    // A Host header leaves the port out when it is the HTTP default, 80.
    int nAskedPort = 80;
    if (bHasPort) {
        const std::string_view port = szHostHeader.substr(nColon + 1);
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), nAskedPort);
        // The whole text after the colon must be a number; "80a" or an empty port falls back to
        // the bound address.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size()) {
            return bound;
        }
    }
    const bool bOurName =
        host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == Lowercase(bound.szHost);
    if (!bOurName || nAskedPort != nPort) {
        return bound;
    }
    return {host, nPort};
}

// Browsers treat the two names as different origins even though both reach this machine.
std::string OtherLoopbackHost(std::string_view szHost) {
    return szHost == "localhost" ? "127.0.0.1" : "localhost";
}

TSimServer::TSimServer(std::shared_ptr<TSimWorld> pWorld, std::string szHost, int nPort, const RHttpLimits& Limits)
    : F_pWorld(std::move(pWorld)),
      F_szHost(std::move(szHost)),
      F_limits(Limits),
      F_pServer(std::make_unique<TBoundedHttpServer>(F_limits)) {
    if (!IsLoopbackHost(F_szHost)) {
        throw std::invalid_argument("the simulator serves on loopback addresses only, not on " + F_szHost);
    }
    // Registering before the port is known works because the handlers read F_nPort through this
    // when a request arrives.
    Route();
    // Only SO_REUSEADDR: with httplib's default SO_REUSEPORT a second simulator on a port in use would bind
    // as well and share the requests between two different worlds.
    F_pServer->set_socket_options([](int nSocket) {
        const int yes = 1;
        setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The socket options above must be set before this, since httplib applies them when it creates
    // the socket. A failed bind leaves F_nPort at 0 or makes it negative, which the check below
    // catches.
    if (nPort == 0) {
        F_nPort = F_pServer->bind_to_any_port(F_szHost);
    } else if (F_pServer->bind_to_port(F_szHost, nPort)) {
        F_nPort = nPort;
    }
    if (F_nPort <= 0) {
        throw std::runtime_error("cannot listen on " + UrlHost(F_szHost) + ":" + std::to_string(nPort));
    }
}

TSimServer::~TSimServer() {
    // Destroying a thread that is still joinable would terminate the program.
    Stop();
}

std::string TSimServer::Url(std::string_view szPath) const {
    return "http://" + RAuthority{UrlHost(F_szHost), F_nPort}.Text() + std::string(szPath);
}

void TSimServer::Start() {
    // listen_after_bind blocks until stop is called, hence the separate thread. Start must not be
    // called again before Stop, because assigning over a joinable thread terminates the program.
    F_thread = std::thread([this] { F_pServer->listen_after_bind(); });
    // stop() is heard only once the accept loop runs.
    while (!F_pServer->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TSimServer::Stop() {
    // Makes Stop harmless before Start and when repeated, as the destructor does after an explicit
    // Stop.
    if (F_thread.joinable()) {
        F_pServer->stop();
        F_thread.join();
    }
}

void TSimServer::Route() {
    // Handlers keep this reference beyond Route. It stays valid because F_pWorld is declared
    // before F_pServer and is therefore destroyed after it.
    TSimWorld& world = *F_pWorld;
    auto authority = [this](const httplib::Request& req) {
        const std::string host = req.get_header_value("Host");
        return ServedAuthority(host, F_szHost, F_nPort);
    };
    auto cookieLogin = [&world](const httplib::Request& req) {
        return world.FindByToken(CookieValue(req, kLoginCookie));
    };

    F_pServer->Get("/", [cookieLogin](const httplib::Request& req, httplib::Response& res) {
        SendHtml(res, PortalPage(cookieLogin(req)));
    });
    const std::size_t nMaxBody = F_limits.nMaxBodyBytes;
    F_pServer->Post("/", [&world, nMaxBody](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& Reader) {
        const auto body = ReadBody(req, res, Reader, nMaxBody);
        if (!body) {
            return;
        }
        const TFormFields fields = ParseFormBody(*body);
        const auto login = world.Login(Field(fields, "username").value_or(""));
        if (!login) {
            SendHtml(res, PortalPage(std::nullopt, "用户名无效：最多 48 个字节，不能含控制字符。"), 400);
            return;
        }
        // A password is welcome but not checked: every name is a player of this world.
        SetLoginCookie(res, login->szToken);
        // 303 makes the browser fetch the game with GET, so reloading that page does not post the
        // form again.
        res.set_redirect("/game", 303);
    });
    F_pServer->Get("/logout", [&world](const httplib::Request& req, httplib::Response& res) {
        world.Logout(CookieValue(req, kLoginCookie));
        // Path must equal the one in SetLoginCookie, or the browser would keep the old cookie
        // beside this one.
        res.set_header("Set-Cookie", std::string(kLoginCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
        res.set_redirect("/", 303);
    });
    F_pServer->Get("/game", [&world, cookieLogin](const httplib::Request& req, httplib::Response& res) {
        // A frame's ticket names the player of the page around it; without a login a guest comes in.
        auto login = world.FindByTicket(req.get_param_value("ticket"));
        if (!login) {
            login = cookieLogin(req);
        }
        if (login) {
            login = world.GameLogin(login->nUid);  // an ended session makes way for a new one
        }
        // Tested after GameLogin, so a player it gives no login for also comes in as a guest.
        if (!login) {
            login = world.Login("");
        }
        SetLoginCookie(res, login->szToken);
        SendHtml(res, GamePage(*login));
    });
    F_pServer->Get("/framed", [this, authority, cookieLogin](const httplib::Request& req, httplib::Response& res) {
        const RAuthority here = authority(req);
        const auto login = cookieLogin(req);
        const std::string gameUrl = "http://" + RAuthority{OtherLoopbackHost(here.szHost), F_nPort}.Text() + "/game" +
                                    (login ? "?ticket=" + login->szFrameTicket : "");
        SendHtml(res, FramedPage(gameUrl));
    });
    F_pServer->Get("/forum", [authority](const httplib::Request& req, httplib::Response& res) {
        SendHtml(res, ForumPage("http://" + authority(req).Text() + "/game"));
    });
    F_pServer->Get("/advert", [](const httplib::Request&, httplib::Response& res) { SendHtml(res, AdvertPage()); });
    F_pServer->Get(std::string(kLoaderPath), [authority](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(LoaderScript("http://" + authority(req).Text() + "/"), "text/javascript; charset=utf-8");
    });
    F_pServer->Post(std::string(kServicePath), [&world, nMaxBody](const httplib::Request& req, httplib::Response& res,
                                                                  const httplib::ContentReader& Reader) {
        if (const auto body = ReadBody(req, res, Reader, nMaxBody)) {
            // The HTTP status is 200 whatever the world answers, so a refused command shows only
            // in the JSON; other statuses here come from ReadBody.
            SendJson(res, world.HandleCommand(*body, req.get_header_value("Referer")));
        }
    });
    F_pServer->Get(std::string(kServicePath), [](const httplib::Request&, httplib::Response& res) {
        SendJson(res, boost::json::serialize(Refusal(ESimRet::BadRequest)), 405);
    });
    F_pServer->Get("/sim/state",
                   [&world](const httplib::Request&, httplib::Response& res) { SendJson(res, world.StateJson()); });
    F_pServer->Post("/sim/kick", [&world](const httplib::Request& req, httplib::Response& res) {
        // httplib fills the parameters from the query string and from a urlencoded form body, so
        // uid may come either way.
        const auto nUid = IntField(TFormFields{{"uid", req.get_param_value("uid")}}, "uid");
        if (!nUid) {
            SendJson(res, R"({"error":"uid must be a number"})", 400);
        } else if (!world.Kick(*nUid)) {
            SendJson(res, R"({"error":"no such player"})", 404);
        } else {
            SendJson(res, R"({"kicked":true})");
        }
    });
    F_pServer->Get("/sim/requests",
                   [&world](const httplib::Request&, httplib::Response& res) { SendJson(res, world.RequestsJson()); });
}

}  // namespace mossbell::sim
