#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mossbell {

// The values that keep their secret off the command line, where every user of the machine can read them
// (/proc/PID/cmdline, ps). Each comes from the command line, else the session file, else the environment.
enum class TSessionKey { Uid, Sid, ServiceUrl, Referer, NotifyUrl };

struct RSessionKeyName {
    TSessionKey Key;
    std::string_view szFileKey;  // in the session file: key=value
    std::string_view szOption;   // on the command line
    std::string_view szEnv;      // in the environment
};

inline constexpr std::array<RSessionKeyName, 5> kSessionKeys{{
    {TSessionKey::Uid, "uid", "--uid", "MOSSBELL_UID"},
    {TSessionKey::Sid, "sid", "--sid", "MOSSBELL_SID"},
    {TSessionKey::ServiceUrl, "service-url", "--service-url", "MOSSBELL_SERVICE_URL"},
    {TSessionKey::Referer, "referer", "--referer", "MOSSBELL_REFERER"},
    {TSessionKey::NotifyUrl, "notify-url", "--notify-url", "MOSSBELL_NOTIFY_URL"},
}};

inline constexpr std::size_t kMaxSessionFileBytes = 64 * 1024;

// The session file cannot be used; what() is one line for the user, naming the file and what to do.
class TSessionFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a session file says: a value for each key it names (an empty one included).
using RSessionValues = std::array<std::optional<std::string>, kSessionKeys.size()>;

// Reads a session file. It is used only when it is a regular file of this user that nobody else may read or
// write, reached without a symbolic link at its name (as the status server's token file). One key=value a
// line, the keys those of kSessionKeys; blanks around key and value, blank lines and lines starting with '#'
// do not count; a line end may be LF or CR LF. An unknown key, a key given twice or a line without '=' throws
// TSessionFileError, as does a file larger than kMaxSessionFileBytes.
RSessionValues ReadSessionFile(const std::filesystem::path& File);

}  // namespace mossbell
