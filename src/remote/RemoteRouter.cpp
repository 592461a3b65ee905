/*
 * Turns one request into one response: a path under /api passes the token check and then goes to
 * the host, any other path is looked up among the built-in page files. Refusal makes the token
 * check on the head alone, and Handle makes it again, so either can end in Unauthorized. The
 * threads that handle requests share the failure count, the delaying flag and the stop flag under
 * F_mutex. The host pointer has no lock: it is read only inside the hand-off of OnHost, which is
 * why SetHost belongs to the user-interface thread.
 */
#include "remote/RemoteRouter.h"

#include "remote/RemoteHost.h"
#include "remote/RemotePage.h"
#include "remote/RemoteStatus.h"
#include "remote/RemoteToken.h"
#include "scheduler/ActionScheduler.h"
#include "text/TextDecode.h"
#include "threading/UiThread.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>

namespace mossbell {

namespace {

namespace json = boost::json;

constexpr std::string_view kApiPrefix = "/api/";

// Given both ends of both ranges, std::equal finds texts of different length unequal. The casts
// matter because tolower is undefined for a negative char.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

RRemoteResponse Json(int nStatus, std::string szBody) {
    RRemoteResponse r{nStatus, "application/json", std::move(szBody), {}};
    // Live state: a browser or a proxy keeps no copy.
    r.Headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// Serialized rather than pasted together, so that quotes inside a message, as in the one for a bad
// switch body, come out escaped.
RRemoteResponse Error(int nStatus, std::string_view szError) {
    return Json(nStatus, json::serialize(json::object{{"error", szError}}));
}

RRemoteResponse Ok() {
    return Json(200, R"({"ok":true})");
}

// The token of "Bearer <token>"; empty when the header is no bearer one.
std::string_view BearerToken(std::string_view szHeader) {
    szHeader = TrimSpacesAndTabs(szHeader);
    constexpr std::string_view kScheme = "Bearer ";
    if (szHeader.size() < kScheme.size() || !SameIgnoringCase(szHeader.substr(0, kScheme.size()), kScheme)) {
        return {};
    }
    return TrimSpacesAndTabs(szHeader.substr(kScheme.size()));
}

// "/api" alone counts, so it needs the token before it is answered 404; "/apix" is a page path.
bool IsApiPath(std::string_view szPath) {
    return szPath == "/api" || szPath.starts_with(kApiPrefix);
}

bool IsJsonType(std::string_view szContentType) {
    // Parameters are cut off first: "application/json; charset=utf-8" passes. Without a ';' find
    // gives npos and substr keeps the whole text.
    return SameIgnoringCase(TrimSpacesAndTabs(szContentType.substr(0, szContentType.find(';'))), "application/json");
}

RRemoteResponse Page(const RRemoteRequest& Request) {
    if (Request.szMethod != "GET" && Request.szMethod != "HEAD") {
        return {405, "text/plain; charset=utf-8", "method not allowed\n", {{"Allow", "GET, HEAD"}}};
    }
    if (!Request.szPath.starts_with('/')) {
        return {404, "text/plain; charset=utf-8", "not found\n", {}};
    }
    // substr(1) relies on the check above that the path starts with '/'. The name is only compared
    // with the built-in list, never opened as a file.
    const std::string_view szName =
        Request.szPath == "/" ? std::string_view("index.html") : std::string_view(Request.szPath).substr(1);
    for (const RRemotePageFile& File : RemotePageFiles()) {
        if (File.szName == szName) {
            // The page runs only its own files, in no other site's frame, and tells no one where it was opened.
            return {200,
                    std::string(RemotePageContentType(File.szName)),
                    std::string(File.Bytes),
                    {{"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; base-uri 'none'"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"}}};
        }
    }
    return {404, "text/plain; charset=utf-8", "not found\n", {}};
}

// A slot number as a path gives it: 1..6, digits only.
std::optional<int> SlotOf(std::string_view szSlot) {
    // Exactly one character, so "03" and "12" are no slots. The comparison with '0' + kSlotCount
    // holds only while there are at most nine slots.
    if (szSlot.size() != 1 || szSlot[0] < '1' || szSlot[0] > '0' + TActionScheduler::kSlotCount) {
        return std::nullopt;
    }
    return szSlot[0] - '0';
}

}  // namespace

TRemoteRouter::TRemoteRouter(std::string szToken, std::shared_ptr<UiThread> pUi, TSleep fnSleep)
    : F_szToken(std::move(szToken)), F_pUi(std::move(pUi)), F_fnSleep(std::move(fnSleep)) {}

void TRemoteRouter::SetHost(TRemoteHost* pHost) {
    F_pHost = pHost;
}

// Doubles from 100 ms: failures 1 to 5 give 100, 200, 400, 800 and 1600 ms, and from the sixth on
// 3200 is cut to 3000. The clamp also keeps the shift in range for any count.
std::chrono::milliseconds TRemoteRouter::FailureDelay(int nFailures) {
    constexpr std::chrono::milliseconds kFirst{100};
    constexpr std::chrono::milliseconds kMost{3000};
    const int nDoublings = std::clamp(nFailures - 1, 0, 5);
    return std::min(kFirst * (1 << nDoublings), kMost);
}

bool TRemoteRouter::Authorized(const RRemoteRequest& Request) const {
    const std::string_view szGiven = BearerToken(Request.szAuthorization);
    // An empty token is refused before the comparison, so a request without the header cannot
    // match whatever F_szToken holds.
    return !szGiven.empty() && SameRemoteToken(szGiven, F_szToken);
}

void TRemoteRouter::Sleep(std::chrono::milliseconds Delay) {
    if (F_fnSleep) {
        F_fnSleep(Delay);
        return;
    }
    std::unique_lock lock(F_mutex);
    // Waiting releases F_mutex, so other requests can still be counted and turned away. The
    // predicate ignores spurious wake-ups and returns at once when Stop() came first.
    F_stopped.wait_for(lock, Delay, [this] { return F_bStopped; });
}

void TRemoteRouter::Stop() {
    {
        // Set under the mutex, so that a thread between testing the flag and starting to wait
        // cannot miss the notification.
        std::lock_guard lock(F_mutex);
        F_bStopped = true;
    }
    F_stopped.notify_all();
}

std::optional<RRemoteResponse> TRemoteRouter::Refusal(const RRemoteRequest& Head, bool bBody) {
    if (!IsApiPath(Head.szPath)) {
        if (bBody) {
            return RRemoteResponse{413, "text/plain; charset=utf-8", "the page takes no body\n", {}};
        }
        return std::nullopt;
    }
    if (!Authorized(Head)) {
        return Unauthorized();
    }
    return std::nullopt;
}

RRemoteResponse TRemoteRouter::Handle(const RRemoteRequest& Request) {
    if (!IsApiPath(Request.szPath)) {
        return Page(Request);
    }
    if (!Authorized(Request)) {
        return Unauthorized();
    }
    {
        std::lock_guard lock(F_mutex);
        // One count serves the whole router, not each client; only Handle resets it, as Refusal
        // merely lets a good token through.
        F_nFailures = 0;
    }
    return Api(Request);
}

RRemoteResponse TRemoteRouter::Unauthorized() {
    std::chrono::milliseconds Delay{};
    {
        std::lock_guard lock(F_mutex);
        // Counted before the test below, so requests answered 429 also lengthen the next delay.
        ++F_nFailures;
        // One wrong token is waited out at a time; the others are turned away at once, so that wrong tokens
        // sent side by side cannot hold every worker of the server and keep the player out.
        if (F_bDelaying) {
            RRemoteResponse r = Error(429, "too many wrong tokens");
            r.Headers.emplace_back("Retry-After", "3");
            return r;
        }
        F_bDelaying = true;
        Delay = FailureDelay(F_nFailures);
    }
    // Called without the lock, since Sleep takes F_mutex itself and would deadlock.
    Sleep(Delay);
    {
        std::lock_guard lock(F_mutex);
        F_bDelaying = false;
    }
    RRemoteResponse r = Error(401, "unauthorized");
    r.Headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

RRemoteResponse TRemoteRouter::Api(const RRemoteRequest& Request) {
    const std::string_view szPath = std::string_view(Request.szPath);
    // "/api/switch/3" gives szWhat "switch" and szArgument "3". "/api" and "/api/" leave szRest
    // empty and end in the 404 below.
    const std::string_view szRest = szPath.size() > kApiPrefix.size() ? szPath.substr(kApiPrefix.size()) : "";
    const std::size_t nSlash = szRest.find('/');
    const std::string_view szWhat = szRest.substr(0, nSlash);
    const std::string_view szArgument = nSlash == std::string_view::npos ? "" : szRest.substr(nSlash + 1);
    const bool bArgument = nSlash != std::string_view::npos;

    // bArgument tells "status" from "status/", whose argument is empty but present; the latter is
    // 404.
    const bool bStatus = szWhat == "status" && !bArgument;
    const bool bPost = ((szWhat == "pause" || szWhat == "resume") && !bArgument) ||
                       ((szWhat == "switch" || szWhat == "run") && bArgument);
    if (!bStatus && !bPost) {
        return Error(404, "not found");
    }
    const std::string_view szMethod = bStatus ? "GET" : "POST";
    if (Request.szMethod != szMethod && !(bStatus && Request.szMethod == "HEAD")) {
        RRemoteResponse r = Error(405, "method not allowed");
        r.Headers.emplace_back("Allow", bStatus ? "GET, HEAD" : "POST");
        return r;
    }

    if (bStatus) {
        std::optional<std::filesystem::path> RecordsFile;
        RRemoteStatus Status;
        // The Ok() here only signals that the host was read; the real body is built below. Any
        // other status comes from OnHost and is passed on.
        RRemoteResponse r = OnHost([&](TRemoteHost& Host) {
            Status = Host.Status();
            RecordsFile = Host.RecordsFile();
            return Ok();
        });
        if (r.nStatus != 200) {
            return r;
        }
        // The records are read here, so that the user-interface thread never waits on the disk.
        if (RecordsFile) {
            Status.Today = ReadRemoteToday(*RecordsFile, Status.szUid);
        }
        return Json(200, RemoteStatusJson(Status));
    }

    if (!IsJsonType(Request.szContentType)) {
        return Error(415, "Content-Type must be application/json");
    }
    if (szWhat == "switch") {
        // The slot is checked before the body, so a bad slot is 404 even when the body is
        // malformed too.
        const std::optional<int> nSlot = SlotOf(szArgument);
        if (!nSlot) {
            return Error(404, "no such slot");
        }
        boost::system::error_code Error400;
        const json::value Body = json::parse(Request.szBody, Error400);
        // Each step gives null when the one before failed, so broken JSON, an array, a missing
        // "on" and {"on": 1} all end in the same 400.
        const json::object* pBody = Error400 ? nullptr : Body.if_object();
        const json::value* pOn = pBody ? pBody->if_contains("on") : nullptr;
        if (!pOn || !pOn->is_bool()) {
            return Error(400, R"(the body must be {"on": true} or {"on": false})");
        }
        const bool bOn = pOn->as_bool();
        return OnHost([&](TRemoteHost& Host) {
            Host.SetSwitch(*nSlot, bOn);
            return Ok();
        });
    }
    if (szWhat == "run") {
        const std::string szAction(szArgument);
        // Only the host knows the action names, so an unknown one is found out on the
        // user-interface thread; without a host it gets 503 instead.
        return OnHost([&](TRemoteHost& Host) { return Host.Run(szAction) ? Ok() : Error(404, "no such action"); });
    }
    const bool bPause = szWhat == "pause";
    return OnHost([&](TRemoteHost& Host) {
        if (bPause) {
            Host.Pause();
        } else {
            Host.Resume();
        }
        return Ok();
    });
}

RRemoteResponse TRemoteRouter::OnHost(const std::function<RRemoteResponse(TRemoteHost&)>& fn) {
    RRemoteResponse r = Error(503, "not available");
    try {
        F_pUi->runSync([&] {
            // Tested inside the hand-off, because SetHost may have cleared the pointer while the
            // request was queued. With no host, r keeps the 503 it started with.
            if (F_pHost) {
                r = fn(*F_pHost);
            }
        });
    } catch (const TUiShutdown&) {
        return Error(503, "shutting down");
    }
    return r;
}

}  // namespace mossbell
