#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mossbell::test {

class KeepAliveHttpServer;

// One request as the server saw it.
struct RRecordedRequest {
    std::string szMethod;
    std::string szPath;
    std::string szVersion;
    std::string szBody;
    std::multimap<std::string, std::string> Headers;  // names as sent

    struct RPart {
        std::string szFileName;
        std::string szContentType;
        std::string szData;
    };
    std::multimap<std::string, RPart> Parts;  // of a multipart body, which then leaves szBody empty

    // Header value, or "" when absent (names compared without regard to case).
    std::string Header(const std::string& szName) const;
    bool HasHeader(const std::string& szName) const;
    // Field of a form body "a=1&b=2", taken as it stands (the engine does not percent-encode); "" when absent.
    std::string Field(const std::string& szName) const;
    // The command number "t" of a game command, 0 when absent.
    int Cmd() const;
};

struct RReply {
    int nStatus = 200;
    std::string szBody;
    std::string szContentType = "application/json; charset=utf-8";
    std::multimap<std::string, std::string> Headers;
    bool bStall = false;  // hold the reply back until ReleaseStalled() or the server stops
    // Close the connection without a reply once the request is recorded, as a server that fails while acting
    // on a request.
    bool bHangUp = false;
};

inline RReply Reply(int nStatus, std::string szBody) {
    RReply r;
    r.nStatus = nStatus;
    r.szBody = std::move(szBody);
    return r;
}

// An HTTP server on 127.0.0.1 with a port the system chooses (or the given one). It records every request and
// answers with what the current handler says; by default a game-command reply chosen by the command number.
// It keeps connections open for any number of requests while they are used (five seconds idle), and closes
// them all when it is destroyed, as a server that goes away.
class RecordingServer {
  public:
    using Handler = std::function<RReply(const RRecordedRequest&)>;

    explicit RecordingServer(int nPort = 0);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int Port() const { return F_nPort; }
    std::string Url(const std::string& szPath = "/") const;

    // Replaces the handler; may be called while requests come in.
    void SetHandler(Handler fn);
    // Convenience: answer POSTs by command number ("t"), 200 with the given body; unknown commands get {"ret":99}.
    // Command 1001 (the character's name, and the engine's session probe) is answered as a live session
    // unless Replies says otherwise.
    void SetCommandReplies(std::map<int, std::string> Replies);

    std::vector<RRecordedRequest> Requests() const;
    std::vector<int> Commands() const;  // command numbers of the POSTs, in order of arrival
    bool WaitForRequests(std::size_t nCount, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void ReleaseStalled();

    // TCP connections accepted so far.
    std::size_t Connections() const;
    // Ends every connection after its reply ("Connection: close"), from the next request on.
    void SetCloseAfterReply(bool bClose);

  private:
    void Serve(const RRecordedRequest& req, RReply& reply);

    std::unique_ptr<KeepAliveHttpServer> F_server;
    std::thread F_thread;
    int F_nPort = 0;

    mutable std::mutex F_mutex;
    mutable std::condition_variable F_changed;
    Handler F_handler;
    std::vector<RRecordedRequest> F_requests;
    bool F_bReleaseStalled = false;
};

}  // namespace mossbell::test
