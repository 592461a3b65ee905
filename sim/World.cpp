/*
 * Keeps players, their logins and a bounded request log in memory, and answers game commands
 * against them. Login finds or creates a player and issues a session; a command must then carry
 * that session's sid through HandleCommand to Run, which checks it, brings the player up to the
 * present and executes the command. Served or refused, the request is then logged. Public methods
 * that touch this shared state lock F_mutex, which is not recursive, so the private helpers take
 * no lock and rely on the caller holding it.
 */
#include "sim/World.h"

#include "sim/SimText.h"

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <exception>

namespace mossbell::sim {

namespace json = boost::json;

namespace {

std::string_view TrimBlanks(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The cast matters where char is signed: a byte such as 0xE6 would be negative there, fall below
// 0x20 and get every non-ASCII name refused.
bool HasControlCharacter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

json::object RequestJson(const RSimRequest& req) {
    json::array fields;
    for (const auto& [name, value] : req.Fields) {
        // Fields go out as an array of pairs, not as an object, so repeated names and their order
        // survive.
        fields.push_back(json::array{json::string(name), json::string(value)});
    }
    json::object entry{{"seq", req.nSeq}, {"time", req.nTimeMs}};
    entry["cmd"] = req.nCmd ? json::value(*req.nCmd) : json::value(nullptr);
    entry["fields"] = std::move(fields);
    entry["referer"] = req.szReferer;
    entry["ret"] = req.nRet;
    if (req.nDroppedFields > 0) {
        entry["droppedFields"] = req.nDroppedFields;
    }
    return entry;
}

// The first bytes of a text, at most nBytes, ending at a character boundary when the text is UTF-8.
std::string_view Prefix(std::string_view szText, std::size_t nBytes) {
    if (szText.size() <= nBytes) {
        return szText;
    }
    // szText[nBytes] is the first byte left out. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back, at most three times because a UTF-8 character
    // has at most four bytes. With nBytes 256 and a three-byte character at 255 to 257, one step
    // back keeps 255 bytes.
    for (int i = 0; i < 3 && nBytes > 0 && (static_cast<unsigned char>(szText[nBytes]) & 0xC0) == 0x80; ++i) {
        --nBytes;
    }
    return szText.substr(0, nBytes);
}

// A name, value or referer as the request log keeps it: printable, and cut, with a mark, when long. It is cut
// before it is made printable as well as after, so that a long body costs no more than its first bytes.
std::string LoggedText(std::string_view szText) {
    const std::string_view head = Prefix(szText, TSimWorld::kMaxLoggedTextBytes);
    const std::string printable = PrintableText(head);
    // Percent-encoding lengthens text, so a head within the limit may exceed it by now. The mark
    // comes on top of the limit.
    const std::string_view kept = Prefix(printable, TSimWorld::kMaxLoggedTextBytes);
    const bool bCut = head.size() < szText.size() || kept.size() < printable.size();
    return std::string(kept) + (bCut ? "…" : "");
}

}  // namespace

// Without a given seed, two 32-bit draws form the high and low halves. The first is widened before
// the shift, since shifting a 32-bit value by 32 is undefined.
TSimWorld::TSimWorld(std::shared_ptr<const TSimClock> pClock, std::optional<std::uint64_t> nSeed)
    : F_pClock(std::move(pClock)),
      F_nSeed(nSeed ? *nSeed : (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}()) {}

std::optional<RSimLogin> TSimWorld::Login(std::string_view szName) {
    szName = TrimBlanks(szName);
    if (szName.size() > kMaxNameBytes || HasControlCharacter(szName) || !IsValidUtf8(szName)) {
        return std::nullopt;
    }
    std::lock_guard lock(F_mutex);
    // An empty name finds nothing here, because guests are stored under their made-up name; so
    // each blank login creates another guest.
    const auto known = F_byName.find(szName);
    if (known != F_byName.end()) {
        return NewSession(known->second);
    }
    const std::int32_t nUid = F_nNextUid++;
    std::string szPlayerName = szName.empty() ? fmt::format("游客{}", nUid) : std::string(szName);
    // The index copies the name before the next line moves it into the player.
    F_byName.emplace(szPlayerName, nUid);
    F_players.emplace(nUid, std::make_unique<TPlayer>(nUid, std::move(szPlayerName), F_nSeed, F_pClock->NowMs()));
    return NewSession(nUid);
}

// Overwrites the player's entry, so the previous sid, token and ticket stop matching at once. The
// player must already be in F_players, as LoginOf looks it up there.
RSimLogin TSimWorld::NewSession(std::int32_t nUid) {
    F_sessions[nUid] = RSession{NewSecret(), NewSecret(), NewSecret(), F_pSessionClock ? F_pSessionClock->NowMs() : 0};
    return *LoginOf(nUid);
}

bool TSimWorld::Ended(const RSession& Session) const {
    // The limit itself counts as ended: issued at 1000 with a lifetime of 5000, a session is over
    // from 6000 on.
    return Session.bKicked || (F_sessionTtl.count() > 0 && F_pSessionClock &&
                               F_pSessionClock->NowMs() - Session.nIssuedMs >= F_sessionTtl.count());
}

std::string TSimWorld::NewSecret() {
    std::string secret;
    for (int i = 0; i < 4; ++i) {
        // Zero padding keeps the length fixed: four draws of eight hex digits give 32 characters.
        secret += fmt::format("{:08x}", F_secrets());
    }
    return secret;
}

std::optional<RSimLogin> TSimWorld::LoginOf(std::int32_t nUid) const {
    const auto session = F_sessions.find(nUid);
    if (session == F_sessions.end()) {
        return std::nullopt;
    }
    return RSimLogin{nUid, F_players.at(nUid)->Name(), session->second.szSid, session->second.szToken,
                     session->second.szFrameTicket};
}

// Does not ask whether the session has ended: a kicked or expired player is still found by cookie,
// and GameLogin can then renew the sid.
std::optional<RSimLogin> TSimWorld::FindByToken(std::string_view szToken) const {
    std::lock_guard lock(F_mutex);
    for (const auto& [nUid, session] : F_sessions) {
        if (!szToken.empty() && session.szToken == szToken) {
            return LoginOf(nUid);
        }
    }
    return std::nullopt;
}

std::optional<RSimLogin> TSimWorld::FindByTicket(std::string_view szTicket) const {
    std::lock_guard lock(F_mutex);
    for (const auto& [nUid, session] : F_sessions) {
        if (!szTicket.empty() && session.szFrameTicket == szTicket) {
            return LoginOf(nUid);
        }
    }
    return std::nullopt;
}

void TSimWorld::Logout(std::string_view szToken) {
    std::lock_guard lock(F_mutex);
    // Removes the whole entry, so sid and frame ticket end with the token. The player and name
    // stay, and a later Login resumes them.
    std::erase_if(F_sessions, [&](const auto& entry) { return !szToken.empty() && entry.second.szToken == szToken; });
}

bool TSimWorld::Kick(std::int32_t nUid) {
    std::lock_guard lock(F_mutex);
    if (!F_players.contains(nUid)) {
        return false;
    }
    // Only marks the session, since erasing it would also end the cookie and ticket. A known
    // player without a login still gives true.
    if (const auto session = F_sessions.find(nUid); session != F_sessions.end()) {
        session->second.bKicked = true;
    }
    return true;
}

void TSimWorld::SetSessionTtl(std::chrono::milliseconds Ttl, std::shared_ptr<const TSimClock> pSessionClock) {
    std::lock_guard lock(F_mutex);
    F_sessionTtl = Ttl;
    F_pSessionClock = std::move(pSessionClock);
}

std::optional<RSimLogin> TSimWorld::GameLogin(std::int32_t nUid) {
    std::lock_guard lock(F_mutex);
    const auto session = F_sessions.find(nUid);
    if (session == F_sessions.end()) {
        return std::nullopt;
    }
    // Only the sid, issue time and kick mark change. A session still running keeps its sid, so
    // reloading the page does not cut off commands already using it.
    if (Ended(session->second)) {
        session->second.szSid = NewSecret();
        session->second.nIssuedMs = F_pSessionClock ? F_pSessionClock->NowMs() : 0;
        session->second.bKicked = false;
    }
    return LoginOf(nUid);
}

json::object TSimWorld::Run(const TFormFields& Fields, std::int64_t nNowMs) {
    const auto nUid = IntField(Fields, "userid");
    const auto szSid = Field(Fields, "sid");
    const auto nCmd = IntField(Fields, "t");
    if (!nUid || !szSid || !nCmd) {
        return Refusal(ESimRet::BadRequest);
    }
    const auto session = F_sessions.find(*nUid);
    // Checked before the command number, so a caller without a valid session gets BadSession even
    // for an unknown command.
    if (session == F_sessions.end() || session->second.szSid != *szSid || Ended(session->second)) {
        return Refusal(ESimRet::BadSession);
    }
    if (!IsKnownCommand(*nCmd)) {
        return Refusal(ESimRet::UnknownCommand);
    }
    TPlayer& player = *F_players.at(*nUid);
    // Must precede the command, which would otherwise act on the player's state as of the last
    // advance.
    player.AdvanceTo(nNowMs);
    return RunPlayerCommand(player, *nCmd, Fields);
}

std::string TSimWorld::HandleCommand(std::string_view szBody, std::string_view szReferer) {
    const TFormFields fields = ParseFormBody(szBody);
    std::lock_guard lock(F_mutex);
    // Read once, under the lock: the player's advance and the log entry share one time, and
    // entries stay in time order as long as the clock does not run backwards.
    const std::int64_t nNowMs = F_pClock->NowMs();
    json::object reply;
    try {
        reply = Run(fields, nNowMs);
    } catch (const std::exception&) {
        // Nothing a client sends may bring the service down; a request that cannot be served is refused.
        reply = Refusal(ESimRet::BadRequest);
    }

    RLoggedRequest logged;
    RSimRequest& req = logged.Request;
    req.nSeq = ++F_nRequestCount;
    req.nTimeMs = nNowMs;
    req.nCmd = IntField(fields, "t");
    for (const auto& [name, value] : fields) {
        if (req.Fields.size() == kMaxLoggedFields) {
            // With 40 fields, the 33rd pass finds 32 kept and records 8 dropped.
            req.nDroppedFields = fields.size() - kMaxLoggedFields;
            break;
        }
        req.Fields.emplace_back(LoggedText(name), name == "sid" ? std::string(kHiddenSid) : LoggedText(value));
    }
    req.szReferer = LoggedText(szReferer);
    // Outside the try above, so each reply, refusals included, must carry an integer "ret".
    req.nRet = static_cast<std::int32_t>(reply.at("ret").as_int64());

    logged.nBytes = json::serialize(RequestJson(req)).size() + sizeof logged + req.szReferer.size() +
                    req.Fields.capacity() * sizeof(TFormFields::value_type);
    for (const auto& [name, value] : req.Fields) {
        logged.nBytes += name.size() + value.size();
    }
    F_nRequestLogBytes += logged.nBytes;
    // req refers into logged, so all reading through it has to come before this move.
    F_requests.push_back(std::move(logged));
    // Subtracting the stored nBytes keeps the total equal to the sum over the entries. An emptied
    // log therefore counts zero, which stops the loop before front() is called on nothing.
    while (F_requests.size() > kRequestLogSize || F_nRequestLogBytes > kRequestLogBytes) {
        F_nRequestLogBytes -= F_requests.front().nBytes;
        F_requests.pop_front();
    }
    return json::serialize(reply);
}

// Not const: reading the state advances each player, just as a command does for its own. The
// "requests" figure counts all commands received, including those the log has since dropped.
std::string TSimWorld::StateJson() {
    std::lock_guard lock(F_mutex);
    const std::int64_t nNowMs = F_pClock->NowMs();
    json::array players;
    for (auto& [nUid, pPlayer] : F_players) {
        pPlayer->AdvanceTo(nNowMs);
        players.push_back(pPlayer->StateJson());
    }
    return json::serialize(json::object{
        {"time", nNowMs}, {"seed", F_nSeed}, {"requests", F_nRequestCount}, {"players", std::move(players)}});
}

std::vector<RSimRequest> TSimWorld::Requests() const {
    std::lock_guard lock(F_mutex);
    std::vector<RSimRequest> list;
    list.reserve(F_requests.size());
    for (const RLoggedRequest& logged : F_requests) {
        list.push_back(logged.Request);
    }
    return list;
}

std::size_t TSimWorld::RequestLogBytes() const {
    std::lock_guard lock(F_mutex);
    return F_nRequestLogBytes;
}

std::string TSimWorld::RequestsJson() const {
    std::lock_guard lock(F_mutex);
    json::array list;
    for (const RLoggedRequest& logged : F_requests) {
        list.push_back(RequestJson(logged.Request));
    }
    return json::serialize(list);
}

}  // namespace mossbell::sim
