#pragma once

// The game world: its players, their logins and the command service over them. Every entry point takes the
// world's lock, so the HTTP server may call it from any number of threads.

#include "sim/Commands.h"
#include "sim/Player.h"
#include "sim/SimClock.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell::sim {

// A player's current login. The token is the portal's login cookie; the frame ticket lets a page on another
// host name show the same player's game.
struct RSimLogin {
    std::int32_t nUid = 0;
    std::string szName;
    std::string szSid;
    std::string szToken;
    std::string szFrameTicket;
};

// One command as the service received it.
struct RSimRequest {
    std::int64_t nSeq = 0;
    std::int64_t nTimeMs = 0;          // game time
    std::optional<std::int32_t> nCmd;  // "t", when it was a number
    TFormFields Fields;                // the session id shown as kHiddenSid
    std::string szReferer;
    std::int32_t nRet = 0;
    std::size_t nDroppedFields = 0;  // fields past TSimWorld::kMaxLoggedFields, left out
};

class TSimWorld {
  public:
    // What the request log shows in place of a session id.
    static constexpr std::string_view kHiddenSid = "(hidden)";
    // The request log keeps the most recent requests only: at most kRequestLogSize of them and at most
    // kRequestLogBytes, each request counted twice, as the JSON text /sim/requests sends and as the memory it
    // takes. A name, value or referer longer than kMaxLoggedTextBytes is cut at a character boundary and ends
    // in "…"; fields past kMaxLoggedFields are left out and counted. A full log of the engine's own commands
    // fits in the byte bound; a client posting large bodies makes it drop its oldest entries sooner.
    static constexpr std::size_t kRequestLogSize = 20000;
    static constexpr std::size_t kRequestLogBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxLoggedTextBytes = 256;
    static constexpr std::size_t kMaxLoggedFields = 32;

    // Without a seed, every world is new; with one, it is the same world each time.
    TSimWorld(std::shared_ptr<const TSimClock> pClock, std::optional<std::uint64_t> nSeed);

    // The player of that name, created on first use, with a new session that ends the player's last one.
    // An empty name (after trimming blanks) logs in a new guest. Names must be valid UTF-8 without control
    // characters and at most kMaxNameBytes long; otherwise nothing happens and the result is empty.
    static constexpr std::size_t kMaxNameBytes = 48;
    std::optional<RSimLogin> Login(std::string_view szName);
    // The login a cookie token or a frame ticket stands for, while it is the player's current one.
    std::optional<RSimLogin> FindByToken(std::string_view szToken) const;
    std::optional<RSimLogin> FindByTicket(std::string_view szTicket) const;
    // Ends the login of that token.
    void Logout(std::string_view szToken);

    // Ends the player's current session as a login elsewhere does: its commands are refused from then on,
    // while the login cookie and frame ticket stay. False for an unknown player.
    bool Kick(std::int32_t nUid);
    // Sessions end this long after they were issued, on the given clock (real time in the simulator); zero,
    // the default, keeps them until a new login, a kick or a logout.
    void SetSessionTtl(std::chrono::milliseconds Ttl, std::shared_ptr<const TSimClock> pSessionClock);
    // The login as the game page shows it: a session that has ended is replaced by a new one, for the same
    // player, cookie and ticket. Empty when the player has no login.
    std::optional<RSimLogin> GameLogin(std::int32_t nUid);

    // One game command: the posted form body and the request's Referer; the JSON reply. Never throws for
    // what a client sends.
    std::string HandleCommand(std::string_view szBody, std::string_view szReferer = {});

    // The world as JSON, every player brought up to the present.
    std::string StateJson();
    // The commands received, oldest first.
    std::string RequestsJson() const;
    std::vector<RSimRequest> Requests() const;
    // What the request log counts against kRequestLogBytes.
    std::size_t RequestLogBytes() const;

    std::uint64_t Seed() const { return F_nSeed; }

  private:
    struct RSession {
        std::string szSid, szToken, szFrameTicket;
        std::int64_t nIssuedMs = 0;  // on the session clock
        bool bKicked = false;
    };
    struct RLoggedRequest {
        RSimRequest Request;
        std::size_t nBytes = 0;  // what it counts against kRequestLogBytes
    };

    std::optional<RSimLogin> LoginOf(std::int32_t nUid) const;
    RSimLogin NewSession(std::int32_t nUid);
    bool Ended(const RSession& Session) const;
    std::string NewSecret();
    // Checks the session and runs the command; the reply and its code.
    boost::json::object Run(const TFormFields& Fields, std::int64_t nNowMs);

    const std::shared_ptr<const TSimClock> F_pClock;
    const std::uint64_t F_nSeed;

    mutable std::mutex F_mutex;
    std::random_device F_secrets;  // sessions, cookies and tickets are not part of the reproducible world
    std::map<std::int32_t, std::unique_ptr<TPlayer>> F_players;
    std::map<std::string, std::int32_t, std::less<>> F_byName;
    std::map<std::int32_t, RSession> F_sessions;
    std::chrono::milliseconds F_sessionTtl{0};
    std::shared_ptr<const TSimClock> F_pSessionClock;
    std::int32_t F_nNextUid = 100001;
    std::deque<RLoggedRequest> F_requests;
    std::size_t F_nRequestLogBytes = 0;
    std::int64_t F_nRequestCount = 0;
};

}  // namespace mossbell::sim
