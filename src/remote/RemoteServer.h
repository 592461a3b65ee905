#pragma once

#include "remote/RemoteRouter.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace mossbell {

class TBoundedHttpServer;
class TRemoteHost;
class UiThread;

// The address cannot be listened on. what() names it.
class TRemoteServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RRemoteServerSetup {
    std::string szBind = "127.0.0.1";  // an address or a host name
    int nPort = 8095;                  // 0: one the system chooses
    std::string szToken;
};

// Whether szBind reaches this machine only: 127.x.x.x, ::1 or localhost. Anything else lets other machines
// ask, which the token must then keep out.
bool IsLoopbackAddress(std::string_view szBind);

// The status server: the page and the API of TRemoteRouter over HTTP, on a thread of its own with a few
// workers, through the bounded server (TBoundedHttpServer): request lines, header lines, their number and the
// head are capped, and so is a body after chunked decoding; a request has a few seconds to come; idle
// connections wait together and hold no worker, and only so many of them. The token of an API request is
// checked before its body is read, and nobody without it makes the server read a body. Connections are
// refused long before the process runs out of descriptors, which the game's own commands need.
class TRemoteServer {
  public:
    // Listens at once; throws TRemoteServerError when the address cannot be bound.
    TRemoteServer(const RRemoteServerSetup& Setup, std::shared_ptr<UiThread> pUi);
    // Stops and waits for the workers. A worker may be waiting for the user-interface thread: destroy the
    // server only where that cannot hold it up, that is after Stop() once the user-interface thread has
    // taken the hand-offs that were queued (the command-line runner's loop pumps them; any later one finds
    // no host), or once hand-offs are shut down.
    ~TRemoteServer();
    TRemoteServer(const TRemoteServer&) = delete;
    TRemoteServer& operator=(const TRemoteServer&) = delete;

    int Port() const { return F_nPort; }
    // "http://ADDR:PORT/", an IPv6 address in brackets.
    std::string Url() const;
    bool Loopback() const { return IsLoopbackAddress(F_szBind); }
    // The log line that says a server beyond loopback listens ("[SYSTEM]远程状态页监听 ADDR:PORT，需要令牌");
    // none for one on loopback.
    std::optional<std::string> ListenLogLine() const;

    // User-interface thread: the host that the API reaches; null answers 503.
    void SetHost(TRemoteHost* pHost) { F_router.SetHost(pHost); }
    // User-interface thread: no more hand-offs reach a host, no new connection is taken, a wrong token's
    // delay ends; never waits. Every connection is closed within a second then, as soon as no worker waits
    // for the user-interface thread.
    void Stop();

  private:
    std::string F_szBind;
    int F_nPort = 0;
    TRemoteRouter F_router;
    std::unique_ptr<TBoundedHttpServer> F_pServer;
    std::thread F_thread;
};

}  // namespace mossbell
