#include "engine/SessionState.h"

namespace mossbell {

namespace {

struct RGlobals {
    std::mutex Mutex;
    TServiceGlobals::RValues Values;
};

RGlobals& TheGlobals() {
    // Never destroyed: runs that outlive main may still read it.
    static RGlobals* const pGlobals = new RGlobals;
    return *pGlobals;
}

}  // namespace

std::mutex& TServiceGlobals::Mutex() {
    return TheGlobals().Mutex;
}

TServiceGlobals::RValues& TServiceGlobals::Values() {
    return TheGlobals().Values;
}

std::string TServiceGlobals::szServiceUrl() {
    return WithLock([](const RValues& v) { return v.szServiceUrl; });
}

std::string TServiceGlobals::szReferer() {
    return WithLock([](const RValues& v) { return v.szReferer; });
}

void TServiceGlobals::SetServiceUrl(std::string szUrl) {
    WithLock([&](RValues& v) { v.szServiceUrl = std::move(szUrl); });
}

void TServiceGlobals::SetReferer(std::string szUrl) {
    WithLock([&](RValues& v) { v.szReferer = std::move(szUrl); });
}

}  // namespace mossbell
