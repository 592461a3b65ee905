#pragma once

// httplib's routing and replies over connections that the server reads itself, so that the limits of
// RHttpLimits hold before anything is kept. httplib alone reads a request head of any size and any number of
// header lines, a chunked body (or one without a length) of any size, and gives every open connection a worker
// of its own until its keep-alive time runs out, so a few hundred idle sockets stop the service.
//
// Here every open connection waits in one waiting room (a poll loop) and holds no worker. When bytes arrive, a
// worker reads what has come of the request head; a head still incomplete goes back to wait, one over the
// limits is refused (414, 431) and its connection closed. A complete head is handed to httplib through a stream
// that serves the head and no more body than allowed: a Content-Length over the limit is refused before the
// body is read (413), a chunked body is cut off where it passes the limit (413) and ends its connection.

#include "httpserver/HttpLimits.h"

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace mossbell {

class TBoundedHttpServer : public httplib::Server {
  public:
    explicit TBoundedHttpServer(const RHttpLimits& Limits);
    ~TBoundedHttpServer() override;
    TBoundedHttpServer(const TBoundedHttpServer&) = delete;
    TBoundedHttpServer& operator=(const TBoundedHttpServer&) = delete;

    const RHttpLimits& Limits() const { return F_limits; }

  private:
    struct RConnection;
    // Connections accepted and not yet closed.
    struct ROpenCount {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t n = 0;
    };
    class TRequestStream;
    class TWaitingRoom;
    class TAdmission;
    enum class ENext { Wait, Serve, Linger, Close };

    // httplib's accept loop calls this for every new connection; it goes to the waiting room at once.
    bool process_and_close_socket(socket_t nSocket) override;

    // Started and stopped with httplib's accept loop, through the task queue it asks for.
    void StartServing();
    void StopServing();

    // A worker's turn with a connection that has something to read.
    void Serve(const std::shared_ptr<RConnection>& pConn);
    ENext ServeTurn(RConnection& Conn);
    void Dispatch(std::shared_ptr<RConnection> pConn);
    void Wait(std::shared_ptr<RConnection> pConn);
    // Ends a connection once its reply is out: no more is sent, and what the client still sends is read and
    // dropped for a moment, so that a client busy sending reads the reply rather than a reset.
    void Linger(std::shared_ptr<RConnection> pConn);

    const RHttpLimits F_limits;
    std::unique_ptr<TWaitingRoom> F_pRoom;
    std::unique_ptr<httplib::ThreadPool> F_pWorkers;
    std::mutex F_mutex;        // F_bStopping and F_serving
    bool F_bStopping = false;  // set by StopServing: turns that start afterwards close their connection
    std::set<int> F_serving;   // sockets in a worker's turn, shut down by StopServing to end the turn early
    ROpenCount F_open;
};

}  // namespace mossbell
