#include "engine/SessionState.h"

#include <mutex>
#include <utility>

namespace mossbell {

namespace {

struct Globals {
    std::mutex mutex;
    std::string szServiceUrl;
    std::string szReferer;
};

Globals& TheGlobals() {
    // Never destroyed: runs that outlive main may still read it.
    static Globals* globals = new Globals;
    return *globals;
}

}  // namespace

std::string TServiceGlobals::szServiceUrl() {
    std::lock_guard lock(TheGlobals().mutex);
    return TheGlobals().szServiceUrl;
}

std::string TServiceGlobals::szReferer() {
    std::lock_guard lock(TheGlobals().mutex);
    return TheGlobals().szReferer;
}

void TServiceGlobals::SetServiceUrl(std::string szUrl) {
    std::lock_guard lock(TheGlobals().mutex);
    TheGlobals().szServiceUrl = std::move(szUrl);
}

void TServiceGlobals::SetReferer(std::string szUrl) {
    std::lock_guard lock(TheGlobals().mutex);
    TheGlobals().szReferer = std::move(szUrl);
}

}  // namespace mossbell
