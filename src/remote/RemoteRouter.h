#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

class TRemoteHost;
class UiThread;

// One request as the router needs it; the server fills it from the wire.
struct RRemoteRequest {
    std::string szMethod;  // "GET", "POST", …
    std::string szPath;    // without the query
    std::string szAuthorization;
    std::string szContentType;
    std::string szBody;
};

struct RRemoteResponse {
    int nStatus = 200;
    std::string szContentType;
    std::string szBody;
    std::vector<std::pair<std::string, std::string>> Headers;
};

// What the status server answers. The page (GET / and its files) is served to anyone: it holds no data.
// Everything under /api needs the token, as "Authorization: Bearer <token>" and nothing else (a cookie would
// reach every port of the host, whatever server listens there); a wrong or missing one is answered 401 after a delay
// that grows with the failures in a row (capped) and starts again after a success; while one such answer waits, other
// wrong ones are answered 429 at once. POSTs need Content-Type application/json, which a form of another site cannot
// send without the browser asking first (and no CORS header is ever sent):
//   GET  /api/status         the status (RemoteStatusJson)
//   POST /api/switch/{1..6}  {"on": true|false}: the slot's switch, as a click
//   POST /api/run/{action}   the action's run-now button (the command-line runner's action names)
//   POST /api/pause          the scheduler starts nothing; run-now still works
//   POST /api/resume
// Answers are JSON: {"ok":true}, the status, or {"error":"…"} with 400 (bad body), 401, 404 (no such path,
// slot or action), 405, 415 (not JSON), 429 (wrong tokens side by side) or 503 (no host: starting or shutting down).
class TRemoteRouter {
  public:
    using TSleep = std::function<void(std::chrono::milliseconds)>;

    // fnSleep waits out the delay of a wrong token (tests count instead of waiting); unset: the thread waits
    // until the delay is over or Stop() is called.
    TRemoteRouter(std::string szToken, std::shared_ptr<UiThread> pUi, TSleep fnSleep = {});

    // User-interface thread. The host whose state and clicks the API reaches; null: none, every API call is
    // answered 503. The host must stay valid until it is replaced or cleared.
    void SetHost(TRemoteHost* pHost);

    // Any thread but the user-interface thread (which must be free to take the hand-offs).
    RRemoteResponse Handle(const RRemoteRequest& Request);

    // A request whose head has come and whose body has not been read (Head.szBody is not looked at): the
    // answer that ends it there, or none when its body may be read and the request handled. An API request
    // without the token is answered as Handle would, with its delay; a page request that brings a body
    // (bBody) is 413, since the page takes none. So nobody without the token makes the server read a body.
    std::optional<RRemoteResponse> Refusal(const RRemoteRequest& Head, bool bBody);

    // Any thread. The delay of a wrong token ends at once, and every later one is skipped, so that the server
    // can stop without waiting on it.
    void Stop();

    // The delay before answering the nth wrong token in a row.
    static std::chrono::milliseconds FailureDelay(int nFailures);

  private:
    bool Authorized(const RRemoteRequest& Request) const;
    RRemoteResponse Unauthorized();
    void Sleep(std::chrono::milliseconds Delay);
    RRemoteResponse Api(const RRemoteRequest& Request);
    // Runs fn with the host on the user-interface thread; 503 when there is none or shutdown began.
    RRemoteResponse OnHost(const std::function<RRemoteResponse(TRemoteHost&)>& fn);

    const std::string F_szToken;
    const std::shared_ptr<UiThread> F_pUi;
    const TSleep F_fnSleep;
    TRemoteHost* F_pHost = nullptr;  // user-interface thread only
    std::mutex F_mutex;
    int F_nFailures = 0;
    bool F_bDelaying = false;  // a wrong token's answer is being held back
    bool F_bStopped = false;
    std::condition_variable F_stopped;
};

}  // namespace mossbell
