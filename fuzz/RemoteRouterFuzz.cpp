// Arbitrary requests through the status server's router: nothing crashes or throws, a request under /api
// reaches the host only with the token, every API answer is a JSON object with a status the router knows,
// and no answer carries a CORS header.

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "remote/RemoteHost.h"
#include "remote/RemoteRouter.h"
#include "threading/EventLoopUiThread.h"

namespace {

using namespace mossbell;

const std::string kToken(64, 'c');

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

class TFuzzHost final : public TRemoteHost {
  public:
    RRemoteStatus Status() override {
        ++nCalls;
        RRemoteStatus Status;
        Status.Log = {"[SYSTEM]一"};
        return Status;
    }
    std::optional<std::filesystem::path> RecordsFile() const override { return std::nullopt; }
    void SetSwitch(int nSlot, bool) override {
        Check(nSlot >= 1 && nSlot <= 6);
        ++nCalls;
    }
    bool Run(const std::string& szAction) override {
        ++nCalls;
        return szAction == "openbox";
    }
    void Pause() override { ++nCalls; }
    void Resume() override { ++nCalls; }

    int nCalls = 0;
};

// The next line of the input; the last one takes the rest.
std::string_view Next(std::string_view& szInput, bool bRest = false) {
    const std::size_t nEnd = bRest ? std::string_view::npos : szInput.find('\n');
    const std::string_view szLine = szInput.substr(0, nEnd);
    szInput.remove_prefix(nEnd == std::string_view::npos ? szInput.size() : nEnd + 1);
    return szLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static const auto pUi = std::make_shared<EventLoopUiThread>();
    static TFuzzHost Host;
    static TRemoteRouter Router(kToken, pUi, [](std::chrono::milliseconds) {});
    Router.SetHost(&Host);

    // Method, path, Authorization, Cookie and Content-Type, one a line, then the body. The router takes no
    // cookie: a token there must open nothing.
    std::string_view szInput(reinterpret_cast<const char*>(pData), nSize);
    RRemoteRequest Request;
    Request.szMethod = Next(szInput);
    Request.szPath = Next(szInput);
    Request.szAuthorization = Next(szInput);
    Next(szInput);  // the cookie
    Request.szContentType = Next(szInput);
    Request.szBody = Next(szInput, true);

    const int nCallsBefore = Host.nCalls;
    const bool bBody = !Request.szBody.empty();
    const std::optional<RRemoteResponse> Refusal = Router.Refusal(Request, bBody);
    const RRemoteResponse Response = Refusal ? *Refusal : Router.Handle(Request);
    for (const auto& [szName, szValue] : Response.Headers) {
        Check(!szName.starts_with("Access-Control-"));
    }
    const bool bApi = Request.szPath == "/api" || Request.szPath.starts_with("/api/");
    if (!bApi) {
        Check(Host.nCalls == nCallsBefore);
        Check(Response.nStatus == 200 || Response.nStatus == 404 || Response.nStatus == 405 ||
              (bBody && Response.nStatus == 413));
        return 0;
    }
    static const std::set<int> kApiStatus = {200, 400, 401, 404, 405, 415, 503};
    Check(!Refusal || Refusal->nStatus == 401);
    Check(kApiStatus.count(Response.nStatus) == 1);
    boost::system::error_code Error;
    const boost::json::value Body = boost::json::parse(Response.szBody, Error);
    Check(!Error && Body.is_object());
    const bool bBearer = Request.szAuthorization.find(kToken) != std::string::npos;
    if (!bBearer) {
        Check(Response.nStatus == 401);
        Check(Host.nCalls == nCallsBefore);
    }
    return 0;
}
