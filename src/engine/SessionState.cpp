/*
 * Keeps the service address and referer in one process-wide record beside its mutex, and checks
 * which characters session values may hold. Each getter and setter locks for itself, so two getter
 * calls may straddle a capture; code that needs both values together reads them inside one
 * WithLock. The mutex is not recursive, so these functions must not be called from within
 * WithLock.
 */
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
    // The lambda returns by value, so the copy is made while the lock is held.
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

bool IsValidUid(std::string_view szUid) {
    // The search also finds nothing in an empty text, hence the separate test.
    return !szUid.empty() && szUid.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsValidSid(std::string_view szSid) {
    if (szSid.empty()) {
        return false;
    }
    for (const char c : szSid) {
        // Bytes from 0x80 up fail either way: as negative values where char is signed, as values
        // above 0x7F where it is not.
        if (c <= ' ' || c >= 0x7F || c == '&' || c == '\'' || c == '"') {
            return false;
        }
    }
    return true;
}

bool IsValidAddress(std::string_view szAddress) {
    for (const char c : szAddress) {
        // Unsigned, so that UTF-8 bytes pass instead of looking like control characters. An empty
        // address passes too.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace mossbell
