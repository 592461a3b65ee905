// Arbitrary form bodies through the simulator's command service, one command per line, with game time moving
// between them: nothing may crash, leak or throw, every reply is a JSON object with a "ret" (and "data" when
// it is 0), and the world and the request log still serialise as JSON afterwards.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "sim/SimClock.h"
#include "sim/World.h"

namespace {

using namespace mossbell::sim;

void RequireJson(const std::string& szText) {
    boost::json::error_code ec;
    const boost::json::value value = boost::json::parse(szText, ec);
    if (ec) {
        std::abort();
    }
    (void)value;
}

void RequireReply(const std::string& szReply) {
    boost::json::error_code ec;
    const boost::json::value reply = boost::json::parse(szReply, ec);
    const boost::json::object* pObject = ec ? nullptr : reply.if_object();
    if (!pObject || !pObject->contains("ret") || !pObject->at("ret").is_int64()) {
        std::abort();
    }
    if (pObject->at("ret").as_int64() == 0 && !pObject->contains("data")) {
        std::abort();
    }
}

}  // namespace

// The first byte steers: bit 0 puts the player's own "userid" and "sid" before every line, so that the
// fuzzer reaches the game's rules; the other bits move game time between the lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const bool bSession = (pData[0] & 1) != 0;
    const std::int64_t nStepMs = std::int64_t{pData[0] >> 1} * 97'000;
    std::string_view rest(reinterpret_cast<const char*>(pData + 1), nSize - 1);

    auto pClock = std::make_shared<TManualSimClock>();
    TSimWorld world(pClock, std::uint64_t{1});
    const auto login = world.Login("fuzz");
    if (!login) {
        std::abort();
    }
    const std::string lead = "userid=" + std::to_string(login->nUid) + "&sid=" + login->szSid + "&";

    while (!rest.empty()) {
        const std::size_t nEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, nEnd);
        rest = nEnd == std::string_view::npos ? std::string_view() : rest.substr(nEnd + 1);
        RequireReply(world.HandleCommand(bSession ? lead + std::string(line) : std::string(line), line));
        pClock->Set(pClock->NowMs() + nStepMs);
    }
    RequireJson(world.StateJson());
    RequireJson(world.RequestsJson());
    return 0;
}
