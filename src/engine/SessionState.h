#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

    struct RValues {
        std::string szServiceUrl;
        std::string szReferer;
    };

    // Runs fn(RValues&) under the one session lock. The engine keeps its session pair under the same lock,
    // so that a command's four values are always those of one capture.
    template <class TFn>
    static auto WithLock(TFn&& fn) {
        std::lock_guard lock(Mutex());
        return std::forward<TFn>(fn)(Values());
    }

  private:
    static std::mutex& Mutex();
    static RValues& Values();
};

// What a captured or given session may hold. A user id is decimal digits. A session id is printable ASCII
// without blanks, '&' and quotes (Base64's '+', '/', '=' and '%' are fine). An address (service, referer)
// holds no control character, so it can never add a line to a request.
bool IsValidUid(std::string_view szUid);
bool IsValidSid(std::string_view szSid);
bool IsValidAddress(std::string_view szAddress);

// One consistent view of everything a game command needs.
struct RSessionSnapshot {
    std::string szUid;
    std::string szSid;
    std::string szServiceUrl;
    std::string szReferer;

    // A session counts as set for an action when all four values are non-empty.
    bool IsComplete() const { return !szUid.empty() && !szSid.empty() && !szServiceUrl.empty() && !szReferer.empty(); }

    bool operator==(const RSessionSnapshot&) const = default;
};

}  // namespace mossbell
