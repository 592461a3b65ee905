#pragma once

#include <string>

namespace mossbell {

// The two process-wide service values that the session capture writes and every run reads: the command
// service address and the game movie's address, sent as Referer. Nothing clears them; a capture overwrites
// them. Reads and writes may come from any thread at once.
class TServiceGlobals {
public:
    static std::string szServiceUrl();
    static std::string szReferer();
    static void SetServiceUrl(std::string szUrl);
    static void SetReferer(std::string szUrl);
};

// One consistent view of everything a game command needs.
struct RSessionSnapshot {
    std::string szUid;
    std::string szSid;
    std::string szServiceUrl;
    std::string szReferer;

    // A session counts as set for an action when all four values are non-empty.
    bool IsComplete() const {
        return !szUid.empty() && !szSid.empty() && !szServiceUrl.empty() && !szReferer.empty();
    }
};

}  // namespace mossbell
